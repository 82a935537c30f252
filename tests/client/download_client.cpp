// The client suite's download checks: downloadIfAbsent, downloadIfModified, downloadResume and
// makeFilePath bound by ordinal, against a small HTTP peer on a thread of the client (its own
// wsock32), through the configured connection with its default chain. Files are read back with
// the system's own calls.
#include "tests/client/client.h"

using quorin::HANDLE;
using quorin::SOCKET;

extern "C" {
int __cdecl memcmp(const void* a, const void* b, unsigned n);
int __cdecl strcmp(const char* a, const char* b);
char* __cdecl strstr(const char* text, const char* part);
unsigned __cdecl strlen(const char* text);
__declspec(dllimport) HANDLE __stdcall CreateThread(void* attributes, unsigned stack,
                                                    unsigned long(__stdcall* start)(void*),
                                                    void* parameter, unsigned long flags,
                                                    unsigned long* id);
}

namespace {

using client::need;
using client::loadWinSock;
using client::ws;

typedef void* (__thiscall* UrlConstructFn)(void* self, const char* text, unsigned formBits);
typedef void (__thiscall* DestroyFn)(void* self);
typedef void (__cdecl* IfAbsentFn)(const void* url, const char* fileName);
typedef bool (__cdecl* IfModifiedFn)(const void* url, const char16_t* fileName, unsigned long long* lastModified);
typedef bool (__cdecl* ResumeFn)(const void* url, const char16_t* fileName);
typedef unsigned (__cdecl* MakeFilePathFn)(const char* source, char* destination, unsigned capacity,
                                           bool createDirectories);

const unsigned Loopback = 0x0100007F;  // 127.0.0.1 in network byte order
const unsigned NoScheme = 7u << 29;

UrlConstructFn constructUrl;
DestroyFn destroyUrl;

// Accepts one connection, keeps the request head, sends `reply` and closes.
struct Peer {
    SOCKET listener;
    unsigned short port;
    const char* reply;
    char request[2048];
    unsigned length;
    HANDLE thread;
};

unsigned long __stdcall serve(void* parameter) {
    Peer* peer = static_cast<Peer*>(parameter);
    SOCKET connection = ws.accept(peer->listener, 0, 0);
    if (connection == quorin::INVALID_SOCKET) return 1;
    while (peer->length < sizeof peer->request - 1 && !strstr(peer->request, "\r\n\r\n")) {
        int count = ws.recv(connection, peer->request + peer->length,
                            static_cast<int>(sizeof peer->request - 1 - peer->length), 0);
        if (count <= 0) break;
        peer->length += static_cast<unsigned>(count);
        peer->request[peer->length] = 0;
    }
    ws.send(connection, peer->reply, static_cast<int>(strlen(peer->reply)), 0);
    ws.closesocket(connection);
    return 0;
}

bool startPeer(Peer* peer, const char* reply) {
    *peer = Peer();
    peer->reply = reply;
    peer->listener = ws.socket(quorin::AF_INET, quorin::SOCK_STREAM, quorin::IPPROTO_TCP);
    quorin::sockaddr_in address = {};
    address.sin_family = quorin::AF_INET;
    address.sin_addr.s_addr = Loopback;
    int size = sizeof address;
    quorin::sockaddr* generic = reinterpret_cast<quorin::sockaddr*>(&address);
    bool ok = peer->listener != quorin::INVALID_SOCKET && ws.bind(peer->listener, generic, sizeof address) == 0 &&
              ws.listen(peer->listener, 2) == 0 && ws.getsockname(peer->listener, generic, &size) == 0;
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

// "http://127.0.0.1:<port><path>"
void urlOf(char* text, unsigned short port, const char* path) {
    const char prefix[] = "http://127.0.0.1:";
    unsigned length = 0;
    for (const char* p = prefix; *p; ++p) text[length++] = *p;
    char digits[6];
    unsigned count = 0;
    do {
        digits[count++] = static_cast<char>('0' + port % 10);
        port = static_cast<unsigned short>(port / 10);
    } while (port != 0);
    while (count > 0) text[length++] = digits[--count];
    for (const char* p = path; *p; ++p) text[length++] = *p;
    text[length] = 0;
}

// The whole file as text (room for `size`, terminated); the length, or ~0u when it cannot be read.
unsigned readBack(const char* name, char* out, unsigned size) {
    HANDLE file = quorin::CreateFileA(name, quorin::GENERIC_READ, quorin::FILE_SHARE_READ, 0,
                                      quorin::OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE) return ~0u;
    quorin::DWORD count = 0;
    quorin::ReadFile(file, out, size - 1, &count, 0);
    quorin::CloseHandle(file);
    out[count] = 0;
    return count;
}

void writeText(const char* name, const char* text) {
    HANDLE file = quorin::CreateFileA(name, quorin::GENERIC_WRITE, 0, 0, quorin::CREATE_ALWAYS, 0, 0);
    quorin::DWORD count = 0;
    CHECK(file != INVALID_HANDLE_VALUE && quorin::WriteFile(file, text, strlen(text), &count, 0));
    quorin::CloseHandle(file);
}

void downloads(IfAbsentFn ifAbsent, IfModifiedFn ifModified, ResumeFn resume) {
    const char narrowName[] = "download-client.txt";
    const char16_t wideName[] = u"download-client.txt";
    quorin::DeleteFileA(narrowName);
    char url[64];
    char text[256];
    void* handle = 0;

    Peer peer;
    if (!startPeer(&peer, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst")) return;
    urlOf(url, peer.port, "/d.txt");
    constructUrl(&handle, url, NoScheme);
    ifAbsent(&handle, narrowName);
    stopPeer(&peer);
    CHECK(memcmp(peer.request, "GET /d.txt HTTP/1.0\r\n", 21) == 0);
    CHECK(readBack(narrowName, text, sizeof text) == 5 && strcmp(text, "first") == 0);
    destroyUrl(&handle);

    if (!startPeer(&peer, "HTTP/1.1 206 Partial Content\r\nContent-Length: 6\r\n\r\n-again")) return;
    urlOf(url, peer.port, "/d.txt");
    constructUrl(&handle, url, NoScheme);
    CHECK(resume(&handle, wideName));
    stopPeer(&peer);
    CHECK(strstr(peer.request, "\r\nRange: bytes=5-\r\n") != 0);
    CHECK(readBack(narrowName, text, sizeof text) == 11 && strcmp(text, "first-again") == 0);
    destroyUrl(&handle);

    writeText(narrowName, "old and long");
    if (!startPeer(&peer, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n"
                          "Last-Modified: Tue, 29 May 2001 10:00:00 GMT\r\n\r\nnew")) return;
    urlOf(url, peer.port, "/d.txt");
    constructUrl(&handle, url, NoScheme);
    unsigned long long stamp = 9910405870000000ull;  // 2001-05-28T09:03:07Z in ticks since 1970
    CHECK(ifModified(&handle, wideName, &stamp));
    stopPeer(&peer);
    CHECK(strstr(peer.request, "\r\nIf-Modified-Since: Mon, 28 May 2001 09:03:07 GMT\r\n") != 0);
    CHECK(stamp == 9911304000000000ull);  // 2001-05-29T10:00:00Z
    CHECK(readBack(narrowName, text, sizeof text) == 3 && strcmp(text, "new") == 0);

    if (!startPeer(&peer, "HTTP/1.1 304 Not Modified\r\n\r\n")) return;
    CHECK(!ifModified(&handle, wideName, &stamp));
    stopPeer(&peer);
    CHECK(readBack(narrowName, text, sizeof text) == 3);
    destroyUrl(&handle);

    // A peer that is gone is absorbed; an unopenable file raises.
    constructUrl(&handle, "http://127.0.0.1:9/", NoScheme);
    CHECK(!resume(&handle, wideName));
    try {
        resume(&handle, u"no-such-directory\\x.bin");
        CHECK(!"an unopenable file raised");
    } catch (SyncError& error) {
        CHECK(error.code == 0xE1010002u);
    }
    destroyUrl(&handle);
    quorin::DeleteFileA(narrowName);
}

void filePaths(MakeFilePathFn makeFilePath) {
    char destination[64];
    CHECK(makeFilePath("a/b/c.txt", destination, sizeof destination, false) == 9);
    CHECK(strcmp(destination, "a\\b\\c.txt") == 0);
    CHECK(makeFilePath("a/b/c.txt", destination, 4, false) == 3 && strcmp(destination, "a\\b") == 0);
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    CHECK(loadWinSock());
    constructUrl = need<UrlConstructFn>(29);
    destroyUrl = need<DestroyFn>(63);
    IfAbsentFn ifAbsent = need<IfAbsentFn>(93);
    IfModifiedFn ifModified = need<IfModifiedFn>(94);
    ResumeFn resume = need<ResumeFn>(95);
    MakeFilePathFn makeFilePath = need<MakeFilePathFn>(141);
    if (!(ws.socket && constructUrl && destroyUrl && ifAbsent && ifModified && resume && makeFilePath)) {
        return client::finish();
    }
    downloads(ifAbsent, ifModified, resume);
    filePaths(makeFilePath);
    return client::finish();
}
