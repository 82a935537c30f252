#include "quorin/core/shared_string.h"

#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/errors/raise_error.h"
#include "quorin/platform/win32.h"

namespace quorin {

namespace {

// The look-up key of `intern`: it names the caller's text instead of copying it, so a look-up
// allocates nothing and copies nothing, whatever the text's length. Its header has the interned
// flag clear, which no entry of the table ever has, and that tells the comparison which of the
// two forms it reads.
struct LookupKey {
    u16 header;
    const char16_t* text;
};

const char16_t* textOf(const void* blockOrKey) {
    const u16* header = static_cast<const u16*>(blockOrKey);
    if (*header & SharedStringInterned) return reinterpret_cast<const char16_t*>(header + 1);
    return static_cast<const LookupKey*>(blockOrKey)->text;
}

int compareTexts(const void* a, const void* b) {
    const char16_t* x = textOf(a);
    const char16_t* y = textOf(b);
    while (*x == *y && *x) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);  // char16_t is unsigned
}

size_t lengthOf(const char16_t* text) {
    const char16_t* end = text;
    while (*end) ++end;
    return static_cast<size_t>(end - text);
}

[[noreturn]] void raiseOutOfMemory() { raiseError(MsgOutOfMemory, InsertSystemError, 0); }

// A new block with `header` and a copy of `text`; raises when the heap has no room for it.
u16* newBlock(const char16_t* text, u16 header) {
    size_t length = lengthOf(text);
    // The heap takes 32-bit sizes: a text whose block would not fit counts as exhaustion.
    if (length > (0xFFFFFFFFu - sizeof(u16)) / sizeof(char16_t) - 1) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        raiseOutOfMemory();
    }
    u32 textBytes = static_cast<u32>((length + 1) * sizeof(char16_t));
    u16* block = static_cast<u16*>(memAlloc(sizeof(u16) + textBytes));
    if (!block) raiseOutOfMemory();
    block[0] = header;
    memcpy(block + 1, text, textBytes);
    return block;
}

}  // namespace

SharedString::SharedString(const char16_t* text) : block_(text ? newBlock(text, 1) : nullptr) {}

SharedString::SharedString(const SharedString& other) : block_(addRef(other.block_)) {}

SharedString& SharedString::operator=(const SharedString& other) {
    u16* old = block_;
    block_ = addRef(other.block_);  // first, so that assigning a handle to itself keeps the block
    release(old);
    return *this;
}

SharedString::~SharedString() { release(block_); }

u16* SharedString::addRef(u16* block) {
    if (block && (*block & SharedStringCountMask) != SharedStringCountMask) ++*block;
    return block;
}

void SharedString::release(u16* block) {
    if (!block || (*block & SharedStringCountMask) == SharedStringCountMask) return;  // pinned
    u16 header = static_cast<u16>(*block - 1);
    *block = header;
    if (header & SharedStringCountMask) return;
    if (header & SharedStringInterned) sharedStringTable.erase(block);
    memFree(block);
}

SharedString SharedString::intern(const char16_t* text) {
    if (!text) return SharedString();
    LookupKey key = {0, text};
    u16* found = static_cast<u16*>(sharedStringTable.find(&key));
    if (!found) {
        u16* created = newBlock(text, SharedStringInterned | 1);  // the table's own reference
        found = static_cast<u16*>(sharedStringTable.insert(created));
        // Another thread may have interned the text since the look-up: its block is the one.
        if (found != created) {
            DWORD error = GetLastError();
            memFree(created);
            SetLastError(error);
            if (!found) raiseOutOfMemory();
        }
    }
    return SharedString(addRef(found), Adopt());
}

// ---- The intern table -----------------------------------------------------------------------------

SharedStringTable::SharedStringTable() : OrderedTable(compareTexts) {}

namespace {

// Settles one interned block at unload (see ~SharedStringTable).
bool settleAtUnload(void* entry, void*) {
    u16* block = static_cast<u16*>(entry);
    u16 references = *block & SharedStringCountMask;
    if (references == SharedStringCountMask) return true;  // pinned: stays as it is
    if (references <= 1) {
        memFree(block);
    } else {
        *block = static_cast<u16>(references - 1);  // no longer interned, the table's reference given back
    }
    return true;
}

}  // namespace

SharedStringTable::~SharedStringTable() {
    forEach(settleAtUnload, nullptr);
    clear();
}

}  // namespace quorin
