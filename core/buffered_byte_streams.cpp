#include "quorin/core/buffered_byte_streams.h"

#include "quorin/core/buffered_line.h"
#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/errors/raise_error.h"

namespace quorin {
namespace {

// A buffer of the library heap. The wrapper is built with keepStream and takes its release
// function only once this succeeded, so a failed construction leaves the inner stream alone.
u8* allocateBuffer(u32& size) {
    if (size == 0) size = 1;  // a zero-byte buffer could never hold a byte
    u8* buffer = static_cast<u8*>(memAlloc(size));
    if (!buffer) raiseError(MsgOutOfMemory, InsertSystemError, 0);
    return buffer;
}

}  // namespace

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(BufferedByteSource) == 28 && sizeof(BufferedByteSink) == 24,
              "the buffered streams' layouts are part of the binary interface");
#endif

// ---- BufferedByteSource ---------------------------------------------------------------------------

BufferedByteSource::BufferedByteSource(ByteSource* inner, u32 bufferSize, ReleaseFn release)
    : ByteSourceFilter(inner, keepStream), buffer(0), pos(0), end(0), bufferSize(bufferSize) {
    buffer = allocateBuffer(this->bufferSize);
    pos = end = buffer;
    this->release = release;
}

BufferedByteSource::~BufferedByteSource() { memFree(buffer); }

u32 BufferedByteSource::read(void* to, u32 size) {
    u32 available = static_cast<u32>(end - pos);
    if (size <= available) {
        memcpy(to, pos, size);
        pos += size;
        return size;
    }
    memcpy(to, pos, available);
    // The buffered bytes count as read only once the inner read has returned: one that raises
    // leaves them unread, so nothing is lost to a caller that goes on after the error.
    u32 got = inner->read(static_cast<u8*>(to) + available, size - available);
    pos = end = buffer;
    return available + got;
}

i32 BufferedByteSource::getByte() {
    if (pos != end) return *pos++;
    return refill();
}

i32 BufferedByteSource::refill() {
    u32 got = inner->read(buffer, bufferSize);
    if (got == 0) {
        pos = end = buffer;
        return -1;
    }
    end = buffer + got;
    pos = buffer + 1;
    return buffer[0];
}

bool BufferedByteSource::compactAndFill() {
    u32 kept = static_cast<u32>(end - pos);
    memmove(buffer, pos, kept);
    pos = buffer;
    u32 got = inner->read(buffer + kept, bufferSize - kept);
    end = buffer + kept + got;
    return got > 0;
}

u32 BufferedByteSource::readLine(char* line, u32 max) {
    return detail::readBufferedLine<u8>(*this, line, max);
}

// ---- BufferedByteSink -----------------------------------------------------------------------------

BufferedByteSink::BufferedByteSink(ByteSink* inner, u32 bufferSize, ReleaseFn release)
    : ByteSinkFilter(inner, keepStream), buffer(0), pos(0), bufferSize(bufferSize) {
    buffer = allocateBuffer(this->bufferSize);
    pos = buffer;
    this->release = release;
}

BufferedByteSink::~BufferedByteSink() { memFree(buffer); }

void BufferedByteSink::write(const void* data, u32 size) {
    u32 room = static_cast<u32>(buffer + bufferSize - pos);
    if (size < room) {
        memcpy(pos, data, size);
        pos += size;
    } else if (pos == buffer) {
        inner->write(data, size);
    } else if (size == room) {
        memcpy(pos, data, size);
        pos += size;
        flush();
    } else {
        flush();
        inner->write(data, size);
    }
}

void BufferedByteSink::put(u8 byte) {
    // A buffer left full by a flush that raised is flushed before it takes another byte.
    if (pos == buffer + bufferSize) flush();
    *pos++ = byte;
    if (pos == buffer + bufferSize) flush();
}

void BufferedByteSink::flush() {
    BufferedByteSink::drain();
    inner->flush();
}

void BufferedByteSink::drain() {
    if (pos == buffer) return;
    inner->write(buffer, static_cast<u32>(pos - buffer));
    pos = buffer;
}

}  // namespace quorin
