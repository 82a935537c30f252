#include "quorin/fs/file_source.h"

#include "quorin/errors/raise_error.h"
#include "quorin/fs/file_layer.h"

namespace quorin {

namespace {

const u32 TextAndError = InsertText | (InsertSystemError << 4);
const u32 WideTextAndError = InsertWideText | (InsertSystemError << 4);
const char UnknownName[] = "?";

const u32 ReadAccess = GENERIC_READ;
const u32 ReadSharing = FILE_SHARE_READ;
const u32 ReadFlags = FILE_FLAG_SEQUENTIAL_SCAN;

HANDLE openForReading(const char16_t* name) {
    return createFile(name, ReadAccess, ReadSharing, nullptr, OPEN_EXISTING, ReadFlags, nullptr);
}

HANDLE openForReading(const char* name) {
    return CreateFileA(name, ReadAccess, ReadSharing, nullptr, OPEN_EXISTING, ReadFlags, nullptr);
}

u32 nameInsert(const char16_t*) { return WideTextAndError; }
u32 nameInsert(const char*) { return TextAndError; }

// Opens with the retries: a file that another process holds is tried again after 0, 250 and
// 750 ms before its error is raised.
template <typename Name>
bool openRetrying(const Name* name, HANDLE* handle) {
    u32 attemptsLeft = 3;
    u32 delay = 0;
    for (;;) {
        HANDLE opened = openForReading(name);
        if (opened != INVALID_HANDLE_VALUE) {
            *handle = opened;
            return true;
        }
        u32 error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
        if ((error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) && attemptsLeft > 0) {
            --attemptsLeft;
            Sleep(delay);
            delay = delay * 2 + 250;
            continue;
        }
        raiseError(MsgCannotOpenFile, nameInsert(name), name, error);
    }
}

}  // namespace

FileSource::FileSource(HANDLE handle) : handle(handle) {}

u32 FileSource::read(void* buffer, u32 size) {
    DWORD count = 0;
    if (!ReadFile(handle, buffer, size, &count, nullptr)) {
        u32 error = GetLastError();
        if (error == ERROR_BROKEN_PIPE) return 0;  // the writer has gone: the end of the input
        raiseError(MsgCannotReadFile, TextAndError, UnknownName, error);
    }
    return count;
}

void FileSource::close() {
    HANDLE closing = handle;
    handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(closing)) raiseError(MsgCannotCloseFile, TextAndError, UnknownName, 0);
}

u64 FileSource::size() const {
    DWORD high = 0;
    // A size whose low part is all ones is told from a failure by the last error, so a stale one
    // must not be there.
    SetLastError(ERROR_SUCCESS);
    DWORD low = GetFileSize(handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        raiseError(MsgCannotAccessFile, TextAndError, UnknownName, 0);
    }
    return (static_cast<u64>(high) << 32) | low;
}

OwnedFileSource::OwnedFileSource() : FileSource(INVALID_HANDLE_VALUE) {}

OwnedFileSource::~OwnedFileSource() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

bool OwnedFileSource::open(const char16_t* name) {
    return openRetrying(name, &handle);
}

bool OwnedFileSource::open(const char* name) {
    return openRetrying(name, &handle);
}

}  // namespace quorin
