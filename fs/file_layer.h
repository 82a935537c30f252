// The operating-system file layer: every file name of the library goes through these functions.
// They take and return UTF-16 and call the "W" form of the system function on Windows NT; on
// Windows 95/98/Me (which has only the "A" forms) they convert names to and from the code page of
// the file functions, each into its own MAX_PATH (260-byte) stack buffer.
//
// The layer raises nothing: each function returns what the system function returns
// (INVALID_HANDLE_VALUE, FALSE, 0) and leaves the thread's last error as that function set it, for
// the caller to raise with. On the 8-bit path a name that does not fit its 260-byte buffer is never
// handed to the system: the call fails with ERROR_FILENAME_EXCED_RANGE, as the system fails a name
// that is too long. No function allocates; all may be called from any thread.
#pragma once

#include "quorin/core/types.h"
#include "quorin/platform/win32.h"

namespace quorin {

// The separator that joins path components on this platform.
#if QUORIN_WIN32
const char16_t PathSeparator = u'\\';
#else
const char16_t PathSeparator = u'/';
#endif

// Which functions the layer calls. The library's one record is filled once at load (slot 3 of the
// static objects); nothing changes it afterwards, so a later SetFileApisToOEM is not seen.
struct FileApiMode {
    // codePage = GetACP() when AreFileApisANSI(), else GetOEMCP(); useWideApi = whether
    // GetVersionExA reports VER_PLATFORM_WIN32_NT.
    FileApiMode();

    u32 codePage;   // the code page of 8-bit file names
    u8 useWideApi;  // 1: the "W" functions; 0: the "A" functions with converted names
};

extern FileApiMode fileApiMode;

u8 useWideFileApi();
u32 fileNameCodePage();

// WideCharToMultiByte(file code page, 0, text, -1, out, outSize, null, null): the bytes written
// with the terminator, 0 on failure (out is then not necessarily terminated).
int toFileCodePage(const char16_t* text, char* out, int outSize);

// MultiByteToWideChar(file code page, 0, text, length, out, outSize); when the count is below
// outSize a terminating zero is stored after the converted units (so with room for exactly the
// converted units there is none). 0 on failure.
int fromFileCodePage(const char* text, int length, char16_t* out, int outSize);

// Copies a find record of the 8-bit functions into the UTF-16 form: attributes, times, sizes and
// reserved words as they are, both names converted from the file code page.
void findDataToWide(const WIN32_FIND_DATAA* in, WIN32_FIND_DATAW* out);

// ---- The system's file functions, by name ---------------------------------------------------------
// As CreateFileW, MoveFileW, DeleteFileW, FindFirstFileW, FindNextFileW, CreateDirectoryW and
// FindFirstChangeNotificationW.
HANDLE createFile(const char16_t* name, u32 access, u32 share, SECURITY_ATTRIBUTES* security,
                  u32 disposition, u32 flagsAndAttributes, HANDLE templateFile);
BOOL moveFile(const char16_t* from, const char16_t* to);
BOOL deleteFile(const char16_t* name);
HANDLE findFirstFile(const char16_t* pattern, WIN32_FIND_DATAW* data);
BOOL findNextFile(HANDLE find, WIN32_FIND_DATAW* data);
BOOL createDirectory(const char16_t* name, SECURITY_ATTRIBUTES* security);
HANDLE findFirstChangeNotification(const char16_t* directory, BOOL watchSubtree, u32 filter);

// As GetFullPathNameW: the length in UTF-16 units without the terminator, *filePart (when
// filePart is not null) the first unit of the last component or null; when `size` units are too
// few, the size needed with its terminator. On the 8-bit path a full name of 260 bytes or more
// gives the system's (byte) count unconverted, so it is always 260 or more.
u32 fullPathName(const char16_t* name, u32 size, char16_t* buffer, char16_t** filePart);

// As GetModuleFileNameW: the units stored, 0 on failure.
u32 moduleFileName(HMODULE module, char16_t* buffer, u32 size);

// As GetTempFileNameW (`buffer` holds MAX_PATH units; the system uses at most the first three
// characters of `prefix`): the unique number, 0 on failure.
u32 tempFileName(const char16_t* directory, const char16_t* prefix, u32 unique, char16_t* buffer);

// As GetWindowsDirectoryW: the units stored. On the 8-bit path a directory that does not fit
// 260 bytes fails (0, ERROR_FILENAME_EXCED_RANGE).
u32 windowsDirectory(char16_t* buffer, u32 size);

}  // namespace quorin
