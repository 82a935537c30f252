// SocketConnection and resolveHost against real loopback peers: name resolution, connecting (the
// first address that accepts, refusals, other failures), the two streams with half-close, end of
// stream, time-outs, resets, a peer that has gone, and the socket's ownership.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/posix.h"
#endif

#include "quorin/errors/message_codes.h"
#include "quorin/net/socket_connection.h"
#include "quorin/platform/win32.h"
#include "tests/net/net_test_support.h"
#include "tests/support/scripted_server.h"

namespace quorin {
namespace {

using namespace fixtures;
using std::chrono::milliseconds;

// Plays one end of a loopback TCP connection while a scripted server or a refusing port plays the
// other, and checks bytes, error codes and message texts. A call expected to fail runs inside
// raised(), whose SyncError carries the code and a text that usually ends in the system's reason
// after "\r\n". The Names tests, POSIX only, first set up host entries or injected faults and then
// resolve or connect; that state lives outside the fixture object, so its TearDown clears it.
// Where a test checks problems(), it calls wait() first, so that the script has run to its end.
std::string message(const SyncError& error) { return error.message; }

// ASSERT_EQ needs a function returning void, and its failure leaves only this helper: the calling
// test goes on without the time-out. The option is set on the raw socket, so the connection must
// already be open.
void setReceiveTimeout(SocketConnection& connection, DWORD milliseconds) {
    ASSERT_EQ(setsockopt(connection.socket, SOL_SOCKET, SO_RCVTIMEO,
                         reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds),
              0);
}

// ---- resolveHost ---------------------------------------------------------------------------------

TEST(ResolveHost, DottedTextAndNames) {
    struct Case {
        const char* host;
        u32 expected;
    } cases[] = {
        {"127.0.0.1", ipv4(127, 0, 0, 1)},
        {"10.20.30.40", ipv4(10, 20, 30, 40)},  // taken as it is: nothing is sent anywhere
        {"localhost", ipv4(127, 0, 0, 1)},
        // The one dotted text that inet_addr cannot tell from a failure: the name service reads it.
        {"255.255.255.255", ipv4(255, 255, 255, 255)},
    };
    for (const Case& c : cases) {
        // Zeroed on each round, so that the check of the second slot shows that exactly one
        // address was stored.
        u32 addresses[4] = {0, 0, 0, 0};
        EXPECT_EQ(resolveHost(c.host, addresses, 4), 1u) << c.host;
        EXPECT_EQ(addresses[0], c.expected) << c.host;
        EXPECT_EQ(addresses[1], 0u) << c.host;
    }
}

// Both paths, dotted text and a name, must respect the capacity: the result counts addresses
// stored, not addresses found, so it is 0 although both hosts resolve.
TEST(ResolveHost, CapacityZeroStoresNothing) {
    u32 untouched = 0xDEADBEEF;
    EXPECT_EQ(resolveHost("127.0.0.1", &untouched, 0), 0u);
    EXPECT_EQ(resolveHost("localhost", &untouched, 0), 0u);
    EXPECT_EQ(untouched, 0xDEADBEEFu);
}

#if !defined(_WIN32)
// Names that resolve or fail as the tests say, without any resolver.
class Names : public ::testing::Test {
protected:
    // Runs after a failed test too. A fault injected with FaultForever would otherwise make name
    // lookups fail in later tests, and a defined name would keep its addresses. A name newly
    // passed to define() must be added to this list.
    void TearDown() override {
        posix::clearFaults();
        for (const char* name : {"two.test", "three.test", "refusing.test", "[::ffff:127.0.0.1]", "::ffff:127.0.0.1"}) {
            posix::setHostAddresses(name, nullptr, 0);
        }
    }
    // Builds a DWORD list because setHostAddresses takes DWORDs, while ipv4() gives u32 values
    // already in network byte order.
    static void define(const char* name, std::initializer_list<u32> addresses) {
        std::vector<DWORD> list(addresses.begin(), addresses.end());
        ASSERT_TRUE(posix::setHostAddresses(name, list.data(), list.size()));
    }
};

TEST_F(Names, DottedTextNeverAsksTheNameService) {
    // With each lookup failing from here on, a success below proves that the text was parsed
    // without asking.
    posix::injectFault(posix::FaultPoint::Resolve, WSAHOST_NOT_FOUND, 0, posix::FaultForever);
    u32 address = 0;
    EXPECT_EQ(resolveHost("192.168.1.2", &address, 1), 1u);
    EXPECT_EQ(address, ipv4(192, 168, 1, 2));
    // The all-ones text does go to the name service, which here fails.
    EXPECT_EQ(raised([&] { resolveHost("255.255.255.255", &address, 1); }).code, MsgCannotFindServer);
}

// connect resolves the host before it creates a socket, so a failed lookup leaves the connection
// as it was constructed. The injected fault also keeps the test from depending on a real resolver.
TEST_F(Names, AnUnknownNameRaisesAndCreatesNoSocket) {
    posix::injectFault(posix::FaultPoint::Resolve, WSAHOST_NOT_FOUND, 0, posix::FaultForever);
    SocketConnection connection;
    SyncError error = raised([&] { connection.connect("nowhere.invalid", 80); });
    EXPECT_EQ(error.code, MsgCannotFindServer);
    EXPECT_EQ(message(error), "Cannot find network server 'nowhere.invalid'\r\nHost not found");
    EXPECT_FALSE(connection.isOpen());
    EXPECT_EQ(connection.socket, INVALID_SOCKET);
}

// An IPv6 address is never looked up as a name: even where the hosts seam would answer for the
// text, nothing is resolved and nothing connected.
TEST_F(Names, AnIpv6AddressIsNeitherResolvedNorConnected) {
    // Has no script to play: it is there only to count connections, and accepted() must still be 0
    // at the end.
    ScriptedServer server(std::vector<Script>{});
    for (const char* host : {"[::ffff:127.0.0.1]", "::ffff:127.0.0.1"}) {
        // Gives the text a usable answer, so that a lookup by mistake would succeed and show up as
        // a missing error or a stored address.
        define(host, {ipv4(127, 0, 0, 1)});
        u32 address = 0;
        SyncError error = raised([&] { resolveHost(host, &address, 1); });
        EXPECT_EQ(error.code, MsgCannotFindServer) << host;
        EXPECT_EQ(message(error), std::string("Cannot find network server '") + host + "'\r\nEAFNOSUPPORT");
        EXPECT_EQ(address, 0u);
        SocketConnection connection;
        EXPECT_EQ(raised([&] { connection.connect(host, server.port()); }).code, MsgCannotFindServer) << host;
        EXPECT_FALSE(connection.isOpen());
    }
    EXPECT_EQ(server.accepted(), 0u);
}

TEST_F(Names, SeveralAddressesInOrderUpToTheCapacity) {
    define("three.test", {ipv4(127, 0, 0, 7), ipv4(127, 0, 0, 8), ipv4(127, 0, 0, 9)});
    u32 addresses[4] = {};
    // Three addresses with capacity 1: the first is stored, the result is 1 and not 3, and the
    // second slot stays 0.
    EXPECT_EQ(resolveHost("three.test", addresses, 1), 1u);
    EXPECT_EQ(addresses[0], ipv4(127, 0, 0, 7));
    EXPECT_EQ(addresses[1], 0u);
    // The entry was defined in lower case; host names compare without regard to case.
    EXPECT_EQ(resolveHost("THREE.test", addresses, 4), 3u);
    EXPECT_EQ(addresses[1], ipv4(127, 0, 0, 8));
    EXPECT_EQ(addresses[2], ipv4(127, 0, 0, 9));
    EXPECT_EQ(addresses[3], 0u);
}

TEST_F(Names, TheFirstAddressThatAcceptsIsConnected) {
    // Nothing listens on 127.0.0.2: the server is bound to 127.0.0.1 only.
    ScriptedServer server({expectBytes(2), sendBytes("ok")});
    // The refusing address comes first, so connect has to go on to the second one after the
    // refusal instead of raising at once.
    define("two.test", {ipv4(127, 0, 0, 2), ipv4(127, 0, 0, 1)});
    SocketConnection connection;
    connection.connect("two.test", server.port());
    connection.output.write("hi", 2);
    EXPECT_EQ(readToEnd(connection.input), "ok");
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.problems(), "");
}

// The error comes only after the last address has refused, and its text holds the name the caller
// gave, not one of the addresses tried.
TEST_F(Names, EveryAddressRefusingNamesTheHost) {
    RefusingPort refusing;
    define("refusing.test", {ipv4(127, 0, 0, 2), ipv4(127, 0, 0, 1)});
    SocketConnection connection;
    SyncError error = raised([&] { connection.connect("refusing.test", refusing.port()); });
    EXPECT_EQ(error.code, MsgServerRefusedConnection);
    EXPECT_EQ(message(error), "Network server 'refusing.test' refused our connection\r\nConnection refused");
    EXPECT_TRUE(connection.isOpen());  // the socket stays until the connection is destroyed
}

TEST_F(Names, FailuresOtherThanRefusalAndSocketCreation) {
    SocketConnection connection;
    // The last argument limits the fault to one use, so it is spent by this connect and cannot
    // disturb the next step.
    posix::injectFault(posix::FaultPoint::SocketConnect, WSAENETUNREACH, 0, 1);
    SyncError unreachable = raised([&] { connection.connect("127.0.0.1", 9); });
    EXPECT_EQ(unreachable.code, MsgCannotConnectToServer);
    EXPECT_EQ(message(unreachable), "Cannot connect to network server '127.0.0.1'\r\nICMP network unreachable");

    posix::injectFault(posix::FaultPoint::SocketCreate, WSAEMFILE, 0, 1);
    // A fresh object is needed: a connection whose connect failed keeps its socket, so the first
    // one could not show that isOpen() stays false when no socket was created.
    SocketConnection another;
    SyncError noSocket = raised([&] { another.connect("127.0.0.1", 9); });
    EXPECT_EQ(noSocket.code, MsgCannotCreateSocket);
    EXPECT_EQ(message(noSocket), "Cannot create network socket\r\nToo many open files");
    EXPECT_FALSE(another.isOpen());
}

TEST_F(Names, TheSocketIsClosedOnceOnly) {
    ScriptedServer server({expectEnd()});
    // On the heap, so that the test chooses the moment of destruction: after the descriptor number
    // has been taken by another file.
    SocketConnection* connection = new SocketConnection;
    connection->connect("127.0.0.1", server.port());
    // Waits up to 500 times 10 ms, about 5 seconds. The server lives in this process, and its
    // accept creates a descriptor that could otherwise land on the number freed below.
    for (int i = 0; i < 500 && server.accepted() == 0; ++i) Sleep(10);  // no accept may take the number
    ASSERT_EQ(server.accepted(), 1u);
    int descriptor = static_cast<int>(connection->socket);
    // Closing the input stream closes the whole socket, unlike closing the output stream, which
    // ends only the sending side.
    connection->input.close();
    EXPECT_FALSE(connection->isOpen());
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);  // closed
    // The number is free again: a file that takes it must survive the connection's destruction.
    int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    // open usually returns the lowest free number, which need not be the one just freed. If it
    // differs, dup2 places the file on the old number, and the extra descriptor is closed.
    int reused = file == descriptor ? file : dup2(file, descriptor);
    if (file != descriptor) close(file);
    ASSERT_EQ(reused, descriptor);
    delete connection;
    // Had the destructor closed the remembered number again, it would have closed this file, and
    // fcntl would return -1.
    EXPECT_NE(fcntl(reused, F_GETFD), -1);
    close(reused);
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.problems(), "");
}
#endif

