// What the download benchmarks share: the content their loopback server serves, and the peak
// resident set of the benchmark process.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// Writes `size` bytes of a xorshift sequence into `path`, a 1 MiB block at a time: real content,
// so that nothing on the way can take a shortcut over zeros.
inline bool writeContent(const std::string& path, int64_t size) {
    int file = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (file < 0) return false;
    std::vector<uint64_t> block((1 << 20) / sizeof(uint64_t));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    bool ok = true;
    for (int64_t done = 0; ok && done < size; done += int64_t(block.size() * sizeof(uint64_t))) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        size_t n = static_cast<size_t>(std::min<int64_t>(size - done, int64_t(block.size() * sizeof(uint64_t))));
        ok = write(file, block.data(), n) == static_cast<ssize_t>(n);
    }
    return close(file) == 0 && ok;
}

// Reads the file once, so that the first timed download does not pay for filling the page cache.
inline void warmPageCache(const std::string& path) {
    int file = open(path.c_str(), O_RDONLY);
    if (file < 0) return;
    std::vector<char> buffer(1 << 20);
    while (read(file, buffer.data(), buffer.size()) > 0) {
    }
    close(file);
}

// Resets the kernel's record of the peak resident set (Linux 4.0 and later).
inline void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident set since the last reset, in bytes; 0 when the kernel does not say.
inline int64_t peakMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

}  // namespace bench
