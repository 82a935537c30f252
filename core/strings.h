// String helpers for NUL-terminated 8-bit text (bytes in the ANSI code page; "Text" in the names)
// and UTF-16 text ("Wide"): bounded copies and width conversions into caller buffers, heap strings
// that are reassigned in place, an ASCII case-insensitive match, digit values and unsigned number
// parsing, Base64 encoding, and binary search in a sorted keyed table. Nothing here raises, and
// only the heap-string functions allocate. Every function is reentrant.
//
// Caller buffers. Every bounded copy takes a destination and its capacity `cap` in units (bytes
// for 8-bit text, code units for UTF-16) and writes at most `cap` units, nothing else:
//   - a text shorter than `cap` is copied with a terminating 0, and the result is its length;
//   - a text of `cap` units or more has its first `cap` units copied without a terminator, and the
//     result is `cap`. A result equal to `cap` therefore means the text was cut and is not
//     terminated (with `cap` 0 nothing is written, `dst` may be null, and the result is 0).
// The forms without N read the source up to its terminator or to `cap` units, whichever comes
// first; the N forms read exactly `length` units, which need not be terminated and may hold zeros.
// A null source is not accepted.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

// ---- Bounded copies and width conversions ---------------------------------------------------------

// Copies 8-bit text unchanged into `dst` by the buffer convention above; returns the units copied.
u32 copyText(const char* src, char* dst, u32 cap);
u32 copyTextN(const char* src, u32 length, char* dst, u32 cap);

// Copies UTF-16 text unchanged into `dst` by the buffer convention above.
u32 copyWide(const char16_t* src, char16_t* dst, u32 cap);
u32 copyWideN(const char16_t* src, u32 length, char16_t* dst, u32 cap);

// Widens each byte to one UTF-16 unit. Byte b becomes unit b (0x80-0xFF become U+0080-U+00FF, the
// ISO-8859-1 reading, never a sign-extended 0xFF80-0xFFFF), so narrowing gives the bytes back.
// The library passes 7-bit text here; this is no code-page conversion (that is the codecs' job).
u32 widenText(const char* src, char16_t* dst, u32 cap);
u32 widenTextN(const char* src, u32 length, char16_t* dst, u32 cap);

// Narrows each UTF-16 unit to one byte by keeping its low eight bits (U+0141 becomes 0x41). A unit
// such as U+0100 therefore yields a 0 byte inside the copy; the source ends only at a 0 unit.
u32 narrowText(const char16_t* src, char* dst, u32 cap);
u32 narrowTextN(const char16_t* src, u32 length, char* dst, u32 cap);

// ---- Heap strings ---------------------------------------------------------------------------------
// A heap string is a NUL-terminated text in a fixed block of the library heap (memAlloc, memFree),
// or null. Each assignment takes the caller's current block `old` (or null) and returns the block
// that now holds the text; the caller stores the result in place of `old`, owns it, and frees it
// with memFree (or by assigning null). `old` may be a block the client got from memAlloc.
//   - src null: `old` is freed (when not null) and the result is null.
//   - otherwise `old` is reallocated (it may move; its former contents are not kept) or, when null,
//     a new block is allocated, and the text is copied into it with a terminating 0.
//   - src may point into `old` itself (e.g. `s = assignText(s, s + 1)`): the text is then copied
//     into a fresh block before `old` is freed, so it is never read from freed memory.
//   - heap exhausted, or a length whose block would not fit in 32 bits: the result is null and
//     `old` is left exactly as it was and still belongs to the caller, as with memRealloc. A
//     caller that must not lose its text checks for null (with a non-null src) before storing.

// Assigns the text `src` (its length by lstrlenA) to the 8-bit heap string `old`.
char* assignText(char* old, const char* src);

// Assigns exactly `length` bytes of `src` (zeros included) and a terminator: a block of length + 1.
char* assignTextN(char* old, const char* src, u32 length);

// Assigns the UTF-16 text `src` to the heap string `old`.
char16_t* assignWide(char16_t* old, const char16_t* src);

// Assigns exactly `length` units of `src` and a terminator: a block of 2 x length + 2 bytes.
char16_t* assignWideN(char16_t* old, const char16_t* src, u32 length);

// ---- Matching, digits and numbers -----------------------------------------------------------------

// True when the first `n` bytes of `text` and `pattern` match pairwise: a byte 'A'-'Z' of `text`
// matches its lower-case letter in `pattern`, every other byte only itself. `pattern` is expected in
// lower case (an upper-case pattern letter never matches a text letter). The comparison does not
// stop at a terminator: both must hold `n` readable bytes. n = 0 gives true.
bool matchLowerAscii(const char* text, const char* pattern, u32 n);

// Whether the `textLength` bytes of `text` match the shell pattern `pattern`: '*' any run (also
// none), '?' one byte, every other byte itself; with `ignoreCase` ASCII letters match either case.
// One back-track point, so no pattern takes more than pattern x text steps.
bool matchWildcard(const char* pattern, u32 patternLength, const char* text, u32 textLength, bool ignoreCase);

// '0'-'9' give 0-9, 'a'-'f' and 'A'-'F' give 10-15, space and tab give -1, every other unit -2
// (the whole unit counts: U+0130 is no digit although its low byte is '0').
i32 digitValue(char16_t unit);

// The unsigned number in `radix` at the start of `text`: digits (digitValue below `radix`) are
// taken until the first byte that is none, and the value wraps modulo 2^64 on overflow. A leading
// space, an empty or a null text give 0. Bytes 0x80-0xFF count as units U+0080-U+00FF and are
// never digits. Radix 0 accepts no digit and radix 1 only '0' (both give 0); a radix above 16
// accepts no more digits than radix 16 does.
u64 parseUnsigned(const char* text, u32 radix);

// ---- Base64 ---------------------------------------------------------------------------------------

// Writes the standard Base64 (RFC 4648 alphabet, '=' padding) of `length` bytes of `data` and a
// terminating 0 into `out`, which must hold 4 x ceil(length / 3) + 1 bytes. Length 0 writes "".
void base64Encode(const u8* data, u32 length, char* out);

// ---- Keyed tables ---------------------------------------------------------------------------------
// A caller-owned array of entries sorted by key in ascending order. Keys compare unit by unit as
// unsigned values, the first difference decides and a prefix sorts first; case matters.

// An entry of a table keyed by 8-bit text.
struct NarrowKeyedEntry {
    const char* key;
    u32 value;
};

// An entry of a table keyed by UTF-16 text.
struct WideKeyedEntry {
    const char16_t* key;
    u32 value;
};

// The value of the entry whose key equals `key`, found by binary search over `count` entries, or
// `notFound` when there is none (`table` may be null when `count` is 0). An unsorted table gives
// unspecified results but never reads outside its `count` entries.
u32 lookupNarrow(const char* key, const NarrowKeyedEntry* table, u32 count, u32 notFound);
u32 lookupWide(const char16_t* key, const WideKeyedEntry* table, u32 count, u32 notFound);

}  // namespace quorin
