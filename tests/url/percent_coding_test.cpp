// Percent-encoding and decoding: the kept set, escapes, round trips of every byte, full
// destinations and broken escapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorin/url/percent_coding.h"

namespace quorin {
namespace {

// What one call left behind: its status, the bytes written, and how far it moved the source
// pointer.
struct Coded {
    int status;
    std::string output;
    size_t consumed;
};

// Only room bytes are offered as destination; the four '#' behind them must survive, which shows
// that nothing was written past the end. They also keep the vector from being empty when room is
// 0.
Coded encode(const std::string& input, size_t room) {
    std::vector<char> out(room + 4, '#');
    const char* source = input.data();
    char* destination = out.data();
    int status = percentEncode(source, input.data() + input.size(), destination, out.data() + room);
    EXPECT_EQ(std::string(out.data() + room, 4), "####");
    return {status, std::string(out.data(), destination), static_cast<size_t>(source - input.data())};
}

Coded decode(const std::string& input, size_t room) {
    std::vector<char> out(room + 4, '#');
    const char* source = input.data();
    char* destination = out.data();
    int status = percentDecode(source, input.data() + input.size(), destination, out.data() + room);
    EXPECT_EQ(std::string(out.data() + room, 4), "####");
    return {status, std::string(out.data(), destination), static_cast<size_t>(source - input.data())};
}

TEST(PercentEncode, KeptAndEscapedBytes) {
    std::string kept = "ABCXYZabcxyz0189*-.@_";
    EXPECT_EQ(encode(kept, 100).output, kept);
    // '+' must be escaped because the decoder turns a bare one into a space; a space itself
    // becomes %20. Escapes use upper-case digits.
    const std::pair<std::string, std::string> cases[] = {
        {" ", "%20"},     {"&", "%26"},     {"%", "%25"},     {"+", "%2B"},   {"/", "%2F"},
        {"~", "%7E"},     {"\x7F", "%7F"},  {"\x01", "%01"},  {"\xC3\xA9", "%C3%A9"},
        {std::string(1, '\0'), "%00"},      {"a b&c=d", "a%20b%26c%3Dd"},
        {"!\"#$'(),:;<=>?[\\]^`{|}", "%21%22%23%24%27%28%29%2C%3A%3B%3C%3D%3E%3F%5B%5C%5D%5E%60%7B%7C%7D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        Coded coded = encode(c.first, 100);
        EXPECT_EQ(coded.status, PercentDone);
        EXPECT_EQ(coded.output, c.second);
        EXPECT_EQ(coded.consumed, c.first.size());
    }
}

// Into 3 bytes "a b" gives only "a": two bytes are left and %20 needs three, so the source stops
// at the space. Into 4 bytes the escape fits exactly, but the status is still PercentOutputFull
// because 'b' remains.
TEST(PercentEncode, FullDestinationNeverSplitsAnEscape) {
    const struct {
        std::string input;
        size_t room;
        std::string output;
        size_t consumed;
    } cases[] = {
        {"a b", 0, "", 0},     {"a b", 1, "a", 1},   {"a b", 3, "a", 1},  // the escape needs 3
        {"a b", 4, "a%20", 2}, {"a bc", 4, "a%20", 2}, {"ab", 1, "a", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " into " + std::to_string(c.room));
        Coded coded = encode(c.input, c.room);
        EXPECT_EQ(coded.status, PercentOutputFull);
        EXPECT_EQ(coded.output, c.output);
        EXPECT_EQ(coded.consumed, c.consumed);
    }
}

TEST(PercentCoding, EveryByteRoundTrips) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
    // Three output bytes for each input byte is the worst case, so the destination cannot fill up.
    Coded encoded = encode(all, 3 * all.size());
    EXPECT_EQ(encoded.status, PercentDone);
    EXPECT_EQ(encoded.output.find('+'), std::string::npos);
    // 67 bytes are kept and 189 escaped: 3 * 189 + 67 = 634.
    EXPECT_EQ(encoded.output.size(), 3 * (256 - 26 - 26 - 10 - 5) + 26 + 26 + 10 + 5);
    // The room is exactly the 256 decoded bytes: a destination that fills just as the input ends
    // still counts as done.
    Coded decoded = decode(encoded.output, all.size());
    EXPECT_EQ(decoded.status, PercentDone);
    EXPECT_EQ(decoded.output, all);
}

TEST(PercentDecode, EscapesPlusAndBrokenInput) {
    // A cut escape leaves the source at its '%', so a caller can go on from there once more input
    // has come; a bad one is passed over with all its three bytes. In "%2B+" the decoded '+' stays
    // a '+', and only the literal one becomes a space. Empty input is done even with no room.
    const struct {
        std::string input;
        size_t room;
        int status;
        std::string output;
        size_t consumed;
    } cases[] = {
        {"a+b", 10, PercentDone, "a b", 3},
        {"%41%4a%4A", 10, PercentDone, "AJJ", 9},
        {"%2B+", 10, PercentDone, "+ ", 4},
        {"x%4", 10, PercentCutEscape, "x", 1},  // left at the '%'
        {"x%", 10, PercentCutEscape, "x", 1},
        {"%G1y", 10, PercentBadEscape, "", 3},  // left after the three bytes
        {"%1Gy", 10, PercentBadEscape, "", 3},
        {"ab%41", 2, PercentOutputFull, "ab", 2},  // left at the byte not decoded
        {"", 0, PercentDone, "", 0},
        {"a", 0, PercentOutputFull, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Coded coded = decode(c.input, c.room);
        EXPECT_EQ(coded.status, c.status);
        EXPECT_EQ(coded.output, c.output);
        EXPECT_EQ(coded.consumed, c.consumed);
    }
}

}  // namespace
}  // namespace quorin
