/*
 * Adapts the C library's stdin and stdout to the library's stream interfaces, turning a failed
 * call into a thrown StreamFailure with errno's text.
 */
#include "tools/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tool {

quorin::u32 StdinSource::read(void* buffer, quorin::u32 size) {
    size_t got = std::fread(buffer, 1, size, stdin);
    // A count of 0 without the error flag is the end of input; bytes got before an error are still
    // returned.
    if (got == 0 && std::ferror(stdin)) {
        throw StreamFailure{std::string("cannot read standard input: ") + std::strerror(errno)};
    }
    return static_cast<quorin::u32>(got);
}

namespace {

[[noreturn]] void failOutput() {
    throw StreamFailure{std::string("cannot write standard output: ") + std::strerror(errno)};
}

}  // namespace

void StdoutSink::write(const void* data, quorin::u32 size) {
    if (std::fwrite(data, 1, size, stdout) != size) failOutput();
}

void StdoutSink::flush() {
    if (std::fflush(stdout) != 0) failOutput();
}

}  // namespace tool
