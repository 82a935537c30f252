// What quorin-tool fetch asks for, beside curl: redirects followed as curl -L follows them (the
// same targets and Host lines), the limits on them, URLs refused before anything is connected, the
// time-out, and the online check that a peer on this machine never needs. The peers are scripted
// servers and nginx on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>

#include "tests/http/nginx_fixture.h"
#include "tests/http/test_authority.h"
#include "tests/support/scripted_server.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

// The request line and the Host line of a request.
std::string lineAndHost(const std::string& request) {
    std::string line = request.substr(0, request.find("\r\n"));
    size_t host = request.find("\r\nHost: ");
    std::string hostLine = host == std::string::npos ? "(no Host)" : request.substr(host + 2, request.find("\r\n", host + 2) - host - 2);
    return line + " | " + hostLine;
}

std::string answer(int status, const std::string& reason, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

Script serve(const std::string& reply) { return {expectUntil("\r\n\r\n"), sendBytes(reply), closeConnection()}; }

std::string urlOf(const ScriptedServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

bool haveCurl() { return runShell("curl --version >/dev/null").status == 0; }

// Each case: a redirect with its Location, then the page it leads to, from the same server for a
// relative Location and from a second one for an absolute one. The tool and curl -L each get the
// same answers; both must ask for the same target with the same Host line (with the port, as
// neither server listens on 80).
TEST(FetchRedirects, FollowedAsCurlFollowsThem) {
    if (!haveCurl()) GTEST_SKIP() << "curl is not installed";
    struct Case {
        int status;
        const char* reason;
        const char* path;
        std::string location;  // "OTHER" stands for 127.0.0.1:port of the second server
    } cases[] = {
        {301, "Moved Permanently", "/a/b/c", "d"},
        {302, "Found", "/a/b/c?q=1", "../x?y=1"},
        {303, "See Other", "/a/b", "?z"},
        {307, "Temporary Redirect", "/a", "//OTHER/abs/path"},
        {308, "Permanent Redirect", "/a", "http://OTHER/full#fragment"},
        {301, "Moved Permanently", "/a/b", "/c/./d/../e"},
        {302, "Found", "/a/b/", "./"},
    };
    TemporaryDirectory work("quorin-tool-redirects");
    for (const Case& c : cases) {
        bool elsewhere = c.location.find("OTHER") != std::string::npos;
        std::string page = answer(200, "OK", "", "the page");
        ScriptedServer other(elsewhere ? std::vector<Script>{serve(page), serve(page)} : std::vector<Script>{});
        std::string location = c.location;
        if (elsewhere) location.replace(location.find("OTHER"), 5, "127.0.0.1:" + std::to_string(other.port()));
        Script redirect = serve(answer(c.status, c.reason, "Location: " + location + "\r\n", "moved"));
        ScriptedServer first(elsewhere ? std::vector<Script>{redirect, redirect}
                                       : std::vector<Script>{redirect, serve(page), redirect, serve(page)});
        std::string url = urlOf(first, c.path);
        std::string file = work.path() + "/page";

        ToolResult ours = runTool({"fetch", url, file, "--proxy", "direct"});
        EXPECT_EQ(ours.status, 0) << c.location << "\n" << ours.err;
        EXPECT_EQ(fileContent(file), "the page") << c.location;
        ToolResult theirs = runShell("curl -s -L -o /dev/null '" + url + "'");
        EXPECT_EQ(theirs.status, 0) << theirs.out;
        ASSERT_TRUE(first.wait()) << c.location;
        ASSERT_TRUE(other.wait()) << c.location;

        const ScriptedServer& pages = elsewhere ? other : first;
        size_t ourPage = elsewhere ? 0 : 1, theirPage = elsewhere ? 1 : 3;
        EXPECT_EQ(lineAndHost(first.received(0)), lineAndHost(first.received(elsewhere ? 1 : 2))) << "first hop";
        EXPECT_EQ(lineAndHost(pages.received(ourPage)), lineAndHost(pages.received(theirPage))) << c.location;
        std::string target = pages.received(ourPage);
        target = "http://" + target.substr(target.find("\r\nHost: ") + 8, target.find("\r\n", target.find("\r\nHost: ") + 2) -
                                                                               target.find("\r\nHost: ") - 8) +
                 target.substr(4, target.find(" HTTP/") - 4);
        EXPECT_TRUE(contains(ours.err, std::string("quorin-tool fetch: HTTP ") + std::to_string(c.status) + " " +
                                           c.reason + ": following " + target + "\n"))
            << ours.err;
    }
}

// nginx answers a directory without its slash with a 301 to the directory.
TEST(FetchRedirects, NginxsDirectoryRedirectAndTheLocationWithoutFollowing) {
    TemporaryDirectory root("quorin-tool-redirect-www");
    root.writeFile("sub/index.html", "<p>index</p>\n");
    std::string problem;
    std::unique_ptr<NginxServer> nginx = NginxServer::start(root.path(), &problem);
    if (!nginx) {
        if (problem.rfind("not installed", 0) == 0) GTEST_SKIP() << problem;
        FAIL() << problem;
    }
    TemporaryDirectory work("quorin-tool-redirect-nginx");
    std::string base = "http://127.0.0.1:" + std::to_string(nginx->port());
    std::string file = work.path() + "/index.html";
    ToolResult followed = runTool({"fetch", base + "/sub", file, "--proxy", "direct"});
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_EQ(fileContent(file), "<p>index</p>\n");
    EXPECT_TRUE(contains(followed.err, "HTTP 301 Moved Permanently: following " + base + "/sub/\n")) << followed.err;

    std::string other = work.path() + "/not.html";
    ToolResult shown = runTool({"fetch", base + "/sub", other, "--proxy", "direct", "--max-redirects", "0"});
    EXPECT_EQ(shown.status, 1);
    EXPECT_FALSE(fileExists(other));
    EXPECT_TRUE(contains(shown.err, "not followed (--max-redirects 0)")) << shown.err;
    ToolResult toOutput = runTool({"fetch", base + "/sub", "-", "--proxy", "direct", "--max-redirects", "0"});
    EXPECT_EQ(toOutput.status, 1);
    EXPECT_EQ(toOutput.out, "") << "standard output is the body's";
    if (haveCurl()) {
        ToolResult curl = runShell("curl -s -o /dev/null -w '%{redirect_url}\\n' " + base + "/sub");
        EXPECT_EQ(shown.out, curl.out) << "the Location as curl resolves it";
    } else {
        EXPECT_EQ(shown.out, base + "/sub/\n");
    }
}

TEST(FetchRedirects, LimitsAndRefusals) {
    TemporaryDirectory work("quorin-tool-redirect-limits");
    std::string file = work.path() + "/never";
    struct Case {
        const char* what;
        std::string location;
        std::vector<std::string> options;
        std::string err;
        size_t requests;  // that reach the server
    } cases[] = {
        {"more hops than allowed", "/again", {"--max-redirects", "2"}, "more than 2 redirects (--max-redirects N allows more)", 3},
        {"credentials in the Location are not shown", "http://user:secret@127.0.0.1:9/x", {},
         "to http://***@127.0.0.1:9/x is not followed: the URL holds credentials", 1},
        {"another scheme", "ftp://127.0.0.1/x", {}, "only http and https URLs can be fetched", 1},
        {"a port out of range", "http://127.0.0.1:70000/x", {}, "the port 70000 is outside 1 to 65535", 1},
    };
    for (const Case& c : cases) {
        Script redirect = serve(answer(302, "Found", "Location: " + c.location + "\r\n", ""));
        ScriptedServer server(std::vector<Script>(c.requests, redirect));
        std::vector<std::string> words = {"fetch", urlOf(server, "/start"), file, "--proxy", "direct"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        ToolResult result = runTool(words);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_TRUE(contains(result.err, c.err)) << c.what << "\n" << result.err;
        EXPECT_FALSE(contains(result.err, "secret")) << c.what;
        EXPECT_TRUE(contains(result.err, file + " not written")) << c.what << "\n" << result.err;
        EXPECT_FALSE(fileExists(file)) << c.what;
        EXPECT_FALSE(fileExists(file + "~")) << c.what;
        EXPECT_TRUE(server.wait()) << c.what;
        EXPECT_EQ(server.accepted(), c.requests) << c.what;
    }
    ScriptedServer bare(serve(answer(302, "Found", "", "")));
    ToolResult noLocation = runTool({"fetch", urlOf(bare, "/"), file, "--proxy", "direct"});
    EXPECT_EQ(noLocation.status, 1);
    EXPECT_TRUE(contains(noLocation.err, "HTTP 302 Found; " + file + " not written")) << noLocation.err;
}

// openssl's s_server as a web server over TLS whose files hold whole answers, head included: the
// one peer here that can answer https with a redirect to plain http.
class AnswersOverTls : public LoopbackPeer {
public:
    static std::unique_ptr<AnswersOverTls> start(const std::string& root, const ServerCertificate& certificate,
                                                 std::string* problem) {
        std::string openssl = findProgram("openssl");
        if (openssl.empty()) {
            *problem = "not installed: openssl";
            return nullptr;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::unique_ptr<AnswersOverTls> server(new AnswersOverTls);
            server->directory_.reset(new TemporaryDirectory("quorin-openssl"));
            server->port_ = unusedLoopbackPort();
            std::string output = server->directory_->path() + "/openssl.out";
            server->logFiles_ = {output};
            std::string command = "cd '" + root + "' && exec '" + openssl + "' s_server -quiet -HTTP -accept 127.0.0.1:" +
                                  std::to_string(server->port_) + " -cert '" + certificate.certificate + "' -key '" +
                                  certificate.key + "'";
            if (server->launch({"/bin/sh", "-c", command}, output, problem)) return server;
        }
        return nullptr;
    }
};

// https goes through WinINet, which hands every redirect to the tool: nginx's directory redirect
// over TLS is followed, and a redirect from https to plain http is refused before anything is sent
// in plain text.
TEST(FetchRedirects, OverHttpsNeverToPlainHttp) {
    std::string problem;
    std::unique_ptr<TestAuthority> authority = TestAuthority::make(&problem);
    if (!authority) GTEST_SKIP() << problem;
    TemporaryDirectory root("quorin-tool-redirect-tls");
    root.writeFile("sub/index.html", "<p>secure index</p>\n");
    ScriptedServer plain(std::vector<Script>{});
    root.writeFile("down", "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(plain.port()) +
                               "/x\r\nContent-Length: 0\r\n\r\n");
    std::unique_ptr<NginxServer> nginx =
        NginxServer::start(root.path(), &problem, authority->loopback().certificate, authority->loopback().key);
    if (!nginx) {
        if (problem.rfind("not installed", 0) == 0) GTEST_SKIP() << problem;
        FAIL() << problem;
    }
    std::unique_ptr<AnswersOverTls> answers = AnswersOverTls::start(root.path(), authority->loopback(), &problem);
    ASSERT_TRUE(answers) << problem;

    TemporaryDirectory work("quorin-tool-redirect-tls-out");
    ToolRun run;
    run.environment = {"QUORIN_CA_FILE=" + authority->caFile()};
    run.words = {"fetch", "https://127.0.0.1:" + std::to_string(nginx->port()) + "/sub", work.path() + "/index.html"};
    ToolResult followed = runTool(run);
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_EQ(fileContent(work.path() + "/index.html"), "<p>secure index</p>\n");
    EXPECT_TRUE(contains(followed.err, "HTTP 301 Moved Permanently: following https://127.0.0.1:" +
                                           std::to_string(nginx->port()) + "/sub/\n"))
        << followed.err;

    std::string file = work.writeFile("kept", "the old content");
    run.words = {"fetch", "https://127.0.0.1:" + std::to_string(answers->port()) + "/down", file};
    ToolResult refused = runTool(run);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_TRUE(contains(refused.err, "HTTP 302 Found to http://127.0.0.1:" + std::to_string(plain.port()) +
                                          "/x is not followed: it would leave https for plain http; " + file +
                                          " not written"))
        << refused.err;
    EXPECT_FALSE(contains(refused.err, "following")) << refused.err;
    EXPECT_EQ(fileContent(file), "the old content");
    EXPECT_FALSE(fileExists(file + "~"));
    EXPECT_EQ(plain.accepted(), 0u) << "nothing went out in plain text";
}

// Through WinINet the tool walks the redirects itself as well: each hop on standard error, each a
// request of its own with WinINet's Host line for its server (port included) and none of the
// tool's; --max-redirects 0 shows the Location.
TEST(FetchRedirects, ThroughWinInetTheToolFollowsEachHop) {
    TemporaryDirectory work("quorin-tool-redirect-wininet");
    ScriptedServer other(serve(answer(200, "OK", "", "the page")));
    std::string otherHost = "127.0.0.1:" + std::to_string(other.port());
    Script moved = serve(answer(301, "Moved Permanently", "Location: http://" + otherHost + "/b\r\n", ""));
    ScriptedServer first(std::vector<Script>{moved, moved});
    std::string file = work.path() + "/page";
    ToolResult result = runTool({"fetch", urlOf(first, "/a"), file, "--proxy", "wininet"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fileContent(file), "the page");
    EXPECT_TRUE(contains(result.err, "quorin-tool fetch: HTTP 301 Moved Permanently: following http://" + otherHost +
                                         "/b\n"))
        << result.err;
    ASSERT_TRUE(other.wait());
    EXPECT_EQ(lineAndHost(first.received(0)), "GET /a HTTP/1.1 | Host: 127.0.0.1:" + std::to_string(first.port()));
    EXPECT_EQ(lineAndHost(other.received()), "GET /b HTTP/1.1 | Host: " + otherHost);
    for (const std::string& request : {first.received(0), other.received()}) {
        EXPECT_EQ(request.find("Host:"), request.rfind("Host:")) << request;
    }

    ToolResult shown = runTool({"fetch", urlOf(first, "/a"), work.path() + "/not", "--proxy", "wininet",
                                "--max-redirects", "0"});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.out, "http://" + otherHost + "/b\n");
    EXPECT_FALSE(fileExists(work.path() + "/not"));
    EXPECT_EQ(other.accepted(), 1u);
}

// Each hop asks for the same thing: the rest of the file, or only what is newer.
TEST(FetchRedirects, ResumeAndIfModifiedSinceKeepTheirMeaningAcrossHops) {
    TemporaryDirectory work("quorin-tool-redirect-modes");
    std::string file = work.writeFile("f.bin", "0123");
    std::string moved = answer(307, "Temporary Redirect", "Location: /there\r\n", "");
    ScriptedServer resume(std::vector<Script>{
        serve(moved),
        serve("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 4-9/10\r\nContent-Length: 6\r\n\r\n456789")});
    ToolResult resumed = runTool({"fetch", urlOf(resume, "/here"), file, "--resume", "--proxy", "direct"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(fileContent(file), "0123456789");
    ASSERT_TRUE(resume.wait());
    for (size_t hop : {0u, 1u}) {
        EXPECT_TRUE(contains(resume.received(hop), "\r\nRange: bytes=4-\r\n")) << resume.received(hop);
    }
    EXPECT_TRUE(contains(resume.received(1), "GET /there HTTP/1.1\r\n"));

    ScriptedServer since(std::vector<Script>{serve(moved), serve("HTTP/1.1 304 Not Modified\r\n\r\n")});
    ToolResult unchanged = runTool({"fetch", urlOf(since, "/here"), file, "--if-modified-since",
                                    "Mon, 28 May 2001 09:03:07 GMT", "--proxy", "direct"});
    EXPECT_EQ(unchanged.status, 3) << unchanged.err;
    EXPECT_EQ(fileContent(file), "0123456789");
    ASSERT_TRUE(since.wait());
    for (size_t hop : {0u, 1u}) {
        EXPECT_TRUE(contains(since.received(hop), "\r\nIf-Modified-Since: Mon, 28 May 2001 09:03:07 GMT\r\n"))
            << since.received(hop);
    }
}

// Each URL is refused with its reason before anything is looked up or connected: the one naming
// the listening server is never connected to.
TEST(FetchUrls, CheckedBeforeAnythingIsConnected) {
    ScriptedServer server(std::vector<Script>{});
    std::string port = std::to_string(server.port());
    TemporaryDirectory work("quorin-tool-urls");
    std::string file = work.path() + "/never";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://user:secret@127.0.0.1:" + port + "/", "the URL holds credentials (user:password@)"},
        {"http://127.0.0.1:99999/", "the port 99999 is outside 1 to 65535"},
        {"http://127.0.0.1:0/", "the port 0 is outside 1 to 65535"},
        {"http://127.0.0.1:80x/", "the port '80x' is no number"},
        {"http://[::1/", "has no closing ']'"},
        {"[", "has no closing ']'"},
        {"", "the URL is empty"},
        {"--help", "'--help' is no host name"},
        {"http:///x", "the URL names no host"},
        {"http://1.2.3/", "'1.2.3' is no IPv4 address"},
        {"http://256.1.1.1/", "'256.1.1.1' is no IPv4 address"},
        {"http://a..b/", "'a..b' is no host name"},
        {"http://-a.example/", "'-a.example' is no host name"},
        {"http://caf\xC3\xA9.example/", "no ASCII host name"},
        {"ftp://127.0.0.1/", "only http and https URLs can be fetched"},
        {"mailto:someone@example.org", "only http and https URLs can be fetched"},
        {"http:/127.0.0.1/", "is no URL"},
        {"http://127.0.0.1/a\tb", "the URL holds a control character"},
    };
    for (const auto& c : cases) {
        ToolResult result = runTool({"fetch", "--", c.first, file});
        EXPECT_EQ(result.status, 2) << c.first;
        EXPECT_EQ(result.err.rfind("quorin-tool fetch: ", 0), 0u) << result.err;
        EXPECT_TRUE(contains(result.err.substr(0, result.err.find('\n')), c.second)) << c.first << "\n" << result.err;
        EXPECT_FALSE(contains(result.err, "secret")) << c.first;
        EXPECT_FALSE(contains(result.err, "error 0x")) << "nothing reached the library: " << result.err;
    }
    EXPECT_EQ(server.accepted(), 0u);
    EXPECT_FALSE(fileExists(file));
    for (const char* proxy : {"http://user@127.0.0.1:8080", "socks4://[::1]:1080", "http://-x:1", "http://1.2.3:80"}) {
        EXPECT_EQ(runTool({"fetch", "http://127.0.0.1:9/", file, "--proxy", proxy}).status, 2) << proxy;
    }
}

// A scheme-less URL is http, the fragment is not sent, and a space in the path is encoded.
TEST(FetchUrls, WhatIsSentForAUrl) {
    TemporaryDirectory work("quorin-tool-url-sent");
    ScriptedServer server(std::vector<Script>{serve(answer(200, "OK", "", "x")), serve(answer(200, "OK", "", "y"))});
    std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(runTool({"fetch", hostPort + "/a b?q#frag", work.path() + "/x", "--proxy", "direct"}).status, 0);
    EXPECT_EQ(runTool({"fetch", "HTTP://" + hostPort, work.path() + "/y", "--proxy", "direct"}).status, 0);
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(lineAndHost(server.received(0)), "GET /a%20b?q HTTP/1.1 | Host: " + hostPort);
    EXPECT_EQ(lineAndHost(server.received(1)), "GET / HTTP/1.1 | Host: " + hostPort);
}

// The time-out ends a fetch from a server that never answers long before the default 60 s (the run
// is killed at 20 s, which would fail the test).
TEST(FetchTimeout, EndsAFetchFromASilentServer) {
    TemporaryDirectory work("quorin-tool-timeout");
    ScriptedServer silent(Script{expectUntil("\r\n\r\n"), neverAnswer(std::chrono::milliseconds(25000))});
    ToolRun run;
    run.words = {"fetch", urlOf(silent, "/"), work.path() + "/f", "--proxy", "direct", "--timeout", "0.5"};
    run.timeoutSeconds = 20;
    ToolResult result = runTool(run);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "quorin-tool: error 0x")) << result.err;
    EXPECT_FALSE(fileExists(work.path() + "/f"));
    for (const char* bad : {"0", "-1", "soon", "3000000"}) {
        EXPECT_EQ(runTool({"fetch", "http://127.0.0.1:9/", work.path() + "/f", "--timeout", bad}).status, 2) << bad;
    }
}

// "EnableAutodial" on: the machine counts as offline when its name resolves to loopback only. A
// URL for this machine needs no dial-up connection; --no-online-check skips the check for others.
TEST(FetchOnlineCheck, LoopbackNeverAsksAndTheCheckCanBeSkipped) {
    TemporaryDirectory work("quorin-tool-online");
    std::string reg = work.writeFile(
        "user.reg",
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
        "\"EnableAutodial\"=dword:00000001\n");
    std::vector<std::string> environment = {"QUORIN_USER_REG=" + reg, "QUORIN_MACHINE_REG=" + work.path() + "/none.reg",
                                            "QUORIN_WINDIR=" + work.path()};
    ScriptedServer server(std::vector<Script>{serve(answer(200, "OK", "", "local")), serve(answer(200, "OK", "", "a")),
                                              serve(answer(200, "OK", "", "b"))});
    ToolRun local;
    local.words = {"fetch", urlOf(server, "/"), work.path() + "/local", "--proxy", "direct"};
    local.environment = environment;
    ToolResult direct = runTool(local);
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(fileContent(work.path() + "/local"), "local");

    // Another machine's URL through an HTTP proxy on loopback (the scripted server answers it).
    ToolRun remote = local;
    remote.words = {"fetch", "http://192.0.2.1/x", work.path() + "/remote", "--proxy",
                    "http://127.0.0.1:" + std::to_string(server.port())};
    ToolResult asked = runTool(remote);
    if (asked.status != 0) {
        EXPECT_TRUE(contains(asked.err, "Cannot connect when not dialed into the Internet")) << asked.err;
    }
    remote.words.push_back("--no-online-check");
    ToolResult skipped = runTool(remote);
    EXPECT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_TRUE(fileExists(work.path() + "/remote"));
}

}  // namespace
