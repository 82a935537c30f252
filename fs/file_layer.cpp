/*
 * Gives the library one set of UTF-16 file functions over two families of system calls. One
 * record, filled by its constructor, holds the code page and the choice that each wrapper tests
 * first: the wide form gets its arguments unchanged, while the 8-bit form gets names converted
 * into stack buffers and has its results converted back. Failures are told through the return
 * value and the thread's last error, so no other system call may come between a failing call and
 * the return.
 */
#include "quorin/fs/file_layer.h"

#include "quorin/core/crt.h"

namespace quorin {

namespace {

// An 8-bit name or result: MAX_PATH bytes, as the 8-bit functions take them.
const int NarrowNameSize = MAX_PATH;

// Converts `name` into `out` (NarrowNameSize bytes). A name that does not fit fails as the system
// fails a name that is too long, so no cut (unterminated) name ever reaches it.
bool narrowName(const char16_t* name, char* out) {
    // The count includes the terminator, so at most 259 bytes of name pass. The limit is on bytes:
    // 130 characters of two bytes each need 261 and are refused.
    if (toFileCodePage(name, out, NarrowNameSize) > 0) return true;
    out[0] = 0;
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

// The length of an 8-bit text within `capacity` bytes (capacity when it has no terminator there).
int boundedLength(const char* text, int capacity) {
    int length = 0;
    while (length < capacity && text[length]) ++length;
    return length;
}

// Converts `length` bytes, as many as leave room for the terminator, into `out` (`capacity`
// units) and terminates the result; a failed conversion leaves an empty text.
void narrowToWide(const char* text, int length, char16_t* out, int capacity) {
    // The cut is made in bytes, before converting: a 14-unit field takes at most 13.
    if (length > capacity - 1) length = capacity - 1;
    // An empty text skips the call, because MultiByteToWideChar treats a length of 0 as an error;
    // an alternate name is often empty.
    int units = length > 0 ? MultiByteToWideChar(fileApiMode.codePage, 0, text, length, out,
                                                 capacity - 1)
                           : 0;
    out[units > 0 ? units : 0] = 0;
}

}  // namespace

FileApiMode::FileApiMode() {
    codePage = AreFileApisANSI() ? GetACP() : GetOEMCP();
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    // GetVersionExA fails unless this size is set first, and a failure selects the 8-bit
    // functions.
    version.dwOSVersionInfoSize = sizeof version;  // 148
    useWideApi = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0;
}

u8 useWideFileApi() {
    return fileApiMode.useWideApi;
}

u32 fileNameCodePage() {
    return fileApiMode.codePage;
}

int toFileCodePage(const char16_t* text, char* out, int outSize) {
    // The length of -1 converts and counts the terminator too, so success gives at least 1 even
    // for an empty text.
    return WideCharToMultiByte(fileApiMode.codePage, 0, text, -1, out, outSize, nullptr, nullptr);
}

int fromFileCodePage(const char* text, int length, char16_t* out, int outSize) {
    int count = MultiByteToWideChar(fileApiMode.codePage, 0, text, length, out, outSize);
    // With a length of -1 the count already includes a terminator. With an outSize of 0 the call
    // only measures, and nothing is written here.
    if (count < outSize) out[count] = 0;
    return count;
}

void findDataToWide(const WIN32_FIND_DATAA* in, WIN32_FIND_DATAW* out) {
    out->dwFileAttributes = in->dwFileAttributes;
    out->ftCreationTime = in->ftCreationTime;
    out->ftLastAccessTime = in->ftLastAccessTime;
    out->ftLastWriteTime = in->ftLastWriteTime;
    out->nFileSizeHigh = in->nFileSizeHigh;
    out->nFileSizeLow = in->nFileSizeLow;
    out->dwReserved0 = in->dwReserved0;
    out->dwReserved1 = in->dwReserved1;
    // Each name is read only within its field, whether or not the system terminated it there.
    narrowToWide(in->cFileName, boundedLength(in->cFileName, sizeof in->cFileName),
                 out->cFileName, sizeof out->cFileName / sizeof out->cFileName[0]);
    narrowToWide(in->cAlternateFileName,
                 boundedLength(in->cAlternateFileName, sizeof in->cAlternateFileName),
                 out->cAlternateFileName,
                 sizeof out->cAlternateFileName / sizeof out->cAlternateFileName[0]);
}

HANDLE createFile(const char16_t* name, u32 access, u32 share, SECURITY_ATTRIBUTES* security,
                  u32 disposition, u32 flagsAndAttributes, HANDLE templateFile) {
    if (fileApiMode.useWideApi) {
        return CreateFileW(name, access, share, security, disposition, flagsAndAttributes,
                           templateFile);
    }
    char narrow[NarrowNameSize];
    if (!narrowName(name, narrow)) return INVALID_HANDLE_VALUE;
    // Nothing may follow this call: OwnedFileSink::openWith reads the last error even after a
    // success, where ERROR_ALREADY_EXISTS tells that the file was there before.
    return CreateFileA(narrow, access, share, security, disposition, flagsAndAttributes,
                       templateFile);
}

BOOL moveFile(const char16_t* from, const char16_t* to) {
    if (fileApiMode.useWideApi) return MoveFileW(from, to);
    char narrowFrom[NarrowNameSize], narrowTo[NarrowNameSize];
    // Stops at the first name that fails, so the last error belongs to that name.
    if (!narrowName(from, narrowFrom) || !narrowName(to, narrowTo)) return FALSE;
    // An existing target file makes the move fail, and OwnedFileSink::commitIfAbsent relies on
    // that error.
    return MoveFileA(narrowFrom, narrowTo);
}

BOOL deleteFile(const char16_t* name) {
    if (fileApiMode.useWideApi) return DeleteFileW(name);
    char narrow[NarrowNameSize];
    if (!narrowName(name, narrow)) return FALSE;
    return DeleteFileA(narrow);
}

u32 fullPathName(const char16_t* name, u32 size, char16_t* buffer, char16_t** filePart) {
    if (fileApiMode.useWideApi) return GetFullPathNameW(name, size, buffer, filePart);
    char narrow[NarrowNameSize], full[NarrowNameSize];
    char* narrowPart = nullptr;
    if (!narrowName(name, narrow)) return 0;
    u32 length = GetFullPathNameA(narrow, NarrowNameSize, full, &narrowPart);
    if (length == 0 || length >= static_cast<u32>(NarrowNameSize)) return length;

    // Convert only into room that holds the whole name and its terminator; otherwise answer with
    // the size needed, as GetFullPathNameW does.
    int units = MultiByteToWideChar(fileApiMode.codePage, 0, full, static_cast<int>(length),
                                    nullptr, 0);
    if (units <= 0) return 0;
    // Equality is already too few, as the terminator needs a unit: 260 units for a buffer of 260
    // answer 261.
    if (static_cast<u32>(units) >= size) return static_cast<u32>(units) + 1;
    int room = static_cast<int>(size);
    if (!narrowPart) {
        if (filePart) *filePart = nullptr;
        return static_cast<u32>(fromFileCodePage(full, static_cast<int>(length), buffer, room));
    }
    // Where characters take two bytes, the byte offset of the last component is not its offset in
    // units, so the two parts are converted apart. A directory part of 8 bytes with two such
    // characters gives n = 6 and a plain last part of 5 bytes gives m = 5: filePart is buffer + 6
    // and the result 11.
    int before = static_cast<int>(narrowPart - full);
    int n = before > 0 ? fromFileCodePage(full, before, buffer, room) : 0;
    if (before > 0 && n == 0) return 0;
    if (filePart) *filePart = buffer + n;
    // Starts over the terminator that the first part left at buffer[n]; the check against size has
    // kept room for a new one.
    int m = fromFileCodePage(narrowPart, static_cast<int>(length) - before, buffer + n, room - n);
    if (m == 0) return 0;
    return static_cast<u32>(n + m);
}

HANDLE findFirstFile(const char16_t* pattern, WIN32_FIND_DATAW* data) {
    if (fileApiMode.useWideApi) return FindFirstFileW(pattern, data);
    char narrow[NarrowNameSize];
    if (!narrowName(pattern, narrow)) return INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA narrowData;
    HANDLE find = FindFirstFileA(narrow, &narrowData);
    // Converted only for a valid handle: after a failure narrowData holds nothing, and DirScanner
    // reads the last error.
    if (find != INVALID_HANDLE_VALUE) findDataToWide(&narrowData, data);
    return find;
}

BOOL findNextFile(HANDLE find, WIN32_FIND_DATAW* data) {
    if (fileApiMode.useWideApi) return FindNextFileW(find, data);
    WIN32_FIND_DATAA narrowData;
    // Returns before any conversion, so ERROR_NO_MORE_FILES survives for DirScanner, which knows
    // the end of a listing by it.
    if (!FindNextFileA(find, &narrowData)) return FALSE;
    findDataToWide(&narrowData, data);
    return TRUE;
}

BOOL createDirectory(const char16_t* name, SECURITY_ATTRIBUTES* security) {
    if (fileApiMode.useWideApi) return CreateDirectoryW(name, security);
    char narrow[NarrowNameSize];
    if (!narrowName(name, narrow)) return FALSE;
    return CreateDirectoryA(narrow, security);
}

u32 moduleFileName(HMODULE module, char16_t* buffer, u32 size) {
    if (fileApiMode.useWideApi) return GetModuleFileNameW(module, buffer, size);
    char narrow[NarrowNameSize];
    u32 length = GetModuleFileNameA(module, narrow, NarrowNameSize);
    if (length == 0) return 0;
    // Tested here because MultiByteToWideChar with an output size of 0 returns the size needed,
    // which would pass for a stored length.
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A name cut to the 8-bit buffer may or may not have been terminated there.
    int bytes = boundedLength(narrow, length < static_cast<u32>(NarrowNameSize) ? static_cast<int>(length)
                                                                            : NarrowNameSize);
    // Too few units make the conversion fail and the result 0; exactly enough are filled without a
    // terminator.
    return static_cast<u32>(fromFileCodePage(narrow, bytes, buffer, static_cast<int>(size)));
}

HANDLE findFirstChangeNotification(const char16_t* directory, BOOL watchSubtree, u32 filter) {
    if (fileApiMode.useWideApi) return FindFirstChangeNotificationW(directory, watchSubtree, filter);
    char narrow[NarrowNameSize];
    if (!narrowName(directory, narrow)) return INVALID_HANDLE_VALUE;
    return FindFirstChangeNotificationA(narrow, watchSubtree, filter);
}

u32 tempFileName(const char16_t* directory, const char16_t* prefix, u32 unique, char16_t* buffer) {
    if (fileApiMode.useWideApi) return GetTempFileNameW(directory, prefix, unique, buffer);
    char narrowDirectory[NarrowNameSize], name[NarrowNameSize];
    if (!narrowName(directory, narrowDirectory)) return 0;
    // The system uses at most three characters of the prefix, so only those are converted: a
    // longer prefix can neither fail nor leave the buffer unterminated.
    char narrowPrefix[16];
    int prefixUnits = 0;
    while (prefix && prefixUnits < 3 && prefix[prefixUnits]) ++prefixUnits;
    // With an explicit length the conversion writes no terminator, so one byte is held back for
    // the zero stored below. A prefix that is null or cannot be converted becomes empty instead of
    // failing the call.
    int prefixBytes = prefixUnits > 0
                          ? WideCharToMultiByte(fileApiMode.codePage, 0, prefix, prefixUnits,
                                                narrowPrefix, sizeof narrowPrefix - 1, nullptr, nullptr)
                          : 0;
    narrowPrefix[prefixBytes > 0 ? prefixBytes : 0] = 0;
    u32 result = GetTempFileNameA(narrowDirectory, narrowPrefix, unique, name);
    if (result == 0) return 0;
    if (fromFileCodePage(name, -1, buffer, MAX_PATH) == 0) return 0;
    return result;
}

u32 windowsDirectory(char16_t* buffer, u32 size) {
    if (fileApiMode.useWideApi) return GetWindowsDirectoryW(buffer, size);
    char narrow[NarrowNameSize];
    u32 length = GetWindowsDirectoryA(narrow, NarrowNameSize);
    if (length == 0) return 0;
    if (length >= static_cast<u32>(NarrowNameSize)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    // As in moduleFileName, a size of 0 would turn the conversion into a mere measurement.
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<u32>(fromFileCodePage(narrow, static_cast<int>(length), buffer,
                                             static_cast<int>(size)));
}

}  // namespace quorin
