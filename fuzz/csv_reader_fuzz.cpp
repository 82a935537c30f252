// The CSV reader over decoded text: the first byte picks the encoding and the field limit of each
// record, the rest is the file's bytes.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "quorin/core/buffered_text_streams.h"
#include "quorin/core/memory_stream.h"
#include "quorin/errors/sync_error.h"
#include "quorin/text/csv_reader.h"
#include "quorin/text/decoding_text_source.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const EncodingId ids[] = {EncodingUtf8, EncodingUtf16Le, EncodingUtf16Be, EncodingLatin1};
    EncodingId id = ids[data[0] & 3];
    int maxFields = (data[0] >> 2) & 15;  // 0 too: a record then stores nothing
    MemoryStream bytes;
    bytes.write(data + 1, static_cast<u32>(size - 1));
    DecodingTextSource decoded(&bytes, id, keepStream);
    BufferedTextSource in(decoded);
    CsvReader reader;
    std::vector<char16_t*> fields(maxFields > 0 ? maxFields : 1, nullptr);
    try {
        for (;;) {
            u32 count = reader.readRecord(in, maxFields, fields.data());
            if (count == CsvEndOfInput) break;
            freeFields(static_cast<int>(count), fields.data());
        }
    } catch (const SyncError&) {
        // An invalid sequence in the bytes; the record read so far was freed by readRecord.
    }
    return 0;
}
