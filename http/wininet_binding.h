// The run-time binding of WinINet, the system's HTTP layer. The library does not import WinINet:
// the one object winInetApi loads it by name when the library loads (slot 4 of the static
// objects), so the library still starts on a system without it, and offers the WinINet transport
// only when the binding succeeded. Written only during load and unload, read-only in between.
#pragma once

#include "quorin/platform/win32.h"

namespace quorin {

// The WinINet module and its entry points, in this order after the virtual table. The first
// seven are required: when one of them is missing the module is released again and every field is
// null. The last five are optional and null when WinINet lacks them.
class WinInetApi {
public:
    // LoadLibraryA("WININET"), then GetProcAddress for each of the twelve names.
    WinInetApi();
    // FreeLibrary on the module when one is held.
    virtual ~WinInetApi();

    // WinINet counts as available exactly when the module is held.
    bool available() const { return module != nullptr; }

    HMODULE module;  // the loaded WinINet, or null; also the source of WinINet's error texts
    InternetOpenAProc internetOpenA;
    InternetConnectAProc internetConnectA;
    HttpOpenRequestAProc httpOpenRequestA;
    HttpSendRequestAProc httpSendRequestA;
    HttpQueryInfoAProc httpQueryInfoA;
    InternetReadFileProc internetReadFile;
    InternetCloseHandleProc internetCloseHandle;
    HttpSendRequestExAProc httpSendRequestExA;  // optional from here on
    InternetWriteFileProc internetWriteFile;
    HttpEndRequestAProc httpEndRequestA;
    InternetSetOptionAProc internetSetOptionA;
    InternetGetConnectedStateProc internetGetConnectedState;

private:
    friend void rebindWinInetForTests(const char* moduleName);
    void bind(const char* moduleName);
    void release();
};

// The library's one binding, built at load.
extern WinInetApi winInetApi;

// For tests only, never called by the library: releases the binding and binds again from
// `moduleName` (normally "WININET"), so that a test can bind to a WinINet stand-in it has just
// registered (POSIX), or to a module that lacks WinINet's entry points. Not for use while the
// library is in use on another thread.
void rebindWinInetForTests(const char* moduleName);

}  // namespace quorin
