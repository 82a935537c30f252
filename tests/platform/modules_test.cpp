#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/posix.h"
#include "quorin/platform/win32.h"
#include "tests/platform/environment.h"
#include "tests/platform/message_blob.h"

namespace quorin {
namespace {

using testing::appendLittleEndian;
using Bytes = std::vector<uint8_t>;
using Tables = std::vector<std::pair<LANGID, Bytes>>;

const uint16_t I386 = 0x014C;
const uint16_t Amd64 = 0x8664;
const uint32_t ResourceRva = 0x1000;
// Deliberately unequal to ResourceRva: an address in the image has to be translated through the
// section header, so RVA 0x1000 is found at file offset 0x200.
const uint32_t ResourceFileOffset = 0x200;

// Overwrites four bytes in place, low byte first. The image must already reach at + 4, since
// nothing here grows it; appendLittleEndian is the one that adds bytes.
void put32(Bytes& image, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put16(Bytes& image, size_t at, uint16_t value) {
    image[at] = static_cast<uint8_t>(value);
    image[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The .rsrc section: root -> type 11 -> name 1 -> one data entry per language -> the tables.
Bytes buildResourceSection(const Tables& tables) {
    Bytes section;
    // Writes a 16-byte directory header whose last field, at offset 14, counts the entries with
    // numeric ids. The caller must append exactly that many 8-byte entries straight after it.
    auto directory = [&](uint16_t ids) {
        Bytes header(16, 0);
        put16(header, 14, ids);
        section.insert(section.end(), header.begin(), header.end());
    };
    // Offsets from the start of the section. Root and type directories take 16 + 8 = 24 bytes
    // each, which puts the others at 24 and 48. With two tables the data entries start at 48 + 16
    // + 16 = 80 and the tables at 80 + 32 = 112. The writes below must keep this order.
    const uint32_t rootAt = 0, typeAt = 24, nameAt = 48;
    const uint32_t dataEntriesAt = nameAt + 16 + 8 * static_cast<uint32_t>(tables.size());
    uint32_t blobsAt = dataEntriesAt + 16 * static_cast<uint32_t>(tables.size());
    directory(1);
    appendLittleEndian(section, 11, 4);
    // The high bit marks an offset that leads to another directory. The language entries below
    // leave it clear because they lead to data entries.
    appendLittleEndian(section, 0x80000000u | typeAt, 4);
    directory(1);
    appendLittleEndian(section, 1, 4);
    appendLittleEndian(section, 0x80000000u | nameAt, 4);
    directory(static_cast<uint16_t>(tables.size()));
    for (size_t i = 0; i < tables.size(); ++i) {
        appendLittleEndian(section, tables[i].first, 4);
        appendLittleEndian(section, dataEntriesAt + 16 * static_cast<uint32_t>(i), 4);
    }
    uint32_t blobAt = blobsAt;
    for (const auto& table : tables) {
        // Unlike the directory offsets, a data entry holds an address relative to the image, hence
        // the added ResourceRva.
        appendLittleEndian(section, ResourceRva + blobAt, 4);
        appendLittleEndian(section, static_cast<uint32_t>(table.second.size()), 4);
        appendLittleEndian(section, 0, 4);
        appendLittleEndian(section, 0, 4);
        // Has to round up just as the padding loop below does, for example 37 bytes to 40;
        // otherwise the second table would not lie where its data entry says.
        blobAt += static_cast<uint32_t>((table.second.size() + 3) & ~size_t{3});
    }
    for (const auto& table : tables) {
        section.insert(section.end(), table.second.begin(), table.second.end());
        while (section.size() % 4) section.push_back(0);
    }
    (void)rootAt;
    return section;
}

// A minimal PE image (PE32 for i386, PE32+ for amd64) with one .rsrc section.
Bytes buildImage(uint16_t machine, const Tables& tables) {
    Bytes section = buildResourceSection(tables);
    // PE32+ has a longer optional header, which moves the data directories from offset 96 to 112
    // and the section header behind it. For both kinds the single section header ends before
    // ResourceFileOffset: 0x58 + 240 + 40 is 0x170.
    bool plus = machine == Amd64;
    uint16_t optionalSize = plus ? 240 : 224;
    Bytes image(ResourceFileOffset + section.size(), 0);
    image[0] = 'M';
    image[1] = 'Z';
    // The field at 0x3C gives the position of the PE signature, here right after the 64-byte DOS
    // header.
    put32(image, 0x3C, 0x40);
    memcpy(&image[0x40], "PE\0\0", 4);
    put16(image, 0x44, machine);
    put16(image, 0x46, 1);                   // sections
    put16(image, 0x54, optionalSize);
    put16(image, 0x56, 0x2102);              // executable DLL
    size_t optional = 0x58;
    put16(image, optional, plus ? 0x20B : 0x10B);
    size_t directories = optional + (plus ? 112 : 96);
    put32(image, directories - 4, 16);       // NumberOfRvaAndSizes
    // The resource directory is number 2 and each takes 8 bytes, so its address is at 16 and its
    // size at 20.
    put32(image, directories + 16, ResourceRva);
    put32(image, directories + 20, static_cast<uint32_t>(section.size()));
    size_t header = optional + optionalSize;
    memcpy(&image[header], ".rsrc", 5);
    // The section header fields in order: size in memory, address in memory, size in the file and
    // offset in the file. The two sizes are equal here, so nothing is padded.
    put32(image, header + 8, static_cast<uint32_t>(section.size()));
    put32(image, header + 12, ResourceRva);
    put32(image, header + 16, static_cast<uint32_t>(section.size()));
    put32(image, header + 20, ResourceFileOffset);
    put32(image, header + 36, 0x40000040);
    memcpy(&image[ResourceFileOffset], section.data(), section.size());
    return image;
}

const DWORD Eof = 0xE1000001;

// The id 0xE1000002 exists in English only, and the German table is stored under the primary
// language 0x0007, so it is found through language 0 or by asking for exactly that id.
Tables englishAndGerman() {
    return {{0x0409, testing::buildMessageTable({{Eof, "Unexpected EOF\r\n"}, {0xE1000002, "Invalid %1\r\n"}})},
            {0x0007, testing::buildMessageTable({{Eof, "Verfr\xFChte EOF\r\n"}})}};
}

// Inserts are ignored so that texts such as "Invalid %1" come back unchanged without arguments. A
// failure gives an empty string, with the reason in `error` when the caller asks for it.
std::string messageOf(HMODULE module, DWORD id, DWORD language, DWORD* error = nullptr) {
    char out[256];
    SetLastError(0);
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, id, language,
                             out, sizeof out, nullptr);
    if (error) *error = n ? ERROR_SUCCESS : GetLastError();
    return std::string(out, n);
}

int fakeInternetOpen() {
    return 42;
}

// A module provider: given a function name it returns the function, or null for a name it does not
// know. It compares the name as a string, so it must not be handed an ordinal.
FARPROC fakeWinInet(const char* name) {
    return strcmp(name, "InternetOpenA") == 0 ? &fakeInternetOpen : nullptr;
}

class Modules : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, which needs a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quorin-modules-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(root_.c_str()), 0);
        // User and system language differ, so a lookup with language 0 shows which one was taken:
        // the German text where there is one.
        environment_.setLocale(nullptr, "de_DE.UTF-8", "en_US.UTF-8");
    }

