#include "quorin/text/decoders.h"

#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/core/placement.h"
#include "quorin/platform/win32.h"
#include "quorin/text/code_page_name.h"

namespace quorin {

namespace {

inline bool isContinuation(u8 byte) { return (byte & 0xC0) == 0x80; }

typedef u8 Bytes16 __attribute__((vector_size(16)));
typedef u16 Units16 __attribute__((vector_size(32)));

const u64 HighBits = 0x8080808080808080ull;

// Widens the next sixteen bytes into sixteen units and moves past the ASCII bytes among them, up
// to the first byte from 0x80 up; the units after those are scratch that later steps overwrite.
// Needs 16 bytes of input and 16 units of room. Returns false when the first byte is not ASCII.
inline bool copyAscii16(const u8*& in, char16_t*& out) {
    Bytes16 bytes;
    memcpy(&bytes, in, 16);
    Units16 units = __builtin_convertvector(bytes, Units16);
    memcpy(out, &units, 32);
    u64 low, high;
    memcpy(&low, in, 8);
    memcpy(&high, in + 8, 8);
    u32 ascii;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The lowest set high bit marks the first non-ASCII byte.
    u64 lowMask = low & HighBits;
    u64 highMask = high & HighBits;
    if (lowMask) ascii = static_cast<u32>(__builtin_ctzll(lowMask)) / 8;
    else if (highMask) ascii = 8 + static_cast<u32>(__builtin_ctzll(highMask)) / 8;
    else ascii = 16;
#else
    ascii = 0;
    while (ascii < 16 && in[ascii] < 0x80) ++ascii;
#endif
    in += ascii;
    out += ascii;
    return ascii != 0;
}

template <typename T>
T* newObject() {
    void* block = memAlloc(sizeof(T));
    return block ? new (block) T() : nullptr;
}

}  // namespace

Decoder::~Decoder() {}

// ---- UTF-8 ---------------------------------------------------------------------------------------

ConvertStatus decodeUtf8Sequence(u8 lead, const u8*& pos, const u8* end, u32& codePoint) {
    // Counting the continuation bytes that follow and matching the count against the lead byte's
    // pattern accepts exactly the sequences of the length the lead byte declares; any other count
    // falls back to that declared length. Both come to walking the declared length, so this walks
    // it directly (and never scans a long run of continuation bytes).
    u32 value;
    u32 length;
    if (lead < 0x80) {
        codePoint = lead;
        return ConvertStatus::Done;
    } else if (lead < 0xC0) {
        --pos;
        return ConvertStatus::InvalidUnit;
    } else if (lead < 0xE0) {
        value = lead & 0x1F;
        length = 2;
    } else if (lead < 0xF0) {
        value = lead & 0x0F;
        length = 3;
    } else if (lead < 0xF8) {
        value = lead & 0x07;
        length = 4;
    } else if (lead < 0xFC) {
        value = lead & 0x03;
        length = 5;
    } else if (lead < 0xFE) {
        value = lead & 0x01;
        length = 6;
    } else {
        --pos;
        return ConvertStatus::InvalidUnit;
    }
    u32 following = length - 1;
    if (static_cast<size_t>(end - pos) < following) {
        --pos;
        return ConvertStatus::Incomplete;
    }
    const u8* p = pos;
    pos += following;
    for (u32 i = 0; i < following; ++i) {
        if (!isContinuation(p[i])) return ConvertStatus::InvalidSequence;
        value = (value << 6) | (p[i] & 0x3F);
    }
    // Only the shortest form of a Unicode scalar value is well-formed: an overlong form (C0 80 for
    // U+0000, the classic way to slip a NUL, '/' or '.' past a check), an encoded surrogate and
    // anything above U+10FFFF (every five- and six-byte form among them) are broken sequences.
    static const u32 smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length > 4 || value < smallest[length] || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
        return ConvertStatus::InvalidSequence;
    }
    codePoint = value;
    return ConvertStatus::Done;
}

ConvertStatus putSurrogatePair(u32 codePoint, char16_t*& out, char16_t* outEnd) {
    if (codePoint < 0x10000 || codePoint > 0x10FFFF) return ConvertStatus::NotRepresentable;
    if (outEnd - out < 2) return ConvertStatus::OutputFull;
    out[0] = static_cast<char16_t>(0xD800 | (((codePoint - 0x10000) >> 10) & 0x3FF));
    out[1] = static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF));
    out += 2;
    return ConvertStatus::Done;
}

// A three-byte sequence at `p` (lead byte 1110xxxx) that is well-formed: two continuation bytes,
// neither an overlong form nor a surrogate.
inline bool isWellFormedThree(const u8* p) {
    if (!isContinuation(p[1]) || !isContinuation(p[2])) return false;
    if (p[0] == 0xE0) return p[1] >= 0xA0;
    if (p[0] == 0xED) return p[1] < 0xA0;
    return true;
}

