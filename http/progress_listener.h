// The progress interface of an HTTP exchange, and the do-nothing listener that the transports use
// when a caller passes none.
//
// One exchange reports, in this order: stage 0 (0, 0) once the request line and header block are
// written; stage 1 (bytes of body sent so far, body length) after every piece of body, or once with
// (0, 0) when the request has no body source; stage 2 (0, 0) once the final status line and its
// headers are read. A listener is called on the caller's thread, during the exchange only.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

enum HttpProgressStage : u32 {
    ProgressRequestWritten = 0,
    ProgressBodySent = 1,
    ProgressResponseHead = 2,
};

// Implemented by callers that want to follow an exchange. A listener passed to the library stays
// the caller's: the library calls `progress` on it and never destroys it. Layout: the vtable only,
// slots destroy and progress. An exception thrown from `progress` ends the exchange (the connection
// is closed) and reaches the caller.
class HttpProgressListener {
public:
    virtual ~HttpProgressListener() {}
    virtual void progress(u32 stage, u64 done, u64 total) = 0;
};

// Ignores every report. Stateless, so the one instance is shared by every exchange.
class NullProgressListener : public HttpProgressListener {
public:
    ~NullProgressListener() override;
    void progress(u32 stage, u64 done, u64 total) override;
};

// The library's one do-nothing listener, built at load (static slot 5).
extern NullProgressListener nullProgressListener;

}  // namespace quorin
