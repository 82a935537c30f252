#include "quorin/errors/message_module.h"

#include "quorin/core/lifecycle.h"
#include "quorin/platform/win32.h"

namespace quorin {
namespace {

// Loads the first library that matches "<prefix>*<id>.DLL" in the current directory, or null.
HMODULE loadLanguageModule(const char* prefix, LANGID language) {
    char pattern[64];
    wsprintfA(pattern, "%s*%04x.DLL", prefix, static_cast<unsigned>(language));
    WIN32_FIND_DATAA match;
    HANDLE find = FindFirstFileA(pattern, &match);
    if (find == INVALID_HANDLE_VALUE) return 0;
    HMODULE module = 0;
    do {
        module = LoadLibraryA(match.cFileName);  // the file name alone: the system's search order
    } while (!module && FindNextFileA(find, &match));
    FindClose(find);
    return module;
}

}  // namespace

void selectMessageModule(const char* prefix) {
    const LANGID user = GetUserDefaultLangID();
    const LANGID system = GetSystemDefaultLangID();
    const LANGID languages[4] = {user, static_cast<LANGID>(user & 0x3FF), system,
                                 static_cast<LANGID>(system & 0x3FF)};
    for (LANGID language : languages) {
        HMODULE module = loadLanguageModule(prefix, language);
        if (module) {
            messageModule = module;
            return;
        }
    }
    if (!messageModule) messageModule = GetModuleHandleA(0);
}

}  // namespace quorin
