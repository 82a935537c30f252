// sendHttpRequest against real peers on loopback: nginx serving files (static bodies with
// Content-Length, Range, If-Modified-Since and 304, HEAD, a chunked body from server-side includes
// on a connection that stays open, 404), and tinyproxy carrying absolute-form requests to it.
// Skipped when nginx or tinyproxy is not installed (Debian: nginx-light or nginx, tinyproxy).
#include <gtest/gtest.h>

#if defined(_WIN32)

// The fixture compiles to nothing on Windows, so this one test reports the gap as a skip.
TEST(Nginx, RunsOnTheNativeBuild) {
    GTEST_SKIP() << "the nginx and tinyproxy tests start POSIX processes: native build only";
}

#else

#include <memory>
#include <string>

#include "quorin/http/connection_factory.h"
#include "tests/http/http_test_support.h"
#include "tests/http/nginx_fixture.cpp"  // the peers' fixture, for every test of the program
#include "tests/http/nginx_fixture.h"

namespace quorin {
namespace {

using namespace fixtures;

// Static storage keeps the pointer placed in a ProxySetting valid for as long as any record is
// used.
char loopbackHost[] = "127.0.0.1";

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, while byte 256 is (1792
// + 1) & 0xFF = 1. A block that arrives shifted by 256 bytes therefore does not compare equal.
std::string pattern(size_t size) {
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The servers and files are static, started once and shared by the tests of the suite. A server
// that did not start is a null pointer with its reason in the matching problem string, and the
// choice between skip and failure is made later, per test.
class RealPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The directory comes first, because nginx is given its path as root.
        files.reset(new TemporaryDirectory("quorin-www"));
        files->writeFile("small.txt", "small file\n");
        files->writeFile("large.bin", pattern(3 << 20));
        // The variable "none" is not set, so the include puts out its default and the page reads
        // "start middle end".
        files->writeFile("ssi/page.html", "start <!--# echo var=\"none\" default=\"middle\" --> end\n");
        // LongPath begins with a slash for use in URLs; writeFile needs a relative name.
        files->writeFile(LongPath.substr(1), "far away\n");
        nginx = NginxServer::start(files->path(), &nginxProblem);
        proxy = TinyProxy::start(&proxyProblem);
    }
    static void TearDownTestSuite() {
        // The servers go before the files, since nginx must not outlive the root it serves.
        proxy.reset();
        nginx.reset();
        files.reset();
    }

    void SetUp() override {
        // A skip or fatal failure in SetUp keeps the test body from running, so the tests and
        // urlOf may use nginx without a check of their own.
        if (!nginx) {
            // rfind with position 0 can only match at the start, so this asks whether the text
            // begins with those words.
            if (nginxProblem.rfind("not installed", 0) == 0) GTEST_SKIP() << nginxProblem;
            FAIL() << nginxProblem;
        }
    }

    void needProxy() {
        if (proxy) return;
        if (proxyProblem.rfind("not installed", 0) == 0) GTEST_SKIP() << proxyProblem;
        FAIL() << proxyProblem;
    }

    static std::string urlOf(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(nginx->port()) + path;
    }

    // Sends the request directly (or through tinyproxy) and returns the response.
    static ResponsePtr send(const HttpRequest& request, bool throughProxy = false) {
        ProxySetting record = throughProxy ? ProxySetting{ProxyHttp, proxy->port(), loopbackHost}
                                           : ProxySetting{ProxyDirect, 0, nullptr};
        ResponsePtr response(sendHttpRequest(request, record, nullptr, 0, nullptr, true));
        // An ASSERT cannot be used in a function that returns a value. This check records the
        // failure and goes on, so each caller tests for null again before using the response.
        EXPECT_NE(response, nullptr);
        return response;
    }

    static const std::string LongPath;
    static std::unique_ptr<TemporaryDirectory> files;
    static std::unique_ptr<NginxServer> nginx;
    static std::unique_ptr<TinyProxy> proxy;
    static std::string nginxProblem;
    static std::string proxyProblem;
};

// The path has 6 + 200 + 1 + 124 = 331 characters. It is split into two names because a single
// file name is limited to 255 bytes on common Linux file systems.
const std::string RealPeers::LongPath = "/long/" + std::string(200, 'd') + "/" + std::string(120, 'f') + ".txt";
std::unique_ptr<TemporaryDirectory> RealPeers::files;
std::unique_ptr<NginxServer> RealPeers::nginx;
std::unique_ptr<TinyProxy> RealPeers::proxy;
std::string RealPeers::nginxProblem;
std::string RealPeers::proxyProblem;

// nginx answers a 1.0 request with an HTTP/1.1 status line as well, so the expected minor version
// is 1 in both turns.
TEST_F(RealPeers, StaticFilesComeWithTheirLength) {
    for (u32 minor : {0u, 1u}) {
        HttpRequest request("GET", Url(urlOf("/large.bin").c_str(), 0), minor);
        request.headers.add(HttpHeaderConnection, "close");
        request.receiveTimeout = 10000;
        ResponsePtr response = send(request);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->status, 200u);
        EXPECT_EQ(response->minorVersion, 1u);
        EXPECT_STREQ(response->reasonPhrase(), "OK");
        EXPECT_STREQ(response->headers.valueOf(HttpHeaderContentLength), std::to_string(3 << 20).c_str());
        // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing two 3 MB strings.
        EXPECT_TRUE(readBody(*response, 65536) == pattern(3 << 20)) << "HTTP/1." << minor;
    }
}

TEST_F(RealPeers, ARangeGivesPartialContent) {
    HttpRequest request("GET", Url(urlOf("/large.bin").c_str(), 0), 1);
    request.headers.add(HttpHeaderConnection, "close");
    // Both ends of a byte range are included, so 1000-1099 is 100 bytes, matching substr(1000,
    // 100) below.
    request.headers.add(HttpHeaderRange, "bytes=1000-1099");
    ResponsePtr response = send(request);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, 206u);
    EXPECT_STREQ(response->headers.valueOf(HttpHeaderContentRange),
                 ("bytes 1000-1099/" + std::to_string(3 << 20)).c_str());
    EXPECT_EQ(readBody(*response), pattern(3 << 20).substr(1000, 100));
}

