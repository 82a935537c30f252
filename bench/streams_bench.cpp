// Stream throughput against the standard library on the same data:
//   read_line: BufferedByteSource::readLine over a 64 MiB MemoryStream of text lines, against
//              std::getline over a std::istringstream of the same text (reported: getline is
//              itself a memchr and an append, so no multiple of it is a fair goal), and against
//              the bound no line reader can beat, memchr and memcpy over the same bytes in one
//              buffer (read_line/peer-bound, goal: 0.8 times as fast);
//   memory_stream: 256 MiB written to a MemoryStream in 1 KiB pieces and read back in 1 KiB pieces,
//              against appending to and copying from a std::vector<char> (goal: 0.8 times as fast),
//              and against the same with the vector's room reserved first, as a user who knows
//              the size would write it (memory_stream/peer-reserve, reported).
// The peers' containers use the C library's malloc (bench_support.h), as their users have it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "quorin/core/buffered_byte_streams.h"
#include "quorin/core/memory_stream.h"

namespace {

using quorin::u32;

const size_t kTextBytes = 64u << 20;
const size_t kStreamBytes = 256u << 20;
const size_t kPiece = 1024;

// Lines of 0 to 120 printable characters, LF-terminated, about 60 bytes each on average.
const std::string& textLines() {
    static const std::string text = [] {
        std::mt19937 random(42);
        std::string out;
        out.reserve(kTextBytes + 128);
        while (out.size() < kTextBytes) {
            size_t length = random() % 121;
            for (size_t i = 0; i < length; ++i) out.push_back(static_cast<char>(' ' + random() % 95));
            out.push_back('\n');
        }
        return out;
    }();
    return text;
}

void ReadLineQuorin(benchmark::State& state) {
    const std::string& text = textLines();
    quorin::MemoryStream* stream = new quorin::MemoryStream;
    stream->write(text.data(), static_cast<u32>(text.size()));
    char line[4096];
    for (auto _ : state) {
        // Back to the start of the data: the stream's read position is a plain pair of fields.
        stream->readBlock = 0;
        stream->readOffset = 0;
        quorin::BufferedByteSource reader(stream, 4096, quorin::keepStream);
        size_t lines = 0;
        while (u32 n = reader.readLine(line, sizeof line)) {
            benchmark::DoNotOptimize(line[n - 1]);
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    quorin::destroyStream(static_cast<quorin::ByteSink*>(stream));
}
BENCHMARK(ReadLineQuorin)->Name("read_line/quorin")->Unit(benchmark::kMillisecond);

void ReadLinePeer(benchmark::State& state) {
    const std::string& text = textLines();
    std::basic_istringstream<char, std::char_traits<char>, bench::SystemAllocator<char>> in(
        bench::SystemString(text.data(), text.size()));
    bench::SystemString line;
    for (auto _ : state) {
        in.clear();
        in.seekg(0);
        size_t lines = 0;
        while (std::getline(in, line)) {
            benchmark::DoNotOptimize(line.data());
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadLinePeer)->Name("read_line/peer")->Unit(benchmark::kMillisecond);

// Each line found with memchr and copied out with memcpy, terminated as readLine terminates it.
void ReadLineBound(benchmark::State& state) {
    const std::string& text = textLines();
    char line[4096];
    for (auto _ : state) {
        const char* at = text.data();
        const char* const end = at + text.size();
        size_t lines = 0;
        while (at != end) {
            const char* feed = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
            const char* stop = feed ? feed : end;
            size_t n = std::min<size_t>(static_cast<size_t>(stop - at), sizeof line - 1);
            std::memcpy(line, at, n);
            line[n] = 0;
            benchmark::DoNotOptimize(line[n]);
            ++lines;
            at = feed ? feed + 1 : end;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel("goal=0.8");
}
BENCHMARK(ReadLineBound)->Name("read_line/peer-bound")->Unit(benchmark::kMillisecond);

std::vector<char> piece() {
    std::vector<char> bytes(kPiece);
    for (size_t i = 0; i < kPiece; ++i) bytes[i] = static_cast<char>(i * 31);
    return bytes;
}

void MemoryStreamQuorin(benchmark::State& state) {
    const std::vector<char> in = piece();
    std::vector<char> out(kPiece);
    for (auto _ : state) {
        std::unique_ptr<quorin::MemoryStream> stream(new quorin::MemoryStream);
        for (size_t done = 0; done < kStreamBytes; done += kPiece) stream->write(in.data(), kPiece);
        size_t read = 0;
        while (u32 n = stream->read(out.data(), kPiece)) {
            benchmark::DoNotOptimize(out.data());
            read += n;
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kStreamBytes));
    state.SetLabel("goal=0.8");
}
BENCHMARK(MemoryStreamQuorin)->Name("memory_stream/quorin")->Unit(benchmark::kMillisecond);

template <bool reserved>
void MemoryStreamPeer(benchmark::State& state) {
    const std::vector<char> in = piece();
    std::vector<char> out(kPiece);
    for (auto _ : state) {
        std::vector<char, bench::SystemAllocator<char>> stream;
        if (reserved) stream.reserve(kStreamBytes);
        for (size_t done = 0; done < kStreamBytes; done += kPiece)
            stream.insert(stream.end(), in.begin(), in.end());
        size_t read = 0;
        while (read < stream.size()) {
            size_t n = std::min(kPiece, stream.size() - read);
            std::memcpy(out.data(), stream.data() + read, n);
            benchmark::DoNotOptimize(out.data());
            read += n;
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kStreamBytes));
}
BENCHMARK(MemoryStreamPeer<false>)->Name("memory_stream/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryStreamPeer<true>)->Name("memory_stream/peer-reserve")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
