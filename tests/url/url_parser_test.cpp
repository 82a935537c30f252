// URL parsing and the text forms: scheme recognition and folding, components, the rebuilt text,
// ports and paths, resolution against a base, and bounded copies into short buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "quorin/url/url.h"
#include "quorin/url/url_parser.h"

namespace quorin {
namespace {

std::string textOf(const Url& url) {
    std::vector<char> buffer(url.block() ? url.block()->hostLength + strlen(url.block()->text()) + 32 : 8);
    u32 length = url.toText(buffer.data(), static_cast<u32>(buffer.size()));
    EXPECT_LT(length, buffer.size());
    return std::string(buffer.data(), length);
}

std::string hostOf(const Url& url) {
    char buffer[512];
    return std::string(buffer, url.hostText(buffer, sizeof buffer));
}

struct Parts {
    std::string host, port, directory, rest;
};

Parts partsOf(const Url& url, u32* header) {
    const char* starts[UrlComponentCount];
    u32 lengths[UrlComponentCount];
    *header = url.splitUrl(starts, lengths);
    return {std::string(starts[0], lengths[0]), std::string(starts[1], lengths[1]),
            std::string(starts[2], lengths[2]), std::string(starts[3], lengths[3])};
}

struct ParseCase {
    const char* text;
    u32 formBits;  // for a text without a scheme of its own
    UrlScheme scheme;
    bool slashes, www;
    UrlDomain domain;
    Parts parts;
    const char* rebuilt;  // toText; null: the text itself
};

const u32 NoScheme = urlFormOf(SchemeNone);

const ParseCase kParseCases[] = {
    {"http://www.example.com/a/b.html?q=1#f", NoScheme, SchemeHttp, true, true, DomainCom,
     {"example", "", "/a/", "b.html?q=1#f"}, nullptr},
    // Folded parts come back in lower case; the rest of the host keeps its case.
    {"HTTPS://WWW.Example.COM:8443/x", NoScheme, SchemeHttps, true, true, DomainCom,
     {"Example", ":8443", "/", "x"}, "https://www.Example.com:8443/x"},
    {"ftp://files.example.net/pub/", NoScheme, SchemeFtp, true, false, DomainNet,
     {"files.example", "", "/pub/", ""}, nullptr},
    {"mailto:someone@example.org", NoScheme, SchemeMailto, false, false, DomainOrg,
     {"someone@example", "", "", ""}, nullptr},
    {"file:///C:/dir/f.txt", NoScheme, SchemeFile, true, false, DomainOther,
     {"", "", "/C:/dir/", "f.txt"}, nullptr},
    {"aol://keyword", NoScheme, SchemeAol, true, false, DomainOther, {"keyword", "", "", ""}, nullptr},
    {"socks://proxy.example.de:1080", NoScheme, SchemeSocks, true, false, DomainOther,
     {"proxy.example.de", ":1080", "", ""}, nullptr},
    // A scheme outside the table stays part of the text (here the host and an empty port part).
    {"gopher://x.org/", NoScheme, SchemeNone, false, false, DomainOther, {"gopher", ":", "//x.org/", ""},
     nullptr},
    {"www.example.com/", NoScheme, SchemeNone, false, true, DomainCom, {"example", "", "/", ""}, nullptr},
    // '?' and '#' do not end the host; the directory ends at the last '/' before the first '?'.
    {"http://host?x/y", NoScheme, SchemeHttp, true, false, DomainOther, {"host?x", "", "/", "y"}, nullptr},
    {"http://h:80x/y?z/w", NoScheme, SchemeHttp, true, false, DomainOther, {"h", ":80", "x/", "y?z/w"},
     nullptr},
    {"http://a.b.com.au/", NoScheme, SchemeHttp, true, false, DomainOther, {"a.b.com.au", "", "/", ""},
     nullptr},
    {"http://.com", NoScheme, SchemeHttp, true, false, DomainCom, {"", "", "", ""}, nullptr},
    {"http://com", NoScheme, SchemeHttp, true, false, DomainOther, {"com", "", "", ""}, nullptr},
    {"http:", NoScheme, SchemeHttp, false, false, DomainOther, {"", "", "", ""}, nullptr},
    {"", NoScheme, SchemeNone, false, false, DomainOther, {"", "", "", ""}, nullptr},
    // An IPv6 literal runs to its ']' and keeps its brackets, so its colons are no port; without a
    // ']' before the path the usual rule holds.
    {"http://[::1]:8080/a", NoScheme, SchemeHttp, true, false, DomainOther, {"[::1]", ":8080", "/", "a"}, nullptr},
    {"HTTP://[::FFFF:127.0.0.1]/x", NoScheme, SchemeHttp, true, false, DomainOther,
     {"[::FFFF:127.0.0.1]", "", "/", "x"}, "http://[::FFFF:127.0.0.1]/x"},
    {"https://[fe80::1%25lo]", NoScheme, SchemeHttps, true, false, DomainOther, {"[fe80::1%25lo]", "", "", ""},
     nullptr},
    {"socks://[2001:db8::7]:1080", NoScheme, SchemeSocks, true, false, DomainOther,
     {"[2001:db8::7]", ":1080", "", ""}, nullptr},
    {"http://[::1]x:80/y", NoScheme, SchemeHttp, true, false, DomainOther, {"[::1]", "", "x:80/", "y"}, nullptr},
    {"http://[::1/x]", NoScheme, SchemeHttp, true, false, DomainOther, {"[", ":", ":1/", "x]"}, nullptr},
    {"http://[::1", NoScheme, SchemeHttp, true, false, DomainOther, {"[", ":", "", ":1"}, nullptr},
    {"[::1]:81/", NoScheme, SchemeNone, false, false, DomainOther, {"[::1]", ":81", "/", ""}, nullptr},
    // The given form supplies what a scheme-less text lacks, "//" included.
    {"example.com/x", urlFormOf(SchemeHttp) | UrlHasSlashes, SchemeHttp, true, false, DomainCom,
     {"example", "", "/", "x"}, "http://example.com/x"},
    {"news.example.com", urlFormOf(SchemeAol), SchemeAol, false, false, DomainCom, {"news.example", "", "", ""},
     "aol:news.example.com"},
    // A text with its own scheme takes nothing from the given form.
    {"mailto:a@b.de", urlFormOf(SchemeHttp) | UrlHasSlashes | UrlHasWww, SchemeMailto, false, false,
     DomainOther, {"a@b.de", "", "", ""}, nullptr},
};

TEST(UrlParse, ComponentsFormAndText) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.text);
        Url url(c.text, c.formBits);
        u32 header;
        Parts parts = partsOf(url, &header);
        EXPECT_EQ(urlSchemeOf(header), c.scheme);
        EXPECT_EQ((header & UrlHasSlashes) != 0, c.slashes);
        EXPECT_EQ((header & UrlHasWww) != 0, c.www);
        EXPECT_EQ(urlDomainOf(header), c.domain);
        EXPECT_EQ(header & UrlRefCountMask, 1u);
        EXPECT_EQ(header & UrlInterned, 0u);
        EXPECT_EQ(parts.host, c.parts.host);
        EXPECT_EQ(parts.port, c.parts.port);
        EXPECT_EQ(parts.directory, c.parts.directory);
        EXPECT_EQ(parts.rest, c.parts.rest);
        EXPECT_EQ(textOf(url), c.rebuilt ? c.rebuilt : c.text);
    }
}

