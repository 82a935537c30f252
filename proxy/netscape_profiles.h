// How the user's Netscape or Mozilla browser is set up: the current profile, the profile names,
// the bookmark file and the proxy. Four sources are tried in a fixed order and the first that
// yields anything wins: "mozregistry.dat" and "nsreg.dat" in the Windows directory, the per-machine
// key of Netscape 4 users and the per-user Netscape 4 key; within a profile its "prefs.js" gives
// the proxy and the bookmark location. The library only reads these files and keys.
//
// Nothing here raises or allocates: a missing or damaged source gives nothing. Every text of the
// result is written into the caller's scratch area (cursor and end, see proxy/proxy_setting.h);
// a text that does not fit is cut, a registry value that does not fit is not read.
#pragma once

#include "quorin/core/types.h"
#include "quorin/core/system_types.h"
#include "quorin/proxy/proxy_setting.h"
#include "quorin/proxy/netscape_registry_file.h"

namespace quorin {

// Which sources are read and what is wanted (the "NetscapeFlags" setting).
enum NetscapeFlag : u32 {
    FromNavigatorKey = 0x01,  // HKCU "Software\Netscape\Netscape Navigator", only without a user
    FromUsersKey = 0x02,      // HKLM "Software\Netscape\Netscape Navigator\Users"
    FromNsreg = 0x04,         // the registry file "nsreg.dat"
    FromMozRegistry = 0x08,   // the registry file "mozregistry.dat"
    WantProfileList = 0x10,
    WantCurrentUser = 0x20,
    WantBookmarkFile = 0x40,
    WantProxy = 0x80,
};

// The sources when nothing else is stored: all four, nothing wanted.
const u32 DefaultNetscapeFlags = 0x0F;

// The `kind` values that Netscape's settings give (source byte 0x01).
const u16 NetscapeDirect = 0x0101;
const u16 NetscapeHttpProxy = 0x0102;
const u16 NetscapeSocks = 0x0103;
// prefs.js's network.proxy.type 2: the auto-configuration script named by
// network.proxy.autoconfig_url (the record's host), run by WinINet as Internet Explorer's is.
const u16 NetscapeAutoConfig = 0x0184;
// prefs.js's network.proxy.type 4 and 5: the system's settings, through WinINet.
const u16 NetscapeSystemSettings = 0x0104;
const u16 NetscapeDefaultHttpProxyPort = 8080;
const u16 NetscapeDefaultSocksPort = 1080;

// The result; each field is filled only when its flag asks for it. Texts point into the scratch.
struct NetscapeInfo {
    char* currentUser;   // the current profile's name
    char* bookmarkFile;  // the bookmark file's full path
    char* profileList;   // zero-terminated names, ended by an empty name
    ProxySetting proxy;  // source byte 0x01
    // prefs.js's network.proxy.no_proxies_on for a manual proxy (Firefox's bypass list), or null.
    char* proxyBypass;
};

// The largest registry or preferences file that is read; a larger one is ignored.
const u32 MaxNetscapeFileSize = 2000000;

// Clears `info` and asks the sources that `flags` selects, in the order mozregistry.dat, nsreg.dat,
// the Users key, the Navigator key (the last only when `user` is null). `user` names the profile
// to read; null means the current one. Nonzero when a source yielded something.
int findNetscapeSettings(u32 flags, const char* user, char** cursor, char* end, NetscapeInfo* info);

// Reads a mapped registry file: the current profile, the profile names, and through the profile's
// "prefs.js" the proxy and the bookmark file. Unmaps `file` before reading "prefs.js" (nothing of
// it is used afterwards). Returns the count of things found, 0 to 2: 1 for the current profile or
// the profile list (or both), and 1 more when the profile's "prefs.js" was read; 0 for a file that
// is no registry file. Without a user from the caller the file's current profile is the user, its
// whole name even when the copy reported in `currentUser` had to be cut (a name of 128 bytes or
// more is no user).
int readRegistryFile(MappedFile* file, u32 flags, const char* user, char** cursor, char* end,
                     NetscapeInfo* info);

// Reads the open Netscape 4 "Users" key: "CurrentUser", the user subkeys, and the user's
// "DirRoot" with its "prefs.js". Always 1: the key's presence ends the search.
int readNetscape4Users(HKEY usersKey, u32 flags, const char* user, char** cursor, char* end,
                       NetscapeInfo* info);

// Reads the open Netscape 4 "Netscape Navigator" key: "Bookmark List" and "Proxy Information"
// (with "Services" for the SOCKS server). Always 1.
int readNetscape4Settings(HKEY navigatorKey, u32 flags, char** cursor, char* end, NetscapeInfo* info);

// Writes `directory`, a separator unless it ends in one, and "prefs.js" into [buffer, bufferEnd)
// with a terminating zero; *directoryEnd = where "prefs.js" starts. `directory` may be `buffer`
// itself. False, with the buffer untouched, when the path does not fit.
bool buildPrefsPath(const char* directory, char* buffer, char* bufferEnd, char** directoryEnd);

}  // namespace quorin
