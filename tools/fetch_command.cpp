// quorin-tool fetch URL FILE [--resume | --if-modified-since TIME] [--proxy MODE]
//   [--max-redirects N] [--timeout SECONDS] [--no-online-check]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tools/command.h"
#include "tools/download_job.h"
#include "tools/fetch_redirects.h"
#include "tools/fetch_url.h"

namespace tool {

namespace {

// A whole number from 0 to `largest`, else false.
bool readCount(const std::string& text, unsigned long largest, unsigned long* value) {
    // Allowing digits alone keeps out the signs and leading spaces that strtoul would accept.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = std::strtoul(text.c_str(), nullptr, 10);
    // *value is already set when a number that is too large is refused, so callers must look at
    // the result first.
    return *value <= largest;
}

// Seconds, with a fraction if wanted, as milliseconds from 1 up to the largest time-out a socket
// takes (2^31 - 1 ms).
bool readSeconds(const std::string& text, uint32_t* milliseconds) {
    // Signs, exponents, hexadecimal, "inf" and "nan", all of which strtod reads, are refused here.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    // *end catches what the character test lets through: "1.2.3" stops at the second dot, and "."
    // converts nothing. The range is checked before the cast, which could not hold every double;
    // the cast then drops the fraction, so 1.2345 becomes 1234 ms, while 0.0005 is refused as less
    // than 1 ms.
    if (*end || !(seconds * 1000 >= 1) || seconds * 1000 > 2147483647.0) return false;
    *milliseconds = static_cast<uint32_t>(seconds * 1000);
    return true;
}

}  // namespace

int runFetch(const Words& words) {
    // These are the options that take a value. Such an option must also stand in the list below,
    // which names every option accepted; --resume and --no-online-check are flags and appear only
    // there.
    ParsedWords parsed = parseWords(words, {"--if-modified-since", "--proxy", "--max-redirects", "--timeout"});
    int problem = optionProblem("fetch", parsed,
                                {"--resume", "--if-modified-since", "--proxy", "--max-redirects", "--timeout",
                                 "--no-online-check"});
    // A negative number means the options are in order; anything else is the exit status to
    // return.
    if (problem >= 0) return problem;
    if (parsed.operands.size() != 2) return usageError("fetch", "a URL and a FILE are needed");
    DownloadJob job;
    job.file = parsed.operands[1];
    // The job holds a single mode, so without this check the later assignment would silently
    // replace Resume.
    if (parsed.has("--resume") && parsed.has("--if-modified-since")) {
        return usageError("fetch", "--resume and --if-modified-since exclude each other");
    }
    if (parsed.has("--resume")) job.mode = DownloadMode::Resume;
    if (parsed.has("--if-modified-since")) {
        std::string text = parsed.value("--if-modified-since");
        // The ISO 8601 form is tried only when the RFC 1123 one does not fit; both fill the same
        // job.since.
        if (!job.since.parseRfc1123(text.c_str()) && !job.since.parseIso8601(text.c_str())) {
            return usageError("fetch", "'" + text + "' is neither an RFC 1123 nor an ISO 8601 time");
        }
        job.mode = DownloadMode::IfModifiedSince;
    }
    std::string proxy = parsed.value("--proxy", "auto");
    if (!parseTransport(proxy, &job.transport)) {
        return usageError("fetch", "--proxy takes auto, direct, wininet, http://HOST:PORT or socks4://HOST:PORT");
    }
    RedirectPolicy policy;
    if (parsed.has("--max-redirects")) {
        unsigned long count = 0;
        if (!readCount(parsed.value("--max-redirects"), 1000, &count)) {
            return usageError("fetch", "--max-redirects takes a number from 0 (follow none) to 1000");
        }
        policy.maxRedirects = static_cast<unsigned>(count);
    }
    // Without the option readSeconds is not called, and the job keeps its default time-out.
    if (parsed.has("--timeout") && !readSeconds(parsed.value("--timeout"), &job.receiveTimeoutMs)) {
        return usageError("fetch", "--timeout takes seconds from 0.001 to 2147483");
    }
    job.skipOnlineCheck = parsed.has("--no-online-check");

    // Nothing is looked up or connected for a URL that is not one to fetch.
    FetchUrl url;
    std::string urlProblem = parseFetchUrl(parsed.operands[0], &url);
    // Asked only for a URL that parsed, so the parser's message is not overwritten.
    if (urlProblem.empty()) urlProblem = transportProblem(url);
    if (!urlProblem.empty()) return usageError("fetch", urlProblem);

    // Descriptor 2 is standard error: the bar is wanted only when that is a terminal, whatever
    // standard output is.
    job.progressBar = isatty(2) != 0;
    DownloadOutcome outcome = fetchFollowingRedirects(job, url, policy);
    // "Not modified" is printed as a normal message without the error prefix, yet its own exit
    // status is still returned, so a script can tell it from a finished download.
    bool failed = outcome.status != ExitOk && outcome.status != ExitNotModified;
    // With FILE "-" standard output carries the body and nothing else.
    bool toStderr = failed || job.file == "-";
    std::fprintf(toStderr ? stderr : stdout, "%s%s\n", failed ? "quorin-tool fetch: " : "", outcome.message.c_str());
    return outcome.status;
}

}  // namespace tool
