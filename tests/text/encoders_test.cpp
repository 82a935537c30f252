// The encoders: every status of each kind from a table of UTF-16 inputs, the UTF-8 primitives, the
// code-page reverse tables and their cache, and the factory by identifier.
#include "quorin/text/encoders.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quorin/core/heap.h"
#include "quorin/platform/win32.h"
#include "tests/text/codec_support.h"
#include "quorin/text/code_page_cache.h"

#if !defined(_WIN32)
#include "quorin/platform/posix/faults.h"
#endif

namespace quorin {
namespace {

using fixtures::encodeStep;
using fixtures::EncodeStep;
using fixtures::hexBytes;
using fixtures::showBytes;

// Checks the encoders one step at a time: a UTF-16 input and a byte limit go in, and the status,
// the units consumed and the bytes written are compared with a table row. Encoders are either
// built on the stack or made by encoderForId, and then the deleter here hands them to
// destroyStream. The code-page tests also look into the encoder's table, which encoders of one
// code page share through a cache and hold by reference count. The last test closes the circle by
// decoding what each encoder wrote.
struct EncoderDeleter {
    void operator()(Encoder* encoder) const { destroyStream(encoder); }
};
typedef std::unique_ptr<Encoder, EncoderDeleter> EncoderPtr;

const ConvertStatus Done = ConvertStatus::Done;
const ConvertStatus InvalidUnit = ConvertStatus::InvalidUnit;
const ConvertStatus InvalidSequence = ConvertStatus::InvalidSequence;
const ConvertStatus Incomplete = ConvertStatus::Incomplete;
const ConvertStatus OutputFull = ConvertStatus::OutputFull;
const ConvertStatus NotRepresentable = ConvertStatus::NotRepresentable;

// One encoding step and its result. The consumed count is in UTF-16 units, not characters, so
// U+1F600 counts as 2, while room counts output bytes. A step that stops early still lists the
// bytes written before the stop.
struct StepCase {
    std::u16string input;
    size_t room;  // bytes
    ConvertStatus status;
    size_t consumed;
    const char* bytes;  // hex
};

// Runs all rows through the same encoder object, so a row that ends in Incomplete or an error must
// leave nothing behind that changes the next row. The checks do not abort, so one bad row does not
// hide the others.
void expectSteps(Encoder& encoder, const std::vector<StepCase>& cases) {
    for (const StepCase& c : cases) {
        SCOPED_TRACE(std::string(encoder.name()) + ": " + fixtures::showUnits(c.input) + " room " +
                     std::to_string(c.room));
        EncodeStep step = encodeStep(encoder, c.input, c.room);
        EXPECT_EQ(step.status, c.status);
        EXPECT_EQ(step.consumed, c.consumed);
        EXPECT_EQ(showBytes(step.bytes), showBytes(hexBytes(c.bytes)));
        EXPECT_TRUE(step.guardIntact);
    }
}

// ---- UTF-8 ---------------------------------------------------------------------------------------

TEST(Utf8Encoder, StatusTable) {
    Utf8Encoder encoder;
    // Incomplete leaves the high surrogate unread, so AB followed by D83D consumes 2 of its 3
    // units and the caller can offer the surrogate again with more text. InvalidSequence consumes
    // both units, even when the second is a good 'A'. A lone low surrogate is InvalidUnit and is
    // not consumed. Some literals are split in two because a hex escape would otherwise take the
    // following 'A' or 'B' as another digit.
    expectSteps(encoder, {
        {u"", 4, Done, 0, ""},
        {u"AB", 4, Done, 2, "41 42"},
        {u"\u00E9", 4, Done, 1, "C3 A9"},
        {u"\u0800", 4, Done, 1, "E0 A0 80"},
        {u"\u0E01", 4, Done, 1, "E0 B8 81"},
        {u"\U0001F600", 4, Done, 2, "F0 9F 98 80"},
        {u"\U0010FFFF", 4, Done, 2, "F4 8F BF BF"},
        {std::u16string(1, 0), 4, Done, 1, "00"},
        // Lone and broken surrogates.
        {u"\xDC00", 4, InvalidUnit, 0, ""},
        {u"A\xDC00" u"B", 4, InvalidUnit, 1, "41"},
        {u"\xD83D", 4, Incomplete, 0, ""},
        {u"AB\xD83D", 4, Incomplete, 2, "41 42"},
        {u"\xD83D" u"A", 4, InvalidSequence, 2, ""},
        {u"\xD83D\xD83D", 4, InvalidSequence, 2, ""},
        // No room: the input stays on the character that does not fit.
        {u"\u20AC", 2, OutputFull, 0, ""},
        {u"ABC", 2, OutputFull, 2, "41 42"},
        {u"A\u00E9", 2, OutputFull, 1, "41"},
        {u"\U0001F600", 3, OutputFull, 0, ""},
        {u"A", 0, OutputFull, 0, ""},
    });
}

// The prefix of 0 to 11 letters puts the first non-ASCII character at a different offset each
// time, and the nine letters after it make the encoder go back to plain ASCII. An encoder that
// copies ASCII in blocks must therefore leave and re-enter its fast path at each of these
// positions.
TEST(Utf8Encoder, AsciiRunsMeetOtherCharactersAtEveryOffset) {
    Utf8Encoder encoder;
    for (size_t prefix = 0; prefix < 12; ++prefix) {
        for (uint32_t cp : {0xE9u, 0x20ACu, 0x1F600u}) {
            std::vector<uint32_t> points(prefix, 'a');
            points.push_back(cp);
            points.insert(points.end(), 9, 'z');
            std::string expected = fixtures::utf8Of(points);
            // The room is exactly the expected size, so an encoder that asks for spare bytes
            // before the last character would report OutputFull here.
            EncodeStep all = encodeStep(encoder, fixtures::utf16Of(points), expected.size());
            EXPECT_EQ(all.status, Done);
            EXPECT_EQ(showBytes(all.bytes), showBytes(expected)) << prefix;
            // The input is always six units longer than the room: prefix 0 gives 9 units for 3
            // bytes, prefix 11 gives 20 units for 14 bytes. The run has to stop at the exact byte,
            // not at a block boundary before or after it.
            EncodeStep cut = encodeStep(encoder, std::u16string(prefix + 9, u'q'), prefix + 3);
            EXPECT_EQ(cut.status, OutputFull);
            EXPECT_EQ(cut.bytes, std::string(prefix + 3, 'q'));
            EXPECT_TRUE(cut.guardIntact);
        }
    }
}

TEST(Utf8Encoder, AgreesWithAnIndependentEncoderOnRandomText) {
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    Utf8Encoder encoder;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint32_t> points;
        size_t length = random() % 64;
        for (size_t i = 0; i < length; ++i) {
            uint32_t cp;
            // Each case yields code points of one UTF-8 length, from one byte to four, so short
            // and long forms are equally likely. The upper ends are exact: 0x80 + 0x77F is 0x7FF,
            // 0x800 + 0xF7FF is 0xFFFF, and 0x10000 + 0xFFFFF is 0x10FFFF.
            switch (random() % 4) {
            case 0: cp = random() % 0x80; break;
            case 1: cp = 0x80 + random() % 0x780; break;
            case 2: cp = 0x800 + random() % 0xF800; break;
            default: cp = 0x10000 + random() % 0x100000; break;
            }
            // The three-byte case can hit the surrogate range, which is not a character and would
            // stop the encoder with an error. U+FFFD replaces it and also takes three bytes.
            if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
            points.push_back(cp);
        }
        std::string expected = fixtures::utf8Of(points);
        EncodeStep step = encodeStep(encoder, fixtures::utf16Of(points), expected.size());
        EXPECT_EQ(step.status, Done);
        EXPECT_EQ(step.bytes, expected);
    }
}

// The primitive goes past the Unicode limit and accepts values of up to 31 bits in as many as six
// bytes. F7 BF BF BF carries 3 + 18 = 21 bits, so 0x1FFFFF is the last four-byte value and
// 0x200000 the first that needs five. 0x80000000 needs a 32nd bit and is refused however much room
// there is.
TEST(Utf8Primitives, EncodeSequenceByRange) {
    struct Case {
        uint32_t codePoint;
        size_t room;
        ConvertStatus status;
        const char* bytes;
    } cases[] = {
        {0x7F, 1, Done, "7F"},
        {0x80, 2, Done, "C2 80"},
        {0x7FF, 2, Done, "DF BF"},
        {0xFFFF, 3, Done, "EF BF BF"},
        {0x10FFFF, 4, Done, "F4 8F BF BF"},
        {0x1FFFFF, 4, Done, "F7 BF BF BF"},
        {0x200000, 5, Done, "F8 88 80 80 80"},
        {0x7FFFFFFF, 6, Done, "FD BF BF BF BF BF"},
        {0x80000000, 8, NotRepresentable, ""},
        {0x20AC, 2, OutputFull, ""},
        {0x41, 0, OutputFull, ""},
    };
    for (const Case& c : cases) {
        // The filler 0xFE occurs in none of the expected sequences, so a stray write past the room
        // shows up as a changed byte.
        std::vector<u8> out(8, 0xFE);
        u8* pos = out.data();
        EXPECT_EQ(encodeUtf8Sequence(c.codePoint, pos, out.data() + c.room), c.status) << c.codePoint;
        // The length comes from how far the call moved pos. For the failing rows the expected text
        // is empty, so pos must not have moved.
        std::string written(reinterpret_cast<char*>(out.data()), pos - out.data());
        EXPECT_EQ(showBytes(written), showBytes(hexBytes(c.bytes))) << c.codePoint;
        // With a room of 8 there is no byte after the limit inside the buffer, so that row has no
        // guard to read.
        if (c.room < out.size()) EXPECT_EQ(out[c.room], 0xFE) << c.codePoint;
    }
}

TEST(Utf8Primitives, CombineSurrogates) {
    struct Case {
        std::u16string units;  // the surrogate taken, then what follows
        ConvertStatus status;
        size_t after;          // counted from the surrogate taken
        uint32_t codePoint;
    } cases[] = {
        {u"\xD83D\xDE00", Done, 2, 0x1F600},
        {u"\xD800\xDC00", Done, 2, 0x10000},
        {u"\xDBFF\xDFFF" u"A", Done, 2, 0x10FFFF},
        {u"\xDC00\xDC00", InvalidUnit, 0, 0},
        {u"\xD83D", Incomplete, 0, 0},
        {u"\xD83D" u"A", InvalidSequence, 2, 0},
    };
    for (const Case& c : cases) {
        // The caller has already taken the first unit, so pos starts one past it. An expected
        // position of 0 therefore means that the call steps back over the surrogate, as for
        // InvalidUnit and Incomplete, while 2 means that it moves past the second unit.
        const char16_t* pos = c.units.data() + 1;
        uint32_t codePoint = 0;
        EXPECT_EQ(combineSurrogates(c.units[0], pos, c.units.data() + c.units.size(), codePoint),
                  c.status);
        EXPECT_EQ(static_cast<size_t>(pos - c.units.data()), c.after);
        // The code point counts only on success; the zeros in the failing rows are fillers. For
        // D83D DE00 the value is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c.status == Done) EXPECT_EQ(codePoint, c.codePoint);
    }
}

// ---- UTF-16, single-byte -----------------------------------------------------------------------------

TEST(Utf16Encoders, StatusTables) {
    // Each unit is written whole or not at all: a room of 3 takes one unit and leaves the third
    // byte unused. No pairing is checked, so unlike UTF-8 these encoders do not fail on a lone
    // surrogate.
    Utf16BeEncoder big;
    expectSteps(big, {
        {u"A", 4, Done, 1, "00 41"},
        {u"\xD83D\xDE00\xDC00", 6, Done, 3, "D8 3D DE 00 DC 00"},  // surrogates copied as they are
        {u"AB", 3, OutputFull, 1, "00 41"},
        {u"A", 1, OutputFull, 0, ""},
    });
    Utf16LeEncoder little;
    expectSteps(little, {
        {u"A", 4, Done, 1, "41 00"},
        {u"\u20AC\xD83D", 4, Done, 2, "AC 20 3D D8"},
        {u"ABC", 5, OutputFull, 2, "41 00 42 00"},
    });
}

TEST(SingleByteEncoder, LimitsOfAsciiAndLatin1) {
    // The constructor argument is the highest unit accepted, and the name follows from it: 0x7F
    // gives US-ASCII and 0xFF gives ISO-8859-1.
    SingleByteEncoder ascii(0x7F);
    EXPECT_STREQ(ascii.name(), "US-ASCII");
    expectSteps(ascii, {
        {u"a\u007F", 4, Done, 2, "61 7F"},
        {u"a\u00E9b", 4, NotRepresentable, 1, "61"},
        {u"abc", 2, OutputFull, 2, "61 62"},
        {u"a\u00E9bc", 2, NotRepresentable, 1, "61"},  // a unit that stops the step comes first
    });
    SingleByteEncoder latin1(0xFF);
    EXPECT_STREQ(latin1.name(), "ISO-8859-1");
    expectSteps(latin1, {
        {u"\u00E9\u00FF", 4, Done, 2, "E9 FF"},
        {u"\u00E9\u0100", 4, NotRepresentable, 1, "E9"},
        {u"\xD83D\xDE00", 4, NotRepresentable, 0, ""},
    });
}

// ---- Code pages --------------------------------------------------------------------------------------

TEST(CodePageEncoder, Windows1252TakesOnlyExactMappings) {
    EncoderPtr encoder(encoderForId(1252));
    ASSERT_NE(encoder, nullptr);
    EXPECT_STREQ(encoder->name(), "CP-1252");
    expectSteps(*encoder, {
        {u"\u20AC", 4, Done, 1, "80"},
        {u"A\u00E9\u0178", 4, Done, 3, "41 E9 9F"},
        {std::u16string(1, 0), 4, NotRepresentable, 0, ""},  // U+0000 maps to a zero byte
        {u"A\u0100", 4, NotRepresentable, 1, "41"},  // best fit would give 'A': not taken
        {u"A\u4E00", 4, NotRepresentable, 1, "41"},  // a row with nothing mapped
        {u"AB", 1, OutputFull, 1, "41"},
        {u"\u4E00", 0, NotRepresentable, 0, ""},     // an unmapped row is reported before the room
    });
}

TEST(CodePageEncoder, ShiftJisWritesOneOrTwoBytes) {
    EncoderPtr encoder(encoderForId(932));
    ASSERT_NE(encoder, nullptr);
    EXPECT_STREQ(encoder->name(), "CP-932");
    // U+3042 takes two bytes and U+FF71 only one. With a room of 2, 'A' leaves a single byte, so
    // the step stops before U+3042 and does not write half of it.
    expectSteps(*encoder, {
        {u"A\u3042\uFF71", 8, Done, 3, "41 82 A0 B1"},
        {u"A\u3042", 2, OutputFull, 1, "41"},
        {u"\u00E9", 8, NotRepresentable, 0, ""},
    });
}

TEST(CodePageTable, ReverseTableOfShiftJis) {
    EncoderPtr encoder(encoderForId(932));
    ASSERT_NE(encoder, nullptr);
    // The cast holds because id 932 yields a CodePageEncoder. The table is only borrowed from the
    // encoder, which must outlive this reference.
    const CodePageTable& table = *static_cast<CodePageEncoder&>(*encoder).table;
    EXPECT_EQ(table.codePage, 932u);
    EXPECT_EQ(table.bytesPerCharacter, 2u);
    EXPECT_STREQ(table.nameText, "CP-932");
    // A block covers the 256 units that share a high byte, with two bytes for each unit, which
    // makes 512 bytes a block.
    EXPECT_EQ(table.storageBytes, table.blocksInUse * 256 * 2);  // shrunk to the blocks in use
    ASSERT_NE(table.entry(u'\u3042'), nullptr);
    EXPECT_EQ(table.entry(u'\u3042')[0], 0x82);
    EXPECT_EQ(table.entry(u'\u3042')[1], 0xA0);
    EXPECT_EQ(table.entry(u'A')[1], 0);  // one byte, followed by 0
    // 'A' and U+00E9 lie in the same row, which therefore has a block. The null shows that entry
    // also rejects a single unmapped unit inside a row that is in use.
    EXPECT_EQ(table.entry(u'\u00E9'), nullptr);
    EXPECT_EQ(table.rowIndex[0xD8], CodePageTable::NoBlock);  // no surrogate is mapped
}

TEST(CodePageTable, EmptyWhenTheSystemHasNoInformationForTheCodePage) {
    ASSERT_FALSE(IsValidCodePage(12345));
    CodePageTable* table = CodePageTable::build(12345);
    // An unknown code page gives a table without blocks, not null; null is kept for other outcomes
    // such as the factory's answer for the same id.
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->blocksInUse, 0u);
    EXPECT_STREQ(table->nameText, "CP-12345");
    // The encoder has to be built before the release below. The other way round, the count would
    // reach zero before the encoder took its share.
    CodePageEncoder encoder(table);  // takes a reference
    table->release();                // the builder's
    EXPECT_EQ(encodeStep(encoder, u"A", 4).status, NotRepresentable);
}

