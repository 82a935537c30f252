// The POSIX file services where they do what Windows does on top of what the file system offers:
// 8-bit names in the ANSI code page, the read-only attribute, share modes across names of one
// file, file pointers and sizes, mappings, change notifications, and the system's directories.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/posix.h"
#include "quorin/platform/win32.h"
#include "tests/fs/fs_test_support.h"
#include "tests/platform/environment.h"

namespace quorin {
namespace {

using testing::ScopedEnvironment;
using testing::TempDirectory;
using testing::readFile;
using testing::writeFile;

// Callers own the handle and close it themselves. A share of 0, as many tests pass, refuses
// further opens of the same file while the handle lives.
HANDLE openA(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(path.c_str(), access, share, nullptr, disposition, 0, nullptr);
}

// Each test gets its own fixture object, so its own directory and saved environment. TearDown runs
// before the members go, and the members go in reverse order: dir_ first, then environment_, which
// puts the old variables back.
class PosixFiles : public ::testing::Test {
protected:
    // The 8-bit literals in the tests, such as "caf\xE9", only mean what the expectations say
    // under this code page.
    void SetUp() override { environment_.set("QUORIN_ACP", "1252"); }
    // Faults are kept outside the fixture, so one left armed by a test that stopped early would
    // otherwise hit the next test.
    void TearDown() override { posix::clearFaults(); }

    std::string path(const std::string& relative) { return (dir_ / relative).string(); }

