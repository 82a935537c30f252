// The reverse tables of code pages (UTF-16 unit -> bytes) and the one cache that shares them
// between every CodePageEncoder of the library.
//
// A table is built once per code page, on the first request for it, by converting every byte (and
// every lead byte with every second byte) to UTF-16 and back through the system's functions; only
// mappings that come back to the same bytes without the default character enter, so the system's
// best-fit conversions are never used. Units are looked up in two index steps: the row index gives
// the block of the unit's high byte, the block the entry of its low byte.
//
// The cache is created with the first code-page encoder and holds one reference to each table until
// the library is unloaded, so a table once built stays for the life of the library. It is the
// library's ordered table (core/ordered_table.h), keyed by the text "cp" and the code page number
// compared bytewise, so each single look-up or insertion runs under the container lock; reference
// counts are plain counters, so encoders of a shared table belong to one thread at a time.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

class Encoder;

class CodePageTable {
public:
    static constexpr u32 InitialStorageBytes = 1024;
    static constexpr u8 NoBlock = 255;  // row index of a row that maps nothing

    // Builds the table of `codePage` with one reference (the cache's). Null when memory runs out.
    // When GetCPInfo fails for the code page, the table is empty: every character unrepresentable.
    static CodePageTable* build(u32 codePage);

    // Takes one reference.
    void addRef() { ++references; }
    // Gives one reference back; the last frees the table.
    void release();

    // The bytes that `unit` maps to (bytesPerCharacter wide, a one-byte character followed by 0),
    // or null when the unit is not mapped.
    const u8* entry(char16_t unit) const {
        u8 block = rowIndex[unit >> 8];
        if (block == NoBlock) return nullptr;
        const u8* bytes = storage + (static_cast<u32>(block) * 256 + (unit & 0xFF)) * bytesPerCharacter;
        return bytes[0] ? bytes : nullptr;
    }

    u32 references;         // one for the cache, plus one per CodePageEncoder
    u32 codePage;           // stored when the table is complete
    u32 bytesPerCharacter;  // MaxCharSize of GetCPInfo
    u32 blocksInUse;
    u8* storage;            // blocks of 256 entries, each bytesPerCharacter bytes; first byte 0: unmapped
    u8 rowIndex[256];       // per high byte of a unit: its block, or NoBlock
    u32 storageBytes;
    char nameText[16];      // "CP-" and the code page number

private:
    CodePageTable() = default;
    bool fill(u32 codePage);
    bool enter(char16_t unit, u8 first, u8 second);
};

// A new CodePageEncoder for `codePage`: on the cached table when there is one (nothing is built),
// else on a new table when IsValidCodePage accepts the code page, which then joins the cache. Null
// for an invalid code page and when memory runs out. Creates the cache on first use.
Encoder* encoderForCodePage(u32 codePage);

// A new CodePageEncoder on the cached table whose key is `key` ("cp1252"), or null when the cache
// does not exist yet, holds no such table, or memory runs out. Builds nothing.
Encoder* cachedCodePageEncoder(const char* key);

}  // namespace quorin
