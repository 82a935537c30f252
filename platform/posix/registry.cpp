// The registry, read only. HKEY_CURRENT_USER is loaded from $QUORIN_USER_REG (default
// $XDG_CONFIG_HOME/quorin/user.reg, or ~/.config/quorin/user.reg), HKEY_LOCAL_MACHINE from
// $QUORIN_MACHINE_REG (no default: an empty root). The files are in the text format that regedit
// exports: "Windows Registry Editor Version 5.00" (UTF-16 LE with its byte-order mark, or UTF-8) or
// "REGEDIT4" (the ANSI code page). A root is loaded again whenever its variable names another file
// or the file changes; a key opened before keeps the tree it was opened in until it is closed.
//
// What a file can say: [key] lines (under the root the file serves; HKCU and HKLM as short root
// names), [-key] to delete a key with its subtree, "name"="text" (REG_SZ, escapes \\ and \"),
// @= for the default value, dword:, hex: (REG_BINARY), hex(N): for any other type, hex lists
// continued over lines by a trailing backslash, and "name"=- to delete a value. Lines that say
// anything else, and lines that come before any key, are passed over; the rest of the file still
// loads. Strings are kept in UTF-16, as Windows keeps them, and given out in the ANSI code page.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorin/core/char_classes.h"
#include "quorin/platform/posix/posix.h"

namespace quorin {

namespace posix {
struct Hive;
struct Key;
}  // namespace posix

namespace win32 {

// An open key: the tree it was opened in (one reference) and the key within it.
struct RegistryKeyTag {
    RegistryKeyTag* next;
    posix::Hive* hive;
    posix::Key* key;
};

}  // namespace win32

namespace posix {

using namespace win32;

struct Value {
    char16_t* name;
    size_t nameLength;
    DWORD type;
    unsigned char* data;  // string types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ): char16_t units
    size_t size;          // in bytes
};

// Subkeys and values are kept sorted by name, compared case-insensitively.
struct Key {
    char16_t* name;
    size_t nameLength;
    unsigned depth;
    Key** children;
    size_t childCount;
    size_t childCapacity;
    Value* values;
    size_t valueCount;
    size_t valueCapacity;
};

struct Hive {
    unsigned references;
    Key root;
    FILETIME written;
};

namespace {

// Windows refuses keys nested deeper than this; it also bounds the recursion that frees a tree.
const unsigned MaxKeyDepth = 512;

// Access rights that would change the registry, refused because this registry is read only.
const REGSAM WriteRights = 0x0002 | 0x0004 | 0x0020 | 0x00010000 | 0x00040000 | 0x00080000 |
                           0x10000000 | 0x40000000;

pthread_mutex_t registryLock = PTHREAD_MUTEX_INITIALIZER;
RegistryKeyTag* openKeys = nullptr;

bool isStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

int compareNames(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength) {
    size_t n = aLength < bLength ? aLength : bLength;
    for (size_t i = 0; i < n; ++i) {
        char16_t x = toUpper(a[i]), y = toUpper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

// ---- Trees --------------------------------------------------------------------------------------

char16_t* copyUnits(const char16_t* units, size_t count) {
    char16_t* copy = static_cast<char16_t*>(::malloc((count + 1) * sizeof(char16_t)));
    if (!copy) return nullptr;
    if (count) ::memcpy(copy, units, count * sizeof(char16_t));
    copy[count] = 0;
    return copy;
}

void freeKeyContents(Key* key) {
    for (size_t i = 0; i < key->childCount; ++i) {
        if (!key->children[i]) continue;  // deleted while its file loaded
        freeKeyContents(key->children[i]);  // depth-bounded by MaxKeyDepth
        ::free(key->children[i]);
    }
    for (size_t i = 0; i < key->valueCount; ++i) {
        ::free(key->values[i].name);
        ::free(key->values[i].data);
    }
    ::free(key->children);
    ::free(key->values);
    ::free(key->name);
}

void releaseHive(Hive* hive) {
    if (!hive || --hive->references > 0) return;
    freeKeyContents(&hive->root);
    ::free(hive);
}

// The position of `name` among the subkeys (found or where it would go).
size_t childPosition(const Key* key, const char16_t* name, size_t length, bool* found) {
    size_t low = 0, high = key->childCount;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        const Key* child = key->children[middle];
        int order = compareNames(child->name, child->nameLength, name, length);
        if (order == 0) {
            *found = true;
            return middle;
        }
        if (order < 0) low = middle + 1;
        else high = middle;
    }
    *found = false;
    return low;
}

Key* findChild(const Key* key, const char16_t* name, size_t length) {
    bool found;
    size_t at = childPosition(key, name, length, &found);
    return found ? key->children[at] : nullptr;
}

size_t valuePosition(const Key* key, const char16_t* name, size_t length, bool* found) {
    size_t low = 0, high = key->valueCount;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        const Value& value = key->values[middle];
        int order = compareNames(value.name, value.nameLength, name, length);
        if (order == 0) {
            *found = true;
            return middle;
        }
        if (order < 0) low = middle + 1;
        else high = middle;
    }
    *found = false;
    return low;
}

const Value* findValue(const Key* key, const char16_t* name, size_t length) {
    bool found;
    size_t at = valuePosition(key, name, length, &found);
    return found ? &key->values[at] : nullptr;
}

// ---- Building a tree ------------------------------------------------------------------------------
//
// While a file loads, subkeys and values are appended in the order the file gives them and found
// again through a hash index, so a file costs time in proportion to its length whatever the order
// of its names; each key's lists are sorted once at the end. A deleted value or subkey leaves a
// hole (a null name, a null child) that the end of the load removes.

class TreeBuilder {
public:
    TreeBuilder() = default;
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;
    ~TreeBuilder() { ::free(slots_); }

