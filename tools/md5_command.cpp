// quorin-tool md5 FILE...: the MD5 digest of each file, in the form md5sum prints, so that
// `md5sum -c` accepts the output. A file that cannot be read is reported and the others go on.
#include <cstdio>

#include "digest/md5.h"
#include "errors/sync_error.h"
#include "fs/file_source.h"
#include "tools/command.h"
#include "tools/tool_text.h"

namespace tool {

namespace {

// md5sum's form of a name: a name with a backslash or a line break is escaped, and its line
// starts with a backslash.
std::string listedName(const std::string& name, bool* escaped) {
    std::string out;
    *escaped = false;
    for (char c : name) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
            continue;
        }
        *escaped = true;
    }
    return out;
}

std::string digestOf(const std::string& name) {
    quorin::OwnedFileSource source;
    if (!source.open(utf8ToUtf16(name).c_str())) {
        throw std::string("no such file");
    }
    quorin::MD5_CTX context;
    quorin::MD5Init(&context);
    static unsigned char buffer[1 << 16];
    while (quorin::u32 got = source.read(buffer, sizeof buffer)) {
        quorin::MD5Update(&context, buffer, got);
    }
    unsigned char digest[16];
    quorin::MD5Final(digest, &context);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

}  // namespace

int runMd5(const Words& words) {
    ParsedWords parsed = parseWords(words, {});
    int problem = optionProblem("md5", parsed, {});
    if (problem >= 0) return problem;
    if (parsed.operands.empty()) return usageError("md5", "at least one FILE is needed");
    int status = ExitOk;
    for (const std::string& name : parsed.operands) {
        try {
            std::string digest = digestOf(name);
            bool escaped;
            std::string listed = listedName(name, &escaped);
            std::printf("%s%s  %s\n", escaped ? "\\" : "", digest.c_str(), listed.c_str());
        } catch (const std::string& reason) {
            std::fprintf(stderr, "quorin-tool md5: %s: %s\n", name.c_str(), reason.c_str());
            status = ExitFailed;
        } catch (const SyncError& error) {
            showSyncError(error);
            status = ExitFailed;
        }
    }
    std::fflush(stdout);
    return status;
}

}  // namespace tool
