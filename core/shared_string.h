// SharedString: the library's immutable, reference-counted UTF-16 string, and the intern table that
// lets equal texts share one block.
//
// A handle is one pointer to a block on the library heap, or null (the null string). A block is a
// u16 header (bits 0-14 the reference count, bit 15 the interned flag), the text's UTF-16 units and
// a terminating 0; the text of a handle is the block plus two bytes and never changes. Copies of a
// handle share the block and each holds one reference.
//
// Interned blocks are in the one intern table of the library, unique by text. The table holds a
// reference of its own to each, taken when the block is created and kept until unload, so an
// interned text stays in the table for as long as the library is loaded and its count is one more
// than the number of handles to it.
//
// Reference counts are plain 16-bit counters and `intern` looks up and then inserts: a handle, its
// block and the intern table are for one thread at a time.
#pragma once

#include "quorin/core/ordered_table.h"
#include "quorin/core/types.h"

namespace quorin {

// The header bits of a block.
const u16 SharedStringCountMask = 0x7FFF;
const u16 SharedStringInterned = 0x8000;

class SharedString {
public:
    // The null string.
    SharedString() : block_(nullptr) {}

    // A new block, not interned, with one reference and a copy of `text` (up to its terminating 0);
    // the null string for a null `text`. Raises 0xE1020001 "Out of memory" when the heap has no
    // room for the block.
    explicit SharedString(const char16_t* text);

    // Shares the block of `other` (one more reference).
    SharedString(const SharedString& other);
    SharedString& operator=(const SharedString& other);

    // Releases the block: drops one reference; at zero an interned block leaves the table, and the
    // block is freed.
    ~SharedString();

    // Adds one reference to `block` and returns it; null gives null. A count that has reached
    // 32767 stays there: the block is pinned and never freed, so the count can never run into
    // the interned flag. A block that has been handed out 32767 times at once is thereby leaked,
    // never corrupted.
    static u16* addRef(u16* block);

    // A handle to the interned block of `text`; the null string for a null `text`. A text already
    // in the table is found without allocating anything; a new one gets a block (interned, one
    // reference for the table) that joins the table. Raises 0xE1020001 "Out of memory" when the
    // heap has no room for the new block or the table's nodes; the table is then unchanged.
    static SharedString intern(const char16_t* text);

    // The NUL-terminated text, valid while this handle lives; null for the null string.
    const char16_t* text() const {
        return block_ ? reinterpret_cast<const char16_t*>(block_ + 1) : nullptr;
    }

    // The shared block (its header first); null for the null string.
    u16* block() const { return block_; }

private:
    struct Adopt {};
    SharedString(u16* block, Adopt) : block_(block) {}

    static void release(u16* block);

    u16* block_;
};

static_assert(sizeof(SharedString) == sizeof(void*), "a handle is one pointer");

// The intern table's set type: an ordered table of interned blocks, by their texts compared code
// unit by code unit as unsigned 16-bit values (the first differing unit decides, and a text that is
// a prefix of another comes first). The table's entries do not count as references.
class SharedStringTable : public OrderedTable {
public:
    // An empty table. Built once, at load.
    SharedStringTable();

    // Destroyed once, at unload. An interned block that no handle holds any more is freed; one
    // that handles still hold stays for them as an ordinary block: the table gives back its own
    // reference, so the last handle frees it, and its text stays readable until then. A pinned
    // block (count 32767) stays as it is. Then the table's nodes are freed.
    ~SharedStringTable();
};

// The library's intern table (built first at load, destroyed last at unload).
extern SharedStringTable sharedStringTable;

}  // namespace quorin