    Key* findChild(Key* key, const char16_t* name, size_t length) {
        size_t at = find(key, ChildSlot, name, length);
        return at == NoSlot ? nullptr : key->children[slots_[at].index()];
    }

    Key* findOrAddChild(Key* key, const char16_t* name, size_t length) {
        if (Key* child = findChild(key, name, length)) return child;
        if (key->childCount >= MaxEntries || !makeRoom() || !grow(&key->children, &key->childCapacity, key->childCount)) {
            return nullptr;
        }
        Key* child = static_cast<Key*>(::calloc(1, sizeof(Key)));
        char16_t* copy = copyUnits(name, length);
        if (!child || !copy) {
            ::free(child);
            ::free(copy);
            return nullptr;
        }
        child->name = copy;
        child->nameLength = length;
        child->depth = key->depth + 1;
        key->children[key->childCount] = child;
        insert(key, ChildSlot, key->childCount++, hashOf(key, ChildSlot, name, length));
        return child;
    }

    // Deletes a subkey with its subtree.
    void removeChild(Key* key, const char16_t* name, size_t length) {
        size_t at = find(key, ChildSlot, name, length);
        if (at == NoSlot) return;
        size_t index = slots_[at].index();
        erase(at);
        Key* child = key->children[index];
        forgetContents(child);
        freeKeyContents(child);
        ::free(child);
        key->children[index] = nullptr;
    }

    // Sets a value, replacing one of the same name; takes ownership of `data` (freed on failure).
    bool setValue(Key* key, const char16_t* name, size_t length, DWORD type, unsigned char* data, size_t size) {
        size_t at = find(key, ValueSlot, name, length);
        if (at != NoSlot) {
            Value& value = key->values[slots_[at].index()];
            ::free(value.data);
            value.type = type;
            value.data = data;
            value.size = size;
            return true;
        }
        char16_t* copy = copyUnits(name, length);
        if (!copy || key->valueCount >= MaxEntries || !makeRoom() ||
            !grow(&key->values, &key->valueCapacity, key->valueCount)) {
            ::free(copy);
            ::free(data);
            return false;
        }
        key->values[key->valueCount] = Value{copy, length, type, data, size};
        insert(key, ValueSlot, key->valueCount++, hashOf(key, ValueSlot, name, length));
        return true;
    }

    void removeValue(Key* key, const char16_t* name, size_t length) {
        size_t at = find(key, ValueSlot, name, length);
        if (at == NoSlot) return;
        Value& value = key->values[slots_[at].index()];
        erase(at);
        ::free(value.name);
        ::free(value.data);
        value.name = nullptr;
        value.data = nullptr;
    }

    // Closes the holes of deletions, sorts every key's lists by name and gives back unused room.
    static void finish(Key* key) {
        size_t children = 0;
        for (size_t i = 0; i < key->childCount; ++i) {
            if (key->children[i]) key->children[children++] = key->children[i];
        }
        key->childCount = children;
        size_t values = 0;
        for (size_t i = 0; i < key->valueCount; ++i) {
            if (key->values[i].name) key->values[values++] = key->values[i];
        }
        key->valueCount = values;
        if (key->childCount > 1) ::qsort(key->children, key->childCount, sizeof(Key*), compareChildren);
        if (key->valueCount > 1) ::qsort(key->values, key->valueCount, sizeof(Value), compareValues);
        shrink(&key->children, &key->childCapacity, key->childCount);
        shrink(&key->values, &key->valueCapacity, key->valueCount);
        for (size_t i = 0; i < key->childCount; ++i) finish(key->children[i]);  // depth-bounded
    }

private:
    enum SlotKind : uint32_t { ChildSlot = 1, ValueSlot = 2 };
    struct Slot {
        const Key* owner;  // null for an empty slot
        uint32_t hash;
        uint32_t entry;    // the index in the owner's children or values, times 2, plus the kind
        uint32_t kind() const { return entry & 1 ? ValueSlot : ChildSlot; }
        size_t index() const { return entry >> 1; }
    };
    // Indexes beyond this are refused (as if memory were short).
    static const size_t MaxEntries = 0x7FFFFFFF;
    static const size_t NoSlot = ~static_cast<size_t>(0);

    static uint32_t hashOf(const Key* owner, uint32_t kind, const char16_t* name, size_t length) {
        uint64_t hash = 14695981039346656037ULL ^ reinterpret_cast<uintptr_t>(owner) ^ kind;
        for (size_t i = 0; i < length; ++i) hash = (hash ^ toUpper(name[i])) * 1099511628211ULL;
        return static_cast<uint32_t>(hash ^ (hash >> 32));
    }

