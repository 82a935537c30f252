// The buffered byte and text streams: line reading, the read-through and refill paths, the sinks'
// buffering and flushing, and number output.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "quorin/core/buffered_byte_streams.h"
#include "quorin/core/buffered_text_streams.h"
#include "quorin/core/memory_stream.h"
#include "quorin/errors/sync_error.h"
#include "tests/core/scripted_streams.h"

#if !defined(_WIN32)
#include "quorin/platform/posix/faults.h"
#endif

namespace quorin {
namespace {

using fixtures::RecordingByteSink;
using fixtures::RecordingTextSink;
using fixtures::ScriptedByteSource;
using fixtures::ScriptedTextSource;

// Converts char by char, so it suits ASCII text only: where char is signed, a byte such as 0xE9
// would widen to 0xFFE9.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// ---- readLine, for bytes and units ---------------------------------------------------------------

struct Line {
    // One more than the number of units stored, so that an empty line (1) differs from the end of
    // input (0). A line that filled the caller's buffer gives max + 1.
    u32 result;
    std::string text;  // stored units: terminated when result <= max, exactly max units otherwise
};

struct LineCase {
    u32 max;
    std::string input;
    // The last entry of each row has result 0, so a row also proves that nothing follows its final
    // line.
    std::vector<Line> lines;  // successive calls
};

// A CR is dropped only directly before an LF or the end of input. With max 3, "ab\r\n" gives 3:
// the CR's place goes to the terminator. "ab\rx\n" gives 4 and "ab\r" instead, because the CR
// turns out to be followed by x, which then starts the next call's line.
const LineCase kLineCases[] = {
    {10, "ab\r\ncd", {{3, "ab"}, {3, "cd"}, {0, ""}}},
    {10, "\n", {{1, ""}, {0, ""}}},
    {10, "\r\n", {{1, ""}, {0, ""}}},
    {10, "\n\n", {{1, ""}, {1, ""}, {0, ""}}},
    {10, "", {{0, ""}}},
    {10, "a\rb\n", {{4, "a\rb"}, {0, ""}}},  // a lone CR stays
    {10, "ab", {{3, "ab"}, {0, ""}}},        // no final LF
    {10, "ab\r", {{3, "ab"}, {0, ""}}},      // a CR just before the end of input is dropped
    // Lines longer than max: max units, no terminator, the rest on the next call.
    {3, "abcdefg\nh", {{4, "abc"}, {4, "def"}, {2, "g"}, {2, "h"}, {0, ""}}},
    {3, "abc\n", {{4, "abc"}, {0, ""}}},  // exactly max units: its LF is consumed
    {3, "abc", {{4, "abc"}, {0, ""}}},
    {3, "ab\r\n", {{3, "ab"}, {0, ""}}},  // max - 1 units and CR LF fit
    {3, "ab\rx\n", {{4, "ab\r"}, {2, "x"}, {0, ""}}},  // a cut keeps the CR
    {2, "a\r\rb\n", {{3, "a\r"}, {3, "\rb"}, {0, ""}}},
    {1, "\r\n", {{1, ""}, {0, ""}}},
    // max 0: each call drops one unit.
    {0, "ab\n", {{1, ""}, {1, ""}, {1, ""}, {0, ""}}},
};

// How the input reaches the wrapper: pieces and buffer sizes that take the refill paths at
// different points of a line.
enum Feed { OnePiece, TinyBuffer, UnitPieces };
// OnePiece lets a whole line be found in one refill. TinyBuffer keeps the input whole but shrinks
// the wrapper's buffer, while UnitPieces keeps the large buffer and makes the inner stream deliver
// one unit at a time. The expected lines are the same for all three.
const Feed kFeeds[] = {OnePiece, TinyBuffer, UnitPieces};

// With UnitPieces a CR and its LF come from different inner reads, so readLine has to hold back
// the CR until it knows what follows.
std::vector<std::string> piecesOf(const std::string& input, Feed feed) {
    if (input.empty()) return {};
    if (feed != UnitPieces) return {input};
    std::vector<std::string> pieces;
    for (char c : input) pieces.push_back(std::string(1, c));
    return pieces;
}

// Runs the successive calls of one case against one source, which carries its position from call
// to call. Unit comes first because callers name it and leave Source to be deduced.
template <typename Unit, typename Source>
void expectLines(Source& source, const LineCase& c) {
    // This letter must not occur in an input of kLineCases, or a stray write of it could pass for
    // an untouched unit.
    const Unit guard = 'Z';
    for (size_t call = 0; call < c.lines.size(); ++call) {
        SCOPED_TRACE(call);
        const Line& expected = c.lines[call];
        // A fresh buffer for each call, so text left by an earlier line cannot hide a missing
        // write. The four extra units catch writes past max, and give max 0 real memory to point
        // at.
        std::vector<Unit> line(c.max + 4, guard);
        // A failed ASSERT returns from this helper only: the later calls of the case would be out
        // of step, while the calling test goes on with its next case.
        ASSERT_EQ(source.readLine(line.data(), c.max), expected.result);
        std::basic_string<Unit> text(expected.text.begin(), expected.text.end());
        size_t written = text.size();
        // Result 0 means that nothing at all was written, not even a terminator, so written stays
        // 0 and the loop below expects a guard at line[0]. With max 3, "ab" gives 3, a zero at
        // line[2] and guards from line[3]; "abc" gives 4 and guards from line[3] with no zero
        // before them.
        if (expected.result != 0 && expected.result <= c.max) {
            EXPECT_EQ(line[written], 0);
            ++written;
        }
        // Built from an explicit length because a cut line has no terminator to stop at.
        EXPECT_EQ(std::basic_string<Unit>(line.data(), text.size()), text);
        for (size_t i = written; i < line.size(); ++i) EXPECT_EQ(line[i], guard) << "unit " << i;
    }
}

TEST(ReadLine, BufferedByteSource) {
    for (const LineCase& c : kLineCases) {
        for (Feed feed : kFeeds) {
            SCOPED_TRACE("max " + std::to_string(c.max) + " input '" + c.input + "' feed " +
                         std::to_string(feed));
            // Declared before the wrapper so that it is destroyed after it; keepStream leaves this
            // stack object to the test.
            ScriptedByteSource inner(piecesOf(c.input, feed));
            // Two bytes split "ab\r\ncd" into refills "ab", CR LF and "cd", so a line's text and
            // its ending lie in different refills.
            BufferedByteSource source(&inner, feed == TinyBuffer ? 2 : 4096, keepStream);
            expectLines<char>(source, c);
        }
    }
}

TEST(ReadLine, BufferedTextSource) {
    for (const LineCase& c : kLineCases) {
        for (Feed feed : kFeeds) {
            SCOPED_TRACE("max " + std::to_string(c.max) + " input '" + c.input + "' feed " +
                         std::to_string(feed));
            std::vector<std::u16string> pieces;
            for (const std::string& piece : piecesOf(c.input, feed)) pieces.push_back(wide(piece));
            ScriptedTextSource inner(pieces);
            BufferedTextSource source(inner);
            // Set before the first read, so that it governs the first refill too. With 1, a CR and
            // its LF never share a refill.
            source.refillSize = feed == TinyBuffer ? 1 : 128;
            expectLines<char16_t>(source, c);
        }
    }
}

// Lines of every length from 0 to 40 one after the other, so that LF falls at every offset within
// a machine word and at every point of a refill.
TEST(ReadLine, FindsLineFeedsAtEveryOffset) {
    std::string input;
    // Neighbouring lines use different letters, so a line that starts or ends one unit off shows
    // up as wrong text and not merely as a wrong length.
    for (size_t length = 0; length <= 40; ++length) input += std::string(length, 'a' + length % 26) + "\n";
    ScriptedByteSource bytesInner({input});
    // 37 is no multiple of a word size, so the refill borders drift through the lines instead of
    // meeting the same offset each time.
    BufferedByteSource bytes(&bytesInner, 37, keepStream);
    ScriptedTextSource unitsInner({wide(input)});
    BufferedTextSource units(unitsInner);
    units.refillSize = 128;
    for (size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        const std::string expected(length, 'a' + length % 26);
        char line[64];
        char16_t wideLine[64];
        // The size of the array can be passed as max because the terminator counts within it. 64
        // is well above the longest line, 40, so no line is cut and the result is the length plus
        // the one.
        ASSERT_EQ(bytes.readLine(line, 64), length + 1);
        EXPECT_EQ(std::string(line), expected);
        ASSERT_EQ(units.readLine(wideLine, 64), length + 1);
        EXPECT_EQ(std::u16string(wideLine), wide(expected));
    }
    char line[4];
    char16_t wideLine[4];
    EXPECT_EQ(bytes.readLine(line, 4), 0u);
    EXPECT_EQ(units.readLine(wideLine, 4), 0u);
}

TEST(ReadLine, AsksAgainAfterTheEnd) {
    ScriptedByteSource inner({"ab", "", "cd\n"});  // at its end for one read, then more
    BufferedByteSource source(&inner, 16, keepStream);
    char line[8];
    // The read that finds nothing ends the line "ab" as if it were the last. The wrapper does not
    // remember that end: the next call asks the inner stream again and gets "cd".
    EXPECT_EQ(source.readLine(line, 8), 3u);
    EXPECT_STREQ(line, "ab");
    EXPECT_EQ(source.readLine(line, 8), 3u);
    EXPECT_STREQ(line, "cd");
    EXPECT_EQ(source.readLine(line, 8), 0u);

    // A source over a MemoryStream that is still being written.
    MemoryStream memory;
    BufferedByteSource growing(&memory, 4, keepStream);
    EXPECT_EQ(growing.readLine(line, 8), 0u);
    // Five bytes against a buffer of four: "late" fills one refill and its LF arrives with the
    // next.
    memory.write("late\n", 5);
    EXPECT_EQ(growing.readLine(line, 8), 5u);
    EXPECT_STREQ(line, "late");
}

// ---- BufferedByteSource ---------------------------------------------------------------------------

TEST(BufferedByteSource, GetByteRefillsThroughTheBuffer) {
    ScriptedByteSource inner({"0123456789"});
    BufferedByteSource source(&inner, 4, keepStream);
    std::string got;
    for (int i = 0; i < 10; ++i) got.push_back(static_cast<char>(source.getByte()));
    EXPECT_EQ(got, "0123456789");
    EXPECT_EQ(source.getByte(), -1);
    // The ten bytes come as 4, 4 and 2. The fourth request is that of the getByte which returned
    // -1.
    EXPECT_EQ(inner.asked, (std::vector<u32>{4, 4, 4, 4}));

    // 0xFF is the telling value: taken as a signed char it would become -1, which getByte returns
    // for the end of input.
    ScriptedByteSource high({"\xFF\x80"});
    BufferedByteSource bytes(&high, 4, keepStream);
    EXPECT_EQ(bytes.getByte(), 0xFF);  // 0-255, never negative
    EXPECT_EQ(bytes.getByte(), 0x80);
}

TEST(BufferedByteSource, ReadServesTheBufferThenReadsThrough) {
    ScriptedByteSource inner({"abcd", "efghijklmn", "opq"});
    BufferedByteSource source(&inner, 4, keepStream);
    EXPECT_EQ(source.getByte(), 'a');  // "bcd" stays buffered
    char buffer[100];
    EXPECT_EQ(source.read(buffer, 2), 2u);  // from the buffer alone
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_EQ(source.read(buffer, 100), 11u);  // 1 buffered + one inner read, straight into buffer
    EXPECT_EQ(std::string(buffer, 11), "defghijklmn");
    // 99 is the 100 wanted less the one byte taken from the buffer, so the inner read is not
    // limited to the buffer's 4. One inner read is enough for read: it returns 11 and leaves "opq"
    // for later.
    EXPECT_EQ(inner.asked, (std::vector<u32>{4, 99}));
    EXPECT_EQ(source.getByte(), 'o');  // the buffer starts afresh
    // A read of size 0 returns 0 even though "pq" is still buffered, so 0 means the end of input
    // only for a nonzero size.
    EXPECT_EQ(source.read(buffer, 0), 0u);
}

// The first refill brings 6 bytes into a buffer of 8. After two are taken, "cdef" moves to the
// front and the 4 places behind it take "ghij", which leaves "kl" in the inner stream.
TEST(BufferedByteSource, CompactAndFillKeepsTheUnreadBytes) {
    ScriptedByteSource inner({"abcdef", "ghijkl"});
    BufferedByteSource source(&inner, 8, keepStream);
    EXPECT_EQ(source.getByte(), 'a');
    EXPECT_EQ(source.getByte(), 'b');
    EXPECT_TRUE(source.compactAndFill());
    EXPECT_EQ(inner.asked.back(), 4u);  // the room behind "cdef"
    // The unread bytes are those from pos up to end.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(source.pos), source.end - source.pos), "cdefghij");
    EXPECT_EQ(source.pos, source.buffer);
    char rest[16];
    // The 8 buffered bytes and then "kl" from one inner read.
    EXPECT_EQ(source.read(rest, 16), 10u);
    EXPECT_EQ(std::string(rest, 10), "cdefghijkl");
    EXPECT_FALSE(source.compactAndFill());  // the end of the input
}

TEST(BufferedByteSource, ReleasesItsInnerStream) {
    bool gone = false;
    delete new BufferedByteSource(new ScriptedByteSource({}, &gone), 16, destroyStream);
    EXPECT_TRUE(gone);
    gone = false;
    ScriptedByteSource* kept = new ScriptedByteSource({}, &gone);
    BufferedByteSource* source = new BufferedByteSource(kept, 16, keepStream);
    source->close();  // forwarded
    delete source;
    EXPECT_FALSE(gone);
    // Still 1 after the wrapper's deletion: with keepStream the destructor neither closes nor
    // deletes the inner stream.
    EXPECT_EQ(kept->closes, 1);
    delete kept;
}

#if !defined(_WIN32)
// Without memory for the buffer the constructors raise, and the inner stream stays the caller's
// although the wrapper was given destroyStream.
TEST(BufferedByteStreams, ConstructorsRaiseWithoutMemory) {
    bool sourceGone = false;
    bool sinkGone = false;
    ScriptedByteSource* source = new ScriptedByteSource({"x"}, &sourceGone);
    RecordingByteSink* sink = new RecordingByteSink(&sinkGone);
    // Zero stands for a constructor that did not raise, which the checks at the end then report.
    u32 codes[2] = {};
    posix::injectFault(posix::FaultPoint::HeapAlloc, ERROR_NOT_ENOUGH_MEMORY, 0, 1);
    try {
        BufferedByteSource wrapper(source, 64, destroyStream);
    } catch (const SyncError& error) {
        codes[0] = error.code;
    }
    // Armed again for the second constructor, so that it meets a fault of its own.
    posix::injectFault(posix::FaultPoint::HeapAlloc, ERROR_NOT_ENOUGH_MEMORY, 0, 1);
    try {
        BufferedByteSink wrapper(sink, 64, destroyStream);
    } catch (const SyncError& error) {
        codes[1] = error.code;
    }
    // Cleared before the first check, so that the checks and the deletes run without an injected
    // fault.
    posix::clearFaults();
    EXPECT_EQ(codes[0], 0xE1020001u);
    EXPECT_EQ(codes[1], 0xE1020001u);
    EXPECT_FALSE(sourceGone);
    EXPECT_FALSE(sinkGone);
    // A constructor that raises leaves no object whose destructor could run, so the caller has to
    // delete the streams here.
    delete source;
    delete sink;
}
#endif

// ---- BufferedByteSink -----------------------------------------------------------------------------

TEST(BufferedByteSink, CollectsSmallWritesAndPassesLargeOnes) {
    RecordingByteSink inner;
    BufferedByteSink sink(&inner, 4, keepStream);
    sink.write("ab", 2);
    EXPECT_TRUE(inner.calls.empty());
    sink.write("cd", 2);  // fills the buffer: flushed at once
    EXPECT_EQ(inner.calls, (std::vector<std::string>{"write:abcd", "flush"}));
    sink.write("0123456789", 10);  // empty buffer: straight to the inner stream
    sink.write("x", 1);
    sink.write("yyyyy", 5);  // does not fit: flush, then the data itself
    // The order of the bytes is kept: the held "x" goes out before "yyyyy". Only the emptying of a
    // full or too small buffer also flushes the inner stream; data passed straight on is not
    // followed by a flush.
    EXPECT_EQ(inner.calls, (std::vector<std::string>{"write:abcd", "flush", "write:0123456789",
                                                     "write:x", "flush", "write:yyyyy"}));
}

// Compares the ways to empty the buffer. drain writes what is held without flushing the inner
// stream and does nothing when the buffer is empty; flush is forwarded even then, hence two in a
// row after "write:f". close writes the held "g" and closes without a separate flush.
TEST(BufferedByteSink, PutFlushDrainClose) {
    RecordingByteSink inner;
    BufferedByteSink sink(&inner, 4, keepStream);
    for (char c : std::string("abc")) sink.put(static_cast<u8>(c));
    EXPECT_TRUE(inner.calls.empty());
    sink.put('d');
    sink.put('e');
    sink.drain();
    sink.drain();  // nothing left
    sink.put('f');
    sink.flush();
    sink.flush();
    sink.put('g');
    sink.close();
    EXPECT_EQ(inner.calls, (std::vector<std::string>{"write:abcd", "flush", "write:e", "write:f",
                                                     "flush", "flush", "write:g", "close"}));
}

// The destructor writes nothing, so a caller that wants the held bytes must call flush, drain or
// close first.
TEST(BufferedByteSink, DestructionLosesBufferedBytes) {
    bool gone = false;
    RecordingByteSink* inner = new RecordingByteSink(&gone);
    BufferedByteSink* sink = new BufferedByteSink(inner, 16, keepStream);
    sink->write("held", 4);
    delete sink;
    EXPECT_FALSE(gone);
    EXPECT_TRUE(inner->calls.empty());
    delete inner;
    delete new BufferedByteSink(new RecordingByteSink(&gone), 16, destroyStream);
    EXPECT_TRUE(gone);
}

// A size of 0 is raised to 1, so one put fills the buffer and is flushed at once, while the two
// bytes of "bc" exceed it and pass straight through.
TEST(BufferedByteSink, ZeroBufferSizeStillBuffersOneByte) {
    RecordingByteSink inner;
    BufferedByteSink sink(&inner, 0, keepStream);
    EXPECT_EQ(sink.bufferSize, 1u);
    sink.put('a');
    sink.write("bc", 2);
    EXPECT_EQ(inner.calls, (std::vector<std::string>{"write:a", "flush", "write:bc"}));
}

// A sink whose writes fail until told otherwise.
struct FailingByteSink : RecordingByteSink {
    bool failing = true;
    void write(const void* data, u32 size) override {
        // Thrown before anything is recorded, so a failed write leaves no trace in data and the
        // final check can tell lost bytes from doubled ones.
        if (failing) throw 1;
        RecordingByteSink::write(data, size);
    }
};

TEST(BufferedByteSink, AFailedFlushLeavesTheBufferWhole) {
    FailingByteSink inner;
    BufferedByteSink sink(&inner, 2, keepStream);
    sink.put('a');
    EXPECT_ANY_THROW(sink.put('b'));  // full; its flush fails
    // 'b' was stored before the flush failed, and pos moves back only after a successful write, so
    // both bytes wait for the next attempt.
    EXPECT_EQ(sink.pos, sink.buffer + 2);
    inner.failing = false;
    // Without that flush first, 'c' would land behind the end of the two-byte buffer.
    sink.put('c');  // flushes the full buffer before it stores anything
    sink.flush();
    EXPECT_EQ(inner.data, "abc");
}

// ---- BufferedTextSource ---------------------------------------------------------------------------

TEST(BufferedTextSource, RefillSizeIsBounded) {
    // The size asked of the inner stream is kept within 1 to 128: 0 becomes 1, and 129 or
    // 0xFFFFFFFF becomes 128.
    struct Case {
        u32 refillSize;
        u32 asked;
    };
    const Case cases[] = {{4, 4}, {1, 1}, {128, 128}, {129, 128}, {0xFFFFFFFF, 128}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refillSize);
        // 300 units are more than the largest refill, so the amount received equals the amount
        // asked.
        ScriptedTextSource inner({std::u16string(300, u'x')});
        BufferedTextSource source(inner);
        // The row with 4 leaves the field alone and so checks the default.
        if (c.refillSize != 4) source.refillSize = c.refillSize;
        EXPECT_EQ(source.getChar(), u'x');
        EXPECT_EQ(inner.asked, std::vector<u32>{c.asked});
        EXPECT_EQ(source.end - source.buffer, static_cast<ptrdiff_t>(c.asked));
    }
}

TEST(BufferedTextSource, GetCharAndRead) {
    // Two literals, because a hex escape takes in all hex digits that follow and would swallow
    // "abcdef". As a signed 16-bit value 0xFFFF would be -1, the mark for the end of input.
    ScriptedTextSource inner({u"\xFFFF" u"abcdefghij"});
    BufferedTextSource source(inner);
    EXPECT_EQ(source.getChar(), 0xFFFF);  // 0-65535
    char16_t buffer[20];
    EXPECT_EQ(source.read(buffer, 2), 2u);
    EXPECT_EQ(source.read(buffer, 20), 1u + 7u);  // "c", then one inner read
    EXPECT_EQ(std::u16string(buffer, 8), u"cdefghij");
    EXPECT_EQ(source.getChar(), -1);
    // The default refill of 4 brings 0xFFFF and "abc". Once "c" is served, 19 of the 20 units are
    // still wanted and go into one direct read; the last 4 is the refill that finds the end.
    EXPECT_EQ(inner.asked, (std::vector<u32>{4, 19, 4}));
}

TEST(BufferedTextSource, OwnsItsInnerStreamOnlyWhenGivenAPointer) {
    bool gone = false;
    delete new BufferedTextSource(new ScriptedTextSource({}, &gone));
    EXPECT_TRUE(gone);
    gone = false;
    // A stack object, which the wrapper must not delete; the constructor that takes a reference
    // leaves it alone.
    ScriptedTextSource kept({}, &gone);
    delete new BufferedTextSource(kept);
    EXPECT_FALSE(gone);
}

// ---- TextWriter -----------------------------------------------------------------------------------

TEST(FormatDigits, WritesBackwardsWithinLength) {
    struct Case {
        u32 value, radix, length;
        // The index of the first digit, which is also the number of places left untouched in
        // front. 255 in radix 16 with length 5 gives 3: the two digits stand at 3 and 4.
        u32 result;
        std::string digits;
    };
    // Digits are produced from the lowest upwards, so a short buffer keeps the low end: 12345 in 3
    // places is "345" with result 0. The result alone does not show that digits were dropped.
    const Case cases[] = {
        {0, 10, 5, 4, "0"},
        {255, 16, 5, 3, "FF"},
        {255, 2, 8, 0, "11111111"},
        {4294967295u, 10, 12, 2, "4294967295"},
        {4294967295u, 2, 32, 0, std::string(32, '1')},
        {12345, 10, 3, 0, "345"},  // only what fits
        {7, 10, 0, 0, ""},         // nothing at all
        {5, 1, 4, 1, "101"},       // radix below 2: 2
        {5, 0, 4, 1, "101"},
        {255, 17, 4, 2, "FF"},  // radix above 16: 16
        {35, 36, 4, 2, "23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::u16string out(c.length + 2, u'Z');  // out[0] is a guard, then length units, then a guard
        EXPECT_EQ(formatDigits(c.value, c.radix, &out[1], c.length), c.result);
        // The 1 skips the front guard, since formatDigits counts from out[1].
        EXPECT_EQ(out.substr(1 + c.result, c.length - c.result), wide(c.digits));
        EXPECT_EQ(out.front(), u'Z');
        EXPECT_EQ(out.back(), u'Z');
        for (u32 i = 1; i < 1 + c.result; ++i) EXPECT_EQ(out[i], u'Z');
    }
}

TEST(TextWriter, NumberOutput) {
    struct Case {
        bool isSigned;
        // 64 bits wide so that one field holds both INT_MIN and UINT_MAX; the cast at the call
        // narrows it again.
        i64 value;
        u32 radix, width;
        char16_t fill;
        std::string text;
    };
    // width is a minimum that counts the sign: -42 has 3 characters, so width 5 adds two fills and
    // width 3 adds none. INT_MIN is listed because its magnitude, 2147483648, does not fit an i32.
    const Case cases[] = {
        {false, 255, 16, 4, u'0', "00FF"},
        {true, -7, 10, 1, u' ', "-7"},
        {false, 0, 10, 1, u' ', "0"},
        {true, -42, 10, 5, u'0', "00-42"},  // padding before the sign
        {true, -42, 10, 5, u' ', "  -42"},
        {true, -42, 10, 3, u' ', "-42"},
        {true, INT_MIN, 10, 1, u' ', "-2147483648"},
        {true, INT_MAX, 16, 1, u' ', "7FFFFFFF"},
        {false, UINT_MAX, 10, 0, u' ', "4294967295"},
        {false, 5, 2, 6, u'.', "...101"},
        {true, 12, 10, 1, u' ', "12"},
        {false, 10, 99, 1, u' ', "A"},  // radix clamped to 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingTextSink inner;
        TextWriter writer(inner);
        writer.radix = c.radix;
        writer.width = c.width;
        writer.fill = c.fill;
        if (c.isSigned)
            writer.writeInt(static_cast<i32>(c.value));
        else
            writer.writeUInt(static_cast<u32>(c.value));
        // The number is still in the writer's buffer until this call.
        writer.flush();
        EXPECT_EQ(inner.data, wide(c.text));
    }
}

TEST(TextWriter, DefaultsAndTextOutput) {
    RecordingTextSink inner;
    TextWriter writer(inner);
    EXPECT_EQ(writer.radix, 10u);
    EXPECT_EQ(writer.fill, u' ');
    EXPECT_EQ(writer.width, 1u);
    // Each byte becomes the unit of the same value, so 0xE9 gives U+00E9 and is not sign-extended.
    writer.writeNarrow("a\xE9");
    // The counted form passes the zero byte on, where writeNarrow would take it for the end of the
    // string.
    writer.writeNarrowN("b\0c", 3);
    writer.writeWide(u"\u20AC");
    writer.putChar(u'!');
    writer.endLine();
    // The length is explicit because of the embedded zero: a, U+00E9, b, zero, c, U+20AC, !, CR
    // and LF make 9 units.
    EXPECT_EQ(inner.data, std::u16string(u"a\u00E9b\0c\u20AC!\r\n", 9));
    EXPECT_EQ(inner.calls.back(), "flush");
    EXPECT_EQ(inner.calls.size(), 2u);  // one write, then the flush of endLine
}

TEST(TextWriter, BufferingAndFlushing) {
    RecordingTextSink inner;
    TextWriter writer(inner);
    for (int i = 0; i < 127; ++i) writer.putChar(u'a');
    EXPECT_TRUE(inner.calls.empty());
    writer.putChar(u'b');  // the 128th: flushed at once
    ASSERT_EQ(inner.calls.size(), 2u);
    EXPECT_EQ(inner.calls[0], "write:" + std::string(127, 'a') + "b");
    EXPECT_EQ(inner.calls[1], "flush");

    inner.calls.clear();
    writer.write(u"0123456789", 10);
    // 10 + 118 = 128 units, the whole buffer.
    writer.write(std::u16string(118, u'x').data(), 118);  // exactly fills: flushed
    writer.write(std::u16string(200, u'y').data(), 200);  // empty buffer: passed on whole
    writer.write(u"z", 1);
    // One held "z" leaves room for 127 units, one too few. After the flush the 128 units go
    // straight through, which is why no "flush" follows them and the drain has nothing to add.
    writer.write(std::u16string(128, u'w').data(), 128);  // does not fit: flush, then itself
    writer.drain();
    EXPECT_EQ(inner.calls,
              (std::vector<std::string>{"write:0123456789" + std::string(118, 'x'), "flush",
                                        "write:" + std::string(200, 'y'), "write:z", "flush",
                                        "write:" + std::string(128, 'w')}));
    writer.putChar(u'q');
    writer.close();
    EXPECT_EQ(inner.calls.back(), "close");
    // close hands over the held units before it closes the inner sink; the other order would write
    // to a closed one.
    EXPECT_EQ(inner.calls[inner.calls.size() - 2], "write:q");
}

TEST(TextWriter, DestructionLosesBufferedUnitsAndReleasesOwnedSink) {
    bool gone = false;
    RecordingTextSink* inner = new RecordingTextSink(&gone);
    // Built from a reference, so the sink outlives the writer and can still be inspected after the
    // delete.
    TextWriter* writer = new TextWriter(*inner);
    writer->writeNarrow("held!");
    delete writer;
    EXPECT_TRUE(inner->calls.empty());
    EXPECT_FALSE(gone);
    delete inner;
    writer = new TextWriter(new RecordingTextSink(&gone));
    delete writer;
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace quorin
