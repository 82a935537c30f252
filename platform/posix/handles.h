// The kernel-object handles of the POSIX layer: files (files.cpp), file mappings (file_mapping.cpp)
// and change notifications (change_notification.cpp) share one table, so that CloseHandle closes
// any of them and a handle of one kind is never taken for another. A handle value is a small
// multiple of four, as on Windows; values are reused after CloseHandle.
#pragma once

#include <sys/types.h>

#include "quorin/platform/win32.h"

namespace quorin {
namespace posix {

enum class HandleKind : unsigned char { Free, File, Mapping, ChangeNotification };

// Rights a file handle was opened with, and the rights its share mode leaves to others.
const unsigned RightRead = 1;
const unsigned RightWrite = 2;
const unsigned RightDelete = 4;

struct HandleObject {
    HandleKind kind;
    int fd;                 // owned: closed by CloseHandle
    unsigned rights;        // File: RightRead | RightWrite | RightDelete; Mapping: RightRead
    unsigned sharedRights;  // File: what other opens may ask for (FILE_SHARE_* as Right*)
    bool regular;           // File: a regular file (pipes and devices read what is there)
    dev_t device;           // File and Mapping: the identity of the file for share checks
    ino_t inode;
    unsigned long long size;  // Mapping: its length in bytes
    void* extra;            // ChangeNotification: its watch state, freed by CloseHandle
};

// Adds `object` to the table. For a File, the share modes of the handles open on the same file
// are checked first, under the same lock: on a conflict nothing is added and the result is
// INVALID_HANDLE_VALUE with *error = ERROR_SHARING_VIOLATION. Other failures: ERROR_NOT_ENOUGH_MEMORY.
// The caller still owns the object's fd when the result is INVALID_HANDLE_VALUE.
HANDLE addHandle(const HandleObject& object, DWORD* error);

// Copies the object of `handle` into *object when it is of `kind`; false otherwise.
bool findHandle(HANDLE handle, HandleKind kind, HandleObject* object);

// Holds the table still: a share check that must stay true until a rename or unlink is done runs
// between these two, with openWithoutLocked, and calls nothing else of the table.
void lockHandles();
void unlockHandles();
// True when a File handle on the file (device, inode) is open whose share mode lacks `right`.
bool openWithoutLocked(dev_t device, ino_t inode, unsigned right);

// Frees the `extra` state of a ChangeNotification object (change_notification.cpp).
void releaseChangeNotification(void* extra);

}  // namespace posix
}  // namespace quorin
