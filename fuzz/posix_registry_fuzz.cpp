// The .reg loader of the POSIX registry: the input is the text of HKEY_CURRENT_USER (REGEDIT4 or
// version 5.00), then a few keys are opened, their values queried and their subkeys enumerated.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "quorin/errors/sync_error.h"
#include "quorin/platform/posix/posix.h"
#include "quorin/platform/win32.h"

using namespace quorin;

namespace {

// Each run loads the input as the registry text, then walks down from every path here that opens.
// Values are asked for by fixed names, while subkeys are found by enumeration, so a key can be
// visited both as a start and as a descendant of another.
const char* const KeyPaths[] = {
    "",
    "Software",
    "Software\\Netscape\\Netscape Navigator",
    "Software\\Netscape\\Netscape Navigator\\Users",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
    "a\\b",
};
const char* const ValueNames[] = {"", "CurrentUser", "ProxyServer", "ProxyEnable", "DirRoot", "a"};

// Recursion stops at depth 2, so a start key, its children and its grandchildren are visited.
void walk(HKEY key, int depth) {
    for (const char* name : ValueNames) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
        std::string data(size + 1, '\0');
        // Half the size exercises the short-buffer case: a 10-byte value is offered 5. It is a
        // separate variable because the call writes a size back, and the full read below still
        // needs the original.
        DWORD small = size / 2;
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &small);
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
    }
    for (DWORD index = 0; index < 16; ++index) {
        char name[300];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Two bytes hold a one-character name and its terminator; the separate buffer keeps the
        // full name intact for the open below.
        DWORD tiny = 2;
        char little[2];
        RegEnumKeyExA(key, index, little, &tiny, nullptr, nullptr, nullptr, nullptr);
        if (depth < 2) {
            HKEY subkey;
            if (RegOpenKeyExA(key, name, 0, KEY_READ, &subkey) == ERROR_SUCCESS) {
                walk(subkey, depth + 1);
                RegCloseKey(subkey);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The copy supplies a terminator; through c_str the loader sees nothing after an embedded zero
    // byte.
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        if (!posix::setRegistryText(HKEY_CURRENT_USER, text.c_str())) return 0;
        for (const char* path : KeyPaths) {
            HKEY key;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
            walk(key, 0);
            RegCloseKey(key);
        }
        posix::setRegistryText(HKEY_CURRENT_USER, nullptr);
    } catch (const SyncError&) {
    }
    return 0;
}
