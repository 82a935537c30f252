// XmlReader: the tokens of every kind of markup and reference, piece splitting at the 4095-unit
// buffer, the three content modes, UTF-16 detection and the encoding declaration, the scanning
// steps that derived readers call, line counting, and every error with its text.
#include "quorin/xml/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorin/errors/message_codes.h"
#include "tests/xml/xml_test_support.h"

namespace quorin {
namespace {

using xmltest::raised;
using xmltest::RecordingReader;
using xmltest::show;
using xmltest::StringSource;
using xmltest::utf16;
using xmltest::utf16Bytes;

struct Case {
    std::string input;
    std::string tokens;
};

// Every piece of `bytes` read as UTF-8 (or `id`), in the pieces() rendering.
std::string piecesOf(const std::string& bytes, EncodingId id = EncodingUtf8) {
    StringSource source(bytes);
    RecordingReader reader(source, id);
    EXPECT_TRUE(reader.parse());
    return reader.pieces();
}

std::string mergedOf(const std::string& bytes, EncodingId id = EncodingUtf8) {
    StringSource source(bytes);
    RecordingReader reader(source, id);
    EXPECT_TRUE(reader.parse());
    return reader.merged();
}

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(piecesOf(c.input), c.tokens) << "input: " << c.input;
}

TEST(XmlReader, EmptyInputIsOneEmptyTextToken) { EXPECT_EQ(piecesOf(""), "CD()"); }

TEST(XmlReader, ReferencesInCharacterData) {
    expectCases({
        {"a&lt;b", "CD(a<b)"},
        {"x&#x41;&#66;", "CD(xAB)"},
        {"&#0065;&#X41;", "CD(AA)"},
        {"&amp;&gt;&apos;&quot;&lt;", "CD(&>'\"<)"},
        // No ';': the text as written, and the character that ended it read on.
        {"&foo", "CD(&foo)"},
        {"&foo bar", "CD(&foo bar)"},
        {"&lt", "CD(&lt)"},
        // ';' but no number: the text without its ';'.
        {"&#xZZ;", "CD(&#xZZ)"},
        {"&#12a;", "CD(&#12a)"},
        {"&#;&#x;", "CD(&#&#x)"},
        // Unknown names (case counts) are tokens of their own inside the text.
        {"a&nbsp;b", "CD(a)/1 UE(nbsp) CD(b)/2"},
        {"&nbsp;", "UE(nbsp) CD()"},
        {"&AMP;", "UE(AMP) CD()"},
        {"&;", "UE() CD()"},
        // Carriage returns vanish, literal or referenced.
        {"a\r\nb\rc", "CD(a\\nbc)"},
        {"&#13;x&#10;", "CD(x\\n)"},
        // Beyond 16 bits: a surrogate pair up to U+10FFFF, the low 16 bits above.
        {"&#x1F600;", "CD(\xF0\x9F\x98\x80)"},
        {"&#128512;", "CD(\xF0\x9F\x98\x80)"},
        {"&#x110041;", "CD(A)"},
    });
}

TEST(XmlReader, ReferenceNamesAreCollectedUpTo64Characters) {
    std::string name64(64, 'n');
    EXPECT_EQ(piecesOf("&" + name64 + ";"), "UE(" + name64 + ") CD()");
    // The 65th character is not ';', so nothing is a reference.
    EXPECT_EQ(piecesOf("&" + name64 + "n;"), "CD(&" + name64 + "n;)");
}

TEST(XmlReader, Tags) {
    expectCases({
        {"<a b c='1'>", "CD() ST(a) AN(b) AV AN(c) AV(1)/7 SE CD()"},
        {"<a/>", "CD() ST(a) ET CD()"},
        {"<p>text", "CD() ST(p) SE CD(text)"},
        // An unquoted value takes the '/', so the tag ends as a start tag.
        {"<a b=1/>", "CD() ST(a) AN(b) AV(1/) SE CD()"},
        {"<a b=\"x&amp;y\" c='&quot;'>", "CD() ST(a) AN(b) AV(x&y)/11 AN(c) AV(\")/7 SE CD()"},
        {"<a b=\"y&nbsp;x\">", "CD() ST(a) AN(b) AV(y)/9 UE(nbsp) AV(x)/10 SE CD()"},
        {"<a\n  b = \"v>w\"\n>", "CD() ST(a) AN(b) AV(v>w)/11 SE CD()"},
        {"<a b='1'c=2>", "CD() ST(a) AN(b) AV(1)/7 AN(c) AV(2) SE CD()"},
        {"</a >z", "CD() EN(a) CD(z)"},
        // A missing '>' is no error: everything up to the next '>' is skipped.
        {"</a x y>b", "CD() EN(a) CD(b)"},
        {"<a/ x>b", "CD() ST(a) ET CD(b)"},
        // Stray characters before a name are dropped.
        {"a < b", "CD(a ) ST(b) CD()"},
    });
}

TEST(XmlReader, CommentsCDataDeclarationsAndInstructions) {
    expectCases({
        {"<!-- c -->", "CD() CM( c ) CD()"},
        {"<!---->", "CD() CM() CD()"},
        // A comment ends at its first "--"; the rest up to '>' is skipped.
        {"<!-- a -- b -->x", "CD() CM( a ) CD(x)"},
        {"<!--a-b--->", "CD() CM(a-b) CD()"},
        {"<![CDATA[x]]]>", "CD() CS(x]) CD()"},
        {"<![CDATA[a<b&amp;]]>z", "CD() CS(a<b&amp;) CD(z)"},
        {"<!DOCTYPE NETSCAPE-Bookmark-file-1>", "CD() DK(DOCTYPE) DB( NETSCAPE-Bookmark-file-1) CD()"},
        {"<!DOCTYPE a SYSTEM \"x>y\" 'p'>z", "CD() DK(DOCTYPE) DB( a SYSTEM \"x>y\" 'p') CD(z)"},
        // An internal subset that holds '>' ends the declaration there.
        {"<!DOCTYPE a [<!ENTITY b 'c'>]>", "CD() DK(DOCTYPE) DB( a [<!ENTITY b 'c') CD(]>)"},
        {"<?php echo 1 ?>", "CD() PI(php) PI(echo 1 ) CD()"},
        {"<?xml-stylesheet href='a'?>", "CD() PI(xml-stylesheet) PI(href='a') CD()"},
        {"<?xml version=\"1.0\" encoding='UTF-8'?>",
         "CD() XT(xml) XN(version) XV(1.0)/11 XN(encoding) XV(UTF-8)/7 CD()"},
        {"<?XML version=1.0?>", "CD() XT(XML) XN(version) XV(1.0) CD()"},
        {"<% x %>", "CD() SC( x ) CD()"},
        {"<%%>", "CD() SC() CD()"},
    });
}

// A reader that switches contentMode when a start tag of `name` arrives.
std::string piecesWithMode(const std::string& input, const std::u16string& name, u32 mode) {
    StringSource source(input);
    RecordingReader reader(source);
    reader.handler = [&](RecordingReader& r, const xmltest::Token& t) {
        if (t.kind == StartTagName && t.text == name) r.contentMode = mode;
    };
    EXPECT_TRUE(reader.parse());
    EXPECT_EQ(reader.contentMode, ContentNormal);
    return reader.pieces();
}

TEST(XmlReader, RawContentRunsToTheNextEndTag) {
    EXPECT_EQ(piecesWithMode("<script>if (a<b && c) x</script><b>", u"script", ContentRaw),
              "CD() ST(script) SE CD(if (a<b && c) x) EN(script) CD() ST(b) SE CD()");
    EXPECT_EQ(piecesWithMode("<x>a</b >c", u"x", ContentRaw), "CD() ST(x) SE CD(a) EN(b) CD(c)");
    EXPECT_EQ(piecesWithMode("<x>a<", u"x", ContentRaw), "CD() ST(x) SE CD(a<) EN() CD()");
}

TEST(XmlReader, LineEndContentEndsTheElementWithItsLine) {
    EXPECT_EQ(piecesWithMode("<DD>Some &amp; text\n<DT>", u"DD", ContentToLineEnd),
              "CD() ST(DD) SE CD(Some & text) EN CD(\\n) ST(DT) SE CD()");
    // Values are read without references, "%22" standing for '"'; the text still expands them.
    EXPECT_EQ(piecesWithMode("<A HREF=\"a%22b%2x%\" T=c&amp;>t&lt;\nz<A Q='&amp;'>", u"A", ContentToLineEnd),
              "CD() ST(A) AN(HREF) AV(a\"b%2x%)/11 AN(T) AV(c&amp;) SE CD(t<) EN CD(\\nz) "
              "ST(A) AN(Q) AV(&amp;)/7 SE CD() EN CD()");
    EXPECT_EQ(piecesWithMode("<A B='%2'>x", u"A", ContentToLineEnd), "CD() ST(A) AN(B) AV(%2)/7 SE CD(x) EN CD()");
}

// Lengths and flags of the pieces of every token.
std::string pieceShapes(const RecordingReader& reader) {
    std::string out;
    for (const xmltest::Token& t : reader.tokens) {
        if (!out.empty()) out += ' ';
        out += xmltest::kindName(t.kind);
        if (!t.null) out += std::to_string(t.text.size()) + "/" + std::to_string(t.flags);
    }
    return out;
}

std::string shapesOf(const std::string& input) {
    StringSource source(input);
    RecordingReader reader(source);
    EXPECT_TRUE(reader.parse());
    return pieceShapes(reader);
}

TEST(XmlReader, LongTokensArriveInPiecesOf4095Units) {
    EXPECT_EQ(shapesOf(std::string(10000, 'x')), "CD4095/1 CD4095/0 CD1810/2");
    EXPECT_EQ(shapesOf(std::string(4095, 'x')), "CD4095/3");
    EXPECT_EQ(shapesOf(std::string(4096, 'x') + "<a>"), "CD4095/1 CD1/2 ST1/3 SE CD0/3");
    EXPECT_EQ(shapesOf("<" + std::string(5000, 'n') + " v=\"" + std::string(5000, 'v') + "\">"),
              "CD0/3 ST4095/1 ST905/2 AN1/3 AV4095/9 AV905/10 SE CD0/3");
    EXPECT_EQ(shapesOf("<!--" + std::string(8190, 'c') + "-->"), "CD0/3 CM4095/1 CM4095/2 CD0/3");
    // A reference at the boundary: the full buffer goes first, then the entity, then the rest.
    EXPECT_EQ(shapesOf(std::string(4095, 'a') + "&nbsp;b"), "CD4095/1 UE4/3 CD1/2");
    // A carriage return that meets a full buffer still flushes it, then vanishes.
    EXPECT_EQ(shapesOf(std::string(4095, 'a') + "\r<a/>"), "CD4095/1 CD0/2 ST1/3 ET CD0/3");
}

TEST(XmlReader, PiecesJoinToTheWholeText) {
    // Held-back terminator characters across the buffer boundary are appended once, in order.
    std::string comment;
    for (int i = 0; i < 3000; ++i) comment += "ab-c";
    StringSource source("<!--" + comment + "-->" + "<![CDATA[" + comment + "]]]]>");
    RecordingReader reader(source);
    ASSERT_TRUE(reader.parse());
    std::u16string cm, cs;
    for (const xmltest::Token& t : reader.tokens) {
        if (t.kind == CommentText) cm += t.text;
        if (t.kind == CDataText) cs += t.text;
    }
    EXPECT_EQ(cm, utf16(comment));
    EXPECT_EQ(cs, utf16(comment + "]]"));
}

TEST(XmlReader, CountsLinesAndColumns) {
    StringSource source("ab\r\ncd\nxyz<a\n b='1\n2'>");
    RecordingReader reader(source);
    reader.parse();
    EXPECT_EQ(reader.line, 4u);
    EXPECT_EQ(reader.column, 3u);  // "2'>"
    auto error = raised([] {
        StringSource s("\n<a>\n\n<!-x");
        RecordingReader r(s);
        r.parse();
    });
    EXPECT_EQ(error.code, MsgXmlSyntax);
    EXPECT_STREQ(error.message, "XML Syntax error at line 3: expected '-'");
}

TEST(XmlReader, ErrorsAndTheirTexts) {
    struct ErrorCase {
        std::string input;
        u32 code;
        const char* message;
    };
    const ErrorCase cases[] = {
        {"<!-x", MsgXmlSyntax, "XML Syntax error at line 0: expected '-'"},
        {"<!-", MsgXmlSyntax, "XML Syntax error at line 0: expected '-'"},
        {"<![CDAT[x]]>", MsgXmlSyntax, "XML Syntax error at line 0: expected '[CDATA['"},
        {"<?xml version \"1\"?>", MsgXmlSyntax, "XML Syntax error at line 0: expected '='"},
        {"<?xml version='1.0'", MsgXmlSyntax, "XML Syntax error at line 0: expected '?>'"},
        {"<?xml version='1.0'?", MsgXmlSyntax, "XML Syntax error at line 0: expected '?>'"},
        // Closed by '>' alone: the next name found is taken for a pseudo-attribute.
        {"<?xml version='1.0'>\n<a/>", MsgXmlSyntax, "XML Syntax error at line 1: expected '='"},
        {"\xFF\x41", MsgInvalidCharacterSequence, "Invalid autodetect UTF-16-LE character sequence"},
        {"\xFF", MsgInvalidCharacterSequence, "Invalid autodetect UTF-16-LE character sequence"},
        {"\xFE\x41", MsgInvalidCharacterSequence, "Invalid autodetect UTF-16-BE character sequence"},
        {std::string("\0\x41", 2), MsgInvalidCharacterSequence, "Invalid autodetect UTF-16-BE character sequence"},
        {"<a>\xC3\x41</a>", MsgInvalidCharacterSequence, "Invalid UTF-8 character sequence"},
        {"\x80<a/>", MsgInvalidCharacterSequence, "Invalid UTF-8 character sequence"},
        // Overlong forms of '<' and '/', and an encoded surrogate, at the start (the detection
        // decodes the first character itself) and inside the document.
        {"\xC0\xBC" "a/>", MsgInvalidCharacterSequence, "Invalid UTF-8 character sequence"},
        {"\xE0\x80\xBC" "a/>", MsgInvalidCharacterSequence, "Invalid UTF-8 character sequence"},
        {"\xED\xA0\x80<a/>", MsgInvalidCharacterSequence, "Invalid UTF-8 character sequence"},
        {"<a>\xC0\xAF</a>", MsgInvalidCharacterSequence, "Invalid UTF-8 character sequence"},
        {"<a>\xF4\x90\x80\x80</a>", MsgInvalidCharacterSequence, "Invalid UTF-8 character sequence"},
        {"<a>\xE2\x82", MsgUnexpectedEof, "Unexpected EOF"},
        {"\xE2\x82", MsgUnexpectedEof, "Unexpected EOF"},
    };
    for (const ErrorCase& c : cases) {
        auto error = raised([&] {
            StringSource source(c.input);
            RecordingReader reader(source);
            reader.parse();
        });
        EXPECT_EQ(error.code, c.code) << show(utf16(c.input));
        EXPECT_STREQ(error.message, c.message) << show(utf16(c.input));
    }
}

TEST(XmlReader, TokensBeforeAnErrorStayDelivered) {
    StringSource source("<a>ok</a><!-x");
    RecordingReader reader(source);
    EXPECT_EQ(raised([&] { reader.parse(); }).code, MsgXmlSyntax);
    EXPECT_EQ(reader.pieces(), "CD() ST(a) SE CD(ok) EN(a) CD()");
}

TEST(XmlReader, ADerivedReaderMayRecoverFromAMissingCharacter) {
    struct Lenient : RecordingReader {
        using RecordingReader::RecordingReader;
        void onUnexpected(i32 got, i32 expected) override {
            missing.push_back({got, expected});
        }
        std::vector<std::pair<i32, i32>> missing;
    };
    StringSource source("<!-x y --><?xml version'1'?></a x>");
    Lenient reader(source);
    EXPECT_TRUE(reader.parse());
    EXPECT_EQ(reader.missing, (std::vector<std::pair<i32, i32>>{{'x', '-'}, {'\'', '='}, {'x', '>'}}));
    EXPECT_EQ(reader.merged(), "CM( y ) XT(xml) XN(version) XV(1') EN(a) CD(>)");
}

// ---- Encodings ----------------------------------------------------------------------------------------

TEST(XmlReader, FindsUtf16ByItsFirstBytes) {
    const std::u16string document = utf16("<a b='\xC3\xA9'>x\xF0\x9F\x98\x80</a>");
    const std::string expected = "ST(a) AN(b) AV(\xC3\xA9)' SE CD(x\xF0\x9F\x98\x80) EN(a)";
    for (bool bigEndian : {false, true}) {
        for (bool mark : {true, false}) {
            SCOPED_TRACE(std::string(bigEndian ? "BE" : "LE") + (mark ? " with mark" : " without mark"));
            EXPECT_EQ(mergedOf(utf16Bytes(document, bigEndian, mark)), expected);
            // A declaration naming UTF-16 keeps the byte order that the first bytes showed.
            std::u16string declared = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + document;
            EXPECT_EQ(mergedOf(utf16Bytes(declared, bigEndian, mark)),
                      "XT(xml) XN(version) XV(1.0)\" XN(encoding) XV(UTF-16)\" " + expected);
        }
    }
    // Told UTF-16-LE from the start, a document without a mark reads the same.
    EXPECT_EQ(mergedOf(utf16Bytes(document, false, false), EncodingUtf16Le), expected);
}

TEST(XmlReader, DropsAUtf8ByteOrderMarkAndDecodesAFirstNonAsciiCharacter) {
    EXPECT_EQ(piecesOf("\xEF\xBB\xBF<a/>"), "CD() ST(a) ET CD()");
    EXPECT_EQ(piecesOf("\xC3\xA9<a/>"), "CD(\xC3\xA9) ST(a) ET CD()");
    EXPECT_EQ(piecesOf("\xF0\x9F\x98\x80"), "CD(\xF0\x9F\x98\x80)");
    EXPECT_EQ(piecesOf("<\xC3\xA9>"), "CD() ST(\xC3\xA9) SE CD()");
    EXPECT_EQ(piecesOf("\x80<a/>", 1252), "CD(\xE2\x82\xAC) ST(a) ET CD()");
    EXPECT_EQ(piecesOf("\xE9", EncodingLatin1), "CD(\xC3\xA9)");
}

TEST(XmlReader, TheEncodingDeclarationSwitchesTheDecoder) {
    EXPECT_EQ(mergedOf("<?xml version='1.0' encoding='ISO-8859-1'?>\n<a t='\xE9'>\xE9</a>"),
              "XT(xml) XN(version) XV(1.0)' XN(encoding) XV(ISO-8859-1)' CD(\\n) ST(a) AN(t) AV(\xC3\xA9)' SE "
              "CD(\xC3\xA9) EN(a)");
    EXPECT_EQ(mergedOf("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80\x93x\x94</a>"),
              "XT(xml) XN(version) XV(1.0)\" XN(encoding) XV(windows-1252)\" ST(a) SE "
              "CD(\xE2\x82\xAC\xE2\x80\x9Cx\xE2\x80\x9D) EN(a)");
    // A name the registry does not know leaves the decoder as it was.
    EXPECT_EQ(mergedOf("<?xml version='1.0' encoding='x-unknown'?><a>\xC3\xA9</a>"),
              "XT(xml) XN(version) XV(1.0)' XN(encoding) XV(x-unknown)' ST(a) SE CD(\xC3\xA9) EN(a)");
    // Only the first 63 characters name the encoding; a character from U+0080 up spoils it.
    std::string longName = "utf-8" + std::string(100, '-');
    EXPECT_EQ(mergedOf("<?xml encoding='" + longName + "'?><a>\xC3\xA9</a>", EncodingLatin1),
              "XT(xml) XN(encoding) XV(" + longName + ")' ST(a) SE CD(\xC3\xA9) EN(a)");
    EXPECT_EQ(mergedOf("<?xml encoding='utf-8\xE9'?><a>\xC3\xA9</a>", EncodingLatin1),
              "XT(xml) XN(encoding) XV(utf-8\xC3\xA9)' ST(a) SE CD(\xC3\x83\xC2\xA9) EN(a)");
    // "Encoding" is not the pseudo-attribute: the name is compared with its case.
    EXPECT_EQ(mergedOf("<?xml Encoding='utf-8'?><a>\xC3\xA9</a>", EncodingLatin1),
              "XT(xml) XN(Encoding) XV(utf-8)' ST(a) SE CD(\xC3\x83\xC2\xA9) EN(a)");
}

TEST(XmlReader, RefillsFourUnitsUntilAnXmlDeclaration) {
    StringSource plain("<a>text</a>");
    RecordingReader before(plain);
    before.parse();
    EXPECT_EQ(before.text.refillSize, 4u);

    StringSource declared("<?xml version='1.0'?><a>text</a>");
    RecordingReader after(declared);
    after.parse();
    EXPECT_EQ(after.text.refillSize, 128u);
}

// ---- The scanning steps -------------------------------------------------------------------------------

// A reader over `rest`, for calling one step with the current character `first`.
struct StepReader {
    explicit StepReader(const std::string& rest) : source(rest), reader(source) {}
    StringSource source;
    RecordingReader reader;
};

TEST(XmlReaderSteps, ReadUntilFindsTheFirstOccurrence) {
    struct UntilCase {
        std::string input;
        const char16_t* terminator;
        std::string text;
        i32 next;
    };
    const UntilCase cases[] = {
        {"a]]]>z", u"]]>", "a]", 'z'},
        {"ababac!", u"abac", "ab", '!'},
        {"abab abac x", u"abac", "abab ", ' '},
        {"aaab", u"aab", "a", -1},
        {"aXbXXcd", u"XXc", "aXb", 'd'},
        {"xx-", u"--", "xx-", -1},
        {"--", u"--", "", -1},
        {"a%b%>c", u"%>", "a%b", 'c'},
        {"q", u"q", "", -1},
        {"xyz", u"", "", 'x'},
    };
    for (const UntilCase& c : cases) {
        StepReader step(c.input.substr(1));
        EXPECT_EQ(step.reader.readUntil(c.input[0], c.terminator, CDataText), c.next) << c.input;
        EXPECT_EQ(step.reader.pieces(), "CS(" + c.text + ")") << c.input;
    }
}

TEST(XmlReaderSteps, NamesValuesAndText) {
    StepReader name("  9abc-d e");
    EXPECT_EQ(name.reader.readName(' ', AttrName), ' ');
    EXPECT_TRUE(name.reader.tokens.empty());  // collected, not delivered
    EXPECT_EQ(std::u16string(name.reader.token), u"abc-d");
    EXPECT_EQ(name.reader.readNameToken(name.reader.skipWhitespace(' '), AttrName), -1);
    EXPECT_EQ(name.reader.pieces(), "AN(abc-de)");

    StepReader value("1.0?>");
    EXPECT_EQ(value.reader.readValue('v', XmlDeclValue), '?');
    StepReader attribute("1.0?>");
    EXPECT_EQ(attribute.reader.readValue('v', AttrValue), '>');
    EXPECT_EQ(value.reader.pieces() + " " + attribute.reader.pieces(), "XV(v1.0) AV(v1.0?)");

    StepReader text("a&amp;b;c");
    EXPECT_EQ(text.reader.readTextUntil('x', ';', CharData), ';');
    EXPECT_EQ(text.reader.pieces(), "CD(xa&b)");

    StepReader reference("#x263A;rest");
    EXPECT_EQ(reference.reader.readReference('&', AttrValue), 'r');
    EXPECT_EQ(reference.reader.tokenLength, 1u);
    EXPECT_EQ(reference.reader.token[0], 0x263A);

    StepReader literal("CDATA[x");
    EXPECT_EQ(literal.reader.expectLiteral('[', u"[CDATA["), 'x');
    StepReader wrong("CDAT");
    EXPECT_EQ(raised([&] { wrong.reader.expectLiteral('[', u"[CDATA["); }).code, MsgXmlSyntax);

    StepReader skip("  \t\r\n x");
    EXPECT_EQ(skip.reader.skipWhitespace(' '), 'x');
    StepReader expect("ab>cd");
    EXPECT_EQ(expect.reader.expectChar('>', '>'), 'a');
    EXPECT_EQ(expect.reader.expectChar('x', '>'), 'c');  // skipped "b>"
    EXPECT_EQ(raised([&] { expect.reader.expectChar('x', '='); }).code, MsgXmlSyntax);
}

TEST(XmlReaderSteps, ParseFromStartsAtAGivenCharacter) {
    StepReader step("a>b</a>");
    EXPECT_EQ(step.reader.parseFrom('<'), -1);
    EXPECT_EQ(step.reader.pieces(), "CD() ST(a) SE CD(b) EN(a) CD()");
}

}  // namespace
}  // namespace quorin
