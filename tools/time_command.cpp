// quorin-tool time TEXT...: a timestamp read in either text form and shown in RFC 3339, in both of
// the library's forms, in the user's local form and as seconds since 1970 (negative before 1970,
// and said so).
#include <cstdio>

#include "quorin/time/timestamp.h"
#include "tools/command.h"
#include "tools/tool_time.h"
#include "tools/tool_text.h"

namespace tool {

int runTime(const Words& words) {
    if (words.empty()) return usageError("time", "a TEXT is needed");
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    quorin::Timestamp time;
    const char* form = "RFC 1123";
    if (!time.parseRfc1123(text.c_str())) {
        form = "ISO 8601";
        if (!time.parseIso8601(text.c_str())) {
            std::fprintf(stderr, "quorin-tool time: '%s' is neither an RFC 1123 nor an ISO 8601 timestamp\n",
                         text.c_str());
            return ExitFailed;
        }
    }
    char iso[64] = "", rfc[64] = "";
    time.toIso8601(iso, sizeof iso);
    time.toRfc1123(rfc, sizeof rfc);
    char16_t local[128] = u"";
    time.toLocalText(local, 128, 3 | 8);
    std::string rfc3339 = rfc3339Text(time);
    std::printf("read as   %s\n", form);
    std::printf("rfc3339   %s\n", time.ticks ? rfc3339.c_str() : "(no time)");
    // The one instant that reads as "no time" (1970-01-01 00:00:00 UTC) has no text form.
    std::printf("iso8601   %s\n", time.ticks ? iso : "(no time)");
    std::printf("rfc1123   %s\n", time.ticks ? rfc : "(no time)");
    std::string localText = utf16ToUtf8(std::u16string(local));
    while (!localText.empty() && localText.back() == ' ') localText.pop_back();  // no zone name
    std::printf("local     %s\n", localText.c_str());
    int64_t seconds = secondsSince1970(time);
    std::printf("seconds   %lld%s\n", static_cast<long long>(seconds), seconds < 0 ? " (before 1970)" : "");
    return ExitOk;
}

}  // namespace tool