// A four-byte sequence at `p` (lead byte 11110xxx) that is well-formed: three continuation bytes,
// neither an overlong form nor above U+10FFFF.
inline bool isWellFormedFour(const u8* p) {
    if (p[0] > 0xF4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3])) return false;
    if (p[0] == 0xF0) return p[1] >= 0x90;
    if (p[0] == 0xF4) return p[1] < 0x90;
    return true;
}

ConvertStatus utf8ToUtf16(const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd) {
    const u8* p = in;
    char16_t* q = out;
    ConvertStatus status = ConvertStatus::Done;
    while (p < inEnd && q < outEnd) {
        u8 lead = *p;
        if (lead < 0x80) {
            if (inEnd - p >= 16 && outEnd - q >= 16 && copyAscii16(p, q)) continue;
            *q++ = lead;
            ++p;
            continue;
        }
        // Runs of two- or three-byte characters (a Cyrillic or a CJK word) stay in their own loop;
        // everything else goes through the general step.
        // Overlong forms (C0, C1, E0 80-9F) and surrogates (ED A0-BF) are left to the general step.
        if ((lead & 0xE0) == 0xC0) {
            if (lead >= 0xC2 && inEnd - p >= 2 && isContinuation(p[1])) {
                do {
                    *q++ = static_cast<char16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
                    p += 2;
                } while (q < outEnd && inEnd - p >= 2 && (p[0] & 0xE0) == 0xC0 && p[0] >= 0xC2 &&
                         isContinuation(p[1]));
                continue;
            }
        } else if ((lead & 0xF0) == 0xE0) {
            if (inEnd - p >= 3 && isWellFormedThree(p)) {
                do {
                    *q++ = static_cast<char16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) |
                                                 (p[2] & 0x3F));
                    p += 3;
                } while (q < outEnd && inEnd - p >= 3 && (p[0] & 0xF0) == 0xE0 && isWellFormedThree(p));
                continue;
            }
        } else if ((lead & 0xF8) == 0xF0) {
            // Emoji and CJK extension B come in runs as well; each becomes a surrogate pair.
            if (inEnd - p >= 4 && outEnd - q >= 2 && isWellFormedFour(p)) {
                do {
                    u32 codePoint = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                                    (p[3] & 0x3Fu);
                    q[0] = static_cast<char16_t>(0xD800 | ((codePoint - 0x10000) >> 10));
                    q[1] = static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF));
                    q += 2;
                    p += 4;
                } while (outEnd - q >= 2 && inEnd - p >= 4 && (p[0] & 0xF8) == 0xF0 && isWellFormedFour(p));
                continue;
            }
        }
        u32 codePoint;
        const u8* pos = p + 1;
        status = decodeUtf8Sequence(lead, pos, inEnd, codePoint);
        if (status != ConvertStatus::Done) {
            p = pos;
            break;
        }
        if (codePoint < 0x10000) {
            *q++ = static_cast<char16_t>(codePoint);
        } else {
            status = putSurrogatePair(codePoint, q, outEnd);
            if (status != ConvertStatus::Done) break;  // `p` still on the lead byte
        }
        p = pos;
    }
    in = p;
    out = q;
    return status;
}

ConvertStatus Utf8Decoder::decode(const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd) {
    return utf8ToUtf16(in, inEnd, out, outEnd);
}

const char* Utf8Decoder::name() const { return "UTF-8"; }

// ---- UTF-16 --------------------------------------------------------------------------------------

