// FindFirstFile / FindNextFile (both forms) / FindClose over a directory listing. The listing is
// taken whole at FindFirstFile and sorted as NTFS reports names ("." and ".." first, then by
// upper-cased name), so callers see a stable order. Matching follows Windows: '*' any run, '?' one
// character, case-insensitive, "*.*" every name and a trailing ".*" also names without an
// extension. Patterns and names are matched as the file system holds them, in UTF-8; the "W"
// forms convert from and to UTF-16, the "A" forms from and to the file code page
// (platform/posix/file_names.h). A symbolic link is reported with its target's attributes and
// FILE_ATTRIBUTE_REPARSE_POINT, as Windows reports one.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorin/platform/posix/file_names.h"
#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace win32 {

namespace {

struct FindHandle {
    FindHandle* next;
    WIN32_FIND_DATAA* files;
    size_t count;
    size_t position;
};

pthread_mutex_t findLock = PTHREAD_MUTEX_INITIALIZER;
FindHandle* openFinds = nullptr;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The character after the one at `text`: UTF-8 continuation bytes belong to their lead byte.
const char* nextCharacter(const char* text) {
    ++text;
    while ((static_cast<unsigned char>(*text) & 0xC0) == 0x80) ++text;
    return text;
}

// Windows wildcard match of a whole name; '?' and the runs of '*' count whole characters.
bool wildcardMatch(const char* pattern, const char* name) {
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?') {
            ++pattern;
            name = nextCharacter(name);
        } else if (*pattern && upper(*pattern) == upper(*name)) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = starName = nextCharacter(starName);
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

bool matches(const char* pattern, const char* name) {
    if (::strcmp(pattern, "*.*") == 0) return true;
    if (wildcardMatch(pattern, name)) return true;
    // "name.*" also matches "name": the extension may be empty.
    size_t length = ::strlen(pattern);
    if (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*' &&
        ::strchr(name, '.') == nullptr) {
        char* stem = static_cast<char*>(::malloc(length - 1));
        if (!stem) return false;
        ::memcpy(stem, pattern, length - 2);
        stem[length - 2] = 0;
        bool result = wildcardMatch(stem, name);
        ::free(stem);
        return result;
    }
    return false;
}

FILETIME fileTimeOf(int64_t seconds, long nanoseconds) {
    // 100-nanosecond ticks since 1601-01-01.
    int64_t ticks = (seconds + 11644473600LL) * 10000000LL + nanoseconds / 100;
    if (ticks < 0) ticks = 0;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFU);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return time;
}

