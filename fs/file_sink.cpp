#include "quorin/fs/file_sink.h"

#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/errors/raise_error.h"
#include "quorin/fs/file_layer.h"

namespace quorin {

namespace {

const u32 NameAndError = InsertWideText | (InsertSystemError << 4);

const char16_t* textOf(const SharedString& name) {
    return name.text() ? name.text() : u"";
}

}  // namespace

FileSink::FileSink(HANDLE handle, const char16_t* name) : handle(handle), name(name) {}

FileSink::~FileSink() {}

void FileSink::write(const void* data, u32 size) {
    const u8* next = static_cast<const u8*>(data);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, next, size, &written, nullptr)) {
            raiseError(MsgCannotWriteFile, NameAndError, textOf(name), 0);
        }
        if (written == 0) {
            // A write that makes no progress would never finish.
            SetLastError(ERROR_WRITE_FAULT);
            raiseError(MsgCannotWriteFile, NameAndError, textOf(name), 0);
        }
        if (written > size) written = size;
        next += written;
        size -= written;
    }
}

void FileSink::flush() {}

void FileSink::close() {
    HANDLE closing = handle;
    handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(closing)) raiseError(MsgCannotCloseFile, NameAndError, textOf(name), 0);
}

OwnedFileSink::OwnedFileSink() : FileSink(INVALID_HANDLE_VALUE, nullptr) {}

OwnedFileSink::~OwnedFileSink() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

bool OwnedFileSink::create(const char16_t* fileName) {
    name = SharedString(fileName);
    targetName = SharedString();
    return openWith(CREATE_ALWAYS);
}

bool OwnedFileSink::openAlways(const char16_t* fileName) {
    name = SharedString(fileName);
    targetName = SharedString();
    return openWith(OPEN_ALWAYS);
}

bool OwnedFileSink::openAppend(const char16_t* fileName) {
    name = SharedString(fileName);
    targetName = SharedString();
    bool created = openWith(OPEN_ALWAYS);
    // The end may lie at or past 4 GiB: the high word of the distance makes the whole 64-bit
    // position reachable. A move that fails would leave the writes at the start, over the data.
    LONG high = 0;
    if (SetFilePointer(handle, 0, &high, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
        u32 error = GetLastError();
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        raiseError(MsgCannotOpenFile, NameAndError, textOf(name), error);
    }
    return created;
}

bool OwnedFileSink::openReplace(const char16_t* target) {
    u32 length = 0;
    while (target[length]) ++length;
    char16_t* temporary = static_cast<char16_t*>(memAlloc((length + 2) * sizeof(char16_t)));
    if (!temporary) raiseError(MsgOutOfMemory, InsertSystemError, 0);
    memcpy(temporary, target, length * sizeof(char16_t));
    temporary[length] = u'~';
    temporary[length + 1] = 0;
    SharedString temporaryName;
    try {
        temporaryName = SharedString(temporary);
    } catch (...) {
        memFree(temporary);
        throw;
    }
    memFree(temporary);
    targetName = SharedString(target);
    name = temporaryName;
    return openWith(CREATE_ALWAYS);
}

bool OwnedFileSink::openWith(u32 disposition) {
    HANDLE opened = createFile(name.text(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    u32 error = GetLastError();
    if (opened == INVALID_HANDLE_VALUE) raiseError(MsgCannotCreateFile, NameAndError, textOf(name), error);
    handle = opened;
    return error != ERROR_ALREADY_EXISTS;
}

bool OwnedFileSink::commit() {
    if (!targetName.text()) return false;  // nothing is being replaced
    if (!deleteFile(targetName.text()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    if (!moveFile(name.text(), targetName.text())) {
        raiseError(MsgCannotCloseFile, NameAndError, targetName.text(), 0);
    }
    // Done: a second commit must not delete the target that now holds the new contents.
    targetName = SharedString();
    return true;
}

}  // namespace quorin
