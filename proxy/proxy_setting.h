// How the network is reached: the one small record that every reader of connection settings fills
// and that the connection factory reads to choose the transport, and the scratch area in which the
// record's texts live.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

// Transports (bits 0-6 of `kind`). Values 5 to 127 mean no transport, as ProxyNone.
enum ProxyTransport : u16 {
    ProxyNone = 0,     // no connection can be made
    ProxyDirect = 1,
    ProxyHttp = 2,     // through the HTTP proxy `host`:`port`
    ProxySocks = 3,    // through the SOCKS 4 server `host`:`port`
    ProxyWinInet = 4,  // through WinINet, with the system's own proxy configuration
};

// Bit 7 of `kind`: use WinINet whatever the transport says.
const u16 ProxyViaWinInet = 0x0080;

// Where a setting came from (bits 8-15 of `kind`); the factory ignores it.
enum ProxySource : u16 {
    ProxySourceBuiltIn = 0x00,
    ProxySourceNetscape = 0x01,
    ProxySourceInternetExplorer = 0x02,
    ProxySourceStored = 0x04,
};

// The record, laid out as the client sees it. `host` is a zero-terminated text in the scratch
// area of the operation that filled the record (valid only while that operation runs), or null;
// for `kind` 0x0284 it is the auto-configuration URL. `port` counts for ProxyHttp and ProxySocks.
struct ProxySetting {
    u16 kind;
    u16 port;
    char* host;
};

// The transport the factory acts on: bits 0-6, with 5 to 127 as ProxyNone.
inline ProxyTransport transportOf(const ProxySetting& setting) {
    u16 transport = setting.kind & 0x7F;
    return transport <= ProxyWinInet ? static_cast<ProxyTransport>(transport) : ProxyNone;
}

// Whether the record asks for WinINet whatever its transport (bit 7).
inline bool viaWinInet(const ProxySetting& setting) {
    return (setting.kind & ProxyViaWinInet) != 0;
}

inline u16 sourceOf(const ProxySetting& setting) {
    return static_cast<u16>(setting.kind >> 8);
}

// ---- Scratch area -----------------------------------------------------------------------------------
// Every text that ends up in a record (and in the Netscape result) is written into one area that
// the operation needing them provides, managed as a cursor and an end pointer: each reader writes at
// the cursor, always with a terminating zero, and moves the cursor past what it wrote. A reader that
// finds no room writes nothing and gives nothing.

// The size of the area that the configured connection provides.
const u32 ProxyScratchSize = 320;

// Copies at most `length` bytes of `text` (fewer when a zero comes first) to the cursor with a
// terminating zero, cut to the room left before `end`; moves the cursor past the zero and returns
// the copy. Null, with nothing written, when the cursor is not before `end`.
char* scratchCopy(char** cursor, char* end, const char* text, u32 length);

}  // namespace quorin
