// The tool's bookmark listing: the input's first byte picks the encoding asked for (none, UTF-8,
// windows-1252, UTF-16), the rest is the bookmark file; the bookmarks found are printed in both
// forms. The listing's own refusals (a syntax error, folders nested too deeply) are expected.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "quorin/core/memory_stream.h"
#include "quorin/errors/sync_error.h"
#include "tools/bookmark_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* nowhere = fopen("/dev/null", "w");
    static const char* const Encodings[] = {"", "utf-8", "windows-1252", "utf-16"};
    if (size == 0 || !nowhere) return 0;
    quorin::MemoryStream stream;
    stream.write(data + 1, static_cast<quorin::u32>(size - 1));
    try {
        std::vector<tool::Bookmark> bookmarks = tool::readBookmarks(stream, Encodings[data[0] % 4]);
        tool::printBookmarks(nowhere, bookmarks, false);
        tool::printBookmarks(nowhere, bookmarks, true);
    } catch (const SyncError&) {
    } catch (const tool::BookmarkNestingError&) {
    }
    return 0;
}