// ---- Connecting ----------------------------------------------------------------------------------

TEST(SocketConnection, StartsWithoutSocket) {
    SocketConnection connection;
    EXPECT_EQ(connection.socket, INVALID_SOCKET);
    EXPECT_FALSE(connection.isOpen());
    // The streams reach the socket through this pointer back to their owner, so it must be set
    // from construction on.
    EXPECT_EQ(connection.input.connection, &connection);
    EXPECT_EQ(connection.output.connection, &connection);
}

TEST(SocketConnection, ARefusedConnection) {
    RefusingPort refusing;
    SocketConnection connection;
    SyncError error = raised([&] { connection.connect("127.0.0.1", refusing.port()); });
    EXPECT_EQ(error.code, MsgServerRefusedConnection);
    EXPECT_EQ(message(error), "Network server '127.0.0.1' refused our connection\r\nConnection refused");
}

TEST(SocketConnection, HalfCloseLeavesTheReplyReadable) {
    // The server reads the whole request, up to the end of the client's sending, and only then
    // answers: the reply must still arrive after the output stream's close.
    ScriptedServer server({expectEnd(), sendBytes("reply after the end of the request")});
    SocketConnection connection;
    connection.connect("localhost", server.port());
    EXPECT_TRUE(connection.isOpen());
    // Used through the ByteSink interface, as a caller that knows nothing of sockets would use it.
    ByteSink& output = connection.output;
    output.write("GET / HTTP/1.0\r\n", 16);
    output.write("", 0);  // sends nothing
    output.flush();
    output.write("\r\n", 2);
    output.close();
    EXPECT_EQ(readToEnd(connection.input), "reply after the end of the request");
    // A read of zero bytes returns 0 and does not touch the null buffer.
    EXPECT_EQ(connection.input.read(nullptr, 0), 0u);
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.received(), "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(server.problems(), "");
}

