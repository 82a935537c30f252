// Timestamps: parsing and formatting RFC 1123 and parsing ISO 8601 texts, per call, against glibc's
// strptime + timegm and gmtime_r + strftime on the same texts and instants.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "quorin/time/timestamp.h"

namespace {

const int SampleCount = 1024;
// A tick is 100 ns. Ticks are counted from 1970 here, as peersAgree compares them with timegm's
// seconds times this factor.
const uint64_t TicksPerSecond = 10000000;

// Whole-second instants from 1970 to 2099, the same for every case.
const std::vector<uint64_t>& instants() {
    static const std::vector<uint64_t> values = [] {
        std::mt19937_64 random(20010528);
        // The upper bound is 2099-12-31 23:59:59 UTC. Multiplied by TicksPerSecond it is about
        // 4.1e16, well inside 64 bits.
        std::uniform_int_distribution<uint64_t> seconds(1, 4102444799ULL);
        std::vector<uint64_t> result;
        for (int i = 0; i < SampleCount; ++i) result.push_back(seconds(random) * TicksPerSecond);
        return result;
    }();
    return values;
}

// "Mon, 28 May 2001 09:03:07 GMT" for every instant.
const std::vector<std::string>& rfcTexts() {
    // The texts come from the library's own formatter; peersAgree later checks that they parse
    // back to the ticks they were made from.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> result;
        for (uint64_t ticks : instants()) {
            quorin::Timestamp time;
            time.ticks = ticks;
            char text[64];
            time.toRfc1123(text, sizeof text);
            result.push_back(text);
        }
        return result;
    }();
    return texts;
}

