/*
 * Asks a SOCKS version 4 server, over an ordinary TCP connection, to connect onwards to a
 * destination. Control runs from connect through connectThroughServer to connectWithin, which
 * opens the inherited socket to the server, resolves the destination, sends one fixed-size request
 * and reads one fixed-size reply. Only the result code for a granted request lets it return; other
 * outcomes go to raiseError. The receive time-out is state on that shared socket, set before the
 * request and removed by connectThroughServer after success.
 */
#include "quorin/net/socks_connection.h"

#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/core/strings.h"
#include "quorin/errors/raise_error.h"
#include "quorin/platform/win32.h"

namespace quorin {

namespace {

const u8 SocksVersion = 4;
const u8 SocksConnect = 1;
const u8 ReplyVersion = 0;
// Version 1 byte, command 1, port 2, address 4 and the user id's terminator 1 make 9.
const u32 RequestSize = 9;
const u32 ReplySize = 8;

// Result codes of a reply.
const u8 Granted = 90;
const u8 Rejected = 91;
const u8 NoIdentd = 92;
const u8 UserIdMismatch = 93;

// %1 the server's host, %2 its port; %3 the result code for an unknown one.
const u32 ServerInserts = InsertValue | (InsertValue << 4);
// Each insert kind takes four bits: %1 in bits 0 to 3, %2 in bits 4 to 7, %3 in bits 8 to 11.
const u32 ServerAndCodeInserts = ServerInserts | (InsertValue << 8);
const u32 HostAndSocketError = InsertValue | (InsertSocketError << 4);

}  // namespace

u32 socksReplyTimeout = 60000;

SocksConnection::SocksConnection(const char* serverHost, u16 serverPort)
    : serverHost(nullptr), serverPort(serverPort) {
    // The parameter hides the field of the same name, so the field needs `this->`.
    if (serverHost) {
        this->serverHost = assignText(nullptr, serverHost);
        if (!this->serverHost) raiseError(MsgOutOfMemory, InsertSystemError, 0);
    }
}

SocksConnection::~SocksConnection() {
    memFree(serverHost);
}

void SocksConnection::connect(const char* host, u16 port) {
    connectThroughServer(host, port);
}

void SocksConnection::connectThroughServer(const char* host, u16 port) {
    // Read once, so that the same value decides both setting the time-out and removing it below.
    u32 bound = socksReplyTimeout;
    connectWithin(host, port, bound);
    if (bound != 0) {
        DWORD none = 0;
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&none), sizeof none);
    }
}

void SocksConnection::connectWithin(const char* host, u16 port, u32 receiveTimeout) {
    // The name service answers an empty name with this machine's own addresses.
    if (!serverHost || serverHost[0] == 0) {
        raiseError(MsgCannotFindServer, HostAndSocketError, "", WSAHOST_NOT_FOUND);
    }
    SocketConnection::connect(serverHost, serverPort);
    if (receiveTimeout != 0) {
        DWORD value = receiveTimeout;
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
    }

    u32 destination = 0;
    if (resolveHost(host, &destination, 1) == 0) {
        raiseError(MsgCannotFindServer, HostAndSocketError, host, WSANO_DATA);
    }
    u8 request[RequestSize];
    // The request carries the port high byte first: 1080 (0x0438) goes out as 04 38.
    u16 networkPort = htons(port);
    request[0] = SocksVersion;
    request[1] = SocksConnect;
    memcpy(&request[2], &networkPort, sizeof networkPort);
    // Copied without a swap, so resolveHost must deliver the address in network byte order.
    memcpy(&request[4], &destination, sizeof destination);
    request[8] = 0;  // the empty user id's terminator
    sendAll(request, RequestSize);

    u8 reply[ReplySize];
    u32 received = 0;
    // TCP may deliver the reply in pieces: after 3 bytes the next call asks for the other 5.
    // Asking for no more than the reply leaves the destination's first bytes in the stream.
    while (received < ReplySize) {
        i32 count = receive(reply + received, ReplySize - received);
        if (count == 0) raiseError(MsgUnexpectedEof, 0);
        if (count < 0) raiseError(MsgNetworkReadError, HostAndSocketError, serverHost, 0);
        received += static_cast<u32>(count);
    }

    u32 shownPort = serverPort;
    if (reply[0] != ReplyVersion) raiseError(MsgSocksUnknownVersion, ServerInserts, serverHost, shownPort);
    // No case ends in a break, so the refusals rely on raiseError not returning. Reply bytes 2 to
    // 7 are read but not used.
    switch (reply[1]) {
    case Granted: return;
    case Rejected: raiseError(MsgSocksRejected, ServerInserts, serverHost, shownPort);
    case NoIdentd: raiseError(MsgSocksNoIdentd, ServerInserts, serverHost, shownPort);
    case UserIdMismatch: raiseError(MsgSocksUserIdMismatch, ServerInserts, serverHost, shownPort);
    default:
        raiseError(MsgSocksInvalidReplyCode, ServerAndCodeInserts, serverHost, shownPort,
                   static_cast<u32>(reply[1]));
    }
}

}  // namespace quorin
