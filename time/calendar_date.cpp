/*
 * Checks, reads and steps calendar dates, with month lengths and leap years taken from the shared
 * calendar rules. Parsing works on full 32-bit numbers and narrows them to the fields only after
 * the range check. The stepping methods change the value in place and do not validate it.
 */
#include "quorin/time/calendar_date.h"

#include "quorin/platform/win32.h"
#include "quorin/time/calendar_rules.h"
#include "quorin/time/date_lexer.h"

namespace quorin {

namespace {

const u32 FirstValidYear = 1990;

}  // namespace

bool CalendarDate::isValidDate(u32 day, u32 month, u32 year) {
    return month >= 1 && month <= 12 && year >= FirstValidYear && day >= 1 &&
           day <= monthLength(month, year);
}

CalendarDate CalendarDate::today() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    CalendarDate date;
    date.month = static_cast<u8>(now.wMonth);
    date.day = static_cast<u8>(now.wDay);
    date.year = now.wYear;
    return date;
}

bool CalendarDate::parse(const char* text) {
    DateLexer lexer(text);
    u32 parsedDay, parsedMonth, parsedYear;
    // The zero asked for last makes trailing text fail: "1-2-2024x" is refused.
    if (!lexer.takeNumber(parsedDay) || !lexer.takeCharacter('-') ||
        !lexer.takeNumber(parsedMonth) || !lexer.takeCharacter('-') ||
        !lexer.takeNumber(parsedYear) || !lexer.takeCharacter('\0')) {
        return false;
    }
    // 89 becomes 2089 and 90 becomes 1990; 100 to 1989 stay as they are and fail the validity
    // check.
    if (parsedYear < 90) {
        parsedYear += 2000;
    } else if (parsedYear < 100) {
        parsedYear += 1900;
    }
    // The year field holds 16 bits: a later year would be stored as another one.
    if (parsedYear > 0xFFFF || !isValidDate(parsedDay, parsedMonth, parsedYear)) return false;
    day = static_cast<u8>(parsedDay);
    month = static_cast<u8>(parsedMonth);
    year = static_cast<u16>(parsedYear);
    return true;
}

void CalendarDate::nextDay() {
    if (day < monthLength(month, year)) {
        ++day;
        return;
    }
    day = 1;
    if (month < 12) {
        ++month;
    } else {
        month = 1;
        ++year;
    }
}

void CalendarDate::lastDayOfPreviousMonth() {
    if (month <= 1) {
        month = 12;
        --year;
    } else {
        --month;
    }
    // Read after month and year have moved, since both decide the length: any day in March 2024
    // gives 29 February.
    day = static_cast<u8>(monthLength(month, year));
}

}  // namespace quorin
