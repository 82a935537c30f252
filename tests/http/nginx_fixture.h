// Real HTTP peers for the integration tests and the benchmark, started as processes of their own
// on 127.0.0.1 at a free port, each with a configuration written into a temporary directory, in
// the foreground (so the fixture holds the process and ends it when destroyed):
//   - nginx serving the files of a directory (static files, Range, If-Modified-Since, 304, and
//     server-side includes for a chunked body);
//   - tinyproxy as the HTTP proxy that takes absolute-form request targets, allowed for loopback
//     clients only;
//   - danted as a SOCKS 4 server for loopback clients and destinations.
// They are found on PATH and in the system directories (Debian: nginx-light or nginx, tinyproxy,
// dante-server);
// when a binary is missing, start() gives null and a problem text beginning with "not installed".
// POSIX only.
#pragma once

#if !defined(_WIN32)

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorin {
namespace fixtures {

// A directory made under the system's temporary directory, removed with everything in it. Its
// mode lets nginx's worker (which runs as an unprivileged user when started as root) read it.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& prefix);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return path_; }
    // Writes `bytes` into the file `name` (folders on the way are made), readable by everyone.
    std::string writeFile(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// Starts `arguments` (the program first, a path) with standard input from /dev/null and the
// output and errors into `outputFile`, as a process that cannot outlive its test: it asks for
// `deathSignal` when the thread that started it ends (tests start their peers from the main
// thread), so a test killed or timed out takes it along, and it leads a process group of its own,
// so that stopTiedProcess reaches whatever it started in turn (nginx's workers). 0 when the
// process cannot be made; a program that cannot be run ends at once with status 127.
pid_t startTiedProcess(const std::vector<std::string>& arguments, const std::string& outputFile,
                       int deathSignal = SIGTERM);

// Ends a process of startTiedProcess with its group: SIGTERM, up to 5 s for it to end, then SIGKILL
// for the whole group; reaps it. Nothing for pid 0.
void stopTiedProcess(pid_t pid);

// A peer process on 127.0.0.1:port(); destroying it ends the process and its process group
// (SIGTERM, then SIGKILL), and it ends by itself when the test process does.
class LoopbackPeer {
public:
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    // What the peer wrote into its log files so far (for failure messages).
    std::string log() const;

protected:
    LoopbackPeer() = default;
    // Runs `arguments` (the program first) with the output to `outputFile`; true once the port
    // accepts connections, false (with `problem` set) when the process ended or did not answer.
    bool launch(const std::vector<std::string>& arguments, const std::string& outputFile, std::string* problem);

    std::unique_ptr<TemporaryDirectory> directory_;
    std::vector<std::string> logFiles_;
    pid_t pid_ = 0;
    uint16_t port_ = 0;
};

class NginxServer : public LoopbackPeer {
public:
    // nginx serving the files under `root` (which must stay while the server runs); over TLS
    // (https only) with the PEM files `tlsCertificate` and `tlsKey` when they are given.
    static std::unique_ptr<NginxServer> start(const std::string& root, std::string* problem,
                                              const std::string& tlsCertificate = "", const std::string& tlsKey = "");
};

class TinyProxy : public LoopbackPeer {
public:
    // With `basicAuth` ("user password") the proxy answers 407 unless the request carries those
    // credentials.
    static std::unique_ptr<TinyProxy> start(std::string* problem, const std::string& basicAuth = "");
};

// Dante's danted as a SOCKS 4 server that takes clients from 127.0.0.0/8 and connects to
// 127.0.0.0/8 only, 127.0.0.2 refused (to see a rejection), so nothing leaves the loopback network.
class DanteServer : public LoopbackPeer {
public:
    static std::unique_ptr<DanteServer> start(std::string* problem);
};

// The path of `program` on PATH or in the system's sbin and bin directories, or "".
std::string findProgram(const std::string& program);

// A port on 127.0.0.1 that was free a moment ago.
uint16_t unusedLoopbackPort();

}  // namespace fixtures
}  // namespace quorin

#endif
