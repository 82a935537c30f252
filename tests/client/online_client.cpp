// The client suite's checks of the WinINet binding in the product: the library loads WinINet by
// name while it loads (nothing imports it) and frees it again when it unloads. The online check
// and the WinINet transport have no ordinal of their own; they are reached through the factory.
#include "tests/client/client.h"

extern "C" int main() {
    // The client itself never loads WinINet.
    CHECK(quorin::GetModuleHandleA("wininet.dll") == 0);
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    quorin::HMODULE winInet = quorin::GetModuleHandleA("wininet.dll");
    CHECK(winInet != 0);
    CHECK(winInet && quorin::GetProcAddress(winInet, "InternetGetConnectedState") != 0);

    CHECK(quorin::FreeLibrary(client::library()));
    CHECK(quorin::GetModuleHandleA("quorin.dll") == 0);
    CHECK(quorin::GetModuleHandleA("wininet.dll") == 0);  // freed at unload
    return client::finish();
}
