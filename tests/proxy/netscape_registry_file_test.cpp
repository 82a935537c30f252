// The registry-file reader over images built by the test writer: look-ups and listings along the
// paths the browsers use, and damaged files (offsets and lengths outside the file, names without
// terminator, looping chains) that must give nothing without reading outside the image. Images
// are held in buffers of exactly their size, so the sanitizer build sees any read past the end.
#include "quorin/proxy/netscape_registry_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/fs/fs_test_support.h"
#include "tests/proxy/registry_file_writer.h"

namespace quorin {
namespace {

using testing::RegFileKey;
using testing::RegistryFileImage;

const char* const CurrentProfilePath[] = {"/", "Common", "Profiles", "CurrentProfile"};
const char* const ProfilesPath[] = {"/", "Common", "Profiles"};
const char* const AnnaDirectoryPath[] = {"/", "Common", "Profiles", "anna", "directory"};

RegFileKey sampleTree() {
    return RegFileKey{"/", {}, {
        RegFileKey{"Common", {}, {
            RegFileKey{"Profiles", {{"CurrentProfile", "bert"}, {"Other", "x"}}, {
                RegFileKey{"anna", {{"directory", "C:\\Profiles\\anna"}}, {}},
                RegFileKey{"bert", {{"directory", "C:\\Profiles\\bert"}}, {}},
            }},
        }},
        RegFileKey{"Users", {}, {RegFileKey{"carl", {{"ProfileLocation", "D:\\carl"}}, {}}}},
    }};
}

// An image in a heap block of exactly its size.
class Image {
public:
    explicit Image(const std::string& bytes) : bytes_(bytes.begin(), bytes.end()) {}
    explicit Image(const RegistryFileImage& image) : Image(image.bytes()) {}
    const u8* start() const { return bytes_.data(); }
    const u8* end() const { return bytes_.data() + bytes_.size(); }
    u32 root() const { return registryFileRoot(start(), end()); }

    std::string lookup(const char* const* path, u32 count, bool* found = nullptr) const {
        u32 length = 0xDEAD;
        const char* value = lookupRegValue(start(), end(), root(), path, count, &length);
        if (found) *found = value != nullptr;
        if (!value) return "<none>";
        EXPECT_GE(reinterpret_cast<const u8*>(value), start());
        EXPECT_LE(reinterpret_cast<const u8*>(value) + length, end());
        return std::string(value, length);
    }

