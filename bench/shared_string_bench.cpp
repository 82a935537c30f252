// Interning UTF-16 texts: SharedString::intern against a std::set<std::u16string> used as an intern
// table, each given the same texts in the same (random) order.
//   InternNew:     one million texts not interned yet ("g3:9e3779b1", 11 units)
//   InternNewTiny: the same with texts of 6 units, which the peer keeps inside its nodes (SSO)
//   InternKnown:   one million texts that are all in the table already, in a shuffled order
// The library allocates from its own heap, the peer from the C library's malloc, as its users have
// it (bench_support.h). The counter allocs_per_text counts, while the clock runs, the blocks each
// side takes from the system: the Local heap's posix_memalign calls, the peer's malloc calls.
// Interning a known text must allocate nothing. Each side keeps one table for the whole program, as
// the library keeps an interned text until unload, so both always work on tables of the same size.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "quorin/core/shared_string.h"

namespace {

unsigned long long systemAllocations = 0;

}  // namespace

// The POSIX Local heap takes every block from posix_memalign; this program's definition counts the
// calls and hands them on to the C library's.
extern "C" int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    typedef int (*Allocate)(void**, size_t, size_t);
    static Allocate next = reinterpret_cast<Allocate>(dlsym(RTLD_NEXT, "posix_memalign"));
    ++systemAllocations;
    return next(out, alignment, size);
}

namespace {

const unsigned TextCount = 1000000;

typedef std::set<bench::SystemU16String, std::less<>, bench::SystemAllocator<bench::SystemU16String>> PeerTable;

// The library has one intern table, and an interned text stays in it until unload: every case and
// run adds to what the earlier ones left. The peer has one table as well, kept to the end of the
// process, so that both sides always work on tables of the same size.
PeerTable& peerTable() {
    static PeerTable* table = new PeerTable();
    return *table;
}

// One million distinct texts in a random order. `generation` is part of every text, so that each
// run of a case can intern texts the table has not seen.
std::vector<std::u16string> makeTexts(unsigned generation, bool tiny) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
    std::vector<std::u16string> texts;
    texts.reserve(TextCount);
    for (unsigned i = 0; i < TextCount; ++i) {
        std::u16string text;
        if (tiny) {
            // the generation as one base-64 digit, ':', four base-64 digits of a scrambled i
            unsigned scrambled = (i * 2654435761u) % (1u << 24);
            text.push_back(static_cast<char16_t>(digits[generation % 64]));
            text.push_back(u':');
            for (int shift = 18; shift >= 0; shift -= 6) {
                text.push_back(static_cast<char16_t>(digits[(scrambled >> shift) & 63]));
            }
        } else {
            // 'g', the generation in decimal, ':', eight hexadecimal digits of a scrambled i
            unsigned scrambled = i * 2654435761u;  // a bijection of 32-bit numbers
            text.push_back(u'g');
            for (char c : std::to_string(generation)) text.push_back(static_cast<char16_t>(c));
            text.push_back(u':');
            for (int shift = 28; shift >= 0; shift -= 4) {
                text.push_back(static_cast<char16_t>(digits[(scrambled >> shift) & 15]));
            }
        }
        texts.push_back(std::move(text));
    }
    std::shuffle(texts.begin(), texts.end(), std::mt19937(generation));
    return texts;
}

// Reports throughput and the system allocations counted while the clock ran, per text.
void report(benchmark::State& state, unsigned long long allocations, const char* label) {
    double texts = static_cast<double>(state.iterations()) * TextCount;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TextCount);
    state.counters["allocs_per_text"] = static_cast<double>(allocations) / texts;
    if (label) state.SetLabel(label);
}

// Neither table may see a generation twice; the tiny texts have 64 of them. Each side counts its
// own, so that its n-th run gets the same texts as the other side's n-th run.
struct Generations {
    unsigned next = 0;
    unsigned nextTiny = 0;
};
Generations quorinGenerations, peerGenerations;

