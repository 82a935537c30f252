// GetVersionExA: the POSIX layer offers the NT family's functions (the "W" file functions among
// them), so it reports an NT system, Windows XP's version numbers.
#include <string.h>

#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace win32 {

namespace {
const DWORD OsVersionInfoExSize = 156;  // OSVERSIONINFOEXA, which callers may pass instead
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOA) && size != OsVersionInfoExSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    ::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return TRUE;
}

}  // namespace win32
}  // namespace quorin
