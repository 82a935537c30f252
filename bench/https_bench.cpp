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

using bench::downloadThroughLibrary;
using bench::downloadWithCurl;
using bench::reportDownloads;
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

void BM_Https_quorin(benchmark::State& state) {
    if (!ready(state)) return;
    std::string url = urlOf(*peers().tls, true);
    std::vector<char> buffer(ReadBuffer);
    resetPeakMemory();
    for (auto _ : state) {
        if (!downloadThroughLibrary(url, quorin::ProxyDirect, 1, buffer, OneGiB)) {
            state.SkipWithError("the download was not whole");
            return;
        }
    }
    reportDownloads(state, OneGiB);
    state.SetLabel("goal=0.8");
}

void BM_Https_peer(benchmark::State& state) {
    if (!ready(state)) return;
    std::string url = urlOf(*peers().tls, true);
    resetPeakMemory();
    for (auto _ : state) {
        if (!downloadWithCurl(url, OneGiB, ReadBuffer, peers().authority->caFile().c_str())) {
            state.SkipWithError("curl's download was not whole");
            return;
        }
    }
    reportDownloads(state, OneGiB);
}

// Plain http: the WinINet transport against the socket transport.
void BM_WinInetHttp(benchmark::State& state, quorin::u16 kind) {
    if (!ready(state)) return;
    std::string url = urlOf(*peers().plain, false);
    std::vector<char> buffer(ReadBuffer);
    resetPeakMemory();
    for (auto _ : state) {
        if (!downloadThroughLibrary(url, kind, 1, buffer, OneGiB)) {
            state.SkipWithError("the download was not whole");
            return;
        }
    }
    reportDownloads(state, OneGiB);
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
