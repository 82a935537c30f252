// The POSIX WinINet over libcurl, called as a program calls WinINet, against scripted loopback
// servers: what HttpQueryInfoA answers and how it asks for a larger buffer, redirects as WinINet
// follows them by default, the proxy list and its default bypass, time-outs, a body cut short,
// streamed request bodies, the handle tree and the error texts of the module.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "quorin/http/wininet_binding.h"
#include "quorin/platform/posix/posix.h"
#include "tests/platform/environment.h"
#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorin {
namespace {

using namespace fixtures;
using std::chrono::milliseconds;

// The header section ends at the blank line and the body is exactly the 5 bytes Content-Length
// announces. X-Twice appears twice so that queries by index have something to step through.
const char Hello[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Twice: one\r\nX-Twice: two\r\n\r\nhello";

// An internet, a connection and a request handle, closed from the top when the test ends.
struct Handles {
    HINTERNET internet = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;

    // Opens the three levels in order, since each call needs the handle of the level above. No
    // result is checked here, so a test sees a failed step at its first use of the handle. The
    // defaults make a plain GET of "/" on loopback without a proxy.
    Handles(uint16_t port, const char* method = "GET", const char* path = "/", DWORD flags = 0,
            DWORD access = INTERNET_OPEN_TYPE_DIRECT, const char* proxy = nullptr, const char* bypass = nullptr,
            const char* server = "127.0.0.1") {
        internet = winInetApi.internetOpenA("Quorin/2.0", access, proxy, bypass, 0);
        connection = winInetApi.internetConnectA(internet, server, port, nullptr, nullptr,
                                                 INTERNET_SERVICE_HTTP, 0, 0);
        request = winInetApi.httpOpenRequestA(connection, method, path, nullptr, nullptr, nullptr, flags, 0);
    }
    ~Handles() {
        // Closing the top handle is enough, because the connection and the request hang below it
        // and go with it.
        if (internet) winInetApi.internetCloseHandle(internet);
    }
    // Sends the whole request in one call. Empty headers or body go out as a null pointer with
    // length 0. The return value covers the exchange only, so a 401 or a 302 that is handed back
    // still counts as true.
    bool send(const std::string& headers = "", const std::string& body = "") {
        return winInetApi.httpSendRequestA(request, headers.empty() ? nullptr : headers.c_str(),
                                           static_cast<DWORD>(headers.size()),
                                           body.empty() ? nullptr : const_cast<char*>(body.data()),
                                           static_cast<DWORD>(body.size())) != FALSE;
    }
    // Reads to the end in pieces of at most 3 bytes, so "hello" needs at least two reads. The loop
    // stops on a failed read as well as on a read of 0 bytes and cannot tell them apart; a test
    // that cares about the difference runs its own loop.
    std::string body() {
        std::string all;
        char piece[3];
        DWORD count = 0;
        while (winInetApi.internetReadFile(request, piece, sizeof piece, &count) && count > 0) all.append(piece, count);
        return all;
    }
    // Asks for the status as a number, which fills a DWORD instead of writing text. A failed query
    // is reported as a test failure and the result is then 0 unless the call wrote something.
    DWORD status() {
        DWORD value = 0, size = sizeof value;
        EXPECT_TRUE(winInetApi.httpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &value, &size,
                                              nullptr));
        return value;
    }
};

// Every test here goes through the function table in winInetApi. Skipping in SetUp keeps the test
// body from running when the table is not available.
class WinInetProvider : public ::testing::Test {
protected:
    void SetUp() override {
        if (!winInetApi.available()) GTEST_SKIP() << "WinINet is not available";
    }
};

TEST_F(WinInetProvider, QueriesAnswerAsWinInetDoesAndAskForRoomWhenShort) {
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes(Hello), closeConnection()});
    Handles h(server.port());
    char buffer[256];
    DWORD size = sizeof buffer;
    // The handle exists but no response belongs to it yet, so the query fails on the state of the
    // handle and not on the buffer.
    EXPECT_FALSE(winInetApi.httpQueryInfoA(h.request, HTTP_QUERY_STATUS_TEXT, buffer, &size, nullptr));
    EXPECT_EQ(GetLastError(), 12019u) << "nothing to query before the request is sent";
    ASSERT_TRUE(h.send());
    EXPECT_EQ(h.status(), 200u);

    // Raw headers: every line with its NUL, then one more; a short buffer learns the size needed.
    const std::string raw("HTTP/1.1 200 OK\0Content-Length: 5\0X-Twice: one\0X-Twice: two\0\0", 61);
    // The block is 16 + 18 + 13 + 13 bytes for the four lines with their NULs, plus 1 for the
    // closing NUL, 61 in all. The offers are 0, 10 and 60, so even one byte too few is refused,
    // and each refusal overwrites size with 61.
    for (DWORD offered : {DWORD(0), DWORD(10), DWORD(raw.size() - 1)}) {
        size = offered;
        EXPECT_FALSE(winInetApi.httpQueryInfoA(h.request, HTTP_QUERY_RAW_HEADERS, offered ? buffer : nullptr, &size,
                                               nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(size, raw.size()) << offered;
    }
    size = static_cast<DWORD>(raw.size());
    ASSERT_TRUE(winInetApi.httpQueryInfoA(h.request, HTTP_QUERY_RAW_HEADERS, buffer, &size, nullptr));
    EXPECT_EQ(std::string(buffer, raw.size()), raw);
    // On success size no longer counts the closing NUL: 61 bytes were needed, 60 are reported. On
    // failure it is the room needed, so the two meanings differ by one.
    EXPECT_EQ(size, raw.size() - 1);

    struct Case {
        DWORD level;
        const char* text;
    } texts[] = {{HTTP_QUERY_STATUS_TEXT, "OK"}, {18, "HTTP/1.1"}, {HTTP_QUERY_STATUS_CODE, "200"}, {5, "5"}};
    // Each answer is text with a NUL behind it, and size is its length without that NUL. It must
    // be set again for each turn, as the call before left the length of its own answer there.
    for (const Case& c : texts) {
        size = sizeof buffer;
        ASSERT_TRUE(winInetApi.httpQueryInfoA(h.request, c.level, buffer, &size, nullptr)) << c.level;
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(size, strlen(c.text));
    }
    // A header that comes twice, by index; then no more.
    DWORD index = 0;
    std::vector<std::string> values;
    // The buffer carries the header's name in and its value out, so the name is copied in afresh
    // each turn. The loop never changes index itself: the call moves it on, giving "one", then
    // "two", and then a failure that ends the loop.
    for (;;) {
        strcpy(buffer, "x-twice");
        size = sizeof buffer;
        if (!winInetApi.httpQueryInfoA(h.request, 65535, buffer, &size, &index)) break;
        values.push_back(buffer);
    }
    // Running out of further values is reported as a header not found, the same way as one that
    // was never there.
    EXPECT_EQ(GetLastError(), 12150u);
    EXPECT_EQ(values, (std::vector<std::string>{"one", "two"}));
    DWORD length = 0;
    // A numeric answer takes 4 bytes, so an offer of 2 fails and size comes back as the 4 that are
    // needed.
    size = 2;
    EXPECT_FALSE(winInetApi.httpQueryInfoA(h.request, 5 | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr));
    EXPECT_EQ(size, 4u);
    // None of the queries, failed or not, has used up any of the body.
    EXPECT_EQ(h.body(), "hello");
}

TEST_F(WinInetProvider, RedirectsAreFollowedAsWinInetFollowsThem) {
    // One script serves one connection. The first takes the head and the 4 bytes "data", answers
    // 303 and closes, so the redirected request has to arrive on a second connection.
    ScriptedServer server({Script{expectUntil("\r\n\r\n"), expectBytes(4),
                                  sendBytes("HTTP/1.1 303 See Other\r\nLocation: /next?a=1\r\nContent-Length: 3\r\n\r\nold"),
                                  closeConnection()},
                           Script{expectUntil("\r\n\r\n"), sendBytes(Hello), closeConnection()}});
    Handles h(server.port(), "POST", "/form");
    ASSERT_TRUE(h.send("Content-Type: text/plain\r\n", "data"));
    // Status and body are those of the last response. The "old" that came with the 303 must not
    // show up in what the program reads.
    EXPECT_EQ(h.status(), 200u);
    EXPECT_EQ(h.body(), "hello");
    ASSERT_TRUE(server.wait());
    // rfind with position 0 only matches at the very start, so a result of 0 means the received
    // bytes begin with this request line.
    EXPECT_EQ(server.received(0).rfind("POST /form HTTP/1.1\r\n", 0), 0u) << server.received(0);
    // 303 turns the POST into a GET without the body.
    std::string second = server.received(1);
    EXPECT_EQ(second.rfind("GET /next?a=1 HTTP/1.1\r\n", 0), 0u) << second;
    EXPECT_EQ(second.find("Content-Length"), std::string::npos) << second;
}

TEST_F(WinInetProvider, CredentialsStayWithTheirServer) {
    const std::string challenge = "HTTP/1.1 401 Who\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
    ScriptedServer elsewhere(Script{expectUntil("\r\n\r\n"), sendBytes(challenge), closeConnection()});
    // The first server challenges and then waits for another head on the same connection, which is
    // the request repeated with credentials. Only then does it redirect, to a host with another
    // name and another port.
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes(challenge), expectUntil("\r\n\r\n"),
                                 sendBytes("HTTP/1.1 302 Found\r\nLocation: http://localhost:" +
                                           std::to_string(elsewhere.port()) + "/next\r\nContent-Length: 0\r\n\r\n"),
                                 closeConnection()});
    HINTERNET internet = winInetApi.internetOpenA("Quorin/2.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = winInetApi.internetConnectA(internet, "127.0.0.1", server.port(), "user", "secret",
                                                       INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = winInetApi.httpOpenRequestA(connection, "GET", "/private", nullptr, nullptr, nullptr, 0, 0);
    // A 401 is an answer and not a failure of the call, so sending succeeds and the refusal shows
    // only in the status.
    ASSERT_TRUE(winInetApi.httpSendRequestA(request, nullptr, 0, nullptr, 0));
    DWORD status = 0, size = sizeof status;
    ASSERT_TRUE(winInetApi.httpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                                          nullptr));
    EXPECT_EQ(status, 401u) << "the other host's challenge is the answer";
    winInetApi.internetCloseHandle(internet);
    ASSERT_TRUE(server.wait());
    ASSERT_TRUE(elsewhere.wait());
    // The value is the base64 form of "user:secret", the name and password given to
    // internetConnectA.
    EXPECT_NE(server.received().find("\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos)
        << server.received();
    EXPECT_EQ(elsewhere.received().rfind("GET /next HTTP/1.1\r\n", 0), 0u) << elsewhere.received();
    // The second server sent a challenge too, yet its one request carries no credentials: they
    // belong to the host named in internetConnectA and do not travel with the redirect.
    EXPECT_EQ(elsewhere.received().find("Authorization"), std::string::npos) << elsewhere.received();
}

TEST_F(WinInetProvider, RedirectLimitsAndTheFlagThatTurnsThemOff) {
    std::string loop = "HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n";
    // Seven scripts cover both halves of the test: six connections for the request that runs into
    // the limit and one for the request that does not follow redirects.
    std::vector<Script> scripts(7, Script{expectUntil("\r\n\r\n"), sendBytes(loop), closeConnection()});
    ScriptedServer server(scripts);
    {
        Handles h(server.port());
        EXPECT_FALSE(h.send());
        EXPECT_EQ(GetLastError(), 12156u);  // ERROR_HTTP_REDIRECT_FAILED after five
        // The first request plus five followed redirects make 6 connections. The sixth 302 would
        // need one more step and fails the send instead.
        EXPECT_EQ(server.accepted(), 6u);
    }
    Handles h(server.port(), "GET", "/", INTERNET_FLAG_NO_AUTO_REDIRECT);
    ASSERT_TRUE(h.send());
    EXPECT_EQ(h.status(), 302u);
    char location[64];
    DWORD size = sizeof location;
    ASSERT_TRUE(winInetApi.httpQueryInfoA(h.request, 33, location, &size, nullptr));  // HTTP_QUERY_LOCATION
    // The length that comes back leaves out the NUL, so the string can be built from it directly.
    EXPECT_EQ(std::string(location, size), "/again");
    EXPECT_EQ(h.body(), "");
    EXPECT_EQ(server.accepted(), 7u) << "the 302 was handed back, not followed";
    // Not followed either where WinINet would refuse to: every redirect comes back as it is.
    for (const char* target : {"https://127.0.0.1:1/", "ftp://127.0.0.1/"}) {
        ScriptedServer elsewhere(Script{expectUntil("\r\n\r\n"),
                                        sendBytes(std::string("HTTP/1.1 301 Moved\r\nLocation: ") + target +
                                                  "\r\nContent-Length: 0\r\n\r\n")});
        // With the flag set the target's scheme does not matter: the send succeeds and Location
        // can be read unchanged, even for schemes that the automatic following below refuses.
        Handles away(elsewhere.port(), "GET", "/", INTERNET_FLAG_NO_AUTO_REDIRECT);
        ASSERT_TRUE(away.send()) << target;
        EXPECT_EQ(away.status(), 301u) << target;
        size = sizeof location;
        ASSERT_TRUE(winInetApi.httpQueryInfoA(away.request, 33, location, &size, nullptr));
        EXPECT_EQ(std::string(location, size), target);
    }
    // Another scheme, or leaving plain http for https, is not followed.
    ScriptedServer other({Script{expectUntil("\r\n\r\n"), sendBytes("HTTP/1.1 301 Moved\r\nLocation: ftp://127.0.0.1/\r\n"
                                                                     "Content-Length: 0\r\n\r\n")},
                          Script{expectUntil("\r\n\r\n"), sendBytes("HTTP/1.1 301 Moved\r\nLocation: https://127.0.0.1/\r\n"
                                                                     "Content-Length: 0\r\n\r\n")}});
    // The scripts of this server are used up in order, so the first send meets the ftp target and
    // the second the https one. The two refusals have different error codes, and a program can use
    // the second to tell a move to https from a redirect that simply failed.
    Handles ftp(other.port());
    EXPECT_FALSE(ftp.send());
    EXPECT_EQ(GetLastError(), 12156u);
    Handles secure(other.port());
    EXPECT_FALSE(secure.send());
    EXPECT_EQ(GetLastError(), 12039u);  // ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR
}

// An IPv6 server name goes into the URL in brackets; the IPv4-mapped loopback address reaches the
// server on 127.0.0.1 over an IPv6 socket.
TEST_F(WinInetProvider, AnIpv6ServerNameIsReached) {
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes(Hello), closeConnection()});
    Handles h(server.port(), "GET", "/six", 0, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, "::ffff:127.0.0.1");
    ASSERT_TRUE(h.send()) << GetLastError();
    EXPECT_EQ(h.status(), 200u);
    EXPECT_EQ(h.body(), "hello");
    ASSERT_TRUE(server.wait());
    // The Host header carries the address in brackets as well; without them the colons of the
    // address could not be told from the one before the port.
    EXPECT_NE(server.received().find("GET /six HTTP/1.1\r\nHost: [::ffff:127.0.0.1]:" + std::to_string(server.port()) +
                                     "\r\n"),
              std::string::npos)
        << server.received();
    // A name in brackets is no server name WinINet takes.
    Handles bracketed(server.port(), "GET", "/", 0, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, "[::ffff:127.0.0.1]");
    EXPECT_FALSE(bracketed.send());
    EXPECT_EQ(GetLastError(), 12007u);  // ERROR_INTERNET_NAME_NOT_RESOLVED
    // Still one connection, from the first request: the bracketed name failed before anything
    // reached the server.
    EXPECT_EQ(server.accepted(), 1u);
}

