// What quorin-tool fetch does to the files around it, run as a process against scripted peers on
// 127.0.0.1: answers that break their own framing never pass for a whole body and never touch the
// target; a cut-off or interrupted download keeps its bytes where --resume continues; the target
// is replaced atomically with its permissions and owner, links and files that are not regular are
// written where they point, and no file the tool did not make is deleted or overwritten.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "tests/http/nginx_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/sparse_files.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Makes each byte depend on its position, so bytes that land at a wrong offset show up. The step
// of 7 alone would repeat every 256 bytes; i / 251 shifts it, so with seed 0 byte 0 is 0 but byte
// 256 is (1792 + 1) & 0xFF = 1. Different seeds tell old content from new.
std::string pattern(size_t size, int seed = 0) {
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
    return bytes;
}

// The numeric address needs no name lookup, and the port is asked from the running server, so no
// port is fixed in the tests.
std::string urlOf(const ScriptedServer& server, const std::string& path = "/f") {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

// Answers one connection: it waits for the blank line that ends the request head, sends the reply
// as it stands, and closes. The close matters for replies that are cut short, since it is what
// tells the tool that nothing more will come.
Script replying(const std::string& reply) {
    return {expectUntil("\r\n\r\n"), sendBytes(reply), closeConnection()};
}

// Takes the length from the body itself, so the framing is right by construction. Tests that need
// wrong framing write their replies out.
std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The one temporary file the tool left next to `target` (its name starts with "." + the target's
// name); "" when there is none.
std::string leftOver(const std::string& directory, const std::string& target) {
    std::string found;
    for (const auto& entry : fs::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        // The dot after the target's name is part of the match, so a temporary file of "data.bin"
        // is not taken for one of "data".
        if (name.rfind("." + target + ".", 0) == 0) {
            EXPECT_EQ(found, "") << "more than one temporary file";
            found = entry.path().string();
        }
    }
    return found;
}

// The tool as a process that the test can stop, signal and kill; output goes to files. The
// process dies with the test at the latest.
class RunningTool {
public:
    // Starts the tool at once and returns without waiting for it. Standard output and error go to
    // files in outputDirectory, which should differ from the directory under test when the test
    // counts the files there. Each entry of environment has the form NAME=value and is added to
    // the inherited variables.
    RunningTool(const std::vector<std::string>& words, const std::string& outputDirectory,
                const std::vector<std::string>& environment = {})
        : outPath_(outputDirectory + "/tool.out"), errPath_(outputDirectory + "/tool.err") {
        std::vector<std::string> argv = {toolPath()};
        argv.insert(argv.end(), words.begin(), words.end());
        pid_ = fork();
        if (pid_ == 0) {
            // The kernel then kills this child when its parent dies, and the setting stays in
            // force across execv.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Truncating gives each run clean files, so a second tool with the same output
            // directory replaces what the first one printed.
            int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            // putenv keeps the pointer instead of copying the text. The strings only have to last
            // until execv, which builds the new process its own environment.
            for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
            std::vector<char*> args;
            // execv wants writable pointers and a null at the end. They point into argv, which
            // must not change from here on.
            for (std::string& word : argv) args.push_back(&word[0]);
            args.push_back(nullptr);
            execv(args[0], args.data());
            // Reached only when execv fails. _exit leaves without flushing the output buffers
            // inherited from the test, which would otherwise print their text twice; 127 is what a
            // shell reports for a command it cannot find.
            _exit(127);
        }
    }
    ~RunningTool() {
        // wait() sets pid_ to -1 once it has collected the process. The check matters because
        // kill(-1) would signal every process that the test may signal.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // To be called before wait() has reported the end, since pid_ no longer names the process
    // afterwards.
    void signal(int number) const { kill(pid_, number); }

    // True once the process has stopped itself (SIGSTOP) within `limit`.
    bool waitStopped(milliseconds limit = milliseconds(10000)) {
        // waitpid mentions stopped children only when WUNTRACED is given.
        return poll(limit, WUNTRACED, [](int status) { return WIFSTOPPED(status); });
    }

    // The exit status, or minus the signal that ended the process; -1000 when it did not end.
    int wait(milliseconds limit = milliseconds(20000)) {
        bool ended = poll(limit, 0, [](int status) { return WIFEXITED(status) || WIFSIGNALED(status); });
        // pid_ is kept in this case, so the destructor still kills and collects the process.
        if (!ended) return -1000;
        pid_ = -1;
        // Exit statuses and signals share one number without overlap: an exit with 0 gives 0, an
        // end by SIGINT gives -2.
        return WIFEXITED(last_) ? WEXITSTATUS(last_) : -WTERMSIG(last_);
    }

    std::string out() const { return fileContent(outPath_); }
    std::string err() const { return fileContent(errPath_); }

private:
    // Asks for a status change every 5 ms until done accepts one or the limit passes. The options
    // choose which changes waitpid reports, which lets waitStopped() and wait() share the loop.
    template <typename Done>
    bool poll(milliseconds limit, int options, Done done) {
        // The steady clock keeps the limit right even if the system time is set during the test.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG | options) == pid_) {
                // The status can be fetched only once, so it is stored for wait() to take apart. A
                // change that done rejects is used up and the loop goes on.
                last_ = status;
                if (done(status)) return true;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
        return false;
    }

    // The child's process id; -1 means that there is nothing left to signal or collect.
    pid_t pid_ = -1;
    int last_ = 0;
    std::string outPath_, errPath_;
};

// Waits until `path` holds `size` bytes.
bool waitForSize(const std::string& path, uintmax_t size, milliseconds limit = milliseconds(10000)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The file may not exist yet. With an error code file_size does not throw but returns the
        // largest value, which matches no size that a test waits for.
        std::error_code ignored;
        // The size has to match exactly, so this suits a sender that stops at that point; a file
        // that grows past it between two looks would not be noticed.
        if (fs::file_size(path, ignored) == size) return true;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
}

// The command the tool printed after "continue with: ", run by the shell with quorin-tool on the
// PATH, as a user would paste it.
ToolResult runPrintedCommand(const std::string& message) {
    size_t at = message.find("continue with: ");
    // Without the hint nothing is run, and the caller's checks on the target then show the
    // failure.
    if (at == std::string::npos) return ToolResult();
    // "continue with: " has 15 characters. The command is what follows, up to the end of that
    // line.
    std::string command = message.substr(at + 15);
    command = command.substr(0, command.find('\n'));
    std::string directory = fs::path(toolPath()).parent_path().string();
    // The tool's directory goes first in PATH, so the bare name quorin-tool in the message runs
    // the program under test and not an installed one. The rest of PATH stays, as the command may
    // also need mv.
    return runShell("PATH='" + directory + "':\"$PATH\"; " + command);
}

// ---- Answers that break their framing ----------------------------------------------------------

const std::string Chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// One scripted reply with everything that a fetch over an existing target must leave behind:
// status, message, target and kept bytes.
struct FramingCase {
    const char* name;
    std::string reply;
    int status;
    std::string message;  // a part of standard error (or output, for success)
    std::string after;    // the target afterwards; "old" for the content it had
    std::string kept;     // the bytes kept for --resume in a temporary file; "" when none is left
};

class FetchFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FetchFraming, NeverPassesForAWholeBodyNorTouchesTheTarget) {
    const FramingCase& c = GetParam();
    TemporaryDirectory work("quorin-fetch-framing");
    const std::string old = pattern(3000, 1);
    std::string target = work.writeFile("data.bin", old);
    ScriptedServer server(replying(c.reply));
    // "--proxy direct" keeps the proxy settings of the testing machine from sending the request
    // elsewhere.
    ToolResult result = runTool({"fetch", urlOf(server), target, "--proxy", "direct"});
    EXPECT_EQ(result.status, c.status) << result.err;
    // Success is reported on standard output and failure on standard error, so the expected status
    // picks the stream.
    EXPECT_TRUE(contains(c.status == 0 ? result.out : result.err, c.message)) << result.out << result.err;
    // The comparison is wrapped in EXPECT_TRUE so that a failure prints the size instead of
    // thousands of binary bytes.
    EXPECT_TRUE(fileContent(target) == (c.after == "old" ? old : c.after)) << fileContent(target).size();
    std::string temporary = leftOver(work.path(), "data.bin");
    if (c.kept.empty()) {
        EXPECT_EQ(temporary, "");
    } else {
        // Asserted, because without a temporary file the two checks below would look at an empty
        // path.
        ASSERT_NE(temporary, "");
        EXPECT_EQ(fileContent(temporary), c.kept);
        EXPECT_TRUE(contains(result.err, "bytes received are kept in " + temporary)) << result.err;
    }
    // Counting the entries also catches files under names that leftOver() does not look for: the
    // target alone, or the target and the kept bytes.
    EXPECT_EQ(listing(work.path()).size(), c.kept.empty() ? 1u : 2u);
}

// This string and Chunked have to stay above the table, since variables of one file are
// initialized in the order they are written and the table copies from both.
const std::string Cut = pattern(300, 2);

// Sizes of chunks are hexadecimal: bb8 announces 3000 bytes of which 300 come, while 12c is
// exactly 300 but no final chunk of size 0 follows. 10000000000000005 is 2^64 + 5 and would pass
// for the 5 of "hello" if the upper bits were dropped. Where the head or the first chunk size is
// already unusable, no bytes are kept; where the body breaks off later, those received are.
const FramingCase framingCases[] = {
    {"a chunked body that closes inside a chunk", Chunked + "bb8\r\n" + Cut, 1,
     "error 0xE1000001: Unexpected EOF after 300 bytes", "old", Cut},
    {"a chunked body without its last chunk", Chunked + "12c\r\n" + Cut + "\r\n", 1,
     "error 0xE1000001: Unexpected EOF after 300 bytes", "old", Cut},
    {"a chunk of FFFFFFFFFFFFFFFF bytes and a short body", Chunked + "FFFFFFFFFFFFFFFF\r\nxyz", 1,
     "Unexpected EOF after 3 bytes", "old", "xyz"},
    {"a body shorter than its Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + Cut, 1,
     "the connection ended after 300 of 3000 bytes", "old", Cut},
    {"Content-Length -1", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n" + Cut, 1,
     "error 0xE1030008: The HTTP server sent back an unrecognizable response", "old", ""},
    {"Content-Length abc", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n" + Cut, 1, "error 0xE1030008", "old",
     ""},
    {"Content-Length past 2^63", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n" + Cut, 1,
     "error 0xE1030008", "old", ""},
    {"two Content-Length values", "HTTP/1.1 200 OK\r\nContent-Length: 300\r\nContent-Length: 3000\r\n\r\n" + Cut, 1,
     "error 0xE1030008", "old", ""},
    {"an empty chunk size", Chunked + "\r\n\r\n" + Cut, 1, "error 0xE1030008", "old", ""},
    {"a negative chunk size", Chunked + "-1\r\n" + Cut, 1, "error 0xE1030008", "old", ""},
    {"a chunk size that is no number", Chunked + "xyz\r\n" + Cut, 1, "error 0xE1030008", "old", ""},
    {"a chunk size beyond 64 bits", Chunked + "10000000000000005\r\nhello\r\n0\r\n\r\n", 1, "error 0xE1030008",
     "old", ""},
    {"a coding that cannot be undone",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 1, "error 0xE1030008",
     "old", ""},
    {"Chunked in capitals is chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
     0, "5 bytes written (HTTP 200 OK)", "hello", ""},
    {"an error answer", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 1,
     "HTTP 404 Not Found; " /* then the path */, "old", ""},
};

INSTANTIATE_TEST_SUITE_P(Tool, FetchFraming, ::testing::ValuesIn(framingCases),
                         [](const ::testing::TestParamInfo<FramingCase>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so the
                             // rest becomes '_': "Content-Length -1" turns into Content_Length__1.
                             // Names must also be unique, so two rows may not differ in
                             // punctuation alone.
                             for (const char* p = info.param.name; *p; ++p) name += isalnum(*p) ? *p : '_';
                             return name;
                         });

// ---- Resumed answers that do not fit the file ----------------------------------------------------

struct ResumeCase {
    // Shown through SCOPED_TRACE when a check fails, as the rows run inside one test.
    const char* name;
    std::string reply;
    int status;
    std::string message;
    std::string after;  // the file afterwards
};

TEST(FetchResume, AnAnswerThatDoesNotFitTheRangeNeverWritesPastIt) {
    // The file already holds the first 1000 of 3000 bytes, so the tool asks for bytes=1000- and a
    // fitting answer carries the remaining 2000.
    const std::string whole = pattern(3000, 3);
    const std::string kept = whole.substr(0, 1000);
    const std::string head206 = "HTTP/1.1 206 Partial Content\r\n";
    // An answer whose head contradicts the request leaves the 1000 bytes as they were. One that
    // starts at the right place may add what belongs to its range: 2000 bytes with the surplus
    // dropped, 1000 from the shorter range, or the 500 that came of a chunk of 7d0 (2000). The
    // length 2008 is the 2000 bytes plus the 8 of "and more".
    const std::vector<ResumeCase> cases = {
        {"a body longer than its Content-Range", head206 + "Content-Range: bytes 1000-2999/3000\r\n\r\n" +
                                                     whole.substr(1000) + "and more",
         1, "the server sent more than the range bytes 1000-2999", whole},
        {"no Content-Range", head206 + "Content-Length: 2000\r\n\r\n" + whole.substr(1000), 1,
         "another range than bytes=1000-", kept},
        {"a range of another offset", head206 + "Content-Range: bytes 0-2999/3000\r\n\r\n" + whole, 1,
         "another range than bytes=1000-", kept},
        {"a Content-Length that disagrees with the range",
         head206 + "Content-Range: bytes 1000-2999/3000\r\nContent-Length: 2008\r\n\r\n" + whole.substr(1000) +
             "and more",
         1, "disagrees with its Content-Range", kept},
        {"a range that stops short of the end",
         head206 + "Content-Range: bytes 1000-1999/3000\r\nContent-Length: 1000\r\n\r\n" + whole.substr(1000, 1000),
         1, "the server sent only bytes 1000-1999 of 3000", whole.substr(0, 2000)},
        {"a chunked body cut short", head206 + "Content-Range: bytes 1000-2999/3000\r\nTransfer-Encoding: chunked\r\n"
                                               "\r\n7d0\r\n" + whole.substr(1000, 500),
         1, "Unexpected EOF after 500 bytes", whole.substr(0, 1500)},
    };
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory work("quorin-fetch-resume");
        std::string file = work.writeFile("part.bin", kept);
        ScriptedServer server(replying(c.reply));
        ToolResult result = runTool({"fetch", urlOf(server), file, "--resume", "--proxy", "direct"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        EXPECT_TRUE(fileContent(file) == c.after) << fileContent(file).size();
        // A resumed download writes into the file itself, so no temporary file may stand next to
        // it.
        EXPECT_EQ(listing(work.path()).size(), 1u);
        // The hint is expected where the file has grown. The rows that still hold 1000 bytes
        // gained nothing and are not checked for it.
        if (c.after.size() > kept.size()) {
            EXPECT_TRUE(contains(result.err, "part.bin holds " + std::to_string(c.after.size()) + " bytes; continue "
                                             "with: quorin-tool fetch --resume " + urlOf(server) +
                                             " --proxy direct " + file))
                << result.err;
        }
    }
}

// The rest of a file of 4 GiB and more lands at its true end; the start stays as it was.
TEST(FetchResume, PastFourGibibytesTheRestLandsAtTheEnd) {
    const std::string head = "what the file began with";
    const std::string tail = "the rest of the resource";
    // The sizes are chosen for offsets cut to 32 bits: 2^32 + 100 would become 100 and overwrite
    // the start, and 6 GiB would become 2^31, which is negative as a signed number.
    for (uint64_t size : {(uint64_t(1) << 32) + 100, uint64_t(6) << 30}) {
        SCOPED_TRACE(size);
        TemporaryDirectory work("quorin-fetch-huge");
        std::string file = work.path() + "/huge.bin", expected = work.path() + "/expected.bin";
        // Sparse files take up little real space in spite of their size. Where the file system
        // cannot make them, the whole test is skipped rather than failed.
        if (!makeSparseFile(file, size, head) || !makeSparseFile(expected, size, head)) {
            GTEST_SKIP() << "no sparse file of " << size << " bytes here";
        }
        // The unnamed stream closes at the end of this statement, so the tail is on file before
        // the comparison reads it.
        std::ofstream(expected, std::ios::binary | std::ios::app) << tail;
        // The last position in Content-Range is inclusive, hence the - 1. For the first size and
        // the 24 bytes of the tail it reads 4294967396-4294967419/4294967420.
        ScriptedServer server(replying("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(size) +
                                       "-" + std::to_string(size + tail.size() - 1) + "/" +
                                       std::to_string(size + tail.size()) + "\r\nContent-Length: " +
                                       std::to_string(tail.size()) + "\r\n\r\n" + tail));
        ToolResult result = runTool({"fetch", urlOf(server), file, "--resume", "--proxy", "direct"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(contains(result.out, std::to_string(tail.size()) + " bytes written after the " +
                                             std::to_string(size) + " it held"))
            << result.out;
        // The script has to be finished before its record of the request is read.
        ASSERT_TRUE(server.wait());
        EXPECT_TRUE(contains(server.received(), "\r\nRange: bytes=" + std::to_string(size) + "-\r\n"));
        // Comparing the complete files covers the start as well as the end, so bytes written to a
        // wrong place are found.
        EXPECT_EQ(compareSparseFiles(file, expected), "");
    }
}

// ---- Interruptions -------------------------------------------------------------------------------

// A body of 5000 bytes of which the server sends 1800, then waits until the tool is gone.
Script stallingAfter1800(const std::string& body) {
    return {expectUntil("\r\n\r\n"),
            sendBytes("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body.substr(0, 1800)),
            expectEnd(1 << 20, milliseconds(20000))};
}

Script servingTheRest(const std::string& body) {
    // The range is fixed, so this fits only a body of 5000 bytes of which 1800 are held. The
    // script does not look at the request; the tests check the Range header themselves.
    return {expectUntil("\r\n\r\n"),
            sendBytes("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1800-4999/5000\r\nContent-Length: 3200"
                      "\r\n\r\n" + body.substr(1800)),
            closeConnection()};
}

TEST(FetchInterrupted, BySignalKeepsTheBytesAndThePrintedCommandContinues) {
    const std::string body = pattern(5000, 4);
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(number));
        TemporaryDirectory work("quorin-fetch-signal");
        TemporaryDirectory logs("quorin-fetch-logs");
        // The space in the name forces the printed command to quote its paths; unquoted, it could
        // not be pasted into a shell.
        std::string target = work.writeFile("my file.bin", "old content");
        // An unusual mode, which a newly created file would hardly get by itself, shows that the
        // old file's permissions were carried over.
        ASSERT_EQ(chmod(target.c_str(), 0604), 0);
        // One script per connection: the first stalls for the run that is interrupted, the second
        // serves the continuation.
        ScriptedServer server(std::vector<Script>{stallingAfter1800(body), servingTheRest(body)});
        std::string url = urlOf(server, "/data");
        // The logs go to a second directory so that the count of files in work, taken at the end,
        // covers the download alone.
        RunningTool tool({"fetch", url, target}, logs.path());
        // The 1800 bytes are in the temporary file once it has them all.
        std::string temporary;
        // The temporary file appears at some time after the start and its name is not known in
        // advance, so the directory is searched for up to 2000 * 5 ms = 10 s.
        for (int i = 0; i < 2000 && temporary.empty(); ++i) {
            temporary = leftOver(work.path(), "my file.bin");
            if (temporary.empty()) std::this_thread::sleep_for(milliseconds(5));
        }
        ASSERT_NE(temporary, "");
        // The signal must come after the bytes have been written, since the message and the kept
        // content below both count exactly 1800.
        ASSERT_TRUE(waitForSize(temporary, 1800));
        tool.signal(number);
        // The negative value means that the process died of the signal itself instead of exiting
        // with a status, so a calling shell can see the interruption.
        EXPECT_EQ(tool.wait(), -number);
        std::string message = tool.err();
        // The URL needs no quotes, the paths do. mv follows after &&, so the target is replaced
        // only if the rest has arrived.
        EXPECT_TRUE(contains(message, "quorin-tool fetch: interrupted; the 1800 bytes received are kept in " +
                                          temporary + "; continue with: quorin-tool fetch --resume " + url + " '" +
                                          temporary + "' && mv '" + temporary + "' '" + target + "'"))
            << message;
        EXPECT_EQ(fileContent(target), "old content");
        EXPECT_TRUE(fileContent(temporary) == body.substr(0, 1800));

        // This opens the second connection, which the server answers with bytes 1800 to 4999.
        ToolResult continued = runPrintedCommand(message);
        EXPECT_EQ(continued.status, 0) << continued.out;
        EXPECT_TRUE(fileContent(target) == body);
        struct stat info;
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0604u);
        // The single entry is the target: mv has used up the temporary file.
        EXPECT_EQ(listing(work.path()).size(), 1u);
        ASSERT_TRUE(server.wait());
        // Connections count from 0, so this is the request of the continued run.
        EXPECT_TRUE(contains(server.received(1), "\r\nRange: bytes=1800-\r\n")) << server.received(1);
    }
}

TEST(FetchInterrupted, ByADroppedConnectionKeepsTheBytesAndThePrintedCommandContinues) {
    const std::string body = pattern(5000, 9);
    TemporaryDirectory work("quorin-fetch-dropped");
    std::string target = work.writeFile("f.bin", "old content");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // A reset can discard data that the peer has not read yet. The pause gives the tool time to
    // take in the 1800 bytes, on which the message below depends.
    Script dropped = {expectUntil("\r\n\r\n"),
                      sendBytes("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body.substr(0, 1800)),
                      pause(milliseconds(50)), resetConnection()};
    ScriptedServer server(std::vector<Script>{dropped, servingTheRest(body)});
    // Both options must return in the printed command, or the continued run would use another
    // proxy or timeout than the user chose.
    ToolResult result = runTool({"fetch", urlOf(server), target, "--proxy", "direct", "--timeout", "7.5"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "error 0xE1030001")) << result.err;
    std::string temporary = leftOver(work.path(), "f.bin");
    // The paths have no characters special to the shell, so they are expected without quotes.
    EXPECT_TRUE(contains(result.err, "the 1800 bytes received are kept in " + temporary + "; continue with: "
                                     "quorin-tool fetch --resume " + urlOf(server) + " --proxy direct --timeout 7.5 " +
                                     temporary + " && mv " + temporary + " " + target))
        << result.err;
    EXPECT_EQ(fileContent(target), "old content");
    ToolResult continued = runPrintedCommand(result.err);
    EXPECT_EQ(continued.status, 0) << continued.out;
    EXPECT_TRUE(fileContent(target) == body);
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the kept bytes carry the target's mode into its place";
    EXPECT_EQ(listing(work.path()).size(), 1u);
    ASSERT_TRUE(server.wait());
    EXPECT_TRUE(contains(server.received(1), "\r\nRange: bytes=1800-\r\n")) << server.received(1);
}

TEST(FetchInterrupted, AResumedFileKeepsWhatArrivedAndAnEmptyStartLeavesNothing) {
    const std::string body = pattern(5000, 5);
    TemporaryDirectory work("quorin-fetch-signal");
    TemporaryDirectory logs("quorin-fetch-logs");
    std::string target = work.path() + "/new.bin";
    {
        // Interrupted before any byte arrived: the file this run made is gone again.
        ScriptedServer silent(Script{expectUntil("\r\n\r\n"), expectEnd(1 << 20, milliseconds(20000))});
        RunningTool tool({"fetch", urlOf(silent), target, "--resume", "--proxy", "direct"}, logs.path());
        // Waits for the complete request head, so the signal meets the tool between its request
        // and the answer and not during startup.
        for (int i = 0; i < 2000 && !contains(silent.received(), "\r\n\r\n"); ++i) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        ASSERT_TRUE(contains(silent.received(), "\r\n\r\n")) << "the request is out; the tool waits for the head";
        EXPECT_EQ(fileContent(target), "");
        tool.signal(SIGINT);
        EXPECT_EQ(tool.wait(), -SIGINT);
        EXPECT_TRUE(contains(tool.err(), "interrupted before any byte arrived; " + target + " not created"))
            << tool.err();
        // An empty file left behind would look like the start of a download.
        EXPECT_FALSE(fileExists(target));
    }
    ScriptedServer server(std::vector<Script>{stallingAfter1800(body), servingTheRest(body)});
    std::string url = urlOf(server);
    RunningTool tool({"fetch", url, target, "--resume"}, logs.path());
    // With --resume the bytes go straight into the target, so its own size is watched and there is
    // no temporary file to find.
    ASSERT_TRUE(waitForSize(target, 1800));
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(), -SIGTERM);
    // The command ends with the target and has no mv, because the bytes already are where they
    // belong.
    EXPECT_TRUE(contains(tool.err(), "interrupted; " + target + " holds 1800 bytes; continue with: quorin-tool fetch "
                                     "--resume " + url + " " + target))
        << tool.err();
    ToolResult continued = runPrintedCommand(tool.err());
    EXPECT_EQ(continued.status, 0) << continued.out;
    EXPECT_TRUE(fileContent(target) == body);
    EXPECT_EQ(listing(work.path()).size(), 1u);
}

// Killed at the replacement step, the tool leaves the target with its old content; let go, it
// puts the complete new content there in one step.
TEST(FetchReplacement, KilledAtTheReplacementStepTheTargetKeepsItsOldContent) {
    const std::string body = pattern(4000, 6);
    TemporaryDirectory work("quorin-fetch-replace");
    TemporaryDirectory logs("quorin-fetch-logs");
    std::string target = work.writeFile("page.html", "old page");
    // Two scripts with the same answer, one for the run that is killed and one for the run that is
    // let go.
    ScriptedServer server(std::vector<Script>{replying(ok(body)), replying(ok(body))});
    // With this variable the tool stops itself just before the replacement. The test can then look
    // at both files in a state that would otherwise pass too quickly.
    const std::vector<std::string> stop = {"QUORIN_TOOL_STOP_BEFORE_REPLACING=1"};
    std::string killedTemporary;
    {
        RunningTool tool({"fetch", urlOf(server), target, "--proxy", "direct"}, logs.path(), stop);
        ASSERT_TRUE(tool.waitStopped());
        killedTemporary = leftOver(work.path(), "page.html");
        ASSERT_NE(killedTemporary, "");
        EXPECT_TRUE(fileContent(killedTemporary) == body) << "the new content is complete before it replaces";
        EXPECT_EQ(fileContent(target), "old page");
        // SIGKILL also ends a stopped process and gives it no chance to finish the replacement or
        // tidy up.
        tool.signal(SIGKILL);
        EXPECT_EQ(tool.wait(), -SIGKILL);
        EXPECT_EQ(fileContent(target), "old page");
    }
    fs::remove(killedTemporary);  // nothing can clean up after SIGKILL
    RunningTool tool({"fetch", urlOf(server), target, "--proxy", "direct"}, logs.path(), stop);
    ASSERT_TRUE(tool.waitStopped());
    EXPECT_EQ(fileContent(target), "old page");
    // The tool goes on from where it stopped, and the replacement is all that is left to do.
    tool.signal(SIGCONT);
    EXPECT_EQ(tool.wait(), 0) << tool.err();
    EXPECT_TRUE(fileContent(target) == body);
    EXPECT_EQ(listing(work.path()).size(), 1u);
}

// ---- Targets of every kind ----------------------------------------------------------------------

TEST(FetchTargets, FilesThatAreNotRegularAreWrittenWhereTheyAre) {
    TemporaryDirectory work("quorin-fetch-targets");
    // At 100000 bytes the body is larger than the 65536 that a Linux pipe holds by default, so the
    // tool must go on writing while the reader empties the FIFO.
    const std::string body = pattern(100000, 7);
    // Five answers for five downloads: /dev/null, standard output, the FIFO and the two links. A
    // refused command that still connected would find no script left.
    ScriptedServer server(std::vector<Script>(5, replying(ok(body))));

    ToolResult toNull = runTool({"fetch", urlOf(server), "/dev/null", "--proxy", "direct"});
    EXPECT_EQ(toNull.status, 0) << toNull.err;
    struct stat info;
    // A tool that puts a finished file in the target's place would turn the device into a regular
    // file, which a test run as root would really do.
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/null is still the device";

    ToolResult toOutput = runTool({"fetch", urlOf(server), "-", "--proxy", "direct"});
    // The report moves to standard error for this target, as it would otherwise end up in the
    // body.
    EXPECT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_TRUE(toOutput.out == body) << "standard output holds the body and nothing else";
    EXPECT_TRUE(contains(toOutput.err, "standard output: 100000 bytes written (HTTP 200 OK)")) << toOutput.err;

    std::string fifo = work.path() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string fromFifo;
    // Opening a FIFO waits for the other side, so the reader has to run at the same time as the
    // tool. It ends when the tool closes the pipe, and join() makes fromFifo ready to read.
    std::thread reader([&] { fromFifo = fileContent(fifo); });
    ToolResult toFifo = runTool({"fetch", urlOf(server), fifo, "--proxy", "direct"});
    reader.join();
    EXPECT_EQ(toFifo.status, 0) << toFifo.err;
    EXPECT_TRUE(fromFifo == body);
    // lstat looks at the name itself, so this finds out whether the pipe is still in its place.
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // A link stays a link and its file gets the content, also a file that the link names but
    // that does not exist yet.
    std::string real = work.writeFile("real.bin", "old");
    // Relative link texts are resolved from the directory of the link, so both lead into work and
    // not into the directory the test runs in.
    ASSERT_EQ(symlink("real.bin", (work.path() + "/link").c_str()), 0);
    ASSERT_EQ(symlink("later.bin", (work.path() + "/dangling").c_str()), 0);
    for (const char* link : {"/link", "/dangling"}) {
        ToolResult viaLink = runTool({"fetch", urlOf(server), work.path() + link, "--proxy", "direct"});
        EXPECT_EQ(viaLink.status, 0) << viaLink.err;
    }
    EXPECT_TRUE(fileContent(real) == body);
    EXPECT_TRUE(fileContent(work.path() + "/later.bin") == body);
    std::map<std::string, std::string> entries = listing(work.path());
    // listing() shows a link as an arrow and its text, so a link replaced by a regular file would
    // show the body here.
    EXPECT_EQ(entries["link"], "-> real.bin");
    EXPECT_EQ(entries["dangling"], "-> later.bin");
    EXPECT_EQ(entries.size(), 5u) << "pipe, real.bin, link, later.bin, dangling";

    // What cannot be continued is refused before anything is sent.
    for (const std::string& file : {std::string("-"), fifo}) {
        // A pipe or standard output has no stored bytes whose count could start a range, so
        // --resume has nothing to go by.
        ToolResult refused = runTool({"fetch", urlOf(server), file, "--resume", "--proxy", "direct"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(contains(refused.err, "--resume needs")) << refused.err;
    }
    ToolResult directory = runTool({"fetch", urlOf(server), work.path(), "--proxy", "direct"});
    EXPECT_EQ(directory.status, 1);
    EXPECT_TRUE(contains(directory.err, work.path() + " is a directory")) << directory.err;
    EXPECT_TRUE(server.wait());
}

TEST(FetchTargets, AReplacedFileKeepsItsModeAndOwnerAndNoOtherFileIsTouched) {
    TemporaryDirectory work("quorin-fetch-mode");
    const std::string body = pattern(2000, 8);
    std::string notes = work.writeFile("notes.txt", "my notes");
    std::string backup = work.writeFile("notes.txt~", "my backup");
    // Has the form of the tool's temporary names. The tool must neither overwrite it nor take it
    // for a leftover of its own and delete it.
    std::string temporaryLookalike = work.writeFile(".notes.txt.quorin-AAAAAA", "mine too");
    ASSERT_EQ(chmod(notes.c_str(), 0640), 0);
    // Giving a file to another user takes root's rights, so the owner is changed and checked only
    // then; the mode is checked in either case.
    bool root = geteuid() == 0;
    if (root) ASSERT_EQ(chown(notes.c_str(), 65534, 65534), 0);

    ScriptedServer server(std::vector<Script>{replying("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"),
                                              replying(ok(body))});
    // The error answer comes first: it must leave the notes as they are before the second run
    // replaces them.
    ToolResult missing = runTool({"fetch", urlOf(server), notes, "--proxy", "direct"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(fileContent(notes), "my notes");
    ToolResult fetched = runTool({"fetch", urlOf(server), notes, "--proxy", "direct"});
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_TRUE(fileContent(notes) == body);
    struct stat info;
    ASSERT_EQ(stat(notes.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
    EXPECT_EQ(fileContent(backup), "my backup");
    EXPECT_EQ(fileContent(temporaryLookalike), "mine too");
    // The notes, the backup and the lookalike are left, so neither the failed nor the successful
    // run leaves a file of its own.
    EXPECT_EQ(listing(work.path()).size(), 3u);

    // A new file gets the mode that creating it gives.
    mode_t mask = umask(022);
    // The umask can be read only by setting it, so the value just read is put back at once, before
    // the tool inherits it.
    umask(mask);
    ScriptedServer again(replying(ok(body)));
    std::string fresh = work.path() + "/fresh.bin";
    EXPECT_EQ(runTool({"fetch", urlOf(again), fresh, "--proxy", "direct"}).status, 0);
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    // With a umask of 022 this expects 0644, the mode of an ordinary new file, and not a stricter
    // one left over from a temporary file.
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

}  // namespace
