// quorin-tool fetch as a user runs it: against nginx (whole files, resumption, conditional
// fetches, errors), through tinyproxy, and against a scripted peer that breaks a body off.
#include <gtest/gtest.h>

#include <memory>

#include "tests/http/nginx_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

std::string pattern(size_t size) {
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    return bytes;
}

class FetchTool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        files.reset(new TemporaryDirectory("quorin-tool-www"));
        files->writeFile("data.bin", pattern(700000));
        nginx = NginxServer::start(files->path(), &problem);
    }
    static void TearDownTestSuite() {
        nginx.reset();
        files.reset();
    }
    void SetUp() override {
        if (!nginx) {
            if (problem.rfind("not installed", 0) == 0) GTEST_SKIP() << problem;
            FAIL() << problem;
        }
        work.reset(new TemporaryDirectory("quorin-tool-fetch"));
    }
    static std::string urlOf(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(nginx->port()) + path;
    }
    std::string target(const std::string& name = "out.bin") const { return work->path() + "/" + name; }

    static std::unique_ptr<TemporaryDirectory> files;
    static std::unique_ptr<NginxServer> nginx;
    static std::string problem;
    std::unique_ptr<TemporaryDirectory> work;
};

std::unique_ptr<TemporaryDirectory> FetchTool::files;
std::unique_ptr<NginxServer> FetchTool::nginx;
std::string FetchTool::problem;

TEST_F(FetchTool, AWholeFileArrivesAndReplacesTheOldOne) {
    work->writeFile("out.bin", "old content");
    for (const char* proxy : {"auto", "direct"}) {
        ToolResult result = runTool({"fetch", urlOf("/data.bin"), target(), "--proxy", proxy});
        ASSERT_EQ(result.status, 0) << proxy << ": " << result.err;
        EXPECT_TRUE(fileContent(target()) == pattern(700000)) << proxy;
        EXPECT_NE(result.out.find("700000 bytes written (HTTP 200 OK)"), std::string::npos) << result.out;
        EXPECT_FALSE(fileExists(target() + "~"));
        EXPECT_EQ(result.err, "") << "no progress bar when standard error is no terminal";
    }
}

TEST_F(FetchTool, ResumeAppendsTheRestAndThenFindsTheFileComplete) {
    std::string whole = pattern(700000);
    for (size_t kept : {size_t(0), size_t(1), size_t(65536), size_t(699999)}) {
        work->writeFile("out.bin", whole.substr(0, kept));
        ToolResult result = runTool({"fetch", urlOf("/data.bin"), target(), "--resume"});
        ASSERT_EQ(result.status, 0) << kept << ": " << result.err;
        EXPECT_TRUE(fileContent(target()) == whole) << "kept " << kept;
    }
    ToolResult again = runTool({"fetch", urlOf("/data.bin"), target(), "--resume"});
    EXPECT_EQ(again.status, 3) << again.err;
    EXPECT_NE(again.out.find("already complete (700000 bytes)"), std::string::npos) << again.out;
    EXPECT_TRUE(fileContent(target()) == whole);
}

TEST_F(FetchTool, IfModifiedSinceFetchesOnlyWhatIsNewer) {
    work->writeFile("out.bin", "mine");
    // nginx answers 304 for the file's own time exactly.
    ToolResult stamp = runShell("date -u -R -r '" + files->path() + "/data.bin' | tr -d '\\n'");
    ASSERT_EQ(stamp.status, 0);
    ToolResult recent = runTool({"fetch", urlOf("/data.bin"), target(), "--if-modified-since", stamp.out});
    EXPECT_EQ(recent.status, 3) << recent.err;
    EXPECT_TRUE(fileContent(target()) == "mine");
    EXPECT_FALSE(fileExists(target() + "~"));
    ToolResult old = runTool({"fetch", urlOf("/data.bin"), target(), "--if-modified-since", "1999-1-1T0:00Z"});
    EXPECT_EQ(old.status, 0) << old.err;
    EXPECT_TRUE(fileContent(target()) == pattern(700000));
}

TEST_F(FetchTool, AnErrorAnswerLeavesTheFileAsItWas) {
    work->writeFile("out.bin", "keep me");
    ToolResult plain = runTool({"fetch", urlOf("/missing.bin"), target()});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("HTTP 404 Not Found"), std::string::npos) << plain.err;
    ToolResult resumed = runTool({"fetch", urlOf("/missing.bin"), target(), "--resume"});
    EXPECT_EQ(resumed.status, 1);
    EXPECT_TRUE(fileContent(target()) == "keep me");
    EXPECT_FALSE(fileExists(target() + "~"));
}

