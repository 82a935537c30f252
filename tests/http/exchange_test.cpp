// The socket transport against a scripted loopback server: the request bytes and progress reports
// of each kind of request (direct and through an HTTP proxy, with and without a body), the reading
// of every kind of response head and body framing, the hostile replies that must end in an error
// or an orderly end without unbounded memory, and the failures around the exchange.
#include "quorin/http/exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "quorin/errors/message_codes.h"
#include "quorin/net/socks_connection.h"
#include "tests/http/http_test_support.h"
#include "tests/net/net_test_support.h"
#include "tests/support/scripted_server.h"

namespace quorin {
namespace {

using namespace fixtures;
using std::chrono::milliseconds;

// The smallest complete answer. Its Content-Length lets the client finish the body without waiting
// for the connection to close, so a script may send it and then watch for the client's own end.
const char Ok[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Reserves the full size first, since the tables ask for up to 100000 copies.
std::string times(const std::string& text, size_t count) {
    std::string all;
    all.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i) all += text;
    return all;
}

// "X-N0: v", "X-N1: v", ...: `count` header lines of distinct custom names.
std::string numberedHeaders(unsigned count) {
    // Distinct names are the point: repeating one line, as times() does, adds entries but no new
    // names, and the limit on custom names would not be reached.
    std::string lines;
    for (unsigned i = 0; i < count; ++i) lines += "X-N" + std::to_string(i) + ": v\r\n";
    return lines;
}

// The record holds a plain pointer to the host, so the text must outlive this function; hence the
// static array, which is not const because the field is a char pointer.
ProxySetting proxyAt(uint16_t port) {
    static char host[] = "127.0.0.1";
    return ProxySetting{ProxyHttp, port, host};
}

// The short way into exchangeOverSocket for these tests; by default direct, without a body and
// without a listener. The new connection is handed over with the call and the tests do not delete
// it. The response comes back in a unique_ptr, so it is released when a check leaves the test
// early.
std::unique_ptr<SocketHttpResponse> exchange(const HttpRequest& request, const ProxySetting* proxy = nullptr,
                                             ByteSource* body = nullptr, u64 length = 0,
                                             HttpProgressListener* listener = nullptr) {
    return std::unique_ptr<SocketHttpResponse>(
        exchangeOverSocket(new SocketConnection, proxy, request, body, length, listener));
}

// ---- Requests -------------------------------------------------------------------------------------

struct RequestCase {
    const char* name;
    const char* method;
    std::string target;  // after http://127.0.0.1:port, or the whole URL through the proxy
    // The scripted server then plays the proxy, and the URL may name a host that does not exist,
    // since the connection goes to the proxy's address.
    bool viaProxy;
    u32 minorVersion;
    std::vector<std::pair<HttpHeaderId, const char*>> headers;
    // Separate from `body`, because no body source and an empty one are different cases: the first
    // sends no Content-Length, the second announces `length` and is filled up.
    bool withBody;
    std::string body;
    // The announced length, which may be larger or smaller than `body`. The bytes sent always
    // follow this number.
    u64 length;
    std::string expected;  // the bytes the server receives
    // Stage, bytes done and total of each call, in order.
    std::vector<Progress> progress;
};

// Has to stand before the table, because objects of one source file are initialised in the order
// of their definition. The mark "&end=1" sits at the very end, so a target cut at some buffer size
// would lose it.
const std::string LongQuery = "/search?q=" + std::string(400, 'x') + "&end=1";

// In these rows a stage 1 report follows each piece of the body: 10000 bytes go as 4096, 4096 and
// 1808, reported as 4096, 8192 and 10000. One byte of an announced three is reported as 1 of 3 and
// the padding as 3 of 3. Without a body, stage 1 comes once with zeros; with a body of length 0 it
// does not come. Expected zero bytes are added as std::string(n, '\0'), because a NUL inside a
// literal would end it.
const RequestCase requestCases[] = {
    {"direct GET", "GET", "/a?b=1", false, 0, {}, false, "", 0,
     "GET /a?b=1 HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\n\r\n",
     {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
    {"an empty path is /", "GET", "", false, 1, {}, false, "", 0,
     "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\n\r\n", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
    {"through a proxy: absolute form, Host names the URL's host", "GET", "http://h.example:8080/a?b=1", true, 0, {},
     false, "", 0, "GET http://h.example:8080/a?b=1 HTTP/1.0\r\nHost: h.example\r\nUser-Agent: Quorin/2.0\r\n\r\n",
     {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
    {"through a proxy a long target goes out whole", "GET", "http://h.example" + LongQuery, true, 0, {}, false, "",
     0, "GET http://h.example" + LongQuery + " HTTP/1.0\r\nHost: h.example\r\nUser-Agent: Quorin/2.0\r\n\r\n",
     {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
    {"caller's Host and User-Agent replace the library's, its Content-Length never goes out", "GET", "/x", false,
     0, {{HttpHeaderHost, "other:81"}, {HttpHeaderContentLength, "99"}, {HttpHeaderUserAgent, "Me/1"}}, false, "",
     0, "GET /x HTTP/1.0\r\nHost: other:81\r\nUser-Agent: Me/1\r\n\r\n", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
    {"POST: the library's Content-Length closes the block", "POST", "/form", false, 1,
     {{HttpHeaderContentLength, "1"}, {HttpHeaderContentType, "text/plain"}}, true, "abc", 3,
     "POST /form HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\nContent-Type: text/plain\r\n"
     "Content-Length: 3\r\n\r\nabc",
     {{0, 0, 0}, {1, 3, 3}, {2, 0, 0}}},
    {"a short body source is padded with zero bytes", "PUT", "/p", false, 0, {}, true, "x", 3,
     "PUT /p HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\nContent-Length: 3\r\n\r\nx" + std::string(2, '\0'),
     {{0, 0, 0}, {1, 1, 3}, {1, 3, 3}, {2, 0, 0}}},
    {"a longer body source is read no further than the length", "PUT", "/p", false, 0, {}, true, "abcdef", 2,
     "PUT /p HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\nContent-Length: 2\r\n\r\nab",
     {{0, 0, 0}, {1, 2, 2}, {2, 0, 0}}},
    {"a body of length 0 announces it and reports only stage 0", "POST", "/", false, 0, {}, true, "unused", 0,
     "POST / HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\nContent-Length: 0\r\n\r\n",
     {{0, 0, 0}, {2, 0, 0}}},
    {"a large body goes in pieces of 4096", "POST", "/big", false, 0, {}, true, std::string(10000, 'b'), 10000,
     "POST /big HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\nContent-Length: 10000\r\n\r\n" +
         std::string(10000, 'b'),
     {{0, 0, 0}, {1, 4096, 10000}, {1, 8192, 10000}, {1, 10000, 10000}, {2, 0, 0}}},
    {"an empty source pads the whole length", "POST", "/z", false, 0, {}, true, "", 5000,
     "POST /z HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\nContent-Length: 5000\r\n\r\n" +
         std::string(5000, '\0'),
     {{0, 0, 0}, {1, 4096, 5000}, {1, 5000, 5000}, {2, 0, 0}}},
};

class Requests : public ::testing::TestWithParam<RequestCase> {};

// Compares whole byte strings, so the order of the header lines is part of what is tested: Host,
// User-Agent, the caller's other headers, and the Content-Length last.
TEST_P(Requests, GoOutAsWrittenAndReportTheirProgress) {
    const RequestCase& c = GetParam();
    // The size of the head with its blank line. What remains of `expected` is the body, and the
    // server must read exactly that much before it answers: 5000 bytes for the padded POST, none
    // for a GET.
    size_t head = c.expected.find("\r\n\r\n") + 4;
    // The closing expectEnd makes surplus bytes from the client a problem: after the body nothing
    // but the end of the connection may come.
    ScriptedServer server(
        Script{expectUntil("\r\n\r\n", 1 << 20), expectBytes(c.expected.size() - head), sendBytes(Ok), expectEnd()});
    // A direct target lacks the port, which is known now; a proxy target is already a whole URL.
    std::string url = c.viaProxy ? c.target : "http://127.0.0.1:" + std::to_string(server.port()) + c.target;
    HttpRequest request(c.method, Url(url.c_str(), 0), c.minorVersion);
    for (const auto& header : c.headers) request.headers.add(header.first, header.second);
    StringSource body(c.body);
    RecordingListener listener;
    ProxySetting proxy = proxyAt(server.port());
    {
        // The block ends the life of the response, and with it the connection. The server's last
        // step waits for that end, so wait() has to come after the block.
        std::unique_ptr<SocketHttpResponse> response =
            exchange(request, c.viaProxy ? &proxy : nullptr, c.withBody ? &body : nullptr, c.length, &listener);
        EXPECT_EQ(response->status, 200u);
        EXPECT_EQ(readBody(*response), "ok");
    }
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.problems(), "");
    EXPECT_EQ(server.received(), c.expected);
    // The full sequence is compared, so a missing, doubled or misplaced report fails as well as a
    // wrong number.
    EXPECT_EQ(listener.calls, c.progress);
}

INSTANTIATE_TEST_SUITE_P(Exchange, Requests, ::testing::ValuesIn(requestCases),
                         caseName<RequestCase>);

// The exchange adds Host and User-Agent to what goes out but not to the caller's request.
// Otherwise the second sending would differ from the first.
TEST(Exchange, ARequestCanBeSentAgainUnchanged) {
    // One script for each connection, since each exchange opens its own.
    ScriptedServer server({Script{expectUntil("\r\n\r\n"), sendBytes(Ok)}, Script{expectUntil("\r\n\r\n"), sendBytes(Ok)}});
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/again";
    HttpRequest request("GET", Url(url.c_str(), 0), 0);
    request.headers.add(HttpHeaderAccept, "*/*");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(readBody(*exchange(request)), "ok");
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.received(0), server.received(1));
    // The Accept header added above is still the one entry.
    EXPECT_EQ(request.headers.entryCount, 1u);
}

// ---- Responses ------------------------------------------------------------------------------------

struct ResponseCase {
    const char* name;
    std::string reply;  // everything the server sends before it closes
    // When this is set, exchange() itself raises and there is no response, so the fields after it
    // do not matter.
    u32 headCode;       // 0: the head is usable
    u32 status;
    u32 minorVersion;
    const char* reason;
    // Trailer fields end up among the headers once the body is finished, which is why the list is
    // compared after the reading and not before.
    std::vector<std::string> headers;  // every entry after the whole body was read
    std::string body;
    // Compared when it is not empty and the body reads without an error. The 0 at the end is the
    // read that finds the end of the body.
    std::vector<u32> reads;  // the counts of 1000-byte reads when they matter
    u32 readCode;            // 0: the body reads without an error
    // Most rows leave this out and so get 0, which means that the exact `headers` are compared.
    u32 entryLimit;          // instead of `headers`: at most this many entries
};

// Defined before the table that is built from it, for the same reason as LongQuery.
const std::string ChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Several numbers are chosen to look right after an overflow: Content-Length 18446744073709551619
// is 2^64 + 3 and would wrap to the three bytes of "abc"; the chunk size 10000000000000005 is 2^64
// + 5 and would fit "abcde". 2^63 is the first value beyond a signed 64-bit number. Chunk sizes
// are hexadecimal, so "9c4" is 2500 and "10" is 16. In the endless trailer a line has 8 bytes,
// hence the division by 8 in its limit.
const ResponseCase responseCases[] = {
    {"status, version and reason", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 0, 404, 1,
     "Not Found", {"Content-Length: 4"}, "gone", {4, 0}, 0},
    {"reason kept as received", "HTTP/1.0   302  Found  \tthere \r\nLocation: /x\r\n\r\n", 0, 302, 0,
     "Found  \tthere ", {"Location: /x"}, "", {}, 0},
    {"no reason", "HTTP/1.0 204\r\n\r\n", 0, 204, 0, "", {}, "", {}, 0},
    {"LF alone ends lines", "HTTP/1.0 200 OK\nContent-Length: 1\n\nz", 0, 200, 0, "OK", {"Content-Length: 1"}, "z",
     {}, 0},
    {"interim 1xx responses are passed over, their headers kept first",
     "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi",
     0, 200, 1, "OK", {"X-Interim: 1", "Content-Length: 2"}, "hi", {}, 0},
    {"no framing: the body runs to the end of the connection", "HTTP/1.0 200 OK\r\n\r\n" + std::string(2500, 'r'),
     0, 200, 0, "OK", {}, std::string(2500, 'r'), {1000, 1000, 500, 0}, 0},
    {"a body longer than its Content-Length is read no further", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef",
     0, 200, 0, "OK", {"Content-Length: 3"}, "abc", {3, 0}, 0},
    {"a body cut short of its Content-Length ends early", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabcd", 0,
     200, 0, "OK", {"Content-Length: 10"}, "abcd", {4, 0}, 0},
    {"the same Content-Length twice and as a list is that length",
     "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3 , 3\r\n\r\nabcdef", 0, 200, 1, "OK",
     {"Content-Length: 3", "Content-Length: 3 , 3"}, "abc", {3, 0}, 0},
    {"two chunks, the last chunk and a trailer",
     ChunkedHead + "5\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\nafter", 0, 200, 1, "OK",
     {"Transfer-Encoding: chunked", "X-Trailer: t"}, "hello world", {5, 6, 0}, 0},
    {"a chunk extension is passed over", ChunkedHead + "3;name=value\r\nabc\r\n0;last\r\n\r\n", 0, 200, 1, "OK",
     {"Transfer-Encoding: chunked"}, "abc", {3, 0}, 0},
    {"chunked wins over Content-Length",
     "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 0, 200, 1,
     "OK", {"Content-Length: 100", "Transfer-Encoding: chunked"}, "ok", {2, 0}, 0},
    {"Chunked in another case is chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
     0, 200, 1, "OK", {"Transfer-Encoding: Chunked"}, "ok", {2, 0}, 0},
    {"identity before chunked changes nothing",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nTransfer-Encoding: CHUNKED\r\n\r\n2\r\nok\r\n0\r\n\r\n",
     0, 200, 1, "OK", {"Transfer-Encoding: identity", "Transfer-Encoding: CHUNKED"}, "ok", {2, 0}, 0},
    {"a chunk larger than the read", ChunkedHead + "9c4\r\n" + std::string(2500, 'c') + "\r\n0\r\n\r\n", 0, 200, 1,
     "OK", {"Transfer-Encoding: chunked"}, std::string(2500, 'c'), {1000, 1000, 500, 0}, 0},
    {"the connection ends inside a chunk", ChunkedHead + "10\r\nabc", 0, 200, 1, "OK",
     {"Transfer-Encoding: chunked"}, "abc", {3}, MsgUnexpectedEof},
    {"the connection ends where a chunk size is due", ChunkedHead + "3\r\nabc\r\n", 0, 200, 1, "OK",
     {"Transfer-Encoding: chunked"}, "abc", {3}, MsgUnexpectedEof},
    {"a chunk size of FFFFFFFFFFFFFFFF reads what comes, then fails", ChunkedHead + "FFFFFFFFFFFFFFFF\r\nxyz", 0, 200,
     1, "OK", {"Transfer-Encoding: chunked"}, "xyz", {3}, MsgUnexpectedEof},
    {"an empty chunk size", ChunkedHead + "\r\n\r\nabc", 0, 200, 1, "OK", {"Transfer-Encoding: chunked"}, "", {},
     MsgBadHttpResponse},
    {"a negative chunk size", ChunkedHead + "-1\r\nabc", 0, 200, 1, "OK", {"Transfer-Encoding: chunked"}, "", {},
     MsgBadHttpResponse},
    {"a chunk size that is no number", ChunkedHead + "2\r\nok\r\nzz\r\nabc", 0, 200, 1, "OK",
     {"Transfer-Encoding: chunked"}, "ok", {2}, MsgBadHttpResponse},
    {"a chunk size beyond 64 bits", ChunkedHead + "10000000000000005\r\nabcde\r\n0\r\n\r\n", 0, 200, 1, "OK",
     {"Transfer-Encoding: chunked"}, "", {}, MsgBadHttpResponse},
    {"a chunk-size line beyond its buffer", ChunkedHead + "1" + std::string(2000, '0') + "\r\nx", 0, 200, 1, "OK",
     {"Transfer-Encoding: chunked"}, "", {}, MsgBadHttpResponse},
    {"an endless trailer ends the body within the head limit",
     ChunkedHead + "2\r\nok\r\n0\r\n" + times("X-T: v\r\n", 100000), 0, 200, 1, "OK", {}, "ok", {2, 0}, 0,
     (MaxResponseHeadBytes + ResponseReaderBufferSize) / 8 + 2},
    {"Content-Length -1", "HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\nabc", MsgBadHttpResponse, 0, 0, "", {},
     "", {}, 0},
    {"Content-Length abc", "HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\nabc", MsgBadHttpResponse, 0, 0, "", {},
     "", {}, 0},
    {"Content-Length with a tail", "HTTP/1.0 200 OK\r\nContent-Length: 3x\r\n\r\nabc", MsgBadHttpResponse, 0, 0,
     "", {}, "", {}, 0},
    {"an empty Content-Length", "HTTP/1.0 200 OK\r\nContent-Length:\r\n\r\nabc", MsgBadHttpResponse, 0, 0, "",
     {}, "", {}, 0},
    {"Content-Length 2^63", "HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nabc",
     MsgBadHttpResponse, 0, 0, "", {}, "", {}, 0},
    {"Content-Length past 2^64", "HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551619\r\n\r\nabc",
     MsgBadHttpResponse, 0, 0, "", {}, "", {}, 0},
    {"two different Content-Length fields", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde",
     MsgBadHttpResponse, 0, 0, "", {}, "", {}, 0},
    {"a Content-Length list that disagrees", "HTTP/1.0 200 OK\r\nContent-Length: 5, 3\r\n\r\nabcde",
     MsgBadHttpResponse, 0, 0, "", {}, "", {}, 0},
    {"gzip before chunked cannot be undone",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", MsgBadHttpResponse, 0,
     0, "", {}, "", {}, 0},
    {"gzip in a field of its own", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n",
     MsgBadHttpResponse, 0, 0, "", {}, "", {}, 0},
    {"chunked not last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", MsgBadHttpResponse, 0, 0,
     "", {}, "", {}, 0},
    {"no bytes at all", "", MsgBadHttpResponse, 0, 0, "", {}, "", {}, 0},
    {"HTTP/2", "HTTP/2 200 OK\r\n\r\n", MsgBadHttpResponse, 0, 0, "", {}, "", {}, 0},
    {"another protocol", "ICY 200 OK\r\n\r\n", MsgBadHttpResponse, 0, 0, "", {}, "", {}, 0},
    {"the prefix in lower case", "http/1.1 200 OK\r\n\r\n", MsgBadHttpResponse, 0, 0, "", {}, "", {}, 0},
    {"a status line cut before its version", "HTTP/1", MsgBadHttpResponse, 0, 0, "", {}, "", {}, 0},
    {"a header line the block refuses", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", MsgBadHttpResponse, 0, 0, "", {},
     "", {}, 0},
    {"only interim responses", "HTTP/1.1 100 Continue\r\n\r\n", MsgBadHttpResponse, 0, 0, "", {}, "", {}, 0},
    {"a status line of 1 MB", "HTTP/1.1 200 " + std::string(1 << 20, 'a') + "\r\n\r\n", MsgBadHttpResponse, 0, 0,
     "", {}, "", {}, 0},
    {"a header line of 1 MB", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n",
     MsgBadHttpResponse, 0, 0, "", {}, "", {}, 0},
    {"100,000 header lines", "HTTP/1.1 200 OK\r\n" + times("X-H: v\r\n", 100000) + "\r\n", MsgBadHttpResponse, 0, 0,
     "", {}, "", {}, 0},
    {"more distinct custom names than a head may register",
     "HTTP/1.1 200 OK\r\n" + numberedHeaders(HttpHeaderMaxParsedCustomNames + 1) + "\r\n", MsgBadHttpResponse, 0, 0,
     "", {}, "", {}, 0},
    {"endless interim responses", times("HTTP/1.1 100 Continue\r\n\r\n", 20000), MsgBadHttpResponse, 0, 0, "", {},
     "", {}, 0},
};

class Responses : public ::testing::TestWithParam<ResponseCase> {};

// A body cut short of its Content-Length ends like a complete one, with a read of 0, while a
// chunked body cut short raises MsgUnexpectedEof. A caller who must know that a body with a length
// is whole has to compare the count of bytes itself.
TEST_P(Responses, AreReadAsFramed) {
    const ResponseCase& c = GetParam();
    // The close after the reply matters to many rows: it ends a body without framing, and it is
    // how the client learns that a chunk or a head will not be completed.
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes(c.reply), closeConnection()});
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/r";
    HttpRequest request("GET", Url(url.c_str(), 0), 1);
    // Whatever is wrong with the head, one code and one text come out, and they come from the
    // exchange, before a caller has a response to hold.
    if (c.headCode != 0) {
        SyncError error = raised([&] { exchange(request); });
        EXPECT_EQ(error.code, c.headCode);
        EXPECT_STREQ(error.message, "The HTTP server sent back an unrecognizable response");
        return;
    }
    std::unique_ptr<SocketHttpResponse> response = exchange(request);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->minorVersion, c.minorVersion);
    EXPECT_STREQ(response->reasonPhrase(), c.reason);
    std::vector<u32> reads;
    if (c.readCode != 0) {
        // What arrived before the fault is read first; then the read that meets it raises.
        std::string body;
        // The text is gathered outside the raising call, so it survives the exception. For a chunk
        // of 16 bytes with "abc" sent, the first read returns 3 and the second raises.
        EXPECT_EQ(raised([&] {
                      char piece[1000];
                      while (u32 count = response->read(piece, sizeof piece)) body.append(piece, count);
                  }).code,
                  c.readCode);
        EXPECT_EQ(body, c.body);
        // After an error the body counts as finished, so reading again gives 0 and does not raise
        // a second time.
        EXPECT_EQ(response->read(nullptr, 0), 0u);  // the body has ended
        EXPECT_EQ(headerLines(response->headers), c.headers);
        return;
    }
    // With pieces of 1000 bytes a body of 2500 comes as 1000, 1000, 500 and 0. One read does not
    // join two chunks: "hello" and " world" come as 5 and 6, although both would fit in the
    // buffer.
    EXPECT_EQ(readBody(*response, 1000, &reads), c.body);
    if (!c.reads.empty()) EXPECT_EQ(reads, c.reads);
    if (c.entryLimit != 0) {
        // How many trailer lines are kept before the limit is met is not fixed here; what counts
        // is that the number stays bounded although 100000 were sent.
        EXPECT_LE(response->headers.entryCount, c.entryLimit);
    } else {
        EXPECT_EQ(headerLines(response->headers), c.headers);
    }
    char more[8];
    EXPECT_EQ(response->read(more, sizeof more), 0u);  // the end stays the end
}

INSTANTIATE_TEST_SUITE_P(Exchange, Responses, ::testing::ValuesIn(responseCases),
                         caseName<ResponseCase>);

// The client must not assume that one receive brings a whole line, or that the head ends where a
// receive ends.
TEST(Exchange, AHeadInPiecesIsPutTogether) {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A: b\r\n\r\nhello";
    Script script{expectUntil("\r\n\r\n")};
    // The pieces break the head at awkward places: after "H", after "HTTP/1.1 20" in the middle of
    // the status, after "Cont" and just before the colon of Content-Length.
    sendInPieces(script, reply, {1, 7, 3, 10, 1, 1, 8});
    ScriptedServer server(script);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    HttpRequest request("GET", Url(url.c_str(), 0), 1);
    std::unique_ptr<SocketHttpResponse> response = exchange(request);
    EXPECT_EQ(response->status, 200u);
    // X-A is no predefined header, so its id has to be asked for by name.
    EXPECT_EQ(std::string(response->headers.valueOf(response->headers.idOf("X-A"))), "b");
    EXPECT_EQ(readBody(*response), "hello");
}

TEST(Exchange, CloseEndsTheConnection) {
    // The reply has no framing, so the client cannot tell that "partial" is the whole body and has
    // to go back to the socket for more. That is what makes the read after close() fail.
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes("HTTP/1.0 200 OK\r\n\r\npartial"), expectEnd()});
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    HttpRequest request("GET", Url(url.c_str(), 0), 0);
    std::unique_ptr<SocketHttpResponse> response = exchange(request);
    // Called while the response still exists, to show that closing does not depend on its
    // destruction.
    response->close();
    EXPECT_FALSE(response->connection->isOpen());
    ASSERT_TRUE(server.wait());  // the server saw the end while the response still exists
    EXPECT_EQ(server.problems(), "");
    // What the reader holds already comes out; then the closed socket fails.
    EXPECT_EQ(raised([&] { readBody(*response); }).code, MsgNetworkReadError);
}

// ---- Failures -------------------------------------------------------------------------------------

TEST(ExchangeFailures, ARefusedConnection) {
    RefusingPort refusing;
    std::string url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    HttpRequest request("GET", Url(url.c_str(), 0), 0);
    SyncError error = raised([&] { exchange(request); });
    EXPECT_EQ(error.code, MsgServerRefusedConnection);
    // Compares the beginning of the message, the part that names the server; what follows is left
    // open.
    EXPECT_EQ(std::string(error.message).rfind("Network server '127.0.0.1' refused our connection", 0), 0u);
}

TEST(ExchangeFailures, AServerThatNeverAnswersTimesOut) {
    // The hold of 5000 ms is far longer than the limit of 200 set below, so what ends the exchange
    // is the time-out and not the server closing the connection.
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), neverAnswer(milliseconds(5000))});
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    HttpRequest request("GET", Url(url.c_str(), 0), 0);
    request.receiveTimeout = 200;
    request.sendTimeout = 200;
    SyncError error = raised([&] { exchange(request); });
    EXPECT_EQ(error.code, MsgTimedOut);
    EXPECT_STREQ(error.message, "Operation timed out");
}

