// quorin-tool fetch along redirects that change the transport, beside curl -L: a chain from plain
// http up to https (a scripted server on 127.0.0.1, then nginx with TLS) with its limits, the modes
// that must hold across the upgrade, and IPv6 literals, which only WinINet takes. The IPv6 address
// used is the IPv4-mapped loopback address: it reaches 127.0.0.1 over an IPv6 socket.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/scripted_server.h"
#include "tests/tools/https_site.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

const char MappedLoopback[] = "[::ffff:127.0.0.1]";

std::string pattern(size_t size) {
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    return bytes;
}

const size_t DataSize = 300000;
const char Index[] = "<p>the end of the chain</p>\n";

std::string redirect(int status, const std::string& reason, const std::string& location) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

Script serve(const std::string& reply) { return {expectUntil("\r\n\r\n"), sendBytes(reply), closeConnection()}; }

bool haveCurl() { return runShell("curl --version >/dev/null").status == 0; }

class FetchHops : public HttpsSiteTest<FetchHops> {
public:
    static const char* siteFolder() { return "quorin-tool-hops-www"; }
    static void writeSite(TemporaryDirectory& site) {
        site.writeFile("sub/index.html", Index);
        site.writeFile("data.bin", pattern(DataSize));
    }

protected:
    void SetUp() override {
        HttpsSiteTest::SetUp();
        if (siteReady()) work.reset(new TemporaryDirectory("quorin-tool-hops"));
    }
    static std::string secure(const std::string& path, const std::string& host = "127.0.0.1") {
        return siteUrl(path, host);
    }
    static std::string plain(const ScriptedServer& server, const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }
    // The tool with the test authority trusted; `environment` (NAME=value) added.
    static ToolResult fetch(std::vector<std::string> words, const std::vector<std::string>& environment = {}) {
        ToolRun run;
        run.words = {"fetch"};
        run.words.insert(run.words.end(), words.begin(), words.end());
        run.environment = {"QUORIN_CA_FILE=" + authority->caFile()};
        run.environment.insert(run.environment.end(), environment.begin(), environment.end());
        return runTool(run);
    }
    // The stored connection setting `mode` ("W": WinINet, "D": direct) and nothing else: no
    // Internet Explorer or Netscape settings, no proxy variables.
    std::vector<std::string> storedSetting(const std::string& mode) const {
        std::vector<std::string> environment = {
            "QUORIN_USER_REG=" + work->writeFile("user.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorin]\r\n"
                                                             "\"ProxySettings\"=\"" + mode + "\"\r\n"),
            "QUORIN_MACHINE_REG=" + work->writeFile("machine.reg", "REGEDIT4\r\n"),
            "QUORIN_WINDIR=" + work->path()};
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                                 "NO_PROXY"}) {
            environment.push_back(std::string(name) + "=");
        }
        return environment;
    }
    // curl -L on the same chain: its exit status, then the number of redirects and the last URL.
    static ToolResult curl(const std::string& url, const std::string& file, unsigned maxRedirects) {
        return runShell("curl -sS -L --max-redirs " + std::to_string(maxRedirects) + " --cacert '" +
                        authority->caFile() + "' -o '" + file + "' -w '%{num_redirects} %{url_effective}' '" + url + "'");
    }

    std::unique_ptr<TemporaryDirectory> work;
};

