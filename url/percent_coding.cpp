/*
 * Encodes and decodes percent escapes between two moving positions. Both loops check for room
 * before they write and leave the source at the byte that did not fit, so a caller can supply a
 * new destination and call again with the same source position. No state is kept between calls.
 */
#include "quorin/url/percent_coding.h"

#include "quorin/core/data_objects.h"

namespace quorin {

namespace {

bool isKept(u8 byte) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9'))
        return true;
    return byte == '*' || byte == '-' || byte == '.' || byte == '@' || byte == '_';
}

// The value of a hexadecimal digit of either case, or -1.
int hexValue(u8 byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    return -1;
}

}  // namespace

int percentEncode(const char*& source, const char* sourceEnd, char*& destination,
                  char* destinationEnd) {
    for (; source < sourceEnd; ++source) {
        // Unsigned, so that the shift below gives a digit index from 0 to 15: 0xE9 gives 14 and 9,
        // written as "%E9".
        u8 byte = static_cast<u8>(*source);
        if (isKept(byte)) {
            if (destination >= destinationEnd) return PercentOutputFull;
            *destination++ = static_cast<char>(byte);
        } else {
            if (destinationEnd - destination < 3) return PercentOutputFull;
            destination[0] = '%';
            destination[1] = HexDigits[byte >> 4];
            destination[2] = HexDigits[byte & 15];
            destination += 3;
        }
    }
    return PercentDone;
}

int percentDecode(const char*& source, const char* sourceEnd, char*& destination,
                  char* destinationEnd) {
    while (source < sourceEnd) {
        // Room is checked before the byte is looked at, so a full destination is reported even
        // when a faulty escape comes next.
        if (destination >= destinationEnd) return PercentOutputFull;
        char byte = *source;
        if (byte == '+') {
            *destination++ = ' ';
            ++source;
        } else if (byte == '%') {
            // "%4" at the end leaves two bytes, so the source stays at the '%' and the caller can
            // join it with later input.
            if (sourceEnd - source < 3) return PercentCutEscape;
            int high = hexValue(static_cast<u8>(source[1]));
            int low = hexValue(static_cast<u8>(source[2]));
            // The source moves on before the digits are judged: after "%4G" it stands behind the
            // 'G', and a caller may continue from there.
            source += 3;
            if (high < 0 || low < 0) return PercentBadEscape;
            *destination++ = static_cast<char>(high * 16 + low);
        } else {
            *destination++ = byte;
            ++source;
        }
    }
    return PercentDone;
}

}  // namespace quorin
