// Windows code pages over glibc iconv: MultiByteToWideChar, WideCharToMultiByte, GetCPInfo,
// IsDBCSLeadByteEx, IsValidCodePage and AreFileApisANSI, with the results Windows gives.
//
// A code page other than UTF-8 converts through tables built once, at its first use, from iconv
// (one iconv call per byte and per lead-byte pair; iconv is never used after that), and completed
// where Windows maps what iconv refuses:
// - an undefined byte 0x80-0x9F is the C1 control of the same value; a higher one takes the next
//   of the code page's private-use characters (0xA0 of 932 is U+F8F0), which MB_ERR_INVALID_CHARS
//   refuses, as it refuses every single byte that gives a private-use character;
// - the user-defined double-byte areas are private-use characters by the code page's rule;
// - a lead byte and a trail byte without a character, a lead byte that ends the input and a lead
//   byte before a NUL give the code page's default character (U+30FB in 932, '?' elsewhere); the
//   NUL is kept; MB_ERR_INVALID_CHARS refuses all three;
// - a unit with no character of its own is written as Windows' best-fit character (U+0100 as 'A'
//   in 1252; recorded in codepage_bestfit.inc), or with WC_NO_BEST_FIT_CHARS, as the default
//   character, which sets the used-default flag.
// Buffer rules: a negative length takes the terminator along and counts it, an output size of 0
// asks for the size needed, and a buffer too small holds what fits (never part of a character)
// when the call fails with ERROR_INSUFFICIENT_BUFFER. CP_ACP and CP_THREAD_ACP are GetACP's code
// page, CP_OEMCP GetOEMCP's; one that this layer cannot convert (the Arabic OEM page 720, which
// glibc lacks) converts as 1252 or 437. MB_COMPOSITE, MB_USEGLYPHCHARS and WC_COMPOSITECHECK are
// not supported and fail with ERROR_INVALID_FLAGS.
#include <iconv.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace win32 {

