// The binary registry files of Netscape 6 and Mozilla ("nsreg.dat", "mozregistry.dat"), read through
// a read-only mapping of the whole file. Nothing here raises or allocates; every offset, length and
// chain read from a file is checked against the file's extent, so a damaged or hostile file gives
// "not found" and never makes a reader leave the mapping or walk forever.
//
// Layout, little-endian, offsets from the start of the file: a 16-byte header (magic "ADdv",
// version 1.2, the root node's offset at 12) and 28-byte nodes. A node holds its own offset, its
// name (offset and length), the offsets of its next sibling and first child key, and a value word
// pair: for a key the offset of its first entry and 0, for an entry its value's offset and length.
#pragma once

#include "quorin/core/types.h"
#include "quorin/core/system_types.h"

namespace quorin {

// A read-only view of a whole file. All fields are null (0) when nothing is mapped; `lastError`
// is the system's error of the step that failed.
struct MappedFile {
    HANDLE file;
    HANDLE mapping;
    u32 lastError;
    const u8* start;
    const u8* end;
};

// Results of mapFile other than success (0).
enum MapFileResult : int {
    MapFileMapped = 0,
    MapFileTooLarge = 1,        // larger than the maximum, or 4 GB or more
    MapFileViewFailed = -1,
    MapFileMappingFailed = -2,  // also an empty file, which the system cannot map
    MapFileSizeUnknown = -3,
    MapFileNotOpened = -4,
};

// Opens `fileName` (8-bit, for reading, others may read too) and maps all of it when it holds at
// most `maximumSize` bytes. Returns a MapFileResult; on any failure the record holds nothing
// (everything opened is released) and unmapFile on it does nothing.
int mapFile(const char* fileName, MappedFile* file, u32 maximumSize);

// Releases view, mapping and file and clears the record, so a second call does nothing.
void unmapFile(MappedFile* file);

// ---- The registry-file format -----------------------------------------------------------------------

const u32 RegistryFileMagic = 0x76644441;  // "ADdv"
const u32 RegistryFileHeaderSize = 16;
const u32 RegistryNodeSize = 28;

// The root node's offset when [start, end) holds a registry file of version 1.2 whose root offset
// lies inside it; 0 otherwise (0 is never a node's offset: the header is there).
u32 registryFileRoot(const u8* start, const u8* end);

// Walks from the node at `nodeOffset` along `path` (`count` zero-terminated names, compared
// case-sensitively, the last one naming an entry) and returns the address of the entry's value,
// its length in *valueLength. Null when a component is missing, a node on the way is damaged, the
// value does not lie inside the file, or a chain loops. The value need not be zero-terminated
// within its length: readers stop at its length.
const char* lookupRegValue(const u8* start, const u8* end, u32 nodeOffset, const char* const* path,
                           u32 count, u32* valueLength);

// Walks `path` through child keys and copies the names of the subkeys of the key it names to the
// scratch cursor, each zero-terminated, followed by an empty name: a list that always ends. A name
// is cut to the room left; names stop when at most two bytes remain (one is kept for the end of
// the list); empty names, which would read as that end, are left out. A chain of subkeys that
// loops is a damaged file: nothing is listed. Returns how many names were copied; with 0 nothing
// is written.
u32 listRegChildren(const u8* start, const u8* end, u32 nodeOffset, const char* const* path,
                    u32 count, char** cursor, char* scratchEnd);

}  // namespace quorin