TEST_F(WinInetProvider, TheProxyListTakesEverythingButLoopbackUnlessTheListSaysSo) {
    ScriptedServer proxy({Script{expectUntil("\r\n\r\n"), sendBytes(Hello), closeConnection()}});
    ScriptedServer web({Script{expectUntil("\r\n\r\n"), sendBytes(Hello), closeConnection()}});
    // The "http=" prefix limits the entry to http URLs, which are the only ones used here.
    std::string list = "http=127.0.0.1:" + std::to_string(proxy.port());
    {
        // WinINet's default bypass: a loopback host goes direct.
        Handles h(web.port(), "GET", "/direct", 0, INTERNET_OPEN_TYPE_PROXY, list.c_str(), nullptr);
        ASSERT_TRUE(h.send());
        EXPECT_EQ(h.body(), "hello");
    }
    EXPECT_EQ(web.accepted(), 1u);
    // The bypass entry "<-loopback>" takes away the default exception, so a loopback target goes
    // to the proxy as well. The target is port 9, where this test runs no server, so the "hello"
    // must have come through the proxy.
    Handles h(9, "GET", "/proxied", 0, INTERNET_OPEN_TYPE_PROXY, list.c_str(), "<-loopback>");
    ASSERT_TRUE(h.send());
    EXPECT_EQ(h.body(), "hello");
    ASSERT_TRUE(proxy.wait());
    // A request to a proxy names the full URL in its first line, where a direct one has only the
    // path. That is how these tests see which way a request went.
    EXPECT_EQ(proxy.received().rfind("GET http://127.0.0.1:9/proxied HTTP/1.1\r\n", 0), 0u) << proxy.received();
}