TEST(SocketConnection, ReceiveAndReadAfterThePeerClosed) {
    ScriptedServer server({sendBytes("abc"), closeConnection()});
    SocketConnection connection;
    connection.connect("127.0.0.1", server.port());
    char buffer[16];
    std::string got;
    // TCP may deliver the three bytes in several pieces, so the loop gathers them; the limit of 8
    // rounds keeps a wrong result from looping on.
    for (int i = 0; i < 8 && got.size() < 3; ++i) {
        i32 count = connection.receive(buffer, sizeof buffer);
        ASSERT_GT(count, 0);
        got.append(buffer, static_cast<size_t>(count));
    }
    EXPECT_EQ(got, "abc");
    // The end of the stream is a count of 0, not an error, and asking again gives the same answer.
    EXPECT_EQ(connection.receive(buffer, sizeof buffer), 0);
    EXPECT_EQ(connection.input.read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(connection.input.read(buffer, sizeof buffer), 0u);
}

TEST(SocketConnection, ASecondConnectClosesTheFirstSocket) {
    ScriptedServer first({expectEnd()});
    ScriptedServer second({sendBytes("second"), closeConnection()});
    SocketConnection connection;
    connection.connect("127.0.0.1", first.port());
    connection.connect("127.0.0.1", second.port());
    // The first script ends only when its peer closes, and the connection object is still alive
    // here, so the second connect must have closed the old socket.
    ASSERT_TRUE(first.wait());  // the first connection ended
    EXPECT_EQ(first.problems(), "");
    EXPECT_EQ(readToEnd(connection.input), "second");
}

// ---- Failures of the streams ---------------------------------------------------------------------

TEST(SocketConnection, AReceiveTimeOut) {
    // The server stays silent for 5000 ms, far longer than the 200 ms time-out set below, so the
    // time-out is what ends the read.
    ScriptedServer server({neverAnswer(milliseconds(5000))});
    SocketConnection connection;
    connection.connect("127.0.0.1", server.port());
    setReceiveTimeout(connection, 200);
    char buffer[8];
    SyncError error = raised([&] { connection.input.read(buffer, sizeof buffer); });
    EXPECT_EQ(error.code, MsgTimedOut);
    // Unlike the other read errors, a time-out has its own code and a text without a second line
    // for the system's reason.
    EXPECT_EQ(message(error), "Operation timed out");
}

TEST(SocketConnection, AResetWhileReading) {
    // The reset arrives while the read waits.
    ScriptedServer server({expectBytes(1), pause(milliseconds(100)), resetConnection()});
    SocketConnection connection;
    connection.connect("127.0.0.1", server.port());
    connection.output.write("x", 1);
    char buffer[8];
    SyncError error = raised([&] { connection.input.read(buffer, sizeof buffer); });
    EXPECT_EQ(error.code, MsgNetworkReadError);
    EXPECT_EQ(message(error), "Error reading from network\r\nConnection reset by peer");
}

TEST(SocketConnection, SendingToAPeerThatHasGone) {
    // No SIGPIPE: the write fails with an error that the caller can handle.
    ScriptedServer server({closeConnection()});
    SocketConnection connection;
    connection.connect("127.0.0.1", server.port());
    // Makes sure the server has closed its side before the first write.
    ASSERT_TRUE(server.wait());
    std::string block(16384, 'x');
    SyncError error = raised([&] {
        // The first writes may succeed, because the system accepts the bytes before the peer's
        // reset comes back. Up to 200 blocks of 16384 bytes, with 5 ms between them, give the
        // reset time to arrive.
        for (int i = 0; i < 200; ++i) {
            connection.output.write(block.data(), static_cast<u32>(block.size()));
            Sleep(5);
        }
    });
    EXPECT_EQ(error.code, MsgNetworkWriteError);
    // Only the start of the text is compared, since the system's reason can differ, for example a
    // reset or a broken pipe.
    EXPECT_EQ(message(error).rfind("Error writing to network connection\r\n", 0), 0u) << message(error);
}

TEST(SocketConnection, ReadingAndWritingAfterCloseSocket) {
    ScriptedServer server({expectEnd()});
    SocketConnection connection;
    connection.connect("127.0.0.1", server.port());
    EXPECT_EQ(connection.closeSocket(), 0);
    EXPECT_FALSE(connection.isOpen());
    EXPECT_EQ(connection.closeSocket(), SOCKET_ERROR);  // INVALID_SOCKET is no socket
    // Must directly follow the failed closeSocket, because a later socket call could replace the
    // last error.
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    char buffer[4];
    // Reading from a closed connection raises instead of returning 0, so a caller cannot mistake
    // it for the normal end of the stream.
    SyncError read = raised([&] { connection.input.read(buffer, sizeof buffer); });
    EXPECT_EQ(read.code, MsgNetworkReadError);
    EXPECT_EQ(message(read), "Error reading from network\r\nNot a socket");
    SyncError write = raised([&] { connection.output.write("x", 1); });
    EXPECT_EQ(write.code, MsgNetworkWriteError);
    EXPECT_EQ(message(write), "Error writing to network connection\r\nNot a socket");
}

}  // namespace
}  // namespace quorin
