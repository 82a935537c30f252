// Downloads through the POSIX WinINet (platform/posix/wininet.cpp, over libcurl's multi interface):
//   DownloadHttps1GiB: 1 GiB over https from nginx on loopback with a certificate of a test
//     authority made for the run: sendHttpRequest (the WinINet transport) against libcurl's easy
//     interface with a discarding write callback on the same server; goal 0.8.
//   WinInetHttp1GiB: 1 GiB over plain http: the WinINet transport (quorin) against the socket
//     transport (peer), both through sendHttpRequest, to show what the provider costs.
// One whole download per iteration, a new connection each, 64 KiB read buffers on every side.
// Each case reports the process's peak resident memory during its run (peak_rss_bytes, Linux
// VmHWM after resetting it): it must not grow with the file. Needs nginx and openssl; scripts/bench
// pins nginx and this program to two processors.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/download_content.h"
#include "quorin/http/connection_factory.h"
#include "tests/http/nginx_fixture.cpp"  // the loopback peer's fixture
#include "tests/http/nginx_fixture.h"
#include "tests/http/test_authority.cpp"  // the run's certificates
#include "tests/http/test_authority.h"

namespace {

using bench::peakMemory;
using bench::resetPeakMemory;
using bench::warmPageCache;
using bench::writeContent;
using quorin::fixtures::NginxServer;
using quorin::fixtures::TemporaryDirectory;
using quorin::fixtures::TestAuthority;

const int64_t OneGiB = int64_t(1) << 30;
const size_t ReadBuffer = 64 << 10;

struct Peers {
    std::unique_ptr<TemporaryDirectory> files;
    std::unique_ptr<TestAuthority> authority;
    std::unique_ptr<NginxServer> tls;
    std::unique_ptr<NginxServer> plain;
    std::string problem;
};

Peers& peers() {
    // Destroyed at exit, so that nginx stops and the served files (over 1 GiB) are removed.
    static std::unique_ptr<Peers> shared([] {
        Peers* made = new Peers;
        made->files.reset(new TemporaryDirectory("quorin-bench-tls"));
        std::string path = made->files->writeFile("1g.bin", "");
        if (!writeContent(path, OneGiB)) made->problem = "cannot write " + path;
        warmPageCache(path);
        if (made->problem.empty()) made->authority = TestAuthority::make(&made->problem);
        if (made->authority) {
            setenv("QUORIN_CA_FILE", made->authority->caFile().c_str(), 1);
            made->tls = NginxServer::start(made->files->path(), &made->problem,
                                           made->authority->loopback().certificate, made->authority->loopback().key);
        }
        if (made->tls) made->plain = NginxServer::start(made->files->path(), &made->problem);
        return made;
    }());
    return *shared;
}

bool ready(benchmark::State& state) {
    if (peers().plain) return true;
    state.SkipWithError(peers().problem.c_str());
    return false;
}

std::string urlOf(const NginxServer& server, bool secure) {
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(server.port()) + "/1g.bin";
}

// One download through sendHttpRequest with `kind`; false when it was not whole.
bool downloadThroughLibrary(const std::string& url, quorin::u16 kind, std::vector<char>& buffer) {
    quorin::HttpRequest request("GET", quorin::Url(url.c_str(), 0), 1);
    quorin::ProxySetting record{kind, 0, nullptr};
    std::unique_ptr<quorin::HttpResponse> response(quorin::sendHttpRequest(request, record, nullptr, 0, nullptr, true));
    int64_t total = 0;
    while (quorin::u32 count = response->read(buffer.data(), static_cast<quorin::u32>(buffer.size()))) total += count;
    return response->status == 200 && total == OneGiB;
}

void finish(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * OneGiB);
    state.counters["peak_rss_bytes"] = static_cast<double>(peakMemory());
}

void BM_Https_quorin(benchmark::State& state) {
    if (!ready(state)) return;
    std::string url = urlOf(*peers().tls, true);
    std::vector<char> buffer(ReadBuffer);
    resetPeakMemory();
    for (auto _ : state) {
        if (!downloadThroughLibrary(url, quorin::ProxyDirect, buffer)) {
            state.SkipWithError("the download was not whole");
            return;
        }
    }
    finish(state);
    state.SetLabel("goal=0.8");
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_Https_peer(benchmark::State& state) {
    if (!ready(state)) return;
    std::string url = urlOf(*peers().tls, true);
    resetPeakMemory();
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(ReadBuffer));
        curl_easy_setopt(curl, CURLOPT_CAINFO, peers().authority->caFile().c_str());
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        CURLcode result = curl_easy_perform(curl);
        curl_off_t total = 0;
        curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &total);
        curl_easy_cleanup(curl);
        if (result != CURLE_OK || total != OneGiB) {
            state.SkipWithError("curl's download was not whole");
            return;
        }
    }
    finish(state);
}

// Plain http: the WinINet transport against the socket transport.
void BM_WinInetHttp(benchmark::State& state, quorin::u16 kind) {
    if (!ready(state)) return;
    std::string url = urlOf(*peers().plain, false);
    std::vector<char> buffer(ReadBuffer);
    resetPeakMemory();
    for (auto _ : state) {
        if (!downloadThroughLibrary(url, kind, buffer)) {
            state.SkipWithError("the download was not whole");
            return;
        }
    }
    finish(state);
}

}  // namespace

BENCHMARK(BM_Https_quorin)->Name("DownloadHttps1GiB/quorin")->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Https_peer)->Name("DownloadHttps1GiB/peer")->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WinInetHttp, wininet, quorin::ProxyWinInet)
    ->Name("WinInetHttp1GiB/quorin")->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WinInetHttp, socket, quorin::ProxyDirect)
    ->Name("WinInetHttp1GiB/peer")->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
