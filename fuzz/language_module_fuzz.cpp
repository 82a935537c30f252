// Language modules: the input is the file of a module (a PE image holding a message table), as a
// language module in the current directory would be. It is loaded by the POSIX layer, its texts are
// read with FormatMessageA, and the library's messages are raised from it with every kind of insert,
// as they are once such a module has been chosen at load: nothing may be read outside the image or
// beyond the inserts a raise passes, and every message stays terminated within its 240 bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "quorin/core/lifecycle.h"
#include "quorin/errors/message_codes.h"
#include "quorin/errors/raise_error.h"
#include "quorin/platform/win32.h"

using namespace quorin;

namespace {

// One file for every input, rewritten each time (the loader keeps nothing of it once freed).
const char* modulePath() {
    static std::string path;
    if (path.empty()) {
        char pattern[] = "/tmp/quorin-fuzz-moduleXXXXXX";
        int fd = ::mkstemp(pattern);
        if (fd < 0) abort();
        ::close(fd);
        path = pattern;
        ::atexit([] { ::unlink(path.c_str()); });
    }
    return path.c_str();
}

void checkTerminated(const SyncError& error) {
    if (!memchr(error.message, 0, sizeof error.message)) __builtin_trap();
}

template <typename... Arguments>
void raiseFromModule(u32 code, u32 inserts, Arguments... arguments) {
    try {
        raiseError(code, inserts, arguments...);
    } catch (const SyncError& error) {
        if (error.code != code) __builtin_trap();
        checkTerminated(error);
        return;
    }
    __builtin_trap();  // raiseError returned
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = modulePath();
    FILE* file = ::fopen(path, "wb");
    if (!file) abort();
    if (size && ::fwrite(data, 1, size, file) != size) abort();
    ::fclose(file);

    HMODULE module = LoadLibraryA(path);
    if (!module) return 0;

    // The texts as they stand, in every language the lookup tries.
    const DWORD ids[] = {MsgUnexpectedEof, MsgInvalidCharacterSequence, MsgCannotOpenFile,
                         MsgSocksInvalidReplyCode, MsgXmlSyntax, MsgConnectionRefused};
    for (DWORD id : ids) {
        char* text = nullptr;
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS |
                                          FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                      module, id, 0, reinterpret_cast<char*>(&text), 0, nullptr);
        if (length && (!text || strlen(text) != length)) __builtin_trap();
        if (text) LocalFree(text);
    }

    // The library's messages, formatted from the module.
    HMODULE own = messageModule;
    messageModule = module;
    raiseFromModule(MsgUnexpectedEof, 0);
    raiseFromModule(MsgInvalidCharacterSequence, InsertValue, "UTF-8");
    raiseFromModule(MsgCannotOpenFile, InsertWideText | InsertSystemError << 4, u"C:\\file.txt", 2u);
    raiseFromModule(MsgCannotFindServer, InsertValue | InsertSocketError << 4, "host", 10061u);
    raiseFromModule(MsgSocksInvalidReplyCode, 0x111, "proxy.test", 1080u, 0x5Bu);
    raiseFromModule(MsgXmlSyntax, InsertValue | InsertWideText << 4, 42u, u">");
    messageModule = own;

    FreeLibrary(module);
    return 0;
}
