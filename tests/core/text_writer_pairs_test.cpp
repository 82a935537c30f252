// TextWriter's own buffering never hands its inner sink half of a surrogate pair: an encoding sink
// below it would have to reject the half.
#include <gtest/gtest.h>

#include <string>

#include "quorin/core/buffered_text_streams.h"
#include "tests/core/scripted_streams.h"

using namespace quorin;

namespace {

bool endsInHighSurrogate(const std::u16string& piece) {
    return !piece.empty() && piece.back() >= 0xD800 && piece.back() <= 0xDBFF;
}

// The pieces the sink received, in order.
struct PieceSink : fixtures::RecordingTextSink {
    void write(const char16_t* text, u32 count) override {
        pieces.emplace_back(text, count);
        RecordingTextSink::write(text, count);
    }
    std::vector<std::u16string> pieces;
};

}  // namespace

TEST(TextWriterPairs, NoInnerWriteEndsInsideAPair) {
    const std::u16string pair = u"\U0001F600";
    // Every alignment of the pair against the 128-unit buffer, through putChar and through writes
    // that fill the buffer exactly or overflow it.
    for (size_t lead = 120; lead < 131; ++lead) {
        for (int way = 0; way < 3; ++way) {
            PieceSink sink;
            TextWriter writer(sink);
            const std::u16string tail(way == 2 ? 200 : 0, u'b');
            const std::u16string expected = std::u16string(lead, u'a') + pair + tail;
            for (size_t i = 0; i < lead; ++i) writer.putChar(u'a');
            if (way == 0) {
                writer.putChar(pair[0]);
                writer.putChar(pair[1]);
            } else if (way == 1) {
                writer.write(pair.data(), 2);
            } else {
                const std::u16string text = pair + tail;  // more than the room that is left
                writer.write(text.data(), static_cast<u32>(text.size()));
            }
            writer.flush();
            EXPECT_EQ(sink.data, expected) << lead << " " << way;
            for (size_t p = 0; p + 1 < sink.pieces.size(); ++p)
                EXPECT_FALSE(endsInHighSurrogate(sink.pieces[p])) << lead << " " << way << " piece " << p;
        }
    }
}

TEST(TextWriterPairs, OwnersFlushPassesALoneHighSurrogateOn) {
    fixtures::RecordingTextSink sink;
    TextWriter writer(sink);
    writer.putChar(0xD83D);
    writer.flush();
    EXPECT_EQ(sink.data, std::u16string(1, char16_t(0xD83D)));
}
