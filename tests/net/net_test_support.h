// What the network tests share: IPv4 addresses as the library holds them, reading a source to its
// end, and catching the SyncError of an action.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quorin/core/streams.h"
#include "quorin/core/types.h"
#include "quorin/errors/sync_error.h"

namespace quorin {
namespace fixtures {

// a.b.c.d in network byte order, as inet_addr and the host entries give it.
inline u32 ipv4(u8 a, u8 b, u8 c, u8 d) {
    const u8 bytes[4] = {a, b, c, d};
    u32 address;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

// Reads `source` until it reports the end; at most `limit` bytes, so a runaway source ends too.
inline std::string readToEnd(ByteSource& source, size_t limit = 1 << 20) {
    std::string all;
    char buffer[1024];
    while (all.size() < limit) {
        u32 count = source.read(buffer, sizeof buffer);
        if (count == 0) break;
        all.append(buffer, count);
    }
    return all;
}

// The SyncError that `action` throws; a test failure when it throws none.
template <typename Action>
SyncError raised(Action action) {
    try {
        action();
    } catch (const SyncError& error) {
        return error;
    }
    ADD_FAILURE() << "no SyncError was raised";
    return SyncError{0, {}};
}

}  // namespace fixtures
}  // namespace quorin
