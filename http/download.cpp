#include "quorin/http/download.h"

#include "quorin/core/crt.h"
#include "quorin/core/data_objects.h"
#include "quorin/core/strings.h"
#include "quorin/errors/message_codes.h"
#include "quorin/errors/raise_error.h"
#include "quorin/fs/file_layer.h"
#include "quorin/fs/file_sink.h"
#include "quorin/http/http_headers.h"
#include "quorin/http/http_request.h"
#include "quorin/http/http_response.h"
#include "quorin/platform/win32.h"
#include "quorin/proxy/stored_settings.h"

namespace quorin {

namespace {

const u32 NameAndError = InsertWideText | (InsertSystemError << 4);
const DWORD DownloadFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;  // 0x08000080
const u32 CopyBufferSize = 4096;
const u32 MaxPath = 260;

// Opens the target for writing, shared for reading, created when missing; `existed` tells whether
// it was there before.
HANDLE openTarget(const char16_t* fileName, bool* existed) {
    HANDLE file = createFile(fileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, DownloadFlags,
                             nullptr);
    *existed = file != INVALID_HANDLE_VALUE && GetLastError() == ERROR_ALREADY_EXISTS;
    return file;
}

// True when a file (or anything else) has the name `fileName`.
bool exists(const char16_t* fileName) {
    HANDLE file = createFile(fileName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND;
}

// True when `text` begins with `lowerPrefix`, letters in any case.
bool startsWithNoCase(const char* text, const char* lowerPrefix) {
    u32 length = static_cast<u32>(strlen(lowerPrefix));
    return strlen(text) >= length && matchLowerAscii(text, lowerPrefix, length);
}

const u64 NoLimit = ~0ull;

// A whole decimal number at *text (one digit or more), moving *text past it; false without a digit
// or beyond 64 bits.
bool takeNumber(const char** text, u64* value) {
    const char* p = *text;
    u64 number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        u64 digit = static_cast<u64>(*p - '0');
        if (number > (~0ull - digit) / 10) return false;
        number = number * 10 + digit;
    }
    if (p == *text) return false;
    *text = p;
    *value = number;
    return true;
}

// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*" (total then NoLimit), with FIRST <= LAST.
bool readContentRange(const char* text, u64* first, u64* last, u64* total) {
    if (!text || !startsWithNoCase(text, "bytes ")) return false;
    text += 6;
    while (*text == ' ') ++text;
    if (!takeNumber(&text, first) || *text++ != '-' || !takeNumber(&text, last) || *text++ != '/') return false;
    if (*text == '*') {
        *total = NoLimit;
        ++text;
    } else if (!takeNumber(&text, total) || *last >= *total) {
        return false;
    }
    while (*text == ' ' || *text == '\t') ++text;
    return *text == 0 && *first <= *last;
}

bool writeAll(HANDLE file, const u8* next, u32 count) {
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(file, next, count, &written, nullptr) || written == 0) return false;
        next += written;
        count -= written;
    }
    return true;
}

// Copies the body of `response` into `file` until a read gives 0, writing no more than `limit`
// bytes; false when a write fails, the body goes past `limit` or stops short of it, or the
// connection ended before the Content-Length was reached (the response itself takes such an end
// as the end of the body). Reading raises what the transport raises, a chunked body that ends
// early included.
bool copyBody(HttpResponse* response, HANDLE file, u64 limit = NoLimit) {
    const char* lengthText = response->headers.valueOf(HttpHeaderContentLength);
    const char* coding = response->headers.valueOf(HttpHeaderTransferEncoding);
    bool lengthKnown = lengthText && !coding;
    u64 expected = lengthKnown ? parseUnsigned(lengthText, 10) : 0;
    u64 copied = 0;
    u8 buffer[CopyBufferSize];
    for (;;) {
        u32 count = response->read(buffer, CopyBufferSize);
        if (count == 0) return (!lengthKnown || copied >= expected) && (limit == NoLimit || copied == limit);
        if (count > limit - copied) {
            // More than the range holds: what fits is written, nothing past its end.
            writeAll(file, buffer, static_cast<u32>(limit - copied));
            return false;
        }
        copied += count;
        if (!writeAll(file, buffer, count)) return false;
    }
}

// Moves the file pointer to `offset` from the start, all 64 bits of it.
bool seekTo(HANDLE file, u64 offset) {
    LONG high = static_cast<LONG>(offset >> 32);
    DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<u32>(offset)), &high, FILE_BEGIN);
    return !(low == 0xFFFFFFFFu && GetLastError() != 0);
}

