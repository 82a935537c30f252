// Start-up where the library is linked into a program (the native build and the mingw test build):
// there is no loader to call DllMain, so the last static object calls it with the library's module.
// - POSIX: the library's module is made from the built-in message table.
// - Windows (mingw): the program itself holds the message table as a resource.
#include "quorin/frame/entry_point.h"

#if !QUORIN_WIN32
#include "quorin/platform/posix/posix.h"

namespace {
#include "quorin/errors/message_table.inc"
}
#endif

namespace quorin {

void startLinkedLibrary() {
#if QUORIN_WIN32
    HMODULE library = GetModuleHandleA(0);
#else
    const posix::MessageTableBlob tables[] = {
        {0x0409, kMessageTableEnglish, sizeof(kMessageTableEnglish)},
        {0x0007, kMessageTableGerman, sizeof(kMessageTableGerman)},
    };
    HMODULE library = posix::createResourceModule("quorin", tables, 2);
#endif
    DllMain(library, DLL_PROCESS_ATTACH, 0);
}

}  // namespace quorin
