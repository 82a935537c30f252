#include "quorin/fs/block_reading_source.h"

#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/errors/raise_error.h"

namespace quorin {

BlockReadingSource::BlockReadingSource(ByteSource* inner, u32 blockBytes, ReleaseFn release)
    : ByteSourceFilter(inner, keepStream), block_(0), blockBytes_(blockBytes ? blockBytes : 1), pos_(0), end_(0) {
    block_ = static_cast<u8*>(memAlloc(blockBytes_));
    if (!block_) raiseError(MsgOutOfMemory, InsertSystemError, 0);
    // Only now is the inner stream ours to release: a failed construction leaves it alone.
    this->release = release;
}

BlockReadingSource::~BlockReadingSource() { memFree(block_); }

u32 BlockReadingSource::read(void* buffer, u32 size) {
    if (size == 0) return 0;
    if (pos_ == end_) {
        if (size >= blockBytes_) return inner->read(buffer, size);
        u32 got = inner->read(block_, blockBytes_);
        if (got > blockBytes_) got = blockBytes_;  // a source that claims more than asked is not believed
        pos_ = 0;
        end_ = got;
        if (got == 0) return 0;
    }
    u32 count = end_ - pos_;
    if (count > size) count = size;
    memcpy(buffer, block_ + pos_, count);
    pos_ += count;
    return count;
}

void BlockReadingSource::close() {
    pos_ = end_ = 0;
    inner->close();
}

}  // namespace quorin
