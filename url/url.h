// Url: a URL kept as one small reference-counted block in a compact canonical form, and the
// process-wide intern table that lets equal URLs share one block.
//
// A block (UrlData) is a fixed block of the library heap of exactly the size it needs: a u32
// header, a u8 host length and the text (host, port part, directory part and rest, one after
// another, then a 0). The scheme, the "//" after it, a leading "www." and a ".com", ".net" or
// ".org" ending are folded into header bits and left out of the text, so URLs that differ only in
// the letter case of those parts have equal blocks. The text is 8-bit, as given.
//
// The four components (only the host length is stored; the others are recomputed from the text):
//   host       as written, minus the folded "www." and ending; at most 255 bytes; an IPv6
//              literal with its brackets ("[::1]")
//   port part  ':' and the decimal digits after it, or empty
//   directory  from there up to and including the last '/' before any '?', or empty
//   rest       everything after: file name, query and fragment
//
// Reference counts are plain 24-bit counters and the intern table's look-up and insertion are two
// steps (each under the library's container lock): a URL and the table are for one thread at a
// time. Parsing never fails (url_parser.h); only running out of memory raises.
#pragma once

#include "quorin/core/ordered_table.h"
#include "quorin/core/types.h"

namespace quorin {

// ---- Header bits ----------------------------------------------------------------------------------

const u32 UrlRefCountMask = 0x00FFFFFFu;  // bits 0-23: the number of holders
const u32 UrlInterned = 0x01000000u;      // bit 24: the block is (or was put) in the intern table
const u32 UrlDomainShift = 25;            // bits 25-26: a UrlDomain
const u32 UrlDomainMask = 3u << UrlDomainShift;
const u32 UrlHasWww = 1u << 27;           // "www." was removed from the front of the host
const u32 UrlHasSlashes = 1u << 28;       // "//" followed the scheme
const u32 UrlSchemeShift = 29;            // bits 29-31: a UrlScheme
const u32 UrlSchemeMask = 7u << UrlSchemeShift;
const u32 UrlFormMask = 0xFE000000u;      // bits 25-31, the URL's form bits

enum UrlScheme : u32 {
    SchemeAol = 0,     // "aol:"
    SchemeFtp = 1,     // "ftp:"
    SchemeHttp = 2,    // "http:"
    SchemeHttps = 3,   // "https:"
    SchemeMailto = 4,  // "mailto:"
    SchemeSocks = 5,   // "socks:"
    SchemeFile = 6,    // "file:"
    SchemeNone = 7,    // no scheme written
};

enum UrlDomain : u32 {
    DomainCom = 0,    // ".com" removed from the host
    DomainNet = 1,    // ".net"
    DomainOrg = 2,    // ".org"
    DomainOther = 3,  // nothing removed
};

// The form bits (header bits 25-31) of a URL with `scheme` and nothing else folded: what a caller
// passes as "form bits" to say which scheme a text without one of its own has.
constexpr u32 urlFormOf(UrlScheme scheme) { return static_cast<u32>(scheme) << UrlSchemeShift; }

inline UrlScheme urlSchemeOf(u32 header) { return static_cast<UrlScheme>(header >> UrlSchemeShift); }
inline UrlDomain urlDomainOf(u32 header) {
    return static_cast<UrlDomain>((header & UrlDomainMask) >> UrlDomainShift);
}

// Indexes of the four components in the (start, length) arrays of parseUrl, splitUrl and
// buildUrlData.
enum UrlComponent : u32 {
    UrlHost = 0,
    UrlPort = 1,
    UrlDirectory = 2,
    UrlRest = 3,
    UrlComponentCount = 4,
};

// The longest host a block stores; a longer one is cut to its first 255 bytes.
const u32 UrlMaxHostLength = 255;

// ---- The block ------------------------------------------------------------------------------------

// The header and host length of a block; the text follows `hostLength` directly (offset 5), so a
// block holding components of total length n takes n + 6 bytes. Never constructed as such: blocks
// are written by buildUrlData.
struct UrlData {
    u32 header;
    u8 hostLength;

