#include "quorin/proxy/netscape_profiles.h"

#include "quorin/core/crt.h"
#include "quorin/fs/file_layer.h"
#include "quorin/proxy/prefs_reader.h"
#include "quorin/proxy/registry_helpers.h"

namespace quorin {

namespace {

const char Separator = static_cast<char>(PathSeparator);

// GetWindowsDirectoryA's buffer; with a separator and "mozregistry.dat" the name fits MAX_PATH.
const u32 WindowsDirectorySize = 244;
const u32 PrefsPathSize = 260;
// The "CurrentUser" value when the caller does not want it reported.
const u32 LocalUserNameSize = 128;

const char MozRegistryFileName[] = "mozregistry.dat";
const char NsregFileName[] = "nsreg.dat";
const char PrefsFileName[] = "prefs.js";
const char BookmarkFileName[] = "BOOKMARK.HTM";

const char UsersKeyPath[] = "Software\\Netscape\\Netscape Navigator\\Users";
const char NavigatorKeyPath[] = "Software\\Netscape\\Netscape Navigator";

const char* const CurrentProfilePath[] = {"/", "Common", "Profiles", "CurrentProfile"};
const char* const LastUserPath[] = {"/", "Common", "Netscape", "ProfileManager", "LastNetscapeUser"};
const char* const ProfilesKeyPath[] = {"/", "Common", "Profiles"};
const char* const UsersListPath[] = {"/", "Users"};

template <typename T, u32 N>
constexpr u32 countOf(T (&)[N]) {
    return N;
}

// The text of the entry at `path`: *length = its bytes up to its first zero, at most its stored
// length. An empty text counts as missing, as an empty registry value does.
const char* registryText(const u8* start, const u8* end, u32 root, const char* const* path, u32 count,
                         u32* length) {
    u32 stored = 0;
    const char* value = lookupRegValue(start, end, root, path, count, &stored);
    if (!value) return nullptr;
    u32 n = 0;
    while (n < stored && value[n]) ++n;
    *length = n;
    return n > 0 ? value : nullptr;
}

// Copies `directoryLength` bytes of `directory` and `name` to the cursor, zero-terminated and cut
// to the room left; null without room.
char* scratchJoin(char** cursor, char* end, const char* directory, u32 directoryLength,
                  const char* name) {
    if (!cursor || !*cursor || *cursor >= end) return nullptr;
    char* copy = *cursor;
    u32 room = static_cast<u32>(end - copy) - 1;
    u32 n = 0;
    for (u32 i = 0; i < directoryLength && n < room; ++i) copy[n++] = directory[i];
    for (const char* p = name; *p && n < room; ++p) copy[n++] = *p;
    copy[n] = 0;
    *cursor = copy + n + 1;
    return copy;
}

// Reads "prefs.js" of a profile directory held in `path` (a buffer of PrefsPathSize bytes, zero-
// terminated) and, when the preferences named none, makes the bookmark file the directory's
// BOOKMARK.HTM. The result of readPrefsFile, 0 when the path does not fit.
int readProfileDirectory(char* path, u32 flags, char** cursor, char* end, NetscapeInfo* info) {
    char* directoryEnd = nullptr;
    if (!buildPrefsPath(path, path, path + PrefsPathSize, &directoryEnd)) return 0;
    int found = readPrefsFile(path, flags, cursor, end, info);
    if ((flags & WantBookmarkFile) && !info->bookmarkFile) {
        info->bookmarkFile = scratchJoin(cursor, end, path, static_cast<u32>(directoryEnd - path),
                                         BookmarkFileName);
    }
    return found;
}

// Maps `name` in the Windows directory (`directory`, which ends in a separator and has room for
// the name) and reads it as a registry file.
int readRegistryFileNamed(char* directory, u32 directoryLength, const char* name, u32 flags,
                          const char* user, char** cursor, char* end, NetscapeInfo* info) {
    memcpy(directory + directoryLength, name, strlen(name) + 1);
    MappedFile file;
    int result = 0;
    if (mapFile(directory, &file, MaxNetscapeFileSize) == MapFileMapped) {
        result = readRegistryFile(&file, flags, user, cursor, end, info);
        unmapFile(&file);
    }
    directory[directoryLength] = 0;
    return result;
}

// The subkey names of `key` at the cursor, each zero-terminated, then an empty name. Whole names
// only, while more than two bytes remain; one byte always stays for the end of the list.
char* enumerateSubkeys(HKEY key, char** cursor, char* end) {
    if (!cursor || !*cursor || *cursor >= end) return nullptr;
    char* list = *cursor;
    for (DWORD index = 0; end - *cursor > 2; ++index) {
        DWORD size = static_cast<DWORD>(end - *cursor - 1);
        if (RegEnumKeyExA(key, index, *cursor, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        *cursor += size + 1;
    }
    **cursor = 0;
    ++*cursor;
    return list;
}

}  // namespace

bool buildPrefsPath(const char* directory, char* buffer, char* bufferEnd, char** directoryEnd) {
    if (!directory || !buffer || bufferEnd <= buffer) return false;
    size_t room = static_cast<size_t>(bufferEnd - buffer);
    size_t length = strlen(directory);
    bool addSeparator = length == 0 || directory[length - 1] != Separator;
    if (length + (addSeparator ? 1 : 0) + sizeof PrefsFileName > room) return false;
    memmove(buffer, directory, length);
    if (addSeparator) buffer[length++] = Separator;
    memcpy(buffer + length, PrefsFileName, sizeof PrefsFileName);
    *directoryEnd = buffer + length;
    return true;
}

int readRegistryFile(MappedFile* file, u32 flags, const char* user, char** cursor, char* end,
                     NetscapeInfo* info) {
    const u8* start = file->start;
    const u8* fileEnd = file->end;
    u32 root = registryFileRoot(start, fileEnd);
    if (root == 0) return 0;
    int count = 0;

    // The current profile; without a user from the caller it is the one read.
    char localUser[LocalUserNameSize];
    if ((flags & WantCurrentUser) || !user) {
        u32 length = 0;
        const char* current = registryText(start, fileEnd, root, CurrentProfilePath,
                                           countOf(CurrentProfilePath), &length);
        if (!current) {
            current = registryText(start, fileEnd, root, LastUserPath, countOf(LastUserPath), &length);
        }
        if (current) {
            if (flags & WantCurrentUser) {
                info->currentUser = scratchCopy(cursor, end, current, length);
                if (info->currentUser) ++count;
            }
            // The user is the name as the file holds it, whole: the copy in the scratch may be cut.
            if (!user && length < sizeof localUser) {
                memcpy(localUser, current, length);
                localUser[length] = 0;
                user = localUser;
            }
        }
    }

    if (flags & WantProfileList) {
        char* list = cursor ? *cursor : nullptr;
        u32 names = listRegChildren(start, fileEnd, root, ProfilesKeyPath, countOf(ProfilesKeyPath),
                                    cursor, end);
        if (names == 0) {
            names = listRegChildren(start, fileEnd, root, UsersListPath, countOf(UsersListPath), cursor,
                                    end);
        }
        // The current profile and the list count as one thing found.
        if (names > 0) {
            info->profileList = list;
            count = 1;
        }
    }

    if ((flags & (WantBookmarkFile | WantProxy)) && user) {
        const char* const directoryPath[] = {"/", "Common", "Profiles", user, "directory"};
        const char* const locationPath[] = {"/", "Users", user, "ProfileLocation"};
        u32 length = 0;
        const char* directory =
            registryText(start, fileEnd, root, directoryPath, countOf(directoryPath), &length);
        if (!directory) {
            directory = registryText(start, fileEnd, root, locationPath, countOf(locationPath), &length);
        }
        // The directory is copied out before the registry file goes; a longer one cannot be reached.
        char path[PrefsPathSize];
        if (directory && length < sizeof path) {
            memcpy(path, directory, length);
            path[length] = 0;
            unmapFile(file);
            count += readProfileDirectory(path, flags, cursor, end, info);
        }
    }
    return count;
}

int readNetscape4Users(HKEY usersKey, u32 flags, const char* user, char** cursor, char* end,
                       NetscapeInfo* info) {
    if (flags & WantCurrentUser) info->currentUser = regReadString(usersKey, "CurrentUser", cursor, end);
    char localUser[LocalUserNameSize];
    if (!user) {
        if (flags & WantCurrentUser) {
            user = info->currentUser;
        } else {
            char* local = localUser;
            user = regReadString(usersKey, "CurrentUser", &local, localUser + sizeof localUser);
        }
    }

    if (flags & WantProfileList) info->profileList = enumerateSubkeys(usersKey, cursor, end);

    if (!(flags & (WantBookmarkFile | WantProxy)) || !user) return 1;
    HKEY userKey;
    if (RegOpenKeyExA(usersKey, user, 0, KEY_READ, &userKey) != ERROR_SUCCESS) return 1;
    char path[PrefsPathSize];
    char* pathCursor = path;
    if (regReadString(userKey, "DirRoot", &pathCursor, path + sizeof path)) {
        readProfileDirectory(path, flags, cursor, end, info);
    }
    RegCloseKey(userKey);
    return 1;
}

int readNetscape4Settings(HKEY navigatorKey, u32 flags, char** cursor, char* end, NetscapeInfo* info) {
    HKEY subkey;
    if ((flags & WantBookmarkFile) &&
        RegOpenKeyExA(navigatorKey, "Bookmark List", 0, KEY_READ, &subkey) == ERROR_SUCCESS) {
        info->bookmarkFile = regReadString(subkey, "File Location", cursor, end);
        RegCloseKey(subkey);
    }
    if ((flags & WantProxy) &&
        RegOpenKeyExA(navigatorKey, "Proxy Information", 0, KEY_READ, &subkey) == ERROR_SUCCESS) {
        ProxySetting& proxy = info->proxy;
        if (regReadNumber(subkey, "Proxy Type", 1) == 0) {
            proxy.kind = NetscapeDirect;
            proxy.host = nullptr;
        } else if ((proxy.host = regReadString(subkey, "HTTP_Proxy", cursor, end)) != nullptr) {
            proxy.port =
                static_cast<u16>(regReadNumber(subkey, "HTTP_ProxyPort", NetscapeDefaultHttpProxyPort));
            proxy.kind = NetscapeHttpProxy;
        } else {
            HKEY services;
            if (RegOpenKeyExA(navigatorKey, "Services", 0, KEY_READ, &services) == ERROR_SUCCESS) {
                proxy.host = regReadString(services, "SOCKS_Server", cursor, end);
                if (proxy.host) {
                    u32 port = regReadNumber(subkey, "SOCKS_ServerPort", NetscapeDefaultSocksPort);
                    proxy.port = static_cast<u16>(port);
                    proxy.kind = NetscapeSocks;
                }
                RegCloseKey(services);
            }
        }
        RegCloseKey(subkey);
    }
    return 1;
}

int findNetscapeSettings(u32 flags, const char* user, char** cursor, char* end, NetscapeInfo* info) {
    memset(info, 0, sizeof *info);

    // Without the Windows directory the two registry files are not looked for at all.
    char directory[WindowsDirectorySize + 1 + sizeof MozRegistryFileName];
    u32 length = GetWindowsDirectoryA(directory, WindowsDirectorySize);
    bool haveDirectory = length > 0 && length < WindowsDirectorySize;
    if (haveDirectory && directory[length - 1] != Separator) directory[length++] = Separator;

    int result = 0;
    if ((flags & FromMozRegistry) && haveDirectory) {
        result = readRegistryFileNamed(directory, length, MozRegistryFileName, flags, user, cursor, end,
                                       info);
        if (result) return result;
    }
    if ((flags & FromNsreg) && haveDirectory) {
        result = readRegistryFileNamed(directory, length, NsregFileName, flags, user, cursor, end, info);
        if (result) return result;
    }
    HKEY key;
    if ((flags & FromUsersKey) &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, UsersKeyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        result = readNetscape4Users(key, flags, user, cursor, end, info);
        RegCloseKey(key);
        if (result) return result;
    }
    if ((flags & FromNavigatorKey) && !user &&
        RegOpenKeyExA(HKEY_CURRENT_USER, NavigatorKeyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        result = readNetscape4Settings(key, flags, cursor, end, info);
        RegCloseKey(key);
    }
    return result;
}

}  // namespace quorin
