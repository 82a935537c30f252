// Netscape 4's registry keys: the input gives the values of the machine's "Users" key (the
// current user, the user subkeys and their "DirRoot") and of the user's "Netscape Navigator" key
// (bookmark file, proxy type, HTTP proxy and SOCKS server with their ports), see
// fuzz/registry_values.h; the next byte picks what is wanted and the size of the scratch area.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

#include "quorin/errors/sync_error.h"
#include "fuzz/registry_values.h"
#include "quorin/proxy/netscape_profiles.h"

using namespace quorin;

namespace {

const char Navigator[] = "Software\\Netscape\\Netscape Navigator";
const char Users[] = "Software\\Netscape\\Netscape Navigator\\Users";
const char Proxy[] = "Software\\Netscape\\Netscape Navigator\\Proxy Information";

const fuzzing::RegistrySlot Slots[] = {
    {HKEY_LOCAL_MACHINE, Users, "CurrentUser"},
    {HKEY_LOCAL_MACHINE, "Software\\Netscape\\Netscape Navigator\\Users\\alice", "DirRoot"},
    {HKEY_LOCAL_MACHINE, "Software\\Netscape\\Netscape Navigator\\Users\\Bob Smith", "DirRoot"},
    {HKEY_LOCAL_MACHINE, "Software\\Netscape\\Netscape Navigator\\Users\\a-much-longer-profile-name-than-most", nullptr},
    {HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Bookmark List", "File Location"},
    {HKEY_CURRENT_USER, Proxy, "Proxy Type"},
    {HKEY_CURRENT_USER, Proxy, "HTTP_Proxy"},
    {HKEY_CURRENT_USER, Proxy, "HTTP_ProxyPort"},
    {HKEY_CURRENT_USER, Proxy, "SOCKS_ServerPort"},
    {HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Services", "SOCKS_Server"},
    {HKEY_CURRENT_USER, Navigator, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::prepareProxySources();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t used = fuzzing::loadRegistry(data, size, Slots, sizeof Slots / sizeof Slots[0]);
    uint8_t choice = used < size ? data[used] : 0xFF;
    u32 flags = (choice & 0xF0) | FromUsersKey | FromNavigatorKey;
    size_t room = (choice & 0x0F) == 0x0F ? 4096 : (choice & 0x0F) * 9 + 1;
    const char* user = (choice & 0x08) ? "alice" : nullptr;
    try {
        std::unique_ptr<char[]> scratch(new char[room]);
        NetscapeInfo info;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Users, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            char* cursor = scratch.get();
            memset(&info, 0, sizeof info);
            readNetscape4Users(key, flags, user, &cursor, scratch.get() + room, &info);
            RegCloseKey(key);
        }
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Navigator, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            char* cursor = scratch.get();
            memset(&info, 0, sizeof info);
            readNetscape4Settings(key, flags, &cursor, scratch.get() + room, &info);
            RegCloseKey(key);
        }
        char* cursor = scratch.get();
        findNetscapeSettings(flags, user, &cursor, scratch.get() + room, &info);
    } catch (const SyncError&) {
    }
    return 0;
}
