// HttpHeaders: the header fields of one HTTP request or response, identified by HttpHeaderId
// rather than by name, parsed from header lines and written as a header block.
//
// Ids: 1 to 47 are the well-known names of HTTP/1.1 (http/data/header_names.txt); any other name
// a collection meets is registered in that collection as a custom name and gets the id
// 0x80000000 + its index there, which means nothing in another collection. Names are compared in
// their canonical capitalisation (canonicalHeaderName), so matching ignores letter case.
//
// Entries keep the order in which they were added; several may carry one id, and every look-up by
// id answers from the last of them. Values are owned heap strings (library heap), bytes as
// received or given, never trimmed at the end. Nothing is ever removed. A collection is not
// shared between threads. It raises nothing of its own: lines are refused by a result. Only running
// out of memory raises, 0xE1020001 "Out of memory", with the collection left as it was.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

class BufferedByteSource;
class BufferedByteSink;

typedef u32 HttpHeaderId;

enum : HttpHeaderId {
    HttpHeaderNone = 0,  // no header; also the look-ups' answer for an unknown name
#include "quorin/http/http_header_ids.inc"
    HttpHeaderCustom = 0x80000000u,     // plus the index of a custom name of this collection
    HttpHeaderMalformed = 0xFFFFFFFFu,  // the raw-name operations' answer for a malformed name
};

// The capacity of the canonical-name buffer of every caller: names keep at most 63 bytes.
const u32 HttpHeaderNameCapacity = 64;

// The longest header line readBlock takes, without its CR LF. A longer line refuses the block.
const u32 HttpHeaderMaxLine = 4095;

// The most custom names that parseLine (and so readBlock) registers in one collection: a line
// that would register one more is refused. Custom names are searched one by one, so without a
// bound a head of many distinct names would cost the square of its length. registerName and
// registerCanonicalName, the callers' own, are not bounded.
const u32 HttpHeaderMaxParsedCustomNames = 128;

// Writes the canonical form of the name at `raw` into `out` (room for `capacity` bytes,
// terminated) and returns where in `raw` the rewrite stopped: at the first byte 0x00-0x20, 0x7F,
// 0x80-0xFF or ':', or after capacity - 1 bytes. A letter that begins a word is written in upper
// case, every other letter in lower case; any other byte is copied and begins a new word
// (content-TYPE gives Content-Type, x-my_field2b gives X-My_Field2B). Capacity 0 writes nothing.
const char* canonicalHeaderName(const char* raw, char* out, u32 capacity);

struct HttpHeaderEntry {
    HttpHeaderId id;
    char* value;  // owned; may be null
};

class HttpHeaders {
public:
    // An empty collection with room for 16 entries and no custom-name array.
    HttpHeaders();
    // A deep copy: the same capacities and entries, every value and custom name duplicated.
    HttpHeaders(const HttpHeaders& other);
    // Frees every value and custom name and both arrays.
    ~HttpHeaders();
    // A deep copy into this collection; a source without custom names leaves it without a
    // custom-name array. On exhaustion this collection keeps its former contents.
    HttpHeaders& operator=(const HttpHeaders& other);

    // The name of `id`: the table's for 1-47, this collection's custom name for 0x80000000 + i
    // with i below the custom-name count; null for every other id.
    const char* nameOf(HttpHeaderId id) const;

    // The id of a raw (any-case, NUL-terminated) name: HttpHeaderMalformed when the name holds a
    // byte that stops the canonical rewrite or is longer than 63 bytes, else as idOfCanonical.
    HttpHeaderId idOf(const char* rawName) const;

    // The id of a name in canonical form: a well-known one, else the first equal custom name of
    // this collection, else HttpHeaderNone.
    HttpHeaderId idOfCanonical(const char* canonicalName) const;

    // As idOf, but an unknown well-formed name is registered as a custom name.
    HttpHeaderId registerName(const char* rawName);

    // idOfCanonical; when that gives none, the first `length` bytes of the name are appended to
    // the custom names and the new id is returned.
    HttpHeaderId registerCanonicalName(const char* canonicalName, u32 length);

    // The index of the last entry with `id`, or 0xFFFFFFFF.
    u32 lastIndexOf(HttpHeaderId id) const;

    // The value of the last entry with `id`, or null when there is none (or its value is null).
    const char* valueOf(HttpHeaderId id) const;

    // Appends `text` to the value of the entry at `index` (a null value counts as empty); an index
    // at or beyond the count does nothing.
    void appendToValue(u32 index, const char* text);

    // Appends an entry with a heap copy of `value` (null stays null).
    void add(HttpHeaderId id, const char* value);

    // Takes one header line (NUL-terminated, without CR or LF): "Name: value" adds an entry, the
    // name registered when unknown, the value after the colon's spaces and tabs kept to the end; a
    // line beginning with a space or tab continues the last entry's value, keeping one white-space
    // byte as separator. False (nothing changed) for a line that is neither: a name not ended by
    // ':' (a space before it, a name of 64 bytes or more, no colon, a byte of 0x80 up), or a
    // continuation with no entry before it, or a name that would be custom name number
    // HttpHeaderMaxParsedCustomNames + 1.
    bool parseLine(const char* line);

    // Reads header lines with source.readLine until an empty line or the end of the input (true).
    // The first line that parseLine refuses ends the block with false, and so does a line longer
    // than HttpHeaderMaxLine bytes (nothing of it is stored; the line buffer is never overrun).
    // The lines after such a line, and the rest of an over-long one, stay unread in the source.
    // Continuation lines are gathered and joined to their entry's value once, as parseLine
    // would have joined them one by one, so a long folded value costs its length, not its square.
    bool readBlock(BufferedByteSource& source);

    // Every entry, in order, as "Name: value" CR LF (a null name or value writes nothing in its
    // place), up to the end or the first entry whose id is 0.
    void writeAll(BufferedByteSink& sink) const;

    // As writeAll but without Content-Length entries, then the empty line.
    void writeBlock(BufferedByteSink& sink) const;

    // As writeAll but without Content-Length entries, then "Content-Length: " with `length` in
    // decimal and the empty line, so the library's own length is the block's last header.
    void writeBlockWithLength(BufferedByteSink& sink, u64 length) const;

    HttpHeaderEntry* entries;
    u32 entryCapacity;
    u32 entryCount;
    char** customNames;  // owned canonical names; null until the first registration
    u32 customCapacity;
    u32 customCount;

private:
    // Appends a copy of the first `length` bytes of a name not yet registered; its id.
    HttpHeaderId appendCustomName(const char* canonicalName, u32 length);
    // Writes the entries as writeAll does, passing over Content-Length when `skipLength`.
    void writeEntries(BufferedByteSink& sink, bool skipLength) const;
    void freeContents();
    void swapContents(HttpHeaders& other);
};

}  // namespace quorin