TEST(CodePageCache, EncodersOfOneCodePageShareOneTable) {
    EncoderPtr first(encoderForId(1252));
    ASSERT_NE(first, nullptr);
    CodePageTable* table = static_cast<CodePageEncoder&>(*first).table;
    // The count is taken as a baseline because other holders may exist. The checks below rely only
    // on the change: one more while the second encoder lives, and back to the start once its scope
    // ends.
    u32 references = table->references;
    EXPECT_GE(references, 2u);  // the cache's and this encoder's
    {
        EncoderPtr second(encoderForId(1252));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(static_cast<CodePageEncoder&>(*second).table, table);
        EXPECT_EQ(table->references, references + 1);
    }
    EXPECT_EQ(table->references, references);
    EncoderPtr ansi(encoderForId(EncodingAnsi));
    ASSERT_NE(ansi, nullptr);
    // The ANSI id stands for the system's active code page, so the tables are the same only where
    // that page is 1252.
    if (GetACP() == 1252) EXPECT_EQ(static_cast<CodePageEncoder&>(*ansi).table, table);
}

#if !defined(_WIN32)
TEST(CodePageCache, AFailedAllocationGivesNullAndKeepsTheCacheUsable) {
    // Code page 850 is built here for the first time; every allocation of the way is made to fail
    // once in turn, until one pass needs no more than the allocations it got.
    for (unsigned passing = 0;; ++passing) {
        // The number of allocations let through grows by one with each pass: pass 0 fails the
        // first allocation, pass 1 the second, and so on.
        posix::injectFault(posix::FaultPoint::HeapAlloc, ERROR_NOT_ENOUGH_MEMORY, passing, 1);
        Encoder* encoder = encoderForId(850);
        // The fault is cleared before anything else allocates. In the pass that succeeds it was
        // never reached and would otherwise hit a later, unrelated allocation.
        posix::clearFaults();
        if (encoder) {
            EXPECT_STREQ(encoder->name(), "CP-850");
            destroyStream(encoder);
            break;
        }
        // Bounds the loop, which would run forever if the encoder stayed null whatever was let
        // through.
        ASSERT_LT(passing, 40u);
    }
    // After all the failed attempts the cache must still hand out a complete table, which encoding
    // one character confirms.
    EncoderPtr again(encoderForId(850));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(encodeStep(*again, u"\u00E9", 4).bytes, "\x82");
}
#endif

