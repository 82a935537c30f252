// quorin-tool fetch URL FILE [--resume | --if-modified-since TIME] [--proxy MODE]
#include <unistd.h>

#include <cstdio>

#include "tools/command.h"
#include "tools/download_job.h"

namespace tool {

int runFetch(const Words& words) {
    ParsedWords parsed = parseWords(words, {"--if-modified-since", "--proxy"});
    int problem = optionProblem("fetch", parsed, {"--resume", "--if-modified-since", "--proxy"});
    if (problem >= 0) return problem;
    if (parsed.operands.size() != 2) return usageError("fetch", "a URL and a FILE are needed");
    DownloadJob job;
    job.url = parsed.operands[0];
    job.file = parsed.operands[1];
    if (parsed.has("--resume") && parsed.has("--if-modified-since")) {
        return usageError("fetch", "--resume and --if-modified-since exclude each other");
    }
    if (parsed.has("--resume")) job.mode = DownloadMode::Resume;
    if (parsed.has("--if-modified-since")) {
        std::string text = parsed.value("--if-modified-since");
        if (!job.since.parseRfc1123(text.c_str()) && !job.since.parseIso8601(text.c_str())) {
            return usageError("fetch", "'" + text + "' is neither an RFC 1123 nor an ISO 8601 time");
        }
        job.mode = DownloadMode::IfModifiedSince;
    }
    if (!parseTransport(parsed.value("--proxy", "auto"), &job.transport)) {
        return usageError("fetch", "--proxy takes auto, direct, wininet, http://HOST:PORT or socks4://HOST:PORT");
    }
    job.progressBar = isatty(2) != 0;
    DownloadOutcome outcome = runDownload(job);
    bool failed = outcome.status != ExitOk && outcome.status != ExitNotModified;
    std::fprintf(failed ? stderr : stdout, "%s%s\n", failed ? "quorin-tool fetch: " : "", outcome.message.c_str());
    return outcome.status;
}

}  // namespace tool
