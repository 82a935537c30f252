// BlockReadingSource: reads its inner ByteSource in large blocks and serves small reads from them.
//
// A FileSource makes one system call per read, so a reader that asks for a few bytes at a time (the
// XML reader before it has seen a declaration, a DecodingTextSource with its 512-byte steps) is
// bound by system calls. Put this source in front of the file:
//
//     OwnedFileSource file;                       // opened by the caller
//     BlockReadingSource blocks(&file, BlockReadingSource::DefaultBlockBytes, keepStream);
//     MyXmlReader reader(blocks, EncodingUtf8);   // or a DecodingTextSource over `blocks`
//
// Unlike BufferedByteSource, whose read tops up what its buffer holds with a read of the inner
// stream straight into the caller's buffer (a request of 4 bytes with 1 buffered costs a system
// call of 3), this source asks the inner stream for nothing but whole blocks while its block is
// empty: a read is served from the block alone, and may return fewer bytes than asked (as any
// ByteSource may). A read of at least a whole block, with the block empty, goes to the inner
// stream directly. After the inner stream has reported its end, a later read asks it again.
//
// Ownership: the inner stream is released through the ReleaseFn given to the constructor
// (destroyStream: owned; keepStream: the caller's), after the block has been freed. The block is
// one allocation of the library heap; the constructor raises MsgOutOfMemory (0xE1020001) when it
// cannot be had, and the inner stream then stays the caller's. A blockBytes of 0 is taken as 1.
// Failures of the inner stream pass through; a read that raises loses nothing already buffered.
// close closes the inner stream and drops what the block still holds.
#pragma once

#include "quorin/core/streams.h"

namespace quorin {

class BlockReadingSource : public ByteSourceFilter {
public:
    static constexpr u32 DefaultBlockBytes = 256 * 1024;

    BlockReadingSource(ByteSource* inner, u32 blockBytes, ReleaseFn release);
    ~BlockReadingSource() override;

    u32 read(void* buffer, u32 size) override;
    void close() override;

private:
    BlockReadingSource(const BlockReadingSource&) = delete;
    BlockReadingSource& operator=(const BlockReadingSource&) = delete;

    u8* block_;
    u32 blockBytes_;
    u32 pos_;  // next unread byte of the block
    u32 end_;  // just past the last valid byte
};

}  // namespace quorin
