// The library's ordered container: a set of entries kept in the order of a comparison function and
// unique under it. It serves the intern tables and the code-page cache.
//
// Entries are non-null pointers that the caller owns: the table stores and hands them back, and
// never reads, frees or changes what they point to except through the comparison function. The
// table is a B-tree of entry pointers whose nodes live on the library heap; a node holds up to 32
// entries, so a table costs a few bytes per entry and a look-up visits a handful of nodes.
//
// Locking: every operation below that reads or changes the entries runs under the library's
// container lock, one critical section shared by every table, so a single insertion, removal or
// look-up is atomic. A look-up followed
// by an insertion is two operations, and another thread may insert between them; `insert` then
// hands back the entry that got there first. The lock is created by the first table constructed
// and deleted with the last table destroyed. The shared-string intern table is built first at load
// and destroyed last at unload, so the lock lives exactly as long as the loaded library; every
// other table is constructed and destroyed while that one exists.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

struct OrderedTableNode;  // the table's own node type

// The order of two entries (or of a look-up key, always `a`, and an entry): negative when `a`
// comes first, zero when they are equal, positive when `b` comes first. Called under the
// container lock.
typedef int (*OrderedTableCompare)(const void* a, const void* b);

class OrderedTable {
public:
    // An empty table ordered by `compare`. Allocates nothing and raises nothing.
    explicit OrderedTable(OrderedTableCompare compare);
    // Frees the table's nodes; the entries themselves are left alone.
    ~OrderedTable();

    OrderedTable(const OrderedTable&) = delete;
    OrderedTable& operator=(const OrderedTable&) = delete;

    // The entry equal to `key` (which need not be an entry itself), or null.
    void* find(const void* key) const;

    // Inserts `entry` (not null) unless an equal entry is there. Returns the entry now in the
    // table under that order: the earlier one when there was one, else `entry`. Returns null when
    // the heap had no room for the nodes the insertion needs; the table is then unchanged.
    void* insert(void* entry);

    // Removes the entry equal to `key` (a look-up key or the entry itself) and returns it; null
    // when there is none. Never allocates, so it cannot fail.
    void* erase(const void* key);

    // The number of entries.
    u32 size() const { return count; }

    // Removes every entry and frees every node.
    void clear();

    // Calls `visit` for each entry in order until it returns false; returns false when it was
    // stopped. `visit` runs under the container lock and must not insert or erase in this table.
    bool forEach(bool (*visit)(void* entry, void* context), void* context) const;

private:
    OrderedTableNode* root;
    u32 count;
    OrderedTableCompare compare;
};

}  // namespace quorin
