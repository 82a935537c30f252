/*
 * Holds HTTP header fields as an ordered list of entries, an id and a heap copy of the value each,
 * and turns them from and into header text. A raw name is first brought to one canonical spelling,
 * then resolved to an id through the sorted table of well-known names or the collection's own
 * custom names. Reading runs from readBlock through parseLine to add, with continuation lines
 * gathered aside and joined to the entry before them; writing walks the entries in the order they
 * were added. Custom ids are positions in the name array, so names and entries must be copied and
 * swapped together and names never reordered.
 */
#include "quorin/http/http_headers.h"

#include "quorin/core/buffered_byte_streams.h"
#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/core/strings.h"
#include "quorin/errors/raise_error.h"
#include "quorin/platform/win32.h"

namespace quorin {

namespace {

#include "quorin/http/http_header_names.inc"

const u32 InitialEntryCapacity = 16;
const u32 InitialCustomCapacity = 4;
// grownCapacity keeps the array's size in bytes within 32 bits, so no entry can have this index.
const u32 NotFound = 0xFFFFFFFFu;

// readBlock's line buffer: the longest line it takes and its terminator.
const u32 LineBufferSize = HttpHeaderMaxLine + 1;

// The error text comes from the last error, so code that finds a size too large without calling
// the heap sets ERROR_NOT_ENOUGH_MEMORY first.
[[noreturn]] void raiseOutOfMemory() { raiseError(MsgOutOfMemory, InsertSystemError, 0); }

// Frees `block` without letting the free change the last error a raise will report.
void freeKeepingLastError(void* block) {
    DWORD error = GetLastError();
    memFree(block);
    SetLastError(error);
}

bool isLetter(u8 byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A heap copy of `text` (null gives null); raises when the heap has no room.
char* copyOf(const char* text) {
    if (!text) return nullptr;
    char* copy = assignText(nullptr, text);
    if (!copy) raiseOutOfMemory();
    return copy;
}

// The next capacity of a full array: half as much again (16, 24, 36, ... and 4, 6, 9, ...).
// Raises when the array's size in bytes would no longer fit in 32 bits.
u32 grownCapacity(u32 capacity, u32 elementSize) {
    u32 next = capacity + capacity / 2;
    // Half of 0 or 1 adds nothing, and a sum beyond 32 bits wraps to a smaller number. Both become
    // capacity + 1; after a wrap that is still so large that the size check below raises.
    if (next <= capacity) next = capacity + 1;
    if (next > 0xFFFFFFFFu / elementSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        raiseOutOfMemory();
    }
    return next;
}

// Resizes the array at `*array` (which may be null) to `capacity` elements; raises on exhaustion
// with the array untouched.
template <typename Element>
void resizeArray(Element** array, u32 capacity) {
    // The product cannot wrap: capacities come from the small initial constants, from
    // grownCapacity, which checked them, or from an array that already exists.
    u32 bytes = capacity * static_cast<u32>(sizeof(Element));
    void* resized = *array ? memRealloc(*array, bytes) : memAlloc(bytes);
    if (!resized) raiseOutOfMemory();
    *array = static_cast<Element*>(resized);
}

const char* wellKnownName(HttpHeaderId id) {
    // An id is the table position plus one, so id 1 reads element 0; findWellKnown adds the same
    // one.
    return id >= 1 && id <= HttpHeaderWellKnownCount ? kWellKnownHeaderNames[id - 1] : nullptr;
}

// The id of a well-known canonical name by binary search, or HttpHeaderNone.
HttpHeaderId findWellKnown(const char* name) {
    // Searches the half-open range from low up to high. This needs the table sorted in strcmp
    // order and spelled as canonicalHeaderName spells names; an entry out of place could be missed
    // and its name then registered as a custom one.
    u32 low = 0;
    u32 high = HttpHeaderWellKnownCount;
    while (low < high) {
        u32 middle = (low + high) / 2;
        int order = strcmp(name, kWellKnownHeaderNames[middle]);
        if (order == 0) return middle + 1;
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return HttpHeaderNone;
}

// The decimal digits of `value` into `out` (room for 20); returns their number.
u32 formatDecimal(u64 value, char* out) {
    // The largest 64-bit value has 20 digits. They come out lowest first, so 305 is gathered as
    // "503" and turned round below; the do loop gives "0" for zero.
    char reversed[20];
    u32 count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (u32 i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
    return count;
}

}  // namespace

// Upper-cases the first letter of each word and lower-cases the others: "content-LENGTH: 5" gives
// "Content-Length" and a pointer to the ':'. The result points at the first character not taken,
// and callers judge the name by it: a name too long for `out` stops at one of its own characters,
// so it is seen as malformed rather than silently cut.
const char* canonicalHeaderName(const char* raw, char* out, u32 capacity) {
    if (capacity == 0) return raw;
    const u8* p = reinterpret_cast<const u8*>(raw);
    u32 written = 0;
    bool wordStart = true;
    while (written < capacity - 1) {
        u8 byte = *p;
        // The terminator is below 0x20 too, so the end of the text also stops the loop here.
        if (byte <= 0x20 || byte >= 0x7F || byte == ':') break;
        if (isLetter(byte)) {
            byte = static_cast<u8>(wordStart ? byte & ~0x20 : byte | 0x20);
            wordStart = false;
        } else {
            // Digits and signs, not only '-', start a new word: "x-1abc" becomes "X-1Abc".
            wordStart = true;
        }
        out[written++] = static_cast<char>(byte);
        ++p;
    }
    out[written] = 0;
    return reinterpret_cast<const char*>(p);
}

// ---- Construction and copies ----------------------------------------------------------------------

HttpHeaders::HttpHeaders()
    : entries(nullptr), entryCapacity(InitialEntryCapacity), entryCount(0), customNames(nullptr),
      customCapacity(0), customCount(0) {
    entries = static_cast<HttpHeaderEntry*>(memAlloc(InitialEntryCapacity * sizeof(HttpHeaderEntry)));
    if (!entries) raiseOutOfMemory();
}

HttpHeaders::HttpHeaders(const HttpHeaders& other)
    : entries(nullptr), entryCapacity(0), entryCount(0), customNames(nullptr), customCapacity(0),
      customCount(0) {
    // Counts grow with what has been copied, so that a failure part-way frees exactly that.
    try {
        // If copying the fifth value raises, entryCount is 4 and exactly four values are freed.
        resizeArray(&entries, other.entryCapacity);
        entryCapacity = other.entryCapacity;
        for (u32 i = 0; i < other.entryCount; ++i) {
            entries[i].id = other.entries[i].id;
            entries[i].value = copyOf(other.entries[i].value);
            ++entryCount;
        }
        if (other.customNames) {
            resizeArray(&customNames, other.customCapacity);
            customCapacity = other.customCapacity;
            for (u32 i = 0; i < other.customCount; ++i) {
                // Each name keeps its position, because the custom ids in the copied entries are
                // indexes into this array.
                customNames[i] = copyOf(other.customNames[i]);
                ++customCount;
            }
        }
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so what was copied so far has
        // to be freed here.
        DWORD error = GetLastError();
        freeContents();
        SetLastError(error);
        throw;
    }
}

HttpHeaders::~HttpHeaders() { freeContents(); }

HttpHeaders& HttpHeaders::operator=(const HttpHeaders& other) {
    if (this == &other) return *this;
    HttpHeaders copy(other);  // raises with this collection untouched
    swapContents(copy);
    return *this;  // the copy's destructor frees the former contents
}

// All six fields move together: the capacities and counts describe the arrays, and the entries'
// custom ids refer to the names. A field added to the class has to be exchanged here as well.
void HttpHeaders::swapContents(HttpHeaders& other) {
    HttpHeaderEntry* theirEntries = other.entries;
    u32 theirEntryCapacity = other.entryCapacity;
    u32 theirEntryCount = other.entryCount;
    char** theirNames = other.customNames;
    u32 theirCustomCapacity = other.customCapacity;
    u32 theirCustomCount = other.customCount;
    other.entries = entries;
    other.entryCapacity = entryCapacity;
    other.entryCount = entryCount;
    other.customNames = customNames;
    other.customCapacity = customCapacity;
    other.customCount = customCount;
    entries = theirEntries;
    entryCapacity = theirEntryCapacity;
    entryCount = theirEntryCount;
    customNames = theirNames;
    customCapacity = theirCustomCapacity;
    customCount = theirCustomCount;
}

// The capacities keep their old values, so nothing may be added afterwards; the destructor and the
// failed copy call this as the last use of the object.
void HttpHeaders::freeContents() {
    for (u32 i = 0; i < entryCount; ++i) memFree(entries[i].value);
    memFree(entries);
    for (u32 i = 0; i < customCount; ++i) memFree(customNames[i]);
    memFree(customNames);
    entries = nullptr;
    entryCount = 0;
    customNames = nullptr;
    customCount = 0;
}

// ---- Names and ids --------------------------------------------------------------------------------

const char* HttpHeaders::nameOf(HttpHeaderId id) const {
    if (id & HttpHeaderCustom) {
        // HttpHeaderCustom + 2 is the third custom name. Such an id means something only in the
        // collection that gave it out or in a copy of it; elsewhere it may give another name, or
        // null.
        u32 index = id - HttpHeaderCustom;
        return index < customCount ? customNames[index] : nullptr;
    }
    return wellKnownName(id);
}

HttpHeaderId HttpHeaders::idOf(const char* rawName) const {
    char canonical[HttpHeaderNameCapacity];
    // The whole text has to be a name: "Host:" and "Host " stop before the terminator and are
    // malformed.
    if (*canonicalHeaderName(rawName, canonical, sizeof canonical) != 0) return HttpHeaderMalformed;
    return idOfCanonical(canonical);
}

HttpHeaderId HttpHeaders::idOfCanonical(const char* canonicalName) const {
    HttpHeaderId id = findWellKnown(canonicalName);
    if (id != HttpHeaderNone) return id;
    for (u32 i = 0; i < customCount; ++i) {
        if (strcmp(customNames[i], canonicalName) == 0) return HttpHeaderCustom + i;
    }
    return HttpHeaderNone;
}

HttpHeaderId HttpHeaders::registerName(const char* rawName) {
    char canonical[HttpHeaderNameCapacity];
    if (*canonicalHeaderName(rawName, canonical, sizeof canonical) != 0) return HttpHeaderMalformed;
    return registerCanonicalName(canonical, static_cast<u32>(strlen(canonical)));
}

HttpHeaderId HttpHeaders::registerCanonicalName(const char* canonicalName, u32 length) {
    HttpHeaderId id = idOfCanonical(canonicalName);
    return id != HttpHeaderNone ? id : appendCustomName(canonicalName, length);
}

// Does not look for the name itself; callers have done so with idOfCanonical, which keeps one id
// per name. The count rises only once the copy exists, so a raise leaves the names and their ids
// as they were.
HttpHeaderId HttpHeaders::appendCustomName(const char* canonicalName, u32 length) {
    if (customCount == customCapacity) {
        u32 capacity = customNames ? grownCapacity(customCapacity, sizeof(char*)) : InitialCustomCapacity;
        resizeArray(&customNames, capacity);
        customCapacity = capacity;
    }
    char* copy = assignTextN(nullptr, canonicalName, length);
    if (!copy) raiseOutOfMemory();
    customNames[customCount] = copy;
    return HttpHeaderCustom + customCount++;
}

// ---- Entries --------------------------------------------------------------------------------------

u32 HttpHeaders::lastIndexOf(HttpHeaderId id) const {
    // Searches backwards, so the latest of several entries with one id is found. Testing before
    // decrementing keeps the unsigned index from wrapping when there are no entries.
    for (u32 i = entryCount; i-- > 0;) {
        if (entries[i].id == id) return i;
    }
    return NotFound;
}

const char* HttpHeaders::valueOf(HttpHeaderId id) const {
    u32 index = lastIndexOf(id);
    // Null means no such entry, or one added with a null value. The text belongs to the collection
    // and is freed when appendToValue replaces it.
    return index == NotFound ? nullptr : entries[index].value;
}

void HttpHeaders::appendToValue(u32 index, const char* text) {
    if (index >= entryCount || !text) return;
    char* old = entries[index].value;
    size_t oldLength = old ? strlen(old) : 0;
    size_t addedLength = strlen(text);
    // Leaves room for the terminator, so the size passed to memAlloc below fits in 32 bits.
    if (oldLength + addedLength >= 0xFFFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        raiseOutOfMemory();
    }
    // A fresh block rather than a reallocation, so that `text` may lie inside the old value.
    char* joined = static_cast<char*>(memAlloc(static_cast<u32>(oldLength + addedLength + 1)));
    if (!joined) raiseOutOfMemory();
    if (oldLength) memcpy(joined, old, oldLength);
    memcpy(joined + oldLength, text, addedLength + 1);
    entries[index].value = joined;
    memFree(old);
}

// Appends without looking for the id, so a repeated header becomes a second entry. The value is
// copied before the array grows, and the entry is counted last, so a raise leaves the collection's
// entries unchanged.
void HttpHeaders::add(HttpHeaderId id, const char* value) {
    char* copy = copyOf(value);
    if (entryCount == entryCapacity) {
        try {
            u32 capacity = grownCapacity(entryCapacity, sizeof(HttpHeaderEntry));
            resizeArray(&entries, capacity);
            entryCapacity = capacity;
        } catch (...) {
            freeKeepingLastError(copy);
            throw;
        }
    }
    entries[entryCount].id = id;
    entries[entryCount].value = copy;
    ++entryCount;
}

// ---- Reading --------------------------------------------------------------------------------------

bool HttpHeaders::parseLine(const char* line) {
    // A line starting with a blank continues the previous entry: after "Accept: a", the line "
    // b" makes the value "a b". With no entry to continue, the line is refused.
    if (isBlank(line[0])) {
        if (entryCount == 0) return false;
        const char* separator = line;
        while (isBlank(separator[1])) ++separator;  // keep the last of the leading blanks
        appendToValue(entryCount - 1, separator);
        return true;
    }
    char canonical[HttpHeaderNameCapacity];
    const char* stop = canonicalHeaderName(line, canonical, sizeof canonical);
    // Refuses a line without a colon, one with a blank before it ("Host : x") and one whose name
    // does not fit the buffer.
    if (*stop != ':') return false;
    const char* value = stop + 1;
    while (isBlank(*value)) ++value;
    HttpHeaderId id = idOfCanonical(canonical);
    if (id == HttpHeaderNone) {
        // Limits how many names input can make the collection hold. Names added through
        // registerName count too, while a line whose name is already known still passes at the
        // limit.
        if (customCount >= HttpHeaderMaxParsedCustomNames) return false;
        id = appendCustomName(canonical, static_cast<u32>(strlen(canonical)));
    }
    add(id, value);
    return true;
}

namespace {

// The continuation lines of one entry, gathered so that they are joined to its value at once.
class FoldedText {
public:
    FoldedText() : text_(nullptr), length_(0), capacity_(0) {}
    ~FoldedText() { memFree(text_); }

    // Takes a continuation line as parseLine does: from the last of its leading blanks to its end.
    void add(const char* line) {
        while (isBlank(line[1])) ++line;
        size_t length = strlen(line);
        // length_ leaves out the terminator, so the next line overwrites it: "  a" and then " b"
        // are held as " a b" with length 4.
        if (length_ + length + 1 > capacity_) grow(length_ + length + 1);
        memcpy(text_ + length_, line, length + 1);
        length_ += length;
    }

    // Joins what was gathered to the value of the last entry, and starts again.
    void joinTo(HttpHeaders& headers) {
        // appendToValue copies the whole value each time, so one join per entry avoids copying a
        // long value again for every continuation line. The buffer is kept for the next entry.
        if (length_ == 0) return;
        headers.appendToValue(headers.entryCount - 1, text_);
        length_ = 0;
    }

private:
    void grow(size_t needed) {
        // Doubles from 256 until the text fits, so 300 bytes take 512.
        size_t capacity = capacity_ ? capacity_ : 256;
        while (capacity < needed) capacity *= 2;
        if (capacity >= 0xFFFFFFFFu) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            raiseOutOfMemory();
        }
        void* grown = text_ ? memRealloc(text_, static_cast<u32>(capacity)) : memAlloc(static_cast<u32>(capacity));
        if (!grown) raiseOutOfMemory();
        text_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }

    char* text_;
    size_t length_;
    size_t capacity_;
};

}  // namespace

bool HttpHeaders::readBlock(BufferedByteSource& source) {
    char line[LineBufferSize];
    FoldedText folded;
    for (;;) {
        u32 result = source.readLine(line, LineBufferSize);
        // Only a result from 2 to LineBufferSize stands for a usable line, so line[0] is looked at
        // in no other case.
        bool whole = result > 1 && result <= LineBufferSize;
        if (whole && isBlank(line[0]) && entryCount > 0) {
            folded.add(line);
            continue;
        }
        // Has to come before parseLine adds the next entry, or the gathered text would join the
        // wrong value. It also comes before each return, so the last entry is complete whatever
        // ends the block.
        folded.joinTo(*this);
        if (result <= 1) return true;                // the end of the input, or the empty line
        if (result > LineBufferSize) return false;   // no room left for the terminator: too long
        // Entries read before a refused line stay in the collection.
        if (!parseLine(line)) return false;
    }
}

// ---- Writing --------------------------------------------------------------------------------------

void HttpHeaders::writeEntries(BufferedByteSink& sink, bool skipLength) const {
    for (u32 i = 0; i < entryCount; ++i) {
        const HttpHeaderEntry& entry = entries[i];
        // An entry with this id ends the output: those after it are not written either.
        if (entry.id == HttpHeaderNone) return;
        // Both block writers drop a stored Content-Length, so it can neither announce a body that
        // is not sent nor contradict the length written by writeBlockWithLength.
        if (skipLength && entry.id == HttpHeaderContentLength) continue;
        const char* name = nameOf(entry.id);
        if (name) sink.write(name, static_cast<u32>(strlen(name)));
        sink.put(':');
        sink.put(' ');
        if (entry.value) sink.write(entry.value, static_cast<u32>(strlen(entry.value)));
        sink.put('\r');
        sink.put('\n');
    }
}

// Keeps a stored Content-Length and writes no empty line, so the caller has to end the block.
void HttpHeaders::writeAll(BufferedByteSink& sink) const { writeEntries(sink, false); }

void HttpHeaders::writeBlock(BufferedByteSink& sink) const {
    writeEntries(sink, true);
    sink.put('\r');
    sink.put('\n');
}

void HttpHeaders::writeBlockWithLength(BufferedByteSink& sink, u64 length) const {
    writeEntries(sink, true);
    static const char prefix[] = "Content-Length: ";
    // Room for the 16 characters of the prefix, at most 20 digits and the two line ends. For a
    // length of 305, size goes from 16 to 19 and 23 bytes are written.
    char text[sizeof prefix - 1 + 20 + 4];
    u32 size = sizeof prefix - 1;
    memcpy(text, prefix, size);
    size += formatDecimal(length, text + size);
    memcpy(text + size, "\r\n\r\n", 4);
    sink.write(text, size + 4);
}

}  // namespace quorin
