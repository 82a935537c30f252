// The operating-system interface of the library: the Win32 types, structures, constants and functions
// that the library calls, declared by the project itself (written from the public Win32 documentation).
//
// Library code includes this header and no system header. Everything lives in namespace
// quorin::win32, which every library namespace sees through the using-directive at the end.
// - On Windows (the product and the win32-gnu test build) the functions are the system DLLs' imports:
//   extern "C", stdcall (wsprintfA cdecl), dllimport, linked through the import libraries, so the real
//   system answers and the structure layouts here are checked against it.
// - On POSIX the same declarations have C++ linkage inside the namespace, so names like recv or send
//   never meet libc's; platform/posix/ defines them, one file per service.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "quorin/core/system_types.h"

#if defined(_WIN32)
#define QUORIN_WIN32 1
#define WINAPI __stdcall
#define QUORIN_IMPORT extern "C" __declspec(dllimport)
#else
#define QUORIN_WIN32 0
#define WINAPI
#define QUORIN_IMPORT
#endif

namespace quorin {
namespace win32 {

// ---- Basic types (the rest are in core/system_types.h) -------------------------------------------
typedef int(WINAPI* FARPROC)();

const BOOL FALSE = 0;
const BOOL TRUE = 1;
#define QUORIN_INVALID_HANDLE_VALUE ((::quorin::win32::HANDLE)(intptr_t)-1)
#define INVALID_HANDLE_VALUE QUORIN_INVALID_HANDLE_VALUE
#define MAKEINTRESOURCEA(id) ((::quorin::win32::LPCSTR)(uintptr_t)(::quorin::win32::WORD)(id))

const DWORD MAX_PATH = 260;

// ---- Error codes (GetLastError) ---------------------------------------------------------------------
const DWORD ERROR_SUCCESS = 0;
const DWORD ERROR_INVALID_FUNCTION = 1;
const DWORD ERROR_FILE_NOT_FOUND = 2;
const DWORD ERROR_PATH_NOT_FOUND = 3;
const DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
const DWORD ERROR_ACCESS_DENIED = 5;
const DWORD ERROR_INVALID_HANDLE = 6;
const DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
const DWORD ERROR_INVALID_DATA = 13;
const DWORD ERROR_OUTOFMEMORY = 14;
const DWORD ERROR_NO_MORE_FILES = 18;
const DWORD ERROR_SHARING_VIOLATION = 32;
const DWORD ERROR_HANDLE_EOF = 38;
const DWORD ERROR_NOT_SUPPORTED = 50;
const DWORD ERROR_FILE_EXISTS = 80;
const DWORD ERROR_INVALID_PARAMETER = 87;
const DWORD ERROR_BROKEN_PIPE = 109;
const DWORD ERROR_DISK_FULL = 112;
const DWORD ERROR_INSUFFICIENT_BUFFER = 122;
const DWORD ERROR_INVALID_NAME = 123;
const DWORD ERROR_MOD_NOT_FOUND = 126;
const DWORD ERROR_PROC_NOT_FOUND = 127;
const DWORD ERROR_DIR_NOT_EMPTY = 145;
const DWORD ERROR_ALREADY_EXISTS = 183;
const DWORD ERROR_BAD_EXE_FORMAT = 193;
const DWORD ERROR_FILENAME_EXCED_RANGE = 206;
const DWORD ERROR_MORE_DATA = 234;
const DWORD ERROR_NO_WORK_DONE = 235;
const DWORD ERROR_NO_MORE_ITEMS = 259;
const DWORD ERROR_DIRECTORY = 267;
const DWORD ERROR_MR_MID_NOT_FOUND = 317;
const DWORD ERROR_INVALID_FLAGS = 1004;
const DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
const DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
const DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
const DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
const DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;

// ---- Local heap -----------------------------------------------------------------------------------
const UINT LMEM_FIXED = 0x0000;
const UINT LMEM_MOVEABLE = 0x0002;
const UINT LMEM_ZEROINIT = 0x0040;

QUORIN_IMPORT HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
QUORIN_IMPORT HLOCAL WINAPI LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags);
QUORIN_IMPORT HLOCAL WINAPI LocalFree(HLOCAL block);
QUORIN_IMPORT SIZE_T WINAPI LocalSize(HLOCAL block);

// ---- Thread error state ---------------------------------------------------------------------------
QUORIN_IMPORT DWORD WINAPI GetLastError();
QUORIN_IMPORT void WINAPI SetLastError(DWORD error);

// ---- Messages and languages -----------------------------------------------------------------------
const DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100;
const DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
const DWORD FORMAT_MESSAGE_FROM_STRING = 0x0400;
const DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x0800;
const DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
const DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x2000;
const DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x00FF;

QUORIN_IMPORT DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId,
                                          DWORD languageId, LPSTR buffer, DWORD size,
                                          va_list* arguments);
