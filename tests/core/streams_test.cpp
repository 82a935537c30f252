// The stream interfaces' common parts: readExact, the release functions and the filter bases.
#include "quorin/core/streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/scripted_streams.h"
#include "quorin/errors/sync_error.h"

namespace quorin {
namespace {

using fixtures::RecordingByteSink;
using fixtures::RecordingTextSink;
using fixtures::ScriptedByteSource;
using fixtures::ScriptedTextSource;

// ---- readExact ------------------------------------------------------------------------------------

enum ExactOutcome { Complete, AtEnd, Raises };

// One readExact call against a scripted source. Each string in pieces feeds a separate read, and
// an empty string makes a read return 0.
struct ExactCase {
    std::vector<std::string> pieces;
    u32 size;
    ExactOutcome outcome;
    std::string read;  // what lands in the buffer
};

// The outcome turns on how much arrived before the end. A size of 0 succeeds even on an exhausted
// source, an end before the first byte gives false, and an end after at least one byte raises.
// With "a", "bc" and size 4, the reads bring 1 and then 2 bytes, the end comes with 1 missing, and
// "abc" stays in the buffer.
const ExactCase kExactCases[] = {
    {{"abcd"}, 0, Complete, ""},
    {{}, 0, Complete, ""},
    {{}, 4, AtEnd, ""},
    {{"", "abcd"}, 4, AtEnd, ""},  // at its end for now: nothing read, no error
    {{"abcd"}, 4, Complete, "abcd"},
    {{"abcdef"}, 4, Complete, "abcd"},
    {{"ab", "cd"}, 4, Complete, "abcd"},
    {{"a", "b", "c", "d", "e"}, 4, Complete, "abcd"},
    {{"ab"}, 4, Raises, "ab"},
    {{"ab", "", "cd"}, 4, Raises, "ab"},  // a read of 0 part-way is the end
    {{"a", "bc"}, 4, Raises, "abc"},
};

TEST(ReadExact, ReadsAllOrReportsTheEnd) {
    for (const ExactCase& c : kExactCases) {
        SCOPED_TRACE(c.pieces.empty() ? "<empty>" : c.pieces[0]);
        ScriptedByteSource source(c.pieces);
        // Larger than the biggest size in the table, so the untouched tail shows any write beyond
        // the bytes that were read.
        std::string buffer(8, 'Z');
        switch (c.outcome) {
        case Complete:
            EXPECT_TRUE(source.readExact(&buffer[0], c.size));
            break;
        case AtEnd:
            EXPECT_FALSE(source.readExact(&buffer[0], c.size));
            break;
        case Raises:
            try {
                source.readExact(&buffer[0], c.size);
                // ADD_FAILURE records the failure without leaving the test, so the buffer checks
                // below still run.
                ADD_FAILURE() << "no SyncError";
            } catch (const SyncError& error) {
                EXPECT_EQ(error.code, 0xE1000001u);
                EXPECT_STREQ(error.message, "Unexpected EOF");
            }
            break;
        }
        EXPECT_EQ(buffer.substr(0, c.read.size()), c.read);
        // For the case that reads "ab", this expects six 'Z' units after it: a failed read must
        // not clear or fill the rest.
        EXPECT_EQ(buffer.substr(c.read.size()), std::string(8 - c.read.size(), 'Z'));
    }
}

TEST(ReadExact, AsksOnlyForTheMissingBytes) {
    ScriptedByteSource source({"ab", "c", "defgh"});
    char buffer[6];
    ASSERT_TRUE(source.readExact(buffer, 6));
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    // Each request is what is still missing: 6, then 6 - 2 = 4, then 4 - 1 = 3. The last piece
    // holds 5 bytes, but only "def" is taken.
    EXPECT_EQ(source.asked, (std::vector<u32>{6, 4, 3}));
}

// ---- Release functions and byte filters -----------------------------------------------------------

TEST(ReleaseFn, DestroyStreamDeletesAndKeepStreamKeeps) {
    struct Case {
        ReleaseFn release;
        bool destroyed;
    };
    // A null release function is a valid choice and acts like keepStream.
    const Case cases[] = {{destroyStream, true}, {keepStream, false}, {nullptr, false}};
    for (const Case& c : cases) {
        bool sourceGone = false;
        bool sinkGone = false;
        ScriptedByteSource* source = new ScriptedByteSource({}, &sourceGone);
        RecordingByteSink* sink = new RecordingByteSink(&sinkGone);
        // The filter is created and deleted at once, so whatever happens to the stream comes from
        // the filter's destructor.
        delete new ByteSourceFilter(source, c.release);
        delete new ByteSinkFilter(sink, c.release);
        EXPECT_EQ(sourceGone, c.destroyed);
        EXPECT_EQ(sinkGone, c.destroyed);
        // The streams are still alive only in this branch, so only here may the sink be read, and
        // the test has to delete both itself.
        if (!c.destroyed) {
            EXPECT_TRUE(sink->calls.empty());  // neither flushed nor closed
            delete source;
            delete sink;
        }
    }
    // There is nothing to compare here; the call just has to accept null and return.
    destroyStream(nullptr);
}

TEST(ByteFilters, ForwardToTheInnerStream) {
    ScriptedByteSource source({"xyz"});
    ByteSourceFilter sourceFilter(&source, keepStream);
    // Zero-filled and longer than the 2 bytes read, so the text is terminated when it is turned
    // into a string below.
    char buffer[4] = {};
    EXPECT_EQ(sourceFilter.read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer), "xy");
    sourceFilter.close();
    EXPECT_EQ(source.closes, 1);

