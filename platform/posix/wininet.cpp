// WinINet's HTTP client functions over libcurl, as the POSIX build's "wininet.dll".
//
// Handles form WinINet's tree: an internet handle (InternetOpenA: agent, access type, proxy list)
// above connection handles (InternetConnectA: server, port, credentials) above request handles
// (HttpOpenRequestA: method, object, version, flags). Handle values index a table and carry a
// generation, so a closed or foreign value is refused with ERROR_INVALID_HANDLE. Closing a handle
// closes the handles below it; a call running on another thread at that moment is cancelled
// (ERROR_INTERNET_OPERATION_CANCELLED) and the objects go when the last call leaves.
//
// Each request drives one curl easy handle through a multi handle of its own on the caller's
// thread. The response body is never gathered: the write callback copies straight into the
// caller's InternetReadFile buffer, keeps at most one delivery of curl's beyond it, and pauses
// the transfer while that is unread, so memory stays the same whatever the body's size. A
// streamed request body (HttpSendRequestExA, InternetWriteFile, HttpEndRequestA) is handed to
// curl from the caller's buffer in the same way, pausing the upload between writes.
//
// Certificates are always verified (the system's CA store, plus the bundle named by
// $QUORIN_CA_FILE); no flag or option turns that off. Redirects are followed here, not by curl, as
// WinINet does by default: 301, 302, 303, 307 and 308, at most five in a row, never to another
// scheme than http or https nor between them, unless the request's flags allow it.
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "quorin/platform/posix/wininet_provider.h"

#include "quorin/platform/posix/system_proxy.h"
#include "quorin/core/strings.h"

