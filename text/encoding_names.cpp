/*
 * Turns an encoding name into a decoder or encoder in three steps. The name is folded into a key,
 * its letters alone and its number; these select an id; the id, or the caller's default, goes to
 * the stream factory. Encoders differ in one point: a cached code-page table is tried under the
 * key before the alias table.
 */
#include "quorin/text/encoding_names.h"

#include "quorin/core/crt.h"
#include "quorin/platform/win32.h"
#include "quorin/text/code_page_cache.h"

namespace quorin {

i32 normaliseEncodingName(const char* name, char key[EncodingKeyCapacity],
                          char letters[EncodingLettersCapacity]) {
    u32 keyLength = 0;
    u32 letterCount = 0;
    // Both texts are ended before the null test, because the factories pass them on even when this
    // fails.
    key[0] = 0;
    letters[0] = 0;
    if (!name) return -1;
    u32 number = 0;
    // Each limit keeps one byte for the terminator. "ISO-8859-1" gives the key "iso88591", the
    // letters "iso" and the number 88591.
    for (const char* p = name; *p && keyLength < EncodingKeyCapacity - 1 &&
                               letterCount < EncodingLettersCapacity - 1;
         ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c >= 'a' && c <= 'z') {
            key[keyLength++] = c;
            letters[letterCount++] = c;
        } else if (c >= '0' && c <= '9') {
            key[keyLength++] = c;
            u32 digit = static_cast<u32>(c - '0');
            // Any number beyond 31 bits fails, also one that 32-bit arithmetic would wrap back to a
            // small positive value and so to another code page.
            if (number > (0x7FFFFFFFu - digit) / 10) number = 0x80000000u;
            else number = number * 10 + digit;
            if (number > 0x7FFFFFFFu) {
                key[keyLength] = 0;
                letters[letterCount] = 0;
                return -1;
            }
        } else if (c != ':' && c != '-' && c != '_' && c != '.') {
            key[keyLength] = 0;
            letters[letterCount] = 0;
            return -1;
        }
    }
    key[keyLength] = 0;
    letters[letterCount] = 0;
    return static_cast<i32>(number);
}

namespace {

EncodingId codePageOf(i32 number) {
    // A bare "cp" or "windows" arrives with number 0 and ends here.
    if (number <= 0 || !IsValidCodePage(static_cast<UINT>(number))) return EncodingNone;
    return static_cast<EncodingId>(number);
}

}  // namespace

EncodingId encodingIdForName(const char* key, const char* letters, i32 number) {
    if (number < 0) return EncodingNone;
    switch (key[0]) {
    case 'a':
        if (strcmp(key, "ascii") == 0) return EncodingAscii;
        break;
    case 'c':
        // The letters do not show where the digits stood; the second character keeps out a key
        // such as "c1252p".
        if (key[1] == 'p' && strcmp(letters, "cp") == 0) return codePageOf(number);
        break;
    case 'i':
        // Here the digits belong to the alias, so the whole key is compared and the number is not
        // used.
        if (strcmp(key, "iso88591") == 0 || strcmp(key, "isolatin1") == 0) return EncodingLatin1;
        if (strcmp(key, "iso646") == 0) return EncodingAscii;
        break;
    case 'u':
        if (strcmp(key, "utf16be") == 0 || strcmp(key, "utf16") == 0) return EncodingUtf16Be;
        if (strcmp(key, "utf16le") == 0) return EncodingUtf16Le;
        if (strcmp(key, "utf8") == 0) return EncodingUtf8;
        if (strcmp(key, "usascii") == 0) return EncodingAscii;
        break;
    case 'w':
        if (strcmp(letters, "windows") == 0) return codePageOf(number);
        break;
    }
    return EncodingNone;
}

Decoder* decoderForName(const char* name, EncodingId defaultId) {
    char key[EncodingKeyCapacity];
    char letters[EncodingLettersCapacity];
    i32 number = normaliseEncodingName(name, key, letters);
    EncodingId id = encodingIdForName(key, letters, number);
    return decoderForId(id != EncodingNone ? id : defaultId);
}

Encoder* encoderForName(const char* name, EncodingId defaultId) {
    char key[EncodingKeyCapacity];
    char letters[EncodingLettersCapacity];
    i32 number = normaliseEncodingName(name, key, letters);
    // A failed name leaves the key read so far: "cp1252/x" stops with "cp1252", which could
    // otherwise match a cached table.
    if (number >= 0) {
        if (Encoder* cached = cachedCodePageEncoder(key)) return cached;
    }
    EncodingId id = encodingIdForName(key, letters, number);
    return encoderForId(id != EncodingNone ? id : defaultId);
}

}  // namespace quorin
