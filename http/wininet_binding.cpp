#include "quorin/http/wininet_binding.h"

namespace quorin {

namespace {

// GetProcAddress's answer as the entry point's own type (through a data pointer, which every
// compiler of the library accepts without a cast warning).
template <typename Proc>
Proc entryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

WinInetApi::WinInetApi() {
    bind("WININET");
}

WinInetApi::~WinInetApi() {
    release();
}

void WinInetApi::bind(const char* moduleName) {
    module = LoadLibraryA(moduleName);
    if (!module) {  // GetProcAddress would search the program itself
        release();
        return;
    }
    internetOpenA = entryPoint<InternetOpenAProc>(module, "InternetOpenA");
    internetConnectA = entryPoint<InternetConnectAProc>(module, "InternetConnectA");
    httpOpenRequestA = entryPoint<HttpOpenRequestAProc>(module, "HttpOpenRequestA");
    httpSendRequestA = entryPoint<HttpSendRequestAProc>(module, "HttpSendRequestA");
    httpQueryInfoA = entryPoint<HttpQueryInfoAProc>(module, "HttpQueryInfoA");
    internetReadFile = entryPoint<InternetReadFileProc>(module, "InternetReadFile");
    internetCloseHandle = entryPoint<InternetCloseHandleProc>(module, "InternetCloseHandle");
    httpSendRequestExA = entryPoint<HttpSendRequestExAProc>(module, "HttpSendRequestExA");
    internetWriteFile = entryPoint<InternetWriteFileProc>(module, "InternetWriteFile");
    httpEndRequestA = entryPoint<HttpEndRequestAProc>(module, "HttpEndRequestA");
    internetSetOptionA = entryPoint<InternetSetOptionAProc>(module, "InternetSetOptionA");
    internetGetConnectedState =
        entryPoint<InternetGetConnectedStateProc>(module, "InternetGetConnectedState");
    bool complete = internetOpenA && internetConnectA && httpOpenRequestA && httpSendRequestA &&
                    httpQueryInfoA && internetReadFile && internetCloseHandle;
    // Without the whole required set WinINet is unusable; the pointers of a released module must
    // not stay behind, or a caller that tests one of them would call into freed code.
    if (!complete) release();
}

void WinInetApi::release() {
    if (module) FreeLibrary(module);
    module = nullptr;
    internetOpenA = nullptr;
    internetConnectA = nullptr;
    httpOpenRequestA = nullptr;
    httpSendRequestA = nullptr;
    httpQueryInfoA = nullptr;
    internetReadFile = nullptr;
    internetCloseHandle = nullptr;
    httpSendRequestExA = nullptr;
    internetWriteFile = nullptr;
    httpEndRequestA = nullptr;
    internetSetOptionA = nullptr;
    internetGetConnectedState = nullptr;
}

void rebindWinInetForTests(const char* moduleName) {
    winInetApi.release();
    winInetApi.bind(moduleName);
}

}  // namespace quorin
