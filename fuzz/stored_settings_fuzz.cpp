// The stored proxy setting and the chain it falls through to: the input gives the values of the
// library's own key, of Internet Explorer's key, of the Netscape 4 keys and WinINet's answer (see
// fuzz/registry_values.h), then its next byte the size of the scratch area the texts go into.
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "quorin/errors/sync_error.h"
#include "fuzz/registry_values.h"
#include "quorin/proxy/stored_settings.h"

using namespace quorin;

namespace {

const char Stored[] = "Software\\Quorin";
const char Ie[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char Navigator[] = "Software\\Netscape\\Netscape Navigator";
const char Users[] = "Software\\Netscape\\Netscape Navigator\\Users";

const fuzzing::RegistrySlot Slots[] = {
    {HKEY_CURRENT_USER, Stored, "ProxySettings"},
    {HKEY_CURRENT_USER, Stored, "HttpProxy"},
    {HKEY_CURRENT_USER, Stored, "SocksProxy"},
    {HKEY_CURRENT_USER, Stored, "NetscapeUser"},
    {HKEY_CURRENT_USER, Stored, "NetscapeFlags"},
    {HKEY_CURRENT_USER, Ie, "ProxyEnable"},
    {HKEY_CURRENT_USER, Ie, "ProxyServer"},
    {HKEY_CURRENT_USER, Ie, "AutoConfigURL"},
    {nullptr, "WinINet", nullptr},
    {HKEY_LOCAL_MACHINE, Users, "CurrentUser"},
    {HKEY_LOCAL_MACHINE, "Software\\Netscape\\Netscape Navigator\\Users\\alice", "DirRoot"},
    {HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Proxy Information", "Proxy Type"},
    {HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Proxy Information", "HTTP_Proxy"},
    {HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Proxy Information", "HTTP_ProxyPort"},
    {HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Services", "SOCKS_Server"},
    {HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Proxy Information", "SOCKS_ServerPort"},
    {HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Bookmark List", "File Location"},
    {HKEY_CURRENT_USER, Navigator, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::prepareProxySources();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t used = fuzzing::loadRegistry(data, size, Slots, sizeof Slots / sizeof Slots[0]);
    size_t room = used < size ? data[used] + 1 : 300;  // 1 to 256 bytes, or the library's usual room
    std::unique_ptr<char[]> scratch(new char[room]);
    try {
        ProxySetting setting;
        readConfiguredProxySetting(&setting, scratch.get(), scratch.get() + room);
    } catch (const SyncError&) {
    }
    return 0;
}
