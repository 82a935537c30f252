#include "tools/fetch_redirects.h"

#include <cstdio>

#include "quorin/proxy/proxy_decision.h"
#include "quorin/url/url.h"

namespace tool {

namespace {

// Whether the request goes over the library's own socket exchange, whose Host line lacks the port.
// WinINet (every https request, and records that name it) writes its own Host, and one of the
// tool's would be sent along to the hosts of the redirects WinINet follows itself.
bool overSockets(const DownloadJob& job, const FetchUrl& url) {
    if (url.scheme == "https") return false;
    quorin::ProxySetting record = job.transport.record;
    quorin::ProxyDecision decision;
    if (job.transport.automatic) {
        decideProxyRoute(quorin::Url(url.text().c_str(), 0), &decision);
        record = decision.record;
    }
    return !quorin::viaWinInet(record) && quorin::transportOf(record) != quorin::ProxyWinInet;
}

void prepare(DownloadJob& job, const FetchUrl& url) {
    job.url = url.text();
    job.hostHeader = url.defaultPort() || !overSockets(job, url) ? std::string() : url.hostAndPort();
}

DownloadOutcome refused(const std::string& message) {
    DownloadOutcome outcome;
    outcome.status = 1;
    outcome.message = message;
    return outcome;
}

}  // namespace

std::string transportProblem(const FetchUrl& url, const RedirectPolicy& policy) {
    (void)policy;
    if (!url.ipv6) return std::string();
    return "IPv6 addresses such as " + url.host +
           " cannot be fetched: the library's URLs and its socket transports (WinSock 1.1) take host names and "
           "IPv4 addresses";
}

DownloadOutcome fetchFollowingRedirects(DownloadJob job, FetchUrl url, const RedirectPolicy& policy) {
    for (unsigned hops = 0;; ++hops) {
        prepare(job, url);
        DownloadOutcome outcome = runDownload(job);
        if (outcome.redirectStatus.empty()) return outcome;

        std::string next = resolveReference(url, outcome.location);
        std::string notWritten = job.file + (job.mode == DownloadMode::Resume ? " left as it was" : " not written");
        if (policy.maxRedirects == 0) {
            // Standard output carries the Location, unless it is the body's (FILE "-").
            if (job.file != "-") std::printf("%s\n", withoutCredentials(next).c_str());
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
