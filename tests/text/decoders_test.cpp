// The decoders: every status of each kind from a table of byte inputs, the UTF-8 primitives, the
// code-page decoders through the system's conversion, and the factory by identifier.
#include "quorin/text/decoders.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quorin/core/heap.h"
#include "quorin/platform/win32.h"
#include "tests/text/codec_support.h"

#if !defined(_WIN32)
#include "quorin/platform/posix/faults.h"
#endif

namespace quorin {
namespace {

using fixtures::decodeStep;
using fixtures::DecodeStep;
using fixtures::hexBytes;
using fixtures::showUnits;

struct DecoderDeleter {
    void operator()(Decoder* decoder) const { destroyStream(decoder); }
};
typedef std::unique_ptr<Decoder, DecoderDeleter> DecoderPtr;

struct StepCase {
    const char* input;  // hex bytes
    size_t room;        // units
    ConvertStatus status;
    size_t consumed;
    std::u16string units;
};

void expectSteps(Decoder& decoder, const std::vector<StepCase>& cases) {
    for (const StepCase& c : cases) {
        SCOPED_TRACE(std::string(decoder.name()) + ": " + c.input + " room " + std::to_string(c.room));
        DecodeStep step = decodeStep(decoder, hexBytes(c.input), c.room);
        EXPECT_EQ(step.status, c.status);
        EXPECT_EQ(step.consumed, c.consumed);
        EXPECT_EQ(showUnits(step.units), showUnits(c.units));
        EXPECT_TRUE(step.guardIntact);
    }
}

const ConvertStatus Done = ConvertStatus::Done;
const ConvertStatus InvalidUnit = ConvertStatus::InvalidUnit;
const ConvertStatus InvalidSequence = ConvertStatus::InvalidSequence;
const ConvertStatus Incomplete = ConvertStatus::Incomplete;
const ConvertStatus OutputFull = ConvertStatus::OutputFull;
const ConvertStatus NotRepresentable = ConvertStatus::NotRepresentable;

// ---- UTF-8 ---------------------------------------------------------------------------------------

TEST(Utf8Decoder, StatusTable) {
    Utf8Decoder decoder;
    expectSteps(decoder, {
        {"", 4, Done, 0, u""},
        {"41 42 43", 8, Done, 3, u"ABC"},
        {"C3 A9", 8, Done, 2, u"\u00E9"},
        {"E2 82 AC", 8, Done, 3, u"\u20AC"},
        {"F0 9F 98 80", 8, Done, 4, u"\U0001F600"},
        {"F4 8F BF BF", 8, Done, 4, u"\U0010FFFF"},
        // The edges of each length's range, and of the surrogates.
        {"C2 80 DF BF", 8, Done, 4, u"\u0080\u07FF"},
        {"E0 A0 80 ED 9F BF EE 80 80", 8, Done, 9, u"\u0800\uD7FF\uE000"},
        {"F0 90 80 80", 8, Done, 4, u"\U00010000"},
        // Overlong forms and encoded surrogates are broken sequences, never a NUL, '/' or a lone
        // surrogate: the input stands after the declared length, in the runs of two- and three-byte
        // characters as well.
        {"C0 80", 8, InvalidSequence, 2, u""},
        {"C1 BF", 8, InvalidSequence, 2, u""},
        {"41 C0 AF", 8, InvalidSequence, 3, u"A"},
        {"C3 A9 C0 AF", 8, InvalidSequence, 4, u"\u00E9"},
        {"E0 80 80", 8, InvalidSequence, 3, u""},
        {"E0 9F BF", 8, InvalidSequence, 3, u""},
        {"E2 82 AC E0 80 AE", 8, InvalidSequence, 6, u"\u20AC"},
        {"F0 8F BF BF", 8, InvalidSequence, 4, u""},
        {"ED A0 80", 8, InvalidSequence, 3, u""},
        {"E2 82 AC ED BF BF", 8, InvalidSequence, 6, u"\u20AC"},
        {"ED A0 BD ED B8 80", 8, InvalidSequence, 3, u""},  // a pair encoded as two surrogates
        // The output full with input left: the UTF-8 step still reports Done.
        {"41 42 43", 2, Done, 2, u"AB"},
        {"C3 A9 41", 1, Done, 2, u"\u00E9"},
        {"41 42", 0, Done, 0, u""},
        // A unit that cannot begin a character.
        {"80", 8, InvalidUnit, 0, u""},
        {"41 BF", 8, InvalidUnit, 1, u"A"},
        {"C3 A9 A9", 8, InvalidUnit, 2, u"\u00E9"},
        {"FE 80", 8, InvalidUnit, 0, u""},
        {"FF", 8, InvalidUnit, 0, u""},
        // Broken sequences: the input stands after the declared length.
        {"C3 41", 8, InvalidSequence, 2, u""},
        {"E2 41 82 42", 8, InvalidSequence, 3, u""},
        {"E2 82 41 42", 8, InvalidSequence, 3, u""},
        {"41 F0 9F 41 80 43", 8, InvalidSequence, 5, u"A"},
        // Cut by the end of the input: the input stays on the lead byte.
        {"E2 82", 8, Incomplete, 0, u""},
        {"41 E2 82", 8, Incomplete, 1, u"A"},
        {"F0 9F 98", 8, Incomplete, 0, u""},
        {"FC 84 80 80 80", 8, Incomplete, 0, u""},
        // Beyond U+10FFFF, including the five- and six-byte forms: broken sequences as well.
        {"F4 90 80 80", 8, InvalidSequence, 4, u""},
        {"41 F7 BF BF BF", 8, InvalidSequence, 5, u"A"},
        {"F8 88 80 80 80", 8, InvalidSequence, 5, u""},
        {"FD BF BF BF BF BF", 8, InvalidSequence, 6, u""},
        // A supplementary character with one unit of room consumes nothing.
        {"F0 9F 98 80", 1, OutputFull, 0, u""},
        {"41 F0 9F 98 80", 2, OutputFull, 1, u"A"},
        // Within a run of supplementary characters each one is checked, and the room for both units.
        {"F0 9F 98 80 F4 90 80 80", 8, InvalidSequence, 8, u"\U0001F600"},
        {"F0 9F 98 80 F0 8F BF BF", 8, InvalidSequence, 8, u"\U0001F600"},
        {"F0 9F 98 80 F0 9F 98 81", 3, OutputFull, 4, u"\U0001F600"},
        {"F0 9F 98 80 F0 9F 98", 8, Incomplete, 4, u"\U0001F600"},
    });
}

TEST(Utf8Decoder, AsciiRunsMeetMultiByteCharactersAtEveryOffset) {
    // The ASCII run is copied several bytes at a time: a non-ASCII byte at any offset of such a
    // block, and a block cut by the room, must come out exactly as the code points say.
    Utf8Decoder decoder;
    for (size_t prefix = 0; prefix < 20; ++prefix) {
        for (uint32_t cp : {0xE9u, 0x20ACu, 0x1F600u}) {
            std::vector<uint32_t> points(prefix, 'a');
            points.push_back(cp);
            points.insert(points.end(), 17, 'z');
            std::u16string expected = fixtures::utf16Of(points);
            std::string bytes = fixtures::utf8Of(points);
            DecodeStep all = decodeStep(decoder, bytes, expected.size() + 3);
            EXPECT_EQ(all.status, Done);
            EXPECT_EQ(all.consumed, bytes.size());
            EXPECT_EQ(all.units, expected) << prefix;
            DecodeStep cut = decodeStep(decoder, std::string(prefix + 9, 'q'), prefix + 3);
            EXPECT_EQ(cut.units, std::u16string(prefix + 3, u'q'));
            EXPECT_TRUE(cut.guardIntact);
        }
    }
}

TEST(Utf8Decoder, AgreesWithAnIndependentEncoderOnRandomText) {
    std::mt19937 random(20240611);
    Utf8Decoder decoder;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint32_t> points;
        size_t length = random() % 64;
        for (size_t i = 0; i < length; ++i) {
            switch (random() % 4) {
            case 0: points.push_back(random() % 0x80); break;
            case 1: points.push_back(0x80 + random() % 0x780); break;
            case 2: {
                uint32_t point = 0x800 + random() % 0xF000;  // no surrogates
                points.push_back(point < 0xD800 ? point : point + 0x800);
                break;
            }
            default: points.push_back(0x10000 + random() % 0x100000); break;
            }
        }
        std::u16string expected = fixtures::utf16Of(points);
        DecodeStep step = decodeStep(decoder, fixtures::utf8Of(points), expected.size());
        EXPECT_EQ(step.status, Done);
        EXPECT_EQ(step.units, expected);
    }
}

TEST(Utf8Primitives, DecodeSequenceFromItsLeadByte) {
    struct Case {
        const char* bytes;  // the lead byte first
        ConvertStatus status;
        size_t after;       // position after the step, counted from the lead byte
        uint32_t codePoint;
    } cases[] = {
        {"41", Done, 1, 0x41},  // a direct caller's lead below 0x80 is its own code point
        {"C3 A9", Done, 2, 0xE9},
        {"DF BF", Done, 2, 0x7FF},
        {"EF BF BF", Done, 3, 0xFFFF},
        {"F4 8F BF BF", Done, 4, 0x10FFFF},
        {"F7 BF BF BF", InvalidSequence, 4, 0},  // beyond U+10FFFF
        {"FB BF BF BF BF", InvalidSequence, 5, 0},
        {"FD BF BF BF BF BF", InvalidSequence, 6, 0},
        {"C0 80", InvalidSequence, 2, 0},  // overlong
        {"ED A0 80", InvalidSequence, 3, 0},  // a surrogate
        {"C3 A9 A9", Done, 2, 0xE9},  // continuation bytes beyond the declared length stay
        {"A9", InvalidUnit, 0, 0},
        {"FE", InvalidUnit, 0, 0},
        {"E2 82", Incomplete, 0, 0},
        {"E2 41 82", InvalidSequence, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string bytes = hexBytes(c.bytes);
        const u8* lead = reinterpret_cast<const u8*>(bytes.data());
        const u8* pos = lead + 1;
        uint32_t codePoint = 0;
        EXPECT_EQ(decodeUtf8Sequence(lead[0], pos, lead + bytes.size(), codePoint), c.status);
        EXPECT_EQ(static_cast<size_t>(pos - lead), c.after);
        if (c.status == Done) EXPECT_EQ(codePoint, c.codePoint);
    }
}

TEST(Utf8Primitives, PutSurrogatePair) {
    struct Case {
        uint32_t codePoint;
        size_t room;
        ConvertStatus status;
        std::u16string units;
    } cases[] = {
        {0x10000, 2, Done, u"\xD800\xDC00"},
        {0x1F600, 3, Done, u"\xD83D\xDE00"},
        {0x10FFFF, 2, Done, u"\xDBFF\xDFFF"},
        {0x10000, 1, OutputFull, u""},
        {0xFFFF, 2, NotRepresentable, u""},
        {0x110000, 2, NotRepresentable, u""},
    };
    for (const Case& c : cases) {
        char16_t out[4] = {0, 0, 0, 0};
        char16_t* pos = out;
        EXPECT_EQ(putSurrogatePair(c.codePoint, pos, out + c.room), c.status) << c.codePoint;
        EXPECT_EQ(std::u16string(out, pos), c.units) << c.codePoint;
    }
}

// ---- UTF-16, ISO-8859-1 ----------------------------------------------------------------------------

TEST(Utf16Decoders, StatusTables) {
    Utf16BeDecoder big;
    expectSteps(big, {
        {"00 41 D8 3D DE 00", 8, Done, 6, u"\x0041\xD83D\xDE00"},
        {"DE 00 FE FF", 8, Done, 4, u"\xDE00\xFEFF"},  // lone surrogates and marks are data
        {"00 41 00", 8, Incomplete, 2, u"A"},
        {"00", 8, Incomplete, 0, u""},
        {"00 41 00 42", 1, OutputFull, 2, u"A"},
        {"00 41 00 42 00", 1, OutputFull, 2, u"A"},
        {"00 41 00 42", 2, Done, 4, u"AB"},
    });
    Utf16LeDecoder little;
    expectSteps(little, {
        {"41 00", 8, Done, 2, u"A"},
        {"41 00 3D D8 00 DE", 8, Done, 6, u"\x0041\xD83D\xDE00"},
        {"41 00 42", 8, Incomplete, 2, u"A"},
        {"41 00 42 00", 1, OutputFull, 2, u"A"},
    });
}

TEST(Latin1Decoder, EveryByteIsItsUnit) {
    Latin1Decoder decoder;
    expectSteps(decoder, {
        {"E9", 8, Done, 1, u"\u00E9"},
        {"00 7F 80 FF", 8, Done, 4, std::u16string({0, 0x7F, 0x80, 0xFF})},
        {"41 42 43", 2, OutputFull, 2, u"AB"},
        {"41", 0, OutputFull, 0, u""},
    });
}

// ---- Code pages ------------------------------------------------------------------------------------

TEST(CodePageDecoder, ShiftJisLeadBytesAndSplitCharacters) {
    ASSERT_TRUE(IsValidCodePage(932));
    CodePageDecoder decoder(932);
    EXPECT_STREQ(decoder.name(), "CP-932");
    EXPECT_EQ(decoder.flags, 0u);
    EXPECT_TRUE(decoder.isLeadByte(0x82));
    EXPECT_TRUE(decoder.isLeadByte(0xE0));
    EXPECT_FALSE(decoder.isLeadByte(0x41));
    EXPECT_FALSE(decoder.isLeadByte(0xA1));  // half-width katakana: one byte
    expectSteps(decoder, {
        {"82 A0", 8, Done, 2, u"\u3042"},
        {"41 82 A0 B1", 8, Done, 4, u"A\u3042\uFF71"},
        {"41 82", 8, Incomplete, 1, u"A"},
        {"82", 8, Incomplete, 0, u""},
        {"41 82 A0", 1, OutputFull, 1, u"A"},
        {"41", 0, OutputFull, 0, u""},
        // Room runs out before a lead byte that also ends the input: no room wins.
        {"41 82", 1, OutputFull, 1, u"A"},
    });
}

TEST(CodePageDecoder, Windows1252) {
    CodePageDecoder decoder(1252);
    EXPECT_STREQ(decoder.name(), "CP-1252");
    for (int b = 0; b < 256; ++b) EXPECT_FALSE(decoder.isLeadByte(static_cast<u8>(b))) << b;
    expectSteps(decoder, {
        {"80 41 E9", 8, Done, 3, u"\u20AC\u0041\u00E9"},
        {"41 42 43", 2, OutputFull, 2, u"AB"},
    });
}

TEST(CodePageDecoder, CodePage65001IsUtf8WithItsStatuses) {
    // Code page 65001 declares no lead bytes: scanned byte by byte, a character cut between two
    // reads or a broken sequence would come out as U+FFFD without a word. It decodes as UTF-8.
    ASSERT_TRUE(IsValidCodePage(65001));
    CodePageDecoder decoder(65001);
    EXPECT_STREQ(decoder.name(), "CP-65001");
    expectSteps(decoder, {
        {"C3 A9 41", 8, Done, 3, u"\u00E9A"},
        {"F0 9F 98 80", 4, Done, 4, u"\U0001F600"},
        {"41 E2 82", 8, Incomplete, 1, u"A"},
        {"C0 AF", 8, InvalidSequence, 2, u""},
        {"ED A0 80", 8, InvalidSequence, 3, u""},
        {"F4 90 80 80", 8, InvalidSequence, 4, u""},
        {"80", 8, InvalidUnit, 0, u""},
    });
}

// ---- Factory ---------------------------------------------------------------------------------------

TEST(DecoderForId, MakesTheDecoderOfEachId) {
    auto codePageName = [](UINT cp) { return "CP-" + std::to_string(cp); };
    struct Case {
        EncodingId id;
        std::string name;
    } cases[] = {
        {EncodingUtf8, "UTF-8"},
        {EncodingUtf16Be, "UTF-16-BE"},
        {EncodingUtf16Le, "UTF-16-LE"},
        {EncodingLatin1, "ISO-8859-1"},
        {EncodingAscii, "ISO-8859-1"},
        {EncodingAnsi, codePageName(GetACP())},
        {EncodingFileApis, codePageName(AreFileApisANSI() ? GetACP() : GetOEMCP())},
        {1252, "CP-1252"},
        {932, "CP-932"},
    };
    for (const Case& c : cases) {
        DecoderPtr decoder(decoderForId(c.id));
        ASSERT_NE(decoder, nullptr) << c.id;
        EXPECT_EQ(decoder->name(), c.name);
    }
    // Ids 4 and 5 both decode 0xE9 to U+00E9.
    for (EncodingId id : {EncodingLatin1, EncodingAscii}) {
        DecoderPtr decoder(decoderForId(id));
        EXPECT_EQ(decodeStep(*decoder, "\xE9", 2).units, u"\u00E9");
    }
}

TEST(DecoderForId, NamesNoDecoderForNoneAndForRejectedCodePages) {
    EXPECT_EQ(decoderForId(EncodingNone), nullptr);
    ASSERT_FALSE(IsValidCodePage(12345));
    EXPECT_EQ(decoderForId(12345), nullptr);
    EXPECT_EQ(decoderForId(0xFFFFFFFFu), nullptr);
}

#if !defined(_WIN32)
TEST(DecoderForId, GivesNullWhenMemoryRunsOutAndAllocatesNothingForARejectedCodePage) {
    const EncodingId ids[] = {EncodingUtf8, EncodingUtf16Le, EncodingAscii, EncodingAnsi, 932};
    for (EncodingId id : ids) {
        posix::injectFault(posix::FaultPoint::HeapAlloc, ERROR_NOT_ENOUGH_MEMORY, 0, 1);
        EXPECT_EQ(decoderForId(id), nullptr) << id;
        posix::clearFaults();
    }
    // The armed fault is still there after the rejected code page: nothing asked the heap.
    posix::injectFault(posix::FaultPoint::HeapAlloc, ERROR_NOT_ENOUGH_MEMORY, 0, 1);
    EXPECT_EQ(decoderForId(12345), nullptr);
    void* probe = memAlloc(16);
    posix::clearFaults();
    EXPECT_EQ(probe, nullptr);
    memFree(probe);
}
#endif

}  // namespace
}  // namespace quorin
