#include "quorin/proxy/online_check.h"

#include "quorin/http/wininet_binding.h"
#include "quorin/proxy/registry_helpers.h"

namespace quorin {

namespace {

// Whether the local host has an address of a real interface rather than a loopback or unset one.
bool hasOutsideAddress() {
    char name[256];
    if (gethostname(name, sizeof name) != 0) return false;
    name[sizeof name - 1] = 0;
    hostent* host = gethostbyname(name);
    if (!host || !host->h_addr_list) return false;
    for (char** address = host->h_addr_list; *address; ++address) {
        u8 first = static_cast<u8>((*address)[0]);
        if (first != 0 && first != 127) return true;
    }
    return false;
}

}  // namespace

bool isNetworkAvailable() {
    if (winInetApi.internetGetConnectedState) {
        DWORD flags = 0;
        return winInetApi.internetGetConnectedState(&flags, 0) != FALSE;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, InternetSettingsKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return true;
    }
    bool online = regReadNumber(key, "EnableAutodial", 0) == 0 || hasOutsideAddress();
    RegCloseKey(key);
    return online;
}

}  // namespace quorin
