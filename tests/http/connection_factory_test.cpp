// sendHttpRequest: which transport each record kind selects (direct, HTTP proxy and SOCKS against
// scripted loopback servers; WinINet through the POSIX stand-in), the records that give no
// response, the online check (never for a peer on loopback), records that name a proxy without a
// host, who follows redirects, and IPv6 hosts (WinINet's alone).
#include "quorin/http/connection_factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "quorin/errors/message_codes.h"
#include "quorin/http/socket_http_response.h"
#include "quorin/http/wininet_binding.h"
#include "quorin/http/wininet_transport.h"
#include "tests/http/http_test_support.h"
#include "tests/net/net_test_support.h"
#include "tests/support/scripted_server.h"

#if !defined(_WIN32)
#include "quorin/platform/posix/posix.h"
#include "tests/http/wininet_test_provider.h"
#endif

namespace quorin {
namespace {

using namespace fixtures;

// The body is two bytes long, as Content-Length: 2 announces, and the tests that read a response
// expect exactly "ok" from it.
const char Ok[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
// SOCKS 4: CONNECT to 127.0.0.1:8080, and the grant.
const std::string SocksRequestFor8080("\x04\x01\x1F\x90\x7F\x00\x00\x01\x00", 9);
// The length 8 must be given: built from the bare literal, the string would end at the leading
// zero byte and be empty. The second byte, 0x5A, is SOCKS 4's "request granted".
const std::string SocksGranted("\x00\x5A\x00\x00\x00\x00\x00\x00", 8);

// A writable array rather than a literal, because the host field of ProxySetting is a plain char
// pointer.
char loopbackHost[] = "127.0.0.1";

// Nothing means a null response and no connection, which is different from a raised SyncError.
enum class Expect { Direct, HttpProxy, Socks, Nothing };

// One row of the table: the record's kind word and the transport it must lead to. The name labels
// the row.
struct KindCase {
    const char* name;
    u16 kind;
    Expect expect;
};

// The low byte picks the transport and the high byte is ignored: 0x0402 and 0x0102 both end in 2
// and go to the HTTP proxy, while 0x0100 ends in 0 and gives nothing. The kinds that select
// WinINet have tests of their own further down.
const KindCase kindCases[] = {
    {"direct", 0x0001, Expect::Direct},
    {"direct from Internet Explorer", 0x0201, Expect::Direct},
    {"HTTP proxy", 0x0402, Expect::HttpProxy},
    {"HTTP proxy from Netscape", 0x0102, Expect::HttpProxy},
    {"SOCKS, the source byte ignored", 0x0403, Expect::Socks},
    {"SOCKS from Internet Explorer", 0x0203, Expect::Socks},
    {"none", 0x0000, Expect::Nothing},
    {"transport 5", 0x0005, Expect::Nothing},
    {"transport 127", 0x007F, Expect::Nothing},
    {"Netscape without data", 0x0100, Expect::Nothing},
};

class Transports : public ::testing::TestWithParam<KindCase> {};

// Runs one request per row against a scripted server and compares the bytes that arrive there. The
// transports differ in what they write first, so the transcript shows which one was used.
TEST_P(Transports, FollowTheRecordsLowByte) {
    const KindCase& c = GetParam();
    Script script;
    std::string expected;
    switch (c.expect) {
    case Expect::Direct:
        script = {expectUntil("\r\n\r\n"), sendBytes(Ok)};
        expected = "GET /f HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\n\r\n";
        break;
    case Expect::HttpProxy:
        script = {expectUntil("\r\n\r\n"), sendBytes(Ok)};
        // A proxy needs the whole URL in the request line to know where to go, whereas the direct
        // and SOCKS cases send only the path.
        expected = "GET http://127.0.0.1:8080/f HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\n\r\n";
        break;
    case Expect::Socks:
        // A SOCKS request has no blank line to wait for, so it is counted: 9 bytes. The grant has
        // to go out before the script waits for the HTTP request, because the client sends that
        // only once the tunnel is granted.
        script = {expectBytes(9), sendBytes(SocksGranted), expectUntil("\r\n\r\n"), sendBytes(Ok)};
        expected = SocksRequestFor8080 + "GET /f HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\n\r\n";
        break;
    case Expect::Nothing:
        break;
    }
    // The server also listens when the script is empty, so that accepted() can show that a record
    // of the Nothing kind connected nowhere.
    ScriptedServer server(script);
    // Direct requests go to the URL's port, the others to the server as proxy.
    std::string url = c.expect == Expect::Direct ? "http://127.0.0.1:" + std::to_string(server.port()) + "/f"
                                                 : std::string("http://127.0.0.1:8080/f");
    HttpRequest request("GET", Url(url.c_str(), 0), 0);
    ProxySetting record{c.kind, server.port(), loopbackHost};
    // The final true skips the online check; with false, a request to another machine may raise
    // MsgNotOnline.
    ResponsePtr response(sendHttpRequest(request, record, nullptr, 0, nullptr, true));
    if (c.expect == Expect::Nothing) {
        EXPECT_EQ(response, nullptr);
        EXPECT_EQ(server.accepted(), 0u);
        return;
    }
    ASSERT_NE(response, nullptr);
    // The body alone would not tell a socket transport from WinINet, but the response's dynamic
    // type does.
    EXPECT_NE(dynamic_cast<SocketHttpResponse*>(response.get()), nullptr);
    EXPECT_EQ(readBody(*response), "ok");
    response.reset();
    // The transcript is compared only after the server has finished its script, so that it is
    // complete.
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.problems(), "");
    EXPECT_EQ(server.received(), expected);
}

INSTANTIATE_TEST_SUITE_P(Factory, Transports, ::testing::ValuesIn(kindCases), caseName<KindCase>);

TEST(Factory, ABodyAndAListenerReachTheExchange) {
    // The script takes the header up to the blank line and then exactly 4 more bytes, the length
    // of "data", before it answers.
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), expectBytes(4), sendBytes(Ok)});
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/post";
    HttpRequest request("POST", Url(url.c_str(), 0), 1);
    StringSource body("data");
    RecordingListener listener;
    // A direct record needs neither host nor port, since both come from the URL.
    ProxySetting record{ProxyDirect, 0, nullptr};
    ResponsePtr response(sendHttpRequest(request, record, &body, 4, &listener, true));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(readBody(*response), "ok");
    ASSERT_TRUE(server.wait());
    // The expected tail is 25 characters long: 17 for "Content-Length: 4", 4 for the two line ends
    // and 4 for the body. It also shows that Content-Length is the last header and that nothing
    // follows the body.
    EXPECT_EQ(server.received().substr(server.received().size() - 25), "Content-Length: 4\r\n\r\ndata");
    // The listener must hear exactly three reports in this order, and only the middle one carries
    // the body's length, 4.
    EXPECT_EQ(listener.calls, (std::vector<Progress>{{0, 0, 0}, {1, 4, 4}, {2, 0, 0}}));
}

