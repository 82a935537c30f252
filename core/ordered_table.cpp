// A B-tree of entry pointers. Leaves hold entries only; branches hold entries and one more child
// than entries. Every node but the root holds between MinEntries and MaxEntries entries, and all
// leaves are at the same depth. Each node has one spare slot, so an insertion first goes into its
// node and a node that overflowed is split afterwards, from the leaf upwards.
#include "quorin/core/ordered_table.h"

#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/platform/win32.h"

namespace quorin {

namespace {

const u32 MaxEntries = 32;
const u32 MinEntries = MaxEntries / 2;

// Below the root every branch has at least MinEntries + 1 children and every leaf MinEntries
// entries, so 2^32 entries fit in a tree of height 8; the path arrays leave room to spare.
const u32 MaxHeight = 16;

}  // namespace

struct OrderedTableNode {
    u16 size;
    bool leaf;
    void* entries[MaxEntries + 1];  // the last slot holds an overflow until the node is split
};

namespace {

typedef OrderedTableNode Node;

struct Branch : Node {
    Node* children[MaxEntries + 2];
};

Node** childrenOf(Node* node) { return static_cast<Branch*>(node)->children; }
Node* const* childrenOf(const Node* node) { return static_cast<const Branch*>(node)->children; }

// One node on the way down from the root and the index taken in it: the child descended into, or
// in the node that holds the key, the key's place.
struct PathStep {
    Node* node;
    u32 at;
};

// ---- The container lock ---------------------------------------------------------------------------
// Zero-initialised storage needs no static initialiser, so the lock does not depend on the order in
// which the library's static objects are built.
CRITICAL_SECTION containerLock;
bool containerLockReady = false;
u32 liveTables = 0;  // changed under the lock

struct ContainerLock {
    ContainerLock() { EnterCriticalSection(&containerLock); }
    ~ContainerLock() { LeaveCriticalSection(&containerLock); }
    ContainerLock(const ContainerLock&) = delete;
    ContainerLock& operator=(const ContainerLock&) = delete;
};

// ---- Nodes ----------------------------------------------------------------------------------------

// An empty node on the library heap; null when the heap is exhausted.
Node* newNode(bool leaf) {
    Node* node = static_cast<Node*>(memAlloc(leaf ? sizeof(Node) : sizeof(Branch)));
    if (node) {
        node->size = 0;
        node->leaf = leaf;
    }
    return node;
}

void freeNodes(Node* node) {
    if (!node->leaf) {
        for (u32 i = 0; i <= node->size; ++i) freeNodes(childrenOf(node)[i]);
    }
    memFree(node);
}

// The index of the first entry of `node` not before `key`; *equal tells whether it equals `key`.
u32 position(OrderedTableCompare compare, const Node* node, const void* key, bool* equal) {
    u32 low = 0;
    u32 high = node->size;
    while (low < high) {
        u32 middle = (low + high) / 2;
        // The entries of a big table are far apart in memory, so each comparison would wait for
        // its own cache miss; fetching both entries the next step may compare while this one
        // runs lets those misses overlap.
        if (middle > low) __builtin_prefetch(node->entries[(low + middle) / 2]);
        if (middle + 1 < high) __builtin_prefetch(node->entries[(middle + 1 + high) / 2]);
        int order = compare(key, node->entries[middle]);
        if (order == 0) {
            *equal = true;
            return middle;
        }
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    *equal = false;
    return low;
}

// Puts `entry` into slot `at` of `node`, and in a branch `rightChild` just after it.
void insertAt(Node* node, u32 at, void* entry, Node* rightChild) {
    memmove(node->entries + at + 1, node->entries + at, (node->size - at) * sizeof(void*));
    node->entries[at] = entry;
    if (!node->leaf) {
        Node** children = childrenOf(node);
        memmove(children + at + 2, children + at + 1, (node->size - at) * sizeof(Node*));
        children[at + 1] = rightChild;
    }
    ++node->size;
}

// Takes slot `at` out of `node`, and in a branch the child just after it.
void removeAt(Node* node, u32 at) {
    memmove(node->entries + at, node->entries + at + 1, (node->size - at - 1) * sizeof(void*));
    if (!node->leaf) {
        Node** children = childrenOf(node);
        memmove(children + at + 1, children + at + 2, (node->size - at - 1) * sizeof(Node*));
    }
    --node->size;
}

// Child `index` of `parent` has one entry too few: it borrows one through the parent from a
// sibling that can spare it, or else is merged with a sibling and the entry between them.
void rebalance(Node* parent, u32 index) {
    Node** siblings = childrenOf(parent);
    Node* child = siblings[index];
    Node* left = index > 0 ? siblings[index - 1] : nullptr;
    Node* right = index < parent->size ? siblings[index + 1] : nullptr;

    if (left && left->size > MinEntries) {
        memmove(child->entries + 1, child->entries, child->size * sizeof(void*));
        child->entries[0] = parent->entries[index - 1];
        if (!child->leaf) {
            Node** children = childrenOf(child);
            memmove(children + 1, children, (child->size + 1) * sizeof(Node*));
            children[0] = childrenOf(left)[left->size];
        }
        ++child->size;
        parent->entries[index - 1] = left->entries[left->size - 1];
        --left->size;
        return;
    }
    if (right && right->size > MinEntries) {
        child->entries[child->size] = parent->entries[index];
        if (!child->leaf) childrenOf(child)[child->size + 1] = childrenOf(right)[0];
        ++child->size;
        parent->entries[index] = right->entries[0];
        memmove(right->entries, right->entries + 1, (right->size - 1) * sizeof(void*));
        if (!right->leaf) {
            Node** children = childrenOf(right);
            memmove(children, children + 1, right->size * sizeof(Node*));
        }
        --right->size;
        return;
    }

    // Neither sibling can spare an entry, so the two nodes together hold at most MaxEntries.
    u32 separator = left ? index - 1 : index;
    Node* into = siblings[separator];
    Node* from = siblings[separator + 1];
    into->entries[into->size] = parent->entries[separator];
    memcpy(into->entries + into->size + 1, from->entries, from->size * sizeof(void*));
    if (!into->leaf) {
        memcpy(childrenOf(into) + into->size + 1, childrenOf(from),
               (from->size + 1) * sizeof(Node*));
    }
    into->size = static_cast<u16>(into->size + 1 + from->size);
    removeAt(parent, separator);
    memFree(from);
}

bool visitInOrder(const Node* node, bool (*visit)(void*, void*), void* context) {
    for (u32 i = 0; i < node->size; ++i) {
        if (!node->leaf && !visitInOrder(childrenOf(node)[i], visit, context)) return false;
        if (!visit(node->entries[i], context)) return false;
    }
    return node->leaf || visitInOrder(childrenOf(node)[node->size], visit, context);
}

}  // namespace

// ---- The table ------------------------------------------------------------------------------------

OrderedTable::OrderedTable(OrderedTableCompare compare) : root(nullptr), count(0), compare(compare) {
    // The first table creates the lock; the first tables are built at load, on one thread.
    if (!containerLockReady) {
        InitializeCriticalSection(&containerLock);
        containerLockReady = true;
    }
    ContainerLock lock;
    ++liveTables;
}

OrderedTable::~OrderedTable() {
    bool last;
    {
        ContainerLock lock;
        clear();
        last = --liveTables == 0;
    }
    if (last) {
        DeleteCriticalSection(&containerLock);
        containerLockReady = false;
    }
}

void* OrderedTable::find(const void* key) const {
    ContainerLock lock;
    const Node* node = root;
    while (node) {
        bool equal;
        u32 at = position(compare, node, key, &equal);
        if (equal) return node->entries[at];
        node = node->leaf ? nullptr : childrenOf(node)[at];
    }
    return nullptr;
}

void* OrderedTable::insert(void* entry) {
    ContainerLock lock;
    PathStep path[MaxHeight];
    u32 depth = 0;
    for (Node* node = root; node;) {
        bool equal;
        u32 at = position(compare, node, entry, &equal);
        if (equal) return node->entries[at];
        path[depth++] = {node, at};
        node = node->leaf ? nullptr : childrenOf(node)[at];
    }

    // Take every node the insertion needs before changing anything, so that running out of memory
    // leaves the table as it was: a sibling for each full node from the leaf up, and a new root
    // when the root splits too. The first is a leaf (the leaf's sibling, or the root of an empty
    // table); the others are branches.
    Node* spare[MaxHeight + 1];
    u32 needed = 0;
    while (needed < depth && path[depth - 1 - needed].node->size == MaxEntries) ++needed;
    if (needed == depth) ++needed;
    for (u32 i = 0; i < needed; ++i) {
        spare[i] = newNode(i == 0);
        if (!spare[i]) {
            while (i > 0) memFree(spare[--i]);
            return nullptr;
        }
    }

    ++count;
    if (depth == 0) {
        root = spare[0];
        insertAt(root, 0, entry, nullptr);
        return entry;
    }

    void* carried = entry;
    Node* carriedRight = nullptr;
    u32 used = 0;
    for (u32 level = depth; level-- > 0;) {
        Node* node = path[level].node;
        insertAt(node, path[level].at, carried, carriedRight);
        if (node->size <= MaxEntries) return entry;

        // Split the overflowing node: its middle entry moves up, its upper half to a new sibling.
        Node* right = spare[used++];
        right->size = static_cast<u16>(node->size - MinEntries - 1);
        memcpy(right->entries, node->entries + MinEntries + 1, right->size * sizeof(void*));
        if (!node->leaf) {
            memcpy(childrenOf(right), childrenOf(node) + MinEntries + 1,
                   (right->size + 1) * sizeof(Node*));
        }
        carried = node->entries[MinEntries];
        carriedRight = right;
        node->size = MinEntries;
    }

    Node* newRoot = spare[used];
    newRoot->entries[0] = carried;
    childrenOf(newRoot)[0] = root;
    childrenOf(newRoot)[1] = carriedRight;
    newRoot->size = 1;
    root = newRoot;
    return entry;
}

void* OrderedTable::erase(const void* key) {
    ContainerLock lock;
    PathStep path[MaxHeight];
    u32 depth = 0;
    Node* holder = nullptr;
    u32 holderAt = 0;
    for (Node* node = root; node && !holder;) {
        bool equal;
        u32 at = position(compare, node, key, &equal);
        path[depth++] = {node, at};
        if (equal) {
            holder = node;
            holderAt = at;
        } else {
            node = node->leaf ? nullptr : childrenOf(node)[at];
        }
    }
    if (!holder) return nullptr;

    void* removed = holder->entries[holderAt];
    if (holder->leaf) {
        removeAt(holder, holderAt);
    } else {
        // An entry of a branch is replaced by its predecessor, the last entry of the rightmost
        // leaf below the child on its left; that leaf is the one that loses an entry.
        Node* node = childrenOf(holder)[holderAt];
        while (!node->leaf) {
            path[depth++] = {node, node->size};
            node = childrenOf(node)[node->size];
        }
        path[depth++] = {node, node->size};
        holder->entries[holderAt] = node->entries[node->size - 1];
        --node->size;
    }
    --count;

    for (u32 level = depth - 1; level > 0 && path[level].node->size < MinEntries; --level) {
        rebalance(path[level - 1].node, path[level - 1].at);
    }
    if (root->size == 0) {
        Node* old = root;
        root = old->leaf ? nullptr : childrenOf(old)[0];
        memFree(old);
    }
    return removed;
}

void OrderedTable::clear() {
    ContainerLock lock;
    if (root) freeNodes(root);
    root = nullptr;
    count = 0;
}

bool OrderedTable::forEach(bool (*visit)(void* entry, void* context), void* context) const {
    ContainerLock lock;
    return !root || visitInOrder(root, visit, context);
}

}  // namespace quorin
