// Change notifications over inotify. A notification handle is signalled once a change that its
// filter names has happened in the directory (and, when watching the subtree, in every directory
// below it, those created later included); WaitForSingleObject waits for that, and
// FindNextChangeNotification turns the signal off again, keeping changes that came in since.
// Symbolic links are never followed into another tree.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "quorin/platform/posix/file_names.h"
#include "quorin/platform/posix/handles.h"
#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace posix {

namespace {

// Bits 0 to 6 and bit 8. A filter with another bit, such as 0x80, is refused by
// firstChangeNotification.
const DWORD KnownFilters = 0x17F;
// Bounds watchTree's recursion, where each level holds a path buffer on the stack and an open
// listing. A directory at depth 64 is still watched, but not listed.
const int MaxSubtreeDepth = 64;

struct WatchedDirectory {
    int descriptor;  // inotify watch descriptor
    char* path;
};

// State behind one notification handle. The lock guards the signal, the directory list and the
// reading of events; filter and subtree are fixed before the handle exists.
struct ChangeWatch {
    pthread_mutex_t lock;
    int fd;  // the inotify instance, owned by the handle
    DWORD filter;
    bool subtree;
    // Stays set across waits until FindNextChangeNotification recomputes it.
    bool signalled;
    WatchedDirectory* directories;
    size_t count;
    size_t capacity;
};

// The result can be wider than the filter, so events must still pass namedByFilter. With only
// FILE_NOTIFY_CHANGE_LAST_WRITE, a new file's IN_CREATE arrives but is no named change. IN_ONLYDIR
// makes inotify refuse a path that is not a directory.
uint32_t inotifyMask(DWORD filter) {
    uint32_t mask = 0;
    if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)) {
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    }
    if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)) mask |= IN_ATTRIB;
    if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) mask |= IN_MODIFY | IN_CLOSE_WRITE;
    if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) mask |= IN_ACCESS;
    if (filter & FILE_NOTIFY_CHANGE_CREATION) mask |= IN_CREATE;
    // Subdirectories that appear must be watched too, whatever the filter.
    return mask | IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
}

// Decides whether one event counts as a change for the caller. Name changes are split by IN_ISDIR:
// a new subdirectory does not match a filter of FILE_NOTIFY_CHANGE_FILE_NAME alone.
bool namedByFilter(DWORD filter, uint32_t mask) {
    bool directory = (mask & IN_ISDIR) != 0;
    if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
        if ((filter & FILE_NOTIFY_CHANGE_FILE_NAME) && !directory) return true;
        if ((filter & FILE_NOTIFY_CHANGE_DIR_NAME) && directory) return true;
    }
    // Creation counts for files and directories alike, so this test ignores `directory`.
    if ((mask & IN_CREATE) && (filter & FILE_NOTIFY_CHANGE_CREATION)) return true;
    if ((mask & IN_ATTRIB) &&
        (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY))) {
        return true;
    }
    if ((mask & (IN_MODIFY | IN_CLOSE_WRITE)) &&
        (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE))) {
        return true;
    }
    return (mask & IN_ACCESS) && (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS);
}

