#include "tests/client/client.h"

namespace client {
namespace {
quorin::HMODULE loaded = 0;
unsigned passed = 0;
unsigned failed = 0;
}  // namespace

quorin::HMODULE library() { return loaded; }

bool loadLibrary() {
    if (!loaded) loaded = quorin::LoadLibraryA("quorin.dll");
    return loaded != 0;
}

void* ordinal(unsigned number) {
    if (!loaded) return 0;
    return reinterpret_cast<void*>(quorin::GetProcAddress(loaded, MAKEINTRESOURCEA(number)));
}

void check(bool ok, const char* what, const char* file, int line) {
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    printf("FAILED %s:%d: %s\n", file, line, what);
}

int finish() {
    printf("%u passed, %u failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace client
