// The codec text streams against glibc iconv on the same bytes in the same run:
//   DecodeUtf8Ascii   a DecodingTextSource over 64 MiB of mostly ASCII UTF-8   (goal: 3 x iconv)
//   DecodeUtf8Mixed   the same over Latin, Cyrillic, CJK and 4-byte characters (emoji, CJK
//                     extension B), which become surrogate pairs               (goal: 2 x iconv)
//   EncodeUtf8*       an EncodingTextSink to UTF-8 from 64 MiB of UTF-16 (Mixed: with pairs)
//                                                                              (goal: 1 x iconv)
//   Encode1252        an EncodingTextSink to code page 1252, 64 MiB of UTF-16  (goal: 1 x iconv)
// Throughput counts the input bytes of each side. The library's side reads and writes through its
// stream interfaces exactly as a client does: an inner ByteSource that copies from memory, an inner
// ByteSink that only counts.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quorin/text/decoding_text_source.h"
#include "quorin/text/encoders.h"
#include "quorin/text/encoding_text_sink.h"

namespace {

using quorin::u32;

const size_t kDecodeBytes = 64u << 20;
const size_t kEncodeUnits = 32u << 20;  // 64 MiB of UTF-16

// Words of the kinds of text a bookmark client meets, as code points.
std::vector<std::u32string> wordsOf(bool mixed) {
    std::vector<std::u32string> words = {
        U"the", U"bookmark", U"folder", U"http://www.example.com/index.html", U"Menu", U"of",
        U"synchronisation", U"server", U"and", U"client", U"<DT><A", U"HREF=", U"ADD_DATE=\"1\">",
    };
    if (!mixed) {
        words.push_back(U"caf\u00E9");  // mostly ASCII, now and then a Latin letter
        return words;
    }
    return {U"Stra\u00DFe",     U"\u00FCber",  U"caf\u00E9",  U"na\u00EFve",
            U"\u041F\u0440\u0438\u0432\u0435\u0442", U"\u043C\u0438\u0440",
            U"\u0437\u0430\u043A\u043B\u0430\u0434\u043A\u0438",
            U"\u65E5\u672C\u8A9E", U"\u4E66\u7B7E", U"\u6587\u4EF6\u5939", U"\u30D6\u30C3\u30AF",
            U"2024", U"and", U"index", U"\U0001F600", U"\U0001F4D6 notes", U"\U00020000\U0002A6D6",
            U"\U0001F30D\U0001F680"};
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// About `bytes` bytes of UTF-8 words separated by spaces and line breaks, cut at a word boundary.
std::string textOf(bool mixed, size_t bytes) {
    std::vector<std::u32string> words = wordsOf(mixed);
    std::mt19937 random(42);
    std::string text;
    text.reserve(bytes + 64);
    while (text.size() < bytes) {
        for (char32_t cp : words[random() % words.size()]) appendUtf8(text, cp);
        text += random() % 12 ? ' ' : '\n';
    }
    return text;
}

std::u16string utf16Of(const std::string& utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = utf8[i];
        size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (utf8.size() - i < length) break;  // a character cut by the end
        char32_t cp;
        if (b < 0x80) {
            cp = b;
            i += 1;
        } else if (b < 0xE0) {
            cp = ((b & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            i += 2;
        } else if (b < 0xF0) {
            cp = ((b & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            i += 3;
        } else {
            cp = ((b & 0x07) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) |
                 (utf8[i + 3] & 0x3F);
            i += 4;
        }
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 | ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Text that code page 1252 represents whole: ASCII words with Western European letters and signs.
std::u16string windows1252Text(size_t units) {
    const std::u16string words[] = {u"caf\u00E9", u"Stra\u00DFe", u"\u20AC 20", u"na\u00EFve",
                                    u"\u00C5ngstr\u00F6m", u"bookmark", u"folder", u"the",
                                    u"\u201Cquoted\u201D", u"http://www.example.com/"};
    std::mt19937 random(7);
    std::u16string text;
    while (text.size() < units) {
        text += words[random() % 10];
        text += u' ';
    }
    text.resize(units);
    return text;
}

class MemorySource : public quorin::ByteSource {
public:
    explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
    u32 read(void* buffer, u32 size) override {
        size_t n = std::min<size_t>(size, bytes_.size() - position_);
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return static_cast<u32>(n);
    }
    void close() override {}

private:
    const std::string& bytes_;
    size_t position_ = 0;
};

class CountingSink : public quorin::ByteSink {
public:
    void write(const void* data, u32 size) override {
        if (size) last ^= static_cast<const unsigned char*>(data)[size - 1];
        bytes += size;
    }
    void flush() override {}
    void close() override {}
    size_t bytes = 0;
    unsigned char last = 0;
};

const std::string& asciiText() {
    static const std::string text = textOf(false, kDecodeBytes);
    return text;
}

const std::string& mixedText() {
    static const std::string text = textOf(true, kDecodeBytes);
    return text;
}

void decodeQuorin(benchmark::State& state, const std::string& bytes, const char* goal) {
    std::vector<char16_t> units(4096);
    for (auto _ : state) {
        MemorySource inner(bytes);
        quorin::DecodingTextSource source(&inner, quorin::EncodingUtf8, quorin::keepStream);
        size_t total = 0;
        while (u32 n = source.read(units.data(), static_cast<u32>(units.size()))) total += n;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
    state.SetLabel(goal);
}

// iconv from `from` to `to` over `input`, into a 64 KiB output buffer that is reused.
void iconvPeer(benchmark::State& state, const char* to, const char* from, const char* input,
               size_t length) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> out(64 << 10);
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input);
        size_t inLeft = length;
        size_t total = 0;
        while (inLeft > 0) {
            char* o = out.data();
            size_t outLeft = out.size();
            size_t result = iconv(cd, &in, &inLeft, &o, &outLeft);
            total += out.size() - outLeft;
            if (result == static_cast<size_t>(-1) && errno != E2BIG) {
                state.SkipWithError("iconv failed");
                break;
            }
        }
        benchmark::DoNotOptimize(total);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void BM_DecodeUtf8Ascii_quorin(benchmark::State& state) { decodeQuorin(state, asciiText(), "goal=3"); }
void BM_DecodeUtf8Ascii_peer(benchmark::State& state) {
    iconvPeer(state, "UTF-16LE", "UTF-8", asciiText().data(), asciiText().size());
}
void BM_DecodeUtf8Mixed_quorin(benchmark::State& state) { decodeQuorin(state, mixedText(), "goal=2"); }
void BM_DecodeUtf8Mixed_peer(benchmark::State& state) {
    iconvPeer(state, "UTF-16LE", "UTF-8", mixedText().data(), mixedText().size());
}

// Writes `text` through an EncodingTextSink in pieces of about 4096 units, as a buffered writer would.
void encodeQuorin(benchmark::State& state, const std::u16string& text, quorin::EncodingId id) {
    for (auto _ : state) {
        CountingSink inner;
        quorin::EncodingTextSink sink(&inner, id, quorin::keepStream);
        for (size_t i = 0; i < text.size();) {
            size_t n = std::min<size_t>(4096, text.size() - i);
            // A surrogate pair goes in one write, as TextWriter hands it on.
            if (n == 4096 && text[i + n - 1] >= 0xD800 && text[i + n - 1] <= 0xDBFF) --n;
            sink.write(text.data() + i, static_cast<u32>(n));
            i += n;
        }
        benchmark::DoNotOptimize(inner.bytes);
        benchmark::DoNotOptimize(inner.last);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size() * 2);
    state.SetLabel("goal=1");
}

const std::u16string& asciiUnits() {
    static const std::u16string text = utf16Of(asciiText().substr(0, kEncodeUnits));
    return text;
}
const std::u16string& mixedUnits() {
    static const std::u16string text = [] {
        std::u16string all = utf16Of(textOf(true, 3 * kEncodeUnits));
        all.resize(std::min(all.size(), kEncodeUnits));
        if (!all.empty() && all.back() >= 0xD800 && all.back() <= 0xDBFF) all.back() = u' ';  // no half pair
        return all;
    }();
    return text;
}
const std::u16string& units1252() {
    static const std::u16string text = windows1252Text(kEncodeUnits);
    return text;
}

void iconvFromUtf16(benchmark::State& state, const char* to, const std::u16string& text) {
    iconvPeer(state, to, "UTF-16LE", reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

void BM_EncodeUtf8Ascii_quorin(benchmark::State& state) {
    encodeQuorin(state, asciiUnits(), quorin::EncodingUtf8);
}
void BM_EncodeUtf8Ascii_peer(benchmark::State& state) { iconvFromUtf16(state, "UTF-8", asciiUnits()); }
void BM_EncodeUtf8Mixed_quorin(benchmark::State& state) {
    encodeQuorin(state, mixedUnits(), quorin::EncodingUtf8);
}
void BM_EncodeUtf8Mixed_peer(benchmark::State& state) { iconvFromUtf16(state, "UTF-8", mixedUnits()); }
void BM_Encode1252_quorin(benchmark::State& state) {
    // The table is built once for the library's lifetime; building it is not what is measured.
    quorin::destroyStream(quorin::encoderForId(1252));
    encodeQuorin(state, units1252(), 1252);
}
void BM_Encode1252_peer(benchmark::State& state) { iconvFromUtf16(state, "CP1252", units1252()); }

}  // namespace

BENCHMARK(BM_DecodeUtf8Ascii_quorin)->Name("DecodeUtf8Ascii/quorin")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8Ascii_peer)->Name("DecodeUtf8Ascii/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8Mixed_quorin)->Name("DecodeUtf8Mixed/quorin")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8Mixed_peer)->Name("DecodeUtf8Mixed/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeUtf8Ascii_quorin)->Name("EncodeUtf8Ascii/quorin")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeUtf8Ascii_peer)->Name("EncodeUtf8Ascii/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeUtf8Mixed_quorin)->Name("EncodeUtf8Mixed/quorin")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeUtf8Mixed_peer)->Name("EncodeUtf8Mixed/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode1252_quorin)->Name("Encode1252/quorin")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode1252_peer)->Name("Encode1252/peer")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
