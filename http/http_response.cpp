/*
 * Starts the status values at zero until a transport's response sets them.
 */
#include "quorin/http/http_response.h"

namespace quorin {

HttpResponse::HttpResponse() : status(0), minorVersion(0) {}

HttpResponse::~HttpResponse() {}

}  // namespace quorin
