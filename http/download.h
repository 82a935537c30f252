// Downloads of one URL into one local file through the configured transport
// (openConfiguredConnection): only when the file is missing, only when the server's copy is newer,
// or continuing an interrupted download with a byte range. Every network failure is absorbed and
// reported by the result; only a local file that cannot be opened raises. Plus the preparation of
// a file path (backslashes, missing parent directories).
//
// downloadIfAbsent and downloadIfModified never write the destination itself: the body goes into a
// temporary file of their own beside it (OwnedFileSink::openReplaceUnique, "<name>.quorin-XXXXXXXX"),
// which is flushed to the disk and takes the destination's place only once the whole body has
// arrived. On every failure the destination is as it was (or still absent) and the temporary file
// is removed; only a process killed meanwhile leaves it behind. downloadResume appends in place,
// as continuing is what it is for.
#pragma once

#include "quorin/core/types.h"
#include "quorin/time/timestamp.h"
#include "quorin/url/url.h"

namespace quorin {

// Fetches `url` (HTTP/1.0) into the ANSI-named `fileName` only when the file does not exist yet;
// an existing file is left alone and nothing is sent. The file is made only from a 2xx answer whose
// body arrived whole; otherwise, and when a file of that name appeared meanwhile, nothing is made
// or changed. Raises nothing.
void downloadIfAbsent(const Url& url, const char* fileName);

// Fetches `url` (HTTP/1.1) into `fileName`, with If-Modified-Since `*lastModified` when the file
// existed and a time is given. Only a 200 answer whose body arrived whole replaces the file (and
// then sets *lastModified from Last-Modified when the answer has it); the result tells whether that
// happened. The new file takes the old one's attributes where the platform copies them (on POSIX
// its permission bits). While the body arrives the old file stays open for writing, shared for
// reading only. A destination that is no file on a disk (a device, a pipe) is written directly; a
// symbolic link stays, and the whole body is copied into the file it leads to. Raises 0xE1010001 "Cannot create file '%1'%n%2" when the file cannot be opened for
// writing or no temporary file can be made beside it, nothing else.
bool downloadIfModified(const Url& url, const char16_t* fileName, Timestamp* lastModified);

// Continues the download of `url` into `fileName` from the file's current size (Range
// "bytes=<size>-", the full 64-bit size): a 206 answer is appended, a 200 answer rewrites the file.
// True when such an answer came and its body was copied completely; bytes received before a
// failure stay in the file. Raises 0xE1010002 "Cannot open file '%1'%n%2" when the file cannot be
// opened, nothing else.
bool downloadResume(const Url& url, const char16_t* fileName);

// Copies `source` into `destination` (capacity bytes; the copy is always terminated, cut when it
// does not fit), turns '/' into '\' and, with `createDirectories`, creates the directories up to
// the last '\' with every missing parent (a failure shows later, when the file is opened). Returns
// the number of characters in the copied path. Raises nothing.
u32 makeFilePath(const char* source, char* destination, u32 capacity, bool createDirectories);

}  // namespace quorin
