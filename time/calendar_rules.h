// The Gregorian calendar's month lengths, shared by the time subsystem. Internal.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

// Divisible by 400, or by 4 and not by 100.
inline bool isLeapYear(u32 year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

// The length of `month` in `year`; 0 for a month outside 1-12, which no day fits.
inline u32 monthLength(u32 month, u32 year) {
    static const u8 lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

}  // namespace quorin