namespace {

struct BestFitList {
    UINT codePage;
    const WORD* pairs;  // unit, bytes; sorted by unit
    size_t count;
};

#include "quorin/platform/posix/codepage_bestfit.inc"

// Bytes of a character packed into one WORD: a single byte as itself, a double-byte character as
// lead << 8 | trail (lead bytes are never 0). No lead byte is 0xFF, so this is no character.
const WORD NoMapping = 0xFFFF;

struct ByteRange {
    BYTE first;
    BYTE last;  // inclusive; a range {0, 0} is unused
};

// A block of double-byte characters, lead byte by lead byte and in each the trail bytes of up to
// two ranges, numbered from `firstUnit` on.
struct PrivateUseArea {
    BYTE firstLead;
    BYTE lastLead;
    ByteRange trails[2];
    WORD firstUnit;
};

// What a double-byte code page adds to iconv's answers.
struct DoubleByteRules {
    ByteRange leads[2];
    WORD defaultUnit;  // what a pair without a character gives, and a lone lead byte
    const PrivateUseArea* areas;
    size_t areaCount;
    // Pairs in these areas that iconv refuses and no area above covers take consecutive
    // private-use characters from `gapBase` on, in the order of their bytes.
    const PrivateUseArea* gaps;
    size_t gapCount;
    WORD gapBase;
    // Units that two pairs give and that Windows writes as another pair than iconv: unit, bytes.
    const WORD* preferred;
    size_t preferredCount;
};

struct CodePage {
    UINT number;
    const char* iconvName;
    WORD privateUseBase;  // the first character of undefined bytes from 0xA0 up (0: none)
    BYTE extraByte;       // a byte that Windows maps and iconv refuses (0: none) ...
    WORD extraUnit;       // ... and its character
    const DoubleByteRules* doubleByte;  // null for a single-byte code page
};

// The user-defined areas of GBK, then its unassigned symbol positions, as Windows numbers them.
const PrivateUseArea gbkAreas[] = {
    {0xAA, 0xAF, {{0xA1, 0xFE}, {0, 0}}, 0xE000},
    {0xF8, 0xFE, {{0xA1, 0xFE}, {0, 0}}, 0xE234},
    {0xA1, 0xA7, {{0x40, 0x7E}, {0x80, 0xA0}}, 0xE4C6},
};
const PrivateUseArea gbkGaps[] = {
    {0xA2, 0xA9, {{0xA1, 0xFE}, {0, 0}}, 0},
    {0xA8, 0xA9, {{0x40, 0x7E}, {0x80, 0xA0}}, 0},
    {0xD7, 0xD7, {{0xFA, 0xFE}, {0, 0}}, 0},
    {0xFE, 0xFE, {{0x50, 0x7E}, {0x80, 0xA0}}, 0},
};
const PrivateUseArea uhcAreas[] = {
    {0xC9, 0xC9, {{0xA1, 0xFE}, {0, 0}}, 0xE000},
    {0xFE, 0xFE, {{0xA1, 0xFE}, {0, 0}}, 0xE05E},
};
const PrivateUseArea big5Areas[] = {
    {0xFA, 0xFE, {{0x40, 0x7E}, {0xA1, 0xFE}}, 0xE000},
    {0x8E, 0xA0, {{0x40, 0x7E}, {0xA1, 0xFE}}, 0xE311},
    {0x81, 0x8D, {{0x40, 0x7E}, {0xA1, 0xFE}}, 0xEEB8},
};
// Big5 has some box-drawing characters twice; Windows writes these four as the later pair.
const WORD big5Preferred[] = {0x2550, 0xF9F9, 0x255E, 0xF9E9, 0x2561, 0xF9EB, 0x256A, 0xF9EA};

const DoubleByteRules shiftJisRules = {
    {{0x81, 0x9F}, {0xE0, 0xFC}}, 0x30FB, nullptr, 0, nullptr, 0, 0, nullptr, 0};
const DoubleByteRules gbkRules = {
    {{0x81, 0xFE}, {0, 0}}, '?', gbkAreas, 3, gbkGaps, 4, 0xE766, nullptr, 0};
const DoubleByteRules uhcRules = {
    {{0x81, 0xFE}, {0, 0}}, '?', uhcAreas, 2, nullptr, 0, 0, nullptr, 0};
const DoubleByteRules big5Rules = {
    {{0x81, 0xFE}, {0, 0}}, '?', big5Areas, 3, nullptr, 0, 0, big5Preferred, 4};

const CodePage codePages[] = {
    {437, "CP437", 0, 0, 0, nullptr},
    {737, "CP737", 0, 0, 0, nullptr},
    {775, "CP775", 0, 0, 0, nullptr},
    {850, "CP850", 0, 0, 0, nullptr},
    {852, "CP852", 0, 0, 0, nullptr},
    {857, "CP857", 0xF8BB, 0, 0, nullptr},
    {862, "CP862", 0, 0, 0, nullptr},
    {866, "CP866", 0, 0, 0, nullptr},
    {874, "CP874", 0xF8C1, 0, 0, nullptr},
    {932, "CP932", 0xF8F0, 0, 0, &shiftJisRules},
    {936, "CP936", 0xF8F5, 0, 0, &gbkRules},
    {949, "CP949", 0xF8F7, 0, 0, &uhcRules},
    {950, "CP950", 0xF8F8, 0, 0, &big5Rules},
    {1250, "CP1250", 0, 0, 0, nullptr},
    {1251, "CP1251", 0, 0, 0, nullptr},
    {1252, "CP1252", 0, 0, 0, nullptr},
    {1253, "CP1253", 0xF8F9, 0, 0, nullptr},
    {1254, "CP1254", 0, 0, 0, nullptr},
    {1255, "CP1255", 0xF88D, 0xCA, 0x05BA, nullptr},
    {1256, "CP1256", 0, 0, 0, nullptr},
    {1257, "CP1257", 0xF8FC, 0, 0, nullptr},
    {1258, "CP1258", 0, 0, 0, nullptr},
    {28591, "ISO-8859-1", 0, 0, 0, nullptr},
};
const size_t codePageCount = sizeof codePages / sizeof codePages[0];

bool testBit(const BYTE* set, unsigned index) { return (set[index >> 3] >> (index & 7)) & 1; }
void setBit(BYTE* set, unsigned index) { set[index >> 3] |= static_cast<BYTE>(1u << (index & 7)); }
void clearBit(BYTE* set, unsigned index) {
    set[index >> 3] &= static_cast<BYTE>(~(1u << (index & 7)));
}

bool inRange(const ByteRange& range, unsigned value) {
    return range.last != 0 && value >= range.first && value <= range.last;
}

bool isPrivateUse(WORD unit) { return unit >= 0xE000 && unit <= 0xF8FF; }

// The conversion tables of one code page; read-only once published.
struct Tables {
    const CodePage* page;
    bool doubleByte;
    BYTE leadSet[32];
    BYTE strictRefused[32];      // single bytes that MB_ERR_INVALID_CHARS refuses
    WORD single[256];            // byte -> unit; a lead byte: what it gives alone
    WORD* pairs[256];            // lead byte -> 256 units by trail byte (trail 0 unused)
    BYTE* undefinedPairs[256];   // lead byte -> bit per trail byte without a character
    WORD* pairStorage;
    BYTE* undefinedStorage;
    WORD* reverse[256];          // high byte of a unit -> 256 packed bytes; null row: none mapped
    const WORD* bestFit;
    size_t bestFitCount;
};

void freeTables(Tables* tables) {
    if (!tables) return;
    for (WORD* row : tables->reverse) ::free(row);
    ::free(tables->pairStorage);
    ::free(tables->undefinedStorage);
    ::free(tables);
}

// One character through iconv: the single UTF-16 unit that `count` bytes give, or NoMapping when
// iconv refuses them, needs more or fewer units, or leaves bytes over.
WORD decodeWithIconv(iconv_t toUnicode, const char* bytes, size_t count) {
    ::iconv(toUnicode, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = count;
    unsigned char result[8];
    char* out = reinterpret_cast<char*>(result);
    size_t outLeft = sizeof result;
    if (::iconv(toUnicode, &in, &inLeft, &out, &outLeft) != 0 || inLeft != 0) return NoMapping;
    // 1255 and 1258 hold a base letter back until they know no combining mark follows.
    if (::iconv(toUnicode, nullptr, nullptr, &out, &outLeft) != 0) return NoMapping;
    if (sizeof result - outLeft != 2) return NoMapping;
    return static_cast<WORD>(result[0] | (result[1] << 8));
}

// The packed bytes iconv writes for one unit, or NoMapping.
WORD encodeWithIconv(iconv_t fromUnicode, WORD unit) {
    if (fromUnicode == reinterpret_cast<iconv_t>(-1)) return NoMapping;
    ::iconv(fromUnicode, nullptr, nullptr, nullptr, nullptr);
    char source[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    char* in = source;
    size_t inLeft = sizeof source;
    unsigned char result[8];
    char* out = reinterpret_cast<char*>(result);
    size_t outLeft = sizeof result;
    if (::iconv(fromUnicode, &in, &inLeft, &out, &outLeft) != 0 || inLeft != 0) return NoMapping;
    if (::iconv(fromUnicode, nullptr, nullptr, &out, &outLeft) != 0) return NoMapping;
    size_t written = sizeof result - outLeft;
    if (written == 1) return result[0];
    if (written == 2) return static_cast<WORD>((result[0] << 8) | result[1]);
    return NoMapping;
}

// The position of (lead, trail) in `area`, counted lead by lead, or -1 outside it.
long positionInArea(const PrivateUseArea& area, unsigned lead, unsigned trail) {
    if (lead < area.firstLead || lead > area.lastLead) return -1;
    long perLead = 0;
    long index = -1;
    for (const ByteRange& range : area.trails) {
        if (range.last == 0) continue;
        if (trail >= range.first && trail <= range.last) index = perLead + (trail - range.first);
        perLead += range.last - range.first + 1;
    }
    return index < 0 ? -1 : static_cast<long>(lead - area.firstLead) * perLead + index;
}

enum class BuildResult { Built, Unavailable, OutOfMemory };

// Enters unit -> bytes into the reverse table. When two byte sequences give one unit, the one that
// iconv writes for it wins (932 writes U+2252 as 81 E0, not as NEC's 87 90); otherwise the first.
bool addReverse(Tables* tables, iconv_t fromUnicode, WORD unit, WORD bytes) {
    WORD*& row = tables->reverse[unit >> 8];
    if (!row) {
        row = static_cast<WORD*>(::malloc(256 * sizeof(WORD)));
        if (!row) return false;
        ::memset(row, 0xFF, 256 * sizeof(WORD));
    }
    WORD& entry = row[unit & 0xFF];
    if (entry == NoMapping) entry = bytes;
    else if (entry != bytes && encodeWithIconv(fromUnicode, unit) == bytes) entry = bytes;
    return true;
}

BuildResult fillTables(Tables* tables, iconv_t toUnicode, iconv_t fromUnicode) {
    const CodePage& page = *tables->page;
    const DoubleByteRules* rules = page.doubleByte;
    WORD nextPrivate = page.privateUseBase;
    for (unsigned b = 0; b < 256; ++b) {
        if (testBit(tables->leadSet, b)) {
            tables->single[b] = rules->defaultUnit;
            continue;
        }
        char byte = static_cast<char>(b);
        WORD unit = decodeWithIconv(toUnicode, &byte, 1);
        if (unit == NoMapping) {
            if (page.extraByte != 0 && b == page.extraByte) unit = page.extraUnit;
            else if (b >= 0x80 && b < 0xA0) unit = static_cast<WORD>(b);
            else if (nextPrivate != 0) unit = nextPrivate++;
            else unit = '?';  // no rule known: a byte like any undefined one
            if (unit == '?') setBit(tables->strictRefused, b);
        }
        tables->single[b] = unit;
        if (isPrivateUse(unit)) setBit(tables->strictRefused, b);
    }

    if (rules) {
        size_t leadCount = 0;
        for (unsigned b = 0; b < 256; ++b) leadCount += testBit(tables->leadSet, b);
        tables->pairStorage = static_cast<WORD*>(::malloc(leadCount * 256 * sizeof(WORD)));
        tables->undefinedStorage = static_cast<BYTE*>(::calloc(leadCount, 32));
        if (!tables->pairStorage || !tables->undefinedStorage) return BuildResult::OutOfMemory;
        size_t row = 0;
        for (unsigned lead = 0; lead < 256; ++lead) {
            if (!testBit(tables->leadSet, lead)) continue;
            WORD* units = tables->pairStorage + row * 256;
            BYTE* undefined = tables->undefinedStorage + row * 32;
            ++row;
            tables->pairs[lead] = units;
            tables->undefinedPairs[lead] = undefined;
            units[0] = rules->defaultUnit;
            setBit(undefined, 0);
            for (unsigned trail = 1; trail < 256; ++trail) {
                char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                WORD unit = decodeWithIconv(toUnicode, pair, 2);
                for (size_t i = 0; unit == NoMapping && i < rules->areaCount; ++i) {
                    long position = positionInArea(rules->areas[i], lead, trail);
                    if (position >= 0) {
                        unit = static_cast<WORD>(rules->areas[i].firstUnit + position);
                    }
                }
                if (unit == NoMapping) {
                    unit = rules->defaultUnit;
                    setBit(undefined, trail);
                }
                units[trail] = unit;
            }
        }
        WORD nextGap = rules->gapBase;
        for (unsigned lead = 0; lead < 256 && rules->gapCount; ++lead) {
            if (!tables->pairs[lead]) continue;
            for (unsigned trail = 1; trail < 256; ++trail) {
                if (!testBit(tables->undefinedPairs[lead], trail)) continue;
                for (size_t i = 0; i < rules->gapCount; ++i) {
                    if (positionInArea(rules->gaps[i], lead, trail) >= 0) {
                        tables->pairs[lead][trail] = nextGap++;
                        clearBit(tables->undefinedPairs[lead], trail);
                        break;
                    }
                }
            }
        }
    }

    for (unsigned b = 0; b < 256; ++b) {
        if (testBit(tables->leadSet, b)) continue;
        if (!addReverse(tables, fromUnicode, tables->single[b], static_cast<WORD>(b))) {
            return BuildResult::OutOfMemory;
        }
    }
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (!tables->pairs[lead]) continue;
        for (unsigned trail = 1; trail < 256; ++trail) {
            if (testBit(tables->undefinedPairs[lead], trail)) continue;
            if (!addReverse(tables, fromUnicode, tables->pairs[lead][trail],
                            static_cast<WORD>((lead << 8) | trail))) {
                return BuildResult::OutOfMemory;
            }
        }
    }

    for (size_t i = 0; rules && i < rules->preferredCount; ++i) {
        WORD unit = rules->preferred[i * 2];
        if (WORD* row = tables->reverse[unit >> 8]) row[unit & 0xFF] = rules->preferred[i * 2 + 1];
    }
    for (const BestFitList& list : bestFitLists) {
        if (list.codePage == page.number) {
            tables->bestFit = list.pairs;
            tables->bestFitCount = list.count;
        }
    }
    return BuildResult::Built;
}

BuildResult buildTables(const CodePage& page, Tables** built) {
    iconv_t toUnicode = ::iconv_open("UTF-16LE", page.iconvName);
    if (toUnicode == reinterpret_cast<iconv_t>(-1)) return BuildResult::Unavailable;
    iconv_t fromUnicode = ::iconv_open(page.iconvName, "UTF-16LE");
    Tables* tables = static_cast<Tables*>(::calloc(1, sizeof(Tables)));
    BuildResult result = BuildResult::OutOfMemory;
    if (tables) {
        tables->page = &page;
        tables->doubleByte = page.doubleByte != nullptr;
        for (size_t r = 0; tables->doubleByte && r < 2; ++r) {
            for (unsigned b = 0; b < 256; ++b) {
                if (inRange(page.doubleByte->leads[r], b)) setBit(tables->leadSet, b);
            }
        }
        result = fillTables(tables, toUnicode, fromUnicode);
    }
    ::iconv_close(toUnicode);
    if (fromUnicode != reinterpret_cast<iconv_t>(-1)) ::iconv_close(fromUnicode);
    if (result == BuildResult::Built) *built = tables;
    else freeTables(tables);
    return result;
}

pthread_mutex_t buildLock = PTHREAD_MUTEX_INITIALIZER;
Tables* builtTables[codePageCount];
bool unavailablePages[codePageCount];

const CodePage* codePageOf(UINT number, size_t* index) {
    for (size_t i = 0; i < codePageCount; ++i) {
        if (codePages[i].number == number) {
            *index = i;
            return &codePages[i];
        }
    }
    return nullptr;
}

// The tables of a code page, built at the first request (under one lock, published with release
// order so that readers need no lock). Null with *error set when the page is unknown, glibc cannot
// convert it, or memory runs out (tried again at the next request).
const Tables* tablesOf(UINT number, DWORD* error) {
    size_t index;
    const CodePage* page = codePageOf(number, &index);
    *error = ERROR_INVALID_PARAMETER;
    if (!page) return nullptr;
    Tables* tables = __atomic_load_n(&builtTables[index], __ATOMIC_ACQUIRE);
    if (tables) return tables;
    if (__atomic_load_n(&unavailablePages[index], __ATOMIC_ACQUIRE)) return nullptr;
    pthread_mutex_lock(&buildLock);
    tables = builtTables[index];
    if (!tables && !unavailablePages[index]) {
        BuildResult result = buildTables(*page, &tables);
        if (result == BuildResult::Built) {
            __atomic_store_n(&builtTables[index], tables, __ATOMIC_RELEASE);
        } else if (result == BuildResult::Unavailable) {
            __atomic_store_n(&unavailablePages[index], true, __ATOMIC_RELEASE);
        } else {
            *error = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    pthread_mutex_unlock(&buildLock);
    return tables;
}

bool convertible(UINT number) {
    DWORD error;
    return number == CP_UTF8 || tablesOf(number, &error) != nullptr;
}

// The code page a call names.
UINT resolveCodePage(UINT codePage) {
    if (codePage == CP_ACP || codePage == CP_THREAD_ACP) {
        UINT ansi = GetACP();
        return convertible(ansi) ? ansi : 1252;
    }
    if (codePage == CP_OEMCP) {
        UINT oem = GetOEMCP();
        return convertible(oem) ? oem : 437;
    }
    return codePage;
}

int failWith(DWORD error) {
    SetLastError(error);
    return 0;
}

int finish(size_t count, bool overflow) {
    if (overflow) return failWith(ERROR_INSUFFICIENT_BUFFER);
    if (count > 0x7FFFFFFF) return failWith(ERROR_INVALID_PARAMETER);
    return static_cast<int>(count);
}

// Collects output units, counting all of them but storing only what fits.
template <typename Unit>
struct Output {
    Unit* buffer;
    size_t capacity;  // 0: count only
    size_t count;
    bool overflow;

    // Stores `n` units at once or none of them, so a character is never cut.
    void put(const Unit* units, size_t n) {
        if (capacity) {
            if (count + n > capacity) {
                overflow = true;
                return;
            }
            ::memcpy(buffer + count, units, n * sizeof(Unit));
        }
        count += n;
    }
};

// ---- UTF-8 ------------------------------------------------------------------------------------

// Decodes one UTF-8 sequence at `p` (with `left` bytes). Returns the bytes used; *point is the code
// point, or -1 for an ill-formed sequence, whose maximal ill-formed prefix is consumed as a whole.
size_t decodeUtf8(const unsigned char* p, size_t left, long* point) {
    unsigned char lead = p[0];
    if (lead < 0x80) {
        *point = lead;
        return 1;
    }
    size_t length;
    unsigned long value;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        *point = -1;
        return 1;
    }
    for (size_t i = 1; i < length; ++i) {
        unsigned char lowest = i == 1 ? low : 0x80;
        unsigned char highest = i == 1 ? high : 0xBF;
        if (i >= left || p[i] < lowest || p[i] > highest) {
            *point = -1;
            return i;
        }
        value = (value << 6) | (p[i] & 0x3F);
    }
    *point = static_cast<long>(value);
    return length;
}

// Ill-formed sequences become U+FFFD; with MB_ERR_INVALID_CHARS the call then fails, after the
// conversion, as Windows' does (a buffer too small is reported first).
int utf8ToWide(DWORD flags, const unsigned char* p, size_t bytes, LPWSTR out, size_t outUnits) {
    Output<char16_t> output = {out, outUnits, 0, false};
    const unsigned char* end = p + bytes;
    bool invalid = false;
    while (p < end && !output.overflow) {
        char16_t units[2];
        size_t count = 1;
        long point;
        p += decodeUtf8(p, static_cast<size_t>(end - p), &point);
        if (point < 0) {
            invalid = true;
            units[0] = 0xFFFD;
        } else if (point >= 0x10000) {
            units[0] = static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            units[1] = static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
            count = 2;
        } else {
            units[0] = static_cast<char16_t>(point);
        }
        output.put(units, count);
    }
    if (!output.overflow && invalid && (flags & MB_ERR_INVALID_CHARS)) {
        return failWith(ERROR_NO_UNICODE_TRANSLATION);
    }
    return finish(output.count, output.overflow);
}

// A lone surrogate becomes U+FFFD; with WC_ERR_INVALID_CHARS the call then fails.
int wideToUtf8(DWORD flags, LPCWSTR text, size_t units, LPSTR out, size_t outBytes) {
    Output<char> output = {out, outBytes, 0, false};
    bool invalid = false;
    for (size_t i = 0; i < units && !output.overflow; ++i) {
        unsigned long point = text[i];
        if (point >= 0xD800 && point <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            invalid = true;
            point = 0xFFFD;
        }
        char bytes[4];
        size_t count;
        if (point < 0x80) {
            bytes[0] = static_cast<char>(point);
            count = 1;
        } else if (point < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (point >> 6));
            bytes[1] = static_cast<char>(0x80 | (point & 0x3F));
            count = 2;
        } else if (point < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (point >> 12));
            bytes[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (point & 0x3F));
            count = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (point >> 18));
            bytes[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (point & 0x3F));
            count = 4;
        }
        output.put(bytes, count);
    }
    if (!output.overflow && invalid && (flags & WC_ERR_INVALID_CHARS)) {
        return failWith(ERROR_NO_UNICODE_TRANSLATION);
    }
    return finish(output.count, output.overflow);
}

