#include "errors/raise_error.h"

#include "core/crt.h"
#include "core/lifecycle.h"
#include "errors/error_text.h"
#include "platform/win32.h"

namespace quorin {
namespace {

const u32 MaxInserts = 8;
const u32 InsertAreaSize = 1024;
// Message flags: from the message module, inserts from an array, lines of at most 80 characters
// (which also drops the line breaks that end the table's texts).
const DWORD MessageFlags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY | 80;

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

void formatMessage(u32 code, DWORD_PTR* slots, char (&message)[240]) {
    char text[2048];
    va_list* arguments = reinterpret_cast<va_list*>(slots);
    DWORD length =
        FormatMessageA(MessageFlags, messageModule, code, 0, text, sizeof(text), arguments);
    if (length > 0) {
        storeMessage(text, length, message);
        return;
    }
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        char* allocated = 0;
        length = FormatMessageA(MessageFlags | FORMAT_MESSAGE_ALLOCATE_BUFFER, messageModule, code, 0,
                                reinterpret_cast<char*>(&allocated), 0, arguments);
        if (length > 0 && allocated) {
            storeMessage(allocated, length, message);
            LocalFree(allocated);
            return;
        }
        if (allocated) LocalFree(allocated);
    }
    // No text for the code (or no memory for a very long one): the code itself.
    wsprintfA(message, "0x%08X", code);
}

}  // namespace

void raiseErrorList(u32 code, u32 inserts, const uintptr_t* arguments, u32 count) {
    const DWORD lastError = GetLastError();

    DWORD_PTR slots[MaxInserts] = {};
    char insertArea[InsertAreaSize];
    InsertArea area = {insertArea, InsertAreaSize};

    u32 index = 0;
    for (u32 rest = inserts; rest != 0 && index < MaxInserts; rest >>= 4, ++index) {
        uintptr_t argument = index < count ? arguments[index] : 0;
        const char* text = 0;
        switch (rest & 0xF) {
        case InsertValue:
            slots[index] = argument;
            continue;
        case InsertText:
            text = argument ? reinterpret_cast<const char*>(argument) : "";
            break;
        case InsertWideText:
            text = wideTextInsert(reinterpret_cast<const char16_t*>(argument), area);
            break;
        case InsertSystemError:
            text = systemErrorInsert(argument ? static_cast<u32>(argument) : lastError, area);
            break;
        case InsertSocketError:
            text = socketErrorInsert(
                argument ? static_cast<u32>(argument) : static_cast<u32>(WSAGetLastError()), area);
            break;
        default:  // a nibble that names no kind: an empty insert
            text = "";
            break;
        }
        slots[index] = reinterpret_cast<DWORD_PTR>(text);
    }

    SyncError error;
    error.code = code;
    formatMessage(code, slots, error.message);
    throw error;
}

}  // namespace quorin
