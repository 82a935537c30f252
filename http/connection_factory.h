// The one entry of every HTTP exchange: it checks that the machine is online, picks the transport
// that a ProxySetting names, builds the connection for it and runs the exchange.
#pragma once

#include "quorin/core/streams.h"
#include "quorin/core/types.h"
#include "quorin/http/http_request.h"
#include "quorin/http/http_response.h"
#include "quorin/http/progress_listener.h"
#include "quorin/proxy/proxy_setting.h"

namespace quorin {

// Sends `request` (only read) with `length` bytes from `body` (null: no body; a request without
// one passes length 0) and returns the response, owned by the caller, or null when `record` names
// no usable transport. An https URL, and a URL whose host is an IPv6 literal ("[::1]"), go through
// WinINet whenever it is available, whatever the record names (the only transport that encrypts
// and verifies the server's certificate, and the only one that reaches IPv6 addresses): with no
// proxy for ProxyDirect, through the record's HTTP proxy or SOCKS server for ProxyHttp and
// ProxySocks (loopback hosts included: bypass list "<-loopback>"), and with the system's proxy
// configuration for every other record. Without WinINet such a URL follows the record, and the
// socket transports refuse it (0xE1030006, nothing sent or resolved).
// Otherwise only the low byte of record.kind counts:
//   - ProxyViaWinInet set, or ProxyWinInet: the WinINet transport with the system's own proxy
//     configuration (host and port of the record unused); null when WinINet is not available.
//     A Firefox auto-configuration record (0x0184) hands WinINet its script instead, for that
//     session (http/wininet_transport.h), also for https;
//   - ProxyDirect: a TCP connection to the URL's host and port;
//   - ProxyHttp: a TCP connection to the record's host and port, the target in absolute form;
//   - ProxySocks: a SOCKS 4 connection through the record's host and port;
//   - ProxyNone and 5 to 127: null, without an error.
// `listener` may be null. Unless `skipOnlineCheck`, raises 0xE1030003 "Cannot connect when not
// dialed into the Internet" first when the machine is not online; a request for a loopback address
// (isLoopbackUrl) is never held back by that check. A ProxyHttp or ProxySocks record
// without a host raises 0xE1030005 "Cannot find network server ''%n..." and connects nowhere.
// The socket transports take host names and IPv4 addresses only: a URL whose host is an IPv6
// literal ("[::1]") raises 0xE1030006 "Cannot connect to network server '%1'%n%2" on them before
// anything is resolved or connected (WinINet takes it). Everything else is raised by the chosen
// transport. Redirects are handled as RedirectsByTransport says.
HttpResponse* sendHttpRequest(const HttpRequest& request, const ProxySetting& record, ByteSource* body,
                              u64 length, HttpProgressListener* listener, bool skipOnlineCheck);

// Who follows a redirect answer (301, 302, 303, 307, 308).
enum RedirectHandling : u32 {
    // Each transport its own way: the socket transports hand every answer back; WinINet follows
    // redirects itself (at most five; from http also to https, never from https to http).
    RedirectsByTransport = 0,
    // Every transport hands a redirect back as the response, with its Location, for the caller to
    // follow or not: WinINet is asked not to follow (INTERNET_FLAG_NO_AUTO_REDIRECT).
    RedirectsToCaller = 1,
};

// sendHttpRequest with the redirects handled as `redirects` says (the one above is this with
// RedirectsByTransport).
HttpResponse* sendHttpRequest(const HttpRequest& request, const ProxySetting& record, ByteSource* body,
                              u64 length, HttpProgressListener* listener, bool skipOnlineCheck,
                              RedirectHandling redirects);

// Whether only the WinINet transport can carry a request for `url`: an https URL (the only one
// that encrypts) or one whose host is an IPv6 literal (the socket transports are IPv4 only).
// sendHttpRequest takes WinINet for such a URL whenever it is available.
bool onlyWinInetCarries(const Url& url);

// Whether `url` names this machine itself: a dotted address in 127.0.0.0/8, "localhost" (with or
// without a final dot, in any letter case), or the IPv6 loopback address "[::1]" or an address in
// 127.0.0.0/8 written IPv4-mapped ("[::ffff:127.0.0.1]"). No name is resolved.
bool isLoopbackUrl(const Url& url);

}  // namespace quorin
