// DirScanner: walks files the way a command-line tool takes its file arguments. It is fed
// arguments one at a time: the switches /s (descend into subdirectories) and /a, /a- (include or
// exclude files by attribute) change how the names given after them are scanned, and every other
// argument is a file name or wildcard pattern whose matching files are handed to onFile with their
// full paths. The client derives from it and supplies onFile; the library never scans by itself.
//
// The class layout (virtual slots in declaration order, then the fields in order) is part of the
// library's binary interface. A scanner belongs to one thread; onFile runs on it.
#pragma once

#include "quorin/core/types.h"
#include "quorin/core/system_types.h"

namespace quorin {

class DirScanner {
public:
    // Option bits.
    static constexpr u32 ScanSubdirectories = 0x1;  // set by /s
    static constexpr u32 InitialPathUnits = 260;

    // A path buffer of 260 units; the include mask FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL,
    // no exclude mask, no options. Raises 0xE1020001 "Out of memory%n%1" when there is no memory.
    DirScanner();

    // Frees the path buffer; raises 0xE1020002 "Heap memory error%n%1" when the heap refuses it.
    virtual ~DirScanner() noexcept(false);

    // Called once per matching file with its full path, which is valid only during the call.
    virtual void onFile(const char16_t* path) = 0;

    // Kept for classes derived in the client; the scanner never calls it. Does nothing.
    virtual void onReserved(const char16_t* path);

    // A failure of the first search in a directory other than "no such file" (without /s):
    // `error` is the system's error for `path`. Does nothing by default.
    virtual void onError(const char16_t* path, u32 error);

    // A switch (true; false for one that is not accepted) or a name, which is scanned before
    // returning (true). Switches apply to the names given after them, and masks only accumulate.
    bool addArgument(const char16_t* argument);

    // Scans one name or pattern. A name whose full path cannot be formed raises 0xE1010005
    // "Cannot access file '%1'%n%2"; one whose full path is 260 units or longer is skipped. A name
    // ending in a separator scans every file of that directory.
    void scan(const char16_t* name);

    // Scans the directory whose path, ending in a separator, is the first `directoryLength` units of
    // the path buffer, for `pattern` (which must not point into the path buffer). Raises 0xE1010007
    // "Cannot close file '%1'%n%2" when a search cannot be closed and 0xE1010005 when a listing
    // fails part-way.
    void scanDirectory(u32 depth, const char16_t* pattern, u32 directoryLength);

    // Writes `text` into the path at `position`, terminates it and returns position + its length,
    // growing the buffer (to that length + 2 units) when it does not fit; raises 0xE1020001 when
    // that fails, with the path as it was.
    u32 appendToPath(const char16_t* text, u32 position);

    char16_t* path;    // the path being built, on the library heap
    u32 capacity;      // units in `path`
    u32 includeMask;   // a reported file has at least one of these attribute bits
    u32 excludeMask;   // and none of these
    u32 options;       // ScanSubdirectories
};

}  // namespace quorin
