// SharedString and the intern table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "quorin/core/heap.h"
#include "quorin/core/shared_string.h"
#include "quorin/errors/sync_error.h"
#include "quorin/platform/win32.h"

#if !defined(_WIN32)
#include "quorin/platform/posix/faults.h"
#endif

using namespace quorin;

namespace {

u16 countOf(const SharedString& handle) { return handle.block()[0] & SharedStringCountMask; }
bool internedOf(const SharedString& handle) {
    return (handle.block()[0] & SharedStringInterned) != 0;
}

// The place of each interned block in the table's order.
std::vector<const u16*> tableOrder() {
    std::vector<const u16*> order;
    sharedStringTable.forEach(
        [](void* entry, void* context) {
            static_cast<std::vector<const u16*>*>(context)->push_back(static_cast<u16*>(entry));
            return true;
        },
        &order);
    return order;
}

}  // namespace

TEST(SharedString, NullTextGivesTheNullHandle) {
    SharedString constructed(nullptr);
    SharedString interned = SharedString::intern(nullptr);
    EXPECT_EQ(constructed.block(), nullptr);
    EXPECT_EQ(constructed.text(), nullptr);
    EXPECT_EQ(interned.block(), nullptr);
    EXPECT_EQ(SharedString::addRef(nullptr), nullptr);
    SharedString copy(constructed);  // copying and releasing the null handle do nothing
    copy = interned;
    EXPECT_EQ(copy.block(), nullptr);
}

TEST(SharedString, ConstructorCopiesTheTextIntoAFreshBlock) {
    const char16_t text[] = u"h\u00e9llo \uffff";
    SharedString handle(text);
    ASSERT_NE(handle.block(), nullptr);
    EXPECT_EQ(handle.block()[0], 1);  // one reference, not interned
    EXPECT_NE(handle.text(), text);
    EXPECT_EQ(std::u16string(handle.text()), text);
    EXPECT_EQ(reinterpret_cast<const char*>(handle.text()),
              reinterpret_cast<const char*>(handle.block()) + 2);

    SharedString copy(handle);
    EXPECT_EQ(copy.block(), handle.block());
    EXPECT_EQ(countOf(handle), 2);
    SharedString assigned;
    assigned = copy;
    assigned = assigned;  // self-assignment keeps the reference
    EXPECT_EQ(countOf(handle), 3);
}

TEST(SharedString, InterningTwiceSharesOneBlock) {
    SharedString first = SharedString::intern(u"abc");
    SharedString second = SharedString::intern(u"abc");
    ASSERT_NE(first.block(), nullptr);
    EXPECT_EQ(first.block(), second.block());
    EXPECT_EQ(first.block()[0], SharedStringInterned | 3);  // the table's reference and two handles
    EXPECT_EQ(std::u16string(first.text()), u"abc");
    u16* block = first.block();
    first = SharedString();
    second = SharedString();
    EXPECT_EQ(block[0], SharedStringInterned | 1);  // only the table's reference is left
    SharedString third = SharedString::intern(u"abc");
    EXPECT_EQ(third.block(), block);
}

TEST(SharedString, ConstructedBlockIsNotTheInternedOne) {
    SharedString interned = SharedString::intern(u"constructed or interned");
    SharedString constructed(u"constructed or interned");
    EXPECT_NE(constructed.block(), interned.block());
    EXPECT_FALSE(internedOf(constructed));
    EXPECT_TRUE(internedOf(interned));
    SharedString again = SharedString::intern(constructed.text());
    EXPECT_EQ(again.block(), interned.block());
}

TEST(SharedString, TextsThatDifferAreDifferentEntries) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
    };
    static const char16_t highSurrogate[] = {u'x', 0xD800, 0};
    static const char16_t lowSurrogate[] = {u'x', 0xDC00, 0};
    const Case cases[] = {
        {u"ABC", u"abc"},           // case matters
        {u"ab", u"abc"},            // a prefix is a text of its own
        {u"", u"\u0001"},           // the empty text
        {highSurrogate, lowSurrogate},  // lone surrogates are units like any other
    };
    for (const Case& c : cases) {
        SharedString a = SharedString::intern(c.a);
        SharedString b = SharedString::intern(c.b);
        EXPECT_NE(a.block(), b.block()) << "case " << &c - cases;
        EXPECT_EQ(std::u16string(a.text()), c.a);
        EXPECT_EQ(std::u16string(b.text()), c.b);
    }
}

TEST(SharedString, EmptyTextInternsAsATerminatorOnly) {
    SharedString first = SharedString::intern(u"");
    SharedString second = SharedString::intern(u"");
    ASSERT_NE(first.block(), nullptr);
    EXPECT_EQ(first.block(), second.block());
    EXPECT_EQ(first.text()[0], u'\0');
    EXPECT_EQ(LocalSize(first.block()), 4u);  // header and terminator
}

