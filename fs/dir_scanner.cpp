/*
 * Turns command-line arguments into matching files, reported one at a time through a virtual call.
 * Switches affect only the masks and option bits; a name is made absolute, split into directory
 * and pattern, and walked by a recursive function that searches the directory first and then, if
 * asked, its subdirectories. All levels of the recursion build names in one shared path buffer,
 * each behind its own directory prefix, so a name there lasts only until the next append.
 */
#include "quorin/fs/dir_scanner.h"

#include "quorin/core/char_classes.h"
#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/errors/raise_error.h"
#include "quorin/fs/file_layer.h"

namespace quorin {

namespace {

const u32 PathAndError = InsertWideText | (InsertSystemError << 4);
const char16_t Separator[] = {PathSeparator, 0};

char16_t lowerAscii(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

bool isDotEntry(const char16_t* name) {
    // Each unit is read only after the one before it proved to be a dot, so the test stays within
    // the terminator.
    return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

// Closes a search that is left by an exception (a handler that raises); the normal end of a
// listing closes it itself, with its error checks.
struct SearchGuard {
    explicit SearchGuard(HANDLE find) : find(find) {}
    ~SearchGuard() {
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
    }
    HANDLE find;
};

}  // namespace

DirScanner::DirScanner()
    : path(static_cast<char16_t*>(memAlloc(InitialPathUnits * sizeof(char16_t)))),
      capacity(InitialPathUnits),
      includeMask(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL),
      excludeMask(0),
      options(0) {
    if (!path) raiseError(MsgOutOfMemory, InsertSystemError, 0);
    path[0] = 0;
}

DirScanner::~DirScanner() noexcept(false) {
    if (memFree(path) != nullptr) raiseError(MsgHeapError, InsertSystemError, 0);
}

void DirScanner::onReserved(const char16_t*) {}

void DirScanner::onError(const char16_t*, u32) {}

bool DirScanner::addArgument(const char16_t* argument) {
    if (argument[0] != u'/') {
        scan(argument);
        return true;
    }
    char16_t letter = lowerAscii(argument[1]);
    if (letter == u's') {
        if (argument[2] != 0) return false;
        options |= ScanSubdirectories;
        return true;
    }
    if (letter != u'a') return false;
    const char16_t* rest = argument + 2;
    bool exclude = *rest == u'-';
    if (exclude) ++rest;
    u32 bit;
    switch (lowerAscii(*rest)) {  // only the first letter counts
    // A bare /a or /a- is accepted and changes nothing.
    case 0: return true;
    case u'h': bit = FILE_ATTRIBUTE_HIDDEN; break;
    case u'r': bit = FILE_ATTRIBUTE_READONLY; break;
    case u's': bit = FILE_ATTRIBUTE_SYSTEM; break;
    case u'a': bit = FILE_ATTRIBUTE_ARCHIVE; break;
    default: return false;
    }
    if (exclude) excludeMask |= bit;
    else includeMask |= bit;
    return true;
}

void DirScanner::scan(const char16_t* name) {
    char16_t full[InitialPathUnits];
    char16_t* filePart = nullptr;
    u32 length = fullPathName(name, InitialPathUnits, full, &filePart);
    if (length == 0) raiseError(MsgCannotScanPath, PathAndError, name, 0);
    if (length >= InitialPathUnits) return;
    // A name ending in a separator names a directory: all of its files.
    const char16_t* pattern = filePart ? filePart : u"*";
    u32 directoryLength = filePart ? static_cast<u32>(filePart - full) : length;
    appendToPath(full, 0);
    path[directoryLength] = 0;
    scanDirectory(0, pattern, directoryLength);
}

void DirScanner::scanDirectory(u32 depth, const char16_t* pattern, u32 directoryLength) {
    WIN32_FIND_DATAW found;
    appendToPath(pattern, directoryLength);
    HANDLE find = findFirstFile(path, &found);
    if (find == INVALID_HANDLE_VALUE) {
        // With /s a pattern that matches nothing here may still match further down, so the walk
        // goes on without a report.
        if (!(options & ScanSubdirectories)) {
            u32 error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND) onError(path, error);
            return;
        }
    } else {
        SearchGuard guard(find);
        do {
            u32 attributes = found.dwFileAttributes;
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (equalsNoCase(found.cFileName, pattern) ||
                    equalsNoCase(found.cAlternateFileName, pattern)) {
                    u32 length = appendToPath(found.cFileName, directoryLength);
                    length = appendToPath(Separator, length);
                    scanDirectory(depth + 1, u"*", length);
                }
            } else if ((attributes & includeMask) && !(attributes & excludeMask)) {
                // A file needs an included bit, so one with neither archive nor normal set waits
                // for a switch. Exclusion wins: after /a-h a file with archive and hidden set
                // (0x22) is dropped.
                appendToPath(found.cFileName, directoryLength);
                onFile(path);
            }
        } while (findNextFile(find, &found));
        // The guard lets go first, so a raise below cannot close the handle twice.
        guard.find = INVALID_HANDLE_VALUE;
        // Read before FindClose, which may change the error that tells a finished listing from a
        // broken one.
        u32 error = GetLastError();
        if (!FindClose(find)) raiseError(MsgCannotCloseFile, PathAndError, path, 0);
        if (error != ERROR_NO_MORE_FILES) raiseError(MsgCannotScanPath, PathAndError, path, error);
    }
    if (!(options & ScanSubdirectories)) return;

    appendToPath(u"*", directoryLength);
    find = findFirstFile(path, &found);
    if (find == INVALID_HANDLE_VALUE) return;
    SearchGuard guard(find);
    do {
        // Links and junctions are not descended into: a loop of them would never end.
        u32 attributes = found.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            !isDotEntry(found.cFileName)) {
            u32 length = appendToPath(found.cFileName, directoryLength);
            length = appendToPath(Separator, length);
            // The deeper call writes only behind this longer prefix, so the first directoryLength
            // units are intact for the next entry.
            scanDirectory(depth + 1, pattern, length);
        }
    } while (findNextFile(find, &found));
    guard.find = INVALID_HANDLE_VALUE;
    u32 error = GetLastError();
    if (!FindClose(find)) raiseError(MsgCannotCloseFile, PathAndError, path, 0);
    if (error != ERROR_NO_MORE_FILES) raiseError(MsgCannotScanPath, PathAndError, path, error);
}

u32 DirScanner::appendToPath(const char16_t* text, u32 position) {
    u32 length = 0;
    while (text[length]) ++length;
    u32 end = position + length;
    if (end < position || end + 1 > capacity) {
        // In 260 units a text ending at 259 still fits with its terminator; one ending at 260
        // grows the buffer to 262.
        u32 grown = end + 2;
        // The bound keeps the byte count within 32 bits: 0x7FFFFFFF units are 0xFFFFFFFE bytes.
        if (end < position || grown < end || grown > 0x7FFFFFFFu) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            raiseError(MsgOutOfMemory, InsertSystemError, 0);
        }
        void* larger = memRealloc(path, grown * static_cast<u32>(sizeof(char16_t)));
        if (!larger) raiseError(MsgOutOfMemory, InsertSystemError, 0);
        path = static_cast<char16_t*>(larger);
        capacity = grown;
    }
    memcpy(path + position, text, length * sizeof(char16_t));
    path[end] = 0;
    return end;
}

}  // namespace quorin
