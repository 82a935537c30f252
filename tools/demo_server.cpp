/*
 * Answers HTTP requests for one in-memory body, one connection after another, on a background
 * thread. The constructor has the socket listening and its port known before it starts serve,
 * which accepts a connection, hands it to answer and closes it. answer reads the request head,
 * picks a status, logs the exchange and sends the reply. The owner's thread and the server thread
 * share the log, under logLock_, and the atomics stopping_ and breakOffAfter_.
 */
#include "tools/demo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "quorin/time/timestamp.h"

namespace tool {

namespace {

// The size is tested before a recv of up to 4096 bytes, so a head can reach 16384 + 4096 = 20480
// bytes.
const size_t MaxRequestHead = 16384;

bool sendAll(int connection, const char* data, size_t size) {
    while (size > 0) {
        // send may take fewer bytes than offered, hence the loop. With MSG_NOSIGNAL a client that
        // has gone away gives an error return instead of a SIGPIPE, which would end the process.
        ssize_t sent = send(connection, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// The value of header `name` (case-insensitive) in a request head, or "".
std::string headerValue(const std::string& head, const char* name) {
    size_t length = std::strlen(name);
    // The search starts at the first line end, so the request line is not taken for a header.
    for (size_t line = head.find("\r\n"); line != std::string::npos; line = head.find("\r\n", line + 2)) {
        size_t start = line + 2;
        if (head.size() > start + length && strncasecmp(head.c_str() + start, name, length) == 0 &&
            head[start + length] == ':') {
            size_t value = head.find_first_not_of(" \t", start + length + 1);
            size_t end = head.find("\r\n", start);
            // For an empty header the first character that is no blank is the line end itself, so
            // value equals end.
            if (value == std::string::npos || value >= end) return "";
            return head.substr(value, end - value);
        }
    }
    return "";
}

}  // namespace

DemoServer::DemoServer(std::string path, std::string body, std::string lastModified)
    : path_(std::move(path)), body_(std::move(body)), lastModified_(std::move(lastModified)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("no socket");
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads the choice back.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // The destructor does not run when the constructor throws, so the socket is closed here.
        close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

DemoServer::~DemoServer() {
    // Set before the shutdown, so that a thread woken by it finds the flag. The descriptor is
    // closed after the join, because the thread uses it until then.
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
}

std::vector<std::string> DemoServer::takeLog() {
    std::lock_guard<std::mutex> hold(logLock_);
    std::vector<std::string> lines;
    lines.swap(log_);
    return lines;
}

void DemoServer::log(const std::string& line) {
    std::lock_guard<std::mutex> hold(logLock_);
    log_.push_back(line);
}

void DemoServer::serve() {
    while (!stopping_) {
        pollfd waiting = {listener_, POLLIN, 0};
        // The 200 ms limit bounds how long an idle loop goes without looking at stopping_.
        if (poll(&waiting, 1, 200) <= 0) continue;
        int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) continue;
        timeval limit = {10, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        answer(connection);
        close(connection);
    }
}

void DemoServer::answer(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > MaxRequestHead) return;
        ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        head.append(buffer, static_cast<size_t>(got));
    }
    std::string requestLine = head.substr(0, head.find("\r\n"));
    std::string range = headerValue(head, "Range");
    std::string since = headerValue(head, "If-Modified-Since");
    std::string seen = requestLine;
    if (!range.empty()) seen += ", Range: " + range;
    if (!since.empty()) seen += ", If-Modified-Since: " + since;

    std::string expected = "GET " + path_ + " HTTP/1.";
    std::string status, extra, body;
    size_t send = 0;
    if (requestLine.compare(0, expected.size(), expected) != 0) {
        status = "404 Not Found";
    } else {
        quorin::Timestamp asked, modified;
        modified.parseRfc1123(lastModified_.c_str());
        unsigned long long first = 0;
        char* end = nullptr;
        // Only the open form "bytes=N-" counts: for "bytes=500-" the number must end exactly at
        // the final '-'. Other forms, such as "bytes=0-99", are ignored and get the whole body.
        bool ranged = range.compare(0, 6, "bytes=") == 0 && range.back() == '-' &&
                      (first = std::strtoull(range.c_str() + 6, &end, 10), end == range.c_str() + range.size() - 1);
        if (!since.empty() && asked.parseRfc1123(since.c_str()) && asked.ticks >= modified.ticks) {
            status = "304 Not Modified";
        } else if (ranged && first > 0 && first >= body_.size()) {
            // With a body of 1000 bytes, "bytes=1000-" asks for nothing that exists; the answer
            // names the size, from which a client can tell that its copy is complete.
            status = "416 Range Not Satisfiable";
            extra = "Content-Range: bytes */" + std::to_string(body_.size()) + "\r\n";
        } else if (ranged && first > 0) {
            status = "206 Partial Content";
            extra = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(body_.size() - 1) + "/" +
                    std::to_string(body_.size()) + "\r\n";
            body = body_.substr(first);
        } else {
            status = "200 OK";
            body = body_;
        }
    }
    send = body.size();
    if (status == "200 OK" && breakOffAfter_ < body.size()) {
        // The exchange puts back the "never" value, so one answer is cut. Content-Length below
        // still names the whole body, which is how the client notices the loss.
        send = breakOffAfter_.exchange(static_cast<size_t>(-1));
    }
    std::string reply = "HTTP/1.1 " + status + "\r\nServer: quorin-tool demo\r\nConnection: close\r\n" +
                        "Last-Modified: " + lastModified_ + "\r\nAccept-Ranges: bytes\r\n" + extra;
    if (status.compare(0, 3, "304") != 0) {
        reply += "Content-Type: text/html; charset=UTF-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    reply += "\r\n";
    reply.append(body, 0, send);
    std::string outcome = "answered " + status;
    if (!body.empty()) {
        outcome += ", " + std::to_string(send) + " of " + std::to_string(body.size()) + " body bytes";
        if (send < body.size()) outcome += ", then closed the connection";
    }
    // Logged before the answer leaves: the client may be done with a short answer (a 304) before
    // this thread runs again, and the demo shows the log as soon as the client is.
    log(seen + " -> " + outcome);
    sendAll(connection, reply.data(), reply.size());
    shutdown(connection, SHUT_WR);
}

}  // namespace tool
