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

WinSock ws;

namespace {
template <typename Function>
bool load(quorin::HMODULE module, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(quorin::GetProcAddress(module, name));
    return *function != 0;
}
}  // namespace

bool loadWinSock() {
    quorin::HMODULE module = quorin::LoadLibraryA("wsock32.dll");
    return module && load(module, "socket", &ws.socket) && load(module, "bind", &ws.bind) &&
           load(module, "listen", &ws.listen) && load(module, "accept", &ws.accept) &&
           load(module, "getsockname", &ws.getsockname) && load(module, "send", &ws.send) &&
           load(module, "recv", &ws.recv) && load(module, "setsockopt", &ws.setsockopt) &&
           load(module, "closesocket", &ws.closesocket);
}

int finish() {
    printf("%u passed, %u failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace client
