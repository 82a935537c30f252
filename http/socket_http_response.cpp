#include "http/socket_http_response.h"

#include "core/crt.h"
#include "core/heap.h"
#include "core/strings.h"
#include "errors/raise_error.h"

namespace quorin {

namespace {

const char StatusLinePrefix[] = "HTTP/1.";
const u32 StatusLinePrefixLength = 7;

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skipWhiteSpace(const char* text) {
    while (isWhiteSpace(*text)) ++text;
    return text;
}

// The unsigned decimal number at *text (digits up to the first other byte; 0 without any), moving
// *text past it. Like strtoul, a value beyond 32 bits gives the largest one.
u32 takeDecimal(const char** text) {
    u32 value = 0;
    const char* p = *text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        u32 digit = static_cast<u32>(*p - '0');
        value = value > (0xFFFFFFFFu - digit) / 10 ? 0xFFFFFFFFu : value * 10 + digit;
    }
    *text = p;
    return value;
}

// While it lives, the reader takes its bytes through a budget: at most `budget` bytes pass, then
// the budget reports the end of the input and notes that it did. This bounds what readLine and
// readBlock can gather from a peer that never ends its head.
class HeadBudget : public ByteSource {
public:
    HeadBudget(BufferedByteSource& reader, u32 budget)
        : reader_(reader), source_(reader.inner), left_(budget), exhausted_(false) {
        reader_.inner = this;
    }
    ~HeadBudget() override { reader_.inner = source_; }

    u32 read(void* buffer, u32 size) override {
        if (left_ == 0) {
            exhausted_ = size != 0;
            return 0;
        }
        u32 count = source_->read(buffer, size < left_ ? size : left_);
        left_ -= count;
        return count;
    }
    void close() override { source_->close(); }

    bool exhausted() const { return exhausted_; }

private:
    BufferedByteSource& reader_;
    ByteSource* source_;
    u32 left_;
    bool exhausted_;
};

}  // namespace

SocketHttpResponse::SocketHttpResponse(SocketConnection* connection)
    : chunked(false),
      framed(false),
      remaining(0),
      reason(nullptr),
      connection(connection),
      reader(&connection->input, ResponseReaderBufferSize, keepStream) {}

SocketHttpResponse::~SocketHttpResponse() {
    delete connection;
    memFree(reason);
}

u32 SocketHttpResponse::read(void* buffer, u32 size) {
    if (!framed) return readAvailable(buffer, size);
    if (chunked && remaining == 0 && !startNextChunk()) return 0;
    if (remaining == 0 || size == 0) return 0;
    u32 count = readAvailable(buffer, remaining < size ? static_cast<u32>(remaining) : size);
    if (count == 0) {
        endBody();  // the connection ended inside the body
    } else {
        remaining -= count;
    }
    return count;
}

u32 SocketHttpResponse::readAvailable(void* buffer, u32 size) {
    // Bytes the reader holds are handed out without waiting on the socket for more: a read that
    // then timed out would lose them.
    u32 buffered = static_cast<u32>(reader.end - reader.pos);
    return reader.read(buffer, buffered != 0 && buffered < size ? buffered : size);
}

void SocketHttpResponse::close() {
    connection->input.close();
}

const char* SocketHttpResponse::reasonPhrase() const {
    return reason ? reason : "";
}

bool SocketHttpResponse::readHead() {
    HeadBudget budget(reader, MaxResponseHeadBytes);
    do {
        if (!readStatusLine() || !headers.readBlock(reader) || budget.exhausted()) return false;
    } while (status / 100 == 1);
    chooseFraming();
    return true;
}

bool SocketHttpResponse::readStatusLine() {
    char line[StatusLineBufferSize];
    u32 result = reader.readLine(line, sizeof line);
    if (result == 0 || result > sizeof line) return false;  // no line, or one that does not fit
    if (result - 1 < StatusLinePrefixLength || memcmp(line, StatusLinePrefix, StatusLinePrefixLength) != 0) {
        return false;
    }
    const char* rest = line + StatusLinePrefixLength;
    minorVersion = takeDecimal(&rest);
    rest = skipWhiteSpace(rest);
    status = takeDecimal(&rest);
    rest = skipWhiteSpace(rest);
    char* copy = assignText(reason, rest);
    if (!copy) raiseError(MsgOutOfMemory, InsertSystemError, 0);
    reason = copy;
    return true;
}

void SocketHttpResponse::chooseFraming() {
    const char* coding = headers.valueOf(HttpHeaderTransferEncoding);
    if (coding && strcmp(coding, "chunked") == 0) {
        chunked = true;
        framed = true;
        remaining = 0;
    } else if (headers.lastIndexOf(HttpHeaderContentLength) != 0xFFFFFFFFu) {
        chunked = false;
        framed = true;
        remaining = parseUnsigned(headers.valueOf(HttpHeaderContentLength), 10);
    } else {
        chunked = false;
        framed = false;
        remaining = 0;
    }
}

bool SocketHttpResponse::startNextChunk() {
    char line[ChunkSizeLineBufferSize];
    u32 result = reader.readLine(line, sizeof line);
    if (result == 1) result = reader.readLine(line, sizeof line);  // the CR LF after a chunk's data
    if (result == 0) {
        endBody();  // the connection ended where a chunk size was due
        return false;
    }
    if (result > sizeof line) {
        endBody();
        raiseError(MsgBadHttpResponse, InsertText, "");
    }
    // Hexadecimal digits up to the first other byte: an extension after ';' is passed over.
    u64 size = parseUnsigned(line, 16);
    if (size != 0) {
        remaining = size;
        return true;
    }
    {
        HeadBudget budget(reader, MaxResponseHeadBytes);
        headers.readBlock(reader);  // the trailer; a refused line only ends it
    }
    endBody();
    return false;
}

void SocketHttpResponse::endBody() {
    chunked = false;
    remaining = 0;
}

}  // namespace quorin
