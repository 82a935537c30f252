// The file functions: CreateFile with access, share mode and disposition, reading, writing, the file
// pointer and size, CloseHandle for every handle of the table, delete, move, directories, full path
// names, temporary names, the Windows directory and the program's file name. They behave as
// Windows does for what the library relies on: the last errors of the dispositions, sharing
// violations between handles of this process, ERROR_FILE_NOT_FOUND against ERROR_PATH_NOT_FOUND,
// a read-only attribute (no owner write permission) that refuses writing and deleting, and a move
// that never replaces its target. The fault seam can make opens, reads and writes fail.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/file_names.h"
#include "quorin/platform/posix/handles.h"
#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace posix {

namespace {

// Access rights beyond GENERIC_READ and GENERIC_WRITE that decide what a handle may do.
const DWORD GenericAll = 0x10000000;
// These specific rights count like the generic ones: openFile folds FileReadData into RightRead,
// and FileWriteData and FileAppendData both into RightWrite.
const DWORD FileReadData = 0x0001;
const DWORD FileWriteData = 0x0002;
const DWORD FileAppendData = 0x0004;
const DWORD DeleteAccess = 0x00010000;
// Without this flag openFile refuses a directory with ERROR_ACCESS_DENIED.
const DWORD FileFlagBackupSemantics = 0x02000000;

// Guards handleSlots, handleCapacity and the contents of the slots. It is a plain, non-recursive
// mutex, so code that holds it must not call addHandle, findHandle or CloseHandle, which take it
// themselves.
pthread_mutex_t handleLock = PTHREAD_MUTEX_INITIALIZER;
// The table grows by realloc and may move, so a pointer into it is good only while handleLock is
// held.
HandleObject* handleSlots = nullptr;
size_t handleCapacity = 0;

// Slot 0 becomes handle 4, slot 1 becomes 8, and so on. The + 1 keeps null from naming a slot, and
// the multiples of 4 keep all handles apart from INVALID_HANDLE_VALUE, whose bits are all ones.
HANDLE handleAt(size_t index) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>((index + 1) * 4));
}

// The slot of `handle`, or null (under handleLock).
HandleObject* slotOf(HANDLE handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    // Value 4 is the first slot and handleCapacity * 4 the last. Anything else, such as null or an
    // odd value, is rejected before the table is indexed.
    if (value == 0 || value % 4 != 0 || value / 4 > handleCapacity) return nullptr;
    HandleObject* slot = &handleSlots[value / 4 - 1];
    return slot->kind == HandleKind::Free ? nullptr : slot;
}

// Windows checks share modes only for opens that ask to read, write or delete.
bool sharingConflict(const HandleObject& open, unsigned rights, unsigned sharedRights) {
    // A handle opened for neither reading, writing nor deleting passes against all others, in both
    // directions.
    if (rights == 0 || open.rights == 0) return false;
    // The check runs both ways: the new open may use only what the old one shares, and must itself
    // share what the old one uses. Rights and share modes are compared bit for bit, so RightRead,
    // RightWrite and RightDelete must keep the values of the matching FILE_SHARE_ flags. For
    // example, an open reader that shares only reading blocks a new writer, whatever the writer
    // shares.
    return (rights & ~open.sharedRights) != 0 || (open.rights & ~sharedRights) != 0;
}

}  // namespace

// Checks the share modes and takes a slot under one hold of the lock, so two threads opening the
// same file can't both pass the check. On failure the table gains nothing, `error` is set, and the
// descriptor in `object` still belongs to the caller, who has to close it.
HANDLE addHandle(const HandleObject& object, DWORD* error) {
    pthread_mutex_lock(&handleLock);
    size_t free = handleCapacity;
    // The scan goes on after the first free slot is found, because a conflicting handle may sit in
    // any later slot.
    for (size_t i = 0; i < handleCapacity; ++i) {
        const HandleObject& slot = handleSlots[i];
        if (slot.kind == HandleKind::Free) {
            // handleCapacity stands for "none found yet", so this keeps the lowest free slot.
            if (free == handleCapacity) free = i;
        } else if (object.kind == HandleKind::File && slot.kind == HandleKind::File &&
                   slot.device == object.device && slot.inode == object.inode &&
                   sharingConflict(slot, object.rights, object.sharedRights)) {
            pthread_mutex_unlock(&handleLock);
            *error = ERROR_SHARING_VIOLATION;
            return INVALID_HANDLE_VALUE;
        }
    }
    if (free == handleCapacity) {
        // The table starts at 64 slots and doubles: 64, 128, 256. `free` still equals the old
        // capacity here, which is the index of the first new slot.
        size_t grown = handleCapacity ? handleCapacity * 2 : 64;
        HandleObject* larger =
            static_cast<HandleObject*>(::realloc(handleSlots, grown * sizeof(HandleObject)));
        // A failed realloc leaves the old block in place, so the existing handles go on working.
        if (!larger) {
            pthread_mutex_unlock(&handleLock);
            *error = ERROR_NOT_ENOUGH_MEMORY;
            return INVALID_HANDLE_VALUE;
        }
        // realloc doesn't clear the added memory. The new slots must be marked Free before the
        // capacity grows, or slotOf would take leftover bytes for open handles.
        for (size_t i = handleCapacity; i < grown; ++i) larger[i].kind = HandleKind::Free;
        handleSlots = larger;
        handleCapacity = grown;
    }
    handleSlots[free] = object;
    pthread_mutex_unlock(&handleLock);
    return handleAt(free);
}

