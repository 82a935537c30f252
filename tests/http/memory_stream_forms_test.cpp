// Form fields built on a memory stream: names joined by '&', values percent-encoded in pieces.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quorin/core/memory_stream.h"

namespace quorin {
namespace {

std::string contents(MemoryStream& stream) {
    std::string text(stream.size(), '\0');
    u32 got = 0;
    for (u32 n; got < text.size() && (n = stream.read(&text[got], static_cast<u32>(text.size() - got))) != 0;)
        got += n;
    return text.substr(0, got);
}

TEST(MemoryStreamForms, FieldsJoinedByAmpersands) {
    MemoryStream stream;
    stream.appendFormName("a");
    stream.appendFormValue("x y", 3);
    stream.appendFormName("b");
    stream.appendFormValue("1/2", 3);
    stream.appendFormName("empty");
    stream.appendFormValue("", 0);
    stream.appendFormName("raw");
    stream.appendFormValue("\xC3\xA9+*-.@_\0z", 10);  // a count, not a terminator, ends the value
    EXPECT_EQ(contents(stream), "a=x%20y&b=1%2F2&empty=&raw=%C3%A9%2B*-.@_%00z");
}

TEST(MemoryStreamForms, NameAfterOtherBytesGetsAnAmpersand) {
    MemoryStream stream;
    stream.write("q", 1);
    stream.appendFormName("n");
    EXPECT_EQ(contents(stream), "q&n=");
}

// A long value is written in pieces of at most 512 bytes, and no escape is split between two:
// the text comes out whole whatever the mix.
TEST(MemoryStreamForms, LongValuesInPieces) {
    const std::pair<std::string, std::string> parts[] = {{" ", "%20"}, {"k", "k"}, {"/", "%2F"}};
    for (const std::vector<int>& counts : {std::vector<int>{2000, 0, 0}, std::vector<int>{0, 1000, 0},
                                           std::vector<int>{0, 170, 300}, std::vector<int>{1, 511, 200}}) {
        std::string value, expected;
        for (size_t i = 0; i < 3; ++i) {
            for (int n = 0; n < counts[i]; ++n) {
                value += parts[i].first;
                expected += parts[i].second;
            }
        }
        SCOPED_TRACE(value.size());
        MemoryStream stream;
        stream.appendFormValue(value.data(), static_cast<u32>(value.size()));
        EXPECT_EQ(contents(stream), expected);
    }
}

}  // namespace
}  // namespace quorin
