/*
 * Turns UTF-16 units into bytes, with one encode step per encoding and one factory that picks the
 * encoder. Each step works on local copies of the two positions and stores them back on its single
 * way out, so the caller gets matching positions whatever the status. UTF-8 goes through a loop
 * that handles one- to three-byte forms itself and passes surrogates to two helpers; UTF-16 and
 * the single-byte encodings are plain loops. Code pages read a shared, reference-counted table,
 * which is the only state that encoders have in common.
 */
#include "quorin/text/encoders.h"

#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/core/placement.h"
#include "quorin/platform/win32.h"
#include "quorin/text/code_page_cache.h"

namespace quorin {

namespace {

// The null test comes before the placement new, so a failed allocation gives null and no
// constructor runs on it.
template <typename T, typename... Arguments>
T* newObject(Arguments... arguments) {
    void* block = memAlloc(sizeof(T));
    return block ? new (block) T(arguments...) : nullptr;
}

// The mask keeps the top five bits, which are 11011 for exactly D800 to DFFF, high and low halves
// alike.
inline bool isSurrogate(char16_t unit) { return (unit & 0xF800) == 0xD800; }

}  // namespace

Encoder::~Encoder() {}

// ---- UTF-8 ---------------------------------------------------------------------------------------

ConvertStatus combineSurrogates(char16_t unit, const char16_t*& pos, const char16_t* end,
                                u32& codePoint) {
    // One comparison is enough only because the caller passes a surrogate; a unit above DFFF would
    // also be taken for a low half.
    if (unit >= 0xDC00) {
        --pos;
        return ConvertStatus::InvalidUnit;
    }
    if (pos == end) {
        --pos;
        return ConvertStatus::Incomplete;
    }
    char16_t low = *pos++;
    if ((low & 0xFC00) != 0xDC00) return ConvertStatus::InvalidSequence;
    // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    codePoint = 0x10000 + ((static_cast<u32>(unit) & 0x3FF) << 10) + (low & 0x3FF);
    return ConvertStatus::Done;
}

ConvertStatus encodeUtf8Sequence(u32 codePoint, u8*& out, u8* outEnd) {
    u32 length;
    u8 marker;
    if (codePoint <= 0x7F) {
        if (out >= outEnd) return ConvertStatus::OutputFull;
        *out++ = static_cast<u8>(codePoint);
        return ConvertStatus::Done;
    } else if (codePoint <= 0x7FF) {
        length = 2;
        marker = 0xC0;
    } else if (codePoint <= 0xFFFF) {
        length = 3;
        marker = 0xE0;
    } else if (codePoint <= 0x1FFFFF) {
        length = 4;
        marker = 0xF0;
    } else if (codePoint <= 0x3FFFFFF) {
        length = 5;
        marker = 0xF8;
    } else if (codePoint <= 0x7FFFFFFF) {
        length = 6;
        marker = 0xFC;
    } else {
        return ConvertStatus::NotRepresentable;
    }
    // The room is checked for the whole form before the first byte is stored, so a full output
    // never ends in part of a character.
    if (static_cast<size_t>(outEnd - out) < length) return ConvertStatus::OutputFull;
    // Bytes are filled from the last to the first, six bits each, and what remains of the code
    // point goes beside the marker. U+20AC stores AC, then 82, and leaves 2 for the lead byte E2.
    for (u32 i = length - 1; i > 0; --i) {
        out[i] = static_cast<u8>(0x80 | (codePoint & 0x3F));
        codePoint >>= 6;
    }
    out[0] = static_cast<u8>(marker | codePoint);
    out += length;
    return ConvertStatus::Done;
}

ConvertStatus utf16ToUtf8(const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd) {
    const char16_t* p = in;
    u8* q = out;
    ConvertStatus status = ConvertStatus::Done;
    while (p < inEnd && q < outEnd) {
        char16_t unit = *p;
        if (unit < 0x80) {
            // ASCII runs, four units at a time while all of them are below 0x80.
            size_t room = static_cast<size_t>(outEnd - q);
            // An ASCII unit becomes one byte, so limiting the run to the smaller of input and room
            // lets both loops below test only the input position.
            const char16_t* runEnd = static_cast<size_t>(inEnd - p) < room ? inEnd : p + room;
            while (runEnd - p >= 4) {
                u64 units;
                memcpy(&units, p, 8);
                // The mask covers bits 7 to 15 of all four units, so one unit from 0x80 up stops
                // the fast loop. The loop after it still copies the ASCII units in front of that
                // one, and at least one unit is always consumed before the outer loop continues.
                if (units & 0xFF80FF80FF80FF80ull) break;
                q[0] = static_cast<u8>(p[0]);
                q[1] = static_cast<u8>(p[1]);
                q[2] = static_cast<u8>(p[2]);
                q[3] = static_cast<u8>(p[3]);
                p += 4;
                q += 4;
            }
            while (p < runEnd && *p < 0x80) *q++ = static_cast<u8>(*p++);
            continue;
        }
        // The unit is taken before its form is known because combineSurrogates expects the
        // position just after it. The branches that run out of room must therefore step back.
        ++p;
        if (unit < 0x800) {
            if (outEnd - q < 2) {
                --p;
                status = ConvertStatus::OutputFull;
                break;
            }
            q[0] = static_cast<u8>(0xC0 | (unit >> 6));
            q[1] = static_cast<u8>(0x80 | (unit & 0x3F));
            q += 2;
            continue;
        }
        if (!isSurrogate(unit)) {
            if (outEnd - q < 3) {
                --p;
                status = ConvertStatus::OutputFull;
                break;
            }
            q[0] = static_cast<u8>(0xE0 | (unit >> 12));
            q[1] = static_cast<u8>(0x80 | ((unit >> 6) & 0x3F));
            q[2] = static_cast<u8>(0x80 | (unit & 0x3F));
            q += 3;
            continue;
        }
        u32 codePoint;
        status = combineSurrogates(unit, p, inEnd, codePoint);
        // The position stays where combineSurrogates left it: on the unit for InvalidUnit and
        // Incomplete, after both units for InvalidSequence.
        if (status != ConvertStatus::Done) break;
        status = encodeUtf8Sequence(codePoint, q, outEnd);
        // A combined pair is at most U+10FFFF, so the only failure possible here is a lack of room
        // for its four bytes.
        if (status != ConvertStatus::Done) {
            p -= 2;  // back on the high surrogate
            break;
        }
    }
    // The loop also ends without a status when the last byte of room is used. Input left at that
    // point means OutputFull; empty input is Done even with no room.
    if (status == ConvertStatus::Done && p < inEnd) status = ConvertStatus::OutputFull;
    in = p;
    out = q;
    return status;
}

const char* Utf8Encoder::name() const { return "UTF-8"; }

ConvertStatus Utf8Encoder::encode(const char16_t*& in, const char16_t* inEnd, u8*& out,
                                  u8* outEnd) {
    return utf16ToUtf8(in, inEnd, out, outEnd);
}

// ---- UTF-16 --------------------------------------------------------------------------------------

namespace {

ConvertStatus encodeUtf16(const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd,
                          bool highFirst) {
    size_t units = static_cast<size_t>(inEnd - in);
    // An odd last byte of room stays unused: 5 units into 7 bytes write 3 units and report
    // OutputFull. Units are not examined, so a surrogate pair may be split between two calls.
    size_t fit = static_cast<size_t>(outEnd - out) / 2;
    size_t n = units < fit ? units : fit;
    const char16_t* p = in;
    u8* q = out;
    for (size_t i = 0; i < n; ++i) {
        u8 high = static_cast<u8>(p[i] >> 8);
        u8 low = static_cast<u8>(p[i]);
        q[2 * i] = highFirst ? high : low;
        q[2 * i + 1] = highFirst ? low : high;
    }
    in = p + n;
    out = q + 2 * n;
    return n < units ? ConvertStatus::OutputFull : ConvertStatus::Done;
}

}  // namespace

const char* Utf16BeEncoder::name() const { return "UTF-16-BE"; }

ConvertStatus Utf16BeEncoder::encode(const char16_t*& in, const char16_t* inEnd, u8*& out,
                                     u8* outEnd) {
    return encodeUtf16(in, inEnd, out, outEnd, true);
}

const char* Utf16LeEncoder::name() const { return "UTF-16-LE"; }

ConvertStatus Utf16LeEncoder::encode(const char16_t*& in, const char16_t* inEnd, u8*& out,
                                     u8* outEnd) {
    return encodeUtf16(in, inEnd, out, outEnd, false);
}

// ---- ISO-8859-1 and US-ASCII ---------------------------------------------------------------------

const char* SingleByteEncoder::name() const { return limit == 0x7F ? "US-ASCII" : "ISO-8859-1"; }

ConvertStatus SingleByteEncoder::encode(const char16_t*& in, const char16_t* inEnd, u8*& out,
                                        u8* outEnd) {
    size_t units = static_cast<size_t>(inEnd - in);
    size_t room = static_cast<size_t>(outEnd - out);
    ConvertStatus status = ConvertStatus::Done;
    size_t n = units;
    if (room < units) {
        n = room;
        // This is provisional: a unit above the limit within the part that fits replaces it with
        // NotRepresentable. An unrepresentable unit just past the room is reported only by the
        // next call.
        status = ConvertStatus::OutputFull;
    }
    const char16_t* p = in;
    u8* q = out;
    const char16_t* end = p + n;
    for (; p < end; ++p) {
        if (*p > limit) {
            status = ConvertStatus::NotRepresentable;
            break;
        }
        *q++ = static_cast<u8>(*p);
    }
    in = p;
    out = q;
    return status;
}

// ---- Code pages ----------------------------------------------------------------------------------

CodePageEncoder::CodePageEncoder(CodePageTable* table) : table(table) { table->addRef(); }

// The name text lives in the table, so name() stays valid exactly as long as this reference is
// held.
CodePageEncoder::~CodePageEncoder() { table->release(); }

const char* CodePageEncoder::name() const { return table->nameText; }

ConvertStatus CodePageEncoder::encode(const char16_t*& in, const char16_t* inEnd, u8*& out,
                                      u8* outEnd) {
    const CodePageTable& t = *table;
    const u32 width = t.bytesPerCharacter;
    const char16_t* p = in;
    u8* q = out;
    ConvertStatus status = ConvertStatus::Done;
    for (; p < inEnd; ++p) {
        char16_t unit = *p;
        u8 block = t.rowIndex[unit >> 8];
        // This test precedes the room test, so a unit whose high byte has no block is
        // NotRepresentable even when the output is full.
        if (block == CodePageTable::NoBlock) {
            status = ConvertStatus::NotRepresentable;
            break;
        }
        if (q == outEnd) {
            status = ConvertStatus::OutputFull;
            break;
        }
        // Blocks hold 256 entries of `width` bytes. Unit 20AC in block 3 with width 2 is at (3 *
        // 256 + 0xAC) * 2 = 1880.
        const u8* entry = t.storage + (static_cast<u32>(block) * 256 + (unit & 0xFF)) * width;
        // A zero first byte marks a unit without a mapping, which is why U+0000 cannot be written
        // either.
        if (entry[0] == 0) {
            status = ConvertStatus::NotRepresentable;
            break;
        }
        // The width is tested first because with one-byte entries entry[1] would belong to the
        // next unit. In a two-byte table a zero second byte means a single-byte character.
        if (width > 1 && entry[1] != 0) {
            if (outEnd - q < 2) {
                status = ConvertStatus::OutputFull;
                break;
            }
            q[0] = entry[0];
            q[1] = entry[1];
            q += 2;
        } else {
            *q++ = entry[0];
        }
    }
    in = p;
    out = q;
    return status;
}

// ---- Factory -------------------------------------------------------------------------------------

Encoder* encoderForId(EncodingId id) {
    switch (id) {
    case EncodingNone: return nullptr;
    case EncodingUtf8: return newObject<Utf8Encoder>();
    case EncodingUtf16Be: return newObject<Utf16BeEncoder>();
    case EncodingUtf16Le: return newObject<Utf16LeEncoder>();
    case EncodingLatin1: return newObject<SingleByteEncoder>(static_cast<u8>(0xFF));
    case EncodingAscii: return newObject<SingleByteEncoder>(static_cast<u8>(0x7F));
    case EncodingAnsi: return encoderForCodePage(GetACP());
    // The choice between ANSI and OEM is made when the encoder is created; switching the file
    // functions later does not affect it.
    case EncodingFileApis: return encoderForCodePage(AreFileApisANSI() ? GetACP() : GetOEMCP());
    default: return encoderForCodePage(id);
    }
}

}  // namespace quorin
