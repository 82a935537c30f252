// quorin-tool convert: the library's codecs against iconv, a byte-identical round trip through
// files, character references read back by the xml command, and failures that leave an existing
// OUT untouched.
#include <gtest/gtest.h>


#include "tests/http/nginx_fixture.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

// What iconv makes of `bytes`.
std::string iconv(const TemporaryDirectory& work, const std::string& bytes, const std::string& from,
                  const std::string& to) {
    std::string in = work.writeFile("iconv.in", bytes);
    ToolResult result = runShell("iconv -f " + from + " -t " + to + " iconv.in > iconv.out", work.path());
    EXPECT_EQ(result.status, 0) << result.out;
    return fileContent(work.path() + "/iconv.out");
}

TEST(ConvertTool, AgreesWithIconvFromStandardInputToStandardOutput) {
    const std::string mixed = "A \xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80\r\n";
    struct Case {
        const char* from;
        const char* to;
        const char* iconvFrom;
        const char* iconvTo;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"utf-8", "utf-16le", "UTF-8", "UTF-16LE", mixed},
        {"UTF-8", "UTF-16BE", "UTF-8", "UTF-16BE", mixed},
        {"utf-8", "iso-8859-1", "UTF-8", "ISO-8859-1", "Caf\xC3\xA9 \xC3\xBF"},
        {"windows-1252", "utf-8", "WINDOWS-1252", "UTF-8", "\x80 \xE9 \x93q\x94"},
        {"cp932", "utf-8", "CP932", "UTF-8", "\x93\xFA\x96\x7B\x8C\xEA abc"},
        {"utf-8", "us-ascii", "UTF-8", "US-ASCII", "plain <ascii> & more\n"},
    };
    TemporaryDirectory work("quorin-tool-convert");
    for (const Case& c : cases) {
        ToolRun run;
        run.words = {"convert", "--from", c.from, "--to", c.to};
        run.input = c.input;
        ToolResult result = runTool(run);
        EXPECT_EQ(result.status, 0) << c.from << " to " << c.to << "\n" << result.err;
        EXPECT_EQ(result.out, iconv(work, c.input, c.iconvFrom, c.iconvTo)) << c.from << " to " << c.to;
    }
}

TEST(ConvertTool, RoundTripsThroughUtf16ByteForByteAndReplacesOut) {
    // A byte-order mark, every UTF-8 length, CR LF, and more than one read's worth of text.
    std::string original = "\xEF\xBB\xBF" "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n";
    while (original.size() < 20000) original += original;
    TemporaryDirectory work("quorin-tool-convert-trip");
    std::string in = work.writeFile("in.txt", original);
    std::string wide = work.path() + "/wide.txt";
    std::string back = work.writeFile("back.txt", "older contents");
    ToolResult there = runTool({"convert", "--from", "utf-8", "--to", "utf-16le", in, wide});
    ASSERT_EQ(there.status, 0) << there.err;
    EXPECT_EQ(fileContent(wide), iconv(work, original, "UTF-8", "UTF-16LE"));
    ToolResult again = runTool({"convert", "--from", "utf-16le", "--to", "utf-8", wide, back});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(fileContent(back), original);
    EXPECT_FALSE(fileExists(back + "~"));
}

TEST(ConvertTool, CharacterReferencesReadBackByTheXmlCommand) {
    TemporaryDirectory work("quorin-tool-convert-refs");
    std::string in = work.writeFile("in.xml", "<t a=\"\xC3\xA9\">Caf\xC3\xA9 \xF0\x9F\x98\x80</t>");
    std::string ascii = work.path() + "/ascii.xml";
    ToolResult converted = runTool({"convert", "--from", "utf-8", "--to", "us-ascii", "--char-refs", in, ascii});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(fileContent(ascii), "<t a=\"&#xE9;\">Caf&#xE9; &#x1F600;</t>");
    ToolResult tokens = runTool({"xml", ascii});
    ASSERT_EQ(tokens.status, 0) << tokens.err;
    ToolResult direct = runTool({"xml", in});
    EXPECT_EQ(tokens.out, direct.out);
    EXPECT_TRUE(contains(tokens.out, "CharData \"Caf\xC3\xA9 \xF0\x9F\x98\x80\"\n")) << tokens.out;
}

TEST(ConvertTool, AFailedConversionLeavesAnExistingOutAlone) {
    struct Case {
        const char* what;
        std::string input;
        const char* from;
        const char* to;
        const char* err;
    };
    const std::vector<Case> cases = {
        {"invalid UTF-8", "good \xC3\xA9 then \xFF bad", "utf-8", "utf-16le",
         "error 0xE1000002: Invalid UTF-8 character sequence"},
        {"UTF-8 cut inside a character", "cut \xC3", "utf-8", "utf-16le", "error 0xE1000001: Unexpected EOF"},
        {"a character the target lacks", "Caf\xC3\xA9", "utf-8", "us-ascii",
         "U+00E9 cannot be written in US-ASCII (--char-refs"},
        {"a high surrogate before another character", std::string("a\0\x3D\xD8" "b\0", 6), "utf-16le", "utf-8",
         "a high surrogate without its low one cannot be written in UTF-8"},
        {"a high surrogate at the end", std::string("a\0\x3D\xD8", 4), "utf-16le", "utf-8",
         "error 0xE1000002: Invalid UTF-8 character sequence"},
    };
    TemporaryDirectory work("quorin-tool-convert-fail");
    std::string out = work.path() + "/out.txt";
    for (const Case& c : cases) {
        // More text before the fault than the output buffer holds, so that the replacement is
        // partly written when the conversion fails.
        std::string in = work.writeFile("in.txt", std::string(70000, 'x') + c.input);
        work.writeFile("out.txt", "the old contents");
        ToolResult result = runTool({"convert", "--from", c.from, "--to", c.to, in, out});
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_TRUE(contains(result.err, c.err)) << c.what << "\n" << result.err;
        EXPECT_EQ(fileContent(out), "the old contents") << c.what;
        EXPECT_FALSE(fileExists(out + "~")) << c.what;
    }
}

TEST(ConvertTool, WrongCommandLinesAndAMissingInput) {
    struct Case {
        std::vector<std::string> words;
        int status;
        const char* err;
    };
    const std::vector<Case> cases = {
        {{"convert", "--from", "utf-8", "--to", "utf-8", "/nonexistent/in.txt"}, 1, "error 0xE1010002: Cannot open file"},
        {{"convert", "--from", "ebcdic-37", "--to", "utf-8"}, 2, "unknown encoding 'ebcdic-37'"},
        {{"convert", "--from", "utf-8", "--to", "utf-9"}, 2, "unknown encoding 'utf-9'"},
        {{"convert", "--from", "utf-8"}, 2, "--from and --to are needed"},
        {{"convert", "--from", "utf-8", "--to", "utf-8", "a", "b", "c"}, 2, "at most IN and OUT"},
        {{"convert", "--to", "utf-8", "--from"}, 2, "--from needs a value"},
        {{"convert", "--from", "utf-8", "--to", "utf-8", "--refs"}, 2, "unknown option --refs"},
    };
    for (const Case& c : cases) {
        ToolResult result = runTool(c.words);
        EXPECT_EQ(result.status, c.status) << c.err << "\n" << result.err;
        EXPECT_TRUE(contains(result.err, c.err)) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