// Holds the exchange, once connected, until the server has sent its answer, so that the head is
// waiting in the socket before the client's first receive can start its time-out.
class WaitingForTheAnswer : public HttpProgressListener {
public:
    // Keeps a reference, so the server must outlive the listener. `answered` is the number of
    // script steps that must have been played.
    WaitingForTheAnswer(ScriptedServer& server, size_t answered) : server_(server), answered_(answered) {}
    void progress(u32 stage, u64, u64) override {
        if (stage == ProgressRequestWritten) answerArrived = server_.waitUntilPlayed(0, answered_);
    }
    // Read by the test afterwards: false means the answer was not sent in time, and the time-out
    // checks would then prove nothing.
    bool answerArrived = false;

private:
    ScriptedServer& server_;
    size_t answered_;
};

// The limit applies to reading the body as well as the head: two of nine announced bytes arrive,
// the first read returns them, and the second finds nothing and runs into it.
TEST(ExchangeFailures, ABodyThatStallsTimesOutInRead) {
    // The answer goes out as soon as the connection is accepted; the request is read after it.
    ScriptedServer server(Script{sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nab"), expectUntil("\r\n\r\n"),
                                 neverAnswer(milliseconds(5000))});
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    HttpRequest request("GET", Url(url.c_str(), 0), 0);
    request.receiveTimeout = 200;
    // The sending is the script's first step, so one played step means that the answer is out.
    WaitingForTheAnswer listener(server, 1);
    std::unique_ptr<SocketHttpResponse> response = exchange(request, nullptr, nullptr, 0, &listener);
    ASSERT_TRUE(listener.answerArrived);
    char buffer[16];
    EXPECT_EQ(response->read(buffer, sizeof buffer), 2u);
    EXPECT_EQ(raised([&] { response->read(buffer, sizeof buffer); }).code, MsgTimedOut);
}

