// quorin-tool proxy [URL]: the connection setting the library would use right now, where it came
// from, what each source answered on the way, and, for a URL, the route a request for it takes
// and why. The record and the per-URL decision are the library's own (decideProxyRoute, which
// `fetch --proxy auto` sends through); the list of sources asks each of them again for the
// report, in the order the stored mode makes the library ask them.
#include <cstdio>
#include <string>
#include <vector>

#include "quorin/http/connection_factory.h"
#include "quorin/http/wininet_binding.h"
#include "quorin/platform/posix/system_proxy.h"
#include "quorin/platform/win32.h"
#include "quorin/proxy/ie_settings.h"
#include "quorin/proxy/netscape_profiles.h"
#include "quorin/proxy/proxy_decision.h"
#include "quorin/proxy/proxy_setting.h"
#include "quorin/proxy/registry_helpers.h"
#include "quorin/proxy/stored_settings.h"
#include "tools/command.h"
#include "quorin/url/url.h"

namespace tool {

namespace {

std::string describe(const quorin::ProxySetting& record) {
    static const char* const transports[] = {"no connection", "direct", "HTTP proxy", "SOCKS 4", "WinINet"};
    std::string text = transports[quorin::transportOf(record)];
    if (quorin::viaWinInet(record)) text += ", through WinINet";
    if (record.kind == 0x0284 || record.kind == quorin::NetscapeAutoConfig) text = "automatic configuration script";
    if (record.kind == quorin::NetscapeSystemSettings || record.kind == 0x0204) text = "WinINet, the system's settings";
    if (record.host) text += std::string(" ") + record.host;
    if (quorin::transportOf(record) == quorin::ProxyHttp || quorin::transportOf(record) == quorin::ProxySocks) {
        text += (record.host ? ":" : " (no host):") + std::to_string(record.port);
    }
    return text;
}

const char* sourceName(quorin::u16 source) {
    switch (source) {
    case quorin::ProxySourceStored: return "stored setting";
    case quorin::ProxySourceInternetExplorer: return "Internet Explorer";
    case quorin::ProxySourceNetscape: return "Netscape";
    default: return "fallback";
    }
}

// What Internet Explorer gives, as a line of the report; true when it gave a record.
bool askInternetExplorer(std::vector<std::string>& lines) {
    char scratch[quorin::ProxyScratchSize];
    char* cursor = scratch;
    quorin::ProxySetting record;
    bool found = quorin::readIeProxySettings(&record, &cursor, scratch + sizeof scratch);
    lines.push_back(std::string("Internet Explorer: ") + (found ? describe(record) : "nothing"));
    return found;
}

enum class NetscapeAnswer { Nothing, NoProxy, Proxy };

NetscapeAnswer askNetscape(quorin::HKEY key, std::vector<std::string>& lines) {
    char scratch[quorin::ProxyScratchSize];
    char* cursor = scratch;
    char* end = scratch + sizeof scratch;
    const char* user = key ? quorin::regReadString(key, "NetscapeUser", &cursor, end) : nullptr;
    quorin::u32 flags = key ? quorin::regReadNumber(key, "NetscapeFlags", quorin::DefaultNetscapeFlags)
                            : quorin::DefaultNetscapeFlags;
    quorin::NetscapeInfo info;
    bool found = quorin::findNetscapeSettings(flags | quorin::WantProxy | quorin::WantCurrentUser, user, &cursor,
                                              end, &info) != 0;
    std::string line = "Netscape: ";
    bool usable = found && quorin::transportOf(info.proxy) != quorin::ProxyNone;
    if (!found) {
        line += "nothing";
    } else {
        line += usable ? describe(info.proxy) : "settings without a proxy (the browser connects directly)";
        if (info.currentUser) line += std::string(" (profile ") + info.currentUser + ")";
        if (info.proxyBypass) line += std::string(", no_proxies_on \"") + info.proxyBypass + "\"";
    }
    lines.push_back(line);
    return !found ? NetscapeAnswer::Nothing : usable ? NetscapeAnswer::Proxy : NetscapeAnswer::NoProxy;
}

// The sources in the order the library asks them, one line each.
std::vector<std::string> consultedSources() {
    std::vector<std::string> consulted;
    quorin::HKEY key = nullptr;
    char mode = 0;
    std::string keyName = std::string("HKEY_CURRENT_USER\\") + quorin::StoredSettingsKeyPath;
    if (quorin::RegOpenKeyExA(HKEY_CURRENT_USER, quorin::StoredSettingsKeyPath, 0, quorin::KEY_READ, &key) !=
        quorin::ERROR_SUCCESS) {
        key = nullptr;
        consulted.push_back("stored setting: no key " + keyName);
    } else {
        char value[64];
        mode = quorin::regReadInto(key, "ProxySettings", value, sizeof value) ? value[0] : 0;
        consulted.push_back(mode ? "stored setting: ProxySettings \"" + std::string(value) + "\""
                                 : "stored setting: " + keyName + " has no ProxySettings value");
    }
    // The stored mode's own source, then the default chain when that left nothing.
    bool chosen = false, askedIe = false;
    switch (mode | 0x20) {
    case 'd': case 'h': case 's':
        chosen = true;
        break;
    case 'e': case 'i': case 'm':
        chosen = askInternetExplorer(consulted);
        askedIe = true;  // the chain asks it once more, with the same answer
        break;
    case 'w':
        askInternetExplorer(consulted);
        chosen = true;
        break;
    case 'n':
        // No Netscape data at all ends here; data without a proxy goes on with the chain.
        chosen = askNetscape(key, consulted) != NetscapeAnswer::NoProxy;
        break;
    default:
        break;
    }
    if (!chosen && !askedIe) chosen = askInternetExplorer(consulted);
    if (!chosen) chosen = askNetscape(key, consulted) == NetscapeAnswer::Proxy;
    if (!chosen) consulted.push_back("fallback: a direct connection");
    if (key) quorin::RegCloseKey(key);
    return consulted;
}

// The route's first hop, then the ones WinINet goes on to when connecting to the one before fails.
std::string describeSystemRoute(const quorin::posix::ProxyRoute& route) {
    char hop[quorin::posix::ProxyRouteHostSize + 32];
    quorin::posix::describeProxyHop(route.kind, route.host, route.port, hop, sizeof hop);
    std::string text = hop;
    for (unsigned i = 0; i < route.fallbackCount; ++i) {
        const quorin::posix::ProxyHop& next = route.fallbacks[i];
        quorin::posix::describeProxyHop(next.kind, next.host, next.port, hop, sizeof hop);
        text += std::string(", then ") + hop;
    }
    if (route.fallbackCount) text += " (each when connecting to the one before fails)";
    return text;
}

// WinINet's route for `url`: the system's settings, or the session's own script (`scriptUrl`).
std::string systemRouteLine(const std::string& url, const char* scriptUrl) {
    std::string line = scriptUrl ? std::string("WinINet, with the profile's auto-configuration script ") + scriptUrl
                                 : "WinINet, with the system's proxy settings";
    if (url.empty()) return line;
    quorin::posix::ProxyRoute route;
    if (scriptUrl) {
        quorin::posix::findScriptProxyRoute(scriptUrl, url.c_str(), &route);
    } else {
        quorin::posix::findSystemProxyRoute(url.c_str(), &route);
    }
    return line + ": " + describeSystemRoute(route) + "\nwhy        " + route.reason;
}

// The transport that sendHttpRequest takes for `record` (and `url`, when given), as fetch meets
// it: an https URL or an IPv6 address goes through WinINet whenever it is there, along the
// record's own proxy.
std::string routeLine(const quorin::ProxySetting& record, const std::string& url, const quorin::Url* parsed) {
    quorin::ProxyTransport transport = quorin::transportOf(record);
    bool secure = parsed && quorin::urlSchemeOf(parsed->block()->header) == quorin::SchemeHttps;
    bool onlyWinInet = parsed && quorin::onlyWinInetCarries(*parsed);  // https, or an IPv6 address
    const char* why = secure ? " (https)" : " (an IPv6 address)";
    bool systemWinInet = quorin::viaWinInet(record) || transport == quorin::ProxyWinInet;
    bool proxied = transport == quorin::ProxyHttp || transport == quorin::ProxySocks;
    const char* proxyName = transport == quorin::ProxyHttp ? "the HTTP proxy " : "the SOCKS 4 server ";
    const std::string failing = ", so a request fails";
    // A Firefox profile's script is handed to WinINet for the session (as sendHttpRequest does).
    const char* script =
        record.kind == quorin::NetscapeAutoConfig && record.host && *record.host ? record.host : nullptr;
    if (onlyWinInet && quorin::winInetApi.available()) {
        if (systemWinInet || (!proxied && transport != quorin::ProxyDirect)) return systemRouteLine(url, script);
        if (transport == quorin::ProxyDirect) return std::string("WinINet, without a proxy") + why;
        if (!record.host) return std::string("none: ") + proxyName + "has no host" + failing;
        return std::string("WinINet, through ") + proxyName + record.host + ":" + std::to_string(record.port) + why;
    }
    if (systemWinInet) {
        if (!quorin::winInetApi.available()) {
            return "none: WinINet is not available" + failing + " (\"the connection setting names no usable transport\")";
        }
        return systemRouteLine(url, script);
    }
    if (onlyWinInet && (transport == quorin::ProxyDirect || proxied)) {
        return std::string(secure ? "none: without WinINet nothing here speaks https"
                                  : "none: without WinINet nothing here reaches IPv6 addresses") +
               failing;
    }
    switch (transport) {
    case quorin::ProxyDirect: {
        if (!parsed) return "a direct connection";
        char host[300];
        quorin::u32 length = parsed->hostText(host, sizeof host - 1);
        host[length < sizeof host ? length : sizeof host - 1] = 0;
        return "a direct connection to " + std::string(host) + ":" + std::to_string(parsed->portOf(0));
    }
    case quorin::ProxyHttp:
    case quorin::ProxySocks:
        if (!record.host) return std::string("none: ") + proxyName + "has no host" + failing;
        return proxyName + std::string(record.host) + ":" + std::to_string(record.port);
    default:
        return "none: the setting names no usable transport" + failing;
    }
}

}  // namespace

int runProxy(const Words& words) {
    if (words.size() > 1) return usageError("proxy", "at most one URL is taken");
    std::string url = words.empty() ? "" : words[0];
    if (!url.empty() && url.find("://") == std::string::npos) {
        return usageError("proxy", "the URL needs its scheme, as in http://" + url);
    }
    quorin::Url parsed(url.c_str(), quorin::urlFormOf(quorin::SchemeHttp));
    quorin::ProxyDecision decision;
    if (url.empty()) {
        // No URL, no bypass list: the setting as it stands.
        decision.bypassListName = nullptr;
        decision.bypassed = false;
        quorin::readConfiguredProxySetting(&decision.record, decision.scratch, decision.scratch + sizeof decision.scratch,
                                           &decision.details);
        decision.configured = decision.record;
    } else {
        decideProxyRoute(parsed, &decision);
    }
    const quorin::ProxySetting& record = decision.record;

    std::printf("kind       0x%04X (%s)\n", record.kind, describe(record).c_str());
    std::printf("source     %s\n", sourceName(quorin::sourceOf(record)));
    std::printf("host       %s\n", record.host ? record.host : "-");
    bool hasPort = quorin::transportOf(record) == quorin::ProxyHttp || quorin::transportOf(record) == quorin::ProxySocks;
    std::printf("port       %s\n", hasPort ? std::to_string(record.port).c_str() : "-");
    std::vector<std::string> consulted = consultedSources();
    for (size_t i = 0; i < consulted.size(); ++i) {
        std::printf("%s %s\n", i == 0 ? "consulted " : "          ", consulted[i].c_str());
    }
    if (decision.details.netscapeAsked) {
        const char* user = decision.details.netscapeUser;
        std::printf("netscape   %s\n",
                    user ? ("user \"" + std::string(user) + "\" (the stored NetscapeUser)").c_str()
                         : "the current profile (no NetscapeUser stored)");
    }
    if (!url.empty()) {
        std::printf("url        %s\n", url.c_str());
        if (decision.bypassListName) {
            if (decision.bypassed) {
                std::printf("bypass     %s entry \"%s\" matches: direct instead of %s\n", decision.bypassListName,
                            decision.bypassRule, describe(decision.configured).c_str());
            } else {
                std::printf("bypass     %s %s\n", decision.bypassListName,
                            decision.bypassList ? ("\"" + std::string(decision.bypassList) + "\" does not match").c_str()
                                                : "is not set");
            }
        }
    }
    std::printf("route      %s\n", routeLine(record, url, url.empty() ? nullptr : &parsed).c_str());
    return ExitOk;
}

}  // namespace tool
