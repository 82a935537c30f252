// Timestamps shown in the local time zone and the user's locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/time/time_test_support.h"
#include "quorin/platform/win32.h"
#include "quorin/time/timestamp.h"

namespace quorin {
namespace {

using timetest::utcTicks;

// 86400 seconds of 10000000 ticks.
const uint64_t TicksPerDay = 864000000000ULL;
// The weekday matters to the expected texts of form 2, which begin with its short name.
const uint64_t SampleTicks = utcTicks(2001, 5, 28, 9, 3, 7);  // a Monday

Timestamp atTicks(uint64_t ticks) {
    Timestamp time;
    time.ticks = ticks;
    return time;
}

// Offers toLocalText `size` units of a buffer that has one more, filled with '#'. A result shorter
// than `size` must be terminated, and that includes the empty result for text that does not fit. A
// result of exactly `size` has no terminator, so the returned length alone marks its end.
std::u16string localText(const Timestamp& time, u32 flags, u32 size = 256) {
    std::u16string buffer(size + 1, u'#');
    u32 length = time.toLocalText(&buffer[0], size, flags);
    if (length < size) EXPECT_EQ(buffer[length], 0) << "terminator";
    return buffer.substr(0, length);
}

// Widens byte by byte, which is right for ASCII only; the expected texts passed here are ASCII.
std::u16string widened(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// What the system's own forms give for the local time of `time`: the date by `picture` (none for
// form 1), a space and the time.
std::u16string systemForms(const Timestamp& time, int form) {
    FILETIME utc, local;
    SYSTEMTIME shown;
    time.toFileTime(utc);
    // Applies the zone offset in force now, not the one at the date being shown, so the expected
    // text shifts with the season of the run.
    EXPECT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_TRUE(FileTimeToSystemTime(&local, &shown));
    char date[256] = "", clock[256] = "";
    if (form != 1) {
        // A null picture selects the locale's short date; "ddd" gives only the abbreviated
        // weekday.
        EXPECT_GT(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &shown, form == 2 ? "ddd" : nullptr, date,
                                 256),
                  0);
    }
    EXPECT_GT(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &shown, nullptr, clock, 256), 0);
    std::string text = form == 1 ? clock : std::string(date) + " " + clock;
    char16_t units[512];
    // The size leaves out the terminator, so `length` counts text units only and the string below
    // has to be built from it.
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), units,
                                     512);
    EXPECT_GT(length, 0);
    return std::u16string(units, length > 0 ? length : 0);
}

// The name that toLocalText appends for the zone's state now.
std::u16string zoneName() {
    TIME_ZONE_INFORMATION zone;
    // The state describes the present moment, not any timestamp. A zone without daylight time
    // reports neither state and yields an empty name.
    DWORD state = GetTimeZoneInformation(&zone);
    const char16_t* name = state == TIME_ZONE_ID_STANDARD   ? zone.StandardName
                           : state == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightName
                                                            : u"";
    return std::u16string(name, std::find(name, name + 32, u'\0'));
}

TEST(TimestampLocalText, NoTimeOrNoRoomGivesNothing) {
    char16_t buffer[4] = u"abc";
    EXPECT_EQ(Timestamp().toLocalText(buffer, 4, 0), 0u);
    EXPECT_EQ(atTicks(SampleTicks).toLocalText(buffer, 0, 3), 0u);
    // Neither call may touch the buffer, not even to write a terminator. This differs from text
    // that is too long, where an empty terminated string is expected.
    EXPECT_EQ(std::u16string(buffer), u"abc");
}

TEST(TimestampLocalText, ExplicitFormsUseTheLocaleForms) {
    const Timestamp time = atTicks(SampleTicks);
    EXPECT_EQ(localText(time, 1), systemForms(time, 1));
    EXPECT_EQ(localText(time, 2), systemForms(time, 2));
    // Values 4 to 7 show the same as 3; the next bit, 8, is the separate flag for the zone name.
    for (u32 form = 3; form <= 7; ++form) EXPECT_EQ(localText(time, form), systemForms(time, 3));
}

