// https through the POSIX WinINet against nginx with TLS on 127.0.0.1, with certificates made for
// the run: a trusted one carries the exchange, and a certificate for another host, an expired one
// and one from an unknown authority each fail with WinINet's code and text. $QUORIN_CA_FILE adds
// the test authority to the system's store.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#if !defined(_WIN32)

#include "quorin/errors/message_codes.h"
#include "quorin/http/connection_factory.h"
#include "quorin/http/wininet_binding.h"
#include "quorin/http/wininet_transport.h"
#include "tests/http/http_test_support.h"
#include "tests/net/net_test_support.h"
#include "tests/http/nginx_fixture.h"
#include "tests/http/test_authority.cpp"  // the test authority, for every test of the program
#include "tests/http/test_authority.h"
#include "tests/support/scripted_server.h"

namespace quorin {
namespace {

using namespace fixtures;

// One authority and one site directory serve the whole suite, while each test starts its own nginx
// with the certificate it needs. QUORIN_CA_FILE is set before each test and removed after it, so
// the test authority does not leak into other tests of the program.
class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // make leaves its reason in problem_ when it fails, and SetUp shows it as it skips each
        // test. The statics are raw pointers, so release hands ownership to them until
        // TearDownTestSuite. On the early return site_ stays null, which is harmless because no
        // test body runs.
        authority_ = TestAuthority::make(&problem_).release();
        if (!authority_) return;
        site_ = new TemporaryDirectory("quorin-https-site");
        site_->writeFile("hello.txt", "hello over tls\n");
    }
    static void TearDownTestSuite() {
        delete authority_;
        delete site_;
        authority_ = nullptr;
        site_ = nullptr;
    }
    void SetUp() override {
        if (!authority_) GTEST_SKIP() << problem_;
        if (!winInetApi.available()) GTEST_SKIP() << "WinINet is not available";
        setenv("QUORIN_CA_FILE", authority_->caFile().c_str(), 1);
    }
    void TearDown() override { unsetenv("QUORIN_CA_FILE"); }

    std::unique_ptr<NginxServer> serve(const ServerCertificate& certificate) {
        std::string problem;
        std::unique_ptr<NginxServer> server =
            NginxServer::start(site_->path(), &problem, certificate.certificate, certificate.key);
        // ADD_FAILURE records the problem without leaving the function, and a null server is
        // returned, so callers have to assert on the result before using it.
        if (!server) ADD_FAILURE() << problem;
        return server;
    }

    static std::string urlOf(const NginxServer& server, const std::string& path) {
        // The URL names the address and not a host name, so the certificate has to be valid for
        // 127.0.0.1.
        return "https://127.0.0.1:" + std::to_string(server.port()) + path;
    }

    static TestAuthority* authority_;
    static TemporaryDirectory* site_;
    static std::string problem_;
};

TestAuthority* Https::authority_ = nullptr;
TemporaryDirectory* Https::site_ = nullptr;
std::string Https::problem_;

TEST_F(Https, ATrustedServerCarriesTheExchangeOnEveryRoute) {
    std::unique_ptr<NginxServer> server = serve(authority_->loopback());
    ASSERT_NE(server, nullptr);
    HttpRequest request("GET", Url(urlOf(*server, "/hello.txt").c_str(), 0), 1);
    // For https both kinds of setting lead to a WinInetHttpResponse, the direct one too; the cast
    // below checks it.
    for (u16 kind : {u16(ProxyDirect), u16(ProxyWinInet)}) {
        ProxySetting record{kind, 0, nullptr};
        std::unique_ptr<HttpResponse> response(sendHttpRequest(request, record, nullptr, 0, nullptr, true));
        ASSERT_NE(response, nullptr) << kind;
        ASSERT_NE(dynamic_cast<WinInetHttpResponse*>(response.get()), nullptr) << kind;
        EXPECT_EQ(response->status, 200u);
        EXPECT_STREQ(response->reasonPhrase(), "OK");
        // The length of "hello over tls" and its newline, as SetUpTestSuite wrote them.
        EXPECT_STREQ(response->headers.valueOf(HttpHeaderContentLength), "15");
        EXPECT_EQ(readBody(*response), "hello over tls\n");
    }
}

