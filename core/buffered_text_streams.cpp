#include "quorin/core/buffered_text_streams.h"

#include "quorin/core/buffered_line.h"
#include "quorin/core/crt.h"
#include "quorin/core/data_objects.h"

namespace quorin {

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(BufferedTextSource) == 280 && sizeof(TextWriter) == 284,
              "the buffered streams' layouts are part of the binary interface");
#endif

u32 formatDigits(u32 value, u32 radix, char16_t* out, u32 length) {
    if (radix < 2) radix = 2;
    if (radix > 16) radix = 16;
    u32 left = length;
    while (left > 0) {
        out[--left] = static_cast<u8>(HexDigits[value % radix]);
        value /= radix;
        if (value == 0) break;
    }
    return left;
}

// ---- BufferedTextSource ---------------------------------------------------------------------------

namespace {
const u32 InitialRefillSize = 4;
}  // namespace

BufferedTextSource::BufferedTextSource(TextSource* inner)
    : TextSourceFilter(inner, inner), refillSize(InitialRefillSize), pos(buffer), end(buffer) {}

BufferedTextSource::BufferedTextSource(TextSource& inner)
    : TextSourceFilter(&inner, 0), refillSize(InitialRefillSize), pos(buffer), end(buffer) {}

BufferedTextSource::~BufferedTextSource() {}

u32 BufferedTextSource::read(char16_t* to, u32 count) {
    u32 available = static_cast<u32>(end - pos);
    if (count <= available) {
        memcpy(to, pos, count * sizeof(char16_t));
        pos += count;
        return count;
    }
    memcpy(to, pos, available * sizeof(char16_t));
    // The buffered units count as read only once the inner read has returned: one that raises
    // leaves them unread, so nothing is lost to a caller that goes on after the error.
    u32 got = inner->read(to + available, count - available);
    pos = end = buffer;
    return available + got;
}

i32 BufferedTextSource::getChar() {
    if (pos != end) return *pos++;
    return refill();
}

i32 BufferedTextSource::refill() {
    u32 ask = refillSize == 0 ? 1 : refillSize > BufferUnits ? BufferUnits : refillSize;
    u32 got = inner->read(buffer, ask);
    if (got == 0) {
        pos = end = buffer;
        return -1;
    }
    end = buffer + got;
    pos = buffer + 1;
    return buffer[0];
}

u32 BufferedTextSource::readLine(char16_t* line, u32 max) {
    return detail::readBufferedLine<char16_t>(*this, line, max);
}

// ---- TextWriter -----------------------------------------------------------------------------------

namespace {
const u32 DefaultRadix = 10;
const u32 ScratchUnits = 32;  // the digits of any u32, even in radix 2
}  // namespace

TextWriter::TextWriter(TextSink* inner)
    : TextSinkFilter(inner, inner), count(0), radix(DefaultRadix), fill(u' '), width(1) {}

TextWriter::TextWriter(TextSink& inner)
    : TextSinkFilter(&inner, 0), count(0), radix(DefaultRadix), fill(u' '), width(1) {}

TextWriter::~TextWriter() {}

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// A full buffer goes to `inner`, except a high surrogate at its end, which stays for the unit that
// completes it: an encoding sink below must never receive half a character pair.
void TextWriter::flushFull() {
    if (count > 1 && isHighSurrogate(buffer[count - 1])) {
        inner->write(buffer, count - 1);
        buffer[0] = buffer[count - 1];
        count = 1;
        inner->flush();
        return;
    }
    flush();
}

void TextWriter::write(const char16_t* text, u32 size) {
    u32 room = BufferUnits - count;
    if (size < room) {
        memcpy(buffer + count, text, size * sizeof(char16_t));
        count += size;
    } else if (count == 0) {
        inner->write(text, size);
    } else if (size == room) {
        memcpy(buffer + count, text, size * sizeof(char16_t));
        count += size;
        flushFull();
    } else {
        // Keep a pair split between the buffer and this text in one piece.
        if (room > 0 && isHighSurrogate(buffer[count - 1]) && isLowSurrogate(text[0])) {
            buffer[count++] = text[0];
            ++text;
            --size;
        }
        flush();
        if (size > 0) inner->write(text, size);
    }
}

void TextWriter::flush() {
    TextWriter::drain();
    inner->flush();
}

void TextWriter::drain() {
    if (count == 0) return;
    inner->write(buffer, count);
    count = 0;
}

void TextWriter::putChar(char16_t unit) {
    // A buffer left full by a flush that raised is flushed before it takes another unit.
    if (count == BufferUnits) flush();
    buffer[count++] = unit;
    if (count == BufferUnits) flushFull();
}

void TextWriter::endLine() {
    putChar(u'\r');
    putChar(u'\n');
    flush();
}

namespace {

// The units of `value` in the writer's radix at the end of `scratch`; returns their count.
u32 digitsOf(u32 value, u32 radix, char16_t (&scratch)[ScratchUnits]) {
    return ScratchUnits - formatDigits(value, radix, scratch, ScratchUnits);
}

}  // namespace

void TextWriter::writeUInt(u32 value) {
    char16_t scratch[ScratchUnits];
    u32 digits = digitsOf(value, radix, scratch);
    for (u32 n = digits; n < width; ++n) putChar(fill);
    write(scratch + ScratchUnits - digits, digits);
}

void TextWriter::writeInt(i32 value) {
    if (value >= 0) {
        writeUInt(static_cast<u32>(value));
        return;
    }
    char16_t scratch[ScratchUnits];
    u32 digits = digitsOf(0u - static_cast<u32>(value), radix, scratch);
    for (u32 n = digits + 1; n < width; ++n) putChar(fill);
    putChar(u'-');
    write(scratch + ScratchUnits - digits, digits);
}

void TextWriter::writeNarrow(const char* text) {
    for (; *text; ++text) putChar(static_cast<u8>(*text));
}

void TextWriter::writeNarrowN(const char* text, u32 length) {
    for (u32 n = 0; n < length; ++n) putChar(static_cast<u8>(text[n]));
}

void TextWriter::writeWide(const char16_t* text) {
    for (; *text; ++text) putChar(*text);
}

}  // namespace quorin
