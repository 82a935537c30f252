#include "quorin/proxy/prefs_reader.h"

#include "quorin/core/crt.h"

namespace quorin {

namespace {

const char LinePrefix[] = "user_pref(\"";
const u32 LinePrefixLength = 11;

// Each name is matched with the quote and comma that close it in the file, so that
// network.proxy.http cannot match network.proxy.http_port.
struct PrefName {
    const char* text;
    u32 length;
};

enum PrefIndex {
    PrefBookmarkLocation,
    PrefProxyType,
    PrefHttpProxy,
    PrefHttpProxyPort,
    PrefSocksServer,
    PrefSocksServerPort,
    PrefAutoConfigUrl,
    PrefNoProxiesOn,
    PrefCount
};

const PrefName PrefNames[PrefCount] = {
    {"browser.bookmark_location\",", 27},
    {"network.proxy.type\",", 20},
    {"network.proxy.http\",", 20},
    {"network.proxy.http_port\",", 25},
    {"network.hosts.socks_server\",", 28},
    {"network.hosts.socks_serverport\",", 32},
    {"network.proxy.autoconfig_url\",", 30},
    {"network.proxy.no_proxies_on\",", 29},
};

// network.proxy.type: 0 direct, 1 (also when missing) a manual proxy, 2 an auto-configuration
// script, 4 (auto-detect) and 5 the system's settings.
const u32 DefaultProxyType = 1;
const u32 ProxyTypeDirect = 0;
const u32 ProxyTypeScript = 2;
const u32 ProxyTypeDetect = 4;
const u32 ProxyTypeSystem = 5;

// Spaces, control characters and, read as signed, the bytes 0x80-0xFF.
bool isBlank(char byte) {
    return static_cast<signed char>(byte) <= 32;
}

bool isDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

const char* skipBlanks(const char* position, const char* end) {
    while (position < end && isBlank(*position)) ++position;
    return position;
}

// Records, for each known preference, the position just after its name's comma on the last
// line that sets it.
void scanPreferences(const char* start, const char* end, const char** values) {
    const char* line = start;
    while (end - line > static_cast<ptrdiff_t>(LinePrefixLength)) {
        if (memcmp(line, LinePrefix, LinePrefixLength) == 0) {
            const char* name = line + LinePrefixLength;
            for (u32 index = 0; index < PrefCount; ++index) {
                u32 length = PrefNames[index].length;
                if (end - name > static_cast<ptrdiff_t>(length) &&
                    memcmp(name, PrefNames[index].text, length) == 0) {
                    values[index] = name + length;
                    break;
                }
            }
        }
        while (line < end && *line != '\n') ++line;
        if (line < end) ++line;
    }
}

// Whether the value at `position` is "" in the file.
bool emptyInFile(const char* position, const char* end) {
    const char* at = skipBlanks(position, end);
    return end - at >= 2 && at[0] == '"' && at[1] == '"';
}

// A preference set to "" names nothing: Mozilla writes that for a field the user cleared. Its copy
// is taken back from the scratch. A value that only a full scratch cut to "" still counts.
char* prefText(const char* position, const char* end, char** cursor, char* scratchEnd) {
    char* text = prefString(position, end, cursor, scratchEnd);
    if (text && !*text && emptyInFile(position, end)) {
        *cursor = text;
        return nullptr;
    }
    return text;
}

}  // namespace

u32 prefNumber(const char* position, const char* end, u32 defaultValue) {
    if (!position || position >= end) return defaultValue;
    const char* at = skipBlanks(position, end);
    if (at == end || !isDigit(*at)) return defaultValue;
    u32 value = 0;
    while (at < end && isDigit(*at)) {
        value = value * 10 + static_cast<u32>(*at - '0');
        ++at;
    }
    return value;
}

char* prefString(const char* position, const char* end, char** cursor, char* scratchEnd) {
    if (!position || position >= end) return nullptr;
    const char* at = skipBlanks(position, end);
    if (at == end || *at != '"') return nullptr;
    ++at;
    char* copy = cursor ? *cursor : nullptr;
    bool haveRoom = copy && copy < scratchEnd;
    char* out = copy;
    for (;;) {
        if (at == end) return nullptr;  // no closing quote
        char byte = *at++;
        if (byte == '"') break;
        if (byte == '\\' && at < end) byte = *at++;
        // Past the room (one byte stays for the zero) bytes are dropped, but the scan goes on to
        // learn whether the value ends at all.
        if (haveRoom && out < scratchEnd - 1) *out++ = byte;
    }
    if (!haveRoom) return nullptr;
    *out = 0;
    *cursor = out + 1;
    return copy;
}

int readPrefsFile(const char* path, u32 flags, char** cursor, char* end, NetscapeInfo* info) {
    MappedFile file;
    if (mapFile(path, &file, MaxNetscapeFileSize) != MapFileMapped) return 0;
    const char* start = reinterpret_cast<const char*>(file.start);
    const char* fileEnd = reinterpret_cast<const char*>(file.end);
    const char* values[PrefCount] = {};
    scanPreferences(start, fileEnd, values);

    if (flags & WantProxy) {
        ProxySetting& proxy = info->proxy;
        u32 type = prefNumber(values[PrefProxyType], fileEnd, DefaultProxyType);
        info->proxyBypass = nullptr;
        if (type == ProxyTypeDirect) {
            proxy.kind = NetscapeDirect;
            proxy.host = nullptr;
        } else if (type == ProxyTypeScript) {
            // The script is WinINet's to run; without its URL nothing usable is set.
            proxy.host = prefText(values[PrefAutoConfigUrl], fileEnd, cursor, end);
            proxy.port = 0;
            proxy.kind = proxy.host ? NetscapeAutoConfig : static_cast<u16>(ProxyNone);
        } else if (type == ProxyTypeDetect || type == ProxyTypeSystem) {
            proxy.kind = NetscapeSystemSettings;
            proxy.host = nullptr;
            proxy.port = 0;
        } else if ((proxy.host = prefText(values[PrefHttpProxy], fileEnd, cursor, end)) != nullptr) {
            proxy.kind = NetscapeHttpProxy;
            proxy.port = static_cast<u16>(
                prefNumber(values[PrefHttpProxyPort], fileEnd, NetscapeDefaultHttpProxyPort));
        } else if ((proxy.host = prefText(values[PrefSocksServer], fileEnd, cursor, end)) !=
                   nullptr) {
            proxy.kind = NetscapeSocks;
            u32 port = prefNumber(values[PrefSocksServerPort], fileEnd, NetscapeDefaultSocksPort);
            proxy.port = static_cast<u16>(port);
        } else {
            proxy.kind = ProxyNone;
        }
        if (transportOf(proxy) == ProxyHttp || transportOf(proxy) == ProxySocks) {
            info->proxyBypass = prefText(values[PrefNoProxiesOn], fileEnd, cursor, end);
        }
    }
    if (flags & WantBookmarkFile) {
        info->bookmarkFile = prefText(values[PrefBookmarkLocation], fileEnd, cursor, end);
    }
    unmapFile(&file);
    return 1;
}

}  // namespace quorin