bool emptyFile(HANDLE file) {
    return seekTo(file, 0) && SetEndOfFile(file);
}

// Where the body of downloadIfModified goes.
enum Placement {
    ReplaceFile,   // a file of its own, which replaces the destination (or takes its free name)
    CopyIntoFile,  // a file of its own, copied into the destination once whole (a symbolic link)
    WriteDirectly  // the destination itself, which is no file (a device or a pipe)
};

// True when `fileName` is a symbolic link (or another reparse point) itself.
bool isLink(const char16_t* fileName) {
    WIN32_FIND_DATAW data;
    HANDLE find = findFirstFile(fileName, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Rewrites `file` from its start with the whole of the file `source`, then flushes it to the disk;
// false when a step fails (the file may then hold part of it).
bool copyWholeFile(const char16_t* source, HANDLE file) {
    HANDLE input = createFile(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
    if (input == INVALID_HANDLE_VALUE) return false;
    bool copied = seekTo(file, 0) && SetEndOfFile(file);
    u8 buffer[CopyBufferSize];
    for (;;) {
        DWORD count = 0;
        if (!copied || !ReadFile(input, buffer, CopyBufferSize, &count, nullptr)) {
            copied = false;
            break;
        }
        if (count == 0) break;
        copied = writeAll(file, buffer, count);
    }
    CloseHandle(input);
    return copied && FlushFileBuffers(file);
}

// "bytes=<offset>-" for any 64-bit offset.
void formatRange(u64 offset, char* out) {
    char digits[24];
    u32 count = 0;
    do {
        digits[count++] = static_cast<char>('0' + offset % 10);
        offset /= 10;
    } while (offset != 0);
    memcpy(out, "bytes=", 6);
    out += 6;
    while (count > 0) *out++ = digits[--count];
    *out++ = '-';
    *out = '\0';
}

// Creates `path` with every missing parent; false when the path is too long or a level cannot be
// made (an existing whole path included).
bool createDirectoryChain(const char* path) {
    char buffer[MaxPath];
    u32 length = static_cast<u32>(strlen(path));
    if (length >= MaxPath) return false;
    memcpy(buffer, path, length + 1);
    while (!CreateDirectoryA(buffer, nullptr)) {
        if (GetLastError() != ERROR_PATH_NOT_FOUND) return false;
        char* cut = nullptr;
        for (char* at = buffer; *at; ++at) {
            if (*at == '\\') cut = at;
        }
        if (!cut) return false;
        *cut = '\0';
    }
    for (;;) {
        u32 made = static_cast<u32>(strlen(buffer));
        if (made >= length) return true;
        buffer[made] = '\\';
        if (!CreateDirectoryA(buffer, nullptr)) return false;
    }
}

}  // namespace

void downloadIfAbsent(const Url& url, const char* fileName) {
    HttpRequest request(DefaultMethod, url, 0);
    // The name as the 8-bit file functions read it (they too take at most MAX_PATH characters).
    char16_t target[MaxPath + 1];
    if (fromFileCodePage(fileName, -1, target, MaxPath + 1) <= 0) return;
    if (exists(target)) return;  // also when it cannot be told, as with a directory that is missing
    OwnedFileSink body;
    HttpResponse* response = nullptr;
    try {
        body.openReplaceUnique(target);
        response = openConfiguredConnection(request, nullptr, 0, nullptr, false);
        if (response && response->status >= 200 && response->status <= 299 && copyBody(response, body.handle)) {
            body.close();
            body.commitIfAbsent();  // false: a file of that name came meanwhile, and it stays
        }
    } catch (...) {
        // Network and file failures end the download; nothing is left of it.
    }
    destroyStream(response);
    body.abandon();
}

bool downloadIfModified(const Url& url, const char16_t* fileName, Timestamp* lastModified) {
    HttpRequest request(DefaultMethod, url, 1);
    // The file stays open for writing while the body arrives, as it would if the body went into it:
    // nobody else writes what is about to be replaced.
    HANDLE held = createFile(fileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, DownloadFlags, nullptr);
    bool existed = held != INVALID_HANDLE_VALUE;
    if (!existed && GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) {
        raiseError(MsgCannotCreateFile, NameAndError, fileName, 0);
    }
    // A device or a pipe (NUL, /dev/null, a FIFO) takes the body as it comes: there is nothing to
    // replace, and putting a file in its name's place would destroy it. A symbolic link stays: the
    // whole body is copied into the file it leads to.
    Placement placement = !existed ? ReplaceFile : GetFileType(held) != FILE_TYPE_DISK ? WriteDirectly
                          : isLink(fileName)                          ? CopyIntoFile
                                                                      : ReplaceFile;
    bool replacing = existed && placement == ReplaceFile;  // an old file is there to be replaced
    OwnedFileSink body;
    if (placement != WriteDirectly) {
        try {
            body.openReplaceUnique(fileName);
        } catch (...) {
            if (existed) CloseHandle(held);
            throw;
        }
    }
    bool written = false;
    bool committing = false;
    HttpResponse* response = nullptr;
    try {
        request.headers.add(HttpHeaderConnection, "close");
        if (existed && lastModified && lastModified->ticks != 0) {
            char since[4096];
            if (lastModified->toRfc1123(since, sizeof since) != 0) request.headers.add(HttpHeaderIfModifiedSince, since);
        }
        response = openConfiguredConnection(request, nullptr, 0, nullptr, false);
        if (response && response->status == 200 &&
            copyBody(response, placement == WriteDirectly ? held : body.handle)) {
            // The time is taken only with the file: a time without it would make the next request
            // conditional on a copy that is not there.
            Timestamp modified;
            const char* modifiedText = response->headers.valueOf(HttpHeaderLastModified);
            bool dated = modifiedText && modified.parseRfc1123(modifiedText);
            if (placement == WriteDirectly) {
                written = true;
            } else if (placement == CopyIntoFile) {
                body.close();
                written = copyWholeFile(body.name.text(), held);
            } else {
                body.close();
                if (existed) CloseHandle(held);
                existed = false;
                committing = true;
                written = body.commit();
                committing = false;
            }
            if (written && dated && lastModified) *lastModified = modified;
        }
    } catch (...) {
        written = false;
    }
    destroyStream(response);
    if (existed) CloseHandle(held);
    // A move that failed after the old file was deleted leaves the only copy in the temporary file.
    if (!committing || !replacing || exists(fileName)) body.abandon();
    return written;
}

bool downloadResume(const Url& url, const char16_t* fileName) {
    HttpRequest request(DefaultMethod, url, 1);
    bool existed = false;
    HANDLE file = openTarget(fileName, &existed);
    if (file == INVALID_HANDLE_VALUE) raiseError(MsgCannotOpenFile, NameAndError, fileName, 0);
    DWORD sizeHigh = 0;
    DWORD sizeLow = GetFileSize(file, &sizeHigh);
    u64 size = (static_cast<u64>(sizeHigh) << 32) | sizeLow;
    bool complete = false;
    HttpResponse* response = nullptr;
    try {
        char range[32];
        formatRange(size, range);
        request.headers.add(HttpHeaderConnection, "close");
        request.headers.add(HttpHeaderRange, range);
        response = openConfiguredConnection(request, nullptr, 0, nullptr, false);
        if (response && response->status == 200) {
            complete = emptyFile(file) && copyBody(response, file);
        } else if (response && response->status == 206) {
            // The part must begin where the file ends and is written no further than it reaches;
            // a part that stops short of the resource's end leaves the download incomplete. An
            // answer without Content-Range is taken as the rest from the file's end, unless it is
            // several parts in one body.
            u64 first = 0, last = 0, total = NoLimit, limit = NoLimit;
            const char* range = response->headers.valueOf(HttpHeaderContentRange);
            const char* type = response->headers.valueOf(HttpHeaderContentType);
            bool usable;
            if (range) {
                usable = readContentRange(range, &first, &last, &total) && first == size;
                limit = last - first + 1;
            } else {
                usable = !(type && startsWithNoCase(type, "multipart/"));
            }
            if (usable && seekTo(file, size)) {
                complete = copyBody(response, file, limit) && (total == NoLimit || last + 1 == total);
            }
        }
    } catch (...) {
        complete = false;
    }
    destroyStream(response);
    CloseHandle(file);
    return complete;
}

u32 makeFilePath(const char* source, char* destination, u32 capacity, bool createDirectories) {
    if (capacity == 0) return 0;
    u32 walked = 0;
    i32 lastSeparator = -1;
    while (walked + 1 < capacity && source[walked] != '\0') {
        char c = source[walked] == '/' ? '\\' : source[walked];
        destination[walked] = c;
        if (c == '\\') lastSeparator = static_cast<i32>(walked);
        ++walked;
    }
    destination[walked] = '\0';
    if (createDirectories && lastSeparator > 0) {
        destination[lastSeparator] = '\0';
        createDirectoryChain(destination);
        destination[lastSeparator] = '\\';
    }
    return walked;
}

}  // namespace quorin
