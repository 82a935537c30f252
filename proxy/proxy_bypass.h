// Bypass lists: the hosts that a proxy setting sends directly instead of through its proxy.
// Three dialects, each as its own program reads it:
//   - Internet Explorer's "ProxyOverride": entries separated by ';' or white space; '*' and '?' as
//     wildcards over the host, case ignored; an optional "scheme://" prefix that must name the
//     URL's scheme and an optional ":port" that must be its port ('*' for any); "<local>" for
//     every host name without a dot; "<-loopback>" is accepted and ignored.
//   - Firefox's "network.proxy.no_proxies_on": entries separated by ',' or white space; a name
//     matches itself and its subdomains, ".name" and "*.name" only the subdomains; "a.b.c.d/n" a
//     range of IPv4 hosts; an optional ":port"; "<local>" as above. Loopback hosts (localhost,
//     127.0.0.0/8, ::1) never go through the proxy, as in current Firefox.
//   - curl's `no_proxy`: entries separated by ',' (white space around them ignored); "*" for every
//     host; a name matches itself and its subdomains (a leading '.' ignored); an IPv4 address or
//     CIDR range matches IPv4 hosts only; an IPv6 address or range ("::1", "fd00::/8", written
//     without brackets, as curl reads them) matches IPv6 hosts only, given as the URL writes them
//     ("[::1]") or bare.
// Nothing here raises or allocates; every scan stays inside the `length` bytes given.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

enum BypassListStyle {
    BypassInternetExplorer,
    BypassFirefox,
    BypassCurl,
};

// The request being decided: its scheme ("http", "https", ...), host (a name or IPv4 text, as in
// the URL) and port.
struct BypassTarget {
    const char* scheme;
    const char* host;
    u16 port;
};

// True when an entry of the `length` bytes of `list` (in the dialect `style`) matches `target`.
// Then, when `rule` is not null, the matching entry is copied there (`ruleSize` bytes, cut to fit,
// zero-terminated); for Firefox's built-in loopback rule the text is "loopback".
bool matchBypassList(const char* list, u32 length, BypassListStyle style, const BypassTarget& target,
                     char* rule, u32 ruleSize);

// Parses the whole of the `length` bytes of `text` as a dotted IPv4 address (four decimal parts
// of at most 255); the address as a number, most significant part first.
bool parseIpv4(const char* text, u32 length, u32* address);

// Parses the whole of the `length` bytes of `text` as an IPv6 address in RFC 4291's text forms
// (hex groups, one "::", a dotted IPv4 tail; no brackets, no zone) into `address` (16 bytes, in
// network order).
bool parseIpv6(const char* text, u32 length, u8* address);

}  // namespace quorin