// Covers four combinations: HTTP proxy and SOCKS, each with a null and with an empty host. Both
// forms of a missing host must end in the same error, not in a direct connection to the URL's
// host.
TEST(Factory, AProxyRecordWithoutAHostRaisesAndConnectsNowhere) {
    for (u16 kind : {u16(0x0402), u16(0x0403)}) {
        for (const char* host : {static_cast<const char*>(nullptr), ""}) {
            HttpRequest request("GET", Url("http://127.0.0.1:8080/", 0), 0);
            ProxySetting record{kind, 80, const_cast<char*>(host)};
            SyncError error = raised([&] { sendHttpRequest(request, record, nullptr, 0, nullptr, true); });
            EXPECT_EQ(error.code, MsgCannotFindServer) << kind;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test that leaves the rest of the message open. The empty quotes show that a null
            // host is printed as empty text.
            EXPECT_EQ(std::string(error.message).rfind("Cannot find network server ''", 0), 0u) << error.message;
        }
    }
}

// The request's receive time-out also bounds the wait for the SOCKS server's reply.
TEST(Factory, ASilentSocksServerRunsIntoTheRequestsReceiveTimeout) {
    // The server reads the whole 9-byte request and then stays silent, so the client is left
    // waiting for the grant and not for an HTTP response.
    ScriptedServer server(Script{expectBytes(9), neverAnswer()});
    HttpRequest request("GET", Url("http://127.0.0.1:8080/", 0), 0);
    request.receiveTimeout = 50;
    ProxySetting record{ProxySocks, server.port(), loopbackHost};
    SyncError error = raised([&] { sendHttpRequest(request, record, nullptr, 0, nullptr, true); });
    EXPECT_EQ(error.code, MsgNetworkReadError);
    EXPECT_EQ(std::string(error.message), "Error reading from 127.0.0.1\r\nOperation timed out");
    // Only the handshake was received: without a grant, no HTTP request may follow.
    EXPECT_EQ(server.received(), SocksRequestFor8080);
}

