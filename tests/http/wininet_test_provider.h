// A stand-in for WININET on the POSIX build: while a WinInetTestProvider exists, LoadLibraryA
// ("WININET") finds it (through the module-provider seam of platform/posix/modules.cpp) and the
// library's WinInetApi is bound to it. It serves the twelve entry points of the binding and
// InternetQueryOptionA, answers from a script, records every call and can make any entry point
// missing or failing. Under Wine the real WinINet is used instead, so this exists only natively.
//
// Handles are small fake values of three kinds (internet, connection, request); a call given a
// handle of the wrong kind, or one already closed, fails with ERROR_INVALID_HANDLE, and
// record().openHandles tells whether every handle was closed.
//
// The implementation (wininet_test_provider.cpp) is compiled into the test program by
// wininet_binding_test.cpp, because the program is built from the *_test.cpp files only: other
// tests include just this header.
#pragma once

#if !defined(_WIN32)

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "quorin/platform/win32.h"

namespace quorin {
namespace testing {

// A failure of an entry point: the first `after` calls pass, every later one fails with `error`
// (what GetLastError then returns).
struct WinInetFailure {
    DWORD error;
    unsigned after = 0;
};

struct WinInetScript {
    // Names GetProcAddress does not find; they count when the provider is installed.
    std::set<std::string> missing;
    // Entry point name -> failure. HttpQueryInfoA also takes "HttpQueryInfoA:<level>" (decimal,
    // flags included) to fail one query only.
    std::map<std::string, WinInetFailure> failures;

    DWORD status = 200;                                   // HTTP_QUERY_STATUS_CODE
    std::string statusText = "OK";                        // HTTP_QUERY_STATUS_TEXT
    std::vector<std::string> rawHeaders = {"HTTP/1.1 200 OK"};  // HTTP_QUERY_RAW_HEADERS lines
    std::string body;                                     // what InternetReadFile gives
    size_t readChunk = 4096;                              // at most this much per read
    size_t writeLimit = SIZE_MAX;                         // InternetWriteFile takes at most this per call

    BOOL connected = TRUE;                                // InternetGetConnectedState
    DWORD connectedFlags = 0x12;

    bool hasProxyList = false;                            // InternetQueryOptionA(INTERNET_OPTION_PROXY)
    std::string proxyList;
    std::string proxyBypass;                              // its bypass list; empty: none
};

// What the calls carried. Texts passed as null are recorded as "(null)".
struct WinInetRecord {
    std::vector<std::string> calls;  // entry point names, in call order

    std::string agent;
    DWORD accessType = 0;
    std::string proxy;
    std::string bypass;
    DWORD openFlags = 0;

    std::string host;
    INTERNET_PORT port = 0;
    std::string userName;
    std::string password;
    DWORD service = 0;

    std::string method;
    std::string path;
    std::string version;
    std::string referrer;
    bool acceptTypesNull = true;
    DWORD requestFlags = 0;

    INTERNET_BUFFERSA buffersIn = {};  // as given to HttpSendRequestExA (header pointer not kept)
    bool buffersInNull = true;
    std::string headerText;            // the header text those buffers pointed to

    std::vector<std::pair<DWORD, DWORD>> options;  // InternetSetOptionA: option, 4-byte value
    std::string written;                           // every byte InternetWriteFile took
    std::vector<DWORD> queries;                    // HttpQueryInfoA levels
    size_t bodyRead = 0;                           // bytes InternetReadFile handed out
    int openHandles = 0;                           // handed out and not closed yet
};

// Installs itself for its lifetime; one at a time. The destructor unregisters it and binds the
// library again to whatever "WININET" then is (normally nothing), leaving WinINet unavailable.
class WinInetTestProvider {
public:
    explicit WinInetTestProvider(WinInetScript script = WinInetScript());
    ~WinInetTestProvider();
    WinInetTestProvider(const WinInetTestProvider&) = delete;
    WinInetTestProvider& operator=(const WinInetTestProvider&) = delete;

    // May be changed between calls (except `missing`, read at installation).
    WinInetScript& script();
    const WinInetRecord& record() const;
};

// Makes WinINet unavailable for its lifetime (LoadLibraryA("WININET") then finds a module without
// any entry point, so the binding lets it go), as on a system without it; the destructor binds
// the library again to whatever "WININET" then is. Not together with a WinInetTestProvider.
class WinInetAbsent {
public:
    WinInetAbsent();
    ~WinInetAbsent();
    WinInetAbsent(const WinInetAbsent&) = delete;
    WinInetAbsent& operator=(const WinInetAbsent&) = delete;
};

}  // namespace testing
}  // namespace quorin

#endif
