#include "quorin/url/url.h"

#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/errors/raise_error.h"
#include "quorin/platform/win32.h"
#include "quorin/url/url_parser.h"

namespace quorin {

namespace {

// The stored form of most URLs fits here, so interning a known URL allocates nothing.
const u32 LocalBlockSize = 4096;

[[noreturn]] void raiseOutOfMemory() { raiseError(MsgOutOfMemory, InsertSystemError, 0); }

// The size of the block for these components, raising when it would not fit in 32 bits (only a
// text of gigabytes could get there; the heap could not serve it anyway).
u32 blockSizeFor(const u32* lengths) {
    u64 size = 6;
    for (u32 i = 0; i < UrlComponentCount; ++i) size += lengths[i];
    if (size > 0xFFFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        raiseOutOfMemory();
    }
    return static_cast<u32>(size);
}

// A new block for the parse result with `header`; raises when the heap has no room.
UrlData* newBlock(u32 header, const char* const* starts, const u32* lengths) {
    UrlData* block = static_cast<UrlData*>(memAlloc(blockSizeFor(lengths)));
    if (!block) raiseOutOfMemory();
    buildUrlData(block, header, starts, lengths);
    return block;
}

int compareEntries(const void* a, const void* b) {
    return compareUrls(static_cast<const UrlData*>(a), static_cast<const UrlData*>(b));
}

// Frees `block` without letting the free change the last error a raise will report.
void freeKeepingLastError(void* block) {
    DWORD error = GetLastError();
    memFree(block);
    SetLastError(error);
}

}  // namespace

void buildUrlData(void* destination, u32 header, const char* const* starts, const u32* lengths) {
    UrlData* block = static_cast<UrlData*>(destination);
    u32 hostLength = lengths[UrlHost] < UrlMaxHostLength ? lengths[UrlHost] : UrlMaxHostLength;
    block->header = header;
    block->hostLength = static_cast<u8>(hostLength);
    char* out = block->text();
    for (u32 i = 0; i < UrlComponentCount; ++i) {
        u32 length = i == UrlHost ? hostLength : lengths[i];
        if (length) memcpy(out, starts[i], length);
        out += length;
    }
    *out = 0;
}

int compareUrls(const UrlData* a, const UrlData* b) {
    u32 formA = a->header >> UrlDomainShift;
    u32 formB = b->header >> UrlDomainShift;
    if (formA != formB) return formA < formB ? -1 : 1;
    const u8* x = reinterpret_cast<const u8*>(a->text());
    const u8* y = reinterpret_cast<const u8*>(b->text());
    while (*x == *y && *x) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

void releaseUrl(UrlData* block) {
    if (!block) return;
    u32 references = block->header & UrlRefCountMask;
    if (references == UrlRefCountMask) return;  // pinned
    if (references == 0) return;                 // not counted (a block the caller built itself)
    --block->header;
    if (references > 1) return;
    // Only this very block leaves the table: an equal block that is in it stays.
    if ((block->header & UrlInterned) && urlInternTable.find(block) == block) urlInternTable.erase(block);
    memFree(block);
}

// ---- The handle -----------------------------------------------------------------------------------

Url::Url(const char* text, u32 formBits) : block_(nullptr) {
    const char* starts[UrlComponentCount];
    u32 lengths[UrlComponentCount];
    u32 header = parseUrl(formBits, nullptr, nullptr, text, starts, lengths);
    block_ = newBlock(header | 1, starts, lengths);
}

Url::Url(const Url& base, const char* text) : block_(nullptr) {
    const char* starts[UrlComponentCount];
    u32 lengths[UrlComponentCount];
    u32 header;
    if (base.block_) {
        const char* baseStarts[UrlComponentCount];
        u32 baseLengths[UrlComponentCount];
        u32 baseHeader = base.splitUrl(baseStarts, baseLengths);
        header = parseUrl(baseHeader, baseStarts, baseLengths, text, starts, lengths);
    } else {
        header = parseUrl(urlFormOf(SchemeNone), nullptr, nullptr, text, starts, lengths);
    }
    block_ = newBlock(header | 1, starts, lengths);
}

Url::Url(const Url& other) : block_(addRef(other.block_)) {}

Url& Url::operator=(const Url& other) {
    UrlData* old = block_;
    block_ = addRef(other.block_);  // first, so that assigning a handle to itself keeps the block
    releaseUrl(old);
    return *this;
}

Url::~Url() { releaseUrl(block_); }

UrlData* Url::addRef(UrlData* block) {
    if (block && (block->header & UrlRefCountMask) != UrlRefCountMask) ++block->header;
    return block;
}

Url internUrl(const char* text) {
    const char* starts[UrlComponentCount];
    u32 lengths[UrlComponentCount];
    u32 header = parseUrl(urlFormOf(SchemeNone), nullptr, nullptr, text, starts, lengths);
    u32 size = blockSizeFor(lengths);

    // The look-up key is built on the stack; a URL whose stored form does not fit there is built
    // in a heap block instead, which then becomes the interned block when the URL is new.
    alignas(4) u8 local[LocalBlockSize];
    UrlData* key = reinterpret_cast<UrlData*>(local);
    if (size > LocalBlockSize) {
        key = static_cast<UrlData*>(memAlloc(size));
        if (!key) raiseOutOfMemory();
    }
    buildUrlData(key, header, starts, lengths);

    UrlData* found = static_cast<UrlData*>(urlInternTable.find(key));
    if (found) {
        if (key != reinterpret_cast<UrlData*>(local)) memFree(key);
        return Url(Url::addRef(found), Url::Adopt());
    }

    UrlData* created = key;
    if (key == reinterpret_cast<UrlData*>(local)) {
        created = static_cast<UrlData*>(memAlloc(size));
        if (!created) raiseOutOfMemory();
        memcpy(created, local, size);
    }
    created->header = header | UrlInterned | 1;  // the table's own reference
    found = static_cast<UrlData*>(urlInternTable.insert(created));
    // Another thread may have interned the URL since the look-up: its block is the one.
    if (found != created) {
        freeKeepingLastError(created);
        if (!found) raiseOutOfMemory();
    }
    return Url(Url::addRef(found), Url::Adopt());
}

// ---- The intern table -----------------------------------------------------------------------------

UrlInternTable::UrlInternTable() : OrderedTable(compareEntries) {}

namespace {

// Settles one interned block at unload (see ~UrlInternTable).
bool settleAtUnload(void* entry, void*) {
    UrlData* block = static_cast<UrlData*>(entry);
    u32 references = block->header & UrlRefCountMask;
    if (references == UrlRefCountMask) return true;  // pinned: stays as it is
    if (references <= 1) {
        memFree(block);
    } else {
        block->header = (block->header & ~(UrlInterned | UrlRefCountMask)) | (references - 1);
    }
    return true;
}

}  // namespace

UrlInternTable::~UrlInternTable() {
    forEach(settleAtUnload, nullptr);
    clear();
}

}  // namespace quorin
