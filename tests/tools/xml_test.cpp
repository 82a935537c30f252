// quorin-tool xml: one line per delivered piece, text escaped so that it stays on its line, pieces
// of a long token marked, and the failures.
#include <gtest/gtest.h>

#include "tests/http/nginx_fixture.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

TEST(XmlTool, PrintsOneLineAPiece) {
    struct Case {
        const char* what;
        std::string document;
        std::vector<std::string> options;
        std::string out;
    };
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
    TemporaryDirectory work("quorin-tool-xml-long");
    ToolResult result = runTool({"xml", work.writeFile("long.xml", std::string(4094, 'a') + smiley + "b")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "CharData \"" + std::string(4094, 'a') + "\" [more]\nCharData \"" + smiley + "b\"\n");
}

TEST(XmlTool, FailuresAndWrongCommandLines) {
    TemporaryDirectory work("quorin-tool-xml-errors");
    std::string good = work.writeFile("good.xml", "<a/>");
    struct Case {
        std::vector<std::string> words;
        int status;
        const char* err;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"xml", work.path() + "/missing.xml"}, 1, "error 0xE1010002: Cannot open file", ""},
        {{"xml", work.writeFile("comment.xml", "<x>t</x><!-x>")}, 1,
         "error 0xE1050001: XML Syntax error at line 0: expected '-'",
         "CharData \"\"\nStartTagName \"x\"\nStartTagEnd\nCharData \"t\"\nEndTagName \"x\"\nCharData \"\"\n"},
        {{"xml", work.writeFile("latin.xml", "<a>x</a>" + std::string(20, ' ') + "\xFF")}, 1,
         "error 0xE1000002: Invalid UTF-8 character sequence",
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
