// The test seam of the POSIX platform layer: tests make a platform service fail on purpose (memory
// exhausted, a module that will not load, later a full disk or a refused connection) without
// touching library code. Each service asks takeFault at the point where it would call the system.
#pragma once

#include "platform/win32.h"

namespace quorin {
namespace posix {

// Where a service can be made to fail.
enum class FaultPoint {
    HeapAlloc,      // LocalAlloc, LocalReAlloc
    ModuleLoad,     // LoadLibraryA
    FileOpen,
    FileWrite,
    FileRead,
    SocketCreate,   // socket
    SocketConnect,
    SocketRecv,
    SocketSend,
    Resolve,        // gethostbyname: the name is not found without asking the resolver
    Count
};

// `times` value for a fault that lasts until clearFaults.
const unsigned FaultForever = ~0u;

// Arms `point`: the next `afterCalls` calls pass, then `times` calls fail with `error` (a Win32 or
// WinSock code, whichever the service reports). Replaces an earlier arming of the same point.
void injectFault(FaultPoint point, DWORD error, unsigned afterCalls, unsigned times);

// Disarms every point.
void clearFaults();

// Asked by a service before its system call: true (and *error set) when this call must fail.
// Counts the call. Safe from any thread; costs one atomic load while nothing is armed.
bool takeFault(FaultPoint point, DWORD* error);

}  // namespace posix
}  // namespace quorin
