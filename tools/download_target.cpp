#include "tools/download_target.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tool {

namespace {

std::string systemReason() {
    return std::strerror(errno);
}

// The directory part of `path` ("." without one) and the last component.
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `path` with every symbolic link at its end followed, also a link to a file not made yet; the
// path itself when it is no link. Empty for a chain of links that does not end.
std::string followLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string link(4096, '\0');
        ssize_t length = ::readlink(path.c_str(), &link[0], link.size());
        if (length <= 0 || static_cast<size_t>(length) >= link.size()) return std::string();
        link.resize(static_cast<size_t>(length));
        path = link[0] == '/' ? link : directoryOf(path) + "/" + link;
    }
    return std::string();
}

// fsync, where the file system can: one that cannot flush (EINVAL) has nothing to wait for.
bool flushToDisk(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        return errno == EINVAL;
    }
    return true;
}

// A word a POSIX shell takes as it is: quoted when it holds anything but plain characters.
std::string shellWord(const std::string& text) {
    bool plain = !text.empty();
    for (char c : text) {
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_./:=@%+,-", c));
    }
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// ---- The interruption -----------------------------------------------------------------------
// What the signal handler needs, prepared before the body arrives: it may only make
// async-signal-safe calls, so its texts are ready-made and the byte count comes from fstat.

const size_t InterruptTextSize = 8192;

struct InterruptPlan {
    int fd;                              // the output whose size is the byte count; -1: none
    bool removeWhenEmpty;                // a file of this run that holds nothing is removed
    bool endLine;                        // standard error is a terminal: a progress line may be open
    bool giveAttributes;                 // the kept file takes the target's owner and mode
    bool discard;                        // what arrived is worth nothing: always removed
    uid_t owner;
    gid_t group;
    mode_t mode;
    char removable[InterruptTextSize];   // its name
    char before[InterruptTextSize];      // the message up to the byte count
    char after[InterruptTextSize];       // and after it
    char nothing[InterruptTextSize];     // the message when no byte arrived
};

InterruptPlan plan;
volatile sig_atomic_t planArmed = 0;
const int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];

void copyInto(char* buffer, const std::string& text) {
    size_t length = text.size() < InterruptTextSize - 1 ? text.size() : InterruptTextSize - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void writeText(const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t done = ::write(2, text, length);
        if (done <= 0) return;
        text += done;
        length -= static_cast<size_t>(done);
    }
}

void onInterrupt(int signal) {
    if (planArmed) {
        planArmed = 0;
        struct stat info;
        long long size = plan.fd >= 0 && ::fstat(plan.fd, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
        if (plan.endLine) writeText("\n");  // past a progress bar's line
        if (size == 0 || plan.discard) {
            if (plan.removeWhenEmpty || plan.discard) ::unlink(plan.removable);
            writeText(plan.nothing);
        } else {
            if (plan.giveAttributes) {
                if (::fchown(plan.fd, plan.owner, plan.group) != 0) {
                    int ignored = ::fchown(plan.fd, static_cast<uid_t>(-1), plan.group);
                    (void)ignored;
                }
                ::fchmod(plan.fd, plan.mode);
            }
            char digits[24];
            int count = 0;
            do {
                digits[sizeof digits - 1 - count++] = static_cast<char>('0' + size % 10);
                size /= 10;
            } while (size > 0);
            writeText(plan.before);
            ssize_t ignored = ::write(2, digits + sizeof digits - count, static_cast<size_t>(count));
            (void)ignored;
            writeText(plan.after);
        }
    }
    // End as the signal ends a process, so that the shell sees what happened.
    ::signal(signal, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
}

void armInterrupt() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : InterruptSignals) sigaddset(&action.sa_mask, signal);
    planArmed = 1;
    for (size_t i = 0; i < 3; ++i) sigaction(InterruptSignals[i], &action, &previousActions[i]);
}

void disarmInterrupt() {
    if (!planArmed) return;
    planArmed = 0;
    for (size_t i = 0; i < 3; ++i) sigaction(InterruptSignals[i], &previousActions[i], nullptr);
}

// While it lives, the interrupting signals wait: the replacement step is not cut in two.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : InterruptSignals) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

}  // namespace

DownloadTarget::~DownloadTarget() {
    abandon();
}

