#include "http/connection_factory.h"

#include "core/heap.h"
#include "core/placement.h"
#include "errors/raise_error.h"
#include "http/exchange.h"
#include "http/wininet_binding.h"
#include "http/wininet_transport.h"
#include "net/socks_connection.h"
#include "proxy/online_check.h"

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

}  // namespace

HttpResponse* sendHttpRequest(const HttpRequest& request, const ProxySetting& record, ByteSource* body,
                              u64 length, HttpProgressListener* listener, bool skipOnlineCheck) {
    if (!skipOnlineCheck && !isNetworkAvailable()) raiseNotOnline(request.url);

    ProxyTransport transport = transportOf(record);
    if (viaWinInet(record) || transport == ProxyWinInet) {
        if (!winInetApi.available()) return nullptr;
        return exchangeOverWinInet(request, body, length, listener);
    }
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
