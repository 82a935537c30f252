/*
 * Checks how the WinInetApi binding finds its module and entry points, and when it lets them go.
 * Off Windows, most tests install a scripted provider or an absent module, which rebinds the
 * shared winInetApi, and then compare its pointers with what GetProcAddress gives for the same
 * names. On Windows the binding is pointed at named modules instead. The last test runs on both
 * and expects the system's WinINet, so it relies on the earlier tests of the process having
 * restored the binding.
 */
#include "quorin/http/wininet_binding.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include "quorin/platform/posix/faults.h"
#include "tests/http/wininet_test_provider.cpp"  // the stand-in, for every test of the program
#include "tests/http/wininet_test_provider.h"
#endif

namespace quorin {
namespace {

// The order must match entryPointsOf, since one index serves both, and the required names must
// come first, since RequiredCount splits the table.
const char* const EntryPointNames[] = {
    "InternetOpenA",      "InternetConnectA",  "HttpOpenRequestA", "HttpSendRequestA",
    "HttpQueryInfoA",     "InternetReadFile",  "InternetCloseHandle", "HttpSendRequestExA",
    "InternetWriteFile",  "HttpEndRequestA",   "InternetSetOptionA", "InternetGetConnectedState",
};
// Indexes 0 to 6, InternetOpenA to InternetCloseHandle, are required; 7 to 11 are optional.
const size_t RequiredCount = 7;

// The twelve entry points of a binding, in the order of EntryPointNames.
std::vector<const void*> entryPointsOf(const WinInetApi& api) {
    // The members have different function types; as plain pointers they fit one vector and can be
    // compared.
    return {reinterpret_cast<const void*>(api.internetOpenA), reinterpret_cast<const void*>(api.internetConnectA),
            reinterpret_cast<const void*>(api.httpOpenRequestA), reinterpret_cast<const void*>(api.httpSendRequestA),
            reinterpret_cast<const void*>(api.httpQueryInfoA), reinterpret_cast<const void*>(api.internetReadFile),
            reinterpret_cast<const void*>(api.internetCloseHandle), reinterpret_cast<const void*>(api.httpSendRequestExA),
            reinterpret_cast<const void*>(api.internetWriteFile), reinterpret_cast<const void*>(api.httpEndRequestA),
            reinterpret_cast<const void*>(api.internetSetOptionA),
            reinterpret_cast<const void*>(api.internetGetConnectedState)};
}

// An unavailable binding has to be empty as a whole: no module kept and no pointer left over from
// a partial lookup.
void expectUnbound(const WinInetApi& api) {
    EXPECT_FALSE(api.available());
    EXPECT_EQ(api.module, nullptr);
    std::vector<const void*> points = entryPointsOf(api);
    for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i], nullptr) << EntryPointNames[i];
}

#if !defined(_WIN32)

using testing::WinInetScript;
using testing::WinInetTestProvider;

TEST(WinInetBinding, WithoutAnyWinInetNothingIsBound) {
    testing::WinInetAbsent absent;
    expectUnbound(winInetApi);
    EXPECT_EQ(GetModuleHandleA("WININET"), nullptr);
}

TEST(WinInetBinding, BindsEveryEntryPointOfTheProvider) {
    WinInetTestProvider provider;
    ASSERT_TRUE(winInetApi.available());
    // Both spellings, WININET and wininet.dll, have to lead to the same module.
    EXPECT_EQ(winInetApi.module, GetModuleHandleA("wininet.dll"));
    std::vector<const void*> points = entryPointsOf(winInetApi);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i], reinterpret_cast<const void*>(GetProcAddress(winInetApi.module, EntryPointNames[i])))
            << EntryPointNames[i];
        // Two nulls would pass the comparison above, so null is ruled out separately.
        EXPECT_NE(points[i], nullptr) << EntryPointNames[i];
    }
    // A real call shows that the pointer reaches the provider with its arguments in place.
    HINTERNET internet = winInetApi.internetOpenA("Quorin/2.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(internet, nullptr);
    EXPECT_EQ(provider.record().agent, "Quorin/2.0");
    EXPECT_TRUE(winInetApi.internetCloseHandle(internet));
    EXPECT_EQ(provider.record().openHandles, 0);
}

