// quorin-tool: the library's command-line face. `quorin-tool --help` lists the commands,
// `quorin-tool COMMAND --help` explains one. Every command is built on the library's own
// operations; a SyncError is shown with its code and text and ends the tool with status 1.
#include <cstdio>
#include <cstring>

#include "quorin/errors/sync_error.h"
#include "tools/command.h"
#include "tools/tool_text.h"

namespace tool {

// The table is built on the first call and lives until the program ends, so the pointers that find
// returns stay valid. Its order is the order of the command list in the overview. An entry holds
// the name, synopsis, summary, help text and function, in that order; the help text ends with its
// own line break, since printCommandUsage adds none.
const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"demo", "[--keep DIR]", "serve a sample bookmark file on 127.0.0.1, download, resume, list it",
         "Starts an HTTP server on 127.0.0.1 (a free port) that serves an embedded bookmark file,\n"
         "downloads it with the library, breaks the first download off half-way and resumes it\n"
         "with a byte range, asks again with If-Modified-Since, and lists the bookmarks of the\n"
         "file. Needs no configuration and no network beyond loopback. The files go into a\n"
         "temporary directory that is removed afterwards, or into DIR with --keep.\n",
         runDemo},
        {"fetch",
         "URL FILE [--resume | --if-modified-since TIME] [--proxy MODE] [--max-redirects N]\n"
         "       [--timeout SECONDS] [--no-online-check]",
         "download URL into FILE",
         "Downloads the http or https URL into FILE through the library's HTTP client. The URL is\n"
         "checked before anything is looked up or connected: a host name, an IPv4 address or an\n"
         "IPv6 literal in brackets (always through WinINet, as https), a port from 1 to 65535,\n"
         "no user:password@.\n"
         "  --resume                 continue from FILE's current size (Range); bytes received\n"
         "                           before a failure stay in FILE\n"
         "  --if-modified-since TIME only when the server's copy is newer than TIME (RFC 1123\n"
         "                           or ISO 8601); otherwise FILE is left alone (status 3)\n"
         "  --proxy MODE             auto (the stored settings and their fallbacks, the default),\n"
         "                           direct, http://HOST:PORT, socks4://HOST:PORT or wininet\n"
         "  --max-redirects N        follow at most N redirects (301, 302, 303, 307, 308; default\n"
         "                           10) on every transport, each shown on standard error; 0\n"
         "                           follows none and prints the Location. http to https is\n"
         "                           followed, https to http never\n"
         "  --timeout SECONDS        the connection's receive and send time-out (default 60)\n"
         "  --no-online-check        do not ask whether the machine is online (a URL for this\n"
         "                           machine itself never asks)\n"
         "Without --resume the new content replaces FILE only once it is complete (FILE keeps\n"
         "its permissions and owner; a symbolic link stays and its file is replaced); until then\n"
         "it is written to a hidden temporary file next to FILE. A download cut off or interrupted\n"
         "keeps what arrived and says how --resume continues it. FILE - is standard output;\n"
         "devices and FIFOs are written directly. A progress bar is shown on standard error when\n"
         "it is a terminal.\n"
         "Exit status: 0 FILE was written, 1 it was not (the reason is shown), 2 wrong command\n"
         "line, 3 not modified.\n",
         runFetch},
        {"proxy", "[URL]", "how the library would reach the web now, or reach URL",
         "Shows the connection setting the library would use right now: its kind, where it came\n"
         "from (stored setting, Internet Explorer, Netscape, fallback), host and port, which\n"
         "sources were consulted on the way, and the Netscape user that was read. With URL it\n"
         "also shows the route a request for URL takes, as fetch --proxy auto takes it: the\n"
         "browser's bypass list entry that sent it direct, or, through WinINet, the system's\n"
         "proxy settings and what decided (the setting, the auto-configuration script's answer,\n"
         "the bypass rule). Nothing is sent anywhere but to fetch an auto-configuration script.\n",
         runProxy},
        {"bookmarks", "[FILE] [--json] [--encoding NAME]", "list the bookmarks of a bookmark file",
         "Lists each bookmark of the Netscape/Mozilla bookmark file FILE (\"-\": standard input),\n"
         "one a line: \"Folder/Sub<TAB>title<TAB>url<TAB>added\", the date in RFC 3339\n"
         "(2001-05-28T09:03:07Z) or \"-\" when missing, a '/' or '\\' inside a folder name written\n"
         "as \"\\/\" or \"\\\\\". Without FILE the user's bookmark file is found through the Netscape\n"
         "and Mozilla profiles. A syntax error names its line, counted from 1.\n"
         "  --json           one JSON array of {\"folder\": [...], \"title\", \"url\", \"added\" (RFC 3339\n"
         "                   or null)} instead of lines\n"
         "  --encoding NAME  read FILE in encoding NAME. Without it the file's byte-order mark or\n"
         "                   XML declaration decides, else the charset of its <META> tag (UTF-8 in\n"
         "                   files of newer browsers), else the ANSI code page (older Netscape files);\n"
         "                   the names of quorin-tool convert --list\n"
         "Output is UTF-8.\n",
         runBookmarks},
        {"xml", "FILE [--encoding NAME]", "the token stream of an XML or bookmark file",
         "Reads FILE (\"-\": standard input) with the library's XML reader and prints each token one\n"
         "a line: its kind and its text as a JSON string (KIND \"text\"), the kind alone for tokens\n"
         "without text. A\n"
         "quoted value is marked [single] or [double]; a piece that the next piece of the same\n"
         "token continues (a token longer than 4095 units, text before an UnknownEntity) is marked\n"
         "[more]. --encoding NAME is the encoding when FILE has neither a byte-order mark nor an\n"
         "XML declaration (default utf-8). Tokens before a syntax error are printed, then the error\n"
         "with its line (counted from 1); a character that cannot be decoded is named by its byte\n"
         "offset (from 0), line and column.\n",
         runXml},
        {"convert", "--from NAME --to NAME [--char-refs] [IN [OUT]] | --list", "convert text between encodings",
         "Decodes IN (standard input when missing or \"-\") from encoding NAME and encodes it into\n"
         "OUT (standard output when missing or \"-\"). Names as in XML declarations or charsets:\n"
         "utf-8, utf-16le, utf-16be, iso-8859-1, us-ascii, windows-1252, cp932, ..., and the names\n"
         "iconv users type (latin1, shift_jis, sjis, gbk, gb2312, big5, euc-kr, ...) for the code\n"
         "page that holds them; --list prints them all. Byte-order marks pass through as\n"
         "characters; none is added (utf-16 is big-endian). Input that cannot be decoded is named\n"
         "by its byte offset (from 0, as iconv counts). A character the target cannot represent\n"
         "ends the conversion with an error, unless --char-refs writes it as an XML character\n"
         "reference (&#xE9;). On any error OUT is left as it was: the new text is written to OUT~\n"
         "and replaces OUT only when it is complete.\n",
         runConvert},
        {"md5", "[FILE...] | -c [--quiet] [--status] [--strict] [-w] [--ignore-missing] [LIST...]",
         "MD5 digests in the form md5sum prints, and checks of such lists",
         "Prints the MD5 digest of each FILE as md5sum does (\"digest  name\", a name with a\n"
         "backslash or a line break escaped), so that `md5sum -c` accepts the output. No FILE, or\n"
         "\"-\", reads standard input.\n"
         "  -c, --check       read each LIST (standard input when none or \"-\") of such lines\n"
         "                    (also \"digest *name\" and \"MD5 (name) = digest\"), check every file\n"
         "                    named and print \"name: OK\", \"name: FAILED\" or \"name: FAILED open\n"
         "                    or read\", then md5sum's warnings\n"
         "  --quiet           no OK lines\n"
         "  --status          nothing on standard output: the exit status tells\n"
         "  --strict          an improperly formatted line fails the check\n"
         "  -w, --warn        name each improperly formatted line\n"
         "  --ignore-missing  pass over listed files that do not exist\n"
         "Exit status: 0 every file was read (and matched), 1 otherwise, 2 wrong command line.\n",
         runMd5},
        {"url", "TEXT...", "parse URLs: parts, canonical text, interned form",
         "Parses each TEXT as the library does: its scheme and folded parts, host, port,\n"
         "directory and rest, the canonical text, and the interned block (equal URLs share one).\n",
         runUrl},
        {"time", "TEXT...", "parse a timestamp, print it in every form",
         "Parses TEXT (the words joined by spaces) as an RFC 1123 or an ISO 8601 timestamp and\n"
         "prints it in RFC 3339 (2001-05-28T09:03:07Z), in the library's ISO 8601 and RFC 1123\n"
         "forms, in the local form and as seconds since 1970 (negative before 1970, and said so).\n",
         runTime},
        {"errors", "CODE", "the text of a message code",
         "Shows the text of message CODE (decimal or 0x hexadecimal) in the user's language\n"
         "(LC_ALL, LC_MESSAGES, LANG), with its inserts left as %1, %2.\n",
         runErrors},
    };
    return table;
}