// The refusal comes from the proxy's port, not from the URL's. It must keep its own code instead
// of being turned into a more general connection error.
TEST(Factory, ProxyErrorsPassThroughUnchanged) {
    RefusingPort refusing;
    HttpRequest request("GET", Url("http://127.0.0.1:8080/", 0), 0);
    for (u16 kind : {u16(ProxyHttp), u16(ProxySocks)}) {
        ProxySetting record{kind, refusing.port(), loopbackHost};
        EXPECT_EQ(raised([&] { sendHttpRequest(request, record, nullptr, 0, nullptr, true); }).code,
                  MsgServerRefusedConnection);
    }
}

#if !defined(_WIN32)

using testing::WinInetScript;
using testing::WinInetTestProvider;

// The low bytes here are 4, 0x81, 0x84 and 0x82, all of which ask for WinINet. Without it the
// result is a null response, not an error and not a fall-back to sockets, even for 0x81, whose
// lower bits alone would mean direct.
TEST(Factory, WinInetRecordsGiveNothingWithoutWinInet) {
    testing::WinInetAbsent absent;
    ASSERT_FALSE(winInetApi.available());
    HttpRequest request("GET", Url("http://127.0.0.1:8080/", 0), 0);
    for (u16 kind : {u16(0x0004), u16(0x0081), u16(0x0284), u16(0x0482)}) {
        ProxySetting record{kind, 80, loopbackHost};
        EXPECT_EQ(sendHttpRequest(request, record, nullptr, 0, nullptr, true), nullptr) << kind;
    }
}

// Uses the same four kinds as the test before, now with a provider in place, so that the two
// differ only in whether WinINet is there.
TEST(Factory, WinInetRecordsUseWinInetWhenItIsThere) {
    WinInetTestProvider provider;
    HttpRequest request("GET", Url("http://example.test/x", 0), 0);
    for (u16 kind : {u16(0x0004), u16(0x0081), u16(0x0284), u16(0x0482)}) {
        ProxySetting record{kind, 3128, loopbackHost};
        ResponsePtr response(sendHttpRequest(request, record, nullptr, 0, nullptr, true));
        ASSERT_NE(response, nullptr) << kind;
        EXPECT_NE(dynamic_cast<WinInetHttpResponse*>(response.get()), nullptr);
        EXPECT_EQ(provider.record().host, "example.test");  // not the record's host
    }
    // Each response was destroyed at the end of its pass through the loop, so by now every handle
    // opened for it must be closed again.
    EXPECT_EQ(provider.record().openHandles, 0);
}

