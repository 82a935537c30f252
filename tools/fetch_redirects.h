// quorin-tool fetch's walk along redirects: each answer 301, 302, 303, 307 or 308 sends the same
// download (mode, time, transport) to the Location, resolved against the URL it answered, after
// the same checks as the URL given on the command line. Each hop is shown on standard error.
#pragma once

#include <string>

#include "tools/download_job.h"
#include "tools/fetch_url.h"

namespace tool {

struct RedirectPolicy {
    unsigned maxRedirects = 10;  // 0: a redirect is not followed; its Location is printed instead
};

// The reason `url` cannot be fetched here although it is a URL, or "": an IPv6 literal where
// WinINet is not available (the library sends such a URL through WinINet on every route; the socket
// transports are IPv4 only).
std::string transportProblem(const FetchUrl& url);

// Runs `job` for `url` and along its redirects. A redirect that is refused (https to http, a
// Location that is no URL to fetch, more hops than allowed, or any at all with maxRedirects 0)
// ends the walk with status 1 and the reason as the outcome's message; with maxRedirects 0 the
// resolved Location is also written to standard output (unless FILE is "-", standard output).
// Raises what runDownload raises.
DownloadOutcome fetchFollowingRedirects(DownloadJob job, FetchUrl url, const RedirectPolicy& policy);

}  // namespace tool
