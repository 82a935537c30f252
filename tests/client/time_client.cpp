// The client suite's timestamps, durations and calendar dates: values in client memory, built,
// converted, formatted and parsed through the ordinals, as the client does.
#include "tests/client/client.h"

// Calls the library's functions on plain integers and small structs held on the stack, and checks
// the results against worked values or against what Windows itself answers. Each case binds its
// own pointers, returns early if one is null and shares only constants with the others, so main
// could run them in another order. Instants are unsigned counts of 100 ns since 1970, spans are
// signed counts of the same unit, and dates are packed into one word. Both paths through main end
// in client::finish().
extern "C" int __cdecl strcmp(const char* a, const char* b);

namespace {

typedef unsigned long long u64;

// On a function pointer type, __thiscall passes the first argument the way a member function gets
// its this pointer, so a library method can be run on any block of memory with the right layout.
// The type serves the constructors of both timestamps and durations, as each takes whole seconds.
typedef void* (__thiscall* ConstructFn)(void* self, int seconds);
typedef void (__thiscall* SetSecondsFn)(void* self, int seconds);
typedef u64 (__thiscall* UnsignedSecondsFn)(const void* self);
// A Timestamp comes back by value through a hidden result pointer, which is also returned.
typedef void* (__cdecl* NowFn)(void* result);
typedef void (__thiscall* ToFileTimeFn)(const void* self, quorin::FILETIME& out);
typedef void (__thiscall* SetFileTimeFn)(void* self, const quorin::FILETIME& in);
// The fraction of the second has its own result because SYSTEMTIME holds only milliseconds, which
// can't carry seven decimal digits.
typedef bool (__thiscall* ToSystemTimeFn)(const void* self, quorin::SYSTEMTIME& out, unsigned& fraction);
typedef unsigned (__thiscall* FormatFn)(const void* self, char* buffer, unsigned size);
typedef unsigned (__thiscall* FormatWideFn)(const void* self, char16_t* buffer, unsigned size);
typedef bool (__thiscall* ParseFn)(void* self, const char* text);
typedef unsigned (__thiscall* LocalTextFn)(const void* self, char16_t* buffer, unsigned size,
                                           unsigned flags);
typedef long long (__thiscall* SignedFn)(const void* self);
typedef bool (__cdecl* IsValidDateFn)(unsigned day, unsigned month, unsigned year);
// A CalendarDate is one 32-bit word, returned in a register.
typedef unsigned (__cdecl* TodayFn)();
typedef void (__thiscall* StepFn)(void* self);

// 2001-05-28 09:03:07.25 UTC.
const u64 SampleTicks = 9910405872500000ULL;
// The FILETIME value of 1970-01-01 UTC. FILETIME counts 100 ns units from 1601, so converting to
// or from a timestamp is one addition or subtraction with no scaling.
const u64 EpochAsFileTime = 116444736000000000ULL;

// Compares up to and including the terminators. If either string ends first, the units differ and
// the loop stops there, so neither is read past its zero. The cast keeps a narrow character above
// 0x7F from turning negative and failing to match.
bool sameWide(const char16_t* wide, const char* narrow) {
    for (;; ++wide, ++narrow) {
        if (*wide != static_cast<unsigned char>(*narrow)) return false;
        if (*narrow == 0) return true;
    }
}

void timestampValues() {
    ConstructFn construct = client::bind<ConstructFn>(15);
    SetSecondsFn setSeconds = client::bind<SetSecondsFn>(285);
    UnsignedSecondsFn seconds = client::bind<UnsignedSecondsFn>(205);
    NowFn now = client::bind<NowFn>(221);
    ToFileTimeFn toFileTime = client::bind<ToFileTimeFn>(195);
    SetFileTimeFn setFileTime = client::bind<SetFileTimeFn>(284);
    ToSystemTimeFn toSystemTime = client::bind<ToSystemTimeFn>(232);
    CHECK(construct && setSeconds && seconds && now && toFileTime && setFileTime && toSystemTime);
    // Tested again after the CHECK so that no null pointer is ever called below.
    if (!(construct && setSeconds && seconds && now && toFileTime && setFileTime && toSystemTime)) {
        return;
    }

    // The start value 7 is arbitrary but not zero, so the checks below notice a constructor that
    // stores nothing.
    u64 time = 7;  // a Timestamp is one u64 in the client's memory
    CHECK(construct(&time, 991040587) == &time);
    CHECK(time == 9910405870000000ULL);
    CHECK(seconds(&time) == 991040587);
    // Negative seconds are sign-extended before being stored: -1 becomes -10000000 ticks, which
    // reads as a huge unsigned value.
    setSeconds(&time, -1);
    CHECK(time == static_cast<u64>(-10000000LL));

    quorin::FILETIME before, after, out;
    u64 current = 0;
    // The system clock is read before and after the call, so the library's value must lie between
    // the two readings, both ends included.
    quorin::GetSystemTimeAsFileTime(&before);
    CHECK(now(&current) == &current);
    quorin::GetSystemTimeAsFileTime(&after);
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    u64 low = ((u64)before.dwHighDateTime << 32 | before.dwLowDateTime) - EpochAsFileTime;
    u64 high = ((u64)after.dwHighDateTime << 32 | after.dwLowDateTime) - EpochAsFileTime;
    CHECK(low <= current && current <= high);

    time = SampleTicks;
    toFileTime(&time, out);
    CHECK(((u64)out.dwHighDateTime << 32 | out.dwLowDateTime) == SampleTicks + EpochAsFileTime);
    u64 back = 1;
    setFileTime(&back, out);
    CHECK(back == SampleTicks);
    // Zero is a special case: subtracting the epoch offset from it would wrap to a huge value, but
    // the result must be 0. That 0 in back is used again at the end of this function.
    out.dwHighDateTime = out.dwLowDateTime = 0;
    setFileTime(&back, out);
    CHECK(back == 0);  // FILETIME 0 is no time

    quorin::SYSTEMTIME fields;
    unsigned fraction = 0;
    CHECK(toSystemTime(&time, fields, fraction));
    // Day of week 1 is Monday, since SYSTEMTIME counts from Sunday as 0.
    CHECK(fields.wYear == 2001 && fields.wMonth == 5 && fields.wDay == 28 && fields.wDayOfWeek == 1);
    CHECK(fields.wHour == 9 && fields.wMinute == 3 && fields.wSecond == 7);
    // The quarter second in 100 ns units: 0.25 * 10000000.
    CHECK(fraction == 2500000);
    // back is still 0, and a zero timestamp has no calendar fields, so the call reports false.
    CHECK(!toSystemTime(&back, fields, fraction));
}

void timestampTexts() {
    FormatFn isoNarrow = client::bind<FormatFn>(189);
    FormatWideFn isoWide = client::bind<FormatWideFn>(190);
    FormatFn rfcNarrow = client::bind<FormatFn>(185);
    FormatWideFn rfcWide = client::bind<FormatWideFn>(186);
    ParseFn parseIso = client::bind<ParseFn>(231);
    ParseFn parseRfc = client::bind<ParseFn>(226);
    CHECK(isoNarrow && isoWide && rfcNarrow && rfcWide && parseIso && parseRfc);
    if (!(isoNarrow && isoWide && rfcNarrow && rfcWide && parseIso && parseRfc)) return;

    u64 time = SampleTicks;
    char text[64];
    char16_t wide[64];
    // In the ISO form, month, day and hour have no leading zero, while minutes and seconds have
    // two digits and the fraction has seven. The returned length, 26, leaves out the terminator.
    CHECK(isoNarrow(&time, text, 64) == 26 && strcmp(text, "2001-5-28T9:03:07.2500000Z") == 0);
    CHECK(isoWide(&time, wide, 64) == 26 && sameWide(wide, "2001-5-28T9:03:07.2500000Z"));
    CHECK(rfcNarrow(&time, text, 64) == 29 && strcmp(text, "Mon, 28 May 2001 09:03:07 GMT") == 0);
    CHECK(rfcWide(&time, wide, 64) == 29 && sameWide(wide, "Mon, 28 May 2001 09:03:07 GMT"));
    // A marker just past the 10 characters offered next, to show that nothing is written there.
    text[10] = '#';
    CHECK(isoNarrow(&time, text, 10) == 10 && text[10] == '#');  // cut, not terminated

    u64 parsed = 1;
    // The offset is subtracted: 11:03:07.25 at +02:00 is 09:03:07.25 UTC, which is the sample
    // itself.
    CHECK(parseIso(&parsed, "2001-5-28T11:03:07.25+02:00") && parsed == SampleTicks);
    // EST is five hours behind UTC, so 04:03:07 becomes 09:03:07. This form has no fraction, hence
    // the result is 2500000 ticks below the sample.
    CHECK(parseRfc(&parsed, "Mon, 28 May 2001 04:03:07 EST") && parsed == SampleTicks - 2500000);
    CHECK(!parseIso(&parsed, "2001-05-28T09") && !parseRfc(&parsed, "Mon, 28 May 2001 11:03:07 XYZ"));
    CHECK(parsed == SampleTicks - 2500000);  // unchanged by the failures
    u64 none = 0;
    // Zero means no time here too: both formatters return length 0 rather than a 1970 date.
    CHECK(isoNarrow(&none, text, 64) == 0 && rfcWide(&none, wide, 64) == 0);
}

void localText() {
    LocalTextFn toLocalText = client::bind<LocalTextFn>(187);
    CHECK(toLocalText != 0);
    if (!toLocalText) return;
    u64 time = SampleTicks;

    // The short date and the time of the local time, in the user's locale, as the system gives.
    quorin::FILETIME utc = {static_cast<quorin::DWORD>(SampleTicks + EpochAsFileTime),
                            static_cast<quorin::DWORD>((SampleTicks + EpochAsFileTime) >> 32)};
    quorin::FILETIME local;
    quorin::SYSTEMTIME shown;
    CHECK(quorin::FileTimeToLocalFileTime(&utc, &local) && quorin::FileTimeToSystemTime(&local, &shown));
    // Holds two results of up to 128 characters each, the date and then the time placed after it.
    char expected[256];
    int date = quorin::GetDateFormatA(quorin::LOCALE_USER_DEFAULT, 0, &shown, 0, expected, 128);
    CHECK(date > 0);
    if (date <= 0) return;
    // The returned count includes the terminator, so date - 1 is the terminator's index. A space
    // replaces it and the time starts right after, at expected + date.
    expected[date - 1] = ' ';
    CHECK(quorin::GetTimeFormatA(quorin::LOCALE_USER_DEFAULT, 0, &shown, 0, expected + date, 128) > 0);
    char16_t wide[128];
    // With -1 as source length the terminator is converted and counted too; subtracting 1 leaves
    // the text length.
    int length = quorin::MultiByteToWideChar(quorin::CP_ACP, 0, expected, -1, wide, 128) - 1;

    char16_t shownText[128];
    CHECK(toLocalText(&time, shownText, 128, 3) == static_cast<unsigned>(length));
    bool same = true;
    // Runs to length inclusive, so the terminator is compared as well.
    for (int i = 0; i <= length; ++i) same = same && shownText[i] == wide[i];
    CHECK(same);
    // Adding 8 to the flags appends something after the same date and time, separated by a space
    // where the terminator was before.
    unsigned withZone = toLocalText(&time, shownText, 128, 3 | 8);
    CHECK(withZone > static_cast<unsigned>(length) && shownText[length] == u' ');
    CHECK(toLocalText(&time, shownText, 4, 3) == 0);  // never shown cut
}

void durations() {
    ConstructFn construct = client::bind<ConstructFn>(16);
    SignedFn milliseconds = client::bind<SignedFn>(199);
    SignedFn seconds = client::bind<SignedFn>(203);
    CHECK(construct && milliseconds && seconds);
    if (!(construct && milliseconds && seconds)) return;
    long long span = 0;
    CHECK(construct(&span, -90) == &span && span == -900000000LL);
    CHECK(milliseconds(&span) == -90000 && seconds(&span) == -90);
    // One tick short of two seconds. Both conversions truncate toward zero: -1999.9999 ms gives
    // -1999 and -1.9999999 s gives -1, where rounding down would give -2000 and -2.
    span = -19999999;
    CHECK(milliseconds(&span) == -1999 && seconds(&span) == -1);
}

struct Date {  // the client's CalendarDate: month, day, year in one word
    // The field order matters: on a little-endian machine the month is the word's low byte, the
    // day the next and the year the high half, as the shifts on today()'s result expect.
    unsigned char month;
    unsigned char day;
    unsigned short year;
};

void calendarDates() {
    IsValidDateFn isValidDate = client::bind<IsValidDateFn>(117);
    ParseFn parse = client::bind<ParseFn>(227);
    TodayFn today = client::bind<TodayFn>(289);
    StepFn nextDay = client::bind<StepFn>(210);
    StepFn lastDayOfPreviousMonth = client::bind<StepFn>(169);
    CHECK(isValidDate && parse && today && nextDay && lastDayOfPreviousMonth);
    if (!(isValidDate && parse && today && nextDay && lastDayOfPreviousMonth)) return;

    // 2000 is a leap year and 2100 isn't. The last date exists in the calendar but is refused all
    // the same, so valid means more than real.
    CHECK(isValidDate(29, 2, 2000) && !isValidDate(29, 2, 2100) && !isValidDate(31, 12, 1989));
    Date date = {7, 7, 2007};
    CHECK(parse(&date, "31-12-01") && date.day == 31 && date.month == 12 && date.year == 2001);
    // 2001 has no 29 February. The failed parse leaves the earlier 31 December in place, and
    // nextDay then starts from it to cross both a month and a year.
    CHECK(!parse(&date, "29-2-2001") && date.day == 31 && date.year == 2001);
    nextDay(&date);
    CHECK(date.day == 1 && date.month == 1 && date.year == 2002);
    // In 2004, a leap year, so that stepping back from March must land on the 29th.
    CHECK(parse(&date, "15-3-2004"));
    lastDayOfPreviousMonth(&date);
    CHECK(date.day == 29 && date.month == 2 && date.year == 2004);

    quorin::SYSTEMTIME now;
    quorin::GetLocalTime(&now);
    unsigned word = today();
    CHECK((word & 0xFF) == now.wMonth && (word >> 8 & 0xFF) == now.wDay && (word >> 16) == now.wYear);
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    timestampValues();
    timestampTexts();
    localText();
    durations();
    calendarDates();
    return client::finish();
}
