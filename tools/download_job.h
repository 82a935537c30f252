// One download of quorin-tool: a URL into a file through the library's HTTP client, with the
// safe replacement of the file, resumption with a byte range, a conditional fetch, the choice of
// transport, and a progress bar. Shared by `fetch` and `demo`.
#pragma once

#include <cstdint>
#include <string>

#include "quorin/proxy/proxy_setting.h"
#include "quorin/time/timestamp.h"

namespace tool {

enum class DownloadMode {
    Replace,          // the whole resource; FILE is replaced only once the new content is complete
    Resume,           // from FILE's current size on (Range); what arrives is kept even on failure
    IfModifiedSince,  // as Replace, but only when the server's copy is newer than `since`
};

// How the request reaches the server: the stored settings (openConfiguredConnection), or a
// record of its own (sendHttpRequest).
struct TransportChoice {
    bool automatic = true;
    quorin::ProxySetting record = {quorin::ProxyDirect, 0, nullptr};
    std::string host;  // the record's host text lives here
};

// Reads a --proxy value: auto, direct, wininet, http://HOST:PORT or socks4://HOST:PORT (the
// port defaults to 80 and 1080). False for anything else.
bool parseTransport(const std::string& text, TransportChoice* choice);

struct DownloadJob {
    std::string url;   // checked (tools/fetch_url.h) and rebuilt from its parts
    std::string file;  // UTF-8
    DownloadMode mode = DownloadMode::Replace;
    quorin::Timestamp since;  // for IfModifiedSince
    TransportChoice transport;
    bool progressBar = false;           // draw the progress on standard error
    bool skipOnlineCheck = false;
    uint32_t receiveTimeoutMs = 60000;  // per read and per write of the connection
    std::string hostHeader;  // a Host header of the tool's own ("host:port"); "" for the library's line
};

struct DownloadOutcome {
    int status = 1;            // an ExitStatus of command.h
    uint64_t received = 0;     // body bytes received and written in this run
    std::string message;       // one line: what happened (also for success)
    // A redirect (301, 302, 303, 307, 308 with a Location) that was not followed here: the status
    // line ("HTTP 301 Moved Permanently") and the Location as the server sent it; FILE untouched.
    std::string redirectStatus;
    std::string location;
};

// Whether `status` is a redirect the tool follows.
bool isRedirect(int status);

// Runs the job; FILE is written through a DownloadTarget (tools/download_target.h). A failure to
// connect or to read the answer's head is raised as the library's SyncError after the clean-up,
// FILE left as it was. Everything after the head comes back as the outcome: answers that are no
// success (4xx, 5xx, 304, a range that does not fit), and bodies cut off (a connection that ends
// or fails, a time-out), whose bytes are kept where --resume continues, as the message says.
DownloadOutcome runDownload(const DownloadJob& job);

}  // namespace tool
