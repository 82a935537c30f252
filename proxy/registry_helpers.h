// The registry reads that every reader of connection settings shares, and the number and host:port
// rules of the stored texts. The caller opens and closes the key (RegOpenKeyExA, RegCloseKey);
// nothing here raises, allocates or writes the registry.
#pragma once

#include "quorin/core/types.h"
#include "quorin/core/system_types.h"
#include "quorin/proxy/proxy_setting.h"

namespace quorin {

// Internet Explorer's settings under HKEY_CURRENT_USER.
extern const char InternetSettingsKeyPath[];

// Reads the REG_SZ value `name` of `key` into the scratch area at *cursor, limited to the room
// before `end`. On success (a REG_SZ of at least 2 bytes with its zero) the cursor moves past the
// text's zero and the text is returned. Null, with the cursor where it was, for a cursor not before
// `end`, a missing value, another type, an empty text and a value that does not fit. A value stored
// without its zero gets one, room permitting, so the text is always terminated inside the area.
char* regReadString(HKEY key, const char* name, char** cursor, char* end);

// A number stored as REG_DWORD (exactly 4 bytes) or as text (REG_SZ of at least 2 bytes, read by
// parseCNumber with base 0); `fallback` for a missing value, another type or a value over 64 bytes.
u32 regReadNumber(HKEY key, const char* name, u32 fallback);

// Reads the digits at *position in `base` (2 to 16). Base 0 follows C's prefix rules: "0x" or "0X"
// before a hex digit gives 16, another leading '0' gives 8, else 10. Digits are '0'-'9', 'a'-'f' and
// 'A'-'F' below the base; reading stops at the first other character, the value wraps at 32 bits.
// Leaves *position after the last digit; 0 when there are none.
u32 parseCNumber(const char** position, u32 base);

// Ends `host` at its first ':' and takes the number after it (parseCNumber, base 0, kept to 16 bits)
// as the port; without a ':' (or without a host) the record stays as it is.
void splitHostPort(ProxySetting* setting);

}  // namespace quorin
