// quorin-tool md5 does what md5sum does: the same digests and names (so md5sum -c accepts them),
// standard input for no FILE or "-", and -c with md5sum's results, warnings and exit status; a
// file that cannot be read fails the run but not the other files.
#include <gtest/gtest.h>

#include "tests/http/nginx_fixture.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

// Runs the tool's md5 command and the installed md5sum over the same files in a temporary
// directory and compares streams and exit status, so most expectations are whatever md5sum says
// there and not fixed text. md5In makes one run with that directory as the working directory,
// which keeps the names in lists and results relative on both sides. The reference streams come
// from separate md5sum runs, and md5sum's errors pass through asTool before they are compared.
// Literal digests stand only where the content is a short known string.
ToolResult md5In(const TemporaryDirectory& work, std::vector<std::string> words, const std::string& input = "") {
    ToolRun run;
    run.words = {"md5"};
    run.words.insert(run.words.end(), words.begin(), words.end());
    run.directory = work.path();
    run.input = input;
    return runTool(run);
}

// md5sum's words on standard error as the tool says them: its name replaced, its quotes gone.
std::string asTool(std::string text) {
    // One pass from left to right: "md5sum: 'a b': No such file" becomes "quorin-tool md5: a b: No
    // such file". Every single quote is dropped, also one inside a file name, so names whose
    // errors are compared this way must not hold one.
    std::string out;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, 8, "md5sum: ") == 0) {
            out += "quorin-tool md5: ";
            at += 8;
        } else if (text[at] == '\'') {
            ++at;
        } else {
            out += text[at++];
        }
    }
    return out;
}

// What md5sum writes on one of its streams (runShell merges both).
std::string md5sumOutput(const std::string& arguments, const std::string& directory, int* status = nullptr) {
    // The inner redirection throws the errors away before runShell can merge them into the output.
    // The status of the braces is that of md5sum, their only command.
    ToolResult result = runShell("{ md5sum " + arguments + " 2>/dev/null; }", directory);
    if (status) *status = result.status;
    return result.out;
}
std::string md5sumErrors(const std::string& arguments, const std::string& directory) {
    // The order of the redirections matters: 2>&1 first points the errors at the captured stream,
    // then >/dev/null moves only the results away. The other way round both would be lost.
    return runShell("{ md5sum " + arguments + " 2>&1 >/dev/null; }", directory).out;
}

TEST(Md5Tool, AgreesWithMd5sumAndPassesItsCheck) {
    TemporaryDirectory work("quorin-tool-md5");
    // 196625 bytes, 17 more than a multiple of 64, so the last MD5 block is a partial one. The i
    // >> 9 term shifts the pattern by one every 512 bytes; without it the content would repeat
    // every 256 bytes and a block read twice or out of order could go unnoticed.
    std::string large(3 * 65536 + 17, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 + (i >> 9));
    // The sizes cover no input, a few bytes and exactly one 64-byte block, whose padding needs a
    // second block. A backslash or a line break in a name makes md5sum escape it and start the
    // line with a backslash.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"abc.txt", "abc"},
        {"sixty-four", std::string(64, 'x')},
        {"large.bin", large},
        {"with space.txt", "a name with a space\n"},
        {"back\\slash", "a name md5sum escapes\n"},
        {"line\nbreak", "so is this one\n"},
        {"grüße.txt", "a name outside ASCII\n"},
    };
    std::vector<std::string> words;
    std::string quoted;
    for (const auto& file : files) {
        work.writeFile(file.first, file.second);
        words.push_back(file.first);
        // Single quotes hand the space, the backslash and the line break to md5sum unchanged; a
        // name with a single quote would break the command.
        quoted += " '" + file.first + "'";
    }
    ToolResult ours = md5In(work, words);
    ASSERT_EQ(ours.status, 0) << ours.err;
    ToolResult theirs = runShell("md5sum" + quoted, work.path());
    ASSERT_EQ(theirs.status, 0) << theirs.out;
    EXPECT_EQ(ours.out, theirs.out);

    // The list under check is the tool's own output, so md5sum has to parse its escapes, and then
    // the tool has to read them back itself.
    work.writeFile("sums", ours.out);
    ToolResult check = runShell("md5sum -c sums", work.path());
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_FALSE(contains(check.out, "FAILED")) << check.out;
    ToolResult ourCheck = md5In(work, {"-c", "sums"});
    EXPECT_EQ(ourCheck.status, 0) << ourCheck.err;
    EXPECT_EQ(ourCheck.out, check.out) << "the same result lines, escapes included";
    // The list stays as it was and only this file changes, so one entry of eight no longer matches
    // and both checkers must fail.
    work.writeFile("abc.txt", "abd");
    EXPECT_NE(runShell("md5sum -c sums", work.path()).status, 0) << "the check is real";
    EXPECT_EQ(md5In(work, {"--check", "sums"}).status, 1);
}

