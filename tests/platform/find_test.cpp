/*
 * Searches a real scratch directory through the Win32 find calls and checks which names come back,
 * in what order and with what data. SetUp fills root_ anew for each test and TearDown removes it.
 * Most searches go through names(), which runs one to its end and hands back the names with the
 * error that refused it, if any. File names mix upper and lower case on purpose, since both
 * matching and order are expected to ignore case.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorin/platform/win32.h"

namespace quorin {
namespace {

class FindFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quorin-find-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Five bytes each, the size that FillsTheFindData expects.
        for (const char* name : {"readme.txt", "Data.BIN", "noext", ".hidden", "QS-de0407.dll", "qs-en0409.DLL"}) {
            write(name, "12345");
        }
        write("big.txt", std::string(1000, 'x'));
        ASSERT_EQ(mkdir((root_ + "/sub").c_str(), 0755), 0);
    }

    void TearDown() override {
        // A file made read-only by a test still goes, since removing it needs write permission on
        // the directory, and -f keeps rm from asking.
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // Returns void because the ASSERT macros need it; a failed one leaves this helper but not its
    // caller.
    void write(const std::string& name, const std::string& content) {
        int fd = open((root_ + "/" + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
    }

    // Every name FindFirstFileA/FindNextFileA report for `pattern`, in their order.
    std::vector<std::string> names(const std::string& pattern, DWORD* error = nullptr) {
        std::vector<std::string> found;
        WIN32_FIND_DATAA data;
        SetLastError(0);
        HANDLE find = FindFirstFileA(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            if (error) *error = GetLastError();
            return found;
        }
        // The first match is already in data when the loop begins.
        do {
            found.push_back(data.cFileName);
        } while (FindNextFileA(find, &data));
        // FindNextFileA returns false at the end and on failure alike, so the last error must tell
        // them apart, and it is read before FindClose can change it.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(find));
        if (error) *error = ERROR_SUCCESS;
        return found;
    }

    std::string root_;
};

TEST_F(FindFiles, WildcardsMatchAsOnWindows) {
    using Names = std::vector<std::string>;
    // Results are compared as vectors, so order counts: "." and ".." first, the rest sorted
    // without regard to case. "*.*" also matches names without a dot, and "noext.*" matches
    // "noext".
    struct Case {
        const char* pattern;
        Names expected;
    } cases[] = {
        {"*", {".", "..", ".hidden", "big.txt", "Data.BIN", "noext", "QS-de0407.dll", "qs-en0409.DLL", "readme.txt", "sub"}},
        {"*.*", {".", "..", ".hidden", "big.txt", "Data.BIN", "noext", "QS-de0407.dll", "qs-en0409.DLL", "readme.txt", "sub"}},
        {"*.txt", {"big.txt", "readme.txt"}},
        {"qs*0407.DLL", {"QS-de0407.dll"}},
        {"QS*.dll", {"QS-de0407.dll", "qs-en0409.DLL"}},
        {"?ata.bin", {"Data.BIN"}},
        {"noext.*", {"noext"}},
        {"README.TXT", {"readme.txt"}},
        {"s?b", {"sub"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(root_ + "/" + c.pattern), c.expected) << c.pattern;
    }
}

TEST_F(FindFiles, ReportsWhatIsMissing) {
    DWORD error = 0;
    // A directory that exists but holds no match gives a different error from a directory that is
    // missing or is really a file.
    EXPECT_TRUE(names(root_ + "/zzz*", &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(names(root_ + "/missing/*", &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(names(root_ + "/readme.txt/*", &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);

    WIN32_FIND_DATAA data;
    SetLastError(0);
    // The address of a local variable stands for a handle that no search returned.
    EXPECT_FALSE(FindNextFileA(reinterpret_cast<HANDLE>(&data), &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(&data)));
}

TEST_F(FindFiles, FillsTheFindData) {
    ASSERT_EQ(chmod((root_ + "/readme.txt").c_str(), 0444), 0);
    // The first entry is the access time and the second the write time; its 500 ns become the 5
    // ticks added below.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 500}};  // 2001-09-09 01:46:40 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/big.txt").c_str(), times, 0), 0);

    struct Case {
        const char* name;
        DWORD attributes;
        DWORD size;
    } cases[] = {
        {"big.txt", FILE_ATTRIBUTE_ARCHIVE, 1000},
        {"readme.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 5},
        {".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 5},
        {"sub", FILE_ATTRIBUTE_DIRECTORY, 0},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((root_ + "/" + c.name).c_str(), &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_STREQ(data.cFileName, c.name);
        EXPECT_EQ(data.dwFileAttributes, c.attributes) << c.name;
        EXPECT_EQ(data.nFileSizeLow, c.size) << c.name;
        EXPECT_EQ(data.nFileSizeHigh, 0u);
        EXPECT_STREQ(data.cAlternateFileName, "");
        if (std::string(c.name) == "big.txt") {
            // (1000000000 s + 11644473600 s) in 100 ns ticks, plus 500 ns.
            uint64_t ticks = (1000000000ULL + 11644473600ULL) * 10000000ULL + 5;
            // The 64-bit tick count is split into two 32-bit halves, so both must be compared.
            EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, static_cast<DWORD>(ticks));
            EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, static_cast<DWORD>(ticks >> 32));
        }
        FindClose(find);
    }
}

TEST_F(FindFiles, RelativePatternsUseTheCurrentDirectory) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The current directory belongs to the whole process, so both searches are collected and the
    // old directory is restored before anything is compared.
    ASSERT_EQ(chdir(root_.c_str()), 0);
    std::vector<std::string> found = names("qs*.DLL");
    std::vector<std::string> inSub = names("sub/*");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(found, (std::vector<std::string>{"QS-de0407.dll", "qs-en0409.DLL"}));
    // An empty directory still reports its two dot entries.
    EXPECT_EQ(inSub, (std::vector<std::string>{".", ".."}));
}

}  // namespace
}  // namespace quorin
