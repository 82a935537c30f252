// Interning bookmark URLs: internUrl against a std::set<std::string> of the raw texts, each given
// the same one million texts in the same order.
//   InternThenLookUp: every text interned (parsed, folded, looked up, inserted), then every text
//                     looked up again; the peer inserts each text and then finds each one. Both
//                     tables keep what earlier runs put in them, as the library keeps interned URLs.
// Counters (per run): raw_text_bytes, the texts with their terminators; interned_block_bytes, the
// URL blocks of the distinct URLs; heap_bytes, what each side asked of its heap while the clock ran
// (the library's table nodes and blocks from the Local heap, with its 16-byte block header; the
// peer's nodes and strings from the C library's malloc, as its users have it: bench_support.h).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench/bench_support.h"
#include "quorin/url/url.h"

namespace {

unsigned long long requestedBytes = 0;

}  // namespace

// The POSIX Local heap takes every block from posix_memalign; this program's definition adds up the
// sizes and hands the calls on to the C library's.
extern "C" int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    typedef int (*Allocate)(void**, size_t, size_t);
    static Allocate next = reinterpret_cast<Allocate>(dlsym(RTLD_NEXT, "posix_memalign"));
    requestedBytes += size;
    return next(out, alignment, size);
}

namespace {

const unsigned UrlCount = 1000000;

const char* const kWords[] = {
    "news",   "mail",    "shop",  "blog",    "forum",   "docs",   "travel", "music",  "photo",
    "garden", "recipes", "games", "science", "weather", "sports", "books",  "market", "health",
    "code",   "wiki",    "maps",  "video",   "school",  "jobs",   "cars",   "home",   "art",
};
const char* const kOtherDomains[] = {".de", ".co.uk", ".io", ".fr", ".edu", ".info", ".nl", ".ch"};
const char* const kFiles[] = {"index.html", "article.php", "view.asp", "page.htm", "", "default.aspx"};

// One million bookmark URLs of one generation: mostly http and https with and without "www.",
// .com, .net, .org and other domains, paths of a few segments, queries and fragments now and
// then, and a few ftp, file and mailto links. Numbers make nearly every URL distinct.
std::vector<std::string> makeUrls(unsigned generation) {
    std::mt19937 random(generation * 7919u + 1);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    auto word = [&]() { return std::string(kWords[pick(sizeof kWords / sizeof *kWords)]); };
    std::vector<std::string> urls;
    urls.reserve(UrlCount);
    for (unsigned i = 0; i < UrlCount; ++i) {
        std::string url;
        unsigned kind = pick(100);
        if (kind < 2) {
            url = "mailto:" + word() + std::to_string(pick(10000)) + "@" + word() + ".com";
        } else if (kind < 4) {
            url = "file:///C:/Documents/" + word() + "/" + word() + std::to_string(pick(1000)) + ".html";
        } else {
            url = kind < 8 ? "ftp://" : kind < 30 ? "https://" : "http://";
            if (pick(100) < 55) url += pick(100) < 3 ? "WWW." : "www.";
            url += word() + std::to_string(pick(100000));
            if (pick(3) == 0) url = url + "-" + word();
            unsigned domain = pick(100);
            url += domain < 50 ? ".com" : domain < 62 ? ".net" : domain < 75 ? ".org"
                                                       : kOtherDomains[pick(sizeof kOtherDomains / sizeof *kOtherDomains)];
            if (pick(50) == 0) url += ":" + std::to_string(8000 + pick(100));
            url += "/";
            for (unsigned segments = pick(4); segments > 0; --segments) url += word() + "/";
            url += kFiles[pick(sizeof kFiles / sizeof *kFiles)];
            if (pick(100) < 30) url += "?id=" + std::to_string(pick(1000000)) + "&ref=" + word();
            if (pick(100) < 5) url += "#" + word();
        }
        urls.push_back(std::move(url));
    }
    return urls;
}

// The library's table must never see a generation twice.
unsigned nextGeneration = 1;

void BM_InternThenLookUp_quorin(benchmark::State& state) {
    unsigned long long heapBytes = 0, rawBytes = 0, blockBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> urls = makeUrls(nextGeneration++);
        state.ResumeTiming();
        unsigned long long before = requestedBytes;
        for (const std::string& text : urls) {
            quorin::Url url = quorin::internUrl(text.c_str());
            benchmark::DoNotOptimize(url.block());
        }
        heapBytes += requestedBytes - before;
        for (const std::string& text : urls) {
            quorin::Url url = quorin::internUrl(text.c_str());
            benchmark::DoNotOptimize(url.block());
        }
        state.PauseTiming();
        std::unordered_set<const quorin::UrlData*> blocks;
        std::unordered_set<std::string_view> texts;
        for (const std::string& text : urls) {
            if (texts.insert(text).second) rawBytes += text.size() + 1;
            quorin::Url url = quorin::internUrl(text.c_str());
            if (blocks.insert(url.block()).second) blockBytes += 6 + std::strlen(url.block()->text());
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * UrlCount);
    double runs = static_cast<double>(state.iterations());
    state.counters["raw_text_bytes"] = rawBytes / runs;
    state.counters["interned_block_bytes"] = blockBytes / runs;
    state.counters["heap_bytes"] = heapBytes / runs;
    state.SetLabel("goal=1");
}

// The library keeps an interned URL until it is unloaded, so its table holds every generation that
// ran before; the peer's set keeps them too, so that both sides work on tables of the same size.
using PeerTable = std::set<bench::SystemString, std::less<>, bench::SystemAllocator<bench::SystemString>>;
PeerTable& peerTable() {
    static PeerTable* table = new PeerTable();  // left to the end of the process, as the library's is
    return *table;
}

void BM_InternThenLookUp_peer(benchmark::State& state) {
    unsigned long long heapBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> urls = makeUrls(nextGeneration++);
        PeerTable* table = &peerTable();
        state.ResumeTiming();
        unsigned long long before = bench::systemHeap().bytes;
        for (const std::string& text : urls) {
            const char* raw = text.c_str();  // what an intern call is given
            benchmark::DoNotOptimize(&*table->emplace(raw).first);
        }
        heapBytes += bench::systemHeap().bytes - before;
        for (const std::string& text : urls) {
            benchmark::DoNotOptimize(&*table->find(std::string_view(text.c_str())));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * UrlCount);
    state.counters["heap_bytes"] = heapBytes / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_InternThenLookUp_quorin)->Name("InternThenLookUp/quorin")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_InternThenLookUp_peer)->Name("InternThenLookUp/peer")->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
