#include "proxy/proxy_decision.h"

#include "core/crt.h"
#include "platform/win32.h"
#include "proxy/ie_settings.h"
#include "proxy/registry_helpers.h"

namespace quorin {

namespace {

const char* schemeName(const Url& url) {
    const char* starts[UrlComponentCount];
    u32 lengths[UrlComponentCount];
    switch (urlSchemeOf(url.splitUrl(starts, lengths))) {
    case SchemeFtp: return "ftp";
    case SchemeHttps: return "https";
    case SchemeSocks: return "socks";
    case SchemeFile: return "file";
    default: return "http";
    }
}

// "ProxyOverride" into the decision's own buffer; null when it is missing or does not fit.
const char* readInternetExplorerBypass(ProxyDecision* decision) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, InternetSettingsKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    u32 size = regReadInto(key, "ProxyOverride", decision->bypassText, sizeof decision->bypassText);
    RegCloseKey(key);
    return size ? decision->bypassText : nullptr;
}

}  // namespace

void decideProxyRoute(const Url& url, ProxyDecision* decision) {
    decision->bypassListName = nullptr;
    decision->bypassList = nullptr;
    decision->bypassed = false;
    decision->bypassRule[0] = 0;
    readConfiguredProxySetting(&decision->configured, decision->scratch, decision->scratch + sizeof decision->scratch,
                               &decision->details);
    decision->record = decision->configured;

    ProxyTransport transport = transportOf(decision->record);
    if (viaWinInet(decision->record) || (transport != ProxyHttp && transport != ProxySocks)) return;
    u16 source = sourceOf(decision->record);
    BypassListStyle style;
    if (source == ProxySourceInternetExplorer) {
        decision->bypassListName = "ProxyOverride";
        decision->bypassList = readInternetExplorerBypass(decision);
        style = BypassInternetExplorer;
    } else if (source == ProxySourceNetscape) {
        decision->bypassListName = "network.proxy.no_proxies_on";
        decision->bypassList = decision->details.netscapeBypass;
        style = BypassFirefox;
    } else {
        return;
    }
    char host[UrlMaxHostLength + 8];
    u32 written = url.hostText(host, sizeof host);
    if (written >= sizeof host) return;  // cut: no rule can be trusted to match it
    host[written] = 0;
    for (char* c = host; *c; ++c) {
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c + 32);
    }
    BypassTarget target = {schemeName(url), host, url.portOf(0)};
    const char* list = decision->bypassList;
    u32 length = list ? static_cast<u32>(strlen(list)) : 0;
    if (!matchBypassList(list, length, style, target, decision->bypassRule, sizeof decision->bypassRule)) return;
    decision->bypassed = true;
    decision->record.kind = static_cast<u16>((source << 8) | ProxyDirect);
    decision->record.port = 0;
    decision->record.host = nullptr;
}

}  // namespace quorin