// http -> https (a new connection, through WinINet) -> https (nginx's directory redirect): each hop
// on standard error; one hop too many leaves the file as it was, as curl stops there too.
TEST_F(FetchHops, UpToHttpsAndOnWithinTheLimitAsCurlFollows) {
    Script up = serve(redirect(302, "Found", secure("/sub")));
    ScriptedServer start(std::vector<Script>(4, up));
    std::string url = plain(start, "/start");
    std::string file = work->writeFile("page.html", "old content");

    ToolResult cut = fetch({url, file, "--max-redirects", "1"});
    EXPECT_EQ(cut.status, 1) << cut.err;
    EXPECT_TRUE(contains(cut.err, "more than 1 redirects (--max-redirects N allows more); " + file + " not written"))
        << cut.err;
    EXPECT_EQ(fileContent(file), "old content");
    EXPECT_FALSE(fileExists(file + "~"));

    ToolResult whole = fetch({url, file, "--max-redirects", "2"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(fileContent(file), Index);
    EXPECT_EQ(whole.err, "quorin-tool fetch: HTTP 302 Found: following " + secure("/sub") +
                             "\nquorin-tool fetch: HTTP 301 Moved Permanently: following " + secure("/sub/") + "\n");
    EXPECT_EQ(whole.out, file + ": " + std::to_string(sizeof Index - 1) + " bytes written (HTTP 200 OK)\n");

    if (haveCurl()) {
        std::string theirs = work->path() + "/curl.html";
        EXPECT_NE(curl(url, theirs, 1).status, 0) << "curl stops after one hop too";
        ToolResult followed = curl(url, theirs, 2);
        EXPECT_EQ(followed.status, 0) << followed.out;
        EXPECT_EQ(followed.out, "2 " + secure("/sub/"));
        EXPECT_EQ(fileContent(theirs), fileContent(file));
    }
    ASSERT_TRUE(start.wait());
    EXPECT_TRUE(contains(start.received(0), "\r\nHost: 127.0.0.1:" + std::to_string(start.port()) + "\r\n"));
}

// --max-redirects 0 on https shows the Location, as it does on plain http.
TEST_F(FetchHops, TheLocationOfAnHttpsRedirectWithoutFollowing) {
    std::string file = work->path() + "/never";
    ToolResult shown = fetch({secure("/sub"), file, "--max-redirects", "0"});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.out, secure("/sub/") + "\n");
    EXPECT_TRUE(contains(shown.err, "HTTP 301 Moved Permanently to " + secure("/sub/") +
                                        ", not followed (--max-redirects 0); " + file + " not written"))
        << shown.err;
    EXPECT_FALSE(fileExists(file));
}

// The hop up to https asks for the same as the first request: the rest of the file, or only what
// is newer than the given time.
TEST_F(FetchHops, ResumeAndIfModifiedSinceAcrossTheUpgrade) {
    Script up = serve(redirect(307, "Temporary Redirect", secure("/data.bin")));
    ScriptedServer start(std::vector<Script>(2, up));
    std::string whole = pattern(DataSize);
    std::string file = work->writeFile("data.bin", whole.substr(0, 100000));
    ToolResult resumed = fetch({plain(start, "/data.bin"), file, "--resume"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(fileContent(file) == whole);
    EXPECT_TRUE(contains(resumed.out, "200000 bytes written after the 100000 it held (HTTP 206 Partial Content)"))
        << resumed.out;

    ToolResult stamp = runShell("date -u -R -r '" + files->path() + "/data.bin' | tr -d '\\n'");
    ASSERT_EQ(stamp.status, 0);
    ToolResult unchanged = fetch({plain(start, "/data.bin"), file, "--if-modified-since", stamp.out});
    EXPECT_EQ(unchanged.status, 3) << unchanged.err;
    EXPECT_TRUE(fileContent(file) == whole);
    ASSERT_TRUE(start.wait());
    EXPECT_TRUE(contains(start.received(0), "\r\nRange: bytes=100000-\r\n")) << start.received(0);
    std::string since = stamp.out.substr(0, stamp.out.rfind(' ')) + " GMT";  // date -R writes +0000
    EXPECT_TRUE(contains(start.received(1), "\r\nIf-Modified-Since: " + since + "\r\n")) << start.received(1);
}

// An IPv6 literal goes through WinINet (https, --proxy wininet, auto when the stored setting names
// WinINet) and is refused with its reason on the socket transports before anything is connected.
TEST_F(FetchHops, AnIpv6LiteralGoesThroughWinInetOnEveryRoute) {
    std::string file = work->path() + "/six.bin";
    ToolResult secured = fetch({secure("/data.bin", MappedLoopback), file});
    ASSERT_EQ(secured.status, 0) << secured.err;
    EXPECT_TRUE(fileContent(file) == pattern(DataSize));

    Script six = serve("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nsix");
    ScriptedServer server(std::vector<Script>(5, six));
    std::string port = std::to_string(server.port());
    std::string url = std::string("http://") + MappedLoopback + ":" + port + "/six";
    const std::string origin = std::string("GET /six HTTP/1.1\r\nHost: ") + MappedLoopback + ":" + port + "\r\n";
    // The socket transports cannot reach an IPv6 address, so every route takes WinINet: without a
    // proxy for "direct", through the proxy for an HTTP proxy (the scripted server plays it here).
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> stored;
        std::string requestLine;
    } routes[] = {
        {"--proxy wininet", {"--proxy", "wininet"}, {}, origin},
        {"stored W", {}, storedSetting("W"), origin},
        {"stored D", {}, storedSetting("D"), origin},
        {"--proxy direct", {"--proxy", "direct"}, {}, origin},
        {"--proxy http", {"--proxy", "http://127.0.0.1:" + port}, {},
         std::string("GET http://") + MappedLoopback + ":" + port + "/six HTTP/1.1\r\n"},
    };
    size_t served = 0;
    for (const auto& route : routes) {
        std::string target = work->path() + "/" + std::to_string(served) + ".bin";
        std::vector<std::string> words = {url, target};
        words.insert(words.end(), route.options.begin(), route.options.end());
        ToolResult result = fetch(words, route.stored);
        ASSERT_EQ(result.status, 0) << route.what << ": " << result.err;
        EXPECT_EQ(fileContent(target), "six") << route.what;
        ASSERT_TRUE(server.waitUntilPlayed(served, 1)) << route.what;
        EXPECT_TRUE(contains(server.received(served), route.requestLine)) << route.what << ": " << server.received(served);
        ++served;
    }
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.accepted(), sizeof routes / sizeof *routes);

    ToolResult shown = runTool({"url", url});
    EXPECT_EQ(shown.status, 0);
    EXPECT_TRUE(contains(shown.out, std::string("host       ") + MappedLoopback + "\nport       " + port + "\n"))
        << shown.out;
}

}  // namespace
