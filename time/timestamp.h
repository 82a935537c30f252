// A point in time: 100-nanosecond ticks since 1970-01-01 00:00:00 UTC, with its ISO 8601 and
// RFC 1123 text forms and the user's local form.
//
// The value 0 means "no time": it formats as no text and converts to a FILETIME of 0 (and back).
// Nothing here raises: formatting answers 0 for no time, parsing answers false and leaves the value
// unchanged. Text goes into the caller's buffer of `size` characters: a text shorter than size is
// terminated and its length returned; a longer one is cut to size characters without a terminator
// and size is returned.
#pragma once

#include "quorin/core/types.h"
#include "quorin/core/system_types.h"

namespace quorin {

class Timestamp {
public:
    // No time.
    Timestamp() : ticks(0) {}

    // `seconds` after 1970-01-01 UTC, sign-extended to 64 bits (so -1 wraps to a value just
    // below 2^64, which converts to the last second of 1969).
    explicit Timestamp(i32 seconds);
    void setSeconds(i32 seconds);

    // Whole seconds since 1970, ticks / 10,000,000 taken unsigned.
    u64 seconds() const;

    // The system clock (GetSystemTimeAsFileTime).
    static Timestamp now();

    // FILETIME: 100-ns ticks since 1601-01-01 UTC; 0 stays 0 both ways.
    void toFileTime(FILETIME& out) const;
    void setFileTime(const FILETIME& in);

    // The UTC calendar fields and the 100-ns part of the second. False (out untouched) for no time
    // or a value the system cannot convert.
    bool toSystemTime(SYSTEMTIME& out, u32& fraction) const;

    // 2001-5-28T9:03:07Z: month, day and hour without leading zeros; ".2500000" (seven digits)
    // before the Z when the second has a fraction. The 16-bit form widens each character.
    u32 toIso8601(char* buffer, u32 size) const;
    u32 toIso8601(char16_t* buffer, u32 size) const;

    // Mon, 28 May 2001 09:03:07 GMT, always in UTC, the fraction dropped.
    u32 toRfc1123(char* buffer, u32 size) const;
    u32 toRfc1123(char16_t* buffer, u32 size) const;

    // Reads year-month-dayThour:minute[:second[.fraction]] with an optional zone: Z, +hh:mm or
    // -hh:mm. Fractions keep their first seven digits. False for anything else, or a date or time
    // out of range. (The instant 1970-01-01 00:00:00 UTC itself reads as no time.)
    bool parseIso8601(const char* text);

    // Reads [day-name,] day month year hour:minute[:second] [zone]: the month as a word whose
    // first three letters name it in any case (Nov, november), two-digit years as 19xx from 90 and
    // 20xx below,
    // the zone as UT, GMT, a US zone (EST ... PDT), a military letter (Z A M N Y), +hh or +hhmm.
    // False for anything else, or a date or time out of range.
    bool parseRfc1123(const char* text);

    // The value in the local time zone and the user's locale: flags 1 the time, 2 the abbreviated
    // day name and the time, 3 (and 4-7) the short date and the time, 0 one of these by age (today:
    // 1, the last seven days or the future: 2, older: 3); flag 8 appends a space and the name of
    // the zone's current state. The local offset is today's, as Windows applies it. A text that
    // does not fit the buffer gives 0 and the empty text (the zone name alone may be cut). No
    // time or a size of 0 gives 0 and leaves the buffer untouched.
    u32 toLocalText(char16_t* buffer, u32 size, u32 flags) const;

    u64 ticks;
};

}  // namespace quorin
