// A reader of comma-separated records over UTF-16 text: it splits a BufferedTextSource into
// records (lines) and fields, with double-quoted fields that may hold commas and doubled quotes.
//
// The reader object belongs to the client, which lays it out as below and constructs it itself:
// a virtual destructor, then `nextToken` as the first virtual slot after it (readRecord reads its
// tokens through that slot, so a client may put its own tokenizer there), then `field` and
// `lookahead`. The library never constructs, copies or deletes a client's reader; it supplies the
// token and record operations and freeFields. Nothing here raises except when the library heap is
// exhausted (below); failures of the text source pass through unchanged.
//
// Input is taken one unit at a time with getChar. The grammar, bounded on any input:
//   - blanks between fields (CR, space, tab and the unit 0, which is also how `lookahead` says
//     "nothing read ahead") are skipped; LF ends a record; CR is dropped everywhere;
//   - "..." is a quoted field: commas and spaces inside are text, "" is one quote. An unterminated
//     quote ends at the LF or the end of the input, so a quoted field never spans lines;
//   - anything else is an unquoted field up to the next comma, LF or end, spaces kept;
//   - text after a closing quote starts a new field ("a"b, gives the two fields a and b);
//   - a field keeps at most MaxFieldUnits units; the rest of it is read and dropped (a surrogate
//     pair may be cut there). A unit 0 inside a field is kept, so its text appears cut at that unit.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

class BufferedTextSource;

// The values nextToken returns.
enum CsvToken : u32 {
    CsvEndOfInput = 0xFFFFFFFFu,  // also what `lookahead` holds once the input has ended
    CsvEndOfRecord = 10,          // a line feed
    CsvComma = 44,                // a comma that follows no field
    CsvQuotedField = 0x10000,     // the text is in `field`
    CsvUnquotedField = 0x10001,   // the text is in `field`
};

class CsvReader {
public:
    static constexpr u32 MaxFieldUnits = 4095;

    // No field, nothing read ahead: what a client's own reader must start with as well.
    CsvReader();
    // Frees `field` (the text of a field that was not handed out).
    virtual ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // Reads the next token from `in`, starting with `lookahead`, and leaves the unit that follows
    // it in `lookahead`. For a field token `field` holds its text: a NUL-terminated heap string
    // (memAlloc), reassigned in place (an empty quoted field gives "", never null). Once the input
    // has ended, every later call returns CsvEndOfInput without asking `in` again.
    // Raises MsgOutOfMemory (0xE1020001) when the field text cannot be stored; `field` then keeps
    // its previous text (still the reader's), and the units of the field are consumed.
    virtual u32 nextToken(BufferedTextSource& in);

    // Reads one record and stores up to `maxFields` entries in `fields`: each field's heap string,
    // which now belongs to the caller (`field` becomes null), or null for an empty field (a comma
    // after a comma, or at the start of the record; a trailing empty field is not stored). Fields
    // beyond `maxFields` are read and dropped. Returns the number of entries stored (0 also for an
    // empty or blank line), or CsvEndOfInput when no record is left. Entries after the stored ones
    // are left as they were. `fields` must hold `maxFields` entries; null or maxFields < 1 stores
    // nothing. A token value that is neither a field, a comma nor an end counts as a comma.
    // When reading raises part-way, the entries stored by this call are freed and set to null
    // before the exception passes on, so the caller owns nothing of a failed record.
    u32 readRecord(BufferedTextSource& in, int maxFields, char16_t** fields);

    char16_t* field;  // text of the last field read, or null; owned by the reader
    u32 lookahead;    // unit read ahead; 0 for none yet, CsvEndOfInput at the end of the input
};

// Frees the first `count` entries of `fields` (those that are not null) with memFree (LocalFree)
// and sets them to null, so freeing again does nothing. count < 1 or a null array does nothing.
void freeFields(int count, char16_t** fields);

}  // namespace quorin
