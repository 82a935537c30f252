// The client suite's HTTP checks: HttpRequest built and destroyed by ordinal in client memory,
// sendHttpRequest by ordinal against a small HTTP peer on a thread of the client (its own wsock32):
// a direct request with a body and a listener of the client's, the absolute form through the peer
// as HTTP proxy, a record with no transport, an unusable reply caught as SyncError, and the same
// exchange through the real WinINet. Responses are read and destroyed through their vtables.
#include "quorin/core/memory_stream.h"
#include "quorin/http/http_request.h"
#include "quorin/http/http_response.h"
#include "quorin/http/progress_listener.h"
#include "quorin/proxy/proxy_setting.h"
#include "tests/client/client.h"

using quorin::HttpProgressListener;
using quorin::HttpRequest;
using quorin::HttpResponse;
using quorin::ProxySetting;

extern "C" {
int __cdecl memcmp(const void* a, const void* b, unsigned n);
int __cdecl strcmp(const char* a, const char* b);
char* __cdecl strstr(const char* text, const char* part);
void __cdecl free(void* block);
}

// The deleting destructor of the client's listener needs it; the listener lives on the stack.
void operator delete(void* block) noexcept { free(block); }

namespace {

using client::need;
using client::loadWinSock;
using client::ws;
using client::Peer;
using client::startPeer;
using client::stopPeer;
using client::urlOf;

// The library's member functions are called here as plain pointers: __thiscall takes the object's
// address in ecx and the callee pops the other arguments. A typedef that differs from the exported
// signature still compiles and unbalances the stack at run time.
typedef void* (__thiscall* UrlConstructFn)(void* self, const char* text, unsigned formBits);
typedef void (__thiscall* DestroyFn)(void* self);
typedef void* (__thiscall* RequestConstructFn)(void* self, const char* method, const void* url, unsigned minor);
typedef void* (__thiscall* RequestDefaultFn)(void* self);
typedef void (__thiscall* AddFn)(void* self, unsigned id, const char* value);
typedef const char* (__thiscall* ValueOfFn)(const void* self, unsigned id);
typedef void* (__thiscall* MemoryConstructFn)(void* self);
typedef HttpResponse* (__cdecl* SendFn)(const HttpRequest& request, const ProxySetting& record,
                                        quorin::ByteSource* body,
                                        unsigned long long length, HttpProgressListener* listener,
                                        bool skipOnlineCheck);

// 7u << 29 is 0xE0000000, the top three bits set; makeRequest passes it as formBits with every
// address text.
const unsigned NoScheme = 7u << 29;

UrlConstructFn constructUrl;
DestroyFn destroyUrl;
RequestConstructFn constructRequest;
RequestDefaultFn constructDefaultRequest;
DestroyFn destroyRequest;
AddFn addHeader;
ValueOfFn valueOf;
SendFn sendHttpRequest;
MemoryConstructFn constructMemory;
DestroyFn destroyMemory;

// ---- The library's objects in client memory -------------------------------------------------------

typedef quorin::u32 u32;
typedef quorin::u64 u64;

// Records the calls sendHttpRequest makes while it runs, so that a check can compare their order
// and values afterwards.
class Listener : public HttpProgressListener {
public:
    void progress(u32 stage, u64 done, u64 total) override {
        // The arrays hold the first eight calls; later ones are counted but not stored, so a
        // surplus shows up in `count` without writing past the arrays.
        if (count < 8) {
            stages[count] = stage;
            // The 64-bit totals are cut to 32 bits, which loses nothing for the few bytes these
            // checks send.
            dones[count] = static_cast<unsigned>(done);
            totals[count] = static_cast<unsigned>(total);
        }
        ++count;
    }
    unsigned stages[8] = {};
    unsigned dones[8] = {};
    unsigned totals[8] = {};
    unsigned count = 0;
};

// Raw memory for the library's constructors to fill. Declaring a Request constructs nothing:
// makeRequest must run before get() is used, and dropRequest must run before the same Request is
// built again.
struct Request {
    alignas(8) char storage[sizeof(HttpRequest)];
    void* url;  // the Url handle: one pointer in client memory
    HttpRequest* get() { return reinterpret_cast<HttpRequest*>(storage); }
};

void makeRequest(Request* request, const char* method, const char* urlText, unsigned minor) {
    // The url comes first because the request's constructor is given the address of this handle,
    // not the text.
    constructUrl(&request->url, urlText, NoScheme);
    constructRequest(request->storage, method, &request->url, minor);
}

void dropRequest(Request* request) {
    // Reverse order of construction: the request goes before the url it was built from.
    destroyRequest(request->storage);
    destroyUrl(&request->url);
}

// The body read through the vtable, into `out` (room for `size`, terminated).
unsigned readBody(HttpResponse* response, char* out, unsigned size) {
    unsigned have = 0;
    for (;;) {
        // One byte is held back for the terminator. With a 32-byte buffer and "hello" arriving
        // whole, the first call asks for 31 bytes and the second for 26. `size` must be at least
        // 1, or the subtraction wraps.
        unsigned count = response->read(out + have, size - 1 - have);
        if (count == 0) break;
        have += count;
    }
    out[have] = 0;
    return have;
}

// ---- Checks -----------------------------------------------------------------------------------------

void defaults() {
    alignas(8) char storage[sizeof(HttpRequest)];
    constructDefaultRequest(storage);
    HttpRequest* request = reinterpret_cast<HttpRequest*>(storage);
    // Compares pointers, not text: a default request must point at the exported string itself.
    CHECK(request->method == client::ordinal(101));  // the exported "GET"
    CHECK(request->url.block() == 0);
    CHECK(request->minorVersion == 0 && request->sendTimeout == 0 && request->receiveTimeout == 0);
    CHECK(strcmp(request->userAgent, "Quorin/2.0") == 0);
    CHECK(request->userName == 0 && request->password == 0);
    CHECK(request->headers.entryCount == 0 && request->headers.entryCapacity == 16);
    destroyRequest(storage);
}

void direct() {
    Peer peer;
    // The peer is started first because urlOf needs its port to build the address.
    if (!startPeer(&peer, "HTTP/1.1 201 Created\r\nServer: peer\r\nContent-Length: 5\r\n\r\nhello")) return;
    char url[64];
    urlOf(url, peer.port, "/post?x=1");
    Request request;
    makeRequest(&request, "POST", url, 1);
    addHeader(&request.get()->headers, 13, "99");  // a caller's Content-Length never goes out
    alignas(8) char storage[sizeof(quorin::MemoryStream)];
    quorin::MemoryStream* body = static_cast<quorin::MemoryStream*>(constructMemory(storage));
    // The stream is filled through its ByteSink side and then handed to sendHttpRequest as a
    // ByteSource, so the five bytes written here are the ones sent.
    static_cast<quorin::ByteSink*>(body)->write("bbbbb", 5);
    Listener listener;
    ProxySetting record = {0x0401, 0, 0};
    HttpResponse* response = sendHttpRequest(*request.get(), record, body, 5, &listener, true);
    CHECK(response != 0);
    if (response) {
        CHECK(response->status == 201 && response->minorVersion == 1);
        CHECK(strcmp(response->reasonPhrase(), "Created") == 0);  // vtable slot 3
        // Id 38 finds the reply's Server header.
        CHECK(strcmp(valueOf(&response->headers, 38), "peer") == 0);
        char text[32];
        CHECK(readBody(response, text, sizeof text) == 5 && strcmp(text, "hello") == 0);
        // The response came from the library, so it is deleted through its virtual destructor,
        // unlike the request and the stream, whose storage is on this stack.
        delete response;  // closes the connection
    }
    stopPeer(&peer);
    const char expected[] = "POST /post?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Quorin/2.0\r\n"
                            "Content-Length: 5\r\n\r\nbbbbb";
    // sizeof counts the terminating zero, hence the - 1. Requiring equal length as well as equal
    // bytes proves that nothing extra was sent, such as the header with 99.
    CHECK(peer.length == sizeof expected - 1 && memcmp(peer.request, expected, sizeof expected - 1) == 0);
    // Three calls in order: stage 0, stage 1 reporting 5 of 5 body bytes, then stage 2.
    CHECK(listener.count == 3);
    CHECK(listener.stages[0] == 0 && listener.stages[1] == 1 && listener.dones[1] == 5 && listener.totals[1] == 5);
    CHECK(listener.stages[2] == 2);
    // Destroyed in place, after the send has read from it; the memory itself belongs to this
    // function.
    destroyMemory(body);
    dropRequest(&request);
}

void throughProxy() {
    Peer peer;
    if (!startPeer(&peer, "HTTP/1.0 200 OK\r\n\r\nproxied")) return;
    Request request;
    // far.example is never contacted: the connection goes to the record's host and port, which are
    // the peer's, and the name appears only in the request text.
    makeRequest(&request, "GET", "http://far.example:8080/a?b=1", 0);
    char host[] = "127.0.0.1";
    ProxySetting record = {0x0202, peer.port, host};
    HttpResponse* response = sendHttpRequest(*request.get(), record, 0, 0, 0, true);
    CHECK(response != 0);
    if (response) {
        char text[32];
        // The reply has no Content-Length, so the end of the connection marks the end of the seven
        // bytes.
        CHECK(readBody(response, text, sizeof text) == 7 && strcmp(text, "proxied") == 0);
        delete response;
    }
    stopPeer(&peer);
    const char expected[] = "GET http://far.example:8080/a?b=1 HTTP/1.0\r\nHost: far.example\r\n";
    // Compares the start of the request up to the Host line; whatever follows is left unchecked.
    CHECK(memcmp(peer.request, expected, sizeof expected - 1) == 0);
    dropRequest(&request);
}

void noTransportAndErrors() {
    Request request;
    makeRequest(&request, "GET", "http://127.0.0.1:9/", 0);
    ProxySetting none = {0x0005, 0, 0};
    // This kind yields a null response, not an exception, and no peer is running at the address.
    CHECK(sendHttpRequest(*request.get(), none, 0, 0, 0, true) == 0);
    ProxySetting noHost = {0x0402, 80, 0};
    try {
        sendHttpRequest(*request.get(), noHost, 0, 0, 0, true);
        // A negated string literal is false, so reaching this line fails the check and the text
        // names what was expected.
        CHECK(!"a proxy record without a host raised");
    } catch (SyncError& error) {
        CHECK(error.code == 0xE1030005u);
    }
    // Dropped here because the same storage is built again below with the peer's address.
    dropRequest(&request);

    Peer peer;
    if (!startPeer(&peer, "ICY 200 OK\r\n\r\n")) return;
    char url[64];
    urlOf(url, peer.port, "/");
    makeRequest(&request, "GET", url, 0);
    ProxySetting record = {0x0001, 0, 0};
    try {
        // The reply begins with "ICY" where a status line has "HTTP/", which must raise the error
        // and not return a response.
        sendHttpRequest(*request.get(), record, 0, 0, 0, true);
        CHECK(!"an unrecognizable reply raised");
    } catch (SyncError& error) {
        CHECK(error.code == 0xE1030008u);
        CHECK(strcmp(error.message, "The HTTP server sent back an unrecognizable response") == 0);
    }
    stopPeer(&peer);
    dropRequest(&request);
}

// Runs one exchange for the given record kind; main calls it with two kinds, and both must give
// the same results.
void throughWinInet(unsigned short kind) {
    Peer peer;
    if (!startPeer(&peer, "HTTP/1.1 200 OK\r\nX-Via: wininet\r\nContent-Length: 4\r\nConnection: close\r\n\r\nwire")) return;
    char url[64];
    urlOf(url, peer.port, "/w");
    Request request;
    makeRequest(&request, "GET", url, 1);
    ProxySetting record = {kind, 1, 0};
    Listener listener;
    // Declared outside the try so that an exception leaves it null: the failure is printed, the
    // check below fails, and the peer and request are still cleaned up.
    HttpResponse* response = 0;
    try {
        response = sendHttpRequest(*request.get(), record, 0, 0, &listener, true);
    } catch (SyncError& error) {
        printf("FAILED WinINet exchange: %s\n", error.message);
    }
    CHECK(response != 0);
    if (response) {
        CHECK(response->status == 200 && strcmp(response->reasonPhrase(), "OK") == 0);
        CHECK(response->headers.entryCount > 0 && valueOf(&response->headers, 13) != 0);
        char text[32];
        CHECK(readBody(response, text, sizeof text) == 4 && strcmp(text, "wire") == 0);
        // An explicit close followed by the delete, so the destructor also runs on a response that
        // is already closed.
        response->close();
        delete response;
    }
    stopPeer(&peer);
    // The 17 bytes are the request line with its CR LF. WinINet may add headers of its own, so
    // User-Agent is searched for at any position and not compared in place.
    CHECK(memcmp(peer.request, "GET /w HTTP/1.1\r\n", 17) == 0);
    CHECK(strstr(peer.request, "User-Agent: Quorin/2.0\r\n") != 0);
    CHECK(listener.count == 3 && listener.stages[2] == 2);
    dropRequest(&request);
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    CHECK(loadWinSock());
    constructUrl = need<UrlConstructFn>(29);
    destroyUrl = need<DestroyFn>(63);
    constructRequest = need<RequestConstructFn>(21);
    constructDefaultRequest = need<RequestDefaultFn>(22);
    destroyRequest = need<DestroyFn>(54);
    addHeader = need<AddFn>(145);
    valueOf = need<ValueOfFn>(172);
    sendHttpRequest = need<SendFn>(121);
    constructMemory = need<MemoryConstructFn>(2);
    destroyMemory = need<DestroyFn>(35);
    // One missing address ends the run here, before a check could call through a null pointer.
    if (!(ws.socket && constructUrl && destroyUrl && constructRequest && constructDefaultRequest && destroyRequest &&
          addHeader && valueOf && sendHttpRequest && constructMemory && destroyMemory)) {
        return client::finish();
    }
    defaults();
    direct();
    throughProxy();
    noTransportAndErrors();
    throughWinInet(0x0004);
    throughWinInet(0x0081);
    return client::finish();
}
