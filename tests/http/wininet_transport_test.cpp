// The WinINet transport. Natively it runs against the WinINet stand-in (wininet_test_provider.h),
// which records every call: the arguments and their order, the header text, the options, the
// body, the handles closed on every failing step. Then the system's WinINet (Wine's under the
// mingw build, the POSIX one over libcurl natively) carries requests to a scripted loopback
// server, the same peer as the socket transport's tests, with the same expected bytes on both.
#include "quorin/http/wininet_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quorin/errors/message_codes.h"
#include "quorin/http/wininet_binding.h"
#include "tests/http/http_test_support.h"
#include "tests/net/net_test_support.h"

#include "tests/support/scripted_server.h"
#if !defined(_WIN32)
#include "tests/http/wininet_test_provider.h"
#endif

namespace quorin {
namespace {

using namespace fixtures;

// Takes ownership of the raw pointer, so the handles are closed when the response leaves its
// scope, also when an assertion ends the test early.
std::unique_ptr<WinInetHttpResponse> exchange(const HttpRequest& request, ByteSource* body = nullptr, u64 length = 0,
                                              HttpProgressListener* listener = nullptr) {
    return std::unique_ptr<WinInetHttpResponse>(exchangeOverWinInet(request, body, length, listener));
}

TEST(RaiseInternetError, NamesTheUrlAndChoosesTheMessageByTheError) {
    Url url("http://server.test:8080/path?q", 0);
    SyncError notFound = raised([&] { raiseInternetError(ERROR_INTERNET_NAME_NOT_RESOLVED, url); });
    EXPECT_EQ(notFound.code, MsgCannotFindServer);
    // rfind with position 0 finds the text only at the very start, so this checks a prefix. What
    // follows the line break is the text for the error, which may differ between systems.
    EXPECT_EQ(std::string(notFound.message).rfind("Cannot find network server 'http://server.test:8080/path?q'\r\n", 0),
              0u)
        << notFound.message;
    SyncError cannot = raised([&] { raiseInternetError(ERROR_INTERNET_CANNOT_CONNECT, url); });
    EXPECT_EQ(cannot.code, MsgCannotConnectToServer);
    EXPECT_EQ(std::string(cannot.message).rfind("Cannot connect to network server 'http://server.test:8080/path?q'\r\n", 0),
              0u)
        << cannot.message;
    // An error without any text gives its number.
    SyncError unknown = raised([&] { raiseInternetError(0x7FFF1234, url); });
    EXPECT_NE(std::string(unknown.message).find("2147422772"), std::string::npos) << unknown.message;
}

TEST(RaiseInternetError, CutsALongUrlToItsArea) {
    // The URL has 14 + 600 = 614 characters. Only its beginning is checked, so the exact place of
    // the cut is left open here.
    std::string text = "http://h.test/" + std::string(600, 'p');
    SyncError error = raised([&] { raiseInternetError(ERROR_INTERNET_CANNOT_CONNECT, Url(text.c_str(), 0)); });
    EXPECT_NE(std::string(error.message).find("'http://h.test/ppp"), std::string::npos) << error.message;
}

#if !defined(_WIN32)

using testing::WinInetFailure;
using testing::WinInetScript;
using testing::WinInetTestProvider;

// Holds the request but no provider: a provider reads `missing` when it is constructed, so each
// test prepares its script first and then installs one.
class WinInetExchange : public ::testing::Test {
protected:
    WinInetExchange() : url("http://server.test:8080/dir/page?x=1", 0), request("POST", url, 1) {}
    // `request` is built from `url`, and members are initialised in the order of declaration, so
    // `url` has to stay first.
    Url url;
    HttpRequest request;
};

TEST_F(WinInetExchange, PassesTheRequestAsWinInetTakesIt) {
    WinInetScript script;
    script.status = 201;
    script.statusText = "Created";
    script.rawHeaders = {"HTTP/1.1 201 Created", "Content-Type: text/plain", "X-Reply: yes", "Content-Length: 5"};
    script.body = "hello";
    // Reads of at most two bytes deliver "hello" as 2, 2 and 1, so a reader that stopped after one
    // read would lose the rest.
    script.readChunk = 2;
    // Constructed before the response and so destroyed after it: closing the handles needs the
    // provider still in place.
    WinInetTestProvider provider(script);
    request.userName = "user";
    request.password = "secret";
    // The value 11 disagrees with the 3 bytes sent on purpose of the check: the body length comes
    // from the argument of the exchange, and the header goes out as the caller wrote it.
    request.headers.add(HttpHeaderContentLength, "11");
    request.headers.add(HttpHeaderAccept, "*/*");
    StringSource body("abc");
    RecordingListener listener;
    std::unique_ptr<WinInetHttpResponse> response = exchange(request, &body, 3, &listener);

    // A reference and not a copy, so the handle counts read further down are those of that moment.
    const auto& record = provider.record();
    EXPECT_EQ(record.agent, "Quorin/2.0");
    EXPECT_EQ(record.accessType, INTERNET_OPEN_TYPE_PRECONFIG);
    EXPECT_EQ(record.openFlags, 0u);
    EXPECT_EQ(record.host, "server.test");
    EXPECT_EQ(record.port, 8080);
    EXPECT_EQ(record.userName, "user");
    EXPECT_EQ(record.password, "secret");
    EXPECT_EQ(record.service, INTERNET_SERVICE_HTTP);
    EXPECT_EQ(record.method, "POST");
    EXPECT_EQ(record.path, "/dir/page?x=1");
    EXPECT_EQ(record.version, "HTTP/1.1");
    EXPECT_EQ(record.referrer, "(null)");
    EXPECT_TRUE(record.acceptTypesNull);
    EXPECT_EQ(record.requestFlags, 0x84000000u | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS);
    // Every entry goes out, a caller's Content-Length too; no Host or User-Agent of the library's.
    EXPECT_EQ(record.headerText, "Content-Length: 11\r\nAccept: */*\r\n");
    EXPECT_EQ(record.buffersIn.dwStructSize, sizeof(INTERNET_BUFFERSA));
    EXPECT_EQ(record.buffersIn.dwHeadersLength, record.headerText.size());
    EXPECT_EQ(record.buffersIn.dwHeadersTotal, record.headerText.size());
    // No body bytes travel with the head. The total announces 3, and the bytes themselves follow
    // through InternetWriteFile.
    EXPECT_EQ(record.buffersIn.lpvBuffer, nullptr);
    EXPECT_EQ(record.buffersIn.dwBufferLength, 0u);
    EXPECT_EQ(record.buffersIn.dwBufferTotal, 3u);
    EXPECT_EQ(record.written, "abc");
    // The order counts as well: numeric status first, then the reason text, then the header list.
    EXPECT_EQ(record.queries, (std::vector<DWORD>{HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                                  HTTP_QUERY_STATUS_TEXT, HTTP_QUERY_RAW_HEADERS}));
    // A progress entry is the stage, the bytes so far and the total; {1, 3, 3} reports all three
    // body bytes in one step.
    EXPECT_EQ(listener.calls, (std::vector<Progress>{{0, 0, 0}, {1, 3, 3}, {2, 0, 0}}));

    EXPECT_EQ(response->status, 201u);
    EXPECT_EQ(response->minorVersion, 1u);  // the request's, whatever the server said
    EXPECT_STREQ(response->reasonPhrase(), "Created");
    // The raw list starts with the status line, which must not turn up among the parsed headers.
    EXPECT_EQ(headerLines(response->headers),
              (std::vector<std::string>{"Content-Type: text/plain", "X-Reply: yes", "Content-Length: 5"}));
    EXPECT_EQ(readBody(*response), "hello");
    // Session, connection and request stay open as long as the response lives, and its destructor
    // closes all three.
    EXPECT_EQ(record.openHandles, 3);
    response.reset();
    EXPECT_EQ(record.openHandles, 0);
}

TEST_F(WinInetExchange, WithoutABodySendsNoneAndAnnouncesTheLength) {
    WinInetTestProvider provider;
    RecordingListener listener;
    // The length is 2^32 + 7 = 4294967303, too large for the 32-bit dwBufferTotal. The response is
    // a temporary that is destroyed at the end of this statement, which is why no handle is open
    // below.
    exchange(request, nullptr, 0x100000007ull, &listener);
    const auto& record = provider.record();
    EXPECT_EQ(record.buffersIn.dwBufferTotal, 7u);  // the low 32 bits
    EXPECT_EQ(record.buffersIn.dwHeadersLength, 0u);
    EXPECT_EQ(record.written, "");
    // Without a source, stage 1 is still reported once, with zeros. A source with length 0 behaves
    // differently: it reports no stage 1, as the cases below show.
    EXPECT_EQ(listener.calls, (std::vector<Progress>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(record.openHandles, 0);
}

struct BodyCase {
    const char* name;
    std::string source;
    // The length given to the exchange. It may differ from the size of `source`, and it decides
    // how many bytes go out.
    u64 length;
    size_t writeLimit;  // InternetWriteFile takes at most this much per call
    std::string written;
    std::vector<Progress> progress;
};

// The 9000 bytes go as 4096, 4096 and 808, so the progress reads 4096, 8192 and 9000. The short
// source gives 2 bytes and then three zeros, hence the reports at 2 and 5. With a write limit of
// 3, ten bytes take four writes but give one report, because progress counts pieces and not
// writes.
const BodyCase bodyCases[] = {
    {"pieces of 4096", std::string(9000, 'b'), 9000, SIZE_MAX, std::string(9000, 'b'),
     {{0, 0, 0}, {1, 4096, 9000}, {1, 8192, 9000}, {1, 9000, 9000}, {2, 0, 0}}},
    {"length 0 sends and reports nothing at stage 1", "abc", 0, SIZE_MAX, "", {{0, 0, 0}, {2, 0, 0}}},
    {"a short source is padded", "ab", 5, SIZE_MAX, std::string("ab\0\0\0", 5),
     {{0, 0, 0}, {1, 2, 5}, {1, 5, 5}, {2, 0, 0}}},
    {"a longer source is read no further", "abcdef", 4, SIZE_MAX, "abcd", {{0, 0, 0}, {1, 4, 4}, {2, 0, 0}}},
    {"partial writes lose nothing", "0123456789", 10, 3, "0123456789", {{0, 0, 0}, {1, 10, 10}, {2, 0, 0}}},
};

class WinInetBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(WinInetBodies, SendExactlyTheLength) {
    const BodyCase& c = GetParam();
    WinInetScript script;
    script.writeLimit = c.writeLimit;
    WinInetTestProvider provider(script);
    HttpRequest request("PUT", Url("http://server.test/up", 0), 0);
    StringSource source(c.source);
    RecordingListener listener;
    exchange(request, &source, c.length, &listener);
    // Comparing std::string objects also covers the zero bytes of the padding, which a comparison
    // of C strings would stop at.
    EXPECT_EQ(provider.record().written, c.written);
    EXPECT_EQ(listener.calls, c.progress);
}

INSTANTIATE_TEST_SUITE_P(WinInet, WinInetBodies, ::testing::ValuesIn(bodyCases), caseName<BodyCase>);

TEST_F(WinInetExchange, HeaderTextStopsAtItsLimit) {
    WinInetTestProvider provider;
    const std::string value(1000, 'v');  // each line "X-Hn: " + 1000 + CR LF = 1008 bytes
    // The names differ in their digit, so the expected text proves the order of the lines as well
    // as their number.
    for (int i = 0; i < 10; ++i) request.headers.add(request.headers.registerName(("X-H" + std::to_string(i)).c_str()), value.c_str());
    exchange(request);
    // Six lines make 6048 bytes, below the limit; the seventh starts there and goes; the eighth
    // would start at 7056, beyond it.
    std::string expected;
    for (int i = 0; i < 7; ++i) expected += "X-H" + std::to_string(i) + ": " + value + "\r\n";
    EXPECT_EQ(provider.record().headerText, expected);
}

TEST_F(WinInetExchange, AHeaderLineThatCannotFitEndsTheText) {
    WinInetTestProvider provider;
    request.headers.add(HttpHeaderAccept, "*/*");
    request.headers.add(HttpHeaderReferer, std::string(9000, 'r').c_str());
    request.headers.add(HttpHeaderPragma, "no-cache");
    exchange(request);
    EXPECT_EQ(provider.record().headerText, "Accept: */*\r\n");
}

TEST_F(WinInetExchange, TimeOutsBecomeConnectionOptions) {
    // A send time-out sets options 2, 5 and 7, a receive time-out 6 and 8, with the send group
    // first. Zero sets none of its group, so a request without time-outs makes no option calls.
    struct Case {
        u32 send;
        u32 receive;
        std::vector<std::pair<DWORD, DWORD>> options;
    } cases[] = {
        {0, 0, {}},
        {0, 300, {{6, 300}, {8, 300}}},
        {200, 0, {{2, 200}, {5, 200}, {7, 200}}},
        {200, 300, {{2, 200}, {5, 200}, {7, 200}, {6, 300}, {8, 300}}},
    };
    for (const Case& c : cases) {
        // A provider for each case starts with an empty record. It is destroyed at the end of the
        // pass, before the next one is made, since two may not exist at once.
        WinInetTestProvider provider;
        request.sendTimeout = c.send;
        request.receiveTimeout = c.receive;
        exchange(request);
        EXPECT_EQ(provider.record().options, c.options) << c.send << " " << c.receive;
    }
    WinInetScript script;
    script.missing = {"InternetSetOptionA"};
    WinInetTestProvider provider(script);
    // The time-outs of the last case, 200 and 300, are still set in `request`, so the exchange
    // does have options to pass and must do without them.
    EXPECT_NE(exchange(request), nullptr);  // without the entry point, no options
}

TEST_F(WinInetExchange, FailedHeadQueriesLeaveThoseFieldsEmpty) {
    WinInetScript script;
    // 20 is the reason text and 21 the raw header list. The status query has another key and
    // succeeds, so the status is still 200. Failures of these two are tolerated, whereas a failed
    // status query raises, as the failure cases below show.
    script.failures["HttpQueryInfoA:20"] = WinInetFailure{12150};
    script.failures["HttpQueryInfoA:21"] = WinInetFailure{ERROR_INSUFFICIENT_BUFFER};
    WinInetTestProvider provider(script);
    std::unique_ptr<WinInetHttpResponse> response = exchange(request);
    EXPECT_EQ(response->status, 200u);
    EXPECT_STREQ(response->reasonPhrase(), "");
    EXPECT_EQ(response->headers.entryCount, 0u);
}

TEST_F(WinInetExchange, RawHeadersPassOverWhatParseLineRefuses) {
    WinInetScript script;
    // " folded" starts with a space and so continues the Server line. The line without a colon is
    // dropped, and parsing goes on after it, since Date still arrives.
    script.rawHeaders = {"HTTP/1.1 200 OK", "Server: test", " folded", "no colon here", "Date: today"};
    WinInetTestProvider provider(script);
    std::unique_ptr<WinInetHttpResponse> response = exchange(request);
    EXPECT_EQ(headerLines(response->headers), (std::vector<std::string>{"Server: test folded", "Date: today"}));
}

TEST_F(WinInetExchange, ReadAndCloseUseTheRequestHandle) {
    WinInetScript script;
    script.body = "body";
    // The second member is `after`: the first read passes and the second fails.
    script.failures["InternetReadFile"] = WinInetFailure{12030, 1};
    WinInetTestProvider provider(script);
    std::unique_ptr<WinInetHttpResponse> response = exchange(request);
    char buffer[16];
    // The read returns what was there, 4 bytes, and does not wait to fill the 16 of the buffer.
    EXPECT_EQ(response->read(buffer, sizeof buffer), 4u);
    SyncError error = raised([&] { response->read(buffer, sizeof buffer); });
    EXPECT_EQ(error.code, MsgNetworkReadError);
    EXPECT_EQ(std::string(error.message).rfind("Error reading from network\r\n", 0), 0u) << error.message;
    // close() gives back the request handle alone and sets it to null. Session and connection
    // remain, hence the count of 2, until the destructor closes them.
    response->close();
    EXPECT_EQ(response->request, nullptr);
    EXPECT_EQ(provider.record().openHandles, 2);
    response.reset();
    EXPECT_EQ(provider.record().openHandles, 0);
}

struct FailureCase {
    const char* name;
    // The key used in script.failures, so the failure hits that entry point from its first call.
    const char* entryPoint;
    DWORD error;
    u32 code;
    const char* text;  // the beginning of the message
};

// The step decides first: InternetOpenA and InternetWriteFile have message codes of their own. In
// the other steps the error decides: 12007, name not resolved, gives MsgCannotFindServer, and the
// other errors listed give MsgCannotConnectToServer.
const FailureCase failureCases[] = {
    {"InternetOpenA", "InternetOpenA", 12001, MsgCannotCreateSocket, "Cannot create network socket\r\n"},
    {"InternetConnectA, name not resolved", "InternetConnectA", 12007, MsgCannotFindServer,
     "Cannot find network server 'http://server.test:8080/dir/page?x=1'\r\n"},
    {"InternetConnectA", "InternetConnectA", 12029, MsgCannotConnectToServer,
     "Cannot connect to network server 'http://server.test:8080/dir/page?x=1'\r\n"},
    {"HttpOpenRequestA", "HttpOpenRequestA", 12029, MsgCannotConnectToServer, "Cannot connect to network server"},
    {"HttpSendRequestExA", "HttpSendRequestExA", 12007, MsgCannotFindServer, "Cannot find network server"},
    {"HttpEndRequestA", "HttpEndRequestA", 12002, MsgCannotConnectToServer, "Cannot connect to network server"},
    {"the status query", "HttpQueryInfoA", 12150, MsgCannotConnectToServer, "Cannot connect to network server"},
    {"InternetWriteFile", "InternetWriteFile", 12030, MsgNetworkWriteError, "Error writing to network connection"},
};

class WinInetFailures : public ::testing::TestWithParam<FailureCase> {};

// The later the step, the more there is to close: nothing when InternetOpenA fails, one handle for
// InternetConnectA, two for HttpOpenRequestA and three from HttpSendRequestExA on. A raising
// exchange returns no response, so it has to close them itself.
TEST_P(WinInetFailures, CloseEveryHandleBeforeRaising) {
    const FailureCase& c = GetParam();
    WinInetScript script;
    script.failures[c.entryPoint] = WinInetFailure{c.error};
    WinInetTestProvider provider(script);
    HttpRequest request("POST", Url("http://server.test:8080/dir/page?x=1", 0), 0);
    // A body is needed in these cases, or InternetWriteFile would not be called and its failure
    // would not show.
    StringSource body("abc");
    SyncError error = raised([&] { exchange(request, &body, 3); });
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(std::string(error.message).rfind(c.text, 0), 0u) << error.message;
    EXPECT_EQ(provider.record().openHandles, 0);
}

INSTANTIATE_TEST_SUITE_P(WinInet, WinInetFailures, ::testing::ValuesIn(failureCases), caseName<FailureCase>);

// The binding counts these entry points as optional and stays available without them, but the
// exchange needs the first two for every request and InternetWriteFile only when there is a body
// source.
TEST(WinInetMissing, OptionalEntryPointsThatTheExchangeNeedsFailInOrder) {
    struct Case {
        const char* missing;
        bool withBody;
        bool fails;
    } cases[] = {
        {"HttpSendRequestExA", false, true},
        {"HttpEndRequestA", false, true},
        {"InternetWriteFile", true, true},
        {"InternetWriteFile", false, false},
    };
    for (const Case& c : cases) {
        WinInetScript script;
        script.missing = {c.missing};
        WinInetTestProvider provider(script);
        ASSERT_TRUE(winInetApi.available());
        HttpRequest request("GET", Url("http://server.test/", 0), 0);
        StringSource body("abc");
        if (c.fails) {
            // The length is 3 with and without a source, so it is the source and not the length
            // that makes InternetWriteFile necessary.
            SyncError error = raised([&] { exchange(request, c.withBody ? &body : nullptr, 3); });
            EXPECT_EQ(error.code, MsgCannotConnectToServer) << c.missing;
            // An empty call list means that the check comes before InternetOpenA, so there is
            // nothing to close on this path.
            EXPECT_EQ(provider.record().calls.size(), 0u) << c.missing;  // nothing opened
        } else {
            std::unique_ptr<WinInetHttpResponse> response = exchange(request, nullptr, 3);
            EXPECT_EQ(provider.record().openHandles, 3);
        }
    }
}

#endif

// The system's WinINet (Wine's, or natively the POSIX one over libcurl) against a scripted
// loopback server: the same bytes on the wire and the same results on both.

TEST(WinInetOverLoopback, CarriesARequestAndItsResponse) {
    // Here the shared binding is used as it stands, without a provider, so the test is skipped
    // where no WinINet is bound.
    if (!winInetApi.available()) GTEST_SKIP() << "WinINet is not available";
    // The server answers only after it has read the head and three more bytes, so a client that
    // waited for the reply before sending its body would get none.
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), expectBytes(3),
                                 sendBytes("HTTP/1.1 201 Created\r\nX-Reply: yes\r\nContent-Length: 5\r\n"
                                           "Connection: close\r\n\r\nhello"),
                                 closeConnection()});
    // The port is known once the server exists, so the URL is put together after it.
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/dir/page?x=1";
    HttpRequest request("POST", Url(url.c_str(), 0), 1);
    request.headers.add(request.headers.registerName("X-Caller"), "here");
    StringSource body("abc");
    RecordingListener listener;
    std::unique_ptr<WinInetHttpResponse> response = exchange(request, &body, 3, &listener);
    EXPECT_EQ(response->status, 201u);
    EXPECT_STREQ(response->reasonPhrase(), "Created");
    EXPECT_EQ(std::string(response->headers.valueOf(response->headers.idOf("X-Reply"))), "yes");
    EXPECT_EQ(readBody(*response), "hello");
    EXPECT_EQ(listener.calls, (std::vector<Progress>{{0, 0, 0}, {1, 3, 3}, {2, 0, 0}}));
    // The response is released before the wait, so the client no longer holds its handles while
    // the server finishes its script.
    response.reset();
    ASSERT_TRUE(server.wait());
    std::string received = server.received();
    EXPECT_EQ(received.rfind("POST /dir/page?x=1 HTTP/1.1\r\n", 0), 0u) << received;
    // WinINet adds header lines of its own, so single lines are looked for instead of comparing
    // the whole head. The line breaks on both sides make sure that a complete line matches.
    EXPECT_NE(received.find("\r\nX-Caller: here\r\n"), std::string::npos) << received;
    EXPECT_NE(received.find("\r\nUser-Agent: Quorin/2.0\r\n"), std::string::npos) << received;
    // The last 7 bytes are the 4 that end the head and the 3 of the body, so the body went out
    // unframed and nothing follows it.
    EXPECT_EQ(received.substr(received.size() - 7), "\r\n\r\nabc");
}

TEST(WinInetOverLoopback, AChunkedBodyIsFramedByWinInet) {
    if (!winInetApi.available()) GTEST_SKIP() << "WinINet is not available";
    ScriptedServer server(Script{expectUntil("\r\n\r\n"),
                                 sendBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"),
                                 expectEnd()});
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/c";
    HttpRequest request("GET", Url(url.c_str(), 0), 1);
    std::unique_ptr<WinInetHttpResponse> response = exchange(request);
    // The chunks of 5 and 6 bytes must arrive as 11 joined bytes without their size lines. The
    // reply has no Content-Length, so the end is told by the chunk of size 0.
    EXPECT_EQ(readBody(*response), "hello world");
}

TEST(WinInetOverLoopback, ARefusedConnectionRaises) {
    if (!winInetApi.available()) GTEST_SKIP() << "WinINet is not available";
    RefusingPort refusing;
    std::string url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    HttpRequest request("GET", Url(url.c_str(), 0), 0);
    SyncError error = raised([&] { exchange(request); });
    EXPECT_EQ(error.code, MsgCannotConnectToServer);
    // The message has to quote the complete URL, port included. The text after the closing quote
    // is left open, since this test runs on different WinINet implementations.
    EXPECT_EQ(std::string(error.message).rfind("Cannot connect to network server '" + url + "'", 0), 0u)
        << error.message;
}


}  // namespace
}  // namespace quorin
