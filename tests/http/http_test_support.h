// What the HTTP client tests share: a body source over a string, a listener that records what it
// hears, reading a response to its end, and a response's headers as text lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "quorin/core/streams.h"
#include "quorin/core/types.h"
#include "quorin/http/http_headers.h"
#include "quorin/http/http_response.h"
#include "quorin/http/progress_listener.h"

namespace quorin {
namespace fixtures {

// Gives `bytes`, at most `piece` bytes per read; 0 at the end.
class StringSource : public ByteSource {
public:
    explicit StringSource(std::string bytes, size_t piece = 1 << 20) : bytes_(std::move(bytes)), piece_(piece) {}
    u32 read(void* buffer, u32 size) override {
        size_t count = std::min({static_cast<size_t>(size), piece_, bytes_.size() - position_});
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return static_cast<u32>(count);
    }
    void close() override {}

private:
    std::string bytes_;
    size_t piece_;
    size_t position_ = 0;
};

struct Progress {
    u32 stage;
    u64 done;
    u64 total;
    bool operator==(const Progress& other) const {
        return stage == other.stage && done == other.done && total == other.total;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Progress& p) {
    return out << "(" << p.stage << ", " << p.done << ", " << p.total << ")";
}

class RecordingListener : public HttpProgressListener {
public:
    void progress(u32 stage, u64 done, u64 total) override { calls.push_back({stage, done, total}); }
    std::vector<Progress> calls;
};

// The responses of the library are heap objects with a virtual destructor.
typedef std::unique_ptr<HttpResponse> ResponsePtr;

// The body read with reads of `bufferSize` bytes until one returns 0 (at most `limit` bytes, so a
// runaway body ends too); the count of each read in `counts` when given, the final 0 included.
inline std::string readBody(ByteSource& response, u32 bufferSize = 1000, std::vector<u32>* counts = nullptr,
                            size_t limit = 64 << 20) {
    std::string body;
    std::vector<char> buffer(bufferSize);
    while (body.size() < limit) {
        u32 count = response.read(buffer.data(), bufferSize);
        if (counts) counts->push_back(count);
        if (count == 0) break;
        body.append(buffer.data(), count);
    }
    return body;
}

// Every entry of `headers` as "Name: value", in order.
inline std::vector<std::string> headerLines(const HttpHeaders& headers) {
    std::vector<std::string> lines;
    for (u32 i = 0; i < headers.entryCount; ++i) {
        const char* name = headers.nameOf(headers.entries[i].id);
        const char* value = headers.entries[i].value;
        lines.push_back(std::string(name ? name : "") + ": " + (value ? value : ""));
    }
    return lines;
}

// A test name from a case's `name`: its letters and digits, words joined by '_'.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += *p;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

}  // namespace fixtures
}  // namespace quorin
