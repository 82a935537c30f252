// Both timestamp parsers and the calendar date parser on the same text.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "quorin/errors/sync_error.h"
#include "quorin/time/calendar_date.h"
#include "quorin/time/timestamp.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        Timestamp iso;
        iso.parseIso8601(text.c_str());
        Timestamp rfc;
        rfc.parseRfc1123(text.c_str());
        CalendarDate date{};
        date.parse(text.c_str());
    } catch (const SyncError&) {
    }
    return 0;
}