    const char16_t* nameAt(const Slot& slot, size_t* length) const {
        if (slot.kind() == ChildSlot) {
            const Key* child = slot.owner->children[slot.index()];
            *length = child->nameLength;
            return child->name;
        }
        const Value& value = slot.owner->values[slot.index()];
        *length = value.nameLength;
        return value.name;
    }

    size_t find(const Key* owner, uint32_t kind, const char16_t* name, size_t length) const {
        if (!slots_) return NoSlot;
        uint32_t hash = hashOf(owner, kind, name, length);
        for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (!slot.owner) return NoSlot;
            if (slot.owner != owner || slot.kind() != kind || slot.hash != hash) continue;
            size_t slotLength;
            const char16_t* slotName = nameAt(slot, &slotLength);
            if (compareNames(slotName, slotLength, name, length) == 0) return at;
        }
    }

    void place(const Slot& entry) {
        size_t at = entry.hash & mask_;
        while (slots_[at].owner) at = (at + 1) & mask_;
        slots_[at] = entry;
    }

    void insert(const Key* owner, uint32_t kind, size_t index, uint32_t hash) {
        place(Slot{owner, hash, static_cast<uint32_t>(index << 1 | (kind == ValueSlot ? 1 : 0))});
        ++used_;
    }

    // Room for one more entry, the table at most three quarters full.
    bool makeRoom() {
        if (slots_ && (used_ + 1) * 4 <= (mask_ + 1) * 3) return true;
        size_t capacity = slots_ ? (mask_ + 1) * 2 : 64;
        Slot* old = slots_;
        size_t oldCapacity = slots_ ? mask_ + 1 : 0;
        slots_ = static_cast<Slot*>(::calloc(capacity, sizeof(Slot)));
        if (!slots_) {
            slots_ = old;
            return false;
        }
        mask_ = capacity - 1;
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (old[i].owner) place(old[i]);
        }
        ::free(old);
        return true;
    }

    // Linear probing: the entries after the emptied slot move back where their probe allows.
    void erase(size_t at) {
        --used_;
        size_t next = at;
        for (;;) {
            slots_[at].owner = nullptr;
            for (;;) {
                next = (next + 1) & mask_;
                if (!slots_[next].owner) return;
                size_t home = slots_[next].hash & mask_;
                bool between = at <= next ? (at < home && home <= next) : (at < home || home <= next);
                if (!between) break;
            }
            slots_[at] = slots_[next];
            at = next;
        }
    }

    // Takes every subkey and value below `key` out of the index before the subtree is freed.
    void forgetContents(const Key* key) {
        for (size_t i = 0; i < key->childCount; ++i) {
            const Key* child = key->children[i];
            if (!child) continue;
            forgetContents(child);  // depth-bounded by MaxKeyDepth
            size_t at = find(key, ChildSlot, child->name, child->nameLength);
            if (at != NoSlot) erase(at);
        }
        for (size_t i = 0; i < key->valueCount; ++i) {
            const Value& value = key->values[i];
            if (!value.name) continue;
            size_t at = find(key, ValueSlot, value.name, value.nameLength);
            if (at != NoSlot) erase(at);
        }
    }

    template <typename Element>
    static bool grow(Element** array, size_t* capacity, size_t count) {
        if (count < *capacity) return true;
        size_t grown = *capacity ? *capacity * 2 : 4;
        Element* bigger = static_cast<Element*>(::realloc(*array, grown * sizeof(Element)));
        if (!bigger) return false;
        *array = bigger;
        *capacity = grown;
        return true;
    }

    template <typename Element>
    static void shrink(Element** array, size_t* capacity, size_t count) {
        if (count == *capacity) return;
        if (count == 0) {
            ::free(*array);
            *array = nullptr;
            *capacity = 0;
            return;
        }
        if (Element* fitted = static_cast<Element*>(::realloc(*array, count * sizeof(Element)))) {
            *array = fitted;
            *capacity = count;
        }
    }

    static int compareChildren(const void* a, const void* b) {
        const Key* x = *static_cast<Key* const*>(a);
        const Key* y = *static_cast<Key* const*>(b);
        return compareNames(x->name, x->nameLength, y->name, y->nameLength);
    }

    static int compareValues(const void* a, const void* b) {
        const Value* x = static_cast<const Value*>(a);
        const Value* y = static_cast<const Value*>(b);
        return compareNames(x->name, x->nameLength, y->name, y->nameLength);
    }

    Slot* slots_ = nullptr;
    size_t mask_ = 0;
    size_t used_ = 0;
};

// ---- Text of a .reg file --------------------------------------------------------------------------

// A growable byte buffer for value data.
struct Bytes {
    unsigned char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool failed = false;

