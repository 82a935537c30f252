// The system's proxy configuration: the Internet Settings of the .reg registry, else the proxy
// variables, turned into the route of one URL (see system_proxy.h).
#include "quorin/platform/posix/system_proxy.h"

#include <curl/curl.h>

#include "quorin/platform/posix/pac_engine.h"
#include "quorin/platform/posix/wininet_provider.h"
#include "quorin/platform/posix/posix.h"
#include "quorin/proxy/proxy_bypass.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace quorin {
namespace posix {

namespace {

// Works out how one URL should reach its server: straight, or through a proxy named by the
// registry's Internet Settings, an auto-configuration script or the proxy variables. The entry
// points split the URL into a Target, reset the caller's ProxyRoute to direct and let one of three
// routing steps fill it in, so a setting that cannot be used leaves a direct route with a reason
// in words. The script step fetches the script, has it evaluated under the two limits below and
// parses its answer. A second path gives the same settings to WinINet callers as proxy and bypass
// lists, without running a script.
const char InternetSettingsPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Shared by all threads and changed by setProxyScriptLimits while routes may be in progress. A
// plain access would be a data race, so both variables go through the atomic builtins.
unsigned scriptMilliseconds = 2000;  // read and written with __atomic builtins
size_t scriptMemoryBytes = 32 * 1024 * 1024;

// How long fetching a script over http may take, connecting included.
const int ScriptFetchMilliseconds = 5000;
// The longest registry text or variable read; a longer one counts as unusable.
const size_t SettingTextSize = 4096;

// The URL being routed.
struct Target {
    // Holds up to 15 characters and the terminator, in lower case. readTarget refuses a longer
    // scheme rather than cutting it.
    char scheme[16];
    // Lower case, without port or user name. An IPv6 address keeps its brackets here, and code
    // that needs a bare IPv4 address or name has to allow for that.
    char host[ProxyRouteHostSize];
    // In host byte order. When the URL names no port this is the scheme's default, so it is not 0
    // after a successful readTarget.
    unsigned short port;
};

// The attribute has the compiler check the arguments after `format` against it as it does for
// printf; 2 and 3 are the positions of the format and of the first value.
void say(ProxyRoute* route, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Replaces the whole reason, cutting it to the size of the field. Text to be kept has to go
// through appendToReason afterwards, and `route->reason` must not be one of the arguments, since
// it is the buffer being written.
void say(ProxyRoute* route, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ::vsnprintf(route->reason, sizeof route->reason, format, arguments);
    va_end(arguments);
}

// The reason is zero-terminated within its array, so `used` is at most its size less one and the
// remaining room is at least one byte. A suffix that does not fit is cut. Call it after say, which
// would overwrite the suffix.
void appendToReason(ProxyRoute* route, const char* text) {
    size_t used = ::strlen(route->reason);
    ::snprintf(route->reason + used, sizeof route->reason - used, "%s", text);
}

// Resets just the fields that say where to connect. Source, reason, fallbacks and credentials
// stay, so a script's DIRECT entry can be applied to a copy of a route without losing where the
// decision came from.
void setDirect(ProxyRoute* route) {
    route->kind = ProxyRouteKind::Direct;
    route->host[0] = 0;
    route->port = 0;
    route->proxyResolvesNames = false;
}

// Everything but the reason, as a route that nothing has decided yet.
void clearRoute(ProxyRoute* route) {
    // Direct is the starting point for the routing steps: they can return early on an unusable
    // setting after writing a reason, and the route is still valid.
    setDirect(route);
    route->source = ProxyRouteSource::Nothing;
    route->fellBack = false;
    // The fallback entries themselves are not cleared. Those below the count are the ones that
    // hold data, so readers must go by the count.
    route->fallbackCount = 0;
    route->proxyUser[0] = 0;
    route->proxyPassword[0] = 0;
    route->reason[0] = 0;
}

// The switch has no default, which lets the compiler warn when a new kind is added without a text.
// The return after it covers a value outside the enumeration.
const char* kindText(ProxyRouteKind kind) {
    switch (kind) {
    case ProxyRouteKind::Direct: return "direct";
    case ProxyRouteKind::HttpProxy: return "HTTP proxy";
    case ProxyRouteKind::HttpsProxy: return "HTTPS proxy";
    case ProxyRouteKind::Socks4: return "SOCKS 4 proxy";
    case ProxyRouteKind::Socks5: return "SOCKS 5 proxy";
    }
    return "direct";
}

// "direct" or "HTTP proxy host:port", for the end of a reason.
void describeRoute(const ProxyRoute& route, char* out, size_t size) {
    describeProxyHop(route.kind, route.host, route.port, out, size);
}

// Works on ASCII letters alone and ignores the locale, unlike tolower, so host and scheme
// comparisons give the same result under each locale. 'A' is 65 and becomes 97, 'a'.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Accepts 1 to 65535 in plain digits. At most five digits are read, so the largest value formed is
// 99999 and the sum cannot overflow before the range check. `port` is written on success only,
// which lets setHostPort preload it with a default.
bool parsePort(const char* text, size_t length, unsigned short* port) {
    if (length == 0 || length > 5) return false;
    unsigned value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (value == 0 || value > 65535) return false;
    *port = static_cast<unsigned short>(value);
    return true;
}

// Expects the lower-case scheme that readTarget stores. Schemes other than https and ftp get 80.
unsigned short defaultPortOf(const char* scheme) {
    if (::strcmp(scheme, "https") == 0) return 443;
    if (::strcmp(scheme, "ftp") == 0) return 21;
    return 80;
}

// Only what a host name or address can hold: a proxy host from a setting or a script ends up in a
// proxy URL, where '@', '/', '#', white space or control characters would change its meaning.
bool isSafeHost(const char* host, size_t length) {
    // The upper bound leaves room for the terminator that setHostPort adds behind the copied host.
    if (length == 0 || length >= ProxyRouteHostSize) return false;
    if (host[0] == '[') {
        if (length < 3 || host[length - 1] != ']') return false;
        for (size_t i = 1; i + 1 < length; ++i) {
            char c = host[i];
            bool hex = (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f');
            if (!hex && c != ':' && c != '.') return false;
        }
        return true;
    }
    for (size_t i = 0; i < length; ++i) {
        char c = host[i];
        bool alnum = (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'z');
        if (!alnum && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

// Splits "host[:port]" (an IPv6 host in brackets) into the route; `defaultPort` without a port.
bool setHostPort(const char* text, size_t length, unsigned short defaultPort, ProxyRoute* route) {
    while (length > 0 && text[length - 1] == '/') --length;  // "host:port/" as curl allows
    // Works on `length` bytes and not up to a terminator, because callers pass pieces of longer
    // strings. The route's host and port are written after the last check, so a failure leaves
    // both as they were. "[::1]:8080/" loses its slash, has its closing bracket at 4 and its colon
    // at 5, and gives host "[::1]" and port 8080.
    size_t hostLength = length;
    unsigned short port = defaultPort;
    size_t colon = length;
    // The colons inside an IPv6 address are no port separator, so the search starts behind the
    // closing bracket. There, nothing but a colon or the end of the text is accepted.
    if (text[0] == '[') {
        const char* close = static_cast<const char*>(::memchr(text, ']', length));
        if (!close) return false;
        size_t after = static_cast<size_t>(close - text) + 1;
        if (after < length && text[after] != ':') return false;
        if (after < length) colon = after;
    } else {
        // The first colon ends the host. An IPv6 address without brackets therefore fails: in
        // "::1" the colon is at 0 and ":1" is not a port.
        const char* found = static_cast<const char*>(::memchr(text, ':', length));
        if (found) colon = static_cast<size_t>(found - text);
    }
    if (colon < length) {
        hostLength = colon;
        // A colon with nothing behind it is refused too, as parsePort takes no empty text; the
        // default port stands in for a missing colon only.
        if (!parsePort(text + colon + 1, length - colon - 1, &port)) return false;
    }
    if (!isSafeHost(text, hostLength)) return false;
    ::memcpy(route->host, text, hostLength);
    route->host[hostLength] = 0;
    route->port = port;
    return true;
}

// Reads "scheme://[user@]host[:port]/..." into `target`; false for anything else.
bool readTarget(const char* url, Target* target) {
    if (!url) return false;
    const char* separator = ::strstr(url, "://");
    // An empty scheme is refused, and one that would not leave room for its terminator.
    if (!separator || separator == url || static_cast<size_t>(separator - url) >= sizeof target->scheme) return false;
    size_t schemeLength = static_cast<size_t>(separator - url);
    for (size_t i = 0; i < schemeLength; ++i) target->scheme[i] = lower(url[i]);
    target->scheme[schemeLength] = 0;
    const char* authority = separator + 3;
    // The authority ends at the first of these characters, so an '@' or ':' later in the path or
    // query is not taken for part of it.
    size_t length = ::strcspn(authority, "/?#");
    const char* at = nullptr;
    for (size_t i = 0; i < length; ++i) {
        // Keeps the last '@', as a user name or password may itself hold one. Taking the first
        // would make the rest of the user information part of the host.
        if (authority[i] == '@') at = authority + i;
    }
    if (at) {
        length -= static_cast<size_t>(at + 1 - authority);
        authority = at + 1;
    }
    // Left uninitialised on purpose of use: setHostPort fills its host and port on success, and
    // those two are the fields read below.
    ProxyRoute scratch;
    if (length == 0 || !setHostPort(authority, length, defaultPortOf(target->scheme), &scratch)) return false;
    for (char* c = scratch.host; *c; ++c) *c = lower(*c);
    ::memcpy(target->host, scratch.host, sizeof target->host);
    target->port = scratch.port;
    return true;
}

// ---- The registry -----------------------------------------------------------------------------------

// A REG_SZ value of at least one character, zero-terminated in `buffer`.
bool readText(win32::HKEY key, const char* name, char* buffer, size_t size) {
    // Missing, of another type, too long for the buffer and empty all come back as false, so
    // callers treat them alike. The buffer's contents count after a true result only.
    win32::DWORD type = 0;
    // One byte is held back for the terminator written below.
    win32::DWORD bytes = static_cast<win32::DWORD>(size - 1);
    if (win32::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<win32::BYTE*>(buffer), &bytes) !=
            win32::ERROR_SUCCESS ||
        type != win32::REG_SZ) {
        return false;
    }
    // A registry string may be stored without its terminating zero, so one is put behind the bytes
    // reported; the clamp keeps that write inside the buffer.
    buffer[bytes < size ? bytes : size - 1] = 0;
    return buffer[0] != 0;
}

// A REG_DWORD, or a REG_SZ holding a decimal or 0x number; false when the value is missing.
bool readNumber(win32::HKEY key, const char* name, unsigned long* value) {
    // A missing value or one of another type leaves `value` untouched, so callers set it to 0
    // first. Text without a number at its start reads as 0 and still returns true, which counts as
    // a value that is present.
    win32::BYTE data[64];
    win32::DWORD type = 0;
    win32::DWORD bytes = sizeof data - 1;
    if (win32::RegQueryValueExA(key, name, nullptr, &type, data, &bytes) != win32::ERROR_SUCCESS) return false;
    // The DWORD is stored with its low byte first and is put together byte by byte, independent of
    // the machine's own order: 01 00 00 00 gives 1.
    if (type == win32::REG_DWORD && bytes == 4) {
        *value = static_cast<unsigned long>(data[0]) | (static_cast<unsigned long>(data[1]) << 8) |
                 (static_cast<unsigned long>(data[2]) << 16) | (static_cast<unsigned long>(data[3]) << 24);
        return true;
    }
    if (type == win32::REG_SZ) {
        // The bytes were read with one held back, so the terminator fits and strtoul stops inside
        // the array.
        data[bytes < sizeof data ? bytes : sizeof data - 1] = 0;
        *value = ::strtoul(reinterpret_cast<const char*>(data), nullptr, 0);
        return true;
    }
    return false;
}

// The entry of a ProxyServer list for `scheme`: "scheme=value" (scheme in any case), or a lone
// "value" for every scheme. Copies the value; false when the list has none.
bool findListEntry(const char* list, const char* scheme, bool wantGlobal, char* out, size_t size) {
    // With `wantGlobal` the scheme may be null: keyed entries are then ruled out before the scheme
    // is looked at. In "http=a:80;https=b:443" the entry for https has a key of 5 bytes and a
    // length of 11, which leaves the 5 bytes of "b:443".
    size_t schemeLength = scheme ? ::strlen(scheme) : 0;
    const char* at = list;
    while (*at) {
        while (*at == ';' || *at == ' ' || *at == '\t') ++at;
        size_t length = ::strcspn(at, "; \t");
        // Separators were skipped above, so a length of 0 means the end of the list.
        if (length == 0) break;
        const char* equals = static_cast<const char*>(::memchr(at, '=', length));
        bool matches = false;
        const char* value = at;
        size_t valueLength = length;
        if (equals) {
            size_t keyLength = static_cast<size_t>(equals - at);
            // Comparing the lengths first keeps "http" from matching the start of an "https=" key.
            matches = !wantGlobal && keyLength == schemeLength && ::strncasecmp(at, scheme, keyLength) == 0;
            value = equals + 1;
            valueLength = length - keyLength - 1;
        } else {
            matches = wantGlobal;
        }
        // An empty or overlong value does not end the search; a later entry for the same scheme
        // can still be used.
        if (matches && valueLength > 0 && valueLength < size) {
            ::memcpy(out, value, valueLength);
            out[valueLength] = 0;
            return true;
        }
        at += length;
    }
    return false;
}

// A proxy value of the ProxyServer list, "host:port" or "http://host:port".
bool setListProxy(const char* value, ProxyRouteKind kind, unsigned short defaultPort, ProxyRoute* route) {
    // Whatever scheme stands before "://" is dropped without being looked at: the kind comes from
    // the caller, which picks it by the list entry's key.
    const char* separator = ::strstr(value, "://");
    if (separator) value = separator + 3;
    route->kind = kind;
    return setHostPort(value, ::strlen(value), defaultPort, route);
}

// Needs `key` open and a route fresh from clearRoute, as the early returns write a reason and
// leave the route direct. It checks the switch, then the proxy list, then the bypass list, and
// picks the proxy last, so a bypassed host is not reported as having a bad proxy entry.
void routeByProxyServer(win32::HKEY key, const Target& target, ProxyRoute* route) {
    route->source = ProxyRouteSource::ProxyServer;
    unsigned long enabled = 0;
    char list[SettingTextSize];
    // A missing ProxyEnable counts as 0: a ProxyServer value alone does not turn the proxy on.
    if (!readNumber(key, "ProxyEnable", &enabled) || enabled == 0) {
        say(route, "Internet Settings: ProxyEnable is 0: direct");
        return;
    }
    if (!readText(key, "ProxyServer", list, sizeof list)) {
        say(route, "Internet Settings: ProxyEnable is set but ProxyServer is missing: direct");
        return;
    }
    char bypass[SettingTextSize];
    char rule[128];
    BypassTarget bypassTarget = {target.scheme, target.host, target.port};
    if (readText(key, "ProxyOverride", bypass, sizeof bypass) &&
        matchBypassList(bypass, static_cast<u32>(::strlen(bypass)), BypassInternetExplorer, bypassTarget, rule,
                        sizeof rule)) {
        say(route, "Internet Settings: ProxyOverride entry \"%s\" matches %s: direct", rule, target.host);
        return;
    }
    char value[SettingTextSize];
    bool found = false;
    // Parsing works on a copy because setListProxy sets the kind before it knows whether the host
    // is usable. On failure the copy is dropped and the route stays direct.
    ProxyRoute candidate = *route;
    // The scheme's own entry goes before a lone value, and "socks=" is tried when neither exists.
    // With "http=a:80;socks=b:1080" an http URL goes to a:80 by HTTP and an https URL to b:1080 by
    // SOCKS 4.
    if (findListEntry(list, target.scheme, false, value, sizeof value) ||
        findListEntry(list, nullptr, true, value, sizeof value)) {
        found = setListProxy(value, ProxyRouteKind::HttpProxy, 80, &candidate);
    } else if (findListEntry(list, "socks", false, value, sizeof value)) {
        found = setListProxy(value, ProxyRouteKind::Socks4, 1080, &candidate);
    } else {
        say(route, "Internet Settings: ProxyServer \"%.200s\" has no entry for %s: direct", list, target.scheme);
        return;
    }
    if (!found) {
        say(route, "Internet Settings: ProxyServer entry \"%.200s\" is not a host and port: direct", value);
        return;
    }
    *route = candidate;
    char described[ProxyRouteHostSize + 32];
    describeRoute(*route, described, sizeof described);
    say(route, "Internet Settings: ProxyServer \"%.200s\" for %s: %s", list, target.scheme, described);
}

// ---- The auto-configuration script ------------------------------------------------------------------

int remainingMilliseconds(const timespec& deadline) {
    // Uses the monotonic clock, as the deadlines do, so setting the system time neither stretches
    // nor shortens a fetch. With a deadline of 10.1 s at 9.9 s the parts are 1000 and -800, which
    // leaves 200.
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000 +
                     (deadline.tv_nsec - now.tv_nsec) / 1000000;
    // Not negative even when the deadline has passed, because poll takes a negative timeout as no
    // limit at all.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads at most MaxProxyScriptSize bytes of a regular file (never a FIFO or device, which could
// block or never end).
bool readScriptFile(const char* path, char** text, size_t* length, char* error, size_t errorSize) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would block before the type check
    // below is reached. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        ::snprintf(error, errorSize, "cannot open %s: %s", path, ::strerror(errno));
        return false;
    }
    struct stat info;
    // Checks the open descriptor rather than the path, so the file examined is the one read even
    // if the path is replaced meanwhile.
    bool ok = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<unsigned long long>(info.st_size) <= MaxProxyScriptSize;
    if (!ok) {
        ::snprintf(error, errorSize, "%s is not a regular file of at most %zu bytes", path, MaxProxyScriptSize);
        ::close(descriptor);
        return false;
    }
    // The extra byte lets the loop notice a file that has grown since fstat: reading more than
    // MaxProxyScriptSize bytes shows it is over the limit. On success the buffer passes to the
    // caller, who frees it; it has no terminator, so its length must go with it.
    char* buffer = static_cast<char*>(::malloc(MaxProxyScriptSize + 1));
    size_t used = 0;
    while (buffer && used <= MaxProxyScriptSize) {
        ssize_t got = ::read(descriptor, buffer + used, MaxProxyScriptSize + 1 - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += static_cast<size_t>(got);
    }
    ::close(descriptor);
    if (!buffer || used > MaxProxyScriptSize) {
        ::snprintf(error, errorSize, "%s is larger than %zu bytes", path, MaxProxyScriptSize);
        ::free(buffer);
        return false;
    }
    *text = buffer;
    *length = used;
    return true;
}

// Gives -1 for anything but a hex digit, the terminating zero included. Callers that test one
// digit before the next therefore stop at the end of a string.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The path of "file:///path" or "file://localhost/path", percent-decoded; false for other hosts.
bool filePathOf(const char* url, char* path, size_t size) {
    const char* rest = url + 7;
    if (::strncasecmp(rest, "localhost/", 10) == 0) rest += 9;
    if (*rest != '/') return false;
    size_t used = 0;
    for (const char* c = rest; *c && *c != '?' && *c != '#'; ++c) {
        char byte = *c;
        // "%20" becomes 2 * 16 + 0 = 32, a space. A '%' without two hex digits behind it is kept
        // as it stands.
        if (byte == '%' && hexValue(c[1]) >= 0 && hexValue(c[2]) >= 0) {
            byte = static_cast<char>(hexValue(c[1]) * 16 + hexValue(c[2]));
            c += 2;
        }
        // A decoded zero byte would end the path early and name another file, so it is refused, as
        // is a path that leaves no room for the terminator.
        if (byte == 0 || used + 1 >= size) return false;
        path[used++] = byte;
    }
    path[used] = 0;
    return true;
}

// Sends a GET over a direct connection (as WinINet fetches its script) and keeps the body of a 200
// answer: at most MaxProxyScriptSize bytes, within ScriptFetchMilliseconds.
bool fetchScriptOverHttp(const char* url, char** text, size_t* length, char* error, size_t errorSize) {
    // Works in steps that share one deadline: read the URL, find the address, connect, send,
    // receive until the server closes, then check the head and cut the body out. On success `text`
    // is a malloc'd buffer that the caller frees. On failure `text` and `length` are not set and
    // `error` says why.
    Target target;
    if (!readTarget(url, &target)) {
        ::snprintf(error, errorSize, "the URL cannot be read");
        return false;
    }
    const char* pathStart = ::strstr(url, "://") + 3;
    // Moves from the authority to the path; the length then stops at '#', as a fragment is not
    // sent to a server.
    pathStart += ::strcspn(pathStart, "/?#");
    size_t pathLength = ::strcspn(pathStart, "#");
    // The path is copied into the request as it stands. A space would split the request line, and
    // a line break would end it and let the rest be read as headers.
    if (pathLength > 2048 || ::strpbrk(pathStart, " \r\n\t")) {
        ::snprintf(error, errorSize, "the URL's path is not usable");
        return false;
    }
    timespec deadline;
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ScriptFetchMilliseconds / 1000;

    win32::WSADATA data;
    bool winsock = win32::WSAStartup(0x0101, &data) == 0;
    win32::DWORD address = win32::inet_addr(target.host);
    bool resolved = address != static_cast<win32::DWORD>(0xFFFFFFFFu);  // INADDR_NONE
    if (!resolved) {
        win32::hostent* entry = win32::gethostbyname(target.host);
        // The entry belongs to the socket layer, so the address is copied out before WSACleanup.
        // Both ways of finding it give the four bytes in network order, ready for the socket
        // address.
        if (entry && entry->h_addr_list && entry->h_addr_list[0]) {
            ::memcpy(&address, entry->h_addr_list[0], sizeof address);
            resolved = true;
        }
    }
    if (winsock) win32::WSACleanup();
    if (!resolved) {
        ::snprintf(error, errorSize, "cannot find %.200s", target.host);
        return false;
    }

    // Non-blocking, so that the waiting is done in poll, where the deadline applies. A blocking
    // connect could go on well past it.
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0) {
        ::snprintf(error, errorSize, "cannot create a socket: %s", ::strerror(errno));
        return false;
    }
    ::sockaddr_in peer;
    ::memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    // Swaps the two bytes, which is network order on a little-endian machine: 80 is 0x0050 and
    // becomes 0x5000, stored as 00 50.
    peer.sin_port = static_cast<in_port_t>((target.port >> 8) | ((target.port & 0xFF) << 8));
    peer.sin_addr.s_addr = address;
    bool ok = true;
    if (::connect(sock, reinterpret_cast<::sockaddr*>(&peer), sizeof peer) != 0) {
        // EINPROGRESS is the normal result for a non-blocking socket and means the connection is
        // still being made; another error is final.
        ok = errno == EINPROGRESS;
        if (ok) {
            pollfd wait = {sock, POLLOUT, 0};
            int soError = 0;
            socklen_t soLength = sizeof soError;
            // The socket turns writable when the attempt ends, whether it succeeded or failed, so
            // SO_ERROR has to be read to tell the two apart.
            ok = ::poll(&wait, 1, remainingMilliseconds(deadline)) == 1 &&
                 ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &soError, &soLength) == 0 && soError == 0;
            // SO_ERROR hands over the error without setting errno, which the message below reads.
            if (!ok && soError) errno = soError;
        }
    }
    if (!ok) {
        ::snprintf(error, errorSize, "cannot connect to %.200s:%u: %s", target.host, target.port,
                   errno ? ::strerror(errno) : "timed out");
        ::close(sock);
        return false;
    }
    char request[2400];
    // Asks for HTTP/1.0 with "Connection: close", so the body is not chunked and the server's
    // close marks its end. An empty path is sent as "/".
    int requestLength = ::snprintf(request, sizeof request,
                                   "GET %.*s HTTP/1.0\r\nHost: %s:%u\r\nAccept: */*\r\nConnection: close\r\n\r\n",
                                   static_cast<int>(pathLength ? pathLength : 1), pathLength ? pathStart : "/",
                                   target.host, target.port);
    size_t sent = 0;
    // send may take part of the request, so the loop goes on from `sent` and waits for room before
    // each attempt.
    while (ok && sent < static_cast<size_t>(requestLength)) {
        pollfd wait = {sock, POLLOUT, 0};
        if (::poll(&wait, 1, remainingMilliseconds(deadline)) != 1) {
            ok = false;
            break;
        }
        // Without MSG_NOSIGNAL, a server that has closed the connection would raise SIGPIPE, which
        // ends the process by default.
        ssize_t put = ::send(sock, request + sent, static_cast<size_t>(requestLength) - sent, MSG_NOSIGNAL);
        if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (put <= 0) ok = false;
        else sent += static_cast<size_t>(put);
    }
    // The head is bounded too, so the answer as a whole never needs more than this.
    const size_t capacity = MaxProxyScriptSize + 65536;
    // The byte beyond `capacity` is for the terminator added after the last read. When sending
    // failed, the buffer stays null and the loop below is skipped.
    char* buffer = ok ? static_cast<char*>(::malloc(capacity + 1)) : nullptr;
    size_t used = 0;
    bool timedOut = false;
    while (buffer && used < capacity) {
        pollfd wait = {sock, POLLIN, 0};
        int left = remainingMilliseconds(deadline);
        // The time left is worked out afresh on each turn, so a server that sends a byte now and
        // then cannot extend the fetch beyond the deadline.
        if (left == 0 || ::poll(&wait, 1, left) != 1) {
            timedOut = true;
            break;
        }
        ssize_t got = ::recv(sock, buffer + used, capacity - used, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A result of 0 is the server closing the connection, the expected end of the answer.
        if (got <= 0) break;
        used += static_cast<size_t>(got);
    }
    ::close(sock);
    if (!buffer || timedOut) {
        ::snprintf(error, errorSize, timedOut ? "no complete answer within %d ms" : "cannot send the request",
                   ScriptFetchMilliseconds);
        ::free(buffer);
        return false;
    }
    // Ends the text for strstr, sscanf and strtoull below, which stop at a zero and know nothing
    // of `used`.
    buffer[used] = 0;
    // The blank line ends the head. memmem goes by length, so zero bytes in the answer do not stop
    // the search.
    char* bodyStart = static_cast<char*>(::memmem(buffer, used, "\r\n\r\n", 4));
    int status = 0;
    // The starred conversions read the HTTP version without storing or counting it, so a readable
    // status line gives 1.
    if (!bodyStart || ::sscanf(buffer, "HTTP/%*d.%*d %d", &status) != 1) {
        ::snprintf(error, errorSize, "the answer is not HTTP");
        ::free(buffer);
        return false;
    }
    if (status != 200) {
        ::snprintf(error, errorSize, "the server answered %d", status);
        ::free(buffer);
        return false;
    }
    // Steps over the blank line's four bytes. The body length is then what is left: 1000 bytes
    // read with the body starting at 200 give 800.
    bodyStart += 4;
    size_t bodyLength = used - static_cast<size_t>(bodyStart - buffer);
    // A Content-Length that the body does not reach means the script was cut short.
    for (char* line = ::strstr(buffer, "\r\n"); line && line < bodyStart - 2; line = ::strstr(line + 2, "\r\n")) {
        // `line` points at the line break before a header, so its name starts 2 further on and its
        // value 2 + 15 = 17 further on. strtoull skips the space after the colon.
        if (::strncasecmp(line + 2, "Content-Length:", 15) == 0) {
            unsigned long long declared = ::strtoull(line + 17, nullptr, 10);
            if (declared > bodyLength) {
                ::snprintf(error, errorSize, "the script was cut short (%zu of %llu bytes)", bodyLength, declared);
                ::free(buffer);
                return false;
            }
            // Bytes beyond the declared length are not part of the script and are dropped.
            bodyLength = static_cast<size_t>(declared);
        }
    }
    // Tested after the Content-Length has been applied, because the buffer has room for a head as
    // well and can hold more than a script may have.
    if (bodyLength > MaxProxyScriptSize) {
        ::snprintf(error, errorSize, "the script is larger than %zu bytes", MaxProxyScriptSize);
        ::free(buffer);
        return false;
    }
    ::memmove(buffer, bodyStart, bodyLength);
    *text = buffer;
    *length = bodyLength;
    return true;
}

// The body of an https download as it arrives, at most MaxProxyScriptSize bytes.
struct ScriptBody {
    // Allocated once at full size by fetchScriptOverHttps, so it does not move while bytes arrive.
    // On success it becomes the caller's script text.
    char* data;
    size_t length;
    // Tells a transfer stopped here for its size from other failures, since curl reports just a
    // write error for it.
    bool tooLarge;
};

// curl's write callback; one answer may arrive over many calls, each adding behind the last.
size_t onScriptBytes(char* bytes, size_t size, size_t count, void* context) {
    ScriptBody* body = static_cast<ScriptBody*>(context);
    size_t total = size * count;
    // `length` does not exceed the limit, so the subtraction cannot wrap. Comparing with the room
    // left also avoids adding two sizes that might overflow.
    if (total > MaxProxyScriptSize - body->length) {
        body->tooLarge = true;
        return 0;  // stops the transfer
    }
    ::memcpy(body->data + body->length, bytes, total);
    body->length += total;
    return total;
}

// Sends a GET over TLS with libcurl on a direct connection, the server's certificate verified as
// the WinINet provider verifies it (the system's CA store, plus $QUORIN_CA_FILE); keeps the body of
// a 200 answer within the same limits as over http. The host name is resolved by the platform
// layer (its hosts seam first) and handed to curl, which then resolves nothing itself.
bool fetchScriptOverHttps(const char* url, char** text, size_t* length, char* error, size_t errorSize) {
    // Like the http fetch, it hands the caller a malloc'd buffer on success and sets `error`
    // otherwise. The order is to find the address, set up curl, run the transfer, read its status,
    // release curl and then sort out the result.
    Target target;
    if (!readTarget(url, &target) || ::strpbrk(url, " \r\n\t")) {
        ::snprintf(error, errorSize, "the URL cannot be read");
        return false;
    }
    char address[ProxyRouteHostSize + 32] = "";
    if (target.host[0] == '[') {
        ::snprintf(error, errorSize, "an IPv6 address is not fetched from");
        return false;
    }
    win32::DWORD numeric = win32::inet_addr(target.host);
    if (numeric == static_cast<win32::DWORD>(0xFFFFFFFFu)) {
        win32::WSADATA data;
        bool winsock = win32::WSAStartup(0x0101, &data) == 0;
        win32::hostent* entry = win32::gethostbyname(target.host);
        // The four bytes are copied while the entry is still valid, before WSACleanup. The
        // all-ones value marks a failed lookup and is tested again below.
        if (entry && entry->h_addr_list && entry->h_addr_list[0]) ::memcpy(&numeric, entry->h_addr_list[0], 4);
        else numeric = static_cast<win32::DWORD>(0xFFFFFFFFu);
        if (winsock) win32::WSACleanup();
        if (numeric == static_cast<win32::DWORD>(0xFFFFFFFFu)) {
            ::snprintf(error, errorSize, "cannot find %.200s", target.host);
            return false;
        }
    }
    const unsigned char* part = reinterpret_cast<const unsigned char*>(&numeric);
    ::snprintf(address, sizeof address, "%s:%u:%u.%u.%u.%u", target.host, target.port, part[0], part[1], part[2],
               part[3]);
    // The body lives on this stack frame and curl is given its address; that holds because
    // curl_easy_perform returns after the transfer has ended.
    ScriptBody body = {static_cast<char*>(::malloc(MaxProxyScriptSize + 1)), 0, false};
    // Each step is skipped when the one before failed, so testing `resolve` covers all three. The
    // clean-up then releases what was made; free takes a null pointer.
    CURL* easy = body.data ? curl_easy_init() : nullptr;
    curl_slist* resolve = easy ? curl_slist_append(nullptr, address) : nullptr;
    if (!resolve) {
        ::snprintf(error, errorSize, "not enough memory");
        if (easy) curl_easy_cleanup(easy);
        ::free(body.data);
        return false;
    }
    curl_easy_setopt(easy, CURLOPT_URL, url);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    // A redirect is not followed. It arrives as its own 3xx status and is reported as an answer
    // other than 200.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would be unsuitable in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // never the proxy variables: scripts come direct
    // curl does not copy the list, so it has to stay allocated until the transfer is over and is
    // freed after the handle.
    curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(ScriptFetchMilliseconds));
    // Turns down an answer whose declared size is too large before its body is read. onScriptBytes
    // enforces the same limit when the size is not declared beforehand.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxProxyScriptSize));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onScriptBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    applyCertificateTrust(easy);
    CURLcode result = curl_easy_perform(easy);
    long status = 0;
    // Has to be read before the handle is cleaned up. Without an answer the status is 0.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    curl_slist_free_all(resolve);
    bool ok = false;
    // Tested first: when the callback stops the transfer, `result` holds a write error, whose text
    // would not name the real cause.
    if (body.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        ::snprintf(error, errorSize, "the script is larger than %zu bytes", MaxProxyScriptSize);
    } else if (result == CURLE_PEER_FAILED_VERIFICATION) {
        ::snprintf(error, errorSize, "the server's certificate is not trusted: %s", curl_easy_strerror(result));
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
        ::snprintf(error, errorSize, "no complete answer within %d ms", ScriptFetchMilliseconds);
    } else if (result != CURLE_OK) {
        ::snprintf(error, errorSize, "%s", curl_easy_strerror(result));
    } else if (status != 200) {
        ::snprintf(error, errorSize, "the server answered %ld", status);
    } else {
        ok = true;
    }
    if (!ok) {
        ::free(body.data);
        return false;
    }
    *text = body.data;
    *length = body.length;
    return true;
}

// Picks the reader by the URL's start, in any letter case; an absolute path is read as a file.
// After true the caller owns `text` and frees it. After false there is nothing to free and `error`
// holds the cause.
bool fetchScript(const char* url, char** text, size_t* length, char* error, size_t errorSize) {
    if (::strncasecmp(url, "http://", 7) == 0) return fetchScriptOverHttp(url, text, length, error, errorSize);
    if (::strncasecmp(url, "https://", 8) == 0) return fetchScriptOverHttps(url, text, length, error, errorSize);
    if (::strncasecmp(url, "file://", 7) == 0) {
        char path[4096];
        if (!filePathOf(url, path, sizeof path)) {
            ::snprintf(error, errorSize, "not a local file URL");
            return false;
        }
        return readScriptFile(path, text, length, error, errorSize);
    }
    if (url[0] == '/') return readScriptFile(url, text, length, error, errorSize);
    ::snprintf(error, errorSize, "only http://, https:// and file:// scripts are fetched");
    return false;
}

// One entry of a script's answer ("DIRECT", "PROXY h:p", "SOCKS5 h:p", ...) into the route.
bool readAnswerEntry(const char* entry, size_t length, ProxyRoute* route) {
    // May change the route's kind and still return false when the host is unusable, so the caller
    // passes a copy. "PROXY p.example:8080" has a word of 5 bytes and gives an HTTP proxy
    // p.example on port 8080; without the port it would be 80.
    size_t word = 0;
    while (word < length && entry[word] != ' ' && entry[word] != '\t') ++word;
    const char* rest = entry + word;
    size_t restLength = length - word;
    while (restLength > 0 && (*rest == ' ' || *rest == '\t')) {
        ++rest;
        --restLength;
    }
    while (restLength > 0 && (rest[restLength - 1] == ' ' || rest[restLength - 1] == '\t')) --restLength;
    // The port is the default for entries that name none. "SOCKS" without a number means version 4
    // here.
    struct {
        const char* word;
        ProxyRouteKind kind;
        unsigned short port;
    } const kinds[] = {
        {"PROXY", ProxyRouteKind::HttpProxy, 80}, {"HTTP", ProxyRouteKind::HttpProxy, 80},
        {"HTTPS", ProxyRouteKind::HttpsProxy, 443}, {"SOCKS", ProxyRouteKind::Socks4, 1080},
        {"SOCKS4", ProxyRouteKind::Socks4, 1080}, {"SOCKS5", ProxyRouteKind::Socks5, 1080},
    };
    // DIRECT takes no host, so an entry with text behind it is not accepted as direct.
    if (word == 6 && ::strncasecmp(entry, "DIRECT", 6) == 0 && restLength == 0) {
        setDirect(route);
        return true;
    }
    for (const auto& kind : kinds) {
        // Equal lengths are required, otherwise "SOCKS" would match the start of "SOCKS5" and pick
        // the wrong version.
        if (::strlen(kind.word) == word && ::strncasecmp(entry, kind.word, word) == 0 && restLength > 0) {
            route->kind = kind.kind;
            route->proxyResolvesNames = false;
            return setHostPort(rest, restLength, kind.port, route);
        }
    }
    return false;
}

// Expects a route fresh from clearRoute. `fellBack` is set wherever direct is used because the
// script gave no usable answer, which sets it apart from a script that answered DIRECT.
void routeByScript(const char* scriptUrl, const char* url, const Target& target, ProxyRoute* route) {
    route->source = ProxyRouteSource::Script;
    char error[256] = "";
    char* script = nullptr;
    size_t length = 0;
    if (!fetchScript(scriptUrl, &script, &length, error, sizeof error)) {
        route->fellBack = true;
        say(route, "auto-configuration script %.300s cannot be read (%s): direct", scriptUrl, error);
        return;
    }
    // Each limit is loaded once into a local, so the figure in the reason is the one the script
    // ran under even if setProxyScriptLimits is called meanwhile. The two do not depend on each
    // other, so relaxed order is enough.
    unsigned milliseconds = __atomic_load_n(&scriptMilliseconds, __ATOMIC_RELAXED);
    size_t memory = __atomic_load_n(&scriptMemoryBytes, __ATOMIC_RELAXED);
    char answer[512];
    ScriptOutcome outcome =
        evaluateProxyScript(script, length, url, target.host, milliseconds, memory, answer, sizeof answer, error,
                            sizeof error);
    ::free(script);
    if (outcome != ScriptOutcome::Answered) {
        route->fellBack = true;
        if (outcome == ScriptOutcome::TimedOut) {
            say(route, "auto-configuration script %.300s ran out of time (%u ms): direct", scriptUrl, milliseconds);
        } else if (outcome == ScriptOutcome::OutOfMemory) {
            say(route, "auto-configuration script %.300s ran out of memory (%zu bytes): direct", scriptUrl, memory);
        } else {
            say(route, "auto-configuration script %.300s %s (%.160s): direct", scriptUrl,
                scriptOutcomeText(outcome), error);
        }
        return;
    }
    // Every entry that can be used, in the script's order: the first decides, the later ones are
    // where a request goes when connecting to the one before fails.
    bool any = false;
    char described[400] = "";
    size_t used = 0;
    const char* at = answer;
    // Given room for two fallbacks, "PROXY a:8080; PROXY b:3128; DIRECT" makes a:8080 the route
    // and b:3128 and direct its fallbacks. Entries that cannot be read are passed over and do not
    // use up a place.
    while (*at) {
        while (*at == ';' || *at == ' ' || *at == '\t') ++at;
        // Splits at ';' alone, since a space separates the word of an entry from its host.
        size_t entryLength = ::strcspn(at, ";");
        if (entryLength == 0) break;
        // A copy, so that an entry refused halfway leaves the route alone. It carries the source
        // along, which is why the first usable one can replace the whole route.
        ProxyRoute candidate = *route;
        if (readAnswerEntry(at, entryLength, &candidate)) {
            if (!any) {
                *route = candidate;
                any = true;
            } else if (route->fallbackCount < MaxProxyFallbacks) {
                ProxyHop& hop = route->fallbacks[route->fallbackCount++];
                hop.kind = candidate.kind;
                ::memcpy(hop.host, candidate.host, sizeof hop.host);
                hop.port = candidate.port;
                hop.proxyResolvesNames = candidate.proxyResolvesNames;
            } else {
                // The fallback list is full; later entries are left out of the route and of its
                // description alike.
                break;
            }
            char hop[ProxyRouteHostSize + 32];
            describeRoute(candidate, hop, sizeof hop);
            size_t room = sizeof described - used;
            int written = ::snprintf(described + used, room, "%s%s", used ? ", then " : "", hop);
            // snprintf returns the length it wanted, which can be more than it wrote. With 10
            // bytes of room and 25 wanted, `used` grows by 9 and stays on the terminator, so the
            // next room is 1 and does not wrap below 0.
            if (written > 0) used += static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room - 1;
            // A direct entry is always reachable: nothing after it is ever tried.
            if (candidate.kind == ProxyRouteKind::Direct) break;
        }
        at += entryLength;
    }
    if (any) {
        say(route, "auto-configuration script %.300s answered \"%.200s\": %s%s", scriptUrl, answer, described,
            route->fallbackCount ? " (each when connecting to the one before fails)" : "");
        return;
    }
    route->fellBack = true;
    say(route, "auto-configuration script %.300s answered \"%.200s\", which names no usable route: direct",
        scriptUrl, answer);
}

// ---- The proxy variables ----------------------------------------------------------------------------

// A variable's value if set and not empty.
const char* variable(const char* name) {
    // The result points into the environment and is not a copy; a later setenv of the same name
    // can make it invalid. An empty variable counts as unset, so the next name in a lookup gets
    // its turn.
    const char* value = ::getenv(name);
    return value && *value ? value : nullptr;
}

// The proxy variable curl would use for `scheme`, and its name.
const char* proxyVariableFor(const char* scheme, const char** name) {
    // A scheme has at most 15 characters, so with "_proxy" and the terminator a name takes 22 of
    // the 32 bytes.
    char lowerName[32], upperName[32];
    ::snprintf(lowerName, sizeof lowerName, "%s_proxy", scheme);
    ::snprintf(upperName, sizeof upperName, "%s_PROXY", scheme);
    for (char* c = upperName; *c; ++c) *c = static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
    static const char* const names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                                        "all_proxy",  "ALL_PROXY"};
    // The names are returned from the table so that they outlive this call.
    for (const char* candidate : names) {
        // HTTP_PROXY is left out, as in curl: a CGI program receives the Proxy header of a request
        // under that name, so a client could choose the proxy.
        bool ofScheme = ::strcmp(candidate, lowerName) == 0 ||
                        (::strcmp(candidate, upperName) == 0 && ::strcmp(scheme, "http") != 0);
        if (ofScheme && variable(candidate)) {
            *name = candidate;
            return variable(candidate);
        }
    }
    static const char* const anyScheme[] = {"all_proxy", "ALL_PROXY"};
    // Reached when the scheme has no variable of its own, which includes schemes the table above
    // does not know.
    for (const char* candidate : anyScheme) {
        if (variable(candidate)) {
            *name = candidate;
            return variable(candidate);
        }
    }
    return nullptr;
}

// Asks about the variables as a whole and not about one scheme. It decides whether they are the
// source of the route; routeByVariables may then still find none for the URL's scheme.
bool anyProxyVariable() {
    static const char* const names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                                        "FTP_PROXY",  "all_proxy",   "ALL_PROXY"};
    for (const char* name : names) {
        if (variable(name)) return true;
    }
    return false;
}

// `length` bytes of `text` with %XX decoded, zero-terminated in `out`; false when it does not fit
// or decodes to a zero byte (which no user name or password can hold).
bool percentDecode(const char* text, size_t length, char* out, size_t size) {
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        char byte = text[i];
        // The bounds test comes first because `text` is a piece of a longer string: in "a%4" the
        // '%' lacks a second digit within the piece and is kept. "p%40ss" gives "p@ss", as 4 * 16
        // + 0 is 64.
        if (byte == '%' && i + 2 < length && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            byte = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        }
        if (byte == 0 || used + 1 >= size) return false;
        out[used++] = byte;
    }
    out[used] = 0;
    return true;
}

// "[scheme://][user[:password]@]host[:port][/]" as curl reads a proxy variable.
bool setVariableProxy(const char* value, ProxyRoute* route, bool* hadCredentials) {
    // The table gives each scheme its kind, its default port and whether the proxy looks up host
    // names. The "a" and "h" forms differ from the plain ones in that last point alone.
    struct {
        const char* scheme;
        ProxyRouteKind kind;
        unsigned short port;
        bool proxyResolves;
    } const schemes[] = {
        {"http", ProxyRouteKind::HttpProxy, 1080, false},  {"https", ProxyRouteKind::HttpsProxy, 443, false},
        {"socks4", ProxyRouteKind::Socks4, 1080, false},   {"socks4a", ProxyRouteKind::Socks4, 1080, true},
        {"socks5", ProxyRouteKind::Socks5, 1080, false},   {"socks5h", ProxyRouteKind::Socks5, 1080, true},
        {"socks", ProxyRouteKind::Socks4, 1080, false},
    };
    // The values for a variable without a scheme: "proxy.example" is an HTTP proxy on port 1080,
    // curl's default.
    route->kind = ProxyRouteKind::HttpProxy;
    route->proxyResolvesNames = false;
    unsigned short port = 1080;
    const char* rest = value;
    const char* separator = ::strstr(value, "://");
    if (separator) {
        size_t length = static_cast<size_t>(separator - value);
        bool known = false;
        for (const auto& scheme : schemes) {
            if (::strlen(scheme.scheme) == length && ::strncasecmp(value, scheme.scheme, length) == 0) {
                route->kind = scheme.kind;
                route->proxyResolvesNames = scheme.proxyResolves;
                port = scheme.port;
                known = true;
            }
        }
        // An unknown scheme makes the whole value unusable instead of being taken for HTTP.
        if (!known) return false;
        rest = separator + 3;
    }
    size_t length = ::strcspn(rest, "/?#");
    const char* at = nullptr;
    for (size_t i = 0; i < length; ++i) {
        // The last '@' ends the user information, so a password may hold one that is not encoded.
        if (rest[i] == '@') at = rest + i;
    }
    *hadCredentials = at != nullptr;
    route->proxyUser[0] = 0;
    route->proxyPassword[0] = 0;
    if (at) {
        size_t userInfoLength = static_cast<size_t>(at - rest);
        // The first colon ends the user name, so a password may hold more of them. In "me:p%40ss"
        // the user has 2 bytes and the password 9 - 2 - 1 = 6, which decode to "p@ss".
        const char* colon = static_cast<const char*>(::memchr(rest, ':', userInfoLength));
        size_t userLength = colon ? static_cast<size_t>(colon - rest) : userInfoLength;
        if (!percentDecode(rest, userLength, route->proxyUser, sizeof route->proxyUser) ||
            (colon && !percentDecode(colon + 1, userInfoLength - userLength - 1, route->proxyPassword,
                                     sizeof route->proxyPassword))) {
            // Cleared because the user name may have been decoded before the password failed, and
            // half a pair must not stay in the route.
            route->proxyUser[0] = 0;
            route->proxyPassword[0] = 0;
            return false;
        }
        length -= static_cast<size_t>(at + 1 - rest);
        rest = at + 1;
    }
    // The length is tested first because setHostPort looks at the first byte of its text.
    return length > 0 && setHostPort(rest, length, port, route);
}

// Expects a route fresh from clearRoute, as the early returns leave it direct. The bypass list is
// matched before the proxy value is parsed, so a bypassed host is direct even when the variable
// cannot be read.
void routeByVariables(const Target& target, ProxyRoute* route) {
    route->source = ProxyRouteSource::Environment;
    const char* name = nullptr;
    const char* value = proxyVariableFor(target.scheme, &name);
    if (!value) {
        say(route, "no proxy variable for %s: direct", target.scheme);
        return;
    }
    // The lower-case name wins if it holds something; set but empty, it gives way to NO_PROXY.
    const char* bypassName = variable("no_proxy") ? "no_proxy" : "NO_PROXY";
    const char* bypass = variable(bypassName);
    char rule[128];
    BypassTarget bypassTarget = {target.scheme, target.host, target.port};
    if (bypass && matchBypassList(bypass, static_cast<u32>(::strlen(bypass)), BypassCurl, bypassTarget, rule,
                                  sizeof rule)) {
        say(route, "%s entry \"%s\" matches %s: direct", bypassName, rule, target.host);
        return;
    }
    // setVariableProxy changes kind and credentials before it can fail, so it works on a copy and
    // the route stays direct when the value is refused.
    ProxyRoute candidate = *route;
    bool credentials = false;
    if (!setVariableProxy(value, &candidate, &credentials)) {
        say(route, "%s is not a proxy URL: direct", name);
        return;
    }
    *route = candidate;
    char described[ProxyRouteHostSize + 32];
    describeRoute(*route, described, sizeof described);
    // The value itself may hold a password: only its host and port are shown.
    say(route, "%s: %s%s", name, described, credentials ? " (with the user name and password it holds)" : "");
}

// Appends "text" to `out` with ';' between entries; false when it does not fit (nothing added).
bool appendEntry(char* out, size_t size, const char* text) {
    size_t used = ::strlen(out);
    size_t length = ::strlen(text);
    // Counts the separator when something is there already. With "a;b" in `out`, adding "cd" needs
    // 3 + 1 + 2 = 6 characters and so a size of at least 7 for the terminator.
    size_t needed = used + (used ? 1 : 0) + length;
    if (needed >= size) return false;
    if (used) out[used++] = ';';
    ::memcpy(out + used, text, length + 1);
    return true;
}

// no_proxy's entries in the ProxyOverride dialect (see querySystemProxyInfo); false when an entry
// has no such form (an IPv6 address or range, an IPv4 range of another length) or does not fit.
bool convertCurlBypass(const char* list, char* out, size_t size) {
    // Stays true while the entries convert. After a failure the loop goes on, so the entries that
    // do have a form are still listed and the caller learns that the list is incomplete.
    bool whole = true;
    const char* at = list;
    while (*at) {
        while (*at == ',' || *at == ' ' || *at == '\t') ++at;
        size_t length = ::strcspn(at, ", \t");
        if (length == 0) break;
        char entry[256];
        if (length < sizeof entry) {
            ::memcpy(entry, at, length);
            entry[length] = 0;
            // A leading dot is dropped, so ".corp.example" and "corp.example" both become
            // "corp.example;*.corp.example", the domain and the hosts below it.
            char* name = entry[0] == '.' ? entry + 1 : entry;
            char* slash = ::strchr(name, '/');
            u32 address = 0;
            // Stays empty when none of the cases below applies, which is how an entry without a
            // usable form is recognised. Two copies of a name of 255 characters and the 3 between
            // them fit.
            char converted[600] = "";
            if (::strcmp(name, "*") == 0) {
                ::snprintf(converted, sizeof converted, "*");
            } else if (slash) {
                *slash = 0;
                int bits = ::atoi(slash + 1);
                if (parseIpv4(name, static_cast<u32>(::strlen(name)), &address)) {
                    unsigned a = address >> 24, b = (address >> 16) & 0xFF, c = (address >> 8) & 0xFF;
                    if (bits == 8) ::snprintf(converted, sizeof converted, "%u.*", a);
                    if (bits == 16) ::snprintf(converted, sizeof converted, "%u.%u.*", a, b);
                    if (bits == 24) ::snprintf(converted, sizeof converted, "%u.%u.%u.*", a, b, c);
                    if (bits == 32) ::snprintf(converted, sizeof converted, "%s", name);
                }
            } else if (parseIpv4(name, static_cast<u32>(::strlen(name)), &address)) {
                ::snprintf(converted, sizeof converted, "%s", name);
            } else if (*name && isSafeHost(name, ::strlen(name))) {
                ::snprintf(converted, sizeof converted, "%s;*.%s", name, name);
            }
            if (!converted[0] || !appendEntry(out, size, converted)) whole = false;
        } else {
            whole = false;
        }
        at += length;
    }
    return whole;
}

// A proxy variable as a WinINet list entry ("h:p" after `prefix`); false when it has no such form.
bool variableEntry(const char* value, const char* prefix, bool allowSocks, char* out, size_t size,
                   bool* withCredentials) {
    // Not cleared, as setVariableProxy fills the fields read here before it returns true.
    ProxyRoute route;
    bool credentials = false;
    if (!value || !setVariableProxy(value, &route, &credentials)) return false;
    // Noted before the kind is checked. The list has no place for a user name or password, so the
    // caller must learn that the entry alone is not enough.
    if (credentials) *withCredentials = true;
    // A "socks=" entry names no URL scheme, so it is allowed just where one proxy serves them all,
    // when all_proxy stands alone.
    if (route.kind == ProxyRouteKind::Socks4 && allowSocks) {
        ::snprintf(out, size, "socks=%s:%u", route.host, route.port);
        return true;
    }
    if (route.kind != ProxyRouteKind::HttpProxy) return false;
    ::snprintf(out, size, "%s%s:%u", prefix, route.host, route.port);
    return true;
}

}  // namespace