TEST(TimestampLocalText, FormZeroChoosesByAge) {
    const uint64_t now = Timestamp::now().ticks;
    struct Case {
        const char* what;
        int64_t offsetDays;
        // Six and eight days lie on either side of the change from weekday to full date, far
        // enough from it that the time the test takes does not matter. Future times get the
        // weekday even 60 days ahead.
        int form;
    } const cases[] = {
        {"now", 0, 1},        {"yesterday", -1, 2},   {"six days ago", -6, 2},
        {"eight days ago", -8, 3}, {"a month ago", -30, 3}, {"in two days", 2, 2},
        {"in two months", 60, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A negative offset becomes a huge unsigned number, but the product and sum wrap modulo
        // 2^64: with -1 the result is exactly now minus one day.
        Timestamp time = atTicks(now + static_cast<uint64_t>(c.offsetDays) * TicksPerDay);
        EXPECT_EQ(localText(time, 0), systemForms(time, c.form));
    }
}

TEST(TimestampLocalText, FlagEightAppendsTheCurrentZoneName) {
    const Timestamp time = atTicks(SampleTicks);
    for (u32 form : {1u, 2u, 3u}) {
        // The sample is from May, yet a run in winter expects the standard name, matching the
        // offset used for the time.
        EXPECT_EQ(localText(time, form | 8), systemForms(time, form) + u" " + zoneName());
    }
}

TEST(TimestampLocalText, TextThatDoesNotFitIsNotCut) {
    const Timestamp time = atTicks(SampleTicks);
    const std::u16string full = systemForms(time, 3);
    const u32 size = static_cast<u32>(full.size());
    // One unit short drops the whole text. With "5/28/2001 4:03:07 AM", 20 units long, a size of
    // 19 gives nothing and 20 gives all of it.
    EXPECT_EQ(localText(time, 3, size - 1), u"");
    // Exactly filling the buffer: no terminator, the length equals the size.
    std::u16string exact(size + 1, u'#');
    EXPECT_EQ(time.toLocalText(&exact[0], size, 3), size);
    // The surviving '#' shows that nothing was written past the given size.
    EXPECT_EQ(exact, full + u"#");
    // The zone name alone may be cut: here only its space fits.
    std::u16string spaced(size + 2, u'#');
    // The zone name is added after the complete text and is cut to the room left, so the returned
    // length is the full size: 21 for a text of 20.
    EXPECT_EQ(time.toLocalText(&spaced[0], size + 1, 3 | 8), size + 1);
    EXPECT_EQ(spaced, full + u" #");
}

#if !defined(_WIN32)
// The POSIX layer's zones and locale forms end to end. The local offset is the one of now, as on
// Windows, so summer and winter runs differ by an hour.
struct ZoneLocaleCase {
    const char* zone;
    const char* locale;
    uint64_t ticks;
    const char* winter[3];  // forms 1, 2, 3 when the zone keeps standard time now
    // The same forms one hour later, for runs while the zone keeps daylight time.
    const char* summer[3];
    const char* names[2];  // standard, daylight
};

// Berlin shows 9:03:07 UTC as 10:03:07 or 11:03:07, New York as 4:03:07 or 5:03:07. The rows at
// 21:03 and 5:03 UTC cover the afternoon and the hour after midnight, which a twelve-hour clock
// writes as 12.
const ZoneLocaleCase zoneLocaleCases[] = {
    {"Europe/Berlin", "de_DE.UTF-8", SampleTicks,
     {"10:03:07", "Mo. 10:03:07", "28.05.2001 10:03:07"},
     {"11:03:07", "Mo. 11:03:07", "28.05.2001 11:03:07"},
     {"CET", "CEST"}},
    {"America/New_York", "en_US.UTF-8", SampleTicks,
     {"4:03:07 AM", "Mon 4:03:07 AM", "5/28/2001 4:03:07 AM"},
     {"5:03:07 AM", "Mon 5:03:07 AM", "5/28/2001 5:03:07 AM"},
     {"EST", "EDT"}},
    {"America/New_York", "en_US.UTF-8", utcTicks(2001, 5, 28, 21, 3, 7),
     {"4:03:07 PM", "Mon 4:03:07 PM", "5/28/2001 4:03:07 PM"},
     {"5:03:07 PM", "Mon 5:03:07 PM", "5/28/2001 5:03:07 PM"},
     {"EST", "EDT"}},
    {"America/New_York", "en_US.UTF-8", utcTicks(2001, 5, 28, 5, 3, 7),  // 0:03 or 1:03 at night
     {"12:03:07 AM", "Mon 12:03:07 AM", "5/28/2001 12:03:07 AM"},
     {"1:03:07 AM", "Mon 1:03:07 AM", "5/28/2001 1:03:07 AM"},
     {"EST", "EDT"}},
};

TEST(TimestampLocalText, GermanAndUnitedStatesZonesAndForms) {
    for (const ZoneLocaleCase& c : zoneLocaleCases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.locale);
        // Both variables must be in place before the zone is queried or a text is made; they are
        // restored at the end of each round.
        timetest::ScopedVariable zone("TZ", c.zone);
        timetest::ScopedVariable locale("LC_ALL", c.locale);
        TIME_ZONE_INFORMATION info;
        // Picks the column by today's state, since the date of the sample does not decide the
        // offset.
        bool summer = GetTimeZoneInformation(&info) == TIME_ZONE_ID_DAYLIGHT;
        const char* const* expected = summer ? c.summer : c.winter;
        const Timestamp time = atTicks(c.ticks);
        for (u32 form = 1; form <= 3; ++form) {
            EXPECT_EQ(localText(time, form), widened(expected[form - 1]));
        }
        EXPECT_EQ(localText(time, 3 | 8),
                  widened(std::string(expected[2]) + " " + c.names[summer ? 1 : 0]));
    }
}

TEST(TimestampLocalText, ZoneWithoutDaylightTimeAppendsOnlyTheSpace) {
    timetest::ScopedVariable zone("TZ", "UTC");
    timetest::ScopedVariable locale("LC_ALL", "en_GB.UTF-8");
    // The trailing blank is expected: the flag adds its separator even when there is no name to
    // follow it.
    EXPECT_EQ(localText(atTicks(SampleTicks), 3 | 8), u"28/05/2001 09:03:07 ");
}
#endif

}  // namespace
}  // namespace quorin
