// HttpRequest: what one HTTP exchange sends. The caller builds it, fills `headers`, the time-outs
// and the credentials directly, and passes it to sendHttpRequest (http/connection_factory.h); the
// transports only read it, so one request may be sent again.
#pragma once

#include "quorin/core/types.h"
#include "quorin/http/http_headers.h"
#include "quorin/url/url.h"

namespace quorin {

// The user agent every request starts with.
extern const char DefaultUserAgent[];  // "Quorin/2.0"

class HttpRequest {
public:
    // Method "GET" (DefaultMethod), no URL (one must be given before the request is sent), HTTP/1.0,
    // no headers, no time-outs, the default user agent, no credentials. Raises 0xE1020001 "Out of
    // memory%n%1" when the header array or the user agent copy cannot be allocated.
    HttpRequest();

    // As the default, with `method` (kept as a pointer: it must outlive the request), a reference to
    // `url` and `minorVersion`.
    HttpRequest(const char* method, const Url& url, u32 minorVersion);

    // Destroys the headers, releases the URL and frees the user agent copy.
    ~HttpRequest();

    const char* method;  // not owned
    Url url;             // a counted reference
    u32 minorVersion;    // sent as HTTP/1.<minorVersion>
    HttpHeaders headers;  // the caller's request headers
    u32 sendTimeout;     // milliseconds, 0 for none
    u32 receiveTimeout;  // milliseconds, 0 for none
    char* userAgent;     // owned heap string (memAlloc)
    const char* userName;  // WinINet transport only; null for none
    const char* password;  // WinINet transport only; null for none

private:
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;
};

}  // namespace quorin