// ---- Table-driven code pages ------------------------------------------------------------------

// Whether MB_ERR_INVALID_CHARS refuses the text: an undefined pair, a lead byte at the end or
// before a NUL, or a single byte the code page leaves undefined.
bool refusesStrictly(const Tables& tables, const unsigned char* p, size_t bytes) {
    const unsigned char* end = p + bytes;
    while (p < end) {
        unsigned b = *p++;
        if (tables.pairs[b]) {
            if (p == end || *p == 0 || testBit(tables.undefinedPairs[b], *p)) return true;
            ++p;
        } else if (testBit(tables.strictRefused, b)) {
            return true;
        }
    }
    return false;
}

int tableToWide(const Tables& tables, const unsigned char* p, size_t bytes, LPWSTR out,
                size_t outUnits) {
    if (!tables.doubleByte) {
        size_t stored = outUnits == 0 || bytes <= outUnits ? bytes : outUnits;
        if (outUnits) {
            for (size_t i = 0; i < stored; ++i) out[i] = static_cast<char16_t>(tables.single[p[i]]);
        }
        return finish(bytes, outUnits != 0 && bytes > outUnits);
    }
    const unsigned char* end = p + bytes;
    size_t count = 0;
    while (p < end) {
        unsigned b = *p++;
        WORD unit;
        if (!tables.pairs[b]) {
            unit = tables.single[b];
        } else if (p < end && *p != 0) {
            unit = tables.pairs[b][*p++];
        } else {
            unit = tables.single[b];
        }
        if (outUnits) {
            if (count == outUnits) return finish(count, true);
            out[count] = static_cast<char16_t>(unit);
        }
        ++count;
    }
    return finish(count, false);
}

