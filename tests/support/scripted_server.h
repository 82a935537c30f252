// A loopback TCP peer for tests: a server on 127.0.0.1 at a free port that plays a script of steps
// (expect bytes or a line, send bytes, pause, close, reset, never answer) on each connection it
// accepts, on a thread of its own. It gives the replies that real servers do not send on demand:
// a reply in pieces, cut short, of the wrong version, a connection reset or one that stays silent.
//
// Every wait is bounded (a step that waits gives up after its limit and is reported as a problem),
// so a test never hangs on it; destroying the server stops it at once, wherever it is. Built on the
// system's own sockets (POSIX or WinSock), never on the library under test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorin {
namespace fixtures {

struct ScriptStep {
    enum Kind {
        Expect,       // read exactly `count` bytes
        ExpectUntil,  // read until the bytes received end with `bytes` (a line: "\n")
        ExpectEnd,    // read until the peer ends its sending
        Send,         // send `bytes`
        Pause,        // wait `limit`
        Close,        // orderly close: the peer reads the end of the stream
        Reset,        // close with SO_LINGER 0: the peer sees a connection reset
        Hold,         // neither read nor answer for `limit`, then close
    };
    Kind kind;
    std::string bytes;
    size_t count;
    std::chrono::milliseconds limit;  // the longest wait of a read step, or the time to pause or hold
};

typedef std::vector<ScriptStep> Script;

// How long a read step waits for its bytes before it is reported as a problem.
const std::chrono::milliseconds DefaultStepLimit{10000};

ScriptStep expectBytes(size_t count, std::chrono::milliseconds limit = DefaultStepLimit);
// Reads until `terminator` has arrived, at most `maxBytes` in all (more is a problem).
ScriptStep expectUntil(std::string terminator, size_t maxBytes = 65536,
                       std::chrono::milliseconds limit = DefaultStepLimit);
ScriptStep expectLine(std::chrono::milliseconds limit = DefaultStepLimit);
ScriptStep expectEnd(size_t maxBytes = 1 << 20, std::chrono::milliseconds limit = DefaultStepLimit);
ScriptStep sendBytes(std::string bytes);
ScriptStep pause(std::chrono::milliseconds time);
ScriptStep closeConnection();
ScriptStep resetConnection();
ScriptStep neverAnswer(std::chrono::milliseconds time = std::chrono::milliseconds(30000));

// Appends to `script` the steps that send `bytes` in pieces of the given sizes with `delay`
// between them; what the sizes leave over goes in one last piece.
void sendInPieces(Script& script, const std::string& bytes, const std::vector<size_t>& sizes,
                  std::chrono::milliseconds delay = std::chrono::milliseconds(20));

class ScriptedServer {
public:
    // Listens at once and plays scripts[i] on the i-th connection, one connection at a time; after
    // the last script it accepts no more connections. A script that does not end in Close, Reset
    // or Hold ends with an orderly close.
    explicit ScriptedServer(std::vector<Script> scripts);
    explicit ScriptedServer(Script script) : ScriptedServer(std::vector<Script>{std::move(script)}) {}

    // Stops the thread wherever it is and closes every socket.
    ~ScriptedServer();

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t port() const { return port_; }

    // Waits until every script has been played (true) or `limit` has passed (false).
    bool wait(std::chrono::milliseconds limit = std::chrono::milliseconds(15000));

    // Waits until connection `connection` has played its first `steps` steps (true) or `limit` has
    // passed (false): a test that must act only after the server did something (sent a head, say)
    // waits for that event instead of for a fixed time.
    bool waitUntilPlayed(size_t connection, size_t steps,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(15000));

    // The bytes that the read steps of connection `connection` received so far.
    std::string received(size_t connection = 0) const;

    // What went otherwise than scripted ("connection 0, step 1: peer closed after 4 of 9 bytes"),
    // one line each; empty when everything went as scripted.
    std::string problems() const;

    // How many connections were accepted so far.
    size_t accepted() const;

private:
    void run();
    void play(size_t index, intptr_t connection);
    void noteProblem(size_t index, size_t step, const std::string& what);
    bool stopping() const;

    std::vector<Script> scripts_;
    intptr_t listener_;
    uint16_t port_;
    mutable std::mutex lock_;
    std::condition_variable stateChanged_;  // finished, a step played or stopping
    std::vector<std::string> received_;
    std::vector<size_t> played_;  // per connection, the steps played so far
    std::string problems_;
    size_t accepted_ = 0;
    bool finished_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// A port on 127.0.0.1 that a socket holds bound without listening, so that connecting to it is
// refused for as long as the object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    uint16_t port() const { return port_; }

private:
    intptr_t socket_;
    uint16_t port_;
};

// A port on 127.0.0.1 that was free a moment ago (for a server started as its own process).
uint16_t freeLoopbackPort();

}  // namespace fixtures
}  // namespace quorin
