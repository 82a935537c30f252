// What the download benchmarks share: the content their loopback server serves, the peak resident
// set of the benchmark process, and one whole download through the library and through libcurl.
#pragma once

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "quorin/http/connection_factory.h"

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

// One download of `url` as an HTTP/1.`minorVersion` request through sendHttpRequest with a record
// of `kind`, read through `buffer`; false unless it answered 200 with exactly `size` bytes.
inline bool downloadThroughLibrary(const std::string& url, quorin::u16 kind, int minorVersion,
                                   std::vector<char>& buffer, int64_t size) {
    quorin::HttpRequest request("GET", quorin::Url(url.c_str(), 0), minorVersion);
    quorin::ProxySetting record{kind, 0, nullptr};
    std::unique_ptr<quorin::HttpResponse> response(quorin::sendHttpRequest(request, record, nullptr, 0, nullptr, true));
    int64_t total = 0;
    while (quorin::u32 count = response->read(buffer.data(), static_cast<quorin::u32>(buffer.size()))) total += count;
    return response->status == 200 && total == size;
}

inline size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

// One download of `url` with libcurl's easy interface, HTTP/1.1, no proxy from the environment,
// `bufferSize` bytes at a time into a discarding callback, trusting `caFile` when not null; false
// unless it ended well with exactly `size` bytes.
inline bool downloadWithCurl(const std::string& url, int64_t size, size_t bufferSize, const char* caFile = nullptr) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(bufferSize));
    if (caFile) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    CURLcode result = curl_easy_perform(curl);
    curl_off_t total = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &total);
    curl_easy_cleanup(curl);
    return result == CURLE_OK && total == size;
}

// What every download case reports: the bytes of its iterations and the run's peak memory.
inline void reportDownloads(benchmark::State& state, int64_t size) {
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_bytes"] = static_cast<double>(peakMemory());
}

}  // namespace bench
