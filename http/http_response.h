// HttpResponse: the answer to one HTTP exchange, whatever transport carried it. The status line's
// values and the headers are read when the response is handed out; the body is read through the
// ByteSource members until read returns 0. The caller owns the response and destroys it, which
// closes the connection. Layout: vtable (destroy, read, close, reasonPhrase), status, minorVersion,
// headers; the transports' responses add their own fields after these.
#pragma once

#include "quorin/core/streams.h"
#include "quorin/core/types.h"
#include "quorin/http/http_headers.h"

namespace quorin {

class HttpResponse : public ByteSource {
public:
    HttpResponse();
    // Destroys the headers.
    ~HttpResponse() override;

    // The reason phrase of the status line; an empty text when there is none. Valid while the
    // response lives.
    virtual const char* reasonPhrase() const = 0;

    u32 status;        // the status code; 4xx and 5xx are answers like any other, not errors
    u32 minorVersion;  // HTTP/1.<minorVersion>
    HttpHeaders headers;

private:
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;
};

}  // namespace quorin
