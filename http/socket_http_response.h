// SocketHttpResponse: the response of the socket transport (http/exchange.h). It owns the
// connection the exchange ran on and reads the head and the body from it through one buffered
// reader; destroying the response closes the connection. There is no keep-alive: one response per
// connection.
//
// The body is framed by chunked transfer coding, else by Content-Length, else it runs to the end
// of the connection. Transfer-Encoding names compare without regard to case; a coding other than
// chunked (last) and identity cannot be undone here, and such a head is refused, as are a
// Content-Length that is not one decimal number below 2^63 and Content-Length fields or list
// elements that disagree. A Content-Length body that ends early (the connection closes before
// that many bytes) simply ends: read returns 0 from then on, and the caller compares what it got
// with the announced length. A chunked body that ends early (the connection closes inside a chunk
// or where a chunk size is due) raises once the bytes that arrived have been read, so it never
// passes for a whole body. Bytes after the framed end are never read.
#pragma once

#include "quorin/core/buffered_byte_streams.h"
#include "quorin/core/types.h"
#include "quorin/http/http_response.h"
#include "quorin/net/socket_connection.h"

namespace quorin {

// The buffers of the reader, of a status or header line, and of a chunk-size line.
const u32 ResponseReaderBufferSize = 4096;
const u32 StatusLineBufferSize = 4096;
const u32 ChunkSizeLineBufferSize = 1024;

// The most bytes that one response head (every status line and header block, interim 1xx
// responses included) or one trailer block may take, counted as the reader takes them from the
// socket. A head that needs more is refused, so a peer cannot make the header collection grow
// without bound.
const u32 MaxResponseHeadBytes = 256 * 1024;

class SocketHttpResponse : public HttpResponse {
public:
    // A response over `connection`, owned by the response once it is constructed. Raises
    // 0xE1020001 "Out of memory%n%1" when the reader's buffer cannot be allocated; the connection
    // then stays the caller's.
    explicit SocketHttpResponse(SocketConnection* connection);

    // Destroys the connection (closing its socket), the reader, the reason and the headers.
    ~SocketHttpResponse() override;

    // Up to `size` bytes of the body; 0 at its end. Raises what the connection's input raises
    // (0xE1030020 "Operation timed out", 0xE1030001 "Error reading from %1%n%2"), 0xE1030008
    // "The HTTP server sent back an unrecognizable response" for a chunk-size line that is not a
    // hexadecimal size of at most 64 bits (or does not fit in its buffer), and 0xE1000001
    // "Unexpected EOF" when the connection ends before the last chunk; the body then ends.
    u32 read(void* buffer, u32 size) override;

    // Closes the socket; later reads raise the socket's read error.
    void close() override;

    const char* reasonPhrase() const override;

    // Reads the status line and the header block, again for each interim 1xx response (whose
    // headers stay in `headers`, before the final ones), then sets the body framing. False when the
    // head is unusable: no status line, one not beginning with "HTTP/1." or longer than its buffer,
    // a header line that readBlock refuses, a head beyond MaxResponseHeadBytes, or framing that
    // chooseFraming refuses. Raises what the connection's input raises.
    bool readHead();

    bool chunked;      // chunked coding, last chunk not reached yet
    bool framed;       // the body's end comes from the data, not from the end of the connection
    u64 remaining;     // bytes left of the body (Content-Length) or of the current chunk
    char* reason;      // owned heap string, or null
    SocketConnection* connection;  // owned
    BufferedByteSource reader;     // over connection->input, keepStream

private:
    // One read of the reader: what it holds when it holds anything, else a socket read.
    u32 readAvailable(void* buffer, u32 size);
    bool readStatusLine();
    // Sets chunked, framed and remaining from the headers; false when they cannot be trusted.
    bool chooseFraming();
    // Reads the next chunk-size line; false when the body has ended there.
    bool startNextChunk();
    void endBody();
};

}  // namespace quorin
