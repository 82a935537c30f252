// A calendar date (day, month, year) that fits one 32-bit word and travels by value. Valid dates
// lie in the Gregorian calendar from 1990 on. Nothing here raises.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

// An aggregate on purpose: without constructors it is returned in a register, as the client
// expects of today().
struct CalendarDate {
    // Month 1-12, year 1990 or later, day from 1 to the month's length in that year.
    static bool isValidDate(u32 day, u32 month, u32 year);

    // The local date now (GetLocalTime).
    static CalendarDate today();

    // Reads day-month-year (each a decimal number, spaces and tabs allowed around them) and nothing
    // after it; years below 90 are 20xx, 90 to 99 are 19xx. Stores the date and answers true only
    // when it is valid; otherwise the value is unchanged.
    bool parse(const char* text);

    // The following day, into the next month and year as needed.
    void nextDay();

    // The last day of the month before this one (December of the year before for January).
    void lastDayOfPreviousMonth();

    u8 month;
    u8 day;
    u16 year;
};

}  // namespace quorin
