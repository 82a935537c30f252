// quorin-tool md5 prints what md5sum prints, so md5sum -c accepts it, also for names md5sum
// has to escape; a file that cannot be read fails the run but not the other files.
#include <gtest/gtest.h>

#include "tests/http/nginx_fixture.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

TEST(Md5Tool, AgreesWithMd5sumAndPassesItsCheck) {
    TemporaryDirectory work("quorin-tool-md5");
    std::string large(3 * 65536 + 17, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 + (i >> 9));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"abc.txt", "abc"},
        {"sixty-four", std::string(64, 'x')},
        {"large.bin", large},
        {"with space.txt", "a name with a space\n"},
        {"back\\slash", "a name md5sum escapes\n"},
        {"grüße.txt", "a name outside ASCII\n"},
    };
    std::vector<std::string> words = {"md5"};
    std::string quoted;
    for (const auto& file : files) {
        work.writeFile(file.first, file.second);
        words.push_back(file.first);
        quoted += " '" + file.first + "'";
    }
    ToolRun run;
    run.words = words;
    run.directory = work.path();
    ToolResult ours = runTool(run);
    ASSERT_EQ(ours.status, 0) << ours.err;
    ToolResult theirs = runShell("md5sum" + quoted, work.path());
    ASSERT_EQ(theirs.status, 0) << theirs.out;
    EXPECT_EQ(ours.out, theirs.out);

    work.writeFile("sums", ours.out);
    ToolResult check = runShell("md5sum -c sums", work.path());
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out.find("FAILED"), std::string::npos) << check.out;
    work.writeFile("abc.txt", "abd");
    EXPECT_NE(runShell("md5sum -c sums", work.path()).status, 0) << "the check is real";
}

TEST(Md5Tool, AMissingFileFailsTheRunButNotTheOthers) {
    TemporaryDirectory work("quorin-tool-md5-missing");
    work.writeFile("here", "abc");
    ToolRun run;
    run.words = {"md5", "gone", "here"};
    run.directory = work.path();
    ToolResult result = runTool(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "900150983cd24fb0d6963f7d28e17f72  here\n");
    EXPECT_NE(result.err.find("gone"), std::string::npos) << result.err;
}

}  // namespace
