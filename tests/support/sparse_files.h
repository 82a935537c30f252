// Sparse files of several GiB for the tests of appending past 4 GiB, and their comparison.
// Reading such files whole costs seconds per GiB, so the comparison runs cmp over the regions that
// hold data (the first and the last MiB) and, where the file system tells, makes sure that nothing
// but a hole lies between them in either file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorin {
namespace fixtures {

// Makes `path` a file of `size` bytes that begins with `head` and holds nothing else; false when
// this file system cannot hold it.
inline bool makeSparseFile(const std::filesystem::path& path, uint64_t size, const std::string& head) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << head;
        if (!out) return false;
    }
    std::error_code error;
    std::filesystem::resize_file(path, size, error);
    return !error;
}

const uint64_t SparseEdge = 1 << 20;

#if !defined(_WIN32)
// True when no byte between `from` and `to` holds data (the file system reports a hole there).
inline bool holeBetween(const std::string& path, uint64_t from, uint64_t to) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    off_t data = ::lseek(fd, static_cast<off_t>(from), SEEK_DATA);
    ::close(fd);
    return data < 0 || static_cast<uint64_t>(data) >= to;
}
#endif

// Byte for byte the same: through cmp over the first and the last MiB and, between them, a hole
// in both; through cmp over the whole files where the file system shows no holes (on Windows the
// first and the last MiB only). "" when equal, else what differs.
inline std::string compareSparseFiles(const std::string& a, const std::string& b) {
    std::error_code error;
    uint64_t size = std::filesystem::file_size(a, error);
    if (error) return "cannot read the size of " + a;
    if (std::filesystem::file_size(b, error) != size) return "the sizes differ";
#if defined(_WIN32)
    // No cmp and no hole queries here: the first and the last MiB, read directly.
    auto region = [](const std::string& path, uint64_t offset, uint64_t length) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        std::string bytes(static_cast<size_t>(length), 0);
        in.read(&bytes[0], static_cast<std::streamsize>(length));
        return in ? bytes : std::string();
    };
    uint64_t edge = size < SparseEdge ? size : SparseEdge;
    if (region(a, 0, edge) != region(b, 0, edge)) return "the first MiB differs";
    if (region(a, size - edge, edge) != region(b, size - edge, edge)) return "the last MiB differs";
    return "";
#else
    auto cmp = [&](const std::string& options) {
        return std::system(("cmp -s " + options + " '" + a + "' '" + b + "'").c_str()) == 0;
    };
    if (size <= 2 * SparseEdge || !holeBetween(a, SparseEdge, size - SparseEdge) ||
        !holeBetween(b, SparseEdge, size - SparseEdge)) {
        return cmp("") ? "" : "cmp finds the files different";
    }
    if (!cmp("-n " + std::to_string(SparseEdge))) return "cmp finds the first MiB different";
    std::string skip = std::to_string(size - SparseEdge);
    if (!cmp("-i " + skip + ":" + skip)) return "cmp finds the last MiB different";
    return "";
#endif
}

}  // namespace fixtures
}  // namespace quorin