// An https URL takes WinINet whatever the record says, along the route the record names, and
// always with INTERNET_FLAG_SECURE.
TEST(Factory, HttpsGoesThroughWinInetAlongTheRecordsRoute) {
    // One record kind and what WinINet must be opened with. "(null)" is what the provider's record
    // shows where no proxy or bypass list applies. "socks=" marks a SOCKS proxy in WinINet's
    // syntax, and "<-loopback>" keeps loopback hosts from bypassing the proxy. Kinds 0x0000 and
    // 0x0100, which give no response for plain http, use the preconfigured route here.
    struct Case {
        u16 kind;
        DWORD accessType;
        const char* proxy;
        const char* bypass;
    } cases[] = {
        {0x0001, INTERNET_OPEN_TYPE_DIRECT, "(null)", "(null)"},
        {0x0201, INTERNET_OPEN_TYPE_DIRECT, "(null)", "(null)"},
        {0x0402, INTERNET_OPEN_TYPE_PROXY, "127.0.0.1:3128", "<-loopback>"},
        {0x0403, INTERNET_OPEN_TYPE_PROXY, "socks=127.0.0.1:3128", "<-loopback>"},
        {0x0004, INTERNET_OPEN_TYPE_PRECONFIG, "(null)", "(null)"},
        {0x0081, INTERNET_OPEN_TYPE_PRECONFIG, "(null)", "(null)"},
        {0x0000, INTERNET_OPEN_TYPE_PRECONFIG, "(null)", "(null)"},
        {0x0100, INTERNET_OPEN_TYPE_PRECONFIG, "(null)", "(null)"},
    };
    WinInetTestProvider provider;
    HttpRequest request("GET", Url("https://example.test/x", 0), 0);
    for (const Case& c : cases) {
        ProxySetting record{c.kind, 3128, loopbackHost};
        ResponsePtr response(sendHttpRequest(request, record, nullptr, 0, nullptr, true));
        ASSERT_NE(response, nullptr) << c.kind;
        EXPECT_NE(dynamic_cast<WinInetHttpResponse*>(response.get()), nullptr) << c.kind;
        const testing::WinInetRecord& seen = provider.record();
        EXPECT_EQ(seen.accessType, c.accessType) << c.kind;
        EXPECT_EQ(seen.proxy, c.proxy) << c.kind;
        EXPECT_EQ(seen.bypass, c.bypass) << c.kind;
        EXPECT_EQ(seen.host, "example.test") << c.kind;
        // The URL names no port, so https supplies 443; the record's 3128 belongs to the proxy and
        // must not turn up here.
        EXPECT_EQ(seen.port, 443) << c.kind;
        // Equality, not a bit test, so that an unexpected extra flag fails as well.
        EXPECT_EQ(seen.requestFlags, 0x84000000u | INTERNET_FLAG_SECURE) << c.kind;
        // Asked to, WinINet hands redirects back on every route.
        response.reset(sendHttpRequest(request, record, nullptr, 0, nullptr, true, RedirectsToCaller));
        EXPECT_EQ(provider.record().requestFlags, 0x84000000u | INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_AUTO_REDIRECT)
            << c.kind;
    }
    // A proxy record without a host still connects nowhere.
    ProxySetting hostless{ProxyHttp, 3128, nullptr};
    // The missing host is found although WinINet is available and https would take it.
    EXPECT_EQ(raised([&] { sendHttpRequest(request, hostless, nullptr, 0, nullptr, true); }).code, MsgCannotFindServer);
    // Plain http: WinINet may follow a redirect up to https, or none at all when asked.
    HttpRequest plain("GET", Url("http://example.test/x", 0), 0);
    ResponsePtr response(sendHttpRequest(plain, ProxySetting{ProxyWinInet, 0, nullptr}, nullptr, 0, nullptr, true));
    EXPECT_EQ(provider.record().requestFlags, 0x84000000u | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS);
    response.reset(sendHttpRequest(plain, ProxySetting{ProxyWinInet, 0, nullptr}, nullptr, 0, nullptr, true,
                                   RedirectsToCaller));
    // NO_AUTO_REDIRECT replaces the flag that permits a redirect up to https; it is not added to
    // it.
    EXPECT_EQ(provider.record().requestFlags, 0x84000000u | INTERNET_FLAG_NO_AUTO_REDIRECT);
}

// WinINet takes an IPv6 address without the brackets that the URL writes around it.
TEST(Factory, WinInetGetsAnIpv6HostWithoutBrackets) {
    WinInetTestProvider provider;
    // Both schemes are tried, with an explicit port that must win over the default: the https URL
    // has to give 8080, not 443.
    for (const char* url : {"http://[::ffff:127.0.0.1]:8080/x", "https://[::ffff:127.0.0.1]:8080/x"}) {
        HttpRequest request("GET", Url(url, 0), 0);
        ResponsePtr response(sendHttpRequest(request, ProxySetting{ProxyWinInet, 0, nullptr}, nullptr, 0, nullptr, true));
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(provider.record().host, "::ffff:127.0.0.1") << url;
        EXPECT_EQ(provider.record().port, 8080) << url;
        EXPECT_EQ(provider.record().path, "/x") << url;
    }
}

