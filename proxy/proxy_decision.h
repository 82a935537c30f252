// The route one request takes: the configured connection setting (readConfiguredProxySetting),
// then, for a proxy of Internet Explorer or Netscape, that browser's bypass list for the request's
// host. openConfiguredConnection sends through the record decided here, and `quorin-tool proxy`
// reports it, so both always agree.
#pragma once

#include "quorin/core/types.h"
#include "quorin/proxy/proxy_bypass.h"
#include "quorin/proxy/proxy_setting.h"
#include "quorin/proxy/stored_settings.h"
#include "quorin/url/url.h"

namespace quorin {

// The longest bypass list read from the registry; a longer one is not read (nothing bypassed).
const u32 ProxyBypassListSize = 2048;

struct ProxyDecision {
    // What sendHttpRequest is given. Its texts live in `scratch` below, so the decision must stay
    // where it is while the record is used.
    ProxySetting record;
    // The configured record before the bypass list was asked; equal to `record` unless bypassed.
    ProxySetting configured;
    ConfiguredProxyDetails details;
    // The bypass list asked: "ProxyOverride" (Internet Explorer) or "network.proxy.no_proxies_on"
    // (Netscape), or null when the record's proxy has none.
    const char* bypassListName;
    const char* bypassList;  // its text, or null
    bool bypassed;           // an entry matched: the record is the source's direct connection
    char bypassRule[128];    // the entry that matched
    char scratch[ProxyScratchSize];
    char bypassText[ProxyBypassListSize];
};

// Decides the route of a request for `url`. A record for an HTTP proxy or SOCKS server from
// Internet Explorer (source 0x02) is checked against "ProxyOverride" of the Internet Settings, one
// from Netscape (source 0x01) against the profile's network.proxy.no_proxies_on; when an entry
// matches the URL's host (and port) the record becomes that source's direct connection (0x0201,
// 0x0101). Stored proxies (letters H and S) and WinINet records have no list here: WinINet applies
// the system's own. Raises nothing.
void decideProxyRoute(const Url& url, ProxyDecision* decision);

}  // namespace quorin
