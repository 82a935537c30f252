// A TCP connection through a SOCKS version 4 server: `connect` opens the connection to the server
// and asks it, with the CONNECT command, to connect onwards to the destination. Once the server has
// granted that, the inherited streams carry the destination's bytes unchanged.
//
// The destination always goes to the server as an IPv4 address that this side resolves; the user
// id is always empty. The server's reply is always awaited with a bound, so that a server that
// accepts and never answers cannot hold the caller: connectWithin takes the bound from its caller,
// `connect` and connectThroughServer use socksReplyTimeout and leave the socket without a time-out
// afterwards (the owner sets its own on the socket after connect). Layout: the SocketConnection
// fields, then the server's host and port; the vtable keeps the two slots destroy and connect.
#pragma once

#include "quorin/core/types.h"
#include "quorin/net/socket_connection.h"

namespace quorin {

// How long `connect` and connectThroughServer wait for the server's reply, in milliseconds (0: no
// limit): 60000 unless changed, the receive time-out that the library's transports use by default.
// Tests lower it; set it before connections are made, not while they are.
extern u32 socksReplyTimeout;

class SocksConnection : public SocketConnection {
public:
    // No socket yet; keeps a copy of `serverHost` (null stays null) and `serverPort` (host byte
    // order). Raises 0xE1020001 "Out of memory%n%1" when the copy cannot be made.
    SocksConnection(const char* serverHost, u16 serverPort);

    // Frees the host copy; the SocketConnection part closes the socket if it is open.
    ~SocksConnection() override;

    // connectThroughServer.
    void connect(const char* host, u16 port) override;

    // Connects to the server (its failures are SocketConnection::connect's, naming the server),
    // sends the 9-byte request for `host` (resolved here, first address only; 0xE1030005 when it
    // cannot be) and `port`, and returns once the 8-byte reply grants the connection. Raises
    // 0xE1000001 "Unexpected EOF" when the server closes during the reply, 0xE1030001 "Error reading
    // from %1%n%2" (the server's host) when receiving fails, 0xE1040001 for a reply version other
    // than 0, and 0xE1040002/3/4 for the results 91/92/93, 0xE1040005 for any other result but 90.
    // A server host that is null or empty raises 0xE1030005 "Cannot find network server ''%n..."
    // with WSAHOST_NOT_FOUND before any socket is made: such a name would mean this machine.
    // The reply is awaited at most socksReplyTimeout milliseconds, as connectWithin awaits it (and
    // raises when it does not come in time); a granted connection has no receive time-out.
    void connectThroughServer(const char* host, u16 port);

    // connectThroughServer with the server's reply awaited at most `receiveTimeout` milliseconds (0:
    // without a limit): the time-out is set on the socket before the request goes out and stays set.
    // A reply that does not come in time raises 0xE1030001 "Error reading from %1%n%2" with the
    // server's host and the time-out's WinSock error.
    void connectWithin(const char* host, u16 port, u32 receiveTimeout);

    char* serverHost;  // heap string (memAlloc), or null
    u16 serverPort;
};

}  // namespace quorin
