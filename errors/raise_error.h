// The one raising operation of the library.
#pragma once

#include "core/types.h"
#include "errors/message_codes.h"
#include "errors/sync_error.h"

namespace quorin {

// Kinds of the inserts of a message, four bits each in an insert descriptor: the lowest nibble
// describes %1, the next %2, up to eight inserts; the descriptor ends at its highest non-zero
// nibble (0 means no inserts).
enum InsertKind : u32 {
    InsertValue = 1,        // passed to the formatter unchanged: narrow text, or a number for %n!fmt!
    InsertWideText = 2,     // NUL-terminated UTF-16 text, converted to the ANSI code page
    InsertText = 3,         // NUL-terminated narrow text, as InsertValue
    InsertSystemError = 4,  // a Win32 error code; 0 for the last error as it was on entry
    InsertSocketError = 5,  // a WinSock or resolver error code; 0 for WSAGetLastError()
};

// Formats message `code` from the message module with `count` insert arguments, described by
// `inserts`, and throws a SyncError. Never returns. The last error is read before anything else.
// Inserts that the text does not show are ignored; converted inserts share a 1024-byte area, and
// one that no longer fits is cut, staying NUL-terminated.
[[noreturn]] void raiseErrorList(u32 code, u32 inserts, const uintptr_t* arguments, u32 count);

namespace detail {
template <typename T>
inline uintptr_t insertArgument(T* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}
template <typename T>
inline uintptr_t insertArgument(T number) {
    return static_cast<uintptr_t>(number);
}
}  // namespace detail

// raiseError(code, inserts, argument...): one argument per insert, in the order %1, %2, ...: text
// pointers, or numbers. Each is widened to a pointer-sized slot, so the same call is right on 32-
// and 64-bit builds.
template <typename... Arguments>
[[noreturn]] inline void raiseError(u32 code, u32 inserts, Arguments... arguments) {
    const uintptr_t list[sizeof...(Arguments) + 1] = {detail::insertArgument(arguments)..., 0};
    raiseErrorList(code, inserts, list, sizeof...(Arguments));
}

}  // namespace quorin