TEST(Md5Tool, StandardInputWithoutAFileOrAsDash) {
    TemporaryDirectory work("quorin-tool-md5-stdin");
    work.writeFile("abc", "abc");
    std::string bytes = "piped bytes\n" + std::string(200000, 'p');
    work.writeFile("piped", bytes);
    ToolResult theirs = runShell("{ md5sum - abc - < piped 2>/dev/null; }", work.path());
    ASSERT_EQ(theirs.status, 0) << theirs.out;
    EXPECT_EQ(md5In(work, {"-", "abc", "-"}, bytes).out, theirs.out) << "a second '-' reads what is left: nothing";
    ToolResult bare = md5In(work, {}, bytes);
    EXPECT_EQ(bare.status, 0);
    // The first line of md5sum's output belongs to the first "-", which read the whole input, so a
    // run without a FILE must print just that line, its line end included.
    EXPECT_EQ(bare.out, theirs.out.substr(0, theirs.out.find('\n') + 1));
    ToolResult list = md5In(work, {"-c"}, "900150983cd24fb0d6963f7d28e17f72  abc\n");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "abc: OK\n");
}

TEST(Md5Tool, DirectoriesAndMissingFilesFailTheRunButNotTheOthers) {
    TemporaryDirectory work("quorin-tool-md5-missing");
    work.writeFile("here", "abc");
    work.writeFile("folder/inside", "x");
    ToolResult result = md5In(work, {"gone", "folder", "here"});
    EXPECT_EQ(result.status, 1);
    // The readable file comes last, so its line shows that the run went on after both failures.
    EXPECT_EQ(result.out, "900150983cd24fb0d6963f7d28e17f72  here\n");
    EXPECT_EQ(result.err, asTool(md5sumErrors("gone folder here", work.path())));
    EXPECT_TRUE(contains(result.err, "quorin-tool md5: folder: Is a directory\n")) << result.err;
}

// Each list is checked by md5sum and by the tool, with and without options: the same result lines
// and exit status, and the same warnings.
TEST(Md5Tool, CheckGivesMd5sumsResultsWarningsAndStatus) {
    TemporaryDirectory work("quorin-tool-md5-check");
    work.writeFile("a", "abc");
    work.writeFile("b\\c", "x");
    work.writeFile("dir/x", "");
    const std::string a = "900150983cd24fb0d6963f7d28e17f72", wrong = "00000000000000000000000000000000";
    const std::string bc = "9dd4e461268c8034f5c8564e155c67a6";
    // The first list goes through the plain, binary (*), tagged and escaped forms, then leading
    // blanks with a CRLF end, a comment and an empty line. In the escaped form the file holds
    // b\\c, which stands for the name b\c.
    struct Case {
        const char* what;
        std::string list;
    } cases[] = {
        {"all good, in every form md5sum reads",
         a + "  a\n" + a + " *a\n" + "MD5 (a) = " + a + "\n\\" + bc + "  b\\\\c\n  " + a + "  a\r\n# note\n\n"},
        {"upper-case digits, no line end at the end", "900150983CD24FB0D6963F7D28E17F72  a"},
        {"a mismatch, an unreadable file, a directory and a bad line",
         a + "  a\n" + wrong + "  a\ngarbage\n" + a + "  missing\n" + a + "  dir\n"},
        {"two mismatches", wrong + "  a\n" + wrong + "  a\n"},
        {"only bad lines", "garbage\n\\" + a + "  \\q\n" + a + "\n"},
        {"the single-space form, then the standard form is no longer taken", a + " a\n" + a + "  a\n"},
        {"the standard form, then the single-space form is not taken", a + "  a\n" + a + " a\n"},
        {"a name with trailing spaces", a + "  a  \n"},
    };
    // One option at a time: 8 lists with 6 sets give 48 comparisons, each of status, results and
    // warnings.
    const std::vector<std::vector<std::string>> optionSets = {
        {}, {"--quiet"}, {"--status"}, {"--strict"}, {"-w"}, {"--ignore-missing"}};
    for (const Case& c : cases) {
        work.writeFile("list", c.list);
        for (const auto& options : optionSets) {
            std::string shown;
            for (const std::string& option : options) shown += " " + option;
            std::vector<std::string> words = {"-c"};
            words.insert(words.end(), options.begin(), options.end());
            words.push_back("list");
            ToolResult ours = md5In(work, words);
            int status = -1;
            std::string out = md5sumOutput("-c" + shown + " list", work.path(), &status);
            EXPECT_EQ(ours.status, status) << c.what << shown;
            EXPECT_EQ(ours.out, out) << c.what << shown;
            EXPECT_EQ(ours.err, asTool(md5sumErrors("-c" + shown + " list", work.path()))) << c.what << shown;
        }
    }
}

TEST(Md5Tool, CheckOptionsWithoutCheckAndUnknownOptionsAreUsageErrors) {
    TemporaryDirectory work("quorin-tool-md5-usage");
    // No file x exists here, so status 2 instead of 1 shows that the option was turned down, not
    // that a file could not be read.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--quiet", "x"}, {"--status"}, {"--frobnicate"}}) {
        ToolResult result = md5In(work, words);
        EXPECT_EQ(result.status, 2) << words[0];
        EXPECT_TRUE(contains(result.err, "usage: quorin-tool md5")) << result.err;
    }
    work.writeFile("-c", "abc");
    ToolResult named = md5In(work, {"--", "-c"});
    EXPECT_EQ(named.out, "900150983cd24fb0d6963f7d28e17f72  -c\n") << "after -- a word is a name";
}

}  // namespace