TEST(UrlParse, ParseUrlReturnsFormBitsOnly) {
    const char* starts[UrlComponentCount];
    u32 lengths[UrlComponentCount];
    u32 header = parseUrl(0xFFFFFFFFu, nullptr, nullptr, "x/y", starts, lengths);
    EXPECT_EQ(header & ~UrlFormMask, 0u);  // no count, no interned bit from the given bits
    EXPECT_EQ(urlDomainOf(header), DomainOther);  // the domain is always the text's own
    EXPECT_EQ(std::string(starts[UrlHost], lengths[UrlHost]), "x");
}

TEST(UrlParse, HostOfHostText) {
    EXPECT_EQ(hostOf(Url("http://www.Example.COM/x", NoScheme)), "www.Example.com");
    EXPECT_EQ(hostOf(Url("http://example.net:81/", NoScheme)), "example.net");
    EXPECT_EQ(hostOf(Url("http://example.de/", NoScheme)), "example.de");
    EXPECT_EQ(hostOf(Url("mailto:me@example.org", NoScheme)), "me@example.org");
    EXPECT_EQ(hostOf(Url("http://[::ffff:127.0.0.1]:8080/", NoScheme)), "[::ffff:127.0.0.1]");
}

TEST(UrlParse, PortOf) {
    struct Case {
        const char* text;
        u16 defaultPort;
        u16 port;
    };
    const Case cases[] = {
        {"https://h/", 0, 443},          {"https://h/", 8000, 8000},     {"https://h:8080/", 0, 8080},
        {"https://h:8080/", 81, 8080},   {"http://h/", 0, 80},           {"ftp://h/", 0, 21},
        {"mailto:x@y", 0, 25},           {"socks://h", 0, 1080},         {"file:///c", 0, 0},
        {"aol://k", 0, 0},               {"h/x", 0, 0},                  {"http://h:/", 0, 80},
        {"http://h:0/", 99, 0},          {"http://h:65536/", 0, 0},      // taken modulo 65536
        {"http://[::1]:8080/", 0, 8080}, {"https://[::1]/", 0, 443},     {"http://[::1]/", 81, 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Url(c.text, NoScheme).portOf(c.defaultPort), c.port);
    }
}

