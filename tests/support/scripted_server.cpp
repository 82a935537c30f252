#include "tests/support/scripted_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quorin {
namespace fixtures {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a waiting step looks whether the server is being stopped.
const milliseconds Slice{20};

#if defined(_WIN32)
typedef SOCKET Native;
typedef int AddressLength;
const Native NoSocket = INVALID_SOCKET;
const int SendFlags = 0;
// WinSock reports socket errors through its own call, not through errno, so the shared code below
// asks lastError() on both platforms.
int lastError() { return WSAGetLastError(); }
bool wouldBlock(int error) { return error == WSAEWOULDBLOCK; }
void closeNative(Native socket) { closesocket(socket); }
void makeNonBlocking(Native socket) {
    u_long on = 1;
    ioctlsocket(socket, FIONBIO, &on);
}

// WinSock is counted per process; each server holds one start-up of its own.
struct WinSockUse {
    WinSockUse() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinSockUse() { WSACleanup(); }
};
#else
typedef int Native;
typedef socklen_t AddressLength;
const Native NoSocket = -1;
const int SendFlags = MSG_NOSIGNAL;  // a peer that has gone must not kill the test with SIGPIPE
int lastError() { return errno; }
// POSIX lets the two values differ, so both are tested.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
void closeNative(Native socket) { ::close(socket); }
// The current flags are read first and kept; setting O_NONBLOCK alone would clear the others.
void makeNonBlocking(Native socket) { ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK); }
// Empty, so that the static WinSockUse objects below compile unchanged where sockets need no
// start-up.
struct WinSockUse {};
#endif

// Sockets are kept in members as intptr_t and turned back into the platform's type here; stored()
// is the opposite cast.
Native native(intptr_t socket) { return static_cast<Native>(socket); }
intptr_t stored(Native socket) { return static_cast<intptr_t>(socket); }

// Port and address go into the structure in network byte order. Port 0 leaves the choice of a free
// port to the system.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A TCP socket bound to 127.0.0.1 at a free port, listening when asked; its port in `port`.
Native boundSocket(bool listening, uint16_t* port) {
    // The caller owns the returned socket and must close it. Both failure paths throw
    // std::runtime_error, the second after closing the socket, so nothing leaks.
    Native socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == NoSocket) throw std::runtime_error("scripted server: no socket");
    sockaddr_in address = loopback(0);
    AddressLength length = sizeof address;
    // The order matters: bind picks the port, listen opens it for connections, and getsockname
    // then overwrites the port 0 in `address` with the one really chosen.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(socket, 8) != 0) ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closeNative(socket);
        throw std::runtime_error("scripted server: cannot bind 127.0.0.1");
    }
    *port = ntohs(address.sin_port);
    return socket;
}

// Ready also covers a pending error or a failed wait; the caller learns which from its next socket
// call.
enum class Readiness { Ready, TimedOut, Stopped };

