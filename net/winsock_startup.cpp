#include "quorin/net/winsock_startup.h"

namespace quorin {

WinSockStartup::WinSockStartup() : started(true) { WSAStartup(0x0101, &data); }

WinSockStartup::~WinSockStartup() {
    if (!started) return;
    started = false;  // a second destruction must not clean up again
    WSACleanup();
}

}  // namespace quorin
