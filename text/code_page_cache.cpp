#include "quorin/text/code_page_cache.h"

#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/core/ordered_table.h"
#include "quorin/core/placement.h"
#include "quorin/platform/win32.h"
#include "quorin/text/code_page_name.h"
#include "quorin/text/encoders.h"

namespace quorin {

// ---- Tables --------------------------------------------------------------------------------------

CodePageTable* CodePageTable::build(u32 codePage) {
    void* block = memAlloc(sizeof(CodePageTable));
    if (!block) return nullptr;
    CodePageTable* table = new (block) CodePageTable();
    table->references = 1;
    table->codePage = 0;
    table->bytesPerCharacter = 1;
    table->blocksInUse = 0;
    table->storage = static_cast<u8*>(memCalloc(InitialStorageBytes, 1));
    memset(table->rowIndex, NoBlock, sizeof table->rowIndex);
    table->storageBytes = InitialStorageBytes;
    formatCodePageName(table->nameText, sizeof table->nameText, "CP-", codePage);
    if (!table->storage) {
        memFree(table);
        return nullptr;
    }

    CPINFO info;
    if (GetCPInfo(codePage, &info) && info.MaxCharSize > 0) {
        table->bytesPerCharacter = info.MaxCharSize;
        if (!table->fill(codePage)) {
            table->release();
            return nullptr;
        }
    }
    table->codePage = codePage;
    return table;
}

// Enters every character that converts to UTF-16 and back to exactly the same bytes without the
// default character, then shrinks the storage to the blocks in use. False when memory runs out.
bool CodePageTable::fill(u32 cp) {
    // A lead byte needs room for its second byte; a code page that reports lead bytes with one byte
    // per character has its lead bytes treated as single bytes.
    const bool doubleByte = bytesPerCharacter >= 2;
    for (u32 b = 0; b < 256; ++b) {
        const u8 lead = static_cast<u8>(b);
        if (doubleByte && IsDBCSLeadByteEx(cp, lead)) {
            for (u32 t = 0; t < 256; ++t) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(t)};
                char16_t unit;
                if (MultiByteToWideChar(cp, 0, pair, 2, &unit, 1) != 1) continue;
                char back[2];
                BOOL usedDefault = FALSE;
                int n = WideCharToMultiByte(cp, 0, &unit, 1, back, 2, nullptr, &usedDefault);
                if (n == 2 && !usedDefault && back[0] == pair[0] && back[1] == pair[1]) {
                    if (!enter(unit, lead, static_cast<u8>(t))) return false;
                }
            }
        } else {
            const char single = static_cast<char>(lead);
            char16_t unit;
            if (MultiByteToWideChar(cp, 0, &single, 1, &unit, 1) != 1) continue;
            char back[2];
            BOOL usedDefault = FALSE;
            int n = WideCharToMultiByte(cp, 0, &unit, 1, back, 2, nullptr, &usedDefault);
            if (n == 1 && !usedDefault && back[0] == single) {
                if (!enter(unit, lead, 0)) return false;
            }
        }
    }
    if (blocksInUse > 0) {
        u32 used = blocksInUse * 256 * bytesPerCharacter;
        if (used < storageBytes) {
            void* shrunk = memRealloc(storage, used);
            if (shrunk) {  // a failed shrink keeps the larger block, which is just as good
                storage = static_cast<u8*>(shrunk);
                storageBytes = used;
            }
        }
    }
    return true;
}

