/*
 * Exercises CalendarDate through its public operations: field layout, validity, parsing, stepping
 * to a neighbouring date, and reading the clock. Two helpers carry the cases: one builds a date
 * from raw numbers, the other prints it as unpadded day-month-year, so expected results are plain
 * strings. The operations that change a date do so in place, so the table-driven cases start from
 * a fresh value.
 */
#include "quorin/time/calendar_date.h"

#include <gtest/gtest.h>

#include <string>

#include "quorin/platform/win32.h"
#include "tests/time/time_test_support.h"

namespace quorin {
namespace {

// Narrows the fields without validating them, so a test can hold a date that isValidDate would
// refuse, such as month 0 or 200.
CalendarDate date(u32 day, u32 month, u32 year) {
    CalendarDate value;
    value.day = static_cast<u8>(day);
    value.month = static_cast<u8>(month);
    value.year = static_cast<u16>(year);
    return value;
}

// No zero padding: a date parsed from "01-05-2001" prints as "1-5-2001".
std::string text(const CalendarDate& value) {
    return std::to_string(value.day) + "-" + std::to_string(value.month) + "-" +
           std::to_string(value.year);
}

TEST(CalendarDate, FitsOneWordInFieldOrder) {
    static_assert(sizeof(CalendarDate) == 4, "one 32-bit word");
    CalendarDate value = date(28, 5, 2001);
    const u8* bytes = reinterpret_cast<const u8*>(&value);
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(bytes[1], 28);
    // The year sits low byte first: 2001 is 0x07D1, so 0xD1 | 0x07 << 8 gives 209 + 1792. The
    // shift binds tighter than the or.
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 2001);
}

TEST(CalendarDate, ValidDates) {
    struct Case {
        u32 day, month, year;
        // The accepted range begins on 1-1-1990 and still holds at year 65535. February 29 follows
        // the century rule: 2100 has none, 2000 and 2400 do. The 0xFFFFFFFF rows would be -1 if
        // taken as signed and could slip under a check of the upper bound alone.
        bool valid;
    } const cases[] = {
        {1, 1, 1990, true},    {31, 12, 1989, false}, {29, 2, 2000, true},  {29, 2, 2100, false},
        {29, 2, 2004, true},   {29, 2, 2001, false},  {28, 2, 2001, true},  {31, 4, 2001, false},
        {30, 4, 2001, true},   {31, 1, 2001, true},   {32, 1, 2001, false}, {0, 1, 2001, false},
        {1, 0, 2001, false},   {1, 13, 2001, false},  {31, 12, 65535, true}, {29, 2, 2400, true},
        {1, 0xFFFFFFFF, 2001, false}, {0xFFFFFFFF, 1, 2001, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalendarDate::isValidDate(c.day, c.month, c.year), c.valid)
            << c.day << "-" << c.month << "-" << c.year;
    }
}

TEST(CalendarDate, ParseReadsDayMonthYear) {
    struct Case {
        const char* text;
        // Years below 100 are completed: 89 becomes 2089, 95 becomes 1995. 100 is taken literally
        // and fails as too early. 4294967296 is 2^32; wrapped to 32 bits it would be 0 and pass as
        // 2000.
        const char* date;  // nullptr: rejected
    } const cases[] = {
        {"29-2-2000", "29-2-2000"}, {"29-2-2100", nullptr},     {"29-2-2001", nullptr},
        {"1-1-89", "1-1-2089"},     {"1-1-0", "1-1-2000"},      {"1-1-95", "1-1-1995"},
        {"1-1-99", "1-1-1999"},     {"31-12-1989", nullptr},    {"1-13-2001", nullptr},
        {"01-05-2001", "1-5-2001"}, {" 1 - 5 - 2001 ", "1-5-2001"}, {"1-1-100", nullptr},
        {"31-12-65535", "31-12-65535"}, {"1-1-67536", nullptr},  // no 16-bit wrap to 2000
        {"1-1-4294967296", nullptr}, {"", nullptr},             {"1-1", nullptr},
        {"1-1-", nullptr},          {"1-1-2001x", nullptr},     {"1.1.2001", nullptr},
        {"1-1-2001-", nullptr},     {"+1-1-2001", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A valid starting date that differs from the parsed ones, so the check below shows that a
        // rejected text leaves the object unchanged.
        CalendarDate value = date(7, 7, 2007);
        EXPECT_EQ(value.parse(c.text), c.date != nullptr);
        EXPECT_EQ(text(value), c.date ? c.date : "7-7-2007");
    }
}

TEST(CalendarDate, ParseRejectsWithoutReadingPastTheText) {
    // '/' is the character just below '0', and is neither digit, blank nor separator. It comes
    // last in each text, at a different stage of the parse, so the parser has to stop on it.
    for (const char* malformed : {"/", "1/", "1-/", "1-1/", "1-1-/", "1-1-2001/", "1-1-2001 /"}) {
        SCOPED_TRACE(malformed);
        // There is no terminator, and the page after the last character is inaccessible: reading
        // one character further faults instead of passing unnoticed.
        timetest::GuardedText unterminated(malformed);
        CalendarDate value = date(7, 7, 2007);
        EXPECT_FALSE(value.parse(unterminated.data()));
        EXPECT_EQ(text(value), "7-7-2007");
    }
}

TEST(CalendarDate, NextDayRollsOverMonthsAndYears) {
    struct Case {
        CalendarDate from;
        // Month lengths of 28, 29, 30 and 31 days are covered; 28-2-2100 goes straight to March
        // because 2100 is no leap year.
        const char* next;
    } const cases[] = {
        {date(31, 12, 2001), "1-1-2002"}, {date(28, 2, 2004), "29-2-2004"},
        {date(29, 2, 2004), "1-3-2004"},  {date(28, 2, 2001), "1-3-2001"},
        {date(30, 4, 2001), "1-5-2001"},  {date(15, 6, 2001), "16-6-2001"},
        {date(31, 1, 2100), "1-2-2100"},  {date(28, 2, 2100), "1-3-2100"},
    };
    for (const Case& c : cases) {
        CalendarDate value = c.from;
        value.nextDay();
        EXPECT_EQ(text(value), c.next) << text(c.from);
    }
}

TEST(CalendarDate, LastDayOfPreviousMonth) {
    struct Case {
        CalendarDate from;
        // The starting day has no influence: 31-5 gives 30-4, not an overflowing 31-4. January
        // steps back into December of the year before.
        const char* previous;
    } const cases[] = {
        {date(15, 3, 2004), "29-2-2004"}, {date(1, 3, 2001), "28-2-2001"},
        {date(31, 1, 2002), "31-12-2001"}, {date(31, 5, 2001), "30-4-2001"},
        {date(1, 12, 2001), "30-11-2001"}, {date(15, 3, 2000), "29-2-2000"},
    };
    for (const Case& c : cases) {
        CalendarDate value = c.from;
        value.lastDayOfPreviousMonth();
        EXPECT_EQ(text(value), c.previous) << text(c.from);
    }
}

TEST(CalendarDate, OutOfRangeMonthsNeverIndexPastTheTable) {
    // Month 0 has no length to look up. nextDay is expected to move on to the first of month 1 in
    // the same year, while a month beyond 12 rolls into the next year as December does.
    CalendarDate value = date(5, 0, 2001);
    value.nextDay();
    EXPECT_EQ(text(value), "1-1-2001");
    value = date(5, 200, 2001);
    value.nextDay();
    EXPECT_EQ(text(value), "1-1-2002");
    value = date(5, 0, 2001);
    value.lastDayOfPreviousMonth();
    // Going backwards, month 0 behaves like January and yields December of the previous year.
    EXPECT_EQ(text(value), "31-12-2000");
}

TEST(CalendarDate, TodayIsTheLocalDate) {
    SYSTEMTIME before, after;
    // The clock is read on both sides of today(), so a midnight in between cannot fail the test.
    // The date must match one reading in full, not a mixture of the two.
    GetLocalTime(&before);
    CalendarDate today = CalendarDate::today();
    GetLocalTime(&after);
    bool matchesBefore = today.year == before.wYear && today.month == before.wMonth &&
                         today.day == before.wDay;
    bool matchesAfter = today.year == after.wYear && today.month == after.wMonth &&
                        today.day == after.wDay;
    EXPECT_TRUE(matchesBefore || matchesAfter) << text(today);
    EXPECT_TRUE(CalendarDate::isValidDate(today.day, today.month, today.year));
}

}  // namespace
}  // namespace quorin
