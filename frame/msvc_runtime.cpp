// The parts of a C++ runtime that a program or library built with clang in the MSVC ABI needs when
// the Microsoft C runtime's static part is not linked: the list of static initialisers, the exit
// list, and the few symbols that compiled code refers to. Used by the product DLL and by the
// client-suite programs; the C runtime functions themselves come from msvcrt.dll.
#include "quorin/frame/msvc_runtime.h"

extern "C" {
void abort(void);
void* __stdcall LocalAlloc(unsigned flags, unsigned long bytes);
void* __stdcall LocalReAlloc(void* block, unsigned long bytes, unsigned flags);
void* __stdcall LocalFree(void* block);
}

// The compiler puts a pointer to each translation unit's initialiser in .CRT$XCU; the linker sorts
// the .CRT$XC* sections by name, so these two markers bracket them.
#pragma section(".CRT$XCA", long, read)
#pragma section(".CRT$XCZ", long, read)
extern "C" __declspec(allocate(".CRT$XCA")) const quorin::startup::InitFunction crtInitFirst = 0;
extern "C" __declspec(allocate(".CRT$XCZ")) const quorin::startup::InitFunction crtInitLast = 0;

// Run-time type information refers to the address of type_info's virtual table; msvcrt.dll does
// not export it, and nothing calls through it.
extern "C" const void* const typeInfoVirtualTable[1] __asm__("??_7type_info@@6B@") = {0};

// Referenced by any code that uses floating point.
extern "C" int _fltused = 0x9875;

extern "C" void __cdecl __std_terminate() { abort(); }
extern "C" int __cdecl _purecall() {
    abort();
    return 0;
}

namespace {

quorin::startup::ExitFunction* exitList = 0;
unsigned exitCount = 0;
unsigned exitCapacity = 0;

}  // namespace

// The exit list: static destructors register here as soon as their object is built.
extern "C" int __cdecl atexit(quorin::startup::ExitFunction function) {
    if (exitCount == exitCapacity) {
        unsigned capacity = exitCapacity ? exitCapacity * 2 : 32;
        unsigned long bytes = capacity * sizeof(quorin::startup::ExitFunction);
        void* grown = exitList ? LocalReAlloc(exitList, bytes, 2 /* LMEM_MOVEABLE */)
                               : LocalAlloc(0, bytes);
        if (!grown) return -1;
        exitList = static_cast<quorin::startup::ExitFunction*>(grown);
        exitCapacity = capacity;
    }
    exitList[exitCount++] = function;
    return 0;
}

namespace quorin {
namespace startup {

void runInitialisers() {
    for (const InitFunction* entry = &crtInitFirst + 1; entry < &crtInitLast; ++entry) {
        if (*entry) (*entry)();
    }
}

void runExitList() {
    while (exitCount > 0) exitList[--exitCount]();
    if (exitList) LocalFree(exitList);
    exitList = 0;
    exitCapacity = 0;
}

}  // namespace startup
}  // namespace quorin