// The system's settings of these tests: the Internet Settings of the .reg registry, no proxy variable.
class WinInetSystemSettings : public WinInetProvider {
protected:
    void SetUp() override {
        // A skip in the base class returns only from that function, so the loop below still runs
        // even though the test body will not.
        WinInetProvider::SetUp();
        // libcurl reads proxy variables from the environment on its own, and one set on the
        // machine could redirect these requests. The upper-case HTTP_PROXY is not in the list;
        // libcurl does not read that one.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                                 "NO_PROXY"}) {
            environment.set(name, nullptr);
        }
    }
    void TearDown() override {
        // The registry text is set for the whole process, so it is taken back after each test and
        // cannot reach the next one.
        posix::setRegistryText(HKEY_CURRENT_USER, nullptr);
        if (!script.empty()) unlink(script.c_str());
    }
    // Internet Settings with `values`, and an auto-configuration script answering `answer`.
    void useSettings(const std::string& values, const std::string& answer = "") {
        // Without an answer no script is written and AutoConfigURL stays out of the settings. The
        // ASSERT macros in here return from this helper and not from the calling test.
        if (!answer.empty()) {
            // mkstemp replaces the six X characters in place, so the name has to be a writable
            // array and not a string literal.
            char name[] = "/tmp/quorin-wininet-pac-XXXXXX";
            int descriptor = mkstemp(name);
            ASSERT_GE(descriptor, 0);
            std::string text = "function FindProxyForURL(u, h) { return '" + answer + "'; }";
            ASSERT_EQ(write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            close(descriptor);
            // A second call in the same test writes a new script. The old file is removed before
            // its name is overwritten, since TearDown knows only the latest one.
            if (!script.empty()) unlink(script.c_str());
            script = name;
        }
        // Each line in values must bring its own line ending, because the AutoConfigURL line is
        // appended straight behind them.
        std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                           "Internet Settings]\r\n" + values;
        if (!answer.empty()) text += "\"AutoConfigURL\"=\"file://" + script + "\"\r\n";
        ASSERT_TRUE(posix::setRegistryText(HKEY_CURRENT_USER, text.c_str()));
    }
    // One proxy entry in the form a FindProxyForURL script returns; a caller joins several with ";
    // " to give an order of attempts.
    static std::string proxied(uint16_t port) { return "PROXY 127.0.0.1:" + std::to_string(port); }

    quorin::testing::ScopedEnvironment environment;
    std::string script;
};

