// The system clock, FILETIME and SYSTEMTIME conversions, local time and time-zone information from
// the TZ rules that glibc knows, and the date and time forms of the user's locale, as Windows
// behaves for them.
//
// - FileTimeToLocalFileTime applies the zone's offset of now to any time, as Windows does (a summer
//   time converted in winter gets the winter offset).
// - GetTimeZoneInformation describes the current year's transitions as Windows' day-in-month rules
//   and names the zone by glibc's abbreviations (CET, CEST, EST, ...).
// - The locale comes from LC_ALL, LC_TIME or LANG (the first that is set); LOCALE_SYSTEM_DEFAULT
//   from LANG. Its short date, time form and day names are Windows' for that locale; languages
//   without their own entry get United States English.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace win32 {

namespace {

const int64_t TicksPerSecond = 10000000;
const int64_t TicksPerDay = 86400 * TicksPerSecond;
const uint64_t LargestFileTime = 0x7FFFFFFFFFFFFFFFULL;
// 1970-01-01 as a FILETIME, and the days from 0000-03-01 (the civil-day origin below) to 1601-01-01.
const int64_t UnixEpochAsFileTime = 116444736000000000LL;
const int64_t DaysTo1601 = 584694;

uint64_t valueOf(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void store(FILETIME* time, uint64_t value) {
    time->dwLowDateTime = static_cast<DWORD>(value);
    time->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

bool isLeapYear(int64_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int monthLength(int month, int64_t year) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

// Days since 0000-03-01 of a proleptic Gregorian date (years from 1 up).
int64_t civilDays(int64_t year, int month, int day) {
    if (month <= 2) --year;
    int64_t era = year / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra;
}

// The date `days` after 0000-03-01 (unsigned: the dates here never lie before it).
void civilDate(uint64_t days, int64_t* year, int* month, int* day) {
    uint64_t era = days / 146097;
    uint64_t dayOfEra = days - era * 146097;
    uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    uint64_t monthIndex = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    *year = static_cast<int64_t>(yearOfEra + era * 400) + (*month <= 2 ? 1 : 0);
}

// 1601-01-01 was a Monday.
int dayOfWeekOf(int64_t daysSince1601) { return static_cast<int>((daysSince1601 + 1) % 7); }

bool validDate(const SYSTEMTIME& t) {
    return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= monthLength(t.wMonth, t.wYear);
}

bool validTimeOfDay(const SYSTEMTIME& t) {
    return t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59 && t.wMilliseconds <= 999;
}

// The UTC offset in seconds that the zone applies now; reads TZ again when it has changed.
long currentUtcOffset() {
    ::tzset();
    time_t now = ::time(nullptr);
    struct tm local;
    return ::localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

void copyZoneName(char16_t* out, const char* name) {
    size_t i = 0;
    for (; name && name[i] != 0 && i < 31; ++i) out[i] = static_cast<unsigned char>(name[i]);
    for (; i < 32; ++i) out[i] = 0;
}

struct ZoneState {
    bool daylight;
    long offset;  // seconds east of UTC
    char name[16];
};

ZoneState zoneStateAt(time_t when) {
    struct tm local;
    ZoneState state = {false, 0, {0}};
    if (!::localtime_r(&when, &local)) return state;
    state.daylight = local.tm_isdst > 0;
    state.offset = local.tm_gmtoff;
    if (local.tm_zone) {
        ::strncpy(state.name, local.tm_zone, sizeof state.name - 1);
    }
    return state;
}

// The first second at which the daylight flag differs from its value at `from`, given that it
// differs at `to`.
time_t transitionBetween(time_t from, time_t to) {
    bool before = zoneStateAt(from).daylight;
    while (to - from > 1) {
        time_t middle = from + (to - from) / 2;
        if (zoneStateAt(middle).daylight == before) {
            from = middle;
        } else {
            to = middle;
        }
    }
    return to;
}

// A transition as Windows writes it: the wall-clock time in the offset before the change, as the
// wDay-th (5: the last) weekday of its month.
SYSTEMTIME transitionRule(time_t transition, long offsetBefore) {
    time_t wall = transition + offsetBefore;
    struct tm fields;
    ::gmtime_r(&wall, &fields);
    SYSTEMTIME rule = {};
    rule.wMonth = static_cast<WORD>(fields.tm_mon + 1);
    rule.wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    bool last = fields.tm_mday + 7 > monthLength(fields.tm_mon + 1, fields.tm_year + 1900LL);
    rule.wDay = static_cast<WORD>(last ? 5 : (fields.tm_mday - 1) / 7 + 1);
    rule.wHour = static_cast<WORD>(fields.tm_hour);
    rule.wMinute = static_cast<WORD>(fields.tm_min);
    rule.wSecond = static_cast<WORD>(fields.tm_sec);
    return rule;
}

// ---- Locale forms ------------------------------------------------------------------------------

const char* const EnglishDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const EnglishDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
const char* const GermanDays[7] = {"So.", "Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa."};
const char* const GermanDayNames[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                       "Donnerstag", "Freitag", "Samstag"};
const char* const FrenchDays[7] = {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."};
const char* const FrenchDayNames[7] = {"dimanche", "lundi",    "mardi", "mercredi",
                                       "jeudi",    "vendredi", "samedi"};

struct LocaleForms {
    const char* name;  // language_TERRITORY; the first entry of a language is its default
    LCID lcid;
    const char* shortDate;
    const char* time;
    const char* const* days;
    const char* const* dayNames;
    const char* am;
    const char* pm;
};

const LocaleForms localeForms[] = {
    {"en_US", 0x0409, "M/d/yyyy", "h:mm:ss tt", EnglishDays, EnglishDayNames, "AM", "PM"},
    {"en_GB", 0x0809, "dd/MM/yyyy", "HH:mm:ss", EnglishDays, EnglishDayNames, "AM", "PM"},
    {"de_DE", 0x0407, "dd.MM.yyyy", "HH:mm:ss", GermanDays, GermanDayNames, "", ""},
    {"de_CH", 0x0807, "dd.MM.yyyy", "HH:mm:ss", GermanDays, GermanDayNames, "", ""},
    {"de_AT", 0x0c07, "dd.MM.yyyy", "HH:mm:ss", GermanDays, GermanDayNames, "", ""},
    {"de_LU", 0x1007, "dd.MM.yyyy", "HH:mm:ss", GermanDays, GermanDayNames, "", ""},
    {"de_LI", 0x1407, "dd.MM.yyyy", "HH:mm:ss", GermanDays, GermanDayNames, "", ""},
    {"fr_FR", 0x040c, "dd/MM/yyyy", "HH:mm:ss", FrenchDays, FrenchDayNames, "", ""},
};
const LocaleForms invariantForms = {"", LOCALE_INVARIANT, "MM/dd/yyyy", "HH:mm:ss",
                                    EnglishDays, EnglishDayNames, "AM", "PM"};

bool sameLetters(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    }
    return true;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "de_DE.UTF-8@euro": de_DE; "de": German's first entry; C, POSIX and the rest: United States.
const LocaleForms& formsOfLocaleName(const char* locale) {
    const LocaleForms& fallback = localeForms[0];
    if (!locale || !isLetter(locale[0]) || !isLetter(locale[1]) || isLetter(locale[2])) {
        return fallback;
    }
    bool territory = locale[2] == '_' && isLetter(locale[3]) && isLetter(locale[4]) &&
                     !isLetter(locale[5]);
    const LocaleForms* languageDefault = nullptr;
    for (const LocaleForms& forms : localeForms) {
        if (!sameLetters(forms.name, locale, 2)) continue;
        if (territory && sameLetters(forms.name + 3, locale + 3, 2)) return forms;
        if (!languageDefault) languageDefault = &forms;
    }
    return languageDefault ? *languageDefault : fallback;
}

const char* firstSet(const char* const* variables, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const char* value = ::getenv(variables[i]);
        if (value && *value) return value;
    }
    return nullptr;
}

// The forms of `locale`, or null (ERROR_INVALID_PARAMETER) for a locale this layer does not know.
const LocaleForms* formsOf(LCID locale) {
    static const char* const userVariables[] = {"LC_ALL", "LC_TIME", "LANG"};
    static const char* const systemVariables[] = {"LANG"};
    if (locale == LOCALE_USER_DEFAULT || locale == 0) return &formsOfLocaleName(firstSet(userVariables, 3));
    if (locale == LOCALE_SYSTEM_DEFAULT) return &formsOfLocaleName(firstSet(systemVariables, 1));
    if (locale == LOCALE_INVARIANT) return &invariantForms;
    for (const LocaleForms& forms : localeForms) {
        if (forms.lcid == locale) return &forms;
    }
    return nullptr;
}

// Collects formatted text; with capacity 0 it only counts.
struct TextOut {
    char* out;
    size_t capacity;
    size_t length;

    void put(char c) {
        if (length < capacity) out[length] = c;
        ++length;
    }
    void put(const char* text) {
        while (*text) put(*text++);
    }
    void number(unsigned value, int minDigits) {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count < minDigits) digits[count++] = '0';
        while (count > 0) put(digits[--count]);
    }
};

// A quoted literal starting at picture[*i] (the quote): copied without its quotes, '' inside it
// giving one quote.
void copyQuoted(const char* picture, size_t* i, TextOut* out) {
    ++*i;
    while (picture[*i] != 0) {
        if (picture[*i] == '\'') {
            if (picture[*i + 1] != '\'') {
                ++*i;
                return;
            }
            ++*i;
        }
        out->put(picture[(*i)++]);
    }
}

size_t runLength(const char* picture, size_t i) {
    size_t n = 1;
    while (picture[i + n] == picture[i]) ++n;
    return n;
}

// d dd ddd dddd, M MM, y yy yyyy, 'text'. False for a month name or an era, which this layer does
// not carry.
bool formatDate(const char* picture, const SYSTEMTIME& date, const LocaleForms& forms, TextOut* out) {
    for (size_t i = 0; picture[i] != 0;) {
        char c = picture[i];
        if (c == '\'') {
            copyQuoted(picture, &i, out);
            continue;
        }
        size_t n = (c == 'd' || c == 'M' || c == 'y' || c == 'g') ? runLength(picture, i) : 1;
        switch (c) {
        case 'd':
            if (n <= 2) {
                out->number(date.wDay, static_cast<int>(n));
            } else {
                out->put((n == 3 ? forms.days : forms.dayNames)[date.wDayOfWeek]);
            }
            break;
        case 'M':
            if (n > 2) return false;
            out->number(date.wMonth, static_cast<int>(n));
            break;
        case 'y':
            if (n <= 2) {
                out->number(date.wYear % 100, static_cast<int>(n));
            } else {
                out->number(date.wYear, 4);
            }
            break;
        case 'g':
            return false;
        default:
            out->put(c);
        }
        i += n;
    }
    return true;
}

// h hh (12-hour), H HH, m mm, s ss, t tt (the marker's first letter or all of it), 'text'.
void formatTime(const char* picture, const SYSTEMTIME& time, const LocaleForms& forms, TextOut* out) {
    for (size_t i = 0; picture[i] != 0;) {
        char c = picture[i];
        if (c == '\'') {
            copyQuoted(picture, &i, out);
            continue;
        }
        bool field = c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't';
        size_t n = field ? runLength(picture, i) : 1;
        int digits = n >= 2 ? 2 : 1;
        const char* marker = time.wHour < 12 ? forms.am : forms.pm;
        switch (c) {
        case 'h': out->number(time.wHour % 12 == 0 ? 12 : time.wHour % 12, digits); break;
        case 'H': out->number(time.wHour, digits); break;
        case 'm': out->number(time.wMinute, digits); break;
        case 's': out->number(time.wSecond, digits); break;
        case 't':
            if (n == 1) {
                if (marker[0]) out->put(marker[0]);
            } else {
                out->put(marker);
            }
            break;
        default: out->put(c);
        }
        i += n;
    }
}

// The buffer convention of both format functions: the length with its terminator, or the length
// needed when outBytes is 0.
int finishFormat(TextOut* text, int outBytes) {
    size_t needed = text->length + 1;
    if (outBytes == 0) return static_cast<int>(needed);
    if (needed > static_cast<size_t>(outBytes)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    text->out[text->length] = 0;
    return static_cast<int>(needed);
}

}  // namespace

void GetSystemTimeAsFileTime(FILETIME* now) {
    struct timespec clock;
    ::clock_gettime(CLOCK_REALTIME, &clock);
    store(now, static_cast<uint64_t>(UnixEpochAsFileTime + clock.tv_sec * TicksPerSecond +
                                     clock.tv_nsec / 100));
}

BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* fields) {
    if (!time || !fields || valueOf(*time) > LargestFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ticks = valueOf(*time);
    uint64_t days = ticks / TicksPerDay;
    uint32_t millisecondOfDay = static_cast<uint32_t>(ticks % TicksPerDay / 10000);
    int64_t year;
    int month, day;
    civilDate(days + DaysTo1601, &year, &month, &day);
    fields->wYear = static_cast<WORD>(year);
    fields->wMonth = static_cast<WORD>(month);
    fields->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    fields->wDay = static_cast<WORD>(day);
    fields->wHour = static_cast<WORD>(millisecondOfDay / 3600000);
    fields->wMinute = static_cast<WORD>(millisecondOfDay / 60000 % 60);
    fields->wSecond = static_cast<WORD>(millisecondOfDay / 1000 % 60);
    fields->wMilliseconds = static_cast<WORD>(millisecondOfDay % 1000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* fields, FILETIME* time) {
    if (!fields || !time || fields->wYear < 1601 || !validTimeOfDay(*fields) ||
        fields->wMonth < 1 || fields->wMonth > 12 || fields->wDay < 1 ||
        fields->wDay > monthLength(fields->wMonth, fields->wYear)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t days = civilDays(fields->wYear, fields->wMonth, fields->wDay) - DaysTo1601;
    // Beyond 2^63 ticks (September 30828) a FILETIME is no longer a time.
    if (days > static_cast<int64_t>(LargestFileTime / TicksPerDay)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ofDay = ((fields->wHour * 60ULL + fields->wMinute) * 60 + fields->wSecond) *
                         TicksPerSecond +
                     fields->wMilliseconds * 10000ULL;
    uint64_t value = static_cast<uint64_t>(days) * TicksPerDay + ofDay;
    if (value > LargestFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    store(time, value);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* time, FILETIME* local) {
    if (!time || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t shift = static_cast<int64_t>(currentUtcOffset()) * TicksPerSecond;
    uint64_t value = valueOf(*time);
    if (value > LargestFileTime || (shift < 0 && value < static_cast<uint64_t>(-shift)) ||
        (shift > 0 && value > LargestFileTime - static_cast<uint64_t>(shift))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    store(local, value + static_cast<uint64_t>(shift));
    return TRUE;
}

void GetLocalTime(SYSTEMTIME* now) {
    struct timespec clock;
    ::clock_gettime(CLOCK_REALTIME, &clock);
    ::tzset();
    struct tm local;
    ::localtime_r(&clock.tv_sec, &local);
    now->wYear = static_cast<WORD>(local.tm_year + 1900);
    now->wMonth = static_cast<WORD>(local.tm_mon + 1);
    now->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    now->wDay = static_cast<WORD>(local.tm_mday);
    now->wHour = static_cast<WORD>(local.tm_hour);
    now->wMinute = static_cast<WORD>(local.tm_min);
    now->wSecond = static_cast<WORD>(local.tm_sec < 60 ? local.tm_sec : 59);
    now->wMilliseconds = static_cast<WORD>(clock.tv_nsec / 1000000);
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone) {
    if (!zone) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    ::tzset();
    time_t now = ::time(nullptr);
    ZoneState current = zoneStateAt(now);
    struct tm local;
    ::localtime_r(&now, &local);

    // Walk this year (and a day either side, for transitions near New Year) a day at a time and
    // pin each change of the daylight flag to its second.
    struct tm start = {};
    start.tm_year = local.tm_year;
    start.tm_mday = 1;
    time_t from = ::timegm(&start) - 2 * 86400;
    start.tm_year = local.tm_year + 1;
    time_t until = ::timegm(&start) + 2 * 86400;

    ZoneState standard = current.daylight ? ZoneState{false, 0, {0}} : current;
    ZoneState daylight = current.daylight ? current : ZoneState{false, 0, {0}};
    bool haveStandard = !current.daylight;
    bool haveDaylight = current.daylight;
    SYSTEMTIME standardDate = {}, daylightDate = {};
    bool toStandard = false, toDaylight = false;

    ZoneState previous = zoneStateAt(from);
    for (time_t day = from + 86400; day <= until; day += 86400) {
        ZoneState next = zoneStateAt(day);
        if (next.daylight != previous.daylight) {
            time_t transition = transitionBetween(day - 86400, day);
            ZoneState before = zoneStateAt(transition - 1);
            ZoneState after = zoneStateAt(transition);
            SYSTEMTIME rule = transitionRule(transition, before.offset);
            struct tm wall;
            time_t wallTime = transition + before.offset;
            ::gmtime_r(&wallTime, &wall);
            if (wall.tm_year == local.tm_year) {
                if (after.daylight && !toDaylight) {
                    daylightDate = rule;
                    toDaylight = true;
                } else if (!after.daylight && !toStandard) {
                    standardDate = rule;
                    toStandard = true;
                }
            }
            if (after.daylight && !haveDaylight) {
                daylight = after;
                haveDaylight = true;
            }
            if (!after.daylight && !haveStandard) {
                standard = after;
                haveStandard = true;
            }
        }
        previous = next;
    }

    bool keepsDaylight = toStandard && toDaylight && haveStandard && haveDaylight;
    zone->Bias = static_cast<LONG>(-standard.offset / 60);
    copyZoneName(zone->StandardName, standard.name);
    zone->StandardBias = 0;
    if (keepsDaylight) {
        zone->StandardDate = standardDate;
        zone->DaylightDate = daylightDate;
        copyZoneName(zone->DaylightName, daylight.name);
        zone->DaylightBias = static_cast<LONG>(-(daylight.offset - standard.offset) / 60);
        return current.daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
    }
    // No daylight time this year: the zone is described by its offset now alone.
    zone->Bias = static_cast<LONG>(-current.offset / 60);
    copyZoneName(zone->StandardName, current.name);
    zone->StandardDate = SYSTEMTIME{};
    zone->DaylightDate = SYSTEMTIME{};
    copyZoneName(zone->DaylightName, current.name);
    zone->DaylightBias = -60;
    return TIME_ZONE_ID_UNKNOWN;
}

int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR picture, LPSTR out,
                   int outBytes) {
    if (outBytes < 0 || (outBytes > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD form = flags & ~LOCALE_NOUSEROVERRIDE;
    if ((picture && form != 0) || (form & ~DATE_SHORTDATE)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const LocaleForms* forms = formsOf(locale);
    if (!forms) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SYSTEMTIME shown;
    if (date) {
        shown = *date;
    } else {
        GetLocalTime(&shown);
    }
    if (!validDate(shown)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The weekday follows from the date; the caller's wDayOfWeek is not trusted.
    shown.wDayOfWeek = static_cast<WORD>(
        dayOfWeekOf(civilDays(shown.wYear, shown.wMonth, shown.wDay) - DaysTo1601));
    TextOut text = {out, static_cast<size_t>(outBytes), 0};
    if (!formatDate(picture ? picture : forms->shortDate, shown, *forms, &text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return finishFormat(&text, outBytes);
}

int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR picture, LPSTR out,
                   int outBytes) {
    if (outBytes < 0 || (outBytes > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~LOCALE_NOUSEROVERRIDE) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const LocaleForms* forms = formsOf(locale);
    if (!forms) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SYSTEMTIME shown;
    if (time) {
        shown = *time;
    } else {
        GetLocalTime(&shown);
    }
    if (!validTimeOfDay(shown)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    TextOut text = {out, static_cast<size_t>(outBytes), 0};
    formatTime(picture ? picture : forms->time, shown, *forms, &text);
    return finishFormat(&text, outBytes);
}

}  // namespace win32
}  // namespace quorin
