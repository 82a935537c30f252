// The loopback peers end with the test process that started them, however it ends: a test process
// killed with SIGKILL while nginx, tinyproxy or danted runs leaves none of their processes behind.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/http/nginx_fixture.h"

namespace quorin {
namespace fixtures {
namespace {

// The processes of the process group `group`, from /proc.
std::vector<pid_t> membersOf(pid_t group) {
    std::vector<pid_t> members;
    DIR* proc = opendir("/proc");
    if (!proc) return members;
    while (dirent* entry = readdir(proc)) {
        // atoi gives 0 for entries that are not processes, such as "self" or "..".
        pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid <= 0) continue;
        // A process may end between readdir and this open; the line is then empty, no parenthesis
        // is found and the entry is passed over.
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');  // the name may hold spaces
        if (close == std::string::npos) continue;
        // In "42 (a b) S 1 40" the last parenthesis is followed by a space, so + 2 lands on the
        // state S, with parent 1 and group 40 after it.
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        pid_t parent = 0, processGroup = 0;
        fields >> state >> parent >> processGroup;
        // A zombie has already ended and only waits to be reaped, so it does not count as a
        // member.
        if (processGroup == group && state != "Z") members.push_back(pid);
    }
    closedir(proc);
    return members;
}

// True when the process has no /proc entry left or is a zombie. Since it reaps any child, it may
// be called only after the killed test process has been waited for, or it would take that status
// away.
bool gone(pid_t pid) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {  // what this process adopted and has ended
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    size_t close = line.rfind(')');
    return close != std::string::npos && line.compare(close + 2, 1, "Z") == 0;
}

// For each peer, a forked child plays the test: it starts the peer, reports its pid through a pipe
// and waits. The parent notes the members of the peer's group, kills the child and expects them
// all to disappear within 10 seconds.
TEST(PeerLifetime, PeersEndWhenTheTestThatStartedThemIsKilled) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<LoopbackPeer>(std::string*)> start;
    };
    TemporaryDirectory files("quorin-peer-lifetime");
    files.writeFile("index.html", "hello");
    const std::vector<Case> cases = {
        {"nginx", [&](std::string* problem) { return std::unique_ptr<LoopbackPeer>(NginxServer::start(files.path(), problem)); }},
        {"tinyproxy", [](std::string* problem) { return std::unique_ptr<LoopbackPeer>(TinyProxy::start(problem)); }},
        {"danted", [](std::string* problem) { return std::unique_ptr<LoopbackPeer>(DanteServer::start(problem)); }},
    };
    // The killed test process's peers become this process's children, so it can watch and reap them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        pid_t test = fork();
        ASSERT_GE(test, 0);
        if (test == 0) {
            close(report[0]);
            std::string problem;
            std::unique_ptr<LoopbackPeer> peer = c.start(&problem);
            pid_t pid = peer ? peer->pid() : 0;
            // A pid of 0 means that no peer started; the problem text then follows in the same
            // pipe.
            if (write(report[1], &pid, sizeof pid) != sizeof pid) _exit(1);
            if (!peer) {
                if (write(report[1], problem.data(), problem.size()) < 0) _exit(1);
                // Leaves without running destructors, which would remove the files directory the
                // parent still uses.
                _exit(0);
            }
            for (;;) pause();  // killed here, the peer running
        }
        // Without this the parent would hold a write end itself, and the reading loop below would
        // never see the end of the text.
        close(report[1]);
        pid_t peer = 0;
        ssize_t got = read(report[0], &peer, sizeof peer);
        std::string problem;
        char text[512];
        // Reads on only after a report of 0. With a peer running, the write end stays open and
        // this read would block.
        for (ssize_t n; peer == 0 && (n = read(report[0], text, sizeof text)) > 0;) problem.append(text, n);
        close(report[0]);
        if (got != sizeof peer || peer == 0) {
            waitpid(test, nullptr, 0);
            if (problem.rfind("not installed", 0) == 0) continue;
            ADD_FAILURE() << "the peer did not start: " << problem;
            continue;
        }
        ++ran;
        std::vector<pid_t> members = membersOf(peer);
        // An empty list would let the rest of the test pass without watching anything.
        EXPECT_FALSE(members.empty());
        // SIGKILL runs no destructor, so only the death signal set in startTiedProcess can end the
        // peer.
        ASSERT_EQ(kill(test, SIGKILL), 0);
        ASSERT_EQ(waitpid(test, nullptr, 0), test);

        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<pid_t> left = members;
        while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
            std::vector<pid_t> still;
            for (pid_t pid : left) {
                if (!gone(pid)) still.push_back(pid);
            }
            left = still;
            if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (pid_t pid : left) ADD_FAILURE() << "process " << pid << " of the peer outlived its test";
        // Clears away survivors, because the loop below blocks until this process has no children
        // left and the next case should start with none.
        if (!left.empty()) kill(-peer, SIGKILL);
        while (waitpid(-1, nullptr, 0) > 0) {
        }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    if (ran == 0) GTEST_SKIP() << "none of nginx, tinyproxy and danted is installed";
}

}  // namespace
}  // namespace fixtures
}  // namespace quorin

#endif