TEST_F(WinInetSystemSettings, AScriptsEntriesAreTriedInTurnWhenConnectingFails) {
    RefusingPort closed;
    ScriptedServer proxy({Script{expectUntil("\r\n\r\n"), sendBytes(Hello), closeConnection()},
                          Script{expectUntil("\r\n\r\n"), expectBytes(4), sendBytes(Hello), closeConnection()}});
    // The first entry refuses the connection and the second accepts. DIRECT comes last and would
    // lead to port 9, so a "hello" shows that the second entry was used.
    useSettings("", proxied(closed.port()) + "; " + proxied(proxy.port()) + "; DIRECT");
    {
        Handles h(9, "GET", "/failover", 0, INTERNET_OPEN_TYPE_PRECONFIG);
        ASSERT_TRUE(h.send()) << GetLastError();
        EXPECT_EQ(h.body(), "hello");
    }
    // A body goes out once, through the proxy that takes the connection.
    Handles post(9, "POST", "/form", 0, INTERNET_OPEN_TYPE_PRECONFIG);
    ASSERT_TRUE(post.send("", "data")) << GetLastError();
    EXPECT_EQ(post.status(), 200u);
    ASSERT_TRUE(proxy.wait());
    EXPECT_EQ(proxy.received(0).rfind("GET http://127.0.0.1:9/failover HTTP/1.1\r\n", 0), 0u) << proxy.received(0);
    EXPECT_EQ(proxy.received(1).rfind("POST http://127.0.0.1:9/form HTTP/1.1\r\n", 0), 0u) << proxy.received(1);
    // The second script waits for 4 bytes after the head, and the received bytes end with exactly
    // these: the failed attempt at the first entry has not used up the body.
    EXPECT_EQ(proxy.received(1).substr(proxy.received(1).size() - 4), "data");

    // When every entry fails, the request fails with the last one's error.
    useSettings("", proxied(closed.port()) + "; " + proxied(closed.port()));
    Handles none(9, "GET", "/", 0, INTERNET_OPEN_TYPE_PRECONFIG);
    EXPECT_FALSE(none.send());
    // The same code a refused direct connection gives: the server could not be reached. The
    // program does not learn that several proxies were tried.
    EXPECT_EQ(GetLastError(), 12029u);
}

