/*
 * Checks what isNetworkAvailable answers with WinINet bound and without it. When WinINet is bound,
 * its connected state decides, whatever the registry's EnableAutodial value and the machine's own
 * addresses say. Without it the answer is yes unless autodial is on; then the local host name must
 * resolve to an address outside 127.x and 0.x. The native tests script WinINet and choose the
 * resolved addresses, while the Windows tests call the real library or rebind to a module name
 * that yields no functions. Settings go through a TestRegistry in both builds.
 */
#include "quorin/proxy/online_check.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorin/http/wininet_binding.h"
#include "quorin/proxy/registry_helpers.h"
#include "tests/proxy/registry_fixture.h"

#if !defined(_WIN32)
#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/posix.h"
#include "tests/http/wininet_test_provider.h"
#endif

namespace quorin {
namespace {

using testing::TestRegistry;

#if !defined(_WIN32)

using testing::WinInetTestProvider;

// Natively WinINet is absent unless a provider stands in, and the local host name resolves to
// what a test says.
class OnlineCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // localAddresses registers its list under the name this machine reports, so the name must
        // be known before a test body runs.
        char name[256];
        ASSERT_EQ(gethostname(name, sizeof name), 0);
        localName_ = name;
    }
    void TearDown() override {
        // The address list and the faults are kept outside the fixture object, so without this
        // reset they would carry over into the next test.
        posix::setHostAddresses(localName_.c_str(), nullptr, 0);
        posix::clearFaults();
    }
    void localAddresses(const std::vector<const char*>& dotted) {
        std::vector<DWORD> addresses;
        for (const char* text : dotted) addresses.push_back(inet_addr(text));
        ASSERT_TRUE(posix::setHostAddresses(localName_.c_str(), addresses.data(), addresses.size()));
    }

    std::string localName_;
    TestRegistry registry_;
};

// The registry and the addresses are first set to argue against WinINet's yes, then against its
// no, so each answer can have come from WinINet alone.
TEST_F(OnlineCheck, WinInetAnswersWhateverTheRegistrySays) {
    registry_.setDword(InternetSettingsKeyPath, "EnableAutodial", 1);
    localAddresses({"127.0.0.1"});
    WinInetTestProvider provider;
    EXPECT_TRUE(isNetworkAvailable());
    provider.script().connected = FALSE;
    EXPECT_FALSE(isNetworkAvailable());
    // Two entries after two questions show that each question asks WinINet once and that no
    // earlier answer is reused.
    EXPECT_EQ(provider.record().calls,
              (std::vector<std::string>{"InternetGetConnectedState", "InternetGetConnectedState"}));

    registry_.setDword(InternetSettingsKeyPath, "EnableAutodial", 0);
    localAddresses({"10.1.2.3"});
    EXPECT_FALSE(isNetworkAvailable());
}

// The host has just a loopback address all the way through. Every TRUE therefore means that no
// address was asked for, and the two FALSE results mean that autodial was read as on.
TEST_F(OnlineCheck, WithoutWinInetOnlyAutodialAsksForAnAddress) {
    testing::WinInetAbsent absent;
    ASSERT_FALSE(winInetApi.available());
    localAddresses({"127.0.0.1"});
    EXPECT_TRUE(isNetworkAvailable());  // no Internet Settings key at all
    registry_.createKey(InternetSettingsKeyPath);
    EXPECT_TRUE(isNetworkAvailable());  // no "EnableAutodial"
    registry_.setDword(InternetSettingsKeyPath, "EnableAutodial", 0);
    EXPECT_TRUE(isNetworkAvailable());
    // The length is given because the literal holds zero bytes; without it the string would end
    // after the first byte. The bytes are those of a little-endian 1, so a reader that ignored the
    // value's type would see autodial on.
    registry_.setData(InternetSettingsKeyPath, "EnableAutodial", TestRegistry::Binary, std::string("\1\0\0\0", 4));
    EXPECT_TRUE(isNetworkAvailable());  // not a number: the default, off
    registry_.setDword(InternetSettingsKeyPath, "EnableAutodial", 1);
    EXPECT_FALSE(isNetworkAvailable());
    // Text that spells a number does count, unlike the binary value before it.
    registry_.setString(InternetSettingsKeyPath, "EnableAutodial", "1");
    EXPECT_FALSE(isNetworkAvailable());
}

TEST_F(OnlineCheck, AutodialNeedsAnAddressOutsideLoopbackAndZero) {
    testing::WinInetAbsent absent;
    registry_.setDword(InternetSettingsKeyPath, "EnableAutodial", 1);
    struct Case {
        std::vector<const char*> addresses;
        bool online;
    } cases[] = {
        {{"127.0.0.1"}, false},
        {{"127.0.0.1", "10.1.2.3"}, true},
        {{"0.0.0.0", "127.1.1.1"}, false},
        {{"0.1.2.3"}, false},
        {{"192.168.1.5", "127.0.0.1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addresses.size() > 1 ? std::string(c.addresses[0]) + ", " + c.addresses[1]
                                             : std::string(c.addresses[0]));
        localAddresses(c.addresses);
        EXPECT_EQ(isNetworkAvailable(), c.online);
    }
    posix::injectFault(posix::FaultPoint::Resolve, WSAHOST_NOT_FOUND, 0, posix::FaultForever);
    EXPECT_FALSE(isNetworkAvailable());  // the name does not resolve
}

#else

// Under Wine the real WinINet is bound; the registry is Wine's own, restored after each test.
TEST(OnlineCheck, WinInetAnswersWhateverTheRegistrySays) {
    TestRegistry registry;
    registry.setDword(InternetSettingsKeyPath, "EnableAutodial", 1);
    ASSERT_NE(winInetApi.internetGetConnectedState, nullptr);
    DWORD flags = 0;
    bool connected = winInetApi.internetGetConnectedState(&flags, 0) != FALSE;
    // The expected value comes from a direct call, because the test does not control whether the
    // machine is connected.
    EXPECT_EQ(isNetworkAvailable(), connected);
}

TEST(OnlineCheck, WithoutWinInetAutodialOffOrAbsentIsOnline) {
    // The destructor binds WININET again even when an ASSERT leaves the test early; otherwise
    // later tests would run without it.
    struct Rebound {
        Rebound() { rebindWinInetForTests("quorin-no-such-module"); }
        ~Rebound() { rebindWinInetForTests("WININET"); }
    } rebound;
    ASSERT_FALSE(winInetApi.available());
    TestRegistry registry;
    registry.createKey(InternetSettingsKeyPath);
    EXPECT_TRUE(isNetworkAvailable());
    registry.setDword(InternetSettingsKeyPath, "EnableAutodial", 0);
    EXPECT_TRUE(isNetworkAvailable());
    registry.setString(InternetSettingsKeyPath, "EnableAutodial", "0x0");
    EXPECT_TRUE(isNetworkAvailable());
}

#endif

}  // namespace
}  // namespace quorin
