// The Local heap over the C runtime heap. Every block carries a 16-byte header (its size and a
// check word derived from its address) so that LocalFree, LocalReAlloc and LocalSize recognise a
// pointer that is not a live block instead of corrupting the heap; blocks stay 16-byte aligned.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace win32 {

namespace {

struct alignas(16) BlockHeader {
    size_t size;
    uint32_t magic;
    uint32_t check;
};
static_assert(sizeof(BlockHeader) == 16, "the header keeps blocks 16-byte aligned");

const uint32_t LiveMagic = 0x4C4D454DU;  // "MEML"
const uint32_t FreedMagic = 0x46524545U;  // "FREE"

uint32_t checkWord(const BlockHeader* header) {
    uintptr_t address = reinterpret_cast<uintptr_t>(header);
    return static_cast<uint32_t>(address ^ (address >> 29)) ^ 0x9E3779B9U;
}

BlockHeader* headerOf(HLOCAL block) {
    return reinterpret_cast<BlockHeader*>(block) - 1;
}

// The header of a live block, or null (reads only the 16 bytes before `block`).
BlockHeader* liveHeader(HLOCAL block) {
    if (!block || (reinterpret_cast<uintptr_t>(block) % alignof(BlockHeader)) != 0) return nullptr;
    BlockHeader* header = headerOf(block);
    if (header->magic != LiveMagic || header->check != checkWord(header)) return nullptr;
    return header;
}

BlockHeader* rawAllocate(size_t bytes) {
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void* memory = nullptr;
    if (::posix_memalign(&memory, alignof(BlockHeader), sizeof(BlockHeader) + bytes) != 0) {
        return nullptr;
    }
    return static_cast<BlockHeader*>(memory);
}

bool allocationRefused() {
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    if (quorin::posix::takeFault(quorin::posix::FaultPoint::HeapAlloc, &error)) {
        SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
        return true;
    }
    return false;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    if (allocationRefused()) return nullptr;
    BlockHeader* header = rawAllocate(bytes);
    if (!header) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    header->size = bytes;
    header->magic = LiveMagic;
    header->check = checkWord(header);
    if (flags & LMEM_ZEROINIT) ::memset(header + 1, 0, bytes);
    return header + 1;
}

HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags) {
    BlockHeader* old = liveHeader(block);
    if (!old) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (allocationRefused()) return nullptr;
    size_t oldSize = old->size;
    if (bytes <= oldSize) {  // shrinking happens in place, moveable or not
        old->size = bytes;
        return block;
    }
    // A fixed block may only grow in place, and these blocks have no slack to grow into.
    if (!(flags & LMEM_MOVEABLE)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    BlockHeader* grown = rawAllocate(bytes);
    if (!grown) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    ::memcpy(grown + 1, old + 1, oldSize);
    if (flags & LMEM_ZEROINIT) ::memset(reinterpret_cast<char*>(grown + 1) + oldSize, 0, bytes - oldSize);
    grown->size = bytes;
    grown->magic = LiveMagic;
    grown->check = checkWord(grown);
    old->magic = FreedMagic;
    ::free(old);
    return grown + 1;
}

HLOCAL LocalFree(HLOCAL block) {
    if (!block) return nullptr;
    BlockHeader* header = liveHeader(block);
    if (!header) {
        SetLastError(ERROR_INVALID_HANDLE);
        return block;
    }
    header->magic = FreedMagic;
    ::free(header);
    return nullptr;
}

SIZE_T LocalSize(HLOCAL block) {
    BlockHeader* header = liveHeader(block);
    if (!header) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return header->size;
}

}  // namespace win32
}  // namespace quorin
