// The one line reader of the buffered sources, for bytes and for UTF-16 units (library .cpp files
// only). It works on the source's buffer in runs: it looks for LF among the buffered units, copies
// each run into the line at once and refills only when the buffer is used up, with the results
// that reading unit by unit would give (see BufferedByteSource::readLine), and it writes nothing
// but the stored units and the terminator.
#pragma once

#include "quorin/core/crt.h"
#include "quorin/core/types.h"

namespace quorin {
namespace detail {

inline u32 lowestSetBit(u32 word) { return static_cast<u32>(__builtin_ctz(word)); }
inline u32 lowestSetBit(u64 word) { return static_cast<u32>(__builtin_ctzll(word)); }

// The first LF among the `count` units at `from`, or null. For bytes that is the C runtime's
// memchr (the compiler's builtin name for it, so no declaration is needed). For UTF-16 units a
// machine word of units is scanned at a time: a unit equal to LF is a zero unit of word ^ pattern,
// found with the usual borrow trick (exact for the lowest zero unit, which is the one wanted on
// these little-endian targets).
inline const u8* findLineFeed(const u8* from, u32 count) {
    return static_cast<const u8*>(__builtin_memchr(from, '\n', count));
}

inline const char16_t* findLineFeed(const char16_t* from, u32 count) {
    typedef uintptr_t Word;
    const u32 unitsPerWord = sizeof(Word) / sizeof(char16_t);
    const Word ones = ~Word(0) / 0xFFFF;  // 1 in every unit
    const Word highs = ones << 15;
    const Word lineFeeds = ones * Word('\n');
    const char16_t* p = from;
    const char16_t* end = from + count;
    for (; end - p >= static_cast<ptrdiff_t>(unitsPerWord); p += unitsPerWord) {
        Word word;
        memcpy(&word, p, sizeof word);
        word ^= lineFeeds;
        Word zeros = (word - ones) & ~word & highs;
        if (zeros) return p + lowestSetBit(zeros) / 16;
    }
    for (; p != end; ++p)
        if (*p == u'\n') return p;
    return 0;
}

// A line that ended (at LF or at the end of the input) with `stored` units in `line`.
template <typename Unit>
inline u32 endLine(Unit* line, u32 stored, u32 max) {
    if (stored > 0 && line[stored - 1] == Unit('\r')) --stored;
    if (stored < max) line[stored] = 0;
    return stored + 1;
}

// Source: a buffered source with `pos` and `end` (pointers to Unit) and `refill()` (which consumes
// and returns the first unit of a fresh buffer, or -1 at the end of the input). LineUnit: the
// caller's unit of the same size (char for bytes).
template <typename Unit, typename Source, typename LineUnit>
u32 readBufferedLine(Source& source, LineUnit* line, u32 max) {
    static_assert(sizeof(Unit) == sizeof(LineUnit), "units of one size");
    if (source.pos == source.end) {
        if (source.refill() < 0) return 0;
        --source.pos;  // scan the refilled unit with the others
    }
    if (max == 0) {
        ++source.pos;
        return 1;
    }
    u32 stored = 0;
    for (;;) {
        const Unit* from = source.pos;
        u32 buffered = static_cast<u32>(source.end - from);
        u32 room = max - stored;
        u32 count = buffered < room ? buffered : room;
        const Unit* lineFeed = findLineFeed(from, count);
        u32 run = lineFeed ? static_cast<u32>(lineFeed - from) : count;
        memcpy(line + stored, from, run * sizeof(Unit));
        stored += run;
        source.pos += run;
        if (lineFeed) {
            ++source.pos;
            return endLine(line, stored, max);
        }
        if (stored == max) {
            // Full: the next unit tells a line that ends here from one that goes on.
            if (source.pos == source.end) {
                if (source.refill() < 0) return endLine(line, stored, max);
                --source.pos;
            }
            if (*source.pos != Unit('\n')) return max + 1;  // cut; that unit stays unread
            ++source.pos;
            return endLine(line, stored, max);
        }
        if (source.refill() < 0) return endLine(line, stored, max);
        --source.pos;
    }
}

}  // namespace detail
}  // namespace quorin