namespace quorin {
namespace posix {

const char WinInetModuleName[] = "wininet.dll";

namespace {

// ---- WinINet's constants --------------------------------------------------------------------------

const DWORD ErrorOutOfHandles = 12001;
const DWORD ErrorTimeout = 12002;
const DWORD ErrorInternal = 12004;
const DWORD ErrorInvalidUrl = 12005;
const DWORD ErrorUnrecognizedScheme = 12006;
const DWORD ErrorNameNotResolved = 12007;
const DWORD ErrorProtocolNotFound = 12008;
const DWORD ErrorInvalidOption = 12009;
const DWORD ErrorBadOptionLength = 12010;
const DWORD ErrorOperationCancelled = 12017;
const DWORD ErrorIncorrectHandleType = 12018;
const DWORD ErrorIncorrectHandleState = 12019;
const DWORD ErrorCannotConnect = 12029;
const DWORD ErrorConnectionAborted = 12030;
const DWORD ErrorConnectionReset = 12031;
const DWORD ErrorCertDateInvalid = 12037;
const DWORD ErrorCertNameInvalid = 12038;
const DWORD ErrorHttpToHttpsRedirect = 12039;
const DWORD ErrorHttpsToHttpRedirect = 12040;
const DWORD ErrorInvalidCa = 12045;
const DWORD ErrorHeaderNotFound = 12150;
const DWORD ErrorInvalidServerResponse = 12152;
const DWORD ErrorInvalidHeader = 12153;
const DWORD ErrorInvalidQueryRequest = 12154;
const DWORD ErrorRedirectFailed = 12156;
const DWORD ErrorSecureChannel = 12157;

const DWORD OpenTypePreconfig = 0;
const DWORD OpenTypeDirect = 1;
const DWORD OpenTypeProxy = 3;
const DWORD OpenTypePreconfigNoAutoproxy = 4;
const DWORD ServiceHttp = 3;

const DWORD FlagAsync = 0x10000000;
const DWORD FlagSecure = 0x00800000;
const DWORD FlagNoAutoRedirect = 0x00200000;
const DWORD FlagIgnoreRedirectToHttp = 0x00008000;
const DWORD FlagIgnoreRedirectToHttps = 0x00004000;

const DWORD OptionConnectTimeout = 2;
const DWORD OptionConnectRetries = 3;
const DWORD OptionSendTimeout = 5;
const DWORD OptionReceiveTimeout = 6;
const DWORD OptionDataSendTimeout = 7;
const DWORD OptionDataReceiveTimeout = 8;
const DWORD OptionPerConnection = 75;

const DWORD PerConnFlags = 1;
const DWORD PerConnProxyServer = 2;
const DWORD PerConnProxyBypass = 3;
const DWORD PerConnAutoConfigUrl = 4;
const DWORD PerConnAutoDiscoveryFlags = 5;
const DWORD ProxyTypeProxy = 0x02;
const DWORD ProxyTypeAutoProxyUrl = 0x04;
// Upper bound for `dwOptionCount` in setPerConnectionOptions, checked before the loop reads the
// first entry of the caller's array.
const DWORD MaxPerConnOptions = 16;

const DWORD QueryVersion = 18;
const DWORD QueryStatusCode = 19;
const DWORD QueryStatusText = 20;
const DWORD QueryRawHeaders = 21;
const DWORD QueryRawHeadersCrlf = 22;
const DWORD QueryCustom = 65535;
const DWORD QueryFlagRequestHeaders = 0x80000000;
const DWORD QueryFlagSystemTime = 0x40000000;
const DWORD QueryFlagNumber = 0x20000000;
const DWORD QueryFlagNumber64 = 0x08000000;
// The bits queryHead strips to get the bare level, together 0xF8000000. For example 0x20000013
// asks for a number: without the modifiers it is 0x13, that is 19, QueryStatusCode. A new modifier
// must be added here too, or its bit would stay in the level and match no case.
const DWORD QueryModifiers = 0xF0000000 | QueryFlagNumber64;

const DWORD ConnectionLan = 0x02;

// ---- Limits ---------------------------------------------------------------------------------------

const size_t MaxHandles = 4096;
const size_t MaxHeadBytes = 256 * 1024;  // a response head beyond this is refused
const int MaxRedirects = 5;
// Passed as CURLOPT_BUFFERSIZE. It is a long because curl_easy_setopt is variadic and reads
// numeric options as long.
const long ReceiveBufferSize = 128 * 1024;
const DWORD DefaultTimeout = 60000;

// All in milliseconds. `connect` goes to curl itself, while `send` and `receive` are idle limits
// for pump, where 0 means no limit. A new handle copies its parent's values, so a later change on
// the parent does not reach handles that already exist.
struct Timeouts {
    DWORD connect;
    DWORD send;
    DWORD receive;
};

// Guards the table, the reference counts, the session's per-connection settings and changes to a
// request's `multi` pointer. It is not recursive, and freeTransfer takes it, so destroyObject has
// to run after it is released.
pthread_mutex_t handleLock = PTHREAD_MUTEX_INITIALIZER;
// The starting values for internet handles, which have no parent to copy from. InternetSetOptionA
// with a null handle changes them.
Timeouts defaultTimeouts = {DefaultTimeout, DefaultTimeout, DefaultTimeout};

// ---- Small helpers --------------------------------------------------------------------------------

char* copyText(const char* text, size_t length) {
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy) return nullptr;
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// Null gives null, which is also what a failed allocation gives. Callers that must tell the two
// apart pass "" for an absent text, as internetOpenA does with the agent.
char* copyText(const char* text) {
    return text ? copyText(text, strlen(text)) : nullptr;
}

// Works on ASCII only and ignores the locale, so header names, schemes and hosts compare the same
// under any locale setting.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Stops at the first difference. A shorter text ended by NUL may therefore be compared with a name
// of `length` characters: its NUL differs from the name's character there and nothing behind it is
// read.
bool sameText(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool sameText(const char* a, const char* b) {
    size_t length = strlen(a);
    return length == strlen(b) && sameText(a, b, length);
}

// The monotonic clock, because pump subtracts two of these values: a change of the system's time
// would otherwise end a wait early or stretch it.
uint64_t nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// An RFC 7230 token: method names and header names.
bool isToken(const char* text, size_t length) {
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The range test has to come first: strchr also finds the terminating NUL of its list, so
        // a zero byte is sorted out before it gets there.
        if (c <= 0x20 || c >= 0x7F || strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
    }
    return true;
}

// A host as it may stand in a URL: a name or IPv4 address, or an IPv6 address, without anything
// that would make the URL name another host, port or path.
bool isPlainHost(const char* host) {
    // With at most 255 characters a connection's host fits the 260 bytes of `bareHost` in
    // setupTransfer. An empty host is refused as well, since it would leave a URL without a
    // server.
    size_t length = strlen(host);
    if (length == 0 || length > 255) return false;
    bool colon = strchr(host, ':') != nullptr;
    for (size_t i = 0; i < length; ++i) {
        char c = host[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_' || (colon && c == ':');
        if (!ok) return false;
    }
    return true;
}

// A growing text of lines.
struct Text {
    // All zero is a valid empty Text. That matters because the ones inside Object come from
    // calloc, where the initialisers below do not run. There is no destructor, so each owner calls
    // release. `length` leaves out the NUL that append puts behind the data.
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;

    bool append(const char* text, size_t count) {
        if (length + count + 1 > capacity) {
            // Doubles from 256 until text, addition and NUL fit: with length 250 and count 10, 261
            // bytes are needed and the buffer becomes 512.
            size_t wanted = capacity ? capacity : 256;
            while (wanted < length + count + 1) wanted *= 2;
            // Held in a local first: when realloc fails the old block is still valid, and `data`
            // must go on owning it.
            char* grown = static_cast<char*>(realloc(data, wanted));
            if (!grown) return false;
            data = grown;
            capacity = wanted;
        }
        memcpy(data + length, text, count);
        length += count;
        data[length] = 0;
        return true;
    }
    bool append(const char* text) { return append(text, strlen(text)); }
    // Keeps the buffer for reuse and leaves the old bytes in it, so until the next append a reader
    // has to go by `length` and not look for a NUL.
    void clear() { length = 0; }
    void release() {
        free(data);
        data = nullptr;
        length = capacity = 0;
    }
};

// ---- Handles --------------------------------------------------------------------------------------

// The proxies one URL's request may go through, in order (an empty text for a direct
// connection): the next is tried when connecting to the one before fails.
struct ProxyPlan {
    // The URL this plan was made for. setupTransfer compares it with the request's URL: the same
    // text means another try through the next proxy, which keeps `current`, and a different one
    // means a redirect, which needs a new plan.
    char* forUrl;
    char urls[1 + MaxProxyFallbacks][ProxyRouteHostSize + 32];
    unsigned count;
    // Index into `urls`, always below `count`. pump moves it forward by one for each proxy that
    // could not be reached; it does not go back within a plan.
    unsigned current;
    // One pair of credentials for the whole plan. setupTransfer offers it to whichever proxy is
    // current, and leaves it out for a direct connection or an empty user.
    char user[ProxyCredentialSize];
    char password[ProxyCredentialSize];
};

void freePlan(ProxyPlan* plan) {
    if (!plan) return;
    free(plan->forUrl);
    memset(plan, 0, sizeof *plan);  // the password goes with it
    free(plan);
}

enum class Kind { Internet, Connection, Request };

// One struct serves all three kinds. It comes zeroed from calloc, so the fields of the other kinds
// stay null and destroyObject can free them all alike. The transfer fields are worked on without a
// lock by the call that runs on the request, so calls on one request must not overlap; only
// InternetCloseHandle may come in from another thread, and it touches just the fields it can reach
// under handleLock or atomically.
struct Object {
    Kind kind;
    Object* parent;         // holds a reference
    size_t slot;
    uint32_t generation;
    unsigned references;    // the table's, each running call's, each child's
    bool closed;
    bool cancelled;         // set by a close on any thread: read with isCancelled
    Timeouts timeouts;

    // Internet
    char* agent;
    DWORD accessType;
    char* proxyList;
    char* bypassList;
    // INTERNET_OPTION_PER_CONNECTION_OPTION on this session: once its flags are given they replace
    // the access type's configuration (read and written under handleLock).
    bool perConnection;
    DWORD perConnFlags;
    char* perConnProxy;
    char* perConnBypass;
    char* perConnScript;

    // Connection
    char* host;
    // 0 stands for the scheme's own port. startRequest settles it, because only the request's
    // flags say whether it is http or https.
    INTERNET_PORT port;
    char* userName;
    char* password;

    // Request
    char* method;
    char* object;
    bool http10;
    DWORD flags;
    Text openHeaders;       // Referer and Accept lines from HttpOpenRequestA, CR LF after each

    // One transfer of a request (HttpSendRequestA or HttpSendRequestExA), redirects included.
    CURL* easy;
    // Outlives the easy handle: a redirect or a change of proxy replaces `easy` but keeps this
    // one, so curl may reuse its open connections. The pointer is written under handleLock because
    // a closing thread reads it to wake a waiting call.
    CURLM* multi;
    // curl keeps a pointer to this list and no copy, so it may be freed only after the easy handle
    // that uses it is gone.
    curl_slist* headerList;
    Text sendHeaders;       // the caller's header lines for this request, CR LF after each
    char* url;
    char* currentMethod;
    int redirects;
    bool otherHost;         // a redirect left the connection's server: its credentials stay behind
    bool authOffered;       // credentials go with this transfer: curl answers a 401 itself
    bool tentative;         // a 401 head that curl may still answer with credentials
    bool started;           // a transfer exists
    bool streaming;         // sent with HttpSendRequestExA and not yet ended
    // The final answer's head is in `head` and `status`. HttpQueryInfoA and InternetReadFile
    // refuse to work before it. It is set at the head's blank line, or for a tentative 401 when
    // its body or a successful end of the transfer comes.
    bool headComplete;
    // curl has reported the end of the transfer, and from then on `result` is valid. Body bytes
    // may still wait in the stash, so this does not mean that the caller has read everything.
    bool finished;
    // onHeader stopped the transfer on purpose, so `result` holds an error of curl's that must not
    // reach the caller. awaitHead looks at this flag before it turns to errorOfTransfer.
    bool redirectPending;
    CURLcode result;
    ProxyPlan* proxyPlan;   // where this URL's request goes, in the order to try; null before the first
    DWORD failure;          // set by a callback that stopped the transfer, with the error to report
    // pump remembers the last value it saw and restarts its idle clock when the number has
    // changed. The amount moved does not matter.
    uint64_t activity;      // counts callbacks that moved data

    // The final response head: lines without CR LF, each ended by NUL.
    Text head;
    int status;

    // Body received: the caller's buffer while a read runs, and what one delivery left over.
    unsigned char* target;
    size_t targetRoom;
    size_t targetGot;
    unsigned char* stash;
    // The unread bytes are the `stashLength` bytes from `stash + stashStart`. Reading moves the
    // start forward and shortens the length, without shifting the bytes.
    size_t stashStart;
    size_t stashLength;
    size_t stashCapacity;
    bool receivePaused;

    // Body sent.
    bool uploading;
    // Borrowed from the caller and never freed here. Together with `uploadLength` it names what
    // curl has not yet copied; onUpload moves both.
    const unsigned char* upload;
    size_t uploadLength;
    // The length announced to the server through CURLOPT_INFILESIZE_LARGE. The senders keep
    // `uploadSent` plus `uploadLength` from going beyond it.
    uint64_t uploadTotal;
    uint64_t uploadSent;
    // No further data will be supplied. It makes onUpload fail a body that is short of its total
    // instead of pausing for a write that never comes.
    bool uploadEnded;
    // curl has called for body data, so the request is already on its way. From here on another
    // proxy is not tried, as the request could then arrive twice.
    bool uploadAsked;
    bool sendPaused;
    const void* replayBody;  // HttpSendRequestA's optional data, valid during that call
    DWORD replayLength;
};

// Allocated once with room for MaxHandles entries and never moved. A null entry is free; closing a
// handle makes it null at once, although its object may live on until a running call leaves.
Object** table = nullptr;
// One more than the highest slot ever used. It bounds the scans and does not shrink when handles
// are closed.
size_t tableSize = 0;
uint32_t nextGeneration = 1;

HINTERNET handleOf(const Object* object) {
    // The low half holds slot + 1 and the high half the low 16 bits of the generation: slot 4 with
    // generation 2 gives 0x00020005. Adding 1 keeps the value from being null, whatever the
    // generation. MaxHandles has to stay below 65536 for the slot to fit.
    uintptr_t value = (static_cast<uintptr_t>(object->generation & 0xFFFF) << 16) | (object->slot + 1);
    return reinterpret_cast<HINTERNET>(value);
}

void freeTransfer(Object* r);

// Call it without handleLock and only for an object whose references are gone, since freeTransfer
// takes the lock itself. The parent's reference is not dropped here; dropReference has already
// done that.
void destroyObject(Object* object) {
    if (object->kind == Kind::Request) freeTransfer(object);
    free(object->agent);
    free(object->proxyList);
    free(object->bypassList);
    free(object->perConnProxy);
    free(object->perConnBypass);
    free(object->perConnScript);
    free(object->host);
    free(object->userName);
    free(object->password);
    free(object->method);
    free(object->object);
    object->openHeaders.release();
    free(object);
}

// Drops one reference (under handleLock); the object goes with the last, and its parent's
// reference with it. Returns the objects to destroy after the lock is released.
void dropReference(Object* object, Object** doomed, size_t* doomedCount) {
    // Climbs as long as counts reach zero. If a request is the last holder of a connection, which
    // in turn is the last holder of a closed session, all three are added, the request first.
    // `doomed` therefore needs room for up to three objects per call.
    while (object && --object->references == 0) {
        doomed[(*doomedCount)++] = object;
        object = object->parent;
    }
}

void destroyAll(Object** doomed, size_t count) {
    for (size_t i = 0; i < count; ++i) destroyObject(doomed[i]);
}

// A new object in the table with one reference for the table (and one for the caller, which
// releases it), under its parent. Null with the last error set when there is no room.
Object* newObject(Kind kind, Object* parent) {
    Object* object = static_cast<Object*>(calloc(1, sizeof(Object)));
    if (!object) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    object->kind = kind;
    // Copied once, at creation, which is how a time-out set on a session reaches the connections
    // and requests opened from it later.
    object->timeouts = parent ? parent->timeouts : defaultTimeouts;
    object->status = 0;
    pthread_mutex_lock(&handleLock);
    if (!table) table = static_cast<Object**>(calloc(MaxHandles, sizeof(Object*)));
    // Takes the lowest free slot, so a slot is soon used again. An old handle to it is still
    // refused, because the new object gets another generation.
    size_t slot = 0;
    while (table && slot < MaxHandles && table[slot]) ++slot;
    if (!table || slot == MaxHandles) {
        pthread_mutex_unlock(&handleLock);
        free(object);
        SetLastError(ErrorOutOfHandles);
        return nullptr;
    }
    if (slot + 1 > tableSize) tableSize = slot + 1;
    object->slot = slot;
    object->generation = nextGeneration++;
    // The caller's reference keeps the object alive while its fields are filled in, even if
    // another thread closes the parent, and with it this new object, in the meantime.
    object->references = 2;
    object->parent = parent;
    // A parent cannot be destroyed before its children, so a request may follow `parent` to its
    // connection and session without taking the lock.
    if (parent) ++parent->references;
    table[slot] = object;
    pthread_mutex_unlock(&handleLock);
    return object;
}

// The live object behind `handle`, with a reference for the caller; null with the last error set
// when the handle is not one, is closed, or is not of `kind`.
Object* acquire(HINTERNET handle, Kind kind) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    // Undoes handleOf: 0x00020005 gives slot 4 and generation 2. A low half of 0 wraps around to a
    // huge slot number, which the comparison with `tableSize` then refuses.
    size_t slot = (value & 0xFFFF) - 1;
    pthread_mutex_lock(&handleLock);
    Object* object = nullptr;
    if (value != 0 && (value >> 32) == 0 && slot < tableSize && table[slot] &&
        (table[slot]->generation & 0xFFFF) == ((value >> 16) & 0xFFFF)) {
        object = table[slot];
    }
    DWORD error = ERROR_SUCCESS;
    if (!object) error = ERROR_INVALID_HANDLE;
    else if (object->kind != kind) error = ErrorIncorrectHandleType;
    // Counted while the lock is still held: a close between looking up the object and counting the
    // reference could otherwise destroy it under the caller.
    if (error == ERROR_SUCCESS) ++object->references;
    pthread_mutex_unlock(&handleLock);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    return object;
}

// Any kind of handle, for InternetCloseHandle and InternetSetOptionA.
Object* acquireAny(HINTERNET handle) {
    // acquire reports a wrong kind differently from a bad handle, so only the first leads on to
    // the next kind. When this returns null the last error is already set; after a success it may
    // still hold the mismatch of an earlier try, so callers go by the result.
    const Kind kinds[] = {Kind::Internet, Kind::Connection, Kind::Request};
    for (Kind kind : kinds) {
        Object* object = acquire(handle, kind);
        if (object) return object;
        if (GetLastError() == ERROR_INVALID_HANDLE) return nullptr;
    }
    return nullptr;
}

void release(Object* object) {
    // Three is the depth of the tree: a request, its connection and its session are the most that
    // one dropped reference can bring down.
    Object* doomed[3];
    size_t count = 0;
    pthread_mutex_lock(&handleLock);
    dropReference(object, doomed, &count);
    pthread_mutex_unlock(&handleLock);
    destroyAll(doomed, count);
}

// Sets the last error and gives FALSE, releasing `object` first.
BOOL fail(Object* object, DWORD error) {
    // Released first, so that nothing the clean-up does can replace the error the caller is meant
    // to see. A null object is allowed, as internetSetOptionA needs when it has no handle.
    if (object) release(object);
    SetLastError(error);
    return FALSE;
}

// ---- Proxy route ----------------------------------------------------------------------------------

bool isLoopbackName(const char* host) {
    return sameText(host, "localhost") || sameText(host, "loopback") || strcmp(host, "::1") == 0 ||
           strncmp(host, "127.", 4) == 0;
}

// WinINet bypasses the proxy for the loopback names unless the list says "<-loopback>".
bool bypassesProxy(const char* list, const char* host) {
    // The whole list is read before deciding, as "<-loopback>" may stand anywhere in it. It only
    // takes away the built-in exception: with "<-loopback>;localhost" the entry still matches and
    // localhost goes direct. A null list counts as empty.
    bool loopback = true;
    bool matched = false;
    const char* p = list ? list : "";
    while (*p) {
        while (*p == ';' || *p == ' ' || *p == '\t' || *p == ',') ++p;
        const char* start = p;
        while (*p && *p != ';' && *p != ' ' && *p != '\t' && *p != ',') ++p;
        size_t length = static_cast<size_t>(p - start);
        if (length == 0) continue;
        if (length == 11 && sameText(start, "<-loopback>", 11)) {
            loopback = false;
        } else if (length == 7 && sameText(start, "<local>", 7)) {
            // "<local>" covers names without a dot, such as "intranet". The colon is checked too,
            // since an IPv6 address has no dot but is not a local name.
            if (!strchr(host, '.') && !strchr(host, ':')) matched = true;
        } else if (matchWildcard(start, static_cast<u32>(length), host, static_cast<u32>(strlen(host)), true)) {
            matched = true;
        }
    }
    return matched || (loopback && isLoopbackName(host));
}

// The entry of a WinINet proxy list for `scheme` ("http" or "https") as a curl proxy URL:
// "scheme=host:port" entries first, then an entry without a scheme, then "socks=" as SOCKS 4.
bool proxyFromList(const char* list, const char* scheme, char* out, size_t size) {
    const char* plain = nullptr;
    size_t plainLength = 0;
    const char* socks = nullptr;
    size_t socksLength = 0;
    const char* p = list;
    size_t schemeLength = strlen(scheme);
    while (*p) {
        while (*p == ';' || *p == ' ' || *p == '\t') ++p;
        const char* start = p;
        while (*p && *p != ';' && *p != ' ' && *p != '\t') ++p;
        size_t length = static_cast<size_t>(p - start);
        if (length == 0) continue;
        const char* equals = static_cast<const char*>(memchr(start, '=', length));
        if (!equals) {
            if (!plain) {
                plain = start;
                plainLength = length;
            }
            continue;
        }
        size_t nameLength = static_cast<size_t>(equals - start);
        const char* value = equals + 1;
        size_t valueLength = length - nameLength - 1;
        if (nameLength == schemeLength && sameText(start, scheme, nameLength)) {
            snprintf(out, size, "http://%.*s", static_cast<int>(valueLength), value);
            return valueLength > 0;
        }
        if (nameLength == 5 && sameText(start, "socks", 5)) {
            socks = value;
            socksLength = valueLength;
        }
    }
    if (plain) {
        // An entry may carry its own scheme ("http://host:port").
        bool hasScheme = plainLength > 3 && strstr(plain, "://") && strstr(plain, "://") < plain + plainLength;
        snprintf(out, size, "%s%.*s", hasScheme ? "" : "http://", static_cast<int>(plainLength), plain);
        return true;
    }
    if (socks && socksLength) {
        snprintf(out, size, "socks4://%.*s", static_cast<int>(socksLength), socks);
        return true;
    }
    return false;
}

// A route of the system's settings or of a script into the plan.
void planRoute(const ProxyRoute& route, ProxyPlan* plan) {
    // Entry 0 always exists, since setupTransfer reads `urls[current]` without asking. Its empty
    // text means direct, which is also what stays when proxyUrlOf gives no URL for the route.
    plan->count = 1;
    plan->urls[0][0] = 0;
    if (route.kind != ProxyRouteKind::Direct && !proxyUrlOf(route, plan->urls[0], sizeof plan->urls[0])) {
        plan->urls[0][0] = 0;
    }
    for (unsigned i = 0; i < route.fallbackCount && plan->count < 1 + MaxProxyFallbacks; ++i) {
        // The entry is counted before it is filled and taken back if the hop has no URL. The
        // loop's test on `count` keeps the index inside `urls`.
        char* url = plan->urls[plan->count++];
        url[0] = 0;
        const ProxyHop& hop = route.fallbacks[i];
        if (hop.kind != ProxyRouteKind::Direct && !proxyUrlOf(hop, url, sizeof plan->urls[0])) {
            --plan->count;  // a hop without a URL form is left out
        }
    }
    snprintf(plan->user, sizeof plan->user, "%s", route.proxyUser);
    snprintf(plan->password, sizeof plan->password, "%s", route.proxyPassword);
}

// A list and bypass list in WinINet's form (INTERNET_OPEN_TYPE_PROXY or the session's
// INTERNET_PER_CONN_PROXY_SERVER) into the plan.
void planList(const char* list, const char* bypass, const char* scheme, const char* host, ProxyPlan* plan) {
    // A list yields a single entry without fallbacks, so canTryNextProxy ends after the first try.
    // Without a list, for a bypassed host or for an unusable list that entry is empty, meaning
    // direct.
    plan->count = 1;
    plan->urls[0][0] = 0;
    if (!list || bypassesProxy(bypass, host)) return;
    if (!proxyFromList(list, scheme, plan->urls[0], sizeof plan->urls[0])) plan->urls[0][0] = 0;
}

// Where this request's URL goes: the session's own settings when it was given them, else its
// access type's. Null when memory is short.
ProxyPlan* planProxies(const Object* r, const Object* internet, const char* host) {
    ProxyPlan* plan = static_cast<ProxyPlan*>(calloc(1, sizeof(ProxyPlan)));
    if (!plan) return nullptr;
    plan->forUrl = copyText(r->url);
    if (!plan->forUrl) {
        freePlan(plan);
        return nullptr;
    }
    // With the zeroed plan this already is one direct connection. It stays so when no branch below
    // fills the plan, as for OpenTypeDirect or for session options with neither the proxy nor the
    // script flag.
    plan->count = 1;
    const char* scheme = strncmp(r->url, "https:", 6) == 0 ? "https" : "http";
    // The texts are copied under the lock because setPerConnectionOptions may swap and free them
    // on another thread. The route lookups below then work on the copies, without holding the
    // lock.
    pthread_mutex_lock(&handleLock);
    bool perConnection = internet->perConnection;
    DWORD flags = internet->perConnFlags;
    // An absent script is copied as "", so that null can only mean that memory ran out; the check
    // below relies on it.
    char* script = perConnection ? copyText(internet->perConnScript ? internet->perConnScript : "") : nullptr;
    char* list = perConnection && internet->perConnProxy ? copyText(internet->perConnProxy) : nullptr;
    char* bypass = perConnection && internet->perConnBypass ? copyText(internet->perConnBypass) : nullptr;
    pthread_mutex_unlock(&handleLock);
    ProxyRoute* route = static_cast<ProxyRoute*>(malloc(sizeof(ProxyRoute)));
    if (!route || (perConnection && !script)) {
        free(route);
        free(script);
        free(list);
        free(bypass);
        freePlan(plan);
        return nullptr;
    }
    if (perConnection) {
        // When both flags are set the script wins and the proxy list is not looked at, not even as
        // a fallback.
        if ((flags & ProxyTypeAutoProxyUrl) && *script) {
            findScriptProxyRoute(script, r->url, route);
            planRoute(*route, plan);
        } else if ((flags & ProxyTypeProxy) && list) {
            planList(list, bypass, scheme, host, plan);
        }
    } else if (internet->accessType == OpenTypeProxy) {
        // Read without the lock: the access type and its two lists are set before InternetOpenA
        // hands out the handle and are not changed afterwards.
        planList(internet->proxyList, internet->bypassList, scheme, host, plan);
    } else if (internet->accessType == OpenTypePreconfig || internet->accessType == OpenTypePreconfigNoAutoproxy) {
        findSystemProxyRoute(r->url, route, internet->accessType == OpenTypePreconfig);
        planRoute(*route, plan);
    }
    memset(route, 0, sizeof *route);  // it may hold a proxy's password
    free(route);
    free(script);
    free(list);
    free(bypass);
    return plan;
}

bool connected(Object* r);

// Whether a transfer that ended as it did may go on through the plan's next proxy: connecting
// failed (refused, no such proxy, a SOCKS handshake that failed, or no answer within the connect
// time-out), and nothing of the request has left (so nothing is sent twice).
bool canTryNextProxy(Object* r) {
    const ProxyPlan* plan = r->proxyPlan;
    // With three entries, `current` 1 still allows a step to 2, and 2 ends the search. A set
    // `failure` means that one of the callbacks stopped the transfer, which is not the proxy's
    // doing.
    if (!plan || plan->current + 1 >= plan->count || r->headComplete || r->uploadAsked || r->failure) return false;
    // curl has one code for every time-out, so whether a connection was made tells an unreachable
    // proxy from a server that is slow to answer.
    if (r->result == CURLE_OPERATION_TIMEDOUT) return !connected(r);
    return r->result == CURLE_COULDNT_CONNECT || r->result == CURLE_COULDNT_RESOLVE_PROXY ||
           r->result == CURLE_PROXY;
}

// ---- The transfer ---------------------------------------------------------------------------------

pthread_once_t curlOnce = PTHREAD_ONCE_INIT;
// Written once under pthread_once and read by internetOpenA after its own pthread_once call, which
// gives the needed ordering between threads without a lock.
bool curlReady = false;

void startCurl() {
    curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void freeTransfer(Object* r) {
    // The multi handle leaves under the lock: a close on another thread may be waking it.
    pthread_mutex_lock(&handleLock);
    // Brings the request back to having no transfer, and may be called when there is none. What
    // HttpOpenRequestA set stays, so the handle can be sent again. The upload fields stay too, and
    // must: the send functions fill them with prepareUpload before startRequest comes through
    // here.
    CURLM* multi = r->multi;
    r->multi = nullptr;
    pthread_mutex_unlock(&handleLock);
    // The order follows curl's rules: the easy handle leaves the multi handle, then it is cleaned
    // up, then the multi handle. The header list goes last, because the easy handle still points
    // to it until then.
    if (multi && r->easy) curl_multi_remove_handle(multi, r->easy);
    if (r->easy) curl_easy_cleanup(r->easy);
    if (multi) curl_multi_cleanup(multi);
    if (r->headerList) curl_slist_free_all(r->headerList);
    r->easy = nullptr;
    r->headerList = nullptr;
    free(r->stash);
    r->stash = nullptr;
    r->stashCapacity = r->stashLength = r->stashStart = 0;
    free(r->url);
    r->url = nullptr;
    free(r->currentMethod);
    r->currentMethod = nullptr;
    r->sendHeaders.release();
    r->head.release();
    freePlan(r->proxyPlan);
    r->proxyPlan = nullptr;
    r->started = r->streaming = r->headComplete = r->finished = r->redirectPending = false;
}

int statusOfLine(const char* line, size_t length) {
    // "HTTP/x.y NNN reason"
    const char* space = static_cast<const char*>(memchr(line, ' ', length));
    // The space and three digits make four bytes, so "HTTP/1.1 20" with only three left gives 0.
    // For "HTTP/1.1 404 Not Found" the space is at 8 and the digits at 9 to 11 make 404. A line
    // without a readable code also gives 0 instead of an error.
    if (!space || line + length - space < 4) return 0;
    int status = 0;
    for (int i = 1; i <= 3; ++i) {
        char c = space[i];
        if (c < '0' || c > '9') return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

// The value of header `name` in the head (the first one), or null.
const char* headValue(const Text& head, const char* name, size_t* valueLength) {
    // Walks the stored head from NUL to NUL and skips the status line, which is no header. The
    // value is trimmed at the end by count alone, so it is not ended by a NUL at `valueLength` and
    // callers must use that length.
    size_t nameLength = strlen(name);
    const char* line = head.data;
    const char* end = head.data + head.length;
    bool first = true;
    while (line && line < end) {
        size_t length = strlen(line);
        if (!first && length > nameLength && line[nameLength] == ':' && sameText(line, name, nameLength)) {
            const char* value = line + nameLength + 1;
            while (*value == ' ' || *value == '\t') ++value;
            size_t count = strlen(value);
            while (count > 0 && (value[count - 1] == ' ' || value[count - 1] == '\t')) --count;
            *valueLength = count;
            return value;
        }
        first = false;
        line += length + 1;
    }
    return nullptr;
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Decides at the end of a head whether the request follows it elsewhere; sets `failure` when a
// redirect must not be followed and the request fails instead.
bool followsRedirect(Object* r) {
    // True tells onHeader to stop the transfer, either with `redirectPending` set or with
    // `failure` set. False makes the redirect response itself the caller's answer, as happens with
    // the no-redirect flag or without a Location.
    if (!isRedirectStatus(r->status) || (r->flags & FlagNoAutoRedirect)) return false;
    size_t length = 0;
    const char* location = headValue(r->head, "Location", &length);
    if (!location || length == 0) return false;
    // A redirect that keeps the method and body cannot replay a body streamed by the caller.
    bool becomesGet = r->status == 303 || ((r->status == 301 || r->status == 302) &&
                                           sameText(r->currentMethod, "POST"));
    // A 307 or 308 wants the same body again, but data from InternetWriteFile has already gone
    // past. The response is then handed to the caller instead of being followed.
    if (!becomesGet && r->uploading && !r->replayBody) return false;
    // `redirects` counts those already followed, so five pass and the sixth fails.
    if (r->redirects >= MaxRedirects) {
        r->failure = ErrorRedirectFailed;
        return true;
    }
    r->redirectPending = true;
    return true;
}

// curl calls this once per header line, the blank line at the end of a head included. Any return
// value other than `total` makes curl stop the transfer, which is how a redirect and the errors
// below end it.
size_t onHeader(char* data, size_t size, size_t count, void* context) {
    Object* r = static_cast<Object*>(context);
    size_t total = size * count;
    if (r->headComplete) return total;  // trailers
    ++r->activity;
    size_t length = total;
    while (length > 0 && (data[length - 1] == '\n' || data[length - 1] == '\r')) --length;
    // A status line starts a new head and throws the previous one away. Interim responses, and a
    // 401 that curl answers with credentials, thus leave nothing behind, and only the last head is
    // kept.
    if (length >= 5 && memcmp(data, "HTTP/", 5) == 0) {
        r->tentative = false;
        r->head.clear();
        r->status = statusOfLine(data, length);
    } else if (length == 0) {
        // The head of a 1xx is finished but the real answer is still to come, so `headComplete`
        // stays false and the next status line replaces what was stored.
        if (r->status >= 100 && r->status < 200) return total;  // an interim response
        if (followsRedirect(r)) return 0;  // stops this transfer; the next one starts over
        // With credentials curl asks again after a 401 and passes over its body: the head is the
        // answer only once its body or the end of the transfer comes.
        if (r->status == 401 && r->authOffered) {
            r->tentative = true;
            return total;
        }
        r->headComplete = true;
        return total;
    }
    // The added 1 is the NUL stored after each line, which counts towards the limit as well.
    if (r->head.length + length + 1 > MaxHeadBytes) {
        r->failure = ErrorInvalidServerResponse;
        return 0;
    }
    // Lines are stored with a NUL between them. One inside a line would split it in two, and
    // everything that walks the head would see a header the server did not send as one.
    for (size_t i = 0; i < length; ++i) {
        if (data[i] == 0) {
            r->failure = ErrorInvalidServerResponse;
            return 0;
        }
    }
    if (!r->head.append(data, length) || !r->head.append("", 1)) {
        r->failure = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    // append("", 1) stored the NUL; keep it as part of the text.
    return total;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
    Object* r = static_cast<Object*>(context);
    size_t total = size * count;
    // Body bytes are being passed on, so curl did not answer this 401 with credentials: its head
    // is the final one.
    if (r->tentative) {
        r->tentative = false;
        r->headComplete = true;
    }
    // The stash holds one delivery and must be read first. A paused delivery is not lost: curl
    // keeps the data and calls again with it after resumeReceiving.
    if (r->stashLength > 0) {
        r->receivePaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    ++r->activity;
    size_t taken = 0;
    if (r->target) {
        // With 1000 bytes of room and a delivery of 16384, 1000 go to the caller and 15384 into
        // the stash; the delivery after that finds the stash in use and pauses. If the target is
        // already full, `taken` is 0 and everything is stashed.
        taken = r->targetRoom - r->targetGot;
        if (taken > total) taken = total;
        memcpy(r->target + r->targetGot, data, taken);
        r->targetGot += taken;
    }
    size_t rest = total - taken;
    if (rest > 0) {
        // The buffer only grows, up to the largest remainder seen. The stash is empty at this
        // point, so what realloc carries over does not matter.
        if (rest > r->stashCapacity) {
            unsigned char* grown = static_cast<unsigned char*>(realloc(r->stash, rest));
            if (!grown) {
                r->failure = ERROR_NOT_ENOUGH_MEMORY;
                return 0;
            }
            r->stash = grown;
            r->stashCapacity = rest;
        }
        memcpy(r->stash, data + taken, rest);
        r->stashStart = 0;
        r->stashLength = rest;
    }
    return total;
}

size_t onUpload(char* buffer, size_t size, size_t count, void* context) {
    Object* r = static_cast<Object*>(context);
    size_t room = size * count;
    // Set before anything is handed over, so that even a call that ends in a pause rules out
    // another proxy and lets requestUnderway hold.
    r->uploadAsked = true;
    if (r->uploadLength > 0) {
        size_t taken = r->uploadLength < room ? r->uploadLength : room;
        memcpy(buffer, r->upload, taken);
        r->upload += taken;
        r->uploadLength -= taken;
        r->uploadSent += taken;
        ++r->activity;
        return taken;
    }
    // Returning 0 tells curl that the body is complete, so it may happen only once the announced
    // total has been sent.
    if (r->uploadSent >= r->uploadTotal) return 0;
    if (r->uploadEnded) {
        r->failure = ErrorConnectionAborted;  // the body ended before its announced length
        return CURL_READFUNC_ABORT;
    }
    // Nothing to give for now, but more is due. resumeSending looks at this flag to know that curl
    // has to be woken when the next write arrives.
    r->sendPaused = true;
    return CURL_READFUNC_PAUSE;
}

bool isCancelled(Object* r) {
    // Acquire pairs with the release store in internetCloseHandle, which sets the flag on another
    // thread without this one holding the lock.
    return __atomic_load_n(&r->cancelled, __ATOMIC_ACQUIRE);
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero value makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
    // errorOfTransfer reports as cancelled. This covers a close that arrives while curl is at
    // work; pump's own check covers the time between its rounds.
    return isCancelled(static_cast<Object*>(context)) ? 1 : 0;
}

// CA files: the system's store, and $QUORIN_CA_FILE when it names a readable file.
void setTrust(CURL* easy) {
    const char* extra = getenv("QUORIN_CA_FILE");
    if (extra && *extra && access(extra, R_OK) == 0) {
        char* path = nullptr;
        // Naming a bundle replaces curl's default one, so the system's directory is set beside it
        // to keep the system's certificates in use. If curl reports no path, "/etc/ssl/certs" is
        // taken.
        curl_easy_getinfo(easy, CURLINFO_CAPATH, &path);
        const char* system = path && *path ? path : "/etc/ssl/certs";
        char* systemPath = copyText(system);
        curl_easy_setopt(easy, CURLOPT_CAINFO, extra);
        curl_easy_setopt(easy, CURLOPT_CAPATH, systemPath ? systemPath : "/etc/ssl/certs");
        // An https proxy is a TLS peer of its own with separate options in curl, so it gets the
        // same trust as the server.
        curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, extra);
        curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, systemPath ? systemPath : "/etc/ssl/certs");
        free(systemPath);
    }
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 makes curl compare the certificate's name with the host that was asked for.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
}

// Appends the lines of `text` (`length` bytes, CR LF or LF between them) to `out`, each checked
// as "Name: value"; false for a line that is not a header.
bool takeHeaderLines(const char* text, size_t length, Text* out) {
    // Makes every line end in CR LF and drops blank ones: "A: 1\nB: 2" becomes "A: 1\r\nB: 2\r\n".
    // A NUL inside the length is refused. Lines before a bad one are already in `out` when this
    // returns false; startRequest's callers discard them with freeTransfer.
    size_t i = 0;
    while (i < length) {
        size_t end = i;
        while (end < length && text[end] != '\r' && text[end] != '\n' && text[end] != 0) ++end;
        if (end < length && text[end] == 0) return false;
        if (end > i) {
            const char* colon = static_cast<const char*>(memchr(text + i, ':', end - i));
            // The name has to be a token right up to the colon, so "A : 1" is refused for its
            // space and a line that starts with the colon for its empty name.
            if (!colon || !isToken(text + i, static_cast<size_t>(colon - (text + i)))) return false;
            if (!out->append(text + i, end - i) || !out->append("\r\n")) return false;
        }
        i = end;
        while (i < length && (text[i] == '\r' || text[i] == '\n')) ++i;
    }
    return true;
}

bool hasHeader(const Text& lines, const char* name) {
    size_t nameLength = strlen(name);
    const char* p = lines.data;
    while (p && *p) {
        // Near the end of the text fewer than `nameLength` characters may be left; the comparison
        // then stops at the NUL, and the character after the name is looked at only on a match.
        if (sameText(p, name, nameLength) && p[nameLength] == ':') return true;
        const char* next = strstr(p, "\r\n");
        if (!next) break;
        p = next + 2;
    }
    return false;
}

// Builds curl's header list from the open-time and send-time lines; curl's own Accept and Expect
// are removed, as WinINet sends neither unless asked.
bool buildHeaderList(Object* r) {
    // The lines from opening the request come before those from sending it. A header named in both
    // goes out twice, as neither replaces the other. After a failure the part built so far stays
    // in `headerList`, where freeTransfer finds it.
    if (r->headerList) curl_slist_free_all(r->headerList);
    r->headerList = nullptr;
    const Text* sources[] = {&r->openHeaders, &r->sendHeaders};
    for (const Text* source : sources) {
        const char* p = source->data;
        while (p && *p) {
            const char* end = strstr(p, "\r\n");
            size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
            char* line = copyText(p, length);
            // curl_slist_append copies the text, so this copy exists only to end the line with a
            // NUL and can be freed straight after.
            if (!line) return false;
            curl_slist* grown = curl_slist_append(r->headerList, line);
            free(line);
            if (!grown) return false;
            r->headerList = grown;
            p = end ? end + 2 : p + length;
        }
    }
    // A name with nothing after the colon tells curl to leave its own header of that name out. It
    // is added only when the caller gave no such header, for which hasHeader is asked with the
    // name without its colon.
    const char* removed[] = {"Accept:", "Expect:"};
    for (const char* line : removed) {
        char name[16];
        snprintf(name, sizeof name, "%.*s", static_cast<int>(strlen(line) - 1), line);
        if (hasHeader(r->openHeaders, name) || hasHeader(r->sendHeaders, name)) continue;
        curl_slist* grown = curl_slist_append(r->headerList, line);
        if (!grown) return false;
        r->headerList = grown;
    }
    return true;
}

// Makes the easy handle for the current URL and method. An error code, or 0.
DWORD setupTransfer(Object* r) {
    Object* connection = r->parent;
    Object* internet = connection->parent;
    // Used for the first URL, for each redirect and for each further proxy. Every time a fresh
    // easy handle is made, so no option of the previous attempt, such as credentials or the upload
    // mode, carries over to the next one.
    if (r->easy) {
        curl_multi_remove_handle(r->multi, r->easy);
        curl_easy_cleanup(r->easy);
        r->easy = nullptr;
    }
    if (!r->multi) {
        CURLM* multi = curl_multi_init();
        pthread_mutex_lock(&handleLock);
        r->multi = multi;
        pthread_mutex_unlock(&handleLock);
    }
    r->easy = curl_easy_init();
    if (!r->multi || !r->easy) return ERROR_NOT_ENOUGH_MEMORY;
    CURL* easy = r->easy;

    CURLU* parsed = curl_url();
    char* host = nullptr;
    bool hostOk = parsed && curl_url_set(parsed, CURLUPART_URL, r->url, 0) == CURLUE_OK &&
                  curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    char bareHost[260] = "";
    if (hostOk) {
        size_t length = strlen(host);
        // curl gives an IPv6 host in brackets, while the bypass check compares bare text such as
        // "::1". "[::1]" has 5 characters, so the 3 after the first bracket are taken.
        if (length >= 2 && host[0] == '[') snprintf(bareHost, sizeof bareHost, "%.*s", static_cast<int>(length - 2), host + 1);
        else snprintf(bareHost, sizeof bareHost, "%s", host);
    }
    curl_free(host);
    curl_url_cleanup(parsed);
    if (!hostOk) return ErrorInvalidUrl;

    curl_easy_setopt(easy, CURLOPT_URL, r->url);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // curl must not follow redirects itself: the limit, the scheme rules and the dropping of
    // credentials are all applied in followsRedirect and redirect.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its time-outs, which would not suit a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, r->http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    // Without this the proxy's answer to CONNECT would reach onHeader, which would take its "200"
    // and blank line for the server's complete head.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Each attempt gets this time anew, so with three proxies that do not answer the wait can
    // reach three times the value.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r->timeouts.connect));
    if (internet->agent && *internet->agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, internet->agent);
    r->authOffered = !r->otherHost && connection->userName && *connection->userName;
    if (r->authOffered) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, connection->userName);
        curl_easy_setopt(easy, CURLOPT_PASSWORD, connection->password ? connection->password : "");
        // With any method allowed, curl first asks without credentials and picks a method from the
        // server's 401. That first 401 is why onHeader may not treat the head as final when
        // `authOffered` is set.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    setTrust(easy);

    if (!r->proxyPlan || strcmp(r->proxyPlan->forUrl, r->url) != 0) {
        freePlan(r->proxyPlan);
        r->proxyPlan = planProxies(r, internet, bareHost);
        if (!r->proxyPlan) return ERROR_NOT_ENOUGH_MEMORY;
    }
    const ProxyPlan& plan = *r->proxyPlan;
    const char* proxy = plan.urls[plan.current];
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy);  // "" also keeps curl from the proxy variables
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    // Credentials are set only when a proxy is in use for this attempt; an empty `proxy` is a
    // direct connection.
    if (*proxy && plan.user[0]) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, plan.user);
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, plan.password);
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
    }

    const char* method = r->currentMethod;
    // curl has to know that no body follows. A HEAD response may announce a Content-Length, and
    // with only the method's name replaced curl would wait for those bytes.
    if (sameText(method, "HEAD")) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (!sameText(method, "GET") || r->uploading) {
        // Replaces just the word in the request line, since curl's upload mode would say PUT. It
        // is also needed for a GET that carries a body.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method);
    }
    if (r->uploading) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(r->uploadTotal));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &onUpload);
        curl_easy_setopt(easy, CURLOPT_READDATA, r);
    }
    if (!buildHeaderList(r)) return ERROR_NOT_ENOUGH_MEMORY;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, r->headerList);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, r);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, r);
    // curl calls the progress function only when this is 0, and onProgress is what notices a close
    // during curl's work.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, r);

    // Clears what the previous attempt left, before the handle joins the multi handle and
    // callbacks can run. The upload position is not reset here: redirect rewinds it itself, and a
    // change of proxy happens only when no body data was taken.
    r->head.clear();
    r->status = 0;
    r->headComplete = r->finished = r->redirectPending = r->tentative = false;
    r->failure = 0;
    r->result = CURLE_OK;
    r->stashLength = r->stashStart = 0;
    r->receivePaused = r->sendPaused = r->uploadAsked = false;
    r->started = true;
    if (curl_multi_add_handle(r->multi, easy) != CURLM_OK) return ErrorInternal;
    return 0;
}

