// The network paths under faults made by the platform's seam: sends that take one byte at a time
// (the request, its body and a SOCKS handshake must still arrive whole) and a receive error in the
// middle of a download's body (every byte received before it stays in the file).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <chrono>
#include <memory>
#include <string>

#include "quorin/http/download.h"
#include "quorin/http/exchange.h"
#include "quorin/net/socks_connection.h"
#include "quorin/platform/posix/faults.h"
#include "quorin/proxy/stored_settings.h"
#include "tests/fs/fs_test_support.h"
#include "tests/http/http_test_support.h"
#include "tests/proxy/registry_fixture.h"
#include "tests/support/scripted_server.h"
#include "quorin/time/timestamp.h"
#include "quorin/url/url.h"

#include <sys/stat.h>

#include <iterator>

namespace quorin {
namespace {

using namespace fixtures;
using std::chrono::milliseconds;
using testing::TempDirectory;
using testing::readFile;
using testing::wide;
using testing::writeFile;

const char Ok[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string pattern(size_t size) {
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return bytes;
}

std::string urlText(uint16_t port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// ---- Sends that take one byte at a time -----------------------------------------------------------

class ShortSends : public ::testing::Test {
protected:
    void SetUp() override { posix::limitTransfer(posix::FaultPoint::SocketSend, 1); }
    void TearDown() override { posix::clearFaults(); }
};

// The seam does what the tests below rely on: a send of many bytes takes one, until lifted.
TEST_F(ShortSends, ASendTakesOnlyTheLimit) {
    ScriptedServer server(Script{expectBytes(10)});
    SocketConnection connection;
    connection.connect("127.0.0.1", server.port());
    EXPECT_EQ(win32::send(connection.socket, "0123456789", 10, 0), 1);
    posix::limitTransfer(posix::FaultPoint::SocketSend, 0);
    EXPECT_EQ(win32::send(connection.socket, "123456789", 9, 0), 9);
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.received(), "0123456789");
}

struct ShortSendCase {
    const char* name;
    const char* method;
    std::string path;
    std::string body;       // sent with its length when not empty
    std::string handshake;  // what the SOCKS server reads first; empty: a direct connection
};

// SOCKS 4 CONNECT to 127.0.0.1:8080 with the empty user id.
const std::string SocksRequestFor8080("\x04\x01\x1F\x90\x7F\x00\x00\x01\x00", 9);
const std::string SocksGranted("\x00\x5A\x00\x00\x00\x00\x00\x00", 8);

TEST_F(ShortSends, RequestsArriveWhole) {
    const ShortSendCase cases[] = {
        {"a GET", "GET", "/a?b=1", "", ""},
        {"a POST whose body fills the writer more than twice", "POST", "/form", pattern(9000), ""},
        {"a PUT through SOCKS", "PUT", "/up", pattern(300), SocksRequestFor8080},
    };
    for (const ShortSendCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string head =
            std::string(c.method) + " " + c.path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\n";
        if (!c.body.empty()) head += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
        const std::string request = head + "\r\n" + c.body;

        const bool throughSocks = !c.handshake.empty();
        Script script;
        if (throughSocks) {
            script.push_back(expectBytes(c.handshake.size()));
            script.push_back(sendBytes(SocksGranted));
        }
        script.push_back(expectBytes(request.size()));
        script.push_back(sendBytes(Ok));
        ScriptedServer server(script);

        uint16_t target = throughSocks ? 8080 : server.port();
        HttpRequest http(c.method, Url(urlText(target, c.path).c_str(), 0), 0);
        SocketConnection* connection = throughSocks ? new SocksConnection("127.0.0.1", server.port())
                                                      : new SocketConnection;
        StringSource body(c.body);
        std::unique_ptr<SocketHttpResponse> response(exchangeOverSocket(
            connection, nullptr, http, c.body.empty() ? nullptr : &body, c.body.size(), nullptr));
        EXPECT_EQ(response->status, 200u);
        EXPECT_EQ(readBody(*response), "ok");
        ASSERT_TRUE(server.wait());
        EXPECT_EQ(server.problems(), "");
        EXPECT_TRUE(server.received() == c.handshake + request) << server.received().size() << " bytes received";
    }
}

// ---- A receive error in the middle of a download ---------------------------------------------------

class DownloadRecvFault : public ::testing::Test {
protected:
    void SetUp() override { registry_.setString(StoredSettingsKeyPath, "ProxySettings", "D"); }
    void TearDown() override { posix::clearFaults(); }

    TempDirectory dir_;

private:
    testing::TestRegistry registry_;
};

TEST_F(DownloadRecvFault, AResumeKeepsTheBytesBeforeTheErrorAConditionalFetchNone) {
    enum Operation { Resume, IfModified };
    struct Case {
        const char* name;
        Operation operation;
        std::string before;  // the file before; none when empty
        const char* status;
    } const cases[] = {
        {"resume appends to a partial file", Resume, "partial:", "206 Partial Content"},
        {"resume rewrites from the start", Resume, "stale contents", "200 OK"},
        {"resume into a new file", Resume, "", "200 OK"},
        {"a new file fetched if modified", IfModified, "", "200 OK"},
        {"an existing file replaced if modified", IfModified, "stale contents", "200 OK"},
    };
    const std::string body = pattern(5000);
    const size_t arrived = 1200;  // what the server sends at once with the head
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::fs::path path = dir_ / "target.bin";
        std::error_code ignored;
        testing::fs::remove(path, ignored);
        if (!c.before.empty()) writeFile(path, c.before);
        std::string head = std::string("HTTP/1.1 ") + c.status + "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n";
        ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes(head + body.substr(0, arrived)),
                                     neverAnswer(milliseconds(10000))});
        const Url url(urlText(server.port(), "/target.bin").c_str(), 0);

