#include "quorin/http/exchange.h"

#include "quorin/core/buffered_byte_streams.h"
#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/core/placement.h"
#include "quorin/errors/raise_error.h"
#include "quorin/platform/win32.h"

namespace quorin {

namespace {

const u32 HostAndSocketError = InsertValue | (InsertSocketError << 4);

// Room for the whole host text of any URL: the stored host (at most UrlMaxHostLength bytes) and
// the folded "www." and domain ending around it, with the terminator.
const u32 HostTextSize = UrlMaxHostLength + 16;

// The longest URL text shown in an error message (raiseError's inserts hold no more).
const u32 MessageUrlSize = 1024;

// What toText adds to a block's stored text at most: a scheme prefix ("mailto:"), "//", "www.", a
// domain ending and the terminator.
const u32 UrlTextSlack = 32;

// The URL's whole text: in the object itself when short, else in a heap block of its own.
class WholeUrlText {
public:
    explicit WholeUrlText(const Url& url) : text_(local_), heap_(nullptr) {
        length_ = url.toText(local_, sizeof local_);
        if (length_ < sizeof local_) return;
        const char* starts[UrlComponentCount];
        u32 lengths[UrlComponentCount];
        url.splitUrl(starts, lengths);
        u32 size = urlDataSize(lengths) + UrlTextSlack;
        heap_ = static_cast<char*>(memAlloc(size));
        if (!heap_) raiseError(MsgOutOfMemory, InsertSystemError, 0);
        text_ = heap_;
        length_ = url.toText(heap_, size);
    }
    ~WholeUrlText() { memFree(heap_); }

    const char* text() const { return text_; }
    u32 length() const { return length_; }

private:
    WholeUrlText(const WholeUrlText&) = delete;
    WholeUrlText& operator=(const WholeUrlText&) = delete;