    void append(const void* bytes, size_t n) {
        if (failed) return;
        if (size + n > capacity) {
            size_t grown = capacity ? capacity : 64;
            while (grown < size + n) grown *= 2;
            unsigned char* bigger = static_cast<unsigned char*>(::realloc(data, grown));
            if (!bigger) {
                failed = true;
                return;
            }
            data = bigger;
            capacity = grown;
        }
        ::memcpy(data + size, bytes, n);
        size += n;
    }
    void appendUnit(char16_t unit) { append(&unit, sizeof unit); }
    // Hands the data over (never null for a successful, possibly empty buffer).
    unsigned char* release() {
        if (failed) {
            ::free(data);
            data = nullptr;
            return nullptr;
        }
        unsigned char* out = data ? data : static_cast<unsigned char*>(::malloc(1));
        if (data && size < capacity) {  // the tree keeps many small values: no spare room
            if (unsigned char* fitted = static_cast<unsigned char*>(::realloc(data, size ? size : 1))) out = fitted;
        }
        data = nullptr;
        size = capacity = 0;
        return out;
    }
    ~Bytes() { ::free(data); }
};

// The file's bytes as UTF-16: a UTF-16 LE byte-order mark (or a second byte 0) means UTF-16 LE, a
// UTF-8 mark or the version 5 header UTF-8, anything else the ANSI code page. Null when memory is
// short; *count 0 for an empty text.
char16_t* decodeText(const unsigned char* bytes, size_t size, size_t* count) {
    *count = 0;
    if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] != 0 && bytes[1] == 0))) {
        size_t skip = bytes[0] == 0xFF ? 2 : 0;
        size_t units = (size - skip) / 2;
        char16_t* out = static_cast<char16_t*>(::malloc((units + 1) * sizeof(char16_t)));
        if (!out) return nullptr;
        for (size_t i = 0; i < units; ++i) {
            out[i] = static_cast<char16_t>(bytes[skip + 2 * i] | (bytes[skip + 2 * i + 1] << 8));
        }
        *count = units;
        return out;
    }
    UINT codePage = CP_ACP;
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        codePage = CP_UTF8;
        bytes += 3;
        size -= 3;
    } else {
        size_t first = 0;  // the header may follow blank lines
        while (first < size && (bytes[first] == ' ' || bytes[first] == '\t' || bytes[first] == '\r' ||
                                bytes[first] == '\n')) {
            ++first;
        }
        if (size - first < 8 || ::memcmp(bytes + first, "REGEDIT4", 8) != 0) codePage = CP_UTF8;
    }
    char16_t* out = static_cast<char16_t*>(::malloc((size + 1) * sizeof(char16_t)));
    if (!out) return nullptr;
    if (size == 0) return out;
    if (size > 0x7FFFFFFF) {  // beyond what the conversion takes in one call
        ::free(out);
        return nullptr;
    }
    int units = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(bytes),
                                    static_cast<int>(size), out, static_cast<int>(size));
    *count = units > 0 ? static_cast<size_t>(units) : 0;
    return out;
}

bool isBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t';
}

int hexDigit(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    return -1;
}

