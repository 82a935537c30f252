/*
 * Pins down how a 16-bit proxy kind is taken apart, where the setting's fields lie in memory, and
 * how strings are packed into a caller's scratch buffer. The kind cases go through the three
 * accessors from one table, and the copy test carries a single cursor from call to call, so its
 * checks depend on their order.
 */
#include "quorin/proxy/proxy_setting.h"

#include <stddef.h>
#include <string.h>

#include <gtest/gtest.h>

namespace quorin {
namespace {

// The low seven bits pick the transport, 0x80 is the WinINet bit and the high byte is the source.
// So 0x0284 splits into 0x04, the bit, and 0x0200. Low values outside the known transports, such
// as 0x05 or 0x7F, read as ProxyNone.
TEST(ProxySetting, KindSplitsIntoTransportWinInetAndSource) {
    struct Case {
        u16 kind;
        ProxyTransport transport;
        bool winInet;
        u16 source;
    } cases[] = {
        {0x0403, ProxySocks, false, ProxySourceStored},
        {0x0402, ProxyHttp, false, ProxySourceStored},
        {0x0201, ProxyDirect, false, ProxySourceInternetExplorer},
        {0x0284, ProxyWinInet, true, ProxySourceInternetExplorer},
        {0x0081, ProxyDirect, true, ProxySourceBuiltIn},
        {0x0004, ProxyWinInet, false, ProxySourceBuiltIn},
        {0x0005, ProxyNone, false, ProxySourceBuiltIn},
        {0x007F, ProxyNone, false, ProxySourceBuiltIn},
        {0x0080, ProxyNone, true, ProxySourceBuiltIn},
        {0x0103, ProxySocks, false, ProxySourceNetscape},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ProxySetting setting = {c.kind, 0, nullptr};
        EXPECT_EQ(transportOf(setting), c.transport);
        EXPECT_EQ(viaWinInet(setting), c.winInet);
        EXPECT_EQ(sourceOf(setting), c.source);
    }
    // The client's layout: kind, port, then the host pointer.
    EXPECT_EQ(offsetof(ProxySetting, kind), 0u);
    EXPECT_EQ(offsetof(ProxySetting, port), 2u);
    EXPECT_EQ(offsetof(ProxySetting, host), sizeof(void*) == 4 ? 4u : 8u);
}

TEST(ScratchCopy, CopiesTerminatedAndCutToTheRoomLeft) {
    char scratch[12];
    memset(scratch, 'x', sizeof scratch);
    char* cursor = scratch;
    char* end = scratch + sizeof scratch;
    // Eight characters and their zero move the cursor to 9.
    EXPECT_STREQ(scratchCopy(&cursor, end, "proxy:80;more", 8), "proxy:80");
    EXPECT_EQ(cursor, scratch + 9);
    EXPECT_STREQ(scratchCopy(&cursor, end, "longer", 6), "lo");  // three bytes left
    EXPECT_EQ(cursor, end);
    EXPECT_EQ(scratchCopy(&cursor, end, "x", 1), nullptr);
    EXPECT_EQ(cursor, end);
    cursor = scratch;
    EXPECT_STREQ(scratchCopy(&cursor, end, "ab\0cd", 5), "ab");  // stops at a zero
    EXPECT_EQ(cursor, scratch + 3);
}

}  // namespace
}  // namespace quorin
