// quorin-tool errors CODE: the text of a message code in the user's language.
#include <cstdio>
#include <cstdlib>

#include "quorin/errors/error_text.h"
#include "tools/command.h"
#include "tools/tool_text.h"

namespace tool {

int runErrors(const Words& words) {
    if (words.size() != 1) return usageError("errors", words.empty() ? "a CODE is needed" : "only one CODE");
    const std::string& word = words[0];
    char* end = nullptr;
    unsigned long code = std::strtoul(word.c_str(), &end, 0);
    if (word.empty() || *end || word[0] == '-' || code > 0xFFFFFFFFul) {
        return usageError("errors", "'" + word + "' is not a message code");
    }
    char text[1024];
    quorin::u32 length = quorin::messageTemplate(static_cast<quorin::u32>(code), text, sizeof text);
    if (length == 0) {
        std::fprintf(stderr, "quorin-tool: no message 0x%08lX\n", code);
        return ExitFailed;
    }
    std::string shown = ansiToUtf8(text, length);
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    // One line: a line break of the table is shown as the %n it was written as.
    for (size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) {
        shown.replace(at, 2, "%n");
    }
    std::printf("0x%08lX %s\n", code, shown.c_str());
    return ExitOk;
}

}  // namespace tool
