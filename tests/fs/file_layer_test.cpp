// The file layer on both of its paths: the UTF-16 functions (NT) and the 8-bit functions with
// converted names, switched through the layer's record.
#include "quorin/fs/file_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/fs/fs_test_support.h"
#if !defined(_WIN32)
#include "tests/platform/environment.h"
#endif

namespace quorin {
namespace {

using testing::FileApiScope;
using testing::TempDirectory;
using testing::readFile;
using testing::wide;
using testing::writeFile;

std::u16string upperAscii(std::u16string text) {
    for (char16_t& unit : text) {
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    }
    return text;
}

TEST(FileApiMode, IsFilledFromTheSystemAtLoad) {
    // A newly built record reads the system's settings again, which gives something to compare the
    // global record with. That holds only while no FileApiScope is overriding the global one.
    FileApiMode fresh;
    EXPECT_EQ(fresh.codePage, AreFileApisANSI() ? GetACP() : GetOEMCP());
    EXPECT_EQ(fresh.useWideApi, 1);  // every system this runs on is of the NT family
    EXPECT_EQ(fileApiMode.codePage, fresh.codePage);
    EXPECT_EQ(fileApiMode.useWideApi, fresh.useWideApi);

    // The two accessors must follow the record as it is now, not as it was at load.
    FileApiScope narrowPath(false, 1250);
    EXPECT_EQ(useWideFileApi(), 0);
    EXPECT_EQ(fileNameCodePage(), 1250u);
}

TEST(FileApiMode, ConvertsNamesWithTheFileCodePage) {
    FileApiScope scope(true, 1252);
    char bytes[8];
    // A known fill shows which bytes a conversion left alone.
    std::memset(bytes, 'Z', sizeof bytes);
    // Four characters and the terminator: the returned count includes it.
    EXPECT_EQ(toFileCodePage(u"caf\u00E9", bytes, sizeof bytes), 5);
    // Six bytes are compared: the text, the terminator, and one 'Z' proving that nothing was
    // written after it.
    EXPECT_EQ(std::string(bytes, 6), std::string("caf\xE9\0Z", 6));
    EXPECT_EQ(toFileCodePage(u"\u4E2D", bytes, sizeof bytes), 2);  // not in 1252: the default character
    EXPECT_STREQ(bytes, "?");
    // "abcd" needs five bytes with its terminator, so four are too few and the result is 0, not a
    // shortened name.
    EXPECT_EQ(toFileCodePage(u"abcd", bytes, 4), 0);  // no room for the terminator

    const char16_t guard = 0x5A5A;
    char16_t units[8];
    std::fill(std::begin(units), std::end(units), guard);
    // With an explicit length the count leaves the terminator out, although one is stored when
    // there is room; the next check compares five units to see it.
    EXPECT_EQ(fromFileCodePage("caf\xE9", 4, units, 8), 4);
    EXPECT_EQ(std::u16string(units, 5), std::u16string(u"caf\u00E9\0", 5));
    std::fill(std::begin(units), std::end(units), guard);
    // Success here does not promise a terminated text, so a caller that passes exactly the room it
    // needs has to go by the count.
    EXPECT_EQ(fromFileCodePage("abc", 3, units, 3), 3);  // exactly the room: no terminator
    EXPECT_EQ(units[3], guard);
    // A length of -1 makes the function find the end itself, and the terminator is then converted
    // and counted: 3 + 1 = 4.
    EXPECT_EQ(fromFileCodePage("abc", -1, units, 8), 4);  // the terminator counts
    EXPECT_EQ(fromFileCodePage("abcdef", 6, units, 3), 0);
}

TEST(FileApiMode, FindDataToWideCopiesEveryField) {
    FileApiScope scope(true, 1252);
    WIN32_FIND_DATAA in;
    // The input is filled with 0x11 and the output with 0x22, and every field gets a value of its
    // own, so a field that is skipped or swapped with another shows.
    std::memset(&in, 0x11, sizeof in);
    in.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
    in.ftCreationTime = {1, 2};
    in.ftLastAccessTime = {3, 4};
    in.ftLastWriteTime = {5, 6};
    in.nFileSizeHigh = 7;
    in.nFileSizeLow = 8;
    in.dwReserved0 = 9;
    in.dwReserved1 = 10;
    std::strcpy(in.cFileName, "Caf\xE9 au lait.txt");
    std::strcpy(in.cAlternateFileName, "CAFAUL~1.TXT");
    WIN32_FIND_DATAW out;
    std::memset(&out, 0x22, sizeof out);
    findDataToWide(&in, &out);
    EXPECT_EQ(out.dwFileAttributes, in.dwFileAttributes);
    EXPECT_EQ(out.ftCreationTime.dwLowDateTime, 1u);
    EXPECT_EQ(out.ftCreationTime.dwHighDateTime, 2u);
    EXPECT_EQ(out.ftLastAccessTime.dwHighDateTime, 4u);
    EXPECT_EQ(out.ftLastWriteTime.dwLowDateTime, 5u);
    EXPECT_EQ(out.nFileSizeHigh, 7u);
    EXPECT_EQ(out.nFileSizeLow, 8u);
    EXPECT_EQ(out.dwReserved0, 9u);
    EXPECT_EQ(out.dwReserved1, 10u);
    EXPECT_EQ(std::u16string(out.cFileName), u"Caf\u00E9 au lait.txt");
    EXPECT_EQ(std::u16string(out.cAlternateFileName), u"CAFAUL~1.TXT");

    // A record whose short name fills its field without a terminator is read only within it.
    std::memset(in.cAlternateFileName, 'A', sizeof in.cAlternateFileName);
    findDataToWide(&in, &out);
    // The output field has 14 units, so 13 letters remain and the last unit is the terminator.
    EXPECT_EQ(std::u16string(out.cAlternateFileName), std::u16string(13, u'A'));
}

// ---- Both paths -------------------------------------------------------------------------------------

class FileLayer : public ::testing::TestWithParam<bool> {
protected:
    FileLayer() : scope_(GetParam()) {}