TEST(Factory, WithoutWinInetHttpsIsRefusedByEverySocketTransport) {
    testing::WinInetAbsent absent;
    // The script would answer a plain request, and the port serves as both URL port and proxy port
    // below. A transport that tried to connect would therefore be counted by accepted().
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes(Ok)});
    std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    HttpRequest request("GET", Url(url.c_str(), 0), 0);
    for (u16 kind : {u16(ProxyDirect), u16(ProxyHttp), u16(ProxySocks)}) {
        ProxySetting record{kind, server.port(), loopbackHost};
        EXPECT_EQ(raised([&] { sendHttpRequest(request, record, nullptr, 0, nullptr, true); }).code,
                  MsgCannotConnectToServer)
            << kind;
    }
    // A record that asks for WinINet itself gives null when WinINet is absent, while the socket
    // kinds above raise an error for the same URL.
    EXPECT_EQ(sendHttpRequest(request, ProxySetting{ProxyWinInet, 0, nullptr}, nullptr, 0, nullptr, true), nullptr);
    EXPECT_EQ(server.accepted(), 0u);
}

// The check looks at the URL's host, not at the peer actually connected to: a loopback proxy does
// not exempt a request for another machine. The steps share one provider, whose call count shows
// when the system was asked.
TEST(Factory, OfflineRaisesUnlessTheCheckIsSkippedOrThePeerIsThisMachine) {
    WinInetScript script;
    script.connected = FALSE;
    WinInetTestProvider provider(script);
    // A request for another machine, through an HTTP proxy on loopback (a scripted one: nothing
    // leaves the machine).
    ScriptedServer proxy(Script{expectUntil("\r\n\r\n"), sendBytes(Ok)});
    HttpRequest request("GET", Url("http://192.0.2.7/x", 0), 0);
    ProxySetting record{ProxyHttp, proxy.port(), loopbackHost};
    SyncError error = raised([&] { sendHttpRequest(request, record, nullptr, 0, nullptr, false); });
    EXPECT_EQ(error.code, MsgNotOnline);
    EXPECT_STREQ(error.message, "Cannot connect when not dialed into the Internet");
    // The check comes before any connection, which leaves the proxy's single script unused for the
    // next request.
    EXPECT_EQ(proxy.accepted(), 0u);

    // Identical to the failed request except for the last argument, so skipping the check is all
    // that lets it through.
    ResponsePtr response(sendHttpRequest(request, record, nullptr, 0, nullptr, true));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(readBody(*response), "ok");

    // A peer on this machine needs no dial-up connection.
    ScriptedServer local(Script{expectUntil("\r\n\r\n"), sendBytes(Ok)});
    std::string url = "http://127.0.0.1:" + std::to_string(local.port()) + "/";
    HttpRequest loopback("GET", Url(url.c_str(), 0), 0);
    ProxySetting direct{ProxyDirect, 0, nullptr};
    response.reset(sendHttpRequest(loopback, direct, nullptr, 0, nullptr, false));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(readBody(*response), "ok");
    // The one recorded call comes from the first request. Neither the request that skipped the
    // check nor the one to loopback added another.
    EXPECT_EQ(provider.record().calls.size(), 1u) << "the loopback request did not ask";

    // Now the check is made and passes. A new server is needed because the first proxy has already
    // played its script.
    provider.script().connected = TRUE;
    ScriptedServer second(Script{expectUntil("\r\n\r\n"), sendBytes(Ok)});
    ProxySetting secondRecord{ProxyHttp, second.port(), loopbackHost};
    response.reset(sendHttpRequest(request, secondRecord, nullptr, 0, nullptr, false));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(readBody(*response), "ok");
}

#endif

#if !defined(_WIN32)

