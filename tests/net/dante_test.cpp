// SocksConnection through a real SOCKS 4 server: Dante's danted, started here on 127.0.0.1 at a
// free port with a configuration that accepts clients from 127.0.0.0/8 and connects to 127.0.0.0/8
// only (127.0.0.2 blocked, to see a rejection), so nothing leaves the loopback network. The
// destination is a scripted server. Skipped when danted is not installed (Debian: dante-server).
#include <gtest/gtest.h>

#if defined(_WIN32)

TEST(Dante, RunsOnTheNativeBuild) {
    GTEST_SKIP() << "the danted integration test starts danted as a POSIX process: native build only";
}

#else

#include <memory>
#include <string>

#include "quorin/errors/message_codes.h"
#include "quorin/net/socks_connection.h"
#include "tests/http/nginx_fixture.h"
#include "tests/net/net_test_support.h"
#include "tests/support/scripted_server.h"

namespace quorin {
namespace {

using namespace fixtures;

class Dante : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = DanteServer::start(&problem);
        if (server) port = server->port();
    }

    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        if (problem.rfind("not installed", 0) == 0) GTEST_SKIP() << problem;
        ASSERT_TRUE(server) << problem;
    }

    static std::string problem;
    static std::unique_ptr<DanteServer> server;
    static uint16_t port;
};

std::string Dante::problem;
std::unique_ptr<DanteServer> Dante::server;
uint16_t Dante::port = 0;

TEST_F(Dante, CarriesBothDirectionsToTheDestination) {
    const std::string large(65536, 'q');
    ScriptedServer destination({{expectLine(), sendBytes("pong\r\n"), expectBytes(large.size()),
                                 sendBytes(large), expectEnd()},
                                {expectLine(), sendBytes("second\r\n"), expectEnd()}});
    {
        SocksConnection connection("127.0.0.1", port);
        connection.connect("127.0.0.1", destination.port());
        connection.output.write("ping\r\n", 6);
        char reply[6];
        ASSERT_TRUE(connection.input.readExact(reply, sizeof reply));
        EXPECT_EQ(std::string(reply, sizeof reply), "pong\r\n");
        connection.output.write(large.data(), static_cast<u32>(large.size()));
        std::string back(large.size(), 0);
        ASSERT_TRUE(connection.input.readExact(&back[0], static_cast<u32>(back.size())));
        EXPECT_EQ(back, large);
        connection.output.close();
        EXPECT_EQ(readToEnd(connection.input), "");  // the destination closed after the end
    }
    {
        // A second connection, with the destination given by name.
        SocksConnection connection("localhost", port);
        connection.connect("localhost", destination.port());
        connection.output.write("again\n", 6);
        connection.output.close();
        EXPECT_EQ(readToEnd(connection.input), "second\r\n");
    }
    ASSERT_TRUE(destination.wait());
    EXPECT_EQ(destination.problems(), "");
    EXPECT_EQ(destination.received(0), "ping\r\n" + large);  // nothing of the SOCKS exchange
    EXPECT_EQ(destination.received(1), "again\n");
}

TEST_F(Dante, RejectsWhatItMayNotOrCannotReach) {
    RefusingPort refusing;
    struct Case {
        const char* destination;
        uint16_t port;
    } cases[] = {
        {"127.0.0.2", 80},                 // blocked by the server's rules
        {"127.0.0.1", refusing.port()},    // nothing listens there
    };
    for (const Case& c : cases) {
        SocksConnection connection("127.0.0.1", port);
        SyncError error = raised([&] { connection.connect(c.destination, c.port); });
        EXPECT_EQ(error.code, MsgSocksRejected) << c.destination << ":" << c.port;
        EXPECT_EQ(std::string(error.message), "Cannot connect to SOCKS server 127.0.0.1:" + std::to_string(port) +
                                                  "\r\nSOCKS request rejected or failed");
    }
}

}  // namespace
}  // namespace quorin

#endif
