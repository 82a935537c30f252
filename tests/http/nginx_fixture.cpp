/*
 * Runs real servers as child processes for tests. Each start function finds the program, then
 * makes up to three attempts, each with a new temporary directory, a new port and a configuration
 * naming both, and hands the command line to launch. That forks the process into its own group and
 * polls the port until it accepts a connection or the process ends. The peer object owns the
 * directory and the process, and pid_ is 0 whenever there is no process left to stop. Port, log
 * files and configuration must be set before launch, which reads them while polling and reporting.
 */
#include "tests/http/nginx_fixture.h"

#if !defined(_WIN32)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace quorin {
namespace fixtures {

namespace fs = std::filesystem;

namespace {

bool accepting(uint16_t port) {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

// A file that cannot be opened gives an empty string, so a log can be asked for before the peer
// has created it.
std::string contentsOf(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string nginxConfiguration(const std::string& directory, const std::string& root, uint16_t port, const std::string& tlsCertificate, const std::string& tlsKey) {
    return "daemon off;\n"
           "master_process on;\n"
           "worker_processes 1;\n"
           "pid " + directory + "/nginx.pid;\n"
           "error_log " + directory + "/error.log warn;\n"
           "events { worker_connections 64; }\n"
           "http {\n"
           "  access_log off;\n"
           "  client_body_temp_path " + directory + "/body;\n"
           "  proxy_temp_path " + directory + "/proxy;\n"
           "  fastcgi_temp_path " + directory + "/fastcgi;\n"
           "  uwsgi_temp_path " + directory + "/uwsgi;\n"
           "  scgi_temp_path " + directory + "/scgi;\n"
           "  sendfile on;\n"
           "  keepalive_timeout 30;\n"
           "  default_type application/octet-stream;\n"
           "  server {\n"
           "    listen 127.0.0.1:" + std::to_string(port) + (tlsCertificate.empty() ? "" : " ssl") + ";\n" +
           (tlsCertificate.empty() ? std::string()
                                   : "    ssl_certificate " + tlsCertificate + ";\n    ssl_certificate_key " + tlsKey +
                                         ";\n") +
           "    server_name localhost;\n"
           "    root " + root + ";\n"
           // Files under /ssi/ go through server-side includes: no length is known in advance, so an
           // HTTP/1.1 answer comes chunked.
           "    location /ssi/ { ssi on; ssi_types *; }\n"
           "  }\n"
           "}\n";
}

// The text must end with a newline, because TinyProxy::start may append a BasicAuth line to it.
std::string tinyproxyConfiguration(const std::string& directory, uint16_t port) {
    return "Port " + std::to_string(port) + "\n"
           "Listen 127.0.0.1\n"
           "Timeout 30\n"
           "MaxClients 16\n"
           "Allow 127.0.0.1\n"
           "DisableViaHeader Yes\n"
           "LogFile \"" + directory + "/tinyproxy.log\"\n"
           "LogLevel Info\n"
           "PidFile \"" + directory + "/tinyproxy.pid\"\n";
}

std::string danteConfiguration(const std::string& directory, uint16_t port) {
    return "logoutput: " + directory + "/danted.log\n"
           "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
           "external: 127.0.0.1\n"
           "clientmethod: none\n"
           "socksmethod: none\n"
           "client pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n"
           "client block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n"
           "socks block { from: 0.0.0.0/0 to: 127.0.0.2/32 }\n"
           "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n"
           "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n";
}

}  // namespace

TemporaryDirectory::TemporaryDirectory(const std::string& prefix) {
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and the finished name
    // is read back from it.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
    // mkdtemp makes the directory with mode 0700, which would shut out a worker running as another
    // user.
    chmod(path_.c_str(), 0755);
}

TemporaryDirectory::~TemporaryDirectory() {
    // The overload with an error code does not throw, which a destructor must not do; whatever
    // cannot be removed is left behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TemporaryDirectory::writeFile(const std::string& name, const std::string& bytes) const {
    fs::path file = fs::path(path_) / name;
    // Climbs from the file's folder up to path_. The first turn creates the whole chain, later
    // ones only set modes that the umask may have narrowed: "long/d/f.txt" takes two turns,
    // "small.txt" none. The name must be relative, since an absolute one would replace path_ in
    // the join and the climb would not meet it.
    for (fs::path folder = file.parent_path(); folder != path_; folder = folder.parent_path()) {
        fs::create_directories(folder);
        chmod(folder.c_str(), 0755);
    }
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before its mode is set and its path returned.
    std::ofstream(file, std::ios::binary) << bytes;
    chmod(file.c_str(), 0644);
    return file.string();
}

std::string findProgram(const std::string& program) {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    // An ordinary user's PATH often lacks the sbin directories where servers are installed. They
    // come last, so a program on PATH wins.
    path += ":/usr/sbin:/usr/local/sbin:/sbin:/usr/bin:/usr/local/bin";
    std::stringstream directories(path);
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        if (directory.empty()) continue;
        std::string candidate = directory + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

uint16_t unusedLoopbackPort() {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves sin_port at 0, which asks the kernel to choose a free port at bind;
    // getsockname then tells which one. If a step fails, the result is 0.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (socket >= 0) ::close(socket);
    return port;
}

pid_t startTiedProcess(const std::vector<std::string>& arguments, const std::string& outputFile, int deathSignal) {
    // Everything the child needs is ready before fork: between fork and exec it only makes calls
    // that are safe in the child of a threaded process.
    std::vector<std::string> words = arguments;
    // These pointers lead into the strings of words, which must not be changed or moved before
    // execve; the closing null marks the end of the list.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const char* output = outputFile.c_str();
    // Taken before fork, so that the child can compare it with getppid and notice that its parent
    // is already gone.
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) return 0;
    if (child == 0) {
        setpgid(0, 0);
        // The test may have ended before the request was made: then the signal would never come.
        if (prctl(PR_SET_PDEATHSIG, deathSignal) != 0 || getppid() != parent) _exit(127);
        int input = open("/dev/null", O_RDONLY);
        int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || out < 0 || dup2(input, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
        // If the caller ran with a standard stream closed, open may have returned 0, 1 or 2
        // itself; closing that number would undo the redirection.
        if (input > 2) close(input);
        if (out > 2) close(out);
        // execve does not search PATH, so the first argument must be a full path such as
        // findProgram returns. It comes back only on failure.
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    setpgid(child, child);  // also here, so the group exists whichever side runs first
    return child;
}

void stopTiedProcess(pid_t pid) {
    if (pid <= 0) return;
    // The negative pid addresses the whole group, workers included.
    kill(-pid, SIGTERM);
    // Waits without reaping, so the group's id cannot be taken by another process meanwhile.
    siginfo_t info{};
    for (int i = 0; i < 100; ++i) {
        // With WNOHANG, waitid also succeeds when nothing has ended; si_pid still being 0 is what
        // tells that case from a finished process.
        info.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid, SIGKILL);  // what is left of the group, the leader too when it did not end
    int status = 0;
    // Reaps last: until here the ended leader keeps its id reserved, so the SIGKILL above cannot
    // hit a stranger.
    waitpid(pid, &status, 0);
}

// Runs before the members are destroyed, so the process has ended by the time directory_ removes
// the files it was using.
LoopbackPeer::~LoopbackPeer() {
    stopTiedProcess(pid_);
}

std::string LoopbackPeer::log() const {
    std::string text;
    for (const std::string& file : logFiles_) text += contentsOf(file);
    return text;
}

bool LoopbackPeer::launch(const std::vector<std::string>& arguments, const std::string& outputFile,
                          std::string* problem) {
    pid_t child = startTiedProcess(arguments, outputFile);
    if (child == 0) {
        *problem = "cannot start " + arguments[0];
        return false;
    }
    // Stored before polling, so that a process which runs but never accepts is still stopped by
    // the destructor.
    pid_ = child;
    // Ready the moment it accepts; the bound is only a safety net for a machine under load.
    for (int i = 0; i < 1200; ++i) {
        if (accepting(port_)) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {  // it gave up: port taken, bad configuration
            kill(-pid_, SIGKILL);  // anything it started
            // The process has been reaped, so the destructor must not signal or wait for this id
            // again.
            pid_ = 0;
            break;
        }
        // 1200 turns of 25 ms make a bound of about 30 seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    *problem = arguments[0] + " did not start: " + log();
    return false;
}

// On null, problem tells about the last attempt. After a success it may still hold the text of an
// earlier failed attempt, so callers must test the pointer and not the text.
std::unique_ptr<NginxServer> NginxServer::start(const std::string& root, std::string* problem,
                                                 const std::string& tlsCertificate, const std::string& tlsKey) {
    std::string nginx = findProgram("nginx");
    if (nginx.empty()) {
        *problem = "not installed: nginx (Debian package nginx-light or nginx)";
        return nullptr;
    }
    // A free port can be taken before nginx binds it: try a few.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::unique_ptr<NginxServer> server(new NginxServer);
        server->directory_.reset(new TemporaryDirectory("quorin-nginx"));
        const std::string& directory = server->directory_->path();
        server->port_ = unusedLoopbackPort();
        std::string config = server->directory_->writeFile(
            "nginx.conf", nginxConfiguration(directory, root, server->port_, tlsCertificate, tlsKey));
        std::string output = directory + "/nginx.out";
        server->logFiles_ = {output, directory + "/error.log"};
        // The -e option sends messages from before the configuration is read to the same
        // error.log, so log() shows them too. A failed server is destroyed at the end of the turn,
        // before the next attempt.
        if (server->launch({nginx, "-p", directory, "-c", config, "-e", directory + "/error.log"}, output, problem)) {
            return server;
        }
    }
    return nullptr;
}

std::unique_ptr<TinyProxy> TinyProxy::start(std::string* problem, const std::string& basicAuth) {
    std::string tinyproxy = findProgram("tinyproxy");
    if (tinyproxy.empty()) {
        *problem = "not installed: tinyproxy (Debian package tinyproxy)";
        return nullptr;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::unique_ptr<TinyProxy> proxy(new TinyProxy);
        proxy->directory_.reset(new TemporaryDirectory("quorin-tinyproxy"));
        const std::string& directory = proxy->directory_->path();
        proxy->port_ = unusedLoopbackPort();
        std::string settings = tinyproxyConfiguration(directory, proxy->port_);
        if (!basicAuth.empty()) settings += "BasicAuth " + basicAuth + "\n";
        std::string config = proxy->directory_->writeFile("tinyproxy.conf", settings);
        std::string output = directory + "/tinyproxy.out";
        proxy->logFiles_ = {output, directory + "/tinyproxy.log"};
        // The -d option keeps tinyproxy in the foreground, so the forked pid stays the one to
        // stop.
        if (proxy->launch({tinyproxy, "-d", "-c", config}, output, problem)) return proxy;
    }
    return nullptr;
}

std::unique_ptr<DanteServer> DanteServer::start(std::string* problem) {
    std::string danted = findProgram("danted");
    if (danted.empty()) {
        *problem = "not installed: danted (Debian package dante-server)";
        return nullptr;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::unique_ptr<DanteServer> server(new DanteServer);
        server->directory_.reset(new TemporaryDirectory("quorin-dante"));
        const std::string& directory = server->directory_->path();
        server->port_ = unusedLoopbackPort();
        std::string config = server->directory_->writeFile("danted.conf", danteConfiguration(directory, server->port_));
        std::string output = directory + "/danted.out";
        server->logFiles_ = {output, directory + "/danted.log"};
        // Without -D danted stays in the foreground; -N 1 asks for a single server process.
        if (server->launch({danted, "-f", config, "-p", directory + "/danted.pid", "-N", "1"}, output, problem)) {
            return server;
        }
    }
    return nullptr;
}

}  // namespace fixtures
}  // namespace quorin

#endif
