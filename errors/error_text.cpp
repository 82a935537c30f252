/*
 * Turns error codes and UTF-16 strings into 8-bit texts that lie one after another in a caller's
 * insert area. A conversion writes at the area's position first, and only takeFromArea then claims
 * the bytes, so a failed attempt can be overwritten by its fallback. System errors fall back to
 * the number; socket errors go from the message text to the symbolic name, and to the number when
 * the table lacks the code. Constant texts use up no room. messageTemplate works apart from the
 * area, on a plain buffer.
 */
#include "quorin/errors/error_text.h"

#include "quorin/core/lifecycle.h"
#include "quorin/errors/message_codes.h"
#include "quorin/platform/win32.h"

namespace quorin {
namespace {

struct SocketErrorRow {
    u32 code;
    const char* name;
    u32 messageCode;  // 0: the code has no text of its own
};

// Sorted by code.
const SocketErrorRow socketErrors[] = {
    {10004, "EINTR", 0xE103000D},
    {10009, "EBADF", 0xE103000E},
    {10013, "EACCES", 0xE1030009},
    {10014, "EFAULT", 0xE103000A},
    {10022, "EINVAL", 0xE103000F},
    {10024, "EMFILE", 0xE103000B},
    {10035, "EWOULDBLOCK", 0xE1030010},
    {10036, "EINPROGRESS", 0xE1030011},
    {10037, "EALREADY", 0},
    {10038, "ENOTSOCK", 0xE1030012},
    {10039, "EDESTADDRREQ", 0xE1030013},
    {10040, "EMSGSIZE", 0},
    {10041, "EPROTOTYPE", 0xE1030014},
    {10042, "ENOPROTOOPT", 0},
    {10043, "EPROTONOSUPPORT", 0},
    {10044, "ESOCKTNOSUPPORT", 0},
    {10045, "EOPNOTSUPP", 0xE1030015},
    {10046, "EPFNOSUPPORT", 0},
    {10047, "EAFNOSUPPORT", 0},
    {10048, "EADDRINUSE", 0xE1030016},
    {10049, "EADDRNOTAVAIL", 0xE1030017},
    {10050, "ENETDOWN", 0xE1030018},
    {10051, "ENETUNREACH", 0xE1030019},
    {10052, "ENETRESET", 0xE103001A},
    {10053, "ECONNABORTED", 0xE103001B},
    {10054, "ECONNRESET", 0xE103001C},
    {10055, "ENOBUFS", 0},
    {10056, "EISCONN", 0xE103001D},
    {10057, "ENOTCONN", 0xE103001E},
    {10058, "ESHUTDOWN", 0xE103001F},
    {10059, "ETOOMANYREFS", 0},
    {10060, "ETIMEDOUT", 0xE1030020},
    {10061, "ECONNREFUSED", 0xE1030021},
    {10062, "ELOOP", 0},
    {10063, "ENAMETOOLONG", 0xE1030022},
    {10064, "EHOSTDOWN", 0xE1030023},
    {10065, "EHOSTUNREACH", 0xE1030024},
    {10066, "ENOTEMPTY", 0xE103000C},
    {10067, "EPROCLIM", 0},
    {10068, "EUSERS", 0},
    {10069, "EDQUOT", 0},
    {10070, "ESTALE", 0},
    {10071, "EREMOTE", 0},
    {10091, "SYSNOTREADY", 0},
    {10092, "VERNOTSUPPORTED", 0},
    {10093, "NOTINITIALISED", 0xE1030025},
    {10101, "EDISCON", 0},
    {11001, "HOST_NOT_FOUND", 0xE1030026},
    {11002, "TRY_AGAIN", 0xE1030027},
    {11003, "NO_RECOVERY", 0xE1030028},
    {11004, "NO_DATA", 0xE1030029},
};
// Taken from the array itself, so the search bound follows when rows are added; new rows must keep
// the order by code.
const u32 socketErrorCount = sizeof(socketErrors) / sizeof(socketErrors[0]);

const char emptyText[] = "";

// Moves the area past a text of `length` bytes and its terminator, written at its position.
const char* takeFromArea(InsertArea& area, u32 length) {
    const char* text = area.position;
    area.position += length + 1;
    // The caller must have ensured that `length + 1` fits, or the unsigned room would wrap to a
    // huge value. A 9-byte text in a room of 64 leaves 54.
    area.room -= length + 1;
    return text;
}

// "%d (0x%08x)" of the code: at most 24 characters. Cut to the room when the area is nearly used up.
const char* numericErrorInsert(u32 code, InsertArea& area) {
    if (area.room == 0) return emptyText;
    char text[32];
    u32 length = static_cast<u32>(wsprintfA(text, "%d (0x%08x)", code, code));
    // Keeps one byte for the terminator: code 5 gives "5 (0x00000005)", which a room of 5 cuts to
    // "5 (0". The check for room 0 above keeps the subtraction from wrapping.
    if (length >= area.room) length = area.room - 1;
    for (u32 i = 0; i < length; ++i) area.position[i] = text[i];
    area.position[length] = 0;
    return takeFromArea(area, length);
}

}  // namespace

// Binary search over the half-open range [lo, hi), which is empty when the two meet. `messageCode`
// may be null; otherwise it is set on both outcomes, so no stale value remains after a miss.
const char* socketErrorName(u32 code, u32* messageCode) {
    u32 lo = 0, hi = socketErrorCount;
    while (lo != hi) {
        u32 mid = (lo + hi) / 2;
        if (code < socketErrors[mid].code) {
            hi = mid;
        } else if (code > socketErrors[mid].code) {
            lo = mid + 1;
        } else {
            if (messageCode) *messageCode = socketErrors[mid].messageCode;
            return socketErrors[mid].name;
        }
    }
    if (messageCode) *messageCode = 0;
    return 0;
}

const char* systemErrorInsert(u32 code, InsertArea& area) {
    if (area.room == 0) return emptyText;
    // System texts may hold inserts of their own (%1); they are left as they stand.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 0,
                                  code, 0, area.position, area.room, 0);
    // FormatMessageA gives 0 when it has no text for the code or the text does not fit. The
    // position has not moved yet, so the numeric form starts at the same place.
    if (length == 0 || length >= area.room) return numericErrorInsert(code, area);
    return takeFromArea(area, length);
}