QUORIN_IMPORT LANGID WINAPI GetUserDefaultLangID();
QUORIN_IMPORT LANGID WINAPI GetSystemDefaultLangID();

// cdecl with a variable argument list; writes at most 1024 bytes.
#if QUORIN_WIN32
extern "C" __declspec(dllimport) int __cdecl wsprintfA(LPSTR out, LPCSTR format, ...);
#else
int wsprintfA(LPSTR out, LPCSTR format, ...);
#endif
QUORIN_IMPORT int WINAPI lstrlenA(LPCSTR text);

// ---- Code pages -----------------------------------------------------------------------------------
const UINT CP_ACP = 0;
const UINT CP_OEMCP = 1;
const UINT CP_UTF8 = 65001;
const DWORD MB_PRECOMPOSED = 0x01;
const DWORD MB_ERR_INVALID_CHARS = 0x08;
const DWORD WC_ERR_INVALID_CHARS = 0x80;

QUORIN_IMPORT int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length,
                                             LPWSTR out, int outUnits);
QUORIN_IMPORT int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length,
                                             LPSTR out, int outBytes, LPCSTR defaultChar,
                                             BOOL* usedDefault);
QUORIN_IMPORT UINT WINAPI GetACP();
QUORIN_IMPORT UINT WINAPI GetOEMCP();

// ---- Files: find ----------------------------------------------------------------------------------
const DWORD FILE_ATTRIBUTE_READONLY = 0x01;
const DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
const DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
const DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
const DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
const DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[260];
    char cAlternateFileName[14];
};

QUORIN_IMPORT HANDLE WINAPI FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
QUORIN_IMPORT BOOL WINAPI FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
QUORIN_IMPORT BOOL WINAPI FindClose(HANDLE find);

// ---- Modules --------------------------------------------------------------------------------------
const DWORD DLL_PROCESS_DETACH = 0;
const DWORD DLL_PROCESS_ATTACH = 1;
const DWORD DLL_THREAD_ATTACH = 2;
const DWORD DLL_THREAD_DETACH = 3;

QUORIN_IMPORT HMODULE WINAPI LoadLibraryA(LPCSTR name);
QUORIN_IMPORT HMODULE WINAPI GetModuleHandleA(LPCSTR name);
QUORIN_IMPORT BOOL WINAPI FreeLibrary(HMODULE module);
QUORIN_IMPORT FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
QUORIN_IMPORT void WINAPI Sleep(DWORD milliseconds);

// ---- WinSock 1.1 ----------------------------------------------------------------------------------
const int WSADESCRIPTION_LEN = 256;
const int WSASYS_STATUS_LEN = 128;

// The 32-bit layout of WSADATA.
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};

const int WSABASEERR = 10000;
const int WSAEINTR = 10004;
const int WSAEBADF = 10009;
const int WSAEACCES = 10013;
const int WSAEFAULT = 10014;
const int WSAEINVAL = 10022;
const int WSAEMFILE = 10024;
const int WSAEWOULDBLOCK = 10035;
const int WSAEINPROGRESS = 10036;
const int WSAEALREADY = 10037;
const int WSAENOTSOCK = 10038;
const int WSAEDESTADDRREQ = 10039;
const int WSAEMSGSIZE = 10040;
const int WSAEPROTOTYPE = 10041;
const int WSAENOPROTOOPT = 10042;
const int WSAEPROTONOSUPPORT = 10043;
const int WSAESOCKTNOSUPPORT = 10044;
const int WSAEOPNOTSUPP = 10045;
const int WSAEPFNOSUPPORT = 10046;
const int WSAEAFNOSUPPORT = 10047;
const int WSAEADDRINUSE = 10048;
const int WSAEADDRNOTAVAIL = 10049;
const int WSAENETDOWN = 10050;
const int WSAENETUNREACH = 10051;
const int WSAENETRESET = 10052;
const int WSAECONNABORTED = 10053;
const int WSAECONNRESET = 10054;
const int WSAENOBUFS = 10055;
const int WSAEISCONN = 10056;
const int WSAENOTCONN = 10057;
const int WSAESHUTDOWN = 10058;
const int WSAETOOMANYREFS = 10059;
const int WSAETIMEDOUT = 10060;
const int WSAECONNREFUSED = 10061;
const int WSAELOOP = 10062;
const int WSAENAMETOOLONG = 10063;
const int WSAEHOSTDOWN = 10064;
const int WSAEHOSTUNREACH = 10065;
const int WSAENOTEMPTY = 10066;
const int WSASYSNOTREADY = 10091;
const int WSAVERNOTSUPPORTED = 10092;
const int WSANOTINITIALISED = 10093;
const int WSAHOST_NOT_FOUND = 11001;
const int WSATRY_AGAIN = 11002;
const int WSANO_RECOVERY = 11003;
const int WSANO_DATA = 11004;
const int SOCKET_ERROR = -1;