char16_t asciiLower(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

// Whether the text at `at` begins with `word` (ASCII), without regard to ASCII case.
bool startsWithNoCase(const char16_t* at, const char16_t* end, const char* word) {
    for (; *word; ++word, ++at) {
        if (at == end || asciiLower(*at) != asciiLower(static_cast<unsigned char>(*word))) return false;
    }
    return true;
}

// Reads a .reg text into a tree, line by line. Every read is bounded by the end of the text.
class RegParser {
public:
    RegParser(const char16_t* text, size_t length, Key* root, const char* const* rootNames)
        : text_(text), end_(text + length), next_(text), root_(root), rootNames_(rootNames) {}

    // Reads the whole text; the tree is complete (sorted) when this returns.
    void run() {
        read();
        TreeBuilder::finish(root_);
    }

private:
    void read() {
        const char16_t* line;
        const char16_t* lineEnd;
        bool header = false;
        while (nextLine(&line, &lineEnd)) {
            trim(&line, &lineEnd);
            if (line == lineEnd) continue;
            if (!header) {
                // The first line that says something must be a header, else nothing is loaded.
                if (equals(line, lineEnd, "REGEDIT4")) ansiStrings_ = true;
                else if (!equals(line, lineEnd, "Windows Registry Editor Version 5.00")) return;
                header = true;
                continue;
            }
            if (*line == u';') continue;
            if (*line == u'[') keyLine(line + 1, lineEnd);
            else if (current_ && (*line == u'"' || *line == u'@')) valueLine(line, lineEnd);
        }
    }

    bool nextLine(const char16_t** line, const char16_t** lineEnd) {
        if (next_ >= end_) return false;
        const char16_t* p = next_;
        while (p < end_ && *p != u'\n' && *p != u'\r') ++p;
        *line = next_;
        *lineEnd = p;
        if (p < end_ && *p == u'\r') ++p;
        if (p < end_ && *p == u'\n') ++p;
        next_ = p;
        return true;
    }

    static void trim(const char16_t** start, const char16_t** end) {
        while (*start < *end && (isBlank(**start) || **start == 0xFEFF)) ++*start;
        while (*end > *start && isBlank((*end)[-1])) --*end;
    }

    static bool equals(const char16_t* at, const char16_t* end, const char* word) {
        size_t n = ::strlen(word);
        if (static_cast<size_t>(end - at) != n) return false;
        for (size_t i = 0; i < n; ++i) {
            if (at[i] != static_cast<unsigned char>(word[i])) return false;
        }
        return true;
    }

    // [path] or [-path]; `at` follows the '['.
    void keyLine(const char16_t* at, const char16_t* end) {
        current_ = nullptr;
        if (end - at < 1 || end[-1] != u']') return;
        --end;
        bool remove = at < end && *at == u'-';
        if (remove) ++at;
        const char16_t* rootEnd = at;
        while (rootEnd < end && *rootEnd != u'\\') ++rootEnd;
        if (!isOwnRoot(at, rootEnd)) return;

        Key* key = root_;
        const char16_t* part = rootEnd;
        const char16_t* lastName = nullptr;
        size_t lastLength = 0;
        Key* parent = nullptr;
        while (part < end) {
            ++part;  // the backslash
            const char16_t* partEnd = part;
            while (partEnd < end && *partEnd != u'\\') ++partEnd;
            if (partEnd > part) {
                if (key->depth + 1 > MaxKeyDepth) return;
                parent = key;
                lastName = part;
                lastLength = static_cast<size_t>(partEnd - part);
                key = remove ? tree_.findChild(key, lastName, lastLength)
                             : tree_.findOrAddChild(key, lastName, lastLength);
                if (!key) return;
            }
            part = partEnd;
        }
        if (remove) {
            if (parent) tree_.removeChild(parent, lastName, lastLength);
            return;  // deleting a root itself is not possible
        }
        current_ = key;
    }

    bool isOwnRoot(const char16_t* at, const char16_t* end) const {
        for (const char* const* name = rootNames_; *name; ++name) {
            if (static_cast<size_t>(end - at) == ::strlen(*name) && startsWithNoCase(at, end, *name)) {
                return true;
            }
        }
        return false;
    }

    // A quoted text from `*at` (on its opening quote) to its closing quote, with \\ and \" undone
    // (any other backslash stays as it is). False when the line ends first.
    static bool quoted(const char16_t** at, const char16_t* end, Bytes* out) {
        const char16_t* p = *at + 1;
        while (p < end) {
            char16_t unit = *p++;
            if (unit == u'"') {
                *at = p;
                return true;
            }
            if (unit == u'\\' && p < end && (*p == u'\\' || *p == u'"')) unit = *p++;
            out->appendUnit(unit);
        }
        return false;
    }

    void valueLine(const char16_t* at, const char16_t* end) {
        Bytes name;
        if (*at == u'@') {
            ++at;
        } else if (!quoted(&at, end, &name)) {
            return;
        }
        if (name.failed) return;
        while (at < end && isBlank(*at)) ++at;
        if (at == end || *at != u'=') return;
        ++at;
        while (at < end && isBlank(*at)) ++at;
        const char16_t* valueName = reinterpret_cast<const char16_t*>(name.data);
        size_t nameLength = name.size / sizeof(char16_t);
        static const char16_t noName[1] = {0};
        if (!valueName) valueName = noName;

        Bytes data;
        DWORD type;
        if (at < end && *at == u'"') {
            type = REG_SZ;
            if (!quoted(&at, end, &data) || at != end) return;
            data.appendUnit(0);
        } else if (at < end && *at == u'-') {
            if (at + 1 != end) return;
            tree_.removeValue(current_, valueName, nameLength);
            return;
        } else if (startsWithNoCase(at, end, "dword:")) {
            type = REG_DWORD;
            at += 6;
            if (at == end || end - at > 8) return;
            uint32_t number = 0;
            for (; at < end; ++at) {
                int digit = hexDigit(*at);
                if (digit < 0) return;
                number = (number << 4) | static_cast<uint32_t>(digit);
            }
            unsigned char little[4] = {static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
                                       static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(number >> 24)};
            data.append(little, 4);
        } else if (startsWithNoCase(at, end, "hex:")) {
            type = REG_BINARY;
            at += 4;
            if (!hexList(at, end, &data)) return;
        } else if (startsWithNoCase(at, end, "hex(")) {
            at += 4;
            uint32_t number = 0;
            int digits = 0;
            for (; at < end && *at != u')'; ++at, ++digits) {
                int digit = hexDigit(*at);
                if (digit < 0 || digits == 8) return;
                number = (number << 4) | static_cast<uint32_t>(digit);
            }
            if (digits == 0 || end - at < 2 || at[1] != u':') return;
            type = number;
            if (!hexList(at + 2, end, &data)) return;
            if (isStringType(type) && !stringUnits(&data)) return;
        } else {
            return;
        }
        size_t size = data.size;
        unsigned char* bytes = data.release();
        if (!bytes) return;
        tree_.setValue(current_, valueName, nameLength, type, bytes, size);
    }

    // Comma-separated bytes of one or two hex digits; a backslash that ends a line continues the
    // list on the next line. False for anything else.
    bool hexList(const char16_t* at, const char16_t* end, Bytes* out) {
        for (;;) {
            while (at < end && isBlank(*at)) ++at;
            if (at == end) return true;
            if (*at == u'\\') {
                const char16_t* rest = at + 1;
                while (rest < end && isBlank(*rest)) ++rest;
                if (rest != end) return false;
                // The list goes on in the next line, unless the text ends or that line begins
                // something else (then the list ends here and the line is read for itself).
                const char16_t* resume = next_;
                if (!nextLine(&at, &end)) return true;
                while (at < end && isBlank(*at)) ++at;
                if (at < end && (*at == u'[' || *at == u'"' || *at == u'@' || *at == u';')) {
                    next_ = resume;
                    return true;
                }
                continue;
            }
            int high = hexDigit(*at);
            if (high < 0) return false;
            ++at;
            int value = high;
            if (at < end && hexDigit(*at) >= 0) value = (high << 4) | hexDigit(*at++);
            unsigned char byte = static_cast<unsigned char>(value);
            out->append(&byte, 1);
            if (out->failed) return false;
            while (at < end && isBlank(*at)) ++at;
            if (at < end && *at == u',') ++at;
            else if (at < end && *at != u'\\') return false;
        }
    }

    // Hex data of a string type as the UTF-16 units the tree keeps: version 5 files hold UTF-16 LE
    // (an odd last byte is dropped), REGEDIT4 files the ANSI code page.
    bool stringUnits(Bytes* data) {
        Bytes units;
        if (!ansiStrings_) {
            for (size_t i = 0; i + 1 < data->size; i += 2) {
                units.appendUnit(static_cast<char16_t>(data->data[i] | (data->data[i + 1] << 8)));
            }
        } else if (data->size > 0) {
            if (data->size > 0x3FFFFFFF) return false;
            int count = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(data->data),
                                            static_cast<int>(data->size), nullptr, 0);
            if (count <= 0) return false;
            char16_t* wide = static_cast<char16_t*>(::malloc(static_cast<size_t>(count) * sizeof(char16_t)));
            if (!wide) return false;
            MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(data->data),
                                static_cast<int>(data->size), wide, count);
            units.append(wide, static_cast<size_t>(count) * sizeof(char16_t));
            ::free(wide);
        }
        if (units.failed) return false;
        ::free(data->data);
        data->data = units.data;
        data->size = units.size;
        data->capacity = units.capacity;
        units.data = nullptr;
        return true;
    }

    const char16_t* text_;
    const char16_t* end_;
    const char16_t* next_;
    Key* root_;
    const char* const* rootNames_;
    Key* current_ = nullptr;
    bool ansiStrings_ = false;
    TreeBuilder tree_;
};

