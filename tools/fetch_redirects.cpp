#include "tools/fetch_redirects.h"

#include <cstdio>

namespace tool {

namespace {

void prepare(DownloadJob& job, const FetchUrl& url) {
    job.url = url.text();
    job.hostHeader = url.defaultPort() ? std::string() : url.hostAndPort();
}

DownloadOutcome refused(const std::string& message) {
    DownloadOutcome outcome;
    outcome.status = 1;
    outcome.message = message;
    return outcome;
}

}  // namespace

std::string transportProblem(const FetchUrl& url, const RedirectPolicy& policy) {
    if (!url.ipv6 || policy.ipv6Allowed) return std::string();
    return "the socket transports (direct, HTTP proxy, SOCKS 4) reach IPv4 addresses and host names only, not " +
           url.host + "; --proxy wininet reaches it where WinINet is installed";
}

DownloadOutcome fetchFollowingRedirects(DownloadJob job, FetchUrl url, const RedirectPolicy& policy) {
    for (unsigned hops = 0;; ++hops) {
        prepare(job, url);
        DownloadOutcome outcome = runDownload(job);
        if (outcome.redirectStatus.empty()) return outcome;

        std::string next = resolveReference(url, outcome.location);
        std::string notWritten = job.file + (job.mode == DownloadMode::Resume ? " left as it was" : " not written");
        if (policy.maxRedirects == 0) {
            std::printf("%s\n", withoutCredentials(next).c_str());
            return refused(outcome.redirectStatus + " to " + withoutCredentials(next) +
                           ", not followed (--max-redirects 0); " + notWritten);
        }
        if (hops == policy.maxRedirects) {
            return refused("more than " + std::to_string(policy.maxRedirects) +
                           " redirects (--max-redirects N allows more); " + notWritten);
        }
        FetchUrl target;
        std::string problem = parseFetchUrl(next, &target);
        if (problem.empty()) problem = transportProblem(target, policy);
        if (problem.empty() && url.scheme == "https" && target.scheme == "http") {
            problem = "it would leave https for plain http";
        }
        if (!problem.empty()) {
            return refused(outcome.redirectStatus + " to " + withoutCredentials(next) + " is not followed: " + problem +
                           "; " + notWritten);
        }
        std::fprintf(stderr, "quorin-tool fetch: %s: following %s\n", outcome.redirectStatus.c_str(),
                     target.text().c_str());
        url = target;
    }
}

}  // namespace tool
