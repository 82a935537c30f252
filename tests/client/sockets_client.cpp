// The client suite's network checks: resolveHost by ordinal; a connection built through the
// SocksConnection constructor, connected directly by SocketConnection::connect's ordinal to a
// loopback listener that the client opens with its own wsock32, its two streams used through the
// vtables (slot order checked against the ordinals) and by ordinal, half-close, time-out and close;
// and the SOCKS exchange through the vtable against a SOCKS peer on a thread of the client, with
// the errors thrown as SyncError across the DLL.
#include "quorin/net/socks_connection.h"
#include "tests/client/client.h"

using quorin::ByteSink;
using quorin::ByteSource;
using quorin::DWORD;
using quorin::HANDLE;
using quorin::SOCKET;
using quorin::SocketConnection;
using quorin::SocksConnection;

extern "C" {
int __cdecl memcmp(const void* a, const void* b, unsigned n);
__declspec(dllimport) HANDLE __stdcall CreateThread(void* attributes, unsigned stack,
                                                    unsigned long(__stdcall* start)(void*),
                                                    void* parameter, unsigned long flags,
                                                    unsigned long* id);
}

namespace {

using client::need;
using client::loadWinSock;
using client::ws;

typedef void* (*MemAlloc)(unsigned size);
typedef void* (*MemFree)(void* block);
typedef unsigned (*ResolveHostFn)(const char* host, unsigned* addresses, unsigned capacity);
typedef void* (__thiscall* ConstructSocksFn)(void* self, const char* host, unsigned short port);
typedef void (__thiscall* VoidFn)(void* self);
typedef void (__thiscall* ConnectFn)(void* self, const char* host, unsigned short port);
typedef int (__thiscall* ReceiveFn)(void* self, void* buffer, unsigned length);
typedef void (__thiscall* SendAllFn)(void* self, const void* buffer, unsigned length);
typedef int (__thiscall* CloseSocketFn)(void* self);
typedef bool (__thiscall* IsOpenFn)(const void* self);
typedef unsigned (__thiscall* ReadFn)(void* self, void* buffer, unsigned size);
typedef void (__thiscall* WriteFn)(void* self, const void* data, unsigned size);

const unsigned Loopback = 0x0100007F;  // 127.0.0.1 in network byte order

MemAlloc memAlloc;
MemFree memFree;

// ---- The client's own WinSock, from wsock32.dll ---------------------------------------------------

// A socket bound to 127.0.0.1 at a free port, listening when asked.
SOCKET loopbackSocket(bool listening, unsigned short* port) {
    SOCKET socket = ws.socket(quorin::AF_INET, quorin::SOCK_STREAM, quorin::IPPROTO_TCP);
    quorin::sockaddr_in address = {};
    address.sin_family = quorin::AF_INET;
    address.sin_addr.s_addr = Loopback;
    int length = sizeof address;
    quorin::sockaddr* generic = reinterpret_cast<quorin::sockaddr*>(&address);
    bool ok = socket != quorin::INVALID_SOCKET && ws.bind(socket, generic, sizeof address) == 0 &&
              (!listening || ws.listen(socket, 4) == 0) && ws.getsockname(socket, generic, &length) == 0;
    CHECK(ok);
    *port = static_cast<unsigned short>((address.sin_port >> 8) | (address.sin_port << 8));
    return socket;
}

// Receives exactly `size` bytes; false when the peer ends before.
bool receiveAll(SOCKET socket, char* buffer, int size) {
    for (int have = 0; have < size;) {
        int count = ws.recv(socket, buffer + have, size - have, 0);
        if (count <= 0) return false;
        have += count;
    }
    return true;
}

void** vtableOf(const void* object) { return *static_cast<void** const*>(object); }

// ---- The library's objects -------------------------------------------------------------------------

ConstructSocksFn constructSocks;
VoidFn destructSocks;

SocksConnection* newSocksConnection(const char* host, unsigned short port) {
    void* memory = memAlloc(sizeof(SocksConnection));
    CHECK(memory != 0);
    return memory ? static_cast<SocksConnection*>(constructSocks(memory, host, port)) : 0;
}

void resolving() {
    ResolveHostFn resolveHost = need<ResolveHostFn>(272);
    if (!resolveHost) return;
    unsigned addresses[4] = {0, 0, 0, 0};
    CHECK(resolveHost("127.0.0.1", addresses, 4) == 1 && addresses[0] == Loopback);
    addresses[0] = 0;
    CHECK(resolveHost("localhost", addresses, 4) >= 1 && addresses[0] == Loopback);
    unsigned untouched = 7;
    CHECK(resolveHost("10.1.2.3", &untouched, 0) == 0 && untouched == 7);
}

// A connection made by SocketConnection::connect on a SocksConnection object, with its streams.
void directConnection() {
    ConnectFn connect = need<ConnectFn>(163);
    ReceiveFn receive = need<ReceiveFn>(261);
    SendAllFn sendAll = need<SendAllFn>(305);
    CloseSocketFn closeSocket = need<CloseSocketFn>(157);
    IsOpenFn isOpen[3] = {need<IsOpenFn>(214), need<IsOpenFn>(215), need<IsOpenFn>(216)};
    ReadFn read = need<ReadFn>(262);
    WriteFn write = need<WriteFn>(306);
    VoidFn closeInput = need<VoidFn>(158);
    VoidFn closeOutput = need<VoidFn>(159);
    if (!(connect && receive && sendAll && closeSocket && isOpen[0] && isOpen[1] && isOpen[2] && read &&
          write && closeInput && closeOutput))
        return;

    unsigned short port = 0;
    SOCKET listener = loopbackSocket(true, &port);
    SocksConnection* connection = newSocksConnection("unused.invalid", 1);
    if (!connection) return;
    char* base = reinterpret_cast<char*>(connection);
    // The layout: vtable, socket, the input stream {vtable, connection}, the output stream.
    CHECK(*reinterpret_cast<unsigned*>(base + 4) == 0xFFFFFFFFu);
    ByteSource* input = reinterpret_cast<ByteSource*>(base + 8);
    ByteSink* output = reinterpret_cast<ByteSink*>(base + 16);
    CHECK(*reinterpret_cast<void**>(base + 12) == connection && *reinterpret_cast<void**>(base + 20) == connection);
    CHECK(vtableOf(input)[1] == reinterpret_cast<void*>(read));
    CHECK(vtableOf(input)[2] == reinterpret_cast<void*>(closeInput));
    CHECK(vtableOf(output)[1] == reinterpret_cast<void*>(write));
    CHECK(vtableOf(output)[3] == reinterpret_cast<void*>(closeOutput));
    for (IsOpenFn open : isOpen) CHECK(!open(connection));

    connect(connection, "127.0.0.1", port);  // the base's connect, by ordinal
    SOCKET peer = ws.accept(listener, 0, 0);
    CHECK(peer != quorin::INVALID_SOCKET);
    for (IsOpenFn open : isOpen) CHECK(open(connection));

    output->write("hello ", 6);  // through the vtable
    write(output, "client", 6);   // by ordinal
    sendAll(connection, "!", 1);
    output->flush();             // nothing to do
    char got[16] = {};
    CHECK(receiveAll(peer, got, 13) && memcmp(got, "hello client!", 13) == 0);

    CHECK(ws.send(peer, "world", 5, 0) == 5);
    char buffer[16] = {};
    unsigned have = 0;
    while (have < 5) {
        unsigned count = input->read(buffer + have, 5 - have);
        CHECK(count > 0);
        if (count == 0) break;
        have += count;
    }
    CHECK(memcmp(buffer, "world", 5) == 0);

    output->close();  // half-close: the peer sees the end, the reply still arrives
    CHECK(ws.recv(peer, got, sizeof got, 0) == 0);
    CHECK(ws.send(peer, "late", 4, 0) == 4);
    have = 0;
    while (have < 4) {
        int count = receive(connection, buffer + have, 4 - have);
        CHECK(count > 0);
        if (count <= 0) break;
        have += static_cast<unsigned>(count);
    }
    CHECK(memcmp(buffer, "late", 4) == 0);

    // A receive time-out set on the socket by its owner.
    DWORD limit = 200;
    CHECK(ws.setsockopt(connection->socket, quorin::SOL_SOCKET, quorin::SO_RCVTIMEO,
                        reinterpret_cast<const char*>(&limit), sizeof limit) == 0);
    try {
        read(input, buffer, sizeof buffer);
        CHECK(!"a time-out was raised");
    } catch (SyncError& error) {
        CHECK(error.code == 0xE1030020u);
        CHECK(memcmp(error.message, "Operation timed out", 20) == 0);
    }

    ws.closesocket(peer);
    input->close();  // closes the socket
    for (IsOpenFn open : isOpen) CHECK(!open(connection));
    CHECK(*reinterpret_cast<unsigned*>(base + 4) == 0xFFFFFFFFu);
    CHECK(closeSocket(connection) == -1);  // nothing left to close
    try {
        input->read(buffer, sizeof buffer);
        CHECK(!"reading a closed connection raised");
    } catch (SyncError& error) {
        CHECK(error.code == 0xE1030001u);
    }
    destructSocks(connection);
    memFree(connection);
    ws.closesocket(listener);
}

void refusedConnection() {
    unsigned short port = 0;
    SOCKET bound = loopbackSocket(false, &port);  // bound, not listening: connecting is refused
    SocksConnection* connection = newSocksConnection("127.0.0.1", port);
    if (!connection) return;
    try {
        connection->connect("127.0.0.1", 80);  // through the vtable: the SOCKS connect
        CHECK(!"a refused connection raised");
    } catch (SyncError& error) {
        CHECK(error.code == 0xE1030007u);
        CHECK(memcmp(error.message, "Network server '127.0.0.1' refused our connection", 49) == 0);
    }
    delete static_cast<SocketConnection*>(connection);  // the library's deleting destructor
    ws.closesocket(bound);
}

void noServerHost() {
    ConnectFn worker = need<ConnectFn>(165);
    if (!worker) return;
    SocksConnection* connection = newSocksConnection(0, 1080);
    if (!connection) return;
    CHECK(connection->serverHost == 0);
    try {
        worker(connection, "127.0.0.1", 80);
        CHECK(!"a missing server host raised");
    } catch (SyncError& error) {
        CHECK(error.code == 0xE1030005u);
        CHECK(memcmp(error.message, "Cannot find network server ''", 29) == 0);
    }
    CHECK(connection->socket == quorin::INVALID_SOCKET);  // nothing was connected
    destructSocks(connection);
    memFree(connection);
}

// ---- A SOCKS 4 peer on a thread of the client --------------------------------------------------------

struct SocksPeer {
    SOCKET listener;
    unsigned char result;  // the reply's result code
    char request[9];
    bool gotRequest;
};

unsigned long __stdcall servePeer(void* parameter) {
    SocksPeer* peer = static_cast<SocksPeer*>(parameter);
    SOCKET connection = ws.accept(peer->listener, 0, 0);
    if (connection == quorin::INVALID_SOCKET) return 1;
    peer->gotRequest = receiveAll(connection, peer->request, 9);
    // The reply in two pieces: the client must put them together.
    const char reply[8] = {0, static_cast<char>(peer->result), 0x12, 0x34, 1, 2, 3, 4};
    ws.send(connection, reply, 3, 0);
    quorin::Sleep(20);
    ws.send(connection, reply + 3, 5, 0);
    if (peer->result == 90) {
        ws.send(connection, "through", 7, 0);
        char rest[4];
        receiveAll(connection, rest, 1);  // waits for the client's end
    } else {
        char rest[4];
        ws.recv(connection, rest, sizeof rest, 0);  // until the client lets go
    }
    ws.closesocket(connection);
    return 0;
}

void socksExchange(unsigned char result) {
    SocksPeer peer = {};
    unsigned short port = 0;
    peer.listener = loopbackSocket(true, &port);
    peer.result = result;
    HANDLE thread = CreateThread(0, 0, servePeer, &peer, 0, 0);
    CHECK(thread != 0);
    if (!thread) return;

    SocksConnection* connection = newSocksConnection("127.0.0.1", port);
    SocketConnection* base = connection;
    if (connection) {
        CHECK(vtableOf(connection)[1] == reinterpret_cast<void*>(client::ordinal(164)));
        try {
            base->connect("127.0.0.1", 8080);  // slot 1
            CHECK(result == 90);
            ByteSource* input = reinterpret_cast<ByteSource*>(reinterpret_cast<char*>(connection) + 8);
            char buffer[8] = {};
            unsigned have = 0;
            while (have < 7) {
                unsigned count = input->read(buffer + have, 7 - have);
                CHECK(count > 0);
                if (count == 0) break;
                have += count;
            }
            CHECK(memcmp(buffer, "through", 7) == 0);
        } catch (SyncError& error) {
            CHECK(result == 91 && error.code == 0xE1040002u);
            CHECK(memcmp(error.message, "Cannot connect to SOCKS server 127.0.0.1:", 41) == 0);
        }
        delete base;  // closes the socket: the peer's last recv ends
    }
    CHECK(quorin::WaitForSingleObject(thread, 10000) == quorin::WAIT_OBJECT_0);
    quorin::CloseHandle(thread);
    CHECK(peer.gotRequest && memcmp(peer.request, "\x04\x01\x1F\x90\x7F\x00\x00\x01\x00", 9) == 0);
    ws.closesocket(peer.listener);
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    CHECK(loadWinSock());
    memAlloc = need<MemAlloc>(292);
    memFree = need<MemFree>(291);
    constructSocks = need<ConstructSocksFn>(26);
    destructSocks = need<VoidFn>(61);
    if (!(ws.socket && memAlloc && memFree && constructSocks && destructSocks)) return client::finish();

    resolving();
    directConnection();
    refusedConnection();
    noServerHost();
    socksExchange(90);
    socksExchange(91);
    return client::finish();
}
