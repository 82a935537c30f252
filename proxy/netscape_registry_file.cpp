#include "quorin/proxy/netscape_registry_file.h"

#include "quorin/core/crt.h"
#include "quorin/platform/win32.h"
#include "quorin/proxy/proxy_setting.h"

namespace quorin {

namespace {

u32 readU16(const u8* at) {
    return static_cast<u32>(at[0]) | (static_cast<u32>(at[1]) << 8);
}

u32 readU32(const u8* at) {
    return static_cast<u32>(at[0]) | (static_cast<u32>(at[1]) << 8) |
           (static_cast<u32>(at[2]) << 16) | (static_cast<u32>(at[3]) << 24);
}

// Whether `length` bytes from `offset` lie inside a file of `size` bytes (without overflow).
bool insideFile(u32 offset, u32 length, u32 size) {
    return offset <= size && length <= size - offset;
}

struct RegNode {
    u32 nameOffset;
    u32 nameLength;
    u32 next;
    u32 child;
    u32 value;  // an entry's value, or a key's first entry
    u32 valueLength;
};

// The node at `offset` when it lies inside the file, records its own offset and has its name
// inside the file.
bool readNode(const u8* start, u32 size, u32 offset, RegNode* node) {
    if (!insideFile(offset, RegistryNodeSize, size)) return false;
    const u8* at = start + offset;
    if (readU32(at) != offset) return false;
    node->nameOffset = readU32(at + 4);
    node->nameLength = readU16(at + 8);
    node->next = readU32(at + 12);
    node->child = readU32(at + 16);
    node->value = readU32(at + 20);
    node->valueLength = readU32(at + 24);
    return insideFile(node->nameOffset, node->nameLength, size);
}

// The name is the bytes of its extent up to the first zero; files store the zero inside the
// length, but a name that fills its length without one is compared as it stands.
bool nameEquals(const u8* start, const RegNode& node, const char* component) {
    u32 length = static_cast<u32>(strlen(component));
    if (length > node.nameLength) return false;
    const u8* name = start + node.nameOffset;
    if (memcmp(name, component, length) != 0) return false;
    return length == node.nameLength || name[length] == 0;
}

bool nameIsEmpty(const u8* start, const RegNode& node) {
    return node.nameLength == 0 || start[node.nameOffset] == 0;
}

// In a chain without a loop every node has an offset of its own, so a chain with more nodes
// than the file has offsets loops.
bool chainTooLong(u32* visited, u32 size) {
    return ++*visited > size;
}

// Whether the chain of next siblings from `offset` comes back to a node it passed, and so has no
// end (Brent's cycle detection: a few steps per node of the chain, no memory). A chain that ends
// at 0 or at a damaged node does not loop.
bool chainLoops(const u8* start, u32 size, u32 offset) {
    u32 tortoise = offset;
    u32 hare = offset;
    u32 power = 1;
    u32 steps = 0;
    for (;;) {
        RegNode node;
        if (hare == 0 || !readNode(start, size, hare, &node)) return false;
        hare = node.next;
        if (hare != 0 && hare == tortoise) return true;
        if (++steps == power) {
            tortoise = hare;
            power *= 2;
            steps = 0;
        }
    }
}

// Follows `path` through child keys from `nodeOffset`; *children = the first child of the key
// the path names. False when the path is not there. A path of no components names the chain at
// `nodeOffset` itself.
bool findKeyChildren(const u8* start, u32 size, u32 nodeOffset, const char* const* path, u32 count,
                     u32* children) {
    u32 offset = nodeOffset;
    u32 index = 0;
    u32 visited = 0;
    while (index < count) {
        RegNode node;
        if (offset == 0 || chainTooLong(&visited, size) || !readNode(start, size, offset, &node)) {
            return false;
        }
        if (!nameEquals(start, node, path[index])) {
            offset = node.next;
            continue;
        }
        ++index;
        offset = node.child;
        visited = 0;
    }
    *children = offset;
    return true;
}

}  // namespace

int mapFile(const char* fileName, MappedFile* file, u32 maximumSize) {
    file->file = nullptr;
    file->mapping = nullptr;
    file->lastError = ERROR_SUCCESS;
    file->start = nullptr;
    file->end = nullptr;

    HANDLE handle = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file->lastError = GetLastError();
        return MapFileNotOpened;
    }
    // A size whose low part is all ones is told from a failure by the last error alone.
    SetLastError(ERROR_SUCCESS);
    DWORD high = 0;
    DWORD low = GetFileSize(handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        file->lastError = GetLastError();
        CloseHandle(handle);
        return MapFileSizeUnknown;
    }
    if (high != 0 || low > maximumSize) {
        CloseHandle(handle);
        return MapFileTooLarge;
    }
    HANDLE mapping = CreateFileMappingA(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) {
        file->lastError = GetLastError();
        CloseHandle(handle);
        return MapFileMappingFailed;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        file->lastError = GetLastError();
        CloseHandle(mapping);
        CloseHandle(handle);
        return MapFileViewFailed;
    }
    file->file = handle;
    file->mapping = mapping;
    file->start = static_cast<const u8*>(view);
    file->end = file->start + low;
    return MapFileMapped;
}

