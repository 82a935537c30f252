// The demo's HTTP server: one resource served from memory on 127.0.0.1 at a free port, on a
// thread of its own, with what a download needs from a server: Content-Length, Last-Modified,
// byte ranges (206) and If-Modified-Since (304). It can break off its first full answer after a
// number of body bytes, as a dropped connection would. Every request is logged for the demo to
// show. Built on the system's sockets, not on the library: it is the library's peer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tool {

class DemoServer {
public:
    // Serves `body` at `path` with the given Last-Modified text (RFC 1123). Throws std::runtime_error
    // when no socket can be had.
    DemoServer(std::string path, std::string body, std::string lastModified);
    // Stops the thread and closes the sockets.
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    uint16_t port() const { return port_; }

    // The next answer of status 200 sends only the first `bytes` of the body, then closes.
    void breakOffNextAnswerAfter(size_t bytes) { breakOffAfter_ = bytes; }

    // The lines logged since the last call (one per request: what came, what was answered).
    std::vector<std::string> takeLog();

private:
    void serve();
    void answer(int connection);
    void log(const std::string& line);

    std::string path_, body_, lastModified_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<size_t> breakOffAfter_{static_cast<size_t>(-1)};
    std::atomic<bool> stopping_{false};
    std::mutex logLock_;
    std::vector<std::string> log_;
    std::thread thread_;
};

}  // namespace tool