// Where WinINet follows redirects for the library's callers, an http URL may lead up to https; asked
// not to follow, it hands the redirect back with its Location.
TEST_F(Https, WinInetFollowsAnUpgradeToHttpsUnlessAskedNotTo) {
    std::unique_ptr<NginxServer> server = serve(authority_->loopback());
    ASSERT_NE(server, nullptr);
    std::string target = urlOf(*server, "/hello.txt");
    Script up = {expectUntil("\r\n\r\n"),
                 sendBytes("HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n"),
                 closeConnection()};
    // One script for each of the two requests below. Each waits for the end of the request head,
    // answers with the redirect and closes.
    ScriptedServer plain(std::vector<Script>{up, up});
    std::string url = "http://127.0.0.1:" + std::to_string(plain.port()) + "/up";
    HttpRequest request("GET", Url(url.c_str(), 0), 1);
    ProxySetting record{ProxyWinInet, 0, nullptr};
    std::unique_ptr<HttpResponse> followed(sendHttpRequest(request, record, nullptr, 0, nullptr, true));
    ASSERT_NE(followed, nullptr);
    EXPECT_EQ(followed->status, 200u);
    EXPECT_EQ(readBody(*followed), "hello over tls\n");

    std::unique_ptr<HttpResponse> handedBack(
        sendHttpRequest(request, record, nullptr, 0, nullptr, true, RedirectsToCaller));
    ASSERT_NE(handedBack, nullptr);
    EXPECT_EQ(handedBack->status, 302u);
    // The Location comes back as the server sent it, for the caller to act on.
    EXPECT_STREQ(handedBack->headers.valueOf(HttpHeaderLocation), target.c_str());
    ASSERT_TRUE(plain.wait());
    // One connection for each call: the first went on to nginx, and the second stopped at the
    // redirect.
    EXPECT_EQ(plain.accepted(), 2u);
}

struct CertificateCase {
    const char* name;
    // Points to the TestAuthority method that gives the certificate, so the table needs no
    // authority at compile time; the test calls it on authority_ once the suite is set up.
    const ServerCertificate& (TestAuthority::*certificate)() const;
    bool withTestAuthority;
    DWORD error;
    const char* text;
};

// The last row uses the good certificate of the other tests but without the test authority, and so
// expects the same code as an unknown authority. That shows the exchange succeeds only through
// QUORIN_CA_FILE.
const CertificateCase certificateCases[] = {
    {"another host", &TestAuthority::otherHost, true, 12038,
     "The host name in the certificate is invalid or does not match"},
    {"expired", &TestAuthority::expired, true, 12037, "The date in the certificate is invalid or has expired"},
    {"unknown authority", &TestAuthority::untrusted, true, 12045, "The certificate authority is invalid or incorrect"},
    {"not in the system's store", &TestAuthority::loopback, false, 12045,
     "The certificate authority is invalid or incorrect"},
};

TEST_F(Https, ACertificateThatCannotBeTrustedIsAnError) {
    for (const CertificateCase& c : certificateCases) {
        SCOPED_TRACE(c.name);
        // Must come before the request, as it decides which authorities count; the end of the loop
        // sets the variable again for the next case.
        if (!c.withTestAuthority) unsetenv("QUORIN_CA_FILE");
        // The parentheses around `authority_->*c.certificate` are needed because the call binds
        // tighter than `->*`.
        std::unique_ptr<NginxServer> server = serve((authority_->*c.certificate)());
        ASSERT_NE(server, nullptr);

        // WinINet's own code for it,
        HINTERNET internet = winInetApi.internetOpenA("Quorin/2.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        HINTERNET connection = winInetApi.internetConnectA(internet, "127.0.0.1", server->port(), nullptr, nullptr,
                                                           INTERNET_SERVICE_HTTP, 0, 0);
        HINTERNET file = winInetApi.httpOpenRequestA(connection, "GET", "/hello.txt", nullptr, nullptr, nullptr,
                                                     INTERNET_FLAG_SECURE, 0);
        ASSERT_NE(file, nullptr);
        EXPECT_FALSE(winInetApi.httpSendRequestA(file, nullptr, 0, nullptr, 0));
        // Has to follow the failed call directly, since another call could replace the thread's
        // last error.
        EXPECT_EQ(GetLastError(), c.error);
        // Starts at 1 so that the 0 expected below proves that the failed read wrote the count.
        DWORD count = 1;
        char byte;
        EXPECT_FALSE(winInetApi.internetReadFile(file, &byte, 1, &count));  // nothing to read
        EXPECT_EQ(count, 0u);
        EXPECT_TRUE(winInetApi.internetCloseHandle(internet));  // closes the two below it too
        EXPECT_FALSE(winInetApi.internetCloseHandle(file));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

        // and the library's error with WinINet's text.
        std::string url = urlOf(*server, "/hello.txt");
        HttpRequest request("GET", Url(url.c_str(), 0), 1);
        // No response is expected, as the call should throw and raised hands back the error. The
        // delete only keeps a response from leaking should one come after all.
        SyncError error = raised([&] {
            delete sendHttpRequest(request, ProxySetting{ProxyDirect, 0, nullptr}, nullptr, 0, nullptr, true);
        });
        EXPECT_EQ(error.code, MsgCannotConnectToServer);
        // The message is the library's own line with the URL in quotes, then CRLF and WinINet's
        // text for the code.
        EXPECT_EQ(std::string(error.message), "Cannot connect to network server '" + url + "'\r\n" + c.text);
        setenv("QUORIN_CA_FILE", authority_->caFile().c_str(), 1);
    }
}

}  // namespace
}  // namespace quorin

#endif
