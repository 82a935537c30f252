// The thread's last-error value and the one errno mapping that every POSIX service uses.
// WinSock's WSAGetLastError reads the same per-thread value, as on Windows (winsock.cpp).
#include <errno.h>

#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace win32 {

namespace {
// Each thread starts at 0 and sees only its own value, so no lock is needed. Nothing here resets
// it on success: a FindNextFile that succeeds, for instance, leaves the old value in place, so it
// has meaning only after a call has reported failure.
thread_local DWORD threadLastError = 0;
}

DWORD GetLastError() {
    return threadLastError;
}

void SetLastError(DWORD error) {
    threadLastError = error;
}

}  // namespace win32

namespace posix {

namespace {
// Codes this layer produces that win32.h does not name.
const DWORD ERROR_NOT_SAME_DEVICE = 17;
const DWORD ERROR_GEN_FAILURE = 31;
const DWORD ERROR_BUSY = 170;
const DWORD ERROR_NOACCESS = 998;
const DWORD ERROR_IO_DEVICE = 1117;
const DWORD ERROR_TIMEOUT = 1460;
const DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;
}  // namespace

// Takes the errno value as an argument and touches neither errno nor the last error, so a caller
// can save errno first and run cleanup before translating it. Several errnos share one code, so
// the result cannot be turned back into an errno.
DWORD win32ErrorFromErrno(int error) {
    switch (error) {
    case 0: return ERROR_SUCCESS;
    // A missing name counts as a missing file here. Where the missing thing is a directory, the
    // caller has to choose the code itself, as listMatches in find.cpp does by turning ENOENT into
    // ERROR_PATH_NOT_FOUND before it gets here.
    case ENOENT: case ENXIO: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES: case EPERM: case EISDIR: case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // Opening a running executable for writing fails with ETXTBSY; Windows reports that case as a
    // sharing violation.
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOSYS: case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_BUSY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case EFAULT: return ERROR_NOACCESS;
    case EIO: return ERROR_IO_DEVICE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    // Errnos without a case, EINTR and EAGAIN among them, still give a nonzero code, so a failure
    // never reads as ERROR_SUCCESS.
    default: return ERROR_GEN_FAILURE;
    }
}

// Passing 0 stores ERROR_SUCCESS and so clears the thread's value.
void setLastErrorFromErrno(int error) {
    SetLastError(win32ErrorFromErrno(error));
}

// Kept apart from win32ErrorFromErrno because one errno needs different codes for sockets: EINVAL
// gives WSAEINVAL here but ERROR_INVALID_PARAMETER there. It only returns the code; storing it is
// left to the caller.
int wsaErrorFromErrno(int error) {
    switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ. On Linux they are equal, and a second label with
    // the same value would be a duplicate case that does not compile.
    case EWOULDBLOCK:
#endif
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // Sending on a connection that can no longer be written gives EPIPE, which socket callers see
    // as a reset, not as ERROR_BROKEN_PIPE.
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return 10068;   // WSAEUSERS
    case EDQUOT: return 10069;   // WSAEDQUOT
    case ESTALE: return 10070;   // WSAESTALE
    case EREMOTE: return 10071;  // WSAEREMOTE
    default: return WSAEOPNOTSUPP;
    }
}

}  // namespace posix
}  // namespace quorin