// An IPv6 host takes WinINet whatever the record says, along the route the record names, as https
// does: the socket transports cannot reach it.
TEST(Factory, AnIpv6HostGoesThroughWinInetAlongTheRecordsRoute) {
    // The bypass list is not compared here; the table pins only the access type and the proxy text
    // for each route.
    const struct {
        u16 kind;
        DWORD accessType;
        const char* proxy;
    } cases[] = {
        {ProxyDirect, INTERNET_OPEN_TYPE_DIRECT, "(null)"},
        {ProxyHttp, INTERNET_OPEN_TYPE_PROXY, "127.0.0.1:3128"},
        {ProxySocks, INTERNET_OPEN_TYPE_PROXY, "socks=127.0.0.1:3128"},
        {ProxyWinInet, INTERNET_OPEN_TYPE_PRECONFIG, "(null)"},
    };
    WinInetTestProvider provider;
    // The URL is plain http, so it is the IPv6 host alone that sends the request to WinINet.
    HttpRequest request("GET", Url("http://[::ffff:127.0.0.1]:8080/x", 0), 0);
    for (const auto& c : cases) {
        ResponsePtr response(sendHttpRequest(request, ProxySetting{c.kind, 3128, loopbackHost}, nullptr, 0, nullptr, true));
        ASSERT_NE(response, nullptr) << c.kind;
        EXPECT_EQ(provider.record().accessType, c.accessType) << c.kind;
        EXPECT_EQ(provider.record().proxy, c.proxy) << c.kind;
        EXPECT_EQ(provider.record().host, "::ffff:127.0.0.1") << c.kind;
        EXPECT_EQ(provider.record().port, 8080) << c.kind;
    }
}

// Without WinINet the socket transports refuse an IPv6 host before anything is resolved or
// connected, even where the hosts seam would answer for its text.
TEST(Factory, WithoutWinInetSocketTransportsRefuseAnIpv6HostBeforeAnyLookUp) {
    testing::WinInetAbsent absent;
    ScriptedServer server(std::vector<Script>{});
    const DWORD loopback = ipv4(127, 0, 0, 1);
    ASSERT_TRUE(posix::setHostAddresses("[::ffff:127.0.0.1]", &loopback, 1));
    std::string url = "http://[::ffff:127.0.0.1]:" + std::to_string(server.port()) + "/x";
    HttpRequest request("GET", Url(url.c_str(), 0), 0);
    for (u16 kind : {u16(ProxyDirect), u16(ProxyHttp), u16(ProxySocks), u16(0x0201)}) {
        ProxySetting record{kind, server.port(), loopbackHost};
        SyncError error = raised([&] { sendHttpRequest(request, record, nullptr, 0, nullptr, true); });
        EXPECT_EQ(error.code, MsgCannotConnectToServer) << kind;
        // The whole message is compared: it quotes the full URL with its port and path, then gives
        // the reason on a second line.
        EXPECT_EQ(std::string(error.message),
                  "Cannot connect to network server '" + url +
                      "'\r\nIPv6 addresses need the WinINet transport: this connection takes host names and IPv4 "
                      "addresses")
            << kind;
    }
    // Takes the host entry back so that it does not outlast this test.
    posix::setHostAddresses("[::ffff:127.0.0.1]", nullptr, 0);
    EXPECT_EQ(server.accepted(), 0u);
}

#endif

TEST(Factory, LoopbackUrlsAreThoseOfThisMachineAlone) {
    const struct {
        const char* url;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1/", true},        {"http://127.255.0.9:8080/x", true}, {"http://LocalHost/", true},
        {"http://localhost./", true},       {"http://[::1]:8080/", true},         {"http://128.0.0.1/", false},
        {"http://[::FFFF:127.1.2.3]/", true}, {"http://[::ffff:128.0.0.1]/", false}, {"http://[::2]/", false},
        {"http://[::ffff:127.0.0.1/", false}, {"http://[::1/", false},
        {"http://127.0.0.1.example/", false}, {"http://localhost.example/", false}, {"http://1270.0.0.1/", false},
        {"http://127.0.0/", false},         {"http://127.0.0.256/", false},      {"http://example.test/", false},
        {"http:///", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLoopbackUrl(Url(c.url, 0)), c.loopback) << c.url;
}

}  // namespace
}  // namespace quorin
