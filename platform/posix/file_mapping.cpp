// Read-only file mappings over mmap. A mapping holds a descriptor of its own, so it outlives the
// file handle it was made from, and a view outlives the mapping handle, as on Windows. Each view is
// remembered with its length for UnmapViewOfFile.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorin/platform/posix/handles.h"
#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace win32 {

namespace {

using posix::HandleKind;
using posix::HandleObject;

// View offsets must be multiples of this, as on Windows, which is stricter than the page alignment
// mmap asks for on systems with smaller pages.
const uint64_t AllocationGranularity = 65536;
const DWORD FileMapCopy = 0x01;
const DWORD FileMapWrite = 0x02;

// One record per live view, linked from `views` and guarded by viewLock. It exists because munmap
// needs a length and UnmapViewOfFile is given only an address.
struct View {
    View* next;
    void* address;
    size_t length;
};

pthread_mutex_t viewLock = PTHREAD_MUTEX_INITIALIZER;
View* views = nullptr;

// Every failure in this file that returns a handle or an address goes through here, so callers see
// null and not INVALID_HANDLE_VALUE.
template <typename Result>
Result fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD maxHigh,
                          DWORD maxLow, LPCSTR name) {
    if (name) return fail<HANDLE>(ERROR_NOT_SUPPORTED);  // named mappings are not offered
    // Only the low byte is compared, so higher flag bits in `protect` are accepted and ignored.
    if ((protect & 0xFF) != PAGE_READONLY) return fail<HANDLE>(ERROR_INVALID_PARAMETER);
    HandleObject source;
    if (!posix::findHandle(file, HandleKind::File, &source)) return fail<HANDLE>(ERROR_INVALID_HANDLE);
    if (!(source.rights & posix::RightRead)) return fail<HANDLE>(ERROR_ACCESS_DENIED);
    struct stat info;
    if (::fstat(source.fd, &info) != 0) return fail<HANDLE>(posix::win32ErrorFromErrno(errno));
    // Only a regular file has bytes to map; a FIFO or a device is not one.
    if (!S_ISREG(info.st_mode)) return fail<HANDLE>(ERROR_INVALID_HANDLE);
    // The two halves form one 64-bit size: maxHigh 1 with maxLow 0 is 4294967296 bytes. A total of
    // 0 stands for the whole file.
    uint64_t size = (static_cast<uint64_t>(maxHigh) << 32) | maxLow;
    uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    if (size == 0) size = fileSize;
    if (size == 0) return fail<HANDLE>(ERROR_FILE_INVALID);        // an empty file
    if (size > fileSize) return fail<HANDLE>(ERROR_NOT_ENOUGH_MEMORY);  // cannot grow read-only
    // The duplicate is close-on-exec, so a program started through exec does not inherit it. Until
    // addHandle succeeds it belongs to this function, which must close it on failure.
    int fd = ::fcntl(source.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail<HANDLE>(posix::win32ErrorFromErrno(errno));
    HandleObject mapping = {};
    mapping.kind = HandleKind::Mapping;
    mapping.fd = fd;
    mapping.rights = posix::RightRead;
    mapping.device = info.st_dev;
    mapping.inode = info.st_ino;
    // The size is fixed here; MapViewOfFile checks its ranges against it and does not look at the
    // file's length again.
    mapping.size = size;
    DWORD error = ERROR_SUCCESS;
    HANDLE handle = posix::addHandle(mapping, &error);
    if (handle == INVALID_HANDLE_VALUE) {
        ::close(fd);
        return fail<HANDLE>(error);
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

LPVOID MapViewOfFile(HANDLE mappingHandle, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes) {
    HandleObject mapping;
    if (!posix::findHandle(mappingHandle, HandleKind::Mapping, &mapping)) {
        return fail<LPVOID>(ERROR_INVALID_HANDLE);
    }
    // The write bit is refused even when combined with read, and so is a request with neither read
    // nor copy.
    if ((access & FileMapWrite) || !(access & (FILE_MAP_READ | FileMapCopy))) {
        return fail<LPVOID>(ERROR_ACCESS_DENIED);
    }
    uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    if (offset % AllocationGranularity != 0) return fail<LPVOID>(ERROR_MAPPED_ALIGNMENT);
    // Refusing an offset equal to the size keeps the subtractions below from wrapping and the
    // default length above zero.
    if (offset >= mapping.size) return fail<LPVOID>(ERROR_ACCESS_DENIED);
    uint64_t length = bytes ? bytes : mapping.size - offset;
    // Comparing with the remainder avoids the overflow that offset + length could have. For a size
    // of 100000 and offset 65536, a `bytes` of 0 maps 34464, and 40000 is refused.
    if (length > mapping.size - offset) return fail<LPVOID>(ERROR_ACCESS_DENIED);
    // Allocated before mmap, so running out of memory here leaves no mapping to undo.
    View* view = static_cast<View*>(::malloc(sizeof(View)));
    if (!view) return fail<LPVOID>(ERROR_NOT_ENOUGH_MEMORY);
    // Read wins when both bits are set: the view is then shared, and private only for copy access
    // alone.
    int flags = (access & FILE_MAP_READ) ? MAP_SHARED : MAP_PRIVATE;
    void* address = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, flags, mapping.fd,
                           static_cast<off_t>(offset));
    if (address == MAP_FAILED) {
        // Saved at once, since free may change errno.
        int failure = errno;
        ::free(view);
        return fail<LPVOID>(failure == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY
                                              : posix::win32ErrorFromErrno(failure));
    }
    view->address = address;
    view->length = static_cast<size_t>(length);
    pthread_mutex_lock(&viewLock);
    view->next = views;
    views = view;
    pthread_mutex_unlock(&viewLock);
    return address;
}

// Matches only the exact address MapViewOfFile returned; a pointer into the middle of a view fails
// with ERROR_INVALID_ADDRESS.
BOOL UnmapViewOfFile(LPCVOID address) {
    View* found = nullptr;
    pthread_mutex_lock(&viewLock);
    // `link` points at the pointer that leads to the current record, so the head of the list is
    // unlinked like any other.
    for (View** link = &views; *link; link = &(*link)->next) {
        if ((*link)->address == address) {
            found = *link;
            *link = found->next;
            break;
        }
    }
    // The record leaves the list before munmap runs. Of two threads unmapping one address only one
    // finds it, and when the system reuses the address no stale record can match.
    pthread_mutex_unlock(&viewLock);
    if (!found) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    ::munmap(found->address, found->length);
    ::free(found);
    return TRUE;
}

}  // namespace win32
}  // namespace quorin
