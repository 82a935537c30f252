// What the client suite shares: binding the product's operations by ordinal, as the real client
// does, and a minimal check harness (the client is built like the product: no C++ standard
// library, the C runtime from msvcrt.dll).
#pragma once

#include "platform/win32.h"

extern "C" int __cdecl printf(const char* format, ...);

namespace client {

// The loaded product, or null.
quorin::HMODULE library();

// Loads quorin.dll (once). Returns false when it cannot be loaded.
bool loadLibrary();

// The address of an exported operation or data object by ordinal; null when not exported.
void* ordinal(unsigned number);

template <typename Function>
Function bind(unsigned number) {
    return reinterpret_cast<Function>(ordinal(number));
}

void check(bool ok, const char* what, const char* file, int line);
int finish();  // prints "N passed, N failed" and returns the exit status

}  // namespace client

#define CHECK(condition) ::client::check((condition), #condition, __FILE__, __LINE__)

// The exception type as the client declares it: only its name and layout must match.
struct SyncError {
    unsigned code;
    char message[240];
};
