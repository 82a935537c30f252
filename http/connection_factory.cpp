#include "quorin/http/connection_factory.h"

#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/core/placement.h"
#include "quorin/errors/raise_error.h"
#include "quorin/http/exchange.h"
#include "quorin/http/wininet_binding.h"
#include "quorin/http/wininet_transport.h"
#include "quorin/net/socks_connection.h"
#include "quorin/proxy/netscape_profiles.h"
#include "quorin/proxy/online_check.h"

namespace quorin {

namespace {

// A connection of type Connection on the library heap; raises 0xE1020001 when there is no room.
template <typename Connection, typename... Arguments>
Connection* newConnection(Arguments... arguments) {
    void* memory = memAlloc(sizeof(Connection));
    if (!memory) raiseError(MsgOutOfMemory, InsertSystemError, 0);
    try {
        return new (memory) Connection(arguments...);
    } catch (...) {
        memFree(memory);
        throw;
    }
}

[[noreturn]] void raiseNotOnline(const Url& url) {
    char text[1024];
    urlTextForMessage(url, text, sizeof text);
    raiseError(MsgNotOnline, InsertText, text);
}

// A decimal number of 1 to 3 digits up to 255, ending at `end` or a '.'.
const char* dottedPart(const char* text, u32* value) {
    u32 number = 0, digits = 0;
    while (*text >= '0' && *text <= '9' && digits < 3) {
        number = number * 10 + static_cast<u32>(*text++ - '0');
        ++digits;
    }
    *value = number;
    return digits > 0 && number <= 255 ? text : nullptr;
}

// Whether `text` begins with `prefix` (lower case), ASCII letters compared without case; the
// text after it in `rest`.
bool startsWithFolded(const char* text, const char* prefix, const char** rest) {
    u32 i = 0;
    while (prefix[i] && (text[i] >= 'A' && text[i] <= 'Z' ? text[i] | 0x20 : text[i]) == prefix[i]) ++i;
    if (prefix[i]) return false;
    *rest = text + i;
    return true;
}

// "127.a.b.c": four parts, the first 127, ending where `end` says (a 0, or the ']' of a literal).
bool isLoopbackAddress(const char* at, char end) {
    u32 part = 0;
    for (int i = 0; i < 4; ++i) {
        at = dottedPart(at, &part);
        if (!at || (i == 0 && part != 127)) return false;
        if (i < 3 && *at++ != '.') return false;
    }
    return *at == end && (end == 0 || at[1] == 0);
}

bool isLoopbackHost(const char* host) {
    const char* rest = nullptr;
    if (isLoopbackAddress(host, 0) || strcmp(host, "[::1]") == 0) return true;
    if (startsWithFolded(host, "[::ffff:", &rest)) return isLoopbackAddress(rest, ']');
    return startsWithFolded(host, "localhost", &rest) && (rest[0] == 0 || (rest[0] == '.' && rest[1] == 0));
}

bool isHttps(const Url& url) {
    return url.block() && urlSchemeOf(url.block()->header) == SchemeHttps;
}

// The auto-configuration script of a Firefox profile (network.proxy.type 2), which WinINet runs
// for this session in place of the system's settings; null for every other record.
const char* sessionScriptOf(const ProxySetting& record) {
    return record.kind == NetscapeAutoConfig && record.host && *record.host ? record.host : nullptr;
}

// Whether the URL's host is an IPv6 literal ("[::1]"), which the socket transports (WinSock 1.1,
// IPv4 only) cannot reach.
bool hasIpv6Host(const Url& url) {
    char first = 0;
    return url.hostText(&first, 1) != 0 && first == '[';
}

// A URL whose host is an IPv6 literal is refused before anything is resolved or connected, so
// that such a host never reaches the name service.
void refuseIpv6Host(const Url& url) {
    if (!hasIpv6Host(url)) return;
    char text[1024];
    urlTextForMessage(url, text, sizeof text);
    raiseError(MsgCannotConnectToServer, InsertText | (InsertValue << 4), text,
               "IPv6 addresses need the WinINet transport: this connection takes host names and IPv4 addresses");
}

// The longest proxy host that a WinINet proxy list is built from.
const u32 MaxProxyHostLength = 255;

// A request that only WinINet can carry (https, an IPv6 host) along the route the record names:
// no proxy for ProxyDirect, the record's HTTP proxy or SOCKS server, the system's configuration for
// everything else.
HttpResponse* exchangeAlongRecordOverWinInet(const HttpRequest& request, const ProxySetting& record, ByteSource* body,
                                       u64 length, HttpProgressListener* listener, bool followRedirects) {
    ProxyTransport transport = transportOf(record);
    WinInetRoute route = {INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr};
    char proxy[MaxProxyHostLength + 16];
    if (viaWinInet(record) || transport == ProxyWinInet) {
        route.autoConfigUrl = sessionScriptOf(record);  // else the system's configuration
    } else if (transport == ProxyDirect) {
        route.accessType = INTERNET_OPEN_TYPE_DIRECT;
    } else if (transport == ProxyHttp || transport == ProxySocks) {
        requireProxyHost(record);
        // A host that cannot be passed whole is refused rather than cut to another name.
        if (strlen(record.host) > MaxProxyHostLength) {
            raiseError(MsgCannotFindServer, InsertValue | (InsertSocketError << 4), "", WSAHOST_NOT_FOUND);
        }
        wsprintfA(proxy, transport == ProxySocks ? "socks=%s:%u" : "%s:%u", static_cast<const char*>(record.host),
                  static_cast<unsigned>(record.port));
        route.accessType = INTERNET_OPEN_TYPE_PROXY;
        route.proxy = proxy;
        // The record's proxy carries every request, loopback hosts too, as the socket transports do.
        route.bypass = "<-loopback>";
    }
    return exchangeOverWinInet(request, body, length, listener, &route, followRedirects);
}

}  // namespace

bool onlyWinInetCarries(const Url& url) { return isHttps(url) || hasIpv6Host(url); }

bool isLoopbackUrl(const Url& url) {
    char host[300];
    u32 length = url.hostText(host, sizeof host);
    if (length >= sizeof host) return false;
    host[length] = 0;
    return isLoopbackHost(host);
}

HttpResponse* sendHttpRequest(const HttpRequest& request, const ProxySetting& record, ByteSource* body,
                              u64 length, HttpProgressListener* listener, bool skipOnlineCheck) {
    return sendHttpRequest(request, record, body, length, listener, skipOnlineCheck, RedirectsByTransport);
}

HttpResponse* sendHttpRequest(const HttpRequest& request, const ProxySetting& record, ByteSource* body,
                              u64 length, HttpProgressListener* listener, bool skipOnlineCheck,
                              RedirectHandling redirects) {
    // A dial-up connection has nothing to do with a peer on this machine.
    if (!skipOnlineCheck && !isLoopbackUrl(request.url) && !isNetworkAvailable()) raiseNotOnline(request.url);

    bool followRedirects = redirects != RedirectsToCaller;
    // Only WinINet encrypts, and only WinINet reaches an IPv6 address: such a URL takes it whenever
    // it is there, along the route the record names.
    if (onlyWinInetCarries(request.url) && winInetApi.available()) {
        return exchangeAlongRecordOverWinInet(request, record, body, length, listener, followRedirects);
    }
    ProxyTransport transport = transportOf(record);
    if (viaWinInet(record) || transport == ProxyWinInet) {
        if (!winInetApi.available()) return nullptr;
        WinInetRoute route = {INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, sessionScriptOf(record)};
        return exchangeOverWinInet(request, body, length, listener, &route, followRedirects);
    }
    if (transport == ProxyDirect || transport == ProxyHttp || transport == ProxySocks) refuseIpv6Host(request.url);
    switch (transport) {
    case ProxyDirect:
        return exchangeOverSocket(newConnection<SocketConnection>(), nullptr, request, body, length, listener);
    case ProxyHttp:
        requireProxyHost(record);
        return exchangeOverSocket(newConnection<SocketConnection>(), &record, request, body, length, listener);
    case ProxySocks:
        requireProxyHost(record);
        return exchangeOverSocks(newConnection<SocksConnection>(static_cast<const char*>(record.host), record.port),
                                 request, body, length, listener);
    default:
        return nullptr;
    }
}

}  // namespace quorin