WORD bestFitOf(const Tables& tables, WORD unit) {
    size_t low = 0, high = tables.bestFitCount;
    while (low < high) {
        size_t middle = (low + high) / 2;
        WORD candidate = tables.bestFit[middle * 2];
        if (candidate == unit) return tables.bestFit[middle * 2 + 1];
        if (candidate < unit) low = middle + 1;
        else high = middle;
    }
    return NoMapping;
}

int wideToTable(const Tables& tables, DWORD flags, LPCWSTR text, size_t units, LPSTR out,
                size_t outBytes, LPCSTR defaultChar, BOOL* usedDefault) {
    // The default character: the caller's first byte, or in a double-byte code page its first two
    // when both are set; else the code page's '?'.
    char fallback[2] = {'?', 0};
    size_t fallbackLength = 1;
    if (defaultChar) {
        fallback[0] = defaultChar[0];
        if (tables.doubleByte && defaultChar[0] != 0 && defaultChar[1] != 0) {
            fallback[1] = defaultChar[1];
            fallbackLength = 2;
        }
    }
    bool bestFit = (flags & WC_NO_BEST_FIT_CHARS) == 0;
    bool defaulted = false;
    Output<char> output = {out, outBytes, 0, false};
    for (size_t i = 0; i < units && !output.overflow; ++i) {
        // A full buffer ends the conversion before the next character is looked at, so the
        // used-default flag tells about the characters converted.
        if (outBytes != 0 && output.count == outBytes) {
            output.overflow = true;
            break;
        }
        WORD unit = text[i];
        const WORD* row = tables.reverse[unit >> 8];
        WORD bytes = row ? row[unit & 0xFF] : NoMapping;
        if (bytes == NoMapping && bestFit) bytes = bestFitOf(tables, unit);
        if (bytes == NoMapping) {
            defaulted = true;
            output.put(fallback, fallbackLength);
        } else if (bytes > 0xFF) {
            char pair[2] = {static_cast<char>(bytes >> 8), static_cast<char>(bytes & 0xFF)};
            output.put(pair, 2);
        } else {
            char single = static_cast<char>(bytes);
            output.put(&single, 1);
        }
    }
    if (usedDefault) *usedDefault = defaulted ? TRUE : FALSE;
    return finish(output.count, output.overflow);
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                        int outUnits) {
    if (!text || length == 0 || outUnits < 0 || (outUnits > 0 && !out) ||
        (outUnits > 0 && static_cast<const void*>(text) == static_cast<const void*>(out))) {
        return failWith(ERROR_INVALID_PARAMETER);
    }
    size_t bytes = length < 0 ? ::strlen(text) + 1 : static_cast<size_t>(length);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    UINT page = resolveCodePage(codePage);
    if (page == CP_UTF8) {
        if (flags & ~MB_ERR_INVALID_CHARS) return failWith(ERROR_INVALID_FLAGS);
        return utf8ToWide(flags, p, bytes, out, static_cast<size_t>(outUnits));
    }
    DWORD error;
    const Tables* tables = tablesOf(page, &error);
    if (!tables) return failWith(error);
    if (flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) return failWith(ERROR_INVALID_FLAGS);
    if ((flags & MB_ERR_INVALID_CHARS) && refusesStrictly(*tables, p, bytes)) {
        return failWith(ERROR_NO_UNICODE_TRANSLATION);
    }
    return tableToWide(*tables, p, bytes, out, static_cast<size_t>(outUnits));
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out,
                        int outBytes, LPCSTR defaultChar, BOOL* usedDefault) {
    if (!text || length == 0 || outBytes < 0 || (outBytes > 0 && !out) ||
        (outBytes > 0 && static_cast<const void*>(text) == static_cast<const void*>(out))) {
        return failWith(ERROR_INVALID_PARAMETER);
    }
    size_t units = 0;
    if (length < 0) {
        while (text[units]) ++units;
        ++units;
    } else {
        units = static_cast<size_t>(length);
    }
    UINT page = resolveCodePage(codePage);
    if (page == CP_UTF8) {
        if (defaultChar || usedDefault) return failWith(ERROR_INVALID_PARAMETER);
        if (flags & ~WC_ERR_INVALID_CHARS) return failWith(ERROR_INVALID_FLAGS);
        return wideToUtf8(flags, text, units, out, static_cast<size_t>(outBytes));
    }
    DWORD error;
    const Tables* tables = tablesOf(page, &error);
    if (!tables) return failWith(error);
    if (flags & ~(WC_NO_BEST_FIT_CHARS | WC_DEFAULTCHAR | WC_DISCARDNS | WC_SEPCHARS)) {
        return failWith(ERROR_INVALID_FLAGS);
    }
    return wideToTable(*tables, flags, text, units, out, static_cast<size_t>(outBytes),
                       defaultChar, usedDefault);
}

