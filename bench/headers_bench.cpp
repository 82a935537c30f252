// Reading a response head: HttpHeaders::readBlock of a typical 12-line head from a MemoryStream
// through a BufferedByteSource, against a plain standard-library reader (std::getline over an
// std::istringstream, names lower-cased, entries in a vector of string pairs) given the same bytes.
//   ReadHead: one head per item (a fresh collection each, as a response has), items = heads.
//   HostileHead/<form>-<KiB>: one head of that size per item, made of distinct custom names
//   ("custom") or of one header folded over many short lines ("folded"); bytes per second stay
//   level across the sizes when the cost grows with the head, and fall when it grows faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "quorin/core/buffered_byte_streams.h"
#include "quorin/core/memory_stream.h"
#include "quorin/http/http_headers.h"

namespace {

// Times the parsing of response heads held in memory, so no socket or file is involved. The
// ReadHead pair works through a prepared batch: each iteration takes one head from a reader that
// lives across iterations, and an emptied batch is rebuilt with the clock paused. The HostileHead
// pair generates one large head per case and builds stream, reader and collection anew in each
// timed iteration. Both peers split lines by hand into a vector of pairs. Two cases register
// statically, and main adds the sized ones before it runs them all.
const char kHead[] =
    "Date: Tue, 15 Nov 1994 08:12:31 GMT\r\n"
    "Server: Apache/2.4.41 (Unix)\r\n"
    "Last-Modified: Mon, 14 Nov 1994 10:02:11 GMT\r\n"
    "ETag: \"3e86-410-3596fbbc\"\r\n"
    "Accept-Ranges: bytes\r\n"
    "Content-Length: 1040\r\n"
    "Cache-Control: max-age=3600\r\n"
    "Expires: Tue, 15 Nov 1994 09:12:31 GMT\r\n"
    "Vary: Accept-Encoding\r\n"
    "Set-Cookie: session=8f3a2c91d; Path=/; HttpOnly\r\n"
    "Connection: keep-alive\r\n"
    "Content-Type: text/html; charset=UTF-8\r\n"
    "\r\n";

// A head is 391 bytes, so a batch is 391 KiB, and the clock is paused once in 1024 iterations
// rather than around each head.
const unsigned HeadsPerBatch = 1024;

void BM_ReadHead_quorin(benchmark::State& state) {
    quorin::MemoryStream stream;
    std::unique_ptr<quorin::BufferedByteSource> source;
    // Heads still unread in the current batch. It starts at 0 so that the first iteration fills
    // the stream.
    unsigned left = 0;
    for (auto _ : state) {
        if (left == 0) {
            state.PauseTiming();
            // The old source goes before its stream is refilled: it points at that stream and may
            // still hold bytes read ahead from it.
            source.reset();
            stream.reset();
            // The length leaves out the literal's closing NUL, which would otherwise land between
            // two heads.
            for (unsigned i = 0; i < HeadsPerBatch; ++i) stream.write(kHead, sizeof kHead - 1);
            // One source serves the whole batch, because its 4096-byte buffer can hold about ten
            // heads, and a new source per head would lose those already read ahead.
            source = std::make_unique<quorin::BufferedByteSource>(&stream, 4096, quorin::keepStream);
            left = HeadsPerBatch;
            state.ResumeTiming();
        }
        quorin::HttpHeaders headers;
        bool ended = headers.readBlock(*source);
        benchmark::DoNotOptimize(ended);
        benchmark::DoNotOptimize(headers.valueOf(quorin::HttpHeaderContentLength));
        --left;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof kHead - 1));
}

// The peers' strings and containers use the C library's malloc, as their users have it.
typedef bench::SystemString PeerText;
typedef std::basic_istringstream<char, std::char_traits<char>, bench::SystemAllocator<char>> PeerStream;
typedef std::vector<std::pair<PeerText, PeerText>, bench::SystemAllocator<std::pair<PeerText, PeerText>>> PeerHeaders;