    const char* text() const { return reinterpret_cast<const char*>(&hostLength) + 1; }
    char* text() { return reinterpret_cast<char*>(&hostLength) + 1; }
};

// The size of a block whose components have these lengths (host length as given, not cut).
inline u32 urlDataSize(const u32* lengths) {
    return lengths[0] + lengths[1] + lengths[2] + lengths[3] + 6;
}

// Writes a block at `destination`: `header` as given, the host length, the four components one
// after another and a 0. The caller provides urlDataSize(lengths) bytes. A host longer than 255
// bytes is stored cut to 255 (the block is then that much shorter). Raises nothing.
void buildUrlData(void* destination, u32 header, const char* const* starts, const u32* lengths);

// The order of two blocks: first by their form bits as unsigned 7-bit numbers (scheme, then
// "//", "www.", domain), then by their texts byte by byte as unsigned values, a text that is a
// prefix of the other first. The reference count and the interned bit take no part. Only the
// sign of the result means anything.
int compareUrls(const UrlData* a, const UrlData* b);

// Drops one reference to `block` (null is ignored). At zero an interned block leaves the intern
// table, and the block is freed. A block whose count has reached 0xFFFFFF is pinned: it is never
// released, so the count cannot run into the interned bit.
void releaseUrl(UrlData* block);

// ---- The handle -----------------------------------------------------------------------------------

// One pointer to a block, or null (a URL not set yet). Each handle holds one reference.
class Url {
public:
    // The null URL (no block).
    Url() : block_(nullptr) {}

    // Parses `text` (null is taken as "") into a new block with one reference, not interned.
    // `formBits` (header bits 25-31, e.g. urlFormOf(SchemeHttp); other bits are ignored) are the
    // form of a text that names no scheme of its own. Raises 0xE1020001 "Out of memory" when the
    // heap has no room for the block.
    Url(const char* text, u32 formBits);

    // Resolves `text` against `base` (url_parser.h: a reference starting with "//", with "/", or
    // any other) into a new block with one reference, not interned. A null `base` is taken as no
    // base, as with the form of SchemeNone. Raises 0xE1020001 "Out of memory".
    Url(const Url& base, const char* text);

    // Shares the block of `other` (one more reference).
    Url(const Url& other);
    Url& operator=(const Url& other);

    // Releases the block with releaseUrl.
    ~Url();

    // Adds one reference to `block` (null gives null) and returns it; a count that has reached
    // 0xFFFFFF stays there (the block is pinned).
    static UrlData* addRef(UrlData* block);

    // The block (null for a URL not set); valid while this handle lives.
    UrlData* block() const { return block_; }

    // ---- Text forms (url_parser.cpp) ----
    // Copies into a caller's buffer of `size` bytes follow one rule, piece by piece: a piece that
    // fits is copied with a terminating 0; one that does not is cut to the remaining room without a
    // 0. The result is the number of bytes written, so a result equal to `size` means the text was
    // cut and is not terminated. A null URL writes the empty text.

    // Fills the four components (starts point into the block) and returns the block's header.
    u32 splitUrl(const char** starts, u32* lengths) const;

    // "www." when folded, the stored host, then ".com", ".net" or ".org" by the domain.
    u32 hostText(char* buffer, u32 size) const;

    // The explicit port (':' and a digit after the host: the decimal number, taken modulo 65536),
    // else `defaultPort` when not 0, else the scheme's default (ftp 21, mailto 25, http 80, https
    // 443, socks 1080, others 0).
    u16 portOf(u16 defaultPort) const;

    // The stored text after host and port part (directory and rest), or "/" when that is empty.
    // Points into the block (or at a constant); valid while this handle lives.
    const char* pathText() const;

    // The whole URL: the scheme's prefix (none for SchemeNone), "//" when folded, hostText, then
    // the port part, directory and rest. Folded parts come out in lower case.
    u32 toText(char* buffer, u32 size) const;

private:
    friend Url internUrl(const char* text);
    struct Adopt {};
    Url(UrlData* block, Adopt) : block_(block) {}

    UrlData* block_;
};

static_assert(sizeof(Url) == sizeof(void*), "a handle is one pointer");

// The shared block for `text` (null is taken as ""), parsed with the form of SchemeNone: the one
// already in the intern table when an equal block is there, else a new interned block that joins
// it. The table keeps a reference of its own, so an interned URL stays until unload. Texts of any
// length are accepted. Raises 0xE1020001 "Out of memory" when the heap has no room for the block or
// the table's nodes; the table is then unchanged.
Url internUrl(const char* text);

// ---- The intern table -----------------------------------------------------------------------------

// An ordered table of interned blocks under compareUrls. Its entries are not references: the
// table's own reference is the one counted in each interned block's header.
class UrlInternTable : public OrderedTable {
public:
    // An empty table. Built once, at load.
    UrlInternTable();

    // Destroyed once, at unload. A block that only the table still holds is freed; one that
    // handles still hold stays for them as an ordinary block (the table gives back its reference
    // and the interned bit is cleared, so the last release frees it without the table). A pinned
    // block stays as it is. Then the table's nodes are freed.
    ~UrlInternTable();
};

// The library's URL intern table (built last at load, destroyed first at unload).
extern UrlInternTable urlInternTable;

}  // namespace quorin
