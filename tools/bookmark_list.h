// The bookmarks of a Netscape/Mozilla bookmark file ("<DL><DT><H3>folder</H3><DL><DT><A HREF=...
// ADD_DATE=...>title</A>..."), read with the library's XmlReader, and their two printed forms.
//
// Reading is as lenient as browsers are: tags are matched without regard to letter case, unclosed
// <DT>, <DD> and <p> are ignored, a title or folder name ends at its end tag or at the next tag that
// starts another entry, runs of white space in names are collapsed, named HTML entities the XML
// reader does not know (&nbsp;, &eacute;, ...) are expanded and unknown ones kept as written. A link
// without HREF is no bookmark. ADD_DATE is seconds since 1970; anything else (or a date after
// 9999) gives no time.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorin/core/streams.h"
#include "quorin/text/decoders.h"
#include "quorin/time/timestamp.h"
#include "quorin/url/url.h"

namespace tool {

// A folder and the folders around it. Bookmarks of one folder share it, so a deep tree costs
// memory in proportion to the file, not to the depth times the number of bookmarks.
struct BookmarkFolder {
    std::string name;                            // UTF-8
    std::shared_ptr<const BookmarkFolder> outer;  // null at the top
    unsigned depth;                               // 1 for a folder at the top
    size_t pathBytes;                             // of the names with one separator between them
};

// Limits of the folder path: a file nested deeper, or with a longer path, is refused
// (BookmarkNestingError), since every bookmark prints its whole path.
const unsigned MaxBookmarkFolderDepth = 100;
const size_t MaxBookmarkFolderPathBytes = 4096;

struct BookmarkNestingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Bookmark {
    std::shared_ptr<const BookmarkFolder> folder;  // null outside any folder
    std::string title;                 // UTF-8
    quorin::Url url;                   // interned
    quorin::Timestamp added;           // ADD_DATE; no time when missing
};

// The names of a bookmark's folder path, outermost first.
std::vector<std::string> folderNames(const Bookmark& bookmark);

// Reads a bookmark file's bytes from `source` (`encoding` a name, or "" for the automatic
// choice). Raises SyncError for input the XML reader rejects (a syntax error with its line counted
// from 1); throws BookmarkNestingError (its text the problem, e.g. "folders nested more than 100
// deep") beyond the folder limits.
//
// The automatic choice: a byte-order mark (UTF-8 or UTF-16), else an XML declaration, else the
// charset of the first <META> that names one the library knows, else the ANSI code page. A named
// encoding replaces the last two (the reader still follows a byte-order mark or an XML
// declaration); a name the library does not know raises 0xE103000F "Invalid argument". The source
// stays the caller's and is read to its end, not closed.
std::vector<Bookmark> readBookmarks(quorin::ByteSource& source, const std::string& encoding);

// Writes the list in the plain or the JSON form to `out`.
//   plain: one line a bookmark, "folder/sub<TAB>title<TAB>url<TAB>added", the folder path empty
//          for bookmarks outside any folder, '/' and '\' inside a folder name written as "\/" and
//          "\\", added in RFC 3339 (2001-05-28T09:03:07Z) or "-" when there is no time;
//   JSON:  one array of {"folder": [...], "title": ..., "url": ..., "added": RFC 3339 text or null},
//          one object a line.
// Text is UTF-8.
void printBookmarks(FILE* out, const std::vector<Bookmark>& bookmarks, bool json);

// The library's id of the encoding `name` (names as in XML declarations and charsets: utf-8,
// windows-1252, cp932, and the tool's aliases such as shift_jis); EncodingNone when it does not
// know the name.
quorin::EncodingId encodingIdOfName(const std::string& name);

}  // namespace tool