namespace {

// Exact, case-sensitive match by name. Null means there is no such command, and each caller tests
// for that before using the result.
const Command* find(const char* name) {
    for (const Command& command : commands()) {
        if (std::strcmp(command.name, name) == 0) return &command;
    }
    return nullptr;
}

// The usage line goes out alone after a wrong command line and with the full help when help was
// asked for. The space after the name depends on the synopsis, so an empty one leaves no trailing
// blank. A synopsis of several lines indents its own continuation by seven spaces, the width of
// "usage: ".
void printCommandUsage(FILE* out, const Command& command, bool withHelp) {
    std::fprintf(out, "usage: quorin-tool %s%s%s\n", command.name, *command.synopsis ? " " : "",
                 command.synopsis);
    if (withHelp) std::fprintf(out, "\n%s", command.help);
}

// The stream also decides the exit status: standard output means the list was asked for and gives
// ExitOk, standard error means the command line was wrong and gives ExitUsage. Callers in main
// return the result directly, so passing another stream changes the status as well.
int overview(FILE* out) {
    std::fprintf(out, "usage: quorin-tool COMMAND [ARGUMENTS]   (quorin-tool COMMAND --help for more)\n\n");
    for (const Command& command : commands()) {
        std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
    }
    // Written by hand because --version is handled in main and has no entry in the table.
    std::fprintf(out, "  %-10s %s\n", "--version", "the version");
    return out == stdout ? ExitOk : ExitUsage;
}

}  // namespace

