/*
 * Discards progress reports, so a transport needs no null check.
 */
#include "quorin/http/progress_listener.h"

namespace quorin {

NullProgressListener::~NullProgressListener() {}

void NullProgressListener::progress(u32, u64, u64) {}

}  // namespace quorin