// The head breaks off in the middle of a header line. The code must be that of a failed read, not
// of a bad response, because the connection failed before the text could be judged. The pause lets
// the first bytes arrive ahead of the reset.
TEST(ExchangeFailures, AResetDuringTheHead) {
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes("HTTP/1.1 200 OK\r\nX-A:"), pause(milliseconds(50)),
                                 resetConnection()});
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    HttpRequest request("GET", Url(url.c_str(), 0), 0);
    EXPECT_EQ(raised([&] { exchange(request); }).code, MsgNetworkReadError);
}

TEST(ExchangeFailures, AProxyRecordWithoutAHostConnectsNowhere) {
    // The cast gives both elements of the list the same type, which the loop needs to deduce one.
    for (const char* host : {static_cast<const char*>(nullptr), ""}) {
        ProxySetting proxy{ProxyHttp, 80, const_cast<char*>(host)};
        // The URL has a usable host, so the empty name in the message comes from the proxy record.
        // The exchange must not fall back to a direct connection when that record is unusable.
        HttpRequest request("GET", Url("http://127.0.0.1:1/", 0), 0);
        SocketConnection* connection = new SocketConnection;
        SyncError error = raised([&] { exchangeOverSocket(connection, &proxy, request, nullptr, 0, nullptr); });
        EXPECT_EQ(error.code, MsgCannotFindServer);
        EXPECT_EQ(std::string(error.message).rfind("Cannot find network server ''", 0), 0u) << error.message;
    }
}

