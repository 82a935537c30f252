// File names of the POSIX layer. The file system holds UTF-8 names joined by '/'; the "W" file
// functions take UTF-16 names and the "A" functions 8-bit names in the file code page (the ANSI
// code page while AreFileApisANSI, else the OEM one), as on Windows. These conversions are the one
// way every file service turns names into paths and back (files.cpp, find.cpp,
// change_notification.cpp).
#pragma once

#include <stddef.h>

#include "quorin/platform/win32.h"

namespace quorin {
namespace posix {

// Room for a path of the file system with its terminator (PATH_MAX).
const size_t MaxPathBytes = 4096;

// A UTF-16 name as a UTF-8 path in `out` (`capacity` bytes). False with the last error set:
// ERROR_PATH_NOT_FOUND for a null or empty name, ERROR_FILENAME_EXCED_RANGE when it does not fit.
bool pathFromWide(LPCWSTR name, char* out, size_t capacity);

// An 8-bit name as a UTF-8 path. As Windows' 8-bit functions, a name longer than MAX_PATH
// characters fails with ERROR_FILENAME_EXCED_RANGE; otherwise as pathFromWide.
bool pathFromAnsi(LPCSTR name, char* out, size_t capacity);

// A UTF-8 path (NUL-terminated) as UTF-16 in `out` (`capacity` units, terminator included).
// Returns the units written without the terminator, or -1 when they do not fit (nothing useful is
// then in `out`; it is still terminated when capacity > 0). Bytes that are no UTF-8 become U+FFFD.
int wideFromPath(const char* path, LPWSTR out, size_t capacity);

// A UTF-8 path as 8-bit text in the file code page, characters it lacks as its default character;
// as wideFromPath, in bytes.
int ansiFromPath(const char* path, LPSTR out, size_t capacity);

// The error of a failed call on `path` whose errno was `error`: a missing file is
// ERROR_FILE_NOT_FOUND, but ERROR_PATH_NOT_FOUND when a directory on its way is missing.
DWORD fileErrorFromErrno(int error, const char* path);

}  // namespace posix
}  // namespace quorin
