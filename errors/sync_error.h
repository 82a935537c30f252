// The one exception type of the library.
//
// Every failure that a caller must see is thrown as a SyncError by value; catch it by reference.
// `code` is the message code (errors/message_codes.h) and `message` the text, already formatted in
// the user's language (the ANSI code page), NUL-terminated, with lines broken at 80 characters and
// no trailing line break. A text that would be longer than 239 bytes holds its first 239 bytes
// (never a split CR LF) and the terminator; a code that the message module has no text for gives
// "0x" and the code in eight hexadecimal digits.
//
// A plain structure with no base, no virtual functions and no destructor: its run-time type name,
// which catchers across modules match, is that of a struct SyncError in the global namespace.
// It is therefore the one public name outside namespace quorin: the product's binary interface
// (the client catches ".?AUSyncError@@") needs it there, so it cannot move.
#pragma once

#include "quorin/core/types.h"

struct SyncError {
    quorin::u32 code;
    char message[240];
};
