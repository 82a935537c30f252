// A growable in-memory byte stream that is both a sink and a source.
//
// Bytes are kept in 4096-byte blocks that never move once written: block 0 lives inside the object
// (the first 4096 bytes need no allocation), blocks 1 to `lastBlock` and the table of block
// pointers come from the C runtime's heap (malloc/calloc/realloc) and never leave the object.
// Growth adds a block and grows only the table, by half its size at a time (16, 24, 36, 54, ...).
//
// Reading does not consume storage: the read position only moves forward over the bytes written so
// far, and read and write may be interleaved freely (bytes written after a read that returned 0 are
// read by the next one). flush and close do nothing; the stream stays readable and writable until
// it is destroyed. When a block or the table cannot be allocated, write raises MsgOutOfMemory
// (0xE1020001) with the bytes copied before the failure kept; the constructor raises the same when
// the table cannot be allocated. Nothing else raises.
#pragma once

#include "quorin/core/streams.h"

namespace quorin {

class MemoryStream : public ByteSink, public ByteSource {
public:
    static constexpr u32 BlockSize = 4096;

    MemoryStream();
    // Frees every block and the table (as reset, then the table).
    ~MemoryStream() override;

    void write(const void* data, u32 size) override;
    void flush() override;  // nothing to pass on
    // Both sides' close: nothing to give back.
    void close() override;

    // Copies up to `size` bytes from the read position; 0 once it has caught up with the data.
    u32 read(void* buffer, u32 size) override;

    // The number of bytes written since construction or the last reset (lastBlock x 4096 +
    // writeOffset, taken in 32 bits).
    u32 size() const;

    // Empties the stream: frees blocks 1 to lastBlock, moves both positions back to the start of
    // block 0. The table keeps its capacity.
    void reset();

    // Form fields (name=value joined by '&'), defined with the HTTP headers: appends "&" when the
    // stream is not empty, the name's bytes, then "=".
    void appendFormName(const char* name);
    // Appends `count` bytes of `data` percent-encoded (url/percent_coding.h), no byte as '+'.
    void appendFormValue(const void* data, u32 count);

    u32 writeOffset;  // bytes used in block lastBlock (0 to 4096)
    u32 readOffset;   // read position within block readBlock
    u8** blocks;      // the block table; entry 0 is firstBlock
    i32 lastBlock;    // the block being written
    i32 readBlock;    // the block being read
    i32 capacity;     // entries in the table
    u8 firstBlock[BlockSize];
};

}  // namespace quorin
