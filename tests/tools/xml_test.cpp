// quorin-tool xml: one line per delivered piece, text escaped so that it stays on its line, pieces
// of a long token marked, and the failures.
#include <gtest/gtest.h>

#include "tests/http/nginx_fixture.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

// Each case overwrites doc.xml, runs the tool on it and compares the whole output, so a missing or
// an extra line fails. Character data is expected before and after every markup even when it is
// empty: "<!DOCTYPE x><br/>" gives three CharData "" lines.
TEST(XmlTool, PrintsOneLineAPiece) {
    struct Case {
        const char* what;
        std::string document;
        std::vector<std::string> options;
        std::string out;
    };
    // An attribute without a value gives a bare AttrValue, an unquoted value has no mark, and
    // quoted ones name their quote. In the expected texts "\\n" is a backslash and an n as the
    // tool prints them, while "\n" ends a line; the input's "\r\n" comes out as one line break.
    // Output is UTF-8 whatever the input's encoding: the byte E9 read as iso-8859-1 is printed as
    // C3 A9.
    const std::vector<Case> cases = {
        {"empty input", "", {}, "CharData \"\"\n"},
        {"declaration, attributes of every kind, references",
         "<?xml version='1.0'?><a b c='1' d=\"2\" e=3>x&lt;y</a>",
         {},
         "CharData \"\"\nXmlDeclTarget \"xml\"\nXmlDeclName \"version\"\nXmlDeclValue \"1.0\" [single]\n"
         "CharData \"\"\nStartTagName \"a\"\nAttrName \"b\"\nAttrValue\nAttrName \"c\"\nAttrValue \"1\" [single]\n"
         "AttrName \"d\"\nAttrValue \"2\" [double]\nAttrName \"e\"\nAttrValue \"3\"\nStartTagEnd\n"
         "CharData \"x<y\"\nEndTagName \"a\"\nCharData \"\"\n"},
        {"line breaks, tabs, quotes and backslashes stay on the line",
         "<p t=\"a\tb\">1\r\n2 \"q\" \\</p><!--c\nd--><![CDATA[<&>]]>",
         {},
         "CharData \"\"\nStartTagName \"p\"\nAttrName \"t\"\nAttrValue \"a\\tb\" [double]\nStartTagEnd\n"
         "CharData \"1\\n2 \\\"q\\\" \\\\\"\nEndTagName \"p\"\nCharData \"\"\nCommentText \"c\\nd\"\n"
         "CharData \"\"\nCDataText \"<&>\"\nCharData \"\"\n"},
        {"an unknown entity splits its token", "a&nbsp;b",
         {},
         "CharData \"a\" [more]\nUnknownEntity \"nbsp\"\nCharData \"b\"\n"},
        {"empty element, declaration", "<!DOCTYPE x><br/>",
         {},
         "CharData \"\"\nDeclKeyword \"DOCTYPE\"\nDeclBody \" x\"\nCharData \"\"\nStartTagName \"br\"\n"
         "EmptyTagEnd\nCharData \"\"\n"},
        {"the encoding of a file without declaration", "<t>Caf\xE9</t>", {"--encoding", "iso-8859-1"},
         "CharData \"\"\nStartTagName \"t\"\nStartTagEnd\nCharData \"Caf\xC3\xA9\"\nEndTagName \"t\"\n"
         "CharData \"\"\n"},
        {"the declaration wins over --encoding",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<t>Caf\xC3\xA9</t>", {"--encoding", "iso-8859-1"},
         "CharData \"\"\nXmlDeclTarget \"xml\"\nXmlDeclName \"version\"\nXmlDeclValue \"1.0\" [double]\n"
         "XmlDeclName \"encoding\"\nXmlDeclValue \"UTF-8\" [double]\nCharData \"\\n\"\nStartTagName \"t\"\n"
         "StartTagEnd\nCharData \"Caf\xC3\xA9\"\nEndTagName \"t\"\nCharData \"\"\n"},
    };
    TemporaryDirectory work("quorin-tool-xml");
    for (const Case& c : cases) {
        std::vector<std::string> words = {"xml", work.writeFile("doc.xml", c.document)};
        words.insert(words.end(), c.options.begin(), c.options.end());
        ToolResult result = runTool(words);
        EXPECT_EQ(result.status, 0) << c.what << "\n" << result.err;
        EXPECT_EQ(result.out, c.out) << c.what;
    }
}

TEST(XmlTool, ALongTokenComesInMarkedPiecesAndKeepsASplitSurrogatePair) {
    // The reader's buffer holds 4095 units: the pair U+1F600 at units 4095 and 4096 is cut apart.
    const std::string smiley = "\xF0\x9F\x98\x80";
    // The count matters: with 4093 letters the pair would fill units 4094 and 4095 and stay whole
    // in the buffer.
    TemporaryDirectory work("quorin-tool-xml-long");
    ToolResult result = runTool({"xml", work.writeFile("long.xml", std::string(4094, 'a') + smiley + "b")});
    ASSERT_EQ(result.status, 0) << result.err;
    // The half pair at the end of the first buffer is held back, not printed: the first line has
    // the letters alone, and the second starts with the complete character.
    EXPECT_EQ(result.out, "CharData \"" + std::string(4094, 'a') + "\" [more]\nCharData \"" + smiley + "b\"\n");
}