// A listener whose queue is full: a connection to it is never accepted, so connecting times out.
class SilentListener {
public:
    SilentListener() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        ::sockaddr_in address = {};
        // The port stays 0 in the address, so the system picks a free one and getsockname then
        // tells which.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listener_, reinterpret_cast<::sockaddr*>(&address), sizeof address), 0);
        // With a backlog of 0 Linux still queues one finished connection. The filler takes that
        // place and nothing ever calls accept, so the place is never freed and further attempts to
        // connect get no answer.
        EXPECT_EQ(listen(listener_, 0), 0);
        EXPECT_EQ(getsockname(listener_, reinterpret_cast<::sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        filler_ = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(filler_, reinterpret_cast<::sockaddr*>(&address), sizeof address), 0);
    }
    ~SilentListener() {
        // The filler must stay open as long as the listener, for it is what keeps the queue full.
        close(filler_);
        close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    int listener_, filler_;
    uint16_t port_;
};

TEST_F(WinInetSystemSettings, AProxyThatNeverAnswersIsLeftAfterTheConnectTimeOut) {
    SilentListener silent;
    ScriptedServer proxy({Script{expectUntil("\r\n\r\n"), sendBytes(Hello), closeConnection()}});
    useSettings("", proxied(silent.port()) + "; " + proxied(proxy.port()));
    Handles h(9, "GET", "/after-timeout", 0, INTERNET_OPEN_TYPE_PRECONFIG);
    // The limit is set on the request handle before sending. The first proxy uses up its 300 ms
    // without an answer, and that counts as a failed connection, so the next entry gets its turn.
    DWORD timeout = 300;
    ASSERT_TRUE(winInetApi.internetSetOptionA(h.request, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout));
    ASSERT_TRUE(h.send()) << GetLastError();
    EXPECT_EQ(h.body(), "hello");
    ASSERT_TRUE(proxy.wait());
    EXPECT_EQ(proxy.received().rfind("GET http://127.0.0.1:9/after-timeout HTTP/1.1\r\n", 0), 0u) << proxy.received();
}

TEST_F(WinInetSystemSettings, NoAutoProxyTakesTheManualSettingsOnly) {
    ScriptedServer scripted({Script{expectUntil("\r\n\r\n"), sendBytes(Hello), closeConnection()}});
    ScriptedServer manual({Script{expectUntil("\r\n\r\n"), sendBytes(Hello), closeConnection()}});
    // Both kinds of setting are present at once, a manual proxy and a script that names another
    // one. Which server receives a request therefore shows which setting was used.
    useSettings("\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"127.0.0.1:" + std::to_string(manual.port()) +
                    "\"\r\n",
                proxied(scripted.port()));
    // With plain PRECONFIG the script wins over the manual proxy; the variant without auto-proxy
    // ignores the script. Each server has a script for one connection only, so both requests
    // cannot go the same way.
    for (DWORD access : {INTERNET_OPEN_TYPE_PRECONFIG, INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY}) {
        Handles h(9, "GET", access == INTERNET_OPEN_TYPE_PRECONFIG ? "/automatic" : "/manual", 0, access);
        ASSERT_TRUE(h.send()) << access;
        EXPECT_EQ(h.body(), "hello");
    }
    ASSERT_TRUE(scripted.wait());
    ASSERT_TRUE(manual.wait());
    EXPECT_NE(scripted.received().find("/automatic"), std::string::npos) << scripted.received();
    EXPECT_NE(manual.received().find("/manual"), std::string::npos) << manual.received();
}

TEST_F(WinInetSystemSettings, ASessionsOwnScriptReplacesTheSystemsSettings) {
    RefusingPort closed;
    ScriptedServer proxy({Script{expectUntil("\r\n\r\n"), sendBytes(Hello), closeConnection()}});
    // The system's settings point to a port that refuses connections, so the request can only
    // succeed if the session's own script has taken their place.
    useSettings("\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"127.0.0.1:" + std::to_string(closed.port()) +
                "\"\r\n");
    char own[] = "/tmp/quorin-session-pac-XXXXXX";
    int descriptor = mkstemp(own);
    ASSERT_GE(descriptor, 0);
    std::string text = "function FindProxyForURL(u, h) { return '" + proxied(proxy.port()) + "'; }";
    ASSERT_EQ(write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(descriptor);
    // The option list holds a pointer into this string, so it has to stay alive and unchanged
    // while the list is in use.
    std::string ownUrl = std::string("file://") + own;

    Handles h(9, "GET", "/own-script", 0, INTERNET_OPEN_TYPE_PRECONFIG);
    INTERNET_PER_CONN_OPTIONA options[2];
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = PROXY_TYPE_AUTO_PROXY_URL | PROXY_TYPE_DIRECT;
    options[1].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    options[1].Value.pszValue = const_cast<char*>(ownUrl.c_str());
    // The null second member stands for the default connection and not a named one. The 2 is the
    // number of entries in options and must match the array.
    INTERNET_PER_CONN_OPTION_LISTA list = {sizeof list, nullptr, 2, 0, options};

    // What is refused leaves the session as it was.
    INTERNET_PER_CONN_OPTION_LISTA wrongSize = list;
    // The buffer length passed to the call is right here; only the size inside the structure is
    // wrong, and that alone is enough for a refusal.
    wrongSize.dwSize = 4;
    EXPECT_FALSE(winInetApi.internetSetOptionA(h.internet, INTERNET_OPTION_PER_CONNECTION_OPTION, &wrongSize,
                                               sizeof wrongSize));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    INTERNET_PER_CONN_OPTIONA unknown[2] = {options[0], options[1]};
    unknown[1].dwOption = 99;
    INTERNET_PER_CONN_OPTION_LISTA withUnknown = {sizeof list, nullptr, 2, 0, unknown};
    EXPECT_FALSE(winInetApi.internetSetOptionA(h.internet, INTERNET_OPTION_PER_CONNECTION_OPTION, &withUnknown,
                                               sizeof withUnknown));
    // dwOptionError is the index of the entry that was refused. Entry 0 is valid and entry 1 has
    // the unknown option, so it is 1.
    EXPECT_EQ(withUnknown.dwOptionError, 1u);
    EXPECT_FALSE(winInetApi.internetSetOptionA(h.request, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof list))
        << "only a session takes it";
    EXPECT_FALSE(winInetApi.internetSetOptionA(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof list))
        << "the system's own settings are never changed";

    // The same list that the request handle and the null handle refused is accepted on the session
    // handle. The request was opened before this call and still follows the new settings when it
    // is sent.
    ASSERT_TRUE(winInetApi.internetSetOptionA(h.internet, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof list));
    ASSERT_TRUE(h.send()) << GetLastError();
    EXPECT_EQ(h.body(), "hello");
    ASSERT_TRUE(proxy.wait());
    EXPECT_EQ(proxy.received().rfind("GET http://127.0.0.1:9/own-script HTTP/1.1\r\n", 0), 0u) << proxy.received();
    unlink(own);
}

TEST_F(WinInetProvider, TimeOutsAndABodyCutShortAreErrors) {
    ScriptedServer silent(Script{expectUntil("\r\n\r\n"), neverAnswer(milliseconds(5000))});
    {
        Handles h(silent.port());
        // The server stays silent for 5000 ms against a limit of 200 ms, so the send has to end
        // through the time-out and not because the server closes.
        DWORD timeout = 200;
        ASSERT_TRUE(winInetApi.internetSetOptionA(h.request, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
        EXPECT_FALSE(h.send());
        EXPECT_EQ(GetLastError(), 12002u);  // ERROR_INTERNET_TIMEOUT
        DWORD shortValue = 0;
        // The option is a DWORD, so a length of 2 is refused whatever the value is.
        EXPECT_FALSE(winInetApi.internetSetOptionA(h.request, INTERNET_OPTION_RECEIVE_TIMEOUT, &shortValue, 2));
        EXPECT_EQ(GetLastError(), 12010u);  // ERROR_INTERNET_BAD_OPTION_LENGTH
    }
    // Fewer bytes than Content-Length promised, then the end: not a complete body.
    ScriptedServer cut(Script{expectUntil("\r\n\r\n"), sendBytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"),
                              closeConnection()});
    Handles h(cut.port());
    ASSERT_TRUE(h.send());
    char buffer[64];
    DWORD count = 0;
    std::string got;
    // The result is kept outside the loop because both endings stop it: FALSE is an error, while
    // TRUE with a count of 0 is the regular end of the body.
    BOOL ok;
    while ((ok = winInetApi.internetReadFile(h.request, buffer, sizeof buffer, &count)) && count > 0) got.append(buffer, count);
    // The 4 bytes that did arrive are delivered first, and only then does the missing rest of the
    // 10 show up as an error.
    EXPECT_EQ(got, "abcd");
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), 12030u);  // ERROR_INTERNET_CONNECTION_ABORTED
}

TEST_F(WinInetProvider, AHostileHeadIsRefused) {
    std::string many = "HTTP/1.1 200 OK\r\n";
    // No line is longer than 157 bytes, but 2000 of them bring the head to about 313000 bytes. The
    // refusal is for the head as a whole and not for one long line.
    for (int i = 0; i < 2000; ++i) many += "X-Filler-" + std::to_string(i) + ": " + std::string(140, 'f') + "\r\n";
    const char zeroHead[] = "HTTP/1.1 200 OK\r\nX-Zero: a\0b\r\nContent-Length: 0\r\n\r\n";
    // The explicit length keeps the NUL inside the header value and drops only the one that ends
    // the literal. Built from the bare pointer, the string would stop at "a".
    std::string zero(zeroHead, sizeof zeroHead - 1);
    for (const std::string& head : {many + "\r\n", zero}) {
        ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes(head), closeConnection()});
        Handles h(server.port());
        EXPECT_FALSE(h.send()) << head.size();
        EXPECT_EQ(GetLastError(), 12152u) << head.size();  // ERROR_HTTP_INVALID_SERVER_RESPONSE
    }
}