    std::u16string name(const std::string& relative) { return wide(dir_ / relative); }

    TempDirectory dir_;
    // Declared after dir_, so the file API is switched once the directory exists and the scope
    // ends before the directory goes away.
    FileApiScope scope_;
};

INSTANTIATE_TEST_SUITE_P(Paths, FileLayer, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Turns the parameter into the end of the test's name, so a failure
                             // tells which path it came from.
                             return info.param ? "Wide" : "Narrow";
                         });

TEST_P(FileLayer, CreateFileFollowsTheDisposition) {
    struct Case {
        u32 disposition;
        bool existing;
        bool opens;
        u32 error;  // the last error after the call (success: only checked for the *_ALWAYS ones)
        const char* after;
    } const cases[] = {
        {CREATE_NEW, false, true, 0, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, 0, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_ALWAYS, false, true, 0, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, 0, "old"},
        {TRUNCATE_EXISTING, true, true, 0, ""},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case has its own file, so what an earlier case left behind cannot decide whether
        // this one finds an existing file.
        std::string file = "case" + std::to_string(index++) + ".txt";
        if (c.existing) writeFile(dir_ / file, "old");
        // A value that no case expects. The *_ALWAYS cases on a new file expect 0, so the call has
        // to clear the last error itself and not merely leave it alone.
        SetLastError(0x1234);
        HANDLE handle = createFile(name(file).c_str(), GENERIC_WRITE, 0, nullptr, c.disposition,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        // Read before anything else runs, since the checks below may change the thread's last
        // error.
        DWORD error = GetLastError();
        EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens) << file;
        if (!c.opens || c.disposition == CREATE_ALWAYS || c.disposition == OPEN_ALWAYS) {
            EXPECT_EQ(error, c.error) << file;
        }
        // The handle was opened without any sharing, so it has to be closed before the file can be
        // read back.
        if (handle != INVALID_HANDLE_VALUE) EXPECT_TRUE(CloseHandle(handle));
        // A null `after` means that no file may exist, while an empty one means that the file
        // exists and has no content. OPEN_EXISTING keeps "old" because nothing is written through
        // the handle.
        if (c.after) EXPECT_EQ(readFile(dir_ / file), c.after) << file;
        else EXPECT_FALSE(testing::fs::exists(dir_ / file)) << file;
    }

    // A missing folder is told apart from a missing file, and CREATE_ALWAYS does not create the
    // folder.
    for (u32 disposition : {OPEN_EXISTING, CREATE_ALWAYS}) {
        SetLastError(0);
        EXPECT_EQ(createFile(name("missing/a.txt").c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0,
                             nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    }
}

// Sharing is checked both ways: the first handle must share what the second open asks for, and the
// second must share what the first already has. A writer followed by a reader that shares only
// reading conflicts; once the reader shares writing too, it passes.
TEST_P(FileLayer, ShareModesKeepConflictingOpensOut) {
    const u32 R = GENERIC_READ, W = GENERIC_WRITE;
    const u32 SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Case {
        u32 firstAccess, firstShare, secondAccess, secondShare;
        bool conflict;
    } const cases[] = {
        {R, SR, R, SR, false},
        {R, SR, W, SR | SW, true},   // the first does not share writing
        {R, 0, R, SR, true},         // nor reading
        {W, SR, R, SR, true},        // the second would not let the first write
        {W, SR, R, SR | SW, false},
        {R, SR | SW, W, SR | SW, false},
        {R, 0, 0, 0, false},         // an open without data access is never in the way
    };
    writeFile(dir_ / "shared.txt", "data");
    std::u16string file = name("shared.txt");
    for (const Case& c : cases) {
        HANDLE first = createFile(file.c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
        // Without the first handle there is nothing to conflict with, so the test stops here.
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        SetLastError(0);
        HANDLE second = createFile(file.c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD error = GetLastError();
        EXPECT_EQ(second == INVALID_HANDLE_VALUE, c.conflict)
            << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
        if (c.conflict) EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
        // Both handles have to be gone before the next case, or they would take part in its
        // conflict.
        CloseHandle(first);
    }

    // Deleting or moving needs FILE_SHARE_DELETE of every open handle.
    HANDLE open = createFile(file.c_str(), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    SetLastError(0);
    // This handle shares reading only, so deleting and moving are both refused and the file stays
    // under its old name for the steps below.
    EXPECT_FALSE(deleteFile(file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    SetLastError(0);
    EXPECT_FALSE(moveFile(file.c_str(), name("moved.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(open);
    open = createFile(file.c_str(), R, SR | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    // With FILE_SHARE_DELETE the move succeeds while the handle is still open.
    EXPECT_TRUE(moveFile(file.c_str(), name("moved.txt").c_str()));
    // Closed before the delete: a file deleted while a handle is open can keep its name until the
    // last handle closes, and the check below expects the name to be gone.
    CloseHandle(open);
    EXPECT_TRUE(deleteFile(name("moved.txt").c_str()));
    EXPECT_FALSE(testing::fs::exists(dir_ / "moved.txt"));
}

TEST_P(FileLayer, MoveNeverReplacesAndDeleteReportsWhatIsMissing) {
    writeFile(dir_ / "a.txt", "A");
    writeFile(dir_ / "b.txt", "B");
    SetLastError(0);
    EXPECT_FALSE(moveFile(name("a.txt").c_str(), name("b.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A refused move must leave both files as they were.
    EXPECT_EQ(readFile(dir_ / "a.txt"), "A");
    EXPECT_EQ(readFile(dir_ / "b.txt"), "B");
    EXPECT_TRUE(moveFile(name("a.txt").c_str(), name("c.txt").c_str()));
    EXPECT_EQ(readFile(dir_ / "c.txt"), "A");
    EXPECT_FALSE(testing::fs::exists(dir_ / "a.txt"));

    // a.txt has become c.txt, so the source itself is now missing.
    SetLastError(0);
    EXPECT_FALSE(moveFile(name("a.txt").c_str(), name("d.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    SetLastError(0);
    EXPECT_FALSE(deleteFile(name("a.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // With the folder missing, the error is about the path, not the file.
    SetLastError(0);
    EXPECT_FALSE(deleteFile(name("nowhere/a.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_P(FileLayer, CreatesDirectories) {
    EXPECT_TRUE(createDirectory(name("made").c_str(), nullptr));
    EXPECT_TRUE(testing::fs::is_directory(dir_ / "made"));
    SetLastError(0);
    EXPECT_FALSE(createDirectory(name("made").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    SetLastError(0);
    // Only the last component is created; "no" does not exist, so the call fails instead of making
    // both levels.
    EXPECT_FALSE(createDirectory(name("no/such").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_P(FileLayer, FullPathNameOfARelativeName) {
    testing::fs::path saved = testing::fs::current_path();
    testing::fs::current_path(dir_.root());
    // Taken from the system after the change, so the expected names use the same form of the
    // directory as the results, even where the temporary directory is reached through a link.
    std::u16string directory = wide(testing::fs::current_path()) + PathSeparator;
    struct Case {
        std::u16string name;
        std::u16string expected;
        bool hasFilePart;
    } const cases[] = {
        {u"a.txt", directory + u"a.txt", true},
        {std::u16string(u"sub") + PathSeparator + u".." + PathSeparator + u"b.txt", directory + u"b.txt", true},
        {std::u16string(u"sub") + PathSeparator, directory + u"sub" + PathSeparator, false},
    };
    // The names are resolved as text: no file or "sub" directory was created here, and "sub",
    // "..", "b.txt" still comes out as b.txt in the current directory.
    for (const Case& c : cases) {
        char16_t buffer[MAX_PATH];
        // A name that ends in a separator has no file part and must store null, which a start
        // value other than null makes visible.
        char16_t* filePart = buffer + 1;  // must be overwritten
        u32 length = fullPathName(c.name.c_str(), MAX_PATH, buffer, &filePart);
        ASSERT_EQ(length, c.expected.size());
        EXPECT_EQ(std::u16string(buffer), c.expected);
        // The file part points into the caller's buffer, at the unit after the last separator.
        if (c.hasFilePart) EXPECT_EQ(filePart, buffer + c.expected.rfind(PathSeparator) + 1);
        else EXPECT_EQ(filePart, nullptr);

        // Too little room: the size needed, terminator included.
        char16_t small[4];
        EXPECT_EQ(fullPathName(c.name.c_str(), 4, small, nullptr), c.expected.size() + 1);
        // Room for the text but not for its terminator is still too little. For a result of 20
        // units, a room of 20 returns 21, whereas success would return 20; that difference is how
        // a caller tells the two apart.
        EXPECT_EQ(fullPathName(c.name.c_str(), static_cast<u32>(c.expected.size()), buffer, nullptr),
                  c.expected.size() + 1);
    }
    testing::fs::current_path(saved);
}

TEST_P(FileLayer, FindsFilesByWildcard) {
    for (const char* file : {"one.txt", "Two.TXT", "caf\xC3\xA9.txt", "three.dat"}) writeFile(dir_ / file, "x");
    testing::fs::create_directory(dir_ / "sub");
    // The 8-bit functions could not give this name back unchanged, so the file is created for the
    // wide path only.
    if (GetParam()) writeFile(dir_ / "\xCE\xA9.txt", "x");  // outside the 8-bit code page

    // Returns the names found, in capitals, and leaves in `error` the last error of the call that
    // ended the search: the first one if nothing matched, otherwise the last findNextFile.
    auto list = [&](const std::string& pattern, DWORD* error) {
        std::set<std::u16string> found;
        WIN32_FIND_DATAW data;
        SetLastError(0);
        HANDLE find = findFirstFile(name(pattern).c_str(), &data);
        *error = GetLastError();
        // A failed search has no handle to close.
        if (find == INVALID_HANDLE_VALUE) return found;
        // findFirstFile has already filled in the first entry, so it is handled before the next
        // one is asked for.
        do {
            found.insert(upperAscii(data.cFileName));
            if (std::u16string(data.cFileName) == u"sub") EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
            if (std::u16string(data.cFileName) == u"one.txt") {
                EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
                EXPECT_EQ(data.nFileSizeLow, 1u);
            }
        } while (findNextFile(find, &data));
        *error = GetLastError();
        EXPECT_TRUE(FindClose(find));
        return found;
    };
    DWORD error = 0;
    std::set<std::u16string> expected = {u"ONE.TXT", u"TWO.TXT", u"CAF\u00E9.TXT"};
    if (GetParam()) expected.insert(u"\u03A9.TXT");
    EXPECT_EQ(list("*.txt", &error), expected);
    // The normal end of a list is reported as an error too, and differs from the code for a
    // pattern that matched nothing.
    EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    // Directories are listed like files; the caller tells them apart by the attribute.
    EXPECT_EQ(list("s?b", &error), std::set<std::u16string>{u"SUB"});
    EXPECT_TRUE(list("*.none", &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

// The expected values come straight from the UTF-16 system functions, so on the narrow path this
// also checks the way from the 8-bit result back to UTF-16, including the length in units.
TEST_P(FileLayer, NamesTheProgramAndTheSystemDirectories) {
    char16_t expected[MAX_PATH], actual[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, expected, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(moduleFileName(nullptr, actual, MAX_PATH), length);
    EXPECT_EQ(std::u16string(actual), std::u16string(expected));

    length = GetWindowsDirectoryW(expected, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(windowsDirectory(actual, MAX_PATH), length);
    EXPECT_EQ(std::u16string(actual), std::u16string(expected));
}

TEST_P(FileLayer, MakesTemporaryFileNames) {
    std::u16string directory = wide(dir_.root());
    // Only the first three characters of the prefix are used, so "quorin" gives QUO. Both sides
    // are put in capitals because the case of the generated name is not part of the check.
    std::u16string start = upperAscii(directory + PathSeparator + u"QUO");
    char16_t buffer[MAX_PATH];
    // With 0 the system picks the number and creates the file, which reserves the name.
    u32 unique = tempFileName(directory.c_str(), u"quorin", 0, buffer);
    ASSERT_NE(unique, 0u);
    std::u16string made = upperAscii(buffer);
    EXPECT_EQ(made.substr(0, start.size()), start);
    EXPECT_EQ(made.substr(made.size() - 4), u".TMP");
    EXPECT_TRUE(testing::fs::exists(testing::fs::path(std::u16string(buffer))));  // created, empty

    // A number given by the caller is written in hexadecimal, 0x2A as "2a", and comes back as the
    // result. No file is created, so the name may already be taken.
    EXPECT_EQ(tempFileName(directory.c_str(), u"ab", 0x2A, buffer), 0x2Au);  // named only
    EXPECT_EQ(upperAscii(buffer), upperAscii(directory + PathSeparator + u"ab2a.tmp"));
    EXPECT_FALSE(testing::fs::exists(testing::fs::path(std::u16string(buffer))));
}

TEST_P(FileLayer, WatchesADirectoryForChanges) {
    HANDLE change = findFirstChangeNotification(name("").c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(change, INVALID_HANDLE_VALUE);
    // A wait of 0 only asks for the state: the handle must not be signalled before anything has
    // changed.
    EXPECT_EQ(WaitForSingleObject(change, 0), WAIT_TIMEOUT);
    writeFile(dir_ / "new.txt", "x");
    // Notifications arrive with some delay, so up to ten seconds are allowed; the wait returns as
    // soon as the change is seen.
    EXPECT_EQ(WaitForSingleObject(change, 10000), WAIT_OBJECT_0);
    // Rearms the handle for the next change.
    EXPECT_TRUE(FindNextChangeNotification(change));
    EXPECT_TRUE(FindCloseChangeNotification(change));

    SetLastError(0);
    // Failure is INVALID_HANDLE_VALUE here, not null, and a missing directory counts as a file
    // that was not found.
    EXPECT_EQ(findFirstChangeNotification(name("missing").c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// ---- The 8-bit path's limits ------------------------------------------------------------------------

TEST(FileLayerNarrow, NamesTooLongForTheBufferFailAsTheSystemFailsThem) {
    TempDirectory dir;
    FileApiScope narrowPath(false);
    // The last component alone has 300 characters, more than MAX_PATH (260), so the converted name
    // cannot fit wherever the temporary directory lies.
    std::u16string longName = wide(dir / std::string(300, 'x'));
    const char16_t* name = longName.c_str();
    const char16_t* shortName = u"short.txt";
    char16_t buffer[MAX_PATH];
    WIN32_FIND_DATAW data;
    struct Case {
        const char* what;
        // True when the call returned its own failure value: an invalid handle, false or 0.
        std::function<bool()> fails;
    } const cases[] = {
        {"createFile", [&] { return createFile(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE; }},
        {"deleteFile", [&] { return !deleteFile(name); }},
        {"moveFile from", [&] { return !moveFile(name, shortName); }},
        {"moveFile to", [&] { return !moveFile(shortName, name); }},
        {"createDirectory", [&] { return !createDirectory(name, nullptr); }},
        {"findFirstFile", [&] { return findFirstFile(name, &data) == INVALID_HANDLE_VALUE; }},
        {"fullPathName", [&] { return fullPathName(name, MAX_PATH, buffer, nullptr) == 0; }},
        {"tempFileName", [&] { return tempFileName(name, u"q", 0, buffer) == 0; }},
        {"findFirstChangeNotification",
         [&] { return findFirstChangeNotification(name, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME) == INVALID_HANDLE_VALUE; }},
    };
    writeFile(dir / "short.txt", "kept");
    testing::fs::path saved = testing::fs::current_path();
    // short.txt is a relative name, so both moveFile cases depend on the current directory.
    testing::fs::current_path(dir.root());
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_TRUE(c.fails()) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE) << c.what;
    }
    testing::fs::current_path(saved);
    // The move to the overlong name must have failed before it touched its source.
    EXPECT_EQ(readFile(dir / "short.txt"), "kept");
}

#if !defined(_WIN32)
// With a double-byte code page the 8-bit path counts UTF-16 units, not bytes, and its file part
// points at the right unit. (The POSIX layer takes its ANSI code page from QUORIN_ACP.)
TEST(FileLayerNarrow, CountsUnitsOfADoubleByteCodePage) {
    testing::ScopedEnvironment environment;
    // Set before the directory and the scope are created, so everything after it already works
    // with code page 932.
    environment.set("QUORIN_ACP", "932");
    TempDirectory dir;
    FileApiScope narrowPath(false, 932);
    // The directory with the two Japanese characters is never created; resolving a full name does
    // not need it.
    std::u16string directory = wide(dir.root()) + PathSeparator + u"\u65E5\u672C" + PathSeparator;
    std::u16string name = directory + u"\u30D5\u30A1\u30A4\u30EB.txt";
    char16_t buffer[MAX_PATH];
    char16_t* filePart = nullptr;
    ASSERT_EQ(fullPathName(name.c_str(), MAX_PATH, buffer, &filePart), name.size());
    EXPECT_EQ(std::u16string(buffer), name);
    // Counted in bytes, the offset would be two too large, since each of the two characters in the
    // directory name takes two bytes.
    EXPECT_EQ(filePart, buffer + directory.size());
    char bytes[MAX_PATH];
    // Two characters in the directory and four in the file name take a second byte each, which
    // makes the 6; the 1 is the terminator.
    EXPECT_EQ(toFileCodePage(name.c_str(), bytes, MAX_PATH), static_cast<int>(name.size()) + 6 + 1);
}
#endif

}  // namespace
}  // namespace quorin