// Waits until `socket` can be read (or written), an error is pending, the deadline passes or the
// server is being stopped, whichever comes first. The wait is cut in slices only so that a stop
// is seen: readiness is reported the moment the system sees it.
template <typename Stopping>
Readiness waitReady(Native socket, bool forWriting, Clock::time_point deadline, Stopping stopping) {
    for (;;) {
        // `stopping` is called on each pass and takes the server's lock, so no caller may hold
        // lock_ here. A stop wins over a deadline that has passed as well.
        if (stopping()) return Readiness::Stopped;
        Clock::time_point now = Clock::now();
        if (now >= deadline) return Readiness::TimedOut;
        // With a 50 ms limit the waits are about 20, 20 and 10 ms. The cast drops fractions, so in
        // the last millisecond the wait is 0 and the loop polls until the deadline is reached. A
        // deadline of time_point::max() in effect means no limit.
        milliseconds left = std::chrono::duration_cast<milliseconds>(deadline - now);
        int wait = static_cast<int>((left < Slice ? left : Slice).count());
#if defined(_WIN32)
        // select overwrites the sets it is given, so they are filled anew on each pass.
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_SET(socket, &ready);
        FD_ZERO(&failed);
        FD_SET(socket, &failed);
        timeval slice = {0, wait * 1000};
        int count = forWriting ? ::select(0, nullptr, &ready, &failed, &slice)
                               : ::select(0, &ready, nullptr, &failed, &slice);
#else
        pollfd ready = {socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
        int count = ::poll(&ready, 1, wait);
        // A signal cut the wait short; the next pass works out the remaining time again.
        if (count < 0 && errno == EINTR) continue;
#endif
        if (count != 0) return Readiness::Ready;  // an error is reported by the call that follows
    }
}

template <typename Stopping>
Readiness waitReadable(Native socket, Clock::time_point deadline, Stopping stopping) {
    return waitReady(socket, false, deadline, stopping);
}

// The meaning of the fields depends on the kind. `bytes` is the data to send or the terminator,
// `count` is an exact size for Expect and an upper bound for ExpectUntil and ExpectEnd, and
// `limit` is the longest silence for reads or the duration for Pause and Hold.
ScriptStep step(ScriptStep::Kind kind, std::string bytes, size_t count, milliseconds limit) {
    return ScriptStep{kind, std::move(bytes), count, limit};
}

}  // namespace

ScriptStep expectBytes(size_t count, milliseconds limit) { return step(ScriptStep::Expect, "", count, limit); }
ScriptStep expectUntil(std::string terminator, size_t maxBytes, milliseconds limit) {
    return step(ScriptStep::ExpectUntil, std::move(terminator), maxBytes, limit);
}
// A line ends at "\n", which is taken along with it; a "\r" before it stays in the received bytes.
ScriptStep expectLine(milliseconds limit) { return expectUntil("\n", 65536, limit); }
ScriptStep expectEnd(size_t maxBytes, milliseconds limit) { return step(ScriptStep::ExpectEnd, "", maxBytes, limit); }
ScriptStep sendBytes(std::string bytes) { return step(ScriptStep::Send, std::move(bytes), 0, milliseconds(0)); }
ScriptStep pause(milliseconds time) { return step(ScriptStep::Pause, "", 0, time); }
ScriptStep closeConnection() { return step(ScriptStep::Close, "", 0, milliseconds(0)); }
ScriptStep resetConnection() { return step(ScriptStep::Reset, "", 0, milliseconds(0)); }
// Unlike a pause, this ends the connection once the time is over, so steps placed after it are not
// played.
ScriptStep neverAnswer(milliseconds time) { return step(ScriptStep::Hold, "", 0, time); }

// Ten bytes with sizes {3, 4} become sends of 3, 4 and 3 bytes with a pause between neighbours.
// Whatever the sizes leave over goes out as one last piece, sizes beyond the end of the data are
// ignored, and empty data adds no steps.
void sendInPieces(Script& script, const std::string& bytes, const std::vector<size_t>& sizes,
                  milliseconds delay) {
    size_t position = 0;
    for (size_t size : sizes) {
        if (position >= bytes.size()) break;
        if (position > 0) script.push_back(pause(delay));
        // substr clips the piece at the end of the data, so a size that is too large is harmless.
        script.push_back(sendBytes(bytes.substr(position, size)));
        position += size;
    }
    if (position < bytes.size()) {
        if (position > 0) script.push_back(pause(delay));
        script.push_back(sendBytes(bytes.substr(position)));
    }
}

// ---- ScriptedServer ----------------------------------------------------------------------------------

ScriptedServer::ScriptedServer(std::vector<Script> scripts)
    : scripts_(std::move(scripts)), received_(scripts_.size()), played_(scripts_.size(), 0) {
    // Must come before the first socket call. As a function static it is built once, by the first
    // server, and shared by later ones.
    static WinSockUse winSock;  // stays started until the test program ends
    // The port is known and listening before the constructor returns, so a client may connect at
    // once. The thread starts last because run() uses the listener and the other members.
    listener_ = stored(boundSocket(true, &port_));
    thread_ = std::thread(&ScriptedServer::run, this);
}

