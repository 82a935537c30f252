#include "quorin/text/csv_reader.h"

#include "quorin/core/buffered_text_streams.h"
#include "quorin/core/heap.h"
#include "quorin/core/strings.h"
#include "quorin/errors/raise_error.h"

namespace quorin {

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(CsvReader) == 12, "the client lays its reader out as vtable, field, lookahead");
#endif

namespace {

const u32 NothingReadAhead = 0;
const u32 Tab = 9;
const u32 LineFeed = 10;
const u32 CarriageReturn = 13;
const u32 Space = 32;
const u32 Quote = 34;
const u32 Comma = 44;

// getChar's -1 at the end of the input becomes CsvEndOfInput.
u32 nextUnit(BufferedTextSource& in) {
    return static_cast<u32>(in.getChar());
}

bool isBlank(u32 unit) {
    return unit == NothingReadAhead || unit == CarriageReturn || unit == Space || unit == Tab;
}

// The units of one field as they are read; those beyond the limit are dropped.
struct FieldText {
    char16_t units[CsvReader::MaxFieldUnits];
    u32 length = 0;

    void add(u32 unit) {
        if (length < CsvReader::MaxFieldUnits) units[length++] = static_cast<char16_t>(unit);
    }
};

void storeField(char16_t*& field, const FieldText& text) {
    char16_t* stored = assignWideN(field, text.units, text.length);
    if (!stored) raiseError(MsgOutOfMemory, InsertSystemError, 0);
    field = stored;
}

// The entries a readRecord call has stored: unless the record is complete, they go back to the
// heap (and the entries become null) when the call is left by an exception.
class StoredEntries {
public:
    explicit StoredEntries(char16_t** fields) : fields_(fields) {}
    ~StoredEntries() {
        if (!complete_) freeFields(static_cast<int>(count), fields_);
    }
    StoredEntries(const StoredEntries&) = delete;
    StoredEntries& operator=(const StoredEntries&) = delete;

    void add(char16_t* text) { fields_[count++] = text; }
    u32 finish() {
        complete_ = true;
        return count;
    }

    u32 count = 0;

private:
    char16_t** fields_;
    bool complete_ = false;
};

}  // namespace

CsvReader::CsvReader() : field(0), lookahead(NothingReadAhead) {}

CsvReader::~CsvReader() {
    memFree(field);
}

u32 CsvReader::nextToken(BufferedTextSource& in) {
    u32 unit = lookahead;
    while (isBlank(unit)) unit = nextUnit(in);

    if (unit == CsvEndOfInput) {
        lookahead = CsvEndOfInput;
        return CsvEndOfInput;
    }
    if (unit == LineFeed) {
        lookahead = NothingReadAhead;
        return CsvEndOfRecord;
    }
    if (unit == Comma) {
        lookahead = nextUnit(in);
        return CsvComma;
    }

    FieldText text;
    if (unit == Quote) {
        for (;;) {
            unit = nextUnit(in);
            if (unit == CsvEndOfInput || unit == LineFeed) break;
            if (unit == CarriageReturn) continue;
            if (unit == Quote) {
                unit = nextUnit(in);
                if (unit != Quote) break;  // the closing quote; `unit` is what follows it
            }
            text.add(unit);
        }
        lookahead = unit;
        storeField(field, text);
        return CsvQuotedField;
    }

    for (;;) {
        if (unit != CarriageReturn) text.add(unit);
        unit = nextUnit(in);
        if (unit == Comma || unit == LineFeed || unit == CsvEndOfInput) break;
    }
    lookahead = unit;
    storeField(field, text);
    return CsvUnquotedField;
}

u32 CsvReader::readRecord(BufferedTextSource& in, int maxFields, char16_t** fields) {
    u32 token = nextToken(in);
    if (token == CsvEndOfInput) return CsvEndOfInput;
    if (token == CsvEndOfRecord) return 0;

    const u32 room = fields && maxFields > 0 ? static_cast<u32>(maxFields) : 0;
    StoredEntries stored(fields);
    while (token != CsvEndOfInput && token != CsvEndOfRecord) {
        if (token == CsvQuotedField || token == CsvUnquotedField) {
            if (stored.count < room) {
                stored.add(field);
                field = 0;
            }
            token = nextToken(in);
            if (token == CsvComma) token = nextToken(in);
        } else {
            // A comma that follows no field is an empty field. Any other token a client's
            // tokenizer may return is consumed the same way, so the loop always moves on.
            if (stored.count < room) stored.add(0);
            token = nextToken(in);
        }
    }
    return stored.finish();
}

void freeFields(int count, char16_t** fields) {
    if (!fields) return;
    for (int i = 0; i < count; ++i) {
        if (fields[i]) {
            memFree(fields[i]);
            fields[i] = 0;
        }
    }
}

}  // namespace quorin
