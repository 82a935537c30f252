// POSIX-only services of the platform layer: what the Win32 declarations of platform/win32.h do not
// cover but the POSIX implementation files share with each other, with the library's native start-up
// and with tests. Never included by code that also builds for Windows.
#pragma once

#include <stddef.h>

#include "quorin/platform/win32.h"

namespace quorin {
namespace posix {

// ---- errno mapping (last_error.cpp) ---------------------------------------------------------------
// The one translation of errno values into Win32 error codes, used by every POSIX service.
// Unknown values become ERROR_GEN_FAILURE.
DWORD win32ErrorFromErrno(int error);

// SetLastError(win32ErrorFromErrno(error)).
void setLastErrorFromErrno(int error);

// The translation of socket errno values into WinSock codes (WSAE...). EPIPE becomes WSAECONNRESET:
// on a connected socket it means the peer has gone, which Windows reports as a reset. Unknown values
// become WSAEOPNOTSUPP.
int wsaErrorFromErrno(int error);

// ---- Modules (modules.cpp) ------------------------------------------------------------------------
// One language of a message table in the Win32 MESSAGETABLE resource layout: a DWORD block count,
// the blocks {LowId, HighId, OffsetToEntries}, and per message {WORD Length, WORD Flags (0 ANSI,
// 1 UTF-16), text}.
struct MessageTableBlob {
    LANGID language;
    const unsigned char* data;
    size_t size;
};

// Makes a module that holds the given message tables (copied; the caller keeps its blobs) under the
// file name `fileName`, so that GetModuleHandleA(fileName) finds it and FormatMessageA with
// FORMAT_MESSAGE_FROM_HMODULE reads its texts. Released with FreeLibrary. Null with the last error
// set when the arguments are unusable or memory is short. Malformed blobs are kept but never yield
// a message.
HMODULE createResourceModule(const char* fileName, const MessageTableBlob* blobs, size_t count);

// Lets LoadLibraryA(name) (case-insensitive, ".dll" optional) succeed without a file; GetProcAddress
// on such a module asks `lookup`. A null `lookup` removes the provider; modules already loaded
// keep the lookup they were given.
void registerModuleProvider(const char* name, FARPROC (*lookup)(const char* procName));

// Copies message `messageId` of `module`'s message table into a malloc'd, NUL-terminated text in
// the ANSI code page (*text; the caller frees it). The table's language is the first of
// `languages` that it has, else, when `anyLanguage`, its first one. Returns ERROR_SUCCESS or the
// Win32 error that FormatMessageA reports (ERROR_RESOURCE_DATA_NOT_FOUND,
// ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_LANG_NOT_FOUND, ERROR_MR_MID_NOT_FOUND,
// ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY). A null module is the main program.
DWORD readModuleMessage(HMODULE module, DWORD messageId, const LANGID* languages, size_t count,
                        bool anyLanguage, char** text);

// ---- WinSock (winsock.cpp) ------------------------------------------------------------------------
// How many WSAStartup calls are not yet matched by WSACleanup; the socket functions refuse to work
// (WSANOTINITIALISED) while it is 0.
int winsockStartupCount();

// Makes gethostbyname(name) answer with `addresses` (IPv4 addresses in network byte order, at most
// 16) instead of asking the resolver, as a line of a hosts file would; names match without regard
// to ASCII case. A null `addresses` or a count of 0 forgets the name. At most 8 names are held; more
// are refused (false). For tests of names with several addresses.
bool setHostAddresses(const char* name, const DWORD* addresses, size_t count);

// The addresses that setHostAddresses gave `name` (at most `capacity` of them), without asking the
// resolver; false when the name has none there.
bool overriddenHostAddresses(const char* name, DWORD* addresses, size_t capacity, size_t* count);

// ---- Registry (registry.cpp) ----------------------------------------------------------------------
// Makes HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE hold what `regText` (a .reg file's text: REGEDIT4 in
// the ANSI code page, or "Windows Registry Editor Version 5.00" in UTF-8) says, instead of what its
// file ($QUORIN_USER_REG, $QUORIN_MACHINE_REG) holds; the text is copied. A null `regText` goes back
// to the file. Keys opened before keep what they saw. False for any other root or when memory is
// short. For tests.
bool setRegistryText(HKEY root, const char* regText);

}  // namespace posix
}  // namespace quorin