// The WinINet error for how the transfer ended.
DWORD errorOfTransfer(Object* r) {
    // A callback that stops the transfer leaves curl with a general error, so the reason it noted
    // takes precedence over `result`.
    if (r->failure) return r->failure;
    switch (r->result) {
    // A transfer that ended well but never brought a full head is still a bad answer.
    case CURLE_OK: return r->headComplete ? 0 : ErrorInvalidServerResponse;
    case CURLE_UNSUPPORTED_PROTOCOL: return ErrorUnrecognizedScheme;
    case CURLE_URL_MALFORMAT: return ErrorInvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return ErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT: return ErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return ErrorTimeout;
    case CURLE_ABORTED_BY_CALLBACK: return ErrorOperationCancelled;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_PARTIAL_FILE:
    case CURLE_READ_ERROR: return ErrorConnectionAborted;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return ErrorConnectionReset;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return ErrorInvalidServerResponse;
    case CURLE_SEND_FAIL_REWIND: return ErrorRedirectFailed;
    case CURLE_PEER_FAILED_VERIFICATION: {
        // curl reports every failed check with one code, so OpenSSL's verify result is asked for
        // to tell a wrong date, a wrong name and an unknown issuer apart.
        long verify = 0;
        curl_easy_getinfo(r->easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        if (verify == 9 || verify == 10) return ErrorCertDateInvalid;  // not yet valid, expired
        // 0 and 1 (unspecified): curl's own check of the name after a chain that verified;
        // 62, 64: OpenSSL's host and address checks.
        if (verify == 0 || verify == 1 || verify == 62 || verify == 64) return ErrorCertNameInvalid;
        return ErrorInvalidCa;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_USE_SSL_FAILED: return ErrorSecureChannel;
    default: return ErrorInternal;
    }
}

void collectFinished(Object* r) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(r->multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == r->easy) {
            r->finished = true;
            r->result = message->data.result;
            // A 401 without a body never reaches onBody, so a successful end of the transfer makes
            // its head the answer. After an error it is not promoted, and the error is reported
            // instead.
            if (r->tentative && r->result == CURLE_OK) r->headComplete = true;
            r->tentative = false;
        }
    }
}

