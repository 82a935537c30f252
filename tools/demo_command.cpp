// quorin-tool demo: the library end to end with nothing but loopback. A server on 127.0.0.1
// serves the sample bookmark file; the library downloads it, the server breaks the first answer
// off half-way, the download resumes with a byte range, a conditional fetch finds nothing newer,
// and the downloaded file is read as a bookmark file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "quorin/digest/md5.h"
#include "quorin/errors/sync_error.h"
#include "quorin/fs/file_source.h"
#include "quorin/time/timestamp.h"
#include "tools/bookmark_list.h"
#include "tools/command.h"
#include "tools/demo_sample.h"
#include "tools/demo_server.h"
#include "tools/download_job.h"
#include "tools/tool_text.h"

namespace tool {

namespace {

// Runs the library's own MD5 in its init, update, final order over the whole string at once and
// returns the digest as 32 lowercase hex digits.
std::string md5Of(const std::string& bytes) {
    quorin::MD5_CTX context;
    quorin::MD5Init(&context);
    quorin::MD5Update(&context, reinterpret_cast<const quorin::u8*>(bytes.data()), static_cast<quorin::u32>(bytes.size()));
    unsigned char digest[16];
    quorin::MD5Final(digest, &context);
    char hex[33];
    // Each call writes two digits and a terminating zero, which the next call overwrites: byte 0
    // fills hex[0..2], byte 1 hex[2..4]. The last zero lands in hex[32], hence the 33 characters.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// Reads the file in blocks of up to 4096 bytes until a read returns 0. A file that cannot be
// opened gives an empty string, just as an empty file does; runDemo finds out by comparing the
// result with the sample.
std::string readWithLibrary(const std::string& file) {
    quorin::OwnedFileSource source;
    std::string bytes;
    if (!source.open(utf8ToUtf16(file).c_str())) return bytes;
    char buffer[4096];
    while (quorin::u32 got = source.read(buffer, sizeof buffer)) bytes.append(buffer, got);
    return bytes;
}

void showServerLog(DemoServer& server) {
    for (const std::string& line : server.takeLog()) std::printf("   server: %s\n", line.c_str());
}

// Runs one download and shows what the server saw and what the library made of it.
int download(DemoServer& server, DownloadJob job) {
    // Both ways out yield an exit status, so a SyncError does not end the demo: it becomes
    // ExitFailed, which is what step 2 expects. `job` is a copy, so the caller's settings stay as
    // they were for the next step.
    int status;
    try {
        DownloadOutcome outcome = runDownload(job);
        showServerLog(server);
        std::printf("   client: %s\n", outcome.message.c_str());
        status = outcome.status;
    } catch (const SyncError& error) {
        showServerLog(server);
        std::printf("   client: error 0x%08X: %s\n", static_cast<unsigned>(error.code), ansiToUtf8(error.message).c_str());
        status = ExitFailed;
    }
    return status;
}

}  // namespace

// Runs the steps in order on one job and one file, each building on what the last one left on
// disk. A failed download or listing is only noted in its status; the verdict is formed at the
// end.
int runDemo(const Words& words) {
    ParsedWords parsed = parseWords(words, {"--keep"});
    int problem = optionProblem("demo", parsed, {"--keep"});
    if (problem >= 0) return problem;
    if (!parsed.operands.empty()) return usageError("demo", "no operands are taken");

    namespace fs = std::filesystem;
    std::string directory = parsed.value("--keep");
    // Without --keep the value falls back to "", so an empty name selects the temporary directory.
    bool temporary = directory.empty();
    if (temporary) {
        // mkdtemp replaces the six X in place, so it needs a writable string; afterwards `pattern`
        // holds the real name.
        std::string pattern = (fs::temp_directory_path() / "quorin-demo-XXXXXX").string();
        if (!mkdtemp(&pattern[0])) {
            std::fprintf(stderr, "quorin-tool demo: cannot make a temporary directory\n");
            return ExitFailed;
        }
        directory = pattern;
    } else {
        std::error_code ignored;
        fs::create_directories(directory, ignored);
    }
    std::string file = (fs::path(directory) / "bookmarks.html").string();
    std::string sample(DemoBookmarkFile, DemoBookmarkFileSize);
    const char* lastModified = "Sat, 14 Dec 2002 10:00:00 GMT";
    // Integer division: a sample of 1001 bytes would break off after 500.
    size_t breakOff = sample.size() / 2;

    std::unique_ptr<DemoServer> server;
    try {
        server.reset(new DemoServer("/bookmarks.html", sample, lastModified));
    } catch (const std::exception& problemText) {
        std::fprintf(stderr, "quorin-tool demo: %s\n", problemText.what());
        return ExitFailed;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + "/bookmarks.html";
    std::printf("quorin-tool demo: the library end to end, over 127.0.0.1 only\n\n");
    std::printf("1. A server on 127.0.0.1 serves the sample bookmark file\n");
    std::printf("   %s (%u bytes, MD5 %s)\n\n", url.c_str(), DemoBookmarkFileSize, md5Of(sample).c_str());

    DownloadJob job;
    job.url = url;
    job.file = file;
    job.mode = DownloadMode::Resume;
    job.transport.automatic = false;  // a direct connection: the demo needs no settings
    job.skipOnlineCheck = true;
    job.receiveTimeoutMs = 10000;
    std::error_code ignored;
    // A file left by an earlier run with --keep must go, or the first download would find
    // something to resume. That no such file exists is no error.
    fs::remove(file, ignored);

    std::printf("2. Download into %s; the server breaks off after %zu bytes\n", file.c_str(), breakOff);
    // Has to be set before the download starts.
    server->breakOffNextAnswerAfter(breakOff);
    int first = download(*server, job);
    // On an error file_size returns the largest uintmax_t, which cannot equal `breakOff`, so a
    // missing file fails the verdict.
    uintmax_t kept = fs::file_size(file, ignored);
    std::printf("   the file holds %ju bytes\n\n", kept);

    std::printf("3. Resume: the library asks for the rest with a byte range\n");
    int second = download(*server, job);
    std::string downloaded = readWithLibrary(file);
    // The comparison of the bytes decides; the MD5 sums are only shown.
    bool same = downloaded == sample;
    std::printf("   MD5 of the file: %s (%s)\n\n", md5Of(downloaded).c_str(),
                same ? "the same as the served file" : "DIFFERENT from the served file");

    std::printf("4. Conditional fetch: If-Modified-Since the server's Last-Modified\n");
    job.mode = DownloadMode::IfModifiedSince;
    // The same text the server was given as its modification time, so the copy is exactly as new
    // as the served file.
    job.since.parseRfc1123(lastModified);
    int third = download(*server, job);
    std::printf("\n");

    std::printf("5. The bookmarks of the downloaded file\n");
    int listing = ExitOk;
    try {
        quorin::OwnedFileSource source;
        source.open(utf8ToUtf16(file).c_str());
        std::vector<Bookmark> bookmarks = readBookmarks(source, "");
        printBookmarks(stdout, bookmarks, false);
        std::printf("   (%zu bookmarks)\n", bookmarks.size());
    } catch (const SyncError& error) {
        showSyncError(error);
        listing = ExitFailed;
    }
    server.reset();
    // Only the directory made here is removed; one named with --keep stays, with the downloaded
    // file in it.
    if (temporary) fs::remove_all(directory, ignored);

    // The first download must fail, with exactly the first half on disk: had it succeeded, step 3
    // would have had nothing to resume. Likewise step 4 must end in ExitNotModified, not ExitOk.
    bool expected = first == ExitFailed && kept == breakOff && second == ExitOk && same &&
                    third == ExitNotModified && listing == ExitOk;
    std::printf("\n%s\n", expected ? "demo: every step behaved as expected"
                                   : "demo: a step did not behave as expected (see above)");
    return expected ? ExitOk : ExitFailed;
}

}  // namespace tool
