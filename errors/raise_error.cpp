#include "quorin/errors/raise_error.h"

#include "quorin/core/crt.h"
#include "quorin/core/lifecycle.h"
#include "quorin/errors/error_text.h"
#include "quorin/platform/win32.h"

namespace quorin {
namespace {

const u32 MaxInserts = 8;
const u32 InsertAreaSize = 1024;
const u32 NumberAreaSize = 512;
// The formatter numbers inserts %1 to %99; every one of them gets a slot.
const u32 FormatterSlots = 99;
const u32 StackTextSize = 2048;
// The text as the table holds it: inserts untouched, source line breaks as spaces, %n as CR LF,
// nothing wrapped.
const DWORD TemplateFlags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS |
                            FORMAT_MESSAGE_MAX_WIDTH_MASK;
// The message itself: lines of at most 80 characters, every insert plain text from the array.
const DWORD MessageFlags = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | 80;

// One insert of the raise: text, or a number that the message text formats.
struct Insert {
    const char* text;  // null for a number
    uintptr_t number;
};

// Copies a formatted text into `message`, without trailing white space (what is left of the line
// break that ends a table text or a system text), cut to what 240 bytes hold with the terminator;
// a cut never separates CR from LF.
void storeMessage(const char* text, u32 length, char (&message)[240]) {
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\r' ||
                          text[length - 1] == '\n' || text[length - 1] == '\t'))
        --length;
    const u32 capacity = sizeof(message) - 1;
    if (length > capacity) {
        length = capacity;
        if (text[length - 1] == '\r' && text[length] == '\n') --length;
    }
    memcpy(message, text, length);
    message[length] = 0;
}

// Writes `value` as the printf-style format between the exclamation marks of "%2!hu!" says, into
// `area`; any format that is not an integer conversion gives the value in decimal. Width and
// precision are held to 32 so that a format cannot ask for more than the area holds.
const char* numberInsert(uintptr_t value, const char* format, u32 formatLength, InsertArea& area) {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    u32 width = 0;
    int precision = -1;
    u32 i = 0;
    for (; i < formatLength; ++i) {
        char c = format[i];
        if (c == '-') left = true;
        else if (c == '+') plus = true;
        else if (c == ' ') space = true;
        else if (c == '#') alternate = true;
        else if (c == '0') zero = true;
        else break;
    }
    while (i < formatLength && format[i] >= '0' && format[i] <= '9') {
        width = width * 10 + static_cast<u32>(format[i++] - '0');
        if (width > 32) width = 32;
    }
    if (i < formatLength && format[i] == '.') {
        ++i;
        precision = 0;
        while (i < formatLength && format[i] >= '0' && format[i] <= '9') {
            precision = precision * 10 + (format[i++] - '0');
            if (precision > 32) precision = 32;
        }
    }
    u64 magnitude = static_cast<u64>(value);
    u32 bits = 32;
    if (i < formatLength && format[i] == 'h') {
        bits = 16;
        ++i;
    } else if (i < formatLength && (format[i] == 'l' || format[i] == 'w')) {
        ++i;
        if (i < formatLength && format[i] == 'l') {
            bits = 64;
            ++i;
        }
    } else if (i + 2 < formatLength && format[i] == 'I' && format[i + 1] == '6' && format[i + 2] == '4') {
        bits = 64;
        i += 3;
    } else if (i + 2 < formatLength && format[i] == 'I' && format[i + 1] == '3' && format[i + 2] == '2') {
        i += 3;
    }
    char conversion = i + 1 == formatLength ? format[i] : 'u';
    unsigned base = 10;
    bool isSigned = false, upper = false;
    switch (conversion) {
    case 'd': case 'i': isSigned = true; break;
    case 'x': base = 16; break;
    case 'X': base = 16; upper = true; break;
    case 'o': base = 8; break;
    case 'u': break;
    default:  // a text, character or pointer format for a number: plain decimal
        left = plus = space = alternate = zero = false;
        width = 0;
        precision = -1;
        bits = 32;
        break;
    }
    if (bits < 64) magnitude &= (1ULL << bits) - 1;
    bool negative = false;
    if (isSigned && (magnitude >> (bits - 1)) & 1) {
        negative = true;
        magnitude = bits == 64 ? ~magnitude + 1 : ((1ULL << bits) - magnitude);
    }
    char digits[24];
    u32 count = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (u64 rest = magnitude; rest != 0 || (count == 0 && precision != 0); rest /= base) {
        digits[count++] = set[rest % base];
        if (rest == 0) break;
    }
    char prefix[3];
    u32 prefixLength = 0;
    if (negative) prefix[prefixLength++] = '-';
    else if (isSigned && plus) prefix[prefixLength++] = '+';
    else if (isSigned && space) prefix[prefixLength++] = ' ';
    if (alternate && magnitude != 0 && base == 16) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = upper ? 'X' : 'x';
    }
    u32 zeros = precision > 0 && static_cast<u32>(precision) > count ? precision - count : 0;
    if (alternate && base == 8 && zeros == 0 && (count == 0 || digits[count - 1] != '0')) zeros = 1;
    u32 body = prefixLength + zeros + count;
    if (zero && !left && precision < 0 && width > body) {
        zeros += width - body;
        body = width;
    }
    u32 fill = width > body ? width - body : 0;

    // Longest text: 32 characters, or a sign, a 0x prefix and 22 octal digits.
    char text[64];
    u32 length = 0;
    if (!left) for (u32 n = 0; n < fill; ++n) text[length++] = ' ';
    for (u32 n = 0; n < prefixLength; ++n) text[length++] = prefix[n];
    for (u32 n = 0; n < zeros; ++n) text[length++] = '0';
    while (count > 0) text[length++] = digits[--count];
    if (left) for (u32 n = 0; n < fill; ++n) text[length++] = ' ';

    if (area.room <= length) return "";
    char* stored = area.position;
    memcpy(stored, text, length);
    stored[length] = 0;
    area.position += length + 1;
    area.room -= length + 1;
    return stored;
}