TEST(UrlParse, PathText) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h", "/"},        {"http://h:81", "/"},   {"http://h:81/a?b", "/a?b"},
        {"http://h?x", "/"},      {"http://h/", "/"},     {"http://www.h.com/d/f#x", "/d/f#x"},
        {"http://h:x", "x"},      // a port part without digits is only the ':'
        {"http://[::1]:81/a?b", "/a?b"}, {"http://[::1]", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_STREQ(Url(c.first, NoScheme).pathText(), c.second);
    }
}

// ---- Resolution -----------------------------------------------------------------------------------

struct ResolveCase {
    const char* base;
    const char* reference;
    const char* result;
    const char* directory;
    const char* rest;
};

// The examples of RFC 3986 section 5.4.1 where this resolution agrees with the RFC. It joins texts
// without removing dot segments and keeps nothing of the base's file name, query or fragment, so
// these differ from the RFC on purpose (the RFC's result in brackets):
//   ""    -> http://a/b/c/         [http://a/b/c/d;p?q]
//   "?y"  -> http://a/b/c/?y       [http://a/b/c/d;p?y]
//   "#s"  -> http://a/b/c/#s       [http://a/b/c/d;p?q#s]
//   "."   -> http://a/b/c/.        [http://a/b/c/]
//   "./g" -> http://a/b/c/./g      [http://a/b/c/g]
//   "../g"-> http://a/b/c/../g     [http://a/b/g]
//   "g:h" -> http://a/b/c/g:h      [g:h]: only the schemes of the table make a reference absolute
const char* const kRfcBase = "http://a/b/c/d;p?q";
const ResolveCase kResolveCases[] = {
    {kRfcBase, "g", "http://a/b/c/g", "/b/c/", "g"},
    {kRfcBase, "g/", "http://a/b/c/g/", "/b/c/", "g/"},
    {kRfcBase, "/g", "http://a/g", "/", "g"},
    {kRfcBase, "//g", "http://g", "", ""},
    {kRfcBase, "g?y", "http://a/b/c/g?y", "/b/c/", "g?y"},
    {kRfcBase, "g#s", "http://a/b/c/g#s", "/b/c/", "g#s"},
    {kRfcBase, "g?y#s", "http://a/b/c/g?y#s", "/b/c/", "g?y#s"},
    {kRfcBase, ";x", "http://a/b/c/;x", "/b/c/", ";x"},
    {kRfcBase, "g;x", "http://a/b/c/g;x", "/b/c/", "g;x"},
    {kRfcBase, "g;x?y#s", "http://a/b/c/g;x?y#s", "/b/c/", "g;x?y#s"},
    // The simple resolution where it differs from the RFC, as listed above.
    {kRfcBase, "", "http://a/b/c/", "/b/c/", ""},
    {kRfcBase, "?y", "http://a/b/c/?y", "/b/c/", "?y"},
    {kRfcBase, "#s", "http://a/b/c/#s", "/b/c/", "#s"},
    {kRfcBase, "../g", "http://a/b/c/../g", "/b/c/", "../g"},
    {kRfcBase, "g:h", "http://a/b/c/g:h", "/b/c/", "g:h"},
    // An absolute reference ignores the base.
    {kRfcBase, "HTTPS://x.org/y", "https://x.org/y", "/", "y"},
    {"http://h/a/b.html?q", "x.html", "http://h/a/x.html", "/a/", "x.html"},
    {"http://h/a/b.html?q", "/c", "http://h/c", "/", "c"},
    {"http://h/a/b?x/y", "/c?d/e", "http://h/c?d/e", "/", "c?d/e"},
    // The base's port, "www." and domain carry over, except to a network path, which keeps only
    // the scheme.
    {"https://www.example.com:444/a/b", "c", "https://www.example.com:444/a/c", "/a/", "c"},
    {"https://www.example.com:444/a/b", "/c", "https://www.example.com:444/c", "/", "c"},
    {"https://www.example.com:444/a/b", "//other.net/p", "https://other.net/p", "/", "p"},
    {"https://www.example.com:444/a/b", "//www.other.org", "https://www.other.org", "", ""},
    // A base without a directory: the reference still starts a path of its own.
    {"http://example.com", "x.html", "http://example.com/x.html", "/", "x.html"},
    {"http://h:8080", "x", "http://h:8080/x", "/", "x"},
    {"http://h:8080", "", "http://h:8080", "", ""},
    {"http://h", "?q", "http://h/?q", "/", "?q"},
    // An IPv6 host carries over whole, brackets and port included.
    {"http://[::1]:8080/a/b", "c", "http://[::1]:8080/a/c", "/a/", "c"},
    {"http://[::1]:8080/a/b", "/c", "http://[::1]:8080/c", "/", "c"},
    {"http://[::1]:8080/a/b", "//[::2]/p", "http://[::2]/p", "/", "p"},
};