bool connected(Object* r) {
    // curl leaves this time at 0 until the connection exists. Before that pump does not count idle
    // time, as curl's own connect time-out governs that phase.
    curl_off_t time = 0;
    return curl_easy_getinfo(r->easy, CURLINFO_CONNECT_TIME_T, &time) == CURLE_OK && time > 0;
}

// These four are the goals pump can be given. pump also returns 0 when the transfer ends before
// the goal is reached, so its callers look at `finished` or at the counters afterwards.
bool headDone(const Object* r) { return r->headComplete; }
// A single byte is enough, so InternetReadFile returns what has come instead of waiting for a full
// buffer.
bool readDone(const Object* r) { return r->targetGot > 0; }
// curl has copied all the bytes, so the caller's buffer is free again. It does not say that they
// have reached the server.
bool writeDone(const Object* r) { return r->uploadLength == 0; }
// The head counts as well: a request without a body never asks for upload data, and a server may
// answer before it wants any.
bool requestUnderway(const Object* r) { return r->uploadAsked || r->headComplete; }

// Runs the transfer until `done` holds or it ends. 0, or ERROR_INTERNET_TIMEOUT when nothing
// moved for `idleLimit` ms once connected (0: no limit), or ERROR_INTERNET_OPERATION_CANCELLED.
DWORD pump(Object* r, bool (*done)(const Object*), DWORD idleLimit) {
    // Each call starts its own idle clock, so the time the application spends between two reads or
    // writes is not held against the server.
    uint64_t seen = r->activity;
    uint64_t since = nowMs();
    for (;;) {
        if (done(r) || r->finished) return 0;
        if (isCancelled(r)) return ErrorOperationCancelled;
        int running = 0;
        if (curl_multi_perform(r->multi, &running) != CURLM_OK) return ErrorInternal;
        collectFinished(r);
        // The failed attempt is replaced without the caller noticing, and the clock starts again
        // for the new one. This must come before the second check below, which would report the
        // transfer as ended.
        if (r->finished && canTryNextProxy(r)) {
            ++r->proxyPlan->current;
            DWORD error = setupTransfer(r);
            if (error) return error;
            seen = r->activity;
            since = nowMs();
            continue;
        }
        // Asked again after curl has worked, because otherwise the poll below could sleep although
        // the goal has already been reached.
        if (done(r) || r->finished) return 0;
        uint64_t now = nowMs();
        // Any movement restarts the clock, so the limit is on silence and not on the total time: a
        // slow download that keeps moving does not time out.
        if (r->activity != seen || !connected(r)) {
            seen = r->activity;
            since = now;
        } else if (idleLimit && now - since >= idleLimit) {
            return ErrorTimeout;
        }
        // Sleeps a second at most, or less when the limit is nearer: with a limit of 60000 and
        // 59700 ms already idle, it waits 300. Traffic or a wake-up from internetCloseHandle ends
        // the sleep earlier.
        int wait = 1000;
        if (idleLimit && since + idleLimit > now && since + idleLimit - now < 1000) {
            wait = static_cast<int>(since + idleLimit - now);
        }
        if (curl_multi_poll(r->multi, nullptr, 0, wait, nullptr) != CURLM_OK) return ErrorInternal;
    }
}

