/*
 * Builds a request with defaults for whatever the caller has not given; both constructors take
 * their own heap copy of the default user agent, which the destructor frees.
 */
#include "quorin/http/http_request.h"

#include "quorin/core/data_objects.h"
#include "quorin/core/heap.h"
#include "quorin/core/strings.h"
#include "quorin/errors/raise_error.h"

namespace quorin {

const char DefaultUserAgent[] = "Quorin/2.0";

namespace {

char* copyOfDefaultUserAgent() {
    char* copy = assignText(nullptr, DefaultUserAgent);
    if (!copy) raiseError(MsgOutOfMemory, InsertSystemError, 0);
    return copy;
}

}  // namespace

HttpRequest::HttpRequest()
    : method(DefaultMethod),
      minorVersion(0),
      sendTimeout(0),
      receiveTimeout(0),
      userAgent(copyOfDefaultUserAgent()),
      userName(nullptr),
      password(nullptr) {}

HttpRequest::HttpRequest(const char* method, const Url& url, u32 minorVersion)
    : method(method),
      url(url),
      minorVersion(minorVersion),
      sendTimeout(0),
      receiveTimeout(0),
      userAgent(copyOfDefaultUserAgent()),
      userName(nullptr),
      password(nullptr) {}

HttpRequest::~HttpRequest() {
    // Only the user agent is freed here: method, userName and password stay the caller's, and url
    // and headers are released by their own destructors.
    memFree(userAgent);
}

}  // namespace quorin