// ---- Factory ---------------------------------------------------------------------------------------

TEST(EncoderForId, MakesTheEncoderOfEachId) {
    // The names for the ANSI and file-API ids are computed when the test runs, because they depend
    // on the system's settings. An active code page of 1252 gives CP-1252 for the first.
    struct Case {
        EncodingId id;
        std::string name;
    } cases[] = {
        {EncodingUtf8, "UTF-8"},
        {EncodingUtf16Be, "UTF-16-BE"},
        {EncodingUtf16Le, "UTF-16-LE"},
        {EncodingLatin1, "ISO-8859-1"},
        {EncodingAscii, "US-ASCII"},
        {EncodingAnsi, "CP-" + std::to_string(GetACP())},
        {EncodingFileApis, "CP-" + std::to_string(AreFileApisANSI() ? GetACP() : GetOEMCP())},
        {1252, "CP-1252"},
    };
    for (const Case& c : cases) {
        EncoderPtr encoder(encoderForId(c.id));
        ASSERT_NE(encoder, nullptr) << c.id;
        EXPECT_EQ(encoder->name(), c.name);
    }
    EXPECT_EQ(encoderForId(EncodingNone), nullptr);
    // The factory refuses an unknown code page with null, although CodePageTable::build makes an
    // empty table for the same number.
    EXPECT_EQ(encoderForId(12345), nullptr);
}

