/*
 * Turns a tick count into whole seconds and into calendar text. Ticks are split into seconds and a
 * fraction, seconds into days and a time of day, and the days into a date. Each of these splits
 * rounds down, so the remainders stay non-negative before 1970 too.
 */
#include "tools/tool_time.h"

#include <cstdio>

namespace tool {

namespace {

const int64_t TicksPerSecond = 10000000;

// The proleptic Gregorian date of a day count since 1970-01-01 (days may be negative).
void civilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    // Counts from 0000-03-01, which puts the leap day at the end of a year. Day 0 becomes 719468:
    // era 4, day 135080 of the era, year 369 and day 306 of it, shifted month 10, hence
    // 1970-01-01.
    days += 719468;
    // Division truncates towards zero, so negative counts are lowered first: -1 gives era -1, not
    // 0.
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

// Rounds down for a positive divisor: -15 by 10 gives -2, where plain division gives -1.
int64_t floorDivide(int64_t value, int64_t divisor) {
    int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

int64_t secondsSince1970(const quorin::Timestamp& stamp) { return floorDivide(signedTicks(stamp), TicksPerSecond); }

std::string rfc3339Text(const quorin::Timestamp& stamp) {
    if (stamp.ticks == 0) return std::string();
    int64_t seconds = secondsSince1970(stamp);
    // Half a second before 1970 is -5000000 ticks: seconds is -1 and the fraction 5000000, shown
    // as ".5".
    int64_t fraction = signedTicks(stamp) - seconds * TicksPerSecond;
    int64_t days = floorDivide(seconds, 86400), inDay = seconds - days * 86400;
    int64_t year;
    unsigned month, day;
    civilFromDays(days, &year, &month, &day);
    if (year < 1 || year > 9999) return std::string();
    char text[48];
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(year), month, day,
                               static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                               static_cast<int>(inDay % 60));
    std::string out(text, static_cast<size_t>(length));
    if (fraction) {
        char digits[16];
        std::snprintf(digits, sizeof digits, ".%07d", static_cast<int>(fraction));
        std::string shown = digits;
        while (shown.back() == '0') shown.pop_back();
        out += shown;
    }
    return out + "Z";
}

}  // namespace tool