TEST(SharedString, TableOrdersTextsByUnsignedCodeUnits) {
    struct Case {
        const char16_t* before;
        const char16_t* after;
    };
    const Case cases[] = {
        {u"B", u"a"},               // 0x42 before 0x61
        {u"ab", u"abc"},            // a prefix first
        {u"", u"\u0001"},
        {u"z", u"\u00e9"},          // 0x7A before 0xE9
        {u"\u00ff", u"\u0100"},
        {u"\u7fff", u"\uffff"},     // unsigned: 0xFFFF is the greatest unit
        {u"abc\u0001", u"abd"},     // the first differing unit decides
    };
    std::vector<SharedString> held;
    for (const Case& c : cases) {
        held.push_back(SharedString::intern(c.before));
        held.push_back(SharedString::intern(c.after));
    }
    std::vector<const u16*> order = tableOrder();
    EXPECT_EQ(order.size(), sharedStringTable.size());
    for (size_t i = 0; i < held.size(); i += 2) {
        auto before = std::find(order.begin(), order.end(), held[i].block());
        auto after = std::find(order.begin(), order.end(), held[i + 1].block());
        ASSERT_NE(before, order.end());
        ASSERT_NE(after, order.end());
        EXPECT_LT(before - order.begin(), after - order.begin()) << "case " << i / 2;
    }
}

TEST(SharedString, LongTextsInternLikeShortOnes) {
    std::u16string text(70000, u'q');  // more units than a 16-bit length could tell
    text[69999] = u'r';
    SharedString first = SharedString::intern(text.c_str());
    SharedString second = SharedString::intern(text.c_str());
    EXPECT_EQ(first.block(), second.block());
    EXPECT_EQ(std::u16string(first.text()), text);
    text[69999] = u's';
    SharedString other = SharedString::intern(text.c_str());
    EXPECT_NE(other.block(), first.block());
}

TEST(SharedString, AddRefPinsACountThatReachedItsLimit) {
    struct Case {
        u16 before;
        u16 after;
    };
    const Case cases[] = {
        {0x0001, 0x0002},
        {0x7FFE, 0x7FFF},
        {0x7FFF, 0x7FFF},  // pinned: the count never runs into the interned flag
        {0x8001, 0x8002},
        {0xFFFE, 0xFFFF},
        {0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        u16 block[2] = {c.before, 0};
        EXPECT_EQ(SharedString::addRef(block), block);
        EXPECT_EQ(block[0], c.after) << std::hex << c.before;
    }
}

TEST(SharedString, PinnedBlockOutlivesItsHandles) {
    u16* block;
    {
        SharedString handle(u"pinned");
        block = handle.block();
        for (int i = 1; i < 32767; ++i) SharedString::addRef(block);
        ASSERT_EQ(block[0], 0x7FFF);
        SharedString copy(handle);
        EXPECT_EQ(block[0], 0x7FFF);
    }
    // Both handles are gone and the pinned block is still there, untouched.
    EXPECT_EQ(block[0], 0x7FFF);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block + 1)), u"pinned");
    memFree(block);  // the test's own clean-up: the library never frees a pinned block
}

#if !defined(_WIN32)
namespace {

class SharedStringWithoutMemory : public ::testing::Test {
protected:
    void TearDown() override { posix::clearFaults(); }

    // Runs `action` with the heap failing after `passes` allocations; returns the code of the
    // SyncError it raised, or 0.
    template <typename Action>
    u32 codeRaised(unsigned passes, Action action) {
        posix::injectFault(posix::FaultPoint::HeapAlloc, ERROR_NOT_ENOUGH_MEMORY, passes,
                           posix::FaultForever);
        SyncError raised = {0, ""};
        try {
            action();
        } catch (const SyncError& error) {
            raised = error;  // no std::string yet: the heap is still failing
        }
        posix::clearFaults();
        message = raised.message;
        return raised.code;
    }

    std::string message;
};

}  // namespace

TEST_F(SharedStringWithoutMemory, ConstructorAndInternOfANewTextRaise) {
    u32 entries = sharedStringTable.size();
    EXPECT_EQ(codeRaised(0, [] { SharedString handle(u"no room for me"); }), 0xE1020001u);
    EXPECT_EQ(message.rfind("Out of memory", 0), 0u) << message;
    EXPECT_EQ(codeRaised(0, [] { SharedString::intern(u"no room in the table"); }), 0xE1020001u);
    EXPECT_EQ(sharedStringTable.size(), entries);
}

TEST_F(SharedStringWithoutMemory, InterningAKnownTextAllocatesNothing) {
    SharedString known = SharedString::intern(u"known before the heap ran out");
    std::u16string longText(5000, u'k');
    SharedString knownLong = SharedString::intern(longText.c_str());
    SharedString found;
    SharedString foundLong;
    EXPECT_EQ(codeRaised(0,
                         [&] {
                             found = SharedString::intern(u"known before the heap ran out");
                             foundLong = SharedString::intern(longText.c_str());
                         }),
              0u);
    EXPECT_EQ(found.block(), known.block());
    EXPECT_EQ(foundLong.block(), knownLong.block());
}

// The block is allocated but the table gets no node for it: the block is given back (the leak
// checker of the sanitizer build watches that) and the table stays as it was. New texts are
// interned until one needs a node, which happens at the latest when a leaf splits.
TEST_F(SharedStringWithoutMemory, InternWithoutANodeLeavesTheTableUnchanged) {
    bool raised = false;
    for (int i = 0; i < 100 && !raised; ++i) {
        std::u16string text = u"needs a node " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        u32 entries = sharedStringTable.size();
        raised = codeRaised(1, [&] { SharedString::intern(text.c_str()); }) == 0xE1020001u;
        if (raised) {
            EXPECT_EQ(sharedStringTable.size(), entries);
            SharedString now = SharedString::intern(text.c_str());  // the heap is back
            EXPECT_EQ(now.block()[0], SharedStringInterned | 2);
        }
    }
    EXPECT_TRUE(raised);
}
#endif
