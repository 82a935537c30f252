// A small program that scenario tests start in a directory and environment of their choosing:
//   quorin-probe events                      prints the library's lifecycle events as they happen
//   quorin-probe raise CODE DESCRIPTOR ARG.. raises CODE and prints the SyncError it caught
// Arguments of `raise`: s:TEXT (narrow text), w:TEXT (UTF-16 text), n:NUMBER.
// Output is one line per event or error; bytes outside printable ASCII appear as \xNN.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorin/errors/raise_error.h"

#if defined(_WIN32)
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PROBE_EXPORT void quorinLifecycleEvent(unsigned slot, int built) {
    std::printf("%s %u\n", built ? "built" : "destroyed", slot);
    std::fflush(stdout);
}

namespace {

std::string escaped(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '\r') {
            out += "\\r";
        } else if (*p == '\n') {
            out += "\\n";
        } else if (*p < 0x20 || *p >= 0x7F || *p == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", *p);
            out += hex;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

// Command-line text as UTF-16. POSIX passes UTF-8 (characters of the Basic Multilingual Plane are
// enough here); Windows passes the ANSI code page, Latin-1 for the texts the scenarios use.
std::u16string fromCommandLine(const char* text) {
    std::u16string out;
#if defined(_WIN32)
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) out.push_back(*p);
    return out;
#endif
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        char32_t c = *p++;
        int more = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
        while (more-- > 0 && (*p & 0xC0) == 0x80) c = (c << 6) | (*p++ & 0x3F);
        out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

int raise(int argc, char** argv) {
    if (argc < 4) return 2;
    quorin::u32 code = static_cast<quorin::u32>(std::strtoul(argv[2], nullptr, 0));
    quorin::u32 inserts = static_cast<quorin::u32>(std::strtoul(argv[3], nullptr, 0));
    std::vector<std::u16string> wide;
    wide.reserve(8);
    std::vector<uintptr_t> arguments;
    quorin::u32 numbers = 0;
    for (int i = 4; i < argc; ++i) {
        const char* value = argv[i] + 2;
        switch (argv[i][0]) {
        case 's':
            arguments.push_back(reinterpret_cast<uintptr_t>(value));
            break;
        case 'w':
            wide.push_back(fromCommandLine(value));
            arguments.push_back(reinterpret_cast<uintptr_t>(wide.back().c_str()));
            break;
        default:
            numbers |= 1u << arguments.size();
            arguments.push_back(static_cast<uintptr_t>(std::strtoul(value, nullptr, 0)));
            break;
        }
    }
    try {
        quorin::raiseErrorList(code, inserts, arguments.data(),
                               static_cast<quorin::u32>(arguments.size()), numbers);
    } catch (const SyncError& error) {
        std::printf("code=0x%08X message=%s\n", static_cast<unsigned>(error.code),
                    escaped(error.message).c_str());
        return 0;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "events") == 0) {
        std::printf("main\n");
        std::fflush(stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "raise") == 0) return raise(argc, argv);
    std::fprintf(stderr, "usage: quorin-probe events | raise CODE DESCRIPTOR [s:TEXT|w:TEXT|n:NUM]...\n");
    return 2;
}
