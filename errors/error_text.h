// Texts of the system and socket errors that raiseError inserts into its messages.
//
// Each conversion writes into the caller's insert area at its position, never beyond its room,
// moves the position past the text and its terminator, and returns the insert's text (which may be a
// constant instead of text in the area). They never fail visibly.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

struct InsertArea {
    char* position;
    u32 room;
};

// The system's text for a Win32 error, or "%d (0x%08x)" of the code when the system has none.
const char* systemErrorInsert(u32 code, InsertArea& area);

// The library's text for a WinSock or resolver error (with its CR LF), its symbolic name when the
// code has no text or the message module lacks it, or "%d (0x%08x)" for a code not in the table.
const char* socketErrorInsert(u32 code, InsertArea& area);

// UTF-16 text in the ANSI code page; cut at a character boundary when the room does not hold it.
const char* wideTextInsert(const char16_t* text, InsertArea& area);

// The symbolic name of a WinSock or resolver error without its WSA prefix ("ECONNREFUSED"), or null
// for a code that is not in the table; `messageCode` receives its message code or 0.
const char* socketErrorName(u32 code, u32* messageCode);

}  // namespace quorin

namespace quorin {

// The text of message `code` in the user's language as the message table holds it, with its
// inserts (%1, %2!hu!, ...) left as they stand; written into `out` (at most `capacity` bytes with the
// terminator). Returns its length, 0 when the message module has no text for the code.
u32 messageTemplate(u32 code, char* out, u32 capacity);

}  // namespace quorin
