#include "quorin/proxy/proxy_decision.h"

#include "quorin/core/crt.h"
#include "quorin/platform/win32.h"
#include "quorin/proxy/ie_settings.h"
#include "quorin/proxy/registry_helpers.h"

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

// WinINet's bypass list, as InternetQueryOptionA reports it with the proxy list that the record
// came from; false when WinINet cannot answer. An empty or missing list gives true and no text.
bool askWinInetBypass(ProxyDecision* decision, const char** list) {
    HMODULE winInet = LoadLibraryA("WININET");
    InternetQueryOptionAProc queryOption =
        winInet ? reinterpret_cast<InternetQueryOptionAProc>(
                      reinterpret_cast<void*>(GetProcAddress(winInet, "InternetQueryOptionA")))
                : nullptr;
    alignas(void*) char answer[IeProxyBufferSize];
    DWORD answerSize = IeProxyBufferSize;
    bool answered = queryOption && queryOption(nullptr, INTERNET_OPTION_PROXY, answer, &answerSize);
    *list = nullptr;
    if (answered) {
        const INTERNET_PROXY_INFO* info = reinterpret_cast<const INTERNET_PROXY_INFO*>(answer);
        const char* bypass = info->lpszProxyBypass;
        // The text lies in the answer after the structure; it is never looked for beyond it.
        const char* answerEnd = answer + sizeof answer;
        u32 length = 0;
        if (bypass && bypass >= answer && bypass < answerEnd) {
            while (bypass + length < answerEnd && bypass[length]) ++length;
        } else if (bypass) {
            length = static_cast<u32>(strlen(bypass));
        }
        if (length > 0 && length < sizeof decision->bypassText) {
            memcpy(decision->bypassText, bypass, length);
            decision->bypassText[length] = 0;
            *list = decision->bypassText;
        }
    }
    if (winInet) FreeLibrary(winInet);
    return answered;
}

// The bypass list of Internet Explorer's proxy into the decision's own buffer: WinINet's answer
// when it gives one (the proxy list came from it too), else "ProxyOverride" of the Internet
// Settings; null when there is none or it does not fit.
const char* readInternetExplorerBypass(ProxyDecision* decision) {
    const char* fromWinInet = nullptr;
    if (askWinInetBypass(decision, &fromWinInet)) return fromWinInet;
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
