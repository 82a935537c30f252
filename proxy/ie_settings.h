// How Internet Explorer reaches the web, as a ProxySetting with source byte 0x02. An
// auto-configuration script wins; then the answer of WinINet (loaded by name for the one call and
// released again); only when WinINet cannot answer are "ProxyEnable" and "ProxyServer" read from
// HKEY_CURRENT_USER "Software\Microsoft\Windows\CurrentVersion\Internet Settings" directly.
//
// Nothing here raises or allocates: a missing WinINet, a failed query, a missing key or value each
// give nothing. Every text of the record is written into the caller's scratch area (cursor and
// end, see proxy/proxy_setting.h).
#pragma once

#include "quorin/core/types.h"
#include "quorin/core/system_types.h"
#include "quorin/proxy/proxy_setting.h"

namespace quorin {

// The buffer handed to InternetQueryOptionA, and the one "ProxyServer" is read into.
const u32 IeProxyBufferSize = 4064;

// The longest proxy text taken as a whole when the list has no "socks" or "http" entry.
const u32 IeWholeProxyTextLimit = 256;

// Clears `setting`, then fills it from Internet Explorer's settings:
//   0x0284, host the "AutoConfigURL" text: an auto-configuration script is set;
//   0x0201, no host: WinINet answers and reports no proxy list (or an empty one);
//   0x0204, no host: WinINet answers INTERNET_OPEN_TYPE_PRECONFIG (the POSIX provider, for a
//   proxy whose credentials only it can send): WinINet with the system's settings;
//   0x0203 / 0x0202: the proxy list from WinINet, or from the registry when "ProxyEnable" is
//   nonzero and WinINet did not answer (see parseProxyList).
// True when it filled the record; false, with the record cleared, when the settings give nothing.
bool readIeProxySettings(ProxySetting* setting, char** cursor, char* end);

// Fills `kind`, `port` and `host` from the `length` bytes of a proxy list: its "socks" entry gives
// 0x0203 with port 1080, else its "http" entry, else the whole text (at most 256 bytes), gives
// 0x0202 with port 80; a ':' in the host then ends it and the number after it is the port. The
// host is copied into the scratch area; with no room left there it is null.
void parseProxyList(const char* text, u32 length, ProxySetting* setting, char** cursor, char* end);

// Looks in the `length` bytes of a proxy list of entries scheme=value separated by ';' (spaces
// after a ';' skipped) for the entry whose scheme equals `name` exactly, case included. Copies its
// value into `destination` (`size` bytes, cut to leave room for the zero) with a terminating zero
// and returns the length copied; 0 when there is no such entry (or no room, or an empty value).
u32 findProxyEntry(const char* text, u32 length, const char* name, char* destination, u32 size);

// Reads the REG_SZ value `name` of the open `key` into `buffer` (`size` bytes). Returns the text's
// size including its zero (at least 2), or 0 for a missing value, another type, an empty text or
// one that does not fit. A value stored without its zero gets one, room permitting.
u32 regReadInto(HKEY key, const char* name, char* buffer, u32 size);

}  // namespace quorin
