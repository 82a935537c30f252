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

const u32 MaxUniqueAttempts = 64;

// Eight hexadecimal digits for a temporary name: the time mixed with the sink's address (two sinks
// at the same moment) and the attempt. The name is made unique by creating it new, not by this.
void writeUniqueDigits(const void* sink, u32 attempt, char16_t* out) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    u32 value = (now.dwLowDateTime / 10) ^ (static_cast<u32>(reinterpret_cast<uintptr_t>(sink)) * 2654435761u) ^
                (attempt * 0x9E3779B9u);
    const char hex[] = "0123456789abcdef";
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<char16_t>(hex[value & 0xF]);
        value >>= 4;
    }
}

// Flushes the closed file `name` to the disk through a handle of its own (the data the system
// still holds of a file is flushed through any handle that may write it).
bool flushByName(const char16_t* name) {
    HANDLE file = createFile(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool flushed = FlushFileBuffers(file) != FALSE;
    u32 error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return flushed;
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

bool OwnedFileSink::openReplaceUnique(const char16_t* target) {
    const char16_t suffix[] = u".quorin-";
    const u32 suffixLength = 8;
    u32 length = 0;
    while (target[length]) ++length;
    char16_t* temporary = static_cast<char16_t*>(memAlloc((length + suffixLength + 9) * sizeof(char16_t)));
    if (!temporary) raiseError(MsgOutOfMemory, InsertSystemError, 0);
    memcpy(temporary, target, length * sizeof(char16_t));
    memcpy(temporary + length, suffix, suffixLength * sizeof(char16_t));
    char16_t* digits = temporary + length + suffixLength;
    digits[8] = 0;
    // The system gives a new file the attributes of a template that it may read.
    HANDLE pattern = createFile(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    HANDLE opened = INVALID_HANDLE_VALUE;
    u32 error = 0;
    for (u32 attempt = 0; attempt < MaxUniqueAttempts && opened == INVALID_HANDLE_VALUE; ++attempt) {
        writeUniqueDigits(this, attempt, digits);
        opened = createFile(temporary, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_FLAG_SEQUENTIAL_SCAN,
                            pattern == INVALID_HANDLE_VALUE ? nullptr : pattern);
        error = GetLastError();
        if (opened == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (pattern != INVALID_HANDLE_VALUE) CloseHandle(pattern);
    if (opened == INVALID_HANDLE_VALUE) {
        memFree(temporary);
        raiseError(MsgCannotCreateFile, NameAndError, target, error);
    }
    try {
        name = SharedString(temporary);
        targetName = SharedString(target);
    } catch (...) {
        CloseHandle(opened);
        deleteFile(temporary);
        memFree(temporary);
        throw;
    }
    memFree(temporary);
    handle = opened;
    return true;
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
    // Flushed first: a power cut after the move must not leave an empty file in the target's place.
    if (!flushByName(name.text())) raiseError(MsgCannotCloseFile, NameAndError, targetName.text(), 0);
    if (!deleteFile(targetName.text()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    if (!moveFile(name.text(), targetName.text())) {
        raiseError(MsgCannotCloseFile, NameAndError, targetName.text(), 0);
    }
    // Done: a second commit must not delete the target that now holds the new contents.
    targetName = SharedString();
    return true;
}

bool OwnedFileSink::commitIfAbsent() {
    if (!targetName.text()) return false;
    if (!flushByName(name.text())) raiseError(MsgCannotCloseFile, NameAndError, targetName.text(), 0);
    if (!moveFile(name.text(), targetName.text())) {
        u32 error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
        raiseError(MsgCannotCloseFile, NameAndError, targetName.text(), error);
    }
    targetName = SharedString();
    return true;
}

void OwnedFileSink::abandon() {
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    if (targetName.text()) {
        u32 error = GetLastError();
        deleteFile(name.text());
        SetLastError(error);
        targetName = SharedString();
    }
}

}  // namespace quorin
