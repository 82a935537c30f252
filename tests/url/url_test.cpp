// URL values: block layout, reference counts, the order of compareUrls, interning (folding,
// sharing, texts too long for the local block) and the intern table's settling at unload.
//
// The intern table is process-wide and keeps what it interns, so every test interns texts of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quorin/core/heap.h"
#include "quorin/url/url.h"

namespace quorin {
namespace {

const u32 NoScheme = urlFormOf(SchemeNone);

u32 countOf(const UrlData* block) { return block->header & UrlRefCountMask; }

std::string storedText(const UrlData* block) { return block->text(); }

std::string textOf(const Url& url) {
    std::vector<char> buffer(strlen(url.block()->text()) + 300);
    return std::string(buffer.data(), url.toText(buffer.data(), static_cast<u32>(buffer.size())));
}

// ---- buildUrlData ---------------------------------------------------------------------------------

TEST(UrlData, BuildWritesExactlyTheBlock) {
    const char* starts[] = {"host", ":81", "/d/", "f?q"};
    const u32 lengths[] = {4, 3, 3, 3};
    ASSERT_EQ(urlDataSize(lengths), 19u);
    std::vector<u8> buffer(19 + 4, 0xAA);
    buildUrlData(buffer.data(), 0x12345678u, starts, lengths);
    u32 header;
    memcpy(&header, buffer.data(), 4);
    EXPECT_EQ(header, 0x12345678u);
    EXPECT_EQ(buffer[4], 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()) + 5), "host:81/d/f?q");
    for (size_t i = 19; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAA) << i;
}

TEST(UrlData, BuildCutsALongHost) {
    std::string host(300, 'h');
    const char* starts[] = {host.data(), "", "/", "x"};
    const u32 lengths[] = {300, 0, 1, 1};
    std::vector<u8> buffer(urlDataSize(lengths), 0xAA);
    buildUrlData(buffer.data(), 0, starts, lengths);
    const UrlData* block = reinterpret_cast<const UrlData*>(buffer.data());
    EXPECT_EQ(block->hostLength, 255);
    EXPECT_EQ(storedText(block), std::string(255, 'h') + "/x");
}

// ---- Construction and reference counts ------------------------------------------------------------

TEST(UrlValue, ConstructedBlockHasOneReferenceAndExactSize) {
    Url url("HTTP://WWW.Example.COM:8080/Path/x?Q", NoScheme);
    const UrlData* block = url.block();
    EXPECT_EQ(countOf(block), 1u);
    EXPECT_EQ(block->header & UrlInterned, 0u);
    EXPECT_EQ(block->hostLength, 7);
    EXPECT_EQ(storedText(block), "Example:8080/Path/x?Q");
    EXPECT_EQ(urlSchemeOf(block->header), SchemeHttp);
    EXPECT_EQ(urlDomainOf(block->header), DomainCom);
    EXPECT_NE(block->header & UrlHasWww, 0u);
    EXPECT_NE(block->header & UrlHasSlashes, 0u);
}

TEST(UrlValue, CopiesShareTheBlock) {
    Url url("http://copies.example/", NoScheme);
    {
        Url copy(url);
        EXPECT_EQ(copy.block(), url.block());
        EXPECT_EQ(countOf(url.block()), 2u);
        Url other("http://other.example/", NoScheme);
        other = url;
        EXPECT_EQ(countOf(url.block()), 3u);
        other = other;  // self-assignment keeps the block
        EXPECT_EQ(countOf(url.block()), 3u);
    }
    EXPECT_EQ(countOf(url.block()), 1u);
}

// A count that reached its limit stays there and the block is never freed (this one is on the
// stack: freeing it would fail loudly). A block with no count is not counted down either.
TEST(UrlValue, PinnedAndUncountedBlocksAreLeftAlone) {
    const char* starts[] = {"h", "", "", ""};
    const u32 lengths[] = {1, 0, 0, 0};
    alignas(4) u8 pinned[16];
    buildUrlData(pinned, urlFormOf(SchemeHttp) | UrlRefCountMask, starts, lengths);
    UrlData* block = reinterpret_cast<UrlData*>(pinned);
    EXPECT_EQ(Url::addRef(block), block);
    releaseUrl(block);
    EXPECT_EQ(block->header, urlFormOf(SchemeHttp) | UrlRefCountMask);

    alignas(4) u8 uncounted[16];
    buildUrlData(uncounted, UrlInterned, starts, lengths);
    block = reinterpret_cast<UrlData*>(uncounted);
    releaseUrl(block);
    EXPECT_EQ(block->header, UrlInterned);  // no borrow into the interned bit
    EXPECT_EQ(Url::addRef(nullptr), nullptr);
    releaseUrl(nullptr);  // ignored
}

