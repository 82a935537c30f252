// Whole XML documents as they arrive from elsewhere: UTF-8, the same text in UTF-16 of either byte
// order with and without a byte-order mark, and ISO-8859-1 and windows-1252 named by the XML
// declaration. Every form reads to the same tokens, whatever the sizes of the source's reads.
#include <gtest/gtest.h>

#include <string>

#include "tests/xml/xml_test_support.h"

namespace quorin {
namespace {

using xmltest::readFixture;
using xmltest::RecordingReader;
using xmltest::StringSource;
using xmltest::utf16;
using xmltest::utf16Bytes;

// The id is only the encoding the reader starts with; a declaration in the bytes can change it. A
// parse that returns false fails the test but not the call, so the tokens gathered so far are
// still compared and show where reading stopped.
std::string mergedOf(const std::string& bytes, EncodingId id, size_t step = 0) {
    StringSource source(bytes, step);
    RecordingReader reader(source, id);
    EXPECT_TRUE(reader.parse());
    return reader.merged();
}

// Token text is UTF-8, and the character after an attribute or declaration value is the quote that
// delimited it, as in AV(de)'. Literals are split where a hex escape is followed by a hex digit:
// in "\x9F" "e" the e would otherwise be taken into the escape.
const char kCatalogTokens[] =
    "XT(xml) XN(version) XV(1.0)\" XN(encoding) XV(UTF-8)\" CD(\\n) "
    "CM( A small catalogue: names, attributes, references, CDATA and text in several scripts. ) CD(\\n) "
    "ST(catalog) AN(xmlns:dc) AV(http://purl.org/dc/elements/1.1/)\" SE CD(\\n  ) "
    "ST(book) AN(id) AV(bk101)\" AN(lang) AV(de)' AN(title) AV(\"Zitate\" & mehr)\" SE CD(\\n    ) "
    "ST(dc:creator) SE CD(M\xC3\xBCller, J\xC3\xBCrgen) EN(dc:creator) CD(\\n    ) "
    "ST(title) SE CD(Stra\xC3\x9F" "e & Caf\xC3\xA9 \xE2\x80\x94 \xE2\x80\x9EZitate\xE2\x80\x9C) EN(title) CD(\\n    ) "
    "ST(price) AN(currency) AV(EUR)\" SE CD(44.95) EN(price) CD(\\n    ) "
    "ST(note) SE CS(if (a < b && c > d) return;) EN(note) CD(\\n    ) "
    "ST(summary) SE CD(\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E, \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA"
    "\xCE\xAC, \xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9, \xF0\x9F\x98\x80 \xF0\x9F\x98\x80 \xC3\xA9 "
    "<tag> 'q') EN(summary) CD(\\n    ) "
    "ST(empty) AN(flag) AV(1)\" ET CD(\\n  ) EN(book) CD(\\n  ) PI(render) PI(mode=\"compact\") CD(\\n  ) "
    "ST(book) AN(id) AV(bk102)\" SE ST(title) SE CD(\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9) EN(title) EN(book) "
    "CD(\\n) EN(catalog) CD(\\n)";

TEST(XmlDocuments, Utf8) {
    std::string bytes = readFixture("catalog-utf8.xml");
    EXPECT_EQ(mergedOf(bytes, EncodingUtf8), kCatalogTokens);
    // Told another encoding, the declaration still switches to UTF-8 before the first non-ASCII byte.
    EXPECT_EQ(mergedOf(bytes, EncodingLatin1), kCatalogTokens);
    // Short reads cut characters apart: at step 1 the four bytes of U+1F600 come from four reads,
    // so the decoder has to carry a partial character over from one read to the next.
    for (size_t step : {1u, 2u, 3u, 5u}) EXPECT_EQ(mergedOf(bytes, EncodingUtf8, step), kCatalogTokens) << step;
}

TEST(XmlDocuments, Utf16InBothByteOrdersWithAndWithoutAMark) {
    std::string text = readFixture("catalog-utf8.xml");
    const std::string from = "encoding=\"UTF-8\"", to = "encoding=\"UTF-16\"";
    // If the fixture loses this exact declaration, find gives npos and replace throws, so the test
    // cannot pass on a document still labelled UTF-8.
    text.replace(text.find(from), from.size(), to);
    std::string expected = kCatalogTokens;
    // The 9 is the length of "XV(UTF-8)"; the closing quote mark after it stays in place.
    expected.replace(expected.find("XV(UTF-8)"), 9, "XV(UTF-16)");
    for (bool bigEndian : {false, true}) {
        for (bool mark : {true, false}) {
            SCOPED_TRACE(std::string(bigEndian ? "big-endian" : "little-endian") + (mark ? ", mark" : ", no mark"));
            std::string bytes = utf16Bytes(utf16(text), bigEndian, mark);
            // The reader is told UTF-8, and the name UTF-16 gives no byte order, so the order has
            // to come from the first bytes, even without a mark. The expected tokens are the same
            // in all four cases, so a mark must not show up as character data.
            EXPECT_EQ(mergedOf(bytes, EncodingUtf8), expected);
            // An odd step splits two-byte units: the first read ends after one byte of the second
            // unit.
            EXPECT_EQ(mergedOf(bytes, EncodingUtf8, 3), expected);
        }
    }
}

TEST(XmlDocuments, Latin1NamedByTheDeclaration) {
    const std::string expected =
        "XT(xml) XN(version) XV(1.0)\" XN(encoding) XV(ISO-8859-1)\" CD(\\n) "
        "CM( The same kind of catalogue in ISO-8859-1. ) CD(\\n) ST(catalog) SE CD(\\n  ) "
        "ST(book) AN(id) AV(bk201)\" AN(place) AV(Z\xC3\xBCrich)' SE CD(\\n    ) "
        "ST(title) SE CD(Stra\xC3\x9F" "e & Caf\xC3\xA9 \xC3\xA0 la carte) EN(title) CD(\\n    ) "
        "ST(price) AN(currency) AV(CHF)\" SE CD(19.50 \xC2\xB1" "0.05) EN(price) CD(\\n    ) "
        "ST(summary) SE CD(\xC3\x86r\xC3\xB8, \xC3\x98resund, \xC2\xABguillemets\xC2\xBB, \xC2\xBD \xC2\xBE \xC2\xA9) "
        "EN(summary) CD(\\n  ) EN(book) CD(\\n) EN(catalog) CD(\\n)";
    std::string bytes = readFixture("catalog-latin1.xml");
    // The reader starts in UTF-8, where a byte such as 0xFC, the ISO-8859-1 ü, is not valid. The
    // text comes out right only if the switch happens at the declaration, before the first such
    // byte is decoded.
    EXPECT_EQ(mergedOf(bytes, EncodingUtf8), expected);
    EXPECT_EQ(mergedOf(bytes, EncodingUtf8, 1), expected);
}

TEST(XmlDocuments, Windows1252NamedByTheDeclaration) {
    // The euro sign tells this code page from ISO-8859-1: byte 0x80 is U+20AC here, E2 82 AC in
    // the expected UTF-8, while ISO-8859-1 would make it the control character U+0080.
    const std::string expected =
        "XT(xml) XN(version) XV(1.0)\" XN(encoding) XV(windows-1252)\" CD(\\n) "
        "CM( Code page 1252: the euro sign and typographic quotes live in 0x80-0x9F. ) CD(\\n) "
        "ST(catalog) SE CD(\\n  ) ST(book) AN(id) AV(bk301)\" AN(price) AV(\xE2\x82\xAC" "12)\" SE CD(\\n    ) "
        "ST(title) SE CD(\xE2\x80\x9E\xC5\xA0ibenik\xE2\x80\x9C \xE2\x80\x93 \xE2\x80\x98\xC5\x92uvres\xE2\x80\x99 "
        "\xE2\x80\x94 \xE2\x80\xA6) EN(title) CD(\\n    ) "
        "ST(summary) SE CD(Price: 12 \xE2\x82\xAC \xE2\x84\xA2 \xE2\x80\xA2 \xC5\xBD) EN(summary) CD(\\n  ) "
        "EN(book) CD(\\n) EN(catalog) CD(\\n)";
    std::string bytes = readFixture("catalog-1252.xml");
    EXPECT_EQ(mergedOf(bytes, EncodingUtf8), expected);
    EXPECT_EQ(mergedOf(bytes, EncodingUtf8, 2), expected);
}

}  // namespace
}  // namespace quorin