// Gives the caller a copy of the slot, since the slot itself may move or be reused once the lock
// is released. The copy carries the same descriptor, not a duplicate, so callers must not close
// it. A handle of another kind counts as not found.
bool findHandle(HANDLE handle, HandleKind kind, HandleObject* object) {
    pthread_mutex_lock(&handleLock);
    HandleObject* slot = slotOf(handle);
    bool found = slot && slot->kind == kind;
    if (found) *object = *slot;
    pthread_mutex_unlock(&handleLock);
    return found;
}

// Lets deletePath and movePath keep the table still from their sharing check to the unlink or
// rename, so no handle can be added in between.
void lockHandles() {
    pthread_mutex_lock(&handleLock);
}

void unlockHandles() {
    pthread_mutex_unlock(&handleLock);
}

// Tells whether some open handle on this file withholds `right` from others. The caller must hold
// the lock. Files are matched by device and inode, so a handle opened through another hard link or
// spelling of the path counts too.
bool openWithoutLocked(dev_t device, ino_t inode, unsigned right) {
    for (size_t i = 0; i < handleCapacity; ++i) {
        const HandleObject& slot = handleSlots[i];
        if (slot.kind == HandleKind::File && slot.device == device && slot.inode == inode &&
            (slot.sharedRights & right) == 0) {
            return true;
        }
    }
    return false;
}

// ---- Names ------------------------------------------------------------------------------------------

bool pathFromWide(LPCWSTR name, char* out, size_t capacity) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The conversion takes its room as an int, so a larger capacity is capped instead of turning
    // negative.
    int room = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(capacity);
    // The length -1 converts up to and including the terminator, so even the shortest success
    // returns more than 0, and 0 means failure, such as a buffer that is too small.
    if (WideCharToMultiByte(CP_UTF8, 0, name, -1, out, room, nullptr, nullptr) <= 0) {
        if (capacity > 0) out[0] = 0;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

// Goes through UTF-16: first from the file API code page, then by pathFromWide to UTF-8. Null and
// empty names fail here with the same error as in pathFromWide.
bool pathFromAnsi(LPCSTR name, char* out, size_t capacity) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Windows converts 8-bit names into a buffer of MAX_PATH + 1 units.
    char16_t wide[MAX_PATH + 1];
    UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    // A name of exactly MAX_PATH bytes still passes; strnlen stops one byte later, which is enough
    // to know that it is too long.
    if (::strnlen(name, MAX_PATH + 1) > MAX_PATH ||
        MultiByteToWideChar(codePage, 0, name, -1, wide, MAX_PATH + 1) <= 0) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return pathFromWide(wide, out, capacity);
}

// Returns the length without the terminator, or -1 with `out` emptied. The last error is put back
// as it was, so a caller that treats -1 as a failure has to set its own.
int wideFromPath(const char* path, LPWSTR out, size_t capacity) {
    int room = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(capacity);
    DWORD saved = GetLastError();
    // With a size of 0 MultiByteToWideChar would report the room it needs instead of converting,
    // and that would look like success, so the case is kept away from it.
    int units = room > 0 ? MultiByteToWideChar(CP_UTF8, 0, path, -1, out, room) : 0;
    SetLastError(saved);
    if (units <= 0) {
        if (capacity > 0) out[0] = 0;
        return -1;
    }
    return units - 1;
}

int ansiFromPath(const char* path, LPSTR out, size_t capacity) {
    DWORD saved = GetLastError();
    size_t length = ::strlen(path);
    // One unit per byte is enough: UTF-8 sequences of one to three bytes give one UTF-16 unit, and
    // those of four bytes give two.
    char16_t* wide = static_cast<char16_t*>(::malloc((length + 1) * sizeof(char16_t)));
    int bytes = 0;
    // If the allocation or the first conversion fails, `bytes` stays 0 and the function ends in
    // the common failure path below.
    if (wide && wideFromPath(path, wide, length + 1) >= 0) {
        int room = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(capacity);
        UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
        bytes = room > 0 ? WideCharToMultiByte(codePage, 0, wide, -1, out, room, nullptr, nullptr) : 0;
    }
    ::free(wide);
    SetLastError(saved);
    if (bytes <= 0) {
        if (capacity > 0) out[0] = 0;
        return -1;
    }
    return bytes - 1;
}

