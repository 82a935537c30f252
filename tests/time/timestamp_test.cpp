/*
 * Checks Timestamp, which holds 100-nanosecond ticks since 1970 in an unsigned 64-bit field where
 * zero means no time. The value tests compare it with seconds, FILETIME, SYSTEMTIME and the system
 * clock. The format and parse tests run tables of texts and ticks through the ISO 8601 and RFC
 * 1123 methods, and formatCases serves both directions, so what is written must also read back.
 * Rejected texts go through expectRejected, which also requires that a failed parse leaves the old
 * value alone. Most expected ticks come from utcTicks rather than from Timestamp itself.
 */
#include "quorin/time/timestamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "quorin/platform/win32.h"
#include "tests/time/time_test_support.h"

namespace quorin {
namespace {

using timetest::GuardedText;
using timetest::utcTicks;

// 1970-01-01 00:00 UTC counted in FILETIME units, 100 ns steps since 1601. Adding it to ticks
// gives the FILETIME value, with unsigned wrapping for times before 1970.
const uint64_t EpochAsFileTime = 116444736000000000ULL;

// Sets the field directly because the constructor takes seconds: atTicks(1) is 100 ns after 1970,
// Timestamp(1) is 10000000 ticks.
Timestamp atTicks(uint64_t ticks) {
    Timestamp time;
    time.ticks = ticks;
    return time;
}

// 2001-05-28 09:03:07.25 UTC, a Monday.
const uint64_t SampleTicks = utcTicks(2001, 5, 28, 9, 3, 7, 2500000);

// Negative seconds must be widened to 64 bits with their sign before the multiplication, so -1
// becomes 2^64 - 10000000 and INT32_MIN does not overflow in 32 bits.
TEST(TimestampValue, SecondsAreSignExtendedTicks) {
    struct Case {
        int32_t seconds;
        uint64_t ticks;
    } const cases[] = {
        {0, 0},
        {1, 10000000},
        {991040587, 9910405870000000ULL},
        {INT32_MAX, 21474836470000000ULL},
        {-1, static_cast<uint64_t>(-10000000LL)},
        {INT32_MIN, static_cast<uint64_t>(-21474836480000000LL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Timestamp(c.seconds).ticks, c.ticks);
        // Starts from another value so that setSeconds is seen to replace the ticks, not add to
        // them.
        Timestamp reset(7);
        reset.setSeconds(c.seconds);
        EXPECT_EQ(reset.ticks, c.ticks);
        // The way back does not restore a negative count: for -1 second the wrapped ticks divide
        // to 1844674407369.
        EXPECT_EQ(Timestamp(c.seconds).seconds(), c.ticks / 10000000);  // unsigned
    }
    // One tick short of two seconds: the division truncates and does not round.
    EXPECT_EQ(atTicks(19999999).seconds(), 1u);
}

// Zero ticks and a zero FILETIME map to each other instead of being shifted by the epoch. The
// first instant of 1970 therefore cannot be told from no time, while one tick later converts
// normally.
TEST(TimestampValue, FileTimeConversionKeepsZeroAsNoTime) {
    struct Case {
        uint64_t ticks;
        uint64_t fileTime;
    } const cases[] = {
        {0, 0},
        {1, EpochAsFileTime + 1},
        {10000000, 116444736010000000ULL},
        {SampleTicks, EpochAsFileTime + SampleTicks},
        {static_cast<uint64_t>(-10000000LL), EpochAsFileTime - 10000000},  // 1969-12-31 23:59:59
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        // Both halves start non-zero, so the zero row passes only if toFileTime really writes the
        // zeros.
        FILETIME out = {1, 1};
        atTicks(c.ticks).toFileTime(out);
        EXPECT_EQ(((uint64_t)out.dwHighDateTime << 32) | out.dwLowDateTime, c.fileTime);
        // Likewise non-zero at first: a zero FILETIME has to clear the earlier value.
        Timestamp back(5);
        back.setFileTime(out);
        EXPECT_EQ(back.ticks, c.ticks);
    }
}

// Brackets now() between two readings of the system clock, so no tolerance is needed. The
// comparison holds only while the clock is not set back between the calls.
TEST(TimestampValue, NowFollowsTheSystemClock) {
    FILETIME before, after;
    GetSystemTimeAsFileTime(&before);
    Timestamp now = Timestamp::now();
    GetSystemTimeAsFileTime(&after);
    Timestamp low, high;
    low.setFileTime(before);
    high.setFileTime(after);
    EXPECT_LE(low.ticks, now.ticks);
    EXPECT_LE(now.ticks, high.ticks);
    // Three zero values would satisfy both comparisons above; this lower bound rules that out.
    EXPECT_GT(now.ticks, utcTicks(2020, 1, 1));
}

TEST(TimestampValue, SystemTimeGivesUtcFieldsAndTheFraction) {
    SYSTEMTIME fields;
    u32 fraction = 0;
    ASSERT_TRUE(atTicks(SampleTicks).toSystemTime(fields, fraction));
    EXPECT_EQ(fields.wYear, 2001);
    EXPECT_EQ(fields.wMonth, 5);
    EXPECT_EQ(fields.wDay, 28);
    // SYSTEMTIME counts weekdays from Sunday as 0, so Monday is 1.
    EXPECT_EQ(fields.wDayOfWeek, 1);
    EXPECT_EQ(fields.wHour, 9);
    EXPECT_EQ(fields.wMinute, 3);
    EXPECT_EQ(fields.wSecond, 7);
    // The same quarter second in two units: 250 ms here, 2500000 ticks in the fraction, which
    // keeps the digits that milliseconds cannot hold.
    EXPECT_EQ(fields.wMilliseconds, 250);
    EXPECT_EQ(fraction, 2500000u);

    // Before 1970 the value has wrapped; the fraction still belongs to the second shown.
    ASSERT_TRUE(atTicks(static_cast<uint64_t>(-1)).toSystemTime(fields, fraction));
    EXPECT_EQ(fields.wYear, 1969);
    EXPECT_EQ(fields.wSecond, 59);
    // The fraction has to be taken after the epoch is added: 116444735999999999 leaves 9999999,
    // whereas the wrapped ticks themselves, 2^64 - 1, would leave 9551615.
    EXPECT_EQ(fraction, 9999999u);

    // Recognisable values in both outputs show that a refused conversion writes to neither of
    // them.
    SYSTEMTIME untouched = {1, 2, 3, 4, 5, 6, 7, 8};
    fraction = 42;
    EXPECT_FALSE(atTicks(0).toSystemTime(untouched, fraction));
    EXPECT_EQ(untouched.wYear, 1);
    EXPECT_EQ(fraction, 42u);
    // A FILETIME from 2^63 up is no time for the system.
    EXPECT_FALSE(atTicks(0x8000000000000000ULL).toSystemTime(untouched, fraction));
}

// ---- Formatting ---------------------------------------------------------------------------------

struct FormatCase {
    uint64_t ticks;
    // Month, day and hour are written without a leading zero, minutes and seconds with two digits.
    // A fraction has seven digits and is left out when it is zero.
    const char* iso;
    // Day and hour are padded to two digits here, and a fraction is dropped without rounding:
    // 23:59:59.9999999 stays 23:59:59.
    const char* rfc;
};

// Shared by the format test and the read-back test, so a row added here must survive both. The
// first row starts one second into 1970 because zero ticks have no text.
const FormatCase formatCases[] = {
    {10000000, "1970-1-1T0:00:01Z", "Thu, 01 Jan 1970 00:00:01 GMT"},
    {SampleTicks, "2001-5-28T9:03:07.2500000Z", "Mon, 28 May 2001 09:03:07 GMT"},
    {utcTicks(2001, 5, 28, 9, 3, 7), "2001-5-28T9:03:07Z", "Mon, 28 May 2001 09:03:07 GMT"},
    {utcTicks(1994, 11, 6, 8, 49, 37, 1), "1994-11-6T8:49:37.0000001Z",
     "Sun, 06 Nov 1994 08:49:37 GMT"},
    {utcTicks(2000, 2, 29, 23, 59, 59, 9999999), "2000-2-29T23:59:59.9999999Z",
     "Tue, 29 Feb 2000 23:59:59 GMT"},
    {utcTicks(2099, 12, 31, 12, 0, 0), "2099-12-31T12:00:00Z", "Thu, 31 Dec 2099 12:00:00 GMT"},
    {utcTicks(1969, 12, 31, 23, 59, 59), "1969-12-31T23:59:59Z", "Wed, 31 Dec 1969 23:59:59 GMT"},
    {utcTicks(1601, 1, 1, 0, 0, 1), "1601-1-1T0:00:01Z", "Mon, 01 Jan 1601 00:00:01 GMT"},
    // The last FILETIME the system converts: the longest texts.
    {0x7FFFFFFFFFFFFFFFULL - EpochAsFileTime, "30828-9-14T2:48:05.4775807Z",
     "Thu, 14 Sep 30828 02:48:05 GMT"},
};

TEST(TimestampFormat, Iso8601AndRfc1123InBothWidths) {
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(c.iso);
        Timestamp time = atTicks(c.ticks);
        char narrow[64];
        char16_t wide[64];
        // The returned length leaves out the terminator; the string comparison that follows proves
        // the terminator was written.
        ASSERT_EQ(time.toIso8601(narrow, 64), std::strlen(c.iso));
        EXPECT_STREQ(narrow, c.iso);
        ASSERT_EQ(time.toIso8601(wide, 64), std::strlen(c.iso));
        EXPECT_EQ(std::u16string(wide), std::u16string(c.iso, c.iso + std::strlen(c.iso)));
        ASSERT_EQ(time.toRfc1123(narrow, 64), std::strlen(c.rfc));
        EXPECT_STREQ(narrow, c.rfc);
        ASSERT_EQ(time.toRfc1123(wide, 64), std::strlen(c.rfc));
        EXPECT_EQ(std::u16string(wide), std::u16string(c.rfc, c.rfc + std::strlen(c.rfc)));
    }
}

// The buffers are prefilled to their last element, so a single stored character or an early
// terminator would show. A result of 0 is the only sign of failure.
TEST(TimestampFormat, NoTimeWritesNothing) {
    char narrow[8] = "abcdefg";
    char16_t wide[8] = u"abcdefg";
    Timestamp none;
    EXPECT_EQ(none.toIso8601(narrow, 8), 0u);
    EXPECT_EQ(none.toRfc1123(narrow, 8), 0u);
    EXPECT_EQ(none.toIso8601(wide, 8), 0u);
    EXPECT_EQ(none.toRfc1123(wide, 8), 0u);
    // Past the last FILETIME the system converts there is no text either.
    const Timestamp beyond = atTicks(0x8000000000000000ULL - EpochAsFileTime);
    EXPECT_EQ(beyond.toIso8601(narrow, 8), 0u);
    EXPECT_EQ(beyond.toRfc1123(wide, 8), 0u);
    EXPECT_STREQ(narrow, "abcdefg");
    EXPECT_EQ(std::u16string(wide), u"abcdefg");
}

// A short buffer is filled to its end and the result is the number of characters stored, not the
// number needed. Size 26 and size 27 both return 26, but only 27 leaves room for the terminator,
// so callers may rely on a terminator only when the result is below the size.
TEST(TimestampFormat, ShortBuffersGetTheCutTextWithoutTerminator) {
    const Timestamp time = atTicks(SampleTicks);  // 2001-5-28T9:03:07.2500000Z, 26 characters
    struct Case {
        u32 size;
        u32 result;
        const char* stored;
    } const cases[] = {
        {0, 0, ""},
        {1, 1, "2"},
        {10, 10, "2001-5-28T"},
        {26, 26, "2001-5-28T9:03:07.2500000Z"},
        {27, 26, "2001-5-28T9:03:07.2500000Z\0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char narrow[32];
        char16_t wide[32];
        std::memset(narrow, '#', sizeof narrow);
        std::fill(wide, wide + 32, u'#');
        // Counts the terminator as stored only when there was room: 26 + 1 = 27 elements for size
        // 27, but 26 for size 26. strlen stops before the explicit \0 in the last row.
        size_t stored = std::strlen(c.stored) + (c.result < c.size ? 1 : 0);
        EXPECT_EQ(time.toIso8601(narrow, c.size), c.result);
        EXPECT_EQ(std::string(narrow, stored), std::string(c.stored, stored));
        // The first element after the expected ones must still hold the filler, which catches a
        // write past the given size.
        EXPECT_EQ(narrow[stored], '#');
        EXPECT_EQ(time.toIso8601(wide, c.size), c.result);
        for (size_t i = 0; i < stored; ++i) EXPECT_EQ(wide[i], static_cast<char16_t>(c.stored[i]));
        EXPECT_EQ(wide[stored], u'#');
    }
    char rfc[12];
    EXPECT_EQ(time.toRfc1123(rfc, 12), 12u);
    EXPECT_EQ(std::string(rfc, 12), "Mon, 28 May ");
}

// ---- Parsing ------------------------------------------------------------------------------------

struct ParseCase {
    const char* text;
    // The expected instant in UTC, after the zone offset has been taken off.
    uint64_t ticks;
};

// Accepted ISO 8601 forms. An offset is subtracted from the written time: 11:03:07+02:00 and
// 04:33:07-04:30 are both 09:03:07 UTC. Fraction digits are scaled by position, so .5 is 5000000
// ticks and .05 is 500000, and digits after the seventh are cut off. The last row parses
// successfully although its result is zero, the value that otherwise means no time.
const ParseCase isoCases[] = {
    {"2001-5-28T9:03:07Z", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"2001-05-28T09:03:07Z", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"2001-5-28T9:03:07.2500000Z", SampleTicks},
    {"2001-5-28T11:03:07+02:00", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"2001-5-28T04:33:07-04:30", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"2001-05-28T09:03Z", utcTicks(2001, 5, 28, 9, 3, 0)},
    {"2001-05-28t09:03", utcTicks(2001, 5, 28, 9, 3, 0)},               // no zone: UTC
    {"2001-05-28T09:03:07.5", utcTicks(2001, 5, 28, 9, 3, 7, 5000000)},  // one digit
    {"2001-05-28T09:03:07.123456789Z", utcTicks(2001, 5, 28, 9, 3, 7, 1234567)},
    {"2001-05-28T09:03:07.12345678901234567890Z", utcTicks(2001, 5, 28, 9, 3, 7, 1234567)},
    {"2001-05-28T09:03:07.05Z", utcTicks(2001, 5, 28, 9, 3, 7, 500000)},
    {"2001-05-28T09:03:07.0001234Z", utcTicks(2001, 5, 28, 9, 3, 7, 1234)},
    {"2001-05-28T09:03:07.2500000+02:00", SampleTicks - 72000000000ULL},
    {" 2001 - 05 - 28 T 09 : 03 : 07 Z", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"2001-05-28T09:03:07Zjunk", utcTicks(2001, 5, 28, 9, 3, 7)},  // nothing read after the zone
    {"2000-2-29T0:00:00Z", utcTicks(2000, 2, 29)},
    {"1970-1-1T0:00:01Z", 10000000},
    {"1969-12-31T23:59:59Z", static_cast<uint64_t>(-10000000LL)},
    {"1970-01-01T01:00:00+01:00", 0},
};

// Accepted RFC 1123 forms and their older relatives. Years 0 to 89 fall in 2000 to 2089, and 90 to
// 99 in the 1990s. The single letters run opposite to numeric offsets: A adds one hour to reach
// UTC and M adds twelve, here crossing into May 29, while N and Y subtract one and twelve. An
// offset of one digit counts hours, so +3 is three hours.
const ParseCase rfcCases[] = {
    {"Sun, 06 Nov 1994 08:49:37 GMT", utcTicks(1994, 11, 6, 8, 49, 37)},
    {"06 Nov 94 08:49 EST", utcTicks(1994, 11, 6, 13, 49, 0)},
    {"Sunday, 6 november 1994 08:49:37 +0100", utcTicks(1994, 11, 6, 7, 49, 37)},
    {"Mon, 28 May 2001 09:03:07 GMT", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"Mon, 28 May 2001 11:03:07 +0200", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"Mon, 28 May 2001 04:03:07 EST", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"Mon, 28 May 2001 05:03:07 edt", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"Mon, 28 MAY 2001 02:03:07 PDT", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"Mon, 28 May 2001 09:03:07 UT", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"Mon, 28 May 2001 09:03:07 Z", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"Mon, 28 May 2001 08:03:07 A", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"Mon, 28 May 2001 21:03:07 M", utcTicks(2001, 5, 29, 9, 3, 7)},
    {"Mon, 28 May 2001 10:03:07 N", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"Mon, 28 May 2001 21:03:07 Y", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"Mon, 28 May 2001 12:03:07 +3", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"Mon, 28 May 2001 06:33:07 -0230", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"Mon, 28 May 2001 09:03:07", utcTicks(2001, 5, 28, 9, 3, 7)},  // no zone: UTC
    {"Xyz, 28 May 2001 09:03:07 GMT", utcTicks(2001, 5, 28, 9, 3, 7)},  // day name unchecked
    {"Mon, 28 May 2001 09:03:07 GMT trailing", utcTicks(2001, 5, 28, 9, 3, 7)},
    {"1 Jan 0 00:00 GMT", utcTicks(2000, 1, 1)},
    {"1 Jan 89 00:00 GMT", utcTicks(2089, 1, 1)},
    {"1 Jan 90 00:00 GMT", utcTicks(1990, 1, 1)},
    {"29 Feb 2000 12:00:00 GMT", utcTicks(2000, 2, 29, 12)},
};

TEST(TimestampParse, Iso8601Texts) {
    for (const ParseCase& c : isoCases) {
        SCOPED_TRACE(c.text);
        // A non-zero start makes the row that expects zero ticks prove that the parser stored its
        // result.
        Timestamp time(12345);
        ASSERT_TRUE(time.parseIso8601(c.text));
        EXPECT_EQ(time.ticks, c.ticks);
    }
}

TEST(TimestampParse, Rfc1123Texts) {
    for (const ParseCase& c : rfcCases) {
        SCOPED_TRACE(c.text);
        Timestamp time(12345);
        ASSERT_TRUE(time.parseRfc1123(c.text));
        EXPECT_EQ(time.ticks, c.ticks);
    }
}

// ISO 8601 text must restore the ticks exactly; RFC 1123 text restores them only to the whole
// second.
TEST(TimestampParse, FormattedTextsReadBack) {
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(c.iso);
        Timestamp iso, rfc;
        ASSERT_TRUE(iso.parseIso8601(c.iso));
        EXPECT_EQ(iso.ticks, c.ticks);
        ASSERT_TRUE(rfc.parseRfc1123(c.rfc));
        // Rounds down on the FILETIME scale because ticks before 1970 have wrapped. For 1969-12-31
        // 23:59:59 the FILETIME has remainder 0, but the ticks alone would have remainder 9551616
        // and give a wrong second.
        const uint64_t fileTime = c.ticks + EpochAsFileTime;  // RFC 1123 drops the fraction
        EXPECT_EQ(rfc.ticks, fileTime - fileTime % 10000000 - EpochAsFileTime);
    }
}

// Malformed texts whose last character decides: each is also read from the end of a readable page
// without a terminator, so a parser that looked further would fault.
const char* const malformedIso[] = {
    "2001/",
    "2001-05/",
    "2001-05-28/",
    "2001-05-28Tx/",  // the separator is one letter,
    "2001-05-28X/",   // T or t
    "2001-05-28T/",
    "2001-05-28T09/",
    "2001-05-28T09:/",
    "2001-05-28T09:03:/",
    "2001-05-28T09:03:07./",
    "2001-05-28T09:03+/",
    "2001-05-28T09:03+02/",
    "2001-05-28T09:03-02:/",
    "2001-13-28T09:03/",          // month 13: refused by the system
    "2001-02-29T09:03/",          // not a leap year
    "2001-05-32T09:03/",
    "2001-05-28T24:00/",
    "2001-05-28T09:60/",
    "2001-05-28T09:03:60/",
    "1600-12-31T23:59:59/",       // before the first FILETIME
    "2001-5-65564T9:03/",         // day 28 + 65536: no wrapping into another date
    "67537-5-28T9:03/",
    "-2001-05-28T09:03/",
};

// A trailing space or sign ends the preceding number or name, so the parser can refuse it without
// looking further. The oversized numbers would become valid if they wrapped: 65564 is 28 + 65536,
// and 4294967296 is 2^32, which would turn into year 0 and so 2000.
const char* const malformedRfc[] = {
    "Mon;",
    "Mon/",
    "Mon, /",
    "Sunday 06 ",          // no comma after the day name
    "06-",                 // 06-Nov-94
    "Mon, 28 /",
    "Mon, 28 Foo ",
    "Mon, 28 Ma ",
    "Mon, 28 May /",
    "Mon, 28 May 2001 /",
    "Mon, 28 May 2001 09/",
    "Mon, 28 May 2001 09:/",
    "Mon, 28 May 2001 09:03:/",
    "Mon, 28 May 2001 11:03:07 XYZ ",
    "Mon, 28 May 2001 11:03:07 UTC ",  // not in the zone table
    "Mon, 28 May 2001 11:03:07 Zulu ",
    "Mon, 28 May 2001 11:03:07 +020 ",
    "Mon, 28 May 2001 11:03:07 +02000 ",
    "Mon, 28 May 2001 11:03:07 +/",
    "Mon, 28 May 2001 11:03:07 -:",
    "Mon, 31 Feb 2001 09:03:07 +0000 ",
    "Mon, 0 May 2001 09:03:07 +0000 ",
    "Mon, 28 May 2001 24:03:07 +0000 ",
    "Mon, 28 May 1600 09:03:07 +0000 ",
    "Mon, 65564 May 2001 09:03:07 +0000 ",
    "Mon, 28 May 4294967296 09:03:07 +0000 ",
    "1 Jan 100 00:00 +0000 ",  // years from 100 are taken as written, and 100 has no FILETIME
    ",",
};

// Texts that are cut short: only the end of the text tells.
const char* const truncatedIso[] = {"", "2001", "2001-05-28", "2001-05-28T09", "2001-05-28T09:",
                                    "2001-05-28T09:03:07.", "2001-05-28T09:03+02:"};
// Here the terminator itself is the deciding character, so these texts cannot be tried without
// one: the parser has to read it to notice the end.
const char* const truncatedRfc[] = {"", "Mon", "Mon,", "Mon, 28", "Mon, 28 May",
                                    "Mon, 28 May 2001", "Mon, 28 May 2001 09",
                                    "Mon, 28 May 2001 09:03:", "Mon, 28 May 2001 09:03 +"};

// Runs one parser on a text it must refuse and checks that the earlier value survives. The member
// pointer lets both formats share the check. Pass guarded only for texts whose own characters
// already settle the refusal.
void expectRejected(bool (Timestamp::*parse)(const char*), const char* text, bool guarded) {
    SCOPED_TRACE(text);
    Timestamp time(4711);
    EXPECT_FALSE((time.*parse)(text));
    EXPECT_EQ(time.ticks, Timestamp(4711).ticks);
    if (guarded) {
        // The second try uses a copy with no terminator, and the value must again stay as it was.
        GuardedText unterminated(text);
        EXPECT_FALSE((time.*parse)(unterminated.data()));
        EXPECT_EQ(time.ticks, Timestamp(4711).ticks);
    }
}

TEST(TimestampParse, MalformedIso8601TextsFailWithoutReadingPastThem) {
    // The two lists differ in the last argument: malformed texts also run unterminated, truncated
    // ones only as ordinary strings.
    for (const char* text : malformedIso) expectRejected(&Timestamp::parseIso8601, text, true);
    for (const char* text : truncatedIso) expectRejected(&Timestamp::parseIso8601, text, false);
}

TEST(TimestampParse, MalformedRfc1123TextsFailWithoutReadingPastThem) {
    for (const char* text : malformedRfc) expectRejected(&Timestamp::parseRfc1123, text, true);
    for (const char* text : truncatedRfc) expectRejected(&Timestamp::parseRfc1123, text, false);
}

}  // namespace
}  // namespace quorin
