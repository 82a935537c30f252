// What the client suite shares: binding the product's operations by ordinal, as the real client
// does, and a minimal check harness (the client is built like the product: no C++ standard
// library, the C runtime from msvcrt.dll).
#pragma once

#include "quorin/platform/win32.h"

extern "C" int __cdecl printf(const char* format, ...);

namespace client {

// The loaded product, or null.
quorin::HMODULE library();

// Loads quorin.dll (once). Returns false when it cannot be loaded.
bool loadLibrary();

// The address of an exported operation or data object by ordinal; null when not exported.
void* ordinal(unsigned number);

template <typename Function>
Function bind(unsigned number) {
    return reinterpret_cast<Function>(ordinal(number));
}

void check(bool ok, const char* what, const char* file, int line);

// bind, counting a missing export as a failed check.
template <typename Function>
Function need(unsigned number);

// The client's own WinSock, loaded from wsock32.dll at run time, for loopback peers of its tests.
struct WinSock {
    quorin::SOCKET(__stdcall* socket)(int family, int type, int protocol);
    int(__stdcall* bind)(quorin::SOCKET socket, const quorin::sockaddr* address, int length);
    int(__stdcall* listen)(quorin::SOCKET socket, int backlog);
    quorin::SOCKET(__stdcall* accept)(quorin::SOCKET socket, quorin::sockaddr* address, int* length);
    int(__stdcall* getsockname)(quorin::SOCKET socket, quorin::sockaddr* address, int* length);
    int(__stdcall* send)(quorin::SOCKET socket, const char* buffer, int length, int flags);
    int(__stdcall* recv)(quorin::SOCKET socket, char* buffer, int length, int flags);
    int(__stdcall* setsockopt)(quorin::SOCKET socket, int level, int name, const char* value,
                               int length);
    int(__stdcall* closesocket)(quorin::SOCKET socket);
};
extern WinSock ws;

// Fills `ws`; false when wsock32.dll or one of its functions is missing.
bool loadWinSock();

// A small HTTP peer on a thread of the client, on `ws`: accepts one connection on 127.0.0.1,
// keeps the request (head and a Content-Length body), sends `reply` and closes.
struct Peer {
    quorin::SOCKET listener;
    unsigned short port;
    const char* reply;
    char request[2048];
    unsigned length;
    quorin::HANDLE thread;
};

// Starts `peer` listening at a free port; false (a failed check) when it cannot.
bool startPeer(Peer* peer, const char* reply);
// Closing the listener also ends a wait in accept when nothing connected.
void stopPeer(Peer* peer);

// "http://127.0.0.1:<port><path>" into `text` (the client has no formatting of its own).
void urlOf(char* text, unsigned short port, const char* path);
int finish();  // prints "N passed, N failed" and returns the exit status

}  // namespace client

#define CHECK(condition) ::client::check((condition), #condition, __FILE__, __LINE__)

template <typename Function>
Function client::need(unsigned number) {
    Function function = bind<Function>(number);
    if (!function) printf("FAILED ordinal %u is not exported\n", number);
    CHECK(function != 0);
    return function;
}

// The exception type as the client declares it: only its name and layout must match.
struct SyncError {
    unsigned code;
    char message[240];
};
