// The binary registry files nsreg.dat and mozregistry.dat: the input is the file. Its lookups run
// on the bytes in memory (in a buffer of exactly the input's size, so a read past the end shows),
// and readRegistryFile runs on the same bytes mapped from a temporary file.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "quorin/errors/sync_error.h"
#include "quorin/proxy/netscape_profiles.h"
#include "quorin/proxy/netscape_registry_file.h"

using namespace quorin;

namespace {

const char* const Paths[][5] = {
    {"/", "Common", "Profiles", "CurrentProfile"},
    {"/", "Common", "Netscape", "ProfileManager", "LastNetscapeUser"},
    {"/", "Users", "anna", "ProfileLocation"},
    {"/", "Common", "Profiles", "anna", "directory"},
};
const u32 PathCounts[] = {4, 5, 4, 5};

std::string temporaryName() {
    return "/tmp/quorin-fuzz-nsreg-" + std::to_string(getpid()) + ".dat";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<u8[]> copy(new u8[size ? size : 1]);
    if (size) memcpy(copy.get(), data, size);
    const u8* start = copy.get();
    const u8* end = start + size;
    try {
        u32 root = registryFileRoot(start, end);
        if (root != 0) {
            for (size_t i = 0; i < sizeof Paths / sizeof Paths[0]; ++i) {
                u32 length = 0;
                const char* value = lookupRegValue(start, end, root, Paths[i], PathCounts[i], &length);
                if (value) {
                    volatile char sink = 0;
                    for (u32 k = 0; k < length; ++k) sink = sink + value[k];
                }
            }
            const char* const profiles[] = {"/", "Common", "Profiles"};
            const char* const users[] = {"/", "Users"};
            for (size_t room : {size_t(1), size_t(3), size_t(40), size_t(400)}) {
                std::unique_ptr<char[]> scratch(new char[room]);
                char* cursor = scratch.get();
                listRegChildren(start, end, root, profiles, 3, &cursor, scratch.get() + room);
                cursor = scratch.get();
                listRegChildren(start, end, root, users, 2, &cursor, scratch.get() + room);
            }
        }

        // The whole reader on the mapped file, as findNetscapeSettings calls it.
        if (size > 0) {
            static const std::string name = temporaryName();
            FILE* file = fopen(name.c_str(), "wb");
            if (file) {
                fwrite(data, 1, size, file);
                fclose(file);
                MappedFile mapped;
                if (mapFile(name.c_str(), &mapped, MaxNetscapeFileSize) == MapFileMapped) {
                    char scratch[600];
                    char* cursor = scratch;
                    NetscapeInfo info;
                    memset(&info, 0, sizeof info);
                    readRegistryFile(&mapped, WantProfileList | WantCurrentUser | WantBookmarkFile | WantProxy,
                                     nullptr, &cursor, scratch + sizeof scratch, &info);
                    unmapFile(&mapped);
                }
                unlink(name.c_str());
            }
        }
    } catch (const SyncError&) {
    }
    return 0;
}