QUORIN_IMPORT int WINAPI WSAStartup(WORD version, WSADATA* data);
QUORIN_IMPORT int WINAPI WSACleanup();
QUORIN_IMPORT int WINAPI WSAGetLastError();
QUORIN_IMPORT void WINAPI WSASetLastError(int error);

// ---- Time and date formats ------------------------------------------------------------------------
// The rules of the current time zone. UTC = local time + Bias + StandardBias (or DaylightBias), in
// minutes. A transition date has wYear 0 and names the wDay-th (5: the last) wDayOfWeek of wMonth
// at the local wall-clock time wHour:wMinute; wMonth is 0 when the zone keeps no daylight time.
struct TIME_ZONE_INFORMATION {
    LONG Bias;
    char16_t StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    char16_t DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172, "TIME_ZONE_INFORMATION has the Win32 layout");

// GetTimeZoneInformation: the zone keeps no daylight time, is in standard time, is in daylight time.
const DWORD TIME_ZONE_ID_UNKNOWN = 0;
const DWORD TIME_ZONE_ID_STANDARD = 1;
const DWORD TIME_ZONE_ID_DAYLIGHT = 2;
const DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

typedef DWORD LCID;
const LCID LOCALE_INVARIANT = 0x007F;
const LCID LOCALE_USER_DEFAULT = 0x0400;
const LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
const DWORD LOCALE_NOUSEROVERRIDE = 0x80000000;
const DWORD DATE_SHORTDATE = 0x01;

QUORIN_IMPORT void WINAPI GetSystemTimeAsFileTime(FILETIME* now);
QUORIN_IMPORT void WINAPI GetLocalTime(SYSTEMTIME* now);
// Fails for FILETIMEs from 2^63 up.
QUORIN_IMPORT BOOL WINAPI FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* fields);
// Fails (ERROR_INVALID_PARAMETER) unless every field but wDayOfWeek is in range, years from 1601.
QUORIN_IMPORT BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* fields, FILETIME* time);
// Applies the zone's offset of now, not the one in force at `time`.
QUORIN_IMPORT BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* time, FILETIME* local);
QUORIN_IMPORT DWORD WINAPI GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone);
// Both return the length written including the terminator, or with outBytes 0 the length needed;
// 0 on failure (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS). A null
// date or time means now; a null picture the locale's short date or time form.
QUORIN_IMPORT int WINAPI GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date,
                                        LPCSTR picture, LPSTR out, int outBytes);
QUORIN_IMPORT int WINAPI GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time,
                                        LPCSTR picture, LPSTR out, int outBytes);

// ---- Critical sections ----------------------------------------------------------------------------
// The Win32 layout of CRITICAL_SECTION: 24 bytes on 32-bit Windows. The POSIX layer keeps a pthread
// mutex in the same storage, 40 bytes on a 64-bit system (platform/posix/sync.cpp checks the fit).
// Callers treat the fields as opaque.
struct CRITICAL_SECTION {
    void* DebugInfo;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
};
static_assert(sizeof(void*) != 4 || sizeof(CRITICAL_SECTION) == 24,
              "CRITICAL_SECTION has its 32-bit Win32 layout");

// A critical section may be entered again by the thread that holds it; each Enter needs its Leave.
QUORIN_IMPORT void WINAPI InitializeCriticalSection(CRITICAL_SECTION* section);
QUORIN_IMPORT void WINAPI EnterCriticalSection(CRITICAL_SECTION* section);
QUORIN_IMPORT void WINAPI LeaveCriticalSection(CRITICAL_SECTION* section);
QUORIN_IMPORT void WINAPI DeleteCriticalSection(CRITICAL_SECTION* section);

// ---- Code pages: information and flags ------------------------------------------------------------
// CP_THREAD_ACP is the calling thread's ANSI code page (the process's on POSIX).
const UINT CP_THREAD_ACP = 3;
const DWORD MB_COMPOSITE = 0x02;
const DWORD MB_USEGLYPHCHARS = 0x04;
const DWORD WC_DISCARDNS = 0x10;
const DWORD WC_SEPCHARS = 0x20;
const DWORD WC_DEFAULTCHAR = 0x40;
const DWORD WC_COMPOSITECHECK = 0x200;
// Without it WideCharToMultiByte maps characters the code page lacks to similar ones ("best fit").
const DWORD WC_NO_BEST_FIT_CHARS = 0x400;
const UINT MAX_LEADBYTES = 12;
const UINT MAX_DEFAULTCHAR = 2;