// The message text of `code` as the message module holds it (see TemplateFlags), in `buffer` or, when
// longer, in a block that the caller frees with LocalFree (`*allocated`). Null when the module has no
// text for the code.
const char* messageText(u32 code, char* buffer, u32 size, char** allocated, u32* length) {
    *allocated = 0;
    DWORD got = FormatMessageA(TemplateFlags, messageModule, code, 0, buffer, size, 0);
    if (got > 0) {
        *length = got;
        return buffer;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 0;
    got = FormatMessageA(TemplateFlags | FORMAT_MESSAGE_ALLOCATE_BUFFER, messageModule, code, 0,
                         reinterpret_cast<char*>(allocated), 0, 0);
    if (got == 0 || !*allocated) {
        if (*allocated) LocalFree(*allocated);
        *allocated = 0;
        return 0;
    }
    *length = got;
    return *allocated;
}

// Rewrites the message text for the formatter so that it reads nothing but the slots prepared here:
// each insert the text names becomes "%k!s!" whose slot k holds its text (a number formatted as its
// insert format says); an insert that the raise did not pass stays in the message as "%N"; the line
// breaks the text already holds become %n again. `pattern` has room for three times the text (an
// insert of two characters becomes one of five at most).
void preparePattern(const char* text, u32 length, const Insert* inserts, u32 passed, char* pattern,
                    DWORD_PTR (&slots)[FormatterSlots], InsertArea& numbers) {
    u32 used = 0;
    char* out = pattern;
    for (u32 i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            bool pair = c == '\r' && i + 1 < length && text[i + 1] == '\n';
            *out++ = '%';
            *out++ = c == '\r' && !pair ? 'r' : 'n';
            if (pair) ++i;
            continue;
        }
        if (c != '%') {
            *out++ = c;
            continue;
        }
        if (i + 1 >= length) break;  // a lone % at the end: left out
        char next = text[i + 1];
        if (next < '1' || next > '9') {  // an escape (%%, %., %!, ...), as it stands
            *out++ = '%';
            *out++ = next;
            ++i;
            continue;
        }
        u32 start = i + 1;
        u32 number = static_cast<u32>(next - '0');
        i += 1;
        if (i + 1 < length && text[i + 1] >= '0' && text[i + 1] <= '9') {
            number = number * 10 + static_cast<u32>(text[++i] - '0');
        }
        u32 digitsEnd = i + 1;
        const char* format = 0;
        u32 formatLength = 0;
        if (i + 1 < length && text[i + 1] == '!') {
            u32 close = i + 2;
            while (close < length && close < i + 34 && text[close] != '!') ++close;
            if (close < length && text[close] == '!') {
                format = text + i + 2;
                formatLength = close - (i + 2);
                i = close;
            }
        }
        if (number > passed) {
            *out++ = '%';
            *out++ = '%';
            for (u32 d = start; d < digitsEnd; ++d) *out++ = text[d];
            continue;
        }
        if (used == FormatterSlots) continue;  // more inserts than the formatter numbers: left out
        const Insert& insert = inserts[number - 1];
        const char* shown = insert.text ? insert.text
                                        : numberInsert(insert.number, format, formatLength, numbers);
        slots[used++] = reinterpret_cast<DWORD_PTR>(shown);
        // "%k!s!": the explicit format ends the insert, so a digit or "!S!" that follows in the
        // text stays text and can make neither another insert number nor a wide format of it.
        *out++ = '%';
        if (used >= 10) *out++ = static_cast<char>('0' + used / 10);
        *out++ = static_cast<char>('0' + used % 10);
        for (const char* p = "!s!"; *p; ++p) *out++ = *p;
    }
    *out = 0;
}

