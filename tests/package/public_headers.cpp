// A program built against an installed quorin, as any user builds one: every public header at
// once, beside the C and C++ libraries' own headers and names a program may have of its own.
// It fails to compile when a public header needs an internal one or declares the Windows subset
// that the library keeps to itself, and fails to run when the library's start-up was not linked.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// Windows-like names of the program's own, in the global namespace.
struct FILETIME {
    int whatever;
};
typedef unsigned short DWORD;

#include <quorin/quorin.h>

#if defined(WINAPI) || defined(INVALID_HANDLE_VALUE) || defined(HKEY_CURRENT_USER) || \
    defined(MAKEINTRESOURCEA) || defined(QUORIN_WIN32) || defined(QUORIN_IMPORT)
#error "a public header defines a macro of the internal Windows subset"
#endif

// Had a public header declared the subset's functions or constants, these would clash with them.
namespace quorin {
namespace win32 {
int CreateFileW, GetLastError, recv, closesocket, RegOpenKeyExA, FILE_BEGIN, ERROR_SUCCESS, MAX_PATH;
}  // namespace win32
}  // namespace quorin

int main() {
    // The message table is set up by the library's start-up, which runs only when the archive was
    // linked whole: then the text of a raised error is the table's.
    try {
        quorin::raiseError(quorin::MsgUnexpectedEof, 0);
    } catch (const SyncError& error) {
        std::printf("0x%08X %s\n", static_cast<unsigned>(error.code), error.message);
        return std::strcmp(error.message, "Unexpected EOF") == 0 ? 0 : 1;
    }
    return 1;
}
