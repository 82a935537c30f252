#include "quorin/proxy/ie_settings.h"

#include "quorin/core/crt.h"
#include "quorin/platform/win32.h"
#include "quorin/proxy/registry_helpers.h"

namespace quorin {

namespace {

const u16 IeNoProxy = 0x0201;
const u16 IeHttpProxy = 0x0202;
const u16 IeSocksProxy = 0x0203;
const u16 IeAutoConfig = 0x0284;
const u16 IeWinInet = 0x0204;

const u16 DefaultHttpPort = 80;
const u16 DefaultSocksPort = 1080;

// The length of the text at `text`, never looking at or past `limit`.
u32 boundedLength(const char* text, const char* limit) {
    const char* p = text;
    while (p < limit && *p) ++p;
    return static_cast<u32>(p - text);
}

const char* findByte(const char* from, const char* end, char wanted) {
    for (const char* p = from; p < end; ++p) {
        if (*p == wanted) return p;
    }
    return nullptr;
}

u32 roomBefore(const char* cursor, const char* end) {
    return cursor < end ? static_cast<u32>(end - cursor) : 0;
}

// Takes the proxy list of an INTERNET_OPTION_PROXY answer. Its text lies in `buffer` after the
// structure, so its length is never looked for beyond the buffer.
void takeWinInetAnswer(const void* buffer, u32 size, ProxySetting* setting, char** cursor, char* end) {
    const INTERNET_PROXY_INFO* info = static_cast<const INTERNET_PROXY_INFO*>(buffer);
    // WinINet's own route (the POSIX provider's answer for a proxy that needs credentials that a
    // record cannot carry): the requests go through WinINet with the system's settings.
    if (info->dwAccessType == INTERNET_OPEN_TYPE_PRECONFIG) {
        setting->kind = IeWinInet;
        return;
    }
    const char* list = info->lpszProxy;
    const char* bufferStart = static_cast<const char*>(buffer);
    const char* bufferEnd = bufferStart + size;
    u32 length = 0;
    if (list) {
        length = list >= bufferStart && list < bufferEnd ? boundedLength(list, bufferEnd)
                                                         : static_cast<u32>(strlen(list));
    }
    // An empty list names no proxy: taking it as a host would give a proxy without a name.
    if (length == 0) {
        setting->kind = IeNoProxy;
        return;
    }
    parseProxyList(list, length, setting, cursor, end);
}

}  // namespace

u32 findProxyEntry(const char* text, u32 length, const char* name, char* destination, u32 size) {
    const char* textEnd = text + length;
    const u32 nameLength = static_cast<u32>(strlen(name));
    const char* position = text;
    for (;;) {
        const char* equals = findByte(position, textEnd, '=');
        if (!equals) return 0;
        const char* value = equals + 1;
        const char* separator = findByte(value, textEnd, ';');
        const char* valueEnd = separator ? separator : textEnd;
        if (static_cast<u32>(equals - position) == nameLength && memcmp(position, name, nameLength) == 0) {
            if (size == 0) return 0;
            u32 copied = static_cast<u32>(valueEnd - value);
            if (copied > size - 1) copied = size - 1;
            memcpy(destination, value, copied);
            destination[copied] = 0;
            return copied;
        }
        if (!separator) return 0;
        position = separator + 1;
        while (position < textEnd && *position == ' ') ++position;
    }
}

void parseProxyList(const char* text, u32 length, ProxySetting* setting, char** cursor, char* end) {
    char* host = *cursor;
    u32 room = roomBefore(host, end);
    u32 copied = findProxyEntry(text, length, "socks", host, room);
    if (copied) {
        setting->kind = IeSocksProxy;
        setting->port = DefaultSocksPort;
        *cursor = host + copied + 1;
    } else {
        setting->kind = IeHttpProxy;
        setting->port = DefaultHttpPort;
        copied = findProxyEntry(text, length, "http", host, room);
        if (copied) {
            *cursor = host + copied + 1;
        } else {
            u32 whole = length < IeWholeProxyTextLimit ? length : IeWholeProxyTextLimit;
            host = scratchCopy(cursor, end, text, whole);
        }
    }
    setting->host = host;
    splitHostPort(setting);
}

u32 regReadInto(HKEY key, const char* name, char* buffer, u32 size) {
    if (!buffer || size < 2) return 0;
    DWORD type = REG_NONE;
    DWORD read = size;
    LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &read);
    if (result != ERROR_SUCCESS || type != REG_SZ || read < 2 || read > size) {
        return 0;
    }
    if (buffer[read - 1] != 0) {  // stored without its zero
        if (read == size) return 0;
        buffer[read++] = 0;
    }
    return read;
}

bool readIeProxySettings(ProxySetting* setting, char** cursor, char* end) {
    HMODULE winInet = LoadLibraryA("WININET");
    // Through a data pointer: GetProcAddress hands every entry point out under one function type.
    InternetQueryOptionAProc queryOption =
        winInet ? reinterpret_cast<InternetQueryOptionAProc>(
                      reinterpret_cast<void*>(GetProcAddress(winInet, "InternetQueryOptionA")))
                : nullptr;
    setting->kind = 0;
    setting->port = 0;
    setting->host = nullptr;
    bool filled = false;

    HKEY key = nullptr;
    bool keyOpen =
        RegOpenKeyExA(HKEY_CURRENT_USER, InternetSettingsKeyPath, 0, KEY_READ, &key) == ERROR_SUCCESS;
    char* autoConfigUrl = keyOpen ? regReadString(key, "AutoConfigURL", cursor, end) : nullptr;
    if (autoConfigUrl) {
        setting->kind = IeAutoConfig;
        setting->host = autoConfigUrl;
        filled = true;
    } else {
        // INTERNET_PROXY_INFO holds pointers: the buffer keeps their alignment.
        alignas(void*) char answer[IeProxyBufferSize];
        DWORD answerSize = IeProxyBufferSize;
        if (queryOption && queryOption(nullptr, INTERNET_OPTION_PROXY, answer, &answerSize)) {
            takeWinInetAnswer(answer, IeProxyBufferSize, setting, cursor, end);
            filled = true;
        }
        if (keyOpen && !filled && regReadNumber(key, "ProxyEnable", 0) != 0) {
            char* proxyServer = answer;  // WinINet's answer, if any, is no longer needed
            u32 size = regReadInto(key, "ProxyServer", proxyServer, IeProxyBufferSize);
            if (size) {
                u32 length = boundedLength(proxyServer, proxyServer + size);
                parseProxyList(proxyServer, length, setting, cursor, end);
                filled = true;
            }
        }
    }
    if (keyOpen) RegCloseKey(key);
    if (winInet) FreeLibrary(winInet);
    return filled;
}

}  // namespace quorin
