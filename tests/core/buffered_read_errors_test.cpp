// The buffered sources when their inner stream raises in the middle of a read: the error passes
// through unchanged and nothing that the buffer held is lost to a caller that goes on reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "quorin/core/buffered_byte_streams.h"
#include "quorin/core/buffered_text_streams.h"
#include "quorin/errors/message_codes.h"
#include "quorin/errors/raise_error.h"
#include "quorin/errors/sync_error.h"

namespace quorin {
namespace {

// Hands out `text` in pieces of at most `piece` units; the read numbered `failing` (from 0)
// raises "Cannot read from file" instead, once, and consumes nothing.
template <typename Base, typename Unit>
class FailingOnceSource : public Base {
public:
    FailingOnceSource(std::basic_string<Unit> text, size_t piece, int failing)
        : text_(std::move(text)), piece_(piece), failing_(failing) {}

    u32 readUnits(Unit* buffer, u32 size) {
        if (reads_++ == failing_) raiseError(MsgCannotReadFile, InsertText | (InsertSystemError << 4), "?", 23);
        size_t count = std::min({static_cast<size_t>(size), piece_, text_.size() - at_});
        std::memcpy(buffer, text_.data() + at_, count * sizeof(Unit));
        at_ += count;
        return static_cast<u32>(count);
    }
    void close() override {}

private:
    std::basic_string<Unit> text_;
    size_t piece_;
    int failing_;
    int reads_ = 0;
    size_t at_ = 0;
};

class FailingByteSource : public FailingOnceSource<ByteSource, char> {
public:
    using FailingOnceSource::FailingOnceSource;
    u32 read(void* buffer, u32 size) override { return readUnits(static_cast<char*>(buffer), size); }
};

class FailingTextSource : public FailingOnceSource<TextSource, char16_t> {
public:
    using FailingOnceSource::FailingOnceSource;
    u32 read(char16_t* buffer, u32 count) override { return readUnits(buffer, count); }
};

i32 takeOne(BufferedByteSource& source) { return source.getByte(); }
i32 takeOne(BufferedTextSource& source) { return source.getChar(); }

// Reads everything with `step`-unit reads after taking one unit alone (which leaves the rest of
// the first refill buffered); a raising read is counted and reading goes on.
template <typename Buffered, typename Unit>
std::basic_string<Unit> readAcrossOneError(Buffered& source, u32 step, int* errors) {
    std::basic_string<Unit> all;
    i32 first = takeOne(source);
    if (first >= 0) all += static_cast<Unit>(first);
    std::basic_string<Unit> buffer(step, Unit());
    for (int turn = 0; turn < 1000; ++turn) {
        try {
            u32 count = source.read(&buffer[0], step);
            if (count == 0) break;
            all.append(buffer.data(), count);
        } catch (const SyncError& error) {
            EXPECT_EQ(error.code, MsgCannotReadFile);
            ++*errors;
        }
    }
    return all;
}

struct Case {
    size_t piece;  // the most units the inner source gives per read
    u32 step;      // the caller's read size
    int failing;   // which inner read raises
};

const Case cases[] = {
    {8, 20, 1},  // the read that needs more than the 7 buffered units raises
    {8, 20, 3},  // later, after reads that bypassed the buffer
    {8, 3, 1},   // reads smaller than what is buffered, then one that reaches past it
    {1, 5, 1},   // nothing buffered when the error comes
};

TEST(BufferedReadErrors, ByteSourceLosesNothingToAFailedRead) {
    const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (const Case& c : cases) {
        FailingByteSource inner(text, c.piece, c.failing);
        BufferedByteSource source(&inner, 8, keepStream);
        int errors = 0;
        EXPECT_EQ((readAcrossOneError<BufferedByteSource, char>(source, c.step, &errors)), text)
            << c.piece << " " << c.step;
        EXPECT_EQ(errors, 1);
    }
}

TEST(BufferedReadErrors, TextSourceLosesNothingToAFailedRead) {
    const std::u16string text = u"0123456789abcdefghijklmnopqrstuvwxyz\u00e9\u4e2d";
    for (const Case& c : cases) {
        FailingTextSource inner(text, c.piece, c.failing);
        BufferedTextSource source(inner);
        source.refillSize = 8;
        int errors = 0;
        EXPECT_TRUE((readAcrossOneError<BufferedTextSource, char16_t>(source, c.step, &errors)) == text)
            << c.piece << " " << c.step;
        EXPECT_EQ(errors, 1);
    }
}

}  // namespace
}  // namespace quorin
