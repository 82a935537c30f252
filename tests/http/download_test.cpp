// The downloads against the scripted server (exact requests, answers cut short, a sparse file past
// 4 GiB) and, natively, against nginx (real Range, Last-Modified and 304 answers); and makeFilePath.
#include "quorin/http/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quorin/errors/message_codes.h"
#include "quorin/errors/sync_error.h"
#include "quorin/proxy/stored_settings.h"
#include "tests/fs/fs_test_support.h"
#include "tests/proxy/registry_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/sparse_files.h"
#include "quorin/time/timestamp.h"
#include "quorin/url/url.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "tests/http/nginx_fixture.h"
#endif

namespace quorin {
namespace {

using namespace fixtures;
using testing::TempDirectory;
using testing::readFile;
using testing::wide;
using testing::writeFile;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Takes the length from `body` itself, so a reply built here is framed correctly: answer("200 OK",
// "short") gives "Content-Length: 5", a blank line and the five bytes. `extra` goes in as it
// stands, so each header line in it must bring its own CRLF. Replies with a wrong length, with
// chunks or with no length are spelled out by the tests themselves.
std::string answer(const std::string& statusLine, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
           "\r\n" + body;
}

// One connection: the request head, then `reply`, then an orderly close.
Script replying(const std::string& reply) {
    // The wait for the blank line takes in the whole request, since a GET has no body. The close
    // after the reply turns a body shorter than its declared length into a cut one; without it the
    // client would go on waiting for the rest.
    return {expectUntil("\r\n\r\n"), sendBytes(reply), closeConnection()};
}

// The names in `directory`, sorted: what a download leaves behind.
std::vector<std::string> listing(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives the names in no specified order. Sorted, two listings can be
    // compared with each other and with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// Byte i is (i * 13 + seed) modulo 256: with seed 5 the bytes start 5, 18, 31. As 13 is odd, 256
// bytes in a row hold each value once, NUL, CR and LF among them, so text handling of a body would
// show. So would a piece written at a wrong offset, unless it is off by a multiple of 256.
std::string pattern(size_t size, int seed = 0) {
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    return bytes;
}

// Every download goes direct (the stored setting "D") to the scripted server or nginx.
class Download : public ::testing::Test {
protected:
    // gtest runs this before the test body. A derived fixture with its own SetUp has to call it,
    // or its downloads would not have the direct setting.
    void SetUp() override { registry_.setString(StoredSettingsKeyPath, "ProxySettings", "D"); }

    // The port is known once a server is listening, so the URL is put together at run time. The
    // numeric host needs no name lookup.
    static Url urlOf(uint16_t port, const std::string& path) {
        std::string text = "http://127.0.0.1:" + std::to_string(port) + path;
        return Url(text.c_str(), 0);
    }
    // The UTF-16 name that downloadIfModified and downloadResume take; downloadIfAbsent takes a
    // narrow one. With `file(...).c_str()` as an argument the string lives to the end of that full
    // expression, so a pointer needed for longer must come from a named string.
    std::u16string file(const std::string& name) { return wide(dir_ / name); }

    // gtest builds a new fixture for each test, so the files of one test are not seen by the next.
    // The checks on the directory's whole listing count on that.
    TempDirectory dir_;

private:
    // A member, not a local of SetUp, because the setting has to stand while the test body runs
    // its downloads.
    testing::TestRegistry registry_;
};

// The steps share one directory and their order matters: the first makes new.txt, the second finds
// it there, and the failures after them must add no name to the listing.
TEST_F(Download, IfAbsentFetchesOnlyANewFile) {
    {
        ScriptedServer server(replying(answer("200 OK", "fresh body")));
        downloadIfAbsent(urlOf(server.port(), "/new.txt"), (dir_ / "new.txt").string().c_str());
        ASSERT_TRUE(server.wait());
        // rfind with position 0 can match at the very start alone, so this asks whether the
        // request begins with that line. This call speaks HTTP/1.0, while the conditional and the
        // resuming downloads send HTTP/1.1.
        EXPECT_EQ(server.received().rfind("GET /new.txt HTTP/1.0\r\n", 0), 0u) << server.received();
        EXPECT_EQ(readFile(dir_ / "new.txt"), "fresh body");
    }
    {
        // The body differs from the first one, so a fetch that should not happen would show in the
        // file as well as in the count of connections. There is no wait() here, because the script
        // is not meant to be played.
        ScriptedServer server(replying(answer("200 OK", "other body")));
        downloadIfAbsent(urlOf(server.port(), "/new.txt"), (dir_ / "new.txt").string().c_str());
        EXPECT_EQ(server.accepted(), 0u);
        EXPECT_EQ(readFile(dir_ / "new.txt"), "fresh body");
    }
    {
        // The error answer is complete and has a body of its own, "missing", which must not end up
        // on disk under the requested name.
        ScriptedServer server(replying(answer("404 Not Found", "missing")));
        downloadIfAbsent(urlOf(server.port(), "/gone.txt"), (dir_ / "gone.txt").string().c_str());
        ASSERT_TRUE(server.wait());
    }
    {
        RefusingPort refusing;
        downloadIfAbsent(urlOf(refusing.port(), "/x"), (dir_ / "refused.txt").string().c_str());
    }
    // Nothing is made of a download that failed: an empty file would later count as fetched.
    EXPECT_EQ(listing(dir_.root()), std::vector<std::string>{"new.txt"});
    // A file that cannot be opened is not reported.
    downloadIfAbsent(urlOf(9, "/x"), (dir_ / "no-such-dir" / "x.txt").string().c_str());
}

// One file goes through the blocks in turn, and each block relies on the content the one before it
// left. The time argument works in both directions: it supplies the date to send and receives the
// Last-Modified of a successful answer.
TEST_F(Download, IfModifiedSendsTheTimeOnlyForAnExistingFile) {
    Timestamp since;
    ASSERT_TRUE(since.parseRfc1123("Mon, 28 May 2001 09:03:07 GMT"));
    Timestamp newer;
    ASSERT_TRUE(newer.parseRfc1123("Tue, 29 May 2001 10:00:00 GMT"));
    const std::u16string name = file("page.html");

    {  // a new file: no If-Modified-Since even with a time; Last-Modified is taken over
        // A copy for each block, because the call may overwrite it; `since` stays as the value to
        // compare with.
        Timestamp stamp = since;
        ScriptedServer server(
            replying(answer("200 OK", "version one", "Last-Modified: Tue, 29 May 2001 10:00:00 GMT\r\n")));
        EXPECT_TRUE(downloadIfModified(urlOf(server.port(), "/page.html"), name.c_str(), &stamp));
        ASSERT_TRUE(server.wait());
        const std::string request = server.received();
        EXPECT_EQ(request.rfind("GET /page.html HTTP/1.1\r\n", 0), 0u) << request;
        EXPECT_NE(request.find("\r\nConnection: close\r\n"), std::string::npos) << request;
        EXPECT_EQ(request.find("If-Modified-Since"), std::string::npos) << request;
        EXPECT_EQ(stamp.ticks, newer.ticks);
        EXPECT_EQ(readFile(dir_ / "page.html"), "version one");
    }
    {  // an existing file and a time: 304 leaves file and time alone
        // These 21 characters are longer than the "short" of the next block, which matters there:
        // written over the old bytes without cutting the file, the result would read "shortger
        // version zero".
        writeFile(dir_ / "page.html", "a longer version zero");
        Timestamp stamp = since;
        // Written by hand because a 304 carries no body, and answer() would add a Content-Length.
        ScriptedServer server(replying("HTTP/1.1 304 Not Modified\r\n\r\n"));
        EXPECT_FALSE(downloadIfModified(urlOf(server.port(), "/page.html"), name.c_str(), &stamp));
        ASSERT_TRUE(server.wait());
        // The CRLF on both sides pins the match to one complete header line, so neither a longer
        // name ending the same way nor extra text after the date would pass.
        EXPECT_NE(server.received().find("\r\nIf-Modified-Since: Mon, 28 May 2001 09:03:07 GMT\r\n"),
                  std::string::npos)
            << server.received();
        EXPECT_EQ(stamp.ticks, since.ticks);
        EXPECT_EQ(readFile(dir_ / "page.html"), "a longer version zero");
    }
    {  // 200 on an existing longer file replaces all of it; no Last-Modified keeps the time
        Timestamp stamp = since;
        ScriptedServer server(replying(answer("200 OK", "short")));
        EXPECT_TRUE(downloadIfModified(urlOf(server.port(), "/page.html"), name.c_str(), &stamp));
        EXPECT_EQ(readFile(dir_ / "page.html"), "short");
        EXPECT_EQ(stamp.ticks, since.ticks);
    }
    {  // without a time nothing conditional is sent
        ScriptedServer server(replying(answer("404 Not Found", "no")));
        // The file exists here, so it is the null time alone that keeps the condition out of the
        // request. The 404 must give false and leave the content as it was.
        EXPECT_FALSE(downloadIfModified(urlOf(server.port(), "/page.html"), name.c_str(), nullptr));
        ASSERT_TRUE(server.wait());
        EXPECT_EQ(server.received().find("If-Modified-Since"), std::string::npos);
        EXPECT_EQ(readFile(dir_ / "page.html"), "short");
    }
    {  // a refused connection is absorbed
        RefusingPort refusing;
        // The failure of the connection comes back as false, not as an exception. A destination
        // that cannot be created is treated differently, as the end of this test shows.
        EXPECT_FALSE(downloadIfModified(urlOf(refusing.port(), "/page.html"), name.c_str(), nullptr));
    }
    // The 304, the 404 and the refusal left nothing beside the file.
    EXPECT_EQ(listing(dir_.root()), std::vector<std::string>{"page.html"});
    // The parent directory does not exist and the download does not make it, so creating the file
    // has to fail.
    const std::u16string unreachable = file("no-such-dir/page.html");
    try {
        downloadIfModified(urlOf(9, "/x"), unreachable.c_str(), nullptr);
        // Reached when the call returns normally. Without this line a missing exception would let
        // the test pass.
        ADD_FAILURE() << "no SyncError";
    } catch (const SyncError& error) {
        EXPECT_EQ(error.code, MsgCannotCreateFile);
        EXPECT_NE(std::string(error.message).find("page.html"), std::string::npos) << error.message;
    }
}

// One resumed download: the file before, the answer, and what must come of both. `result` and
// `after` are separate because a call that returns false may still have changed the file, as with
// a body that breaks off halfway.
struct ResumeCase {
    const char* what;
    std::string before;  // the file's content before the call
    std::string reply;   // the server's whole answer
    // True when the file is complete after the call. A 416 gives false too, although nothing was
    // lost.
    bool result;
    std::string after;
};

// A 206 is appended and a 200 replaces the file, and bytes that did arrive in the right place are
// kept even when the call fails. That lets a later call go on from there: after "ta" the file has
// 1002 bytes, and the next request would start at offset 1002.
TEST_F(Download, ResumeAsksForTheRestAndTakesTheAnswer) {
    const std::string thousand = pattern(1000);
    // The Content-Range rows start from 1000 bytes. "bytes 1000-1003/1004" covers four bytes, so
    // of "tail and more" just "tail" is written and the surplus makes the result false. "bytes
    // 0-3/1004" does not begin at 1000, so appending would put bytes in the wrong place and the
    // file stays as it was. In the cut chunked 200 the old content is already given up when the
    // body fails, which leaves "abc".
    const std::vector<ResumeCase> cases = {
        {"206 appends", thousand, answer("206 Partial Content", "tail"), true, thousand + "tail"},
        {"200 rewrites from the start", thousand, answer("200 OK", "whole"), true, "whole"},
        {"416 leaves the file", thousand, answer("416 Range Not Satisfiable", ""), false, thousand},
        {"empty file asks for everything", "", answer("200 OK", "everything"), true, "everything"},
        {"a body shorter than its length is no success", thousand,
         "HTTP/1.1 206 Partial Content\r\nContent-Length: 10\r\n\r\nabc", false, thousand + "abc"},
        {"chunked 206", "ab", "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: chunked\r\n\r\n3\r\ncde\r\n0\r\n\r\n",
         true, "abcde"},
        {"206 with its Content-Range", thousand,
         answer("206 Partial Content", "tail", "Content-Range: bytes 1000-1003/1004\r\n"), true, thousand + "tail"},
        {"206 longer than its Content-Range", thousand,
         answer("206 Partial Content", "tail and more", "Content-Range: bytes 1000-1003/1004\r\n"), false,
         thousand + "tail"},
        {"206 for another offset", thousand,
         answer("206 Partial Content", "tail", "Content-Range: bytes 0-3/1004\r\n"), false, thousand},
        {"206 whose range stops short of the end", thousand,
         answer("206 Partial Content", "ta", "Content-Range: bytes 1000-1001/1004\r\n"), false, thousand + "ta"},
        {"206 with a broken Content-Range", thousand,
         answer("206 Partial Content", "tail", "Content-Range: bytes 1003-1000/1004\r\n"), false, thousand},
        {"206 of several parts", thousand,
         answer("206 Partial Content", "--x\r\n", "Content-Type: multipart/byteranges; boundary=x\r\n"), false,
         thousand},
        {"a chunked body cut short", thousand,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabc", false, "abc"},
        {"a coding that cannot be undone", thousand,
         "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\ncde\r\n0\r\n\r\n", false,
         thousand},
    };
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the content afresh for each case, because the case before may have lengthened,
        // replaced or cut the file.
        writeFile(dir_ / "data.bin", c.before);
        ScriptedServer server(replying(c.reply));
        EXPECT_EQ(downloadResume(urlOf(server.port(), "/data.bin"), file("data.bin").c_str()), c.result);
        ASSERT_TRUE(server.wait());
        const std::string request = server.received();
        EXPECT_EQ(request.rfind("GET /data.bin HTTP/1.1\r\n", 0), 0u) << request;
        EXPECT_NE(request.find("\r\nConnection: close\r\n"), std::string::npos) << request;
        // The offset is the size of the file: 1000 bytes give "bytes=1000-". The header is
        // expected for the empty file too, as "bytes=0-", which asks for the whole resource.
        EXPECT_NE(request.find("\r\nRange: bytes=" + std::to_string(c.before.size()) + "-\r\n"), std::string::npos)
            << request;
        EXPECT_EQ(readFile(dir_ / "data.bin"), c.after);
    }
}

// Two calls against one server, which plays `first` for the first connection and `second` for the
// next. The first call must keep what it got, or the second would have nothing to resume.
TEST_F(Download, ResumeAfterACutConnectionCompletesTheFile) {
    const std::string whole = pattern(10000, 5);
    const size_t cut = 3000;
    // Announces 10000 bytes, sends 3000 and resets. A reset can throw away data the other side has
    // not read yet, so the pause gives the client time to take the 3000 bytes; without it the kept
    // length could vary.
    Script first = {expectUntil("\r\n\r\n"),
                    sendBytes("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(whole.size()) + "\r\n\r\n" +
                              whole.substr(0, cut)),
                    pause(std::chrono::milliseconds(50)), resetConnection()};
    // The rest from offset 3000 on. With seed 5 its first byte is 93 while the resource begins
    // with 5, so writing it at the start of the file would be noticed.
    Script second = replying(answer("206 Partial Content", whole.substr(cut)));
    ScriptedServer server(std::vector<Script>{first, second});
    const Url url = urlOf(server.port(), "/big.bin");
    const std::u16string name = file("big.bin");

    EXPECT_FALSE(downloadResume(url, name.c_str()));
    EXPECT_EQ(readFile(dir_ / "big.bin"), whole.substr(0, cut));
    EXPECT_TRUE(downloadResume(url, name.c_str()));
    ASSERT_TRUE(server.wait());
    EXPECT_NE(server.received(1).find("\r\nRange: bytes=3000-\r\n"), std::string::npos) << server.received(1);
    // Compared inside EXPECT_TRUE, so that a failure does not print thousands of binary bytes as
    // EXPECT_EQ would.
    EXPECT_TRUE(readFile(dir_ / "big.bin") == whole);
}

// The offset of a file at and past 4 GiB keeps all its bits, in the Range value and in the file
// pointer: the rest lands at the true end and the start of the file stays as it was.
TEST_F(Download, ResumeBeyondFourGibibytes) {
    const std::string head = "the start of the file";
    const std::string tail = "the rest of the resource";
    // Both sizes go wrong if cut to 32 bits: 2^32 + 100 becomes 100, and 6 GiB becomes 2^31, which
    // is negative as a signed 32-bit number. The tail would then land inside the file and not at
    // its end.
    for (uint64_t size : {(uint64_t(1) << 32) + 100, uint64_t(6) << 30}) {
        SCOPED_TRACE(size);
        // Two equal files: the download works on huge.bin, while expected.bin gets the tail by
        // plain appending and serves as the model. Where such a file cannot be made, the skip
        // leaves the whole test, not just this size.
        if (!makeSparseFile(dir_ / "huge.bin", size, head) || !makeSparseFile(dir_ / "expected.bin", size, head)) {
            GTEST_SKIP() << "no sparse file of " << size << " bytes here";
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the files are compared.
        std::ofstream(dir_ / "expected.bin", std::ios::binary | std::ios::app) << tail;
        // The last position in a Content-Range is inclusive, hence the - 1. With the 24 bytes of
        // `tail` the first size gives "bytes 4294967396-4294967419/4294967420".
        const std::string range = "bytes " + std::to_string(size) + "-" + std::to_string(size + tail.size() - 1) +
                                  "/" + std::to_string(size + tail.size());
        ScriptedServer server(replying(answer("206 Partial Content", tail, "Content-Range: " + range + "\r\n")));
        EXPECT_TRUE(downloadResume(urlOf(server.port(), "/huge.bin"), file("huge.bin").c_str()));
        ASSERT_TRUE(server.wait());
        EXPECT_NE(server.received().find("\r\nRange: bytes=" + std::to_string(size) + "-\r\n"), std::string::npos)
            << server.received();
        EXPECT_EQ(fs::file_size(dir_ / "huge.bin"), size + tail.size());
        EXPECT_EQ(compareSparseFiles((dir_ / "huge.bin").string(), (dir_ / "expected.bin").string()), "");
        // The next size builds its files under the same names.
        fs::remove(dir_ / "huge.bin");
        fs::remove(dir_ / "expected.bin");
    }
}

// Answers whose body does not arrive whole, for a conditional fetch over an existing file and into
// a new one, and for a fetch of an absent file: the destination is byte for byte what it was (or
// still absent) and the directory holds nothing more than before.
TEST_F(Download, ABodyThatFailsLeavesTheDestinationAsItWas) {
    // Six answers times three operations make 18 runs. Each answer begins as a valid 200, so the
    // download has already accepted it when the body goes wrong.
    const std::string body = pattern(5000);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The chunk size "10000000000000005" is 2^64 + 5. Kept in 64 bits without an overflow check it
    // would read as 5, fit "hello" exactly and pass for a complete body. In the "zz" row a good
    // chunk comes first, so the fault is met after data has been received.
    const struct {
        const char* what;
        Script script;
    } answers[] = {
        {"cut after 1200 of 5000 bytes", {expectUntil("\r\n\r\n"), sendBytes(head + body.substr(0, 1200)), closeConnection()}},
        {"reset after 1200 bytes", {expectUntil("\r\n\r\n"), sendBytes(head + body.substr(0, 1200)), resetConnection()}},
        {"a chunk size that is no number",
         {expectUntil("\r\n\r\n"), sendBytes(chunked + "5\r\nhello\r\nzz\r\nmore\r\n0\r\n\r\n"), closeConnection()}},
        {"a chunk size past 64 bits",
         {expectUntil("\r\n\r\n"), sendBytes(chunked + "10000000000000005\r\nhello\r\n0\r\n\r\n"), closeConnection()}},
        {"chunks without the last one", {expectUntil("\r\n\r\n"), sendBytes(chunked + "5\r\nhello\r\n"), closeConnection()}},
        {"held after the head, then closed", {expectUntil("\r\n\r\n"), sendBytes(head), neverAnswer(milliseconds(50))}},
    };
    // Unscoped, so that a value converts to the number std::to_string needs for the trace.
    enum Operation { IfModifiedOverAFile, IfModifiedIntoANewFile, IfAbsent };
    // Inside the loop `answer` is the table row and hides the function of that name, so the
    // replies have to be built before it.
    for (const auto& answer : answers) {
        for (Operation operation : {IfModifiedOverAFile, IfModifiedIntoANewFile, IfAbsent}) {
            SCOPED_TRACE(std::string(answer.what) + ", operation " + std::to_string(operation));
            const fs::path path = dir_ / "data.bin";
            std::error_code ignored;
            // Undoes what the run before may have left. The error_code form does not throw.
            fs::remove(path, ignored);
            if (operation == IfModifiedOverAFile) writeFile(path, "the copy the user has");
            // Taken after the old copy is written and before the download starts: it holds
            // data.bin for the first operation and is empty for the other two. The comparison at
            // the end of the run therefore also finds a temporary file left behind.
            const std::vector<std::string> before = listing(dir_.root());
            ScriptedServer server(answer.script);
            const Url url = urlOf(server.port(), "/data.bin");
            if (operation == IfAbsent) {
                downloadIfAbsent(url, path.string().c_str());
            } else {
                EXPECT_FALSE(downloadIfModified(url, wide(path).c_str(), nullptr));
            }
            ASSERT_TRUE(server.wait());
            if (operation == IfModifiedOverAFile) EXPECT_EQ(readFile(path), "the copy the user has");
            else EXPECT_FALSE(fs::exists(path));
            EXPECT_EQ(listing(dir_.root()), before);
        }
    }
}

// While the body arrives the destination still holds the old bytes and the new ones go elsewhere,
// so a process killed at that moment loses nothing; once the body is whole it takes the place.
TEST_F(Download, TheOldFileStaysUntilTheWholeBodyIsThere) {
    const std::string body = pattern(3000, 5);
    writeFile(dir_ / "page.bin", "old page");
    // Held by pointer so that the test can end the server in the middle of its ten-second hold.
    // The head takes 41 of the 1000 bytes sent, so 959 of the 3000 body bytes arrive and the
    // download stays waiting.
    auto server = std::make_unique<ScriptedServer>(Script{
        expectUntil("\r\n\r\n"), sendBytes(answer("200 OK", body).substr(0, 1000)), neverAnswer(milliseconds(10000))});
    const Url url = urlOf(server->port(), "/page.bin");
    const std::u16string name = file("page.bin");
    // Starts as true, so the false expected later must have been stored by the download. Atomic
    // because another thread writes it.
    std::atomic<bool> result{true};
    // Captures by reference: `url`, `name` and `result` have to outlive the thread, which the join
    // below sees to.
    std::thread download([&] { result = downloadIfModified(url, name.c_str(), nullptr); });
    // Two steps of the first connection: the request has been read and the partial answer sent.
    // Before that there would be nothing to observe.
    ASSERT_TRUE(server->waitUntilPlayed(0, 2));
    EXPECT_EQ(readFile(dir_ / "page.bin"), "old page");
    // The arriving bytes are in a second file beside it (the exact count depends on the timing).
    std::vector<std::string> during = listing(dir_.root());
    // An ASSERT, because the lines after it index the list. The old name sorts first, being a
    // prefix of the temporary one.
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0], "page.bin");
    EXPECT_EQ(during[1].rfind("page.bin.quorin-", 0), 0u) << during[1];
    server.reset();  // ends the hold: the connection closes short of the body
    // Must come before the checks on the result and the directory, which are settled once the call
    // has returned.
    download.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(readFile(dir_ / "page.bin"), "old page");
    EXPECT_EQ(listing(dir_.root()), std::vector<std::string>{"page.bin"});

    // The same destination with the complete body: now the content is replaced, and the second
    // file is gone from the directory.
    ScriptedServer whole(replying(answer("200 OK", body)));
    EXPECT_TRUE(downloadIfModified(urlOf(whole.port(), "/page.bin"), file("page.bin").c_str(), nullptr));
    EXPECT_TRUE(readFile(dir_ / "page.bin") == body);
    EXPECT_EQ(listing(dir_.root()), std::vector<std::string>{"page.bin"});
}

// A destination past 4 GiB is never read or copied: a failed fetch leaves it exactly as it was.
TEST_F(Download, AFileBeyondFourGibibytesSurvivesAFailedFetch) {
    // The size is past what 32 bits can hold. The twin file is not touched by the download and
    // shows what the first must still look like.
    const uint64_t size = (uint64_t(1) << 32) + 100;
    if (!makeSparseFile(dir_ / "huge.bin", size, "the start") || !makeSparseFile(dir_ / "expected.bin", size, "the start")) {
        GTEST_SKIP() << "no sparse file of " << size << " bytes here";
    }
    ScriptedServer server(
        {expectUntil("\r\n\r\n"), sendBytes("HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\nshort"), closeConnection()});
    EXPECT_FALSE(downloadIfModified(urlOf(server.port(), "/huge.bin"), file("huge.bin").c_str(), nullptr));
    EXPECT_EQ(compareSparseFiles((dir_ / "huge.bin").string(), (dir_ / "expected.bin").string()), "");
    // The outer parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ(listing(dir_.root()), (std::vector<std::string>{"expected.bin", "huge.bin"}));
}

// No server is set up: the error expected is the one about the file. Its code differs from the one
// downloadIfModified raises for the same kind of path.
TEST_F(Download, ResumeRaisesWhenTheFileCannotBeOpened) {
    const std::u16string name = file("no-such-dir/data.bin");
    try {
        downloadResume(urlOf(9, "/x"), name.c_str());
        ADD_FAILURE() << "no SyncError";
    } catch (const SyncError& error) {
        EXPECT_EQ(error.code, MsgCannotOpenFile);
        EXPECT_NE(std::string(error.message).find("data.bin"), std::string::npos) << error.message;
    }
}

#if !defined(_WIN32)

// Destinations that are no plain file: a device takes the body as it comes and stays a device (run
// as root, replacing its name would have destroyed the node); a symbolic link stays a link, and the
// file it leads to gets the whole body, or keeps its content when the body breaks off.
TEST_F(Download, DevicesAndLinksKeepWhatTheyAre) {
    const std::string body = pattern(7000, 3);
    // A node of the test's own, like /dev/null (made where the test may, as root), so that a fault
    // here cannot take the machine's /dev/null.
    const std::string device = (dir_ / "null").string();
    // Making a device node needs privileges. When it fails, this part is left out and the test
    // goes on with the links.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        ScriptedServer server(replying(answer("200 OK", body)));
        EXPECT_TRUE(downloadIfModified(urlOf(server.port(), "/x"), file("null").c_str(), nullptr));
        EXPECT_TRUE(fs::is_character_file(device));
        // The listing at the end expects the link and its target and nothing else.
        fs::remove(device);
    }
    writeFile(dir_ / "real.bin", "the linked copy");
    // A relative target is resolved from the directory of the link, so this leads to the file just
    // written whatever the current directory is.
    fs::create_symlink("real.bin", dir_ / "link.bin");
    {
        // The broken body comes first, while real.bin still has its old text. After the successful
        // fetch that text is gone, so the two blocks cannot change places.
        ScriptedServer server({expectUntil("\r\n\r\n"),
                               sendBytes("HTTP/1.1 200 OK\r\nContent-Length: 7000\r\n\r\n" + body.substr(0, 100)),
                               closeConnection()});
        EXPECT_FALSE(downloadIfModified(urlOf(server.port(), "/x"), file("link.bin").c_str(), nullptr));
        EXPECT_EQ(readFile(dir_ / "real.bin"), "the linked copy");
    }
    {
        ScriptedServer server(replying(answer("200 OK", body)));
        EXPECT_TRUE(downloadIfModified(urlOf(server.port(), "/x"), file("link.bin").c_str(), nullptr));
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.bin"));
    EXPECT_TRUE(readFile(dir_ / "real.bin") == body);
    EXPECT_EQ(listing(dir_.root()), (std::vector<std::string>{"link.bin", "real.bin"}));
}

// Adds a real nginx serving one file to the direct setting of the base fixture, for answers whose
// dates and ranges are worked out by a server and not written by the test.
class DownloadFromNginx : public Download {
protected:
    void SetUp() override {
        Download::SetUp();
        root_ = std::make_unique<TemporaryDirectory>("quorin-download-www");
        content_ = pattern(100000, 9);
        root_->writeFile("file.bin", content_);
        std::string problem;
        nginx_ = NginxServer::start(root_->path(), &problem);
        if (!nginx_) {
            // A machine without nginx skips the tests; another start problem is a failure. Both
            // macros return from SetUp, and gtest then does not run the test body, which may
            // therefore use `nginx_` without a null check.
            if (problem.rfind("not installed", 0) == 0) GTEST_SKIP() << problem;
            FAIL() << problem;
        }
    }
    // Members are destroyed in reverse order of declaration, so declaring `nginx_` after this one
    // ends the server before its directory is removed.
    std::unique_ptr<TemporaryDirectory> root_;
    std::unique_ptr<NginxServer> nginx_;
    std::string content_;
};

TEST_F(DownloadFromNginx, RangeLastModifiedAndNotModified) {
    const Url url = urlOf(nginx_->port(), "/file.bin");
    const std::u16string name = file("file.bin");

    // A true prefix of the resource, so the request starts at offset 12345 and the remaining 87655
    // bytes complete the file.
    writeFile(dir_ / "file.bin", content_.substr(0, 12345));
    EXPECT_TRUE(downloadResume(url, name.c_str()));
    EXPECT_TRUE(readFile(dir_ / "file.bin") == content_);

    Timestamp stamp;
    ASSERT_TRUE(stamp.parseRfc1123("Mon, 28 May 2001 09:03:07 GMT"));
    // Kept apart because the call below replaces the value in `stamp`.
    const u64 old = stamp.ticks;
    writeFile(dir_ / "file.bin", "stale and longer than nothing");
    // The served file was written during SetUp, long after the 2001 date, so the condition holds
    // and nginx sends the whole file.
    EXPECT_TRUE(downloadIfModified(url, name.c_str(), &stamp));
    EXPECT_TRUE(readFile(dir_ / "file.bin") == content_);
    EXPECT_GT(stamp.ticks, old);  // from nginx's Last-Modified
    EXPECT_FALSE(downloadIfModified(url, name.c_str(), &stamp));  // 304 now

    // The request begins at offset 100000, while the last byte of the resource is at 99999.
    EXPECT_FALSE(downloadResume(url, name.c_str()));  // complete: 416
    EXPECT_TRUE(readFile(dir_ / "file.bin") == content_);

    downloadIfAbsent(urlOf(nginx_->port(), "/missing.bin"), (dir_ / "missing.bin").string().c_str());
    EXPECT_FALSE(fs::exists(dir_ / "missing.bin"));
    downloadIfAbsent(url, (dir_ / "absent.bin").string().c_str());
    EXPECT_TRUE(readFile(dir_ / "absent.bin") == content_);
}

#endif

// One conversion. `capacity` counts the terminating NUL, while `result` does not: "a/b/c.txt" has
// nine characters and needs a capacity of 10.
struct PathCase {
    const char* source;
    u32 capacity;
    std::string copied;
    // The number of characters written, not the number the whole path would need: capacity 5
    // leaves room for four characters and the NUL, and the result is 4, not 9.
    u32 result;
};

TEST(MakeFilePath, ConvertsSeparatorsAndKeepsTheCopyTerminated) {
    const std::vector<PathCase> cases = {
        {"a/b/c.txt", 64, "a\\b\\c.txt", 9},
        {"plain.txt", 64, "plain.txt", 9},
        {"/root.txt", 64, "\\root.txt", 9},
        {"mixed\\x/y", 64, "mixed\\x\\y", 9},
        {"a/b/c.txt", 10, "a\\b\\c.txt", 9},  // just fits with its NUL
        {"a/b/c.txt", 5, "a\\b\\", 4},        // cut, still terminated
        {"", 4, "", 0},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.source);
        // Four bytes longer than the capacity told to the function and filled with '#', so that a
        // write past the limit changes a known byte and still stays within the vector.
        std::vector<char> destination(c.capacity + 4, '#');
        EXPECT_EQ(makeFilePath(c.source, destination.data(), c.capacity, false), c.result);
        EXPECT_EQ(std::string(destination.data()), c.copied);
        EXPECT_EQ(destination[c.capacity], '#');  // nothing beyond the capacity
    }
    // With capacity 0 there is no room even for the NUL, so nothing may be written and the result
    // is 0.
    char untouched = '#';
    EXPECT_EQ(makeFilePath("a/b", &untouched, 0, false), 0u);
    EXPECT_EQ(untouched, '#');
}

#if defined(_WIN32)

// Directories are made with backslashes, which only Windows reads as separators.
TEST(MakeFilePath, CreatesTheMissingParents) {
    // The paths below are relative, so the current directory is moved into the temporary one. It
    // belongs to the whole process and is put back at the end, also because Windows does not
    // remove a directory that is in use as the current one.
    TempDirectory dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.root());
    char destination[260];
    // The last argument asks for the directories. The last component is taken as a file name, so
    // "a" and "a\b" are made and c.txt is not.
    EXPECT_EQ(makeFilePath("a/b/c.txt", destination, sizeof destination, true), 9u);
    EXPECT_STREQ(destination, "a\\b\\c.txt");
    EXPECT_TRUE(fs::is_directory(dir.root() / "a" / "b"));
    EXPECT_FALSE(fs::exists(dir.root() / "a" / "b" / "c.txt"));

