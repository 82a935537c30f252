/*
 * Checks the WinSock start-up count, the last error that WinSock and Win32 share, Sleep, the
 * translation of errno values and the injected faults of the POSIX layer. The start-up count and
 * the armed faults live beyond a single test, so the tests that change them put the count back or
 * clear the faults. The last error belongs to a thread, and a check of it must follow the call
 * directly.
 */
#include <errno.h>
#include <string.h>
#include <time.h>

#include <thread>

#include <gtest/gtest.h>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/posix.h"
#include "quorin/platform/win32.h"

namespace quorin {
namespace {

// Traced with one start-up already made: two successes raise the count to 3, the three refusals
// leave it there, two clean-ups and one more bring it to 0, and the next one fails. The last loop
// restores the 1.
TEST(WinSock, StartupFillsTheDataAndCounts) {
    int before = posix::winsockStartupCount();
    WSADATA data;
    // The pattern makes a field that WSAStartup leaves unwritten fail its check below.
    memset(&data, 0xCC, sizeof data);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    // The low byte is the major version and the high byte the minor one. The version granted is
    // the one asked for, while wHighVersion tells the highest there is.
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(data.wHighVersion, 0x0202);
    EXPECT_STREQ(data.szDescription, "WinSock 2.0");
    EXPECT_STREQ(data.szSystemStatus, "Running");
    EXPECT_EQ(data.iMaxSockets, 32767);
    EXPECT_EQ(data.iMaxUdpDg, 65467);
    EXPECT_EQ(data.lpVendorInfo, nullptr);
    ASSERT_EQ(WSAStartup(0x0303, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0202);  // above the highest: the highest
    EXPECT_EQ(posix::winsockStartupCount(), before + 2);

    // Refusals come back as the result itself, not as SOCKET_ERROR with a last error.
    EXPECT_EQ(WSAStartup(0x0000, &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAStartup(0x0100, &data), WSAVERNOTSUPPORTED);  // version 0.1
    EXPECT_EQ(WSAStartup(0x0101, nullptr), WSAEFAULT);

    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    for (int i = 0; i < before; ++i) EXPECT_EQ(WSACleanup(), 0);
    WSASetLastError(0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    for (int i = 0; i < before; ++i) ASSERT_EQ(WSAStartup(0x0101, &data), 0);
}

TEST(WinSock, SocketErrorIsTheThreadsLastError) {
    WSASetLastError(WSAECONNREFUSED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAECONNREFUSED));
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(WSAGetLastError(), static_cast<int>(ERROR_ACCESS_DENIED));
    // Starts at 1, so that the 0 below must have been read by the new thread.
    DWORD seenByOtherThread = 1;
    std::thread other([&] { seenByOtherThread = GetLastError(); });
    other.join();
    EXPECT_EQ(seenByOtherThread, 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(WinSock, SleepWaitsAtLeastTheTimeAsked) {
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    Sleep(30);
    clock_gettime(CLOCK_MONOTONIC, &end);
    // The nanosecond part may be negative and still adds up: from 1.990 s to 2.021 s gives 1000 -
    // 969 = 31. There is no upper bound, as a busy machine may wake the thread late.
    long elapsedMs = (end.tv_sec - start.tv_sec) * 1000 + (end.tv_nsec - start.tv_nsec) / 1000000;
    EXPECT_GE(elapsedMs, 30);
}

TEST(ErrnoMapping, Win32AndWinSockCodes) {
    // One errno value has two translations, one for file and system calls and one for sockets.
    // Many socket errors share 31 on the Win32 side, and many file errors share WSAEOPNOTSUPP on
    // the WinSock side.
    struct Case {
        int error;
        DWORD win32;
        int winsock;
    } cases[] = {
        {0, ERROR_SUCCESS, 0},
        {ENOENT, ERROR_FILE_NOT_FOUND, WSAEOPNOTSUPP},
        {ENOTDIR, ERROR_PATH_NOT_FOUND, WSAEOPNOTSUPP},
        {EACCES, ERROR_ACCESS_DENIED, WSAEACCES},
        {EPERM, ERROR_ACCESS_DENIED, WSAEACCES},
        {EISDIR, ERROR_ACCESS_DENIED, WSAEOPNOTSUPP},
        {EROFS, ERROR_ACCESS_DENIED, WSAEOPNOTSUPP},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES, WSAEMFILE},
        {ENFILE, ERROR_TOO_MANY_OPEN_FILES, WSAEMFILE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY, WSAENOBUFS},
        {EBADF, ERROR_INVALID_HANDLE, WSAEBADF},
        {EEXIST, ERROR_FILE_EXISTS, WSAEOPNOTSUPP},
        {EINVAL, ERROR_INVALID_PARAMETER, WSAEINVAL},
        {EPIPE, ERROR_BROKEN_PIPE, WSAECONNRESET},
        {ENOSPC, ERROR_DISK_FULL, WSAEOPNOTSUPP},
        {EDQUOT, ERROR_DISK_FULL, 10069},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE, WSAENAMETOOLONG},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY, WSAENOTEMPTY},
        {EBUSY, 170, WSAEOPNOTSUPP},
        {EXDEV, 17, WSAEOPNOTSUPP},
        {EIO, 1117, WSAEOPNOTSUPP},
        {EINTR, 31, WSAEINTR},
        {EAGAIN, 31, WSAEWOULDBLOCK},
        {EINPROGRESS, 31, WSAEINPROGRESS},
        {ECONNREFUSED, 31, WSAECONNREFUSED},
        {ECONNRESET, 31, WSAECONNRESET},
        {ETIMEDOUT, 1460, WSAETIMEDOUT},
        {EHOSTUNREACH, 31, WSAEHOSTUNREACH},
        {ENETUNREACH, 31, WSAENETUNREACH},
        {ENOTSOCK, 31, WSAENOTSOCK},
        {ENOTCONN, 31, WSAENOTCONN},
        {EADDRINUSE, 31, WSAEADDRINUSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posix::win32ErrorFromErrno(c.error), c.win32) << strerror(c.error);
        EXPECT_EQ(posix::wsaErrorFromErrno(c.error), c.winsock) << strerror(c.error);
    }
    // This takes the Win32 translation: the WinSock one would have given WSAEOPNOTSUPP for ENOSPC.
    posix::setLastErrorFromErrno(ENOSPC);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

TEST(Faults, ArmedPointsFailOnCue) {
    using posix::FaultPoint;
    // Let two calls pass, then fail two. The fault is then used up, so of five calls the third and
    // fourth fail.
    posix::injectFault(FaultPoint::FileWrite, ERROR_DISK_FULL, 2, 2);
    bool failed[5];
    DWORD error = 0;
    for (bool& f : failed) f = posix::takeFault(FaultPoint::FileWrite, &error);
    EXPECT_EQ(std::vector<bool>(failed, failed + 5), (std::vector<bool>{false, false, true, true, false}));
    // The fifth call passed and left the code of the fourth in place.
    EXPECT_EQ(error, ERROR_DISK_FULL);
    EXPECT_FALSE(posix::takeFault(FaultPoint::FileRead, &error));  // other points stay quiet

    posix::injectFault(FaultPoint::SocketConnect, WSAECONNREFUSED, 0, posix::FaultForever);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(posix::takeFault(FaultPoint::SocketConnect, &error));
    EXPECT_EQ(error, static_cast<DWORD>(WSAECONNREFUSED));
    // Needed here because a fault armed forever never runs out and would reach later tests in the
    // process.
    posix::clearFaults();
    EXPECT_FALSE(posix::takeFault(FaultPoint::SocketConnect, &error));
}

}  // namespace
}  // namespace quorin
