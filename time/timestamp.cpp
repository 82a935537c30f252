#include "quorin/time/timestamp.h"

#include "quorin/core/strings.h"
#include "quorin/platform/win32.h"
#include "quorin/time/calendar_rules.h"
#include "quorin/time/date_lexer.h"

namespace quorin {

namespace {

// 1970-01-01 as a FILETIME.
const u64 UnixEpochAsFileTime = 116444736000000000ULL;
const u64 TicksPerSecondU = 10000000;
const u64 TicksPerMinuteU = 60 * TicksPerSecondU;
const u32 TicksPerMillisecond = 10000;

const char DayNames[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char MonthNames[13][4] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct ZoneName {
    const char* name;
    i32 hours;
};

const ZoneName ZoneNames[] = {
    {"UT", 0},   {"GMT", 0},  {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
    {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}, {"Z", 0},    {"A", -1},
    {"M", -12},  {"N", 1},    {"Y", 12},
};

// Room for the longest texts, 27 and 30 characters: the last convertible FILETIME gives
// "30828-9-14T2:48:05.4775807Z" and "Thu, 14 Sep 30828 02:48:05 GMT".
const u32 WorkTextCapacity = 40;

u64 fileTimeValue(const FILETIME& time) {
    return (static_cast<u64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

u64 ticksOfFileTime(u64 fileTime) { return fileTime == 0 ? 0 : fileTime - UnixEpochAsFileTime; }

// Appends `value` (below 100) with two digits.
char* putTwoDigits(char* out, u32 value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

// Appends `value` (below 100) without a leading zero.
char* putSmallNumber(char* out, u32 value) {
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    return putTwoDigits(out, value);
}

// Appends `value` in decimal, exactly `digits` digits (leading zeros included).
char* putDigits(char* out, u32 value, u32 digits) {
    for (u32 i = digits; i > 0; --i) {
        out[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + digits;
}

// Appends a year (1601 to 30828) without leading zeros.
char* putYear(char* out, u32 year) { return putDigits(out, year, year >= 10000 ? 5 : 4); }

char* putText(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
}

// The ISO 8601 text of `time` into `out` (WorkTextCapacity bytes); its length, 0 for no text.
u32 formatIso8601(const Timestamp& time, char* out) {
    SYSTEMTIME fields;
    u32 fraction;
    if (!time.toSystemTime(fields, fraction)) return 0;
    char* p = putYear(out, fields.wYear);
    *p++ = '-';
    p = putSmallNumber(p, fields.wMonth);
    *p++ = '-';
    p = putSmallNumber(p, fields.wDay);
    *p++ = 'T';
    p = putSmallNumber(p, fields.wHour);
    *p++ = ':';
    p = putTwoDigits(p, fields.wMinute);
    *p++ = ':';
    p = putTwoDigits(p, fields.wSecond);
    if (fraction != 0) {
        *p++ = '.';
        p = putDigits(p, fraction, 7);
    }
    *p++ = 'Z';
    return static_cast<u32>(p - out);
}

u32 formatRfc1123(const Timestamp& time, char* out) {
    SYSTEMTIME fields;
    u32 fraction;
    if (!time.toSystemTime(fields, fraction)) return 0;
    char* p = putText(out, DayNames[fields.wDayOfWeek % 7]);
    *p++ = ',';
    *p++ = ' ';
    p = putTwoDigits(p, fields.wDay);
    *p++ = ' ';
    p = putText(p, MonthNames[fields.wMonth % 13]);
    *p++ = ' ';
    p = putYear(p, fields.wYear);
    *p++ = ' ';
    p = putTwoDigits(p, fields.wHour);
    *p++ = ':';
    p = putTwoDigits(p, fields.wMinute);
    *p++ = ':';
    p = putTwoDigits(p, fields.wSecond);
    p = putText(p, " GMT");
    return static_cast<u32>(p - out);
}

// The calendar fields as read, each still a full 32-bit number.
struct ParsedTime {
    u32 year, month, day, hour, minute, second, milliseconds;
};

// The ticks of `time` at `offsetMinutes` east of UTC, plus `extraTicks`. False when a field does
// not fit its SYSTEMTIME field or the system refuses the date. The arithmetic wraps modulo 2^64,
// like the FILETIME conversion, so that times before 1970 come back through toFileTime.
bool ticksOfParsedTime(const ParsedTime& time, u64 extraTicks, i64 offsetMinutes, u64& ticks) {
    const u32 fields[7] = {time.year, time.month,  time.day,         time.hour,
                           time.minute, time.second, time.milliseconds};
    for (u32 field : fields) {
        // A field is a WORD; a number that does not fit names no date (it is not wrapped into one).
        if (field > 0xFFFF) return false;
    }
    // The system refuses days past the month's end as well; checked here too, because not every
    // implementation of the system does (some take February as 29 days in every year).
    if (time.day > monthLength(time.month, time.year)) return false;
    SYSTEMTIME system;
    system.wYear = static_cast<WORD>(time.year);
    system.wMonth = static_cast<WORD>(time.month);
    system.wDayOfWeek = 0;
    system.wDay = static_cast<WORD>(time.day);
    system.wHour = static_cast<WORD>(time.hour);
    system.wMinute = static_cast<WORD>(time.minute);
    system.wSecond = static_cast<WORD>(time.second);
    system.wMilliseconds = static_cast<WORD>(time.milliseconds);
    FILETIME fileTime;
    if (!SystemTimeToFileTime(&system, &fileTime)) return false;
    ticks = ticksOfFileTime(fileTimeValue(fileTime)) + extraTicks -
            static_cast<u64>(offsetMinutes) * TicksPerMinuteU;
    return true;
}

// The first seven digits of a fraction as ticks: "25" is 2,500,000, "123456789" 1,234,567.
u32 fractionTicks(const DateNumber& digits) {
    u32 scaled = 0;
    for (u32 i = 0; i < 7; ++i) {
        scaled = scaled * 10 + (i < digits.length ? static_cast<u32>(digits.start[i] - '0') : 0);
    }
    return scaled;
}

// toLocalText's forms (flag bits 0-2) and the zone-name flag.
const u32 LocalFormMask = 7;
const u32 LocalFormChoose = 0;
const u32 LocalFormTime = 1;
const u32 LocalFormDayAndTime = 2;
const u32 LocalFormDateAndTime = 3;
const u32 LocalTextZoneName = 8;
const u32 LocalWorkCapacity = 1024;
const u64 RecentTicks = 7 * 24 * 60 * TicksPerMinuteU;

u64 fileTimeOfSystemTime(const SYSTEMTIME& fields) {
    FILETIME time;
    return SystemTimeToFileTime(&fields, &time) ? fileTimeValue(time) : 0;
}

// The form that flags 0 stands for, by how far the local time `shown` lies from now.
u32 chooseLocalForm(const SYSTEMTIME& shown, u64 shownLocalFileTime) {
    SYSTEMTIME today;
    GetLocalTime(&today);
    if (shown.wYear == today.wYear && shown.wMonth == today.wMonth && shown.wDay == today.wDay) {
        return LocalFormTime;
    }
    u64 localNow = fileTimeOfSystemTime(today);
    bool recent = localNow < RecentTicks || shownLocalFileTime > localNow - RecentTicks;
    return recent ? LocalFormDayAndTime : LocalFormDateAndTime;
}

// Appends the locale's date (by `picture`, null for the short date), a space and the locale's
// time to `text`. False when the system formats nothing.
bool formatLocalDateAndTime(const SYSTEMTIME& shown, const char* picture, char* text,
                            u32& length) {
    int written = GetDateFormatA(LOCALE_USER_DEFAULT, 0, &shown, picture, text + length,
                                 static_cast<int>(LocalWorkCapacity - length));
    if (written <= 0) return false;
    length += static_cast<u32>(written) - 1;
    if (length + 1 >= LocalWorkCapacity) return false;
    text[length++] = ' ';
    return true;
}

// The locale's text for the local time `shown` in `form` (8-bit, in the ANSI code page) into
// `text` of LocalWorkCapacity bytes; its length, 0 when the system formats nothing.
u32 formatLocalText(const SYSTEMTIME& shown, u32 form, char* text) {
    u32 length = 0;
    if (form == LocalFormDayAndTime) {
        if (!formatLocalDateAndTime(shown, "ddd", text, length)) return 0;
    } else if (form != LocalFormTime) {  // forms 3-7
        if (!formatLocalDateAndTime(shown, nullptr, text, length)) return 0;
    }
    int written = GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &shown, nullptr, text + length,
                                 static_cast<int>(LocalWorkCapacity - length));
    return written > 0 ? length + static_cast<u32>(written) - 1 : 0;
}

}  // namespace

Timestamp::Timestamp(i32 seconds) { setSeconds(seconds); }

void Timestamp::setSeconds(i32 seconds) {
    ticks = static_cast<u64>(static_cast<i64>(seconds)) * TicksPerSecondU;
}

u64 Timestamp::seconds() const { return ticks / TicksPerSecondU; }

Timestamp Timestamp::now() {
    FILETIME current;
    GetSystemTimeAsFileTime(&current);
    Timestamp result;
    result.setFileTime(current);
    return result;
}

void Timestamp::toFileTime(FILETIME& out) const {
    u64 value = ticks == 0 ? 0 : ticks + UnixEpochAsFileTime;
    out.dwLowDateTime = static_cast<DWORD>(value);
    out.dwHighDateTime = static_cast<DWORD>(value >> 32);
}

void Timestamp::setFileTime(const FILETIME& in) { ticks = ticksOfFileTime(fileTimeValue(in)); }

bool Timestamp::toSystemTime(SYSTEMTIME& out, u32& fraction) const {
    if (ticks == 0) return false;
    FILETIME fileTime;
    toFileTime(fileTime);
    SYSTEMTIME fields;
    if (!FileTimeToSystemTime(&fileTime, &fields)) return false;
    out = fields;
    // Taken from the FILETIME, whose seconds are whole where the ticks' are: the same as ticks mod
    // 10,000,000 from 1970 on, and right for the wrapped values of earlier times too.
    fraction = static_cast<u32>(fileTimeValue(fileTime) % TicksPerSecondU);
    return true;
}

u32 Timestamp::toIso8601(char* buffer, u32 size) const {
    char text[WorkTextCapacity];
    u32 length = formatIso8601(*this, text);
    return length == 0 ? 0 : copyTextN(text, length, buffer, size);
}

u32 Timestamp::toIso8601(char16_t* buffer, u32 size) const {
    char text[WorkTextCapacity];
    u32 length = formatIso8601(*this, text);
    return length == 0 ? 0 : widenTextN(text, length, buffer, size);
}

u32 Timestamp::toRfc1123(char* buffer, u32 size) const {
    char text[WorkTextCapacity];
    u32 length = formatRfc1123(*this, text);
    return length == 0 ? 0 : copyTextN(text, length, buffer, size);
}

u32 Timestamp::toRfc1123(char16_t* buffer, u32 size) const {
    char text[WorkTextCapacity];
    u32 length = formatRfc1123(*this, text);
    return length == 0 ? 0 : widenTextN(text, length, buffer, size);
}

bool Timestamp::parseIso8601(const char* text) {
    DateLexer lexer(text);
    ParsedTime time = {};
    DateWord separator;
    if (!lexer.takeNumber(time.year) || !lexer.takeCharacter('-') ||
        !lexer.takeNumber(time.month) || !lexer.takeCharacter('-') ||
        !lexer.takeNumber(time.day) || !lexer.takeWord(separator) || separator.length != 1 ||
        (separator.letters[0] | 0x20) != 't' || !lexer.takeNumber(time.hour) ||
        !lexer.takeCharacter(':') || !lexer.takeNumber(time.minute)) {
        return false;
    }

    u32 remainingTicks = 0;
    if (lexer.takeCharacter(':')) {
        if (!lexer.takeNumber(time.second)) return false;
        if (lexer.takeCharacter('.')) {
            DateNumber digits;
            if (!lexer.takeNumber(digits)) return false;
            u32 fraction = fractionTicks(digits);
            time.milliseconds = fraction / TicksPerMillisecond;
            remainingTicks = fraction % TicksPerMillisecond;
        }
    }

    // The zone: +hh:mm or -hh:mm; anything else (Z, the end, ...) is UTC.
    i64 offsetMinutes = 0;
    char sign = lexer.peek();
    if (sign == '+' || sign == '-') {
        u32 hours, minutes;
        if (!lexer.takeCharacter(sign) || !lexer.takeNumber(hours) || !lexer.takeCharacter(':') ||
            !lexer.takeNumber(minutes)) {
            return false;
        }
        offsetMinutes = static_cast<i64>(hours) * 60 + minutes;
        if (sign == '-') offsetMinutes = -offsetMinutes;
    }

    u64 result;
    if (!ticksOfParsedTime(time, remainingTicks, offsetMinutes, result)) return false;
    ticks = result;
    return true;
}

bool Timestamp::parseRfc1123(const char* text) {
    DateLexer lexer(text);
    ParsedTime time = {};
    DateWord word;
    if (lexer.takeWord(word) && !lexer.takeCharacter(',')) return false;  // any day name
    if (!lexer.takeNumber(time.day) || !lexer.takeWord(word)) return false;
    for (u32 month = 1; month <= 12 && time.month == 0; ++month) {
        if (word.is(MonthNames[month])) time.month = month;
    }
    if (time.month == 0 || !lexer.takeNumber(time.year) || !lexer.takeNumber(time.hour) ||
        !lexer.takeCharacter(':') || !lexer.takeNumber(time.minute)) {
        return false;
    }
    if (time.year < 90) {
        time.year += 2000;
    } else if (time.year < 100) {
        time.year += 1900;
    }
    if (lexer.takeCharacter(':') && !lexer.takeNumber(time.second)) return false;

    // The zone: a name of the table, +h, +hh or +hhmm (or -); anything else (the end) is UTC.
    i64 offsetMinutes = 0;
    char next = lexer.peek();
    if (DateLexer::isLetter(next)) {
        lexer.takeWord(word);
        const ZoneName* zone = nullptr;
        for (const ZoneName& candidate : ZoneNames) {
            if (word.is(candidate.name)) {
                zone = &candidate;
                break;
            }
        }
        if (!zone) return false;
        offsetMinutes = static_cast<i64>(zone->hours) * 60;
    } else if (next == '+' || next == '-') {
        DateNumber digits;
        if (!lexer.takeCharacter(next) || !lexer.takeNumber(digits)) return false;
        if (digits.length <= 2) {
            offsetMinutes = static_cast<i64>(digits.value) * 60;
        } else if (digits.length == 4) {
            offsetMinutes = static_cast<i64>(digits.value / 100) * 60 + digits.value % 100;
        } else {
            return false;
        }
        if (next == '-') offsetMinutes = -offsetMinutes;
    }

    u64 result;
    if (!ticksOfParsedTime(time, 0, offsetMinutes, result)) return false;
    ticks = result;
    return true;
}

u32 Timestamp::toLocalText(char16_t* buffer, u32 size, u32 flags) const {
    if (ticks == 0 || size == 0) return 0;
    FILETIME utc, local;
    SYSTEMTIME shown;
    toFileTime(utc);
    u32 length = 0;
    char text[LocalWorkCapacity];
    u32 textLength = 0;
    if (FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, &shown)) {
        u32 form = flags & LocalFormMask;
        if (form == LocalFormChoose) form = chooseLocalForm(shown, fileTimeValue(local));
        textLength = formatLocalText(shown, form, text);
    }
    if (textLength > 0) {
        // Converted whole or not at all: a local text is never shown cut.
        int units = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
        int converted =
            MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(textLength), buffer, units);
        if (converted > 0) length = static_cast<u32>(converted);
    }

    if ((flags & LocalTextZoneName) && length > 0 && length < size) {
        buffer[length++] = u' ';
        TIME_ZONE_INFORMATION zone;
        DWORD state = GetTimeZoneInformation(&zone);
        const char16_t* name = state == TIME_ZONE_ID_STANDARD   ? zone.StandardName
                               : state == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightName
                                                                : nullptr;
        for (u32 i = 0; name && i < 32 && name[i] != 0 && length < size; ++i) {
            buffer[length++] = name[i];
        }
    }
    if (length < size) buffer[length] = 0;
    return length;
}

}  // namespace quorin
