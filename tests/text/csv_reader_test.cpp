// The comma-separated record reader: records and fields over a table of inputs, the token stream,
// the bounds (long fields, maxFields), a client's own tokenizer, and who frees what.
#include "quorin/text/csv_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "quorin/core/buffered_text_streams.h"
#include "quorin/core/heap.h"
#include "core/scripted_streams.h"
#include "quorin/core/strings.h"
#include "quorin/errors/message_codes.h"
#include "quorin/errors/sync_error.h"

#if !defined(_WIN32)
#include "quorin/platform/posix/faults.h"
#endif

namespace quorin {
namespace {

using fixtures::ScriptedTextSource;
// Feeds scripted text through a buffered source into the reader and compares the records that come
// out, with a null entry kept apart from an empty text. The table cases go through readAll, which
// copies a record's fields and then frees them; the later tests call the tokenizer or readRecord
// directly to check lookahead, limits and ownership. Stored entries belong to the caller and are
// released with freeFields, while the reader keeps the text in its own field member. Substitute
// tokenizers, a throwing source and injected heap faults cover the paths that plain text cannot
// reach.
typedef std::optional<std::u16string> Field;  // nullopt: a null entry (an empty field)
typedef std::vector<Field> Record;

const Field Null = std::nullopt;

// Marks a slot that nobody wrote. It differs from nullptr because readRecord stores nullptr for an
// empty field, and it is no heap address, so it must not be dereferenced or freed.
char16_t* const Untouched = reinterpret_cast<char16_t*>(static_cast<uintptr_t>(0x5A5A5A5A));

// A null entry and an empty text stay distinct: {u"a", Null} gives "[<a> null ]", an empty text
// gives "<>", and a record without fields gives "[]".
std::string show(const std::vector<Record>& records) {
    std::string out;
    for (const Record& record : records) {
        out += "[";
        for (const Field& field : record) {
            out += field ? "<" + std::string(field->begin(), field->end()) + ">" : "null";
            out += " ";
        }
        out += "]";
    }
    return out;
}

// Reads records until the end of the input, freeing each with freeFields as a client does, and
// checks that the end stays the end.
std::vector<Record> readAll(CsvReader& reader, BufferedTextSource& in, int maxFields = 8) {
    std::vector<Record> records;
    // The bound keeps a reader that fails to report its end from hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
        // One slot more than maxFields, so that fields[count] exists even for a full record. The
        // array is made anew for each record because freeFields leaves nulls behind.
        std::vector<char16_t*> fields(maxFields + 1, Untouched);
        u32 count = reader.readRecord(in, maxFields, fields.data());
        if (count == CsvEndOfInput) {
            EXPECT_EQ(reader.readRecord(in, maxFields, fields.data()), CsvEndOfInput);
            break;
        }
        EXPECT_LE(count, static_cast<u32>(maxFields));
        EXPECT_EQ(fields[count], Untouched);  // nothing written past the stored entries
        Record record;
        for (u32 i = 0; i < count; ++i) {
            // The text is copied here, since freeFields below releases the original.
            record.push_back(fields[i] ? Field(fields[i]) : Null);
        }
        records.push_back(record);
        freeFields(static_cast<int>(count), fields.data());
    }
    return records;
}

std::vector<Record> readAll(const std::u16string& text, int maxFields = 8) {
    ScriptedTextSource source({text});
    BufferedTextSource in(source);
    CsvReader reader;
    return readAll(reader, in, maxFields);
}

struct RecordCase {
    const char* name;
    std::u16string input;
    std::vector<Record> records;
};

// Makes GoogleTest show the case by name instead of dumping the bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

// GoogleTest accepts only letters, digits and underscores here and needs unique names: "two
// fields" becomes "two_fields", so two names must differ in more than punctuation.
std::string caseName(const testing::TestParamInfo<RecordCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

class CsvRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(CsvRecords, SplitsIntoRecordsAndFields) {
    const RecordCase& c = GetParam();
    EXPECT_EQ(show(readAll(c.input)), show(c.records));
}

// A comma right after a field closes it, and a comma where a field could start stands for a null
// entry. So "a,,b" gives a, null, b, while "a," gives just a, because its one comma is used up
// closing a.
const RecordCase recordCases[] = {
    {"empty input", u"", {}},
    {"two fields", u"a,b\n", {{u"a", u"b"}}},
    {"empty middle field is null", u"a,,b\n", {{u"a", Null, u"b"}}},
    {"empty first field is null", u",b\n", {{Null, u"b"}}},
    {"trailing empty field is not stored", u"a,\n", {{u"a"}}},
    {"lone comma", u",\n", {{Null}}},
    {"quoted fields and a doubled quote", u"\"x\",\"y\"\"z\"\nnext\n", {{u"x", u"y\"z"}, {u"next"}}},
    {"quotes around quotes", u"\"say \"\"hi\"\"\"\n", {{u"say \"hi\""}}},
    {"comma inside quotes", u"\"a,b\",c\n", {{u"a,b", u"c"}}},
    {"empty quoted field is an empty text", u"\"\",x\n", {{u"", u"x"}}},
    {"blank line and empty line give no fields", u"   \t\n\nz\n", {{}, {}, {u"z"}}},
    {"CR LF endings", u"a,b\r\nc\r\n", {{u"a", u"b"}, {u"c"}}},
    {"CR inside fields is dropped", u"a\rb,\"c\rd\"\n", {{u"ab", u"cd"}}},
    {"last line without a line break", u"a\nlast,line", {{u"a"}, {u"last", u"line"}}},
    {"blanks around fields", u"  a b  ,\t\"q\" , z\n", {{u"a b  ", u"q", u"z"}}},
    {"quotes inside an unquoted field are text", u"a\"\"b,c\n", {{u"a\"\"b", u"c"}}},
    {"text after a closing quote starts a field", u"\"a\"b,c\n", {{u"a", u"b", u"c"}}},
    {"quoted fields without a comma between", u"\"a\" \"b\"\n", {{u"a", u"b"}}},
    {"unterminated quote ends at the line feed", u"\"open,field\nnext\n", {{u"open,field"}, {u"next"}}},
    {"unterminated quote ends at the end", u"x,\"open to the end", {{u"x", u"open to the end"}}},
    {"quote as the last unit", u"a,\"", {{u"a", u""}}},
    {"units beyond ASCII", u"\u00E4,\u20AC\U0001F600\n", {{u"\u00E4", u"\u20AC\U0001F600"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, CsvRecords, testing::ValuesIn(recordCases), caseName);

TEST(CsvReader, TokensCarryTheirTextAndTheEndSticks) {
    // The source is at its end for one read, then has more: the reader keeps to its end.
    ScriptedTextSource source({u"\"q\",u ,\n", u"", u"more\n"});
    BufferedTextSource in(source);
    CsvReader reader;
    EXPECT_EQ(reader.field, nullptr);
    EXPECT_EQ(reader.lookahead, 0u);

    EXPECT_EQ(reader.nextToken(in), CsvQuotedField);
    EXPECT_EQ(std::u16string(reader.field), u"q");
    // The comma that ended the search for more quoted text has been read already and waits here
    // for the next call.
    EXPECT_EQ(reader.lookahead, static_cast<u32>(u','));
    EXPECT_EQ(reader.nextToken(in), CsvComma);
    EXPECT_EQ(reader.nextToken(in), CsvUnquotedField);
    EXPECT_EQ(std::u16string(reader.field), u"u ");
    EXPECT_EQ(reader.nextToken(in), CsvComma);
    EXPECT_EQ(reader.nextToken(in), CsvEndOfRecord);
    // Zero again, as in a new reader: no unit is held over from the finished line.
    EXPECT_EQ(reader.lookahead, 0u);
    EXPECT_EQ(reader.nextToken(in), CsvEndOfInput);
    EXPECT_EQ(reader.lookahead, CsvEndOfInput);
    EXPECT_EQ(reader.nextToken(in), CsvEndOfInput);
    EXPECT_EQ(source.asked.size(), 3u);  // the later call did not ask the source again
}

TEST(CsvReader, LongFieldsKeepTheirFirstUnits) {
    // Has to be longer than MaxFieldUnits, or nothing would be cut.
    const std::u16string longText(5000, u'x');
    const std::u16string kept(CsvReader::MaxFieldUnits, u'x');
    for (const std::u16string& input : {longText + u",y\n", u"\"" + longText + u"\",y\n"}) {
        std::vector<Record> records = readAll(input);
        ASSERT_EQ(records.size(), 1u);
        // Two fields show that the surplus was consumed up to the comma; otherwise it would turn
        // up as a field of its own before y.
        ASSERT_EQ(records[0].size(), 2u);
        EXPECT_EQ(records[0][0], kept);
        EXPECT_EQ(records[0][1], u"y");
    }
    // An unterminated quote over a long input is cut, and the reader still ends.
    std::vector<Record> open = readAll(u"\"" + std::u16string(10000, u'z'));
    // The units after the cut must not start a second record.
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0][0], std::u16string(CsvReader::MaxFieldUnits, u'z'));
}

TEST(CsvReader, FieldsBeyondMaxFieldsAreReadAndDropped) {
    EXPECT_EQ(show(readAll(u"a,b,c\nd,e\n", 2)), show({{u"a", u"b"}, {u"d", u"e"}}));
    // With room for one entry, b is dropped from the first record, and the null of the lone comma
    // still counts as an entry.
    EXPECT_EQ(show(readAll(u"a,b\n,\n", 1)), show({{u"a"}, {Null}}));

    // The reader keeps (and at its destruction frees) the text of a field it did not hand out.
    ScriptedTextSource source({u"a,b,c\nd\n"});
    BufferedTextSource in(source);
    CsvReader reader;
    char16_t* fields[3] = {Untouched, Untouched, Untouched};
    EXPECT_EQ(reader.readRecord(in, 2, fields), 2u);
    EXPECT_EQ(fields[2], Untouched);
    ASSERT_NE(reader.field, nullptr);
    EXPECT_EQ(std::u16string(reader.field), u"c");
    freeFields(2, fields);

    // No room at all: the record is consumed, nothing is written.
    EXPECT_EQ(reader.readRecord(in, 0, fields), 0u);
    // Null from the freeFields call above, not from this read.
    EXPECT_EQ(fields[0], nullptr);
    // The call before consumed "d", so the end is reported even with a negative maxFields and no
    // array.
    EXPECT_EQ(reader.readRecord(in, -1, nullptr), CsvEndOfInput);
}

TEST(CsvReader, NullFieldArrayStoresNothing) {
    ScriptedTextSource source({u"a,b\nc\n"});
    BufferedTextSource in(source);
    CsvReader reader;
    // The line "a,b" is consumed although nothing is stored, which is why the next call returns c.
    EXPECT_EQ(reader.readRecord(in, 4, nullptr), 0u);
    char16_t* fields[1] = {};
    EXPECT_EQ(reader.readRecord(in, 1, fields), 1u);
    EXPECT_EQ(std::u16string(fields[0]), u"c");
    freeFields(1, fields);
}

// A client's tokenizer in the slot after the destructor: readRecord reads through it.
class ScriptedTokens : public CsvReader {
public:
    explicit ScriptedTokens(std::vector<std::pair<u32, std::u16string>> tokens) : tokens_(tokens) {}
    u32 nextToken(BufferedTextSource&) override {
        // next_ stays put at the end, so taken() counts scripted tokens and not the calls made
        // after them.
        if (next_ == tokens_.size()) return CsvEndOfInput;
        const std::pair<u32, std::u16string>& token = tokens_[next_++];
        if (token.first == CsvQuotedField || token.first == CsvUnquotedField) {
            // The reader owns field, so the text it still holds is released before the pointer is
            // replaced. The new text comes from memAlloc because it will later be released through
            // the library's heap functions; the extra unit holds the terminator.
            memFree(field);
            field = static_cast<char16_t*>(memAlloc((token.second.size() + 1) * sizeof(char16_t)));
            std::char_traits<char16_t>::copy(field, token.second.c_str(), token.second.size() + 1);
        }
        return token.first;
    }
    size_t taken() const { return next_; }

private:
    std::vector<std::pair<u32, std::u16string>> tokens_;
    size_t next_ = 0;
};

TEST(CsvReader, ReadRecordUsesTheOverridableTokenizer) {
    ScriptedTextSource source(std::vector<std::u16string>{});
    BufferedTextSource in(source);
    // 7 is no token of the library's: it is consumed like a comma instead of stalling the record.
    ScriptedTokens reader({{CsvUnquotedField, u"x"},
                           {7, u""},
                           {CsvQuotedField, u"y"},
                           {CsvComma, u""},
                           {CsvComma, u""},
                           {CsvEndOfRecord, u""},
                           {CsvEndOfRecord, u""}});
    // x is stored; 7 is not the comma that would close x, so it stands for an empty field and
    // gives null. Then y is stored, the first comma closes it and the second gives the last null.
    // The second end of record makes the empty record.
    EXPECT_EQ(show(readAll(reader, in)), show({{u"x", Null, u"y", Null}, {}}));
    EXPECT_EQ(reader.taken(), 7u);
}

// Delivers its text, then raises on the next read.
class FailingTextSource : public TextSource {
public:
    explicit FailingTextSource(std::u16string text) : text_(text) {}
    u32 read(char16_t* buffer, u32 count) override {
        if (text_.empty()) {
            SyncError error = {MsgUnexpectedEof, "Unexpected EOF"};
            throw error;
        }
        // A text longer than the buffer is handed out over several reads, and the error comes on
        // the read after its last unit.
        u32 n = std::min<u32>(count, static_cast<u32>(text_.size()));
        text_.copy(buffer, n);
        text_.erase(0, n);
        return n;
    }
    void close() override {}

private:
    std::u16string text_;
};

TEST(CsvReader, ARecordCutByAnInputErrorIsFreed) {
    // No line break follows c, so the reader must ask for more input to find where c ends, and the
    // error strikes with a and b already stored.
    FailingTextSource source(u"a,\"b\",c");
    BufferedTextSource in(source);
    CsvReader reader;
    char16_t* fields[4] = {Untouched, Untouched, Untouched, Untouched};
    try {
        reader.readRecord(in, 4, fields);
        ADD_FAILURE() << "the input error did not pass through";
    } catch (const SyncError& error) {
        EXPECT_EQ(error.code, MsgUnexpectedEof);
    }
    // a and b had been stored: they went back to the heap (a leak checker sees the rest).
    EXPECT_EQ(fields[0], nullptr);
    EXPECT_EQ(fields[1], nullptr);
    // c was still being read, so its slot was not written.
    EXPECT_EQ(fields[2], Untouched);
}

TEST(CsvReader, FreeFieldsFreesAndClearsTheEntries) {
    char16_t* fields[4] = {assignWide(nullptr, u"a"), nullptr, assignWide(nullptr, u"c"), Untouched};
    // A zero or negative count and a null array are accepted and change nothing, as the intact
    // first entry shows.
    freeFields(0, fields);
    freeFields(-3, fields);
    freeFields(2, nullptr);
    ASSERT_NE(fields[0], nullptr);
    EXPECT_EQ(std::u16string(fields[0]), u"a");
    freeFields(3, fields);
    EXPECT_EQ(fields[0], nullptr);
    EXPECT_EQ(fields[1], nullptr);
    EXPECT_EQ(fields[2], nullptr);
    // The entry beyond the count is left alone; freeing it would hand the heap an address it never
    // gave out.
    EXPECT_EQ(fields[3], Untouched);
    freeFields(3, fields);  // again: nothing left to free
}

#if !defined(_WIN32)
TEST(CsvReader, ExhaustedHeapRaisesAndKeepsThePreviousField) {
    ScriptedTextSource source({u"first,second,third\n"});
    BufferedTextSource in(source);
    in.refillSize = BufferedTextSource::BufferUnits;  // the whole line at once: no source read below
    CsvReader reader;
    EXPECT_EQ(reader.nextToken(in), CsvUnquotedField);
    // Armed after the first token, so that "first" is already stored when allocations begin to
    // fail.
    posix::injectFault(posix::FaultPoint::HeapAlloc, ERROR_NOT_ENOUGH_MEMORY, 0, posix::FaultForever);
    // A comma carries no text to store, so it is still read under the fault.
    EXPECT_EQ(reader.nextToken(in), CsvComma);
    try {
        reader.nextToken(in);
        ADD_FAILURE() << "no error for a field that could not be stored";
    } catch (const SyncError& error) {
        EXPECT_EQ(error.code, MsgOutOfMemory);
    }
    // Cleared before reading on, since storing "third" needs the heap again.
    posix::clearFaults();
    ASSERT_NE(reader.field, nullptr);
    // The failed allocation left the earlier text in place instead of a null or freed pointer.
    EXPECT_EQ(std::u16string(reader.field), u"first");
    EXPECT_EQ(reader.nextToken(in), CsvComma);  // the failed field was consumed
    EXPECT_EQ(reader.nextToken(in), CsvUnquotedField);
    EXPECT_EQ(std::u16string(reader.field), u"third");
}
#endif

}  // namespace
}  // namespace quorin