BOOL GetCPInfo(UINT codePage, CPINFO* info) {
    if (!info) return failWith(ERROR_INVALID_PARAMETER);
    UINT page = resolveCodePage(codePage);
    ::memset(info, 0, sizeof *info);
    info->DefaultChar[0] = '?';
    if (page == CP_UTF8) {
        info->MaxCharSize = 4;
        return TRUE;
    }
    DWORD error;
    const Tables* tables = tablesOf(page, &error);
    if (!tables) return failWith(error);
    info->MaxCharSize = tables->doubleByte ? 2 : 1;
    size_t next = 0;
    for (size_t r = 0; tables->doubleByte && r < 2; ++r) {
        const ByteRange& range = tables->page->doubleByte->leads[r];
        if (range.last == 0) continue;
        info->LeadByte[next++] = range.first;
        info->LeadByte[next++] = range.last;
    }
    return TRUE;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte) {
    UINT page = resolveCodePage(codePage);
    if (page == CP_UTF8) return FALSE;
    DWORD error;
    const Tables* tables = tablesOf(page, &error);
    if (!tables) return failWith(error);
    return testBit(tables->leadSet, byte) ? TRUE : FALSE;
}

BOOL IsValidCodePage(UINT codePage) {
    // The symbolic numbers (CP_ACP, CP_OEMCP, CP_MACCP, CP_THREAD_ACP) name no code page.
    if (codePage <= CP_THREAD_ACP) return FALSE;
    return convertible(codePage) ? TRUE : FALSE;
}

// The file functions always take names in the ANSI code page here.
BOOL AreFileApisANSI() { return TRUE; }

}  // namespace win32
}  // namespace quorin