// LeadByte holds up to five inclusive ranges of lead bytes as pairs, ended by a pair of zeros.
struct CPINFO {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
};

// FALSE with ERROR_INVALID_PARAMETER for a code page the system does not convert.
QUORIN_IMPORT BOOL WINAPI GetCPInfo(UINT codePage, CPINFO* info);
QUORIN_IMPORT BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE byte);
QUORIN_IMPORT BOOL WINAPI IsValidCodePage(UINT codePage);
// Whether the 8-bit file functions take names in the ANSI (TRUE) or the OEM code page.
QUORIN_IMPORT BOOL WINAPI AreFileApisANSI();

// ---- Files: handles, names, directories -----------------------------------------------------------
// Error codes the file functions report beyond those above.
const DWORD ERROR_LOCK_VIOLATION = 33;
const DWORD ERROR_BUFFER_OVERFLOW = 111;
const DWORD ERROR_NEGATIVE_SEEK = 131;
const DWORD ERROR_ENVVAR_NOT_FOUND = 203;
const DWORD ERROR_INVALID_ADDRESS = 487;
const DWORD ERROR_FILE_INVALID = 1006;
const DWORD ERROR_MAPPED_ALIGNMENT = 1132;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};

const DWORD GENERIC_READ = 0x80000000;
const DWORD GENERIC_WRITE = 0x40000000;
const DWORD FILE_SHARE_READ = 0x01;
const DWORD FILE_SHARE_WRITE = 0x02;
const DWORD FILE_SHARE_DELETE = 0x04;
// Dispositions of CreateFile.
const DWORD CREATE_NEW = 1;
const DWORD CREATE_ALWAYS = 2;
const DWORD OPEN_EXISTING = 3;
const DWORD OPEN_ALWAYS = 4;
const DWORD TRUNCATE_EXISTING = 5;
const DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
// A symbolic link or junction; directories that are one also have FILE_ATTRIBUTE_DIRECTORY.
const DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

const DWORD FILE_BEGIN = 0;
const DWORD FILE_CURRENT = 1;
const DWORD FILE_END = 2;
const DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
const DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char16_t cFileName[260];
    char16_t cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAW) == 592, "WIN32_FIND_DATAW has the Win32 layout");

// CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed with the last error
// ERROR_ALREADY_EXISTS, on a new one with 0. A handle whose share mode lacks a right makes later
// opens asking for that right (and DeleteFile and MoveFile without FILE_SHARE_DELETE) fail with
// ERROR_SHARING_VIOLATION. A file created with a template (a handle that may read) takes its
// attributes; on POSIX its permission bits and, where allowed, its owner.
QUORIN_IMPORT HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share,
                                        SECURITY_ATTRIBUTES* security, DWORD disposition,
                                        DWORD flagsAndAttributes, HANDLE templateFile);
QUORIN_IMPORT HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share,
                                        SECURITY_ATTRIBUTES* security, DWORD disposition,
                                        DWORD flagsAndAttributes, HANDLE templateFile);
// `overlapped` is always null here: every call is synchronous.
QUORIN_IMPORT BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, DWORD* read,
                                   LPVOID overlapped);
QUORIN_IMPORT BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD size, DWORD* written,
                                    LPVOID overlapped);
// Writes everything the system still holds of the file to the disk; the handle needs write access.
QUORIN_IMPORT BOOL WINAPI FlushFileBuffers(HANDLE file);
const DWORD FILE_TYPE_UNKNOWN = 0;
const DWORD FILE_TYPE_DISK = 1;  // a file on a disk (on POSIX: a regular file or a directory)
const DWORD FILE_TYPE_CHAR = 2;  // a device (on POSIX block devices too: a node, not a file)
const DWORD FILE_TYPE_PIPE = 3;  // a pipe (on POSIX a FIFO or a socket)
// FILE_TYPE_UNKNOWN with ERROR_INVALID_HANDLE for a handle that is no file.
QUORIN_IMPORT DWORD WINAPI GetFileType(HANDLE file);
// Returns the new position's low part, INVALID_SET_FILE_POINTER on failure; with a high part a
// result of all ones is a failure only when the last error is not 0.
QUORIN_IMPORT DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh,
                                          DWORD method);