TEST(WinInetBinding, AMissingRequiredEntryPointLeavesWinInetUnavailable) {
    for (size_t i = 0; i < RequiredCount; ++i) {
        SCOPED_TRACE(EntryPointNames[i]);
        WinInetScript script;
        // One name is missing at a time, so each required entry point is shown to be enough on its
        // own to refuse the module.
        script.missing = {EntryPointNames[i]};
        WinInetTestProvider provider(script);
        expectUnbound(winInetApi);
        EXPECT_EQ(GetModuleHandleA("WININET"), nullptr);  // released again
    }
}

TEST(WinInetBinding, MissingOptionalEntryPointsStayNull) {
    for (size_t i = RequiredCount; i < 12; ++i) {
        SCOPED_TRACE(EntryPointNames[i]);
        WinInetScript script;
        script.missing = {EntryPointNames[i]};
        WinInetTestProvider provider(script);
        EXPECT_TRUE(winInetApi.available());
        std::vector<const void*> points = entryPointsOf(winInetApi);
        // The equality fails both when entry i is bound and when another one is null.
        for (size_t j = 0; j < points.size(); ++j) EXPECT_EQ(points[j] == nullptr, j == i) << EntryPointNames[j];
    }
    WinInetScript script;
    // All five optional names missing together still leave the binding available.
    script.missing = std::set<std::string>(EntryPointNames + RequiredCount, EntryPointNames + 12);
    WinInetTestProvider provider(script);
    EXPECT_TRUE(winInetApi.available());
}

TEST(WinInetBinding, ALibraryThatWillNotLoadLeavesWinInetUnavailable) {
    // The fault must be set before the provider is constructed, because that constructor does the
    // rebinding whose load is meant to fail.
    posix::injectFault(posix::FaultPoint::ModuleLoad, ERROR_MOD_NOT_FOUND, 0, 1);
    WinInetTestProvider provider;
    posix::clearFaults();
    expectUnbound(winInetApi);
}

TEST(WinInetBinding, DestroyingABindingFreesItsModule) {
    WinInetTestProvider provider;
    {
        WinInetApi second;  // a second reference to the module
        EXPECT_EQ(second.module, winInetApi.module);
        // The shared binding gives up its reference while `second` still holds one, so the module
        // stays loaded until the inner block ends and `second` is destroyed.
        rebindWinInetForTests("quorin-no-such-module");  // the library's own reference goes
        expectUnbound(winInetApi);
        EXPECT_NE(GetModuleHandleA("WININET"), nullptr);
    }
    EXPECT_EQ(GetModuleHandleA("WININET"), nullptr);
}

#else

TEST(WinInetBinding, AModuleWithoutTheRequiredEntryPointsIsNotBound) {
    rebindWinInetForTests("kernel32");  // loads, but has none of them
    expectUnbound(winInetApi);
    rebindWinInetForTests("quorin-no-such-module");
    expectUnbound(winInetApi);
    // Restores the system's WinINet for the tests that follow in the same process.
    rebindWinInetForTests("WININET");
    EXPECT_TRUE(winInetApi.available());
}

#endif

// The system's WinINet (Wine's, or the POSIX build's own over libcurl) is bound at load, with
// all twelve entry points.
TEST(WinInetBinding, TheSystemWinInetIsBoundAtLoad) {
    ASSERT_TRUE(winInetApi.available());
    EXPECT_EQ(winInetApi.module, GetModuleHandleA("wininet.dll"));
    std::vector<const void*> points = entryPointsOf(winInetApi);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i], reinterpret_cast<const void*>(GetProcAddress(winInetApi.module, EntryPointNames[i])))
            << EntryPointNames[i];
        EXPECT_NE(points[i], nullptr) << EntryPointNames[i];
    }
}

}  // namespace
}  // namespace quorin
