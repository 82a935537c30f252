// quorin-tool md5 [FILE...] and md5 -c [LIST...]: MD5 digests with md5sum's habits.
//
// Without -c each FILE's digest is printed as md5sum prints it ("digest  name"), so that `md5sum
// -c` accepts the output; no FILE, or "-", is standard input. With -c (--check) each LIST (standard
// input when none or "-") holds lines in that form, in md5sum's "digest *name" and single-space
// forms or in the BSD form "MD5 (name) = digest", and every file named is read and checked:
// "name: OK", "name: FAILED", or "name: FAILED open or read", then md5sum's warnings and exit
// status. A file that cannot be read is reported and the others go on.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "quorin/digest/md5.h"
#include "quorin/errors/sync_error.h"
#include "quorin/fs/file_source.h"
#include "tools/command.h"
#include "tools/standard_streams.h"
#include "tools/tool_text.h"

namespace tool {

namespace {

// Why a file could not be read, in words ("No such file or directory").
struct ReadProblem {
    std::string reason;
    bool missing;  // it does not exist (--ignore-missing passes over it)
};

const char* const StandardInput = "-";

// md5sum's form of a name: a name with a backslash or a line break is escaped, and its line
// starts with a backslash.
std::string escapedName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

bool needsEscape(const std::string& name) { return name.find_first_of("\\\n\r") != std::string::npos; }

std::string hexOf(const unsigned char digest[16]) {
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

std::string digestOfSource(quorin::ByteSource& source) {
    quorin::MD5_CTX context;
    quorin::MD5Init(&context);
    static unsigned char buffer[1 << 16];
    while (quorin::u32 got = source.read(buffer, sizeof buffer)) {
        quorin::MD5Update(&context, buffer, got);
    }
    unsigned char digest[16];
    quorin::MD5Final(digest, &context);
    return hexOf(digest);
}

// The reason of a library failure on one line, without the tool's "error 0x..." frame.
std::string reasonOf(const SyncError& error) {
    std::string text = ansiToUtf8(error.message, strnlen(error.message, sizeof error.message));
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        line += c == '\n' ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// The digest of the file `name` ("-": standard input). Throws ReadProblem.
std::string digestOf(const std::string& name) {
    try {
        if (name == StandardInput) {
            StdinSource in;
            return digestOfSource(in);
        }
        // The library's file layer opens a directory like a file on some systems; md5sum's answer
        // is the one users know.
        struct stat status;
        if (stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) throw ReadProblem{"Is a directory", false};
        quorin::OwnedFileSource source;
        if (!source.open(utf8ToUtf16(name).c_str())) throw ReadProblem{"No such file or directory", true};
        return digestOfSource(source);
    } catch (const SyncError& error) {
        throw ReadProblem{reasonOf(error), false};
    } catch (const StreamFailure& failure) {
        throw ReadProblem{failure.text, false};
    }
}

void reportProblem(const std::string& name, const ReadProblem& problem) {
    std::fflush(stdout);  // in order with the results when both streams go to one place
    std::fprintf(stderr, "quorin-tool md5: %s: %s\n", name == StandardInput ? "standard input" : name.c_str(),
                 problem.reason.c_str());
}

int printDigests(const Words& names) {
    int status = ExitOk;
    for (const std::string& name : names) {
        try {
            std::string digest = digestOf(name);
            bool escape = needsEscape(name);
            std::printf("%s%s  %s\n", escape ? "\\" : "", digest.c_str(),
                        escape ? escapedName(name).c_str() : name.c_str());
        } catch (const ReadProblem& problem) {
            reportProblem(name, problem);
            status = ExitFailed;
        }
    }
    return status;
}

// --- checking lists -------------------------------------------------------------------------

struct CheckOptions {
    bool quiet = false;          // no "OK" lines
    bool statusOnly = false;     // nothing on standard output, no warnings: the exit status tells
    bool strict = false;         // an improperly formatted line fails the run
    bool warn = false;           // each improperly formatted line is named
    bool ignoreMissing = false;  // files that do not exist are passed over
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool readDigest(const std::string& line, size_t at, std::string* digest) {
    if (line.size() < at + 32) return false;
    for (size_t i = at; i < at + 32; ++i) {
        if (!isHex(line[i])) return false;
    }
    *digest = line.substr(at, 32);
    for (char& c : *digest) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    return true;
}

// Undoes md5sum's escapes (\\, \n, \r); false for any other backslash sequence.
bool unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        if (text[i] == '\\') {
            *out += '\\';
        } else if (text[i] == 'n') {
            *out += '\n';
        } else if (text[i] == 'r') {
            *out += '\r';
        } else {
            return false;
        }
    }
    return true;
}

// One list, read line by line. md5sum's rule for the single-space form: it is taken only while no
// line of the list used the two-character separator, so that a name starting with a space or '*'
// cannot be read two ways.
class ListChecker {
public:
    ListChecker(const std::string& listName, const CheckOptions& options)
        : listName_(listName), shownList_(listName == StandardInput ? "standard input" : listName),
          options_(options) {}

    void line(std::string text) {
        ++lineNumber_;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        size_t at = text.find_first_not_of(" \t");
        if (at == std::string::npos || text[at] == '#') return;  // blank lines and comments
        std::string digest, name;
        if (!parse(text, at, &digest, &name)) {
            ++improper_;
            if (options_.warn) {
                std::fflush(stdout);
                std::fprintf(stderr, "quorin-tool md5: %s: %lu: improperly formatted MD5 checksum line\n",
                             shownList_.c_str(), lineNumber_);
            }
            return;
        }
        ++proper_;
        check(digest, name);
    }

    // The warnings and the result of the list: true when it passed.
    bool finish() {
        std::fflush(stdout);
        if (proper_ == 0) {
            std::fprintf(stderr, "quorin-tool md5: %s: no properly formatted checksum lines found\n",
                         shownList_.c_str());
            return false;
        }
        if (!options_.statusOnly) {
            warn(improper_, "line is improperly formatted", "lines are improperly formatted");
            warn(unreadable_, "listed file could not be read", "listed files could not be read");
            warn(mismatched_, "computed checksum did NOT match", "computed checksums did NOT match");
        }
        bool passed = mismatched_ == 0 && unreadable_ == 0 && !(options_.strict && improper_ > 0);
        if (options_.ignoreMissing && matched_ == 0) {
            std::fprintf(stderr, "quorin-tool md5: %s: no file was verified\n", shownList_.c_str());
            passed = false;
        }
        return passed;
    }

private:
    bool parse(const std::string& text, size_t at, std::string* digest, std::string* name) {
        bool escaped = text[at] == '\\';
        if (escaped) ++at;
        std::string raw;
        if (text.compare(at, 5, "MD5 (") == 0) {
            size_t close = text.rfind(") = ");
            if (close == std::string::npos || close < at + 5 || close + 4 + 32 != text.size()) return false;
            if (!readDigest(text, close + 4, digest)) return false;
            raw = text.substr(at + 5, close - at - 5);
        } else {
            if (!readDigest(text, at, digest)) return false;
            at += 32;
            if (at >= text.size() || (text[at] != ' ' && text[at] != '\t')) return false;
            ++at;
            bool twoCharacters = at + 1 < text.size() && (text[at] == ' ' || text[at] == '*');
            if (twoCharacters && singleSpace_ != 1) {
                singleSpace_ = 0;
                ++at;  // " " (text) or "*" (binary): the same bytes on this system
            } else {
                if (singleSpace_ == 0) return false;
                singleSpace_ = 1;
            }
            raw = text.substr(at);
        }
        if (escaped ? !unescape(raw, name) : (*name = raw, false)) return false;
        if (name->empty() || name->find('\0') != std::string::npos) return false;
        // A name "-" is standard input, which cannot be both the list and a file in it.
        return !(*name == StandardInput && listName_ == StandardInput);
    }

    void check(const std::string& expected, const std::string& name) {
        std::string result;
        try {
            result = digestOf(name) == expected ? "OK" : "FAILED";
        } catch (const ReadProblem& problem) {
            if (problem.missing && options_.ignoreMissing) return;
            reportProblem(name, problem);
            ++unreadable_;
            result = "FAILED open or read";
        }
        if (result == "OK") ++matched_;
        if (result == "FAILED") ++mismatched_;
        if (options_.statusOnly || (options_.quiet && result == "OK")) return;
        // md5sum escapes the names of its results only when they hold a line break.
        bool escape = name.find('\n') != std::string::npos;
        std::printf("%s%s: %s\n", escape ? "\\" : "", escape ? escapedName(name).c_str() : name.c_str(),
                    result.c_str());
    }

    void warn(unsigned long count, const char* one, const char* many) const {
        if (count == 0) return;
        std::fprintf(stderr, "quorin-tool md5: WARNING: %lu %s\n", count, count == 1 ? one : many);
    }

    std::string listName_, shownList_;
    const CheckOptions& options_;
    int singleSpace_ = -1;  // -1 not yet known, 0 the list uses two characters, 1 a single space
    unsigned long lineNumber_ = 0, proper_ = 0, improper_ = 0, unreadable_ = 0, mismatched_ = 0, matched_ = 0;
};

// Lines longer than this are no checksum lines (a name is far shorter); reading one is bounded.
const size_t LongestLine = 1 << 16;

bool checkList(const std::string& listName, const CheckOptions& options) {
    StdinSource standardInput;
    quorin::OwnedFileSource file;
    quorin::ByteSource* source = &standardInput;
    ListChecker checker(listName, options);
    try {
        if (listName != StandardInput) {
            struct stat status;
            if (stat(listName.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
                throw ReadProblem{"Is a directory", false};
            }
            if (!file.open(utf8ToUtf16(listName).c_str())) throw ReadProblem{"No such file or directory", true};
            source = &file;
        }
        std::string pending;
        bool overlong = false;
        char buffer[1 << 16];
        while (quorin::u32 got = source->read(buffer, sizeof buffer)) {
            for (quorin::u32 i = 0; i < got; ++i) {
                if (buffer[i] == '\n') {
                    checker.line(overlong ? std::string("\x01") : pending);
                    pending.clear();
                    overlong = false;
                } else if (pending.size() < LongestLine) {
                    pending += buffer[i];
                } else {
                    overlong = true;
                }
            }
        }
        if (!pending.empty() || overlong) checker.line(overlong ? std::string("\x01") : pending);
    } catch (const SyncError& error) {
        reportProblem(listName, ReadProblem{reasonOf(error), false});
        return false;
    } catch (const StreamFailure& failure) {
        reportProblem(listName, ReadProblem{failure.text, false});
        return false;
    } catch (const ReadProblem& problem) {
        reportProblem(listName, problem);
        return false;
    }
    return checker.finish();
}

}  // namespace

int runMd5(const Words& words) {
    // md5sum's short options, as words of their own.
    Words spelled;
    bool optionsEnded = false;
    for (const std::string& word : words) {
        optionsEnded = optionsEnded || word == "--";
        spelled.push_back(optionsEnded ? word : word == "-c" ? "--check" : word == "-w" ? "--warn" : word);
    }
    ParsedWords parsed = parseWords(spelled, {});
    const Words checkOnly = {"--quiet", "--status", "--strict", "--warn", "--ignore-missing"};
    Words allowed = checkOnly;
    allowed.push_back("--check");
    int problem = optionProblem("md5", parsed, allowed);
    if (problem >= 0) return problem;
    Words names = parsed.operands;
    if (names.empty()) names.push_back(StandardInput);

    if (!parsed.has("--check")) {
        for (const std::string& option : checkOnly) {
            if (parsed.has(option)) return usageError("md5", option + " is meaningful only with --check");
        }
        int status = printDigests(names);
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "quorin-tool md5: cannot write the digests\n");
            return ExitFailed;
        }
        return status;
    }
    CheckOptions options;
    options.quiet = parsed.has("--quiet");
    options.statusOnly = parsed.has("--status");
    options.strict = parsed.has("--strict");
    options.warn = parsed.has("--warn");
    options.ignoreMissing = parsed.has("--ignore-missing");
    bool passed = true;
    for (const std::string& list : names) passed = checkList(list, options) && passed;
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "quorin-tool md5: cannot write the results\n");
        return ExitFailed;
    }
    return passed ? ExitOk : ExitFailed;
}

}  // namespace tool
