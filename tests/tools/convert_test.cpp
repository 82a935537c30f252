// quorin-tool convert: the library's codecs against iconv, a byte-identical round trip through
// files, character references read back by the xml command, and failures that leave an existing
// OUT untouched.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>


#include "tests/http/nginx_fixture.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

// What iconv makes of `bytes`.
std::string iconv(const TemporaryDirectory& work, const std::string& bytes, const std::string& from,
                  const std::string& to) {
    // Fixed names in the work directory are enough, since each call rewrites them. A failing iconv
    // is recorded with EXPECT, because ASSERT cannot be used in a function that returns a value.
    std::string in = work.writeFile("iconv.in", bytes);
    // The converted bytes go to a file, which keeps them apart from any message that the shell run
    // collects. The relative names work because the command runs in the work directory.
    ToolResult result = runShell("iconv -f " + from + " -t " + to + " iconv.in > iconv.out", work.path());
    EXPECT_EQ(result.status, 0) << result.out;
    return fileContent(work.path() + "/iconv.out");
}

TEST(ConvertTool, AgreesWithIconvFromStandardInputToStandardOutput) {
    // The characters take 1, 2, 3, 3 and 4 bytes in UTF-8. The last one, U+1F600, lies beyond 16
    // bits and needs the surrogate pair D83D DE00 in UTF-16.
    const std::string mixed = "A \xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80\r\n";
    struct Case {
        // The first two names are spelled for the tool and the next two for iconv. Mixed case in
        // the tool's column shows that it accepts either.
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
        // Without file words the tool reads standard input and writes standard output, so the
        // result can be compared directly.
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
    // The text above starts as 15 bytes and doubles until it passes 20000, which gives 30720. Each
    // copy brings its own byte-order mark, so marks in the middle of the text must survive too.
    TemporaryDirectory work("quorin-tool-convert-trip");
    std::string in = work.writeFile("in.txt", original);
    std::string wide = work.path() + "/wide.txt";
    // This OUT exists with shorter contents while wide.txt does not, so the two runs cover both
    // replacing and creating.
    std::string back = work.writeFile("back.txt", "older contents");
    ToolResult there = runTool({"convert", "--from", "utf-8", "--to", "utf-16le", in, wide});
    ASSERT_EQ(there.status, 0) << there.err;
    // The middle step is checked against iconv as well. Otherwise two mistakes that cancel each
    // other out would still give back the original.
    EXPECT_EQ(fileContent(wide), iconv(work, original, "UTF-8", "UTF-16LE"));
    ToolResult again = runTool({"convert", "--from", "utf-16le", "--to", "utf-8", wide, back});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(fileContent(back), original);
    EXPECT_FALSE(fileExists(back + "~"));
}

TEST(ConvertTool, CharacterReferencesReadBackByTheXmlCommand) {
    TemporaryDirectory work("quorin-tool-convert-refs");
    // The characters outside ASCII stand in an attribute value and in text, the two places where a
    // reference has to be read back.
    std::string in = work.writeFile("in.xml", "<t a=\"\xC3\xA9\">Caf\xC3\xA9 \xF0\x9F\x98\x80</t>");
    std::string ascii = work.path() + "/ascii.xml";
    ToolResult converted = runTool({"convert", "--from", "utf-8", "--to", "us-ascii", "--char-refs", in, ascii});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // There is one reference per character, also for U+1F600, which is not split into its
    // surrogates. The markup characters stay untouched, so the result is still the same document.
    EXPECT_EQ(fileContent(ascii), "<t a=\"&#xE9;\">Caf&#xE9; &#x1F600;</t>");
    ToolResult tokens = runTool({"xml", ascii});
    ASSERT_EQ(tokens.status, 0) << tokens.err;
    ToolResult direct = runTool({"xml", in});
    // The same tokens from both files mean that the references changed the spelling and not the
    // content.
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
    // Each input follows 70000 x's on the same line, so the é after "Caf" is in column 70004. In
    // the UTF-16 rows the x's pair up into 35000 units, which keeps the surrogates aligned; an odd
    // count would break that. These rows give their length because zero bytes would end the
    // string, and the literal is split since "b" would be read as another hex digit.
    const std::vector<Case> cases = {
        {"invalid UTF-8", "good \xC3\xA9 then \xFF bad", "utf-8", "utf-16le",
         "error 0xE1000002: Invalid UTF-8 character sequence"},
        {"UTF-8 cut inside a character", "cut \xC3", "utf-8", "utf-16le", "error 0xE1000001: Unexpected EOF"},
        {"a character the target lacks", "Caf\xC3\xA9", "utf-8", "us-ascii",
         "U+00E9 at line 1, column 70004 cannot be written in US-ASCII (--char-refs"},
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
        // The old contents are written again for each row, so damage done in one round cannot show
        // up as a failure in the next.
        work.writeFile("out.txt", "the old contents");
        ToolResult result = runTool({"convert", "--from", c.from, "--to", c.to, in, out});
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_TRUE(contains(result.err, c.err)) << c.what << "\n" << result.err;
        EXPECT_EQ(fileContent(out), "the old contents") << c.what;
        // A leftover under the OUT~ name would count as a failure too, since no such file existed
        // before the run.
        EXPECT_FALSE(fileExists(out + "~")) << c.what;
    }
}

// OUT is replaced through a temporary file of the tool's own: the user's other files, a backup
// named OUT~ among them, stay as they are whether the conversion succeeds or fails, and OUT keeps
// its permission bits.
TEST(ConvertTool, TouchesNoFileButOut) {
    TemporaryDirectory work("quorin-tool-convert-own");
    std::string good = work.writeFile("good.txt", "caf\xC3\xA9");
    std::string bad = work.writeFile("bad.txt", "caf\xFF");
    std::string out = work.writeFile("out.txt", "old");
    work.writeFile("out.txt~", "the user's backup");
    // With a usual umask a new file would get 0644, so 0600 shows whether the mode was really
    // carried over to the replacement.
    ASSERT_EQ(::chmod(out.c_str(), 0600), 0);
    // The snapshot maps names to contents, so comparing it finds added, lost and changed files in
    // one step, the backup included.
    std::map<std::string, std::string> before = listing(work.path());

    ToolResult failed = runTool({"convert", "--from", "utf-8", "--to", "utf-16le", bad, out});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(listing(work.path()), before);

    ToolResult done = runTool({"convert", "--from", "utf-8", "--to", "iso-8859-1", good, out});
    ASSERT_EQ(done.status, 0) << done.err;
    // Only the entry for out.txt is changed. The é shrinks from two bytes in UTF-8 to the single
    // byte E9, and any other difference fails the comparison.
    std::map<std::string, std::string> after = before;
    after["out.txt"] = "caf\xE9";
    EXPECT_EQ(listing(work.path()), after);
    struct stat info;
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    // The mask strips the file type from st_mode and leaves the permission, set-id and sticky
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The names iconv users type select the code page that holds the same characters: the tool writes
// the bytes iconv writes under that name and reads them back.
TEST(ConvertTool, IconvNamesSelectTheirCodePages) {
    // The samples mix multi-byte characters with the plain " ok", so a decoder also has to find
    // its way back to single bytes.
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 ok";
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87 ok";
    const std::string traditional = "\xE4\xB8\xAD\xE6\x96\x87\xE7\xB9\x81\xE9\xAB\x94 ok";
    const std::string korean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 ok";
    const std::string latin = "caf\xC3\xA9 \xC3\xBF";
    // Each name is paired with a text that its code page can hold. cp1252 gets a euro sign in
    // front, a character that Latin-1 lacks, so the two cannot be confused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"latin1", latin},         {"LATIN1", latin},       {"ISO_8859-1", latin},  {"l1", latin},
        {"shift_jis", japanese},   {"SJIS", japanese},      {"sjis", japanese},     {"windows-31j", japanese},
        {"gb2312", chinese},       {"GBK", chinese},        {"euc-cn", chinese},    {"big5", traditional},
        {"BIG-5", traditional},    {"euc-kr", korean},      {"EUC-KR", korean},     {"cp1252", "\xE2\x82\xAC " + latin},
        {"ibm850", "caf\xC3\xA9"}, {"850", "caf\xC3\xA9"}, {"CP866", "\xD0\x96"}, {"UTF-8//", latin},
        {"ascii", "plain"},
    };
    TemporaryDirectory work("quorin-tool-convert-names");
    for (const auto& c : cases) {
        const std::string& name = c.first;
        std::string theirs = iconv(work, c.second, "UTF-8", name);
        // An iconv that does not know the name writes nothing, and a comparison with empty output
        // would say nothing about the code page.
        ASSERT_FALSE(theirs.empty()) << name;
        ToolRun encode;
        encode.words = {"convert", "--from", "utf-8", "--to", name};
        encode.input = c.second;
        ToolResult encoded = runTool(encode);
        EXPECT_EQ(encoded.status, 0) << name << "\n" << encoded.err;
        EXPECT_EQ(encoded.out, theirs) << name;
        ToolRun decode;
        decode.words = {"convert", "--from", name, "--to", "utf-8"};
        // Decoding starts from iconv's bytes, not from the tool's own, so an encoder and decoder
        // that share a mistake do not pass.
        decode.input = theirs;
        EXPECT_EQ(runTool(decode).out, c.second) << name;
    }
}

// Every name --list prints is one convert takes, in both directions.
TEST(ConvertTool, ListsTheNamesItTakes) {
    ToolResult list = runTool({"convert", "--list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out.rfind("utf-8\n", 0), 0u) << list.out;
    // The spaces around a name make sure that it stands alone in the list. The last entry begins
    // with a newline, so cp1252 must open its line.
    for (const char* name : {" latin1 ", " shift_jis ", " sjis ", " gb2312 ", " gbk ", " big5 ",
                             " euc-kr ", "\ncp1252  windows-1252"}) {
        EXPECT_TRUE(contains(list.out, name)) << name << "\n" << list.out;
    }
    std::vector<std::string> names;
    std::string word;
    // A name ends at a space or newline. Runs of spaces add no empty names, so "cp1252
    // windows-1252\n" yields exactly two.
    for (char c : list.out) {
        if (c == ' ' || c == '\n') {
            if (!word.empty()) names.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // Without this the loop below would pass without testing anything if the list came out empty
    // or nearly so.
    ASSERT_GT(names.size(), 40u);
    for (const std::string& name : names) {
        // The spelling alone decides whether two bytes per character are expected, so a name added
        // to the list has to fit this rule.
        bool wide = contains(name, "16") || contains(name, "ucs") || contains(name, "unicode");
        ToolRun there;
        there.words = {"convert", "--from", "utf-8", "--to", name};
        // Plain ASCII lets one text serve for every listed name. Its 7 characters make 7 bytes, or
        // 14 in a 16-bit encoding, which leaves no room for an added byte-order mark.
        there.input = "Abc 123";
        ToolResult encoded = runTool(there);
        EXPECT_EQ(encoded.status, 0) << name << "\n" << encoded.err;
        EXPECT_EQ(encoded.out.size(), wide ? 14u : 7u) << name;
        ToolRun back;
        back.words = {"convert", "--from", name, "--to", "utf-8"};
        back.input = encoded.out;
        EXPECT_EQ(runTool(back).out, "Abc 123") << name;
    }
    // --list stands alone; together with a conversion option it is a wrong command line.
    EXPECT_EQ(runTool({"convert", "--list", "--from", "utf-8"}).status, 2);
}

// Where the input cannot be decoded the message gives the byte offset iconv gives.
TEST(ConvertTool, AnInvalidInputNamesItsByteOffsetAsIconvDoes) {
    const std::string far(70000, 'x');
    struct Case {
        const char* from;
        std::string input;
        std::string place;  // ours after "standard input: "
    };
    const std::vector<Case> cases = {
        {"utf-8", "abc\xFF\xFE", "invalid UTF-8 at byte offset 3 (line 1, column 4): 0xFF 0xFE"},
        {"utf-8", "\xC3\xA9\n\xC3(", "invalid UTF-8 at byte offset 3 (line 2, column 1): 0xC3 0x28"},
        {"utf-8", "x\xE2\x82y", "invalid UTF-8 at byte offset 1 (line 1, column 2): 0xE2 0x82 0x79"},
        {"utf-8", far + "\n\xFF", "invalid UTF-8 at byte offset 70001 (line 2, column 1): 0xFF"},
        {"utf-8", "cut \xE2\x82", "the input ends inside a UTF-8 character at byte offset 4 (line 1, column 5): 0xE2 0x82"},
        {"sjis", "ab\x81", "the input ends inside a CP-932 character at byte offset 2 (line 1, column 3): 0x81"},
    };
    TemporaryDirectory work("quorin-tool-convert-offsets");
    for (const Case& c : cases) {
        ToolRun run;
        run.words = {"convert", "--from", c.from, "--to", "utf-16le"};
        run.input = c.input;
        ToolResult ours = runTool(run);
        EXPECT_EQ(ours.status, 1) << c.place;
        EXPECT_TRUE(contains(ours.err, "quorin-tool convert: standard input: " + c.place + "\n")) << ours.err;
        work.writeFile("in", c.input);
        // The redirection discards the converted bytes and leaves iconv's message on standard
        // error, which the checks below find in the collected output.
        ToolResult theirs = runShell(std::string("{ iconv -f ") + c.from + " -t UTF-16LE in >/dev/null; }", work.path());
        EXPECT_NE(theirs.status, 0);
        // For input that ends too early only the kind of the message is compared; the offset is
        // checked for invalid bytes alone.
        if (contains(c.place, "ends inside")) {
            EXPECT_TRUE(contains(theirs.out, "incomplete character")) << theirs.out;
        } else {
            std::string offset = c.place.substr(c.place.find("offset ") + 7);
            offset = offset.substr(0, offset.find(' '));
            EXPECT_TRUE(contains(theirs.out, "illegal input sequence at position " + offset + "\n")) << theirs.out;
        }
    }
}

TEST(ConvertTool, WrongCommandLinesAndAMissingInput) {
    struct Case {
        std::vector<std::string> words;
        int status;
        const char* err;
    };
    // In the first row the command line is right and the file is missing, hence status 1. The
    // others are refused for their words with 2. "--from" at the very end has nothing left to take
    // as its value.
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
        // Nothing may reach standard output on a failure, where a pipe would take it for converted
        // text.
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
