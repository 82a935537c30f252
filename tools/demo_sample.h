// The sample bookmark file of `quorin-tool demo`.
#pragma once

namespace tool {

extern const char DemoBookmarkFile[];   // UTF-8 text, terminated
extern const unsigned DemoBookmarkFileSize;  // its length in bytes, without the terminator

}  // namespace tool
