// The library heap and the four exported allocation functions.
//
// Every object and string of the library lives on the process's Local heap in fixed blocks, so a
// block never moves unless it is explicitly reallocated, and a block that the library returns may be
// freed by the client with memFree (and the other way round). The library's operator new is
// LocalAlloc(0, size) and returns null when the heap is exhausted; code that must react to a failed
// allocation allocates with memAlloc and constructs with placement new, because the compiler may
// assume that a plain `new` never yields null.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

// A fixed, uninitialised block of `size` bytes; null when the heap is exhausted. Never raises.
void* memAlloc(u32 size);

// A fixed block of count x size zero bytes (the product taken in 32 bits); null on exhaustion.
void* memCalloc(u32 count, u32 size);

// Resizes `block`, which may move. Returns the new address, or null with the old block untouched.
void* memRealloc(void* block, u32 size);

// Frees `block`. Returns null on success (and for null), the block itself when freeing failed.
void* memFree(void* block);

}  // namespace quorin