QUORIN_IMPORT BOOL WINAPI SetEndOfFile(HANDLE file);
// INVALID_FILE_SIZE is a failure only when the last error is not 0.
QUORIN_IMPORT DWORD WINAPI GetFileSize(HANDLE file, DWORD* sizeHigh);
QUORIN_IMPORT BOOL WINAPI CloseHandle(HANDLE object);
QUORIN_IMPORT BOOL WINAPI DeleteFileW(LPCWSTR name);
QUORIN_IMPORT BOOL WINAPI DeleteFileA(LPCSTR name);
// Never replaces an existing target (ERROR_ALREADY_EXISTS).
QUORIN_IMPORT BOOL WINAPI MoveFileW(LPCWSTR from, LPCWSTR to);
QUORIN_IMPORT BOOL WINAPI MoveFileA(LPCSTR from, LPCSTR to);
QUORIN_IMPORT BOOL WINAPI CreateDirectoryW(LPCWSTR name, SECURITY_ATTRIBUTES* security);
QUORIN_IMPORT BOOL WINAPI CreateDirectoryA(LPCSTR name, SECURITY_ATTRIBUTES* security);
// The length without the terminator; when `size` is too small, the size needed (terminator
// included) and nothing written. *filePart: the last component, null when the name ends in a
// separator.
QUORIN_IMPORT DWORD WINAPI GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer,
                                            LPWSTR* filePart);
QUORIN_IMPORT DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart);
QUORIN_IMPORT HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
QUORIN_IMPORT BOOL WINAPI FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
// `buffer` holds MAX_PATH units. Unique 0: a new empty file is created under a free number, which
// is returned; otherwise only the name is made. 0 on failure.
QUORIN_IMPORT UINT WINAPI GetTempFileNameW(LPCWSTR directory, LPCWSTR prefix, UINT unique,
                                           LPWSTR buffer);
QUORIN_IMPORT UINT WINAPI GetTempFileNameA(LPCSTR directory, LPCSTR prefix, UINT unique,
                                           LPSTR buffer);
// As GetFullPathName: the length, or the size needed when `size` is too small.
QUORIN_IMPORT UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size);
QUORIN_IMPORT UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);
// The length stored; a name cut to `size` returns `size` (ERROR_INSUFFICIENT_BUFFER).
QUORIN_IMPORT DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
QUORIN_IMPORT DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// ---- Files: read-only mappings --------------------------------------------------------------------
const DWORD PAGE_READONLY = 0x02;
const DWORD FILE_MAP_READ = 0x04;

// A mapping of a whole file (sizes 0) or of its first maxHigh:maxLow bytes; it keeps the file
// open on its own. `name` is null here.
QUORIN_IMPORT HANDLE WINAPI CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* security,
                                               DWORD protect, DWORD maxHigh, DWORD maxLow,
                                               LPCSTR name);
// `bytes` 0 maps from the offset to the mapping's end; the offset is a multiple of 64 KiB.
QUORIN_IMPORT LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh,
                                          DWORD offsetLow, SIZE_T bytes);
QUORIN_IMPORT BOOL WINAPI UnmapViewOfFile(LPCVOID view);

// ---- Files: change notification -------------------------------------------------------------------
const DWORD FILE_NOTIFY_CHANGE_FILE_NAME = 0x001;
const DWORD FILE_NOTIFY_CHANGE_DIR_NAME = 0x002;
const DWORD FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x004;
const DWORD FILE_NOTIFY_CHANGE_SIZE = 0x008;
const DWORD FILE_NOTIFY_CHANGE_LAST_WRITE = 0x010;
const DWORD FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x020;
const DWORD FILE_NOTIFY_CHANGE_CREATION = 0x040;
const DWORD FILE_NOTIFY_CHANGE_SECURITY = 0x100;
const DWORD INFINITE = 0xFFFFFFFF;
const DWORD WAIT_OBJECT_0 = 0;
const DWORD WAIT_TIMEOUT = 258;
const DWORD WAIT_FAILED = 0xFFFFFFFF;

// A handle that becomes signalled when something named by `filter` changes in `directory` (and
// its subdirectories when `watchSubtree`); FindNextChangeNotification waits for the next change.
QUORIN_IMPORT HANDLE WINAPI FindFirstChangeNotificationW(LPCWSTR directory, BOOL watchSubtree,
                                                         DWORD filter);
QUORIN_IMPORT HANDLE WINAPI FindFirstChangeNotificationA(LPCSTR directory, BOOL watchSubtree,
                                                         DWORD filter);