// Returns the exit status, so a command can end with `return usageError(...)`. All of it goes to
// standard error, which keeps messages out of output that is piped on. A name that is not in the
// table just leaves out the usage line.
int usageError(const char* commandName, const std::string& problem) {
    std::fprintf(stderr, "quorin-tool %s: %s\n", commandName, problem.c_str());
    if (const Command* command = find(commandName)) printCommandUsage(stderr, *command, false);
    std::fprintf(stderr, "(quorin-tool %s --help for more)\n", commandName);
    return ExitUsage;
}

// Names are compared with their dashes, as parseWords stores them: "--json", not "json". This is
// the way to ask for an option without a value, since value() cannot tell an empty value from a
// given flag.
bool ParsedWords::has(const std::string& name) const {
    for (const auto& option : options) {
        if (option.first == name) return true;
    }
    return false;
}

std::string ParsedWords::value(const std::string& name, const std::string& fallback) const {
    std::string found = fallback;
    // The loop runs to the end, so the last of several wins: "--timeout 5 --timeout 9" gives "9".
    // An option given as "--proxy=" yields the empty string, not the fallback.
    for (const auto& option : options) {
        if (option.first == name) found = option.second;
    }
    return found;
}

// Returns the first option, in command line order, that `allowed` does not list. Names stored by
// parseWords start with "--", so the empty string is free to mean that all are known.
std::string ParsedWords::unknown(const std::vector<std::string>& allowed) const {
    for (const auto& option : options) {
        bool known = false;
        for (const std::string& name : allowed) known = known || option.first == name;
        if (!known) return option.first;
    }
    return std::string();
}