// Registry first, variables second, as in findSystemProxyRoute, but the result covers all schemes
// at once and no script is run. `useProxy` is false when there is no list to give.
void querySystemProxyInfo(SystemProxyInfo* info) {
    info->useProxy = false;
    info->needsWinInet = false;
    info->proxyList[0] = 0;
    info->bypassList[0] = 0;
    win32::HKEY key = nullptr;
    if (win32::RegOpenKeyExA(HKEY_CURRENT_USER, InternetSettingsPath, 0, win32::KEY_READ, &key) ==
        win32::ERROR_SUCCESS) {
        char scriptUrl[2048];
        unsigned long enabled = 0;
        bool script = readText(key, "AutoConfigURL", scriptUrl, sizeof scriptUrl);
        bool haveEnable = readNumber(key, "ProxyEnable", &enabled);
        bool haveList = readText(key, "ProxyServer", info->proxyList, sizeof info->proxyList);
        // One of these settings is enough for the registry to decide. ProxyEnable set to 0
        // therefore means no proxy, even when proxy variables exist.
        if (script || haveEnable || haveList) {
            readText(key, "ProxyOverride", info->bypassList, sizeof info->bypassList);
            // A configured script makes a fixed list wrong, as the route then depends on the URL,
            // so none is offered.
            info->useProxy = !script && enabled != 0 && haveList;
            if (!info->useProxy) info->proxyList[0] = 0;
            win32::RegCloseKey(key);
            return;
        }
        win32::RegCloseKey(key);
    }
    // curl's variables per scheme, all_proxy for the schemes without their own.
    const char* all = variable("all_proxy") ? variable("all_proxy") : variable("ALL_PROXY");
    const struct {
        const char* prefix;
        const char* value;
    } schemes[] = {
        {"http=", variable("http_proxy")},
        {"https=", variable("https_proxy") ? variable("https_proxy") : variable("HTTPS_PROXY")},
        {"ftp=", variable("ftp_proxy") ? variable("ftp_proxy") : variable("FTP_PROXY")},
    };
    char entry[ProxyRouteHostSize + 32];
    if (!schemes[0].value && !schemes[1].value && !schemes[2].value) {
        // all_proxy alone: one proxy for every scheme, or a SOCKS 4 server.
        if (variableEntry(all, "", true, entry, sizeof entry, &info->needsWinInet)) {
            appendEntry(info->proxyList, sizeof info->proxyList, entry);
        }
    } else {
        for (const auto& scheme : schemes) {
            const char* value = scheme.value ? scheme.value : all;
            if (variableEntry(value, scheme.prefix, false, entry, sizeof entry, &info->needsWinInet)) {
                appendEntry(info->proxyList, sizeof info->proxyList, entry);
            }
        }
    }
    info->useProxy = info->proxyList[0] != 0;
    const char* bypass = variable("no_proxy") ? variable("no_proxy") : variable("NO_PROXY");
    if (bypass && !convertCurlBypass(bypass, info->bypassList, sizeof info->bypassList)) info->needsWinInet = true;
}