// "2001-05-28T11:03:07+02:00": each instant in a zone of its own, as datetime.isoformat writes it.
const std::vector<std::string>& isoTexts() {
    static const std::vector<std::string> texts = [] {
        std::mt19937 random(1123);
        // Quarter hours from -48 to 56 are zones from -12:00 to +14:00, including ones that are
        // not whole hours.
        std::uniform_int_distribution<int> quarterHours(-48, 56);
        std::vector<std::string> result;
        for (uint64_t ticks : instants()) {
            int offset = quarterHours(random) * 15;
            // Shifting the instant by the offset lets gmtime_r yield the zone's wall clock:
            // 09:03:07 UTC with an offset of 120 minutes becomes 11:03:07. An instant close to
            // 1970 may turn negative here, which the signed time_t holds.
            time_t local = static_cast<time_t>(ticks / TicksPerSecond) + offset * 60;
            struct tm fields;
            gmtime_r(&local, &fields);
            char text[64];
            // The sign is printed apart from the magnitude, because division truncates towards
            // zero: -330 minutes must give "-05:30", while -330 % 60 is -30, and -30 / 60 is 0 and
            // would lose the sign.
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d",
                          fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                          fields.tm_min, fields.tm_sec, offset < 0 ? '-' : '+',
                          (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
            result.push_back(text);
        }
        return result;
    }();
    return texts;
}

// The texts are built before the loop, so an iteration costs one parse plus the indexing. The
// index cycles through the samples, which keeps the parser from seeing the same text each time.
void ParseRfc1123Quorin(benchmark::State& state) {
    const std::vector<std::string>& texts = rfcTexts();
    size_t i = 0;
    for (auto _ : state) {
        quorin::Timestamp time;
        bool ok = time.parseRfc1123(texts[i++ % SampleCount].c_str());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(time.ticks);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("goal=2");
}

void ParseRfc1123Peer(benchmark::State& state) {
    const std::vector<std::string>& texts = rfcTexts();
    size_t i = 0;
    for (auto _ : state) {
        // Zeroed on each pass, because strptime sets just the fields its format names and timegm
        // reads others too, such as tm_isdst.
        struct tm fields = {};
        const char* end = strptime(texts[i++ % SampleCount].c_str(), "%a, %d %b %Y %H:%M:%S GMT", &fields);
        // strptime returns null when the text does not match; -1 then stands for the failed parse.
        time_t seconds = end ? timegm(&fields) : -1;
        benchmark::DoNotOptimize(seconds);
    }
    state.SetItemsProcessed(state.iterations());
}

void ToRfc1123Quorin(benchmark::State& state) {
    const std::vector<uint64_t>& values = instants();
    size_t i = 0;
    char text[64];
    for (auto _ : state) {
        quorin::Timestamp time;
        time.ticks = values[i++ % SampleCount];
        quorin::u32 length = time.toRfc1123(text, sizeof text);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("goal=2");
}

void ToRfc1123Peer(benchmark::State& state) {
    const std::vector<uint64_t>& values = instants();
    size_t i = 0;
    char text[64];
    for (auto _ : state) {
        // The division is timed on purpose of equal terms: both sides start from a tick count.
        time_t seconds = static_cast<time_t>(values[i++ % SampleCount] / TicksPerSecond);
        struct tm fields;
        gmtime_r(&seconds, &fields);
        size_t length = strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &fields);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}

void ParseIso8601Quorin(benchmark::State& state) {
    const std::vector<std::string>& texts = isoTexts();
    size_t i = 0;
    for (auto _ : state) {
        quorin::Timestamp time;
        bool ok = time.parseIso8601(texts[i++ % SampleCount].c_str());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(time.ticks);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("goal=2");
}

void ParseIso8601Peer(benchmark::State& state) {
    const std::vector<std::string>& texts = isoTexts();
    size_t i = 0;
    for (auto _ : state) {
        struct tm fields = {};
        // %z accepts the offset with its colon and stores it in tm_gmtoff as seconds east of UTC.
        const char* end = strptime(texts[i++ % SampleCount].c_str(), "%Y-%m-%dT%H:%M:%S%z", &fields);
        long offset = fields.tm_gmtoff;  // timegm resets it
        // timegm takes the fields as UTC, so the zone's offset has to come off afterwards:
        // 11:03:07 at +02:00 less 7200 seconds is 09:03:07.
        time_t seconds = end ? timegm(&fields) - offset : -1;
        benchmark::DoNotOptimize(seconds);
    }
    state.SetItemsProcessed(state.iterations());
}

// Both sides must read the same instants, or the comparison means nothing.
bool peersAgree() {
    // Walks every sample and stops at the first mismatch. It also fills the cached instants and
    // texts, so no benchmark case has to build them.
    for (int i = 0; i < SampleCount; ++i) {
        quorin::Timestamp rfc, iso;
        struct tm fields = {};
        if (!rfc.parseRfc1123(rfcTexts()[i].c_str()) || !iso.parseIso8601(isoTexts()[i].c_str()) ||
            !strptime(isoTexts()[i].c_str(), "%Y-%m-%dT%H:%M:%S%z", &fields)) {
            return false;
        }
        long offset = fields.tm_gmtoff;
        time_t seconds = timegm(&fields) - offset;
        // Three results must equal the original instant: the library's reading of both texts, and
        // the ISO text read by strptime. Exact equality works because the samples are whole
        // seconds.
        if (rfc.ticks != instants()[i] || iso.ticks != instants()[i] ||
            static_cast<uint64_t>(seconds) * TicksPerSecond != instants()[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

BENCHMARK(ParseRfc1123Quorin)->Name("ParseRfc1123/quorin");
BENCHMARK(ParseRfc1123Peer)->Name("ParseRfc1123/peer");
BENCHMARK(ToRfc1123Quorin)->Name("ToRfc1123/quorin");
BENCHMARK(ToRfc1123Peer)->Name("ToRfc1123/peer");
BENCHMARK(ParseIso8601Quorin)->Name("ParseIso8601/quorin");
BENCHMARK(ParseIso8601Peer)->Name("ParseIso8601/peer");

int main(int argc, char** argv) {
    // Runs before the benchmark flags are even read, so a disagreement ends the program with
    // status 1 and no figures are printed.
    if (!peersAgree()) {
        std::fprintf(stderr, "the library and its peer read the sample texts differently\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv; whatever is left is reported as an error
    // instead of being ignored.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
