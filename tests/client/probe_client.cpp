// The client suite's probe: answers the scenario commands of the unit-test probe for the product DLL.
//   client-probe events      loads and unloads quorin.dll, printing the lifecycle events
//   client-probe raise-eof   reads 4 bytes exactly from a MemoryStream that holds 2 and prints the
//                            SyncError thrown inside the DLL and caught here by reference
//   client-probe raise-xml   parses a document with a syntax error on its second line and prints
//                            the SyncError (inserts: the line, a number, and the expected text)
// Output is one line per event or error; bytes outside printable ASCII appear as \xNN.
#include "quorin/core/memory_stream.h"
#include "quorin/xml/xml_reader.h"
#include "tests/client/client.h"

extern "C" int __cdecl strcmp(const char* a, const char* b);
extern "C" int __cdecl fflush(void* stream);
extern "C" __declspec(dllimport) char* __stdcall GetCommandLineA();
extern "C" void __cdecl free(void* block);

// The deleting destructor of the probe's reader needs it; the reader lives on the stack.
void operator delete(void* block) noexcept { free(block); }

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

typedef void (__thiscall* DestructFnType)(void* self);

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

typedef void* (__thiscall* ReaderConstructFn)(void* self, quorin::ByteSource* source, unsigned id);
typedef bool (__thiscall* ParseFn)(void* self);
typedef void (__thiscall* UnexpectedFn)(void* self, int got, int expected);

ReaderConstructFn readerConstruct;
DestructFnType readerDestruct;
UnexpectedFn readerUnexpected;

// The library's XmlReader as the client declares it: the same virtual slots, the state unseen. The
// library's constructor stores its own vtable; the derived reader's construction then puts its own.
class ProbeXmlBase {
public:
    explicit ProbeXmlBase(quorin::ByteSource& source) { readerConstruct(this, &source, 1); }
    virtual ~ProbeXmlBase() { readerDestruct(this); }
    virtual bool onToken(quorin::XmlToken kind, const char16_t* text, unsigned length, unsigned flags) = 0;
    virtual void onUnexpected(int got, int expected) { readerUnexpected(this, got, expected); }

private:
    alignas(4) unsigned char state_[sizeof(quorin::XmlReader) - sizeof(void*)];
};

class ProbeXmlReader : public ProbeXmlBase {
public:
    explicit ProbeXmlReader(quorin::ByteSource& source) : ProbeXmlBase(source) {}
    bool onToken(quorin::XmlToken, const char16_t*, unsigned, unsigned) override { return true; }
};

int raiseXml() {
    typedef void* (__thiscall* ConstructFn)(void* self);
    if (!client::loadLibrary()) return 3;
    ConstructFn construct = client::bind<ConstructFn>(2);
    DestructFnType destruct = client::bind<DestructFnType>(35);
    readerConstruct = client::bind<ReaderConstructFn>(34);
    readerDestruct = client::bind<DestructFnType>(67);
    ParseFn parse = client::bind<ParseFn>(229);
    readerUnexpected = client::bind<UnexpectedFn>(247);
    if (!construct || !destruct || !readerConstruct || !readerDestruct || !parse || !readerUnexpected) return 4;

    alignas(quorin::MemoryStream) static char storage[sizeof(quorin::MemoryStream)];
    quorin::MemoryStream* stream = static_cast<quorin::MemoryStream*>(construct(storage));
    static_cast<quorin::ByteSink*>(stream)->write("<a>\n<!-x", 8);
    int status = 1;
    {
        ProbeXmlReader reader(*stream);
        try {
            parse(&reader);
        } catch (SyncError& error) {
            printf("code=0x%08X message=", error.code);
            printEscaped(error.message);
            printf("\n");
            status = 0;
        }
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
    if (strcmp(command, "raise-xml") == 0) return raiseXml();
    printf("usage: client-probe events | raise-eof | raise-xml\n");
    return 2;
}
