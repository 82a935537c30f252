// BlockReadingSource: what it asks of its inner stream (whole blocks only), what it hands on, and
// the ends of the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorin/errors/message_codes.h"
#include "quorin/errors/raise_error.h"
#include "quorin/errors/sync_error.h"
#include "quorin/fs/block_reading_source.h"
#include "tests/core/scripted_streams.h"

namespace quorin {
namespace {

using fixtures::ScriptedByteSource;

// Reads `source` to its end in reads of `step` bytes.
std::string readAll(ByteSource& source, u32 step) {
    std::string out;
    std::vector<char> buffer(step);
    while (u32 got = source.read(buffer.data(), step)) {
        EXPECT_LE(got, step);
        out.append(buffer.data(), got);
    }
    return out;
}

TEST(BlockReadingSource, SmallReadsCostOneInnerReadPerBlock) {
    std::string data;
    for (int i = 0; i < 1000; ++i) data += static_cast<char>('a' + i % 26);
    // The inner source hands out short pieces, as a pipe does: each is one block's worth at most.
    ScriptedByteSource inner({data.substr(0, 300), data.substr(300, 700)});
    BlockReadingSource blocks(&inner, 256, keepStream);
    EXPECT_EQ(readAll(blocks, 3), data);
    // 256 + 44 of the first piece, 256 + 256 + 188 of the second, then the end.
    EXPECT_EQ(inner.asked, (std::vector<u32>{256, 256, 256, 256, 256, 256}));
}

TEST(BlockReadingSource, AReadOfAWholeBlockGoesStraightToTheInnerStream) {
    ScriptedByteSource inner({std::string(10, 'x'), std::string(1000, 'y')});
    BlockReadingSource blocks(&inner, 64, keepStream);
    char buffer[2000];
    EXPECT_EQ(blocks.read(buffer, 4), 4u);    // fills the block with the 10 bytes
    EXPECT_EQ(blocks.read(buffer, 500), 6u);  // the rest of the block, no inner read
    EXPECT_EQ(blocks.read(buffer, 500), 500u);
    EXPECT_EQ(inner.asked, (std::vector<u32>{64, 500}));
    EXPECT_EQ(std::string(buffer, 500), std::string(500, 'y'));
}

TEST(BlockReadingSource, AfterTheEndTheInnerStreamIsAskedAgain) {
    ScriptedByteSource inner({"ab", "", "cd"});
    BlockReadingSource blocks(&inner, 16, keepStream);
    EXPECT_EQ(readAll(blocks, 1), "ab");
    EXPECT_EQ(readAll(blocks, 1), "cd");
    char byte;
    EXPECT_EQ(blocks.read(&byte, 0), 0u);
    EXPECT_EQ(blocks.read(&byte, 1), 0u);
}

TEST(BlockReadingSource, ReleasesOrKeepsTheInnerStreamAndPassesCloseOn) {
    bool destroyed = false;
    {
        BlockReadingSource owning(new ScriptedByteSource({"x"}, &destroyed), 8, destroyStream);
    }
    EXPECT_TRUE(destroyed);
    destroyed = false;
    ScriptedByteSource kept({"xyz"}, &destroyed);
    {
        BlockReadingSource blocks(&kept, 8, keepStream);
        char byte;
        EXPECT_EQ(blocks.read(&byte, 1), 1u);
        blocks.close();
        EXPECT_EQ(kept.closes, 1);
    }
    EXPECT_FALSE(destroyed);
}

// A failing inner read reaches the caller; the source goes on afterwards.
TEST(BlockReadingSource, InnerFailuresPassThrough) {
    struct Failing : ByteSource {
        u32 read(void*, u32) override {
            if (calls++ == 0) raiseError(MsgInvalidArgument, 0);
            return 0;
        }
        void close() override {}
        int calls = 0;
    } inner;
    BlockReadingSource blocks(&inner, 8, keepStream);
    char byte;
    try {
        blocks.read(&byte, 1);
        FAIL() << "no error";
    } catch (const SyncError& error) {
        EXPECT_EQ(error.code, MsgInvalidArgument);
    }
    EXPECT_EQ(blocks.read(&byte, 1), 0u);
}

}  // namespace
}  // namespace quorin
