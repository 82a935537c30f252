// Buffered UTF-16 text streams over an inner TextSource or TextSink: unit-at-a-time and
// line-at-a-time reading through a 128-unit buffer, and collected output with number formatting.
// Both buffers live inside the objects.
//
// Ownership is chosen by the constructor: the one taking a pointer owns the inner stream (deletes
// it when the wrapper is destroyed), the one taking a reference does not. Destruction never drains
// or flushes: units still held by a TextWriter are lost unless its owner calls flush or close.
//
// The wrappers raise nothing themselves; failures of the inner stream pass through unchanged.
#pragma once

#include "quorin/core/streams.h"

namespace quorin {

// The digits of `value` in `radix`, upper-case ("0123456789ABCDEF"), written backwards from
// out[length - 1]: at least one digit (0 gives "0"), at most `length` (the high digits of a value
// that needs more are not written). Returns the number of units left free at the front, so the
// digits are out[result] to out[length - 1]; nothing is written outside out[0..length). A radix
// below 2 is taken as 2, one above 16 as 16.
u32 formatDigits(u32 value, u32 radix, char16_t* out, u32 length);

class BufferedTextSource : public TextSourceFilter {
public:
    static constexpr u32 BufferUnits = 128;

    // Reads `inner` and owns it.
    explicit BufferedTextSource(TextSource* inner);
    // Reads `inner`, which stays the caller's.
    explicit BufferedTextSource(TextSource& inner);
    ~BufferedTextSource() override;

    // As BufferedByteSource::read, in units: what the buffer holds, then one inner read for the rest.
    u32 read(char16_t* buffer, u32 count) override;

    // The next unit (0-65535), or -1 at the end of the input.
    i32 getChar();

    // Refills the empty buffer with one inner read of refillSize units and returns its first unit
    // (consumed), or -1.
    i32 refill();

    // As BufferedByteSource::readLine, in UTF-16 units: 0 at the end of the input, the length + 1
    // of a whole line with a 0 after it (LF consumed, one CR before it dropped), or max + 1 for a
    // line cut after max units, whose next unit stays unread. Never writes beyond line[max - 1].
    u32 readLine(char16_t* line, u32 max);

    // Units asked of the inner stream per refill: 4 from construction; a reader may raise it. Only
    // 1 to 128 are used: 0 is taken as 1, anything above 128 as 128.
    u32 refillSize;
    char16_t buffer[BufferUnits];
    char16_t* pos;  // next unread unit
    char16_t* end;  // just past the last valid unit
};

class TextWriter : public TextSinkFilter {
public:
    static constexpr u32 BufferUnits = 128;

    // Writes to `inner` and owns it.
    explicit TextWriter(TextSink* inner);
    // Writes to `inner`, which stays the caller's.
    explicit TextWriter(TextSink& inner);
    ~TextWriter() override;

    // Collects text that fits into the buffer; text that does not goes to the inner stream in one
    // write (after the buffered units), and a write that exactly fills the buffer flushes it.
    // A surrogate pair is never split between two writes of the inner stream by the writer's own
    // buffering: a full buffer that ends in a high surrogate keeps it for its partner (only flush
    // and close, called by the owner, pass on whatever is buffered).
    void write(const char16_t* text, u32 count) override;
    // Writes the buffered units to the inner stream, then flushes the inner stream.
    void flush() override;
    // Writes the buffered units to the inner stream without flushing it.
    void drain() override;

    // Buffers one unit; the 128th flushes the buffer at once.
    void putChar(char16_t unit);

    // CR LF, then flush.
    void endLine();

    // The number in `radix`, padded with `fill` in front to `width` units. A negative number's
    // padding comes before its sign, whatever the fill: with fill '0' and width 5, -42 gives
    // "00-42". The most negative number prints as -2147483648.
    void writeInt(i32 value);
    void writeUInt(u32 value);

    // Each byte of the 8-bit text as one unit, as putChar: byte b becomes unit b (0x80-0xFF give
    // U+0080-U+00FF, never a sign-extended unit). No code-page conversion: the library passes 7-bit
    // text here.
    void writeNarrow(const char* text);
    void writeNarrowN(const char* text, u32 length);
    // Each unit of the NUL-terminated text, as putChar.
    void writeWide(const char16_t* text);

    char16_t buffer[BufferUnits];
    u32 count;  // units held in buffer

private:
    void flushFull();

public:
    // Number output, set by the caller directly: radix 10 (2 to 16, see formatDigits), fill ' ',
    // width 1 from construction.
    u32 radix;
    char16_t fill;
    u32 width;
};

}  // namespace quorin