bool DownloadTarget::check(const std::string& path, bool resume, std::string* problem) {
    if (path == "-") {
        if (resume) *problem = "--resume needs a file: what standard output received cannot be continued";
        return !resume;
    }
    std::string real = followLinks(path);
    if (real.empty()) {
        *problem = "cannot follow the symbolic links of " + path;
        return false;
    }
    struct stat info;
    if (::stat(real.c_str(), &info) != 0) return true;  // made when the body arrives
    if (S_ISDIR(info.st_mode)) {
        *problem = path + " is a directory";
        return false;
    }
    if (resume && !S_ISREG(info.st_mode)) {
        *problem = "--resume needs a regular file; " + path + " is none";
        return false;
    }
    // A read-only file stays as it is, as opening it for writing would be refused.
    if (::access(real.c_str(), W_OK) != 0) {
        *problem = "cannot write " + path + ": " + systemReason();
        return false;
    }
    return true;
}

bool DownloadTarget::open(const std::string& path, const std::vector<std::string>& resumeWords, bool resume,
                          std::string* problem) {
    if (!check(path, resume, problem)) return false;
    path_ = path;
    resumeCommand_.clear();
    for (const std::string& word : resumeWords) resumeCommand_ += (resumeCommand_.empty() ? "" : " ") + shellWord(word);
    resume_ = resume;
    shown_ = path == "-" ? "standard output" : path;
    if (path == "-") {
        fd_ = 1;
        direct_ = true;
        done_ = false;
        return true;
    }
    real_ = followLinks(path);
    if (real_.empty()) {
        *problem = "cannot follow the symbolic links of " + path;
        return false;
    }
    struct stat info;
    bool exists = ::stat(real_.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a FIFO: written as it is, never replaced.
        fd_ = ::open(real_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            *problem = "cannot open " + path + ": " + systemReason();
            return false;
        }
        direct_ = true;
        done_ = false;
        return true;
    }
    if (resume) {
        fd_ = ::open(real_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        createdForResume_ = fd_ >= 0;
        if (fd_ < 0 && errno == EEXIST) fd_ = ::open(real_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
            *problem = "cannot open " + path + ": " + (fd_ < 0 ? systemReason() : "it is no regular file");
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            return false;
        }
        existing_ = static_cast<uint64_t>(info.st_size);
        if (::lseek(fd_, static_cast<off_t>(existing_), SEEK_SET) < 0) {
            *problem = "cannot move to the end of " + path + ": " + systemReason();
            closeOutput();
            if (createdForResume_) ::unlink(real_.c_str());
            return false;
        }
    } else {
        targetExisted_ = exists;
        // A name of the tool's own: hidden, unique, and short enough for any file system.
        std::string base = lastComponentOf(real_).substr(0, 200);
        temporary_ = directoryOf(real_) + "/." + base + ".quorin-XXXXXX";
        fd_ = ::mkstemp(&temporary_[0]);
        if (fd_ < 0) {
            *problem = "cannot create a temporary file in " + directoryOf(real_) + ": " + systemReason();
            temporary_.clear();
            return false;
        }
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    }
    done_ = false;

    plan.fd = fd_;
    plan.discard = !discardCommand_.empty();
    plan.removeWhenEmpty = !resume || createdForResume_;
    plan.endLine = ::isatty(2) != 0;
    plan.giveAttributes = !temporary_.empty();
    struct stat old;
    if (targetExisted_ && ::stat(real_.c_str(), &old) == 0) {
        plan.owner = old.st_uid;
        plan.group = old.st_gid;
        plan.mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        plan.owner = ::geteuid();
        plan.group = ::getegid();
        plan.mode = 0666 & ~mask;
    }
    copyInto(plan.removable, resume ? real_ : temporary_);
    std::string hint = continueHint(0);
    size_t count = hint.find('\x01');
    copyInto(plan.before, "quorin-tool fetch: interrupted; " + hint.substr(0, count));
    copyInto(plan.after, hint.substr(count + 1) + "\n");
    copyInto(plan.nothing, "quorin-tool fetch: interrupted before any byte arrived; " + shown_ +
                               (resume ? (createdForResume_ ? " not created\n" : " left as it was\n")
                                       : " left as it was\n"));
    if (plan.discard) {
        copyInto(plan.nothing, "quorin-tool " + discardCommand_ + ": interrupted; " + shown_ + " left as it was\n");
    }
    armInterrupt();
    return true;
}

bool DownloadTarget::openReplacing(const std::string& path, const std::string& command, std::string* problem) {
    discardCommand_ = command;
    bool opened = open(path, {}, false, problem);
    discardCommand_.clear();
    return opened;
}

// The sentence that says where the bytes are and how to continue; with `bytes` 0 the place of the
// count is marked by the byte 0x01 (for the interruption's texts).
std::string DownloadTarget::continueHint(uint64_t bytes) const {
    std::string count = bytes == 0 ? std::string("\x01") : std::to_string(bytes);
    if (resume_) {
        return shown_ + " holds " + count + " bytes; continue with: " + resumeCommand_ + " " + shellWord(path_);
    }
    return "the " + count + " bytes received are kept in " + temporary_ +
           "; continue with: " + resumeCommand_ + " " + shellWord(temporary_) +
           " && mv " + shellWord(temporary_) + " " + shellWord(real_);
}

bool DownloadTarget::restart(std::string* problem) {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        *problem = "cannot empty " + path_ + ": " + systemReason();
        return false;
    }
    existing_ = 0;
    return true;
}

