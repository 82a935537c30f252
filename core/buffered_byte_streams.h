// Buffered byte streams over an inner ByteSource or ByteSink: byte-at-a-time and line-at-a-time
// reading, and collected small writes with a one-byte put.
//
// Ownership: the inner stream is released through the ReleaseFn given to the constructor when the
// wrapper is destroyed (destroyStream: the wrapper owns it; keepStream: the caller keeps it), after
// the wrapper's buffer has been freed. The buffer is a block of the library heap. Destruction never
// drains or flushes: bytes still held by a sink are lost unless its owner calls flush or close.
//
// The wrappers raise nothing themselves; failures of the inner stream pass through unchanged. The
// constructors raise MsgOutOfMemory (0xE1020001) when the buffer cannot be allocated, and the inner
// stream then stays the caller's whatever the release function. A bufferSize of 0 is taken as 1.
//
// After a read, getByte or readLine has met the end of the input, a later call asks the inner
// stream again, so a source whose inner stream grows later (a MemoryStream still being written)
// delivers the new bytes.
#pragma once

#include "quorin/core/streams.h"

namespace quorin {

class BufferedByteSource : public ByteSourceFilter {
public:
    BufferedByteSource(ByteSource* inner, u32 bufferSize, ReleaseFn release);
    ~BufferedByteSource() override;

    // Serves what the buffer holds; when that is not enough, the rest is asked of the inner stream
    // in one read straight into `buffer` (so a large read bypasses the buffer).
    u32 read(void* buffer, u32 size) override;

    // The next byte (0-255), or -1 at the end of the input.
    i32 getByte();

    // Refills the empty buffer with one inner read and returns its first byte (consumed), or -1.
    i32 refill();

    // Moves the unread bytes to the front of the buffer and reads into the space behind them.
    // True when that read delivered any byte.
    bool compactAndFill();

    // Reads one line into `line`, which has room for `max` bytes; writes nothing beyond it, and
    // nothing but the stored bytes and their terminator.
    //   - 0: the input is at its end; nothing is written.
    //   - 1 to max: a whole line of result - 1 bytes, followed by a 0 in `line`. The line ends at
    //     LF (consumed, never stored) or at the end of the input; one CR just before that end is
    //     dropped, a CR anywhere else stays in the text. An empty line gives 1.
    //   - max + 1: the line did not fit; max bytes are stored, without terminator. The byte after
    //     them stays unread, so the next call goes on with the rest of the line, and a CR among the
    //     stored bytes stays (the line has not ended). When the line does end right after those
    //     max bytes (at LF, which is consumed, or at the end of the input), the next call reads the
    //     next line; a line of max - 1 bytes ended by CR LF fits and gives max.
    //   - max 0: one byte is read and dropped and the result is 1 (0 at the end of the input), so
    //     a loop that reads until 0 always gets there.
    u32 readLine(char* line, u32 max);

    u8* buffer;
    u8* pos;  // next unread byte
    u8* end;  // just past the last valid byte; buffer <= pos <= end <= buffer + bufferSize
    u32 bufferSize;
};

class BufferedByteSink : public ByteSinkFilter {
public:
    BufferedByteSink(ByteSink* inner, u32 bufferSize, ReleaseFn release);
    ~BufferedByteSink() override;

    // Collects data that fits into the buffer; data that does not goes to the inner stream in one
    // write (after the buffered bytes), and a write that exactly fills the buffer flushes it.
    void write(const void* data, u32 size) override;

    // Writes the buffered bytes to the inner stream, then flushes the inner stream.
    void flush() override;

    // Writes the buffered bytes to the inner stream without flushing it.
    void drain() override;

    // Buffers one byte; a buffer made full by it is flushed at once. Not exported.
    void put(u8 byte);

    u8* buffer;
    u8* pos;  // next free byte
    u32 bufferSize;
};

}  // namespace quorin
