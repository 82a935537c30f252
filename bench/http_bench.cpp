// Downloading a file from nginx on loopback: sendHttpRequest and the response's read loop against
// libcurl's easy interface with a discarding write callback, on the same file in the same run.
//   Download1GiB, Download64MiB: one whole download per iteration (a new connection each, for
//   both sides), bytes = file size. Both read through 64 KiB buffers.
//   DownloadToFile1GiB: the same file into a file on disk, replacing the one there: the library's
//   downloadIfModified (a temporary file beside it, flushed to the disk, then moved into place)
//   against libcurl writing the file with fwrite and no flush (as `curl -o` does), and against the
//   library's own downloadResume into an empty file (written in place, never flushed), whose ratio
//   is the price of the flush and the replacement.
// Needs libcurl (Debian: libcurl4-openssl-dev) linked into this program.
// The files hold real (pseudo-random, non-zero) bytes, made in a temporary directory, so that
// neither side meets the kernel's shortcuts for zero pages; nginx is started for the run (Debian:
// nginx-light or nginx) and inherits this program's processors: scripts/bench pins both. Each case reports the process's peak resident memory during its run
// (peak_rss_bytes, Linux VmHWM after resetting it), so the two sizes show whether memory grows with
// the file. Throughput is taken over real time: the work is waiting on the socket.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/download_content.h"
#include "quorin/http/connection_factory.h"
#include "quorin/http/download.h"
#include "tests/http/nginx_fixture.cpp"  // the loopback peer's fixture
#include "tests/http/nginx_fixture.h"

namespace {

using bench::downloadThroughLibrary;
using bench::downloadWithCurl;
using bench::reportDownloads;
using bench::resetPeakMemory;
using bench::warmPageCache;
using bench::writeContent;
using quorin::fixtures::NginxServer;
using quorin::fixtures::TemporaryDirectory;

const int64_t OneGiB = int64_t(1) << 30;
const int64_t SixtyFourMiB = int64_t(64) << 20;
const size_t ReadBuffer = 64 << 10;

struct Peer {
    std::unique_ptr<TemporaryDirectory> files;
    std::unique_ptr<NginxServer> nginx;
    std::string problem;
};

Peer& peer() {
    // Destroyed at exit, so that nginx stops and the served files (over 1 GiB) are removed.
    static std::unique_ptr<Peer> shared([] {
        Peer* made = new Peer;
        made->files.reset(new TemporaryDirectory("quorin-bench-www"));
        for (auto size : {OneGiB, SixtyFourMiB}) {
            std::string path = made->files->writeFile(std::to_string(size) + ".bin", "");
            if (!writeContent(path, size)) made->problem = "cannot write " + path;
            warmPageCache(path);
        }
        if (made->problem.empty()) made->nginx = NginxServer::start(made->files->path(), &made->problem);
        return made;
    }());
    return *shared;
}

std::string urlFor(int64_t size) {
    return "http://127.0.0.1:" + std::to_string(peer().nginx->port()) + "/" + std::to_string(size) + ".bin";
}

bool ready(benchmark::State& state) {
    if (peer().nginx) return true;
    state.SkipWithError(peer().problem.c_str());
    return false;
}

template <int64_t size>
void BM_Download_quorin(benchmark::State& state) {
    if (!ready(state)) return;
    std::string url = urlFor(size);
    std::vector<char> buffer(ReadBuffer);
    resetPeakMemory();
    for (auto _ : state) {
        if (!downloadThroughLibrary(url, quorin::ProxyDirect, 0, buffer, size)) {
            state.SkipWithError("the download was not whole");
            return;
        }
    }
    reportDownloads(state, size);
    state.SetLabel("goal=0.8");
}

template <int64_t size>
void BM_Download_peer(benchmark::State& state) {
    if (!ready(state)) return;
    std::string url = urlFor(size);
    resetPeakMemory();
    for (auto _ : state) {
        if (!downloadWithCurl(url, size, ReadBuffer)) {
            state.SkipWithError("curl's download was not whole");
            return;
        }
    }
    reportDownloads(state, size);
}

// A downloaded file beside the served ones, on the same (disk) file system; removed when the
// case ends.
class DownloadedFile {
public:
    explicit DownloadedFile(const char* name) : path(peer().files->path() + "/downloaded-" + name) {}
    ~DownloadedFile() { std::remove(path.c_str()); }
    const std::string path;
};

int64_t fileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<int64_t>(in.tellg()) : -1;
}

std::u16string wideName(const std::string& path) {
    return std::u16string(path.begin(), path.end());  // ASCII
}

void BM_DownloadToFile_quorin(benchmark::State& state) {
    if (!ready(state)) return;
    std::string url = urlFor(OneGiB);
    DownloadedFile downloaded("replaced.bin");
    const std::string& path = downloaded.path;
    std::ofstream(path) << "the old copy";
    quorin::Url parsed(url.c_str(), 0);
    for (auto _ : state) {
        if (!quorin::downloadIfModified(parsed, wideName(path).c_str(), nullptr) || fileSize(path) != OneGiB) {
            state.SkipWithError("the download was not whole");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * OneGiB);
}

void BM_DownloadToFile_inPlace(benchmark::State& state) {
    if (!ready(state)) return;
    std::string url = urlFor(OneGiB);
    DownloadedFile downloaded("in-place.bin");
    const std::string& path = downloaded.path;
    quorin::Url parsed(url.c_str(), 0);
    for (auto _ : state) {
        std::ofstream(path, std::ios::trunc).close();
        if (!quorin::downloadResume(parsed, wideName(path).c_str()) || fileSize(path) != OneGiB) {
            state.SkipWithError("the download was not whole");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * OneGiB);
}

void BM_DownloadToFile_peer(benchmark::State& state) {
    if (!ready(state)) return;
    std::string url = urlFor(OneGiB);
    DownloadedFile downloaded("curl.bin");
    const std::string& path = downloaded.path;
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "wb");
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);  // the default callback: fwrite
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(ReadBuffer));
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        CURLcode result = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        bool closed = std::fclose(out) == 0;
        if (result != CURLE_OK || !closed || fileSize(path) != OneGiB) {
            state.SkipWithError("curl's download was not whole");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * OneGiB);
}

}  // namespace

BENCHMARK(BM_DownloadToFile_quorin)->Name("DownloadToFile1GiB/quorin")->MinTime(2.0)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadToFile_peer)->Name("DownloadToFile1GiB/peer")->MinTime(2.0)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadToFile_inPlace)->Name("DownloadToFile1GiB/peer-in-place")->MinTime(2.0)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download_quorin<OneGiB>)->Name("Download1GiB/quorin")->MinTime(2.0)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download_peer<OneGiB>)->Name("Download1GiB/peer")->MinTime(2.0)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download_quorin<SixtyFourMiB>)->Name("Download64MiB/quorin")->MinTime(1.0)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download_peer<SixtyFourMiB>)->Name("Download64MiB/peer")->MinTime(1.0)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