void BM_ReadHead_peer(benchmark::State& state) {
    std::string batch;
    for (unsigned i = 0; i < HeadsPerBatch; ++i) batch += kHead;
    std::unique_ptr<PeerStream> in;
    unsigned left = 0;
    for (auto _ : state) {
        if (left == 0) {
            state.PauseTiming();
            in = std::make_unique<PeerStream>(PeerText(batch.data(), batch.size()));
            left = HeadsPerBatch;
            state.ResumeTiming();
        }
        PeerHeaders headers;
        PeerText line;
        // Stops just past the blank line, which leaves the stream at the next head for the next
        // iteration.
        while (std::getline(*in, line)) {
            // getline removes only the '\n'. The '\r' must go before the test for an empty line,
            // or the end of the head would go unnoticed.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) break;
            size_t colon = line.find(':');
            if (colon == std::string::npos) break;
            PeerText name = line.substr(0, colon);
            // The lambda takes unsigned char because tolower is undefined for negative values
            // other than EOF.
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // For "Content-Length: 1040" the colon is at 14 and the value starts at 16. A value
            // that is empty or all blanks gives npos and is stored as "".
            size_t value = line.find_first_not_of(" \t", colon + 1);
            headers.emplace_back(std::move(name), value == std::string::npos ? "" : line.substr(value));
        }
        benchmark::DoNotOptimize(headers.data());
        --left;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof kHead - 1));
}

// Adds whole lines until `size` is reached, then the blank line, so the result is a little longer
// than asked: folded at 16384 gives 17 + 4092 * 4 + 2 = 16387 bytes.
std::string hostileHead(bool folded, size_t size) {
    std::string head = folded ? "X-Folded: start\r\n" : "";
    for (unsigned i = 0; head.size() < size; ++i) {
        // The counter makes each custom name distinct ("X-N0", "X-N1"); the folded lines all
        // continue the one header above them.
        head += folded ? " x\r\n" : "X-N" + std::to_string(i) + ": v\r\n";
    }
    return head + "\r\n";
}

void BM_HostileHead_quorin(benchmark::State& state, bool folded, size_t size) {
    const std::string head = hostileHead(folded, size);
    for (auto _ : state) {
        quorin::MemoryStream stream;
        stream.write(head.data(), static_cast<quorin::u32>(head.size()));
        quorin::BufferedByteSource source(&stream, 4096, quorin::keepStream);
        quorin::HttpHeaders headers;
        bool ended = headers.readBlock(source);
        benchmark::DoNotOptimize(ended);
        benchmark::DoNotOptimize(headers.valueOf(quorin::HttpHeaderContentLength));
    }
    // Counts the real length of the head, not the requested size.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(head.size()));
}

void BM_HostileHead_peer(benchmark::State& state, bool folded, size_t size) {
    const std::string head = hostileHead(folded, size);
    for (auto _ : state) {
        PeerStream in(PeerText(head.data(), head.size()));
        PeerHeaders headers;
        PeerText line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) break;
            // Tested before the colon search, since a continuation line such as " x" has no colon
            // and would end the loop there.
            if (line[0] == ' ' || line[0] == '\t') {
                if (headers.empty()) break;
                // Starting one character before the text keeps a single blank as the separator:
                // "start" followed by " x" becomes "start x".
                headers.back().second += line.substr(line.find_first_not_of(" \t") - 1);
                continue;
            }
            size_t colon = line.find(':');
            if (colon == std::string::npos) break;
            PeerText name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            size_t value = line.find_first_not_of(" \t", colon + 1);
            headers.emplace_back(std::move(name), value == std::string::npos ? "" : line.substr(value));
        }
        benchmark::DoNotOptimize(headers.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(head.size()));
}

}  // namespace

BENCHMARK(BM_ReadHead_quorin)->Name("ReadHead/quorin");
BENCHMARK(BM_ReadHead_peer)->Name("ReadHead/peer");

int main(int argc, char** argv) {
    for (bool folded : {false, true}) {
        for (size_t kib : {16, 64, 256}) {
            std::string name = std::string("HostileHead/") + (folded ? "folded-" : "custom-") + std::to_string(kib);
            // The arguments after the function are stored and passed to it behind `state` on each
            // run.
            benchmark::RegisterBenchmark((name + "/quorin").c_str(), BM_HostileHead_quorin, folded, kib * 1024)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + "/peer").c_str(), BM_HostileHead_peer, folded, kib * 1024)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the flags it knows, so whatever is left is a mistyped
    // option and stops the program before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