TEST_F(FetchTool, ThroughTheHttpProxy) {
    std::string proxyProblem;
    std::unique_ptr<TinyProxy> proxy = TinyProxy::start(&proxyProblem);
    if (!proxy) {
        if (proxyProblem.rfind("not installed", 0) == 0) GTEST_SKIP() << proxyProblem;
        FAIL() << proxyProblem;
    }
    ToolResult result = runTool({"fetch", urlOf("/data.bin"), target(), "--proxy",
                                 "http://127.0.0.1:" + std::to_string(proxy->port())});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fileContent(target()) == pattern(700000));
}

TEST(FetchToolFaults, ABrokenOffBodyIsKeptForResumeAndNeverReplacesTheFile) {
    TemporaryDirectory work("quorin-tool-broken");
    std::string body = pattern(5000);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n";
    Script cut = {expectUntil("\r\n\r\n"), sendBytes(head + body.substr(0, 1800)), closeConnection()};
    Script rest = {expectUntil("\r\n\r\n"),
                   sendBytes("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1800-4999/5000\r\n"
                             "Content-Length: 3200\r\n\r\n" + body.substr(1800)),
                   closeConnection()};
    ScriptedServer server(std::vector<Script>{cut, rest, cut});
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/f";
    std::string file = work.path() + "/f.bin";

    ToolResult first = runTool({"fetch", url, file, "--resume", "--proxy", "direct"});
    EXPECT_EQ(first.status, 1);
    EXPECT_NE(first.err.find("ended after 1800 of 5000 bytes"), std::string::npos) << first.err;
    EXPECT_EQ(fileContent(file), body.substr(0, 1800));
    ToolResult second = runTool({"fetch", url, file, "--resume", "--proxy", "direct"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(fileContent(file), body);
    EXPECT_NE(server.received(1).find("Range: bytes=1800-\r\n"), std::string::npos) << server.received(1);

    ToolResult plain = runTool({"fetch", url, file, "--proxy", "direct"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(fileContent(file), body) << "the complete file is not replaced by a cut one";
    EXPECT_TRUE(contains(plain.err, "the connection ended after 1800 of 5000 bytes; the 1800 bytes received are "
                                    "kept in " + work.path() + "/.f.bin.quorin-"))
        << plain.err;
    EXPECT_TRUE(server.wait());
    EXPECT_EQ(server.problems(), "");
}

TEST(FetchToolTransports, ThroughASocks4ServerAndThroughWinInet) {
    TemporaryDirectory work("quorin-tool-socks");
    std::string granted("\0\x5a\0\0\0\0\0\0", 8);
    Script socks = {expectBytes(8), expectUntil(std::string(1, '\0')), sendBytes(granted), expectUntil("\r\n\r\n"),
                    sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"), closeConnection()};
    ScriptedServer server(socks);
    std::string file = work.path() + "/socks.txt";
    ToolResult result = runTool({"fetch", "http://127.0.0.1:9/greeting", file, "--proxy",
                                 "socks4://127.0.0.1:" + std::to_string(server.port())});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fileContent(file), "hello");
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.problems(), "");
    std::string request = server.received();
    ASSERT_GE(request.size(), 8u);
    EXPECT_EQ(request.substr(0, 4), std::string("\x04\x01\x00\x09", 4)) << "SOCKS 4 CONNECT to port 9";
    EXPECT_NE(request.find("GET /greeting HTTP/1.1\r\n"), std::string::npos) << request;

    // WinINet (over libcurl on POSIX) carries the same request to the server itself.
    ScriptedServer web(Script{expectUntil("\r\n\r\n"), sendBytes("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nwininet"),
                              closeConnection()});
    std::string url = "http://127.0.0.1:" + std::to_string(web.port()) + "/greeting";
    ToolResult wininet = runTool({"fetch", url, file, "--proxy", "wininet"});
    ASSERT_EQ(wininet.status, 0) << wininet.err;
    EXPECT_EQ(fileContent(file), "wininet");
    ASSERT_TRUE(web.wait());
    EXPECT_EQ(web.received().rfind("GET /greeting HTTP/1.1\r\n", 0), 0u) << web.received();
    EXPECT_NE(web.received().find("\r\nUser-Agent: Quorin/2.0\r\n"), std::string::npos) << web.received();
}

TEST(FetchToolFaults, AFailedConnectionIsShownWithItsCode) {
    RefusingPort refusing;
    TemporaryDirectory work("quorin-tool-refused");
    std::string file = work.path() + "/never.bin";
    ToolResult result = runTool({"fetch", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x", file,
                                 "--proxy", "direct"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("quorin-tool: error 0xE1030007: Network server '127.0.0.1' refused our connection"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fileExists(file));
    EXPECT_FALSE(fileExists(file + "~"));
    ToolResult resumed = runTool({"fetch", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x", file,
                                  "--resume", "--proxy", "direct"});
    EXPECT_EQ(resumed.status, 1);
    EXPECT_FALSE(fileExists(file)) << "a file created for a resumption that received nothing is removed";
}

}  // namespace