// Splits the words into options and operands without judging them: it needs `valued` to know which
// options take the next word, but unknown options are stored like others. Commands find the
// problems afterwards through optionProblem. With "--from" valued, "--from utf-8 a -- --b" gives
// the option --from with "utf-8" and the operands "a" and "--b".
ParsedWords parseWords(const Words& words, const std::vector<std::string>& valued) {
    ParsedWords parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Words shorter than three characters cannot be long options, so "-" (standard input or
        // output for several commands) becomes an operand. So do single-dash words such as "-c",
        // which are left to the command.
        if (optionsEnded || word.size() < 3 || word.compare(0, 2, "--") != 0) {
            // Only the first "--" is a separator and is dropped; a later one is an operand like
            // other words behind it.
            if (word == "--" && !optionsEnded) {
                optionsEnded = true;
            } else {
                parsed.operands.push_back(word);
            }
            continue;
        }
        std::string name = word, value;
        size_t equals = word.find('=');
        bool takesValue = false;
        for (const std::string& option : valued) {
            // Compared up to '=', so "--proxy=direct" and "--proxy direct" name the same option.
            // Without '=', substr takes the whole word.
            takesValue = takesValue || option == word.substr(0, equals);
        }
        if (equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        } else if (takesValue) {
            if (i + 1 < words.size()) {
                // The next word is taken whatever it looks like, so a value may begin with dashes.
                // Advancing `i` keeps it from being read again as an option or operand.
                value = words[++i];
            } else if (parsed.missingValue.empty()) {
                // Reached only when the option is the last word. The option is still stored below,
                // with an empty value, so has() finds it; missingValue is what tells the two cases
                // apart.
                parsed.missingValue = word;
            }
        }
        parsed.options.emplace_back(name, value);
    }
    return parsed;
}

// Reports at most one problem, an unknown option before a missing value, and returns the status to
// exit with. -1 means there was none and is no exit status: a caller goes on with its work then
// and must not return it. Call it before relying on the parsed values.
int optionProblem(const char* commandName, const ParsedWords& parsed, const std::vector<std::string>& allowed) {
    std::string unknownOption = parsed.unknown(allowed);
    if (!unknownOption.empty()) return usageError(commandName, "unknown option " + unknownOption);
    if (!parsed.missingValue.empty()) return usageError(commandName, parsed.missingValue + " needs a value");
    return -1;
}

}  // namespace tool

int main(int argc, char** argv) {
    using namespace tool;
    // Also guarantees that argv[1] exists for the comparisons below, and that argv + 2 is not past
    // argv + argc when the words are copied.
    if (argc < 2) return overview(stderr);
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("quorin-tool %s (quorin-support)\n", QUORIN_VERSION);
        return ExitOk;
    }
    // Tested before the table is searched, so a command named "help" could never be reached.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
        // "help fetch" prints what "fetch --help" prints. An unknown name falls through to the
        // command list, still with status ExitOk, because help was asked for.
        if (argc > 2) {
            if (const Command* command = find(argv[2])) {
                printCommandUsage(stdout, *command, true);
                return ExitOk;
            }
        }
        return overview(stdout);
    }
    const Command* command = find(argv[1]);
    if (!command) {
        // The message comes before the list, and the result is ExitUsage because the list goes to
        // standard error.
        std::fprintf(stderr, "quorin-tool: unknown command '%s'\n", argv[1]);
        return overview(stderr);
    }
    Words words(argv + 2, argv + argc);
    // Help is looked for here once for all commands, before the command runs, so "fetch --bogus
    // --help" shows the help and does not complain about the option. It wins even where a value is
    // expected, as in "--proxy --help". Behind "--" the word is left to the command, so a file
    // named "-h" can be given as "md5 -- -h".
    for (const std::string& word : words) {
        if (word == "--") break;
        if (word == "--help" || word == "-h") {
            printCommandUsage(stdout, *command, true);
            return ExitOk;
        }
    }
    try {
        // What the command returns becomes the exit status as it is, which is how fetch can end
        // with its own status 3.
        return command->run(words);
    } catch (const SyncError& error) {
        // The error is shown here, in one place, so a command can let a SyncError pass and need
        // not print it; its local objects are destroyed on the way, before the text appears.
        showSyncError(error);
        return ExitFailed;
    }
}
