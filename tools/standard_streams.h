// Standard input and output as library streams, for the commands that read or write "-" (the
// platform layer gives no handles for them). A failure of the C library's stream is thrown as a
// StreamFailure with the reason in words; the commands show it as "quorin-tool NAME: text".
#pragma once

#include <string>

#include "quorin/core/streams.h"

namespace tool {

struct StreamFailure {
    std::string text;
};

class StdinSource : public quorin::ByteSource {
public:
    quorin::u32 read(void* buffer, quorin::u32 size) override;
    void close() override {}
};

class StdoutSink : public quorin::ByteSink {
public:
    void write(const void* data, quorin::u32 size) override;
    void flush() override;
    void close() override { flush(); }
};

}  // namespace tool
