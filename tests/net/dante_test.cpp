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

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "errors/message_codes.h"
#include "net/socks_connection.h"
#include "tests/net/net_test_support.h"
#include "tests/support/scripted_server.h"

extern char** environ;

namespace quorin {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

std::string findDanted() {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    path += ":/usr/sbin:/usr/local/sbin:/sbin";
    std::stringstream directories(path);
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        if (directory.empty()) continue;
        std::string candidate = directory + "/danted";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string configuration(const fs::path& directory, uint16_t port) {
    return "logoutput: " + (directory / "danted.log").string() + "\n"
           "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
           "external: 127.0.0.1\n"
           "clientmethod: none\n"
           "socksmethod: none\n"
           "client pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n"
           "client block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n"
           "socks block { from: 0.0.0.0/0 to: 127.0.0.2/32 }\n"
           "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n"
           "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n";
}

// Whether something accepts connections on 127.0.0.1:port.
bool accepting(uint16_t port) {
    try {
        SocketConnection probe;
        probe.connect("127.0.0.1", port);
        return true;
    } catch (const SyncError&) {
        return false;
    }
}

class Dante : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string danted = findDanted();
        if (danted.empty()) {
            problem = "danted is not installed (Debian package dante-server): skipped";
            return;
        }
        char pattern[] = "/tmp/quorin-dante-XXXXXX";
        if (!mkdtemp(pattern)) {
            problem = "no temporary directory";
            return;
        }
        directory = pattern;
        // The free port may be taken before danted binds it: try a few.
        for (int attempt = 0; attempt < 3 && !start(danted); ++attempt) {
        }
    }

    static void TearDownTestSuite() {
        stop();
        if (!directory.empty()) {
            std::error_code ignored;
            fs::remove_all(directory, ignored);
        }
    }

    void SetUp() override {
        if (problem.rfind("danted is not installed", 0) == 0) GTEST_SKIP() << problem;
        ASSERT_NE(pid, 0) << problem;
    }

    // Starts danted on a free port; true once it accepts connections.
    static bool start(const std::string& danted) {
        port = freeLoopbackPort();
        fs::path config = directory / "danted.conf";
        std::ofstream(config) << configuration(directory, port);
        std::string pidFile = (directory / "danted.pid").string();
        std::string log = (directory / "danted.out").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string configText = config.string();
        const char* arguments[] = {danted.c_str(), "-f", configText.c_str(), "-p", pidFile.c_str(), "-N", "1", nullptr};
        pid_t child = 0;
        int failed = posix_spawn(&child, danted.c_str(), &actions, nullptr, const_cast<char**>(arguments), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            problem = "cannot start " + danted;
            return false;
        }
        pid = child;
        for (int i = 0; i < 200; ++i) {
            if (accepting(port)) return true;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) break;  // it gave up (port taken, bad config)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
        std::ifstream output(log);
        std::stringstream text;
        text << output.rdbuf();
        std::ifstream danteLog(directory / "danted.log");
        text << danteLog.rdbuf();
        problem = "danted did not start: " + text.str();
        return false;
    }

    // Ends the danted process started here (it ends its own children).
    static void stop() {
        if (pid == 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = 0;
    }

    static std::string problem;
    static fs::path directory;
    static pid_t pid;
    static uint16_t port;
};

std::string Dante::problem;
fs::path Dante::directory;
pid_t Dante::pid = 0;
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
