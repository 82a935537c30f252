// Internet Explorer's proxy settings: the input gives the values of its key and WinINet's answer
// (see fuzz/registry_values.h); the rest of the input is also read as a proxy list on its own, in
// a buffer of exactly its size, and the settings are read into scratch areas of several sizes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

#include "quorin/errors/sync_error.h"
#include "fuzz/registry_values.h"
#include "quorin/proxy/ie_settings.h"

using namespace quorin;

namespace {

const char Ie[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

const fuzzing::RegistrySlot Slots[] = {
    {HKEY_CURRENT_USER, Ie, "ProxyEnable"},
    {HKEY_CURRENT_USER, Ie, "ProxyServer"},
    {HKEY_CURRENT_USER, Ie, "AutoConfigURL"},
    {nullptr, "WinINet", nullptr},
    {HKEY_CURRENT_USER, Ie, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::prepareProxySources();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t used = fuzzing::loadRegistry(data, size, Slots, sizeof Slots / sizeof Slots[0], 8);
    try {
        for (size_t room : {size_t(1), size_t(9), size_t(300)}) {
            std::unique_ptr<char[]> scratch(new char[room]);
            char* cursor = scratch.get();
            ProxySetting setting;
            readIeProxySettings(&setting, &cursor, scratch.get() + room);
        }

        size_t length = size - used;
        std::unique_ptr<char[]> list(new char[length ? length : 1]);
        if (length) memcpy(list.get(), data + used, length);
        for (size_t room : {size_t(1), size_t(16), size_t(300)}) {
            std::unique_ptr<char[]> scratch(new char[room]);
            char* cursor = scratch.get();
            ProxySetting setting;
            parseProxyList(list.get(), static_cast<u32>(length), &setting, &cursor, scratch.get() + room);
        }
        for (u32 room : {1u, 5u, 257u}) {
            std::unique_ptr<char[]> destination(new char[room]);
            findProxyEntry(list.get(), static_cast<u32>(length), "http", destination.get(), room);
            findProxyEntry(list.get(), static_cast<u32>(length), "socks", destination.get(), room);
        }
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Ie, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            for (u32 room : {2u, 7u, IeProxyBufferSize}) {
                std::unique_ptr<char[]> buffer(new char[room]);
                regReadInto(key, "ProxyServer", buffer.get(), room);
            }
            RegCloseKey(key);
        }
    } catch (const SyncError&) {
    }
    return 0;
}