TEST(ExchangeFailures, AnHttpsUrlIsRefusedBeforeAnythingIsSent) {
    // Ready to answer, so that a client which did connect would get through and be counted in
    // accepted().
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes("HTTP/1.0 200 OK\r\n\r\n")});
    std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/secret?token=1";
    HttpRequest request("GET", Url(url.c_str(), 0), 0);
    ProxySetting proxy{ProxyHttp, server.port(), const_cast<char*>("127.0.0.1")};
    // Three routes that all lead to the same server: directly, through an HTTP proxy and through
    // SOCKS. Each connection is used for one exchange, so each row brings its own.
    struct Case {
        const char* name;
        SocketConnection* connection;
        const ProxySetting* proxy;
    } cases[] = {
        {"direct", new SocketConnection, nullptr},
        {"HTTP proxy", new SocketConnection, &proxy},
        {"SOCKS", new SocksConnection("127.0.0.1", server.port()), nullptr},
    };
    for (const Case& c : cases) {
        SyncError error = raised([&] { exchangeOverSocket(c.connection, c.proxy, request, nullptr, 0, nullptr); });
        EXPECT_EQ(error.code, MsgCannotConnectToServer) << c.name;
        // The whole text is compared: it repeats the URL with its query and says what is needed,
        // so that the user learns why the connection was refused.
        EXPECT_EQ(std::string(error.message),
                  "Cannot connect to network server '" + url + "'\r\nhttps needs the WinINet transport: this "
                  "connection cannot encrypt")
            << c.name;
    }
    // No connection was made on any of the routes, which shows that the scheme is checked before
    // connecting and not just before sending.
    EXPECT_EQ(server.accepted(), 0u);
}