ScriptedServer::~ScriptedServer() {
    {
        // The flag changes under the lock so that a Pause or Hold cannot test it and then miss the
        // wake-up. Waits on sockets are not woken; they notice the flag at their next slice.
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
        stateChanged_.notify_all();
    }
    // The thread uses the members until it ends, so it must be joined before they are destroyed.
    // run() closes the listener itself.
    thread_.join();
}

// True once the thread has finished, whether it played all scripts or gave up after a failed
// accept; false if the limit passes first. Success of the scripts has to be read from problems().
bool ScriptedServer::wait(milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    return stateChanged_.wait_for(hold, limit, [this] { return finished_; });
}

bool ScriptedServer::waitUntilPlayed(size_t connection, size_t steps, milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    // Connections count from 0 and `steps` is a number of completed steps, so 2 waits for the
    // steps at index 0 and 1. An index without a script waits out the whole limit and gives false.
    return stateChanged_.wait_for(hold, limit, [&] {
        return connection < played_.size() && played_[connection] >= steps;
    });
}

std::string ScriptedServer::received(size_t connection) const {
    std::lock_guard<std::mutex> hold(lock_);
    // Returns a copy made under the lock, so it can be called while the script still runs; an
    // index without a script gives an empty string.
    return connection < received_.size() ? received_[connection] : std::string();
}

std::string ScriptedServer::problems() const {
    std::lock_guard<std::mutex> hold(lock_);
    return problems_;
}

size_t ScriptedServer::accepted() const {
    std::lock_guard<std::mutex> hold(lock_);
    return accepted_;
}

bool ScriptedServer::stopping() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stop_;
}

// Takes lock_ itself, so it must not be called with the lock held. Steps are numbered from 0 in
// the text.
void ScriptedServer::noteProblem(size_t index, size_t step, const std::string& what) {
    std::lock_guard<std::mutex> hold(lock_);
    problems_ += "connection " + std::to_string(index) + ", step " + std::to_string(step) + ": " + what + "\n";
}

void ScriptedServer::run() {
    Native listener = native(listener_);
    auto stopping = [this] { return this->stopping(); };
    // Scripts are matched to connections by order of arrival. A second client can already connect
    // through the listen backlog, but it is served only after the first script has ended.
    for (size_t index = 0; index < scripts_.size(); ++index) {
        if (waitReadable(listener, Clock::time_point::max(), stopping) != Readiness::Ready) break;
        Native connection = ::accept(listener, nullptr, nullptr);
        if (connection == NoSocket) {
            noteProblem(index, 0, "accept failed: " + std::to_string(lastError()));
            break;
        }
        // Nothing the script does may block for ever: a send to a peer that has gone stays
        // blocked under Wine, so sends wait for room the way reads wait for bytes.
        makeNonBlocking(connection);
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++accepted_;
        }
        play(index, stored(connection));
    }
    // Closed before finished_ is set, so once wait() returns true the port no longer accepts
    // connections.
    closeNative(listener);
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
    stateChanged_.notify_all();
}

