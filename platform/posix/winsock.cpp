// WinSock 1.1 over POSIX sockets: start-up, the thread's socket error, name look-up and blocking
// IPv4 TCP sockets. A SOCKET is the descriptor itself. Failures leave a WinSock code, mapped from
// errno by wsaErrorFromErrno; WSAGetLastError and WSASetLastError share the thread's last-error
// value with GetLastError, as they do on Windows.
//
// The WinSock constants (AF_INET, SOL_SOCKET, INADDR_NONE, ...) have the names of macros of the
// system headers, so their values are taken into `ws` before those headers are included. Below,
// the plain names are the system's; the libc functions are called with `::`.
#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/posix.h"

namespace {
namespace ws {
const int afInet = quorin::win32::AF_INET;
const int sockStream = quorin::win32::SOCK_STREAM;
const int ipprotoTcp = quorin::win32::IPPROTO_TCP;
const int solSocket = quorin::win32::SOL_SOCKET;
const int soRcvTimeo = quorin::win32::SO_RCVTIMEO;
const int soSndTimeo = quorin::win32::SO_SNDTIMEO;
const int msgPeek = 0x2;
const quorin::win32::DWORD inaddrNone = quorin::win32::INADDR_NONE;
}  // namespace ws
}  // namespace

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <arpa/inet.h>