TEST(ExchangeFailures, AUrlWithoutAHostConnectsNowhere) {
    // A default request has an empty host. It gives the same code as a proxy record without one.
    HttpRequest request;  // no URL given
    EXPECT_EQ(raised([&] { exchange(request); }).code, MsgCannotFindServer);
}

// A listener that raises at one stage, as a caller's listener may do to give up.
class ThrowingListener : public HttpProgressListener {
public:
    explicit ThrowingListener(u32 stage) : stage_(stage) {}
    void progress(u32 stage, u64, u64) override {
        // The exception passes through the exchange, which has to clean up on its way out as it
        // does for its own errors.
        if (stage == stage_) raiseErrorForTest();
    }
    static void raiseErrorForTest() { throw SyncError{MsgUnexpectedEof, "given up"}; }

private:
    u32 stage_;
};

// One way for an exchange to fail after the connection is made: through the reply or through the
// listener.
struct EndCase {
    const char* name;
    std::string reply;
    // Stages 0 to 2 occur in these exchanges, so 9 never matches and that listener stays quiet.
    u32 listenerStage;  // the stage at which the listener raises, 9 for none
    u32 code;
};

// With stage 0 the listener raises at the first report. With stage 2 it raises after a good head,
// when a usable response was about to be returned. The code expected in both rows is the
// listener's own, so the exchange must pass it on unchanged.
const EndCase endCases[] = {
    {"an unusable head", "garbage\r\n\r\n", 9, MsgBadHttpResponse},
    {"a refused header line", "HTTP/1.0 200 OK\r\n:(\r\n bad\r\nNo Colon\r\n\r\n", 9, MsgBadHttpResponse},
    {"a listener giving up after the request", "", 0, MsgUnexpectedEof},
    {"a listener giving up after the head", "HTTP/1.0 200 OK\r\n\r\n", 2, MsgUnexpectedEof},
};