// ENOENT doesn't say whether the file or its directory is missing, so the parent is looked up. For
// "/a/b.txt" the result is ERROR_FILE_NOT_FOUND when /a is a directory and ERROR_PATH_NOT_FOUND
// when it isn't. The stat may change errno, so callers pass the value in.
DWORD fileErrorFromErrno(int error, const char* path) {
    if (error != ENOENT) return win32ErrorFromErrno(error);
    const char* slash = ::strrchr(path, '/');
    // With no slash, or only the leading one, the parent is the working directory or the root, and
    // there is nothing to look up.
    if (!slash || slash == path) return ERROR_FILE_NOT_FOUND;
    size_t length = static_cast<size_t>(slash - path);
    char* directory = static_cast<char*>(::malloc(length + 1));
    if (!directory) return ERROR_FILE_NOT_FOUND;
    ::memcpy(directory, path, length);
    directory[length] = 0;
    struct stat info;
    bool directoryThere = ::stat(directory, &info) == 0 && S_ISDIR(info.st_mode);
    ::free(directory);
    return directoryThere ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

namespace {

// The full path of `path` in `out`, made absolute against the working directory, with empty and
// "." components dropped and ".." taking back the one before (never above the root). It ends in
// '/' only when `path` does, or when it is the root. False with the last error set.
bool fullPath(const char* path, char* out, size_t capacity) {
    // out[0..used) holds the path so far without a trailing '/', and it is not terminated until
    // the end. An empty result (used == 0) stands for the root.
    size_t used = 0;
    if (path[0] != '/') {
        if (!::getcwd(out, capacity)) {
            SetLastError(errno == ERANGE ? ERROR_FILENAME_EXCED_RANGE : win32ErrorFromErrno(errno));
            return false;
        }
        used = ::strlen(out);
        if (used == 1) used = 0;  // the root: its '/' comes back below
    }
    // Takes one component per round. "/a/./b/../c" grows as "/a", "/a", "/a/b", "/a", "/a/c". This
    // works on the text alone: symbolic links are not followed and nothing has to exist.
    const char* p = path;
    while (*p) {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end && *end != '/') ++end;
        size_t length = static_cast<size_t>(end - p);
        // A length of 0 comes up when the path ends in '/', since the separators were skipped and
        // no name followed.
        if (length == 0 || (length == 1 && p[0] == '.')) {
            // nothing to add
        } else if (length == 2 && p[0] == '.' && p[1] == '.') {
            while (used > 0 && out[used - 1] != '/') --used;
            // The loop stops just behind the last '/', and this drops the '/' itself: "/a/b"
            // shrinks to "/a/" and then to "/a". At the root both steps do nothing.
            if (used > 0) --used;
        } else {
            // Room for the '/', the component and the terminator.
            if (used + 1 + length + 1 > capacity) {
                SetLastError(ERROR_FILENAME_EXCED_RANGE);
                return false;
            }
            out[used++] = '/';
            ::memcpy(out + used, p, length);
            used += length;
        }
        p = end;
    }
    size_t length = ::strlen(path);
    bool endsInSeparator = length > 0 && path[length - 1] == '/';
    // A path that collapsed to nothing, such as "/a/..", becomes "/". Otherwise the '/' is added
    // back only if the input ended in one.
    if (used == 0 || endsInSeparator) {
        if (used + 2 > capacity) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        out[used++] = '/';
    }
    out[used] = 0;
    return true;
}

// The Windows directory: $QUORIN_WINDIR, else $XDG_CONFIG_HOME/quorin, else ~/.config/quorin.
bool windowsDirectory(char* out, size_t capacity) {
    const char* configured = ::getenv("QUORIN_WINDIR");
    int written;
    // A variable that is set but empty counts as not set, here and for the two below.
    if (configured && *configured) {
        written = ::snprintf(out, capacity, "%s", configured);
    } else if (const char* config = ::getenv("XDG_CONFIG_HOME"); config && *config) {
        written = ::snprintf(out, capacity, "%s/quorin", config);
    } else {
        const char* home = ::getenv("HOME");
        if (!home || !*home) {
            // Without HOME, the home directory comes from the user database entry of the real user
            // id.
            struct passwd* user = ::getpwuid(::getuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || !*home) {
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
            return false;
        }
        written = ::snprintf(out, capacity, "%s/.config/quorin", home);
    }
    // snprintf returns the length the full text would have had, so a value of `capacity` or more
    // means that it was cut.
    if (written < 0 || static_cast<size_t>(written) >= capacity) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

// Copies a result for the functions that answer a small buffer with the size it needs.
template <typename Unit>
DWORD giveOrAskForRoom(const Unit* text, int length, Unit* buffer, DWORD size) {
    // Text of length 5 needs a size of 6. With size 5 the result is 6 and nothing is copied; with
    // size 6 the result is 5. A caller can thus tell success by a result smaller than the size it
    // passed.
    if (static_cast<DWORD>(length) + 1 > size) return static_cast<DWORD>(length) + 1;
    ::memcpy(buffer, text, (static_cast<size_t>(length) + 1) * sizeof(Unit));
    return static_cast<DWORD>(length);
}

// ---- Opening ----------------------------------------------------------------------------------------

HANDLE failOpen(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// A new file takes the permission bits of `templateFile` (and its owner where that is allowed),
// as Windows gives it the template's attributes; a template that may not be read gives nothing.
void takeTemplate(int fd, HANDLE templateFile) {
    HandleObject pattern;
    // An unusable template is passed over in silence, and the new file keeps the permissions it
    // was created with.
    if (!templateFile || !findHandle(templateFile, HandleKind::File, &pattern) || !(pattern.rights & RightRead)) return;
    struct stat info;
    if (::fstat(pattern.fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    // The owner goes first and the mode after it, because changing the owner can clear the
    // set-user-ID and set-group-ID bits that fchmod is to set.
    if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
        int ignored = ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);  // at least the group, where allowed
        (void)ignored;
    }
    ::fchmod(fd, info.st_mode & 07777);
}

// Opens or creates the file, checks it, enters it in the handle table and only then empties it if
// asked. From the open until addHandle succeeds the descriptor belongs to this function, so the
// failure paths close it; afterwards it belongs to the table.
HANDLE openFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                HANDLE templateFile) {
    DWORD error = ERROR_SUCCESS;
    if (takeFault(FaultPoint::FileOpen, &error)) return failOpen(error);
    // The range check relies on the dispositions being consecutive values from CREATE_NEW to
    // TRUNCATE_EXISTING.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        return failOpen(ERROR_INVALID_PARAMETER);
    }
    unsigned rights = 0;
    if (access & (GENERIC_READ | GenericAll | FileReadData)) rights |= RightRead;
    if (access & (GENERIC_WRITE | GenericAll | FileWriteData | FileAppendData)) rights |= RightWrite;
    if (access & (GenericAll | DeleteAccess)) rights |= RightDelete;
    if (disposition == TRUNCATE_EXISTING && !(rights & RightWrite)) {
        return failOpen(ERROR_INVALID_PARAMETER);
    }
    // A handle with no rights, or only the right to delete, still needs a descriptor and gets a
    // read-only one. That is why ReadFile checks the recorded rights and doesn't leave the refusal
    // to the kernel.
    int mode = (rights & RightWrite) ? ((rights & RightRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
    // Opening never waits: a FIFO without a writer (or, for writing, without a reader) would hold
    // open() for ever. Reads and writes of what is not a regular file wait as usual (below).
    mode |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // The other two, OPEN_EXISTING and TRUNCATE_EXISTING, fail if the file is missing.
    bool creates = disposition == CREATE_NEW || disposition == CREATE_ALWAYS ||
                   disposition == OPEN_ALWAYS;
    // The mode, less the umask, applies to later opens. The descriptor that creates a 0444 file
    // can still write to it, so a new read-only file can be filled through this handle.
    mode_t permissions = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    // Open what is there, else create it exclusively; a file that appears or goes in between is
    // taken again, a bounded number of times.
    int fd = -1;
    // Becomes true when the file was there before this call. The read-only check, the template,
    // the emptying and the last error on success all depend on it.
    bool existed = false;
    // With OPEN_ALWAYS, for example, a round tries the plain open; on ENOENT it tries to create;
    // and if another process created the file in between, EEXIST leads to the next round, which
    // opens it.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        if (disposition != CREATE_NEW) {
            fd = ::open(path, mode);
            if (fd >= 0) {
                existed = true;
                break;
            }
            // A caller that asks for no rights may do so on a file it can't read. O_PATH needs no
            // permission on the file itself, and its descriptor still serves fstat, which
            // GetFileSize and GetFileType use.
            if (errno == EACCES && rights == 0) {
                fd = ::open(path, O_PATH | O_CLOEXEC);
                if (fd >= 0) {
                    existed = true;
                    break;
                }
            }
            if (errno != ENOENT || !creates) return failOpen(fileErrorFromErrno(errno, path));
        }
        // O_EXCL makes success proof that this call created the file, so `existed` can stay false.
        fd = ::open(path, mode | O_CREAT | O_EXCL, permissions);
        if (fd >= 0) break;
        if (errno != EEXIST) return failOpen(fileErrorFromErrno(errno, path));
        if (disposition == CREATE_NEW) return failOpen(ERROR_FILE_EXISTS);
    }
    // A file that keeps appearing and going is in use by someone else: callers may try again.
    if (fd < 0) return failOpen(ERROR_SHARING_VIOLATION);

    struct stat info;
    // Asks about the descriptor, not the path, so the answer is about the file that was opened
    // even if the name has since been given to another.
    if (::fstat(fd, &info) != 0) {
        error = win32ErrorFromErrno(errno);
        ::close(fd);
        return failOpen(error);
    }
    if (S_ISDIR(info.st_mode) && !(flags & FileFlagBackupSemantics)) error = ERROR_ACCESS_DENIED;
    if (error == ERROR_SUCCESS && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        int status = ::fcntl(fd, F_GETFL);
        // Takes back the O_NONBLOCK of the open, so that reads and writes wait. An O_PATH
        // descriptor is left out because F_SETFL doesn't work on it.
        if (status != -1 && !(status & O_PATH)) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    // The owner's write bit is tested here because the kernel wouldn't refuse in each case: a
    // privileged user passes its check, and a handle only for deleting was opened read-only. A
    // file just created is exempt, so it can be written once.
    if (existed && S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR) &&
        (rights & (RightWrite | RightDelete))) {
        error = ERROR_ACCESS_DENIED;  // the read-only attribute
    }
    if (error != ERROR_SUCCESS) {
        ::close(fd);
        return failOpen(error);
    }
    if (!existed && S_ISREG(info.st_mode)) takeTemplate(fd, templateFile);

    HandleObject object = {};
    object.kind = HandleKind::File;
    object.fd = fd;
    object.rights = rights;
    object.sharedRights = share & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    // Remembered because ReadFile and FlushFileBuffers treat pipes and devices differently from
    // regular files.
    object.regular = S_ISREG(info.st_mode);
    // Device and inode identify the file for the sharing checks, whatever name it was opened by.
    object.device = info.st_dev;
    object.inode = info.st_ino;
    // The sharing check in addHandle has to come before the file is emptied; otherwise an open
    // that ends in a sharing violation would already have destroyed the contents.
    HANDLE handle = addHandle(object, &error);
    if (handle == INVALID_HANDLE_VALUE) {
        ::close(fd);
        return failOpen(error);
    }
    // CREATE_ALWAYS empties the file even for a handle that may only read it.
    if (existed && object.regular &&
        (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) &&
        ((rights & RightWrite) ? ::ftruncate(fd, 0) : ::truncate(path, 0)) != 0) {
        error = win32ErrorFromErrno(errno);
        // Closes the descriptor and frees the slot as well. The error was taken from errno before
        // this, and failOpen sets it afterwards, so the closing can't replace it.
        CloseHandle(handle);
        return failOpen(error);
    }
    bool reportExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    // The last error is set on success too. OPEN_ALWAYS on an existing file returns a valid handle
    // together with ERROR_ALREADY_EXISTS, which is how a caller learns that the file was not new.
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// ---- Delete, move, directories ---------------------------------------------------------------------

BOOL finish(DWORD error) {
    // On success the last error is left as it was. The FALSE also serves as the result 0 in
    // functions that return a count or number.
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// The checks and the unlink run under the handle lock, so no handle of this process can be added
// between them. The tests are ordered: a directory or read-only file gives ERROR_ACCESS_DENIED
// even if it is also open.
BOOL deletePath(const char* path) {
    lockHandles();
    struct stat info;
    DWORD error = ERROR_SUCCESS;
    // lstat looks at a symbolic link itself, which is also what unlink removes, and not at its
    // target.
    if (::lstat(path, &info) != 0) {
        error = fileErrorFromErrno(errno, path);
    } else if (S_ISDIR(info.st_mode)) {
        error = ERROR_ACCESS_DENIED;
    } else if (S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR)) {
        error = ERROR_ACCESS_DENIED;  // the read-only attribute
    } else if (openWithoutLocked(info.st_dev, info.st_ino, RightDelete)) {
        error = ERROR_SHARING_VIOLATION;
    } else if (::unlink(path) != 0) {
        error = fileErrorFromErrno(errno, path);
    }
    unlockHandles();
    return finish(error);
}

// Like deletePath, holds the handle lock from the sharing check to the rename. Directories may be
// moved as well.
BOOL movePath(const char* from, const char* to) {
    lockHandles();
    struct stat info;
    DWORD error = ERROR_SUCCESS;
    if (::lstat(from, &info) != 0) {
        error = fileErrorFromErrno(errno, from);
    } else if (openWithoutLocked(info.st_dev, info.st_ino, RightDelete)) {
        error = ERROR_SHARING_VIOLATION;
    } else if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
        // Saved at once, since the calls below change errno.
        int failure = errno;
        // EINVAL also comes from moving a directory beneath itself; the plain rename then fails
        // with it again, and the error is reported after all.
        if (failure == EINVAL || failure == ENOSYS) {
            // A file system without the no-replace rename: check, then rename.
            struct stat existing;
            // lstat makes even a dangling symbolic link count as an existing target, which rename
            // would otherwise replace.
            if (::lstat(to, &existing) == 0) failure = EEXIST;
            else failure = ::rename(from, to) == 0 ? 0 : errno;
        }
        // The source was found above, so a remaining ENOENT is judged by the target path: a
        // missing target directory gives ERROR_PATH_NOT_FOUND.
        if (failure == EEXIST) error = ERROR_ALREADY_EXISTS;
        else if (failure != 0) error = fileErrorFromErrno(failure, to);
    }
    unlockHandles();
    return finish(error);
}

BOOL makeDirectory(const char* path) {
    if (::mkdir(path, 0777) == 0) return TRUE;
    int failure = errno;
    // Here ENOENT means that the parent is missing, so it maps straight to ERROR_PATH_NOT_FOUND
    // without the lookup of fileErrorFromErrno.
    return finish(failure == EEXIST ? ERROR_ALREADY_EXISTS
                                    : (failure == ENOENT ? ERROR_PATH_NOT_FOUND
                                                         : win32ErrorFromErrno(failure)));
}

// ---- Temporary names -------------------------------------------------------------------------------

// Makes directory + '/' + prefix + hex(unique) + ".tmp" in `out`; false when it does not fit.
bool temporaryName(const char* directory, const char* prefix, unsigned unique, char* out,
                   size_t capacity) {
    size_t length = ::strlen(directory);
    // "/tmp" and "/tmp/" both give "/tmp/abc1f.tmp" for the prefix "abc" and the number 0x1F.
    const char* separator = (length > 0 && directory[length - 1] == '/') ? "" : "/";
    int written = ::snprintf(out, capacity, "%s%s%s%x.tmp", directory, separator, prefix, unique);
    return written >= 0 && static_cast<size_t>(written) < capacity;
}

// The UTF-8 form of the first three units of `prefix` (what Windows takes of it).
void temporaryPrefix(LPCWSTR prefix, char* out, size_t capacity) {
    char16_t units[4] = {0, 0, 0, 0};
    // At most three units are copied, so the fourth stays 0 and ends the string. In UTF-8 they
    // take up to 9 bytes and a terminator.
    for (int i = 0; prefix && i < 3 && prefix[i]; ++i) units[i] = prefix[i];
    // pathFromWide refuses an empty name, but an empty or null prefix is no failure here: the file
    // name then starts with the number.
    if (!pathFromWide(units, out, capacity)) out[0] = 0;
}

// Returns the unique number used, 0 with the last error set on failure; `name` receives the path.
UINT makeTemporaryFile(const char* directory, const char* prefix, UINT unique, char* name,
                       size_t capacity) {
    // With a number given, the name is only built: no file is created and none is looked for. The
    // low 16 bits are used, so 0x12345 gives 0x2345.
    if (unique != 0) {
        if (!temporaryName(directory, prefix, unique & 0xFFFF, name, capacity)) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        return unique & 0xFFFF;
    }
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Time in microseconds plus the process id spreads the starting points, so that callers rarely
    // try the same numbers first.
    unsigned start = static_cast<unsigned>(now.tv_nsec / 1000 + ::getpid()) & 0xFFFF;
    for (unsigned i = 0; i < 0xFFFF; ++i) {
        // The 0xFFFF rounds visit each number from 1 to 0xFFFF once, wherever they start: a start
        // of 0xFFFE gives 0xFFFF, then 1, then 2. Zero is left out because it is the failure
        // result.
        unsigned number = (start + i) % 0xFFFF + 1;  // 1 to 0xFFFF
        if (!temporaryName(directory, prefix, number, name, capacity)) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        // Creating the empty file reserves the name. With O_EXCL two processes can't both get the
        // same one; the loser sees EEXIST and tries the next number.
        int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return number;
        }
        if (errno != EEXIST) {
            // ENOENT and ENOTDIR here point at the directory, since the file itself was to be
            // created.
            SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_DIRECTORY
                                                             : fileErrorFromErrno(errno, name));
            return 0;
        }
    }
    // Reached when all 65535 names are taken.
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

// The program's own file; the library is linked into it on POSIX.
bool moduleFile(HMODULE module, char* out, size_t capacity) {
    // Null and the handle of the program itself both mean the executable; other modules are
    // unknown here.
    if (module && module != GetModuleHandleA(nullptr)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    // readlink doesn't terminate its result, so one byte is held back for the 0 written below.
    ssize_t length = ::readlink("/proc/self/exe", out, capacity - 1);
    if (length <= 0) {
        SetLastError(length < 0 ? win32ErrorFromErrno(errno) : ERROR_FILE_NOT_FOUND);
        return false;
    }
    out[length] = 0;
    return true;
}

// Copies a module file name as GetModuleFileName does: cut to size - 1 units and terminated, with
// the result `size` and ERROR_INSUFFICIENT_BUFFER, when it does not fit.
template <typename Unit>
DWORD giveModuleName(const Unit* name, int length, Unit* buffer, DWORD size) {
    // Has to come first: with a size of 0 there is no room even for the terminator, and size - 1
    // would wrap around.
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A name of length 10 fits from size 11. With size 10 the buffer gets the first 9 units and a
    // terminator, and the result is 10, equal to the size.
    if (static_cast<DWORD>(length) < size) {
        ::memcpy(buffer, name, (static_cast<size_t>(length) + 1) * sizeof(Unit));
        return static_cast<DWORD>(length);
    }
    ::memcpy(buffer, name, (size - 1) * sizeof(Unit));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

}  // namespace
}  // namespace posix

namespace win32 {

using posix::HandleKind;
using posix::HandleObject;
using posix::MaxPathBytes;

// The security attributes are ignored. If the name can't be converted, pathFromWide has already
// set the last error.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
    char path[MaxPathBytes];
    if (!posix::pathFromWide(name, path, sizeof path)) return INVALID_HANDLE_VALUE;
    return posix::openFile(path, access, share, disposition, flagsAndAttributes, templateFile);
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
    char path[MaxPathBytes];
    if (!posix::pathFromAnsi(name, path, sizeof path)) return INVALID_HANDLE_VALUE;
    return posix::openFile(path, access, share, disposition, flagsAndAttributes, templateFile);
}

// Reads from a regular file until `size` bytes are there or the file ends; from a pipe or device
// it takes what one read gives. The last parameter is ignored, so the call is synchronous.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, DWORD* read, LPVOID) {
    // Cleared first, so that the early failures below report 0 bytes.
    if (read) *read = 0;
    HandleObject object;
    if (!posix::findHandle(file, HandleKind::File, &object)) return posix::finish(ERROR_INVALID_HANDLE);
    if (!(object.rights & posix::RightRead)) return posix::finish(ERROR_ACCESS_DENIED);
    DWORD error = ERROR_SUCCESS;
    if (posix::takeFault(posix::FaultPoint::FileRead, &error)) return posix::finish(error);
    char* bytes = static_cast<char*>(buffer);
    DWORD total = 0;
    while (total < size) {
        ssize_t count = ::read(object.fd, bytes + total, size - total);
        if (count < 0) {
            if (errno == EINTR) continue;
            // A failure after some data still reports the bytes already read, for which the file
            // pointer has moved on.
            if (read) *read = total;
            return posix::finish(posix::win32ErrorFromErrno(errno));
        }
        if (count == 0) {
            // A pipe whose writer has gone reports it, as Windows does; a file is at its end.
            if (!object.regular && total == 0 && size > 0) return posix::finish(ERROR_BROKEN_PIPE);
            // The end of the file is a success with fewer bytes than asked for, or with 0.
            break;
        }
        total += static_cast<DWORD>(count);
        if (!object.regular) break;  // a pipe or device gives what it has
    }
    if (read) *read = total;
    return TRUE;
}

