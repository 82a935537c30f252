// The POSIX layer's WinSock sockets and names, at the edges that the library's own tests do not
// reach: refusals before start-up, argument checks with their WinSock codes, the host entry's
// layout and its per-thread life, and closesocket refusing descriptors that are no sockets.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/posix.h"
#include "quorin/platform/win32.h"

namespace quorin {
namespace {

// The WinSock values; the system headers above took the plain names for their own.
const int WsAfInet = 2;
// The system's SOL_SOCKET and SO_RCVTIMEO stay in use beside these, as one test sets the timeout
// through win32::setsockopt and reads it back through the system's getsockopt. Each set of names
// goes only with its own side.
const int WsSolSocket = 0xFFFF;
const int WsSoRcvTimeo = 0x1006;
const int WsSoLinger = 0x0080;
const int WsAfInet6 = 23;
const int WsSockDgram = 2;
const int WsMsgOob = 1;

// Network byte order, so it goes into s_addr unconverted and compares equal to the four raw bytes
// of a host entry.
DWORD loopback() { return inet_addr("127.0.0.1"); }

TEST(WinSockSockets, NothingWorksBeforeStartUpButTheConversions) {
    // The count belongs to the whole process, so the test first undoes the start-ups it finds and
    // repeats the same number at the end. The checks between are EXPECTs, which let a failing one
    // still reach that last loop.
    int started = posix::winsockStartupCount();
    for (int i = 0; i < started; ++i) ASSERT_EQ(WSACleanup(), 0);
    EXPECT_EQ(win32::socket(WsAfInet, win32::SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // Both calls leave the same code; without the reset the second check would pass on the first
    // call's leftover.
    WSASetLastError(0);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    char name[256];
    EXPECT_EQ(win32::gethostname(name, sizeof name), SOCKET_ERROR);
    EXPECT_EQ(win32::closesocket(0), SOCKET_ERROR);
    // The first part of the address lands in the lowest byte: 1, 2, 3, 4 reads as 0x04030201 on a
    // little-endian machine, where htons likewise swaps 0x12 and 0x34.
    EXPECT_EQ(inet_addr("1.2.3.4"), 0x04030201u);
    EXPECT_EQ(htons(0x1234), 0x3412);
    WSADATA data;
    for (int i = 0; i < started; ++i) ASSERT_EQ(WSAStartup(0x0101, &data), 0);
}

TEST(WinSockSockets, ArgumentsAreChecked) {
    // The all-ones value is the only sign of failure, and a host name gets it too: inet_addr
    // converts dotted numbers and looks nothing up.
    EXPECT_EQ(inet_addr(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(inet_addr(""), 0xFFFFFFFFu);
    EXPECT_EQ(inet_addr("localhost"), 0xFFFFFFFFu);

    // Results are gathered here and compared with -1 in one loop at the end, where the text tells
    // which call failed. The error code is checked at once.
    struct Refusal {
        const char* what;
        int result;
        int error;
    };
    SOCKET s = win32::socket(WsAfInet, win32::SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    DWORD milliseconds = 1500;
    const char* value = reinterpret_cast<const char*>(&milliseconds);
    sockaddr_in target = {};
    // The wrong family is on purpose. With only 8 bytes given, connect answers WSAEFAULT, with the
    // full size WSAEAFNOSUPPORT, so the length is judged before the family.
    target.sin_family = static_cast<short>(WsAfInet6);
    target.sin_addr.s_addr = loopback();
    const sockaddr* address = reinterpret_cast<const sockaddr*>(&target);
    char buffer[4];
    std::vector<Refusal> refusals;
    // The call under test is an argument and has therefore finished before the body reads the last
    // error.
    auto refused = [&](const char* what, int result) { refusals.push_back({what, result, WSAGetLastError()}); };
    // INVALID_SOCKET becomes -1 as an int, so socket fits the common check for -1.
    refused("socket AF_INET6", static_cast<int>(win32::socket(WsAfInet6, win32::SOCK_STREAM, 0)));
    EXPECT_EQ(refusals.back().error, WSAEAFNOSUPPORT);
    refused("socket SOCK_DGRAM", static_cast<int>(win32::socket(WsAfInet, WsSockDgram, 0)));
    EXPECT_EQ(refusals.back().error, WSAESOCKTNOSUPPORT);
    // The option itself is one that succeeds at the end of this test; only the level is wrong. The
    // next two calls vary the option and then the size, each with a code of its own.
    refused("setsockopt level", win32::setsockopt(s, win32::IPPROTO_TCP, WsSoRcvTimeo, value, 4));
    EXPECT_EQ(refusals.back().error, WSAEINVAL);
    refused("setsockopt SO_LINGER", win32::setsockopt(s, WsSolSocket, WsSoLinger, value, 4));
    EXPECT_EQ(refusals.back().error, WSAENOPROTOOPT);
    refused("setsockopt short", win32::setsockopt(s, WsSolSocket, WsSoRcvTimeo, value, 2));
    EXPECT_EQ(refusals.back().error, WSAEFAULT);
    refused("connect short", win32::connect(s, address, 8));
    EXPECT_EQ(refusals.back().error, WSAEFAULT);
    refused("connect AF_INET6", win32::connect(s, address, sizeof target));
    EXPECT_EQ(refusals.back().error, WSAEAFNOSUPPORT);
    refused("recv MSG_OOB", win32::recv(s, buffer, sizeof buffer, WsMsgOob));
    EXPECT_EQ(refusals.back().error, WSAEOPNOTSUPP);
    refused("recv negative", win32::recv(s, buffer, -1, 0));
    EXPECT_EQ(refusals.back().error, WSAEFAULT);
    // The socket is not connected here either, yet the code is WSAEINVAL: the direction is checked
    // before the connection. The valid SD_SEND below gets as far as WSAENOTCONN.
    refused("shutdown 3", win32::shutdown(s, 3));
    EXPECT_EQ(refusals.back().error, WSAEINVAL);
    refused("shutdown unconnected", win32::shutdown(s, SD_SEND));
    EXPECT_EQ(refusals.back().error, WSAENOTCONN);
    for (const Refusal& r : refusals) EXPECT_EQ(r.result, -1) << r.what;

    // Milliseconds become the system's time value.
    ASSERT_EQ(win32::setsockopt(s, WsSolSocket, WsSoRcvTimeo, value, 4), 0);
    // A SOCKET is the system's descriptor itself, so the system can be asked what was really set.
    // 1500 ms splits into 1 second and 500 * 1000 = 500000 microseconds.
    struct timeval limit = {};
    socklen_t size = sizeof limit;
    ASSERT_EQ(getsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &limit, &size), 0);
    EXPECT_EQ(limit.tv_sec, 1);
    EXPECT_EQ(limit.tv_usec, 500000);
    EXPECT_EQ(win32::closesocket(s), 0);
}

TEST(WinSockSockets, CloseSocketClosesSocketsOnly) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // A pipe end is a valid descriptor but no socket. It must be recognised before anything is
    // closed, or a mistaken handle would take an unrelated file with it.
    EXPECT_EQ(win32::closesocket(static_cast<SOCKET>(ends[0])), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_NE(fcntl(ends[0], F_GETFD), -1);  // still open
    EXPECT_EQ(win32::closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // The refusals left ownership with the test, so it closes both ends itself.
    close(ends[0]);
    close(ends[1]);
}

TEST(WinSockSockets, HostName) {
    char own[256] = {};
    ASSERT_EQ(::gethostname(own, sizeof own), 0);
    // The size counts the closing zero: a name of 4 letters needs 5 bytes. Exactly that much
    // succeeds, and one byte less is refused with WSAEFAULT.
    int needed = static_cast<int>(std::string(own).size()) + 1;
    std::vector<char> name(static_cast<size_t>(needed), 'x');
    ASSERT_EQ(win32::gethostname(name.data(), needed), 0);
    EXPECT_STREQ(name.data(), own);
    EXPECT_EQ(win32::gethostname(name.data(), needed - 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

class HostEntries : public ::testing::Test {
protected:
    // Faults and registered names outlive a test, so both are reset here. The nine names are those
    // the tests below pass to setHostAddresses, including name8.test, which is expected to be
    // refused.
    void TearDown() override {
        posix::clearFaults();
        for (int i = 0; i < 9; ++i) posix::setHostAddresses(("name" + std::to_string(i) + ".test").c_str(), nullptr, 0);
    }
};

TEST_F(HostEntries, LayoutAndLifePerThread) {
    hostent* entry = gethostbyname("localhost");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->h_name, "localhost");
    EXPECT_EQ(entry->h_aliases[0], nullptr);
    EXPECT_EQ(entry->h_addrtype, WsAfInet);
    EXPECT_EQ(entry->h_length, 4);
    ASSERT_NE(entry->h_addr_list[0], nullptr);
    DWORD first;
    // The list holds char pointers to raw address bytes, so the value is copied out rather than
    // read through a cast pointer.
    memcpy(&first, entry->h_addr_list[0], 4);
    EXPECT_EQ(first, loopback());

    // Another thread's look-up fills that thread's own entry.
    const DWORD others[] = {inet_addr("127.0.0.9"), inet_addr("127.0.0.10")};
    ASSERT_TRUE(posix::setHostAddresses("name0.test", others, 2));
    hostent* otherEntry = nullptr;
    // The join comes before the comparison, and afterwards only the pointer's value is used: the
    // entry belonged to a thread that has ended and must not be read.
    std::thread([&] { otherEntry = gethostbyname("name0.test"); }).join();
    EXPECT_NE(otherEntry, entry);
    EXPECT_STREQ(entry->h_name, "localhost");
    memcpy(&first, entry->h_addr_list[0], 4);
    EXPECT_EQ(first, loopback());

    // This thread's next look-up replaces its entry.
    hostent* again = gethostbyname("NAME0.test");
    // The same pointer comes back with new contents, so a caller must copy what it needs before
    // its next look-up. The capitals in the name show that case does not matter.
    ASSERT_EQ(again, entry);
    memcpy(&first, again->h_addr_list[1], 4);
    EXPECT_EQ(first, others[1]);
    EXPECT_EQ(again->h_addr_list[2], nullptr);
}

TEST_F(HostEntries, FailuresAndLimits) {
    WSASetLastError(0);
    EXPECT_EQ(gethostbyname(nullptr), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(gethostbyname(std::string(300, 'a').c_str()), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    // Skip no calls, then fail one. The name is localhost, which resolves otherwise, so the
    // failure can only come from the fault.
    posix::injectFault(posix::FaultPoint::Resolve, WSATRY_AGAIN, 0, 1);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSATRY_AGAIN);
    EXPECT_NE(gethostbyname("localhost"), nullptr);  // the fault was for one call

    const DWORD one[] = {loopback()};
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(posix::setHostAddresses(("name" + std::to_string(i) + ".test").c_str(), one, 1));
    }
    EXPECT_FALSE(posix::setHostAddresses("name8.test", one, 1));  // eight names at most
    // The table is full by now, but name0.test is already in it, so the refusal is about the 17
    // addresses. With 16 the same name is replaced, which needs no free place.
    std::vector<DWORD> many(17, loopback());
    EXPECT_FALSE(posix::setHostAddresses("name0.test", many.data(), many.size()));
    EXPECT_TRUE(posix::setHostAddresses("name0.test", many.data(), 16));
    hostent* entry = gethostbyname("name0.test");
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->h_addr_list[15], nullptr);
    // Sixteen addresses fill indexes 0 to 15, and the closing null needs a seventeenth slot.
    EXPECT_EQ(entry->h_addr_list[16], nullptr);
}

}  // namespace
}  // namespace quorin