TEST(UrlResolve, AgainstBase) {
    for (const ResolveCase& c : kResolveCases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        Url base(c.base, NoScheme);
        const char* baseStarts[UrlComponentCount];
        u32 baseLengths[UrlComponentCount];
        u32 baseHeader = base.splitUrl(baseStarts, baseLengths);
        const char* starts[UrlComponentCount];
        u32 lengths[UrlComponentCount];
        u32 header = parseUrl(baseHeader, baseStarts, baseLengths, c.reference, starts, lengths);
        EXPECT_EQ(header & ~UrlFormMask, 0u);
        EXPECT_EQ(std::string(starts[UrlDirectory], lengths[UrlDirectory]), c.directory);
        EXPECT_EQ(std::string(starts[UrlRest], lengths[UrlRest]), c.rest);

        Url resolved(base, c.reference);
        EXPECT_EQ(textOf(resolved), c.result);
        EXPECT_EQ(resolved.block()->header, header | 1);
        // The text of the result parses back into an equal block with the same host.
        Url reparsed(textOf(resolved).c_str(), NoScheme);
        EXPECT_EQ(compareUrls(reparsed.block(), resolved.block()), 0);
        EXPECT_EQ(reparsed.block()->hostLength, resolved.block()->hostLength);
    }
}

TEST(UrlResolve, BaseCountAndInternedBitStayWithTheBase) {
    Url interned = internUrl("http://resolve-base.example/a/b");
    Url resolved(interned, "c");
    EXPECT_EQ(resolved.block()->header & (UrlRefCountMask | UrlInterned), 1u);
    EXPECT_EQ(textOf(resolved), "http://resolve-base.example/a/c");
}