QUORIN_IMPORT BOOL WINAPI FindNextChangeNotification(HANDLE change);
QUORIN_IMPORT BOOL WINAPI FindCloseChangeNotification(HANDLE change);
QUORIN_IMPORT DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);

// ---- System version -------------------------------------------------------------------------------
const DWORD VER_PLATFORM_WIN32s = 0;
const DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
const DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;  // set by the caller: sizeof(OSVERSIONINFOA)
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA has the Win32 layout");

QUORIN_IMPORT BOOL WINAPI GetVersionExA(OSVERSIONINFOA* info);

// "The system cannot write to the specified device": a write that makes no progress.
const DWORD ERROR_WRITE_FAULT = 29;

// ---- WinSock 1.1: sockets and names (wsock32) -----------------------------------------------------
const SOCKET INVALID_SOCKET = static_cast<SOCKET>(~static_cast<SOCKET>(0));

// The system's socket headers define some of these names as macros; a file that includes them
// before this header still gets these declarations, and the macros back after them.
#pragma push_macro("AF_INET")
#pragma push_macro("SOCK_STREAM")
#pragma push_macro("IPPROTO_TCP")
#pragma push_macro("SOL_SOCKET")
#pragma push_macro("SO_SNDTIMEO")
#pragma push_macro("SO_RCVTIMEO")
#pragma push_macro("INADDR_NONE")
#undef AF_INET
#undef SOCK_STREAM
#undef IPPROTO_TCP
#undef SOL_SOCKET
#undef SO_SNDTIMEO
#undef SO_RCVTIMEO
#undef INADDR_NONE
const int AF_INET = 2;
const int SOCK_STREAM = 1;
const int IPPROTO_TCP = 6;
const int SOL_SOCKET = 0xFFFF;
// Time-outs of blocking sends and receives: a DWORD of milliseconds, 0 for none. A receive that
// times out fails with WSAETIMEDOUT.
const int SO_SNDTIMEO = 0x1005;
const int SO_RCVTIMEO = 0x1006;
// How shutdown ends a connection: no more receiving, no more sending, neither.
const int SD_RECEIVE = 0;
const int SD_SEND = 1;
const int SD_BOTH = 2;
// inet_addr's answer for text that is not a dotted address; also the address 255.255.255.255.
const DWORD INADDR_NONE = 0xFFFFFFFF;
#pragma pop_macro("AF_INET")
#pragma pop_macro("SOCK_STREAM")
#pragma pop_macro("IPPROTO_TCP")
#pragma pop_macro("SOL_SOCKET")
#pragma pop_macro("SO_SNDTIMEO")
#pragma pop_macro("SO_RCVTIMEO")
#pragma pop_macro("INADDR_NONE")

// Addresses and ports are in network byte order.
struct in_addr {
    DWORD s_addr;
};
struct sockaddr {
    WORD sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    short sin_family;  // AF_INET
    WORD sin_port;
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16, "sockaddr_in has the WinSock layout");

// A name's entry as gethostbyname returns it: h_addr_list is a null-terminated list of pointers to
// h_length-byte addresses (4 for AF_INET). The entry belongs to the calling thread and is valid until
// its next call.
struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};
static_assert(sizeof(void*) != 4 || sizeof(hostent) == 16, "hostent has its 32-bit WinSock layout");

// Every function but inet_addr and htons fails with WSANOTINITIALISED before WSAStartup. Failures
// return SOCKET_ERROR (INVALID_SOCKET, null) and leave the code in WSAGetLastError.
QUORIN_IMPORT DWORD WINAPI inet_addr(LPCSTR text);
// Null on failure: WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY, WSANO_DATA.
QUORIN_IMPORT hostent* WINAPI gethostbyname(LPCSTR name);
// WSAEFAULT when `length` does not hold the name and its terminator.
QUORIN_IMPORT int WINAPI gethostname(LPSTR name, int length);
QUORIN_IMPORT SOCKET WINAPI socket(int family, int type, int protocol);
QUORIN_IMPORT WORD WINAPI htons(WORD value);
QUORIN_IMPORT int WINAPI connect(SOCKET socket, const sockaddr* address, int length);
// The bytes received (0 once the peer has ended its sending), or SOCKET_ERROR. `flags` 0 here.
QUORIN_IMPORT int WINAPI recv(SOCKET socket, char* buffer, int length, int flags);
// The bytes accepted, or SOCKET_ERROR; never raises a signal when the peer has gone.
QUORIN_IMPORT int WINAPI send(SOCKET socket, const char* buffer, int length, int flags);
QUORIN_IMPORT int WINAPI setsockopt(SOCKET socket, int level, int name, const char* value,
                                    int length);
