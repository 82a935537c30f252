// download-resume URL FILE: downloads an http URL into FILE, continuing from FILE's current size
// when it exists (an interrupted run is simply run again). The connection is the one the user's
// settings choose (proxy-discovery shows it).
//
// Exit status: 0 when the download is complete, 1 when it broke off (the bytes received stay in
// FILE), 2 on a wrong command line.
#include <cstdio>
#include <string>

#include <quorin/errors/sync_error.h>
#include <quorin/http/download.h>
#include <quorin/url/url.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: download-resume URL FILE\n");
        return 2;
    }
    // The library takes file names in UTF-16; this example keeps to ASCII names.
    std::u16string file;
    for (const char* c = argv[2]; *c; ++c) file += static_cast<char16_t>(static_cast<unsigned char>(*c));
    try {
        quorin::Url url(argv[1], quorin::urlFormOf(quorin::SchemeHttp));
        if (quorin::downloadResume(url, file.c_str())) {
            std::printf("%s: complete\n", argv[2]);
            return 0;
        }
        std::printf("%s: broke off; run again to continue\n", argv[2]);
        return 1;
    } catch (const SyncError& error) {
        std::fprintf(stderr, "download-resume: 0x%08X %s\n", static_cast<unsigned>(error.code), error.message);
        return 1;
    }
}
