// SocksConnection against a scripted SOCKS 4 server: the request it sends, every kind of reply
// (granted, the three rejections, an unknown code, a wrong version, in pieces, cut short, reset),
// and the failures around the exchange: the server unreachable, the destination unknown, no
// server host at all.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/time.h>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/posix.h"
#endif

#include "quorin/errors/message_codes.h"
#include "quorin/net/socks_connection.h"
#include "tests/net/net_test_support.h"
#include "tests/support/scripted_server.h"

namespace quorin {
namespace {

using namespace fixtures;

// The request for 127.0.0.1:8080: version 4, CONNECT, the port and the address in network byte
// order, and the empty user id's terminator.
const std::string RequestFor8080("\x04\x01\x1F\x90\x7F\x00\x00\x01\x00", 9);

std::string reply(u8 version, u8 result) {
    return std::string{static_cast<char>(version), static_cast<char>(result)} + "\x12\x34\xAB\xCD\xEF\x01";
}

std::vector<std::string> eachByte(const std::string& bytes) {
    std::vector<std::string> pieces;
    for (char byte : bytes) pieces.emplace_back(1, byte);
    return pieces;
}

std::string serverPrefix(const ScriptedServer& server) {
    return "Cannot connect to SOCKS server 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
}

struct ReplyCase {
    const char* name;
    std::vector<std::string> pieces;  // the reply as the server sends it
    ScriptStep::Kind end;             // what the server does after it (Hold: serve the destination)
    u32 code;                         // 0: the connection is granted
    const char* text;                 // the message after the line naming the server, or all of it
};

const ReplyCase replyCases[] = {
    {"granted", {reply(0, 90)}, ScriptStep::Hold, 0, ""},
    {"granted in pieces of 3 and 5", {reply(0, 90).substr(0, 3), reply(0, 90).substr(3)}, ScriptStep::Hold, 0, ""},
    {"granted a byte at a time", eachByte(reply(0, 90)), ScriptStep::Hold, 0, ""},
    {"rejected", {reply(0, 91)}, ScriptStep::Hold, MsgSocksRejected, "SOCKS request rejected or failed"},
    {"no identd", {reply(0, 92)}, ScriptStep::Hold, MsgSocksNoIdentd,
     "SOCKS request rejected because server cannot connect to identd on the client"},
    {"user ids differ", {reply(0, 93)}, ScriptStep::Hold, MsgSocksUserIdMismatch,
     // (the message breaks its lines at 80 characters)
     "SOCKS request rejected because the client program and identd report different\r\nuser-ids"},
    {"unknown code 0x5f", {reply(0, 0x5F)}, ScriptStep::Hold, MsgSocksInvalidReplyCode,
     "SOCKS server send back invalid error code 5f"},
    {"unknown code 0", {reply(0, 0)}, ScriptStep::Hold, MsgSocksInvalidReplyCode,
     "SOCKS server send back invalid error code 00"},
    {"wrong version", {reply(4, 90)}, ScriptStep::Hold, MsgSocksUnknownVersion, "Unknown SOCKS response version"},
    {"version 5 in pieces", {"\x05", reply(5, 91).substr(1)}, ScriptStep::Hold, MsgSocksUnknownVersion,
     "Unknown SOCKS response version"},
    {"cut short after 4 bytes", {reply(0, 90).substr(0, 4)}, ScriptStep::Close, MsgUnexpectedEof, "Unexpected EOF"},
    {"closed without reply", {}, ScriptStep::Close, MsgUnexpectedEof, "Unexpected EOF"},
    {"reset without reply", {}, ScriptStep::Reset, MsgNetworkReadError,
     "Error reading from 127.0.0.1\r\nConnection reset by peer"},
};

class SocksReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SocksReplies, AreTakenAsTheyMean) {
    const ReplyCase& c = GetParam();
    Script script{expectBytes(9)};
    sendInPieces(script, [&] {
        std::string all;
        for (const std::string& piece : c.pieces) all += piece;
        return all;
    }(), [&] {
        std::vector<size_t> sizes;
        for (const std::string& piece : c.pieces) sizes.push_back(piece.size());
        return sizes;
    }());
    if (c.end == ScriptStep::Close) script.push_back(closeConnection());
    if (c.end == ScriptStep::Reset) script.push_back(resetConnection());
    if (c.code == 0) {
        // Granted: from now on the socket carries the destination's bytes.
        script.push_back(sendBytes("from the destination"));
        script.push_back(expectBytes(4));
    }
    script.push_back(expectEnd());
    ScriptedServer server(script);

