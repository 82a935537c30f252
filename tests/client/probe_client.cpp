// The client suite's probe: answers the scenario commands of the unit-test probe for the product DLL.
//   client-probe events   loads and unloads quorin.dll, printing the lifecycle events
#include "tests/client/client.h"

extern "C" int __cdecl strcmp(const char* a, const char* b);
extern "C" int __cdecl fflush(void* stream);
extern "C" __declspec(dllimport) char* __stdcall GetCommandLineA();

extern "C" __declspec(dllexport) void quorinLifecycleEvent(unsigned slot, int built) {
    printf("%s %u\n", built ? "built" : "destroyed", slot);
    fflush(0);
}

namespace {

// The first argument of the command line (after the program name), copied into `out`.
void firstArgument(char* out, unsigned capacity) {
    const char* p = GetCommandLineA();
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
        if (*p == '"') quoted = !quoted;
        ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    unsigned n = 0;
    while (*p && *p != ' ' && n + 1 < capacity) out[n++] = *p++;
    out[n] = 0;
}

}  // namespace

extern "C" int main() {
    char command[32];
    firstArgument(command, sizeof command);
    if (strcmp(command, "events") == 0) {
        if (!client::loadLibrary()) return 3;
        printf("main\n");
        fflush(0);
        quorin::FreeLibrary(client::library());
        return 0;
    }
    printf("usage: client-probe events\n");
    return 2;
}
