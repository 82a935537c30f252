// Small streams for the stream tests: sources that deliver a script of pieces, one piece (or what
// fits of it) per read, and sinks that record every call, so a test sees exactly what a wrapper
// asked of its inner stream.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "quorin/core/streams.h"

namespace quorin {
namespace fixtures {

// Each read returns the front piece, or as much of it as the caller asked for (the rest stays in
// front). An empty piece is one read that returns 0 before later pieces, i.e. a source that is at
// its end for now and has more data later. `asked` records the size of every read.
template <typename Base, typename Unit>
class ScriptedSource : public Base {
public:
    typedef std::basic_string<Unit> Text;

    explicit ScriptedSource(const std::vector<Text>& pieces, bool* destroyed = nullptr)
        : pieces_(pieces.begin(), pieces.end()), destroyed_(destroyed) {}
    // Also from a braced list, `{}` included (an empty source).
    explicit ScriptedSource(std::initializer_list<Text> pieces, bool* destroyed = nullptr)
        : pieces_(pieces.begin(), pieces.end()), destroyed_(destroyed) {}
    ~ScriptedSource() override {
        if (destroyed_) *destroyed_ = true;
    }

    u32 readUnits(Unit* buffer, u32 size) {
        asked.push_back(size);
        if (pieces_.empty() || size == 0) return 0;
        Text& front = pieces_.front();
        u32 n = std::min<u32>(size, static_cast<u32>(front.size()));
        std::memcpy(buffer, front.data(), n * sizeof(Unit));
        front.erase(0, n);
        if (front.empty()) pieces_.pop_front();
        return n;
    }
    void close() override { ++closes; }

    std::vector<u32> asked;
    int closes = 0;

private:
    std::deque<Text> pieces_;
    bool* destroyed_;
};

class ScriptedByteSource : public ScriptedSource<ByteSource, char> {
public:
    using ScriptedSource::ScriptedSource;
    u32 read(void* buffer, u32 size) override { return readUnits(static_cast<char*>(buffer), size); }
};

class ScriptedTextSource : public ScriptedSource<TextSource, char16_t> {
public:
    using ScriptedSource::ScriptedSource;
    u32 read(char16_t* buffer, u32 count) override { return readUnits(buffer, count); }
};

// Records "write:<data>", "flush" and "close" in `calls`, and everything written in `data`.
template <typename Base, typename Unit>
class RecordingSink : public Base {
public:
    typedef std::basic_string<Unit> Text;

    explicit RecordingSink(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~RecordingSink() override {
        if (destroyed_) *destroyed_ = true;
    }

    void record(const Unit* units, u32 size) {
        Text piece(units, size);
        data += piece;
        calls.push_back("write:" + std::string(piece.begin(), piece.end()));  // ASCII in the tests
    }
    void flush() override { calls.push_back("flush"); }
    void close() override { calls.push_back("close"); }

    std::vector<std::string> calls;
    Text data;

private:
    bool* destroyed_;
};

class RecordingByteSink : public RecordingSink<ByteSink, char> {
public:
    using RecordingSink::RecordingSink;
    void write(const void* data, u32 size) override { record(static_cast<const char*>(data), size); }
};

class RecordingTextSink : public RecordingSink<TextSink, char16_t> {
public:
    using RecordingSink::RecordingSink;
    void write(const char16_t* text, u32 count) override { record(text, count); }
};

}  // namespace fixtures
}  // namespace quorin
