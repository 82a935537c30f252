/*
 * Hands out consecutive pieces of one caller-owned area: a copy starts at the cursor, and the
 * cursor then moves to where the next text begins.
 */
#include "quorin/proxy/proxy_setting.h"

namespace quorin {

char* scratchCopy(char** cursor, char* end, const char* text, u32 length) {
    if (!cursor || !*cursor || *cursor >= end) return nullptr;
    char* copy = *cursor;
    u32 room = static_cast<u32>(end - copy) - 1;  // one byte stays for the zero
    u32 n = 0;
    while (n < length && n < room && text[n]) {
        copy[n] = text[n];
        ++n;
    }
    copy[n] = 0;
    *cursor = copy + n + 1;
    return copy;
}

}  // namespace quorin