QUORIN_IMPORT int WINAPI shutdown(SOCKET socket, int how);
QUORIN_IMPORT int WINAPI closesocket(SOCKET socket);

// ---- Registry (advapi32), read only ---------------------------------------------------------------
typedef DWORD REGSAM;

// The predefined roots, sign-extended as Windows defines them.
#define HKEY_CURRENT_USER ((::quorin::win32::HKEY)(intptr_t)(int32_t)0x80000001)
#define HKEY_LOCAL_MACHINE ((::quorin::win32::HKEY)(intptr_t)(int32_t)0x80000002)

const DWORD REG_NONE = 0;
const DWORD REG_SZ = 1;
const DWORD REG_EXPAND_SZ = 2;
const DWORD REG_BINARY = 3;
const DWORD REG_DWORD = 4;
const DWORD REG_MULTI_SZ = 7;

const REGSAM KEY_QUERY_VALUE = 0x0001;
const REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
const REGSAM KEY_READ = 0x20019;

// A subkey path that starts with a backslash.
const DWORD ERROR_BAD_PATHNAME = 161;

// The functions return the error code itself (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ...) and leave
// the thread's last error alone. Subkey paths are backslash-separated and compared without regard to
// case; a null or empty `subKey` opens `key` itself (a predefined root is handed back as it is).
QUORIN_IMPORT LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired,
                                        HKEY* result);
// A null or empty `name` is the key's default value. `size` holds the buffer's size and receives
// the data's size (REG_SZ: with its terminator, when it was stored with one); a null `data` only
// asks for the size; a buffer that is too small gives ERROR_MORE_DATA, nothing written and the size
// needed in *size. `reserved` is null.
QUORIN_IMPORT LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type,
                                           BYTE* data, DWORD* size);
// Subkey `index` in the order of their names compared case-insensitively; ERROR_NO_MORE_ITEMS past
// the last. *nameSize: the buffer's size in, the name's length without its terminator out; a buffer
// without room for the terminator gives ERROR_MORE_DATA and leaves *nameSize as it was.
QUORIN_IMPORT LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize,
                                        DWORD* reserved, LPSTR className, DWORD* classSize,
                                        FILETIME* lastWritten);
QUORIN_IMPORT LONG WINAPI RegCloseKey(HKEY key);

// ---- WinINet (loaded at run time by name, never imported) ---------------------------------------
typedef WORD INTERNET_PORT;

const DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
const DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
const DWORD INTERNET_OPEN_TYPE_PROXY = 3;
const DWORD INTERNET_SERVICE_HTTP = 3;
const DWORD INTERNET_FLAG_RELOAD = 0x80000000;
const DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
const DWORD INTERNET_FLAG_SECURE = 0x00800000;
const DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
const DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS = 0x00004000;
const DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
const DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
const DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
const DWORD INTERNET_OPTION_DATA_SEND_TIMEOUT = 7;
const DWORD INTERNET_OPTION_DATA_RECEIVE_TIMEOUT = 8;
const DWORD INTERNET_OPTION_PROXY = 38;
const DWORD INTERNET_OPTION_PER_CONNECTION_OPTION = 75;
const DWORD INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY = 4;

// The settings of INTERNET_OPTION_PER_CONNECTION_OPTION: on a session handle they replace the
// system's proxy configuration for that session alone.
const DWORD INTERNET_PER_CONN_FLAGS = 1;
const DWORD INTERNET_PER_CONN_PROXY_SERVER = 2;
const DWORD INTERNET_PER_CONN_PROXY_BYPASS = 3;
const DWORD INTERNET_PER_CONN_AUTOCONFIG_URL = 4;
const DWORD INTERNET_PER_CONN_AUTODISCOVERY_FLAGS = 5;
// Bits of INTERNET_PER_CONN_FLAGS.
const DWORD PROXY_TYPE_DIRECT = 0x01;
const DWORD PROXY_TYPE_PROXY = 0x02;
const DWORD PROXY_TYPE_AUTO_PROXY_URL = 0x04;
const DWORD PROXY_TYPE_AUTO_DETECT = 0x08;
const DWORD HTTP_QUERY_STATUS_CODE = 19;
const DWORD HTTP_QUERY_STATUS_TEXT = 20;
const DWORD HTTP_QUERY_RAW_HEADERS = 21;
const DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;
const DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
const DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;

