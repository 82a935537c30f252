// quorin-tool bookmarks [FILE] [--json] [--encoding NAME]: the bookmarks of a bookmark file ("-":
// standard input), the user's own (found through the Netscape profiles) when no FILE is given.
#include <cstdio>

#include "quorin/errors/raise_error.h"
#include "quorin/fs/block_reading_source.h"
#include "quorin/fs/file_source.h"
#include "quorin/proxy/netscape_profiles.h"
#include "tools/bookmark_list.h"
#include "tools/command.h"
#include "tools/standard_streams.h"
#include "tools/tool_text.h"

namespace tool {

int runBookmarks(const Words& words) {
    ParsedWords parsed = parseWords(words, {"--encoding"});
    int problem = optionProblem("bookmarks", parsed, {"--json", "--encoding"});
    if (problem >= 0) return problem;
    if (parsed.operands.size() > 1) return usageError("bookmarks", "only one FILE");
    std::string encoding = parsed.value("--encoding");
    if (parsed.has("--encoding") && encodingIdOfName(encoding) == quorin::EncodingNone) {
        return usageError("bookmarks", "unknown encoding '" + encoding + "'");
    }

    quorin::OwnedFileSource source;
    StdinSource standardInput;
    quorin::ByteSource* input = &source;
    if (!parsed.operands.empty() && parsed.operands[0] == "-") {
        input = &standardInput;
    } else if (!parsed.operands.empty()) {
        std::u16string name = utf8ToUtf16(parsed.operands[0]);
        if (!source.open(name.c_str())) {
            quorin::raiseError(quorin::MsgCannotOpenFile, quorin::InsertWideText | quorin::InsertSystemError << 4,
                               name.c_str(), 0);
        }
    } else {
        // The profile texts are short; the area only has to hold the path and what leads to it.
        char scratch[4096];
        char* cursor = scratch;
        quorin::NetscapeInfo info;
        quorin::findNetscapeSettings(quorin::DefaultNetscapeFlags | quorin::WantBookmarkFile, nullptr, &cursor,
                                     scratch + sizeof scratch, &info);
        if (!info.bookmarkFile || !*info.bookmarkFile) {
            std::fprintf(stderr,
                         "quorin-tool bookmarks: no bookmark file found in the Netscape or Mozilla settings; "
                         "name the FILE\n");
            return ExitFailed;
        }
        // The path is in the ANSI code page, as the settings give it.
        if (!source.open(info.bookmarkFile)) {
            quorin::raiseError(quorin::MsgCannotOpenFile, quorin::InsertText | quorin::InsertSystemError << 4,
                               info.bookmarkFile, 0);
        }
    }
    quorin::BlockReadingSource blocks(input, quorin::BlockReadingSource::DefaultBlockBytes, quorin::keepStream);
    std::vector<Bookmark> bookmarks;
    try {
        bookmarks = readBookmarks(blocks, encoding);
    } catch (const BookmarkNestingError& problem) {
        std::fprintf(stderr, "quorin-tool bookmarks: %s; nothing is listed\n", problem.what());
        return ExitFailed;
    } catch (const StreamFailure& failure) {
        std::fprintf(stderr, "quorin-tool bookmarks: %s\n", failure.text.c_str());
        return ExitFailed;
    }
    printBookmarks(stdout, bookmarks, parsed.has("--json"));
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "quorin-tool bookmarks: cannot write the list\n");
        return ExitFailed;
    }
    return ExitOk;
}

}  // namespace tool