TEST(UrlResolve, NullBaseIsNoBase) {
    Url none;
    Url resolved(none, "http://x.org/y");
    EXPECT_EQ(textOf(resolved), "http://x.org/y");
    Url plain(none, "rel/x");
    EXPECT_EQ(urlSchemeOf(plain.block()->header), SchemeNone);
    EXPECT_EQ(textOf(plain), "rel/x");
}

// ---- Long hosts and short buffers ------------------------------------------------------------------

TEST(UrlText, HostIsCutTo255) {
    std::string host(300, 'a');
    Url url(("http://" + host + ".com:81/p").c_str(), NoScheme);
    u32 header;
    Parts parts = partsOf(url, &header);
    EXPECT_EQ(url.block()->hostLength, 255);
    EXPECT_EQ(parts.host, std::string(255, 'a'));
    EXPECT_EQ(parts.port, ":81");
    EXPECT_EQ(parts.rest, "p");
    EXPECT_EQ(urlDomainOf(header), DomainCom);
    EXPECT_EQ(hostOf(url), std::string(255, 'a') + ".com");
    EXPECT_EQ(textOf(url), "http://" + std::string(255, 'a') + ".com:81/p");
}

// Every copy into a caller's buffer stays inside it: a piece that does not fit is cut without a
// terminator, and the result then equals the size.
TEST(UrlText, ShortBuffersAreNeverOverrun) {
    Url url(("http://www." + std::string(300, 'h') + ".org:8080/dir/file?q").c_str(), NoScheme);
    std::string full = textOf(url);
    std::string host = hostOf(url);
    for (u32 size : {0u, 1u, 3u, 7u, 9u, 11u, 100u, 255u, 256u, 259u, 260u, 270u, 280u, 300u}) {
        SCOPED_TRACE(size);
        std::vector<char> buffer(size + 8, '#');
        u32 length = url.toText(buffer.data(), size);
        EXPECT_EQ(length, std::min<size_t>(size, full.size()));
        EXPECT_EQ(std::string(buffer.data(), length), full.substr(0, length));
        if (length < size) {
            EXPECT_EQ(buffer[length], '\0');
        }
        EXPECT_EQ(std::string(buffer.data() + size, 8), "########");

        std::fill(buffer.begin(), buffer.end(), '#');
        length = url.hostText(buffer.data(), size);
        EXPECT_EQ(length, std::min<size_t>(size, host.size()));
        EXPECT_EQ(std::string(buffer.data(), length), host.substr(0, length));
        EXPECT_EQ(std::string(buffer.data() + size, 8), "########");
    }
    // Exactly the text's length: all of it, but no room for the terminator.
    std::vector<char> exact(full.size() + 1, '#');
    EXPECT_EQ(url.toText(exact.data(), static_cast<u32>(full.size())), full.size());
    EXPECT_EQ(exact[full.size()], '#');
}

TEST(UrlText, NullUrl) {
    Url none;
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(none.toText(buffer, sizeof buffer), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(none.hostText(buffer, sizeof buffer), 0u);
    EXPECT_STREQ(none.pathText(), "/");
    EXPECT_EQ(none.portOf(0), 0);
    EXPECT_EQ(none.portOf(81), 81);
}

}  // namespace
}  // namespace quorin