void ScriptedServer::play(size_t index, intptr_t storedConnection) {
    Native connection = native(storedConnection);
    auto stopping = [this] { return this->stopping(); };
    bool open = true;
    // Bytes are stored as they arrive, so received() also shows the part that came before a step
    // failed.
    auto keep = [&](const char* data, size_t size) {
        std::lock_guard<std::mutex> hold(lock_);
        received_[index].append(data, size);
    };
    // Reads once into `buffer`; the count, 0 at the peer's end, -1 after noting a problem.
    auto readSome = [&](size_t number, const ScriptStep& step, char* buffer, size_t size) -> long {
        // The deadline belongs to one read, not to the whole step: a peer that keeps sending small
        // pieces may take longer than the limit in total.
        Clock::time_point deadline = Clock::now() + step.limit;
        for (;;) {
            Readiness readiness = waitReadable(connection, deadline, stopping);
            // Being stopped is not a problem of the script, so nothing is noted.
            if (readiness == Readiness::Stopped) return -1;
            if (readiness == Readiness::TimedOut) {
                noteProblem(index, number, "nothing arrived in " + std::to_string(step.limit.count()) + " ms");
                return -1;
            }
            long count = ::recv(connection, buffer, static_cast<int>(size), 0);
            if (count < 0 && wouldBlock(lastError())) continue;  // readiness that went again
            if (count < 0) noteProblem(index, number, "receive failed: " + std::to_string(lastError()));
            if (count > 0) keep(buffer, static_cast<size_t>(count));
            return count;
        }
    };

    const Script& script = scripts_[index];
    for (size_t number = 0; open && number < script.size() && !stopping(); ++number) {
        const ScriptStep& step = script[number];
        char buffer[4096];
        switch (step.kind) {
        case ScriptStep::Expect: {
            size_t have = 0;
            while (have < step.count) {
                // Never asks for more than the step still lacks, so later bytes stay in the socket
                // for the next step. For 5000 bytes the first read asks for at most 4096 and, if
                // it gets them, the second for 904.
                long count = readSome(number, step, buffer, std::min(sizeof buffer, step.count - have));
                if (count == 0) {
                    noteProblem(index, number, "peer closed after " + std::to_string(have) + " of " +
                                                   std::to_string(step.count) + " bytes");
                }
                if (count <= 0) {
                    open = false;
                    break;
                }
                have += static_cast<size_t>(count);
            }
            break;
        }
        case ScriptStep::ExpectUntil: {
            // Looks at what has arrived and takes it up to the terminator only, so that nothing
            // behind it is taken from later steps.
            std::string seen;
            while (open) {
                Readiness readiness = waitReadable(connection, Clock::now() + step.limit, stopping);
                if (readiness != Readiness::Ready) {
                    if (readiness == Readiness::TimedOut)
                        noteProblem(index, number, "nothing arrived in " + std::to_string(step.limit.count()) + " ms");
                    open = false;
                    break;
                }
                // MSG_PEEK leaves the bytes in the socket; the second recv below removes only the
                // part that belongs to this step.
                long count = ::recv(connection, buffer, static_cast<int>(sizeof buffer), MSG_PEEK);
                if (count < 0 && wouldBlock(lastError())) continue;
                if (count <= 0) {
                    noteProblem(index, number, count == 0 ? "peer closed before the terminator"
                                                          : "receive failed: " + std::to_string(lastError()));
                    open = false;
                    break;
                }
                // The terminator may begin in what was seen before this piece.
                std::string window = seen.substr(seen.size() - std::min(seen.size(), step.bytes.size() - 1)) +
                                     std::string(buffer, static_cast<size_t>(count));
                // With terminator "\r\n", "\r" already seen and "\nX" arriving, the window is
                // "\r\nX". The match is at 0 and one byte was carried over, so 0 + 2 - 1 = 1 byte
                // is taken and "X" stays for the next step.
                size_t found = window.find(step.bytes);
                size_t carried = window.size() - static_cast<size_t>(count);
                size_t take = found == std::string::npos ? static_cast<size_t>(count)
                                                         : found + step.bytes.size() - carried;
                // Keeps the total within the step's maximum, even if that cuts the terminator off.
                take = std::min(take, step.count - seen.size());
                long taken = ::recv(connection, buffer, static_cast<int>(take), 0);
                if (taken <= 0) {
                    noteProblem(index, number, "receive failed: " + std::to_string(lastError()));
                    open = false;
                    break;
                }
                keep(buffer, static_cast<size_t>(taken));
                seen.append(buffer, static_cast<size_t>(taken));
                // Judged by the bytes really taken, not by the peek. It comes before the size
                // check, so a terminator that ends exactly at the maximum still counts.
                if (seen.size() >= step.bytes.size() &&
                    seen.compare(seen.size() - step.bytes.size(), step.bytes.size(), step.bytes) == 0) {
                    break;
                }
                if (seen.size() >= step.count) {
                    noteProblem(index, number, "no terminator in " + std::to_string(step.count) + " bytes");
                    open = false;
                }
            }
            break;
        }
        case ScriptStep::ExpectEnd: {
            size_t have = 0;
            for (;;) {
                long count = readSome(number, step, buffer, sizeof buffer);
                if (count <= 0) {
                    // A count of 0 is the awaited end and leaves the connection open on this side,
                    // so later steps can still send to a peer that has only finished its own
                    // sending.
                    if (count < 0) open = false;
                    break;
                }
                have += static_cast<size_t>(count);
                // Exactly `count` bytes are allowed. The surplus has already been recorded by
                // readSome and can be seen in received().
                if (have > step.count) {
                    noteProblem(index, number, "more than " + std::to_string(step.count) + " bytes");
                    open = false;
                    break;
                }
            }
            break;
        }
        case ScriptStep::Send: {
            size_t sent = 0;
            while (open && sent < step.bytes.size()) {
                // The socket does not block, so send may take only part of the data; `sent` marks
                // where the next call goes on.
                long count = ::send(connection, step.bytes.data() + sent,
                                    static_cast<int>(step.bytes.size() - sent), SendFlags);
                if (count > 0) {
                    sent += static_cast<size_t>(count);
                    continue;
                }
                // Saved at once, before another call can replace it.
                int error = lastError();
                if (count < 0 && wouldBlock(error)) {
                    // Send steps carry a limit of 0, so DefaultStepLimit applies here, counted
                    // anew each time the socket has no room.
                    Readiness readiness =
                        waitReady(connection, true, Clock::now() + DefaultStepLimit, stopping);
                    if (readiness == Readiness::Ready) continue;
                    if (readiness == Readiness::TimedOut) {
                        noteProblem(index, number, "the peer took nothing for " +
                                                       std::to_string(DefaultStepLimit.count()) + " ms");
                    }
                } else {
                    noteProblem(index, number, "send failed: " + std::to_string(error));
                }
                // Reached after a stop, a timeout or a send error; only the last two leave a note.
                open = false;
            }
            break;
        }
        case ScriptStep::Pause:
        case ScriptStep::Hold: {
            // Ends early, at once, when the server is being stopped.
            std::unique_lock<std::mutex> hold(lock_);
            // Waiting releases lock_, so other threads can read the results meanwhile. The braces
            // of this case end the hold before the lock is taken again below the switch.
            stateChanged_.wait_for(hold, step.limit, [this] { return stop_; });
            if (step.kind == ScriptStep::Hold) open = false;
            break;
        }
        case ScriptStep::Close:
            open = false;
            break;
        case ScriptStep::Reset: {
            // Lingering switched on with a time of 0 makes the close after the loop drop unsent
            // data and send a reset instead of an orderly end.
            linger abortive;
            abortive.l_onoff = 1;
            abortive.l_linger = 0;
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                         sizeof abortive);
            open = false;
            break;
        }
        }
        std::lock_guard<std::mutex> hold(lock_);
        // Counts a step as played even if it failed, so waitUntilPlayed() tells how far the script
        // got, not that the steps succeeded.
        played_[index] = number + 1;
        stateChanged_.notify_all();
    }
    // Every way out of the loop ends here, including a script that simply runs out of steps, so a
    // connection never outlives its script.
    closeNative(connection);
}

// ---- Ports -------------------------------------------------------------------------------------------

RefusingPort::RefusingPort() {
    static WinSockUse winSock;
    // Bound but not listening: connection attempts are refused, and while the object lives the
    // port stays taken.
    socket_ = stored(boundSocket(false, &port_));
}

RefusingPort::~RefusingPort() { closeNative(native(socket_)); }

uint16_t freeLoopbackPort() {
    static WinSockUse winSock;
    uint16_t port = 0;
    // The socket is closed before returning, so the port is unused but not reserved; use
    // RefusingPort where it has to stay held.
    closeNative(boundSocket(false, &port));
    return port;
}

}  // namespace fixtures
}  // namespace quorin