namespace quorin {
namespace win32 {

namespace {
int startupCount = 0;  // changed and read with __atomic builtins

// Windows' host entries hold at most 35 addresses.
const size_t MaxHostAddresses = 35;
const size_t MaxHostName = 255;

// The entry that gethostbyname returns: one per thread, overwritten by the thread's next call.
struct ThreadHostEntry {
    hostent entry;
    char name[MaxHostName + 1];
    char* aliases[1];
    char* addressList[MaxHostAddresses + 1];
    DWORD addresses[MaxHostAddresses];
};
thread_local ThreadHostEntry threadHostEntry;

// The names that tests make resolve without the resolver.
const size_t MaxOverriddenHosts = 8;
const size_t MaxOverrideAddresses = 16;
struct HostOverride {
    char name[MaxHostName + 1];  // empty: a free slot
    DWORD addresses[MaxOverrideAddresses];
    size_t count;
};
pthread_mutex_t hostOverrideLock = PTHREAD_MUTEX_INITIALIZER;
HostOverride hostOverrides[MaxOverriddenHosts];

bool started() {
    if (__atomic_load_n(&startupCount, __ATOMIC_ACQUIRE) > 0) return true;
    WSASetLastError(WSANOTINITIALISED);
    return false;
}

int failWith(int error) {
    WSASetLastError(error);
    return SOCKET_ERROR;
}

// A descriptor that is not open is, to WinSock, a handle that is no socket.
int failFromErrno(int error) {
    return failWith(error == EBADF ? WSAENOTSOCK : posix::wsaErrorFromErrno(error));
}

// Sockets here are always blocking, so EAGAIN from a transfer means that its SO_RCVTIMEO or
// SO_SNDTIMEO ran out, which WinSock reports as WSAETIMEDOUT.
int failFromTransferErrno(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) return failWith(WSAETIMEDOUT);
    return failFromErrno(error);
}

// True, with the socket error set, when a test has made this call fail. With `length`, a call
// that goes ahead may have its byte count lowered by a test's transfer limit.
bool faulted(posix::FaultPoint point, int* length = nullptr) {
    DWORD error = 0;
    if (!posix::takeTransferFault(point, &error, length)) return false;
    WSASetLastError(static_cast<int>(error));
    return true;
}

// The descriptor of a socket handle; -1 for handles no descriptor can have (INVALID_SOCKET).
int descriptorOf(SOCKET socket) {
    return socket > 0x7FFFFFFFu ? -1 : static_cast<int>(socket);
}

// The result of a connect that a signal interrupted: the connection goes on in the background,
// and its outcome is the socket's pending error once it is writable.
int finishInterruptedConnect(int descriptor) {
    struct pollfd wait = {descriptor, POLLOUT, 0};
    while (::poll(&wait, 1, -1) < 0) {
        if (errno != EINTR) return errno;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

int wsaErrorFromResolver(int result, int systemError) {
    switch (result) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
#if defined(EAI_NODATA)
    case EAI_NODATA: return WSANO_DATA;
#endif
#if defined(EAI_ADDRFAMILY)
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_SYSTEM: return posix::wsaErrorFromErrno(systemError);
    default: return WSANO_RECOVERY;
    }
}

// Copies the overridden addresses of `name` into `out`; false when the name has none.
bool overriddenAddresses(const char* name, DWORD* out, size_t* count) {
    bool found = false;
    pthread_mutex_lock(&hostOverrideLock);
    for (const HostOverride& host : hostOverrides) {
        if (host.name[0] != 0 && ::strcasecmp(host.name, name) == 0) {
            ::memcpy(out, host.addresses, host.count * sizeof(DWORD));
            *count = host.count;
            found = true;
            break;
        }
    }
    pthread_mutex_unlock(&hostOverrideLock);
    return found;
}

// The IPv4 addresses of `name` from the system's resolver, without duplicates, at most `capacity`.
// Returns 0 or the WinSock error.
int resolvedAddresses(const char* name, DWORD* out, size_t capacity, size_t* count) {
    struct addrinfo hints;
    ::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    int result = ::getaddrinfo(name, nullptr, &hints, &list);
    if (result != 0) return wsaErrorFromResolver(result, errno);
    size_t found = 0;
    for (struct addrinfo* item = list; item && found < capacity; item = item->ai_next) {
        if (item->ai_family != AF_INET || item->ai_addrlen < sizeof(::sockaddr_in)) continue;
        DWORD address = reinterpret_cast<const ::sockaddr_in*>(item->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (size_t i = 0; i < found && !seen; ++i) seen = out[i] == address;
        if (!seen) out[found++] = address;
    }
    ::freeaddrinfo(list);
    if (found == 0) return WSANO_DATA;
    *count = found;
    return 0;
}

}  // namespace

// ---- Start-up and the thread's error -----------------------------------------------------------------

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

// ---- Names and byte order ----------------------------------------------------------------------------

// The name in parentheses keeps a function-like htons macro of the system headers away.
WORD(htons)(WORD value) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return value;
#else
    return static_cast<WORD>((value << 8) | (value >> 8));
#endif
}

DWORD inet_addr(LPCSTR text) {
    if (!text) return ws::inaddrNone;
    return ::inet_addr(text);
}

hostent* gethostbyname(LPCSTR name) {
    if (!started()) return nullptr;
    if (!name) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    if (faulted(posix::FaultPoint::Resolve)) return nullptr;
    size_t length = ::strlen(name);
    if (length > MaxHostName) {  // longer than any DNS name
        WSASetLastError(WSAHOST_NOT_FOUND);
        return nullptr;
    }

    ThreadHostEntry& host = threadHostEntry;
    size_t count = 0;
    if (!overriddenAddresses(name, host.addresses, &count)) {
        int error = resolvedAddresses(name, host.addresses, MaxHostAddresses, &count);
        if (error != 0) {
            WSASetLastError(error);
            return nullptr;
        }
    }
    ::memcpy(host.name, name, length + 1);
    host.aliases[0] = nullptr;
    for (size_t i = 0; i < count; ++i) host.addressList[i] = reinterpret_cast<char*>(&host.addresses[i]);
    host.addressList[count] = nullptr;
    host.entry.h_name = host.name;
    host.entry.h_aliases = host.aliases;
    host.entry.h_addrtype = static_cast<short>(ws::afInet);
    host.entry.h_length = static_cast<short>(sizeof(DWORD));
    host.entry.h_addr_list = host.addressList;
    return &host.entry;
}

int gethostname(LPSTR name, int length) {
    if (!started()) return SOCKET_ERROR;
    char own[MaxHostName + 1];
    if (::gethostname(own, sizeof own) != 0) return failFromErrno(errno);
    own[MaxHostName] = 0;
    size_t size = ::strlen(own) + 1;
    if (!name || length <= 0 || size > static_cast<size_t>(length)) return failWith(WSAEFAULT);
    ::memcpy(name, own, size);
    return 0;
}

// ---- Sockets -----------------------------------------------------------------------------------------

// IPv4 TCP streams only: the library asks for nothing else.
SOCKET socket(int family, int type, int protocol) {
    if (!started()) return INVALID_SOCKET;
    int error = 0;
    if (family != ws::afInet) {
        error = WSAEAFNOSUPPORT;
    } else if (type != ws::sockStream) {
        error = WSAESOCKTNOSUPPORT;
    } else if (protocol != 0 && protocol != ws::ipprotoTcp) {
        error = WSAEPROTONOSUPPORT;
    }
    if (error != 0) {
        WSASetLastError(error);
        return INVALID_SOCKET;
    }
    if (faulted(posix::FaultPoint::SocketCreate)) return INVALID_SOCKET;
    int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (descriptor < 0) {
        failFromErrno(errno);
        return INVALID_SOCKET;
    }
    return static_cast<SOCKET>(descriptor);
}

int connect(SOCKET socket, const sockaddr* address, int length) {
    if (!started()) return SOCKET_ERROR;
    if (!address || length < static_cast<int>(sizeof(sockaddr_in))) return failWith(WSAEFAULT);
    const sockaddr_in* target = reinterpret_cast<const sockaddr_in*>(address);
    if (target->sin_family != ws::afInet) return failWith(WSAEAFNOSUPPORT);
    if (faulted(posix::FaultPoint::SocketConnect)) return SOCKET_ERROR;

    ::sockaddr_in system;
    ::memset(&system, 0, sizeof system);
    system.sin_family = AF_INET;
    system.sin_port = target->sin_port;
    system.sin_addr.s_addr = target->sin_addr.s_addr;
    int descriptor = descriptorOf(socket);
    if (::connect(descriptor, reinterpret_cast<::sockaddr*>(&system), sizeof system) == 0) return 0;
    int error = errno;
    if (error == EINTR) error = finishInterruptedConnect(descriptor);
    if (error == 0) return 0;
    if (error == EINPROGRESS) error = ETIMEDOUT;  // a blocking connect that ran into SO_SNDTIMEO
    return failFromErrno(error);
}

int recv(SOCKET socket, char* buffer, int length, int flags) {
    if (!started()) return SOCKET_ERROR;
    if (length < 0 || (!buffer && length > 0)) return failWith(WSAEFAULT);
    if ((flags & ~ws::msgPeek) != 0) return failWith(WSAEOPNOTSUPP);
    if (faulted(posix::FaultPoint::SocketRecv)) return SOCKET_ERROR;
    int systemFlags = (flags & ws::msgPeek) ? MSG_PEEK : 0;
    ssize_t received;
    do {
        received = ::recv(descriptorOf(socket), buffer, static_cast<size_t>(length), systemFlags);
    } while (received < 0 && errno == EINTR);
    if (received < 0) return failFromTransferErrno(errno);
    return static_cast<int>(received);
}

int send(SOCKET socket, const char* buffer, int length, int flags) {
    if (!started()) return SOCKET_ERROR;
    if (length < 0 || (!buffer && length > 0)) return failWith(WSAEFAULT);
    if (flags != 0) return failWith(WSAEOPNOTSUPP);
    if (faulted(posix::FaultPoint::SocketSend, &length)) return SOCKET_ERROR;
    ssize_t sent;
    do {
        // MSG_NOSIGNAL: a peer that has gone gives an error (WSAECONNRESET), never SIGPIPE.
        sent = ::send(descriptorOf(socket), buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return failFromTransferErrno(errno);
    return static_cast<int>(sent);
}

// SOL_SOCKET with SO_RCVTIMEO or SO_SNDTIMEO only: the options the library sets.
int setsockopt(SOCKET socket, int level, int name, const char* value, int length) {
    if (!started()) return SOCKET_ERROR;
    if (level != ws::solSocket) return failWith(WSAEINVAL);
    if (name != ws::soRcvTimeo && name != ws::soSndTimeo) return failWith(WSAENOPROTOOPT);
    if (!value || length < static_cast<int>(sizeof(DWORD))) return failWith(WSAEFAULT);
    DWORD milliseconds;
    ::memcpy(&milliseconds, value, sizeof milliseconds);
    struct timeval limit;
    limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
    limit.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    int option = name == ws::soRcvTimeo ? SO_RCVTIMEO : SO_SNDTIMEO;
    if (::setsockopt(descriptorOf(socket), SOL_SOCKET, option, &limit, sizeof limit) != 0) {
        return failFromErrno(errno);
    }
    return 0;
}

int shutdown(SOCKET socket, int how) {
    if (!started()) return SOCKET_ERROR;
    int systemHow;
    switch (how) {
    case SD_RECEIVE: systemHow = SHUT_RD; break;
    case SD_SEND: systemHow = SHUT_WR; break;
    case SD_BOTH: systemHow = SHUT_RDWR; break;
    default: return failWith(WSAEINVAL);
    }
    if (::shutdown(descriptorOf(socket), systemHow) != 0) return failFromErrno(errno);
    return 0;
}

// Closes sockets only: a stale handle that now names a file or pipe is refused (WSAENOTSOCK)
// rather than closing someone else's descriptor.
int closesocket(SOCKET socket) {
    if (!started()) return SOCKET_ERROR;
    int descriptor = descriptorOf(socket);
    struct stat info;
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return failWith(WSAENOTSOCK);
    }
    // Linux releases the descriptor even when close is interrupted.
    if (::close(descriptor) != 0 && errno != EINTR) return failFromErrno(errno);
    return 0;
}

}  // namespace win32

namespace posix {

int winsockStartupCount() {
    return __atomic_load_n(&win32::startupCount, __ATOMIC_ACQUIRE);
}

bool setHostAddresses(const char* name, const DWORD* addresses, size_t count) {
    if (!name || ::strlen(name) > win32::MaxHostName || count > win32::MaxOverrideAddresses) return false;
    bool forget = !addresses || count == 0;
    bool done = forget;
    pthread_mutex_lock(&win32::hostOverrideLock);
    win32::HostOverride* slot = nullptr;
    for (win32::HostOverride& host : win32::hostOverrides) {
        if (host.name[0] != 0 && ::strcasecmp(host.name, name) == 0) slot = &host;
    }
    if (forget) {
        if (slot) slot->name[0] = 0;
    } else {
        for (win32::HostOverride& host : win32::hostOverrides) {
            if (!slot && host.name[0] == 0) slot = &host;
        }
        if (slot && name[0] != 0) {
            ::strcpy(slot->name, name);
            ::memcpy(slot->addresses, addresses, count * sizeof(DWORD));
            slot->count = count;
            done = true;
        }
    }
    pthread_mutex_unlock(&win32::hostOverrideLock);
    return done;
}

bool overriddenHostAddresses(const char* name, DWORD* addresses, size_t capacity, size_t* count) {
    if (!name || !addresses || !count) return false;
    DWORD all[win32::MaxOverrideAddresses];
    size_t found = 0;
    if (!win32::overriddenAddresses(name, all, &found)) return false;
    if (found > capacity) found = capacity;
    ::memcpy(addresses, all, found * sizeof(DWORD));
    *count = found;
    return true;
}

}  // namespace posix
}  // namespace quorin
