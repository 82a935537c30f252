// TCP connections over WinSock, presented as two byte streams: `input` delivers what arrives,
// `output` sends. Addresses are IPv4, held as 32-bit values in network byte order.
//
// Everything blocks; nothing is buffered here (every read is one recv, every write goes to send at
// once), and time-outs are socket options that the owner sets on `socket`. A connection and its
// streams belong to one thread at a time. Failures raise SyncError through raiseError.
//
// The class layouts are part of the library's binary interface (the client calls these members
// through the vtables): SocketConnection is {vtable: destroy, connect; socket; input; output},
// each stream {vtable; connection}.
#pragma once

#include "quorin/core/streams.h"
#include "quorin/core/types.h"
#include "quorin/core/system_types.h"

namespace quorin {

class SocketConnection;

// The receiving side of a connection, part of the connection object (never allocated or freed on
// its own); it works on the connection's current socket.
class SocketInputStream : public ByteSource {
public:
    explicit SocketInputStream(SocketConnection* connection);
    ~SocketInputStream() override;

    // One recv: the bytes received, 0 once the peer has ended its sending. Raises 0xE1030020
    // "Operation timed out" when the socket's receive time-out ran out, otherwise 0xE1030001
    // "Error reading from %1%n%2" with "network" and the WinSock error.
    u32 read(void* buffer, u32 size) override;

    // The connection's closeSocket: the socket is gone, for both streams.
    void close() override;

    SocketConnection* connection;
};

// The sending side of a connection, part of the connection object like the input stream.
class SocketOutputStream : public ByteSink {
public:
    explicit SocketOutputStream(SocketConnection* connection);
    ~SocketOutputStream() override;

    // The connection's sendAll.
    void write(const void* data, u32 size) override;

    // Nothing to do: bytes go to the socket at once.
    void flush() override;

    // Shuts the sending down (the peer sees the end of the data); receiving stays possible. The
    // result is ignored.
    void close() override;

    SocketConnection* connection;
};

// A TCP connection. Constructed without a socket; `connect` opens one, and the connection owns it
// and closes it at the latest when it is destroyed. Not copyable: the streams point back at it.
class SocketConnection {
public:
    SocketConnection();

    // Closes the socket if one is open.
    virtual ~SocketConnection();

    // Resolves `host` (resolveHost, at most 16 addresses) and connects one socket to `port` (host
    // byte order) at the first address that accepts, trying each once in order. Raises 0xE1030005
    // "Cannot find network server '%1'%n%2" when the name does not resolve (no socket is created
    // then), 0xE1030004 "Cannot create network socket%n%1", and when no address accepted 0xE1030007
    // "Network server '%1' refused our connection%n%2" if the last one refused, else 0xE1030006
    // "Cannot connect to network server '%1'%n%2". A socket that is still open from an earlier
    // connect is closed first. After a failure the socket stays stored until destruction.
    virtual void connect(const char* host, u16 port);

    // The result of one recv of at most `length` bytes, unchanged: the byte count, 0 at the end of
    // the stream, SOCKET_ERROR (-1) with WSAGetLastError telling why. Raises nothing.
    i32 receive(void* buffer, u32 length);

    // Sends all `length` bytes, or raises 0xE1030002 "Error writing to network connection%n%1".
    void sendAll(const void* buffer, u32 length);

    // Marks the connection not open, then closes the handle it had, whatever it was; returns the
    // closesocket result.
    i32 closeSocket();

    // True while `socket` is not INVALID_SOCKET. One body with the file streams' open test: both
    // keep their handle right after the vtable.
    bool isOpen() const;

    SOCKET socket;  // INVALID_SOCKET whenever no socket is open
    SocketInputStream input;
    SocketOutputStream output;

private:
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;
};

// Stores the IPv4 addresses of `host` (NUL-terminated ANSI text) into `addresses`, at most
// `capacity` of them, and returns how many it stored. Dotted text is taken as the one address
// without asking the name service (the all-ones address 255.255.255.255 excepted, which goes to
// it); capacity 0 stores nothing and gives 0. Raises 0xE1030005 "Cannot find network server
// '%1'%n%2" with the host and the WinSock error when the name cannot be resolved, and with
// WSAEAFNOSUPPORT, without asking the name service, for an IPv6 address (a text beginning with
// '[' or holding a ':'), which these IPv4 connections cannot reach.
u32 resolveHost(const char* host, u32* addresses, u32 capacity);

}  // namespace quorin