// Fields in WinINet's order; 40 bytes on 32-bit Windows.
struct INTERNET_BUFFERSA {
    DWORD dwStructSize;
    INTERNET_BUFFERSA* Next;
    LPCSTR lpcszHeader;
    DWORD dwHeadersLength;
    DWORD dwHeadersTotal;
    LPVOID lpvBuffer;
    DWORD dwBufferLength;
    DWORD dwBufferTotal;
    DWORD dwOffsetLow;
    DWORD dwOffsetHigh;
};
static_assert(sizeof(void*) != 4 || sizeof(INTERNET_BUFFERSA) == 40,
              "INTERNET_BUFFERSA has its 32-bit WinINet layout");

// What InternetQueryOptionA(INTERNET_OPTION_PROXY) writes; the texts lie in the caller's buffer.
struct INTERNET_PROXY_INFO {
    DWORD dwAccessType;
    LPCSTR lpszProxy;
    LPCSTR lpszProxyBypass;
};

// One setting of INTERNET_OPTION_PER_CONNECTION_OPTION; 12 bytes on 32-bit Windows.
struct INTERNET_PER_CONN_OPTIONA {
    DWORD dwOption;
    union {
        DWORD dwValue;
        LPSTR pszValue;
        FILETIME ftValue;
    } Value;
};
static_assert(sizeof(void*) != 4 || sizeof(INTERNET_PER_CONN_OPTIONA) == 12,
              "INTERNET_PER_CONN_OPTIONA has its 32-bit WinINet layout");

// The list InternetSetOptionA takes for INTERNET_OPTION_PER_CONNECTION_OPTION (`dwSize` its own
// size, `pszConnection` null for the LAN); `dwOptionError` names the setting that failed. 20 bytes
// on 32-bit Windows.
struct INTERNET_PER_CONN_OPTION_LISTA {
    DWORD dwSize;
    LPSTR pszConnection;
    DWORD dwOptionCount;
    DWORD dwOptionError;
    INTERNET_PER_CONN_OPTIONA* pOptions;
};
static_assert(sizeof(void*) != 4 || sizeof(INTERNET_PER_CONN_OPTION_LISTA) == 20,
              "INTERNET_PER_CONN_OPTION_LISTA has its 32-bit WinINet layout");

// The entry points as GetProcAddress hands them out (stdcall on Windows).
typedef HINTERNET(WINAPI* InternetOpenAProc)(LPCSTR agent, DWORD accessType, LPCSTR proxy,
                                             LPCSTR proxyBypass, DWORD flags);
typedef HINTERNET(WINAPI* InternetConnectAProc)(HINTERNET internet, LPCSTR serverName,
                                                INTERNET_PORT serverPort, LPCSTR userName,
                                                LPCSTR password, DWORD service, DWORD flags,
                                                DWORD_PTR context);
typedef HINTERNET(WINAPI* HttpOpenRequestAProc)(HINTERNET connection, LPCSTR verb, LPCSTR objectName,
                                                LPCSTR version, LPCSTR referrer,
                                                LPCSTR* acceptTypes, DWORD flags,
                                                DWORD_PTR context);
typedef BOOL(WINAPI* HttpSendRequestAProc)(HINTERNET request, LPCSTR headers, DWORD headersLength,
                                           LPVOID optional, DWORD optionalLength);
typedef BOOL(WINAPI* HttpQueryInfoAProc)(HINTERNET request, DWORD infoLevel, LPVOID buffer,
                                         DWORD* bufferLength, DWORD* index);
typedef BOOL(WINAPI* InternetReadFileProc)(HINTERNET file, LPVOID buffer, DWORD bytesToRead,
                                           DWORD* bytesRead);
typedef BOOL(WINAPI* InternetCloseHandleProc)(HINTERNET handle);
typedef BOOL(WINAPI* HttpSendRequestExAProc)(HINTERNET request, INTERNET_BUFFERSA* buffersIn,
                                             INTERNET_BUFFERSA* buffersOut, DWORD flags,
                                             DWORD_PTR context);
typedef BOOL(WINAPI* InternetWriteFileProc)(HINTERNET file, LPCVOID buffer, DWORD bytesToWrite,
                                            DWORD* bytesWritten);
typedef BOOL(WINAPI* HttpEndRequestAProc)(HINTERNET request, INTERNET_BUFFERSA* buffersOut,
                                          DWORD flags, DWORD_PTR context);
typedef BOOL(WINAPI* InternetSetOptionAProc)(HINTERNET handle, DWORD option, LPVOID buffer,
                                             DWORD bufferLength);
typedef BOOL(WINAPI* InternetGetConnectedStateProc)(DWORD* flags, DWORD reserved);
typedef BOOL(WINAPI* InternetQueryOptionAProc)(HINTERNET handle, DWORD option, LPVOID buffer,
                                               DWORD* bufferLength);

}  // namespace win32

using namespace win32;

}  // namespace quorin