bool DownloadTarget::write(const char* data, size_t size, std::string* problem) {
    while (size > 0) {
        ssize_t done = ::write(fd_, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            *problem = "cannot write to " + (temporary_.empty() ? shown_ : temporary_) + ": " + systemReason();
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
        written_ += static_cast<uint64_t>(done);
    }
    return true;
}

bool DownloadTarget::commit(std::string* problem) {
    SignalsHeld held;
    disarmInterrupt();
    done_ = true;
    if (temporary_.empty()) {
        bool closed = fd_ == 1 || ::close(fd_) == 0;
        fd_ = -1;
        if (!closed) *problem = "cannot close " + shown_ + ": " + systemReason();
        return closed;
    }
    takeTargetAttributes();
    // On the disk before the rename: after a power cut the name shows the old content or the whole
    // new one, never an empty file.
    bool flushed = flushToDisk(fd_);
    bool closed = ::close(fd_) == 0 && flushed;
    fd_ = -1;
    const char* stop = std::getenv("QUORIN_TOOL_STOP_BEFORE_REPLACING");
    if (stop && *stop) ::raise(SIGSTOP);  // a test looks at the files in this very step
    if (!closed || ::rename(temporary_.c_str(), real_.c_str()) != 0) {
        *problem = "cannot replace " + path_ + ": " + systemReason() + "; " + path_ + " left as it was";
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    // And the rename itself, which lives in the directory.
    int directory = ::open(directoryOf(real_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        flushToDisk(directory);
        ::close(directory);
    }
    return true;
}

void DownloadTarget::takeTargetAttributes() {
    // The new file takes the old one's owner and permission bits (the owner first: a change of
    // owner clears set-user-ID bits); a new file gets what creating it would have given.
    struct stat old;
    if (targetExisted_ && ::stat(real_.c_str(), &old) == 0) {
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
            int ignored = ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);  // at least the group, where allowed
            (void)ignored;
        }
        ::fchmod(fd_, old.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
    }
}

void DownloadTarget::closeOutput() {
    if (fd_ >= 0 && fd_ != 1) ::close(fd_);
    fd_ = -1;
}

void DownloadTarget::abandon() {
    if (done_) return;
    done_ = true;
    disarmInterrupt();
    struct stat info;
    bool empty = fd_ >= 0 && ::fstat(fd_, &info) == 0 && info.st_size == 0;
    closeOutput();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    if (resume_ && createdForResume_ && empty) ::unlink(real_.c_str());
}

std::string DownloadTarget::keepForResume() {
    if (done_) return std::string();
    struct stat info;
    uint64_t size = fd_ >= 0 && ::fstat(fd_, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    if (direct_ || size == 0) {
        abandon();
        return std::string();
    }
    done_ = true;
    disarmInterrupt();
    if (!temporary_.empty()) takeTargetAttributes();  // so that moving it into place later loses nothing
    closeOutput();
    return continueHint(size);
}

}  // namespace tool
