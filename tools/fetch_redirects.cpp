#include "tools/fetch_redirects.h"

#include <cstdio>

#include "quorin/http/connection_factory.h"
#include "quorin/http/wininet_binding.h"
#include "quorin/proxy/proxy_decision.h"
#include "quorin/url/url.h"

namespace tool {

namespace {

// Whether the request for `url` goes through WinINet: an https URL or an IPv6 address whenever
// WinINet is there (the library reaches them no other way), and records that name it (--proxy
// wininet, or what the stored settings decide for the URL with --proxy auto).
bool overWinInet(const TransportChoice& transport, const FetchUrl& url) {
    quorin::Url parsed(url.text().c_str(), 0);
    // Without WinINet the socket transports refuse them unsent.
    if (quorin::onlyWinInetCarries(parsed)) return true;
    quorin::ProxySetting record = transport.record;
    quorin::ProxyDecision decision;
    if (transport.automatic) {
        decideProxyRoute(parsed, &decision);
        record = decision.record;
    }
    return quorin::viaWinInet(record) || quorin::transportOf(record) == quorin::ProxyWinInet;
}

// The library's own socket exchange writes its Host line without the port, so for another port
// than the scheme's the tool sends its own. WinINet writes a Host line with the port itself; and
// since it follows no redirect for the tool (each hop is a request of its own), nothing of one
// request's headers reaches another host.
void prepare(DownloadJob& job, const FetchUrl& url) {
    job.url = url.text();
    job.hostHeader = url.defaultPort() || overWinInet(job.transport, url) ? std::string() : url.hostAndPort();
}

DownloadOutcome refused(const std::string& message) {
    DownloadOutcome outcome;
    outcome.status = 1;
    outcome.message = message;
    return outcome;
}

}  // namespace

std::string transportProblem(const FetchUrl& url) {
    if (!url.ipv6 || quorin::winInetApi.available()) return std::string();
    return "IPv6 addresses such as " + url.host +
           " are fetched only through WinINet, which is not available here: the socket transports (direct, HTTP "
           "proxy, SOCKS 4) take host names and IPv4 addresses";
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
        if (problem.empty()) problem = transportProblem(target);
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
