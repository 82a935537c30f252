// The four file streams: reading and writing handles, the owned opens with their retries and
// dispositions, safe replacement with commit, and what each failure raises.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <process.h>

// Only the tests make pipes.
extern "C" __declspec(dllimport) int __stdcall CreatePipe(void** reading, void** writing, void* attributes,
                                                          unsigned long size);
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quorin/platform/posix/faults.h"
#endif

#include "quorin/errors/message_codes.h"
#include "quorin/fs/file_sink.h"
#include "quorin/fs/file_source.h"
#include "tests/fs/fs_test_support.h"
#include "tests/support/sparse_files.h"

namespace quorin {
namespace {

using testing::FileApiScope;
using testing::TempDirectory;
using testing::narrow;
using testing::raised;
using testing::raisedWith;
using testing::readFile;
using testing::systemText;
using testing::wide;
using testing::writeFile;
namespace fs = testing::fs;

// Runs the file streams against real files in a temporary directory: sources are read to the end,
// sinks are written and closed, and the files are then read back and compared. Raw handles opened
// beside a stream are lent to it, or probe what its own handle lets others do. The replacing sinks
// write to a side file, and the target changes at commit, so those tests keep to the order open,
// write, close, commit and look at both files in between. Failures are caught as a SyncError and
// compared by message code, text and system text. Some failures are real, others are armed through
// the fault seam, which has to be cleared afterwards.
HANDLE openRaw(const fs::path& path, u32 access, u32 share, u32 disposition = OPEN_EXISTING) {
    return CreateFileW(wide(path).c_str(), access, share, nullptr, disposition, 0, nullptr);
}

// A handle value that no open object has.
HANDLE const BogusHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FF0));

// Goes on until a read returns 0, so a short read in the middle does not end it. The chunk must
// not exceed 4096, the size of the buffer, because it is passed on unchecked.
std::string readAll(ByteSource& source, u32 chunk) {
    std::string all;
    char buffer[4096];
    while (u32 count = source.read(buffer, chunk)) all.append(buffer, count);
    return all;
}

// ---- FileSource -------------------------------------------------------------------------------------

TEST(FileSource, ReadsTheCallersHandle) {
    TempDirectory dir;
    writeFile(dir / "in.txt", "hello world");
    HANDLE handle = openRaw(dir / "in.txt", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    {
        FileSource source(handle);
        char buffer[16];
        ASSERT_EQ(source.read(buffer, 4), 4u);
        EXPECT_EQ(std::string(buffer, 4), "hell");
        // The size is that of the whole file, not of the 7 bytes still to be read, and asking for
        // it must not move the position: the next read goes on with the "o".
        EXPECT_EQ(source.size(), 11u);
        EXPECT_EQ(readAll(source, 3), "o world");
        EXPECT_EQ(source.read(buffer, sizeof buffer), 0u);  // past the end, again
    }
    // Destroying the source left the handle open.
    EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_BEGIN), 0u);
    // The position belongs to the handle, so it took the rewind to offset 0 for a second source to
    // see the contents from the start.
    FileSource again(handle);
    EXPECT_EQ(readAll(again, 100), "hello world");
    // Unlike the destructor, an explicit close does close a borrowed handle, and it resets the
    // field.
    again.close();
    EXPECT_EQ(again.handle, INVALID_HANDLE_VALUE);
}

TEST(FileSource, FailuresNameTheFileWithAQuestionMark) {
    TempDirectory dir;
    writeFile(dir / "out.txt", "x");
    // A handle without read access makes the read itself fail, so this case needs no fault seam
    // and runs on every platform.
    HANDLE writeOnly = openRaw(dir / "out.txt", GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_NE(writeOnly, INVALID_HANDLE_VALUE);
    FileSource source(writeOnly);
    char buffer[4];
    EXPECT_TRUE(raisedWith(raised([&] { source.read(buffer, sizeof buffer); }), MsgCannotReadFile,
                           "Cannot read from file '?'", systemText(ERROR_ACCESS_DENIED)));
    source.close();

    FileSource bogus(BogusHandle);
    EXPECT_TRUE(raisedWith(raised([&] { bogus.size(); }), MsgCannotAccessFile, "Cannot access file '?'",
                           systemText(ERROR_INVALID_HANDLE)));
    EXPECT_TRUE(raisedWith(raised([&] { bogus.close(); }), MsgCannotCloseFile, "Cannot close file '?'",
                           systemText(ERROR_INVALID_HANDLE)));
    EXPECT_EQ(bogus.handle, INVALID_HANDLE_VALUE);  // closed even so
}

// On Windows a read from a pipe without a writer fails with ERROR_BROKEN_PIPE, while a POSIX read
// returns 0. The source has to report both as the end of the input, after the bytes that were
// still in the pipe.
TEST(FileSource, APipeWhoseWriterHasGoneEndsTheInput) {
    TempDirectory dir;
    HANDLE reading = INVALID_HANDLE_VALUE;
#if defined(_WIN32)
    HANDLE writing = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(::CreatePipe(&reading, &writing, nullptr, 0));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writing, "data", 4, &written, nullptr));
    // This was the only writing end. Were it still open, the read after "data" would wait for more
    // instead of ending.
    CloseHandle(writing);