        // The first receive brings the head and the first bytes of the body; the next one fails
        // as a reset connection does.
        posix::injectFault(posix::FaultPoint::SocketRecv, WSAECONNRESET, 1, 1);
        bool result = c.operation == Resume ? downloadResume(url, wide(path).c_str())
                                            : downloadIfModified(url, wide(path).c_str(), nullptr);
        posix::clearFaults();
        EXPECT_FALSE(result);
        if (c.operation == Resume) {
            const std::string kept = std::string(c.status) == "206 Partial Content" ? c.before : "";
            EXPECT_TRUE(readFile(path) == kept + body.substr(0, arrived)) << readFile(path).size() << " bytes in the file";
        } else {
            // A conditional fetch keeps nothing of a body that broke off: the file is as it was.
            EXPECT_EQ(testing::fs::exists(path), !c.before.empty());
            if (!c.before.empty()) EXPECT_EQ(readFile(path), c.before);
        }
    }
}

// The disk fills while the body is written, or the written body cannot be flushed to the disk: the
// old file, its time and its permission bits stay, and nothing else is left. A fetch that succeeds
// keeps the permission bits too.
TEST_F(DownloadRecvFault, ALocalFailureKeepsTheFileItsTimeAndItsMode) {
    const std::string body = pattern(20000);
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nLast-Modified: Tue, 29 May 2001 10:00:00 GMT\r\n\r\n" + body;
    const testing::fs::path path = dir_ / "notes.txt";
    writeFile(path, "old notes");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    Timestamp since;
    ASSERT_TRUE(since.parseRfc1123("Mon, 28 May 2001 09:03:07 GMT"));
    for (posix::FaultPoint point : {posix::FaultPoint::FileWrite, posix::FaultPoint::FileFlush}) {
        SCOPED_TRACE(static_cast<int>(point));
        ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes(reply), closeConnection()});
        posix::injectFault(point, ERROR_DISK_FULL, point == posix::FaultPoint::FileWrite ? 2 : 0, posix::FaultForever);
        Timestamp stamp = since;
        EXPECT_FALSE(downloadIfModified(Url(urlText(server.port(), "/notes.txt").c_str(), 0), wide(path).c_str(), &stamp));
        posix::clearFaults();
        EXPECT_EQ(readFile(path), "old notes");
        EXPECT_EQ(stamp.ticks, since.ticks);
        EXPECT_EQ(std::distance(testing::fs::directory_iterator(dir_.root()), testing::fs::directory_iterator()), 1);
    }
    ScriptedServer server(Script{expectUntil("\r\n\r\n"), sendBytes(reply), closeConnection()});
    EXPECT_TRUE(downloadIfModified(Url(urlText(server.port(), "/notes.txt").c_str(), 0), wide(path).c_str(), nullptr));
    EXPECT_TRUE(readFile(path) == body);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace quorin
#endif