void internNewQuorin(benchmark::State& state, bool tiny) {
    unsigned long long allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (tiny && quorinGenerations.nextTiny == 64) {
            state.SkipWithError("out of tiny generations");
            break;
        }
        std::vector<std::u16string> texts =
            makeTexts(tiny ? quorinGenerations.nextTiny++ : quorinGenerations.next++, tiny);
        state.ResumeTiming();
        unsigned long long before = systemAllocations;
        for (const std::u16string& text : texts) {
            quorin::SharedString handle = quorin::SharedString::intern(text.c_str());
            benchmark::DoNotOptimize(handle.block());
        }
        allocations += systemAllocations - before;
        state.PauseTiming();
        texts = std::vector<std::u16string>();
        state.ResumeTiming();
    }
    report(state, allocations, "goal=1");
}

void internNewPeer(benchmark::State& state, bool tiny) {
    unsigned long long allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (tiny && peerGenerations.nextTiny == 64) {
            state.SkipWithError("out of tiny generations");
            break;
        }
        std::vector<std::u16string> texts =
            makeTexts(tiny ? peerGenerations.nextTiny++ : peerGenerations.next++, tiny);
        PeerTable* table = &peerTable();
        state.ResumeTiming();
        unsigned long long before = bench::systemHeap().calls;
        for (const std::u16string& text : texts) {
            const char16_t* units = text.c_str();  // what an intern call is given
            benchmark::DoNotOptimize(&*table->emplace(units).first);
        }
        allocations += bench::systemHeap().calls - before;
        state.PauseTiming();
        texts = std::vector<std::u16string>();
        state.ResumeTiming();
    }
    report(state, allocations, nullptr);
}

void BM_InternNew_quorin(benchmark::State& state) { internNewQuorin(state, false); }
void BM_InternNew_peer(benchmark::State& state) { internNewPeer(state, false); }
void BM_InternNewTiny_quorin(benchmark::State& state) { internNewQuorin(state, true); }
void BM_InternNewTiny_peer(benchmark::State& state) { internNewPeer(state, true); }

// The known texts, interned once into the library's table; the peer builds its own table of them.
const std::vector<std::u16string>& knownTexts() {
    static const std::vector<std::u16string> texts = [] {
        std::vector<std::u16string> made = makeTexts(1000000, false);  // a generation of its own
        for (const std::u16string& text : made) quorin::SharedString::intern(text.c_str());
        return made;
    }();
    return texts;
}

std::vector<const char16_t*> shuffledLookups() {
    std::vector<const char16_t*> order;
    for (const std::u16string& text : knownTexts()) order.push_back(text.c_str());
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    return order;
}

void BM_InternKnown_quorin(benchmark::State& state) {
    std::vector<const char16_t*> order = shuffledLookups();
    unsigned long long allocations = 0;
    for (auto _ : state) {
        unsigned long long before = systemAllocations;
        for (const char16_t* text : order) {
            quorin::SharedString handle = quorin::SharedString::intern(text);
            benchmark::DoNotOptimize(handle.block());
        }
        allocations += systemAllocations - before;
    }
    report(state, allocations, "goal=1");
}

void BM_InternKnown_peer(benchmark::State& state) {
    std::vector<const char16_t*> order = shuffledLookups();
    PeerTable& table = peerTable();
    for (const std::u16string& text : knownTexts()) table.emplace(text.c_str());
    unsigned long long allocations = 0;
    for (auto _ : state) {
        unsigned long long before = bench::systemHeap().calls;
        for (const char16_t* text : order) {
            // The peer at its best: a look-up by view first, so that a known text costs no
            // allocation.
            std::u16string_view key(text);
            auto found = table.find(key);
            if (found == table.end()) found = table.emplace(key).first;
            benchmark::DoNotOptimize(&*found);
        }
        allocations += bench::systemHeap().calls - before;
    }
    report(state, allocations, nullptr);
}

}  // namespace

BENCHMARK(BM_InternNew_quorin)->Name("InternNew/quorin")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_InternNew_peer)->Name("InternNew/peer")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_InternNewTiny_quorin)->Name("InternNewTiny/quorin")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_InternNewTiny_peer)->Name("InternNewTiny/peer")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_InternKnown_quorin)->Name("InternKnown/quorin")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_InternKnown_peer)->Name("InternKnown/peer")->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