// Unlike ReadFile, this goes on until all bytes are written, for pipes and devices too. If it
// fails midway, `written` tells how much went out.
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, DWORD* written, LPVOID) {
    if (written) *written = 0;
    HandleObject object;
    if (!posix::findHandle(file, HandleKind::File, &object)) return posix::finish(ERROR_INVALID_HANDLE);
    if (!(object.rights & posix::RightWrite)) return posix::finish(ERROR_ACCESS_DENIED);
    DWORD error = ERROR_SUCCESS;
    if (posix::takeFault(posix::FaultPoint::FileWrite, &error)) return posix::finish(error);
    const char* bytes = static_cast<const char*>(data);
    DWORD total = 0;
    while (total < size) {
        ssize_t count = ::write(object.fd, bytes + total, size - total);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (written) *written = total;
            return posix::finish(posix::win32ErrorFromErrno(errno));
        }
        total += static_cast<DWORD>(count);
    }
    if (written) *written = total;
    return TRUE;
}

DWORD GetFileType(HANDLE file) {
    HandleObject object;
    struct stat info;
    if (!posix::findHandle(file, HandleKind::File, &object) || ::fstat(object.fd, &info) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    // Cleared so that a caller who checks the last error after the call doesn't find an old one.
    SetLastError(ERROR_SUCCESS);
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return FILE_TYPE_DISK;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_CHAR;
}

BOOL FlushFileBuffers(HANDLE file) {
    HandleObject object;
    if (!posix::findHandle(file, HandleKind::File, &object)) return posix::finish(ERROR_INVALID_HANDLE);
    if (!(object.rights & posix::RightWrite)) return posix::finish(ERROR_ACCESS_DENIED);
    DWORD error = ERROR_SUCCESS;
    if (posix::takeFault(posix::FaultPoint::FileFlush, &error)) return posix::finish(error);
    // The `continue` below runs this condition again, so an interrupted fsync is repeated.
    while (::fsync(object.fd) != 0) {
        if (errno == EINTR) continue;
        // A FIFO or a device has nothing of its own to flush.
        if (!object.regular && (errno == EINVAL || errno == EROFS)) return TRUE;
        return posix::finish(posix::win32ErrorFromErrno(errno));
    }
    return TRUE;
}

// Computes and checks the target before moving, so a refused seek leaves the file pointer where it
// was. The result is the low half of the new position; the high half goes to `distanceHigh` if
// given.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    HandleObject object;
    if (!posix::findHandle(file, HandleKind::File, &object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    DWORD fault = 0;
    if (posix::takeFault(posix::FaultPoint::FileSeek, &fault)) {
        SetLastError(fault);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high half the two form one signed 64-bit number and the low half counts as unsigned:
    // high -1 and low 0xFFFFFFF6 make -10. Without it, `distance` is itself signed, so -10 also
    // works alone.
    int64_t offset = distanceHigh
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                static_cast<uint32_t>(distance))
                         : static_cast<int64_t>(distance);
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        base = ::lseek(object.fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat info;
        // The size comes from fstat, since lseek to the end would move the pointer before the
        // target is checked.
        base = ::fstat(object.fd, &info) == 0 ? info.st_size : -1;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // errno is still the one from the lseek or fstat that gave -1.
    if (base < 0) {
        posix::setLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target = base + offset;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (!distanceHigh && target > 0xFFFFFFFFLL) {
        SetLastError(ERROR_INVALID_PARAMETER);  // the position would not fit the result
        return INVALID_SET_FILE_POINTER;
    }
    // The target may lie past the end. The file doesn't grow by this, but by a later write or
    // SetEndOfFile.
    if (::lseek(object.fd, target, SEEK_SET) < 0) {
        posix::setLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
    DWORD low = static_cast<DWORD>(static_cast<uint64_t>(target) & 0xFFFFFFFFU);
    // A position such as 0x1FFFFFFFF has the same low half as the failure value, so the cleared
    // last error marks it as a success.
    if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
    return low;
}

BOOL SetEndOfFile(HANDLE file) {
    HandleObject object;
    if (!posix::findHandle(file, HandleKind::File, &object)) return posix::finish(ERROR_INVALID_HANDLE);
    if (!(object.rights & posix::RightWrite)) return posix::finish(ERROR_ACCESS_DENIED);
    // The current file pointer becomes the size: the file is cut there, or extended with zero
    // bytes if the pointer lies past its end.
    off_t position = ::lseek(object.fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(object.fd, position) != 0) {
        return posix::finish(posix::win32ErrorFromErrno(errno));
    }
    return TRUE;
}

// Needs no access right, since fstat also works on a handle opened without any. Without `sizeHigh`
// the caller gets the low 32 bits alone.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
    HandleObject object;
    struct stat info;
    if (!posix::findHandle(file, HandleKind::File, &object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    if (::fstat(object.fd, &info) != 0) {
        posix::setLastErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(info.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    DWORD low = static_cast<DWORD>(size & 0xFFFFFFFFU);
    // As in SetFilePointer, the last error tells a size with this low half from a failure.
    if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
    return low;
}

// Frees the slot under the lock and releases the resources after it, from a copy. A second close
// of the same handle finds the slot Free and fails with ERROR_INVALID_HANDLE, unless a newer
// handle has taken the slot and thus the same value.
BOOL CloseHandle(HANDLE object) {
    // All ones is also the pseudo handle of the current process, whose closing does nothing.
    if (object == INVALID_HANDLE_VALUE) return TRUE;
    pthread_mutex_lock(&posix::handleLock);
    HandleObject* slot = posix::slotOf(object);
    HandleObject closing = {};
    if (slot) {
        closing = *slot;
        slot->kind = HandleKind::Free;
    }
    pthread_mutex_unlock(&posix::handleLock);
    // Only the null test of `slot` is allowed here: with the lock released, the table may have
    // moved or the slot been reused.
    if (!slot) return posix::finish(ERROR_INVALID_HANDLE);
    ::close(closing.fd);
    if (closing.kind == HandleKind::ChangeNotification) posix::releaseChangeNotification(closing.extra);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) {
    char path[MaxPathBytes];
    return posix::pathFromWide(name, path, sizeof path) ? posix::deletePath(path) : FALSE;
}

BOOL DeleteFileA(LPCSTR name) {
    char path[MaxPathBytes];
    return posix::pathFromAnsi(name, path, sizeof path) ? posix::deletePath(path) : FALSE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
    char source[MaxPathBytes], target[MaxPathBytes];
    if (!posix::pathFromWide(from, source, sizeof source) ||
        !posix::pathFromWide(to, target, sizeof target)) {
        return FALSE;
    }
    return posix::movePath(source, target);
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) {
    char source[MaxPathBytes], target[MaxPathBytes];
    if (!posix::pathFromAnsi(from, source, sizeof source) ||
        !posix::pathFromAnsi(to, target, sizeof target)) {
        return FALSE;
    }
    return posix::movePath(source, target);
}

BOOL CreateDirectoryW(LPCWSTR name, SECURITY_ATTRIBUTES*) {
    char path[MaxPathBytes];
    return posix::pathFromWide(name, path, sizeof path) ? posix::makeDirectory(path) : FALSE;
}

BOOL CreateDirectoryA(LPCSTR name, SECURITY_ATTRIBUTES*) {
    char path[MaxPathBytes];
    return posix::pathFromAnsi(name, path, sizeof path) ? posix::makeDirectory(path) : FALSE;
}

// Returns the length on success, the needed size with terminator if the buffer is too small, and 0
// on failure. The file need not exist.
DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    char path[MaxPathBytes], full[MaxPathBytes];
    if (!posix::pathFromWide(name, path, sizeof path) || !posix::fullPath(path, full, sizeof full)) {
        return 0;
    }
    char16_t wide[MaxPathBytes];
    int length = posix::wideFromPath(full, wide, MaxPathBytes);
    if (length < 0) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    DWORD result = posix::giveOrAskForRoom(wide, length, buffer, size);
    // The two results differ (length against length + 1), so equality means that the text was
    // copied. Otherwise `filePart` is left untouched, since it would point into an unfilled
    // buffer.
    if (result == static_cast<DWORD>(length) && filePart) {
        // For "/a/b.txt", of length 8, `last` stops at 3 and `filePart` points at "b.txt". A path
        // ending in '/' has no file part and gives null.
        int last = length;
        while (last > 0 && wide[last - 1] != u'/') --last;
        *filePart = last < length ? buffer + last : nullptr;
    }
    return result;
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
    char path[MaxPathBytes], full[MaxPathBytes];
    if (!posix::pathFromAnsi(name, path, sizeof path) || !posix::fullPath(path, full, sizeof full)) {
        return 0;
    }
    char text[MaxPathBytes];
    int length = posix::ansiFromPath(full, text, sizeof text);
    if (length < 0) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    // `size` and the result count bytes of the code page here, not characters.
    DWORD result = posix::giveOrAskForRoom(text, length, buffer, size);
    if (result == static_cast<DWORD>(length) && filePart) {
        const char* last = ::strrchr(buffer, '/');  // '/' is never the trail byte of a character
        *filePart = last && last[1] ? buffer + (last + 1 - buffer) : nullptr;
    }
    return result;
}

UINT GetTempFileNameW(LPCWSTR directory, LPCWSTR prefix, UINT unique, LPWSTR buffer) {
    char path[MaxPathBytes], start[16], name[MaxPathBytes];
    if (!buffer) return posix::finish(ERROR_INVALID_PARAMETER);
    if (!posix::pathFromWide(directory, path, sizeof path)) return 0;
    posix::temporaryPrefix(prefix, start, sizeof start);
    UINT used = posix::makeTemporaryFile(path, start, unique, name, sizeof name);
    if (used == 0) return 0;
    // No size is passed in, so the caller's buffer must hold MAX_PATH units.
    if (posix::wideFromPath(name, buffer, MAX_PATH) < 0) {
        // The file is removed only if it was created here; with a number given by the caller none
        // was made.
        if (unique == 0) ::unlink(name);
        return posix::finish(ERROR_BUFFER_OVERFLOW);
    }
    return used;
}

UINT GetTempFileNameA(LPCSTR directory, LPCSTR prefix, UINT unique, LPSTR buffer) {
    char path[MaxPathBytes], start[16], name[MaxPathBytes];
    if (!buffer) return posix::finish(ERROR_INVALID_PARAMETER);
    if (!posix::pathFromAnsi(directory, path, sizeof path)) return 0;
    char16_t widePrefix[4] = {0, 0, 0, 0};
    if (prefix && *prefix) {
        char16_t converted[MAX_PATH];
        UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
        // Converted before it is cut, so that three units are kept and not three bytes, which
        // could split a double-byte character. The explicit length leaves out the terminator; the
        // zeros of widePrefix supply it.
        int count = MultiByteToWideChar(codePage, 0, prefix, static_cast<int>(::strnlen(prefix, MAX_PATH - 1)),
                                        converted, MAX_PATH);
        for (int i = 0; i < count && i < 3; ++i) widePrefix[i] = converted[i];
    }
    posix::temporaryPrefix(widePrefix, start, sizeof start);
    UINT used = posix::makeTemporaryFile(path, start, unique, name, sizeof name);
    if (used == 0) return 0;
    if (posix::ansiFromPath(name, buffer, MAX_PATH) < 0) {
        if (unique == 0) ::unlink(name);
        return posix::finish(ERROR_BUFFER_OVERFLOW);
    }
    return used;
}

// Only names the directory; it is neither created nor looked for. A buffer that is too small gives
// the needed size, as in GetFullPathNameW.
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    char path[MaxPathBytes];
    char16_t wide[MaxPathBytes];
    if (!posix::windowsDirectory(path, sizeof path)) return 0;
    int length = posix::wideFromPath(path, wide, MaxPathBytes);
    if (length < 0) return posix::finish(ERROR_FILENAME_EXCED_RANGE);
    return posix::giveOrAskForRoom(wide, length, buffer, size);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    char path[MaxPathBytes], text[MaxPathBytes];
    if (!posix::windowsDirectory(path, sizeof path)) return 0;
    int length = posix::ansiFromPath(path, text, sizeof text);
    if (length < 0) return posix::finish(ERROR_FILENAME_EXCED_RANGE);
    return posix::giveOrAskForRoom(text, length, buffer, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    char path[MaxPathBytes];
    char16_t wide[MaxPathBytes];
    if (!posix::moduleFile(module, path, sizeof path)) return 0;
    int length = posix::wideFromPath(path, wide, MaxPathBytes);
    if (length < 0) return posix::finish(ERROR_FILENAME_EXCED_RANGE);
    // Unlike the directory functions, this cuts a name that is too long instead of asking for
    // room.
    return posix::giveModuleName(wide, length, buffer, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    char path[MaxPathBytes], text[MaxPathBytes];
    if (!posix::moduleFile(module, path, sizeof path)) return 0;
    int length = posix::ansiFromPath(path, text, sizeof text);
    if (length < 0) return posix::finish(ERROR_FILENAME_EXCED_RANGE);
    // The cut is made by bytes, so it may fall inside a multi-byte character.
    return posix::giveModuleName(text, length, buffer, size);
}

}  // namespace win32
}  // namespace quorin
