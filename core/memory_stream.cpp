/*
 * Appends bytes block by block and copies them out through a separate read cursor. Both sides
 * share the block table, and write leaves a block only when it is full, so writeOffset is needed
 * as a limit only in lastBlock.
 */
#include "quorin/core/memory_stream.h"

#include "quorin/core/crt.h"
#include "quorin/errors/raise_error.h"

namespace quorin {
namespace {

const i32 InitialCapacity = 16;

[[noreturn]] void raiseOutOfMemory() { raiseError(MsgOutOfMemory, InsertSystemError, 0); }

inline u32 smaller(u32 a, u32 b) { return a < b ? a : b; }

}  // namespace

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(MemoryStream) == 8 + 6 * 4 + MemoryStream::BlockSize,
              "MemoryStream layout is part of the binary interface");
#endif

MemoryStream::MemoryStream()
    : writeOffset(0), readOffset(0), blocks(0), lastBlock(0), readBlock(0), capacity(InitialCapacity) {
    blocks = static_cast<u8**>(calloc(InitialCapacity, sizeof(u8*)));
    if (!blocks) raiseOutOfMemory();
    blocks[0] = firstBlock;
}

MemoryStream::~MemoryStream() {
    // Must come before freeing the table, which reset still reads.
    reset();
    free(blocks);
}

void MemoryStream::write(const void* data, u32 size) {
    const u8* from = static_cast<const u8*>(data);
    while (size > 0) {
        // A full block gets its successor only when more bytes arrive: 4096 bytes written to an
        // empty stream stay in block 0 with writeOffset 4096, while 5000 put 904 into block 1.
        if (writeOffset == BlockSize) {
            i32 next = lastBlock + 1;
            if (next == capacity) {
                // Grow by half; the new entries are zeroed so that the table holds no stale pointer.
                i32 grown = capacity * 3 / 2;
                u8** table = static_cast<u8**>(realloc(blocks, grown * sizeof(u8*)));
                if (!table) raiseOutOfMemory();
                memset(table + capacity, 0, (grown - capacity) * sizeof(u8*));
                blocks = table;
                capacity = grown;
            }
            u8* block = static_cast<u8*>(malloc(BlockSize));
            if (!block) raiseOutOfMemory();
            blocks[next] = block;
            // Changed only after both allocations have succeeded, so a raise above leaves the
            // positions describing the bytes already stored.
            lastBlock = next;
            writeOffset = 0;
        }
        u32 run = smaller(BlockSize - writeOffset, size);
        memcpy(blocks[lastBlock] + writeOffset, from, run);
        writeOffset += run;
        from += run;
        size -= run;
    }
}

void MemoryStream::flush() {}

void MemoryStream::close() {}

u32 MemoryStream::read(void* buffer, u32 size) {
    u8* to = static_cast<u8*>(buffer);
    u32 copied = 0;
    while (copied < size) {
        u32 available = (readBlock == lastBlock ? writeOffset : BlockSize) - readOffset;
        if (available == 0) {
            // Stopping here keeps readOffset at the end of the block, so a later read continues
            // with whatever write adds, in this block or the next.
            if (readBlock == lastBlock) break;
            ++readBlock;
            readOffset = 0;
            continue;
        }
        u32 run = smaller(available, size - copied);
        memcpy(to + copied, blocks[readBlock] + readOffset, run);
        readOffset += run;
        copied += run;
    }
    return copied;
}

u32 MemoryStream::size() const { return static_cast<u32>(lastBlock) * BlockSize + writeOffset; }

void MemoryStream::reset() {
    // Starts at 1 because block 0 is part of the object and must not be passed to free.
    for (i32 block = 1; block <= lastBlock; ++block) {
        free(blocks[block]);
        blocks[block] = 0;
    }
    writeOffset = 0;
    readOffset = 0;
    lastBlock = 0;
    readBlock = 0;
}

}  // namespace quorin
