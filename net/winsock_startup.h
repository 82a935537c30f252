// WinSock for the library's lifetime: started with version 1.1 when the library loads, cleaned up
// once when it unloads.
#pragma once

#include "quorin/platform/win32.h"

namespace quorin {

// Holds the WSADATA record that WSAStartup fills; the record is the object's first member, so the
// exported object reads as a WSADATA.
class WinSockStartup {
public:
    // Calls WSAStartup(0x0101) with the object's record; the result is not examined.
    WinSockStartup();
    // Calls WSACleanup, once.
    ~WinSockStartup();

    WSADATA data;

private:
    bool started;
};

// The library's one instance, built at load.
extern WinSockStartup WinSockData;

}  // namespace quorin