    char local_[256];
    char* text_;
    char* heap_;
    u32 length_;
};

// The URL's host text, terminated.
void hostTextOf(const Url& url, char* buffer, u32 size) {
    u32 length = url.hostText(buffer, size);
    if (length >= size) buffer[size - 1] = 0;
}

void writeText(BufferedByteSink& writer, const char* text) {
    writer.write(text, static_cast<u32>(strlen(text)));
}

void writeDecimal(BufferedByteSink& writer, u32 value) {
    char digits[10];
    u32 count = 0;
    do {
        digits[sizeof digits - ++count] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    writer.write(digits + sizeof digits - count, count);
}

void setTimeout(SocketConnection& connection, int option, u32 milliseconds) {
    DWORD value = milliseconds;
    setsockopt(connection.socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value);
}

// Exactly `length` body bytes from `body`, padded with zero bytes when it ends early; a source
// with more to give is read no further, so no more is sent than was announced.
void writeBody(BufferedByteSink& writer, ByteSource& body, u64 length, HttpProgressListener& listener) {
    u8 piece[RequestBufferSize];
    u64 sent = 0;
    u64 remaining = length;
    while (remaining > 0) {
        u32 wanted = remaining < sizeof piece ? static_cast<u32>(remaining) : static_cast<u32>(sizeof piece);
        u32 count = body.read(piece, wanted);
        if (count == 0) break;
        writer.write(piece, count);
        sent += count;
        remaining -= count;
        listener.progress(ProgressBodySent, sent, length);
    }
    if (remaining == 0) return;
    memset(piece, 0, sizeof piece);
    while (remaining > sizeof piece) {
        writer.write(piece, sizeof piece);
        sent += sizeof piece;
        remaining -= sizeof piece;
        listener.progress(ProgressBodySent, sent, length);
    }
    writer.write(piece, static_cast<u32>(remaining));
    listener.progress(ProgressBodySent, length, length);
}

// Connects and sends the whole request; every byte has reached the socket when it returns.
void sendRequest(SocketConnection& connection, SocksConnection* socks, const ProxySetting* proxy,
                 const HttpRequest& request, ByteSource* body, u64 length, HttpProgressListener& listener) {
    char host[HostTextSize];
    hostTextOf(request.url, host, sizeof host);
    if (proxy) {
        requireProxyHost(*proxy);
        connection.connect(proxy->host, proxy->port);
    } else {
        // An empty name would make the name service answer with this machine.
        if (host[0] == 0) raiseError(MsgCannotFindServer, HostAndSocketError, "", WSAHOST_NOT_FOUND);
        if (socks) socks->connectWithin(host, request.url.portOf(0), request.receiveTimeout);
        else connection.connect(host, request.url.portOf(0));
    }
    if (request.receiveTimeout != 0) setTimeout(connection, SO_RCVTIMEO, request.receiveTimeout);
    if (request.sendTimeout != 0) setTimeout(connection, SO_SNDTIMEO, request.sendTimeout);

    BufferedByteSink writer(&connection.output, RequestBufferSize, keepStream);
    writeText(writer, request.method);
    writer.put(' ');
    if (proxy) {
        WholeUrlText target(request.url);  // absolute form, never cut
        writer.write(target.text(), target.length());
    } else {
        writeText(writer, request.url.pathText());
    }
    writeText(writer, " HTTP/1.");
    writeDecimal(writer, request.minorVersion);
    writeText(writer, "\r\n");
    if (!request.headers.valueOf(HttpHeaderHost)) {
        writeText(writer, "Host: ");
        writeText(writer, host);  // the URL's host, also through a proxy; never the port
        writeText(writer, "\r\n");
    }
    if (!request.headers.valueOf(HttpHeaderUserAgent)) {
        writeText(writer, "User-Agent: ");
        writeText(writer, request.userAgent ? request.userAgent : "");
        writeText(writer, "\r\n");
    }
    if (!body) {
        request.headers.writeBlock(writer);
        listener.progress(ProgressRequestWritten, 0, 0);
        listener.progress(ProgressBodySent, 0, 0);
    } else {
        request.headers.writeBlockWithLength(writer, length);
        listener.progress(ProgressRequestWritten, 0, 0);
        writeBody(writer, *body, length, listener);
    }
    writer.flush();
}

[[noreturn]] void raiseUnrecognizable(const Url& url) {
    char text[MessageUrlSize];
    urlTextForMessage(url, text, sizeof text);
    raiseError(MsgBadHttpResponse, InsertText, text);
}

}  // namespace

void requireProxyHost(const ProxySetting& record) {
    if (!record.host || record.host[0] == 0) {
        raiseError(MsgCannotFindServer, HostAndSocketError, "", WSAHOST_NOT_FOUND);
    }
}

void urlTextForMessage(const Url& url, char* buffer, u32 size) {
    if (url.toText(buffer, size) >= size) buffer[size - 1] = 0;
}

namespace {

// A socket carries plain text only: an https request must never go out unencrypted, so it is
// refused before anything is connected or sent.
void refuseEncryptedScheme(const Url& url) {
    if (!url.block() || urlSchemeOf(url.block()->header) != SchemeHttps) return;
    char text[MessageUrlSize];
    urlTextForMessage(url, text, sizeof text);
    raiseError(MsgCannotConnectToServer, InsertText | (InsertValue << 4), text,
               "https needs the WinINet transport: this connection cannot encrypt");
}

// `socks` is `connection` when it is a SOCKS connection, else null.
SocketHttpResponse* exchange(SocketConnection* connection, SocksConnection* socks, const ProxySetting* proxy,
                             const HttpRequest& request, ByteSource* body, u64 length,
                             HttpProgressListener* listener) {
    if (!listener) listener = &nullProgressListener;
    SocketHttpResponse* response = nullptr;
    try {
        refuseEncryptedScheme(request.url);
        sendRequest(*connection, socks, proxy, request, body, length, *listener);
        void* memory = memAlloc(sizeof(SocketHttpResponse));
        if (!memory) raiseError(MsgOutOfMemory, InsertSystemError, 0);
        try {
            response = new (memory) SocketHttpResponse(connection);
        } catch (...) {
            memFree(memory);
            throw;
        }
    } catch (...) {
        delete connection;
        throw;
    }

    // From here the response owns the connection.
    bool usable = false;
    try {
        usable = response->readHead();
        if (usable) listener->progress(ProgressResponseHead, 0, 0);
    } catch (...) {
        delete response;
        throw;
    }
    if (!usable) {
        delete response;
        raiseUnrecognizable(request.url);
    }
    return response;
}

}  // namespace

SocketHttpResponse* exchangeOverSocket(SocketConnection* connection, const ProxySetting* proxy,
                                       const HttpRequest& request, ByteSource* body, u64 length,
                                       HttpProgressListener* listener) {
    return exchange(connection, nullptr, proxy, request, body, length, listener);
}

SocketHttpResponse* exchangeOverSocks(SocksConnection* connection, const HttpRequest& request,
                                      ByteSource* body, u64 length, HttpProgressListener* listener) {
    return exchange(connection, connection, nullptr, request, body, length, listener);
}

}  // namespace quorin
