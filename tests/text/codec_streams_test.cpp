// The codec text streams: DecodingTextSource over scripted byte sources (split characters, every
// error, a byte never lost, random bytes under every encoding) and EncodingTextSink over recording
// sinks (staging, dropped and refused characters), their codec swaps and who releases what.
#include "quorin/text/decoding_text_source.h"
#include "quorin/text/encoding_text_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quorin/core/memory_stream.h"
#include "quorin/errors/message_codes.h"
#include "quorin/errors/sync_error.h"
#include "tests/core/scripted_streams.h"
#include "tests/text/codec_support.h"

#if !defined(_WIN32)
#include "quorin/platform/posix/faults.h"
#endif

namespace quorin {
namespace {

using fixtures::hexBytes;
using fixtures::RecordingByteSink;
using fixtures::ScriptedByteSource;
using fixtures::showUnits;

// U+1F600 lies beyond the 16-bit range: two units in UTF-16 (D83D DE00) and four bytes in UTF-8
// (F0 9F 98 80), which makes it the character that a short count or a split piece can cut in the
// tests below.
const std::u16string kSmile = u"\U0001F600";

// Reads `source` to its end with reads of `count` units.
std::u16string readAll(TextSource& source, u32 count) {
    // `count` must not be 0 here: a read of zero units also returns 0, which the loop would take
    // for the end of the text.
    std::u16string text;
    // The one unit beyond `count` holds a guard value that is checked after each read, so a source
    // that writes past the room it was given is noticed even when it returns a correct number.
    std::vector<char16_t> buffer(count + 1, fixtures::GuardUnit);
    // The bound turns a source that never returns 0 into a failed test instead of a hang.
    for (int reads = 0; reads < 100000; ++reads) {
        u32 n = source.read(buffer.data(), count);
        EXPECT_LE(n, count);
        EXPECT_EQ(buffer[count], fixtures::GuardUnit);
        if (n == 0) return text;
        text.append(buffer.data(), n);
    }
    ADD_FAILURE() << "the source never ended";
    return text;
}

// The code and text of the SyncError that `action` raises (code 0 when it raises nothing).
template <typename Action>
SyncError raised(Action action) {
    // Code 0 with an empty message stands for "nothing raised". Only a SyncError is caught; an
    // exception of another type passes through to the test framework and fails the test there.
    SyncError none = {0, {0}};
    try {
        action();
    } catch (const SyncError& error) {
        return error;
    }
    return none;
}

// ---- DecodingTextSource ------------------------------------------------------------------------------

TEST(DecodingTextSource, DecodesAcrossPieces) {
    // Eleven bytes in characters of one, two, three, four and one bytes. Split 2 cuts the é,
    // splits 4 and 5 cut the euro sign, splits 7 to 9 cut the four-byte character, and the others
    // fall between characters.
    std::string bytes = "h\xC3\xA9\xE2\x82\xAC" "\xF0\x9F\x98\x80" "z";
    std::u16string expected = u"h\u00E9\u20AC" + kSmile + u"z";
    // Every split of the bytes into two pieces, read with every small count and a large one.
    for (size_t split = 1; split < bytes.size(); ++split) {
        // The counts start at 2 because a surrogate pair cannot be delivered into one unit; with a
        // count of 1 the read raises instead.
        for (u32 count : {2u, 3u, 4u, 5u, 6u, 7u, 64u, 4096u}) {
            SCOPED_TRACE("split " + std::to_string(split) + " count " + std::to_string(count));
            ScriptedByteSource inner({bytes.substr(0, split), bytes.substr(split)});
            DecodingTextSource source(&inner, EncodingUtf8, keepStream);
            EXPECT_EQ(showUnits(readAll(source, count)), showUnits(expected));
        }
    }
}

TEST(DecodingTextSource, KeepsTheByteAfterACharacterCompletedByASecondRead) {
    // The inner source delivers the four-byte sequence F0 9F 98 80 cut after its third byte. Read
    // with a count of 5, the first read holds 'a' and the three bytes; the read that completes the
    // character must not take more bytes than the two units of the character leave room for, or a
    // byte of "cde" would be read from the inner source and dropped.
    ScriptedByteSource inner({"a\xF0\x9F\x98", "\x80" "cde"});
    DecodingTextSource source(&inner, EncodingUtf8, keepStream);
    char16_t buffer[5];
    // This read returns three units: 'a', then the pair, whose last byte 80 comes from a second
    // request to the inner source within the same call. The "cde" that shares a piece with that
    // byte has to stay behind for the next read.
    u32 first = source.read(buffer, 5);
    EXPECT_EQ(showUnits(std::u16string(buffer, first)), showUnits(u"a" + kSmile));
    EXPECT_EQ(showUnits(readAll(source, 5)), showUnits(u"cde"));
    // Asked: the first read for count - 1 bytes, then one byte to complete the character.
    ASSERT_GE(inner.asked.size(), 2u);
    EXPECT_EQ(inner.asked[0], 4u);
    EXPECT_EQ(inner.asked[1], 1u);
}

TEST(DecodingTextSource, NeverAsksForMoreBytesThanItsOutputHolds) {
    // Mixed text in pieces of every size up to 9, read with every count up to 9: the text comes out
    // whole, and no read of the inner source asks for more than 512 bytes.
    std::vector<uint32_t> points;
    // One group is 1 + 2 + 3 + 4 + 4 = 14 bytes and 1 + 1 + 1 + 2 + 2 = 7 units, so the whole text
    // is 560 bytes and 280 units. The group length shares no factor with most of the piece sizes,
    // so the cuts wander through the characters.
    for (int i = 0; i < 40; ++i) points.insert(points.end(), {'a', 0xE9, 0x20AC, 0x1F600, 0x10FFFF});
    std::string bytes = fixtures::utf8Of(points);
    std::u16string expected = fixtures::utf16Of(points);
    for (size_t piece = 1; piece <= 9; ++piece) {
        std::vector<std::string> pieces;
        for (size_t i = 0; i < bytes.size(); i += piece) pieces.push_back(bytes.substr(i, piece));
        for (u32 count = 2; count <= 9; ++count) {
            ScriptedByteSource inner(pieces);
            DecodingTextSource source(&inner, EncodingUtf8, keepStream);
            // Equality of the whole text is what shows that no byte was taken from the inner
            // source and then dropped for lack of room. The assertion ends the test at the first
            // mismatch, so one fault does not report itself for each combination.
            ASSERT_EQ(readAll(source, count), expected) << piece << " " << count;
            for (u32 asked : inner.asked) EXPECT_LE(asked, 512u);
        }
    }
}

TEST(DecodingTextSource, ReadsAtMost512BytesACall) {
    std::string bytes(2000, 'x');
    ScriptedByteSource inner({bytes});
    DecodingTextSource source(&inner, EncodingLatin1, keepStream);
    std::vector<char16_t> buffer(4096);
    // The caller offers room for 4096 units and 2000 bytes are waiting, yet one call makes a
    // single request of 512 bytes and returns what came of it. A short read is therefore no sign
    // of the end; only 0 is.
    EXPECT_EQ(source.read(buffer.data(), 4096), 512u);
    EXPECT_EQ(inner.asked, std::vector<u32>{512});
    EXPECT_EQ(readAll(source, 4096).size(), 2000u - 512u);
}

TEST(DecodingTextSource, CharactersOfOtherWidthsSplitAcrossPieces) {
    // The pieces cut inside a unit as well as between the units of a pair: in big-endian UTF-16
    // the first cut halves the 0041 of 'A' and the second halves the D83D. In code page 932 the
    // character 82 A0 appears twice, each time with its lead byte at the end of one piece and its
    // trail byte at the start of the next.
    struct Case {
        EncodingId id;
        std::vector<const char*> pieces;  // hex
        std::u16string text;
    } cases[] = {
        {EncodingUtf16Be, {"00", "41 D8", "3D DE 00"}, u"A" + kSmile},
        {EncodingUtf16Le, {"41", "00 3D D8 00", "DE"}, u"A" + kSmile},
        {EncodingLatin1, {"E9", "41"}, u"\u00E9A"},
        {EncodingAscii, {"E9"}, u"\u00E9"},
        {932, {"41 82", "A0 82", "A0"}, u"A\u3042\u3042"},
        {1252, {"80"}, u"\u20AC"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> pieces;
        for (const char* piece : c.pieces) pieces.push_back(hexBytes(piece));
        for (u32 count : {1u, 2u, 3u, 100u}) {
            // One unit has no room for a pair, so the two UTF-16 cases are skipped at this count
            // and the single-unit texts still run with it.
            if (count == 1 && c.text.find(kSmile) != std::u16string::npos) continue;
            ScriptedByteSource inner(pieces);
            DecodingTextSource source(&inner, c.id, keepStream);
            EXPECT_EQ(showUnits(readAll(source, count)), showUnits(c.text)) << c.id << " " << count;
        }
    }
}

TEST(DecodingTextSource, EndOfTextAndEmptyCounts) {
    ScriptedByteSource empty(std::vector<std::string>{});
    DecodingTextSource source(&empty, EncodingUtf8, keepStream);
    char16_t buffer[4];
    EXPECT_EQ(source.read(buffer, 4), 0u);
    ScriptedByteSource some({"ab"});
    DecodingTextSource other(&some, EncodingUtf8, keepStream);
    // A zero count returns 0 without using up input: the read after it still delivers both
    // characters.
    EXPECT_EQ(other.read(buffer, 0), 0u);
    EXPECT_EQ(other.read(buffer, 4), 2u);
}

TEST(DecodingTextSource, RaisesForEveryBrokenOrUndeliverableInput) {
    // Input that can never become valid raises MsgInvalidCharacterSequence: a stray continuation
    // byte, a lead byte followed by 41, F4 90 80 80 (which would be U+110000, one past the last
    // code point) and a five-byte form. Input that ends inside a character, such as E2 82 or an
    // odd byte of UTF-16, raises MsgUnexpectedEof.
    struct Case {
        EncodingId id;
        const char* bytes;  // hex
        u32 count;
        u32 code;
        const char* message;
    } cases[] = {
        {EncodingUtf8, "41 80", 8, MsgInvalidCharacterSequence, "Invalid UTF-8 character sequence"},
        {EncodingUtf8, "C3 41", 8, MsgInvalidCharacterSequence, "Invalid UTF-8 character sequence"},
        {EncodingUtf8, "E2 82", 8, MsgUnexpectedEof, "Unexpected EOF"},
        {EncodingUtf8, "41 F0 9F 98", 8, MsgUnexpectedEof, "Unexpected EOF"},
        {EncodingUtf8, "F4 90 80 80", 8, MsgInvalidCharacterSequence, "Invalid UTF-8 character sequence"},
        {EncodingUtf8, "F8 88 80 80 80", 8, MsgInvalidCharacterSequence, "Invalid UTF-8 character sequence"},
        // A supplementary character cannot be delivered in one unit.
        {EncodingUtf8, "F0 9F 98 80", 1, MsgInvalidCharacterSequence, "Invalid UTF-8 character sequence"},
        {EncodingUtf16Le, "41 00 42", 8, MsgUnexpectedEof, "Unexpected EOF"},
        {EncodingUtf16Be, "00", 1, MsgUnexpectedEof, "Unexpected EOF"},
        {932, "41 82", 8, MsgUnexpectedEof, "Unexpected EOF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ScriptedByteSource inner({hexBytes(c.bytes)});
        DecodingTextSource source(&inner, c.id, keepStream);
        // Reading on to the end catches the error whichever read raises it, since valid text
        // before the broken bytes may be delivered first.
        SyncError error = raised([&] { readAll(source, c.count); });
        EXPECT_EQ(error.code, c.code);
        EXPECT_STREQ(error.message, c.message);
    }
}

TEST(DecodingTextSource, RaisesWithoutADecoder) {
    ScriptedByteSource inner({"ab"});
    // An unknown encoding does not make the constructor raise; it leaves the decoder null, and the
    // error comes with the first read. Code that constructs a source can test `decoder`
    // beforehand.
    DecodingTextSource source(&inner, 12345, keepStream);
    EXPECT_EQ(source.decoder, nullptr);
    char16_t buffer[4];
    EXPECT_EQ(raised([&] { source.read(buffer, 4); }).code, MsgInvalidArgument);
}

// A decoder of the caller's own that misbehaves in a chosen way.
class FaultyDecoder : public Decoder {
public:
    // AlwaysIncomplete asks for more input without ever using any, StopsEarly claims to be done
    // with input left over, and Counting decodes properly, one unit per byte, and serves to count
    // destructions.
    enum Fault { AlwaysIncomplete, StopsEarly, Counting };
    explicit FaultyDecoder(Fault fault, int* destroyed = nullptr) : fault(fault), destroyed(destroyed) {}
    ~FaultyDecoder() override {
        // The counter belongs to the test and outlives the decoder, so it can be read after the
        // decoder is gone; tests that do not count pass no pointer.
        if (destroyed) ++*destroyed;
    }
    ConvertStatus decode(const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd) override {
        // Neither pointer moves, so no number of further bytes can satisfy this decoder; the
        // caller has to set the limit itself.
        if (fault == AlwaysIncomplete) return ConvertStatus::Incomplete;
        if (fault == StopsEarly && in < inEnd && out < outEnd) {
            *out++ = *in++;  // one unit, then "done" with input left
            return ConvertStatus::Done;
        }
        while (in < inEnd && out < outEnd) *out++ = *in++;
        return ConvertStatus::Done;
    }
    const char* name() const override { return "FAULTY"; }

    Fault fault;
    int* destroyed;
};

// A source that never ends: every read gives one byte.
class EndlessSource : public ByteSource {
public:
    u32 read(void* buffer, u32 size) override {
        if (size == 0) return 0;
        // Counts the bytes handed out, which lets a test bound how much a reader consumed before
        // it gave up.
        ++bytes;
        *static_cast<u8*>(buffer) = 'x';
        return 1;
    }
    void close() override {}
    u32 bytes = 0;
};

TEST(DecodingTextSource, AMisbehavingDecoderNeitherHangsNorLosesBytesSilently) {
    EndlessSource endless;
    // EncodingNone starts the source without a decoder, so that replaceCodec can put in the test's
    // own. That decoder lives on the stack, hence keepStream: the source must not destroy it.
    DecodingTextSource source(&endless, EncodingNone, keepStream);
    FaultyDecoder incomplete(FaultyDecoder::AlwaysIncomplete);
    source.replaceCodec(&incomplete, keepStream);
    char16_t buffer[8];
    SyncError error = raised([&] { source.read(buffer, 8); });
    EXPECT_EQ(error.code, MsgInvalidCharacterSequence);
    EXPECT_STREQ(error.message, "Invalid FAULTY character sequence");
    // The inner source would go on for ever, so the source itself has to stop asking; it may take
    // at most 512 bytes for a character that never completes before it raises.
    EXPECT_LE(endless.bytes, 512u);

    ScriptedByteSource inner({"abcdef"});
    DecodingTextSource early(&inner, EncodingNone, keepStream);
    FaultyDecoder stops(FaultyDecoder::StopsEarly);
    early.replaceCodec(&stops, keepStream);
    // The decoder turns 'a' into a unit and reports Done with "bcdef" unused. Returning that one
    // unit would lose five bytes without a word, so the read has to raise.
    EXPECT_EQ(raised([&] { early.read(buffer, 8); }).code, MsgInvalidCharacterSequence);
}

TEST(DecodingTextSource, SwitchesDecodersBetweenReads) {
    // As the XML reader does after an encoding declaration: what is read stays decoded, the rest
    // goes through the new decoder.
    std::string bytes = std::string("<?x?>") + std::string("\x41\x00\xE9\x00", 4);
    // Nine bytes in one piece: five of Latin-1, then 41 00 E9 00 in little-endian UTF-16. The
    // explicit length 4 above is needed because the literal contains zero bytes, at which a plain
    // conversion to std::string would stop.
    ScriptedByteSource inner({bytes});
    DecodingTextSource source(&inner, EncodingLatin1, keepStream);
    char16_t buffer[8];
    // With a count of 6 the source asks for at most 5 bytes, which is exactly the declaration. The
    // UTF-16 bytes are thus still in the inner source, undecoded, when the decoder changes.
    EXPECT_EQ(source.read(buffer, 6), 5u);
    EXPECT_EQ(std::u16string(buffer, 5), u"<?x?>");
    Decoder* latin1 = source.decoder;
    // A name that is not known returns false and leaves the present decoder in place, so a caller
    // can go on reading after a failed switch.
    EXPECT_FALSE(source.setDecoder("no-such-encoding"));
    EXPECT_EQ(source.decoder, latin1);
    EXPECT_TRUE(source.setDecoder("utf-16le"));
    EXPECT_STREQ(source.decoder->name(), "UTF-16-LE");
    // A decoder that the source looks up by name belongs to the source, which releases it through
    // this function when it is replaced or the source ends.
    EXPECT_EQ(source.releaseDecoder, &destroyStream);
    EXPECT_EQ(readAll(source, 8), u"A\u00E9");
    source.setDecoder(EncodingUtf8);
    EXPECT_STREQ(source.decoder->name(), "UTF-8");
    source.setDecoder(EncodingNone);
    EXPECT_EQ(source.decoder, nullptr);
}

TEST(DecodingTextSource, ReleasesItsDecoderAndInnerSource) {
    int decoders = 0;
    bool innerDestroyed = false;
    {
        DecodingTextSource source(new ScriptedByteSource({"x"}, &innerDestroyed), EncodingUtf8,
                                  destroyStream);
        EXPECT_EQ(source.releaseInner, &destroyStream);
        FaultyDecoder* owned = new FaultyDecoder(FaultyDecoder::Counting, &decoders);
        source.replaceCodec(owned, destroyStream);  // the UTF-8 decoder is destroyed here
        FaultyDecoder kept(FaultyDecoder::Counting, &decoders);
        source.replaceCodec(&kept, keepStream);     // the owned one is destroyed
        // Only `owned` has been counted so far. The UTF-8 decoder destroyed before it is not a
        // FaultyDecoder, and `kept` is still alive.
        EXPECT_EQ(decoders, 1);
        FaultyDecoder* again = new FaultyDecoder(FaultyDecoder::Counting, &decoders);
        source.replaceCodec(again, destroyStream);
        // Passing the decoder already held must not release it first, or the source would be left
        // with a pointer to a destroyed object; the count stays at 1.
        source.replaceCodec(again, destroyStream);  // not destroyed while the source holds it
        EXPECT_EQ(decoders, 1);
        EXPECT_FALSE(innerDestroyed);
        source.close();
        // close is forwarded to the inner source but does not release it, so `inner` can still be
        // inspected here. Its destruction waits for the destructor of the source.
        EXPECT_EQ(static_cast<ScriptedByteSource*>(source.inner)->closes, 1);
    }
    EXPECT_TRUE(innerDestroyed);
    EXPECT_EQ(decoders, 3);  // `again` by the destructor, `kept` at the end of the block

    ScriptedByteSource kept({"x"});
    { DecodingTextSource source(&kept, EncodingUtf8, keepStream); }
    char byte;
    EXPECT_EQ(kept.read(&byte, 1), 1u);  // still alive
}

TEST(DecodingTextSource, ReadsAMemoryStream) {
    MemoryStream memory;
    std::string bytes = fixtures::utf8Of({0x48, 0x49, 0x20AC, 0x1F600});
    memory.write(bytes.data(), static_cast<u32>(bytes.size()));
    DecodingTextSource source(&memory, EncodingUtf8, keepStream);
    EXPECT_EQ(readAll(source, 16), u"HI\u20AC" + kSmile);
}

TEST(DecodingTextSource, RandomBytesUnderEveryEncodingDecodeOrRaise) {
    // The fixed seed makes each run produce the same bytes, so a failure can be repeated.
    std::mt19937 random(1234567);
    const EncodingId ids[] = {EncodingUtf8, EncodingUtf16Be, EncodingUtf16Le, EncodingLatin1,
                              EncodingAscii, EncodingAnsi, EncodingFileApis, 1252, 932, 850};
    for (EncodingId id : ids) {
        for (int round = 0; round < 400; ++round) {
            std::string bytes(random() % 300, '\0');
            for (char& b : bytes) {
                // Lean towards the bytes that start, continue and end multi-byte characters.
                u32 r = random();
                // A third of the draws give a byte from 80 to FF, the rest any byte. For example r
                // = 0x1200 is divisible by 3 and gives 0x80 + 0x12 = 0x92, while r = 0x1201 is not
                // and gives 0x12.
                b = static_cast<char>(r % 3 == 0 ? 0x80 + (r >> 8) % 0x80 : r >> 8);
            }
            std::vector<std::string> pieces;
            for (size_t i = 0; i < bytes.size();) {
                size_t n = 1 + random() % 40;
                pieces.push_back(bytes.substr(i, n));
                i += n;
            }
            // A count of 1 is possible here, and a four-byte UTF-8 character then raises
            // MsgInvalidCharacterSequence although its bytes are valid; the check of the error
            // codes below allows for that.
            u32 count = 1 + random() % 40;
            ScriptedByteSource inner(pieces);
            DecodingTextSource source(&inner, id, keepStream);
            ASSERT_NE(source.decoder, nullptr) << id;
            std::u16string text;
            SyncError error = raised([&] { text = readAll(source, count); });
            // No encoding in the list yields more units than it takes bytes: even the pair in
            // UTF-8 is two units from four bytes. When the read raises, `text` was never assigned
            // and is empty.
            EXPECT_LE(text.size(), bytes.size());
            if (error.code != 0) {
                EXPECT_TRUE(error.code == MsgInvalidCharacterSequence || error.code == MsgUnexpectedEof)
                    << std::hex << error.code;
                if (error.code == MsgInvalidCharacterSequence) {
                    EXPECT_EQ(std::string(error.message),
                              std::string("Invalid ") + source.decoder->name() + " character sequence");
                }
            } else {
                // Read in pieces, the text is what one step over all the bytes gives.
                Decoder* decoder = decoderForId(id);
                fixtures::DecodeStep whole = fixtures::decodeStep(*decoder, bytes, bytes.size() + 1);
                // This decoder was obtained apart from the one inside the source, so the test has
                // to release it itself.
                destroyStream(decoder);
                EXPECT_EQ(whole.status, ConvertStatus::Done);
                EXPECT_EQ(showUnits(text), showUnits(whole.units)) << id;
            }
        }
    }
}

// ---- EncodingTextSink ----------------------------------------------------------------------------------

TEST(EncodingTextSink, StagesItsOutputIn512Bytes) {
    RecordingByteSink inner;
    EncodingTextSink sink(&inner, EncodingUtf8, keepStream);
    std::u16string text(600, u'a');
    sink.write(text.data(), 600);
    // The 600 bytes leave the staging buffer as 512 and then 88. Each recorded call is the text
    // "write:" followed by the bytes, which is why that prefix is added to the expected sizes.
    ASSERT_EQ(inner.calls.size(), 2u);
    EXPECT_EQ(inner.calls[0].size(), std::string("write:").size() + 512);
    EXPECT_EQ(inner.calls[1].size(), std::string("write:").size() + 88);
    EXPECT_EQ(inner.data, std::string(600, 'a'));

    inner.calls.clear();
    sink.write(u"", 0);
    EXPECT_EQ(inner.calls, std::vector<std::string>{"write:"});  // a write of zero bytes
}

TEST(EncodingTextSink, CharactersSplitAcrossTheStagingBuffer) {
    // Three-byte characters do not divide 512: the one that does not fit goes into the next stage.
    RecordingByteSink inner;
    EncodingTextSink sink(&inner, EncodingUtf8, keepStream);
    std::u16string text(400, u'\u20AC');
    text += kSmile + kSmile;
    sink.write(text.data(), static_cast<u32>(text.size()));
    std::vector<uint32_t> points(400, 0x20AC);
    points.insert(points.end(), {0x1F600, 0x1F600});
    EXPECT_EQ(inner.data, fixtures::utf8Of(points));
    // 170 characters of three bytes make 510; the two bytes left in the stage cannot hold another,
    // and a character is never divided between two writes.
    EXPECT_EQ(inner.calls[0].size(), std::string("write:").size() + 510);
}

TEST(EncodingTextSink, WhatEachStatusDoes) {
    // Some literals are broken after an escape because a following b or c is a hex digit and would
    // be read as part of the number. In UTF-8 a high surrogate followed by an ordinary unit loses
    // both units without an error, while a lone low surrogate or a pair cut off by the end of the
    // text raises. UTF-16 writes a lone surrogate as it stands.
    struct Case {
        EncodingId id;
        std::u16string text;
        const char* written;  // hex: what reaches the inner sink
        u32 code;             // raised, or 0
    } cases[] = {
        {EncodingAscii, u"a\u00E9b", "61 62", 0},  // unrepresentable: dropped
        {EncodingAscii, u"a" + kSmile + u"b", "61 62", 0},  // a pair loses both units
        {EncodingLatin1, u"\u00E9\u0100", "E9", 0},
        {1252, u"\u20AC\u4E00!", "80 21", 0},
        {EncodingUtf8, u"a\xD83D" u"bc", "61 63", 0},  // a broken pair passes over both units
        {EncodingUtf8, u"ab\xDC00" u"cd", "61 62", MsgInvalidCharacterSequence},  // lone low
        {EncodingUtf8, u"ab\xD83D", "61 62", MsgInvalidCharacterSequence},        // pair cut
        {EncodingUtf16Le, u"\xDC00", "00 DC", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(showUnits(c.text));
        RecordingByteSink inner;
        EncodingTextSink sink(&inner, c.id, keepStream);
        SyncError error = raised([&] { sink.write(c.text.data(), static_cast<u32>(c.text.size())); });
        EXPECT_EQ(error.code, c.code);
        if (c.code) EXPECT_STREQ(error.message, "Invalid UTF-8 character sequence");
        // This is checked for the raising cases too: in "ab", lone low, "cd" the bytes 61 62
        // before the bad unit must have reached the inner sink, and nothing after it.
        EXPECT_EQ(fixtures::showBytes(inner.data), fixtures::showBytes(hexBytes(c.written)));
    }
}

TEST(EncodingTextSink, RaisesWithoutAnEncoder) {
    RecordingByteSink inner;
    EncodingTextSink sink(&inner, 12345, keepStream);
    EXPECT_EQ(sink.encoder, nullptr);
    EXPECT_EQ(raised([&] { sink.write(u"a", 1); }).code, MsgInvalidArgument);
}

// An encoder that can never fit a character: a sink over it must raise, not spin.
class StuckEncoder : public Encoder {
public:
    const char* name() const override { return "STUCK"; }
    ConvertStatus encode(const char16_t*&, const char16_t*, u8*&, u8*) override {
        // Claims a full buffer without moving either pointer, even when the stage is empty. A sink
        // that merely emptied its stage and tried again would loop for ever.
        return ConvertStatus::OutputFull;
    }
};

TEST(EncodingTextSink, AnEncoderThatMakesNoProgressRaises) {
    RecordingByteSink inner;
    EncodingTextSink sink(&inner, EncodingNone, keepStream);
    StuckEncoder stuck;
    sink.replaceCodec(&stuck, keepStream);
    SyncError error = raised([&] { sink.write(u"abc", 3); });
    EXPECT_EQ(error.code, MsgInvalidCharacterSequence);
    EXPECT_STREQ(error.message, "Invalid STUCK character sequence");
}

TEST(EncodingTextSink, SwitchesEncodersAndForwardsFlushAndClose) {
    RecordingByteSink inner;
    EncodingTextSink sink(&inner, EncodingUtf8, keepStream);
    sink.write(u"\u00E9", 1);
    Encoder* utf8 = sink.encoder;
    // The name has to match a known one; with a space in place of the hyphen it is refused and the
    // encoder stays as it was.
    EXPECT_FALSE(sink.setEncoder("utf 8"));
    EXPECT_EQ(sink.encoder, utf8);
    EXPECT_TRUE(sink.setEncoder("windows-1252"));
    EXPECT_STREQ(sink.encoder->name(), "CP-1252");
    sink.write(u"\u00E9", 1);
    sink.flush();
    sink.close();
    EXPECT_EQ(inner.data, "\xC3\xA9\xE9");
    // Each write reaches the inner sink before it returns, so the bytes of the old encoder stand
    // ahead of those of the new one without a flush between them. The parentheses keep the commas
    // of the list from being taken as separators of macro arguments.
    EXPECT_EQ(inner.calls, (std::vector<std::string>{"write:\xC3\xA9", "write:\xE9", "flush", "close"}));
}

TEST(EncodingTextSink, ReleasesItsInnerSinkAndDoesNotFlush) {
    bool destroyed = false;
    RecordingByteSink* inner = new RecordingByteSink(&destroyed);
    {
        EncodingTextSink sink(inner, EncodingUtf8, destroyStream);
        sink.write(u"x", 1);
        // The byte has already been passed on while the sink is alive, so nothing is waiting when
        // it is destroyed. After the block `inner` is a dangling pointer and only the flag may be
        // read.
        EXPECT_EQ(inner->calls, std::vector<std::string>{"write:x"});
    }
    EXPECT_TRUE(destroyed);
}

TEST(CodecStreams, CodecFieldsStandAtTheSamePlaces) {
    // One exported replaceCodec body serves both classes.
    RecordingByteSink sinkInner;
    ScriptedByteSource sourceInner(std::vector<std::string>{});
    EncodingTextSink sink(&sinkInner, EncodingNone, keepStream);
    DecodingTextSource source(&sourceInner, EncodingNone, keepStream);
    auto offset = [](const void* object, const void* field) {
        return static_cast<const char*>(field) - static_cast<const char*>(object);
    };
    // A shared body reaches the fields by their distance from the start of the object, so a field
    // moved or inserted in just one of the classes would make it overwrite the wrong one.
    EXPECT_EQ(offset(&sink, &sink.inner), offset(&source, &source.inner));
    EXPECT_EQ(offset(&sink, &sink.releaseInner), offset(&source, &source.releaseInner));
    EXPECT_EQ(offset(&sink, &sink.encoder), offset(&source, &source.decoder));
    EXPECT_EQ(offset(&sink, &sink.releaseEncoder), offset(&source, &source.releaseDecoder));
    EXPECT_EQ(sizeof(sink), sizeof(source));
    // The four fields compared above take four of these five pointer-sized places, so a field
    // added to both classes alike is noticed as well.
    EXPECT_EQ(sizeof(source), 5 * sizeof(void*));
}

TEST(CodecStreams, RoundTripThroughAMemoryStream) {
    std::mt19937 random(99);
    for (EncodingId id : {EncodingUtf8, EncodingUtf16Be, EncodingUtf16Le}) {
        for (int round = 0; round < 50; ++round) {
            std::vector<uint32_t> points;
            for (int i = 0, n = random() % 700; i < n; ++i) {
                // Half of the draws stay below U+0800, where UTF-8 needs one or two bytes; the
                // others spread over the whole range up to U+10FFFF. Surrogate code points are
                // replaced because they are not characters and would not survive the trip through
                // UTF-8.
                uint32_t cp = random() % 2 ? random() % 0x800 : random() % 0x110000;
                if (cp >= 0xD800 && cp < 0xE000) cp = 'x';
                points.push_back(cp);
            }
            std::u16string text = fixtures::utf16Of(points);
            MemoryStream memory;
            EncodingTextSink sink(&memory, id, keepStream);
            sink.write(text.data(), static_cast<u32>(text.size()));
            DecodingTextSource source(&memory, id, keepStream);
            // The count is at least 2, so that a pair always has room. Nothing is flushed or
            // rewound in between: the write has passed on all its bytes, and reading begins at the
            // first of them.
            ASSERT_EQ(readAll(source, 2 + random() % 600), text) << id;
        }
    }
}

#if !defined(_WIN32)
// Streams over fixed arrays, so that nothing but the library could ask the heap for memory.
class ArraySource : public ByteSource {
public:
    // Keeps the pointer without copying, so the array must outlive the source.
    ArraySource(const char* bytes, size_t length) : bytes(bytes), length(length) {}
    u32 read(void* buffer, u32 size) override {
        // At most 7 bytes a read, against the 10 bytes of one group of test characters, so the
        // cuts fall at changing places inside them. Once all is read the length is 0, which
        // signals the end.
        size_t n = std::min<size_t>(size, std::min<size_t>(length - position, 7));
        std::memcpy(buffer, bytes + position, n);
        position += n;
        return static_cast<u32>(n);
    }
    void close() override {}
    const char* bytes;
    size_t length;
    size_t position = 0;
};

class ArraySink : public ByteSink {
public:
    void write(const void* data, u32 size) override {
        // What does not fit in the array is cut off rather than written past its end; the test
        // needs 1000 bytes of the 4096 for its longest output.
        size_t n = std::min<size_t>(size, sizeof bytes - length);
        std::memcpy(bytes + length, data, n);
        length += n;
    }
    void flush() override {}
    void close() override {}
    char bytes[4096];
    size_t length = 0;
};

TEST(CodecStreams, ReadingAndWritingAllocateNothing) {
    std::vector<uint32_t> points;
    for (int i = 0; i < 100; ++i) points.insert(points.end(), {'a', 0xE9, 0x20AC, 0x1F600});
    const std::string utf8 = fixtures::utf8Of(points);
    const std::u16string text = fixtures::utf16Of(points);
    const std::u16string western = u"caf\u00E9 \u20AC 5, na\u00EFve";
    std::vector<char16_t> decoded(text.size() + 16);
    size_t decodedUnits = 0;

    ArraySource byteSource(utf8.data(), utf8.size());
    DecodingTextSource source(&byteSource, EncodingUtf8, keepStream);
    ArraySink utf8Bytes;
    EncodingTextSink utf8Sink(&utf8Bytes, EncodingUtf8, keepStream);
    ArraySink cpBytes;
    EncodingTextSink cpSink(&cpBytes, 1252, keepStream);  // its table is built here, before
    ASSERT_NE(cpSink.encoder, nullptr);

    // From here until clearFaults a heap request is made to fail, so all strings, buffers and
    // codecs are set up before, and the comparisons, which build strings, wait until after.
    posix::injectFault(posix::FaultPoint::HeapAlloc, ERROR_NOT_ENOUGH_MEMORY, 0, posix::FaultForever);
    char16_t* out = decoded.data();
    // The count runs 3, 6, 9 up to 51, then 4, 7 and so on, passing through all values from 3 to
    // 52 before it repeats. It never drops below 2, so a pair always fits.
    for (u32 count = 3;; count = count % 50 + 3) {
        u32 n = source.read(out, count);
        if (n == 0) break;
        out += n;
    }
    decodedUnits = out - decoded.data();
    // The 500 units go out as eight writes of 60 and one of 20. A write that ended between the
    // halves of a pair would raise, since the sink does not carry a high surrogate over to the
    // next call.
    for (size_t i = 0; i < text.size(); i += 60) {  // whole groups of five units: no pair split
        utf8Sink.write(text.data() + i, static_cast<u32>(std::min<size_t>(60, text.size() - i)));
    }
    cpSink.write(western.data(), static_cast<u32>(western.size()));
    posix::clearFaults();

    EXPECT_EQ(std::u16string(decoded.data(), decodedUnits), text);
    EXPECT_EQ(std::string(utf8Bytes.bytes, utf8Bytes.length), utf8);
    EXPECT_EQ(std::string(cpBytes.bytes, cpBytes.length), "caf\xE9 \x80 5, na\xEFve");
}
#endif

}  // namespace
}  // namespace quorin
