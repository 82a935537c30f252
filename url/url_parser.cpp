// The URL parser with its scheme table, and the text forms of a Url, which rebuild the folded parts.
#include "quorin/url/url_parser.h"

#include "quorin/core/crt.h"
#include "quorin/core/strings.h"

namespace quorin {

namespace {

struct SchemeEntry {
    const char* prefix;  // lower case, with its ':'
    u32 length;
    UrlScheme scheme;
};

// In the order in which they are tried. "http:" cannot match an https text: its fifth byte is ':'.
const SchemeEntry kSchemes[] = {
    {"http:", 5, SchemeHttp},   {"https:", 6, SchemeHttps},   {"ftp:", 4, SchemeFtp},
    {"aol:", 4, SchemeAol},     {"file:", 5, SchemeFile},     {"mailto:", 7, SchemeMailto},
    {"socks:", 6, SchemeSocks},
};

// Indexed by UrlScheme.
const char* const kPrefixOfScheme[8] = {"aol:", "ftp:", "http:", "https:", "mailto:", "socks:", "file:", ""};

// Indexed by UrlDomain; the lengths are all 4 but the last.
const char* const kDomainEndings[4] = {".com", ".net", ".org", ""};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when `text` begins with the `length` bytes of `pattern` (lower case), ASCII letters compared
// without case. It stops at the first difference, and a text's terminator differs from every
// pattern byte, so it never reads past the end of a shorter text.
bool startsWithFolded(const char* text, const char* pattern, u32 length) {
    for (u32 i = 0; i < length; ++i) {
        if (lowerAscii(text[i]) != pattern[i]) return false;
    }
    return true;
}

u32 lengthBetween(const char* from, const char* to) { return static_cast<u32>(to - from); }

// Directory (up to and including the last '/' before the first '?') and rest of `text`, into
// slot 0 and 1 of `starts` and `lengths`.
void splitPath(const char* text, const char** starts, u32* lengths) {
    const char* lastSlash = nullptr;
    const char* p = text;
    for (; *p && *p != '?'; ++p) {
        if (*p == '/') lastSlash = p;
    }
    const char* directoryEnd = lastSlash ? lastSlash + 1 : text;
    starts[0] = text;
    lengths[0] = lengthBetween(text, directoryEnd);
    starts[1] = directoryEnd;
    lengths[1] = static_cast<u32>(strlen(directoryEnd));
}

// The text after the host: the port part (':' and the digits after it), directory and rest, into
// slots 0 to 2 of `starts` and `lengths`.
void splitAfterHost(const char* text, const char** starts, u32* lengths) {
    const char* p = text;
    if (*p == ':') {
        ++p;
        while (isDigit(*p)) ++p;
    }
    starts[0] = text;
    lengths[0] = lengthBetween(text, p);
    splitPath(p, starts + 1, lengths + 1);
}

// Past the port part at the start of `tail`.
const char* skipPortPart(const char* tail) {
    if (*tail != ':') return tail;
    ++tail;
    while (isDigit(*tail)) ++tail;
    return tail;
}

// The end of the host that starts at `text`: the first '/', ':' or the end of the text ('?' and
// '#' do not end it). An IPv6 literal ("[::1]") runs to its ']', brackets included, so that its
// colons are not taken for the port; a '[' without a ']' before the path falls back to the rule.
const char* endOfHost(const char* text) {
    if (*text == '[') {
        const char* close = text + 1;
        while (*close && *close != ']' && *close != '/') ++close;
        if (*close == ']') return close + 1;
    }
    while (*text && *text != '/' && *text != ':') ++text;
    return text;
}

// Writes pieces one after another into a caller's buffer by the rule of Url's text forms.
struct PieceWriter {
    char* buffer;
    u32 size;
    u32 written;

