// WinSock start-up and the thread's socket error. WSAGetLastError and WSASetLastError share the
// thread's last-error value with GetLastError, as they do on Windows.
#include <errno.h>
#include <string.h>
#include <time.h>

#include "platform/posix/posix.h"

namespace quorin {
namespace win32 {

namespace {
int startupCount = 0;  // changed and read with __atomic builtins
}

int WSAStartup(WORD version, WSADATA* data) {
    // The low byte is the major version, the high byte the minor one.
    BYTE major = static_cast<BYTE>(version & 0xFF);
    BYTE minor = static_cast<BYTE>(version >> 8);
    if (major == 0) return WSAVERNOTSUPPORTED;
    if (!data) return WSAEFAULT;
    bool aboveHighest = major > 2 || (major == 2 && minor > 2);
    ::memset(data, 0, sizeof *data);
    data->wVersion = aboveHighest ? 0x0202 : version;
    data->wHighVersion = 0x0202;
    ::strcpy(data->szDescription, "WinSock 2.0");
    ::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 32767;
    data->iMaxUdpDg = 65467;
    data->lpVendorInfo = nullptr;
    __atomic_add_fetch(&startupCount, 1, __ATOMIC_ACQ_REL);
    return 0;
}

int WSACleanup() {
    int count = __atomic_load_n(&startupCount, __ATOMIC_ACQUIRE);
    while (count > 0) {
        if (__atomic_compare_exchange_n(&startupCount, &count, count - 1, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            return 0;
        }
    }
    SetLastError(static_cast<DWORD>(WSANOTINITIALISED));
    return SOCKET_ERROR;
}

int WSAGetLastError() {
    return static_cast<int>(GetLastError());
}

void WSASetLastError(int error) {
    SetLastError(static_cast<DWORD>(error));
}

void Sleep(DWORD milliseconds) {
    struct timespec left;
    left.tv_sec = static_cast<time_t>(milliseconds / 1000);
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace win32

namespace posix {

int winsockStartupCount() {
    return __atomic_load_n(&win32::startupCount, __ATOMIC_ACQUIRE);
}

}  // namespace posix
}  // namespace quorin
