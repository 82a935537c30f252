/*
 * Checks the LocalAlloc family of Win32 heap calls: the size and alignment of blocks, what a
 * reallocation keeps, and what each failure returns and leaves as last error. The failing cases
 * come from requests too large to satisfy, pointers that no allocation returned, and faults armed
 * through posix::injectFault. Armed faults are shared state outside the fixture, so its TearDown
 * clears them, even after a test that stopped early.
 */
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/win32.h"

namespace quorin {
namespace {

class LocalHeap : public ::testing::Test {
protected:
    void TearDown() override { posix::clearFaults(); }
};

TEST_F(LocalHeap, ZeroInitialisedBlocksAreAlignedAndSized) {
    char* block = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, 100));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(LocalSize(block), 100u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(LocalFree(block), nullptr);
}

TEST_F(LocalHeap, MoveableReallocationKeepsContents) {
    char* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, 16));
    ASSERT_NE(block, nullptr);
    memcpy(block, "0123456789abcdef", 16);
    char* grown = static_cast<char*>(LocalReAlloc(block, 1 << 20, LMEM_MOVEABLE | LMEM_ZEROINIT));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(memcmp(grown, "0123456789abcdef", 16), 0);
    // LMEM_ZEROINIT covers just the added part, so the first new byte, at 16, and the last one are
    // zero while bytes 0 to 15 keep the old text.
    EXPECT_EQ(grown[16], 0);
    EXPECT_EQ(grown[(1 << 20) - 1], 0);
    EXPECT_EQ(LocalSize(grown), static_cast<SIZE_T>(1 << 20));
    char* shrunk = static_cast<char*>(LocalReAlloc(grown, 8, LMEM_MOVEABLE));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(memcmp(shrunk, "01234567", 8), 0);
    EXPECT_EQ(LocalSize(shrunk), 8u);
    EXPECT_EQ(LocalFree(shrunk), nullptr);
}

TEST_F(LocalHeap, FailedReallocationLeavesTheOldBlock) {
    char* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, 32));
    ASSERT_NE(block, nullptr);
    // Five bytes take in the terminator, which the EXPECT_STREQ at the end of the test relies on.
    memcpy(block, "kept", 5);

    // The last two arguments are how many allocations pass first and how many then fail; 0, 1 hits
    // the next one alone, so the later failures here arise without a fault.
    posix::injectFault(posix::FaultPoint::HeapAlloc, ERROR_NOT_ENOUGH_MEMORY, 0, 1);
    SetLastError(0);
    EXPECT_EQ(LocalReAlloc(block, 4096, LMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);

    // A fixed block cannot move, and it has no room to grow in place.
    SetLastError(0);
    EXPECT_EQ(LocalReAlloc(block, 4096, LMEM_FIXED), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);

    SetLastError(0);
    // So close to SIZE_MAX, adding bookkeeping bytes or rounding up could wrap to a small size
    // that would then be granted.
    EXPECT_EQ(LocalReAlloc(block, SIZE_MAX - 8, LMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);

    EXPECT_STREQ(block, "kept");
    EXPECT_EQ(LocalSize(block), 32u);
    EXPECT_EQ(LocalFree(block), nullptr);
}

TEST_F(LocalHeap, AllocationFailuresReturnNull) {
    // With 1, 1 the first allocation succeeds, the second fails with the injected code and the
    // third succeeds again.
    posix::injectFault(posix::FaultPoint::HeapAlloc, ERROR_OUTOFMEMORY, 1, 1);
    void* first = LocalAlloc(LMEM_FIXED, 8);
    EXPECT_NE(first, nullptr);
    SetLastError(0);
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, 8), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_OUTOFMEMORY);
    void* third = LocalAlloc(LMEM_FIXED, 8);
    EXPECT_NE(third, nullptr);
    LocalFree(first);
    LocalFree(third);

    SetLastError(0);
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, SIZE_MAX), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(LocalHeap, FreeingSomethingThatIsNotABlockFails) {
    EXPECT_EQ(LocalFree(nullptr), nullptr);

    char* block = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, 64));
    ASSERT_NE(block, nullptr);
    alignas(16) static char notABlock[64] = {0};
    // An aligned pointer inside a live block, a misaligned one, and an aligned one into static
    // memory with 32 zero bytes before it.
    struct Case {
        void* pointer;
    } cases[] = {{block + 32}, {block + 1}, {notABlock + 32}};
    for (const Case& c : cases) {
        SetLastError(0);
        // LocalFree hands the pointer back on failure and returns null on success.
        EXPECT_EQ(LocalFree(c.pointer), c.pointer);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_EQ(LocalSize(c.pointer), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(LocalReAlloc(c.pointer, 8, LMEM_MOVEABLE), nullptr);
    }
    // The real block is untouched by the failed calls.
    EXPECT_EQ(LocalSize(block), 64u);
    EXPECT_EQ(LocalFree(block), nullptr);
}

}  // namespace
}  // namespace quorin
