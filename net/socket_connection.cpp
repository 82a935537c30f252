#include "quorin/net/socket_connection.h"

#include "quorin/core/crt.h"
#include "quorin/errors/raise_error.h"
#include "quorin/platform/win32.h"

namespace quorin {

namespace {

// Inserts of the messages that name a host: %1 the host text, %2 a WinSock error.
const u32 HostAndSocketError = InsertValue | (InsertSocketError << 4);

// The room for the addresses that connect tries.
const u32 MaxConnectAddresses = 16;

// recv and send take an int count: larger requests are served in parts.
const u32 MaxTransfer = 0x7FFFFFFF;

// An IPv6 address ("[::1]", "::1"): no host name holds a '[' at its start or a ':'. Such a text is
// never handed to the name service, which would look it up as a name.
bool isIpv6Text(const char* host) {
    if (!host) return false;
    if (host[0] == '[') return true;
    for (const char* p = host; *p; ++p) {
        if (*p == ':') return true;
    }
    return false;
}

}  // namespace

u32 resolveHost(const char* host, u32* addresses, u32 capacity) {
    if (isIpv6Text(host)) raiseError(MsgCannotFindServer, HostAndSocketError, host, WSAEAFNOSUPPORT);
    DWORD dotted = inet_addr(host);
    if (dotted != INADDR_NONE) {
        if (capacity == 0) return 0;
        addresses[0] = dotted;
        return 1;
    }
    hostent* entry = gethostbyname(host);
    if (!entry) raiseError(MsgCannotFindServer, HostAndSocketError, host, 0);
    u32 count = 0;
    for (char** item = entry->h_addr_list; count < capacity && *item; ++item) {
        memcpy(&addresses[count++], *item, sizeof(u32));
    }
    return count;
}

// ---- SocketConnection ------------------------------------------------------------------------------

SocketConnection::SocketConnection() : socket(INVALID_SOCKET), input(this), output(this) {}

SocketConnection::~SocketConnection() {
    if (socket != INVALID_SOCKET) {
        closesocket(socket);
        socket = INVALID_SOCKET;
    }
}

void SocketConnection::connect(const char* host, u16 port) {
    u32 addresses[MaxConnectAddresses];
    u32 count = resolveHost(host, addresses, MaxConnectAddresses);

    if (socket != INVALID_SOCKET) closeSocket();
    socket = win32::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) raiseError(MsgCannotCreateSocket, InsertSocketError, 0);

    sockaddr_in target;
    memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    int lastError = 0;
    for (u32 i = 0; i < count; ++i) {
        // Whether a socket can be connected again after a failed attempt is up to the system, so
        // each further address gets a fresh one.
        if (i > 0) {
            closeSocket();
            socket = win32::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            if (socket == INVALID_SOCKET) raiseError(MsgCannotCreateSocket, InsertSocketError, 0);
        }
        target.sin_addr.s_addr = addresses[i];
        if (win32::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
            return;
        }
        lastError = WSAGetLastError();
    }
    if (lastError == WSAECONNREFUSED) {
        raiseError(MsgServerRefusedConnection, HostAndSocketError, host, lastError);
    }
    raiseError(MsgCannotConnectToServer, HostAndSocketError, host, lastError);
}

i32 SocketConnection::receive(void* buffer, u32 length) {
    if (length > MaxTransfer) length = MaxTransfer;
    return recv(socket, static_cast<char*>(buffer), static_cast<int>(length), 0);
}

void SocketConnection::sendAll(const void* buffer, u32 length) {
    const char* rest = static_cast<const char*>(buffer);
    while (length > 0) {
        u32 part = length > MaxTransfer ? MaxTransfer : length;
        int sent = send(socket, rest, static_cast<int>(part), 0);
        if (sent == SOCKET_ERROR) raiseError(MsgNetworkWriteError, InsertSocketError, 0);
        rest += sent;
        length -= static_cast<u32>(sent);
    }
}

i32 SocketConnection::closeSocket() {
    SOCKET held = socket;
    socket = INVALID_SOCKET;
    return closesocket(held);
}

bool SocketConnection::isOpen() const {
    return socket != INVALID_SOCKET;
}

// ---- The two streams -------------------------------------------------------------------------------

SocketInputStream::SocketInputStream(SocketConnection* connection) : connection(connection) {}

SocketInputStream::~SocketInputStream() {}

u32 SocketInputStream::read(void* buffer, u32 size) {
    i32 received = connection->receive(buffer, size);
    if (received >= 0) return static_cast<u32>(received);
    int error = WSAGetLastError();
    if (error == WSAETIMEDOUT) raiseError(MsgTimedOut, 0);
    raiseError(MsgNetworkReadError, HostAndSocketError, "network", error);
}

void SocketInputStream::close() {
    connection->closeSocket();
}

SocketOutputStream::SocketOutputStream(SocketConnection* connection) : connection(connection) {}

SocketOutputStream::~SocketOutputStream() {}

void SocketOutputStream::write(const void* data, u32 size) {
    connection->sendAll(data, size);
}

void SocketOutputStream::flush() {}

void SocketOutputStream::close() {
    shutdown(connection->socket, SD_SEND);
}

}  // namespace quorin
