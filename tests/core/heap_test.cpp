// The library heap and its four exported allocation functions.
#include <gtest/gtest.h>

#include <cstring>

#include "quorin/core/heap.h"

#if !defined(_WIN32)
#include "quorin/platform/posix/faults.h"
#endif

using namespace quorin;

TEST(Heap, FreeOfNullIsNullAndCallocZeroes) {
    // memFree returns null for success and hands the pointer back on failure, so a null argument
    // counts as success.
    EXPECT_EQ(memFree(nullptr), nullptr);
    unsigned char* zeros = static_cast<unsigned char*>(memCalloc(4, 8));
    ASSERT_NE(zeros, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(zeros[i], 0) << i;
    EXPECT_EQ(memFree(zeros), nullptr);
}

TEST(Heap, ReallocKeepsContentsAtTheNewAddress) {
    char* block = static_cast<char*>(memAlloc(16));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "0123456789abcdef", 16);
    // Growing from 16 bytes to 1 MiB makes a move likely. After success only the returned pointer
    // may be used or freed.
    char* grown = static_cast<char*>(memRealloc(block, 1 << 20));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::memcmp(grown, "0123456789abcdef", 16), 0);
    grown[(1 << 20) - 1] = 'x';  // the whole new size is usable
    EXPECT_EQ(memFree(grown), nullptr);
}

TEST(Heap, FailedReallocLeavesTheOldBlockValid) {
    char* block = static_cast<char*>(memAlloc(8));
    ASSERT_NE(block, nullptr);
    // Exactly eight letters fill the block with no terminator, hence memcmp below rather than a
    // string comparison.
    std::memcpy(block, "survives", 8);
#if defined(_WIN32)
    EXPECT_EQ(memRealloc(block, 0x7FFFFFF0u), nullptr);  // more than a 32-bit heap can give
#else
    // Armed only after the first block exists, so the single failure hits the reallocation.
    posix::injectFault(posix::FaultPoint::HeapAlloc, 8, 0, 1);
    EXPECT_EQ(memRealloc(block, 64), nullptr);
    posix::clearFaults();
#endif
    EXPECT_EQ(std::memcmp(block, "survives", 8), 0);
    EXPECT_EQ(memFree(block), nullptr);
}

#if !defined(_WIN32)
TEST(Heap, ExhaustionGivesNullNotAnException) {
    // Three failures, one for each of the three calls that follow.
    posix::injectFault(posix::FaultPoint::HeapAlloc, 8, 0, 3);
    EXPECT_EQ(memAlloc(16), nullptr);
    EXPECT_EQ(memCalloc(2, 8), nullptr);
    EXPECT_EQ(::operator new(16), nullptr);  // the library's operator new returns null too
    // Disarms the fault so that the next allocation shows the heap working again after the
    // failures.
    posix::clearFaults();
    void* block = memAlloc(16);
    EXPECT_NE(block, nullptr);
    memFree(block);
}

TEST(Heap, FreeOfAForeignPointerFailsAndReturnsIt) {
    // Static storage never came from the heap, and the pointer into its middle is not even the
    // start of an object.
    static char notABlock[64];
    EXPECT_EQ(memFree(notABlock + 32), notABlock + 32);
}
#endif