// ---- Roots ----------------------------------------------------------------------------------------

const char* const UserRootNames[] = {"HKEY_CURRENT_USER", "HKCU", nullptr};
const char* const MachineRootNames[] = {"HKEY_LOCAL_MACHINE", "HKLM", nullptr};

struct FileStamp {
    bool present;
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    struct timespec changed;
};

bool sameStamp(const FileStamp& a, const FileStamp& b) {
    if (a.present != b.present) return false;
    if (!a.present) return true;
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

struct RootState {
    const char* variable;
    bool userDefault;  // without the variable: the user's configuration directory
    const char* const* names;
    Hive* hive;       // one reference held here
    bool fromText;    // a test's text is in force
    bool loaded;      // `hive` reflects `path` and `stamp`
    char path[4096];  // the file `hive` was loaded from ("" for none)
    FileStamp stamp;
};

RootState userRoot = {"QUORIN_USER_REG", true, UserRootNames, nullptr, false, false, {0}, {}};
RootState machineRoot = {"QUORIN_MACHINE_REG", false, MachineRootNames, nullptr, false, false, {0}, {}};

RootState* rootStateOf(HKEY key) {
    if (key == HKEY_CURRENT_USER) return &userRoot;
    if (key == HKEY_LOCAL_MACHINE) return &machineRoot;
    return nullptr;
}

// The file a root is loaded from now; "" when it has none.
void filePathOf(const RootState& root, char* out, size_t capacity) {
    out[0] = 0;
    const char* configured = ::getenv(root.variable);
    int written = 0;
    if (configured && *configured) {
        written = ::snprintf(out, capacity, "%s", configured);
    } else if (root.userDefault) {
        const char* config = ::getenv("XDG_CONFIG_HOME");
        if (config && *config) {
            written = ::snprintf(out, capacity, "%s/quorin/user.reg", config);
        } else {
            const char* home = ::getenv("HOME");
            if (!home || !*home) {
                struct passwd* user = ::getpwuid(::getuid());
                home = user ? user->pw_dir : nullptr;
            }
            if (home && *home) written = ::snprintf(out, capacity, "%s/.config/quorin/user.reg", home);
        }
    }
    if (written < 0 || static_cast<size_t>(written) >= capacity) out[0] = 0;
}

FileStamp stampOf(const char* path) {
    FileStamp stamp = {};
    struct stat info;
    if (*path && ::stat(path, &info) == 0 && S_ISREG(info.st_mode)) {
        stamp.present = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modified = info.st_mtim;
        stamp.changed = info.st_ctim;
    }
    return stamp;
}

FILETIME fileTimeOf(const struct timespec& time) {
    const uint64_t epochDifference = 11644473600ULL;  // seconds from 1601 to 1970
    uint64_t ticks = (static_cast<uint64_t>(time.tv_sec) + epochDifference) * 10000000ULL +
                     static_cast<uint64_t>(time.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// A tree from a .reg text's bytes; an empty tree for bytes that are not a registry file. With
// `ownedBytes` the bytes are malloc'd and freed as soon as they are decoded.
Hive* buildHive(const unsigned char* bytes, size_t size, const char* const* rootNames, bool ownedBytes) {
    size_t count = 0;
    char16_t* text = decodeText(bytes, size, &count);
    if (ownedBytes) ::free(const_cast<unsigned char*>(bytes));
    Hive* hive = text ? static_cast<Hive*>(::calloc(1, sizeof(Hive))) : nullptr;
    if (!hive) {
        ::free(text);
        return nullptr;
    }
    hive->references = 1;
    RegParser(text, count, &hive->root, rootNames).run();
    ::free(text);
    return hive;
}

// The whole regular file, malloc'd (*size bytes); null when it cannot be read.
unsigned char* readWholeFile(const char* path, size_t* size) {
    // O_NONBLOCK: a FIFO in the file's place must not hold the open; only a regular file is read.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info;
    unsigned char* data = nullptr;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0) {
        size_t wanted = static_cast<size_t>(info.st_size);
        data = static_cast<unsigned char*>(::malloc(wanted ? wanted : 1));
        size_t got = 0;
        while (data && got < wanted) {
            ssize_t n = ::read(fd, data + got, wanted - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        *size = got;
    }
    ::close(fd);
    return data;
}

void replaceHive(RootState* root, Hive* hive) {
    releaseHive(root->hive);
    root->hive = hive;
}

// The current tree of a root (under registryLock), loaded again when its file has changed.
Hive* currentHive(RootState* root) {
    if (root->fromText) return root->hive;
    char path[sizeof root->path];
    filePathOf(*root, path, sizeof path);
    FileStamp stamp = stampOf(path);
    if (root->loaded && root->hive && ::strcmp(path, root->path) == 0 && sameStamp(stamp, root->stamp)) {
        return root->hive;
    }
    size_t size = 0;
    unsigned char* bytes = stamp.present ? readWholeFile(path, &size) : nullptr;
    Hive* hive = bytes ? buildHive(bytes, size, root->names, true)
                       : buildHive(reinterpret_cast<const unsigned char*>(""), 0, root->names, false);
    if (!hive) return nullptr;
    if (stamp.present) hive->written = fileTimeOf(stamp.modified);
    replaceHive(root, hive);
    ::memcpy(root->path, path, sizeof path);
    root->stamp = stamp;
    root->loaded = true;
    return hive;
}

// What `key` names (under registryLock): a predefined root or an open key.
LONG resolveKey(HKEY key, Hive** hive, Key** node) {
    if (RootState* root = rootStateOf(key)) {
        Hive* current = currentHive(root);
        if (!current) return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
        *hive = current;
        *node = &current->root;
        return ERROR_SUCCESS;
    }
    for (RegistryKeyTag* open = openKeys; open; open = open->next) {
        if (open == key) {
            *hive = open->hive;
            *node = open->key;
            return ERROR_SUCCESS;
        }
    }
    return static_cast<LONG>(ERROR_INVALID_HANDLE);
}

// ANSI text as malloc'd UTF-16 (*length units, terminated); null when memory is short.
char16_t* widen(const char* text, size_t* length) {
    size_t bytes = ::strlen(text);
    *length = 0;
    char16_t* out = static_cast<char16_t*>(::malloc((bytes + 1) * sizeof(char16_t)));
    if (!out || bytes == 0 || bytes > 0x3FFFFFFF) {
        if (out) out[0] = 0;
        return out;
    }
    int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), out, static_cast<int>(bytes));
    *length = units > 0 ? static_cast<size_t>(units) : 0;
    out[*length] = 0;
    return out;
}

// The ANSI bytes of `count` UTF-16 units; with a null `out` only their number.
size_t narrowUnits(const char16_t* units, size_t count, char* out, size_t capacity) {
    if (count == 0 || count > 0x3FFFFFFF) return 0;
    int written = WideCharToMultiByte(CP_ACP, 0, units, static_cast<int>(count), out,
                                      out ? static_cast<int>(capacity) : 0, nullptr, nullptr);
    return written > 0 ? static_cast<size_t>(written) : 0;
}

LONG openSubKey(HKEY key, const char* subKey, HKEY* result) {
    Hive* hive;
    Key* node;
    LONG error = resolveKey(key, &hive, &node);
    if (error != ERROR_SUCCESS) return error;
    if (subKey && *subKey) {
        size_t length;
        char16_t* path = widen(subKey, &length);
        if (!path) return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
        const char16_t* part = path;
        const char16_t* end = path + length;
        while (node && part < end) {
            const char16_t* partEnd = part;
            while (partEnd < end && *partEnd != u'\\') ++partEnd;
            if (partEnd > part) node = findChild(node, part, static_cast<size_t>(partEnd - part));
            part = partEnd < end ? partEnd + 1 : partEnd;
        }
        ::free(path);
        if (!node) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    }
    RegistryKeyTag* opened = static_cast<RegistryKeyTag*>(::malloc(sizeof(RegistryKeyTag)));
    if (!opened) return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    opened->hive = hive;
    opened->key = node;
    ++hive->references;
    opened->next = openKeys;
    openKeys = opened;
    *result = opened;
    return ERROR_SUCCESS;
}

LONG queryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
    Hive* hive;
    Key* node;
    LONG error = resolveKey(key, &hive, &node);
    if (error != ERROR_SUCCESS) return error;
    size_t length = 0;
    char16_t* wideName = widen(name ? name : "", &length);
    if (!wideName) return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    const Value* value = findValue(node, wideName, length);
    ::free(wideName);
    if (!value) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);

    const char16_t* units = reinterpret_cast<const char16_t*>(value->data);
    size_t unitCount = value->size / sizeof(char16_t);
    size_t needed = isStringType(value->type) ? narrowUnits(units, unitCount, nullptr, 0) : value->size;
    if (needed > 0xFFFFFFFFu) return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    if (type) *type = value->type;
    if (!data) {
        if (size) *size = static_cast<DWORD>(needed);
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = static_cast<DWORD>(needed);
        return static_cast<LONG>(ERROR_MORE_DATA);
    }
    if (isStringType(value->type)) narrowUnits(units, unitCount, reinterpret_cast<char*>(data), needed);
    else if (needed) ::memcpy(data, value->data, needed);
    *size = static_cast<DWORD>(needed);
    return ERROR_SUCCESS;
}

