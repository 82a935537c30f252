// What the file tests share: a temporary directory per test, names in the platform's form, file
// contents, the file layer switched to its 8-bit path for a scope, and SyncError checks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "quorin/errors/error_text.h"
#include "quorin/errors/sync_error.h"
#include "quorin/fs/file_layer.h"
#include "quorin/platform/win32.h"

namespace quorin {
namespace testing {

namespace fs = std::filesystem;

// A fresh, empty directory, removed with everything in it at the end of the scope.
class TempDirectory {
public:
    TempDirectory() {
        static std::atomic<unsigned> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root_ = fs::temp_directory_path() /
                ("quorin-fs-" + std::to_string(stamp % 1000000007) + "-" + std::to_string(counter++));
        fs::create_directories(root_);
    }
    ~TempDirectory() {
        std::error_code ignored;
        // Read-only files must become writable again before Windows lets them go.
        for (auto it = fs::recursive_directory_iterator(root_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
        }
        fs::remove_all(root_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const fs::path& root() const { return root_; }
    fs::path operator/(const std::string& relative) const {
        return (root_ / fs::u8path(relative)).make_preferred();
    }

private:
    fs::path root_;
};

// The name of `path` as the library takes it: UTF-16 with the platform's separators.
inline std::u16string wide(const fs::path& path) {
    return path.u16string();
}

// An 8-bit (ASCII) name of `path`, for the 8-bit variants and for messages.
inline std::string narrow(const fs::path& path) {
    return path.string();
}

inline void writeFile(const fs::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the file layer on its 8-bit path (or its UTF-16 path) until the end of the scope.
class FileApiScope {
public:
    explicit FileApiScope(bool wideApi) : saved_(fileApiMode) { fileApiMode.useWideApi = wideApi ? 1 : 0; }
    FileApiScope(bool wideApi, u32 codePage) : FileApiScope(wideApi) { fileApiMode.codePage = codePage; }
    ~FileApiScope() { fileApiMode = saved_; }
    FileApiScope(const FileApiScope&) = delete;
    FileApiScope& operator=(const FileApiScope&) = delete;

private:
    FileApiMode saved_;
};

// The SyncError that `action` throws; a failure when it throws none.
template <typename Action>
SyncError raised(Action action) {
    try {
        action();
    } catch (const SyncError& error) {
        return error;
    }
    ADD_FAILURE() << "no SyncError was raised";
    return SyncError{};
}

// The system's text for a Win32 error, as messages show it.
inline std::string systemText(u32 code) {
    char area[512];
    InsertArea insertArea = {area, sizeof area};
    return systemErrorInsert(code, insertArea);
}

// Messages are broken into lines of 80 characters; compare them without any white space.
inline std::string withoutSpace(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t') result += c;
    }
    return result;
}

// True when `error` has `code` and its text reads `first`, then `second` (white space aside).
inline ::testing::AssertionResult raisedWith(const SyncError& error, u32 code, const std::string& first,
                                             const std::string& second) {
    std::string message = withoutSpace(error.message);
    std::string expected = withoutSpace(first) + withoutSpace(second);
    if (error.code != code) {
        return ::testing::AssertionFailure() << std::hex << "code 0x" << error.code << ", message "
                                             << error.message;
    }
    if (message != expected) {
        return ::testing::AssertionFailure() << "message \"" << error.message << "\", expected \""
                                             << first << second << "\"";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testing
}  // namespace quorin