TEST_F(RealPeers, AnUnmodifiedFileGives304WithoutABody) {
    HttpRequest first("GET", Url(urlOf("/small.txt").c_str(), 0), 0);
    ResponsePtr response = send(first);
    ASSERT_NE(response, nullptr);
    ASSERT_NE(response->headers.valueOf(HttpHeaderLastModified), nullptr);
    // Copied into a string, because response is replaced by the next answer while this date is
    // still needed.
    std::string lastModified = response->headers.valueOf(HttpHeaderLastModified);
    EXPECT_EQ(readBody(*response), "small file\n");

    HttpRequest again("GET", Url(urlOf("/small.txt").c_str(), 0), 0);
    // By default nginx answers 304 only when the date equals the file's own, so its Last-Modified
    // text is sent back unchanged.
    again.headers.add(HttpHeaderIfModifiedSince, lastModified.c_str());
    response = send(again);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, 304u);
    EXPECT_EQ(readBody(*response), "");

    HttpRequest older("GET", Url(urlOf("/small.txt").c_str(), 0), 0);
    // The file was written during this run, so this date differs from its modification time and
    // the full body must come again.
    older.headers.add(HttpHeaderIfModifiedSince, "Mon, 01 Jan 2001 00:00:00 GMT");
    response = send(older);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, 200u);
    EXPECT_EQ(readBody(*response), "small file\n");
}

TEST_F(RealPeers, HeadAndMissingFilesAreAnswersNotErrors) {
    HttpRequest head("HEAD", Url(urlOf("/small.txt").c_str(), 0), 0);
    ResponsePtr response = send(head);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, 200u);
    EXPECT_EQ(readBody(*response), "");  // nginx closes after the head

    HttpRequest missing("GET", Url(urlOf("/no-such-file").c_str(), 0), 0);
    response = send(missing);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, 404u);
    EXPECT_STREQ(response->reasonPhrase(), "Not Found");
    // nginx's built-in error page names the status, which shows that the body of an error answer
    // can be read too.
    EXPECT_NE(readBody(*response).find("404"), std::string::npos);
}

// The request is HTTP/1.1 without "Connection: close", so nginx holds the connection open for its
// keepalive_timeout of 30 seconds. Only the last chunk can end the body within the 5 second
// receive timeout.
TEST_F(RealPeers, AChunkedBodyEndsAtItsLastChunkOnAnOpenConnection) {
    HttpRequest request("GET", Url(urlOf("/ssi/page.html").c_str(), 0), 1);
    request.receiveTimeout = 5000;  // misframing would wait for the open connection: fail instead
    ResponsePtr response = send(request);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, 200u);
    EXPECT_STREQ(response->headers.valueOf(HttpHeaderTransferEncoding), "chunked");
    EXPECT_EQ(readBody(*response), "start middle end\n");
}

TEST_F(RealPeers, ABodyIsSentWhole) {
    HttpRequest request("POST", Url(urlOf("/small.txt").c_str(), 0), 1);
    request.headers.add(HttpHeaderConnection, "close");
    // The length passed to sendHttpRequest must match this string. 20000 bytes stay below nginx's
    // default body limit of 1 MB, beyond which the answer would be 413 and not 405.
    StringSource body(std::string(20000, 'p'));
    ProxySetting record{ProxyDirect, 0, nullptr};
    ResponsePtr response(sendHttpRequest(request, record, &body, 20000, nullptr, true));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, 405u);  // static files take no POST, but the request was whole
}

TEST_F(RealPeers, TinyproxyCarriesAbsoluteFormRequests) {
    needProxy();
    HttpRequest request("GET", Url(urlOf("/small.txt").c_str(), 0), 0);
    ResponsePtr response = send(request, true);
    ASSERT_NE(response, nullptr);
    // The log is read only when the check fails, and shows what the proxy made of the request.
    EXPECT_EQ(response->status, 200u) << proxy->log();
    EXPECT_EQ(readBody(*response), "small file\n");
}

TEST_F(RealPeers, TinyproxyGetsATargetLongerThan256BytesWhole) {
    needProxy();
    // Guards the premise of the test: 17 characters before the port, up to 5 digits and the 331 of
    // LongPath. Shortening LongPath too far fails here instead of quietly testing nothing.
    ASSERT_GT(urlOf(LongPath).size(), 256u);
    HttpRequest request("GET", Url(urlOf(LongPath).c_str(), 0), 0);
    ResponsePtr response = send(request, true);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, 200u) << proxy->log();
    EXPECT_EQ(readBody(*response), "far away\n");
}

}  // namespace
}  // namespace quorin

#endif