LONG enumerateKey(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, LPSTR className,
                  DWORD* classSize, FILETIME* lastWritten) {
    Hive* hive;
    Key* node;
    LONG error = resolveKey(key, &hive, &node);
    if (error != ERROR_SUCCESS) return error;
    if (index >= node->childCount) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    const Key* child = node->children[index];
    size_t needed = narrowUnits(child->name, child->nameLength, nullptr, 0);
    if (needed >= *nameSize) return static_cast<LONG>(ERROR_MORE_DATA);
    if (className && *classSize < 1) return static_cast<LONG>(ERROR_MORE_DATA);
    narrowUnits(child->name, child->nameLength, name, needed);
    name[needed] = 0;
    *nameSize = static_cast<DWORD>(needed);
    if (className) {
        className[0] = 0;
        *classSize = 0;
    }
    if (lastWritten) *lastWritten = hive->written;
    return ERROR_SUCCESS;
}

LONG closeKey(HKEY key) {
    if (rootStateOf(key)) return ERROR_SUCCESS;
    for (RegistryKeyTag** link = &openKeys; *link; link = &(*link)->next) {
        if (*link != key) continue;
        RegistryKeyTag* closing = *link;
        *link = closing->next;
        releaseHive(closing->hive);
        ::free(closing);
        return ERROR_SUCCESS;
    }
    return static_cast<LONG>(ERROR_INVALID_HANDLE);
}

}  // namespace

