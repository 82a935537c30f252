#include "quorin/http/socket_http_response.h"

#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/core/strings.h"
#include "quorin/errors/raise_error.h"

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

bool isListSpace(char c) {
    return c == ' ' || c == '\t';
}

// One element of a comma-separated header value: the bytes from *at up to the next ',' or the
// end, without the spaces and tabs around them (possibly none). *at moves past the comma, or
// becomes null after the last element; false once it is null.
bool nextListElement(const char** at, const char** start, u32* length) {
    const char* p = *at;
    if (!p) return false;
    while (isListSpace(*p)) ++p;
    const char* first = p;
    while (*p && *p != ',') ++p;
    const char* last = p;
    while (last > first && isListSpace(last[-1])) --last;
    *start = first;
    *length = static_cast<u32>(last - first);
    *at = *p == ',' ? p + 1 : nullptr;
    return true;
}

bool elementIs(const char* start, u32 length, const char* lowerName) {
    return length == strlen(lowerName) && matchLowerAscii(start, lowerName, length);
}

// A whole decimal length: one digit or more and nothing else, at most 2^63 - 1.
bool takeLength(const char* start, u32 length, u64* value) {
    if (length == 0) return false;
    u64 number = 0;
    for (u32 i = 0; i < length; ++i) {
        char c = start[i];
        if (c < '0' || c > '9') return false;
        u64 digit = static_cast<u64>(c - '0');
        if (number > (0x7FFFFFFFFFFFFFFFull - digit) / 10) return false;
        number = number * 10 + digit;
    }
    *value = number;
    return true;
}

// The chunk size at the start of a chunk-size line: one hexadecimal digit or more that fit in 64
// bits, then nothing, spaces or tabs, or an extension after ';'. False for anything else.
bool takeChunkSize(const char* line, u64* size) {
    u64 number = 0;
    const char* p = line;
    for (;; ++p) {
        char c = *p;
        u32 digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<u32>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<u32>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<u32>(c - 'A' + 10);
        } else {
            break;
        }
        if (number >> 60) return false;  // a 17th significant digit
        number = number << 4 | digit;
    }
    if (p == line) return false;
    while (isListSpace(*p)) ++p;
    if (*p != 0 && *p != ';') return false;
    *size = number;
    return true;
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
    if (count != 0) {
        remaining -= count;
        return count;
    }
    // The connection ended inside the body. A chunked body only ends at its last chunk, so what
    // arrived is known to be incomplete and must not pass for the whole body; a Content-Length
    // body ends here, the caller comparing what it got with the announced length.
    bool insideChunk = chunked;
    endBody();
    if (insideChunk) raiseError(MsgUnexpectedEof, 0);
    return 0;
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
    return chooseFraming();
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

bool SocketHttpResponse::chooseFraming() {
    chunked = false;
    framed = false;
    remaining = 0;

    // Every Transfer-Encoding field, as one list. Only chunked can be undone here, and it must come
    // last; identity changes nothing. Any other coding would leave its bytes in the body.
    bool anyCoding = false;
    bool chunkedLast = false;
    for (u32 index = 0; index < headers.entryCount; ++index) {
        if (headers.entries[index].id != HttpHeaderTransferEncoding) continue;
        const char* at = headers.entries[index].value;
        const char* start;
        u32 length;
        while (nextListElement(&at, &start, &length)) {
            if (length == 0 || elementIs(start, length, "identity")) continue;
            if (chunkedLast || !elementIs(start, length, "chunked")) return false;
            anyCoding = true;
            chunkedLast = true;
        }
    }
    if (anyCoding) {
        chunked = true;
        framed = true;
        return true;
    }

    // Every Content-Length field and every element of a list in one must give the same length.
    bool lengthSeen = false;
    u64 length = 0;
    for (u32 index = 0; index < headers.entryCount; ++index) {
        if (headers.entries[index].id != HttpHeaderContentLength) continue;
        const char* at = headers.entries[index].value;
        const char* start;
        u32 size;
        bool elementSeen = false;
        while (nextListElement(&at, &start, &size)) {
            if (size == 0) continue;
            u64 value = 0;
            if (!takeLength(start, size, &value) || (lengthSeen && value != length)) return false;
            lengthSeen = true;
            elementSeen = true;
            length = value;
        }
        if (!elementSeen) return false;  // an empty field
    }
    if (lengthSeen) {
        framed = true;
        remaining = length;
    }
    return true;
}

bool SocketHttpResponse::startNextChunk() {
    char line[ChunkSizeLineBufferSize];
    u32 result = reader.readLine(line, sizeof line);
    if (result == 1) result = reader.readLine(line, sizeof line);  // the CR LF after a chunk's data
    if (result == 0) {
        endBody();  // the connection ended where a chunk size was due: the last chunk never came
        raiseError(MsgUnexpectedEof, 0);
    }
    u64 size = 0;
    if (result > sizeof line || !takeChunkSize(line, &size)) {
        endBody();
        raiseError(MsgBadHttpResponse, InsertText, "");
    }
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