    // A sink filter's close drains itself before it closes the inner stream.
    struct DrainingFilter : ByteSinkFilter {
        using ByteSinkFilter::ByteSinkFilter;
        void drain() override { inner->write("drained", 7); }
    };
    RecordingByteSink sink;
    // The sink lives on the stack, so the filter must borrow it; destroyStream would delete an
    // object that never came from new.
    DrainingFilter sinkFilter(&sink, keepStream);
    sinkFilter.write("ab", 2);
    sinkFilter.flush();
    sinkFilter.close();
    // No "write:drained" follows "flush": an explicit flush goes straight on to the inner stream,
    // and drain runs on close alone.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"write:ab", "flush", "write:drained", "close"}));

    RecordingByteSink plain;
    ByteSinkFilter plainFilter(&plain, keepStream);
    plainFilter.close();  // the base drain passes nothing on
    EXPECT_EQ(plain.calls, std::vector<std::string>{"close"});
}

// ---- Text filters ---------------------------------------------------------------------------------

struct ForwardingTextSource : TextSourceFilter {
    // inner is the stream to use and owned the one to delete; a null owned means the inner stream
    // is borrowed.
    ForwardingTextSource(TextSource* inner, TextSource* owned) : TextSourceFilter(inner, owned) {}
    u32 read(char16_t* buffer, u32 count) override { return inner->read(buffer, count); }
};

struct ForwardingTextSink : TextSinkFilter {
    ForwardingTextSink(TextSink* inner, TextSink* owned) : TextSinkFilter(inner, owned) {}
    void write(const char16_t* text, u32 count) override { inner->write(text, count); }
    // The "!" marks the point in the recorded calls at which drain ran.
    void drain() override { inner->write(u"!", 1); }
};

TEST(TextFilters, ForwardCloseAndFlush) {
    ScriptedTextSource source({u"ab"});
    ForwardingTextSource sourceFilter(&source, nullptr);
    sourceFilter.close();
    EXPECT_EQ(source.closes, 1);

    RecordingTextSink sink;
    ForwardingTextSink sinkFilter(&sink, nullptr);
    sinkFilter.flush();
    sinkFilter.close();
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"flush", "write:!", "close"}));
}

// The two text filters follow one ownership rule; each case runs on both.
template <typename Filter, typename Stream>
void checkInnerReplacement(Stream* (*make)(bool*)) {
    {  // The owning filter deletes its stream when destroyed; a borrowing one does not.
        bool gone = false;
        Stream* borrowed = make(&gone);
        delete new Filter(borrowed, nullptr);
        EXPECT_FALSE(gone);
        delete borrowed;
        Stream* owned = make(&gone);
        // Passing the same pointer twice makes the filter the owner, so the test must not delete
        // the stream afterwards.
        delete new Filter(owned, owned);
        EXPECT_TRUE(gone);
    }
    {  // adoptInner deletes the old owned stream before it takes the new one.
        bool oldGone = false, newGone = false;
        Stream* old = make(&oldGone);
        Stream* next = make(&newGone);
        Filter filter(old, old);
        // From here next belongs to the filter, which deletes it at the end of this block; a
        // delete here would free it twice.
        filter.adoptInner(next);
        EXPECT_TRUE(oldGone);
        EXPECT_EQ(filter.inner, next);
        EXPECT_EQ(filter.owned, next);
    }
    {  // setInner deletes the owned stream and borrows the new one.
        bool oldGone = false, newGone = false;
        Stream* old = make(&oldGone);
        Stream* next = make(&newGone);
        {
            // The inner scope destroys the filter before newGone is checked, which proves that its
            // destructor leaves a borrowed stream alone.
            Filter filter(old, old);
            filter.setInner(next);
            EXPECT_TRUE(oldGone);
            EXPECT_EQ(filter.inner, next);
            EXPECT_EQ(filter.owned, nullptr);
        }
        EXPECT_FALSE(newGone);
        delete next;
    }
    {  // Replacing a stream by itself never deletes it.
        bool gone = false;
        Stream* stream = make(&gone);
        {
            Filter filter(stream, stream);
            filter.adoptInner(stream);
            EXPECT_FALSE(gone);
            EXPECT_EQ(filter.owned, stream);
            // Here setInner gives up ownership without deleting: inner stays the same and owned
            // becomes null. The stream therefore outlives the filter, and the test deletes it
            // below.
            filter.setInner(stream);
            EXPECT_FALSE(gone);
            EXPECT_EQ(filter.owned, nullptr);
        }
        EXPECT_FALSE(gone);
        delete stream;
    }
}

TEST(TextFilters, SetInnerAndAdoptInner) {
    // The lambdas spell out the base class as return type because a function pointer returning
    // Stream* accepts no lambda that returns a derived pointer.
    checkInnerReplacement<ForwardingTextSource, TextSource>(
        [](bool* gone) -> TextSource* { return new ScriptedTextSource({}, gone); });
    checkInnerReplacement<ForwardingTextSink, TextSink>(
        [](bool* gone) -> TextSink* { return new RecordingTextSink(gone); });
}

}  // namespace
}  // namespace quorin
