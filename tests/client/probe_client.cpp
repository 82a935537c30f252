// The client suite's probe: answers the scenario commands of the unit-test probe for the product DLL.
//   client-probe events      loads and unloads quorin.dll, printing the lifecycle events
//   client-probe raise-eof   reads 4 bytes exactly from a MemoryStream that holds 2 and prints the
//                            SyncError thrown inside the DLL and caught here by reference
// Output is one line per event or error; bytes outside printable ASCII appear as \xNN.
#include "core/memory_stream.h"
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

// The message as the unit-test probe prints it: CR as \r, LF as \n, every other byte outside
// printable ASCII and the backslash as \xNN.
void printEscaped(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '\r') {
            printf("\\r");
        } else if (*p == '\n') {
            printf("\\n");
        } else if (*p < 0x20 || *p >= 0x7F || *p == '\\') {
            printf("\\x%02x", *p);
        } else {
            printf("%c", *p);
        }
    }
}

int raiseEof() {
    typedef void* (__thiscall* ConstructFn)(void* self);
    typedef bool (__thiscall* ReadExactFn)(void* self, void* buffer, unsigned size);
    typedef void (__thiscall* DestructFn)(void* self);
    if (!client::loadLibrary()) return 3;
    ConstructFn construct = client::bind<ConstructFn>(2);
    ReadExactFn readExact = client::bind<ReadExactFn>(264);
    DestructFn destruct = client::bind<DestructFn>(35);
    if (!construct || !readExact || !destruct) return 4;

    alignas(quorin::MemoryStream) static char storage[sizeof(quorin::MemoryStream)];
    quorin::MemoryStream* stream = static_cast<quorin::MemoryStream*>(construct(storage));
    stream->write("ab", 2);
    char buffer[4];
    int status = 1;
    try {
        readExact(static_cast<quorin::ByteSource*>(stream), buffer, sizeof buffer);
    } catch (SyncError& error) {
        printf("code=0x%08X message=", error.code);
        printEscaped(error.message);
        printf("\n");
        status = 0;
    }
    destruct(stream);
    fflush(0);
    return status;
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
    if (strcmp(command, "raise-eof") == 0) return raiseEof();
    printf("usage: client-probe events | raise-eof\n");
    return 2;
}
