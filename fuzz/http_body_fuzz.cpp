// A response read the way the socket transport reads it: status line, header block and a body
// framed by chunked coding, Content-Length or the end of the connection. The connection is a
// double without a socket that hands out the input in pieces. The first input byte picks the piece
// sizes, the second the sizes the caller reads the body with and how the connection ends (orderly,
// or with a receive error as a reset gives); the rest is what the server sends.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "quorin/errors/message_codes.h"
#include "quorin/errors/raise_error.h"
#include "quorin/errors/sync_error.h"
#include "quorin/http/socket_http_response.h"

using namespace quorin;

namespace {

// What the server sends, in pieces whose sizes cycle through a pattern; at the end either the end
// of the stream or a receive error.
class ScriptedInput : public ByteSource {
public:
    ScriptedInput(const u8* bytes, size_t size, u8 pattern, bool resetAtEnd)
        : bytes_(bytes), size_(size), at_(0), pattern_(pattern), turn_(0), resetAtEnd_(resetAtEnd) {}

    u32 read(void* buffer, u32 size) override {
        static const u32 Sizes[] = {1, 2, 5, 13, 100, 1024, 4097, 65536};
        if (at_ == size_ && resetAtEnd_ && size != 0) {
            raiseError(MsgNetworkReadError, InsertValue | (InsertSocketError << 4), "network", 10054);
        }
        u32 piece = Sizes[(pattern_ >> ((turn_++ % 2) * 3)) & 7];
        size_t left = size_ - at_;
        u32 count = size < piece ? size : piece;
        if (count > left) count = static_cast<u32>(left);
        if (count) memcpy(buffer, bytes_ + at_, count);
        at_ += count;
        return count;
    }
    void close() override { at_ = size_; }

    size_t delivered() const { return at_; }

private:
    const u8* bytes_;
    size_t size_;
    size_t at_;
    u8 pattern_;
    unsigned turn_;
    bool resetAtEnd_;
};

// A connection that never opens a socket; the response's reader is pointed at its script.
class ScriptedConnection : public SocketConnection {
public:
    ScriptedConnection(const u8* bytes, size_t size, u8 pattern, bool resetAtEnd)
        : script(bytes, size, pattern, resetAtEnd) {}
    void connect(const char*, u16) override {}

    ScriptedInput script;
};

u64 contentLengthOf(const SocketHttpResponse& response) {
    return response.framed && !response.chunked ? response.remaining : ~0ull;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const u32 ReadSizes[] = {1, 3, 16, 511, 1000, 4096, 8193, 70000};
    const u8 reads = data[1];
    ScriptedConnection* connection = new ScriptedConnection(data + 2, size - 2, data[0], (reads & 0x80) != 0);
    SocketHttpResponse* response = new SocketHttpResponse(connection);
    response->reader.inner = &connection->script;
    static u8 buffer[70000];
    try {
        if (response->readHead()) {
            const u64 announced = contentLengthOf(*response);
            u64 total = 0;
            for (unsigned turn = 0;; ++turn) {
                u32 want = ReadSizes[(reads >> ((turn % 2) * 3)) & 7];
                u32 count = response->read(buffer, want);
                if (count > want) __builtin_trap();
                if (count == 0) break;
                total += count;
                // The body never takes more than the server sent, nor more than it announced.
                if (total > size || total > announced) __builtin_trap();
            }
            // Once ended, the body stays ended.
            if (response->read(buffer, sizeof buffer) != 0) __builtin_trap();
            response->reasonPhrase();
        }
    } catch (const SyncError&) {
    }
    delete response;
    return 0;
}
