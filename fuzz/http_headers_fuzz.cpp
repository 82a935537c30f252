// HTTP header lines and blocks: the input's first byte picks the buffer size of the block reader,
// the rest is read as a block and again line by line through parseLine.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "quorin/core/buffered_byte_streams.h"
#include "quorin/core/memory_stream.h"
#include "quorin/errors/sync_error.h"
#include "quorin/http/http_headers.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    u32 bufferSize = 1 + data[0] * 17u;
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        MemoryStream stream;
        stream.write(input.data(), static_cast<u32>(input.size()));
        BufferedByteSource source(&stream, bufferSize, keepStream);
        HttpHeaders headers;
        headers.readBlock(source);
        HttpHeaders copy(headers);
        copy.valueOf(copy.idOf("Content-Type"));
    } catch (const SyncError&) {
    }
    try {
        HttpHeaders headers;
        size_t start = 0;
        while (start <= input.size()) {
            size_t end = input.find('\n', start);
            if (end == std::string::npos) end = input.size();
            std::string line = input.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            headers.parseLine(line.c_str());
            start = end + 1;
        }
        MemoryStream out;
        BufferedByteSink sink(&out, 64, keepStream);
        headers.writeBlock(sink);
        sink.flush();
    } catch (const SyncError&) {
    }
    return 0;
}