void formatMessage(u32 code, const Insert* inserts, u32 passed, char (&message)[240]) {
    char buffer[StackTextSize];
    char* allocatedText = 0;
    u32 textLength = 0;
    const char* text = messageText(code, buffer, sizeof buffer, &allocatedText, &textLength);
    if (!text) {
        // No text for the code (or no memory for a very long one): the code itself.
        wsprintfA(message, "0x%08X", code);
        return;
    }

    char stackPattern[3 * StackTextSize];
    char* pattern = stackPattern;
    if (allocatedText) pattern = static_cast<char*>(LocalAlloc(0, 3 * textLength + 1));
    DWORD_PTR slots[FormatterSlots];
    for (u32 i = 0; i < FormatterSlots; ++i) slots[i] = reinterpret_cast<DWORD_PTR>("");
    char numberArea[NumberAreaSize];
    InsertArea numbers = {numberArea, NumberAreaSize};
    if (pattern) preparePattern(text, textLength, inserts, passed, pattern, slots, numbers);
    if (allocatedText) LocalFree(allocatedText);
    if (!pattern) {
        wsprintfA(message, "0x%08X", code);
        return;
    }

    va_list* arguments = reinterpret_cast<va_list*>(slots);
    DWORD length = FormatMessageA(MessageFlags, pattern, 0, 0, buffer, sizeof buffer, arguments);
    bool stored = false;
    if (length > 0) {
        storeMessage(buffer, length, message);
        stored = true;
    } else if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        char* allocated = 0;
        length = FormatMessageA(MessageFlags | FORMAT_MESSAGE_ALLOCATE_BUFFER, pattern, 0, 0,
                                reinterpret_cast<char*>(&allocated), 0, arguments);
        if (length > 0 && allocated) {
            storeMessage(allocated, length, message);
            stored = true;
        }
        if (allocated) LocalFree(allocated);
    } else if (GetLastError() == ERROR_NO_WORK_DONE) {
        message[0] = 0;  // a text that formats to nothing
        stored = true;
    }
    if (pattern != stackPattern) LocalFree(pattern);
    if (!stored) wsprintfA(message, "0x%08X", code);
}

}  // namespace

void raiseErrorList(u32 code, u32 inserts, const uintptr_t* arguments, u32 count, u32 numbers) {
    const DWORD lastError = GetLastError();

    Insert converted[MaxInserts];
    char insertArea[InsertAreaSize];
    InsertArea area = {insertArea, InsertAreaSize};

    u32 passed = 0;
    for (u32 rest = inserts; rest != 0 && passed < MaxInserts && passed < count; rest >>= 4, ++passed) {
        uintptr_t argument = arguments[passed];
        bool isNumber = (numbers >> passed) & 1;
        Insert& insert = converted[passed];
        insert.number = 0;
        switch (rest & 0xF) {
        case InsertValue:
        case InsertText:
            if (isNumber) {
                insert.text = 0;
                insert.number = argument;
            } else {
                insert.text = argument ? reinterpret_cast<const char*>(argument) : "";
            }
            break;
        case InsertWideText:
            insert.text = wideTextInsert(reinterpret_cast<const char16_t*>(argument), area);
            break;
        case InsertSystemError:
            insert.text = systemErrorInsert(argument ? static_cast<u32>(argument) : lastError, area);
            break;
        case InsertSocketError:
            insert.text = socketErrorInsert(
                argument ? static_cast<u32>(argument) : static_cast<u32>(WSAGetLastError()), area);
            break;
        default:  // a nibble that names no kind: an empty insert
            insert.text = "";
            break;
        }
    }

    SyncError error;
    error.code = code;
    formatMessage(code, converted, passed, error.message);
    throw error;
}

}  // namespace quorin
