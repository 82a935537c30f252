// Module handles for message-table holders. A module is one of: the main program (GetProcAddress
// looks in the process's dynamic symbols), a PE image file whose MESSAGETABLE resources are read at
// load, a resource module made from built-in tables, or a module served by a registered provider
// (how a test stands in for WININET), or the built-in WinINet over libcurl when no provider is
// registered under that name. Every handle is checked against the list of live modules
// before use, and every offset read from a file is checked against the file and its sections.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/posix.h"
#include "quorin/platform/posix/wininet_provider.h"

namespace quorin {

namespace win32 {

// What a module has for FormatMessageA, in the order the resource lookup descends.
enum class ResourceState { NoResources, NoMessageTable, NoMessageName, Tables };

// One loaded module, or the static main program. `next` links the modules in `loadedModules`; the
// main program stays outside that list. `baseName` points into `path`, so the two live and die
// together. `provider` is set for modules whose symbols come from a lookup function, and it is
// null for images and for modules made from tables. `tableCount` may be 0 even when `resources` is
// Tables, if no language entry proved usable.
struct ModuleTag {
    ModuleTag* next;
    unsigned references;
    bool mainProgram;
    char* path;            // canonical file path, or the name a module was made under
    const char* baseName;  // file name within `path`
    FARPROC (*provider)(const char*);
    ResourceState resources;
    posix::MessageTableBlob* tables;  // owned, with owned data
    size_t tableCount;
};

}  // namespace win32

namespace posix {

using namespace win32;

namespace {

const WORD MessageTableType = 11;
// Caps two separate sizes: how much of the resource section is read into memory, and how large a
// single message table may be.
const size_t MaxResourceBytes = 16u << 20;  // more than any message table needs
const size_t MaxLanguages = 256;

// Guards `loadedModules`, `mainModule`, `mainModuleNamed` and `providers`. It is not recursive, so
// a helper that expects the lock to be held must not call a public function such as LoadLibraryA,
// which would take it again and hang.
pthread_mutex_t moduleLock = PTHREAD_MUTEX_INITIALIZER;
ModuleTag* loadedModules = nullptr;
// Static, so it is never linked into the list or passed to destroyModule. Its resource state stays
// NoResources, and its path stays null until nameMainModule has run.
ModuleTag mainModule = {nullptr, 1, true, nullptr, "", nullptr, ResourceState::NoResources, nullptr, 0};
bool mainModuleNamed = false;

// A registered symbol source. `name` is an owned copy, while `lookup` is copied into each module
// loaded through it, so a loaded module does not depend on this node afterwards.
struct Provider {
    Provider* next;
    char* name;
    FARPROC (*lookup)(const char*);
};
Provider* providers = nullptr;

// Assembles the value byte by byte, so the little-endian file format reads the same on any host
// and `p` needs no alignment. The bytes 34 12 give 0x1234.
uint16_t read16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to uint32_t before the shift. Without that, a top byte of 0x80 or more
// shifted by 24 would land in the sign bit of an int.
uint32_t read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Folds only A to Z and leaves other bytes alone, so the result does not change with the process
// locale.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns a pointer into `path`, not a copy; the caller must keep `path` alive for as long as it
// uses the result.
const char* baseNameOf(const char* path) {
    const char* slash = ::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

char* copyText(const char* text) {
    size_t length = ::strlen(text);
    char* copy = static_cast<char*>(::malloc(length + 1));
    if (copy) ::memcpy(copy, text, length + 1);
    return copy;
}

// The name as the loader compares it: a name without an extension gets ".dll", a trailing dot is
// dropped. Returns the length written into `out` (0 when it does not fit).
size_t moduleNameKey(const char* name, char* out, size_t capacity) {
    // "WinInet" becomes "wininet.dll" and returns 11, while "Foo." becomes "foo" and returns 3,
    // because the trailing dot means the name has no extension on purpose. A lone "." leaves
    // nothing and returns 0, which callers treat like a name that does not fit.
    size_t length = ::strlen(name);
    bool trailingDot = length > 0 && name[length - 1] == '.';
    if (trailingDot) --length;
    bool hasExtension = trailingDot || ::memchr(name, '.', length) != nullptr;
    size_t total = length + (hasExtension ? 0 : 4);
    if (total + 1 > capacity) return 0;
    for (size_t i = 0; i < length; ++i) out[i] = asciiLower(name[i]);
    if (!hasExtension) ::memcpy(out + length, ".dll", 4);
    out[total] = 0;
    return total;
}

// Compares normalized keys, so "WININET" equals "wininet.dll" but not "wininet.". A name without a
// usable key matches nothing, not even itself.
bool sameModuleName(const char* a, const char* b) {
    char keyA[PATH_MAX], keyB[PATH_MAX];
    if (!moduleNameKey(a, keyA, sizeof keyA) || !moduleNameKey(b, keyB, sizeof keyB)) return false;
    return ::strcmp(keyA, keyB) == 0;
}

// Ignores ASCII case but adds no extension. The loop stops at the end of `a` or at the first
// difference, so the final comparison is true only when both strings ended together.
bool samePath(const char* a, const char* b) {
    while (*a && asciiLower(*a) == asciiLower(*b)) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Gives the main program its path once (under moduleLock).
void nameMainModule() {
    if (mainModuleNamed) return;
    // Set before the attempt, so a failed readlink is not retried; the main program then stays
    // without a path and callers must check for null.
    mainModuleNamed = true;
    char path[PATH_MAX];
    // readlink does not terminate its result, so one byte of the buffer is held back for the NUL
    // stored below.
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return;
    path[length] = 0;
    mainModule.path = copyText(path);
    if (mainModule.path) mainModule.baseName = baseNameOf(mainModule.path);
}

// Compares the handle only as an address and never reads through it, so a stale handle can be
// tested. Callers must do this before touching any field, and hold moduleLock from the test to the
// last use.
bool isLive(HMODULE module) {
    if (module == &mainModule) return true;
    for (ModuleTag* m = loadedModules; m; m = m->next) {
        if (m == module) return true;
    }
    return false;
}

// Frees the module with everything it owns. The caller must have unlinked it first, as FreeLibrary
// does, or the list would keep a dangling node.
void destroyModule(ModuleTag* module) {
    for (size_t i = 0; i < module->tableCount; ++i) {
        ::free(const_cast<unsigned char*>(module->tables[i].data));
    }
    ::free(module->tables);
    ::free(module->path);
    ::free(module);
}

// A new module with one reference, linked into the list; takes ownership of `path` and `tables`.
ModuleTag* addModule(char* path, ResourceState resources, MessageTableBlob* tables, size_t count,
                     FARPROC (*provider)(const char*)) {
    // Needs moduleLock held and `path` non-null. On failure nothing has been taken over, so the
    // caller still has to free `path` and `tables`.
    ModuleTag* module = static_cast<ModuleTag*>(::calloc(1, sizeof(ModuleTag)));
    if (!module) return nullptr;
    module->references = 1;
    module->path = path;
    module->baseName = baseNameOf(path);
    module->provider = provider;
    module->resources = resources;
    module->tables = tables;
    module->tableCount = count;
    // New modules go to the front, so when several share a name, findLoadedByName returns the one
    // added last.
    module->next = loadedModules;
    loadedModules = module;
    return module;
}

// Needs moduleLock held. Listed modules are tried before the main program, and the reference count
// is left alone; loadLibrary raises it itself, while GetModuleHandleA does not.
ModuleTag* findLoadedByName(const char* name) {
    for (ModuleTag* m = loadedModules; m; m = m->next) {
        if (sameModuleName(m->baseName, name)) return m;
    }
    nameMainModule();
    if (mainModule.path && sameModuleName(mainModule.baseName, name)) return &mainModule;
    return nullptr;
}

// ---- PE images ----------------------------------------------------------------------------------

struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

// Reads an open PE file through its section table; every read is checked against the file.
class ImageFile {
public:
    ImageFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~ImageFile() { ::free(sections_); }

    bool read(uint64_t offset, void* out, size_t n) const {
        // Testing `n` against `size_ - offset` after ruling out a larger offset avoids the sum
        // `offset + n`, which could wrap around.
        if (offset > size_ || n > size_ - offset) return false;
        unsigned char* p = static_cast<unsigned char*>(out);
        while (n > 0) {
            // pread may deliver fewer bytes than asked, so the loop goes on from where it stopped.
            // It retries after a signal, and a return of 0, as when the file has shrunk since its
            // size was taken, counts as failure.
            ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            offset += static_cast<uint64_t>(got);
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    // Validates the headers; false for anything that is not an i386 or amd64 PE image.
    bool parseHeaders() {
        unsigned char dos[64];
        // The first check on the file contents: anything without the MZ mark, such as an ELF
        // shared object, is turned away here and loadImage reports ERROR_BAD_EXE_FORMAT.
        if (!read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
        uint32_t peOffset = read32(dos + 0x3C);
        unsigned char pe[24];
        if (!read(peOffset, pe, sizeof pe) || ::memcmp(pe, "PE\0\0", 4) != 0) return false;
        uint16_t machine = read16(pe + 4);
        if (machine != 0x014C && machine != 0x8664) return false;
        uint16_t sectionCount = read16(pe + 6);
        uint16_t optionalSize = read16(pe + 20);
        if (sectionCount > 96) return false;

        // The optional header may be shorter than the buffer, or longer. At most 240 bytes are
        // read, and `optionalRead` rather than the buffer size decides which fields count as
        // present.
        unsigned char optional[240] = {0};
        size_t optionalRead = optionalSize < sizeof optional ? optionalSize : sizeof optional;
        uint64_t optionalOffset = static_cast<uint64_t>(peOffset) + 24;
        if (optionalRead < 2 || !read(optionalOffset, optional, optionalRead)) return false;
        uint16_t magic = read16(optional);
        // The directory count sits at a different offset in 32-bit (0x10B) and 64-bit (0x20B)
        // headers, because the address-sized fields before it are wider in the latter.
        size_t directoryCountAt;
        if (magic == 0x10B) directoryCountAt = 92;
        else if (magic == 0x20B) directoryCountAt = 108;
        else return false;
        // Skips the 4-byte count and two 8-byte directory entries to reach the third, the resource
        // directory: 92 + 4 + 16 = 112 for 32-bit images, 108 + 4 + 16 = 128 for 64-bit ones. If
        // the header is too short or lists fewer than three directories, the address stays 0,
        // which readMessageTables takes as no resources.
        size_t resourceEntryAt = directoryCountAt + 4 + 2 * 8;
        if (optionalRead >= resourceEntryAt + 8 && read32(optional + directoryCountAt) > 2) {
            resourceRva_ = read32(optional + resourceEntryAt);
            resourceSize_ = read32(optional + resourceEntryAt + 4);
        }

        sectionCount_ = sectionCount;
        // calloc may return null for zero elements, so an image without sections still asks for
        // one; otherwise it could look like a failed allocation. The destructor frees the array on
        // every later failure.
        sections_ = static_cast<Section*>(::calloc(sectionCount ? sectionCount : 1, sizeof(Section)));
        if (!sections_) return false;
        // Section headers follow the optional header at its declared size, not at the number of
        // bytes read above, which may have been cut to 240.
        uint64_t tableOffset = optionalOffset + optionalSize;
        for (size_t i = 0; i < sectionCount; ++i) {
            unsigned char header[40];
            if (!read(tableOffset + 40 * i, header, sizeof header)) return false;
            Section& s = sections_[i];
            s.virtualSize = read32(header + 8);
            s.virtualAddress = read32(header + 12);
            s.rawSize = read32(header + 16);
            s.rawOffset = read32(header + 20);
            // The loader maps every section's raw data; an image whose data lies past its end
            // does not load.
            if (s.rawSize && (s.rawOffset > size_ || s.rawSize > size_ - s.rawOffset)) return false;
        }
        return true;
    }

    // The file offset of `n` bytes at `rva` if they lie within one section's raw data.
    bool fileOffsetOf(uint32_t rva, uint64_t n, uint64_t* offset, uint64_t* available) const {
        for (size_t i = 0; i < sectionCount_; ++i) {
            const Section& s = sections_[i];
            if (rva < s.virtualAddress) continue;
            uint64_t within = rva - s.virtualAddress;
            if (within >= s.rawSize) continue;
            // The section holding the first byte decides. A range that runs past its raw data
            // fails outright, since the next section need not follow it in the file.
            if (n > s.rawSize - within) return false;
            *offset = s.rawOffset + within;
            if (available) *available = s.rawSize - within;
            return true;
        }
        return false;
    }

    uint32_t resourceRva() const { return resourceRva_; }
    uint32_t resourceSize() const { return resourceSize_; }

private:
    int fd_;
    uint64_t size_;
    Section* sections_ = nullptr;
    size_t sectionCount_ = 0;
    uint32_t resourceRva_ = 0;
    uint32_t resourceSize_ = 0;
};

// The resource directory tree, held in memory and read with bounds checks only.
class ResourceTree {
public:
    ResourceTree(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    // Entries of the directory at `offset`: false when it does not fit.
    bool entries(uint32_t offset, uint32_t* first, uint32_t* count) const {
        // A directory is a 16-byte header, with the two entry counts at 12 and 14, followed by
        // 8-byte entries. One named and two id entries at offset 0 end at 16 + 24 = 40. The end is
        // computed in 64 bits so it cannot wrap before the comparison.
        if (offset > size_ || size_ - offset < 16) return false;
        uint32_t named = read16(data_ + offset + 12);
        uint32_t ids = read16(data_ + offset + 14);
        uint64_t end = static_cast<uint64_t>(offset) + 16 + 8ULL * (named + ids);
        if (end > size_) return false;
        *first = offset + 16;
        *count = named + ids;
        return true;
    }

    // The subdirectory of the id entry `id` in the directory at `offset`.
    bool subdirectory(uint32_t offset, WORD id, uint32_t* found) const {
        uint32_t first, count;
        if (!entries(offset, &first, &count)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* entry = data_ + first + 8 * i;
            uint32_t name = read32(entry);
            uint32_t target = read32(entry + 4);
            // In an entry, the top bit of the first word marks a string name rather than an id,
            // and the top bit of the second marks a subdirectory rather than data. A target of
            // 0x80000020 therefore means a subdirectory at 0x20. The first match wins.
            if (!(name & 0x80000000U) && name == id && (target & 0x80000000U)) {
                *found = target & 0x7FFFFFFFU;
                return true;
            }
        }
        return false;
    }

    // Returns null unless all `n` bytes lie inside the buffer, so a non-null result can be read up
    // to `n` without another check.
    const unsigned char* at(uint32_t offset, size_t n) const {
        return (offset <= size_ && n <= size_ - offset) ? data_ + offset : nullptr;
    }

private:
    const unsigned char* data_;
    size_t size_;
};

// Carries the result of readMessageTables through loadImage to loadFromFile, which hands the
// arrays to addModule. It has no destructor, so whoever holds it must pass the tables on or call
// freeTables.
struct LoadedTables {
    ResourceState state = ResourceState::NoResources;
    MessageTableBlob* tables = nullptr;
    size_t count = 0;
};

// Accepts a null array only with a count of 0. Entries whose data is still null are fine, so a
// zeroed array that was only partly filled can be freed over its full length.
void freeTables(MessageTableBlob* tables, size_t count) {
    for (size_t i = 0; i < count; ++i) ::free(const_cast<unsigned char*>(tables[i].data));
    ::free(tables);
}

// Reads the MESSAGETABLE resources (type 11, name 1, one per language) of a parsed image.
// Damaged resources leave the image without message tables; false only when memory is short.
bool readMessageTables(const ImageFile& image, LoadedTables* result) {
    if (image.resourceRva() == 0) return true;
    uint64_t offset, available;
    // Sixteen bytes is the least that can hold a directory header. `available` then says how much
    // of the section follows, and that much is read, up to the cap, so the tree can be walked
    // without going back to the file.
    if (!image.fileOffsetOf(image.resourceRva(), 16, &offset, &available)) return true;
    size_t span = static_cast<size_t>(available < MaxResourceBytes ? available : MaxResourceBytes);
    unsigned char* directory = static_cast<unsigned char*>(::malloc(span));
    if (!directory) return false;
    if (!image.read(offset, directory, span)) {
        ::free(directory);
        return true;
    }
    ResourceTree tree(directory, span);
    // The state moves forward one step per level found: type, then name, then languages. Where the
    // walk stops decides which error readModuleMessage reports later.
    result->state = ResourceState::NoMessageTable;
    uint32_t typeDirectory, nameDirectory, first, count;
    bool ok = true;
    if (tree.subdirectory(0, MessageTableType, &typeDirectory)) {
        result->state = ResourceState::NoMessageName;
        if (tree.subdirectory(typeDirectory, 1, &nameDirectory) &&
            tree.entries(nameDirectory, &first, &count)) {
            result->state = ResourceState::Tables;
            // Entries beyond the cap are ignored rather than failing the load. The array is sized
            // for all the remaining entries, but `result->count` advances only for tables actually
            // read, so the filled ones stay packed at the front.
            if (count > MaxLanguages) count = MaxLanguages;
            result->tables = static_cast<MessageTableBlob*>(::calloc(count ? count : 1, sizeof(MessageTableBlob)));
            ok = result->tables != nullptr;
            for (uint32_t i = 0; ok && i < count; ++i) {
                const unsigned char* entry = tree.at(first + 8 * i, 8);
                uint32_t language = read32(entry);
                uint32_t target = read32(entry + 4);
                // At this level an entry must carry a numeric language that fits 16 bits and must
                // point at data, not at another directory; others are skipped and the rest are
                // still read.
                if ((language & 0x80000000U) || (target & 0x80000000U) || language > 0xFFFF) continue;
                const unsigned char* dataEntry = tree.at(target, 16);
                if (!dataEntry) continue;
                // Unlike the offsets inside the tree, this is an address in the image, so it goes
                // through the section table and the data may lie in a different section from the
                // directory.
                uint32_t dataRva = read32(dataEntry);
                uint32_t dataSize = read32(dataEntry + 4);
                uint64_t dataOffset;
                if (dataSize == 0 || dataSize > MaxResourceBytes ||
                    !image.fileOffsetOf(dataRva, dataSize, &dataOffset, nullptr)) {
                    continue;
                }
                unsigned char* data = static_cast<unsigned char*>(::malloc(dataSize));
                if (!data) {
                    ok = false;
                    break;
                }
                if (!image.read(dataOffset, data, dataSize)) {
                    ::free(data);
                    continue;
                }
                MessageTableBlob& blob = result->tables[result->count++];
                blob.language = static_cast<LANGID>(language);
                blob.data = data;
                blob.size = dataSize;
            }
        }
    }
    ::free(directory);
    // Running out of memory discards the tables already read, so loadImage's caller has nothing to
    // free after an error.
    if (!ok) {
        freeTables(result->tables, result->count);
        result->tables = nullptr;
        result->count = 0;
    }
    return ok;
}

// Opens `path` and reads it as a PE image; returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (try the
// next place) or the error that ends the load.
DWORD loadImage(const char* path, LoadedTables* tables) {
    // O_NONBLOCK: a FIFO with the name of a module must not hold the open; it is refused below.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) return ERROR_FILE_NOT_FOUND;
        if (error == EISDIR) return ERROR_ACCESS_DENIED;
        return win32ErrorFromErrno(error);
    }
    struct stat info;
    DWORD result = ERROR_SUCCESS;
    if (::fstat(fd, &info) != 0) {
        result = win32ErrorFromErrno(errno);
    } else if (S_ISDIR(info.st_mode)) {
        result = ERROR_ACCESS_DENIED;
    } else if (!S_ISREG(info.st_mode)) {
        result = ERROR_BAD_EXE_FORMAT;
    } else {
        // A scope of its own for ImageFile, which borrows the descriptor: the object is gone
        // before the close below.
        ImageFile image(fd, static_cast<uint64_t>(info.st_size));
        if (!image.parseHeaders()) result = ERROR_BAD_EXE_FORMAT;
        else if (!readMessageTables(image, tables)) result = ERROR_NOT_ENOUGH_MEMORY;
    }
    ::close(fd);
    return result;
}

char* joinPath(const char* directory, const char* name) {
    size_t a = ::strlen(directory), b = ::strlen(name);
    // Two bytes beyond the two lengths: one for the slash and one for the NUL. An empty directory
    // yields "/name", a path at the root.
    char* joined = static_cast<char*>(::malloc(a + b + 2));
    if (!joined) return nullptr;
    ::memcpy(joined, directory, a);
    joined[a] = '/';
    ::memcpy(joined + a + 1, name, b + 1);
    return joined;
}

// LoadLibraryA's file part under moduleLock: `candidate` is a path to try.
DWORD loadFromFile(const char* candidate, HMODULE* loaded) {
    // Resolving links and relative parts first means two spellings of one file share a single
    // module, and the later load only raises its count. The string is malloc'd and becomes the
    // module's path on success; every other way out frees it.
    char* canonical = ::realpath(candidate, nullptr);
    if (!canonical) {
        int error = errno;
        return (error == ENOENT || error == ENOTDIR) ? ERROR_FILE_NOT_FOUND : win32ErrorFromErrno(error);
    }
    for (ModuleTag* m = loadedModules; m; m = m->next) {
        // Provider modules are passed over because their path is just a registered name. Modules
        // from createResourceModule do take part, and match if they were made under this exact
        // path.
        if (!m->provider && ::strcmp(m->path, canonical) == 0) {
            ::free(canonical);
            ++m->references;
            *loaded = m;
            return ERROR_SUCCESS;
        }
    }
    LoadedTables tables;
    DWORD error = loadImage(canonical, &tables);
    if (error != ERROR_SUCCESS) {
        ::free(canonical);
        return error;
    }
    ModuleTag* module = addModule(canonical, tables.state, tables.tables, tables.count, nullptr);
    if (!module) {
        freeTables(tables.tables, tables.count);
        ::free(canonical);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *loaded = module;
    return ERROR_SUCCESS;
}

// The built-in WinINet (platform/posix/wininet_provider.h): its entry points and its message table.
DWORD loadWinInet(HMODULE* loaded) {
    // Zeroed, so if the table cannot be built, or was never tried, the cleanup below frees a null
    // `data`. Once addModule succeeds, the module owns both the array and the path.
    MessageTableBlob* tables = static_cast<MessageTableBlob*>(::calloc(1, sizeof(MessageTableBlob)));
    char* path = copyText(WinInetModuleName);
    ModuleTag* module = nullptr;
    if (tables && path && buildWinInetMessageTable(tables)) {
        module = addModule(path, ResourceState::Tables, tables, 1, &winInetEntryPoint);
    }
    if (!module) {
        if (tables) ::free(const_cast<unsigned char*>(tables->data));
        ::free(tables);
        ::free(path);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *loaded = module;
    return ERROR_SUCCESS;
}

// Needs moduleLock held. A name with a slash goes straight to the file system. A bare name is
// looked for among loaded modules, then registered providers, then the built-in WinINet, then
// files in the current directory and beside the program. Because loaded modules come first,
// registering a provider does not affect a module already loaded under that name.
DWORD loadLibrary(const char* name, HMODULE* loaded) {
    if (::strchr(name, '/')) {
        DWORD error = loadFromFile(name, loaded);
        return error == ERROR_FILE_NOT_FOUND ? ERROR_MOD_NOT_FOUND : error;
    }
    // The main program is not reference counted, so its handle is returned with the count
    // unchanged, matching FreeLibrary, which does not lower it.
    if (ModuleTag* existing = findLoadedByName(name)) {
        if (existing != &mainModule) ++existing->references;
        *loaded = existing;
        return ERROR_SUCCESS;
    }
    for (Provider* p = providers; p; p = p->next) {
        if (sameModuleName(p->name, name)) {
            char* path = copyText(p->name);
            ModuleTag* module = path ? addModule(path, ResourceState::NoResources, nullptr, 0, p->lookup)
                                     : nullptr;
            if (!module) {
                ::free(path);
                return ERROR_NOT_ENOUGH_MEMORY;
            }
            *loaded = module;
            return ERROR_SUCCESS;
        }
    }
    // Comes after the provider loop, which is what lets a registered provider take the place of
    // the built-in module.
    if (sameModuleName(WinInetModuleName, name)) return loadWinInet(loaded);
    char fileName[PATH_MAX];
    size_t length = ::strlen(name);
    // Leaves room for ".dll" and the NUL, five bytes, whichever branch below applies.
    if (length + 5 > sizeof fileName) return ERROR_MOD_NOT_FOUND;
    ::memcpy(fileName, name, length + 1);
    // Follows the same rule as moduleNameKey but keeps the case, since file names may be
    // case-sensitive: "Foo" opens "Foo.dll" and "Foo." opens "Foo".
    if (length > 0 && fileName[length - 1] == '.') fileName[length - 1] = 0;
    else if (!::strchr(fileName, '.')) ::memcpy(fileName + length, ".dll", 5);

    DWORD error = loadFromFile(fileName, loaded);  // the current directory
    // Only a missing file leads on to the next place. A file that exists but cannot be loaded ends
    // the search with its own error, so a damaged image is not hidden by another copy elsewhere.
    if (error != ERROR_FILE_NOT_FOUND) return error;
    nameMainModule();
    if (mainModule.path) {
        // Counts the final slash. For "/opt/app/tool" it is 9, byte 8 becomes the NUL, and
        // "/opt/app" is joined with the file name. For a program directly under the root it is 1,
        // and the empty directory gives "/name.dll".
        size_t directoryLength = static_cast<size_t>(mainModule.baseName - mainModule.path);
        char* directory = static_cast<char*>(::malloc(directoryLength + 1));
        if (!directory) return ERROR_NOT_ENOUGH_MEMORY;
        ::memcpy(directory, mainModule.path, directoryLength);
        directory[directoryLength > 0 ? directoryLength - 1 : 0] = 0;  // drop the slash
        char* candidate = joinPath(directoryLength > 1 ? directory : "", fileName);
        ::free(directory);
        if (!candidate) return ERROR_NOT_ENOUGH_MEMORY;
        error = loadFromFile(candidate, loaded);
        ::free(candidate);
        if (error != ERROR_FILE_NOT_FOUND) return error;
    }
    return ERROR_MOD_NOT_FOUND;
}

// ---- Message tables ---------------------------------------------------------------------------

// Finds message `id` in a MESSAGETABLE blob; returns its entry (length and flags at entry[0..3]).
const unsigned char* findMessageEntry(const MessageTableBlob& blob, DWORD id, size_t* entryLength) {
    const unsigned char* data = blob.data;
    size_t size = blob.size;
    if (!data || size < 4) return nullptr;
    uint32_t blocks = read32(data);
    // Each block record takes 12 bytes after the 4-byte count. Dividing avoids a multiplication
    // that could overflow: a 28-byte blob can hold at most (28 - 4) / 12 = 2 records.
    if (blocks > (size - 4) / 12) return nullptr;
    for (uint32_t b = 0; b < blocks; ++b) {
        const unsigned char* block = data + 4 + 12 * b;
        uint32_t low = read32(block), high = read32(block + 4), offset = read32(block + 8);
        // Both ends of the range are inclusive. The first block that covers the id settles the
        // search; a damaged entry inside it returns null without trying later blocks.
        if (id < low || id > high) continue;
        uint64_t position = offset;
        // Entries vary in length, so the wanted one is reached by stepping over those before it.
        // For ids 5 to 7 at offset 16, id 7 skips two entries; with lengths 12 and 16 the position
        // goes from 16 to 28 to 44.
        uint64_t skip = id - low;
        // Each step moves at least 4 bytes inside the blob, so the walk ends.
        for (;;) {
            if (position > size || size - position < 4) return nullptr;
            uint16_t length = read16(data + position);
            // The length includes the 4-byte header, so anything smaller is damaged, and a length
            // of 0 would keep the walk in place. This check also gives entryText its precondition
            // that `length` is at least 4.
            if (length < 4 || length > size - position) return nullptr;
            if (skip == 0) {
                *entryLength = length;
                return data + position;
            }
            --skip;
            position += length;
        }
    }
    return nullptr;
}

// The entry's text, up to its first NUL, as malloc'd ANSI text.
char* entryText(const unsigned char* entry, size_t length) {
    // Bit 0 of the flags marks UTF-16 text; without it the bytes are copied as they are. In both
    // cases the scan is bounded by the entry, so text without a NUL still ends there.
    bool unicode = (read16(entry + 2) & 1) != 0;
    const unsigned char* text = entry + 4;
    size_t bytes = length - 4;
    if (!unicode) {
        size_t n = 0;
        while (n < bytes && text[n]) ++n;
        char* copy = static_cast<char*>(::malloc(n + 1));
        if (!copy) return nullptr;
        ::memcpy(copy, text, n);
        copy[n] = 0;
        return copy;
    }
    // Halving the byte count drops an odd last byte, so no unit is read half outside the entry.
    size_t units = 0;
    while (units < bytes / 2 && read16(text + 2 * units) != 0) ++units;
    char16_t* wide = static_cast<char16_t*>(::malloc((units + 1) * sizeof(char16_t)));
    if (!wide) return nullptr;
    for (size_t i = 0; i < units; ++i) wide[i] = read16(text + 2 * i);
    wide[units] = 0;
    char* copy = nullptr;
    // The first call only measures. A length of -1 makes the conversion include the terminator, so
    // `needed` already has room for the NUL and the second call writes it.
    int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (needed > 0) copy = static_cast<char*>(::malloc(static_cast<size_t>(needed)));
    if (copy) WideCharToMultiByte(CP_ACP, 0, wide, -1, copy, needed, nullptr, nullptr);
    ::free(wide);
    return copy;
}

}  // namespace

// Copies the names and data, so the caller keeps ownership of its blobs and may free them on
// return. It does not look for an existing module of the same name: each call adds a new one with
// its own reference.
HMODULE createResourceModule(const char* fileName, const MessageTableBlob* blobs, size_t count) {
    if (!fileName || !*fileName || (count && !blobs)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The copies are made before moduleLock is taken, so only the list insertion happens under it.
    MessageTableBlob* tables = static_cast<MessageTableBlob*>(::calloc(count ? count : 1, sizeof(MessageTableBlob)));
    char* path = copyText(fileName);
    bool ok = tables && path;
    for (size_t i = 0; ok && i < count; ++i) {
        unsigned char* data = static_cast<unsigned char*>(::malloc(blobs[i].size ? blobs[i].size : 1));
        if (!data) {
            ok = false;
            break;
        }
        if (blobs[i].size) ::memcpy(data, blobs[i].data, blobs[i].size);
        tables[i].language = blobs[i].language;
        tables[i].data = data;
        tables[i].size = blobs[i].data ? blobs[i].size : 0;
    }
    if (!ok) {
        // The full count is safe to pass after a partial copy, because calloc left the entries not
        // yet reached with null data.
        if (tables) freeTables(tables, count);
        ::free(path);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pthread_mutex_lock(&moduleLock);
    // With no blobs the module counts as having resources but no message table, so
    // readModuleMessage answers ERROR_RESOURCE_TYPE_NOT_FOUND rather than a language error.
    ModuleTag* module = addModule(path, count ? ResourceState::Tables : ResourceState::NoMessageTable,
                                  tables, count, nullptr);
    pthread_mutex_unlock(&moduleLock);
    if (!module) {
        freeTables(tables, count);
        ::free(path);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return module;
}

// Adds or replaces a provider, or removes it when `lookup` is null; removing an unknown name does
// nothing. Modules already loaded keep the lookup they were created with. There is no return
// value, so an allocation failure leaves the list as it was without a report.
void registerModuleProvider(const char* name, FARPROC (*lookup)(const char*)) {
    if (!name || !*name) return;
    pthread_mutex_lock(&moduleLock);
    // Walks with a pointer to the link rather than to the node, so removing the head and removing
    // a later provider are the same assignment.
    Provider** link = &providers;
    while (*link && !sameModuleName((*link)->name, name)) link = &(*link)->next;
    if (*link) {
        if (lookup) {
            (*link)->lookup = lookup;
        } else {
            Provider* gone = *link;
            *link = gone->next;
            ::free(gone->name);
            ::free(gone);
        }
    } else if (lookup) {
        Provider* added = static_cast<Provider*>(::malloc(sizeof(Provider)));
        char* copy = copyText(name);
        if (added && copy) {
            added->name = copy;
            added->lookup = lookup;
            added->next = providers;
            providers = added;
        } else {
            ::free(added);
            ::free(copy);
        }
    }
    pthread_mutex_unlock(&moduleLock);
}

// Returns the error code instead of setting the last error. On success `*text` is a malloc'd
// string the caller frees. The lock is held until the text has been copied, so another thread's
// FreeLibrary cannot release the table during the read. A null module means the main program.
DWORD readModuleMessage(HMODULE module, DWORD messageId, const LANGID* languages, size_t count,
                        bool anyLanguage, char** text) {
    pthread_mutex_lock(&moduleLock);
    if (!module) module = &mainModule;
    DWORD error = ERROR_SUCCESS;
    if (!isLive(module)) {
        error = ERROR_INVALID_HANDLE;
    } else if (module->resources == ResourceState::NoResources) {
        error = ERROR_RESOURCE_DATA_NOT_FOUND;
    } else if (module->resources == ResourceState::NoMessageTable) {
        error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    } else if (module->resources == ResourceState::NoMessageName) {
        error = ERROR_RESOURCE_NAME_NOT_FOUND;
    } else {
        const MessageTableBlob* table = nullptr;
        // The order of `languages` is the order of preference, so the outer loop runs over it and
        // not over the tables. For preferences {0x0407, 0x0409} and tables {0x0409, 0x0407}, the
        // second table is chosen.
        for (size_t i = 0; i < count && !table; ++i) {
            for (size_t t = 0; t < module->tableCount; ++t) {
                if (module->tables[t].language == languages[i]) {
                    table = &module->tables[t];
                    break;
                }
            }
        }
        // The fallback is the first table in stored order. Once a table is chosen, a message
        // missing from it is reported as ERROR_MR_MID_NOT_FOUND; the other languages are not
        // tried.
        if (!table && anyLanguage && module->tableCount) table = &module->tables[0];
        size_t length = 0;
        const unsigned char* entry = table ? findMessageEntry(*table, messageId, &length) : nullptr;
        if (!table) error = ERROR_RESOURCE_LANG_NOT_FOUND;
        else if (!entry) error = ERROR_MR_MID_NOT_FOUND;
        else if (!(*text = entryText(entry, length))) error = ERROR_NOT_ENOUGH_MEMORY;
    }
    pthread_mutex_unlock(&moduleLock);
    return error;
}

}  // namespace posix

namespace win32 {

HMODULE LoadLibraryA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD error = ERROR_SUCCESS;
    // Runs before the lock and the search, so a fault taken here ends the call without changing
    // the module list or any reference count.
    if (posix::takeFault(posix::FaultPoint::ModuleLoad, &error)) {
        SetLastError(error);
        return nullptr;
    }
    HMODULE loaded = nullptr;
    pthread_mutex_lock(&posix::moduleLock);
    error = posix::loadLibrary(name, &loaded);
    pthread_mutex_unlock(&posix::moduleLock);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    return loaded;
}

// Finds a module without raising its count, so the handle must not be passed to FreeLibrary on its
// own account and stays valid only while someone else holds a reference.
HMODULE GetModuleHandleA(LPCSTR name) {
    pthread_mutex_lock(&posix::moduleLock);
    HMODULE found = nullptr;
    if (!name) {
        posix::nameMainModule();
        found = &posix::mainModule;
    } else if (::strchr(name, '/')) {
        for (ModuleTag* m = posix::loadedModules; m && !found; m = m->next) {
            if (posix::samePath(m->path, name)) found = m;
        }
    } else {
        found = posix::findLoadedByName(name);
    }
    pthread_mutex_unlock(&posix::moduleLock);
    if (!found) SetLastError(ERROR_MOD_NOT_FOUND);
    return found;
}

// Drops one reference and destroys the module at zero, so two loads of one name need two calls.
// The main program always gives TRUE and is never released. A null or stale handle matches no node
// and fails without being read through.
BOOL FreeLibrary(HMODULE module) {
    pthread_mutex_lock(&posix::moduleLock);
    BOOL result = FALSE;
    if (module == &posix::mainModule) {
        result = TRUE;
    } else {
        for (ModuleTag** link = &posix::loadedModules; *link; link = &(*link)->next) {
            if (*link != module) continue;
            if (--module->references == 0) {
                *link = module->next;
                posix::destroyModule(module);
            }
            result = TRUE;
            break;
        }
    }
    pthread_mutex_unlock(&posix::moduleLock);
    if (!result) SetLastError(ERROR_MOD_NOT_FOUND);
    return result;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    pthread_mutex_lock(&posix::moduleLock);
    if (!module) module = &posix::mainModule;
    bool live = posix::isLive(module);
    bool mainProgram = module == &posix::mainModule;
    // Read under the lock, and only after isLive has accepted the handle, since a stale one must
    // not be dereferenced. The pointer is copied out so the lookup can run after the unlock; a
    // provider that calls a module function itself would otherwise block on the lock.
    FARPROC (*provider)(const char*) = live && !mainProgram ? module->provider : nullptr;
    pthread_mutex_unlock(&posix::moduleLock);
    if (!live) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    FARPROC found = nullptr;
    // Names below 0x10000 are ordinals, which neither the process nor a provider exports.
    if (reinterpret_cast<uintptr_t>(name) >= 0x10000) {
        // RTLD_DEFAULT searches the global symbol scope, which takes in the shared libraries the
        // program was started with as well as its own exported symbols.
        if (mainProgram) found = reinterpret_cast<FARPROC>(::dlsym(RTLD_DEFAULT, name));
        else if (provider) found = provider(name);
    }
    // This is also the outcome for modules loaded from image files or built from tables, which
    // have no provider and so no symbols to offer.
    if (!found) SetLastError(ERROR_PROC_NOT_FOUND);
    return found;
}

}  // namespace win32
}  // namespace quorin