// Follows the usual two-call pattern: a call with no buffer or a short one fails with
// ERROR_INSUFFICIENT_BUFFER and stores the size needed, and a second call with that size gets the
// data. Having no proxy list is reported as an invalid option.
BOOL WINAPI internetQueryProxyOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD* bufferLength) {
    const DWORD errorInvalidOption = 12009;  // ERROR_INTERNET_INVALID_OPTION
    // Answers for the process-wide setting alone, so a handle is refused along with other options.
    if (handle || option != win32::INTERNET_OPTION_PROXY) {
        win32::SetLastError(errorInvalidOption);
        return FALSE;
    }
    if (!bufferLength) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // From here on each way out has to free this block.
    SystemProxyInfo* info = static_cast<SystemProxyInfo*>(::malloc(sizeof(SystemProxyInfo)));
    if (!info) {
        win32::SetLastError(win32::ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    querySystemProxyInfo(info);
    if (!info->useProxy) {
        ::free(info);
        win32::SetLastError(errorInvalidOption);
        return FALSE;
    }
    size_t listSize = ::strlen(info->proxyList) + 1;
    size_t bypassSize = info->bypassList[0] ? ::strlen(info->bypassList) + 1 : 0;
    // One block holds the structure, then the proxy list, then the bypass list if there is one.
    // "a:80" and "*.b" with their terminators add 5 + 4 = 9 bytes to the structure.
    size_t needed = sizeof(win32::INTERNET_PROXY_INFO) + listSize + bypassSize;
    if (!buffer || *bufferLength < needed) {
        ::free(info);
        *bufferLength = static_cast<DWORD>(needed);
        win32::SetLastError(win32::ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    char* texts = static_cast<char*>(buffer) + sizeof(win32::INTERNET_PROXY_INFO);
    ::memcpy(texts, info->proxyList, listSize);
    if (bypassSize) ::memcpy(texts + listSize, info->bypassList, bypassSize);
    // Filled as a local and copied in at the end, so the caller's buffer need not be aligned for
    // the structure.
    win32::INTERNET_PROXY_INFO answer;
    // A proxy that needs the credentials of its variable, or a no_proxy that the bypass list
    // cannot hold whole, is one that only this provider applies as it stands: the caller is told
    // to leave the route to WinINet rather than handed a list that would send it elsewhere.
    answer.dwAccessType = info->needsWinInet ? win32::INTERNET_OPEN_TYPE_PRECONFIG : win32::INTERNET_OPEN_TYPE_PROXY;
    // Points into the caller's own buffer: the texts live as long as it does and need no freeing,
    // but copying the buffer elsewhere leaves the pointers aimed at the old place.
    answer.lpszProxy = texts;
    answer.lpszProxyBypass = bypassSize ? texts + listSize : nullptr;
    ::memcpy(buffer, &answer, sizeof answer);
    *bufferLength = static_cast<DWORD>(needed);
    ::free(info);
    return TRUE;
}

// Takes no user name or password, so its text can go into reasons without giving them away.
void describeProxyHop(ProxyRouteKind kind, const char* host, unsigned short port, char* out, size_t size) {
    if (kind == ProxyRouteKind::Direct) {
        ::snprintf(out, size, "direct");
    } else {
        ::snprintf(out, size, "%s %s:%u", kindText(kind), host, port);
    }
}

// Routes by the script the caller names and reads neither the registry nor the variables. Failures
// do not come back as a result: the route is direct and its reason and `fellBack` tell what
// happened.
void findScriptProxyRoute(const char* scriptUrl, const char* url, ProxyRoute* route) {
    clearRoute(route);
    Target target;
    if (!readTarget(url, &target)) {
        say(route, "the URL cannot be read: direct");
        return;
    }
    // The limit is that of the buffer findSystemProxyRoute reads AutoConfigURL into, so both ways
    // in accept URLs of up to 2047 characters.
    if (!scriptUrl || !*scriptUrl || ::strlen(scriptUrl) >= 2048) {
        route->source = ProxyRouteSource::Script;
        route->fellBack = true;
        say(route, "the auto-configuration script's URL is empty or too long: direct");
        return;
    }
    routeByScript(scriptUrl, url, target, route);
}

// Tries the script, then the manual registry settings, then the proxy variables; the first source
// that is configured decides, even if its outcome is direct. With `useAutoConfig` false the script
// is passed over and the reason says so.
void findSystemProxyRoute(const char* url, ProxyRoute* route, bool useAutoConfig) {
    clearRoute(route);
    Target target;
    if (!readTarget(url, &target)) {
        say(route, "the URL cannot be read: direct");
        return;
    }
    win32::HKEY key = nullptr;
    if (win32::RegOpenKeyExA(HKEY_CURRENT_USER, InternetSettingsPath, 0, win32::KEY_READ, &key) ==
        win32::ERROR_SUCCESS) {
        char scriptUrl[2048];
        unsigned long enabled = 0;
        char list[SettingTextSize];
        bool script = readText(key, "AutoConfigURL", scriptUrl, sizeof scriptUrl);
        if (script && useAutoConfig) {
            // Closed before the script is fetched and run, which can take seconds.
            win32::RegCloseKey(key);
            routeByScript(scriptUrl, url, target, route);
            return;
        }
        // Asks whether either value exists, not what it holds; routeByProxyServer reads them
        // again. A ProxyEnable of 0 thus counts as a setting and keeps the variables out.
        bool anySetting = readNumber(key, "ProxyEnable", &enabled) || readText(key, "ProxyServer", list, sizeof list);
        if (anySetting) {
            routeByProxyServer(key, target, route);
            win32::RegCloseKey(key);
            // Has to follow the routing, which writes the reason from its start.
            if (script) appendToReason(route, " (AutoConfigURL not used: manual settings only)");
            return;
        }
        win32::RegCloseKey(key);
        if (script) {
            // Only the script was set: the manual settings that are left are the variables.
            if (anyProxyVariable()) {
                routeByVariables(target, route);
                appendToReason(route, " (AutoConfigURL not used: manual settings only)");
            } else {
                say(route, "AutoConfigURL is not used (manual settings only) and there is no manual proxy: direct");
            }
            return;
        }
    }
    if (anyProxyVariable()) {
        routeByVariables(target, route);
        return;
    }
    say(route, "no proxy setting (none in the Internet Settings, no proxy variable): direct");
}

// Copies the part of a route that a hop has too and passes it on. As `hop` is a ProxyHop, the call
// picks the other overload. The user name and password are left out of the URL and have to be
// handed over separately.
bool proxyUrlOf(const ProxyRoute& route, char* buffer, size_t size) {
    ProxyHop hop;
    hop.kind = route.kind;
    ::memcpy(hop.host, route.host, sizeof hop.host);
    hop.port = route.port;
    hop.proxyResolvesNames = route.proxyResolvesNames;
    return proxyUrlOf(hop, buffer, size);
}

// Returns false for a direct hop, which has no proxy URL, and when the URL does not fit.
bool proxyUrlOf(const ProxyHop& route, char* buffer, size_t size) {
    const char* scheme = nullptr;
    switch (route.kind) {
    case ProxyRouteKind::Direct: break;
    case ProxyRouteKind::HttpProxy: scheme = "http"; break;
    case ProxyRouteKind::HttpsProxy: scheme = "https"; break;
    // The scheme tells curl who looks up the target's name: with socks4a and socks5h it is the
    // proxy, with the plain forms curl itself.
    case ProxyRouteKind::Socks4: scheme = route.proxyResolvesNames ? "socks4a" : "socks4"; break;
    case ProxyRouteKind::Socks5: scheme = route.proxyResolvesNames ? "socks5h" : "socks5"; break;
    }
    // Emptied first, so a caller that ignores a false result finds an empty string and not old
    // contents.
    if (size > 0) buffer[0] = 0;
    if (!scheme || size == 0) return false;
    int written = ::snprintf(buffer, size, "%s://%s:%u", scheme, route.host, route.port);
    if (written < 0 || static_cast<size_t>(written) >= size) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

// A 0 leaves that limit as it is, so one can be changed without the other. A script already being
// evaluated keeps the limits it started with.
void setProxyScriptLimits(unsigned milliseconds, size_t memoryBytes) {
    if (milliseconds) __atomic_store_n(&scriptMilliseconds, milliseconds, __ATOMIC_RELAXED);
    if (memoryBytes) __atomic_store_n(&scriptMemoryBytes, memoryBytes, __ATOMIC_RELAXED);
}

}  // namespace posix
}  // namespace quorin