class ExchangeEnds : public ::testing::TestWithParam<EndCase> {};

// When the exchange raises, the caller gets no response to close, so the connection has to be
// ended by the exchange itself; otherwise the server would be left with an open one.
TEST_P(ExchangeEnds, CloseTheConnectionBeforeTheErrorLeaves) {
    const EndCase& c = GetParam();
    Script script;
    // With an empty reply no request is awaited: the listener raises before it is written, and a
    // server waiting for the blank line would report a problem.
    if (!c.reply.empty()) script = {expectUntil("\r\n\r\n"), sendBytes(c.reply)};
    script.push_back(expectEnd());  // a listener giving up early leaves the request unsent
    ScriptedServer server(script);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    HttpRequest request("GET", Url(url.c_str(), 0), 0);
    ThrowingListener listener(c.listenerStage);
    EXPECT_EQ(raised([&] { exchange(request, nullptr, nullptr, 0, &listener); }).code, c.code);
    // The last step of the script is over when the client's end arrives, so a wait that succeeds
    // shows that the connection was closed.
    ASSERT_TRUE(server.wait(milliseconds(5000)));  // the end arrived without waiting for a time-out
    EXPECT_EQ(server.problems(), "");
}

INSTANTIATE_TEST_SUITE_P(Exchange, ExchangeEnds, ::testing::ValuesIn(endCases),
                         caseName<EndCase>);

}  // namespace
}  // namespace quorin
