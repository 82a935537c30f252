// The commands of quorin-tool and what they share: the table main() dispatches on, exit statuses,
// and how a command reports a wrong command line. Each command lives in its own <name>_command.cpp
// and gets the words after its name; "--help" among them is answered by main() from the table.
#pragma once

#include <string>
#include <vector>

namespace tool {

// Exit statuses of every command.
enum ExitStatus {
    ExitOk = 0,           // done (fetch: the file was written)
    ExitFailed = 1,       // the operation failed; a SyncError is shown with its code and text
    ExitUsage = 2,        // wrong command line; the usage was printed
    ExitNotModified = 3,  // fetch only: nothing newer to fetch, the file was left as it was
};

typedef std::vector<std::string> Words;
typedef int (*CommandFunction)(const Words& words);

struct Command {
    const char* name;
    const char* synopsis;  // the arguments, after "quorin-tool NAME"
    const char* summary;   // one line for the overview
    const char* help;      // the text of "quorin-tool NAME --help", after the synopsis
    CommandFunction run;
};

// The table, in the order the overview lists it.
const std::vector<Command>& commands();

// Prints "quorin-tool NAME: problem" and the command's usage to standard error; returns ExitUsage.
int usageError(const char* commandName, const std::string& problem);

// Splits `words` into options and operands. `valued` lists the options that take a value (the
// next word, or "--name=value"); every other word starting with "--" is a flag. A word "--" ends
// the options. Unknown options and missing values are the caller's to report (usageError).
struct ParsedWords {
    std::vector<std::pair<std::string, std::string>> options;  // name (with "--"), value
    Words operands;
    std::string missingValue;  // the first valued option given last, without its value
    bool has(const std::string& name) const;
    // The value of the last occurrence, or `fallback`.
    std::string value(const std::string& name, const std::string& fallback = "") const;
    // The first option not among `allowed`, or "" when every one is.
    std::string unknown(const std::vector<std::string>& allowed) const;
};
ParsedWords parseWords(const Words& words, const std::vector<std::string>& valued);

// usageError for the first option not in `allowed` or a valued option without its value; -1 when
// the options are all right.
int optionProblem(const char* commandName, const ParsedWords& parsed, const std::vector<std::string>& allowed);

// The commands (one per file).
int runFetch(const Words& words);
int runProxy(const Words& words);
int runBookmarks(const Words& words);
int runXml(const Words& words);
int runConvert(const Words& words);
int runMd5(const Words& words);
int runUrl(const Words& words);
int runTime(const Words& words);
int runErrors(const Words& words);
int runDemo(const Words& words);

}  // namespace tool