bool CodePageTable::enter(char16_t unit, u8 first, u8 second) {
    u8& row = rowIndex[unit >> 8];
    if (row == NoBlock) {
        // Block numbers 0-254; 255 marks an unmapped row, so a 256th row cannot be entered.
        if (blocksInUse >= NoBlock) return true;
        u32 needed = (blocksInUse + 1) * 256 * bytesPerCharacter;
        while (needed > storageBytes) {
            u32 grown = storageBytes + storageBytes / 2;
            void* block = memRealloc(storage, grown);
            if (!block) return false;
            storage = static_cast<u8*>(block);
            memset(storage + storageBytes, 0, grown - storageBytes);
            storageBytes = grown;
        }
        row = static_cast<u8>(blocksInUse++);
    }
    u8* bytes = storage + (static_cast<u32>(row) * 256 + (unit & 0xFF)) * bytesPerCharacter;
    bytes[0] = first;
    if (bytesPerCharacter >= 2) bytes[1] = second;
    return true;
}

void CodePageTable::release() {
    if (--references != 0) return;
    memFree(storage);
    memFree(this);
}

// ---- The cache -----------------------------------------------------------------------------------

namespace {

// An entry of the cache, and the form of a look-up key: `key` points at the key text.
struct CacheEntry {
    const char* key;
    CodePageTable* table;
    char keyText[16];  // "cp" and the code page number
};

int compareEntries(const void* a, const void* b) {
    return strcmp(static_cast<const CacheEntry*>(a)->key, static_cast<const CacheEntry*>(b)->key);
}

OrderedTable* codePageCache = nullptr;  // created with the first code-page encoder

OrderedTable* theCache() {
    if (!codePageCache) {
        void* block = memAlloc(sizeof(OrderedTable));
        if (!block) return nullptr;
        codePageCache = new (block) OrderedTable(compareEntries);
    }
    return codePageCache;
}

bool releaseEntry(void* entry, void*) {
    CacheEntry* cached = static_cast<CacheEntry*>(entry);
    cached->table->release();
    memFree(cached);
    return true;
}

// At unload the cache gives its references back: tables that no encoder holds any more are freed,
// the others stay for their encoders, whose last one frees them.
struct CodePageCacheTeardown {
    ~CodePageCacheTeardown() {
        if (!codePageCache) return;
        codePageCache->forEach(releaseEntry, nullptr);
        codePageCache->clear();
        codePageCache->~OrderedTable();
        memFree(codePageCache);
        codePageCache = nullptr;
    }
};
CodePageCacheTeardown codePageCacheTeardown;

Encoder* newCodePageEncoder(CodePageTable* table) {
    void* block = memAlloc(sizeof(CodePageEncoder));
    return block ? new (block) CodePageEncoder(table) : nullptr;
}

}  // namespace

Encoder* encoderForCodePage(u32 codePage) {
    OrderedTable* cache = theCache();
    if (!cache) return nullptr;
    CacheEntry probe;
    formatCodePageName(probe.keyText, sizeof probe.keyText, "cp", codePage);
    probe.key = probe.keyText;
    if (CacheEntry* found = static_cast<CacheEntry*>(cache->find(&probe))) {
        return newCodePageEncoder(found->table);
    }

    if (!IsValidCodePage(codePage)) return nullptr;
    CodePageTable* table = CodePageTable::build(codePage);
    if (!table) return nullptr;
    CacheEntry* entry = static_cast<CacheEntry*>(memAlloc(sizeof(CacheEntry)));
    if (!entry) {
        table->release();
        return nullptr;
    }
    memcpy(entry->keyText, probe.keyText, sizeof entry->keyText);
    entry->key = entry->keyText;
    entry->table = table;
    CacheEntry* held = static_cast<CacheEntry*>(cache->insert(entry));
    if (held != entry) {
        // No room in the cache, or another thread built the same table first: keep only theirs.
        memFree(entry);
        table->release();
        if (!held) return nullptr;
        table = held->table;
    }
    return newCodePageEncoder(table);
}

Encoder* cachedCodePageEncoder(const char* key) {
    if (!codePageCache || !key) return nullptr;
    CacheEntry probe;
    probe.key = key;
    CacheEntry* found = static_cast<CacheEntry*>(codePageCache->find(&probe));
    return found ? newCodePageEncoder(found->table) : nullptr;
}

}  // namespace quorin
