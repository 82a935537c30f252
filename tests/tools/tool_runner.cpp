/*
 * Starts a child process with pipes on its three standard streams, feeds and drains them in one
 * poll loop until both outputs end or the time is up, then reaps the child. Running the tool and
 * running a shell command differ only in the argument vector they build for that one path. The
 * file helpers work apart from it: they read the disk afresh at each call, so they show what a
 * finished run left.
 */
#include "tools/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace quorin {
namespace fixtures {

std::string toolPath() { return QUORIN_TOOL_PATH; }

namespace {

ToolResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                      const std::vector<std::string>& extraEnvironment, const std::string& directory,
                      int timeoutSeconds) {
    ToolResult result;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        for (const std::string& extra : extraEnvironment) {
            // Compares the name with its '=', so LANG=C replaces LANG=de but leaves LANGUAGE=de:
            // the first five characters there are "LANGU", not "LANG=". Each extra entry must
            // contain a '='.
            replaced = replaced || text.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
        }
        if (!replaced) environment.push_back(text);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // These pointers point into the strings of environment and argvCopy, which must not change
    // until execve. All of it is built before the fork, so the child need not allocate memory.
    std::vector<char*> envp, args;
    for (std::string& text : environment) envp.push_back(&text[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (std::string& word : argvCopy) args.push_back(&word[0]);
    args.push_back(nullptr);

    // Taken before the fork: if the test dies before the child has called prctl, no signal comes,
    // but getppid() then differs from this value.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The tool ends with the test, however the test ends (killed, timed out).
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must also drop its copy of in[1], or it would hold its own standard input open
        // and never see its end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // With out[1] or err[1] still open here, the reads below would never report the end of the
    // output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Writing to a tool that has already exited then fails with an error instead of killing the
    // test. The setting holds for the whole process and stays.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    } else {
        // A blocking write of a large input could stall while the tool itself waits for its full
        // output pipe to be drained.
        fcntl(in[1], F_SETFL, O_NONBLOCK);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        // poll skips negative descriptors and leaves their revents at 0, which also covers in[1]
        // once it is closed.
        if (!outOpen) fds[0].fd = -1;
        if (!errOpen) fds[1].fd = -1;
        if (poll(fds, 3, static_cast<int>(left.count())) < 0) break;
        char buffer[65536];
        for (int k = 0; k < 2; ++k) {
            if (fds[k].revents == 0) continue;
            ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
            if (got <= 0) {
                (k == 0 ? outOpen : errOpen) = false;
            } else {
                (k == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            }
        }
        if (in[1] >= 0 && fds[2].revents) {
            ssize_t sent = write(in[1], input.data() + written, input.size() - written);
            if (sent > 0) written += static_cast<size_t>(sent);
            // An error here means the tool no longer reads: the rest of the input is dropped, and
            // the run goes on for its output.
            if (sent < 0 || written == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    // Out of time, or poll failed: status stays -1, and the output collected so far is kept.
    if (outOpen || errOpen) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;
    }
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

}  // namespace

ToolResult runTool(const ToolRun& run) {
    std::vector<std::string> argv = {toolPath()};
    argv.insert(argv.end(), run.words.begin(), run.words.end());
    return runProcess(argv, run.input, run.environment, run.directory, run.timeoutSeconds);
}

ToolResult runShell(const std::string& command, const std::string& directory) {
    ToolResult result = runProcess({"/bin/sh", "-c", command + " 2>&1"}, "", {}, directory, 60);
    return result;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string fileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

std::map<std::string, std::string> listing(const std::string& directory) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        // Links are tested first because is_regular_file() follows them and would show the
        // target's content instead.
        entries[name] = entry.is_symlink()        ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                        : entry.is_regular_file() ? fileContent(entry.path().string())
                                                  : "(not a regular file)";
    }
    return entries;
}

}  // namespace fixtures
}  // namespace quorin