void unmapFile(MappedFile* file) {
    if (file->start) UnmapViewOfFile(file->start);
    if (file->mapping) CloseHandle(file->mapping);
    if (file->file) CloseHandle(file->file);
    file->file = nullptr;
    file->mapping = nullptr;
    file->start = nullptr;
    file->end = nullptr;
}

u32 registryFileRoot(const u8* start, const u8* end) {
    if (!start || end < start) return 0;
    u32 size = static_cast<u32>(end - start);
    if (size < RegistryFileHeaderSize) return 0;
    if (readU32(start) != RegistryFileMagic || readU16(start + 4) != 1 || readU16(start + 6) != 2) {
        return 0;
    }
    u32 root = readU32(start + 12);
    return root < size ? root : 0;
}

const char* lookupRegValue(const u8* start, const u8* end, u32 nodeOffset, const char* const* path,
                           u32 count, u32* valueLength) {
    if (!start || end < start || count == 0) return nullptr;
    u32 size = static_cast<u32>(end - start);
    u32 offset = nodeOffset;
    u32 index = 0;
    u32 visited = 0;
    while (offset != 0) {
        RegNode node;
        if (chainTooLong(&visited, size) || !readNode(start, size, offset, &node)) return nullptr;
        if (!nameEquals(start, node, path[index])) {
            offset = node.next;
            continue;
        }
        if (index + 1 == count) {
            if (!insideFile(node.value, node.valueLength, size)) return nullptr;
            *valueLength = node.valueLength;
            return reinterpret_cast<const char*>(start + node.value);
        }
        // The entries of a key hang off its value word, its subkeys off its child word.
        bool entryIsNext = count - index == 2 && node.valueLength == 0;
        offset = entryIsNext ? node.value : node.child;
        ++index;
        visited = 0;
    }
    return nullptr;
}

u32 listRegChildren(const u8* start, const u8* end, u32 nodeOffset, const char* const* path,
                    u32 count, char** cursor, char* scratchEnd) {
    if (!start || end < start || !cursor || !*cursor) return 0;
    u32 size = static_cast<u32>(end - start);
    u32 offset = 0;
    if (!findKeyChildren(start, size, nodeOffset, path, count, &offset)) return 0;
    // A damaged file whose chain loops lists nothing rather than its names over and over.
    if (chainLoops(start, size, offset)) return 0;

    u32 copied = 0;
    u32 visited = 0;
    // One byte stays free for the empty name that ends the list.
    while (offset != 0 && *cursor < scratchEnd && scratchEnd - *cursor > 2) {
        RegNode node;
        if (chainTooLong(&visited, size) || !readNode(start, size, offset, &node)) break;
        // An empty name would read as the end of the list.
        if (!nameIsEmpty(start, node)) {
            scratchCopy(cursor, scratchEnd - 1, reinterpret_cast<const char*>(start + node.nameOffset),
                        node.nameLength);
            ++copied;
        }
        offset = node.next;
    }
    if (copied > 0) {
        **cursor = 0;
        ++*cursor;
    }
    return copied;
}

}  // namespace quorin
