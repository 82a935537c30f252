// The system's time services as the time subsystem relies on them. On the Windows builds they are
// the real system's (Wine's), so these cases also hold the POSIX layer to what Windows answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "quorin/platform/win32.h"
#include "tests/time/time_test_support.h"

namespace quorin {
namespace {

uint64_t valueOf(const FILETIME& time) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME fileTime(uint64_t value) {
    // FILETIME holds the low half first; the first cast keeps just the lower 32 bits.
    FILETIME time = {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
    return time;
}

// Puts all eight fields into one string, so a single comparison covers them and a failure shows
// the whole time. The number after "w" is the weekday, with Sunday as 0.
std::string fieldsText(const SYSTEMTIME& t) {
    char text[64];
    snprintf(text, sizeof text, "%u-%u-%u %u:%02u:%02u.%03u w%u", t.wYear, t.wMonth, t.wDay,
             t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
    return text;
}

struct ConversionCase {
    uint64_t fileTime;
    const char* fields;
};

// File times count 100 ns steps from 1601, and the second row is the distance from there to 1970.
// The third adds 991040587.25 seconds to it. The last row is the largest value with the top bit
// clear.
const ConversionCase conversionCases[] = {
    {0, "1601-1-1 0:00:00.000 w1"},
    {116444736000000000ULL, "1970-1-1 0:00:00.000 w4"},
    {116444736000000000ULL + 9910405872500000ULL, "2001-5-28 9:03:07.250 w1"},
    {125911584000000000ULL, "2000-1-1 0:00:00.000 w6"},
    {126156096000000000ULL, "2000-10-10 0:00:00.000 w2"},
    {0x7FFFFFFFFFFFFFFFULL, "30828-9-14 2:48:05.477 w4"},
};

TEST(SystemTime, FileTimeToSystemTimeAndBack) {
    for (const ConversionCase& c : conversionCases) {
        SCOPED_TRACE(c.fields);
        FILETIME in = fileTime(c.fileTime);
        SYSTEMTIME fields;
        ASSERT_TRUE(FileTimeToSystemTime(&in, &fields));
        EXPECT_EQ(fieldsText(fields), c.fields);
        fields.wDayOfWeek = 3;  // ignored on the way back
        FILETIME out;
        ASSERT_TRUE(SystemTimeToFileTime(&fields, &out));
        // SYSTEMTIME has no unit finer than a millisecond, or 10000 steps, so the remainder is
        // lost on the way back. The largest value ends in 5807 and returns ending in 0000.
        EXPECT_EQ(valueOf(out), c.fileTime - c.fileTime % 10000);  // milliseconds are kept
    }
    // One step beyond the last row of the table: the top bit is set, and the conversion must
    // refuse it.
    FILETIME beyond = fileTime(0x8000000000000000ULL);
    SYSTEMTIME fields;
    EXPECT_FALSE(FileTimeToSystemTime(&beyond, &fields));
}

TEST(SystemTime, SystemTimeToFileTimeRefusesFieldsOutOfRange) {
    // The initialisers run year, month, weekday, day, hour, minute, second, millisecond, so the
    // third number is the ignored weekday. The first row lies one millisecond before 1601; the
    // others have a single field just outside its range or a day their month lacks.
    const SYSTEMTIME refused[] = {
        {1600, 12, 0, 31, 23, 59, 59, 999}, {2001, 0, 0, 1, 0, 0, 0, 0},
        {2001, 13, 0, 1, 0, 0, 0, 0},       {2001, 1, 0, 0, 0, 0, 0, 0},
        {2001, 1, 0, 32, 0, 0, 0, 0},       {2001, 4, 0, 31, 0, 0, 0, 0},
#if !defined(_WIN32)
        // Windows refuses these too; Wine takes February as 29 days in every year.
        {2001, 2, 0, 29, 0, 0, 0, 0},       {2100, 2, 0, 29, 0, 0, 0, 0},
#endif
        {2001, 1, 0, 1, 24, 0, 0, 0},       {2001, 1, 0, 1, 0, 60, 0, 0},
        {2001, 1, 0, 1, 0, 0, 60, 0},       {2001, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME& fields : refused) {
        SCOPED_TRACE(fieldsText(fields));
        FILETIME out = {7, 7};
        EXPECT_FALSE(SystemTimeToFileTime(&fields, &out));
        // Read straight after the failed call, before another system call can replace the error
        // code.
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // 2000 is divisible by 400, so unlike 2100 it has a February 29.
    const SYSTEMTIME leapDay = {2000, 2, 0, 29, 0, 0, 0, 0};
    FILETIME out;
    EXPECT_TRUE(SystemTimeToFileTime(&leapDay, &out));
}

TEST(SystemTime, LocalTimeUsesTheOffsetOfNow) {
    TIME_ZONE_INFORMATION zone;
    DWORD state = GetTimeZoneInformation(&zone);
    ASSERT_NE(state, TIME_ZONE_ID_INVALID);
    // The bias is what must be added to local time to get UTC, in minutes, and the part for the
    // current state comes on top. Berlin in summer has -60 + -60 = -120.
    int64_t biasMinutes = zone.Bias + (state == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias
                                       : state == TIME_ZONE_ID_STANDARD ? zone.StandardBias
                                                                        : 0);
    // Summer and winter alike get the offset in force now.
    for (uint64_t utc : {125911584000000000ULL, 126156096000000000ULL}) {
        FILETIME in = fileTime(utc), local;
        ASSERT_TRUE(FileTimeToLocalFileTime(&in, &local));
        // One minute is 600000000 ticks, and the sign flips because the bias points from local
        // time to UTC. West of Greenwich the unsigned difference wraps; the cast turns it back
        // into a negative number, such as -180000000000 for five hours.
        EXPECT_EQ(static_cast<int64_t>(valueOf(local) - utc), -biasMinutes * 600000000LL);
    }

    FILETIME now, localNow, localClock;
    // Compares two routes to the local time: the UTC clock shifted by the zone offset, and
    // GetLocalTime repacked as a file time. SystemTimeToFileTime applies no zone, so both values
    // are on the local scale.
    GetSystemTimeAsFileTime(&now);
    SYSTEMTIME clock;
    GetLocalTime(&clock);
    ASSERT_TRUE(FileTimeToLocalFileTime(&now, &localNow));
    ASSERT_TRUE(SystemTimeToFileTime(&clock, &localClock));
    int64_t apart = static_cast<int64_t>(valueOf(localClock) - valueOf(localNow));
    // 50000000 ticks are five seconds, which leaves room for the delay between the two clock
    // readings and for the lost fractions of a millisecond.
    EXPECT_LT(apart < 0 ? -apart : apart, 50000000) << "GetLocalTime and the system clock agree";
}

// Taking the array by reference fixes its length at 32, so a name that fills it without a
// terminator is still read within bounds.
std::u16string name(const char16_t (&units)[32]) {
    return std::u16string(units, std::find(units, units + 32, u'\0'));
}

struct ZoneCase {
    const char* zone;
    // Minutes to add to local time to reach UTC, hence negative east of Greenwich.
    LONG bias;
    LONG daylightBias;
    // In a rule the day field counts which occurrence of the weekday in the month is meant, with 5
    // for the last one.
    SYSTEMTIME standardDate;  // wYear 0: a rule; wMonth 0: no daylight time
    SYSTEMTIME daylightDate;
    const char16_t* names[2];  // as the POSIX layer gives them
};

// Berlin returns to standard time on the last Sunday of October at 3:00 and leaves it on the last
// Sunday of March at 2:00. New York switches on the first Sunday of November and the second Sunday
// of March, both at 2:00. UTC has no switch dates, yet a daylight bias of -60 is still expected.
const ZoneCase zoneCases[] = {
    {"Europe/Berlin", -60, -60, {0, 10, 0, 5, 3, 0, 0, 0}, {0, 3, 0, 5, 2, 0, 0, 0},
     {u"CET", u"CEST"}},
    {"America/New_York", 300, -60, {0, 11, 0, 1, 2, 0, 0, 0}, {0, 3, 0, 2, 2, 0, 0, 0},
     {u"EST", u"EDT"}},
    {"UTC", 0, -60, {}, {}, {u"UTC", u"UTC"}},
};

class TimeZoneRules : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(TimeZoneRules, DescribeTheZone) {
    const ZoneCase& c = GetParam();
    // Has to come before the query, and stays alive to the end of the test so that the C library's
    // local time below sees the same zone.
    timetest::ScopedTimeZone zone(c.zone);
    if (!zone.active()) {
        GTEST_SKIP() << "under Wine the zone is the host's, fixed at start: run with TZ=" << c.zone;
    }
    TIME_ZONE_INFORMATION info;
    // Fills the structure with a pattern, so a field that the call leaves unset shows up as a
    // wrong value instead of a lucky zero.
    std::memset(&info, 0x55, sizeof info);
    DWORD state = GetTimeZoneInformation(&info);
    EXPECT_EQ(info.Bias, c.bias);
    EXPECT_EQ(info.StandardBias, 0);
    EXPECT_EQ(info.DaylightBias, c.daylightBias);
    EXPECT_EQ(fieldsText(info.StandardDate), fieldsText(c.standardDate));
    EXPECT_EQ(fieldsText(info.DaylightDate), fieldsText(c.daylightDate));
    if (c.standardDate.wMonth == 0) {
        EXPECT_EQ(state, TIME_ZONE_ID_UNKNOWN);
    } else {
        // Which of the two applies depends on the day of the run, so the table cannot say.
        EXPECT_TRUE(state == TIME_ZONE_ID_STANDARD || state == TIME_ZONE_ID_DAYLIGHT) << state;
    }
#if !defined(_WIN32)
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    if (c.standardDate.wMonth != 0) {
        // Here the C library's own daylight flag for the same zone decides which state is right.
        EXPECT_EQ(state, local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD);
    }
    EXPECT_EQ(name(info.StandardName), c.names[0]);
    EXPECT_EQ(name(info.DaylightName), c.names[1]);
#endif
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeZoneRules, ::testing::ValuesIn(zoneCases),
                         [](const ::testing::TestParamInfo<ZoneCase>& info) {
                             std::string name = info.param.zone;
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter name, so "Europe/Berlin" becomes "Europe_Berlin".
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

// ---- Date and time forms ------------------------------------------------------------------------

const SYSTEMTIME morning = {2001, 5, 6 /* wrong on purpose */, 28, 9, 3, 7, 250};
// An hour past noon, to tell the 12-hour forms from the 24-hour ones: 23 is also 11 PM.
const SYSTEMTIME evening = {2001, 5, 1, 28, 23, 3, 7, 0};

// Returns the formatted date, or the error code as text, so that successes and refusals can be
// checked with the same string comparison.
std::string dateForm(LCID locale, DWORD flags, const SYSTEMTIME& date, const char* picture) {
    char out[128];
    int length = GetDateFormatA(locale, flags, &date, picture, out, sizeof out);
    // The returned length includes the terminator, which the string leaves out.
    return length > 0 ? std::string(out, length - 1) : "<error " + std::to_string(GetLastError()) + ">";
}

// The counterpart of dateForm for times, with the same error text; it passes no flags.
std::string timeForm(LCID locale, const SYSTEMTIME& time, const char* picture) {
    char out[128];
    int length = GetTimeFormatA(locale, 0, &time, picture, out, sizeof out);
    return length > 0 ? std::string(out, length - 1) : "<error " + std::to_string(GetLastError()) + ">";
}

const LCID UnitedStates = 0x0409;
const LCID Germany = 0x0407;

TEST(SystemTime, FormsOfAGivenLocale) {
    EXPECT_EQ(dateForm(UnitedStates, 0, morning, nullptr), "5/28/2001");
    EXPECT_EQ(dateForm(UnitedStates, DATE_SHORTDATE, morning, nullptr), "5/28/2001");
    EXPECT_EQ(dateForm(UnitedStates, 0, morning, "ddd"), "Mon");  // from the date, not wDayOfWeek
    EXPECT_EQ(dateForm(UnitedStates, 0, morning, "dddd d dd M MM yy yyyy"),
              "Monday 28 28 5 05 01 2001");
    // Quoted parts are copied literally, and a doubled quote inside them stands for one
    // apostrophe. So d, 'x''y' and dd give 28, x'y and 28, while the quoted d at the end stays a
    // letter.
    EXPECT_EQ(dateForm(UnitedStates, 0, morning, "d'x''y'dd ',' 'd'"), "28x'y28 , d");
    EXPECT_EQ(dateForm(Germany, 0, morning, "ddd"), "Mo.");
    EXPECT_EQ(timeForm(UnitedStates, morning, nullptr), "9:03:07 AM");
    EXPECT_EQ(timeForm(UnitedStates, evening, nullptr), "11:03:07 PM");
    // A single letter prints without a leading zero and a doubled one with it; t gives the first
    // letter of the AM/PM mark and tt the whole mark.
    EXPECT_EQ(timeForm(UnitedStates, evening, "h hh H HH m mm s ss t tt 'q'"),
              "11 11 23 23 3 03 7 07 P PM q");
    // The German default form pads the hour to two digits, where the United States form above does
    // not.
    EXPECT_EQ(timeForm(Germany, morning, nullptr), "09:03:07");
    EXPECT_EQ(timeForm(Germany, evening, nullptr), "23:03:07");
}

TEST(SystemTime, FormBuffersAndRefusals) {
    char out[4] = "abc";
    // With no buffer and size 0 the call only reports the size it needs, terminator included:
    // "5/28/2001" has 9 characters, so 10. The time "9:03:07 AM" needs 11.
    EXPECT_EQ(GetDateFormatA(UnitedStates, 0, &morning, nullptr, nullptr, 0), 10);  // size needed
    EXPECT_EQ(GetTimeFormatA(UnitedStates, 0, &morning, nullptr, nullptr, 0), 11);
    EXPECT_EQ(GetDateFormatA(UnitedStates, 0, &morning, nullptr, out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetTimeFormatA(UnitedStates, 0, &morning, nullptr, out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The exact fit: three letters and the terminator fill the four bytes.
    EXPECT_EQ(GetDateFormatA(UnitedStates, 0, &morning, "ddd", out, 4), 4);
    EXPECT_STREQ(out, "Mon");

    SYSTEMTIME badDate = morning;
    badDate.wMonth = 13;
    // 87 is ERROR_INVALID_PARAMETER, the answer to a month or hour out of range.
    EXPECT_EQ(dateForm(UnitedStates, 0, badDate, nullptr), "<error 87>");
    SYSTEMTIME badTime = morning;
    badTime.wHour = 24;
    EXPECT_EQ(timeForm(UnitedStates, badTime, nullptr), "<error 87>");
    // 1004 is ERROR_INVALID_FLAGS: a flag that selects a standard form cannot be combined with a
    // picture of one's own.
    EXPECT_EQ(dateForm(UnitedStates, DATE_SHORTDATE, morning, "ddd"), "<error 1004>");
}

TEST(SystemTime, FormsWithoutADateShowNow) {
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    // The pictures stop at the minute, so the readings normally agree. If a minute ends during the
    // test, the text may match the later reading instead.
    std::string date = dateForm(UnitedStates, 0, before, "yyyy M d") + " " +
                       timeForm(UnitedStates, before, "H m");
    char fromNull[64], timeFromNull[64];
    // A null time asks for the current local date or time, so these calls must fall between the
    // two clock readings.
    ASSERT_GT(GetDateFormatA(UnitedStates, 0, nullptr, "yyyy M d", fromNull, 64), 0);
    ASSERT_GT(GetTimeFormatA(UnitedStates, 0, nullptr, "H m", timeFromNull, 64), 0);
    GetLocalTime(&after);
    std::string later = dateForm(UnitedStates, 0, after, "yyyy M d") + " " +
                        timeForm(UnitedStates, after, "H m");
    std::string shown = std::string(fromNull) + " " + timeFromNull;
    EXPECT_TRUE(shown == date || shown == later) << shown;
}

#if !defined(_WIN32)
// The POSIX layer's locales: Windows' forms for the locale that LC_ALL, LC_TIME or LANG names.
TEST(SystemTime, UserLocaleFromTheEnvironment) {
    // A null name means that the variable is unset. LC_ALL wins over LC_TIME, which wins over
    // LANG. German variants share one set of forms, and a language without its own forms, such as
    // Japanese here, falls back to those of the United States, as does an empty environment.
    struct Case {
        const char* all;
        const char* time;
        const char* lang;
        const char* date;  // short date, "ddd", time
    } const cases[] = {
        {"de_DE.UTF-8", nullptr, nullptr, "28.05.2001|Mo.|09:03:07"},
        {"de_CH.UTF-8", nullptr, nullptr, "28.05.2001|Mo.|09:03:07"},
        {"de_AT", nullptr, nullptr, "28.05.2001|Mo.|09:03:07"},
        {"de", nullptr, nullptr, "28.05.2001|Mo.|09:03:07"},
        {"en_US.UTF-8", nullptr, nullptr, "5/28/2001|Mon|9:03:07 AM"},
        {"en_GB.UTF-8", nullptr, nullptr, "28/05/2001|Mon|09:03:07"},
        {"en_AU.UTF-8", nullptr, nullptr, "5/28/2001|Mon|9:03:07 AM"},  // English: US forms
        {"fr_FR.UTF-8", nullptr, nullptr, "28/05/2001|lun.|09:03:07"},
        {"C", nullptr, nullptr, "5/28/2001|Mon|9:03:07 AM"},
        {"POSIX", nullptr, nullptr, "5/28/2001|Mon|9:03:07 AM"},
        {"ja_JP.UTF-8", nullptr, nullptr, "5/28/2001|Mon|9:03:07 AM"},
        {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "28.05.2001|Mo.|09:03:07"},
        {nullptr, nullptr, "de_DE.UTF-8", "28.05.2001|Mo.|09:03:07"},
        {"en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", "5/28/2001|Mon|9:03:07 AM"},
        {nullptr, nullptr, nullptr, "5/28/2001|Mon|9:03:07 AM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.time ? c.time : "-") + " " +
                     (c.lang ? c.lang : "-"));
        // All three are set or removed in each round, so the environment of the machine running
        // the tests cannot influence a row.
        timetest::ScopedVariable all("LC_ALL", c.all);
        timetest::ScopedVariable time("LC_TIME", c.time);
        timetest::ScopedVariable lang("LANG", c.lang);
        EXPECT_EQ(dateForm(LOCALE_USER_DEFAULT, 0, morning, nullptr) + "|" +
                      dateForm(LOCALE_USER_DEFAULT, 0, morning, "ddd") + "|" +
                      timeForm(LOCALE_USER_DEFAULT, morning, nullptr),
                  c.date);
    }
    // LC_ALL and LANG now disagree on purpose: the system default must follow LANG even though
    // LC_ALL would decide the user's locale.
    timetest::ScopedVariable all("LC_ALL", "de_DE.UTF-8");
    timetest::ScopedVariable lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(dateForm(LOCALE_SYSTEM_DEFAULT, 0, morning, nullptr), "5/28/2001");  // LANG alone
    // An explicit locale id ignores the environment, and one that the layer does not know is
    // refused instead of falling back to a default.
    EXPECT_EQ(dateForm(Germany, 0, morning, nullptr), "28.05.2001");
    EXPECT_EQ(dateForm(0x0123, 0, morning, nullptr), "<error 87>");
}
#endif

}  // namespace
}  // namespace quorin
