// Loading a .reg text into the POSIX registry (posix::setRegistryText, which builds the whole tree),
// over sizes, to show how the cost grows with the file:
//   RegLoad/<order>-<count>: <count> values in one key, named in ascending, descending or scattered
//   order ("values-..."), or as many subkeys of one key ("keys-..."); items = values or keys.
// Items per second stay level across the sizes when the cost grows with the file, and fall
// where it grows faster. There is no peer: the cases compare the library with itself over sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "quorin/platform/posix/posix.h"
#include "quorin/platform/win32.h"

namespace {

enum Order { Ascending, Descending, Scattered };

std::string regText(bool keys, Order order, unsigned count) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Bench]\r\n";
    char line[96];
    for (unsigned i = 0; i < count; ++i) {
        unsigned n = order == Ascending ? i : order == Descending ? count - i : (i * 2654435761u) % count;
        if (keys) std::snprintf(line, sizeof line, "[HKEY_CURRENT_USER\\Software\\Bench\\k%08u]\r\n", n);
        else std::snprintf(line, sizeof line, "\"v%08u\"=\"value %u\"\r\n", n, n);
        text += line;
    }
    return text;
}

void BM_RegLoad(benchmark::State& state, bool keys, Order order, unsigned count) {
    const std::string text = regText(keys, order, count);
    for (auto _ : state) {
        bool loaded = quorin::posix::setRegistryText(HKEY_CURRENT_USER, text.c_str());
        benchmark::DoNotOptimize(loaded);
    }
    quorin::posix::setRegistryText(HKEY_CURRENT_USER, nullptr);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        Order order;
    } orders[] = {{"ascending", Ascending}, {"descending", Descending}, {"scattered", Scattered}};
    for (bool keys : {false, true}) {
        for (const auto& order : orders) {
            for (unsigned count : {12500u, 50000u, 200000u}) {
                std::string name = std::string("RegLoad/") + (keys ? "keys-" : "values-") + order.name + "-" +
                                   std::to_string(count) + "/quorin";
                benchmark::RegisterBenchmark(name.c_str(), BM_RegLoad, keys, order.order, count)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
