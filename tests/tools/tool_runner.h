// Runs quorin-tool as a user would: a process of its own with the given words, standard input and
// environment, its output collected and its exit status returned. POSIX only.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quorin {
namespace fixtures {

struct ToolResult {
    int status = -1;  // the exit status; -1 when the tool did not end normally (killed, timed out)
    std::string out;  // standard output
    std::string err;  // standard error
};

struct ToolRun {
    std::vector<std::string> words;           // after the program name
    std::string input;                        // standard input
    std::vector<std::string> environment;     // NAME=value, added to (or replacing in) the test's own
    std::string directory;                    // the working directory; "" for the test's
    int timeoutSeconds = 60;                  // then the tool is killed and status is -1
};

// The path of the tool under test.
std::string toolPath();

ToolResult runTool(const ToolRun& run);
inline ToolResult runTool(std::vector<std::string> words) {
    ToolRun run;
    run.words = std::move(words);
    return runTool(run);
}

// Runs `command` through /bin/sh -c in `directory`; its exit status and output (both streams).
ToolResult runShell(const std::string& command, const std::string& directory = "");

// Small checks of what a run left behind.
bool contains(const std::string& text, const std::string& part);
std::string fileContent(const std::string& path);  // "" for a file that cannot be read
bool fileExists(const std::string& path);
// Every entry of `directory` with its content (a link as "-> where"; a FIFO is not read).
std::map<std::string, std::string> listing(const std::string& directory);

}  // namespace fixtures
}  // namespace quorin
