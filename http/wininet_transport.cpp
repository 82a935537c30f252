#include "quorin/http/wininet_transport.h"

#include "quorin/core/crt.h"
#include "quorin/core/heap.h"
#include "quorin/core/placement.h"
#include "quorin/core/strings.h"
#include "quorin/errors/raise_error.h"
#include "quorin/http/exchange.h"
#include "quorin/http/wininet_binding.h"

namespace quorin {

namespace {

const u32 HostAndSocketError = InsertValue | (InsertSocketError << 4);
const u32 UrlAndErrorText = InsertText | (InsertValue << 4);

// The error shown when InternetWriteFile reports success but takes nothing.
const DWORD ErrorInternetConnectionAborted = 12030;

const u32 BodyPieceSize = 4096;
const u32 UrlTextSize = 256;
const u32 ErrorTextSize = 256;

// The handles of one exchange until a response takes them; whatever is still held when the
// exchange leaves early is closed, request first.
struct ExchangeHandles {
    HINTERNET internet = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;

    ~ExchangeHandles() { closeAll(); }

    void closeAll() {
        closeHandle(request);
        closeHandle(connection);
        closeHandle(internet);
    }

    static void closeHandle(HINTERNET& handle) {
        if (handle) winInetApi.internetCloseHandle(handle);
        handle = nullptr;
    }
};

// The thread's last error after a failed call, then every handle closed, then the error raised.
[[noreturn]] void failInternetCall(ExchangeHandles& handles, const Url& url) {
    DWORD error = GetLastError();
    handles.closeAll();
    raiseInternetError(error, url);
}

// The session's own auto-configuration script (see WinInetRoute); a WinINet that does not take it
// is an error rather than a quiet fall back on the system's settings, which the user did not choose.
void handSessionScript(ExchangeHandles& handles, const char* scriptUrl) {
    INTERNET_PER_CONN_OPTIONA options[2];
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = PROXY_TYPE_AUTO_PROXY_URL | PROXY_TYPE_DIRECT;
    options[1].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    options[1].Value.pszValue = const_cast<LPSTR>(scriptUrl);
    INTERNET_PER_CONN_OPTION_LISTA list;
    list.dwSize = sizeof list;
    list.pszConnection = nullptr;
    list.dwOptionCount = 2;
    list.dwOptionError = 0;
    list.pOptions = options;
    if (!winInetApi.internetSetOptionA ||
        !winInetApi.internetSetOptionA(handles.internet, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof list)) {
        DWORD error = winInetApi.internetSetOptionA ? GetLastError() : ERROR_PROC_NOT_FOUND;
        handles.closeAll();
        raiseError(MsgCannotCreateSocket, InsertSocketError, error);
    }
}

void setOption(HINTERNET handle, DWORD option, u32 value) {
    DWORD data = value;
    winInetApi.internetSetOptionA(handle, option, &data, sizeof data);
}

// Appends "name: value" CR LF to `text` (holding `used` bytes, room for `capacity` with the
// terminator) when the whole line fits; false, with nothing appended, when it does not.
bool appendHeaderLine(char* text, u32* used, u32 capacity, const char* name, const char* value) {
    size_t nameLength = strlen(name);
    size_t valueLength = strlen(value);
    size_t room = capacity - 1 - *used;
    if (nameLength > room || valueLength > room || nameLength + valueLength + 4 > room) return false;
    char* out = text + *used;
    memcpy(out, name, nameLength);
    out += nameLength;
    *out++ = ':';
    *out++ = ' ';
    memcpy(out, value, valueLength);
    out += valueLength;
    *out++ = '\r';
    *out++ = '\n';
    *out = 0;
    *used += static_cast<u32>(nameLength + valueLength + 4);
    return true;
}

// The header lines of `headers` as WinINet takes them, without the empty line that would end a
// block; stops at the first entry with id 0, at the first entry that would start at or after
// WinInetHeaderTextLimit and at the first line that would not fit. Returns the text's length.
u32 buildHeaderText(const HttpHeaders& headers, char* text) {
    u32 used = 0;
    text[0] = 0;
    for (u32 i = 0; i < headers.entryCount; ++i) {
        const HttpHeaderEntry& entry = headers.entries[i];
        if (entry.id == HttpHeaderNone || used >= WinInetHeaderTextLimit) break;
        const char* name = headers.nameOf(entry.id);
        if (!appendHeaderLine(text, &used, WinInetHeaderTextSize, name ? name : "",
                              entry.value ? entry.value : "")) {
            break;
        }
    }
    return used;
}

// Hands all `count` bytes to InternetWriteFile, again for what one call leaves over.
void writeAll(ExchangeHandles& handles, const u8* bytes, u32 count) {
    while (count > 0) {
        DWORD written = 0;
        BOOL ok = winInetApi.internetWriteFile(handles.request, bytes, count, &written);
        if (!ok || written == 0 || written > count) {
            DWORD error = ok ? ErrorInternetConnectionAborted : GetLastError();
            handles.closeAll();
            raiseError(MsgNetworkWriteError, InsertSocketError, error);
        }
        bytes += written;
        count -= written;
    }
}

// Exactly `length` bytes of `body`, padded with zero bytes when it ends early.
void sendBody(ExchangeHandles& handles, ByteSource& body, u64 length, HttpProgressListener& listener) {
    u8 piece[BodyPieceSize];
    bool padding = false;
    u64 sent = 0;
    u64 remaining = length;
    while (remaining > 0) {
        u32 count = remaining < BodyPieceSize ? static_cast<u32>(remaining) : BodyPieceSize;
        if (!padding) {
            u32 got = body.read(piece, count);
            if (got == 0) {
                padding = true;
                memset(piece, 0, sizeof piece);
            } else {
                count = got;
            }
        }
        writeAll(handles, piece, count);
        sent += count;
        remaining -= count;
        listener.progress(ProgressBodySent, sent, length);
    }
}

// Queries a text into `buffer` (WinInetQueryBufferSize bytes); its length, or false.
bool queryText(HINTERNET request, DWORD level, char* buffer, u32* length) {
    DWORD size = WinInetQueryBufferSize - 2;
    if (!winInetApi.httpQueryInfoA(request, level, buffer, &size, nullptr)) return false;
    if (size > WinInetQueryBufferSize - 2) size = WinInetQueryBufferSize - 2;
    buffer[size] = 0;
    buffer[size + 1] = 0;
    *length = size;
    return true;
}

// Fills reason and headers from WinINet's status text and raw header lines; either may be
// missing. The raw list begins with the status line, which parseLine does not take.
void readHead(WinInetHttpResponse& response, char* buffer) {
    u32 length = 0;
    if (queryText(response.request, HTTP_QUERY_STATUS_TEXT, buffer, &length)) {
        char* copy = assignText(response.reason, buffer);
        if (!copy) raiseError(MsgOutOfMemory, InsertSystemError, 0);
        response.reason = copy;
    }
    if (queryText(response.request, HTTP_QUERY_RAW_HEADERS, buffer, &length)) {
        const char* end = buffer + length;
        for (const char* line = buffer; line < end && *line; line += strlen(line) + 1) {
            response.headers.parseLine(line);
        }
    }
}

// The server name InternetConnectA takes for `url`, written into `buffer` (WinInetHeaderTextSize
// bytes): the host text, an IPv6 literal without the brackets the URL writes around it.
const char* serverNameOf(const Url& url, char* buffer) {
    u32 length = url.hostText(buffer, WinInetHeaderTextSize);
    if (length >= WinInetHeaderTextSize) length = WinInetHeaderTextSize - 1;
    buffer[length] = 0;
    if (length >= 2 && buffer[0] == '[' && buffer[length - 1] == ']') {
        buffer[length - 1] = 0;
        return buffer + 1;
    }
    return buffer;
}

}  // namespace

WinInetHttpResponse::WinInetHttpResponse(HINTERNET internet, HINTERNET connection, HINTERNET request)
    : reason(nullptr), internet(internet), connection(connection), request(request) {}

WinInetHttpResponse::~WinInetHttpResponse() {
    if (request) winInetApi.internetCloseHandle(request);
    winInetApi.internetCloseHandle(connection);
    winInetApi.internetCloseHandle(internet);
    memFree(reason);
}

u32 WinInetHttpResponse::read(void* buffer, u32 size) {
    DWORD count = 0;
    if (!winInetApi.internetReadFile(request, buffer, size, &count)) {
        raiseError(MsgNetworkReadError, HostAndSocketError, "network", GetLastError());
    }
    return count;
}

void WinInetHttpResponse::close() {
    if (request) winInetApi.internetCloseHandle(request);
    request = nullptr;
}

const char* WinInetHttpResponse::reasonPhrase() const {
    return reason ? reason : "";
}

WinInetHttpResponse* exchangeOverWinInet(const HttpRequest& request, ByteSource* body, u64 length,
                                         HttpProgressListener* listener, const WinInetRoute* route,
                                         bool followRedirects) {
    if (!listener) listener = &nullProgressListener;
    const WinInetApi& api = winInetApi;
    if (!api.httpSendRequestExA || !api.httpEndRequestA || (body && length > 0 && !api.internetWriteFile)) {
        raiseInternetError(ERROR_PROC_NOT_FOUND, request.url);
    }

    ExchangeHandles handles;
    DWORD accessType = route ? route->accessType : INTERNET_OPEN_TYPE_PRECONFIG;
    bool viaProxy = route && accessType == INTERNET_OPEN_TYPE_PROXY;
    handles.internet = api.internetOpenA(request.userAgent, accessType, viaProxy ? route->proxy : nullptr,
                                         viaProxy ? route->bypass : nullptr, 0);
    if (!handles.internet) raiseError(MsgCannotCreateSocket, InsertSocketError, GetLastError());
    if (route && route->autoConfigUrl) handSessionScript(handles, route->autoConfigUrl);

    char text[WinInetHeaderTextSize];  // the host, then the header text, then the queried texts
    handles.connection = api.internetConnectA(handles.internet, serverNameOf(request.url, text), request.url.portOf(0),
                                              request.userName, request.password, INTERNET_SERVICE_HTTP, 0, 0);
    if (!handles.connection) failInternetCall(handles, request.url);

    if (api.internetSetOptionA) {
        // A send time-out also bounds the time to connect.
        if (request.sendTimeout != 0) {
            setOption(handles.connection, INTERNET_OPTION_CONNECT_TIMEOUT, request.sendTimeout);
            setOption(handles.connection, INTERNET_OPTION_SEND_TIMEOUT, request.sendTimeout);
            setOption(handles.connection, INTERNET_OPTION_DATA_SEND_TIMEOUT, request.sendTimeout);
        }
        if (request.receiveTimeout != 0) {
            setOption(handles.connection, INTERNET_OPTION_RECEIVE_TIMEOUT, request.receiveTimeout);
            setOption(handles.connection, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, request.receiveTimeout);
        }
    }

    char version[24];
    wsprintfA(version, "HTTP/1.%u", request.minorVersion);
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    bool secure = request.url.block() && urlSchemeOf(request.url.block()->header) == SchemeHttps;
    if (secure) flags |= INTERNET_FLAG_SECURE;
    if (!followRedirects) {
        flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    } else if (!secure) {
        // An upgrade to https is followed (the answer then comes encrypted and verified); a step
        // down from https to http never is.
        flags |= INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    }
    handles.request = api.httpOpenRequestA(handles.connection, request.method, request.url.pathText(), version,
                                           nullptr, nullptr, flags, 0);
    if (!handles.request) failInternetCall(handles, request.url);

    u32 headerLength = buildHeaderText(request.headers, text);
    INTERNET_BUFFERSA buffers;
    memset(&buffers, 0, sizeof buffers);
    buffers.dwStructSize = sizeof buffers;
    buffers.lpcszHeader = headerLength ? text : nullptr;
    buffers.dwHeadersLength = headerLength;
    buffers.dwHeadersTotal = headerLength;
    buffers.dwBufferTotal = static_cast<DWORD>(length);  // bodies of 4 GiB and more are not supported here
    if (!api.httpSendRequestExA(handles.request, &buffers, nullptr, 0, 0)) failInternetCall(handles, request.url);

    listener->progress(ProgressRequestWritten, 0, 0);
    if (!body) {
        listener->progress(ProgressBodySent, 0, 0);
    } else {
        sendBody(handles, *body, length, *listener);
    }

    if (!api.httpEndRequestA(handles.request, nullptr, 0, 0)) failInternetCall(handles, request.url);
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!api.httpQueryInfoA(handles.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                            nullptr)) {
        failInternetCall(handles, request.url);
    }
    listener->progress(ProgressResponseHead, 0, 0);

