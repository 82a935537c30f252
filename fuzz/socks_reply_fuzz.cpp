// SOCKS 4 replies: the input is everything a SOCKS server sends back after the connect request, from
// a loopback server of this program. The client must take exactly the 8 bytes of the reply, give the
// result the reply's version and code say (granted, one of the four errors, or "Unexpected EOF" for
// a reply cut short), and after a grant hand on every byte that follows unchanged.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "quorin/errors/message_codes.h"
#include "quorin/errors/sync_error.h"
#include "quorin/net/socks_connection.h"

namespace {

// The request for 127.0.0.1:8080: version 4, CONNECT, port, address, the empty user id's end.
const char ExpectedRequest[] = "\x04\x01\x1F\x90\x7F\x00\x00\x01\x00";
const size_t RequestSize = 9;
const int WaitMilliseconds = 5000;

int listener() {
    static int fd = -1;
    if (fd >= 0) return fd;
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        abort();
    }
    return fd;
}

uint16_t listenerPort() {
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    if (::getsockname(listener(), reinterpret_cast<sockaddr*>(&address), &length) != 0) abort();
    return ntohs(address.sin_port);
}

bool readable(int fd) {
    pollfd entry = {fd, POLLIN, 0};
    return ::poll(&entry, 1, WaitMilliseconds) == 1;
}

// One connection: the request is read, `reply` sent, the sending side closed; then whatever the
// client sends is read until it closes.
void serve(const std::string& reply, std::string* request) {
    if (!readable(listener())) return;
    int fd = ::accept(listener(), nullptr, nullptr);
    if (fd < 0) return;
    char buffer[256];
    while (request->size() < RequestSize && readable(fd)) {
        ssize_t n = ::read(fd, buffer, RequestSize - request->size());
        if (n <= 0) break;
        request->append(buffer, static_cast<size_t>(n));
    }
    size_t sent = 0;
    while (sent < reply.size()) {
        ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    while (readable(fd) && ::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

uint32_t expectedCode(const std::string& reply) {
    if (reply.size() < 8) return quorin::MsgUnexpectedEof;
    if (reply[0] != 0) return quorin::MsgSocksUnknownVersion;
    switch (static_cast<unsigned char>(reply[1])) {
    case 90: return 0;
    case 91: return quorin::MsgSocksRejected;
    case 92: return quorin::MsgSocksNoIdentd;
    case 93: return quorin::MsgSocksUserIdMismatch;
    default: return quorin::MsgSocksInvalidReplyCode;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reply(reinterpret_cast<const char*>(data), size);
    std::string request;
    uint16_t port = listenerPort();
    std::thread server(serve, reply, &request);

    uint32_t code = 0;
    std::string message;
    std::string after;
    {
        quorin::SocksConnection connection("127.0.0.1", port);
        try {
            connection.connectWithin("127.0.0.1", 8080, WaitMilliseconds);
            char buffer[512];
            while (quorin::u32 n = connection.input.read(buffer, sizeof buffer)) after.append(buffer, n);
        } catch (const SyncError& error) {
            if (!memchr(error.message, 0, sizeof error.message)) __builtin_trap();
            code = error.code;
            message = error.message;
        }
    }
    server.join();

    if (request != std::string(ExpectedRequest, RequestSize)) __builtin_trap();
    uint32_t expected = expectedCode(reply);
    if (code != expected) __builtin_trap();
    if (expected == 0 && after != reply.substr(8)) __builtin_trap();
    if (expected == quorin::MsgSocksInvalidReplyCode) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(reply[1]));
        if (message.size() < 2 || message.compare(message.size() - 2, 2, hex) != 0) __builtin_trap();
    }
    return 0;
}
