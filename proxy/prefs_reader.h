// The preferences file "prefs.js" of a Netscape or Mozilla profile. The script is not interpreted:
// lines that begin exactly with user_pref(" are scanned for eight preference names, and their values
// are read with two small parsers. Nothing here raises or allocates; every scan stops at the end of
// the mapped file.
#pragma once

#include "quorin/core/types.h"
#include "quorin/proxy/netscape_profiles.h"

namespace quorin {

// Maps `path` (at most MaxNetscapeFileSize bytes) and, as `flags` ask (WantProxy,
// WantBookmarkFile), fills info->proxy (source byte 0x01) and replaces info->bookmarkFile, texts in
// the scratch. A preference set to the empty text in the file counts as absent (one that a full
// scratch cuts to the empty text still counts). network.proxy.type 0 gives NetscapeDirect; 2
// NetscapeAutoConfig with network.proxy.autoconfig_url as host (kind 0 without it); 4 and 5
// NetscapeSystemSettings; any other value, or none, the manual HTTP proxy or SOCKS server (kind 0
// when neither is set), and then info->proxyBypass = network.proxy.no_proxies_on. 1 when the
// file was read; 0 when it cannot be mapped (an empty file cannot), with `info` unchanged.
int readPrefsFile(const char* path, u32 flags, char** cursor, char* end, NetscapeInfo* info);

// The decimal number at `position` after leading blanks (bytes whose signed value is at most 32):
// digits up to the first non-digit or `end`, wrapping in 32 bits. `defaultValue` when `position`
// is null or at the end, or no digit comes first.
u32 prefNumber(const char* position, const char* end, u32 defaultValue);

// The string value at `position` after leading blanks: a double-quoted text in which a backslash
// makes the next byte literal. Copied into the scratch, zero-terminated and cut to the room left
// (the scan still runs to the closing quote); the cursor moves past the zero. Null, with the
// cursor where it was, when `position` is null or not before `end`, no quote opens the value, the
// file ends before the closing quote, or there is no room.
char* prefString(const char* position, const char* end, char** cursor, char* scratchEnd);

}  // namespace quorin
