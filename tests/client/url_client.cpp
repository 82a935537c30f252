// The client suite's URLs: handles in client memory built from text and against a base, the text
// forms, interning and releasing, compareUrls, buildUrlData, parseUrl and percent coding, all bound
// by ordinal as the client does.
#include "tests/client/client.h"
#include "quorin/url/url.h"

// Exercises URL handles, each one a pointer to a reference-counted block whose header packs
// scheme, flags, domain and count, while the text after it keeps only what the header can't
// express. main binds construct, destroy and toText first, because the cases and textIs use them
// as globals; the other functions are bound where they are needed. Each case then builds handles,
// compares text, lengths or counts with worked values, and destroys what it built. Blocks interned
// along the way stay in the library's table.
extern "C" int __cdecl memcmp(const void* a, const void* b, unsigned n);
extern "C" int __cdecl strcmp(const char* a, const char* b);

namespace {

using client::need;

using quorin::UrlData;

// formBits gives the form to assume when the text names no scheme itself; NoScheme assumes none.
typedef void* (__thiscall* ConstructFn)(void* self, const char* text, unsigned formBits);
typedef void* (__thiscall* ConstructRelativeFn)(void* self, const void* base, const char* text);
typedef void (__thiscall* DestroyFn)(void* self);
typedef unsigned (__thiscall* TextFn)(const void* self, char* buffer, unsigned size);
// defaultPort is returned if the URL has no port of its own; 0 asks for the scheme's usual port
// instead.
typedef unsigned short (__thiscall* PortFn)(const void* self, unsigned short defaultPort);
typedef const char* (__thiscall* PathFn)(const void* self);
// Fills four pieces: host, port with its colon, directory, and file name with query. The pieces
// are given by start and length and aren't terminated. The result is the block's header.
typedef unsigned (__thiscall* SplitFn)(const void* self, const char** starts, unsigned* lengths);
// A Url comes back by value through a hidden result pointer, which is also returned.
typedef void* (__cdecl* InternFn)(void* result, const char* text);
typedef void (__cdecl* ReleaseFn)(UrlData* block);
typedef int (__cdecl* CompareFn)(const UrlData* a, const UrlData* b);
typedef void (__cdecl* BuildFn)(void* destination, unsigned header, const char* const* starts,
                                const unsigned* lengths);
// Yields the same four pieces as SplitFn but straight from text, without making a block. The
// base's pieces may be null when there is no base.
typedef unsigned (__cdecl* ParseFn)(unsigned formBits, const char* const* baseStarts,
                                    const unsigned* baseLengths, const char* text, const char** starts,
                                    unsigned* lengths);
// Both cursors are passed by address and advanced, so after an early stop the caller can see how
// far each one got. The result is 0 on success, otherwise a code for the reason.
typedef int (__cdecl* CodeFn)(const char** source, const char* sourceEnd, char** destination,
                              char* destinationEnd);

const unsigned NoScheme = quorin::urlFormOf(quorin::SchemeNone);

// Set by main before any case runs; calling a case or textIs earlier would go through a null
// pointer.
ConstructFn construct;
DestroyFn destroy;
TextFn toText;

bool textIs(const void* url, const char* expected) {
    char buffer[256];
    unsigned length = toText(url, buffer, sizeof buffer);
    // Text that fills the buffer may have been cut without a terminator, so strcmp runs only when
    // the length leaves room for one.
    return length < sizeof buffer && strcmp(buffer, expected) == 0;
}

void fromText() {
    TextFn hostText = need<TextFn>(196);
    PortFn portOf = need<PortFn>(202);
    PathFn pathText = need<PathFn>(201);
    SplitFn splitUrl = need<SplitFn>(146);
    if (!(hostText && portOf && pathText && splitUrl)) return;

    UrlData* url = 0;  // the handle, one pointer in the client's memory
    // Mixed case on purpose: scheme, www and .COM are recognised in any case, while the host's own
    // spelling must survive.
    CHECK(construct(&url, "HTTP://WWW.Example.COM:8080/dir/page.html?q=1", NoScheme) == &url);
    CHECK(url != 0);
    if (!url) return;
    CHECK((url->header & quorin::UrlRefCountMask) == 1 && !(url->header & quorin::UrlInterned));
    CHECK(url->hostLength == 7);
    // The block's text lacks scheme, www and domain. Writing the URL out puts them back from the
    // header in lower case, as the next check shows.
    CHECK(strcmp(url->text(), "Example:8080/dir/page.html?q=1") == 0);
    CHECK(textIs(&url, "http://www.Example.com:8080/dir/page.html?q=1"));
    char host[64];
    CHECK(hostText(&url, host, sizeof host) == 15 && strcmp(host, "www.Example.com") == 0);
    CHECK(hostText(&url, host, 4) == 4 && memcmp(host, "www.", 4) == 0);  // cut: no terminator
    CHECK(portOf(&url, 0) == 8080);
    CHECK(strcmp(pathText(&url), "/dir/page.html?q=1") == 0);
    const char* starts[4];
    unsigned lengths[4];
    CHECK(splitUrl(&url, starts, lengths) == url->header);
    // The pieces are "Example", ":8080", "/dir/" and "page.html?q=1", which make 7 + 5 + 5 + 13 =
    // 30 characters, the whole stored text.
    CHECK(lengths[0] == 7 && lengths[1] == 5 && lengths[2] == 5 && lengths[3] == 13);
    CHECK(memcmp(starts[2], "/dir/", 5) == 0);
    destroy(&url);

    UrlData* secure = 0;
    construct(&secure, "https://h.example.net", NoScheme);
    // No port in the text: 0 gives 443 for https, and a default that isn't 0 overrides it.
    CHECK(portOf(&secure, 0) == 443 && portOf(&secure, 8443) == 8443);
    // The text has no path at all, yet the path reads as "/".
    CHECK(strcmp(pathText(&secure), "/") == 0);
    destroy(&secure);

    UrlData* mail = 0;
    construct(&mail, "mailto:someone@example.org", NoScheme);
    CHECK(quorin::urlSchemeOf(mail->header) == quorin::SchemeMailto);
    CHECK(textIs(&mail, "mailto:someone@example.org"));
    CHECK(portOf(&mail, 0) == 25);
    destroy(&mail);

    UrlData* defaulted = 0;
    // The text has no scheme, so scheme and slashes come from the form bits passed in.
    construct(&defaulted, "example.org/x", quorin::urlFormOf(quorin::SchemeHttp) | quorin::UrlHasSlashes);
    CHECK(textIs(&defaulted, "http://example.org/x"));
    destroy(&defaulted);
}

void relative() {
    ConstructRelativeFn resolve = need<ConstructRelativeFn>(28);
    if (!resolve) return;
    UrlData* base = 0;
    construct(&base, "http://www.example.com/a/b.html?q", NoScheme);
    // One reference for each level of replacement: the file with its query, the whole path,
    // everything after the scheme, and the entire URL. results lists the outcomes in the same
    // order.
    const char* const references[] = {"x.html", "/c", "//other.net/p", "ftp://f.org/"};
    const char* const results[] = {"http://www.example.com/a/x.html", "http://www.example.com/c",
                                   "http://other.net/p", "ftp://f.org/"};
    for (unsigned i = 0; i < 4; ++i) {
        UrlData* resolved = 0;
        CHECK(resolve(&resolved, &base, references[i]) == &resolved);
        CHECK(resolved != 0 && (resolved->header & quorin::UrlRefCountMask) == 1);
        CHECK(textIs(&resolved, results[i]));
        destroy(&resolved);
    }
    // Still 1 after four resolutions: each result has a block of its own, and none keeps a
    // reference to the base.
    CHECK((base->header & quorin::UrlRefCountMask) == 1);
    destroy(&base);
}

void interning() {
    InternFn intern = need<InternFn>(110);
    ReleaseFn release = need<ReleaseFn>(126);
    CompareFn compare = need<CompareFn>(74);
    if (!(intern && release && compare)) return;

    UrlData* first = 0;
    UrlData* second = 0;
    CHECK(intern(&first, "http://www.client.example.com/x") == &first);
    // Differs from the first text only in the case of scheme, www and domain. Those are reduced to
    // header bits, so both texts lead to one block.
    intern(&second, "HTTP://WWW.client.example.COM/x");
    CHECK(first != 0 && first == second);
    if (!first) return;
    CHECK(first->header & quorin::UrlInterned);
    CHECK((first->header & quorin::UrlRefCountMask) == 3);  // the table's and two handles
    // Kept so the count can be read once both handles are gone. The block outlives them only
    // because the table holds a reference.
    UrlData* block = first;
    destroy(&first);
    // Takes the block rather than the handle's address. second must not be destroyed afterwards,
    // as its reference is now used up.
    release(second);  // the same as the destructor
    CHECK((block->header & quorin::UrlRefCountMask) == 1);  // the table keeps it
    UrlData* third = 0;
    intern(&third, "http://www.client.example.com/x");
    CHECK(third == block);

    UrlData* without = 0;
    // Without www the header differs, so this is another URL with its own block.
    intern(&without, "http://client.example.com/x");
    CHECK(without != block);
    UrlData* constructed = 0;
    construct(&constructed, "http://www.client.example.com/x", NoScheme);
    // An ordinary construct makes a separate block even for text already in the table, so equality
    // has to be tested with compareUrls and not by pointer.
    CHECK(constructed != block && compare(constructed, block) == 0);
    destroy(&constructed);
    destroy(&without);
    destroy(&third);
    // A null block is accepted and ignored.
    release(0);

    // Scheme order first: ftp before http before file.
    UrlData* ftp = 0;
    UrlData* http = 0;
    UrlData* file = 0;
    // The hosts run in reverse alphabetical order, so the results below can come only from the
    // scheme.
    construct(&ftp, "ftp://zzz/", NoScheme);
    construct(&http, "http://mmm/", NoScheme);
    construct(&file, "file://aaa/", NoScheme);
    CHECK(compare(ftp, http) < 0 && compare(http, file) < 0 && compare(file, ftp) > 0);
    destroy(&ftp);
    destroy(&http);
    destroy(&file);
}

void blocksAndParsing() {
    BuildFn build = need<BuildFn>(108);
    ParseFn parse = need<ParseFn>(69);
    if (!(build && parse)) return;
    const char* starts[4];
    unsigned lengths[4];
    unsigned header = parse(NoScheme, 0, 0, "https://www.example.net:444/d/f?q", starts, lengths);
    CHECK(quorin::urlSchemeOf(header) == quorin::SchemeHttps && quorin::urlDomainOf(header) == quorin::DomainNet);
    CHECK(header & quorin::UrlHasWww && header & quorin::UrlHasSlashes);
    // "example", ":444", "/d/" and "f?q", 17 characters in all. buildUrlData stores exactly these
    // pieces below.
    CHECK(lengths[0] == 7 && lengths[1] == 4 && lengths[2] == 3 && lengths[3] == 3);

    alignas(4) char storage[64];
    // Filled with a marker so that a write past the block's end shows.
    for (unsigned i = 0; i < sizeof storage; ++i) storage[i] = '#';
    // The parsed header carries no count, so 1 is added for a single owner.
    build(storage, header | 1, starts, lengths);
    UrlData* block = reinterpret_cast<UrlData*>(storage);
    CHECK(block->header == (header | 1) && block->hostLength == 7);
    CHECK(strcmp(block->text(), "example:444/d/f?q") == 0);
    // Four header bytes and one length byte make 5, then come 17 characters and the terminator, so
    // index 23 is the first byte outside the block.
    CHECK(storage[5 + 17 + 1] == '#');  // nothing beyond the block
    // The address of a plain block pointer works as a handle. It is never destroyed, because the
    // block is in this function's own storage.
    CHECK(textIs(&block, "https://www.example.net:444/d/f?q"));

    // Against that block as base.
    const char* resolvedStarts[4];
    unsigned resolvedLengths[4];
    SplitFn splitUrl = need<SplitFn>(146);
    unsigned baseHeader = splitUrl(&block, starts, lengths);
    unsigned resolved = parse(baseHeader, starts, lengths, "g", resolvedStarts, resolvedLengths);
    // The base is https with www and .net, and "g" changes none of that. The reference count in
    // baseHeader must not pass into the result, hence the mask.
    CHECK(resolved == (header & quorin::UrlFormMask));
    // The directory comes from the base, and only "f?q" is replaced by "g".
    CHECK(resolvedLengths[2] == 3 && memcmp(resolvedStarts[2], "/d/", 3) == 0);
    CHECK(resolvedLengths[3] == 1 && resolvedStarts[3][0] == 'g');
}

void percentCoding() {
    CodeFn encode = need<CodeFn>(96);
    CodeFn decode = need<CodeFn>(86);
    if (!(encode && decode)) return;
    const char input[] = "a b&c%/\xC3\xA9";
    const char* source = input;
    char out[64];
    char* destination = out;
    // The end pointer leaves out the literal's terminator, which would otherwise be encoded as
    // well.
    CHECK(encode(&source, input + sizeof input - 1, &destination, out + sizeof out) == 0);
    // Three letters stay as they are and the six other bytes take three characters each: 3 + 18 =
    // 21. The slash is escaped too, and the UTF-8 pair is coded byte by byte.
    CHECK(destination - out == 21 && memcmp(out, "a%20b%26c%25%2F%C3%A9", 21) == 0);
    CHECK(source == input + sizeof input - 1);

    source = input;
    destination = out;
    CHECK(encode(&source, input + sizeof input - 1, &destination, out + 3) == 4);  // room for "a" only
    // After "a" two bytes are left, too few for "%20". No part of an escape is written, and both
    // cursors stop before the space so that encoding can resume there.
    CHECK(destination == out + 1 && source == input + 1);

    const char coded[] = "x+y%41%4a";
    char plain[16];
    source = coded;
    destination = plain;
    CHECK(decode(&source, coded + 9, &destination, plain + sizeof plain) == 0);
    // A plus sign decodes to a space, and hex digits are taken in either case: %41 is 'A' and %4a
    // is 'J'.
    CHECK(destination - plain == 5 && memcmp(plain, "x yAJ", 5) == 0);
    const char cut[] = "ab%4";
    source = cut;
    destination = plain;
    // When input ends inside an escape, the source stays on the '%', so a caller can add more
    // input and go on.
    CHECK(decode(&source, cut + 4, &destination, plain + sizeof plain) == 3 && source == cut + 2);
    const char bad[] = "%G1z";
    source = bad;
    destination = plain;
    // A malformed escape has its own code, and here the source has moved past all three of its
    // characters.
    CHECK(decode(&source, bad + 4, &destination, plain + sizeof plain) == 2 && source == bad + 3);
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    // These three come before the cases, which rely on them without testing them again.
    construct = need<ConstructFn>(29);
    destroy = need<DestroyFn>(63);
    toText = need<TextFn>(188);
    if (!(construct && destroy && toText)) return client::finish();
    fromText();
    relative();
    interning();
    blocksAndParsing();
    percentCoding();
    return client::finish();
}
