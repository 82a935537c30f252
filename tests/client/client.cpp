/*
 * Binds the product's exports by ordinal, counts check results for the exit status, and runs
 * loopback HTTP peers that each answer one connection. loadLibrary has to succeed before ordinal
 * returns anything but null, and loadWinSock before startPeer, which calls through ws without
 * testing it. startPeer hands the Peer to a thread running serve; that thread fills request and
 * length until stopPeer has waited for it, so a test reads them after stopPeer. The counters have
 * no lock, and serve leaves them alone.
 */
#include "tests/client/client.h"

extern "C" {
char* __cdecl strstr(const char* text, const char* part);
int __cdecl atoi(const char* text);
unsigned __cdecl strlen(const char* text);
__declspec(dllimport) quorin::HANDLE __stdcall CreateThread(void* attributes, unsigned stack,
                                                            unsigned long(__stdcall* start)(void*),
                                                            void* parameter, unsigned long flags,
                                                            unsigned long* id);
}

namespace client {
namespace {
quorin::HMODULE loaded = 0;
unsigned passed = 0;
unsigned failed = 0;
}  // namespace

quorin::HMODULE library() { return loaded; }

bool loadLibrary() {
    if (!loaded) loaded = quorin::LoadLibraryA("quorin.dll");
    return loaded != 0;
}

// MAKEINTRESOURCEA puts the number in the low word of the name pointer, with the rest zero, which
// is how GetProcAddress tells an ordinal from a string.
void* ordinal(unsigned number) {
    if (!loaded) return 0;
    return reinterpret_cast<void*>(quorin::GetProcAddress(loaded, MAKEINTRESOURCEA(number)));
}

// A failure is counted and printed but stops nothing, so a caller that cannot go on has to return
// by itself.
void check(bool ok, const char* what, const char* file, int line) {
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    printf("FAILED %s:%d: %s\n", file, line, what);
}

WinSock ws;

namespace {
template <typename Function>
bool load(quorin::HMODULE module, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(quorin::GetProcAddress(module, name));
    return *function != 0;
}
}  // namespace

bool loadWinSock() {
    quorin::HMODULE module = quorin::LoadLibraryA("wsock32.dll");
    return module && load(module, "socket", &ws.socket) && load(module, "bind", &ws.bind) &&
           load(module, "listen", &ws.listen) && load(module, "accept", &ws.accept) &&
           load(module, "getsockname", &ws.getsockname) && load(module, "send", &ws.send) &&
           load(module, "recv", &ws.recv) && load(module, "setsockopt", &ws.setsockopt) &&
           load(module, "closesocket", &ws.closesocket);
}

namespace {

const unsigned Loopback = 0x0100007F;  // 127.0.0.1 in network byte order

unsigned long __stdcall serve(void* parameter) {
    Peer* peer = static_cast<Peer*>(parameter);
    quorin::SOCKET connection = ws.accept(peer->listener, 0, 0);
    if (connection == quorin::INVALID_SOCKET) return 1;
    // One byte is held back for the terminator that strstr relies on after each recv.
    unsigned wanted = sizeof peer->request - 1;
    while (peer->length < wanted) {
        int count = ws.recv(connection, peer->request + peer->length, static_cast<int>(wanted - peer->length), 0);
        if (count <= 0) break;
        peer->length += static_cast<unsigned>(count);
        peer->request[peer->length] = 0;
        const char* end = strstr(peer->request, "\r\n\r\n");
        if (!end) continue;
        const char* length = strstr(peer->request, "Content-Length: ");
        // Once the blank line is in, the target shrinks from the buffer's capacity to head plus
        // body: a 60-byte head with "Content-Length: 5" gives 65. The 16 skips the header's name,
        // colon and space.
        wanted = static_cast<unsigned>(end + 4 - peer->request) + (length ? atoi(length + 16) : 0);
    }
    ws.send(connection, peer->reply, static_cast<int>(strlen(peer->reply)), 0);
    ws.closesocket(connection);
    return 0;
}

}  // namespace

bool startPeer(Peer* peer, const char* reply) {
    *peer = Peer();
    peer->reply = reply;
    peer->listener = ws.socket(quorin::AF_INET, quorin::SOCK_STREAM, quorin::IPPROTO_TCP);
    // The zeroed port makes bind choose a free one, which getsockname then writes back here.
    quorin::sockaddr_in address = {};
    address.sin_family = quorin::AF_INET;
    address.sin_addr.s_addr = Loopback;
    int size = sizeof address;
    quorin::sockaddr* generic = reinterpret_cast<quorin::sockaddr*>(&address);
    bool ok = peer->listener != quorin::INVALID_SOCKET && ws.bind(peer->listener, generic, sizeof address) == 0 &&
              ws.listen(peer->listener, 2) == 0 && ws.getsockname(peer->listener, generic, &size) == 0;
    // Swaps the network byte order: port 8080 (0x1F90) reads as 0x901F and becomes 0x1F90 again.
    peer->port = static_cast<unsigned short>((address.sin_port >> 8) | (address.sin_port << 8));
    peer->thread = ok ? CreateThread(0, 0, serve, peer, 0, 0) : 0;
    CHECK(peer->thread != 0);
    return peer->thread != 0;
}

void stopPeer(Peer* peer) {
    ws.closesocket(peer->listener);
    CHECK(quorin::WaitForSingleObject(peer->thread, 10000) == quorin::WAIT_OBJECT_0);
    quorin::CloseHandle(peer->thread);
}

void urlOf(char* text, unsigned short port, const char* path) {
    const char prefix[] = "http://127.0.0.1:";
    unsigned length = 0;
    for (const char* p = prefix; *p; ++p) text[length++] = *p;
    char digits[6];
    unsigned count = 0;
    // Digits come out lowest first, 80 as '0' then '8', and are copied back in reverse. Testing at
    // the end gives port 0 its one digit.
    do {
        digits[count++] = static_cast<char>('0' + port % 10);
        port = static_cast<unsigned short>(port / 10);
    } while (port != 0);
    while (count > 0) text[length++] = digits[--count];
    for (const char* p = path; *p; ++p) text[length++] = *p;
    text[length] = 0;
}

int finish() {
    printf("%u passed, %u failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace client
