// Writing files through the ByteSink interface.
//
// FileSink writes a file handle that the caller owns: destroying it does not close the handle. Its
// name is used only in error messages. OwnedFileSink opens or creates the file by name itself and
// closes the handle when it is destroyed; it can also replace a file safely: openReplace writes the
// new contents into the temporary file "<target>~" next to it (openReplaceUnique into one of a name
// no other file has), and commit, after close, flushes that to the disk and moves it over the
// target. A sink destroyed or killed before commit leaves the target untouched and the temporary
// file behind; abandon removes it.
//
// Each write goes to the system at once (flush has nothing to do); buffering, where wanted, comes
// from a BufferedByteSink. System failures raise SyncError naming the file. The class layouts
// (virtual slots: destructor, write, flush, close, and for OwnedFileSink commit; then the handle,
// the name and the target name) are part of the library's binary interface.
#pragma once

#include "quorin/core/shared_string.h"
#include "quorin/core/streams.h"
#include "quorin/core/system_types.h"

namespace quorin {

class FileSink : public ByteSink {
public:
    // Writes `handle`, which stays the caller's; `name` (copied; may be null) names it in messages.
    // Raises 0xE1020001 "Out of memory%n%1" when the name cannot be copied.
    FileSink(HANDLE handle, const char16_t* name);

    // Releases the name only.
    ~FileSink() override;

    // Writes all `size` bytes, or raises 0xE1010004 "Cannot write to file '%1'%n%2" with the name;
    // the bytes written before the failure stay in the file.
    void write(const void* data, u32 size) override;

    // Nothing is buffered.
    void flush() override;

    // Marks the sink closed, then closes the handle; the sink is closed even when that fails, which
    // raises 0xE1010007 "Cannot close file '%1'%n%2".
    void close() override;

    HANDLE handle;      // INVALID_HANDLE_VALUE (all ones) while closed
    SharedString name;  // the file's name, or while replacing the temporary file's
};

class OwnedFileSink : public FileSink {
public:
    // A closed sink; both names are empty.
    OwnedFileSink();

    // Closes the handle when the sink is open (a failure to close is not reported), without commit.
    ~OwnedFileSink() override;

    // The opens write with the file shared for reading only, sequentially. Each returns true when the
    // file did not exist before and false when an existing file was opened; a failure raises
    // 0xE1010001 "Cannot create file '%1'%n%2". The sink must be closed.

    // Creates `name`, emptying an existing file.
    bool create(const char16_t* name);
    // Opens `name`, creating it when missing, writing from the start over what is there.
    bool openAlways(const char16_t* name);
    // Opens `name`, creating it when missing, writing after what is there, also past 4 GiB. When
    // the file pointer cannot be moved to the end, the file is closed again and 0xE1010002 "Cannot
    // open file '%1'%n%2" is raised with the name.
    bool openAppend(const char16_t* name);
    // Starts replacing `target`: the name becomes target + "~", which is created (or emptied).
    bool openReplace(const char16_t* target);
    // Starts replacing `target` through a file of the sink's own: the name becomes target +
    // ".quorin-" + 8 hexadecimal digits, created new (a file that has the name already is never
    // opened: another number is tried), with the attributes the system copies from the target
    // where it exists and can be read. Returns true; a failure raises 0xE1010001 with the target's
    // name.
    bool openReplaceUnique(const char16_t* target);
    // Opens the current name with `disposition` (CREATE_ALWAYS, OPEN_ALWAYS, ...).
    bool openWith(u32 disposition);

    // After close: flushes the temporary file to the disk, deletes the target and moves the
    // temporary file into its place (the platform offers no replacing move, so for a moment there
    // is no target). Returns false, leaving both files as they are, when the target cannot be
    // deleted (it is in use), or when no replacement is under way. A failed flush or move raises
    // 0xE1010007 "Cannot close file '%1'%n%2" with the target's name; after a failed flush the
    // target is untouched, after a failed move the new contents are complete in the temporary
    // file. After success no replacement is under way any more.
    virtual bool commit();

    // commit for a target that must not exist: the temporary file is flushed and takes the
    // target's name only when no file has it; false, with both files left as they are, when one
    // has it (or no replacement is under way). A failed flush raises as commit's does; a move that
    // fails for another reason raises 0xE1010007 with the target's name.
    bool commitIfAbsent();

    // Ends a replacement that will not be committed: closes the handle when it is open and removes
    // the temporary file. Raises nothing; without a replacement under way only the handle is closed.
    void abandon();

    SharedString targetName;  // the file being replaced; empty otherwise
};

}  // namespace quorin
