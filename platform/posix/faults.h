// The test seam of the POSIX platform layer: tests make a platform service fail on purpose (memory
// exhausted, a module that will not load, a full disk, a read error, a refused connection) or
// behave as it may under load (a send that takes only part of its bytes) without touching library
// code. Each service asks takeFault (or takeTransferFault) at the point where it would call the
// system.
#pragma once

#include "quorin/platform/win32.h"

namespace quorin {
namespace posix {

// Where a service can be made to fail.
enum class FaultPoint {
    HeapAlloc,      // LocalAlloc, LocalReAlloc
    ModuleLoad,     // LoadLibraryA
    FileOpen,
    FileWrite,
    FileRead,
    FileSeek,       // SetFilePointer
    SocketCreate,   // socket
    SocketConnect,
    SocketRecv,
    SocketSend,
    Resolve,        // gethostbyname: the name is not found without asking the resolver
    FileFlush,      // FlushFileBuffers
    Count
};

// `times` value for a fault that lasts until clearFaults.
const unsigned FaultForever = ~0u;

// Arms `point`: the next `afterCalls` calls pass, then `times` calls fail with `error` (a Win32 or
// WinSock code, whichever the service reports). Replaces an earlier arming of the same point.
void injectFault(FaultPoint point, DWORD error, unsigned afterCalls, unsigned times);

// Makes every call at `point` that moves bytes move at most `bytes` of them, as a send does that
// finds the socket's buffer nearly full: the call succeeds with a shorter count. 0 lifts the limit.
// Honoured by send (FaultPoint::SocketSend). Independent of injectFault: an armed failure at the
// same point still fails its calls.
void limitTransfer(FaultPoint point, unsigned bytes);

// Disarms every point and lifts every limit.
void clearFaults();

// Asked by a service before its system call: true (and *error set) when this call must fail.
// Counts the call. Safe from any thread; costs one atomic load while nothing is armed.
bool takeFault(FaultPoint point, DWORD* error);

// takeFault for a call that is to move *length bytes: when the call is not to fail, *length is
// lowered to the limit of limitTransfer, if one is set and smaller. The same single atomic load
// while nothing is armed or limited.
bool takeTransferFault(FaultPoint point, DWORD* error, int* length);

}  // namespace posix
}  // namespace quorin