const char* socketErrorInsert(u32 code, InsertArea& area) {
    u32 messageCode = 0;
    const char* name = socketErrorName(code, &messageCode);
    if (!name) return numericErrorInsert(code, area);
    // The name is a constant, so it can be returned even when the area is used up.
    if (messageCode == 0 || area.room == 0) return name;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  messageModule, messageCode, 0, area.position, area.room, 0);
    if (length == 0 || length >= area.room) return name;
    return takeFromArea(area, length);
}

const char* wideTextInsert(const char16_t* text, InsertArea& area) {
    if (!text || area.room == 0) return emptyText;
    // With a source length of -1 the terminator is converted and counted too, hence the `- 1`
    // below. An empty text gives 1 and still takes one byte of the area.
    int written = WideCharToMultiByte(CP_ACP, 0, text, -1, area.position, static_cast<int>(area.room),
                                      0, 0);
    if (written > 0) return takeFromArea(area, static_cast<u32>(written) - 1);

    // Too long for the room that is left: keep the longest prefix of whole characters that fits
    // together with its terminator.
    u32 length = 0;
    while (text[length]) ++length;
    u32 lo = 0, hi = length;  // the answer lies in [lo, hi]
    while (lo < hi) {
        // Rounds up, so `lo = mid` always makes progress and `mid` is never 0, a length the
        // conversion rejects. With a room of 4 and "abcdef", 3 fits, 5 and 4 do not, and the
        // search ends at 3.
        u32 mid = lo + (hi - lo + 1) / 2;
        int needed = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(mid), 0, 0, 0, 0);
        // Strictly less than the room, because the measured size does not include a terminator.
        if (needed > 0 && static_cast<u32>(needed) < area.room) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    if (lo > 0 && text[lo - 1] >= 0xD800 && text[lo - 1] <= 0xDBFF) --lo;  // no half pair
    // A prefix of 0 units skips the call, since a source length of 0 is an error there. The
    // capacity passed is one less than the room, so the terminator stored below has its place.
    int bytes = lo ? WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(lo), area.position,
                                         static_cast<int>(area.room) - 1, 0, 0)
                   : 0;
    if (bytes < 0) bytes = 0;
    area.position[bytes] = 0;
    return takeFromArea(area, static_cast<u32>(bytes));
}

}  // namespace quorin

namespace quorin {

u32 messageTemplate(u32 code, char* out, u32 capacity) {
    if (capacity == 0) return 0;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  messageModule, code, 0, out, capacity, 0);
    // On failure `out` is made an empty string, so a caller that ignores the result does not read
    // leftover bytes.
    if (length == 0 || length >= capacity) {
        out[0] = 0;
        return 0;
    }
    return length;
}

}  // namespace quorin
