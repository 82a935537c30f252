// The file that one download of quorin-tool writes, and how the new content gets there.
//
// A regular file (or a name not taken yet) is never written in place: the content goes into a
// temporary file of the tool's own, made with a unique name in the target's directory, which
// replaces the target by rename(2) only once it is complete and flushed to the disk (fsync, and
// the directory after the rename), with the target's permission bits and owner. At every instant,
// a power cut included, the name shows either the old content or the whole new one, and no
// file the tool did not create is deleted or overwritten. A symbolic link is followed: the file it
// points to is replaced and the link stays. With --resume the file itself is appended to, as
// asked. Standard output ("-") and files that are not regular (/dev/null, a FIFO, a device) are
// written directly: there is nothing to replace.
//
// While the body arrives, SIGINT, SIGTERM and SIGHUP end the tool at once, keeping the bytes
// written so far where `fetch --resume` continues from them, and saying so on standard error.
// POSIX only, as the tool is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tool {

class DownloadTarget {
public:
    DownloadTarget() = default;
    // Abandons what is still open (as abandon does).
    ~DownloadTarget();
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    // Whether `path` can take a download (resumed or not), without touching anything: false, with
    // *problem set, for a directory, a file that is not writable, and for --resume anything but a
    // regular file. open checks the same.
    static bool check(const std::string& path, bool resume, std::string* problem);

    // Opens the output for `path` (UTF-8; "-" is standard output). `resumeWords` are the words of
    // the command that continues the download, before its FILE ("quorin-tool", "fetch",
    // "--resume", URL, options), for the messages. `resume`: append to a regular file (created
    // when missing). False, with *problem set (a sentence without the tool's name), when the
    // output cannot be opened; nothing is changed then.
    bool open(const std::string& path, const std::vector<std::string>& resumeWords, bool resume,
              std::string* problem);

    // Opens the output for `path` for a command whose partial output is worth nothing (convert):
    // the same temporary file and replacement as open, but an interruption removes the temporary
    // file and says "quorin-tool COMMAND: interrupted; PATH left as it was".
    bool openReplacing(const std::string& path, const std::string& command, std::string* problem);

    // The bytes a resumed file held when it was opened; 0 otherwise.
    uint64_t existingSize() const { return existing_; }

    // A resumed file is written again from its start (the server sent the whole resource).
    bool restart(std::string* problem);

    // Writes all `size` bytes; false with *problem set when the system refuses.
    bool write(const char* data, size_t size, std::string* problem);

    // Bytes written in this run.
    uint64_t written() const { return written_; }

    // Puts the complete content in place: a temporary file replaces the target, any other output
    // is closed. False with *problem set when that fails; the target is then as it was and the
    // temporary file is removed.
    bool commit(std::string* problem);

    // Ends a download that will not complete: the temporary file is removed, and so is a file
    // that this run created for --resume and left empty; what a resumed file received stays.
    void abandon();

    // Ends a download that was cut off after some of its bytes but may be continued: they are
    // kept where `fetch --resume` continues from them. Returns the sentence that says where they
    // are and how to continue; "" when nothing could be kept (nothing arrived, or the output is
    // no regular file), in which case this is abandon.
    std::string keepForResume();

    // The name shown in messages: the path as given, or "standard output".
    const std::string& shownName() const { return shown_; }

    // True when the output is written directly (standard output or a file that is not regular).
    bool direct() const { return direct_; }

private:
    void closeOutput();
    // Gives the temporary file the target's owner and permission bits, or a new file's mode.
    void takeTargetAttributes();
    std::string continueHint(uint64_t bytes) const;

    int fd_ = -1;
    bool direct_ = false;
    bool resume_ = false;
    bool createdForResume_ = false;
    bool targetExisted_ = false;
    bool done_ = true;
    uint64_t existing_ = 0;
    uint64_t written_ = 0;
    std::string path_;       // as given
    std::string real_;       // the file that is written or replaced (links followed)
    std::string temporary_;  // the temporary file while replacing
    std::string resumeCommand_;  // quoted for the shell, without FILE
    std::string discardCommand_;  // while openReplacing opens: the command whose output is discarded
    std::string shown_;
};

}  // namespace tool