    // The names listed, or "<none>" when nothing was copied; checks that the list ends.
    std::string list(const char* const* path, u32 count, size_t scratchSize = 128) const {
        std::vector<char> scratch(scratchSize, 'Z');
        char* cursor = scratch.data();
        u32 names = listRegChildren(start(), end(), root(), path, count, &cursor, scratch.data() + scratch.size());
        if (names == 0) {
            EXPECT_EQ(cursor, scratch.data());
            return "<none>";
        }
        std::string joined;
        const char* p = scratch.data();
        for (u32 i = 0; i < names; ++i) {
            joined += std::string(p) + ";";
            p += std::strlen(p) + 1;
        }
        EXPECT_EQ(*p, '\0') << "the list ends with an empty name";
        EXPECT_EQ(cursor, p + 1);
        return joined;
    }

private:
    std::vector<u8> bytes_;
};

TEST(RegistryFile, FindsEntriesAlongKeyPaths) {
    Image image{RegistryFileImage(sampleTree())};
    ASSERT_EQ(image.root(), 16u);
    EXPECT_EQ(image.lookup(CurrentProfilePath, 4), std::string("bert\0", 5));
    EXPECT_EQ(image.lookup(AnnaDirectoryPath, 5), std::string("C:\\Profiles\\anna\0", 17));
    const char* const carl[] = {"/", "Users", "carl", "ProfileLocation"};
    EXPECT_EQ(image.lookup(carl, 4), std::string("D:\\carl\0", 8));

    // Names compare case-sensitively and whole; a key's entries are not its subkeys.
    const char* const misses[][5] = {
        {"/", "common", "Profiles", "CurrentProfile"},
        {"/", "Common", "Profiles", "CurrentProfil"},
        {"/", "Common", "Profiles", "CurrentProfileX"},
        {"/", "Common", "Profiles", "anna", "Directory"},
        {"/", "Common", "Profiles", "dora", "directory"},
        {"/", "Common", "Profiles", "anna", "nothing"},
    };
    for (const auto& path : misses) {
        u32 count = path[4] ? 5 : 4;
        bool found = true;
        image.lookup(path, count, &found);
        EXPECT_FALSE(found) << path[count - 1];
    }
}

TEST(RegistryFile, ListsTheSubkeysOfAKey) {
    Image image{RegistryFileImage(sampleTree())};
    EXPECT_EQ(image.list(ProfilesPath, 3), "anna;bert;");
    const char* const users[] = {"/", "Users"};
    EXPECT_EQ(image.list(users, 2), "carl;");
    const char* const none[] = {"/", "Nobody"};
    EXPECT_EQ(image.list(none, 2), "<none>");
    const char* const leaf[] = {"/", "Users", "carl"};  // a key without subkeys
    EXPECT_EQ(image.list(leaf, 3), "<none>");
}

TEST(RegistryFile, AListAlwaysEndsInsideTheScratch) {
    Image image{RegistryFileImage(sampleTree())};
    // "anna\0" and "bert\0" take 5 bytes each and the end of the list one more; a name is cut to
    // the room left, and no name starts with two bytes or fewer left.
    struct Case {
        size_t scratch;
        std::string expected;
    } cases[] = {
        {12, "anna;bert;"}, {11, "anna;bert;"}, {10, "anna;ber;"}, {8, "anna;b;"}, {7, "anna;"},
        {6, "anna;"}, {4, "an;"}, {3, "a;"}, {2, "<none>"}, {0, "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(image.list(ProfilesPath, 3, c.scratch), c.expected) << c.scratch;
}

TEST(RegistryFile, RejectsHeadersThatAreNotVersionOnePointTwo) {
    RegistryFileImage good(sampleTree());
    EXPECT_EQ(Image(good).root(), 16u);
    EXPECT_EQ(Image(RegistryFileImage(sampleTree(), 1, 1)).root(), 0u);
    EXPECT_EQ(Image(RegistryFileImage(sampleTree(), 2, 2)).root(), 0u);
    EXPECT_EQ(Image(good.bytes().substr(0, 15)).root(), 0u);
    EXPECT_EQ(Image(std::string()).root(), 0u);

    RegistryFileImage magic = good;
    magic.put32(0, 0x76644442);
    EXPECT_EQ(Image(magic).root(), 0u);
    RegistryFileImage rootOutside = good;
    rootOutside.put32(12, good.size());
    EXPECT_EQ(Image(rootOutside).root(), 0u);
}

// Each damage makes the look-up of anna's directory give nothing, and nothing is read outside.
TEST(RegistryFile, DamagedNodesGiveNothing) {
    struct Case {
        const char* what;
        std::function<void(RegistryFileImage&)> damage;
    } cases[] = {
        {"location differs", [](RegistryFileImage& f) { f.setField("/Common", RegistryFileImage::Location, 17); }},
        {"child past the end",
         [](RegistryFileImage& f) { f.setField("/Common/Profiles", RegistryFileImage::Child, f.size() + 100); }},
        {"child node cut by the end",
         [](RegistryFileImage& f) { f.setField("/Common/Profiles", RegistryFileImage::Child, f.size() - 10); }},
        {"child offset wraps",
         [](RegistryFileImage& f) { f.setField("/Common/Profiles", RegistryFileImage::Child, 0xFFFFFFF0); }},
        {"name offset outside",
         [](RegistryFileImage& f) { f.setField("/Common/Profiles/anna", RegistryFileImage::NameOffset, f.size()); }},
        {"name length past the end",
         [](RegistryFileImage& f) {
             f.setField("/Common/Profiles/anna", RegistryFileImage::NameOffset, f.size() - 3);
             f.setField("/Common/Profiles/anna", RegistryFileImage::NameLength, 5);
         }},
        {"value offset outside",
         [](RegistryFileImage& f) {
             f.setField("/Common/Profiles/anna:directory", RegistryFileImage::Value, f.size() + 1);
         }},
        {"value length past the end",
         [](RegistryFileImage& f) {
             f.setField("/Common/Profiles/anna:directory", RegistryFileImage::ValueLength, f.size());
         }},
        {"value length wraps",
         [](RegistryFileImage& f) {
             f.setField("/Common/Profiles/anna:directory", RegistryFileImage::ValueLength, 0xFFFFFFFF);
         }},
        {"file cut inside the value",
         [](RegistryFileImage& f) {
             f.truncate(f.field("/Common/Profiles/anna:directory", RegistryFileImage::Value) + 4);
         }},
    };
    for (const Case& c : cases) {
        RegistryFileImage file(sampleTree());
        c.damage(file);
        bool found = true;
        Image(file).lookup(AnnaDirectoryPath, 5, &found);
        EXPECT_FALSE(found) << c.what;
    }
}

TEST(RegistryFile, ANameWithoutTerminatorAtTheEndIsComparedAsItStands) {
    RegistryFileImage file(sampleTree());
    // anna's name moves to the last bytes of the file, without its zero.
    uint32_t at = file.append("anna");
    file.setField("/Common/Profiles/anna", RegistryFileImage::NameOffset, at);
    file.setField("/Common/Profiles/anna", RegistryFileImage::NameLength, 4);
    Image image(file);
    EXPECT_EQ(image.lookup(AnnaDirectoryPath, 5), std::string("C:\\Profiles\\anna\0", 17));
    const char* const longer[] = {"/", "Common", "Profiles", "annabel", "directory"};
    bool found = true;
    image.lookup(longer, 5, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(image.list(ProfilesPath, 3), "anna;bert;");
}

TEST(RegistryFile, AValueWithoutTerminatorEndsAtItsLength) {
    RegistryFileImage file(sampleTree());
    uint32_t at = file.append("C:\\x");
    file.setField("/Common/Profiles/anna:directory", RegistryFileImage::Value, at);
    file.setField("/Common/Profiles/anna:directory", RegistryFileImage::ValueLength, 4);
    EXPECT_EQ(Image(file).lookup(AnnaDirectoryPath, 5), "C:\\x");
}

TEST(RegistryFile, LoopingChainsEnd) {
    // A sibling chain that comes back to its start, searched for a name it lacks.
    RegistryFileImage siblings(sampleTree());
    siblings.setField("/Common/Profiles/bert", RegistryFileImage::Next, siblings.node("/Common/Profiles/anna"));
    const char* const dora[] = {"/", "Common", "Profiles", "dora", "directory"};
    bool found = true;
    Image(siblings).lookup(dora, 5, &found);
    EXPECT_FALSE(found);
    // Listed, such a chain is a damaged file: no names at all, not the two over and over.
    EXPECT_EQ(Image(siblings).list(ProfilesPath, 3), "<none>");
    RegistryFileImage selfLoop(sampleTree());
    selfLoop.setField("/Common/Profiles/anna", RegistryFileImage::Next, selfLoop.node("/Common/Profiles/anna"));
    EXPECT_EQ(Image(selfLoop).list(ProfilesPath, 3), "<none>");

    // An entry chain pointing at itself.
    RegistryFileImage entries(sampleTree());
    entries.setField("/Common/Profiles:Other", RegistryFileImage::Next, entries.node("/Common/Profiles:Other"));
    const char* const missing[] = {"/", "Common", "Profiles", "Missing"};
    Image(entries).lookup(missing, 4, &found);
    EXPECT_FALSE(found);

    // A child chain of empty names that loops: nothing to copy, and the listing still ends.
    RegistryFileImage empty(sampleTree());
    for (const char* path : {"/Common/Profiles/anna", "/Common/Profiles/bert"}) {
        empty.setField(path, RegistryFileImage::NameLength, 0);
    }
    empty.setField("/Common/Profiles/bert", RegistryFileImage::Next, empty.node("/Common/Profiles/anna"));
    EXPECT_EQ(Image(empty).list(ProfilesPath, 3), "<none>");

    // A key that is its own child is walked once per path component, and no further.
    RegistryFileImage child(sampleTree());
    child.setField("/Common", RegistryFileImage::Child, child.node("/Common"));
    const char* const deep[] = {"/", "Common", "Common", "Common", "Common", "Common", "Profiles"};
    EXPECT_EQ(Image(child).list(deep, 7), "<none>");
    const char* const deepCommon[] = {"/", "Common", "Common", "Common"};
    EXPECT_EQ(Image(child).list(deepCommon, 4), "Common;Users;");
}

TEST(RegistryFile, ALoopInALargeFileEnds) {
    RegistryFileImage file(sampleTree());
    file.append(std::string(2000000, '\0'));
    file.setField("/Common/Profiles/bert", RegistryFileImage::Next, file.node("/Common/Profiles/bert"));
    const char* const dora[] = {"/", "Common", "Profiles", "dora", "directory"};
    bool found = true;
    Image(file).lookup(dora, 5, &found);
    EXPECT_FALSE(found);
}

void expectNothingMapped(const MappedFile& file) {
    EXPECT_EQ(file.file, nullptr);
    EXPECT_EQ(file.mapping, nullptr);
    EXPECT_EQ(file.start, nullptr);
    EXPECT_EQ(file.end, nullptr);
}

TEST(MapFile, MapsAWholeFileUpToTheMaximum) {
    testing::TempDirectory directory;
    std::string name = testing::narrow(directory / "data.bin");
    testing::writeFile(directory / "data.bin", std::string("ADdv\0\x01\xFF", 7));

    MappedFile file;
    ASSERT_EQ(mapFile(name.c_str(), &file, 7), MapFileMapped);
    EXPECT_NE(file.file, nullptr);
    EXPECT_NE(file.mapping, nullptr);
    ASSERT_EQ(file.end - file.start, 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.start), 7), std::string("ADdv\0\x01\xFF", 7));
    // The view is shared for reading: the file can be opened and read beside it.
    EXPECT_EQ(testing::readFile(directory / "data.bin").size(), 7u);
    unmapFile(&file);
    expectNothingMapped(file);
    unmapFile(&file);  // a second call does nothing
    expectNothingMapped(file);

    EXPECT_EQ(mapFile(name.c_str(), &file, 6), MapFileTooLarge);
    expectNothingMapped(file);
    unmapFile(&file);
}

TEST(MapFile, ReportsWhichStepFailed) {
    testing::TempDirectory directory;
    MappedFile file;
    std::string missing = testing::narrow(directory / "missing.dat");
    EXPECT_EQ(mapFile(missing.c_str(), &file, 100), MapFileNotOpened);
    EXPECT_EQ(file.lastError, ERROR_FILE_NOT_FOUND);
    expectNothingMapped(file);
    unmapFile(&file);

    // The system maps no empty file.
    testing::writeFile(directory / "empty.dat", "");
    std::string empty = testing::narrow(directory / "empty.dat");
    EXPECT_EQ(mapFile(empty.c_str(), &file, 100), MapFileMappingFailed);
    EXPECT_NE(file.lastError, 0u);
    expectNothingMapped(file);
    // Nothing stays open: the file can be replaced at once.
    EXPECT_TRUE(DeleteFileA(empty.c_str()));
}

TEST(MapFile, TheRegistryLimitAdmitsTwoMillionBytes) {
    testing::TempDirectory directory;
    testing::writeFile(directory / "limit.dat", std::string(2000000, 'x'));
    testing::writeFile(directory / "over.dat", std::string(2000001, 'x'));
    MappedFile file;
    EXPECT_EQ(mapFile(testing::narrow(directory / "limit.dat").c_str(), &file, 2000000), MapFileMapped);
    EXPECT_EQ(file.end - file.start, 2000000);
    unmapFile(&file);
    EXPECT_EQ(mapFile(testing::narrow(directory / "over.dat").c_str(), &file, 2000000), MapFileTooLarge);
    expectNothingMapped(file);
}

#ifndef _WIN32
// A configuration file that is a FIFO, a device or a link to one is refused at once (the open of
// a FIFO without a writer would otherwise wait for ever); a link to a regular file is followed.
TEST(MapFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    testing::TempDirectory directory;
    std::string fifo = testing::narrow(directory / "fifo.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing::writeFile(directory / "real.dat", "ADdv");
    testing::fs::create_symlink(fifo, directory / "to-fifo.dat");
    testing::fs::create_symlink("/dev/zero", directory / "to-zero.dat");
    testing::fs::create_symlink(directory / "gone.dat", directory / "dangling.dat");
    testing::fs::create_symlink(directory / "real.dat", directory / "to-real.dat");
    testing::fs::create_directory(directory / "folder.dat");
    for (const char* name : {"fifo.dat", "to-fifo.dat", "to-zero.dat", "dangling.dat", "folder.dat"}) {
        MappedFile file;
        EXPECT_NE(mapFile(testing::narrow(directory / name).c_str(), &file, 1000), MapFileMapped) << name;
        expectNothingMapped(file);
    }
    for (const char* device : {"/dev/null", "/dev/zero", "/dev/tty"}) {
        MappedFile file;
        EXPECT_NE(mapFile(device, &file, 1000), MapFileMapped) << device;
        expectNothingMapped(file);
    }
    MappedFile file;
    ASSERT_EQ(mapFile(testing::narrow(directory / "to-real.dat").c_str(), &file, 1000), MapFileMapped);
    EXPECT_EQ(file.end - file.start, 4);
    unmapFile(&file);
}
#endif

}  // namespace
}  // namespace quorin