    ScopedEnvironment environment_;
    TempDirectory dir_;
};

TEST_F(PosixFiles, EightBitNamesAreInTheAnsiCodePage) {
    HANDLE handle = openA(path("caf\xE9.txt"), GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    EXPECT_TRUE(testing::fs::exists(dir_ / "caf\xC3\xA9.txt"));  // UTF-8 on disk
    // The narrow search has to report the character it cannot convert as a single '?', which is
    // where the "?.txt" below comes from.
    writeFile(dir_ / "\xE4\xB8\xAD.txt", "x");                       // U+4E2D, which 1252 lacks

    // A set, because this test is about how names are converted and not about their order.
    std::set<std::string> narrowNames;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path("*.txt").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // FindFirstFileA has already filled data with the first match, so the body runs before the
    // first FindNextFileA.
    do narrowNames.insert(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    EXPECT_EQ(narrowNames, (std::set<std::string>{"caf\xE9.txt", "?.txt"}));

    // '?' stands for one character, however many bytes it takes in UTF-8.
    std::set<std::u16string> wideNames;
    WIN32_FIND_DATAW wideData;
    // "caf\xC3\xA9.txt" has four characters before the dot and must not match, while the three
    // bytes E4 B8 AD must count as one.
    find = FindFirstFileW(testing::wide(dir_ / "?.txt").c_str(), &wideData);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do wideNames.insert(wideData.cFileName);
    while (FindNextFileW(find, &wideData));
    FindClose(find);
    EXPECT_EQ(wideNames, std::set<std::u16string>{u"\u4E2D.txt"});

    // An 8-bit name may have up to MAX_PATH characters.
    std::string limit;
    while (limit.size() < MAX_PATH) limit += "123456789/";
    // MAX_PATH is 260, so 26 copies of the ten characters fill it exactly and end in '/'.
    // Replacing that slash makes the last component a file name without changing the length.
    limit.back() = 'n';
    ASSERT_EQ(limit.size(), MAX_PATH);
    SetLastError(0);
    EXPECT_EQ(openA(limit, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    // The directories do not exist, so this error shows that the length was accepted and the path
    // was really looked up.
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(openA(limit + "n", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    // One character more is refused for its length, with a different error although the
    // directories are just as absent.
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(PosixFiles, ReadOnlyFilesRefuseWritingAndDeleting) {
    writeFile(dir_ / "ro.txt", "kept");
    ASSERT_EQ(::chmod(path("ro.txt").c_str(), 0444), 0);
    // The three dispositions that can open an existing file for writing. CREATE_ALWAYS matters
    // most, since it must be refused before it truncates; the contents are checked below.
    for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS}) {
        SetLastError(0);
        EXPECT_EQ(openA(path("ro.txt"), GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    SetLastError(0);
    // POSIX unlink asks for write permission on the directory and not on the file, so it would
    // succeed here. The refusal has to come from looking at the file's own mode.
    EXPECT_FALSE(DeleteFileA(path("ro.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(readFile(dir_ / "ro.txt"), "kept");

    // CREATE_ALWAYS empties a file even through a handle that only reads.
    writeFile(dir_ / "rw.txt", "gone");
    HANDLE handle = openA(path("rw.txt"), GENERIC_READ, 0, CREATE_ALWAYS);
    // The open succeeded and still sets the last error, to say that the file was there before. It
    // is read before CloseHandle gets a chance to change it.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(handle);
    EXPECT_EQ(readFile(dir_ / "rw.txt"), "");
}

TEST_F(PosixFiles, ShareModesFollowTheFileNotItsName) {
    writeFile(dir_ / "one.txt", "x");
    // A hard link: two names for one inode, so a share table keyed by path would miss the
    // conflict.
    ASSERT_EQ(::link(path("one.txt").c_str(), path("two.txt").c_str()), 0);
    HANDLE first = openA(path("one.txt"), GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(0);
    // This open offers to share everything, yet the first handle's share of 0 decides. It also
    // goes through the wide function while the first went through the narrow one, so both must
    // consult the same record.
    EXPECT_EQ(CreateFileW(testing::wide(dir_ / "two.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(CloseHandle(first));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(first));  // gone
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(INVALID_HANDLE_VALUE));  // the process's own pseudo handle
    // The same file opens through its other name once the first handle is closed, so closing has
    // to release the claim on the file.
    HANDLE second = openA(path("two.txt"), GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(second);
}

TEST_F(PosixFiles, FilePointerAndSize) {
    HANDLE handle = openA(path("f.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(handle, "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);
    // Four back from the end of ten bytes is 6, which leaves "6789" for a read that asks for
    // eight.
    EXPECT_EQ(SetFilePointer(handle, -4, nullptr, FILE_END), 6u);
    char buffer[8];
    ASSERT_TRUE(ReadFile(handle, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "6789");
    ASSERT_TRUE(ReadFile(handle, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u);  // a file's end is no error
    SetLastError(0);
    // The reads left the pointer at 10, so moving by -11 would land on -1.
    EXPECT_EQ(SetFilePointer(handle, -11, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // The pointer goes to 3 and SetEndOfFile cuts the file there. The failed seek before it must
    // not have disturbed the handle.
    EXPECT_EQ(SetFilePointer(handle, 3, nullptr, FILE_BEGIN), 3u);
    EXPECT_TRUE(SetEndOfFile(handle));
    // Starts at 99 so that the 0 expected below must have been written by the call.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(handle, &high), 3u);
    EXPECT_EQ(high, 0u);

    // A size whose low part is all ones is told from a failure by a last error of 0.
    LONG moveHigh = 0;
    // With a high part given, both parts form one 64-bit distance: high 0 and low 0xFFFFFFFF make
    // 4294967295, not -1. The new position's low part then equals INVALID_SET_FILE_POINTER
    // although the call succeeded.
    EXPECT_EQ(SetFilePointer(handle, -1, &moveHigh, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(moveHigh, 0);
    EXPECT_TRUE(SetEndOfFile(handle));  // 4 GiB - 1, sparse
    // A stale error is planted so that the successful call has to clear it; otherwise callers
    // would take this size for a failure.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetFileSize(handle, &high), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(handle);

    // The other side of the same rule: a closed handle gives the same return value, but with an
    // error set.
    SetLastError(0);
    EXPECT_EQ(GetFileSize(handle, &high), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PosixFiles, FaultsMakeReadsAndWritesFail) {
    HANDLE handle = openA(path("f.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    // Not 0, so that the failed write is seen to reset the count.
    DWORD done = 7;
    // The fault hits one write: the identical call that follows goes through.
    posix::injectFault(posix::FaultPoint::FileWrite, ERROR_DISK_FULL, 0, 1);
    EXPECT_FALSE(WriteFile(handle, "abc", 3, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(WriteFile(handle, "abc", 3, &done, nullptr));
    // The successful write left the pointer at 3, so without this the last read would find the end
    // of the file.
    SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    posix::injectFault(posix::FaultPoint::FileRead, ERROR_INVALID_DATA, 0, 1);
    char buffer[4];
    EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    // Getting all of "abc" shows that the failed read did not move the file pointer.
    EXPECT_TRUE(ReadFile(handle, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "abc");
    CloseHandle(handle);
}

TEST_F(PosixFiles, ReadOnlyMappings) {
    // View offsets must be multiples of 65536, so the file is made long enough for a second view
    // to begin there, and 'B' marks that byte.
    std::string contents(70000, 'a');
    contents[65536] = 'B';
    writeFile(dir_ / "map.bin", contents);
    writeFile(dir_ / "empty.bin", "");
    HANDLE file = openA(path("map.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    EXPECT_TRUE(CloseHandle(file));  // the mapping keeps the file
    // A length of 0 maps from the offset to the end: all 70000 bytes here, and the last 4464 for
    // tail.
    const char* whole = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    const char* tail = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 65536, 0));
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(tail, nullptr);
    // In order: an offset that is no multiple of 65536, a length one byte past the end, an aligned
    // offset beyond the end, and write access to a read-only mapping. Only the first is an
    // alignment error.
    struct Case {
        DWORD access, offset;
        SIZE_T bytes;
        DWORD error;
    } const refused[] = {
        {FILE_MAP_READ, 1, 0, ERROR_MAPPED_ALIGNMENT},
        {FILE_MAP_READ, 0, 70001, ERROR_ACCESS_DENIED},
        {FILE_MAP_READ, 131072, 0, ERROR_ACCESS_DENIED},
        {FILE_MAP_READ | 0x02, 0, 0, ERROR_ACCESS_DENIED},  // writing
    };
    for (const Case& c : refused) {
        SetLastError(0);
        EXPECT_EQ(MapViewOfFile(mapping, c.access, 0, c.offset, c.bytes), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_FALSE(ReadFile(mapping, nullptr, 0, nullptr, nullptr));  // kinds are not interchangeable
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(mapping));  // views stay
    // The file and mapping handles are both closed by now, so the views alone must keep the bytes
    // reachable.
    EXPECT_EQ(std::string(whole, contents.size()), contents);
    EXPECT_EQ(tail[0], 'B');
    EXPECT_TRUE(UnmapViewOfFile(whole));
    EXPECT_TRUE(UnmapViewOfFile(tail));
    SetLastError(0);
    // The address was released above and must no longer be known as a view. The pointer is passed
    // on but not read through.
    EXPECT_FALSE(UnmapViewOfFile(whole));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);

    file = openA(path("empty.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    SetLastError(0);
    // A size of 0 stands for the file's own size, and an empty file leaves nothing to map.
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    CloseHandle(file);
    file = openA(path("map.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    SetLastError(0);
    EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 70001, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);  // read-only cannot grow the file
    CloseHandle(file);
}

TEST_F(PosixFiles, ChangeNotificationsFollowTheFilterAndTheSubtree) {
    writeFile(dir_ / "old.txt", "x");
    // Two watches that differ in both respects: names covers file names in the whole subtree,
    // writes covers write times in the top directory alone.
    HANDLE names = FindFirstChangeNotificationA(path("").c_str(), TRUE, FILE_NOTIFY_CHANGE_FILE_NAME);
    HANDLE writes = FindFirstChangeNotificationA(path("").c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
    ASSERT_NE(names, INVALID_HANDLE_VALUE);
    ASSERT_NE(writes, INVALID_HANDLE_VALUE);

    writeFile(dir_ / "old.txt", "changed");  // a write, no name change
    // An event that must come gets up to ten seconds but returns as soon as it arrives; one that
    // must not come can only be waited out, so those waits are kept to 50 ms.
    EXPECT_EQ(WaitForSingleObject(writes, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(names, 50), WAIT_TIMEOUT);

    ASSERT_TRUE(CreateDirectoryA(path("later").c_str(), nullptr));  // a directory: no file name
    EXPECT_EQ(WaitForSingleObject(names, 50), WAIT_TIMEOUT);
    // The file follows the new directory at once, so the subtree watch must notice it even if it
    // was created before the directory itself was being watched.
    writeFile(dir_ / "later/deep.txt", "x");  // in a directory made after the watch began
    EXPECT_EQ(WaitForSingleObject(names, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(names, 0), WAIT_OBJECT_0);  // stays signalled
    // Waiting does not reset the handle; this call does. Nothing has happened since, so the next
    // wait must time out.
    EXPECT_TRUE(FindNextChangeNotification(names));
    EXPECT_EQ(WaitForSingleObject(names, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(FindCloseChangeNotification(names));
    // Change handles may be closed either way, through their own function or through CloseHandle.
    EXPECT_TRUE(CloseHandle(writes));

    SetLastError(0);
    EXPECT_EQ(FindFirstChangeNotificationA(path("old.txt").c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    SetLastError(0);
    EXPECT_EQ(FindFirstChangeNotificationA(path("").c_str(), FALSE, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(writes, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PosixFiles, TemporaryNames) {
    char first[MAX_PATH], second[MAX_PATH];
    // A number of 0 lets the function pick one and create the file, which is why two calls give
    // different names. Only three characters of the prefix are used, hence "quo" below.
    UINT one = GetTempFileNameA(path("").c_str(), "quorin", 0, first);
    UINT two = GetTempFileNameA(path("").c_str(), "quorin", 0, second);
    ASSERT_NE(one, 0u);
    ASSERT_NE(two, 0u);
    EXPECT_NE(std::string(first), std::string(second));
    EXPECT_EQ(std::string(first).rfind(path("quo"), 0), 0u);
    EXPECT_TRUE(testing::fs::exists(first));
    EXPECT_TRUE(testing::fs::exists(second));

    char named[MAX_PATH];
    // A given number is cut to its low 16 bits, so 0x1ABCD becomes 0xABCD and appears in the name
    // as hexadecimal "abcd".
    EXPECT_EQ(GetTempFileNameA(path("").c_str(), "x", 0x1ABCD, named), 0xABCDu);
    EXPECT_EQ(std::string(named), path("xabcd.tmp"));
    SetLastError(0);
    EXPECT_EQ(GetTempFileNameA(path("missing").c_str(), "x", 0, named), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST_F(PosixFiles, TheSystemsDirectoriesAndVersion) {
    // QUORIN_WINDIR wins, then XDG_CONFIG_HOME, then HOME with ".config" added. The last row shows
    // that an empty variable counts as unset.
    struct Case {
        const char* windir;
        const char* config;
        const char* home;
        std::string expected;
    } const cases[] = {
        {"/srv/win", "/cfg", "/home/u", "/srv/win"},
        {nullptr, "/cfg", "/home/u", "/cfg/quorin"},
        {"", "", "/home/u", "/home/u/.config/quorin"},
    };
    for (const Case& c : cases) {
        // Made anew in each round, so the variables are restored before the next case sets its
        // own.
        ScopedEnvironment environment;
        environment.set("QUORIN_WINDIR", c.windir);
        environment.set("XDG_CONFIG_HOME", c.config);
        environment.set("HOME", c.home);
        char narrow[MAX_PATH];
        char16_t wide[MAX_PATH];
        EXPECT_EQ(GetWindowsDirectoryA(narrow, MAX_PATH), c.expected.size());
        EXPECT_EQ(std::string(narrow), c.expected);
        // When the buffer is too small the result counts the terminating null, unlike on success:
        // "/srv/win" gives 9 here and 8 below.
        EXPECT_EQ(GetWindowsDirectoryW(wide, 3), c.expected.size() + 1);  // the room it needs
        EXPECT_EQ(GetWindowsDirectoryW(wide, MAX_PATH), c.expected.size());
    }

    char program[MAX_PATH];
    // readlink adds no terminating null, so one byte is held back for the one written below.
    ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    // Longer than four characters, so the call with a buffer of 4 below is certain to cut the
    // path.
    ASSERT_GT(length, 4);
    program[length] = 0;
    char name[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(nullptr, name, MAX_PATH), static_cast<DWORD>(length));
    EXPECT_STREQ(name, program);
    SetLastError(0);
    // Truncation returns the buffer size itself: three characters and a null make 4. The last
    // error is what tells it from a full result.
    EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), name, 4), 4u);  // cut and terminated
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(name), std::string(program, 3));
    SetLastError(0);
    // The address of a local variable is no module, so it must be looked up and refused.
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&length), name, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    // The caller states the structure's size before the call; 100, tried below, is too small for
    // it.
    version.dwOSVersionInfoSize = sizeof version;
    EXPECT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(version.dwPlatformId, VER_PLATFORM_WIN32_NT);
    version.dwOSVersionInfoSize = 100;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&version));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(PosixFiles, FullPathNames) {
    // ".." at the root stays at the root, and repeated slashes and "." vanish. A trailing slash is
    // kept and means there is no file part, while "/a/b/.." ends in "a" and so has one.
    struct Case {
        const char* name;
        const char* expected;
        const char* filePart;  // null: none
    } const cases[] = {
        {"/", "/", nullptr},
        {"/a/../..", "/", nullptr},
        {"/a//b/./c", "/a/b/c", "c"},
        {"/a/b/..", "/a", "a"},
        {"/a/b/", "/a/b/", nullptr},
    };
    for (const Case& c : cases) {
        char buffer[MAX_PATH];
        // Starts non-null, so a null afterwards was set by the call.
        char* filePart = buffer;
        EXPECT_EQ(GetFullPathNameA(c.name, MAX_PATH, buffer, &filePart), std::strlen(c.expected)) << c.name;
        EXPECT_STREQ(buffer, c.expected);
        if (c.filePart) EXPECT_STREQ(filePart, c.filePart) << c.name;
        else EXPECT_EQ(filePart, nullptr) << c.name;
    }
}

TEST_F(PosixFiles, LinksAreReportedAsReparsePoints) {
    ASSERT_EQ(::mkdir(path("dir").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(path("dir").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(::symlink(path("nothing").c_str(), path("dangling").c_str()), 0);
    // "link" takes the directory attribute from its target and adds the reparse flag. "dangling"
    // has no target to ask, yet it must still be found.
    struct Case {
        const char* name;
        DWORD attributes;
    } const cases[] = {
        {"dir", FILE_ATTRIBUTE_DIRECTORY},
        {"link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
        {"dangling", FILE_ATTRIBUTE_REPARSE_POINT},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(testing::wide(dir_ / c.name).c_str(), &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(data.dwFileAttributes, c.attributes) << c.name;
        FindClose(find);
    }
}

// Opening a FIFO never waits for its other end: without a writer it reads as an ended pipe, without
// a reader it cannot be opened for writing; with a writer its bytes arrive as from any pipe.
TEST_F(PosixFiles, FifosOpenWithoutWaiting) {
    std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    HANDLE reading = openA(fifo, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    char buffer[8];
    DWORD got = 99;
    EXPECT_FALSE(ReadFile(reading, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(got, 0u);

    // Opening a FIFO this way fails when nobody reads it, so success shows that the reading handle
    // still holds its end after the failed read.
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "abc", 3), 3);
    ASSERT_TRUE(ReadFile(reading, buffer, sizeof buffer, &got, nullptr));
    // Three bytes are returned for a request of eight: the read takes what is there and does not
    // wait to fill the buffer.
    EXPECT_EQ(std::string(buffer, got), "abc");
    ::close(writer);
    EXPECT_TRUE(CloseHandle(reading));

    // The reading handle had to be closed first, for it would have counted as the reader whose
    // absence is tested here.
    EXPECT_EQ(openA(fifo, GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace quorin
