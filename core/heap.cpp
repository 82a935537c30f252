#include "quorin/core/heap.h"

#include "quorin/platform/win32.h"

namespace quorin {

void* memAlloc(u32 size) { return LocalAlloc(LMEM_FIXED, size); }

void* memCalloc(u32 count, u32 size) {
    u32 bytes = count * size;  // taken in 32 bits, as the interface says
    return LocalAlloc(LMEM_ZEROINIT, bytes);
}

void* memRealloc(void* block, u32 size) { return LocalReAlloc(block, size, LMEM_MOVEABLE); }

void* memFree(void* block) { return LocalFree(block); }

}  // namespace quorin

// The library's own operator new and delete: the Local heap, and null instead of an exception when
// the heap is exhausted. The nothrow forms are replaced too, so that a block from any form of new
// may be freed by any form of delete (programs linked with the library mix them).
namespace std {
struct nothrow_t;
}
void* operator new(size_t size) { return quorin::LocalAlloc(quorin::LMEM_FIXED, size); }
void* operator new[](size_t size) { return quorin::LocalAlloc(quorin::LMEM_FIXED, size); }
void operator delete(void* block) noexcept {
    if (block) quorin::LocalFree(block);
}
void operator delete[](void* block) noexcept {
    if (block) quorin::LocalFree(block);
}
void operator delete(void* block, size_t) noexcept {
    if (block) quorin::LocalFree(block);
}
void operator delete[](void* block, size_t) noexcept {
    if (block) quorin::LocalFree(block);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return quorin::LocalAlloc(quorin::LMEM_FIXED, size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return quorin::LocalAlloc(quorin::LMEM_FIXED, size);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    if (block) quorin::LocalFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    if (block) quorin::LocalFree(block);
}