namespace {

// Converts min(pairs, room) byte pairs; `highFirst` says which byte of a pair is the high one.
ConvertStatus decodeUtf16(const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd,
                          bool highFirst) {
    size_t pairs = static_cast<size_t>(inEnd - in) / 2;
    size_t room = static_cast<size_t>(outEnd - out);
    size_t n = pairs < room ? pairs : room;
    const u8* p = in;
    char16_t* q = out;
    if (highFirst) {
        for (size_t i = 0; i < n; ++i) q[i] = static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
    } else {
        for (size_t i = 0; i < n; ++i) q[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    }
    in = p + 2 * n;
    out = q + n;
    if (room < pairs) return ConvertStatus::OutputFull;
    return in < inEnd ? ConvertStatus::Incomplete : ConvertStatus::Done;
}

}  // namespace

ConvertStatus Utf16BeDecoder::decode(const u8*& in, const u8* inEnd, char16_t*& out,
                                     char16_t* outEnd) {
    return decodeUtf16(in, inEnd, out, outEnd, true);
}

const char* Utf16BeDecoder::name() const { return "UTF-16-BE"; }

ConvertStatus Utf16LeDecoder::decode(const u8*& in, const u8* inEnd, char16_t*& out,
                                     char16_t* outEnd) {
    return decodeUtf16(in, inEnd, out, outEnd, false);
}

const char* Utf16LeDecoder::name() const { return "UTF-16-LE"; }

// ---- ISO-8859-1 ----------------------------------------------------------------------------------

ConvertStatus Latin1Decoder::decode(const u8*& in, const u8* inEnd, char16_t*& out,
                                    char16_t* outEnd) {
    size_t bytes = static_cast<size_t>(inEnd - in);
    size_t room = static_cast<size_t>(outEnd - out);
    size_t n = bytes < room ? bytes : room;
    for (size_t i = 0; i < n; ++i) out[i] = in[i];
    in += n;
    out += n;
    return room < bytes ? ConvertStatus::OutputFull : ConvertStatus::Done;
}

const char* Latin1Decoder::name() const { return "ISO-8859-1"; }

// ---- Code pages ----------------------------------------------------------------------------------

CodePageDecoder::CodePageDecoder(u32 codePage) : codePage(codePage), flags(0) {
    memset(leadBytes, 0, sizeof leadBytes);
    for (u32 byte = 0; byte < 256; ++byte) {
        if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(byte))) {
            leadBytes[byte >> 3] = static_cast<u8>(leadBytes[byte >> 3] | (1u << (byte & 7)));
        }
    }
    formatCodePageName(nameText, sizeof nameText, "CP-", codePage);
}

ConvertStatus CodePageDecoder::decode(const u8*& in, const u8* inEnd, char16_t*& out,
                                      char16_t* outEnd) {
    // UTF-8 has characters of up to four bytes and no lead bytes the system names: the code-page
    // scan would cut its characters between two reads and turn broken input into U+FFFD without a
    // word. It is decoded as the UTF-8 decoder decodes it, statuses included.
    if (codePage == CP_UTF8) return utf8ToUtf16(in, inEnd, out, outEnd);
    const u8* p = in;
    size_t room = static_cast<size_t>(outEnd - out);
    size_t characters = 0;
    ConvertStatus status = ConvertStatus::Done;
    while (p < inEnd) {
        if (characters == room) {
            status = ConvertStatus::OutputFull;
            break;
        }
        if (isLeadByte(*p)) {
            if (inEnd - p < 2) {
                status = ConvertStatus::Incomplete;
                break;
            }
            p += 2;
        } else {
            p += 1;
        }
        ++characters;
    }
    if (characters == 0) return status;

    // Each scanned character normally gives one unit. The system's count is what `out` moves by:
    // a code page whose characters are longer than the lead bytes say (UTF-8 as code page 65001)
    // gives fewer units, and no unit beyond those written may reach the caller.
    int bytes = static_cast<int>(p - in);
    int written = MultiByteToWideChar(codePage, flags, reinterpret_cast<const char*>(in), bytes,
                                      out, static_cast<int>(room));
    if (written > 0) {
        in = p;
        out += written;
        return status;
    }
    // The characters gave more units than there is room for: convert them one at a time and stop
    // before the first that does not fit.
    const u8* q = in;
    char16_t* o = out;
    while (q < p) {
        int length = isLeadByte(*q) ? 2 : 1;
        int units = MultiByteToWideChar(codePage, flags, reinterpret_cast<const char*>(q), length, o,
                                        static_cast<int>(outEnd - o));
        if (units <= 0) {
            in = q;
            out = o;
            return ConvertStatus::OutputFull;
        }
        q += length;
        o += units;
    }
    in = q;
    out = o;
    return status;
}

const char* CodePageDecoder::name() const { return nameText; }

// ---- Factory -------------------------------------------------------------------------------------

namespace {

Decoder* newCodePageDecoder(u32 codePage) {
    void* block = memAlloc(sizeof(CodePageDecoder));
    return block ? new (block) CodePageDecoder(codePage) : nullptr;
}

}  // namespace

Decoder* decoderForId(EncodingId id) {
    switch (id) {
    case EncodingNone: return nullptr;
    case EncodingUtf8: return newObject<Utf8Decoder>();
    case EncodingUtf16Be: return newObject<Utf16BeDecoder>();
    case EncodingUtf16Le: return newObject<Utf16LeDecoder>();
    case EncodingLatin1:
    case EncodingAscii: return newObject<Latin1Decoder>();
    case EncodingAnsi: return newCodePageDecoder(GetACP());
    case EncodingFileApis: return newCodePageDecoder(AreFileApisANSI() ? GetACP() : GetOEMCP());
    default:
        if (!IsValidCodePage(id)) return nullptr;
        return newCodePageDecoder(id);
    }
}

}  // namespace quorin