TEST_F(WinInetProvider, AStreamedBodyGoesOutAsWrittenAndNoFurther) {
    const std::string body(300000, 'b');
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), expectBytes(body.size()), sendBytes(Hello), closeConnection()});
    Handles h(server.port(), "PUT", "/up");
    INTERNET_BUFFERSA buffers = {};
    buffers.dwStructSize = sizeof buffers;
    // The total is announced up front and becomes the Content-Length; the bytes themselves follow
    // through internetWriteFile. The order is fixed: begin, write, end, and only then status and
    // body.
    buffers.dwBufferTotal = static_cast<DWORD>(body.size());
    ASSERT_TRUE(winInetApi.httpSendRequestExA(h.request, &buffers, nullptr, 0, 0));
    DWORD written = 0;
    char byte = 0;
    EXPECT_FALSE(winInetApi.internetReadFile(h.request, &byte, 1, &written)) << "no reading before the end";
    for (size_t at = 0; at < body.size(); at += 7000) {
        // 300000 bytes in steps of 7000 make 42 full pieces and a last one of 6000, which the
        // minimum cuts to size.
        DWORD count = static_cast<DWORD>(std::min<size_t>(7000, body.size() - at));
        ASSERT_TRUE(winInetApi.internetWriteFile(h.request, body.data() + at, count, &written));
        ASSERT_EQ(written, count);
    }
    // All announced bytes are out, so a single further one is refused. It must not reach the
    // server either, which the comparison of the received tail below would show.
    EXPECT_FALSE(winInetApi.internetWriteFile(h.request, "x", 1, &written)) << "beyond the announced length";
    ASSERT_TRUE(winInetApi.httpEndRequestA(h.request, nullptr, 0, 0));
    EXPECT_EQ(h.status(), 200u);
    EXPECT_EQ(h.body(), "hello");
    ASSERT_TRUE(server.wait());
    std::string received = server.received();
    EXPECT_NE(received.find("\r\nContent-Length: 300000\r\n"), std::string::npos) << received.substr(0, 300);
    // libcurl can add an Expect line for large bodies and an Accept line by default. Neither may
    // appear in a request whose program did not ask for it.
    EXPECT_EQ(received.find("Expect:"), std::string::npos);
    EXPECT_EQ(received.find("Accept:"), std::string::npos) << "no accept types were given";
    EXPECT_EQ(received.substr(received.size() - body.size()), body);
}