#else
    std::string fifo = narrow(dir / "pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int writer = ::open(fifo.c_str(), O_RDWR);  // lets the reader open without waiting
    ASSERT_GE(writer, 0);
    reading = CreateFileA(fifo.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The reader is open by now, so the four bytes stay in the pipe when the writer closes.
    ASSERT_EQ(::write(writer, "data", 4), 4);
    ::close(writer);
#endif
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    FileSource source(reading);
    EXPECT_EQ(readAll(source, 16), "data");
    source.close();
}

// ---- OwnedFileSource --------------------------------------------------------------------------------

TEST(OwnedFileSource, OpensByNameAndClosesWhenDestroyed) {
    TempDirectory dir;
    writeFile(dir / "in.txt", "contents");
    for (bool wideApi : {true, false}) {
        FileApiScope scope(wideApi);
        {
            OwnedFileSource source;
            EXPECT_EQ(source.handle, INVALID_HANDLE_VALUE);
            // A missing file and a missing folder are ordinary answers: open returns false, raises
            // nothing and leaves the object ready for another open.
            EXPECT_FALSE(source.open(wide(dir / "missing.txt").c_str()));
            EXPECT_FALSE(source.open(wide(dir / "missing/in.txt").c_str()));
            EXPECT_EQ(source.handle, INVALID_HANDLE_VALUE);
            ASSERT_TRUE(source.open(wide(dir / "in.txt").c_str()));
            EXPECT_EQ(readAll(source, 100), "contents");
            // Other readers are welcome, writers are not.
            HANDLE reader = openRaw(dir / "in.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
            EXPECT_NE(reader, INVALID_HANDLE_VALUE);
            CloseHandle(reader);
            // Clears the last error, so that the sharing violation checked below can only come
            // from the next open.
            SetLastError(0);
            // This open shares everything itself; it is refused because the source's handle does
            // not share writing.
            EXPECT_EQ(openRaw(dir / "in.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        // The same kind of open that was refused inside the block succeeds here, which shows that
        // the destructor closed the source's handle.
        HANDLE writer = openRaw(dir / "in.txt", GENERIC_WRITE, FILE_SHARE_READ);
        EXPECT_NE(writer, INVALID_HANDLE_VALUE);
        CloseHandle(writer);
    }

    OwnedFileSource narrowName;
    EXPECT_FALSE(narrowName.open(narrow(dir / "missing.txt").c_str()));
    ASSERT_TRUE(narrowName.open(narrow(dir / "in.txt").c_str()));
    EXPECT_EQ(readAll(narrowName, 3), "contents");
}

// Opening a folder gives ERROR_ACCESS_DENIED, which is neither a missing file (false) nor a
// blocked one (tried again), so it raises. Both overloads put the same narrow form of the name
// into the message.
TEST(OwnedFileSource, OtherFailuresRaiseAtOnce) {
    TempDirectory dir;
    fs::create_directory(dir / "folder");
    OwnedFileSource source;
    EXPECT_TRUE(raisedWith(raised([&] { source.open(wide(dir / "folder").c_str()); }), MsgCannotOpenFile,
                           "Cannot open file '" + narrow(dir / "folder") + "'", systemText(ERROR_ACCESS_DENIED)));
    EXPECT_TRUE(raisedWith(raised([&] { source.open(narrow(dir / "folder").c_str()); }), MsgCannotOpenFile,
                           "Cannot open file '" + narrow(dir / "folder") + "'", systemText(ERROR_ACCESS_DENIED)));
    EXPECT_EQ(source.handle, INVALID_HANDLE_VALUE);
}

#if !defined(_WIN32)
// The fault seam stands in for another process that holds the file: each armed failure is one
// attempt refused, so what is left armed afterwards tells how often the open tried.
class OpenRetries : public ::testing::Test {
protected:
    void SetUp() override { writeFile(dir_ / "held.txt", "x"); }
    // Faults left armed would hit the opens of the next test. TearDown also runs when a fatal
    // assertion has ended the test body early.
    void TearDown() override { posix::clearFaults(); }

    // Whether a plain open now fails with `error` (using up one armed failure).
    bool nextOpenFails(DWORD error) {
        SetLastError(0);
        HANDLE handle = openRaw(dir_ / "held.txt", GENERIC_READ, FILE_SHARE_READ);
        // False has two meanings here: the open succeeded, or it failed with some other error.
        if (handle == INVALID_HANDLE_VALUE) return GetLastError() == error;
        CloseHandle(handle);
        return false;
    }

    TempDirectory dir_;
};

TEST_F(OpenRetries, ABlockedOpenIsTriedAgain) {
    struct Case {
        DWORD error;
        unsigned failures;
    } const cases[] = {
        {ERROR_SHARING_VIOLATION, 1},  // opens at the second attempt, after 0 ms
        {ERROR_LOCK_VIOLATION, 2},     // at the third, after 0 and 250 ms
    };
    for (const Case& c : cases) {
        // With 0 passes the very first attempt is hit, and the last argument limits how many are
        // refused. Each round must use up its faults, or they would leak into the next one.
        posix::injectFault(posix::FaultPoint::FileOpen, c.error, 0, c.failures);
        OwnedFileSource source;
        EXPECT_TRUE(source.open(wide(dir_ / "held.txt").c_str())) << c.failures;
        EXPECT_EQ(readAll(source, 10), "x");
        EXPECT_FALSE(nextOpenFails(c.error)) << "the open used up exactly the armed failures";
    }
}

TEST_F(OpenRetries, AFileThatStaysBlockedRaisesAfterFourAttempts) {
    // One more failure is armed than open makes attempts, so that the count can be read from what
    // is left.
    posix::injectFault(posix::FaultPoint::FileOpen, ERROR_SHARING_VIOLATION, 0, 5);
    OwnedFileSource source;
    EXPECT_TRUE(raisedWith(raised([&] { source.open(wide(dir_ / "held.txt").c_str()); }), MsgCannotOpenFile,
                           "Cannot open file '" + narrow(dir_ / "held.txt") + "'",
                           systemText(ERROR_SHARING_VIOLATION)));
    EXPECT_TRUE(nextOpenFails(ERROR_SHARING_VIOLATION));  // the fifth failure was left
    // If open had given up after three attempts, two failures would be left and this probe would
    // fail as well.
    EXPECT_FALSE(nextOpenFails(ERROR_SHARING_VIOLATION));
}

TEST_F(OpenRetries, OtherErrorsAreNotRetried) {
    // Two failures are armed, so a second attempt would use up the other one and the probe at the
    // end would find nothing.
    posix::injectFault(posix::FaultPoint::FileOpen, ERROR_ACCESS_DENIED, 0, 2);
    OwnedFileSource source;
    EXPECT_TRUE(raisedWith(raised([&] { source.open(narrow(dir_ / "held.txt").c_str()); }), MsgCannotOpenFile,
                           "Cannot open file '" + narrow(dir_ / "held.txt") + "'", systemText(ERROR_ACCESS_DENIED)));
    EXPECT_TRUE(nextOpenFails(ERROR_ACCESS_DENIED));
}
#else
// Started again as the holder of a file (see HeldByAnotherProcess): opens it without any sharing,
// says so, and keeps it until told to let go; then the process ends before any test runs.
int holdFileIfAsked() {
    // In an ordinary run the variable is unset or empty, and the function returns before it
    // touches any file.
    const char* held = std::getenv("QUORIN_FS_HOLD");
    if (!held || !*held) return 0;
    std::string ready = std::string(held) + ".ready", release = std::string(held) + ".release";
    // Share mode 0 refuses other opens of the file for as long as this handle lives.
    HANDLE handle = CreateFileA(held, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The ready file must come after the open above, since the parent starts its own attempts as
    // soon as it appears. It is made even if that open failed; the exit code then reports the
    // failure.
    HANDLE signal = CreateFileA(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(signal);
    for (int waited = 0; waited < 6000; ++waited) {  // at most a minute
        // That the release file can be opened is the whole signal; its contents are not looked at.
        HANDLE done = CreateFileA(release.c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
        if (done != INVALID_HANDLE_VALUE) {
            CloseHandle(done);
            break;
        }
        Sleep(10);
    }
    CloseHandle(handle);
    // Exit code 0 tells the parent that the file really was held, 1 that the open failed.
    std::_Exit(handle == INVALID_HANDLE_VALUE ? 1 : 0);
}
// An initializer at namespace scope runs before main, so the child becomes the holder before the
// test framework reads its arguments. The value itself is not used.
[[maybe_unused]] const int fileHolder = holdFileIfAsked();

TEST(OwnedFileSource, HeldByAnotherProcessIsRetriedThenRaises) {
    TempDirectory dir;
    fs::path held = dir / "held.txt";
    writeFile(held, "x");
    char program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
    std::string setting = "QUORIN_FS_HOLD=" + narrow(held);
    // The child gets its copy of the environment when it is spawned, so the variable is set just
    // before and cleared right after. Left set, it would turn later copies of this program into
    // holders too.
    ASSERT_EQ(_putenv(setting.c_str()), 0);
    // Should the child ever get past the holder function, this argument makes it list the tests
    // instead of running them, so it would start no further child.
    intptr_t child = _spawnl(_P_NOWAIT, program, "holder", "--gtest_list_tests", nullptr);
    _putenv("QUORIN_FS_HOLD=");
    ASSERT_NE(child, -1);
    // Waits at most 3000 times 10 ms, about 30 seconds. Opening before the ready file exists could
    // succeed, because the child may not hold the file yet.
    for (int waited = 0; waited < 3000 && !fs::exists(narrow(held) + ".ready"); ++waited) Sleep(10);
    ASSERT_TRUE(fs::exists(narrow(held) + ".ready"));

    OwnedFileSource source;
    // The release file is written only after this call has given up, so that its attempts meet a
    // file that is still held.
    SyncError error = raised([&] { source.open(wide(held).c_str()); });
    writeFile(narrow(held) + ".release", "");
    int status = -1;
    // Waiting for the child to end makes sure that its handle is gone before the last open below,
    // and fetches its exit code.
    _cwait(&status, child, 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(raisedWith(error, MsgCannotOpenFile, "Cannot open file '" + narrow(held) + "'",
                           systemText(ERROR_SHARING_VIOLATION)));
    EXPECT_TRUE(source.open(wide(held).c_str()));  // free again
}
#endif

// ---- FileSink ---------------------------------------------------------------------------------------

TEST(FileSink, WritesTheCallersHandle) {
    TempDirectory dir;
    HANDLE handle = openRaw(dir / "out.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // The length does not fit in 16 bits. The bytes i * 7 run through all 256 values before they
    // repeat, since 7 is odd, so a lost or shifted piece shows in the comparison.
    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    {
        FileSink sink(handle, u"out.bin");
        EXPECT_EQ(std::u16string(sink.name.text()), u"out.bin");
        sink.write("abc", 3);
        // A length of 0 writes nothing, whatever the pointer refers to: the file compared at the
        // end has no trace of this text.
        sink.write("ignored", 0);
        sink.flush();
        sink.write(big.data(), static_cast<u32>(big.size()));
    }
    // A null name is accepted. Writing goes on at the handle's position, so the "!" lands behind
    // the 3 + 70000 bytes of the first sink.
    FileSink again(handle, nullptr);  // the handle outlived the first sink
    again.write("!", 1);
    again.close();
    EXPECT_EQ(again.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(readFile(dir / "out.bin"), "abc" + big + "!");
}

TEST(FileSink, FailuresNameTheFile) {
    TempDirectory dir;
    writeFile(dir / "in.txt", "x");
    HANDLE readOnly = openRaw(dir / "in.txt", GENERIC_READ, FILE_SHARE_READ);
    // The name serves the messages only: the handle belongs to in.txt, yet the error speaks of
    // 'the name'.
    FileSink sink(readOnly, u"the name");
    EXPECT_TRUE(raisedWith(raised([&] { sink.write("y", 1); }), MsgCannotWriteFile,
                           "Cannot write to file 'the name'", systemText(ERROR_ACCESS_DENIED)));
    sink.close();
    EXPECT_EQ(readFile(dir / "in.txt"), "x");

    FileSink bogus(BogusHandle, u"bogus");
    EXPECT_TRUE(raisedWith(raised([&] { bogus.close(); }), MsgCannotCloseFile, "Cannot close file 'bogus'",
                           systemText(ERROR_INVALID_HANDLE)));
    // A close that raises has still given up the handle, so the object no longer refers to it.
    EXPECT_EQ(bogus.handle, INVALID_HANDLE_VALUE);
}

// ---- OwnedFileSink ----------------------------------------------------------------------------------

size_t countFiles(const fs::path& directory) {
    size_t count = 0;
    // Counts the entries whatever their names are, so a temporary file left behind shows as one
    // too many.
    for (auto it = fs::directory_iterator(directory); it != fs::directory_iterator(); ++it) ++count;
    return count;
}

// Runs each test of the suite under both FileApiScope settings, chosen by the bool parameter.
// Members are destroyed in reverse order, so the scope ends before the directory goes.
class OwnedSink : public ::testing::TestWithParam<bool> {
protected:
    OwnedSink() : scope_(GetParam()) {}
    // Returns a temporary string: a c_str() taken from it in a call is valid only until the end of
    // that full expression.
    std::u16string name(const std::string& relative) { return wide(dir_ / relative); }

    TempDirectory dir_;
    FileApiScope scope_;
};

INSTANTIATE_TEST_SUITE_P(Paths, OwnedSink, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Becomes the end of the test's name, as in
                             // Paths/OwnedSink.OpensWithEachDisposition/Wide.
                             return info.param ? "Wide" : "Narrow";
                         });

// Each open returns whether it made the file, and the three differ in what they do with an
// existing "0123456789". create empties it, leaving "ab"; openAlways keeps it and writes from
// offset 0, giving "ab23456789"; openAppend writes behind it, giving "0123456789ab".
TEST_P(OwnedSink, OpensWithEachDisposition) {
    typedef bool (OwnedFileSink::*Open)(const char16_t*);
    struct Case {
        const char* what;
        Open open;
        const char* before;  // null: no file
        bool created;
        const char* after;   // after writing "ab"
    } const cases[] = {
        {"create new", &OwnedFileSink::create, nullptr, true, "ab"},
        {"create existing", &OwnedFileSink::create, "0123456789", false, "ab"},
        {"openAlways new", &OwnedFileSink::openAlways, nullptr, true, "ab"},
        {"openAlways existing", &OwnedFileSink::openAlways, "0123456789", false, "ab23456789"},
        {"openAppend new", &OwnedFileSink::openAppend, nullptr, true, "ab"},
        {"openAppend existing", &OwnedFileSink::openAppend, "0123456789", false, "0123456789ab"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case has a file of its own, so the "new" cases do not find one made by an earlier
        // round.
        std::string file = "case" + std::to_string(index++) + ".txt";
        if (c.before) writeFile(dir_ / file, c.before);
        OwnedFileSink sink;
        EXPECT_EQ((sink.*c.open)(name(file).c_str()), c.created) << c.what;
        EXPECT_EQ(std::u16string(sink.name.text()), name(file)) << c.what;
        // These opens write straight to the named file, so there is no separate target as with the
        // replacing opens.
        EXPECT_EQ(sink.targetName.text(), nullptr) << c.what;
        sink.write("ab", 2);
        sink.close();
        EXPECT_EQ(readFile(dir_ / file), c.after) << c.what;
    }

    OwnedFileSink sink;
    // For a sink a missing folder is an error that raises, whereas a source's open returns false
    // for it.
    EXPECT_TRUE(raisedWith(raised([&] { sink.create(name("missing/out.txt").c_str()); }), MsgCannotCreateFile,
                           "Cannot create file '" + narrow(dir_ / "missing/out.txt") + "'",
                           systemText(ERROR_PATH_NOT_FOUND)));
    EXPECT_EQ(sink.handle, INVALID_HANDLE_VALUE);
}

TEST_P(OwnedSink, ReplacesSafelyThroughTheTildeFile) {
    writeFile(dir_ / "a.txt", "old");
    {
        OwnedFileSink sink;
        // The result tells whether the target exists already: true here, false for b.txt below.
        EXPECT_TRUE(sink.openReplace(name("a.txt").c_str()));
        EXPECT_EQ(std::u16string(sink.name.text()), name("a.txt~"));
        EXPECT_EQ(std::u16string(sink.targetName.text()), name("a.txt"));
        sink.write("new contents", 12);
        sink.close();
        EXPECT_EQ(readFile(dir_ / "a.txt"), "old");
        EXPECT_EQ(readFile(dir_ / "a.txt~"), "new contents");
        EXPECT_TRUE(sink.commit());
        EXPECT_EQ(readFile(dir_ / "a.txt"), "new contents");
        EXPECT_FALSE(fs::exists(dir_ / "a.txt~"));
        EXPECT_FALSE(sink.commit());  // done already: the new file stays
        EXPECT_EQ(readFile(dir_ / "a.txt"), "new contents");
    }

    // A target that does not exist yet; a tilde file left over from before is emptied.
    writeFile(dir_ / "b.txt~", "stale stale stale");
    OwnedFileSink fresh;
    EXPECT_FALSE(fresh.openReplace(name("b.txt").c_str()));
    fresh.write("b", 1);
    fresh.close();
    EXPECT_TRUE(fresh.commit());
    // Had the leftover not been emptied, its 17 bytes would show through as "btale stale stale".
    EXPECT_EQ(readFile(dir_ / "b.txt"), "b");
}

TEST_P(OwnedSink, ATargetInUseIsNotReplaced) {
    writeFile(dir_ / "a.txt", "old");
    OwnedFileSink sink;
    sink.openReplace(name("a.txt").c_str());
    sink.write("new", 3);
    sink.close();
    // This reader shares reading but not deletion, which is enough to keep the target from being
    // replaced while it is open.
    HANDLE reader = openRaw(dir_ / "a.txt", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(sink.commit());
    EXPECT_EQ(readFile(dir_ / "a.txt"), "old");
    EXPECT_EQ(readFile(dir_ / "a.txt~"), "new");
    CloseHandle(reader);
    // A refused commit returns false instead of raising and keeps both names and the side file, so
    // the same sink can try again once the target is free.
    EXPECT_TRUE(sink.commit());
    EXPECT_EQ(readFile(dir_ / "a.txt"), "new");
}

// The destructor closes the side file but neither commits nor removes it, so the unfinished "half"
// stays beside the untouched target. Only abandon, tested below, deletes it.
TEST_P(OwnedSink, DestroyedBeforeCommitLeavesTheTargetAlone) {
    writeFile(dir_ / "a.txt", "old");
    {
        OwnedFileSink sink;
        sink.openReplace(name("a.txt").c_str());
        sink.write("half", 4);
    }
    EXPECT_EQ(readFile(dir_ / "a.txt"), "old");
    EXPECT_EQ(readFile(dir_ / "a.txt~"), "half");
    // Share mode 0 is granted only if no other handle to the file is open.
    HANDLE writer = openRaw(dir_ / "a.txt~", GENERIC_WRITE, 0);  // the destructor closed it
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);
}

// A file of the sink's own: a new name beside the target, never one that a file has; committed
// over the target, or only into its absence, or abandoned without a trace.
TEST_P(OwnedSink, ReplacesThroughAFileOfItsOwn) {
    writeFile(dir_ / "a.txt", "old");
    // This is the very name that openReplace would empty and write to; the unique variant has to
    // leave it alone.
    writeFile(dir_ / "a.txt~", "the user's backup");
    OwnedFileSink sink;
    EXPECT_TRUE(sink.openReplaceUnique(name("a.txt").c_str()));
    const std::u16string temporary = sink.name.text();
    const std::u16string prefix = name("a.txt") + u".quorin-";
    // The name is the target's, then ".quorin-", then eight lowercase hexadecimal digits, for
    // example a.txt.quorin-0123abcd.
    ASSERT_EQ(temporary.size(), prefix.size() + 8);
    EXPECT_EQ(temporary.substr(0, prefix.size()), prefix);
    EXPECT_EQ(temporary.find_first_not_of(u"0123456789abcdef", prefix.size()), std::u16string::npos);
    EXPECT_EQ(std::u16string(sink.targetName.text()), name("a.txt"));
    sink.write("new", 3);
    sink.close();
    EXPECT_EQ(readFile(dir_ / "a.txt"), "old");

    EXPECT_FALSE(sink.commitIfAbsent());  // the target is there: both stay
    EXPECT_EQ(readFile(dir_ / "a.txt"), "old");
    // The refusal above cost the sink nothing: the temporary file is still there for a plain
    // commit, which may overwrite.
    EXPECT_TRUE(sink.commit());
    EXPECT_EQ(readFile(dir_ / "a.txt"), "new");
    EXPECT_EQ(readFile(dir_ / "a.txt~"), "the user's backup");
    EXPECT_EQ(countFiles(dir_.root()), 2u);

    OwnedFileSink absent;
    absent.openReplaceUnique(name("b.txt").c_str());
    absent.write("b", 1);
    absent.close();
    EXPECT_TRUE(absent.commitIfAbsent());
    EXPECT_EQ(readFile(dir_ / "b.txt"), "b");

    OwnedFileSink dropped;
    dropped.openReplaceUnique(name("a.txt").c_str());
    dropped.write("half", 4);
    // Called with the handle still open: abandon closes the file and deletes it, and the commit
    // after it has nothing to move and returns false.
    dropped.abandon();
    EXPECT_EQ(dropped.handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(dropped.commit());
    EXPECT_EQ(readFile(dir_ / "a.txt"), "new");
    EXPECT_EQ(countFiles(dir_.root()), 3u);  // a.txt, a.txt~, b.txt

    // An abandoned sink can be opened again. The message names the target that the caller asked
    // for, not the temporary name.
    EXPECT_TRUE(raisedWith(raised([&] { dropped.openReplaceUnique(name("missing/out.txt").c_str()); }),
                           MsgCannotCreateFile, "Cannot create file '" + narrow(dir_ / "missing/out.txt") + "'",
                           systemText(ERROR_PATH_NOT_FOUND)));
}

// The end of a file at or past 4 GiB is beyond the low word of the file pointer: the appended
// bytes land there and the start of the file stays as it was.
TEST(OwnedFileSinkAppend, WritesAtTheTrueEndAtAndPastFourGibibytes) {
    TempDirectory dir;
    const std::string head = "the first bytes";
    // The first size is 4294967396, with high word 1 and low word 100: an append that lost the
    // high word would land at offset 100. The second is 6442450944, whose low word 0x80000000 is
    // negative when taken as a signed 32-bit distance.
    for (uint64_t size : {(uint64_t(1) << 32) + 100, uint64_t(6) << 30}) {
        SCOPED_TRACE(size);
        if (!fixtures::makeSparseFile(dir / "big.bin", size, head) ||
            !fixtures::makeSparseFile(dir / "expected.bin", size, head)) {
            // Skipping returns from the test, so the sizes after this one are not tried either.
            GTEST_SKIP() << "no sparse file of " << size << " bytes here";
        }
        // The expected file gets its ending from the standard library, so the comparison does not
        // depend on the sink it checks.
        std::ofstream(dir / "expected.bin", std::ios::binary | std::ios::app) << "appended";
        OwnedFileSink sink;
        EXPECT_FALSE(sink.openAppend(wide(dir / "big.bin").c_str()));
        sink.write("appended", 8);
        sink.close();
        EXPECT_EQ(fixtures::compareSparseFiles(narrow(dir / "big.bin"), narrow(dir / "expected.bin")), "");
        fs::remove(dir / "big.bin");
        fs::remove(dir / "expected.bin");
    }
}

#if !defined(_WIN32)
TEST(OwnedFileSinkFaults, AnAppendThatCannotReachTheEndRaisesAndCloses) {
    TempDirectory dir;
    writeFile(dir / "log.txt", "kept");
    OwnedFileSink sink;
    // The open itself works and only the seek to the end fails. Were that ignored, the next write
    // would start at offset 0 and overwrite "kept".
    posix::injectFault(posix::FaultPoint::FileSeek, ERROR_INVALID_PARAMETER, 0, 1);
    SyncError error = raised([&] { sink.openAppend(wide(dir / "log.txt").c_str()); });
    // There is no fixture here to clear the faults, so it is done before the checks, which read
    // files themselves.
    posix::clearFaults();
    EXPECT_TRUE(raisedWith(error, MsgCannotOpenFile, "Cannot open file '" + narrow(dir / "log.txt") + "'",
                           systemText(ERROR_INVALID_PARAMETER)));
    EXPECT_EQ(sink.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(readFile(dir / "log.txt"), "kept");
}

TEST(OwnedFileSinkFaults, AFullDiskNamesTheTildeFileAndKeepsWhatWasWritten) {
    TempDirectory dir;
    writeFile(dir / "bookmarks.htm", "old");
    OwnedFileSink sink;
    sink.openReplace(wide(dir / "bookmarks.htm").c_str());
    sink.write("first ", 6);
    // One more write passes and the later ones fail until the faults are cleared: "second " gets
    // through, "third" does not.
    posix::injectFault(posix::FaultPoint::FileWrite, ERROR_DISK_FULL, 1, posix::FaultForever);
    sink.write("second ", 7);
    SyncError error = raised([&] { sink.write("third", 5); });
    posix::clearFaults();
    // The message names the file being written, which is the tilde file, not the target the caller
    // passed to openReplace.
    EXPECT_TRUE(raisedWith(error, MsgCannotWriteFile, "Cannot write to file '" + narrow(dir / "bookmarks.htm~") + "'",
                           systemText(ERROR_DISK_FULL)));
    sink.close();
    EXPECT_EQ(readFile(dir / "bookmarks.htm~"), "first second ");
    EXPECT_EQ(readFile(dir / "bookmarks.htm"), "old");

    // The real thing: a device that is always full.
    HANDLE full = CreateFileA("/dev/full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    // The device refuses each write for lack of space, so here the system's own error, not an
    // armed one, has to arrive as ERROR_DISK_FULL.
    FileSink device(full, u"/dev/full");
    EXPECT_TRUE(raisedWith(raised([&] { device.write("x", 1); }), MsgCannotWriteFile,
                           "Cannot write to file '/dev/full'", systemText(ERROR_DISK_FULL)));
    device.close();
}

// The replacement keeps the target's permission bits; a flush that fails leaves the target alone.
TEST(OwnedFileSinkFaults, AReplacementKeepsTheModeAndAFailedFlushTheTarget) {
    TempDirectory dir;
    writeFile(dir / "secret.txt", "old");
    // 0640 differs from the 0644 or 0600 that a new file commonly gets, so the check at the end
    // can tell copied bits from default ones.
    ASSERT_EQ(::chmod((dir / "secret.txt").c_str(), 0640), 0);
    OwnedFileSink sink;
    sink.openReplaceUnique(wide(dir / "secret.txt").c_str());
    sink.write("new", 3);
    sink.close();
    // Armed after close, so the flush that fails is the one commit makes. It has to come before
    // the target is replaced, as the old contents checked below show.
    posix::injectFault(posix::FaultPoint::FileFlush, ERROR_DISK_FULL, 0, 1);
    EXPECT_TRUE(raisedWith(raised([&] { sink.commit(); }), MsgCannotCloseFile,
                           "Cannot close file '" + narrow(dir / "secret.txt") + "'", systemText(ERROR_DISK_FULL)));
    posix::clearFaults();
    EXPECT_EQ(readFile(dir / "secret.txt"), "old");
    // A commit that raised can be repeated too: the temporary file was kept.
    EXPECT_TRUE(sink.commit());
    EXPECT_EQ(readFile(dir / "secret.txt"), "new");
    struct stat info;
    ASSERT_EQ(::stat((dir / "secret.txt").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(countFiles(dir.root()), 1u);
}

TEST(OwnedFileSinkFaults, AWriterKilledBeforeCommitLeavesBothFilesWhole) {
    TempDirectory dir;
    writeFile(dir / "bookmarks.htm", "old contents");
    std::string contents(200000, 'n');
    // The writer runs in a child process so that it can die without destructors or any other
    // cleanup.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OwnedFileSink sink;
        sink.openReplace(wide(dir / "bookmarks.htm").c_str());
        sink.write(contents.data(), static_cast<u32>(contents.size()));
        sink.close();
        ::kill(::getpid(), SIGKILL);  // before commit
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Makes sure that the child died by the signal; had it ended in another way, the files would
    // prove nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readFile(dir / "bookmarks.htm"), "old contents");
    // The contents are complete because the sink had already handed them to the system, which
    // keeps written data when the process dies.
    EXPECT_EQ(readFile(dir / "bookmarks.htm~"), contents);
}
#endif

}  // namespace
}  // namespace quorin
