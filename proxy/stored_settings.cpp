#include "quorin/proxy/stored_settings.h"

#include "quorin/http/connection_factory.h"
#include "quorin/platform/win32.h"
#include "quorin/proxy/ie_settings.h"
#include "quorin/proxy/netscape_profiles.h"
#include "quorin/proxy/proxy_decision.h"
#include "quorin/proxy/registry_helpers.h"

namespace quorin {

const char StoredSettingsKeyPath[] = "Software\\Quorin";

namespace {

const u16 DirectConnection = 0x0001;
const u16 StoredHttpProxy = 0x0402;
const u16 StoredSocksServer = 0x0403;
const u16 NoNetscapeData = 0x0100;

const u16 DefaultHttpPort = 80;
const u16 DefaultSocksPort = 1080;

void clear(ProxySetting* setting) {
    setting->kind = 0;
    setting->port = 0;
    setting->host = nullptr;
}

// Asks Netscape for its proxy with the stored user and sources (none stored without a key). True
// when Netscape has data; the record is then Netscape's, with or without a proxy in it.
bool readNetscapeProxy(HKEY key, ProxySetting* setting, char** cursor, char* end, ConfiguredProxyDetails* details) {
    const char* user = key ? regReadString(key, "NetscapeUser", cursor, end) : nullptr;
    u32 flags = key ? regReadNumber(key, "NetscapeFlags", DefaultNetscapeFlags) : DefaultNetscapeFlags;
    NetscapeInfo info;
    // The proxy is always wanted; a stored value that already asks for it keeps its other bits.
    bool found = findNetscapeSettings(flags | WantProxy, user, cursor, end, &info) != 0;
    details->netscapeAsked = true;
    details->netscapeFound = found;
    details->netscapeUser = user;
    details->netscapeBypass = found ? info.proxyBypass : nullptr;
    if (!found) return false;
    *setting = info.proxy;
    return true;
}

// A browser whose settings name no usable proxy connects directly, and so does the library.
void directWithoutNetscapeProxy(ProxySetting* setting) {
    if (transportOf(*setting) != ProxyNone) return;
    clear(setting);
    setting->kind = DirectConnection;
}

// The host and port of a stored HTTP proxy or SOCKS server; without the value the host stays null.
void readStoredProxy(HKEY key, const char* valueName, u16 kind, u16 defaultPort, ProxySetting* setting,
                     char** cursor, char* end) {
    setting->kind = kind;
    setting->port = defaultPort;
    setting->host = regReadString(key, valueName, cursor, end);
    if (setting->host) splitHostPort(setting);
}

// Internet Explorer, then Netscape, then a direct connection; only while nothing was chosen.
void runDefaultChain(HKEY key, ProxySetting* setting, char* scratch, char* scratchEnd,
                     ConfiguredProxyDetails* details) {
    if (setting->kind != 0) return;
    // Nothing written so far is part of the result: the chain has the whole area.
    char* cursor = scratch;
    if (readIeProxySettings(setting, &cursor, scratchEnd)) return;
    if (readNetscapeProxy(key, setting, &cursor, scratchEnd, details)) {
        directWithoutNetscapeProxy(setting);
        return;
    }
    clear(setting);
    setting->kind = DirectConnection;
}

}  // namespace

void readConfiguredProxySetting(ProxySetting* setting, char* scratch, char* scratchEnd,
                                ConfiguredProxyDetails* details) {
    ConfiguredProxyDetails unused;
    if (!details) details = &unused;
    *details = ConfiguredProxyDetails();
    clear(setting);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, StoredSettingsKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        runDefaultChain(nullptr, setting, scratch, scratchEnd, details);
        return;
    }

    // Only the first character of the mode counts; later readers write over the text.
    u32 room = scratch < scratchEnd ? static_cast<u32>(scratchEnd - scratch) : 0;
    char mode = regReadInto(key, "ProxySettings", scratch, room) ? scratch[0] : 0;
    char* cursor = scratch;
    switch (mode) {
    case 'D':
    case 'd':
        setting->kind = DirectConnection;
        break;
    case 'H':
    case 'h':
        readStoredProxy(key, "HttpProxy", StoredHttpProxy, DefaultHttpPort, setting, &cursor, scratchEnd);
        break;
    case 'S':
    case 's':
        readStoredProxy(key, "SocksProxy", StoredSocksServer, DefaultSocksPort, setting, &cursor, scratchEnd);
        break;
    case 'E':
    case 'e':
    case 'I':
    case 'i':
    case 'M':
    case 'm':
        readIeProxySettings(setting, &cursor, scratchEnd);
        break;
    case 'W':
    case 'w':
        // WinINet even when Internet Explorer gives nothing; the bit is set, never added, so an
        // auto-configuration record keeps its kind.
        readIeProxySettings(setting, &cursor, scratchEnd);
        setting->kind |= ProxyViaWinInet;
        break;
    case 'N':
    case 'n':
        if (!readNetscapeProxy(key, setting, &cursor, scratchEnd, details)) {
            clear(setting);
            setting->kind = NoNetscapeData;
        }
        break;
    default:
        break;
    }
    runDefaultChain(key, setting, scratch, scratchEnd, details);
    RegCloseKey(key);
}

HttpResponse* openConfiguredConnection(const HttpRequest& request, ByteSource* body, u64 length,
                                       HttpProgressListener* listener, bool skipOnlineCheck) {
    return openConfiguredConnection(request, body, length, listener, skipOnlineCheck, RedirectsByTransport);
}

HttpResponse* openConfiguredConnection(const HttpRequest& request, ByteSource* body, u64 length,
                                       HttpProgressListener* listener, bool skipOnlineCheck,
                                       RedirectHandling redirects) {
    ProxyDecision decision;
    decideProxyRoute(request.url, &decision);
    return sendHttpRequest(request, decision.record, body, length, listener, skipOnlineCheck, redirects);
}

}  // namespace quorin