// ---- compareUrls ----------------------------------------------------------------------------------

TEST(UrlCompare, FormBitsFirstThenTextAsUnsignedBytes) {
    // ftp (1) before http (2) before file (6), whatever the texts.
    Url ftp("ftp://zzz/", NoScheme);
    Url http("http://mmm/", NoScheme);
    Url file("file://aaa/", NoScheme);
    EXPECT_LT(compareUrls(ftp.block(), http.block()), 0);
    EXPECT_LT(compareUrls(http.block(), file.block()), 0);
    EXPECT_GT(compareUrls(file.block(), ftp.block()), 0);

    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"http://a/", "http://a/", 0},
        {"http://a/", "http://a/x", -1},       // a prefix first
        {"http://a/x", "http://a/\xE9", -1},   // bytes are unsigned
        {"http://a/", "http://www.a/", -1},    // without "www." before with it
        {"http:a/", "http://a/", -1},          // without "//" before with it
        {"http://a.com/", "http://a.net/", -1},  // domains in their order
        {"http://a.org/", "http://a.de/", -1},   // DomainOther last
        {"HTTP://A/", "http://a/", -1},        // the rest of the host keeps its case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        Url a(c.a, NoScheme);
        Url b(c.b, NoScheme);
        int order = compareUrls(a.block(), b.block());
        EXPECT_EQ((order > 0) - (order < 0), c.sign);
        int reverse = compareUrls(b.block(), a.block());
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
}

TEST(UrlCompare, CountAndInternedBitTakeNoPart) {
    Url a("http://count.example/", NoScheme);
    Url b("http://count.example/", NoScheme);
    Url c(b);
    b.block()->header |= UrlInterned;
    EXPECT_EQ(compareUrls(a.block(), b.block()), 0);
    b.block()->header &= ~UrlInterned;
}

// ---- internUrl ------------------------------------------------------------------------------------

TEST(UrlIntern, FoldedPartsInternToOneBlock) {
    const char* spellings[] = {
        "http://www.fold-one.com/Path?Q",
        "HTTP://WWW.fold-one.COM/Path?Q",
        "Http://Www.fold-one.Com/Path?Q",
    };
    Url first = internUrl(spellings[0]);
    for (const char* text : spellings) {
        SCOPED_TRACE(text);
        Url again = internUrl(text);
        EXPECT_EQ(again.block(), first.block());
    }
    EXPECT_EQ(storedText(first.block()), "fold-one/Path?Q");
    EXPECT_EQ(urlSchemeOf(first.block()->header), SchemeHttp);
    EXPECT_NE(first.block()->header & UrlInterned, 0u);
    // Parts that are not folded keep their case, and "www." and "//" are part of the identity.
    const char* distinct[] = {
        "http://www.Fold-one.com/Path?Q",
        "http://www.fold-one.com/path?Q",
        "http://fold-one.com/Path?Q",
        "http:www.fold-one.com/Path?Q",
        "http://www.fold-one.net/Path?Q",
        "www.fold-one.com/Path?Q",
    };
    for (const char* text : distinct) {
        SCOPED_TRACE(text);
        Url other = internUrl(text);
        EXPECT_NE(other.block(), first.block());
    }
}

TEST(UrlIntern, TheTableKeepsItsReference) {
    UrlData* block;
    {
        Url a = internUrl("http://keeps.example/a");
        Url b = internUrl("http://keeps.example/a");
        block = a.block();
        EXPECT_EQ(b.block(), block);
        EXPECT_EQ(countOf(block), 3u);  // the table's and two handles
    }
    EXPECT_EQ(countOf(block), 1u);  // still there, held by the table
    EXPECT_NE(block->header & UrlInterned, 0u);
    Url again = internUrl("http://keeps.example/a");
    EXPECT_EQ(again.block(), block);
    EXPECT_EQ(countOf(block), 2u);
}

