// The Windows types that the library's public signatures carry: the integer names, handles,
// FILETIME and SYSTEMTIME, with their exact Win32 layouts. They are the library's own
// declarations, in namespace quorin::win32 (seen from namespace quorin), so they never meet a
// program's own Windows or POSIX names.
//
// Only types live here. The functions, constants and macros of the Windows subset that the library
// calls (WINAPI, INVALID_HANDLE_VALUE, HKEY_CURRENT_USER, CreateFileW, recv, ...) are in
// platform/win32.h, which is internal to the library and is not installed.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace quorin {
namespace win32 {

#if defined(_WIN32)
typedef unsigned long DWORD;
typedef long LONG;
#else
typedef uint32_t DWORD;
typedef int32_t LONG;
#endif
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef unsigned int UINT;
typedef uint16_t LANGID;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef void* HANDLE;
typedef void* HLOCAL;
typedef struct ModuleTag* HMODULE;
typedef HMODULE HINSTANCE;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char16_t* LPWSTR;
typedef const char16_t* LPCWSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;

// A registry key and a WinINet handle: opaque.
typedef struct RegistryKeyTag* HKEY;
typedef void* HINTERNET;

// A socket handle: 32 bits on 32-bit Windows; on POSIX the descriptor. All bits set when invalid.
#if defined(_WIN32)
typedef UINT_PTR SOCKET;
#else
typedef uint32_t SOCKET;
#endif

// 100-nanosecond ticks since 1601-01-01 UTC, in two halves.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// The calendar fields of a FILETIME. wDayOfWeek counts from Sunday (0); conversions into a FILETIME
// ignore it.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
static_assert(sizeof(FILETIME) == 8, "FILETIME is two DWORDs");
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is eight WORDs");

}  // namespace win32

using namespace win32;

}  // namespace quorin
