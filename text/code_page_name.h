// The names and cache keys of code pages: a prefix and the code page number in decimal ("CP-1252",
// "cp932"). Internal to the text subsystem.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

// Writes `prefix` and the decimal digits of `codePage` into `out`, NUL-terminated and cut to
// `capacity` - 1 characters (capacity at least 1), so no number can overrun a fixed name field.
inline void formatCodePageName(char* out, u32 capacity, const char* prefix, u32 codePage) {
    char digits[10];
    u32 count = 0;
    do {
        digits[count++] = static_cast<char>('0' + codePage % 10);
        codePage /= 10;
    } while (codePage != 0);
    u32 length = 0;
    for (; *prefix && length + 1 < capacity; ++prefix) out[length++] = *prefix;
    while (count > 0 && length + 1 < capacity) out[length++] = digits[--count];
    out[length] = 0;
}

}  // namespace quorin