    void TearDown() override {
        // Faults and the current directory belong to the whole process, so both are put back for
        // later tests, and the directory is left before it is deleted.
        posix::clearFaults();
        ASSERT_EQ(chdir(previous_), 0);
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // Creates or replaces a file in the temporary directory and returns its absolute path. The
    // system call needs the `::` because this method hides its name.
    std::string write(const std::string& name, const Bytes& content) {
        std::string path = root_ + "/" + name;
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        if (!content.empty()) {
            EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        }
        close(fd);
        return path;
    }

    std::string root_;
    char previous_[PATH_MAX];
    testing::ScopedEnvironment environment_;
};

TEST_F(Modules, LoadsTheMessageTablesOfAnImage) {
    for (uint16_t machine : {I386, Amd64}) {
        std::string path = write("qs-de0407.dll", buildImage(machine, englishAndGerman()));
        SetLastError(0);
        HMODULE module = LoadLibraryA(path.c_str());
        ASSERT_NE(module, nullptr) << machine << " " << GetLastError();
        EXPECT_EQ(messageOf(module, Eof, 0), "Verfr\xFChte EOF\r\n");
        EXPECT_EQ(messageOf(module, Eof, 0x0409), "Unexpected EOF\r\n");
        EXPECT_EQ(messageOf(module, 0xE1000002, 0x0409), "Invalid %1\r\n");

        // Names are compared without regard to case, and GetModuleHandleA takes no reference. The
        // module therefore has two references, from the load by path and the load by name, and is
        // gone after the second FreeLibrary; a third one fails.
        EXPECT_EQ(GetModuleHandleA("QS-DE0407.DLL"), module);
        EXPECT_EQ(LoadLibraryA("qs-de0407"), module);  // by name, ".dll" understood
        EXPECT_TRUE(FreeLibrary(module));
        EXPECT_EQ(GetModuleHandleA("qs-de0407.dll"), module);
        EXPECT_TRUE(FreeLibrary(module));
        SetLastError(0);
        EXPECT_EQ(GetModuleHandleA("qs-de0407.dll"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        EXPECT_FALSE(FreeLibrary(module));
    }
}

TEST_F(Modules, SearchesTheCurrentDirectoryThenTheProgramsDirectory) {
    // Lands in the temporary directory, which is the current one, so a bare file name is enough to
    // find it.
    write("qs-en0409.dll", buildImage(I386, englishAndGerman()));
    HMODULE module = LoadLibraryA("qs-en0409.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(FreeLibrary(module));

    char program[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it.
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    ASSERT_GT(length, 0);
    program[length] = 0;
    std::string directory(program, strrchr(program, '/'));
    // The process id keeps test runs that share the program's directory from using the same file.
    std::string name = "quorin-search-" + std::to_string(getpid()) + ".dll";
    std::string beside = directory + "/" + name;
    int fd = open(beside.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) GTEST_SKIP() << "the program's directory is not writable";
    Bytes image = buildImage(I386, englishAndGerman());
    ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(fd);
    module = LoadLibraryA(name.c_str());
    // Removed before the assertion, so a failed load leaves nothing beside the program. The
    // message lookup that follows also shows that the module works without its file.
    unlink(beside.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(messageOf(module, Eof, 0x0409), "Unexpected EOF\r\n");
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Modules, RefusesWhatIsNotAnImage) {
    Bytes arm = buildImage(I386, englishAndGerman());
    // Changes only the machine field, so the refusal must come from the processor type and not
    // from damage elsewhere.
    put16(arm, 0x44, 0x01C0);
    Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'D', 'L', 'L', '\n'};
    mkdir((root_ + "/folder.dll").c_str(), 0755);
    // A FIFO or a device with a module's name is refused without waiting for a writer.
    ASSERT_EQ(mkfifo((root_ + "/fifo0407.dll").c_str(), 0600), 0);
    // Reading this device never reaches an end, so a loader that read until end of file would not
    // return.
    ASSERT_EQ(symlink("/dev/zero", (root_ + "/zero0407.dll").c_str()), 0);
    // The error depends on what is found: nothing at all is ERROR_MOD_NOT_FOUND, a directory is
    // ERROR_ACCESS_DENIED, and something that holds no usable image is ERROR_BAD_EXE_FORMAT.
    struct Case {
        std::string name;
        DWORD error;
    } cases[] = {
        {write("notes0407.dll", text), ERROR_BAD_EXE_FORMAT},
        {write("empty.dll", {}), ERROR_BAD_EXE_FORMAT},
        {write("arm.dll", arm), ERROR_BAD_EXE_FORMAT},
        {"absent0407.dll", ERROR_MOD_NOT_FOUND},
        {root_ + "/absent.dll", ERROR_MOD_NOT_FOUND},
        {"STANDIN", ERROR_MOD_NOT_FOUND},  // no provider registered
        {root_ + "/folder.dll", ERROR_ACCESS_DENIED},
        {root_ + "/fifo0407.dll", ERROR_BAD_EXE_FORMAT},
        {root_ + "/zero0407.dll", ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(c.name.c_str()), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

// Loads `image` and formats from it; a damaged image may fail, but must neither crash nor read
// outside what it was given (the sanitizer build checks the latter).
void loadDamaged(const std::string& path, const Bytes& image) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (!image.empty()) {
        ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    }
    close(fd);
    SetLastError(0);
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        // Refusing a damaged image is fine, but only as a bad format; another code would mean the
        // loader took a wrong path.
        ASSERT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
        return;
    }
    // Goes through the language search and both exact languages. The texts are not compared, since
    // a changed byte may lie within a text or an id.
    for (DWORD language : {0x0000, 0x0409, 0x0007}) {
        DWORD error = 0;
        messageOf(module, Eof, language, &error);
        messageOf(module, 0xE1000002, language, &error);
    }
    ASSERT_TRUE(FreeLibrary(module));
}

TEST_F(Modules, DamagedImagesNeverCrash) {
    Bytes image = buildImage(I386, englishAndGerman());
    std::string path = root_ + "/damaged.dll";
    // Headers cut short, or a section whose data lies past the end of the file, do not load.
    for (size_t length = 0; length < image.size(); ++length) {
        write("damaged.dll", Bytes(image.begin(), image.begin() + static_cast<long>(length)));
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr) << length;
        EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT) << length;
    }
    // Puts three values in turn at each position: all bits set, just the top bit, which marks
    // subdirectories in offsets, and zero. This reaches the header fields, offsets, counts and
    // texts alike.
    for (size_t at = 0; at < image.size(); ++at) {
        for (uint8_t value : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x00}}) {
            Bytes damaged = image;
            damaged[at] = value;
            loadDamaged(path, damaged);
        }
    }

    // A data entry that points far outside the file, and a table whose entries run off its end.
    Bytes outside = image;
    // Matches the layout in buildResourceSection for two tables: 48 for root and type, then a
    // 16-byte header and two 8-byte entries, so 0x200 + 80. The first entry is the English one.
    size_t firstDataEntry = ResourceFileOffset + 48 + 16 + 8 * 2;
    put32(outside, firstDataEntry, 0x7FFFFFF0);
    // Added in 32 bits, this size and the address before it wrap to 0x7FFFFFE0, below the start,
    // so a range check done that way could be fooled.
    put32(outside, firstDataEntry + 4, 0xFFFFFFF0);
    write("outside.dll", outside);
    HMODULE module = LoadLibraryA((root_ + "/outside.dll").c_str());
    // One unusable data entry does not spoil the image: it loads, English counts as absent and
    // German still answers.
    ASSERT_NE(module, nullptr);
    DWORD error = 0;
    EXPECT_EQ(messageOf(module, Eof, 0x0409, &error), "");
    EXPECT_EQ(error, ERROR_RESOURCE_LANG_NOT_FOUND);
    EXPECT_EQ(messageOf(module, Eof, 0x0007), "Verfr\xFChte EOF\r\n");
    FreeLibrary(module);

    Bytes runaway = testing::buildMessageTable({{Eof, "Unexpected EOF\r\n"}});
    put32(runaway, 4, 0);           // LowId 0 .. HighId Eof: the walk runs past the one entry
    Tables tables = {{0x0409, runaway}};
    write("runaway.dll", buildImage(I386, tables));
    module = LoadLibraryA((root_ + "/runaway.dll").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(messageOf(module, Eof, 0x0409, &error), "");
    EXPECT_EQ(error, ERROR_MR_MID_NOT_FOUND);
    FreeLibrary(module);
}

TEST_F(Modules, ProvidersStandInForLibraries) {
    // The name is matched without case and with or without ".dll", for registering, loading and
    // removing alike.
    posix::registerModuleProvider("STANDIN", &fakeWinInet);
    HMODULE module = LoadLibraryA("standin.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LoadLibraryA("STANDIN"), module);
    FARPROC open = GetProcAddress(module, "InternetOpenA");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open(), 42);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "InternetCloseHandle"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // An ordinal is a small number in place of a name pointer. It has to be turned away before the
    // provider runs, where strcmp would read from address 3.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(3)), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));

    // A null function removes the provider, after which the name is unknown again. Both references
    // were given up just before.
    posix::registerModuleProvider("standin.dll", nullptr);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("STANDIN"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(Modules, MainProgramAndUnknownHandles) {
    HMODULE program = GetModuleHandleA(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(GetProcAddress(program, "getpid"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(program, "quorin_no_such_symbol"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // Freeing the main program's handle reports success but does not unload it: the same handle is
    // returned afterwards.
    EXPECT_TRUE(FreeLibrary(program));
    EXPECT_EQ(GetModuleHandleA(nullptr), program);
    DWORD error = 0;
    messageOf(program, Eof, 0, &error);
    EXPECT_EQ(error, ERROR_RESOURCE_DATA_NOT_FOUND);

    // A valid address that is no module shows that handles are checked against known modules. The
    // error differs by function: ERROR_MOD_NOT_FOUND from GetProcAddress, ERROR_INVALID_HANDLE
    // from FormatMessageA.
    int notAModule = 0;
    HMODULE bogus = reinterpret_cast<HMODULE>(&notAModule);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(bogus, "getpid"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_FALSE(FreeLibrary(bogus));
    messageOf(bogus, Eof, 0, &error);
    EXPECT_EQ(error, ERROR_INVALID_HANDLE);
}

TEST_F(Modules, ResourceModulesAndInjectedFailures) {
    Bytes table = testing::buildMessageTable({{Eof, "Unexpected EOF\r\n"}});
    // Points into `table` and owns nothing, so `table` must keep its bytes until the module has
    // been created.
    posix::MessageTableBlob blob = {0x0409, table.data(), table.size()};
    HMODULE module = posix::createResourceModule("quorin.dll", &blob, 1);
    ASSERT_NE(module, nullptr);
    table.assign(table.size(), 0);  // the module holds its own copy
    EXPECT_EQ(GetModuleHandleA("QUORIN"), module);
    EXPECT_EQ(messageOf(module, Eof, 0), "Unexpected EOF\r\n");
    EXPECT_TRUE(FreeLibrary(module));

    SetLastError(0);
    EXPECT_EQ(posix::createResourceModule(nullptr, &blob, 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(posix::createResourceModule("x.dll", nullptr, 1), nullptr);

    std::string path = write("qs-de0407.dll", buildImage(I386, englishAndGerman()));
    // No load passes first and one fails, so the next LoadLibraryA reports the injected error
    // although the file is good, and the one after it succeeds with the same path.
    posix::injectFault(posix::FaultPoint::ModuleLoad, ERROR_ACCESS_DENIED, 0, 1);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    module = LoadLibraryA(path.c_str());
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);
}

}  // namespace
}  // namespace quorin
