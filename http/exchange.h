// The socket transport: one HTTP/1.x exchange on a connection of its own, directly, through an
// HTTP proxy or through a SOCKS server (the connection object decides how `connect` gets there).
#pragma once

#include "quorin/core/streams.h"
#include "quorin/core/types.h"
#include "quorin/http/http_request.h"
#include "quorin/http/progress_listener.h"
#include "quorin/http/socket_http_response.h"
#include "quorin/net/socket_connection.h"
#include "quorin/net/socks_connection.h"
#include "quorin/proxy/proxy_setting.h"

namespace quorin {

// The size of the buffers that carry the request: the writer's and the body's.
const u32 RequestBufferSize = 4096;

// Connects `connection` (to `proxy`'s host and port when given, else to the URL's host and port),
// sets the request's time-outs on the socket, writes the request line, Host and User-Agent unless
// the caller's headers hold them, the caller's headers, a Content-Length when there is a body
// source, and exactly `length` body bytes (a short source is padded with zero bytes, a longer one
// is read no further); then reads the response head, passing over interim 1xx responses, and
// returns the response, owned by the caller.
//
// The request target is the URL's path in origin form, or its whole text in absolute form through
// a proxy. `listener` (null: nullProgressListener) hears stages 0, 1 and 2.
//
// Takes ownership of `connection` in every case: it passes to the response, or is destroyed before
// an error leaves. Raises what connecting, sending and receiving raise (http/socket_http_response.h,
// net/socket_connection.h), 0xE1030005 "Cannot find network server ''%n..." for a proxy record
// without a host or a direct request whose URL has none (connecting nowhere), and 0xE1030008 "The
// HTTP server sent back an unrecognizable response" (%1 the URL's text) for an unusable head.
SocketHttpResponse* exchangeOverSocket(SocketConnection* connection, const ProxySetting* proxy,
                                       const HttpRequest& request, ByteSource* body, u64 length,
                                       HttpProgressListener* listener);

// exchangeOverSocket through a SOCKS server: the server's reply to the connect request is awaited
// no longer than the request's receive time-out, as every later read is.
SocketHttpResponse* exchangeOverSocks(SocksConnection* connection, const HttpRequest& request,
                                      ByteSource* body, u64 length, HttpProgressListener* listener);

// Raises 0xE1030005 "Cannot find network server ''%n..." with WSAHOST_NOT_FOUND when the record's
// host is null or empty: the name service would answer an empty name with this machine.
void requireProxyHost(const ProxySetting& record);

// Writes the URL's whole text (toText) into `buffer` of `size` bytes, always terminated, cut when
// it does not fit. For the inserts of error messages.
void urlTextForMessage(const Url& url, char* buffer, u32 size);

}  // namespace quorin
