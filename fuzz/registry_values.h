// For the fuzz targets of the proxy settings: the input becomes values of the POSIX registry and
// the answer of a stand-in WinINet, so the readers meet every type, size and text a value can have.
//
// The input is a run of records: a slot byte (which of the target's value slots), a type byte, a
// length byte, then that many data bytes (fewer at the input's end). The type byte's low three bits
// give REG_SZ, REG_DWORD, REG_BINARY, REG_EXPAND_SZ, REG_MULTI_SZ, REG_NONE, a dword written as
// "dword:", or the type byte itself as the type. Every value is written as hex(type) into a
// REGEDIT4 text (ANSI strings), so its bytes reach the reader as they are.
//
// A slot without a root is WinINet's answer to InternetQueryOptionA(INTERNET_OPTION_PROXY): its
// first data byte is the access type (bit 7 set: no text pointers), then the proxy list up to a
// zero, then the bypass list. Without such a record WinINet fails the query.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "quorin/platform/posix/posix.h"
#include "quorin/platform/win32.h"

namespace fuzzing {

using namespace quorin::win32;

struct RegistrySlot {
    HKEY root;         // HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, or null for WinINet's answer
    const char* key;   // the key's path under its root
    const char* name;  // the value's name ("" for the default value); null: the key alone
};

struct WinInetAnswer {
    bool answers = false;
    DWORD accessType = 0;
    bool nullTexts = false;
    std::string proxy, bypass;
};

inline WinInetAnswer& winInetAnswer() {
    static WinInetAnswer answer;
    return answer;
}

inline BOOL WINAPI fakeQueryOption(HINTERNET, DWORD option, LPVOID buffer, DWORD* size) {
    const WinInetAnswer& answer = winInetAnswer();
    if (!answer.answers || option != INTERNET_OPTION_PROXY || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // As WinINet lays it out: the record, then its texts, all in the caller's buffer.
    size_t needed = sizeof(INTERNET_PROXY_INFO) + answer.proxy.size() + 1 + answer.bypass.size() + 1;
    if (!buffer || *size < needed) {
        *size = static_cast<DWORD>(needed);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    char* texts = static_cast<char*>(buffer) + sizeof(INTERNET_PROXY_INFO);
    memcpy(texts, answer.proxy.c_str(), answer.proxy.size() + 1);
    char* bypass = texts + answer.proxy.size() + 1;
    memcpy(bypass, answer.bypass.c_str(), answer.bypass.size() + 1);
    INTERNET_PROXY_INFO info;
    info.dwAccessType = answer.accessType;
    info.lpszProxy = answer.nullTexts ? nullptr : texts;
    info.lpszProxyBypass = answer.nullTexts ? nullptr : bypass;
    memcpy(buffer, &info, sizeof info);
    *size = static_cast<DWORD>(needed);
    return TRUE;
}

inline FARPROC fakeWinInet(const char* procName) {
    if (strcmp(procName, "InternetQueryOptionA") == 0) {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&fakeQueryOption));
    }
    return nullptr;
}

// Registers the stand-in WinINet and points the Windows directory at an empty temporary one, so
// no Netscape registry file of the machine is read (once, from LLVMFuzzerInitialize).
inline void prepareProxySources() {
    quorin::posix::registerModuleProvider("WININET", &fakeWinInet);
    static char directory[] = "/tmp/quorin-fuzz-windir-XXXXXX";
    if (mkdtemp(directory)) setenv("QUORIN_WINDIR", directory, 1);
}

// Loads the values the input describes into HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE and sets
// WinINet's answer; returns where the records ended (the rest of the input is the target's).
inline size_t loadRegistry(const uint8_t* data, size_t size, const RegistrySlot* slots, size_t slotCount,
                           size_t maxRecords = 24) {
    static const char Hex[] = "0123456789abcdef";
    static const DWORD Types[] = {REG_SZ, REG_DWORD, REG_BINARY, REG_EXPAND_SZ, REG_MULTI_SZ, REG_NONE};
    std::string user = "REGEDIT4\r\n", machine = "REGEDIT4\r\n";
    WinInetAnswer& answer = winInetAnswer();
    answer = WinInetAnswer();
    size_t at = 0;
    for (size_t record = 0; record < maxRecords && at + 3 <= size; ++record) {
        const RegistrySlot& slot = slots[data[at] % slotCount];
        uint8_t typeByte = data[at + 1];
        size_t length = data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        const uint8_t* bytes = data + at;
        at += length;
        if (!slot.root) {
            answer.answers = true;
            answer.accessType = length ? (bytes[0] & 0x7F) : 0;
            answer.nullTexts = length && (bytes[0] & 0x80);
            std::string rest(reinterpret_cast<const char*>(bytes) + (length ? 1 : 0), length ? length - 1 : 0);
            size_t zero = rest.find('\0');
            answer.proxy = rest.substr(0, zero);
            answer.bypass = zero == std::string::npos ? "" : rest.substr(zero + 1);
            answer.bypass = answer.bypass.substr(0, answer.bypass.find('\0'));
            continue;
        }
        std::string& text = slot.root == HKEY_LOCAL_MACHINE ? machine : user;
        text += std::string("[") + (slot.root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\") +
                slot.key + "]\r\n";
        if (!slot.name) continue;
        text += *slot.name ? "\"" + std::string(slot.name) + "\"=" : std::string("@=");
        unsigned kind = typeByte & 7;
        if (kind == 6) {
            char number[16];
            uint32_t value = 0;
            for (size_t i = 0; i < length && i < 4; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
            snprintf(number, sizeof number, "dword:%08x", value);
            text += number;
        } else {
            DWORD type = kind < 6 ? Types[kind] : typeByte;
            char prefix[24];
            snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
            text += prefix;
            for (size_t i = 0; i < length; ++i) {
                if (i) text += ',';
                text += Hex[bytes[i] >> 4];
                text += Hex[bytes[i] & 15];
            }
        }
        text += "\r\n";
    }
    quorin::posix::setRegistryText(HKEY_CURRENT_USER, user.c_str());
    quorin::posix::setRegistryText(HKEY_LOCAL_MACHINE, machine.c_str());
    return at;
}

}  // namespace fuzzing