bool describe(int directory, const char* name, WIN32_FIND_DATAA* data) {
    struct statx info;
    unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (::statx(directory, name, AT_SYMLINK_NOFOLLOW, mask, &info) != 0) {
        return false;  // gone since it was listed
    }
    bool isLink = S_ISLNK(info.stx_mode);
    if (isLink) {
        struct statx target;
        if (::statx(directory, name, 0, mask, &target) == 0) info = target;  // else a dangling link
    }
    ::memset(data, 0, sizeof *data);
    bool isDirectory = S_ISDIR(info.stx_mode);
    DWORD attributes = isLink ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
    if (isDirectory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!(info.stx_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (name[0] == '.' && ::strcmp(name, ".") != 0 && ::strcmp(name, "..") != 0) {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    if (S_ISREG(info.stx_mode)) attributes |= FILE_ATTRIBUTE_ARCHIVE;
    data->dwFileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    uint64_t size = isDirectory ? 0 : info.stx_size;
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFU);
    const struct statx_timestamp& created = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    data->ftCreationTime = fileTimeOf(created.tv_sec, created.tv_nsec);
    data->ftLastAccessTime = fileTimeOf(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);
    data->ftLastWriteTime = fileTimeOf(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    size_t length = ::strlen(name);
    ::memcpy(data->cFileName, name, length + 1);
    return true;
}

int dotRank(const char* name) {
    if (::strcmp(name, ".") == 0) return 0;
    if (::strcmp(name, "..") == 0) return 1;
    return 2;
}

int compareFound(const void* a, const void* b) {
    const char* x = static_cast<const WIN32_FIND_DATAA*>(a)->cFileName;
    const char* y = static_cast<const WIN32_FIND_DATAA*>(b)->cFileName;
    const char* first = x;
    const char* second = y;
    int rank = dotRank(x) - dotRank(y);
    if (rank != 0) return rank;
    for (;; ++x, ++y) {
        unsigned char cx = static_cast<unsigned char>(upper(*x));
        unsigned char cy = static_cast<unsigned char>(upper(*y));
        if (cx != cy) return cx < cy ? -1 : 1;
        if (!cx) return ::strcmp(first, second);
    }
}

// Lists the entries of `directory` that match `pattern`; returns ERROR_SUCCESS or the error.
DWORD listMatches(const char* directory, const char* pattern, WIN32_FIND_DATAA** files, size_t* count) {
    DIR* listing = ::opendir(directory);
    if (!listing) {
        int error = errno;
        return (error == ENOENT || error == ENOTDIR) ? ERROR_PATH_NOT_FOUND
                                                     : quorin::posix::win32ErrorFromErrno(error);
    }
    WIN32_FIND_DATAA* found = nullptr;
    size_t used = 0, capacity = 0;
    DWORD result = ERROR_SUCCESS;
    int fd = ::dirfd(listing);
    while (struct dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (::strlen(name) >= MAX_PATH || !matches(pattern, name)) continue;  // never cut a name
        if (used == capacity) {
            size_t grown = capacity ? capacity * 2 : 16;
            WIN32_FIND_DATAA* larger =
                static_cast<WIN32_FIND_DATAA*>(::realloc(found, grown * sizeof(WIN32_FIND_DATAA)));
            if (!larger) {
                result = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            found = larger;
            capacity = grown;
        }
        if (describe(fd, name, &found[used])) ++used;
    }
    ::closedir(listing);
    if (result != ERROR_SUCCESS || used == 0) {
        ::free(found);
        return result != ERROR_SUCCESS ? result : ERROR_FILE_NOT_FOUND;
    }
    ::qsort(found, used, sizeof(WIN32_FIND_DATAA), compareFound);
    *files = found;
    *count = used;
    return ERROR_SUCCESS;
}

FindHandle* liveFind(HANDLE handle) {
    for (FindHandle* h = openFinds; h; h = h->next) {
        if (h == handle) return h;
    }
    return nullptr;
}

}  // namespace

namespace {

// Lists what `pattern` (UTF-8) names; the first entry in *first. INVALID_HANDLE_VALUE with the
// last error set when nothing matches or the directory cannot be listed.
HANDLE findFirst(const char* pattern, const WIN32_FIND_DATAA** first) {
    const char* slash = ::strrchr(pattern, '/');
    const char* namePattern = slash ? slash + 1 : pattern;
    if (!*namePattern) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    char* directory;
    if (!slash) {
        directory = static_cast<char*>(::malloc(2));
        if (directory) ::memcpy(directory, ".", 2);
    } else {
        size_t length = slash == pattern ? 1 : static_cast<size_t>(slash - pattern);
        directory = static_cast<char*>(::malloc(length + 1));
        if (directory) {
            ::memcpy(directory, pattern, length);
            directory[length] = 0;
        }
    }
    FindHandle* handle = static_cast<FindHandle*>(::calloc(1, sizeof(FindHandle)));
    if (!directory || !handle) {
        ::free(directory);
        ::free(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = listMatches(directory, namePattern, &handle->files, &handle->count);
    ::free(directory);
    if (error != ERROR_SUCCESS) {
        ::free(handle);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    *first = &handle->files[0];
    handle->position = 1;
    pthread_mutex_lock(&findLock);
    handle->next = openFinds;
    openFinds = handle;
    pthread_mutex_unlock(&findLock);
    return handle;
}

// The next entry of `find` in *entry (a copy), or the error that ends the listing.
DWORD findNext(HANDLE find, WIN32_FIND_DATAA* entry) {
    pthread_mutex_lock(&findLock);
    FindHandle* handle = liveFind(find);
    DWORD error = ERROR_SUCCESS;
    if (!handle) error = ERROR_INVALID_HANDLE;
    else if (handle->position >= handle->count) error = ERROR_NO_MORE_FILES;
    else *entry = handle->files[handle->position++];
    pthread_mutex_unlock(&findLock);
    return error;
}

// An entry with its UTF-8 name in the caller's form.
void giveEntry(const WIN32_FIND_DATAA& entry, WIN32_FIND_DATAA* data) {
    *data = entry;
    if (quorin::posix::ansiFromPath(entry.cFileName, data->cFileName, sizeof data->cFileName) < 0) {
        data->cFileName[0] = 0;
    }
}

void giveEntry(const WIN32_FIND_DATAA& entry, WIN32_FIND_DATAW* data) {
    ::memset(data, 0, sizeof *data);
    data->dwFileAttributes = entry.dwFileAttributes;
    data->ftCreationTime = entry.ftCreationTime;
    data->ftLastAccessTime = entry.ftLastAccessTime;
    data->ftLastWriteTime = entry.ftLastWriteTime;
    data->nFileSizeHigh = entry.nFileSizeHigh;
    data->nFileSizeLow = entry.nFileSizeLow;
    // Names are at most 255 bytes, so their UTF-16 form always fits.
    quorin::posix::wideFromPath(entry.cFileName, data->cFileName, MAX_PATH);
}

template <typename Data>
BOOL nextFile(HANDLE find, Data* data) {
    WIN32_FIND_DATAA entry;
    DWORD error = data ? findNext(find, &entry) : ERROR_INVALID_PARAMETER;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    giveEntry(entry, data);
    return TRUE;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
    char path[quorin::posix::MaxPathBytes];
    const WIN32_FIND_DATAA* first = nullptr;
    if (pattern && *pattern && !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!quorin::posix::pathFromAnsi(pattern, path, sizeof path)) return INVALID_HANDLE_VALUE;
    HANDLE find = findFirst(path, &first);
    if (find != INVALID_HANDLE_VALUE) giveEntry(*first, data);
    return find;
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
    char path[quorin::posix::MaxPathBytes];
    const WIN32_FIND_DATAA* first = nullptr;
    if (pattern && *pattern && !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!quorin::posix::pathFromWide(pattern, path, sizeof path)) return INVALID_HANDLE_VALUE;
    HANDLE find = findFirst(path, &first);
    if (find != INVALID_HANDLE_VALUE) giveEntry(*first, data);
    return find;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
    return nextFile(find, data);
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
    return nextFile(find, data);
}

BOOL FindClose(HANDLE find) {
    pthread_mutex_lock(&findLock);
    FindHandle* handle = nullptr;
    for (FindHandle** link = &openFinds; *link; link = &(*link)->next) {
        if (*link == find) {
            handle = *link;
            *link = handle->next;
            break;
        }
    }
    pthread_mutex_unlock(&findLock);
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ::free(handle->files);
    ::free(handle);
    return TRUE;
}

}  // namespace win32
}  // namespace quorin
