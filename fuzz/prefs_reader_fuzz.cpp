// The preferences file prefs.js: the input is the file, read from a temporary file as a profile
// has it; its value parsers also run on the bytes in memory (a buffer of exactly the input's size).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "quorin/errors/sync_error.h"
#include "quorin/proxy/netscape_profiles.h"
#include "quorin/proxy/prefs_reader.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    if (size) memcpy(copy.get(), data, size);
    const char* end = copy.get() + size;
    try {
        prefNumber(copy.get(), end, 7);
        for (size_t room : {size_t(1), size_t(8), size_t(300)}) {
            std::unique_ptr<char[]> scratch(new char[room]);
            char* cursor = scratch.get();
            prefString(copy.get(), end, &cursor, scratch.get() + room);
        }

        if (size > 0) {
            static const std::string path = "/tmp/quorin-fuzz-prefs-" + std::to_string(getpid()) + ".js";
            FILE* file = fopen(path.c_str(), "wb");
            if (file) {
                fwrite(data, 1, size, file);
                fclose(file);
                for (size_t room : {size_t(16), size_t(320)}) {
                    std::unique_ptr<char[]> scratch(new char[room]);
                    char* cursor = scratch.get();
                    NetscapeInfo info;
                    memset(&info, 0, sizeof info);
                    readPrefsFile(path.c_str(), WantProxy | WantBookmarkFile, &cursor, scratch.get() + room,
                                  &info);
                }
                unlink(path.c_str());
            }
        }
    } catch (const SyncError&) {
    }
    return 0;
}