// Errors name their place as editors count it: lines from 1, and for a character that cannot be
// decoded its byte offset (from 0, as iconv counts), also after a declaration replaced the decoder.
// Standard input ("-") is read like a file.
TEST(XmlTool, ErrorsNameTheirLineAndByteOffset) {
    const std::string declared = "<?xml version='1.0' encoding='utf-8'?>\n<a>";
    struct Case {
        const char* what;
        // A std::string, since the UTF-16 case contains zero bytes; its length, 11, is given for
        // the same reason.
        std::string document;
        std::vector<std::string> options;
        std::string err;
    };
    // Offsets count bytes and columns count characters: in "<a>\n\xC3\xA9\xFF" the bad byte is at
    // offset 4 + 2 = 6, but in column 2. The UTF-16 case has 2 bytes of byte order mark and four
    // characters of 2 bytes before its lone byte at offset 10. 0xFF is a valid iso-8859-1
    // character, so the error after the declaration shows that UTF-8 has replaced the --encoding
    // decoder. In the last case 4 + 300 + 1 + 3 + 2 + 1 bytes come first, hence 311.
    const std::vector<Case> cases = {
        {"a syntax error on the third line", "<a>\n<b/>\n<![CDAT", {}, "XML Syntax error at line 3: expected '[CDATA['"},
        {"a syntax error on the first line", "<!-x", {}, "XML Syntax error at line 1: expected '-'"},
        {"a bad byte after a two-byte character", "<a>\n\xC3\xA9\xFF</a>", {},
         "invalid UTF-8 at byte offset 6 (line 2, column 2): 0xFF"},
        {"a broken sequence", "<a>\xE2\x82x</a>", {}, "invalid UTF-8 at byte offset 3 (line 1, column 4): 0xE2 0x82"},
        {"a character cut off by the end", "<a>\xE2\x82", {},
         "the input ends inside a UTF-8 character at byte offset 3 (line 1, column 4): 0xE2 0x82"},
        {"UTF-16 with an odd byte at the end", std::string("\xFF\xFE<\0a\0>\0\n\0x", 11), {},
         "the input ends inside a UTF-16-LE character at byte offset 10 (line 2, column 1): 0x78"},
        {"after the declaration chose UTF-8", declared + "\xFF", {"--encoding", "iso-8859-1"},
         "invalid UTF-8 at byte offset " + std::to_string(declared.size()) + " (line 2, column 4): 0xFF"},
        // Far enough in for the reader to have read bytes ahead of the one it rejects.
        {"a bad byte behind bytes read ahead", "<a>\n" + std::string(300, 'y') + "\n<b>\xC3\xA9\n\xFF</b>", {},
         "invalid UTF-8 at byte offset 311 (line 4, column 1): 0xFF"},
    };
    for (const Case& c : cases) {
        ToolRun run;
        run.words = {"xml", "-"};
        run.words.insert(run.words.end(), c.options.begin(), c.options.end());
        run.input = c.document;
        ToolResult result = runTool(run);
        EXPECT_EQ(result.status, 1) << c.what;
        // The bytes shown after the place are those the reader had read; more may follow.
        EXPECT_TRUE(contains(result.err, c.err)) << c.what << "\n" << result.err;
    }
}

// Status 1 stands for an input that cannot be opened, decoded or parsed, 2 for a wrong command
// line. The wrong command lines print nothing to standard output, even when they name a good file.
TEST(XmlTool, FailuresAndWrongCommandLines) {
    TemporaryDirectory work("quorin-tool-xml-errors");
    std::string good = work.writeFile("good.xml", "<a/>");
    struct Case {
        std::vector<std::string> words;
        int status;
        // Only a part of standard error, whereas out below must match standard output completely.
        std::string err;
        std::string out;
    };
    // The files are written while this table is built, so they exist before the first run. Pieces
    // delivered before an error stay printed. In latin.xml 8 + 20 bytes precede the bad one, hence
    // offset 28 and column 29; the spaces were still part of an unfinished piece and are not
    // printed.
    const std::vector<Case> cases = {
        {{"xml", work.path() + "/missing.xml"}, 1, "error 0xE1010002: Cannot open file", ""},
        {{"xml", work.writeFile("comment.xml", "<x>t</x><!-x>")}, 1,
         "error 0xE1050001: XML Syntax error at line 1: expected '-'",
         "CharData \"\"\nStartTagName \"x\"\nStartTagEnd\nCharData \"t\"\nEndTagName \"x\"\nCharData \"\"\n"},
        {{"xml", work.writeFile("latin.xml", "<a>x</a>" + std::string(20, ' ') + "\xFF")}, 1,
         "error 0xE1000002: Invalid UTF-8 character sequence\n"
         "quorin-tool xml: " + work.path() + "/latin.xml: invalid UTF-8 at byte offset 28 (line 1, column 29): 0xFF\n",
         "CharData \"\"\nStartTagName \"a\"\nStartTagEnd\nCharData \"x\"\nEndTagName \"a\"\n"},
        {{"xml"}, 2, "a FILE is needed", ""},
        {{"xml", good, good}, 2, "only one FILE", ""},
        {{"xml", good, "--encoding", "martian"}, 2, "unknown encoding 'martian'", ""},
        {{"xml", good, "--pretty"}, 2, "unknown option --pretty", ""},
    };
    for (const Case& c : cases) {
        ToolResult result = runTool(c.words);
        EXPECT_EQ(result.status, c.status) << c.err << "\n" << result.err;
        EXPECT_TRUE(contains(result.err, c.err)) << result.err;
        EXPECT_EQ(result.out, c.out) << c.err;
    }
}

}  // namespace
