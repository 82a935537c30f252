// The one raising operation of the library.
#pragma once

#include "quorin/core/types.h"
#include "quorin/errors/message_codes.h"
#include "quorin/errors/sync_error.h"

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
// Bit i of `numbers` says that argument i is a number rather than a pointer to text.
//
// The message text comes from outside the library when a language module supplies it, so it decides
// nothing about what the formatter reads: every insert reaches the formatter as text. A number is
// written as the text's format for it says (%2!hu!, %3!02x!; a text format shows it in decimal), a
// text shows as itself whatever format the text gives it, and an insert that the text names but the
// raise did not pass (%4 of a raise with three inserts, %9, %12) stays in the message as "%4".
// Inserts that the text does not show are ignored; converted inserts share a 1024-byte area, and
// one that no longer fits is cut, staying NUL-terminated.
[[noreturn]] void raiseErrorList(u32 code, u32 inserts, const uintptr_t* arguments, u32 count,
                                 u32 numbers);

namespace detail {
template <typename T>
inline uintptr_t insertArgument(T* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}
template <typename T>
inline uintptr_t insertArgument(T number) {
    return static_cast<uintptr_t>(number);
}
template <typename T>
constexpr u32 isNumber(T*) {
    return 0;
}
template <typename T>
constexpr u32 isNumber(T) {
    return 1;
}
template <typename... Arguments>
constexpr u32 numberMask(Arguments... arguments) {
    u32 mask = 0;
    u32 bit = 1;
    const u32 flags[sizeof...(Arguments) + 1] = {isNumber(arguments)..., 0};
    for (u32 i = 0; i < sizeof...(Arguments); ++i, bit <<= 1)
        if (flags[i]) mask |= bit;
    return mask;
}
}  // namespace detail

// raiseError(code, inserts, argument...): one argument per insert, in the order %1, %2, ...: text
// pointers, or numbers. Each is widened to a pointer-sized slot, so the same call is right on 32-
// and 64-bit builds; the argument's type tells a number from a text.
template <typename... Arguments>
[[noreturn]] inline void raiseError(u32 code, u32 inserts, Arguments... arguments) {
    const uintptr_t list[sizeof...(Arguments) + 1] = {detail::insertArgument(arguments)..., 0};
    raiseErrorList(code, inserts, list, sizeof...(Arguments), detail::numberMask(arguments...));
}

}  // namespace quorin
