// The client suite's file checks: the file layer, the four file streams and a directory scan, all
// bound by ordinal, with virtual calls through the documented slots, a scanner whose handler is the
// client's own (a hand-made vtable over the library's constructor), safe replacement with commit, and
// a SyncError caught by reference.
#include "quorin/fs/dir_scanner.h"
#include "quorin/fs/file_sink.h"
#include "quorin/fs/file_source.h"
#include "tests/client/client.h"

extern "C" int __cdecl memcmp(const void* a, const void* b, unsigned n);
extern "C" __declspec(dllimport) unsigned long __stdcall GetTempPathW(unsigned long size, char16_t* buffer);
extern "C" __declspec(dllimport) int __stdcall RemoveDirectoryW(const char16_t* name);

namespace {

using client::need;

using quorin::ByteSink;
using quorin::ByteSource;
using quorin::DirScanner;
using quorin::FileSink;
using quorin::FileSource;
using quorin::HANDLE;
using quorin::OwnedFileSink;
using quorin::OwnedFileSource;

typedef void* (*MemAlloc)(unsigned size);
typedef void* (*MemFree)(void* block);
typedef unsigned char (*UseWideFn)();
typedef unsigned (*CodePageFn)();
typedef HANDLE (*CreateFileFn)(const char16_t* name, unsigned access, unsigned share, void* security,
                               unsigned disposition, unsigned flags, HANDLE templateFile);
typedef int (*NameFn)(const char16_t* name);
typedef int (*MoveFn)(const char16_t* from, const char16_t* to);
typedef int (*CreateDirectoryFn)(const char16_t* name, void* security);
typedef unsigned (*FullPathFn)(const char16_t* name, unsigned size, char16_t* buffer, char16_t** filePart);
typedef unsigned (*TempNameFn)(const char16_t* directory, const char16_t* prefix, unsigned unique,
                               char16_t* buffer);
typedef HANDLE (*FindFirstFn)(const char16_t* pattern, quorin::WIN32_FIND_DATAW* data);

typedef void* (__thiscall* ConstructFn)(void* self);
typedef void* (__thiscall* ConstructHandleFn)(void* self, HANDLE handle);
typedef void* (__thiscall* ConstructSinkFn)(void* self, HANDLE handle, const char16_t* name);
typedef void (__thiscall* VoidFn)(void* self);
typedef bool (__thiscall* OpenFn)(void* self, const char16_t* name);
typedef bool (__thiscall* OpenNarrowFn)(void* self, const char* name);
typedef bool (__thiscall* CommitFn)(void* self);
typedef unsigned (__thiscall* ReadFn)(void* self, void* buffer, unsigned size);
typedef void (__thiscall* WriteFn)(void* self, const void* data, unsigned size);
typedef unsigned long long (__thiscall* SizeFn)(void* self);
typedef bool (__thiscall* ArgumentFn)(void* self, const char16_t* argument);
typedef void (__thiscall* ScanFn)(void* self, const char16_t* name);

MemAlloc memAlloc;
MemFree memFree;

unsigned length(const char16_t* text) {
    unsigned n = 0;
    while (text[n]) ++n;
    return n;
}

// directory + '\' + name, into `out` (260 units).
void join(const char16_t* directory, const char16_t* name, char16_t* out) {
    // Nothing here checks the room: directory, separator, name and terminator together must fit
    // the caller's 260 units.
    unsigned n = 0;
    for (unsigned i = 0; directory[i]; ++i) out[n++] = directory[i];
    out[n++] = u'\\';
    for (unsigned i = 0; name[i]; ++i) out[n++] = name[i];
    out[n] = 0;
}

bool sameText(const char16_t* a, const char16_t* b) {
    unsigned n = length(a);
    // The lengths are compared first so that memcmp stays inside both texts; it counts bytes,
    // hence the factor for the two-byte units.
    return n == length(b) && memcmp(a, b, n * sizeof(char16_t)) == 0;
}

// Filled by makeDirectory, used by the later checks through join, and removed at the end of main.
// It has no trailing backslash, as join adds one.
char16_t directory[260];

// A fresh directory in the temporary folder, made through the file layer.
bool makeDirectory() {
    TempNameFn tempFileName = need<TempNameFn>(105);
    NameFn deleteFile = need<NameFn>(87);
    CreateDirectoryFn createDirectory = need<CreateDirectoryFn>(82);
    FullPathFn fullPathName = need<FullPathFn>(103);
    if (!(tempFileName && deleteFile && createDirectory && fullPathName)) return false;
    char16_t temp[260], name[260];
    if (GetTempPathW(260, temp) == 0) return false;
    CHECK(tempFileName(temp, u"qfc", 0, name) != 0);  // a unique name, made as a file
    // The placeholder file has to go before a directory can take the same name.
    CHECK(deleteFile(name));
    CHECK(createDirectory(name, 0));
    char16_t* filePart = 0;
    unsigned n = fullPathName(name, 260, directory, &filePart);
    // The name is already absolute, so its full form has the same length. filePart points at the
    // last component inside directory; testing that it lies past the start keeps filePart[-1]
    // within the buffer.
    CHECK(n == length(name) && filePart != 0 && filePart > directory && filePart[-1] == u'\\');
    return n != 0;
}

void fileLayer() {
    UseWideFn useWide = need<UseWideFn>(116);
    CodePageFn codePage = need<CodePageFn>(102);
    if (useWide) CHECK(useWide() == 1);  // Wine reports an NT system
    if (codePage) CHECK(codePage() == quorin::GetACP());

    CreateFileFn createFile = need<CreateFileFn>(83);
    MoveFn moveFile = need<MoveFn>(119);
    FindFirstFn findFirstFile = need<FindFirstFn>(98);
    if (!(createFile && moveFile && findFirstFile)) return;
    char16_t from[260], to[260];
    join(directory, u"layer.txt", from);
    join(directory, u"moved.txt", to);
    // CREATE_NEW fails on an existing file, which holds here because the directory was just made.
    HANDLE handle = createFile(from, quorin::GENERIC_WRITE, 0, 0, quorin::CREATE_NEW, 0, 0);
    CHECK(handle != INVALID_HANDLE_VALUE);
    // The handle was opened without sharing, so it has to be closed before the file can be
    // renamed.
    quorin::CloseHandle(handle);
    CHECK(moveFile(from, to));
    quorin::WIN32_FIND_DATAW data;
    HANDLE find = findFirstFile(to, &data);
    // The search takes a full path, but the data holds the last component alone. The file
    // moved.txt stays on disk, and directoryScan counts on it.
    CHECK(find != INVALID_HANDLE_VALUE && sameText(data.cFileName, u"moved.txt"));
    if (find != INVALID_HANDLE_VALUE) quorin::FindClose(find);
}

// Safe replacement: the new contents go to "a.txt~" and commit moves them over "a.txt".
void replaceAndCommit() {
    ConstructFn construct = need<ConstructFn>(19);
    OpenFn create = need<OpenFn>(166);
    OpenFn openReplace = need<OpenFn>(167);
    WriteFn write = need<WriteFn>(307);
    VoidFn close = need<VoidFn>(161);
    VoidFn destruct = need<VoidFn>(53);
    FindFirstFn findFirstFile = need<FindFirstFn>(98);
    if (!(construct && create && openReplace && write && close && destruct && findFirstFile)) return;
    char16_t target[260], temporary[260];
    join(directory, u"a.txt", target);
    join(directory, u"a.txt~", temporary);

    // The client supplies the memory and the library's constructor fills it in, so the end takes
    // two steps in this order: destruct, then memFree.
    OwnedFileSink* sink = static_cast<OwnedFileSink*>(construct(memAlloc(sizeof(OwnedFileSink))));
    CHECK(sink->handle == INVALID_HANDLE_VALUE && sink->name.text() == 0 && sink->targetName.text() == 0);
    // The result tells a new file from an existing one, not success from failure: true here, false
    // for the second call below. A file that cannot be created raises instead, as failureIsCaught
    // shows.
    CHECK(create(sink, target));           // new
    // The same object is driven in two ways: through its vtable by this pointer, and directly by
    // the functions bound by ordinal. Both have to act on the same handle.
    ByteSink* bytes = sink;
    bytes->write("old", 3);                // slot 1
    bytes->close();                        // slot 3
    CHECK(!create(sink, target));          // existing: emptied
    close(sink);

    CHECK(openReplace(sink, target));      // no a.txt~ before
    // After openReplace, name is the file being written and targetName the one it will replace.
    CHECK(sameText(sink->name.text(), temporary) && sameText(sink->targetName.text(), target));
    // Four bytes written by ordinal and eight through the vtable make the 12 that the size check
    // below expects.
    write(sink, "new ", 4);
    bytes->write("contents", 8);
    bytes->flush();                        // slot 2: nothing buffered
    bytes->close();
    // The sink is closed by now, so commit has to work from the two names, which must outlive
    // close.
    CHECK(sink->commit());                 // slot 4
    quorin::WIN32_FIND_DATAW data;
    // Clears any older error, so that the 2 (file not found) checked below comes from this search.
    quorin::SetLastError(0);
    CHECK(findFirstFile(temporary, &data) == INVALID_HANDLE_VALUE);
    CHECK(quorin::GetLastError() == 2);    // the tilde file is gone
    HANDLE find = findFirstFile(target, &data);
    CHECK(find != INVALID_HANDLE_VALUE && data.nFileSizeLow == 12);
    if (find != INVALID_HANDLE_VALUE) quorin::FindClose(find);
    destruct(sink);
    memFree(sink);
}

// Reads the "new contents" that replaceAndCommit left in a.txt, so it has to run after it.
void readBack() {
    ConstructFn construct = need<ConstructFn>(18);
    OpenFn open = need<OpenFn>(224);
    OpenNarrowFn openNarrow = need<OpenNarrowFn>(223);
    ReadFn read = need<ReadFn>(263);
    SizeFn size = need<SizeFn>(194);
    VoidFn close = need<VoidFn>(160);
    VoidFn destruct = need<VoidFn>(52);
    if (!(construct && open && openNarrow && read && size && close && destruct)) return;
    char16_t target[260], missing[260];
    join(directory, u"a.txt", target);
    join(directory, u"missing.txt", missing);

    // The object lives in a stack buffer with the class's size and alignment; it needs destruct at
    // the end but no memFree.
    alignas(OwnedFileSource) char memory[sizeof(OwnedFileSource)];
    OwnedFileSource* source = static_cast<OwnedFileSource*>(construct(memory));
    // Opening a missing file gives false and raises nothing, unlike a create that fails, and the
    // same object can be opened again on the next line.
    CHECK(!open(source, missing));
    CHECK(open(source, target));
    CHECK(size(source) == 12);
    char buffer[32];
    ByteSource* bytes = source;
    CHECK(bytes->read(buffer, 4) == 4);                 // slot 1
    // Both ways of reading share one file position: the virtual call took 4 bytes, and this one
    // asks for 28 and gets the 8 that remain. A short count is the normal result near the end, and
    // 0 follows once the file is used up.
    CHECK(read(source, buffer + 4, sizeof buffer - 4) == 8);
    CHECK(memcmp(buffer, "new contents", 12) == 0);
    CHECK(bytes->read(buffer, sizeof buffer) == 0);
    bytes->close();                                     // slot 2
    // close puts the handle back to the value the sink's constructor also starts from, which marks
    // a stream with no open file.
    CHECK(source->handle == INVALID_HANDLE_VALUE);
    CHECK(!openNarrow(source, "Z:\\no\\such\\file.txt"));
    destruct(source);
}

void streamsOverHandles() {
    ConstructHandleFn constructSource = need<ConstructHandleFn>(30);
    ConstructSinkFn constructSink = need<ConstructSinkFn>(31);
    VoidFn destructSink = need<VoidFn>(65);
    CreateFileFn createFile = need<CreateFileFn>(83);
    if (!(constructSource && constructSink && destructSink && createFile)) return;
    char16_t name[260];
    join(directory, u"handle.bin", name);

    HANDLE handle = createFile(name, quorin::GENERIC_WRITE, 0, 0, quorin::CREATE_ALWAYS, 0, 0);
    alignas(FileSink) char sinkMemory[sizeof(FileSink)];
    // The last argument is kept as the stream's name and opens nothing: the file is the one behind
    // the handle, and name holds the short text given here, not the full path.
    FileSink* sink = static_cast<FileSink*>(constructSink(sinkMemory, handle, u"handle.bin"));
    CHECK(sink->handle == handle && sameText(sink->name.text(), u"handle.bin"));
    sink->write("0123456789", 10);
    // The handle allows no sharing, so the reopening below would fail while this one is still
    // open.
    sink->close();
    destructSink(sink);

    handle = createFile(name, quorin::GENERIC_READ, quorin::FILE_SHARE_READ, 0, quorin::OPEN_EXISTING, 0, 0);
    alignas(FileSource) char sourceMemory[sizeof(FileSource)];
    FileSource* source = static_cast<FileSource*>(constructSource(sourceMemory, handle));
    char buffer[16];
    CHECK(source->read(buffer, sizeof buffer) == 10 && memcmp(buffer, "0123456789", 10) == 0);
    source->close();
}

void failureIsCaught() {
    ConstructFn construct = need<ConstructFn>(19);
    OpenFn create = need<OpenFn>(166);
    VoidFn destruct = need<VoidFn>(53);
    if (!(construct && create && destruct)) return;
    char16_t name[260];
    // Neither "no" nor "such" exists in the fresh directory, so the file cannot be created.
    join(directory, u"no\\such\\file.txt", name);
    alignas(OwnedFileSink) char memory[sizeof(OwnedFileSink)];
    void* sink = construct(memory);
    bool caught = false;
    try {
        create(sink, name);
    } catch (SyncError& error) {
        caught = true;
        CHECK(error.code == 0xE1010001u);
        // Compares the 20 characters up to and including the opening quote; what follows it is
        // left unchecked.
        CHECK(memcmp(error.message, "Cannot create file '", 20) == 0);
    }
    // The flag is tested outside the try block, so a create that returns quietly fails here as
    // well.
    CHECK(caught);
    destruct(sink);
}

// A scanner whose onFile is the client's: the library's constructor, then the client's vtable.
struct ClientScanner {
    // Must stay the first member: the library passes the handlers the address of the DirScanner,
    // and they use it as a ClientScanner.
    alignas(DirScanner) char base[sizeof(DirScanner)];
    unsigned files;
    char16_t last[260];
};

// Fills the destructor slot, whose extra parameter carries the deleting flags. It frees nothing,
// because the scanner lives on the stack.
void* __thiscall scannerDelete(ClientScanner* self, unsigned) { return self; }
void __thiscall scannerOnFile(ClientScanner* self, const char16_t* path) {
    ++self->files;
    unsigned n = length(path);
    // i <= n takes the terminator along, and i < 260 keeps the writes inside last.
    for (unsigned i = 0; i <= n && i < 260; ++i) self->last[i] = path[i];
}

void directoryScan() {
    ConstructFn construct = need<ConstructFn>(17);
    VoidFn destruct = need<VoidFn>(51);
    ArgumentFn addArgument = need<ArgumentFn>(206);
    ScanFn scan = need<ScanFn>(170);
    void* reserved = client::ordinal(207);
    void* onError = client::ordinal(208);
    CHECK(reserved != 0 && onError != 0);
    if (!(construct && destruct && addArgument && scan && reserved && onError)) return;
    // DirScanner: destructor, onFile, the reserved handler, onError.
    void* const vtable[] = {reinterpret_cast<void*>(scannerDelete), reinterpret_cast<void*>(scannerOnFile),
                            reserved, onError};

    ClientScanner scanner = {};
    // The constructor has to run before the vtable is set, since it stores the library's own
    // pointer in the same place.
    DirScanner* base = static_cast<DirScanner*>(construct(scanner.base));
    *reinterpret_cast<void* const**>(scanner.base) = vtable;
    CHECK(base->capacity == 260 && base->includeMask == 0xA0 && base->excludeMask == 0 && base->options == 0);
    CHECK(!addArgument(base, u"/x"));
    CHECK(addArgument(base, u"/a-h"));
    // "/a-h" takes excludeMask from 0 to 0x02; the refused "/x" before it added no bit.
    CHECK(base->excludeMask == 0x02);
    char16_t pattern[260], expected[260];
    join(directory, u"*.txt", pattern);
    join(directory, u"a.txt", expected);
    // An argument that is not an option is scanned during this call, so onFile has already run
    // twice when it returns. The two files come from replaceAndCommit and fileLayer; handle.bin is
    // there too but does not match.
    CHECK(addArgument(base, pattern));  // a.txt and moved.txt
    CHECK(scanner.files == 2);
    // onFile adds to the counter, so it starts again at zero for the second scan.
    scanner.files = 0;
    join(directory, u"a.txt", pattern);
    scan(base, pattern);
    // The handler gets the path with its directory, not the bare file name.
    CHECK(scanner.files == 1 && sameText(scanner.last, expected));
    // Called by ordinal, because the destructor slot now holds scannerDelete, which would destroy
    // nothing.
    destruct(base);
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    memAlloc = need<MemAlloc>(292);
    memFree = need<MemFree>(291);
    // makeDirectory stands last so that nothing is created on disk when either allocation function
    // could not be bound.
    if (!memAlloc || !memFree || !makeDirectory()) return client::finish();
    // The order matters: fileLayer leaves moved.txt and replaceAndCommit leaves a.txt; readBack
    // reads the second, and directoryScan counts both.
    fileLayer();
    replaceAndCommit();
    readBack();
    streamsOverHandles();
    failureIsCaught();
    directoryScan();

    NameFn deleteFile = need<NameFn>(87);
    char16_t name[260];
    // These are the files that remain: layer.txt and a.txt~ were moved to other names on the way.
    const char16_t* const made[] = {u"a.txt", u"moved.txt", u"handle.bin"};
    for (const char16_t* file : made) {
        join(directory, file, name);
        if (deleteFile) CHECK(deleteFile(name));
    }
    // Windows removes a directory only when it is empty, so this also shows that no check left a
    // stray file.
    CHECK(RemoveDirectoryW(directory));
    return client::finish();
}