// The next URL after a redirect: the Location resolved against the current URL. An error, or 0.
DWORD redirect(Object* r) {
    size_t length = 0;
    const char* location = headValue(r->head, "Location", &length);
    char* target = location ? copyText(location, length) : nullptr;
    CURLU* parsed = curl_url();
    char* next = nullptr;
    char* scheme = nullptr;
    char* host = nullptr;
    DWORD error = 0;
    if (!target || !parsed) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    } else if (curl_url_set(parsed, CURLUPART_URL, r->url, 0) != CURLUE_OK ||
               curl_url_set(parsed, CURLUPART_URL, target, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
               curl_url_set(parsed, CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK ||
               curl_url_get(parsed, CURLUPART_URL, &next, 0) != CURLUE_OK ||
               curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
               curl_url_get(parsed, CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        error = ErrorRedirectFailed;
    } else {
        // Moving between http and https needs the request's flag for that direction; each
        // direction has its own flag and its own error.
        bool wasSecure = strncmp(r->url, "https:", 6) == 0;
        bool secure = strcmp(scheme, "https") == 0;
        if (!secure && strcmp(scheme, "http") != 0) error = ErrorRedirectFailed;
        else if (wasSecure && !secure && !(r->flags & FlagIgnoreRedirectToHttp)) error = ErrorHttpsToHttpRedirect;
        else if (!wasSecure && secure && !(r->flags & FlagIgnoreRedirectToHttps)) error = ErrorHttpToHttpsRedirect;
    }
    if (!error) {
        // This has to be the same rule as in followsRedirect, which has already used it to decide
        // that no body needs repeating or that the body can be repeated.
        bool becomesGet = r->status == 303 || ((r->status == 301 || r->status == 302) &&
                                               sameText(r->currentMethod, "POST"));
        if (becomesGet) {
            // A 303 turns every method into GET except HEAD, which stays HEAD so that still no
            // body is asked for.
            char* get = copyText(sameText(r->currentMethod, "HEAD") ? "HEAD" : "GET");
            if (!get) {
                error = ERROR_NOT_ENOUGH_MEMORY;
            } else {
                free(r->currentMethod);
                r->currentMethod = get;
                r->uploading = false;
                r->uploadTotal = r->uploadSent = 0;
                r->uploadLength = 0;
            }
        } else if (r->uploading) {
            // Rewinds to the start of the data given to HttpSendRequestA, which is valid because
            // that call is still running. `uploadTotal` is the same for the second sending.
            r->upload = static_cast<const unsigned char*>(r->replayBody);
            r->uploadLength = r->replayLength;
            r->uploadSent = 0;
        }
        // Credentials given for one server are not handed to another.
        char* oldHost = nullptr;
        CURLU* old = curl_url();
        // Only the host is compared, without regard to case. Once set, `otherHost` stays for the
        // rest of this request, even if a later redirect leads back to the first server.
        if (old && curl_url_set(old, CURLUPART_URL, r->url, 0) == CURLUE_OK &&
            curl_url_get(old, CURLUPART_HOST, &oldHost, 0) == CURLUE_OK && !sameText(oldHost, host)) {
            r->otherHost = true;
        }
        curl_free(oldHost);
        curl_url_cleanup(old);
    }
    if (!error) {
        char* copy = copyText(next);
        if (!copy) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            free(r->url);
            r->url = copy;
            ++r->redirects;
        }
    }
    curl_free(next);
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    free(target);
    // The URL has changed, so setupTransfer also works out a new proxy plan for it and clears
    // `redirectPending` for the next round.
    if (!error) error = setupTransfer(r);
    return error;
}

// Waits for the final response head, following redirects. An error, or 0.
DWORD awaitHead(Object* r) {
    for (;;) {
        // The receive limit applies to each wait for a head separately, so each redirect starts
        // with the full time again.
        DWORD error = pump(r, &headDone, r->timeouts.receive);
        if (error) return error;
        if (r->headComplete) return 0;
        // A redirect ends the transfer with an error from curl that was caused on purpose, so this
        // test has to come before errorOfTransfer.
        if (r->redirectPending && !r->failure) {
            error = redirect(r);
            if (error) return error;
            continue;
        }
        return errorOfTransfer(r);
    }
}

// The first URL of a request: its connection's server and its object.
DWORD startRequest(Object* r, const char* headers, DWORD headersLength) {
    Object* connection = r->parent;
    // Whatever the last sending left, an unread body included, is gone from here on. When this
    // function fails halfway its callers clean up with freeTransfer too.
    freeTransfer(r);
    r->redirects = 0;
    r->otherHost = false;
    if (!isPlainHost(connection->host)) return ErrorNameNotResolved;
    bool secure = (r->flags & FlagSecure) != 0;
    unsigned port = connection->port ? connection->port : (secure ? 443 : 80);
    const char* object = r->object;
    if (headers) {
        // The value for -1 means that the text ends with a NUL and its length is to be measured.
        size_t length = headersLength == 0xFFFFFFFFu ? strlen(headers) : headersLength;
        if (!takeHeaderLines(headers, length, &r->sendHeaders)) return ErrorInvalidHeader;
    }
    bool ipv6 = strchr(connection->host, ':') != nullptr;
    size_t size = strlen(connection->host) + strlen(object) + 32;
    r->url = static_cast<char*>(malloc(size));
    r->currentMethod = copyText(r->method);
    if (!r->url || !r->currentMethod) return ERROR_NOT_ENOUGH_MEMORY;
    snprintf(r->url, size, "%s://%s%s%s:%u%s", secure ? "https" : "http", ipv6 ? "[" : "", connection->host,
             ipv6 ? "]" : "", port, object);
    return setupTransfer(r);
}

void prepareUpload(Object* r, bool uploading, uint64_t total, const void* data, size_t length, bool ended) {
    // Must come before startRequest, because setupTransfer reads these fields to choose the upload
    // mode and the announced length. `ended` is true when the data given here is the whole body,
    // and false when InternetWriteFile may add more.
    r->uploading = uploading;
    r->uploadTotal = total;
    r->uploadSent = 0;
    r->upload = static_cast<const unsigned char*>(data);
    r->uploadLength = length;
    r->uploadEnded = ended;
}

bool methodSendsLength(const char* method) {
    // Other methods are sent in upload mode even without data, with a total of 0, so that a POST
    // with an empty body still tells the server its length.
    return !sameText(method, "GET") && !sameText(method, "HEAD");
}

void resumeSending(Object* r) {
    if (r->sendPaused) {
        // Cleared before the call, because curl may run the callback from inside curl_easy_pause
        // and that may set the flag again. curl_easy_pause sets both directions at once, so a
        // pause on the receiving side has to be passed along or it would be lifted too.
        r->sendPaused = false;
        curl_easy_pause(r->easy, r->receivePaused ? CURLPAUSE_RECV : CURLPAUSE_CONT);
    }
}

void resumeReceiving(Object* r) {
    if (r->receivePaused) {
        // The mirror of resumeSending, keeping a pause on the sending side. onBody may run inside
        // this call, so InternetReadFile sets its target first.
        r->receivePaused = false;
        curl_easy_pause(r->easy, r->sendPaused ? CURLPAUSE_SEND : CURLPAUSE_CONT);
    }
}

// ---- Entry points ---------------------------------------------------------------------------------

BOOL WINAPI internetCloseHandle(HINTERNET handle);

HINTERNET WINAPI internetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags) {
    // Every other handle descends from one made here, so initialising curl at this point covers
    // all later calls.
    pthread_once(&curlOnce, &startCurl);
    if (!curlReady) {
        SetLastError(ErrorInternal);
        return nullptr;
    }
    if (accessType != OpenTypePreconfig && accessType != OpenTypeDirect && accessType != OpenTypeProxy &&
        accessType != OpenTypePreconfigNoAutoproxy) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only blocking calls are offered: an asynchronous session is refused rather than run blocking.
    if ((flags & FlagAsync) || (accessType == OpenTypeProxy && (!proxy || !*proxy))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Object* internet = newObject(Kind::Internet, nullptr);
    if (!internet) return nullptr;
    internet->accessType = accessType;
    internet->agent = copyText(agent ? agent : "");
    internet->proxyList = accessType == OpenTypeProxy ? copyText(proxy) : nullptr;
    internet->bypassList = accessType == OpenTypeProxy ? copyText(proxyBypass) : nullptr;
    bool ok = internet->agent && (accessType != OpenTypeProxy || internet->proxyList);
    // Taken before the release, after which this function no longer holds the object. A half-built
    // object is removed through the normal close, which also takes it out of the table; the last
    // error is set after that so that it stands.
    HINTERNET handle = handleOf(internet);
    release(internet);
    if (!ok) {
        internetCloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return handle;
}

HINTERNET WINAPI internetConnectA(HINTERNET internetHandle, LPCSTR serverName, INTERNET_PORT serverPort,
                                  LPCSTR userName, LPCSTR password, DWORD service, DWORD, DWORD_PTR) {
    Object* internet = acquire(internetHandle, Kind::Internet);
    if (!internet) return nullptr;
    if (service != ServiceHttp) {
        fail(internet, ErrorProtocolNotFound);
        return nullptr;
    }
    if (!serverName || !*serverName) {
        fail(internet, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The new connection holds its own reference to the session, so the one from acquire can be
    // released at once, whether this worked or not.
    Object* connection = newObject(Kind::Connection, internet);
    release(internet);
    if (!connection) return nullptr;
    // Nothing is looked up or contacted yet, and a host that cannot stand in a URL is refused only
    // when a request is sent.
    connection->host = copyText(serverName);
    connection->port = serverPort;
    connection->userName = copyText(userName ? userName : "");
    connection->password = copyText(password ? password : "");
    bool ok = connection->host && connection->userName && connection->password;
    HINTERNET handle = handleOf(connection);
    release(connection);
    if (!ok) {
        internetCloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return handle;
}

HINTERNET WINAPI httpOpenRequestA(HINTERNET connectionHandle, LPCSTR verb, LPCSTR objectName, LPCSTR version,
                                  LPCSTR referrer, LPCSTR* acceptTypes, DWORD flags, DWORD_PTR) {
    Object* connection = acquire(connectionHandle, Kind::Connection);
    if (!connection) return nullptr;
    const char* method = verb && *verb ? verb : "GET";
    const char* object = objectName && *objectName ? objectName : "/";
    if (!isToken(method, strlen(method))) {
        fail(connection, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The object goes into the request line as it is: nothing that could end or split it.
    for (const char* p = object; *p; ++p) {
        // Refuses spaces and control characters, DEL, and '#', which would start a fragment. Bytes
        // from 0x80 on are let through as they are.
        if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7F || *p == '#') {
            fail(connection, ErrorInvalidUrl);
            return nullptr;
        }
    }
    Object* request = newObject(Kind::Request, connection);
    release(connection);
    if (!request) return nullptr;
    request->method = copyText(method);
    request->object = object[0] == '/' ? copyText(object) : nullptr;
    if (object[0] != '/') {
        size_t length = strlen(object);
        // Room for the added slash and the NUL: "a.txt" becomes "/a.txt". The copy takes length +
        // 1 bytes and so brings the NUL along.
        request->object = static_cast<char*>(malloc(length + 2));
        if (request->object) {
            request->object[0] = '/';
            memcpy(request->object + 1, object, length + 1);
        }
    }
    // Only this exact text selects HTTP/1.0; anything else, null included, means 1.1.
    request->http10 = version && strcmp(version, "HTTP/1.0") == 0;
    request->flags = flags;
    bool ok = request->method && request->object;
    if (ok && referrer && *referrer) {
        // A CR or LF in the text would start a header line of its own, so such a referrer makes
        // the call fail. The same holds for the accept types below.
        ok = !strpbrk(referrer, "\r\n") && request->openHeaders.append("Referer: ") &&
             request->openHeaders.append(referrer) && request->openHeaders.append("\r\n");
    }
    if (ok && acceptTypes && acceptTypes[0]) {
        ok = request->openHeaders.append("Accept: ");
        // The array ends with a null pointer. {"text/html", "image/png"} becomes "Accept:
        // text/html, image/png".
        for (size_t i = 0; ok && acceptTypes[i]; ++i) {
            ok = !strpbrk(acceptTypes[i], "\r\n") && (i == 0 || request->openHeaders.append(", ")) &&
                 request->openHeaders.append(acceptTypes[i]);
        }
        ok = ok && request->openHeaders.append("\r\n");
    }
    HINTERNET handle = handleOf(request);
    release(request);
    if (!ok) {
        internetCloseHandle(handle);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return handle;
}

BOOL WINAPI httpSendRequestA(HINTERNET requestHandle, LPCSTR headers, DWORD headersLength, LPVOID optional,
                             DWORD optionalLength) {
    Object* r = acquire(requestHandle, Kind::Request);
    if (!r) return FALSE;
    if (!optional) optionalLength = 0;
    // Kept for a redirect that repeats the body, and cleared again before returning, because the
    // data belongs to the caller only for the length of this call.
    r->replayBody = optional;
    r->replayLength = optionalLength;
    prepareUpload(r, optionalLength > 0 || methodSendsLength(r->method), optionalLength, optional, optionalLength,
                  true);
    DWORD error = startRequest(r, headers, headersLength);
    // Blocks until the final head is there, redirects included. The body is left to
    // InternetReadFile; what came along with the head waits in the stash.
    if (!error) error = awaitHead(r);
    r->replayBody = nullptr;
    r->replayLength = 0;
    if (error) {
        freeTransfer(r);
        return fail(r, error);
    }
    release(r);
    return TRUE;
}

BOOL WINAPI httpSendRequestExA(HINTERNET requestHandle, INTERNET_BUFFERSA* buffersIn, INTERNET_BUFFERSA*, DWORD,
                               DWORD_PTR) {
    Object* r = acquire(requestHandle, Kind::Request);
    if (!r) return FALSE;
    const char* headers = buffersIn ? buffersIn->lpcszHeader : nullptr;
    DWORD headersLength = buffersIn ? buffersIn->dwHeadersLength : 0;
    uint64_t total = buffersIn ? buffersIn->dwBufferTotal : 0;
    const void* first = buffersIn ? buffersIn->lpvBuffer : nullptr;
    size_t firstLength = first ? buffersIn->dwBufferLength : 0;
    if (buffersIn && buffersIn->dwStructSize != sizeof(INTERNET_BUFFERSA)) return fail(r, ERROR_INVALID_PARAMETER);
    // The first piece may be longer than the announced total: a total of 0 with 100 bytes of data
    // becomes 100, so curl is never handed more than it announced.
    if (firstLength > total) total = firstLength;
    // Headers given with a length of 0 are taken as ended by NUL, in the form startRequest
    // understands.
    if (headers && headersLength == 0) headersLength = 0xFFFFFFFFu;
    r->replayBody = nullptr;
    r->replayLength = 0;
    prepareUpload(r, total > 0 || methodSendsLength(r->method), total, first, firstLength, false);
    DWORD error = startRequest(r, headers, headersLength);
    // With data, waits until curl has copied it, as the buffer is the caller's. Without data,
    // waits until curl asks for some or an answer comes, so a failed connection is reported here
    // and not at the first write.
    if (!error) error = pump(r, firstLength ? &writeDone : &requestUnderway, r->timeouts.send);
    // A transfer stopped at a redirect goes on in HttpEndRequestA, which follows it.
    if (!error && r->finished && !r->headComplete && !r->redirectPending) error = errorOfTransfer(r);
    if (error) {
        freeTransfer(r);
        return fail(r, error);
    }
    r->upload = nullptr;
    r->uploadLength = 0;
    // Opens InternetWriteFile and HttpEndRequestA for this request, and keeps InternetReadFile
    // closed until HttpEndRequestA has run.
    r->streaming = true;
    release(r);
    return TRUE;
}

BOOL WINAPI internetWriteFile(HINTERNET requestHandle, LPCVOID buffer, DWORD count, DWORD* written) {
    if (!written) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *written = 0;
    Object* r = acquire(requestHandle, Kind::Request);
    if (!r) return FALSE;
    if (!r->streaming) return fail(r, ErrorIncorrectHandleState);
    if (count == 0) {
        release(r);
        return TRUE;
    }
    if (!buffer) return fail(r, ERROR_INVALID_PARAMETER);
    uint64_t remaining = r->uploadTotal - r->uploadSent;
    if (remaining == 0) return fail(r, ErrorIncorrectHandleState);  // beyond the announced length
    // Cut to what the announced length still allows: with 100 announced and 80 sent, a write of 50
    // offers 20 and reports at most 20. The next write then fails, as nothing remains.
    size_t length = count < remaining ? count : static_cast<size_t>(remaining);
    r->upload = static_cast<const unsigned char*>(buffer);
    r->uploadLength = length;
    // The data has to be in place first: curl may ask for it at once when the pause is lifted.
    resumeSending(r);
    DWORD error = pump(r, &writeDone, r->timeouts.send);
    *written = static_cast<DWORD>(length - r->uploadLength);
    // Forgotten on every path, also after a time-out with part of the data left, because the
    // buffer goes back to the caller. `written` tells how much was taken, and a part counts as
    // success.
    r->upload = nullptr;
    r->uploadLength = 0;
    if (*written == 0) {
        // Nothing taken is never a success: the transfer ended (the server answered or failed).
        if (!error && r->finished) error = errorOfTransfer(r);
        return fail(r, error ? error : ErrorConnectionAborted);
    }
    release(r);
    return TRUE;
}

BOOL WINAPI httpEndRequestA(HINTERNET requestHandle, INTERNET_BUFFERSA*, DWORD, DWORD_PTR) {
    Object* r = acquire(requestHandle, Kind::Request);
    if (!r) return FALSE;
    if (!r->streaming) return fail(r, ErrorIncorrectHandleState);
    r->streaming = false;
    // Set before sending resumes, so that onUpload, when asked again, ends a complete body and
    // fails one that is shorter than announced instead of pausing for good.
    r->uploadEnded = true;
    resumeSending(r);
    // A redirect met while the body was being streamed is followed here.
    DWORD error = awaitHead(r);
    if (error) {
        freeTransfer(r);
        return fail(r, error);
    }
    release(r);
    return TRUE;
}

BOOL refuse(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Copies `text` (`length` bytes, with its terminator(s) `size`) into the caller's buffer; a
// buffer too small gets ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL answerText(const char* text, size_t length, size_t size, LPVOID buffer, DWORD* bufferLength) {
    // The two results differ: "404" needs a size of 4 with its NUL, which is what a buffer too
    // small is told, while a success reports 3. A null buffer is a way to ask for the size.
    if (!buffer || *bufferLength < size) {
        *bufferLength = static_cast<DWORD>(size);
        return refuse(ERROR_INSUFFICIENT_BUFFER);
    }
    memcpy(buffer, text, size);
    *bufferLength = static_cast<DWORD>(length);
    return TRUE;
}

BOOL answerNumber(const char* text, size_t length, bool wide, LPVOID buffer, DWORD* bufferLength) {
    size_t size = wide ? 8 : 4;
    uint64_t value = 0;
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    // The value must begin with a digit after any blanks. Reading stops at the first other
    // character, so "120, 5" gives 120.
    if (i == length || text[i] < '0' || text[i] > '9') return refuse(ErrorInvalidQueryRequest);
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Stops before the next digit could overflow 64 bits: any value up to this limit can be
        // multiplied by 10 and take a 9.
        if (value > (UINT64_MAX - 9) / 10) return refuse(ErrorInvalidQueryRequest);
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (!buffer || *bufferLength < size) {
        *bufferLength = static_cast<DWORD>(size);
        return refuse(ERROR_INSUFFICIENT_BUFFER);
    }
    if (wide) {
        memcpy(buffer, &value, 8);
    } else {
        DWORD low = static_cast<DWORD>(value);
        memcpy(buffer, &low, 4);
    }
    *bufferLength = static_cast<DWORD>(size);
    return TRUE;
}

// The header names of HttpQueryInfoA's levels that name one header.
const char* headerOfLevel(DWORD level) {
    // Levels 18 to 22 are missing because queryHead handles them itself. They and every other
    // number without a case give null, which queryHead reports as an invalid query.
    switch (level) {
    case 0: return "MIME-Version";
    case 1: return "Content-Type";
    case 2: return "Content-Transfer-Encoding";
    case 3: return "Content-ID";
    case 4: return "Content-Description";
    case 5: return "Content-Length";
    case 6: return "Content-Language";
    case 7: return "Allow";
    case 8: return "Public";
    case 9: return "Date";
    case 10: return "Expires";
    case 11: return "Last-Modified";
    case 12: return "Message-ID";
    case 13: return "URI";
    case 14: return "Derived-From";
    case 15: return "Cost";
    case 16: return "Link";
    case 17: return "Pragma";
    case 23: return "Connection";
    case 24: return "Accept";
    case 25: return "Accept-Charset";
    case 26: return "Accept-Encoding";
    case 27: return "Accept-Language";
    case 28: return "Authorization";
    case 29: return "Content-Encoding";
    case 30: return "Forwarded";
    case 31: return "From";
    case 32: return "If-Modified-Since";
    case 33: return "Location";
    case 34: return "Orig-URI";
    case 35: return "Referer";
    case 36: return "Retry-After";
    case 37: return "Server";
    case 38: return "Title";
    case 39: return "User-Agent";
    case 40: return "WWW-Authenticate";
    case 41: return "Proxy-Authenticate";
    case 42: return "Accept-Ranges";
    case 43: return "Set-Cookie";
    case 44: return "Cookie";
    case 46: return "Refresh";
    case 47: return "Content-Disposition";
    case 48: return "Age";
    case 49: return "Cache-Control";
    case 50: return "Content-Base";
    case 51: return "Content-Location";
    case 52: return "Content-MD5";
    case 53: return "Content-Range";
    case 54: return "ETag";
    case 55: return "Host";
    case 56: return "If-Match";
    case 57: return "If-None-Match";
    case 58: return "If-Range";
    case 59: return "If-Unmodified-Since";
    case 60: return "Max-Forwards";
    case 61: return "Proxy-Authorization";
    case 62: return "Range";
    case 63: return "Transfer-Encoding";
    case 64: return "Upgrade";
    case 65: return "Vary";
    case 66: return "Via";
    case 67: return "Warning";
    case 68: return "Expect";
    case 69: return "Proxy-Connection";
    case 70: return "Unless-Modified-Since";
    default: return nullptr;
    }
}

// What HttpQueryInfoA answers from a complete response head.
BOOL queryHead(const Object* r, DWORD infoLevel, LPVOID buffer, DWORD* bufferLength, DWORD* index) {
    DWORD level = infoLevel & ~QueryModifiers;
    bool number = (infoLevel & QueryFlagNumber) != 0;
    bool number64 = (infoLevel & QueryFlagNumber64) != 0;
    // Only the response head is kept in this form, and dates are not converted, so both modifiers
    // are refused instead of being ignored.
    if ((infoLevel & (QueryFlagRequestHeaders | QueryFlagSystemTime)) != 0) return refuse(ErrorInvalidQueryRequest);

    const char* statusLine = r->head.data ? r->head.data : "";
    size_t statusLength = strlen(statusLine);
    const char* firstSpace = static_cast<const char*>(memchr(statusLine, ' ', statusLength));
    switch (level) {
    case QueryStatusCode: {
        char digits[8];
        snprintf(digits, sizeof digits, "%03d", r->status);
        if (number || number64) return answerNumber(digits, 3, number64, buffer, bufferLength);
        return answerText(digits, 3, 4, buffer, bufferLength);
    }
    case QueryStatusText: {
        const char* reason = "";
        // The reason follows the space, three digits and another space, 5 characters on. In
        // "HTTP/1.1 404 Not Found" the first space is at 8 and the text starts at 13. With 4
        // characters or fewer from that space on there is no reason, and the answer is empty.
        if (firstSpace && statusLength - static_cast<size_t>(firstSpace - statusLine) > 4) reason = firstSpace + 5;
        size_t length = strlen(reason);
        return answerText(reason, length, length + 1, buffer, bufferLength);
    }
    case QueryVersion: {
        size_t length = firstSpace ? static_cast<size_t>(firstSpace - statusLine) : statusLength;
        if (length > 31) length = 31;
        // answerText copies one byte more than the version, which in the status line is the space
        // after it; that byte is then overwritten with the NUL.
        return answerText(statusLine, length, length + 1, buffer, bufferLength) &&
               (static_cast<char*>(buffer)[length] = 0, true);
    }
    case QueryRawHeaders:
        // Every line with its NUL, and one more NUL that ends the list.
        if (!r->head.data) return answerText("\0", 0, 2, buffer, bufferLength);
        // Every line already brings its NUL, and append keeps one more behind the text. Copying
        // length + 1 therefore gives the double NUL that ends the list.
        return answerText(r->head.data, r->head.length, r->head.length + 1, buffer, bufferLength);
    case QueryRawHeadersCrlf: {
        Text crlf;
        bool ok = true;
        for (const char* line = r->head.data; ok && line && line < r->head.data + r->head.length;
             line += strlen(line) + 1) {
            ok = crlf.append(line) && crlf.append("\r\n");
        }
        ok = ok && crlf.append("\r\n");
        BOOL answered = ok ? answerText(crlf.data, crlf.length, crlf.length + 1, buffer, bufferLength)
                           : refuse(ERROR_NOT_ENOUGH_MEMORY);
        crlf.release();
        return answered;
    }
    default:
        break;
    }

    char customName[256];
    const char* name = headerOfLevel(level);
    if (level == QueryCustom) {
        // For a custom query the buffer holds the header's name on entry and receives the value on
        // return, so the name is copied out first. `bufferLength` bounds the search for its end,
        // and a name beyond 255 characters is cut.
        if (!buffer) return refuse(ERROR_INVALID_PARAMETER);
        snprintf(customName, sizeof customName, "%.*s",
                 static_cast<int>(strnlen(static_cast<const char*>(buffer), *bufferLength)),
                 static_cast<const char*>(buffer));
        name = customName;
    }
    if (!name || !*name) return refuse(ErrorInvalidQueryRequest);
    size_t nameLength = strlen(name);
    // Picks among headers of the same name, counted from 0. With two Set-Cookie lines, index 0
    // gives the first and becomes 1, the next call gives the second, and a third reports that no
    // header was found. A null index always means the first.
    DWORD wanted = index ? *index : 0;
    DWORD seen = 0;
    const char* end = r->head.data + r->head.length;
    bool first = true;
    for (const char* line = r->head.data; line && line < end; line += strlen(line) + 1, first = false) {
        size_t length = strlen(line);
        if (first || length <= nameLength || line[nameLength] != ':' || !sameText(line, name, nameLength)) continue;
        if (seen++ != wanted) continue;
        const char* value = line + nameLength + 1;
        while (*value == ' ' || *value == '\t') ++value;
        size_t valueLength = strlen(value);
        BOOL answered = number || number64 ? answerNumber(value, valueLength, number64, buffer, bufferLength)
                                           : answerText(value, valueLength, valueLength + 1, buffer, bufferLength);
        // Moved on only after a success, so that a caller whose buffer was too small can ask again
        // for the same header.
        if (answered && index) ++*index;
        return answered;
    }
    return refuse(ErrorHeaderNotFound);
}

BOOL WINAPI httpQueryInfoA(HINTERNET requestHandle, DWORD infoLevel, LPVOID buffer, DWORD* bufferLength,
                           DWORD* index) {
    Object* r = acquire(requestHandle, Kind::Request);
    if (!r) return FALSE;
    if (!bufferLength) return fail(r, ERROR_INVALID_PARAMETER);
    if (!r->headComplete) return fail(r, ErrorIncorrectHandleState);
    BOOL answered = queryHead(r, infoLevel, buffer, bufferLength, index);
    // Kept across the release, whose clean-up could change the last error before the caller sees
    // it.
    DWORD error = GetLastError();
    release(r);
    if (!answered) SetLastError(error);
    return answered;
}

BOOL WINAPI internetReadFile(HINTERNET requestHandle, LPVOID buffer, DWORD toRead, DWORD* read) {
    if (!read) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *read = 0;
    Object* r = acquire(requestHandle, Kind::Request);
    if (!r) return FALSE;
    // The head has to be there first, and a streamed request has to be ended: until then the
    // transfer still belongs to the sending side.
    if (!r->headComplete || r->streaming) return fail(r, ErrorIncorrectHandleState);
    if (toRead == 0) {
        release(r);
        return TRUE;
    }
    if (!buffer) return fail(r, ERROR_INVALID_PARAMETER);
    if (r->stashLength > 0) {
        // The leftover is served without touching the network, even if it fills only part of the
        // buffer. With 15384 bytes stashed and 4096 asked for, 11288 remain from position 4096 on.
        // As this comes before the look at `finished`, bytes that arrived with the end of the
        // transfer are still delivered.
        size_t count = r->stashLength < toRead ? r->stashLength : toRead;
        memcpy(buffer, r->stash + r->stashStart, count);
        r->stashStart += count;
        r->stashLength -= count;
        *read = static_cast<DWORD>(count);
        release(r);
        return TRUE;
    }
    DWORD error = 0;
    if (!r->finished) {
        // Set before receiving resumes, because curl may call onBody from inside that call and
        // would otherwise put everything into the stash.
        r->target = static_cast<unsigned char*>(buffer);
        r->targetRoom = toRead;
        r->targetGot = 0;
        resumeReceiving(r);
        error = pump(r, &readDone, r->timeouts.receive);
        *read = static_cast<DWORD>(r->targetGot);
        // The buffer is the caller's again, so a later delivery must not find it.
        r->target = nullptr;
        r->targetRoom = r->targetGot = 0;
    }
    // Bytes that did arrive are reported as success even if the transfer failed after them; the
    // failure stays in `result` and comes out at the next read. TRUE with 0 bytes read therefore
    // means the end of the body.
    if (*read == 0) {
        if (!error && r->finished && r->result != CURLE_OK) error = errorOfTransfer(r);
        if (error) return fail(r, error);
    }
    release(r);
    return TRUE;
}

BOOL WINAPI internetCloseHandle(HINTERNET handle) {
    Object* object = acquireAny(handle);
    if (!object) return FALSE;
    pthread_mutex_lock(&handleLock);
    // Each dropped reference can doom up to three objects, one drop per table entry plus the one
    // for `object`: 5 slots make 18. Both arrays are allocated before anything is changed, so a
    // lack of memory leaves all handles open.
    size_t capacity = 3 * tableSize + 3;
    Object** closedOnes = static_cast<Object**>(malloc(tableSize * sizeof(Object*) + 1));
    Object** doomed = static_cast<Object**>(malloc(capacity * sizeof(Object*)));
    if (!closedOnes || !doomed) {
        pthread_mutex_unlock(&handleLock);
        free(closedOnes);
        free(doomed);
        return fail(object, ERROR_NOT_ENOUGH_MEMORY);
    }
    // The handle and everything below it leave the table; a call running on one of them stops.
    size_t closedCount = 0;
    for (size_t slot = 0; slot < tableSize; ++slot) {
        Object* candidate = table[slot];
        if (!candidate) continue;
        bool below = false;
        // Climbs from each entry towards the root and stops at `object`, which also counts as
        // below itself. The parents are alive because each child holds a reference to its own.
        for (Object* up = candidate; up && !below; up = up->parent) below = up == object;
        if (!below) continue;
        candidate->closed = true;
        __atomic_store_n(&candidate->cancelled, true, __ATOMIC_RELEASE);
        // Read under the lock, the same one under which freeTransfer withdraws the pointer, so the
        // multi handle cannot be cleaned up while it is being woken.
        if (candidate->multi) curl_multi_wakeup(candidate->multi);  // a call waiting in it stops now
        table[slot] = nullptr;
        closedOnes[closedCount++] = candidate;
    }
    // Each child holds its parent, so the order of dropping does not matter.
    size_t doomedCount = 0;
    for (size_t i = 0; i < closedCount; ++i) dropReference(closedOnes[i], doomed, &doomedCount);
    // The reference acquireAny took for this call. An object still used by a running call keeps
    // that call's reference and is destroyed when the call releases it.
    dropReference(object, doomed, &doomedCount);
    pthread_mutex_unlock(&handleLock);
    // After the unlock, because ending a request's transfer takes handleLock again.
    destroyAll(doomed, doomedCount);
    free(closedOnes);
    free(doomed);
    return TRUE;
}

// INTERNET_OPTION_PER_CONNECTION_OPTION on a session handle: its proxy configuration from now on.
// All settings are taken or none; a setting that cannot be taken is named in dwOptionError.
BOOL setPerConnectionOptions(HINTERNET handle, LPVOID buffer, DWORD bufferLength) {
    Object* internet = handle ? acquire(handle, Kind::Internet) : nullptr;
    if (!internet) return handle ? FALSE : refuse(ErrorInvalidOption);  // the system's settings stay as they are
    INTERNET_PER_CONN_OPTION_LISTA list;
    if (!buffer) return fail(internet, ERROR_INVALID_PARAMETER);
    if (bufferLength != sizeof list) return fail(internet, ErrorBadOptionLength);
    // Works on a copy, so the caller's struct needs no particular alignment and is written only to
    // report the index of a bad option.
    memcpy(&list, buffer, sizeof list);
    if (list.dwSize != sizeof list || !list.pOptions || list.dwOptionCount == 0 ||
        list.dwOptionCount > MaxPerConnOptions) {
        return fail(internet, ERROR_INVALID_PARAMETER);
    }
    bool haveFlags = false;
    DWORD flags = 0;
    char* texts[3] = {nullptr, nullptr, nullptr};  // proxy list, bypass list, script URL
    bool given[3] = {false, false, false};
    DWORD error = 0;
    for (DWORD i = 0; i < list.dwOptionCount && !error; ++i) {
        const INTERNET_PER_CONN_OPTIONA& entry = list.pOptions[i];
        int text = -1;
        switch (entry.dwOption) {
        case PerConnFlags:
            haveFlags = true;
            flags = entry.Value.dwValue;
            break;
        case PerConnProxyServer: text = 0; break;
        case PerConnProxyBypass: text = 1; break;
        case PerConnAutoConfigUrl: text = 2; break;
        case PerConnAutoDiscoveryFlags: break;  // no automatic discovery here
        default: error = ERROR_INVALID_PARAMETER; break;
        }
        if (text >= 0) {
            // An option given twice replaces its earlier text, so the last one counts. A null text
            // is allowed and clears the setting.
            free(texts[text]);
            texts[text] = entry.Value.pszValue ? copyText(entry.Value.pszValue) : nullptr;
            given[text] = true;
            if (entry.Value.pszValue && !texts[text]) error = ERROR_NOT_ENOUGH_MEMORY;
        }
        if (error) {
            list.dwOptionError = i;
            memcpy(buffer, &list, sizeof list);
        }
    }
    if (!error) {
        pthread_mutex_lock(&handleLock);
        // All new texts exist by now, so the swap cannot fail halfway. planProxies copies these
        // fields under the same lock and sees either the old set or the new one.
        char** fields[3] = {&internet->perConnProxy, &internet->perConnBypass, &internet->perConnScript};
        for (int i = 0; i < 3; ++i) {
            if (!given[i]) continue;
            char* old = *fields[i];
            *fields[i] = texts[i];
            texts[i] = old;  // freed below
        }
        // Texts given without flags are stored but do not by themselves switch the session away
        // from its access type. A plan already made is not affected; the next one uses the new
        // settings.
        if (haveFlags) {
            internet->perConnection = true;
            internet->perConnFlags = flags;
        }
        pthread_mutex_unlock(&handleLock);
    }
    // After a success these are the replaced texts, after an error the new ones that were not
    // taken over. Either way nothing else points to them.
    for (char* text : texts) free(text);
    if (error) return fail(internet, error);
    release(internet);
    return TRUE;
}

BOOL WINAPI internetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) {
    if (option == OptionPerConnection) return setPerConnectionOptions(handle, buffer, bufferLength);
    DWORD* target = nullptr;
    Object* object = nullptr;
    if (handle) {
        object = acquireAny(handle);
        if (!object) return FALSE;
    }
    // Without a handle the process-wide defaults are changed, which only sessions opened later
    // will copy.
    Timeouts* timeouts = object ? &object->timeouts : &defaultTimeouts;
    switch (option) {
    case OptionConnectTimeout: target = &timeouts->connect; break;
    case OptionSendTimeout:
    case OptionDataSendTimeout: target = &timeouts->send; break;
    case OptionReceiveTimeout:
    case OptionDataReceiveTimeout: target = &timeouts->receive; break;
    // The option is accepted and its size checked, but no value is stored, as `target` stays null.
    case OptionConnectRetries: break;
    default: return fail(object, ErrorInvalidOption);
    }
    if (!buffer) return fail(object, ERROR_INVALID_PARAMETER);
    // A DWORD of another size is refused and not cut. The value is then copied with memcpy, so the
    // buffer may have any alignment.
    if (bufferLength != sizeof(DWORD)) return fail(object, ErrorBadOptionLength);
    DWORD value;
    memcpy(&value, buffer, sizeof value);
    if (target) {
        pthread_mutex_lock(&handleLock);
        *target = value;
        pthread_mutex_unlock(&handleLock);
    }
    if (object) release(object);
    return TRUE;
}

BOOL WINAPI internetGetConnectedState(DWORD* flags, DWORD) {
    ifaddrs* list = nullptr;
    bool online = false;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* entry = list; entry && !online; entry = entry->ifa_next) {
            // An interface without an address has a null `ifa_addr`, which has to be ruled out
            // before its family is read.
            if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK)) continue;
            if (!(entry->ifa_flags & IFF_UP) || !(entry->ifa_flags & IFF_RUNNING)) continue;
            int family = entry->ifa_addr->sa_family;
            online = family == AF_INET || family == AF_INET6;
        }
        freeifaddrs(list);
    }
    // Any running interface with an IPv4 or IPv6 address that is not loopback counts, and is
    // reported as a LAN whatever its type. No host is contacted, so TRUE does not mean that a
    // server can be reached.
    if (flags) *flags = online ? ConnectionLan : 0;
    return online ? TRUE : FALSE;
}

template <typename Function>
FARPROC procOf(Function* function) {
    // Erases the signature so that all functions fit one table. The caller has to cast the result
    // back to the function's real type before calling it.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

}  // namespace

// Gives transfers made elsewhere the same certificate rules as the requests here. `easy` must be a
// curl easy handle.
void applyCertificateTrust(void* easy) {
    setTrust(static_cast<CURL*>(easy));
}

// Stands in for GetProcAddress on this module. Names are compared exactly, with case, and must not
// be null; an unknown one gives null. A new entry point can be found only after it is added to
// this table.
FARPROC winInetEntryPoint(const char* name) {
    struct Entry {
        const char* name;
        FARPROC proc;
    };
    const Entry entries[] = {
        {"InternetOpenA", procOf(&internetOpenA)},
        {"InternetConnectA", procOf(&internetConnectA)},
        {"HttpOpenRequestA", procOf(&httpOpenRequestA)},
        {"HttpSendRequestA", procOf(&httpSendRequestA)},
        {"HttpQueryInfoA", procOf(&httpQueryInfoA)},
        {"InternetReadFile", procOf(&internetReadFile)},
        {"InternetCloseHandle", procOf(&internetCloseHandle)},
        {"HttpSendRequestExA", procOf(&httpSendRequestExA)},
        {"InternetWriteFile", procOf(&internetWriteFile)},
        {"HttpEndRequestA", procOf(&httpEndRequestA)},
        {"InternetSetOptionA", procOf(&internetSetOptionA)},
        {"InternetGetConnectedState", procOf(&internetGetConnectedState)},
        {"InternetQueryOptionA", procOf(&internetQueryProxyOption)},  // system_proxy.h
    };
    for (const Entry& entry : entries) {
        if (strcmp(entry.name, name) == 0) return entry.proc;
    }
    return nullptr;
}

}  // namespace posix
}  // namespace quorin