    // With false the path is converted and nothing is made on disk.
    EXPECT_EQ(makeFilePath("d/e.txt", destination, sizeof destination, false), 7u);
    EXPECT_FALSE(fs::exists(dir.root() / "d"));
    // Neither of these two paths has a parent to make: one has no separator, the other just a
    // leading one.
    makeFilePath("plain.txt", destination, sizeof destination, true);
    makeFilePath("/only.txt", destination, sizeof destination, true);
    EXPECT_TRUE(fs::is_empty(dir.root() / "a" / "b"));
    // Counts the entries other than "a"; a stray directory from one of the calls above would raise
    // it.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.root())) entries += entry.path().filename() != "a";
    EXPECT_EQ(entries, 0u);

    // An absolute path with three missing levels, which have to be made one inside the other.
    const std::string deep = (dir.root() / "x" / "y" / "z" / "f.bin").string();
    makeFilePath(deep.c_str(), destination, sizeof destination, true);
    EXPECT_TRUE(fs::is_directory(dir.root() / "x" / "y" / "z"));
    fs::current_path(previous);
}

#else

// Natively a backslash is part of a name: the directory made for "a/b/c.txt" is the one entry "a\b".
TEST(MakeFilePath, CreatesTheDirectoryOfTheConvertedPath) {
    TempDirectory dir;
    const fs::path previous = fs::current_path();
    // The relative paths below are then made inside the temporary directory and nowhere else.
    fs::current_path(dir.root());
    char destination[260];
    EXPECT_EQ(makeFilePath("a/b/c.txt", destination, sizeof destination, true), 9u);
    EXPECT_TRUE(fs::is_directory(dir.root() / "a\\b"));
    // These two must add no entry; the loop below counts whatever is there besides "a\b".
    makeFilePath("/only.txt", destination, sizeof destination, true);
    makeFilePath("plain.txt", destination, sizeof destination, true);
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.root())) entries += entry.path().filename() != "a\\b";
    EXPECT_EQ(entries, 0u);
    fs::current_path(previous);
}

#endif

}  // namespace
}  // namespace quorin