// ---- Round trips -------------------------------------------------------------------------------------

TEST(Codecs, RoundTripEveryRepresentableUnit) {
    // What an encoder writes, the decoder of the same id reads back.
    const EncodingId ids[] = {EncodingUtf16Be, EncodingUtf16Le, EncodingLatin1, EncodingAscii, 1252, 932};
    for (EncodingId id : ids) {
        EncoderPtr encoder(encoderForId(id));
        Decoder* decoder = decoderForId(id);
        ASSERT_TRUE(encoder && decoder) << id;
        size_t mapped = 0;
        // Goes through the single units after U+0000. For the UTF-16 ids this includes lone
        // surrogates, which have to come back unchanged as well.
        for (u32 unit = 1; unit < 0x10000; ++unit) {
            std::u16string text(1, static_cast<char16_t>(unit));
            EncodeStep encoded = encodeStep(*encoder, text, 4);
            if (encoded.status == NotRepresentable) continue;
            ASSERT_EQ(encoded.status, Done) << id << " " << unit;
            fixtures::DecodeStep decoded = fixtures::decodeStep(*decoder, encoded.bytes, 2);
            ASSERT_EQ(decoded.status, Done) << id << " " << unit;
            ASSERT_EQ(decoded.units, text) << id << " " << unit;
            ++mapped;
        }
        // Units that cannot be encoded are skipped above, so without a minimum an encoder that
        // refused everything would pass. ASCII has 1 to 0x7F, which is 127 units, and Latin-1 has
        // 1 to 0xFF, which is 255.
        EXPECT_GE(mapped, id == EncodingAscii ? 127u : 255u) << id;
        destroyStream(decoder);
    }
}

}  // namespace
}  // namespace quorin