TEST_F(WinInetProvider, AServerThatAnswersBeforeTheBodyEndsStopsTheWrites) {
    ScriptedServer server(Script{expectUntil("\r\n\r\n"),
                                 sendBytes("HTTP/1.1 413 Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
                                 closeConnection()});
    Handles h(server.port(), "PUT", "/up");
    INTERNET_BUFFERSA buffers = {};
    buffers.dwStructSize = sizeof buffers;
    // 64 MiB are announced and the pieces are 65536 bytes, so 1024 calls would send it all. Fewer
    // than 1024 successful calls therefore mean that a write failed before the end.
    buffers.dwBufferTotal = 64u << 20;
    ASSERT_TRUE(winInetApi.httpSendRequestExA(h.request, &buffers, nullptr, 0, 0));
    const std::string piece(65536, 'p');
    DWORD written = 0;
    size_t calls = 0;
    // Some writes may still succeed after the server has gone, because the system buffers outgoing
    // data. The test asks only that they fail at some point and not at which call.
    while (calls < 1024 && winInetApi.internetWriteFile(h.request, piece.data(), DWORD(piece.size()), &written)) {
        ASSERT_GT(written, 0u);
        ++calls;
    }
    EXPECT_LT(calls, 1024u) << "the writes must fail once the server has answered and gone";
    // The failing call sets the count to 0, so the size of the last successful piece does not
    // remain there.
    EXPECT_EQ(written, 0u);
}

TEST_F(WinInetProvider, ClosingAHandleClosesWhatHangsBelowIt) {
    // Opening the handles makes no connection, so no server is needed on this port.
    Handles h(9);
    ASSERT_NE(h.request, nullptr);
    EXPECT_TRUE(winInetApi.internetCloseHandle(h.connection));
    DWORD size = 4, value;
    // Only the connection was closed, yet the request below it is gone too, and closing it again
    // is an error and not a silent success.
    EXPECT_FALSE(winInetApi.httpQueryInfoA(h.request, HTTP_QUERY_STATUS_CODE, &value, &size, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(winInetApi.internetCloseHandle(h.request));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A handle of the wrong kind is refused as such.
    EXPECT_EQ(winInetApi.internetConnectA(h.request, "127.0.0.1", 9, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0),
              nullptr);
    // The request handle is already closed, so it is invalid and not merely of the wrong kind. The
    // session handle in the next call is still open, and that one gets the code for the wrong
    // type.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(winInetApi.httpOpenRequestA(h.internet, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), 12018u);  // ERROR_INTERNET_INCORRECT_HANDLE_TYPE
    // Nothing that could end or split the request line or a header line is taken.
    HINTERNET connection = winInetApi.internetConnectA(h.internet, "127.0.0.1", 9, nullptr, nullptr,
                                                       INTERNET_SERVICE_HTTP, 0, 0);
    EXPECT_EQ(winInetApi.httpOpenRequestA(connection, "GET", "/a b\r\nX: y", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(winInetApi.httpOpenRequestA(connection, "GE T", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    HINTERNET request = winInetApi.httpOpenRequestA(connection, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
    // A length of -1 means that the text ends at its NUL. The first line is a proper header, the
    // second has no colon, and the one bad line makes the whole call fail.
    EXPECT_FALSE(winInetApi.httpSendRequestA(request, "X-Ok: 1\r\nnot a header\r\n", DWORD(-1), nullptr, 0));
    EXPECT_EQ(GetLastError(), 12153u);  // ERROR_HTTP_INVALID_HEADER
}

TEST_F(WinInetProvider, ClosingTheHandleOfAWaitingCallCancelsIt) {
    // 2 of the 9 announced bytes arrive and then nothing for 20 seconds, so the second read has to
    // wait.
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab"),
                                 neverAnswer(milliseconds(20000))});
    Handles h(server.port());
    ASSERT_TRUE(h.send());
    char buffer[16];
    DWORD count = 0;
    // A read returns what has arrived and does not wait to fill the 16 bytes.
    ASSERT_TRUE(winInetApi.internetReadFile(h.request, buffer, sizeof buffer, &count));
    EXPECT_EQ(count, 2u);
    // The delay gives the main thread time to enter the blocking read. The lambda refers to h on
    // the test's stack, so the thread is joined before the test ends.
    std::thread closer([&] {
        std::this_thread::sleep_for(milliseconds(100));
        winInetApi.internetCloseHandle(h.request);
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(winInetApi.internetReadFile(h.request, buffer, sizeof buffer, &count));
    // The error code is kept per thread, so it is read in the thread whose read was cancelled and
    // before any other call could change it.
    EXPECT_EQ(GetLastError(), 12017u);  // ERROR_INTERNET_OPERATION_CANCELLED
    closer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(5000)) << "not the 60 s receive time-out";
    // The other thread has already closed this handle. The connection and the session above it are
    // still open and are closed by the destructor of Handles.
    EXPECT_FALSE(winInetApi.internetCloseHandle(h.request));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(WinInetProvider, TheModuleHoldsWinInetsErrorTexts) {
    struct Case {
        DWORD code;
        const char* text;
    } cases[] = {{12002, "The operation timed out"},
                 {12007, "The server name or address could not be resolved"},
                 {12029, "A connection with the server could not be established"},
                 {12045, "The certificate authority is invalid or incorrect"},
                 {12157, "An error occurred in the secure channel support"}};
    for (const Case& c : cases) {
        // The messages come from the module's own table, so the module handle is passed along with
        // the code. The length is compared as well, which means that the texts end without a line
        // break.
        char text[256] = "";
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, winInetApi.module,
                                      c.code, 0, text, sizeof text, nullptr);
        EXPECT_EQ(std::string(text, length), c.text) << c.code;
    }
    char text[64];
    // A code without a text in the module gives a length of 0 and not a general message.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE, winInetApi.module, 12035, 0, text, sizeof text, nullptr), 0u);
}

TEST_F(WinInetProvider, ConnectedStateFollowsTheInterfaces) {
    // Starting from a value that is no valid answer shows that the call writes the flags in both
    // cases, also when it returns FALSE. Whether the machine is online is left open; the test only
    // asks that result and flags agree.
    DWORD flags = 0xFFFF;
    BOOL online = winInetApi.internetGetConnectedState(&flags, 0);
    EXPECT_EQ(flags, online ? 0x02u : 0u);  // INTERNET_CONNECTION_LAN, or nothing
}

}  // namespace
}  // namespace quorin
