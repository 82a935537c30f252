// MemoryStream: block growth, reading back in any piece sizes, interleaved reading and writing,
// reset.
#include "quorin/core/memory_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorin {
namespace {

// Has to remain a compile-time constant, because it also sizes an array below.
const u32 kBlock = MemoryStream::BlockSize;

// Bytes that differ from their neighbours and from every block's start, so a misplaced run shows.
std::string pattern(size_t size, size_t seed = 0) {
    std::string bytes(size, 0);
    // 251 is prime, so any 251 consecutive bytes are all different: the sequence starts 0, 131, 11
    // (262 - 251) and repeats only after 251 bytes.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i + seed) * 131 % 251);
    return bytes;
}

// Reads until the stream returns 0, which means caught up with the writer for now. Short reads are
// fine because only n bytes are appended. piece must not be 0, or the loop would end at once.
std::string readAll(MemoryStream& stream, u32 piece) {
    std::string out;
    std::vector<char> buffer(piece);
    while (u32 n = stream.read(buffer.data(), piece)) out.append(buffer.data(), n);
    return out;
}

TEST(MemoryStream, StartsEmpty) {
    MemoryStream stream;
    char byte;
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    EXPECT_EQ(stream.capacity, 16);
    // The first slot points at storage inside the stream object itself.
    EXPECT_EQ(stream.blocks[0], stream.firstBlock);
}

TEST(MemoryStream, FirstBlockNeedsNoAllocation) {
    MemoryStream stream;
    std::string bytes = pattern(kBlock + 1);
    stream.write(bytes.data(), kBlock);
    EXPECT_EQ(stream.lastBlock, 0);
    // A full block leaves the writer at its end instead of moving on. The next block is made only
    // when a further byte needs it, so exactly kBlock bytes cost no allocation.
    EXPECT_EQ(stream.writeOffset, kBlock);
    EXPECT_EQ(stream.blocks[1], nullptr);
    stream.write(bytes.data() + kBlock, 1);
    EXPECT_EQ(stream.lastBlock, 1);
    EXPECT_EQ(stream.writeOffset, 1u);
    EXPECT_NE(stream.blocks[1], nullptr);
    EXPECT_EQ(stream.size(), kBlock + 1);
}

TEST(MemoryStream, TableGrowsByHalf) {
    MemoryStream stream;
    std::string block = pattern(kBlock);
    std::vector<i32> capacities{stream.capacity};
    for (int i = 0; i < 122; ++i) {
        stream.write(block.data(), kBlock);
        if (stream.capacity != capacities.back()) capacities.push_back(stream.capacity);
    }
    // Each step adds half the capacity, rounded down: 81 + 40 = 121, then 121 + 60 = 181. The
    // 122nd block is the first that does not fit in 121 slots, which is why the loop runs 122
    // times.
    EXPECT_EQ(capacities, (std::vector<i32>{16, 24, 36, 54, 81, 121, 181}));
    EXPECT_EQ(stream.size(), 122 * kBlock);
}

TEST(MemoryStream, ReadsBackWhateverThePieceSizes) {
    const std::string bytes = pattern(17 * kBlock + 1);
    // Covers single bytes, sizes just below, at and above a block, the exact total, and a request
    // larger than everything stored.
    for (u32 piece : {1u, 7u, kBlock - 1, kBlock, kBlock + 1, 10000u, 17 * kBlock + 1, 100000u}) {
        SCOPED_TRACE(piece);
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<u32>(bytes.size()));  // one write across 18 blocks
        // 18 blocks exceed the initial 16 slots, so the one write also has to grow the table,
        // once, to 24.
        EXPECT_EQ(stream.capacity, 24);
        EXPECT_EQ(stream.size(), bytes.size());
        EXPECT_EQ(readAll(stream, piece), bytes);
    }
    // And written in pieces that straddle the block boundaries.
    MemoryStream stream;
    // The last piece is cut to what is left, so the write never runs past the end of bytes.
    for (size_t at = 0; at < bytes.size(); at += 1000)
        stream.write(bytes.data() + at, static_cast<u32>(std::min<size_t>(1000, bytes.size() - at)));
    EXPECT_EQ(readAll(stream, 4096), bytes);
}

TEST(MemoryStream, ReadingAndWritingInterleave) {
    MemoryStream stream;
    // Larger than a block, so the reads below can ask for more than is available.
    char buffer[kBlock + 16];
    stream.write("0123456789", 10);
    EXPECT_EQ(stream.read(buffer, 100), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(stream.read(buffer, 100), 0u);
    stream.write("abcde", 5);
    EXPECT_EQ(stream.read(buffer, 100), 5u);
    EXPECT_EQ(std::string(buffer, 5), "abcde");

    // Caught up exactly at a block's end: the next byte lies in a block that does not exist yet.
    std::string fill = pattern(kBlock - 15);
    // With the 15 bytes already written, this fills the first block exactly.
    stream.write(fill.data(), kBlock - 15);
    EXPECT_EQ(stream.read(buffer, sizeof buffer), kBlock - 15);
    // Returning 0 here must not strand the reader: it has to find the next block once a later
    // write creates it.
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 0u);
    stream.write("X", 1);
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 1u);
    EXPECT_EQ(buffer[0], 'X');
    EXPECT_EQ(stream.size(), kBlock + 1);  // reading consumed no storage
}

TEST(MemoryStream, ResetStartsAgainInTheFirstBlock) {
    MemoryStream stream;
    std::string bytes = pattern(17 * kBlock + 1);
    stream.write(bytes.data(), 10000);
    char buffer[16];
    // Moves the read position off the start, so reset has to rewind the reader as well as the
    // writer.
    stream.read(buffer, sizeof buffer);
    stream.reset();
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 0u);
    // The later blocks are gone from the table, so new writes cannot run into stale ones.
    EXPECT_EQ(stream.blocks[1], nullptr);

    stream.write("new", 3);
    EXPECT_EQ(stream.lastBlock, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.firstBlock), 3), "new");
    EXPECT_EQ(readAll(stream, 2), "new");

    // The table keeps its capacity across a reset.
    stream.write(bytes.data(), static_cast<u32>(bytes.size()));
    stream.reset();
    EXPECT_EQ(stream.capacity, 24);
    // Filling all 18 blocks again shows that the kept slots can take new blocks after the reset.
    stream.write(bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(readAll(stream, 333), bytes);
}

TEST(MemoryStream, FlushAndCloseChangeNothing) {
    MemoryStream stream;
    stream.write("ab", 2);
    stream.flush();
    // close is called once through each base, as code holding only a sink or only a source would
    // call it. Neither call may drop stored bytes or refuse the later write.
    static_cast<ByteSink&>(stream).close();
    static_cast<ByteSource&>(stream).close();
    stream.write("c", 1);
    EXPECT_EQ(readAll(stream, 8), "abc");
}

}  // namespace
}  // namespace quorin