    void put(const char* piece, u32 length) {
        written += copyTextN(piece, length, buffer + written, size - written);
    }
    void put(const char* piece) { put(piece, static_cast<u32>(strlen(piece))); }
};

void putHost(PieceWriter& out, const UrlData* block) {
    if (block->header & UrlHasWww) out.put("www.", 4);
    out.put(block->text(), block->hostLength);
    out.put(kDomainEndings[urlDomainOf(block->header)]);
}

}  // namespace

const char* schemePrefix(UrlScheme scheme) { return kPrefixOfScheme[scheme & 7]; }

u16 defaultPortOf(UrlScheme scheme) {
    switch (scheme) {
        case SchemeFtp: return 21;
        case SchemeMailto: return 25;
        case SchemeHttp: return 80;
        case SchemeHttps: return 443;
        case SchemeSocks: return 1080;
        default: return 0;
    }
}

u32 parseUrl(u32 formBits, const char* const* baseStarts, const u32* baseLengths, const char* text,
             const char** starts, u32* lengths) {
    if (!text) text = "";
    const char* p = text;
    u32 header = 0;
    bool hasScheme = false;
    for (const SchemeEntry& entry : kSchemes) {
        if (startsWithFolded(p, entry.prefix, entry.length)) {
            header = urlFormOf(entry.scheme);
            p += entry.length;
            hasScheme = true;
            break;
        }
    }

    if (!hasScheme) {
        if (!baseStarts) {
            header = formBits & UrlFormMask;
        } else if (p[0] == '/' && p[1] == '/') {
            header = formBits & UrlSchemeMask;  // a network path: only the scheme carries over
        } else {
            starts[UrlHost] = baseStarts[UrlHost];
            lengths[UrlHost] = baseLengths[UrlHost];
            starts[UrlPort] = baseStarts[UrlPort];
            lengths[UrlPort] = baseLengths[UrlPort];
            if (p[0] == '/') {
                splitPath(p, starts + UrlDirectory, lengths + UrlDirectory);
            } else {
                starts[UrlDirectory] = baseStarts[UrlDirectory];
                lengths[UrlDirectory] = baseLengths[UrlDirectory];
                // Joined straight to a base without a directory, the reference would become part
                // of the base's host or port ("http://h" and "x" giving host "hx").
                if (lengths[UrlDirectory] == 0 && *p) {
                    starts[UrlDirectory] = "/";
                    lengths[UrlDirectory] = 1;
                }
                starts[UrlRest] = p;
                lengths[UrlRest] = static_cast<u32>(strlen(p));
            }
            return formBits & UrlFormMask;
        }
    }

    if (p[0] == '/' && p[1] == '/') {
        header |= UrlHasSlashes;
        p += 2;
    }
    if (startsWithFolded(p, "www.", 4)) {
        header |= UrlHasWww;
        p += 4;
    }

    const char* host = p;
    p = endOfHost(p);
    u32 hostLength = lengthBetween(host, p);
    u32 domain = DomainOther;
    if (hostLength >= 4) {
        for (u32 candidate = DomainCom; candidate < DomainOther; ++candidate) {
            if (startsWithFolded(p - 4, kDomainEndings[candidate], 4)) {
                domain = candidate;
                hostLength -= 4;
                break;
            }
        }
    }
    header = (header & ~UrlDomainMask) | (domain << UrlDomainShift);
    if (hostLength > UrlMaxHostLength) hostLength = UrlMaxHostLength;

    starts[UrlHost] = host;
    lengths[UrlHost] = hostLength;
    splitAfterHost(p, starts + UrlPort, lengths + UrlPort);
    return header;
}

// ---- Text forms of a Url --------------------------------------------------------------------------

u32 Url::splitUrl(const char** starts, u32* lengths) const {
    if (!block_) {
        for (u32 i = 0; i < UrlComponentCount; ++i) {
            starts[i] = "";
            lengths[i] = 0;
        }
        return urlFormOf(SchemeNone) | (DomainOther << UrlDomainShift);
    }
    starts[UrlHost] = block_->text();
    lengths[UrlHost] = block_->hostLength;
    splitAfterHost(block_->text() + block_->hostLength, starts + UrlPort, lengths + UrlPort);
    return block_->header;
}

u32 Url::hostText(char* buffer, u32 size) const {
    PieceWriter out = {buffer, size, 0};
    if (block_) {
        putHost(out, block_);
    } else {
        out.put("", 0);
    }
    return out.written;
}

u16 Url::portOf(u16 defaultPort) const {
    if (!block_) return defaultPort;
    const char* tail = block_->text() + block_->hostLength;
    if (tail[0] == ':' && isDigit(tail[1])) {
        u32 port = 0;
        for (const char* p = tail + 1; isDigit(*p); ++p) port = port * 10 + static_cast<u32>(*p - '0');
        return static_cast<u16>(port);
    }
    if (defaultPort != 0) return defaultPort;
    return defaultPortOf(urlSchemeOf(block_->header));
}

const char* Url::pathText() const {
    if (!block_) return "/";
    const char* path = skipPortPart(block_->text() + block_->hostLength);
    return *path ? path : "/";
}

u32 Url::toText(char* buffer, u32 size) const {
    PieceWriter out = {buffer, size, 0};
    if (!block_) {
        out.put("", 0);
        return out.written;
    }
    out.put(schemePrefix(urlSchemeOf(block_->header)));
    if (block_->header & UrlHasSlashes) out.put("//", 2);
    putHost(out, block_);
    out.put(block_->text() + block_->hostLength);
    return out.written;
}

}  // namespace quorin
