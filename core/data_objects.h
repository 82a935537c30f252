// Data objects that the library exports for the client.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

// Tick counts of the time units: 100-nanosecond ticks, as in a Windows FILETIME. Never changed.
extern const i64 TicksPerSecond;  // 10000000
extern const i64 TicksPerMinute;  // 600000000
extern const i64 TicksPerHour;    // 36000000000
extern const i64 TicksPerDay;     // 864000000000

// "0123456789ABCDEF": 16 characters, no terminator. Used for number output and URL escaping.
extern const char HexDigits[16];

// The default request method, "GET" with its terminator.
extern const char DefaultMethod[4];

}  // namespace quorin