// Watches `path` and, for a subtree, the directories below it. Returns 0 or the errno of the
// directory itself; failures below it (gone, unreadable) are passed over.
int watchTree(ChangeWatch* watch, const char* path, int depth) {
    // At depth 0 a symbolic link is followed, since the caller named it; below that, links are
    // refused.
    uint32_t mask = inotifyMask(watch->filter) | (depth > 0 ? IN_DONT_FOLLOW : 0);
    int descriptor = ::inotify_add_watch(watch->fd, path, mask);
    if (descriptor < 0) return errno;
    if (watch->count == watch->capacity) {
        // Room grows 8, 16, 32 and so on.
        size_t grown = watch->capacity ? watch->capacity * 2 : 8;
        WatchedDirectory* larger = static_cast<WatchedDirectory*>(
            ::realloc(watch->directories, grown * sizeof(WatchedDirectory)));
        // A failed realloc leaves the old array in place, and freeWatch still releases it.
        if (!larger) return ENOMEM;
        watch->directories = larger;
        watch->capacity = grown;
    }
    size_t length = ::strlen(path);
    char* copy = static_cast<char*>(::malloc(length + 1));
    if (!copy) return ENOMEM;
    ::memcpy(copy, path, length + 1);
    // Stored only once the path copy exists, so freeWatch and watchedPath meet complete entries
    // only.
    watch->directories[watch->count++] = {descriptor, copy};
    if (!watch->subtree || depth >= MaxSubtreeDepth) return 0;

    // Listing comes after the watch is added: a subdirectory made meanwhile is either listed here
    // or reported as an event. If both happen, inotify returns the same descriptor again and
    // watchedPath takes the first entry.
    DIR* listing = ::opendir(path);
    if (!listing) return 0;
    while (struct dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (::strcmp(name, ".") == 0 || ::strcmp(name, "..") == 0) continue;
        struct stat info;
        // AT_SYMLINK_NOFOLLOW examines a link itself, so a link to a directory is skipped, as is
        // an entry that has vanished since it was read.
        if (::fstatat(::dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) {
            continue;
        }
        size_t nameLength = ::strlen(name);
        // Counts the slash and the terminator: "/a" with "bc" needs 2 + 1 + 2 + 1 = 6 bytes.
        if (length + 1 + nameLength + 1 > MaxPathBytes) continue;
        char child[MaxPathBytes];
        ::memcpy(child, path, length);
        child[length] = '/';
        ::memcpy(child + length + 1, name, nameLength + 1);
        watchTree(watch, child, depth + 1);
    }
    ::closedir(listing);
    return 0;
}

const char* watchedPath(const ChangeWatch* watch, int descriptor) {
    for (size_t i = 0; i < watch->count; ++i) {
        if (watch->directories[i].descriptor == descriptor) return watch->directories[i].path;
    }
    return nullptr;
}

// Reads every queued event (under watch->lock); true when one is a change the filter names.
bool drainEvents(ChangeWatch* watch) {
    // Events are read in place through a cast, hence the alignment. The size holds at least one
    // event with the longest file name; a smaller buffer could make read fail.
    alignas(struct inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        // The descriptor is non-blocking, so an empty queue ends the loop with an error instead of
        // waiting.
        ssize_t count = ::read(watch->fd, buffer, sizeof buffer);
        if (count <= 0) break;
        for (ssize_t offset = 0; offset < count;) {
            const struct inotify_event* event =
                reinterpret_cast<const struct inotify_event*>(buffer + offset);
            // `len` includes the name's padding, so a 16-byte header with a `len` of 16 moves on
            // 32 bytes to the next event.
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            // No early exit after a match: the remaining events may announce subdirectories that
            // need a watch.
            if (namedByFilter(watch->filter, event->mask)) changed = true;
            const char* parent = watchedPath(watch, event->wd);
            if (watch->subtree && parent && event->len > 0 && (event->mask & IN_ISDIR) &&
                (event->mask & (IN_CREATE | IN_MOVED_TO))) {
                char child[MaxPathBytes];
                size_t length = ::strlen(parent), nameLength = ::strlen(event->name);
                if (length + 1 + nameLength + 1 <= MaxPathBytes) {
                    ::memcpy(child, parent, length);
                    child[length] = '/';
                    ::memcpy(child + length + 1, event->name, nameLength + 1);
                    // A depth above 0 keeps a symbolic link put in the directory's place from
                    // being followed. Growing the list in here does not move `parent`, whose text
                    // is a separate allocation.
                    watchTree(watch, child, 1);
                }
            }
        }
    }
    return changed;
}

// Leaves the inotify descriptor open, because that belongs to the handle.
void freeWatch(ChangeWatch* watch) {
    for (size_t i = 0; i < watch->count; ++i) ::free(watch->directories[i].path);
    ::free(watch->directories);
    pthread_mutex_destroy(&watch->lock);
    ::free(watch);
}

HANDLE firstChangeNotification(const char* path, BOOL watchSubtree, DWORD filter) {
    if (filter == 0 || (filter & ~KnownFilters) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    // Follows a symbolic link, matching watchTree at depth 0.
    if (::stat(path, &info) != 0) {
        SetLastError(fileErrorFromErrno(errno, path));
        return INVALID_HANDLE_VALUE;
    }
    if (!S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return INVALID_HANDLE_VALUE;
    }
    // Zeroed memory gives an empty list and a signal that is off, so freeWatch works even if
    // nothing was added.
    ChangeWatch* watch = static_cast<ChangeWatch*>(::calloc(1, sizeof(ChangeWatch)));
    if (!watch) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    pthread_mutex_init(&watch->lock, nullptr);
    watch->filter = filter;
    watch->subtree = watchSubtree != FALSE;
    // drainEvents depends on IN_NONBLOCK; without it, its last read would hang with the lock held.
    watch->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int failure = watch->fd < 0 ? errno : watchTree(watch, path, 0);
    DWORD error = ERROR_SUCCESS;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (failure != 0) {
        error = fileErrorFromErrno(failure, path);
    } else {
        // Once addHandle succeeds, the handle owns both the descriptor and the watch.
        HandleObject object = {};
        object.kind = HandleKind::ChangeNotification;
        object.fd = watch->fd;
        object.extra = watch;
        handle = addHandle(object, &error);
    }
    // Reached when inotify, the first watch or addHandle fails. No handle owns anything then, so
    // both parts are released here.
    if (handle == INVALID_HANDLE_VALUE) {
        if (watch->fd >= 0) ::close(watch->fd);
        freeWatch(watch);
        SetLastError(error);
    }
    return handle;
}

// Null for a handle that is not a change notification; the callers set ERROR_INVALID_HANDLE
// themselves.
ChangeWatch* watchOf(HANDLE handle) {
    HandleObject object;
    if (!findHandle(handle, HandleKind::ChangeNotification, &object)) return nullptr;
    return static_cast<ChangeWatch*>(object.extra);
}

// A monotonic clock, so setting the system time does not stretch or cut a wait. 5 s and 250000000
// ns give 5250.
int64_t nowMilliseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void releaseChangeNotification(void* extra) {
    freeWatch(static_cast<ChangeWatch*>(extra));
}

}  // namespace posix

namespace win32 {

HANDLE FindFirstChangeNotificationW(LPCWSTR directory, BOOL watchSubtree, DWORD filter) {
    char path[posix::MaxPathBytes];
    if (!posix::pathFromWide(directory, path, sizeof path)) return INVALID_HANDLE_VALUE;
    return posix::firstChangeNotification(path, watchSubtree, filter);
}

HANDLE FindFirstChangeNotificationA(LPCSTR directory, BOOL watchSubtree, DWORD filter) {
    char path[posix::MaxPathBytes];
    if (!posix::pathFromAnsi(directory, path, sizeof path)) return INVALID_HANDLE_VALUE;
    return posix::firstChangeNotification(path, watchSubtree, filter);
}

BOOL FindNextChangeNotification(HANDLE change) {
    posix::ChangeWatch* watch = posix::watchOf(change);
    if (!watch) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    pthread_mutex_lock(&watch->lock);
    // Changes a wait has already read are forgotten, while those still queued set the signal
    // again, so the next wait returns at once.
    watch->signalled = posix::drainEvents(watch);
    pthread_mutex_unlock(&watch->lock);
    return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE change) {
    // The kind is checked first, so that a handle of another kind is not closed through this call.
    if (!posix::watchOf(change)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(change);
}

// Change notifications are the one kind of handle here that can be waited for.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    posix::ChangeWatch* watch = posix::watchOf(object);
    if (!watch) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // Not consulted for INFINITE, where the poll has no limit.
    int64_t deadline = posix::nowMilliseconds() + milliseconds;
    pthread_mutex_lock(&watch->lock);
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        // Tested before the deadline, so a wait of 0 milliseconds still reads the queue once and
        // reports a change already there.
        if (watch->signalled || posix::drainEvents(watch)) {
            watch->signalled = true;
            result = WAIT_OBJECT_0;
            break;
        }
        int timeout = -1;
        if (milliseconds != INFINITE) {
            int64_t left = deadline - posix::nowMilliseconds();
            if (left <= 0) break;
            // A DWORD can exceed what poll accepts; the loop then waits for the rest in further
            // rounds.
            timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        struct pollfd ready = {watch->fd, POLLIN, 0};
        // An interrupted poll, or one woken by an event the filter does not name, goes round again
        // with the time left: 1000 ms woken after 300 polls for 700 more.
        if (::poll(&ready, 1, timeout) < 0 && errno != EINTR) {
            posix::setLastErrorFromErrno(errno);
            result = WAIT_FAILED;
            break;
        }
    }
    pthread_mutex_unlock(&watch->lock);
    return result;
}

}  // namespace win32
}  // namespace quorin