    void* memory = memAlloc(sizeof(WinInetHttpResponse));
    if (!memory) raiseError(MsgOutOfMemory, InsertSystemError, 0);
    WinInetHttpResponse* response;
    try {
        response = new (memory) WinInetHttpResponse(handles.internet, handles.connection, handles.request);
    } catch (...) {
        memFree(memory);
        throw;
    }
    handles.internet = handles.connection = handles.request = nullptr;  // the response's now
    response->status = status;
    response->minorVersion = request.minorVersion;
    try {
        readHead(*response, text);
    } catch (...) {
        delete response;
        throw;
    }
    return response;
}

void raiseInternetError(u32 error, const Url& url) {
    char urlText[UrlTextSize];
    urlTextForMessage(url, urlText, sizeof urlText);
    char errorText[ErrorTextSize];
    DWORD length = 0;
    if (winInetApi.module) {
        length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, winInetApi.module, error,
                                0, errorText, sizeof errorText, nullptr);
    }
    if (length == 0) {
        length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                errorText, sizeof errorText, nullptr);
    }
    if (length == 0) wsprintfA(errorText, "%d (0x%08x)", error, error);
    u32 code = error == ERROR_INTERNET_NAME_NOT_RESOLVED ? MsgCannotFindServer : MsgCannotConnectToServer;
    raiseError(code, UrlAndErrorText, urlText, errorText);
}

}  // namespace quorin
