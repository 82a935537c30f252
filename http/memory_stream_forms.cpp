// The form-building members of MemoryStream: field lists in the form-encoded form of request
// bodies and query strings (name=value joined by '&').
#include "quorin/core/crt.h"
#include "quorin/core/memory_stream.h"
#include "quorin/url/percent_coding.h"

namespace quorin {

namespace {

// The escaper's output is written in pieces of this size; an escape never straddles two.
const u32 FormPieceSize = 512;

}  // namespace

void MemoryStream::appendFormName(const char* name) {
    if (size() > 0) write("&", 1);
    write(name, static_cast<u32>(strlen(name)));
    write("=", 1);
}

void MemoryStream::appendFormValue(const void* data, u32 count) {
    const char* source = static_cast<const char*>(data);
    const char* sourceEnd = source + count;
    char piece[FormPieceSize];
    for (;;) {
        char* out = piece;
        int status = percentEncode(source, sourceEnd, out, piece + FormPieceSize);
        if (out != piece) write(piece, static_cast<u32>(out - piece));
        if (status == PercentDone) return;
    }
}

}  // namespace quorin
