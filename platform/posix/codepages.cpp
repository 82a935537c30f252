// MultiByteToWideChar and WideCharToMultiByte for Windows-1252, ISO-8859-1 and UTF-8, with the
// buffer rules of Windows: a length of -1 takes the terminator along and counts it, an output size
// of 0 asks for the size needed, and a buffer too small fails with ERROR_INSUFFICIENT_BUFFER after
// writing at most its size. CP_ACP and CP_OEMCP follow GetACP and GetOEMCP; an ANSI code page
// other than these three is treated as 1252.
#include <string.h>

#include "platform/posix/posix.h"

namespace quorin {
namespace win32 {

namespace {

enum class Charset { Windows1252, Latin1, Utf8, Unsupported };

// Windows-1252 bytes 0x80-0x9F. The five bytes Windows leaves undefined map to the C1 control of
// the same value, as Windows maps them.
const char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

Charset charsetOf(UINT codePage) {
    bool ansi = codePage == CP_ACP;
    if (codePage == CP_ACP) codePage = GetACP();
    else if (codePage == CP_OEMCP) codePage = GetOEMCP();
    switch (codePage) {
    case 1252: return Charset::Windows1252;
    case 28591: return Charset::Latin1;
    case CP_UTF8: return Charset::Utf8;
    default: return ansi ? Charset::Windows1252 : Charset::Unsupported;
    }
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

bool unitsOverlap(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    const char* x = static_cast<const char*>(a);
    const char* y = static_cast<const char*>(b);
    return x < y + bBytes && y < x + aBytes;
}

int finish(size_t count, bool overflow) {
    if (overflow) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (count > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<int>(count);
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                        int outUnits) {
    if (!text || length == 0 || length < -1 || outUnits < 0 || (outUnits > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t bytes = length == -1 ? ::strlen(text) + 1 : static_cast<size_t>(length);
    if (outUnits > 0 && unitsOverlap(text, bytes, out, static_cast<size_t>(outUnits) * 2)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Charset charset = charsetOf(codePage);
    if (charset == Charset::Unsupported) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (charset == Charset::Utf8 && (flags & ~MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    Output<char16_t> output = {out, static_cast<size_t>(outUnits), 0, false};
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + bytes;
    while (p < end && !output.overflow) {
        char16_t units[2];
        size_t count = 1;
        if (charset == Charset::Utf8) {
            long point;
            p += decodeUtf8(p, static_cast<size_t>(end - p), &point);
            if (point < 0) {
                if (flags & MB_ERR_INVALID_CHARS) {
                    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                    return 0;
                }
                units[0] = 0xFFFD;
            } else if (point >= 0x10000) {
                units[0] = static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
                units[1] = static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
                count = 2;
            } else {
                units[0] = static_cast<char16_t>(point);
            }
        } else {
            unsigned char byte = *p++;
            units[0] = (charset == Charset::Windows1252 && byte >= 0x80 && byte < 0xA0)
                           ? windows1252High[byte - 0x80]
                           : byte;
        }
        output.put(units, count);
    }
    return finish(output.count, output.overflow);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out,
                        int outBytes, LPCSTR defaultChar, BOOL* usedDefault) {
    if (!text || length == 0 || length < -1 || outBytes < 0 || (outBytes > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t units = 0;
    if (length == -1) {
        while (text[units]) ++units;
        ++units;
    } else {
        units = static_cast<size_t>(length);
    }
    if (outBytes > 0 && unitsOverlap(text, units * 2, out, static_cast<size_t>(outBytes))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Charset charset = charsetOf(codePage);
    if (charset == Charset::Unsupported) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (charset == Charset::Utf8) {
        if (defaultChar || usedDefault) {  // Windows refuses a default character for UTF-8
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (flags & ~WC_ERR_INVALID_CHARS) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
    }
    char fallback = defaultChar ? defaultChar[0] : '?';
    bool defaulted = false;
    Output<char> output = {out, static_cast<size_t>(outBytes), 0, false};
    for (size_t i = 0; i < units && !output.overflow; ++i) {
        unsigned long point = text[i];
        char bytes[4];
        size_t count = 1;
        if (charset == Charset::Utf8) {
            if (point >= 0xD800 && point <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                point = 0x10000 + ((point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else if (point >= 0xD800 && point <= 0xDFFF) {
                if (flags & WC_ERR_INVALID_CHARS) {
                    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                    return 0;
                }
                point = 0xFFFD;
            }
            if (point < 0x80) {
                bytes[0] = static_cast<char>(point);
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
        } else if (point < 0x80 || (point >= 0xA0 && point <= 0xFF) ||
                   (charset == Charset::Latin1 && point <= 0xFF)) {
            bytes[0] = static_cast<char>(point);
        } else {
            int byte = -1;
            if (charset == Charset::Windows1252) {
                for (int b = 0; b < 32; ++b) {
                    if (windows1252High[b] == point) byte = 0x80 + b;
                }
            }
            if (byte < 0) {
                defaulted = true;
                bytes[0] = fallback;
            } else {
                bytes[0] = static_cast<char>(byte);
            }
        }
        output.put(bytes, count);
    }
    if (usedDefault) *usedDefault = defaulted ? TRUE : FALSE;
    return finish(output.count, output.overflow);
}

}  // namespace win32
}  // namespace quorin