    {
        SocksConnection connection("127.0.0.1", server.port());
        if (c.code == 0) {
            connection.connect("127.0.0.1", 8080);
            std::string got;
            char buffer[64];
            while (got.size() < 20) {
                u32 count = connection.input.read(buffer, sizeof buffer);
                ASSERT_GT(count, 0u);
                got.append(buffer, count);
            }
            EXPECT_EQ(got, "from the destination");
            connection.output.write("ping", 4);
            connection.output.close();
        } else {
            SyncError error = raised([&] { connection.connect("127.0.0.1", 8080); });
            EXPECT_EQ(error.code, c.code);
            bool namesServer = c.code >= MsgSocksUnknownVersion && c.code <= MsgSocksInvalidReplyCode;
            EXPECT_EQ(std::string(error.message), (namesServer ? serverPrefix(server) : "") + c.text);
            EXPECT_TRUE(connection.isOpen());  // until destruction
        }
    }
    ASSERT_TRUE(server.wait());
    std::string sent = server.received();
    EXPECT_EQ(sent.substr(0, 9), RequestFor8080);
    EXPECT_EQ(sent.substr(9), c.code == 0 ? "ping" : "");
    if (c.end != ScriptStep::Close && c.end != ScriptStep::Reset) EXPECT_EQ(server.problems(), "");
}

INSTANTIATE_TEST_SUITE_P(Scripted, SocksReplies, ::testing::ValuesIn(replyCases),
                         [](const ::testing::TestParamInfo<ReplyCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(SocksConnection, KeepsItsOwnCopyOfTheServer) {
    char host[] = "127.0.0.1";
    SocksConnection connection(host, 1080);
    host[0] = 'X';
    ASSERT_NE(connection.serverHost, nullptr);
    EXPECT_STREQ(connection.serverHost, "127.0.0.1");
    EXPECT_NE(connection.serverHost, host);
    EXPECT_EQ(connection.serverPort, 1080);
    EXPECT_FALSE(connection.isOpen());
}

TEST(SocksConnection, TheDestinationNameIsResolvedHere) {
    ScriptedServer server({expectBytes(9), sendBytes(reply(0, 90)), expectEnd()});
    SocksConnection connection("127.0.0.1", server.port());
    connection.connect("localhost", 443);
    connection.output.close();
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.received(), std::string("\x04\x01\x01\xBB\x7F\x00\x00\x01\x00", 9));
}

TEST(SocksConnection, AServerThatRefusesIsNamed) {
    RefusingPort refusing;
    SocksConnection connection("127.0.0.1", refusing.port());
    SyncError error = raised([&] { connection.connect("127.0.0.1", 80); });
    EXPECT_EQ(error.code, MsgServerRefusedConnection);
    EXPECT_EQ(std::string(error.message), "Network server '127.0.0.1' refused our connection\r\nConnection refused");
}

TEST(SocksConnection, WithoutAServerHostNothingIsConnected) {
    // An empty name would mean this machine to the name service: neither a null nor an empty host
    // may lead anywhere.
    RefusingPort refusing;
    for (const char* host : {static_cast<const char*>(nullptr), ""}) {
        SocksConnection connection(host, refusing.port());
        EXPECT_EQ(connection.serverHost == nullptr, host == nullptr);
        SyncError error = raised([&] { connection.connect("127.0.0.1", 80); });
        EXPECT_EQ(error.code, MsgCannotFindServer);
        EXPECT_EQ(std::string(error.message), "Cannot find network server ''\r\nHost not found");
        EXPECT_FALSE(connection.isOpen());
    }
}

// A server that takes the request and then stays silent: connectWithin gives up after its time-out
// (the server holds the connection far longer, so only the time-out can end the wait), and the
// time-out stays set for the reads that follow.
TEST(SocksConnection, ASilentServerRunsIntoTheReceiveTimeout) {
    ScriptedServer server({expectBytes(9), neverAnswer()});
    SocksConnection connection("127.0.0.1", server.port());
    SyncError error = raised([&] { connection.connectWithin("127.0.0.1", 8080, 50); });
    EXPECT_EQ(error.code, MsgNetworkReadError);
    EXPECT_EQ(std::string(error.message), "Error reading from 127.0.0.1\r\nOperation timed out");
    char byte;
    EXPECT_EQ(raised([&] { connection.input.read(&byte, 1); }).code, MsgTimedOut);
}

// The exported connects take no time-out: they wait for the reply at most socksReplyTimeout (kept
// small here) and raise what connectWithin raises; a granted connection has no time-out left.
class SocksReplyBound : public ::testing::Test {
protected:
    void SetUp() override { socksReplyTimeout = 50; }
    void TearDown() override { socksReplyTimeout = saved_; }

private:
    u32 saved_ = socksReplyTimeout;
};

TEST_F(SocksReplyBound, ASilentServerRaisesThroughEitherEntryPoint) {
    for (bool throughSlot : {true, false}) {
        SCOPED_TRACE(throughSlot ? "connect" : "connectThroughServer");
        ScriptedServer server({expectBytes(9), neverAnswer()});
        SocksConnection connection("127.0.0.1", server.port());
        SocketConnection& base = connection;
        SyncError error = raised([&] {
            if (throughSlot) base.connect("127.0.0.1", 8080);
            else connection.connectThroughServer("127.0.0.1", 8080);
        });
        EXPECT_EQ(error.code, MsgNetworkReadError);
        EXPECT_EQ(std::string(error.message), "Error reading from 127.0.0.1\r\nOperation timed out");
    }
}

TEST_F(SocksReplyBound, AGrantedConnectionWaitsAsLongAsItsOwnerSays) {
    ScriptedServer server({expectBytes(9), sendBytes(reply(0, 90)), expectBytes(4), sendBytes("pong")});
    SocksConnection connection("127.0.0.1", server.port());
    connection.connect("127.0.0.1", 8080);
#if !defined(_WIN32)
    struct timeval limit = {1, 1};
    socklen_t size = sizeof limit;
    ASSERT_EQ(::getsockopt(static_cast<int>(connection.socket), SOL_SOCKET, SO_RCVTIMEO, &limit, &size), 0);
    EXPECT_EQ(limit.tv_sec, 0);
    EXPECT_EQ(limit.tv_usec, 0);
#endif
    connection.output.write("ping", 4);
    char answer[4];
    EXPECT_EQ(connection.input.read(answer, 4), 4u);
    EXPECT_EQ(std::string(answer, 4), "pong");
}

TEST(SocksConnection, DestroyedThroughTheBase) {
    SocketConnection* connection = new SocksConnection("127.0.0.1", 1080);
    delete connection;  // frees the host copy too (the sanitizer build sees a leak otherwise)
}

#if !defined(_WIN32)
class SocksFaults : public ::testing::Test {
protected:
    void TearDown() override {
        posix::clearFaults();
        posix::setHostAddresses("many.test", nullptr, 0);
    }
};

TEST_F(SocksFaults, OnlyTheFirstAddressOfTheDestinationIsSent) {
    const DWORD addresses[] = {ipv4(127, 0, 0, 5), ipv4(127, 0, 0, 6)};
    ASSERT_TRUE(posix::setHostAddresses("many.test", addresses, 2));
    ScriptedServer server({expectBytes(9), sendBytes(reply(0, 90)), expectEnd()});
    SocksConnection connection("127.0.0.1", server.port());
    connection.connect("many.test", 80);
    connection.output.close();
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.received(), std::string("\x04\x01\x00\x50\x7F\x00\x00\x05\x00", 9));
}

TEST_F(SocksFaults, AnUnknownDestinationIsNamed) {
    ScriptedServer server({expectEnd()});
    posix::injectFault(posix::FaultPoint::Resolve, WSAHOST_NOT_FOUND, 0, posix::FaultForever);
    {
        SocksConnection connection("127.0.0.1", server.port());
        SyncError error = raised([&] { connection.connect("nowhere.invalid", 80); });
        EXPECT_EQ(error.code, MsgCannotFindServer);
        EXPECT_EQ(std::string(error.message), "Cannot find network server 'nowhere.invalid'\r\nHost not found");
    }
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.received(), "");  // connected to the server, but no request
}

TEST_F(SocksFaults, AReceiveErrorDuringTheReplyNamesTheServer) {
    ScriptedServer server({expectBytes(9), expectEnd()});
    posix::injectFault(posix::FaultPoint::SocketRecv, WSAETIMEDOUT, 0, 1);
    SocksConnection connection("127.0.0.1", server.port());
    SyncError error = raised([&] { connection.connect("127.0.0.1", 8080); });
    EXPECT_EQ(error.code, MsgNetworkReadError);
    EXPECT_EQ(std::string(error.message), "Error reading from 127.0.0.1\r\nOperation timed out");
}
#endif

}  // namespace
}  // namespace quorin