TEST(UrlIntern, ConstructedAndInternedBlocksAreSeparate) {
    Url interned = internUrl("http://separate.example/");
    Url constructed("http://separate.example/", NoScheme);
    EXPECT_NE(constructed.block(), interned.block());
    EXPECT_EQ(compareUrls(constructed.block(), interned.block()), 0);
    EXPECT_EQ(constructed.block()->header & UrlInterned, 0u);
    // Interning uses the form of SchemeNone for a text without a scheme.
    Url bare = internUrl("separate.example/");
    EXPECT_EQ(urlSchemeOf(bare.block()->header), SchemeNone);
    EXPECT_EQ(textOf(bare), "separate.example/");
}

// A stored form beyond the 4096-byte local block is built on the heap instead: no limit, no overflow.
TEST(UrlIntern, TextsLongerThanTheLocalBlock) {
    for (size_t length : {4076u, 4077u, 4078u, 5000u, 20000u}) {  // stored 4089, 4090 (a block of 4096), 4091, ...
        SCOPED_TRACE(length);
        std::string path(length, 'p');
        std::string text = "http://long.example/" + path;  // stored: "long.example/" + path
        Url a = internUrl(text.c_str());
        Url b = internUrl(text.c_str());
        EXPECT_EQ(a.block(), b.block());
        EXPECT_EQ(countOf(a.block()), 3u);
        EXPECT_EQ(textOf(a), text);
        std::string shorter = text.substr(0, text.size() - 1);
        Url c = internUrl(shorter.c_str());
        EXPECT_NE(c.block(), a.block());
    }
}

// The last release of a block marked interned takes that block out of the table, never an equal
// block that is in it.
TEST(UrlIntern, LastReleaseRemovesOnlyItsOwnBlock) {
    Url interned = internUrl("http://equal-release.example/");
    const char* starts[UrlComponentCount];
    u32 lengths[UrlComponentCount];
    u32 header = interned.splitUrl(starts, lengths);
    UrlData* lookalike = static_cast<UrlData*>(memAlloc(urlDataSize(lengths)));
    buildUrlData(lookalike, (header & UrlFormMask) | UrlInterned | 1, starts, lengths);
    ASSERT_EQ(compareUrls(lookalike, interned.block()), 0);
    releaseUrl(lookalike);  // freed
    Url again = internUrl("http://equal-release.example/");
    EXPECT_EQ(again.block(), interned.block());
}

TEST(UrlIntern, NullTextIsTheEmptyUrl) {
    Url a = internUrl(nullptr);
    Url b = internUrl("");
    EXPECT_EQ(a.block(), b.block());
    EXPECT_EQ(storedText(a.block()), "");
}

// ---- The table at unload --------------------------------------------------------------------------

// A table of its own, settled as the library's is at unload: a block only the table holds is freed
// (the leak checker of the sanitizer build sees it otherwise), one still held by a handle stays as
// an ordinary block that the last release frees without any table.
TEST(UrlInternTable, SettlesItsBlocksWhenDestroyed) {
    const char* starts[] = {"settle", "", "/", "x"};
    const u32 lengths[] = {6, 0, 1, 1};
    UrlData* onlyTable = static_cast<UrlData*>(memAlloc(urlDataSize(lengths)));
    UrlData* held = static_cast<UrlData*>(memAlloc(urlDataSize(lengths)));
    buildUrlData(onlyTable, urlFormOf(SchemeHttp) | UrlInterned | 1, starts, lengths);
    buildUrlData(held, urlFormOf(SchemeFtp) | UrlInterned | 3, starts, lengths);
    {
        UrlInternTable table;
        EXPECT_EQ(table.insert(onlyTable), onlyTable);
        EXPECT_EQ(table.insert(held), held);
        EXPECT_EQ(table.size(), 2u);
    }
    EXPECT_EQ(held->header, urlFormOf(SchemeFtp) | 2);
    releaseUrl(held);
    EXPECT_EQ(countOf(held), 1u);
    releaseUrl(held);  // frees it; the library's table is not asked
}

}  // namespace
}  // namespace quorin
