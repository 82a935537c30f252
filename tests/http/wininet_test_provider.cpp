// The WinINet stand-in of wininet_test_provider.h. The test program is made of the *_test.cpp
// files only, so tests/http/wininet_binding_test.cpp compiles this file into it.
#include "tests/http/wininet_test_provider.h"

#if !defined(_WIN32)

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "quorin/http/wininet_binding.h"
#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace testing {

namespace {

// What a handle was opened as; isHandle compares it, so a connection handle cannot pass for a
// request handle.
enum class HandleKind { Internet, Connection, Request };

// Everything that belongs to one WinInetTestProvider. The entry points are plain functions without
// an object argument, so they reach it through the `state` pointer.
struct ProviderState {
    WinInetScript script;
    WinInetRecord record;
    // Open handles by value. Closing erases the entry, which makes a closed handle unknown from
    // then on.
    std::map<uintptr_t, HandleKind> handles;
    // newHandle adds 4 before use, so the first handle is 0x1004. Values only grow, so a closed
    // handle does not match a newer one of the same provider.
    uintptr_t lastHandle = 0x1000;
    std::map<std::string, unsigned> callsSeen;  // per failure key
};

// Null while no provider exists. Apart from `lookup`, the functions below use it without a check.
ProviderState* state = nullptr;

const DWORD ErrorInternetInvalidOption = 12009;
const DWORD ErrorHttpHeaderNotFound = 12150;

std::string textOf(const char* text) {
    // A std::string cannot be made from a null pointer, and the marker keeps null apart from an
    // empty text in the record.
    return text ? text : "(null)";
}

// Whether this call of `key` is one the script makes fail; sets the last error when it is.
bool failing(const std::string& key) {
    auto failure = state->script.failures.find(key);
    if (failure == state->script.failures.end()) return false;
    // With after = 1 the first call sees 0, passes and raises the count to 1; the second sees 1
    // and fails. The default after = 0 fails from the first call on.
    if (state->callsSeen[key]++ < failure->second.after) return false;
    SetLastError(failure->second.error);
    return true;
}

// Callers come here only after their failure checks, so openHandles counts just the handles the
// code under test really received.
HINTERNET newHandle(HandleKind kind) {
    state->lastHandle += 4;
    state->handles[state->lastHandle] = kind;
    ++state->record.openHandles;
    return reinterpret_cast<HINTERNET>(state->lastHandle);
}

bool isHandle(HINTERNET handle, HandleKind kind) {
    auto found = state->handles.find(reinterpret_cast<uintptr_t>(handle));
    if (found != state->handles.end() && found->second == kind) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

HINTERNET WINAPI internetOpen(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR bypass, DWORD flags) {
    // The arguments are recorded before the outcome is decided, so a call scripted to fail still
    // shows what it was given. The connect, open and send functions below keep to the same order.
    WinInetRecord& record = state->record;
    record.calls.push_back("InternetOpenA");
    record.agent = textOf(agent);
    record.accessType = accessType;
    record.proxy = textOf(proxy);
    record.bypass = textOf(bypass);
    record.openFlags = flags;
    if (failing("InternetOpenA")) return nullptr;
    return newHandle(HandleKind::Internet);
}

HINTERNET WINAPI internetConnect(HINTERNET internet, LPCSTR serverName, INTERNET_PORT serverPort,
                                 LPCSTR userName, LPCSTR password, DWORD service, DWORD, DWORD_PTR) {
    WinInetRecord& record = state->record;
    record.calls.push_back("InternetConnectA");
    record.host = textOf(serverName);
    record.port = serverPort;
    record.userName = textOf(userName);
    record.password = textOf(password);
    record.service = service;
    // The handle is checked before the script is asked, so a call with a bad handle does not use
    // up one of the passes that `after` grants.
    if (!isHandle(internet, HandleKind::Internet) || failing("InternetConnectA")) return nullptr;
    return newHandle(HandleKind::Connection);
}

HINTERNET WINAPI httpOpenRequest(HINTERNET connection, LPCSTR verb, LPCSTR objectName, LPCSTR version,
                                 LPCSTR referrer, LPCSTR* acceptTypes, DWORD flags, DWORD_PTR) {
    WinInetRecord& record = state->record;
    record.calls.push_back("HttpOpenRequestA");
    record.method = textOf(verb);
    record.path = textOf(objectName);
    record.version = textOf(version);
    record.referrer = textOf(referrer);
    record.acceptTypesNull = acceptTypes == nullptr;
    record.requestFlags = flags;
    if (!isHandle(connection, HandleKind::Connection) || failing("HttpOpenRequestA")) return nullptr;
    return newHandle(HandleKind::Request);
}

BOOL WINAPI httpSendRequest(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                            DWORD optionalLength) {
    WinInetRecord& record = state->record;
    record.calls.push_back("HttpSendRequestA");
    if (headers) {
        // A length of 0xFFFFFFFF, which is -1 as a DWORD, means that the text runs to its final
        // zero, as WinINet defines it.
        record.headerText.assign(headers, headersLength == 0xFFFFFFFF ? strlen(headers) : headersLength);
    }
    // A body given with the call lands in the same text as the data of InternetWriteFile, so a
    // test can compare `written` whichever way was taken.
    if (optional) record.written.append(static_cast<const char*>(optional), optionalLength);
    return isHandle(request, HandleKind::Request) && !failing("HttpSendRequestA");
}

BOOL WINAPI httpSendRequestEx(HINTERNET request, INTERNET_BUFFERSA* buffersIn, INTERNET_BUFFERSA*,
                              DWORD, DWORD_PTR) {
    WinInetRecord& record = state->record;
    record.calls.push_back("HttpSendRequestExA");
    // Tells a call without buffers from one whose buffers are all zero.
    record.buffersInNull = buffersIn == nullptr;
    if (buffersIn) {
        record.buffersIn = *buffersIn;
        if (buffersIn->lpcszHeader) record.headerText.assign(buffersIn->lpcszHeader, buffersIn->dwHeadersLength);
        // The header text belongs to the caller and may be gone after the call. It was copied
        // above, and the pointer is cleared so that the record does not keep a dangling one.
        record.buffersIn.lpcszHeader = nullptr;
    }
    return isHandle(request, HandleKind::Request) && !failing("HttpSendRequestExA");
}

BOOL WINAPI internetWriteFile(HINTERNET file, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
    state->record.calls.push_back("InternetWriteFile");
    if (!isHandle(file, HandleKind::Request) || failing("InternetWriteFile")) return FALSE;
    // A short write still returns TRUE, and only the count tells the caller to go on: with a limit
    // of 3, ten bytes take four calls of 3, 3, 3 and 1.
    size_t taken = std::min<size_t>(bytesToWrite, state->script.writeLimit);
    state->record.written.append(static_cast<const char*>(buffer), taken);
    if (bytesWritten) *bytesWritten = static_cast<DWORD>(taken);
    return TRUE;
}

BOOL WINAPI httpEndRequest(HINTERNET request, INTERNET_BUFFERSA*, DWORD, DWORD_PTR) {
    state->record.calls.push_back("HttpEndRequestA");
    return isHandle(request, HandleKind::Request) && !failing("HttpEndRequestA");
}

// Copies `bytes` into the caller's buffer as WinINet does: ERROR_INSUFFICIENT_BUFFER with the size
// needed when it does not fit, else the length given back without the final zero.
BOOL answerQuery(const std::string& bytes, LPVOID buffer, DWORD* bufferLength) {
    // `bytes` must contain its final zero, so it is not empty. "OK" comes as 3 bytes, needs a
    // buffer of 3 and reports a length of 2. The caller has already ruled out a null
    // `bufferLength`.
    if (!buffer || *bufferLength < bytes.size()) {
        *bufferLength = static_cast<DWORD>(bytes.size());
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(buffer, bytes.data(), bytes.size());
    *bufferLength = static_cast<DWORD>(bytes.size() - 1);
    return TRUE;
}

BOOL WINAPI httpQueryInfo(HINTERNET request, DWORD infoLevel, LPVOID buffer, DWORD* bufferLength,
                          DWORD*) {
    state->record.calls.push_back("HttpQueryInfoA");
    state->record.queries.push_back(infoLevel);
    // The plain name fails every query, the longer key just one level: "HttpQueryInfoA:20" is the
    // status text, and the numeric status is 19 plus the flag 0x20000000, so
    // "HttpQueryInfoA:536870931". When the plain key fails a call, the longer key does not count
    // it.
    if (!isHandle(request, HandleKind::Request) || failing("HttpQueryInfoA") ||
        failing("HttpQueryInfoA:" + std::to_string(infoLevel))) {
        return FALSE;
    }
    if (!bufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // With the number flag the status is a 4-byte DWORD and not text, so the length stays 4 with
    // no zero to leave out. Without the flag the query falls through to the error at the end.
    if (infoLevel == (HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER)) {
        if (!buffer || *bufferLength < 4) {
            *bufferLength = 4;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        memcpy(buffer, &state->script.status, 4);
        *bufferLength = 4;
        return TRUE;
    }
    if (infoLevel == HTTP_QUERY_STATUS_TEXT) {
        return answerQuery(state->script.statusText + '\0', buffer, bufferLength);
    }
    if (infoLevel == HTTP_QUERY_RAW_HEADERS) {
        std::string list;
        // Each line ends in a zero and one more zero ends the list. "HTTP/1.1 200 OK" alone needs
        // 15 + 1 + 1 = 17 bytes and reports 16.
        for (const std::string& line : state->script.rawHeaders) list += line + '\0';
        return answerQuery(list + '\0', buffer, bufferLength);
    }
    // A level not served above is answered as a header that the response does not have.
    SetLastError(ErrorHttpHeaderNotFound);
    return FALSE;
}

BOOL WINAPI internetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead) {
    state->record.calls.push_back("InternetReadFile");
    if (!isHandle(file, HandleKind::Request) || failing("InternetReadFile")) return FALSE;
    const std::string& body = state->script.body;
    // The position is kept in the record and not per request, so a second request under the same
    // provider reads on from there. The minimum covers a body that the test made shorter between
    // two calls.
    size_t offset = std::min(state->record.bodyRead, body.size());
    // A body "hello" with readChunk 2 and a large buffer gives 2, 2, 1 and then 0 bytes. TRUE with
    // 0 bytes is how WinINet reports the end.
    size_t n = std::min({static_cast<size_t>(bytesToRead), state->script.readChunk, body.size() - offset});
    memcpy(buffer, body.data() + offset, n);
    state->record.bodyRead = offset + n;
    if (bytesRead) *bytesRead = static_cast<DWORD>(n);
    return TRUE;
}

BOOL WINAPI internetCloseHandle(HINTERNET handle) {
    state->record.calls.push_back("InternetCloseHandle");
    // A scripted failure returns before the erase, so the handle stays open and openHandles goes
    // on counting it.
    if (failing("InternetCloseHandle")) return FALSE;
    // Closing a parent leaves the handles made from it in the map, so openHandles reveals one that
    // the code under test forgot.
    if (state->handles.erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --state->record.openHandles;
    return TRUE;
}

BOOL WINAPI internetSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) {
    state->record.calls.push_back("InternetSetOptionA");
    DWORD value = 0;
    // A value that is not 4 bytes long is recorded as 0.
    if (buffer && bufferLength == 4) memcpy(&value, buffer, 4);
    state->record.options.emplace_back(option, value);
    // Options may be set on a handle of whatever kind, so it only has to be open. The option is
    // recorded even when it is not.
    if (state->handles.count(reinterpret_cast<uintptr_t>(handle)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return !failing("InternetSetOptionA");
}

BOOL WINAPI internetGetConnectedState(DWORD* flags, DWORD) {
    state->record.calls.push_back("InternetGetConnectedState");
    if (failing("InternetGetConnectedState")) return FALSE;
    if (flags) *flags = state->script.connectedFlags;
    return state->script.connected;
}

BOOL WINAPI internetQueryOption(HINTERNET, DWORD option, LPVOID buffer, DWORD* bufferLength) {
    state->record.calls.push_back("InternetQueryOptionA");
    if (failing("InternetQueryOptionA")) return FALSE;
    if (option != INTERNET_OPTION_PROXY) {
        SetLastError(ErrorInternetInvalidOption);
        return FALSE;
    }
    if (!bufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const WinInetScript& script = state->script;
    // The struct and its texts travel in one block: the struct, the proxy list with its zero, then
    // the bypass list with its zero. A list "p:80" without a bypass needs the struct size plus 5.
    size_t needed = sizeof(INTERNET_PROXY_INFO) + (script.hasProxyList ? script.proxyList.size() + 1 : 0) +
                    (script.proxyBypass.empty() ? 0 : script.proxyBypass.size() + 1);
    if (!buffer || *bufferLength < needed) {
        *bufferLength = static_cast<DWORD>(needed);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    INTERNET_PROXY_INFO info = {};
    info.dwAccessType = script.hasProxyList ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT;
    if (script.hasProxyList) {
        char* text = static_cast<char*>(buffer) + sizeof info;
        memcpy(text, script.proxyList.c_str(), script.proxyList.size() + 1);
        // The pointers lead into the caller's own buffer, so they hold as long as that buffer
        // stays in place.
        info.lpszProxy = text;
        if (!script.proxyBypass.empty()) {
            char* bypass = text + script.proxyList.size() + 1;
            memcpy(bypass, script.proxyBypass.c_str(), script.proxyBypass.size() + 1);
            info.lpszProxyBypass = bypass;
        }
    }
    // The struct is copied last, when its pointers are known; memcpy also asks no alignment of the
    // caller's buffer.
    memcpy(buffer, &info, sizeof info);
    *bufferLength = static_cast<DWORD>(needed);
    return TRUE;
}

// Brings the different signatures to the one type GetProcAddress returns. Whoever calls the result
// must first cast it back to the true type.
template <typename Function>
FARPROC procOf(Function* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

FARPROC lookup(const char* name) {
    static const std::map<std::string, FARPROC> entries = {
        {"InternetOpenA", procOf(&internetOpen)},
        {"InternetConnectA", procOf(&internetConnect)},
        {"HttpOpenRequestA", procOf(&httpOpenRequest)},
        {"HttpSendRequestA", procOf(&httpSendRequest)},
        {"HttpQueryInfoA", procOf(&httpQueryInfo)},
        {"InternetReadFile", procOf(&internetReadFile)},
        {"InternetCloseHandle", procOf(&internetCloseHandle)},
        {"HttpSendRequestExA", procOf(&httpSendRequestEx)},
        {"InternetWriteFile", procOf(&internetWriteFile)},
        {"HttpEndRequestA", procOf(&httpEndRequest)},
        {"InternetSetOptionA", procOf(&internetSetOption)},
        {"InternetGetConnectedState", procOf(&internetGetConnectedState)},
        {"InternetQueryOptionA", procOf(&internetQueryOption)},
    };
    // Names are resolved while the library binds, so `state` and its script must be in place
    // before this function is registered and the library rebound.
    if (!state || state->script.missing.count(name)) return nullptr;
    auto found = entries.find(name);
    return found == entries.end() ? nullptr : found->second;
}

// Stands for a module that loads but offers no names, which is a different case from a load that
// fails.
FARPROC lookupNothing(const char*) {
    return nullptr;
}

}  // namespace

WinInetAbsent::WinInetAbsent() {
    // Registration comes first, because the rebinding looks the module up by name and would
    // otherwise still find the previous one.
    posix::registerModuleProvider("WININET", &lookupNothing);
    rebindWinInetForTests("WININET");
}

WinInetAbsent::~WinInetAbsent() {
    posix::registerModuleProvider("WININET", nullptr);
    rebindWinInetForTests("WININET");
}

WinInetTestProvider::WinInetTestProvider(WinInetScript script) {
    // Replacing the state under a live provider would mix its handles with the new ones and leave
    // its destructor deleting the wrong object.
    if (state) abort();  // one provider at a time
    state = new ProviderState();
    state->script = std::move(script);
    posix::registerModuleProvider("WININET", &lookup);
    rebindWinInetForTests("WININET");
}

WinInetTestProvider::~WinInetTestProvider() {
    // The library is bound away from the provider before `state` is deleted, because the entry
    // points use `state` unchecked. Whatever still holds handles, such as a response, has to be
    // destroyed before the provider for the same reason.
    posix::registerModuleProvider("WININET", nullptr);
    rebindWinInetForTests("WININET");
    delete state;
    state = nullptr;
}

WinInetScript& WinInetTestProvider::script() {
    return state->script;
}

// The reference shows later calls as they happen and is valid only while the provider lives.
const WinInetRecord& WinInetTestProvider::record() const {
    return state->record;
}

}  // namespace testing
}  // namespace quorin

#endif
