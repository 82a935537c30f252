// Reading files through the ByteSource interface.
//
// FileSource reads a file handle that the caller owns: destroying it does not close the handle.
// OwnedFileSource opens the file by name itself, retrying an open that another process is blocking,
// and closes the handle when it is destroyed. Each read is one ReadFile call: nothing is buffered
// here (wrap a BufferedByteSource for that). System failures raise SyncError; a source over a
// caller's handle names the file "?" in its messages.
//
// The class layouts (virtual slots: destructor, read, close; then the handle) are part of the
// library's binary interface. A stream belongs to one thread.
#pragma once

#include "quorin/core/streams.h"
#include "quorin/core/system_types.h"

namespace quorin {

class FileSource : public ByteSource {
public:
    // Reads `handle` (INVALID_HANDLE_VALUE for a closed source), which stays the caller's.
    explicit FileSource(HANDLE handle);

    // Up to `size` bytes; 0 at the end of the file, and also when a pipe's writer has closed it.
    // Raises 0xE1010003 "Cannot read from file '%1'%n%2" on any other failure.
    u32 read(void* buffer, u32 size) override;

    // Marks the source closed, then closes the handle; the source is closed even when that fails,
    // which raises 0xE1010007 "Cannot close file '%1'%n%2".
    void close() override;

    // The size of the file; raises 0xE1010006 "Cannot access file '%1'%n%2" when it cannot be read.
    u64 size() const;

    HANDLE handle;  // INVALID_HANDLE_VALUE (all ones) while closed
};

class OwnedFileSource : public FileSource {
public:
    // A closed source.
    OwnedFileSource();

    // Closes the handle when the source is open (a failure to close is not reported).
    ~OwnedFileSource() override;

    // Opens `name` for reading (shared with other readers, sequential). True when it is open; false
    // when the file or its folder does not exist. A file that another process holds (a sharing or
    // lock violation) is tried four times in all, after pauses of 0, 250 and 750 ms; then, as for
    // any other failure, 0xE1010002 "Cannot open file '%1'%n%2" is raised. The source must be closed.
    bool open(const char16_t* name);

    // The same for an 8-bit name in the ANSI code page, through CreateFileA.
    bool open(const char* name);
};

}  // namespace quorin
