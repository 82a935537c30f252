// The client suite's download checks: downloadIfAbsent, downloadIfModified, downloadResume and
// makeFilePath bound by ordinal, against a small HTTP peer on a thread of the client (its own
// wsock32), through the configured connection with its default chain. Files are read back with
// the system's own calls.
#include "tests/client/client.h"

using quorin::HANDLE;

extern "C" {
int __cdecl memcmp(const void* a, const void* b, unsigned n);
int __cdecl strcmp(const char* a, const char* b);
char* __cdecl strstr(const char* text, const char* part);
unsigned __cdecl strlen(const char* text);
}

namespace {

using client::need;
using client::loadWinSock;
using client::ws;
using client::Peer;
using client::startPeer;
using client::stopPeer;
using client::urlOf;

// __thiscall passes self where a member function expects this, so an exported constructor or
// destructor can be called as a plain function on storage the client supplies.
typedef void* (__thiscall* UrlConstructFn)(void* self, const char* text, unsigned formBits);
typedef void (__thiscall* DestroyFn)(void* self);
typedef void (__cdecl* IfAbsentFn)(const void* url, const char* fileName);
typedef bool (__cdecl* IfModifiedFn)(const void* url, const char16_t* fileName, unsigned long long* lastModified);
typedef bool (__cdecl* ResumeFn)(const void* url, const char16_t* fileName);
typedef unsigned (__cdecl* MakeFilePathFn)(const char* source, char* destination, unsigned capacity,
                                           bool createDirectories);

const unsigned NoScheme = 7u << 29;

// Set in main before downloads runs, which calls both without testing them again.
UrlConstructFn constructUrl;
DestroyFn destroyUrl;

// The whole file as text (room for `size`, terminated); the length, or ~0u when it cannot be read.
unsigned readBack(const char* name, char* out, unsigned size) {
    HANDLE file = quorin::CreateFileA(name, quorin::GENERIC_READ, quorin::FILE_SHARE_READ, 0,
                                      quorin::OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE) return ~0u;
    quorin::DWORD count = 0;
    // One byte of out is held back for the terminator: with 256 bytes of room at most 255 are
    // read, and a longer file is cut there. A read that fails leaves count at 0 and the text
    // empty.
    quorin::ReadFile(file, out, size - 1, &count, 0);
    quorin::CloseHandle(file);
    out[count] = 0;
    return count;
}

void writeText(const char* name, const char* text) {
    // CREATE_ALWAYS empties a file that is already there, so nothing of an earlier download is
    // left behind the new text.
    HANDLE file = quorin::CreateFileA(name, quorin::GENERIC_WRITE, 0, 0, quorin::CREATE_ALWAYS, 0, 0);
    quorin::DWORD count = 0;
    CHECK(file != INVALID_HANDLE_VALUE && quorin::WriteFile(file, text, strlen(text), &count, 0));
    quorin::CloseHandle(file);
}

// The steps share one file on disk and depend on their order: the 5 bytes that ifAbsent stores are
// the offset resume asks for. Each exchange starts a peer first, because the URL needs its port,
// and looks at peer.request after stopPeer, because the peer runs on another thread.
void downloads(IfAbsentFn ifAbsent, IfModifiedFn ifModified, ResumeFn resume) {
    // Both spellings must name the same file: ifAbsent takes char text, the other two functions
    // char16_t.
    const char narrowName[] = "download-client.txt";
    const char16_t wideName[] = u"download-client.txt";
    // A file left by an earlier run would make the first download find its target present.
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
    // The offset is the length of the file on disk, 5 for "first". The line breaks in the search
    // text make it match a whole header line, not part of one.
    CHECK(strstr(peer.request, "\r\nRange: bytes=5-\r\n") != 0);
    // The body of the 206 reply is added to the file: 5 + 6 = 11 bytes.
    CHECK(readBack(narrowName, text, sizeof text) == 11 && strcmp(text, "first-again") == 0);
    destroyUrl(&handle);

    // Twelve characters against a reply of three: the length of 3 checked below shows that the old
    // contents were dropped, not just overwritten at the front.
    writeText(narrowName, "old and long");
    if (!startPeer(&peer, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n"
                          "Last-Modified: Tue, 29 May 2001 10:00:00 GMT\r\n\r\nnew")) return;
    urlOf(url, peer.port, "/d.txt");
    constructUrl(&handle, url, NoScheme);
    unsigned long long stamp = 9910405870000000ull;  // 2001-05-28T09:03:07Z in ticks since 1970
    // The stamp goes in and out: its value on entry becomes If-Modified-Since, and the reply's
    // Last-Modified replaces it.
    CHECK(ifModified(&handle, wideName, &stamp));
    stopPeer(&peer);
    CHECK(strstr(peer.request, "\r\nIf-Modified-Since: Mon, 28 May 2001 09:03:07 GMT\r\n") != 0);
    CHECK(stamp == 9911304000000000ull);  // 2001-05-29T10:00:00Z
    CHECK(readBack(narrowName, text, sizeof text) == 3 && strcmp(text, "new") == 0);

    if (!startPeer(&peer, "HTTP/1.1 304 Not Modified\r\n\r\n")) return;
    // A 304 gives false and leaves the three bytes of the file as they were.
    CHECK(!ifModified(&handle, wideName, &stamp));
    stopPeer(&peer);
    CHECK(readBack(narrowName, text, sizeof text) == 3);
    destroyUrl(&handle);

    // A peer that is gone is absorbed; an unopenable file raises.
    constructUrl(&handle, "http://127.0.0.1:9/", NoScheme);
    CHECK(!resume(&handle, wideName));
    try {
        resume(&handle, u"no-such-directory\\x.bin");
        // A string literal is not null, so its negation is false: reaching this line, with nothing
        // raised, fails the check.
        CHECK(!"an unopenable file raised");
    } catch (SyncError& error) {
        CHECK(error.code == 0xE1010002u);
    }
    destroyUrl(&handle);
    quorin::DeleteFileA(narrowName);
}

void filePaths(MakeFilePathFn makeFilePath) {
    char destination[64];
    // The result is the length without the terminator, 9 for "a/b/c.txt".
    CHECK(makeFilePath("a/b/c.txt", destination, sizeof destination, false) == 9);
    CHECK(strcmp(destination, "a\\b\\c.txt") == 0);
    // The capacity counts the terminator: 4 leaves room for three characters, and the result is
    // the 3 stored, not the 9 of the full path.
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
