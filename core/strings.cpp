/*
 * Copies text between 8-bit and 16-bit buffers, matches patterns, parses numbers, encodes base64
 * and searches sorted key tables. The eight copy functions only forward to two templates, one for
 * terminated and one for counted sources, and the pointer types they pass select the unit
 * conversion. The two look-ups share one binary search in the same way. Nothing here allocates,
 * raises or keeps state between calls, so the caller provides buffers of sufficient size.
 */
#include "quorin/core/strings.h"

namespace quorin {
namespace {

// One unit of the source as a unit of the destination: unchanged, widened (byte b becomes unit b)
// or narrowed (the low eight bits).
inline char convertUnit(char unit, char) { return unit; }
// The unnamed second parameter is a tag: callers pass `To()` so that overload resolution can see
// the destination type.
inline char16_t convertUnit(char16_t unit, char16_t) { return unit; }
// Going through u8 prevents sign extension where char is signed: byte 0xE9 becomes 0x00E9, not
// 0xFFE9.
inline char16_t convertUnit(char unit, char16_t) { return static_cast<u8>(unit); }
inline char convertUnit(char16_t unit, char) { return static_cast<char>(unit & 0xFF); }

// The forms without N: copy up to the source's terminator, but never more than `cap` units.
template <typename From, typename To>
u32 copyTerminated(const From* src, To* dst, u32 cap) {
    // A result equal to `cap` means no terminator was written: "abc" with cap 3 stores three units
    // and returns 3, while cap 4 also stores the 0 and still returns 3.
    for (u32 n = 0; n < cap; ++n) {
        if (src[n] == 0) {
            dst[n] = 0;
            return n;
        }
        dst[n] = convertUnit(src[n], To());
    }
    return cap;
}

// The N forms: exactly `length` units of the source, cut at `cap`.
template <typename From, typename To>
u32 copyCounted(const From* src, u32 length, To* dst, u32 cap) {
    if (length >= cap) length = cap;
    for (u32 n = 0; n < length; ++n) dst[n] = convertUnit(src[n], To());
    // Zeros inside the counted source are copied like other units; the terminator is added only
    // when a unit of room is left.
    if (length < cap) dst[length] = 0;
    return length;
}

// Compares two terminated texts unit by unit as unsigned values; a prefix sorts first.
template <typename Unit, typename Unsigned>
i32 compareKeys(const Unit* a, const Unit* b) {
    for (;; ++a, ++b) {
        Unsigned x = static_cast<Unsigned>(*a);
        Unsigned y = static_cast<Unsigned>(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

// Binary search over the half-open range [lo, hi). The table must ascend in the order of
// compareKeys, or present keys can be missed. With five entries and the key at index 3, mid goes
// 2, 4, 3. An empty table gives `notFound` at once.
template <typename Unit, typename Unsigned, typename Entry>
u32 lookupKey(const Unit* key, const Entry* table, u32 count, u32 notFound) {
    u32 lo = 0;
    u32 hi = count;
    while (lo != hi) {
        u32 mid = lo + (hi - lo) / 2;  // (lo + hi) / 2 without the overflow
        i32 order = compareKeys<Unit, Unsigned>(key, table[mid].key);
        if (order < 0) {
            hi = mid;
        } else if (order > 0) {
            lo = mid + 1;
        } else {
            return table[mid].value;
        }
    }
    return notFound;
}

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

u32 copyText(const char* src, char* dst, u32 cap) { return copyTerminated(src, dst, cap); }

u32 copyTextN(const char* src, u32 length, char* dst, u32 cap) {
    return copyCounted(src, length, dst, cap);
}

u32 copyWide(const char16_t* src, char16_t* dst, u32 cap) { return copyTerminated(src, dst, cap); }

u32 copyWideN(const char16_t* src, u32 length, char16_t* dst, u32 cap) {
    return copyCounted(src, length, dst, cap);
}

u32 widenText(const char* src, char16_t* dst, u32 cap) { return copyTerminated(src, dst, cap); }

u32 widenTextN(const char* src, u32 length, char16_t* dst, u32 cap) {
    return copyCounted(src, length, dst, cap);
}

u32 narrowText(const char16_t* src, char* dst, u32 cap) { return copyTerminated(src, dst, cap); }

u32 narrowTextN(const char16_t* src, u32 length, char* dst, u32 cap) {
    return copyCounted(src, length, dst, cap);
}

// Only `text` is folded, so a capital letter in `pattern` never matches. A 0 does not end the
// comparison.
bool matchLowerAscii(const char* text, const char* pattern, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        u8 t = static_cast<u8>(text[i]);
        if (t >= 'A' && t <= 'Z') t = static_cast<u8>(t + ('a' - 'A'));
        if (t != static_cast<u8>(pattern[i])) return false;
    }
    return true;
}

namespace {
u8 asciiLower(u8 c) { return c >= 'A' && c <= 'Z' ? static_cast<u8>(c + ('a' - 'A')) : c; }
}  // namespace

// Greedy matching that backtracks to the latest star only. For "a*bc" against "abbc", the star
// first takes nothing, 'c' then fails on the second 'b', and the retry with the star taking one
// 'b' succeeds.
bool matchWildcard(const char* pattern, u32 patternLength, const char* text, u32 textLength, bool ignoreCase) {
    const u32 None = 0xFFFFFFFFu;
    u32 p = 0, t = 0, starP = None, starT = 0;
    while (t < textLength) {
        if (p < patternLength && pattern[p] == '*') {
            starP = p++;
            starT = t;
            continue;
        }
        u8 want = static_cast<u8>(p < patternLength ? pattern[p] : 0);
        u8 have = static_cast<u8>(text[t]);
        if (p < patternLength && (want == '?' || want == have ||
                                  (ignoreCase && asciiLower(want) == asciiLower(have)))) {
            ++p;
            ++t;
        } else if (starP != None) {
            // Let the star take one more unit and retry the pattern after it; earlier stars need
            // no retry, since the latest one can absorb whatever they would.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < patternLength && pattern[p] == '*') ++p;
    // Text is used up, so what remains of the pattern may only be stars, which match nothing.
    return p == patternLength;
}

i32 digitValue(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    if (unit == u' ' || unit == u'\t') return -1;
    return -2;
}

// Stops at the first unit that is no digit in `radix`, with no skipping of blanks, signs or
// prefixes: "12z" gives 12 and " 12" gives 0.
u64 parseUnsigned(const char* text, u32 radix) {
    u64 value = 0;
    if (!text) return value;
    for (; *text; ++text) {
        i32 digit = digitValue(static_cast<u8>(*text));
        if (digit < 0 || static_cast<u32>(digit) >= radix) break;
        value = value * radix + static_cast<u32>(digit);  // wraps modulo 2^64
    }
    return value;
}

// `out` needs four chars per started group of three bytes, plus the terminator.
void base64Encode(const u8* data, u32 length, char* out) {
    for (; length >= 3; length -= 3, data += 3) {
        u32 group = (u32(data[0]) << 16) | (u32(data[1]) << 8) | data[2];
        *out++ = kBase64Alphabet[group >> 18];
        *out++ = kBase64Alphabet[(group >> 12) & 63];
        *out++ = kBase64Alphabet[(group >> 6) & 63];
        *out++ = kBase64Alphabet[group & 63];
    }
    // One or two bytes are left, padded with zero bits: the single byte 0x4D gives indexes 19 and
    // 16, hence "TQ==".
    if (length > 0) {
        u32 group = u32(data[0]) << 16;
        if (length == 2) group |= u32(data[1]) << 8;
        *out++ = kBase64Alphabet[group >> 18];
        *out++ = kBase64Alphabet[(group >> 12) & 63];
        *out++ = length == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = 0;
}

u32 lookupNarrow(const char* key, const NarrowKeyedEntry* table, u32 count, u32 notFound) {
    return lookupKey<char, u8>(key, table, count, notFound);
}

u32 lookupWide(const char16_t* key, const WideKeyedEntry* table, u32 count, u32 notFound) {
    return lookupKey<char16_t, char16_t>(key, table, count, notFound);
}

}  // namespace quorin
