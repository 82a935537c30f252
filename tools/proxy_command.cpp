// quorin-tool proxy: the connection setting the library would use right now, where it came from,
// and what each source answered on the way. The record itself is the library's
// (readConfiguredProxySetting); the list of sources asks each of them again for the report, in the
// order the stored mode makes the library ask them.
#include <cstdio>
#include <string>

#include "platform/win32.h"
#include "proxy/ie_settings.h"
#include "proxy/netscape_profiles.h"
#include "proxy/proxy_setting.h"
#include "proxy/registry_helpers.h"
#include "proxy/stored_settings.h"
#include "tools/command.h"

namespace tool {

namespace {

std::string describe(const quorin::ProxySetting& record) {
    static const char* const transports[] = {"no connection", "direct", "HTTP proxy", "SOCKS 4", "WinINet"};
    std::string text = transports[quorin::transportOf(record)];
    if (quorin::viaWinInet(record)) text += ", through WinINet";
    if (record.kind == 0x0284) text = "automatic configuration script";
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

bool askNetscape(quorin::HKEY key, std::vector<std::string>& lines) {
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
    if (!found) {
        line += "nothing";
    } else {
        line += info.proxy.kind ? describe(info.proxy) : "settings without a proxy";
        if (info.currentUser) line += std::string(" (profile ") + info.currentUser + ")";
    }
    lines.push_back(line);
    return found && info.proxy.kind != 0;
}

}  // namespace

int runProxy(const Words& words) {
    if (!words.empty()) return usageError("proxy", "no arguments are taken");
    char scratch[quorin::ProxyScratchSize];
    quorin::ProxySetting record;
    quorin::readConfiguredProxySetting(&record, scratch, scratch + sizeof scratch);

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
        chosen = askNetscape(key, consulted) || true;
        break;
    default:
        break;
    }
    if (!chosen && !askedIe) chosen = askInternetExplorer(consulted);
    if (!chosen) chosen = askNetscape(key, consulted);
    if (!chosen) consulted.push_back("fallback: a direct connection");
    if (key) quorin::RegCloseKey(key);

    std::printf("kind       0x%04X (%s)\n", record.kind, describe(record).c_str());
    std::printf("source     %s\n", sourceName(quorin::sourceOf(record)));
    std::printf("host       %s\n", record.host ? record.host : "-");
    bool hasPort = quorin::transportOf(record) == quorin::ProxyHttp || quorin::transportOf(record) == quorin::ProxySocks;
    std::printf("port       %s\n", hasPort ? std::to_string(record.port).c_str() : "-");
    for (size_t i = 0; i < consulted.size(); ++i) {
        std::printf("%s %s\n", i == 0 ? "consulted " : "          ", consulted[i].c_str());
    }
    return ExitOk;
}

}  // namespace tool