bool setRegistryText(HKEY root, const char* regText) {
    RootState* state = rootStateOf(root);
    if (!state) return false;
    Hive* hive = nullptr;
    if (regText) {
        hive = buildHive(reinterpret_cast<const unsigned char*>(regText), ::strlen(regText), state->names, false);
        if (!hive) return false;
    }
    pthread_mutex_lock(&registryLock);
    replaceHive(state, hive);
    state->fromText = regText != nullptr;
    state->loaded = false;
    state->path[0] = 0;
    pthread_mutex_unlock(&registryLock);
    return true;
}

}  // namespace posix

namespace win32 {

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, HKEY* result) {
    if (!result) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    if (desired & posix::WriteRights) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    if (subKey && *subKey == '\\') return static_cast<LONG>(ERROR_BAD_PATHNAME);
    pthread_mutex_lock(&posix::registryLock);
    LONG error;
    if ((!subKey || !*subKey) && posix::rootStateOf(key)) {
        *result = key;  // a predefined root opens as itself
        error = ERROR_SUCCESS;
    } else {
        error = posix::openSubKey(key, subKey, result);
    }
    pthread_mutex_unlock(&posix::registryLock);
    return error;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    if (reserved || (data && !size)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    pthread_mutex_lock(&posix::registryLock);
    LONG error = posix::queryValue(key, name, type, data, size);
    pthread_mutex_unlock(&posix::registryLock);
    return error;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved,
                   LPSTR className, DWORD* classSize, FILETIME* lastWritten) {
    if (!name || !nameSize || reserved || (className && !classSize)) {
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    }
    pthread_mutex_lock(&posix::registryLock);
    LONG error = posix::enumerateKey(key, index, name, nameSize, className, classSize, lastWritten);
    pthread_mutex_unlock(&posix::registryLock);
    return error;
}

LONG RegCloseKey(HKEY key) {
    pthread_mutex_lock(&posix::registryLock);
    LONG error = posix::closeKey(key);
    pthread_mutex_unlock(&posix::registryLock);
    return error;
}

}  // namespace win32
}  // namespace quorin
