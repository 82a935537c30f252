// The WinINet transport: the same exchange as the socket transport (http/exchange.h), handed to
// WinINet, which applies the user's system-wide proxy configuration, dial-up handling and
// authentication itself. Used only while the binding winInetApi is available.
#pragma once

#include "quorin/core/streams.h"
#include "quorin/core/types.h"
#include "quorin/http/http_request.h"
#include "quorin/http/http_response.h"
#include "quorin/http/progress_listener.h"
#include "quorin/core/system_types.h"
#include "quorin/url/url.h"

namespace quorin {

// The header text given to WinINet: its buffer, and the length at or beyond which no further
// entry is added.
const u32 WinInetHeaderTextSize = 8192;
const u32 WinInetHeaderTextLimit = 6142;

// The size of the buffers that the status text and the raw header lines are queried into.
const u32 WinInetQueryBufferSize = 8192;

// How WinINet reaches the server: `accessType` INTERNET_OPEN_TYPE_PRECONFIG (the system's proxy
// configuration, the default), INTERNET_OPEN_TYPE_DIRECT, or INTERNET_OPEN_TYPE_PROXY with `proxy`
// in WinINet's proxy-list form ("host:port" for an HTTP proxy, "socks=host:port" for SOCKS) and
// `bypass` as WinINet's bypass list (null: WinINet's default, which goes direct to loopback hosts).
// `autoConfigUrl` (not null) hands the session an auto-configuration script of its own, in place
// of the system's settings: InternetSetOptionA(INTERNET_OPTION_PER_CONNECTION_OPTION) on the
// internet handle with PROXY_TYPE_AUTO_PROXY_URL | PROXY_TYPE_DIRECT and the URL, so that the
// script decides each request's proxy and a script that fails means a direct connection.
struct WinInetRoute {
    DWORD accessType;
    const char* proxy;   // only for INTERNET_OPEN_TYPE_PROXY
    const char* bypass;  // only for INTERNET_OPEN_TYPE_PROXY
    const char* autoConfigUrl = nullptr;
};

// A response whose body WinINet frames and InternetReadFile delivers. Owns the three handles of its
// exchange (created for it alone) and closes them when destroyed. Layout: the HttpResponse fields,
// then reason, the internet, connection and request handles.
class WinInetHttpResponse : public HttpResponse {
public:
    // Takes the three handles; raises 0xE1020001 "Out of memory%n%1" (the handles then stay the
    // caller's) when the header array cannot be allocated.
    WinInetHttpResponse(HINTERNET internet, HINTERNET connection, HINTERNET request);

    // Closes the request handle (unless closed already), the connection and the internet handle.
    ~WinInetHttpResponse() override;

    // InternetReadFile: the bytes read, 0 at the end of the body. Raises 0xE1030001 "Error reading
    // from %1%n%2" with "network" and WinINet's error.
    u32 read(void* buffer, u32 size) override;

    // Closes the request handle; later reads raise.
    void close() override;

    const char* reasonPhrase() const override;

    char* reason;  // owned heap string, or null
    HINTERNET internet;
    HINTERNET connection;
    HINTERNET request;  // null after close
};

// Sends `request` through WinINet (user agent and `route` (null: the system's configuration) to
// InternetOpenA, the URL's host (an IPv6 literal without its brackets), port and path,
// INTERNET_FLAG_SECURE for an https URL, so that WinINet encrypts and verifies the server's
// certificate, userName and password, time-outs as connection options, every header entry as given, a
// caller's Content-Length included, the low 32 bits of `length` announced) with exactly `length`
// body bytes from `body` (padded with zero bytes when it ends early; none without a source), and
// returns the response, owned by the caller. Its minorVersion is the request's; its reason and
// headers come from WinINet's status text and raw header lines, when it gives them. `listener`
// (null: nullProgressListener) hears stages 0, 1 and 2.
//
// With `followRedirects` WinINet follows redirects itself, as it does by default; for an http URL
// it is also allowed to follow one to https (INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS), never one
// from https to http. Without it (INTERNET_FLAG_NO_AUTO_REDIRECT) a redirect comes back as the
// response, with its status and Location, for the caller to follow or not.
//
// Raises 0xE1030004 "Cannot create network socket%n%1" when InternetOpenA fails or the session
// does not take the route's auto-configuration script (WinINet's error); raiseInternetError
// when connecting, opening, sending, ending the request or querying the status fails, and when
// WinINet lacks HttpSendRequestExA, HttpEndRequestA or, for a body, InternetWriteFile
// (ERROR_PROC_NOT_FOUND, before any handle is opened); 0xE1030002 "Error writing to network
// connection%n%1" when InternetWriteFile fails or takes nothing. Every handle opened is closed
// before an error leaves.
WinInetHttpResponse* exchangeOverWinInet(const HttpRequest& request, ByteSource* body, u64 length,
                                         HttpProgressListener* listener, const WinInetRoute* route = nullptr,
                                         bool followRedirects = true);

// Raises 0xE1030005 "Cannot find network server '%1'%n%2" for error 12007
// (ERROR_INTERNET_NAME_NOT_RESOLVED), else 0xE1030006 "Cannot connect to network server
// '%1'%n%2": %1 the URL's text (at most 255 bytes), %2 WinINet's text for the error, else the
// system's, else the code in numbers.
[[noreturn]] void raiseInternetError(u32 error, const Url& url);

}  // namespace quorin
