/*
 * Turns registry values into texts and numbers for connection records. Texts are read straight
 * into the caller's scratch area and the cursor moves only on success, so a failed read leaves its
 * room to the next reader. Numbers stored as text and the port after a host go through the same
 * parser, so both accept C's hex and octal prefixes.
 */
#include "quorin/proxy/registry_helpers.h"

#include "quorin/core/crt.h"
#include "quorin/platform/win32.h"

namespace quorin {

const char InternetSettingsKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

namespace {

// What regReadNumber reads of a value.
const u32 NumberValueBytes = 64;

// A digit not below the base counts as no digit, so '8' ends an octal number.
int digitIn(char c, u32 base) {
    int value;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    else return -1;
    return static_cast<u32>(value) < base ? value : -1;
}

}  // namespace

char* regReadString(HKEY key, const char* name, char** cursor, char* end) {
    if (!cursor || !*cursor || *cursor >= end) return nullptr;
    char* text = *cursor;
    ptrdiff_t room = end - text;
    DWORD limit = room > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(room);
    DWORD type = REG_NONE;
    DWORD size = limit;
    // The size goes in as the room and comes back as the bytes stored; a single byte is an empty
    // text with its zero.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ || size < 2 || size > limit) {
        return nullptr;
    }
    if (text[size - 1] != 0) {  // stored without its zero
        if (size == limit) return nullptr;
        text[size++] = 0;
    }
    *cursor = text + size;
    return text;
}

u32 regReadNumber(HKEY key, const char* name, u32 fallback) {
    // One byte more than the query is told of, kept for the zero added after a text that fills all
    // 64.
    char data[NumberValueBytes + 1];
    DWORD type = REG_NONE;
    DWORD size = NumberValueBytes;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
        size > NumberValueBytes) {
        return fallback;
    }
    if (type == REG_DWORD && size == 4) {
        u32 value;
        memcpy(&value, data, 4);
        return value;
    }
    if (type == REG_SZ && size >= 2) {
        data[size] = 0;  // a text stored without its zero still ends inside the buffer
        const char* position = data;
        return parseCNumber(&position, 0);
    }
    return fallback;
}

u32 parseCNumber(const char** position, u32 base) {
    const char* p = *position;
    if (base == 0) {
        // Without a hex digit behind it the 'x' is no prefix: "0xg" is read as octal 0 and stops
        // at the 'x'. The tests run left to right, so none looks past the text's zero.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitIn(p[2], 16) >= 0) {
            base = 16;
            p += 2;
        } else if (p[0] == '0') {
            // The '0' is left to be read as a digit, so a plain "0" still moves the position.
            base = 8;
        } else {
            base = 10;
        }
    }
    u32 value = 0;
    for (int digit; (digit = digitIn(*p, base)) >= 0; ++p) value = value * base + static_cast<u32>(digit);
    *position = p;
    return value;
}

void splitHostPort(ProxySetting* setting) {
    if (!setting || !setting->host) return;
    for (char* p = setting->host; *p; ++p) {
        if (*p != ':') continue;
        *p = 0;
        const char* digits = p + 1;
        // The host is cut in place: "proxy:0x1F90" becomes "proxy" with port 8080.
        setting->port = static_cast<u16>(parseCNumber(&digits, 0));
        return;
    }
}

}  // namespace quorin
