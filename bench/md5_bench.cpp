// MD5 against OpenSSL's on the same bytes in the same run:
//   Md5Digest   the digest of 256 MiB in one MD5Update call       (goal: 0.9 x OpenSSL)
//   Md5Pieces   the same bytes in 1500-byte updates, as a stream delivers them (reported)
// OpenSSL is called through its EVP interface, which runs its assembly implementation.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "quorin/digest/md5.h"

namespace {

// At 268,435,456 bytes the whole message still fits the 32-bit length that MD5Update takes, so the
// one-call case can cast it without loss.
const size_t kBytes = 256u << 20;
// Not a multiple of MD5's 64-byte block: 1500 = 23 * 64 + 28, so updates end inside a block and
// the context must carry the rest to the next call.
const size_t kPiece = 1500;

// Built on the first call and kept, so both sides hash the same bytes; callers fetch it before
// their timed loop.
const std::string& message() {
    static const std::string bytes = [] {
        std::string text(kBytes, '\0');
        unsigned state = 12345;
        // The fixed seed gives the same bytes in every run. The top byte is taken because the low
        // bits of such a generator repeat after short periods.
        for (char& c : text) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
        return text;
    }();
    return bytes;
}

void digestWithQuorin(benchmark::State& state, size_t piece) {
    const std::string& bytes = message();
    const auto* data = reinterpret_cast<const quorin::u8*>(bytes.data());
    quorin::u8 digest[16];
    for (auto _ : state) {
        quorin::MD5_CTX context;
        quorin::MD5Init(&context);
        for (size_t at = 0; at < bytes.size(); at += piece) {
            // The last piece may be short: with 1500 the final update gets 1456 bytes.
            size_t n = std::min(piece, bytes.size() - at);
            quorin::MD5Update(&context, data + at, static_cast<quorin::u32>(n));
        }
        quorin::MD5Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// One context serves all iterations, since EVP_DigestInit_ex starts it afresh; its allocation
// stays outside the timed loop.
void digestWithOpenSsl(benchmark::State& state, size_t piece) {
    const std::string& bytes = message();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        for (size_t at = 0; at < bytes.size(); at += piece) {
            EVP_DigestUpdate(context, bytes.data() + at, std::min(piece, bytes.size() - at));
        }
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void Md5DigestQuorin(benchmark::State& state) {
    // A piece as long as the message makes the update loop run once.
    digestWithQuorin(state, kBytes);
    state.SetLabel("goal=0.9");
}
void Md5DigestPeer(benchmark::State& state) { digestWithOpenSsl(state, kBytes); }
void Md5PiecesQuorin(benchmark::State& state) { digestWithQuorin(state, kPiece); }
void Md5PiecesPeer(benchmark::State& state) { digestWithOpenSsl(state, kPiece); }

BENCHMARK(Md5DigestQuorin)->Name("Md5Digest/quorin")->Unit(benchmark::kMillisecond);
BENCHMARK(Md5DigestPeer)->Name("Md5Digest/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(Md5PiecesQuorin)->Name("Md5Pieces/quorin")->Unit(benchmark::kMillisecond);
BENCHMARK(Md5PiecesPeer)->Name("Md5Pieces/peer")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
