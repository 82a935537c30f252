// The start-up of a client-suite program: what a C runtime's console start-up does, on the same
// runtime pieces as the product (static initialisers, exit list), with the C runtime from msvcrt.
#include "quorin/frame/msvc_runtime.h"

extern "C" {
int main();
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
int __cdecl fflush(void* stream);
}

extern "C" void __cdecl mainCRTStartup() {
    quorin::startup::runInitialisers();
    int status = main();
    quorin::startup::runExitList();
    fflush(0);
    ExitProcess(static_cast<unsigned>(status));
}
