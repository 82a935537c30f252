// Bypass lists in the three dialects: Internet Explorer's ProxyOverride, Firefox's no_proxies_on
// and curl's no_proxy, each over lists held in buffers of exactly their size (so the sanitizer
// build sees a read past the end).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorin/core/strings.h"
#include "quorin/proxy/proxy_bypass.h"

using namespace quorin;

namespace {

// One question to the matcher and its expected answer. The style decides how the list is split and
// how an entry is compared, so the same text can give different results in two rows.
struct Case {
    BypassListStyle style;
    const char* list;
    const char* scheme;
    const char* host;
    u16 port;
    const char* rule;  // the entry that matches, or null for no match
};

TEST(BypassList, EachDialectAsItsProgramReadsIt) {
    const Case cases[] = {
        // Internet Explorer
        {BypassInternetExplorer, "<local>", "http", "printer", 80, "<local>"},
        {BypassInternetExplorer, "<local>", "http", "printer.corp", 80, nullptr},
        {BypassInternetExplorer, "<local>", "http", "127.0.0.1", 80, nullptr},
        {BypassInternetExplorer, "*.corp;intranet", "http", "wiki.CORP", 80, "*.corp"},
        {BypassInternetExplorer, "*.corp", "http", "corp", 80, nullptr},
        {BypassInternetExplorer, "10.*; 192.168.?.1", "http", "192.168.5.1", 80, "192.168.?.1"},
        {BypassInternetExplorer, "10.*", "http", "110.0.0.1", 80, nullptr},
        {BypassInternetExplorer, "127.0.0.1", "http", "127.0.0.1", 8080, "127.0.0.1"},
        {BypassInternetExplorer, "h.test:8080", "http", "h.test", 8080, "h.test:8080"},
        {BypassInternetExplorer, "h.test:8080", "http", "h.test", 80, nullptr},
        {BypassInternetExplorer, "https://h.test", "http", "h.test", 80, nullptr},
        {BypassInternetExplorer, "https://h.test", "https", "h.test", 443, "https://h.test"},
        {BypassInternetExplorer, "<-loopback>", "http", "127.0.0.1", 80, nullptr},
        {BypassInternetExplorer, "*", "http", "anything.test", 80, "*"},
        {BypassInternetExplorer, ";;  ;", "http", "a.test", 80, nullptr},
        {BypassInternetExplorer, "a.test,b.test", "http", "b.test", 80, nullptr},  // ',' is no separator here
        // Firefox
        {BypassFirefox, "", "http", "localhost", 80, "loopback"},
        {BypassFirefox, "", "http", "127.3.4.5", 80, "loopback"},
        {BypassFirefox, "", "http", "[::1]", 80, "loopback"},
        {BypassFirefox, "", "http", "10.0.0.1", 80, nullptr},
        {BypassFirefox, "example.test, .intra", "http", "www.example.test", 80, "example.test"},
        {BypassFirefox, "example.test", "http", "notexample.test", 80, nullptr},
        {BypassFirefox, ".intra", "http", "intra", 80, nullptr},
        {BypassFirefox, ".intra", "http", "a.b.intra", 80, ".intra"},
        {BypassFirefox, "*.intra", "http", "a.intra", 80, "*.intra"},
        {BypassFirefox, "192.168.0.0/16 10.0.0.0/8", "http", "10.200.0.1", 80, "10.0.0.0/8"},
        {BypassFirefox, "192.168.0.0/16", "http", "192.169.0.1", 80, nullptr},
        {BypassFirefox, "192.168.0.0/33", "http", "192.168.0.1", 80, nullptr},
        {BypassFirefox, "h.test:8080", "http", "h.test", 8080, "h.test:8080"},
        {BypassFirefox, "h.test:8080", "http", "h.test", 80, nullptr},
        {BypassFirefox, "<local>", "http", "printer", 80, "<local>"},
        // curl
        {BypassCurl, "*", "http", "a.test", 80, "*"},
        {BypassCurl, "example.test", "http", "www.example.test", 80, "example.test"},
        {BypassCurl, ".example.test", "http", "example.test", 80, ".example.test"},
        {BypassCurl, "example.test", "http", "badexample.test", 80, nullptr},
        {BypassCurl, " a.test , b.test ", "http", "b.test", 80, "b.test"},
        {BypassCurl, "10.0.0.0/8", "http", "10.1.1.1", 80, "10.0.0.0/8"},
        {BypassCurl, "10.0.0.0/8", "http", "10.example.test", 80, nullptr},
        {BypassCurl, "127.0.0.1", "http", "127.0.0.1", 9, "127.0.0.1"},
        {BypassCurl, "localhost", "http", "127.0.0.1", 80, nullptr},
        {BypassCurl, "a.test", "http", "a.test.", 80, "a.test"},
        {BypassCurl, "a.test;b.test", "http", "b.test", 80, nullptr},  // ';' is no separator here
        // curl, IPv6: entries without brackets, hosts as the URL writes them or bare
        {BypassCurl, "a.test, ::1", "http", "[::1]", 80, "::1"},
        {BypassCurl, "::1", "http", "::1", 80, "::1"},
        {BypassCurl, "0:0:0:0:0:0:0:1", "http", "[::1]", 80, "0:0:0:0:0:0:0:1"},
        {BypassCurl, "[::1]", "http", "[::1]", 80, nullptr},
        {BypassCurl, "::2", "http", "[::1]", 80, nullptr},
        {BypassCurl, "fd00::/8", "http", "[fd12:3456::1]", 80, "fd00::/8"},
        {BypassCurl, "fd00::/8", "http", "[fe80::1]", 80, nullptr},
        {BypassCurl, "2001:db8::/33", "http", "[2001:db8:7fff::1]", 80, "2001:db8::/33"},
        {BypassCurl, "2001:db8::/33", "http", "[2001:db8:8000::1]", 80, nullptr},
        {BypassCurl, "::1/128", "http", "[::1]", 80, "::1/128"},
        {BypassCurl, "::1/129", "http", "[::1]", 80, nullptr},
        {BypassCurl, "::ffff:127.0.0.0/104", "http", "[::ffff:127.0.0.1]", 80, "::ffff:127.0.0.0/104"},
        {BypassCurl, "127.0.0.1", "http", "[::ffff:127.0.0.1]", 80, nullptr},
        {BypassCurl, "::ffff:127.0.0.1", "http", "127.0.0.1", 80, nullptr},
        {BypassCurl, "::1", "http", "[::1", 80, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.host + ":" + std::to_string(c.port));
        std::vector<char> list(c.list, c.list + strlen(c.list));  // no terminating zero
        char rule[32];
        bool matched = matchBypassList(list.data(), static_cast<u32>(list.size()), c.style,
                                       BypassTarget{c.scheme, c.host, c.port}, rule, sizeof rule);
        EXPECT_EQ(matched, c.rule != nullptr);
        // The buffer starts uninitialised, so this also requires the matcher to write an empty
        // text when nothing matches.
        EXPECT_STREQ(rule, c.rule ? c.rule : "");
    }
}

// Matching compares all 100 characters; just the reported rule is cut, to seven characters and a
// zero in the 8-byte buffer.
TEST(BypassList, ALongEntryIsCutInTheRuleAndNoListMatchesNothing) {
    std::string entry(100, 'a');
    char rule[8];
    ASSERT_TRUE(matchBypassList(entry.data(), static_cast<u32>(entry.size()), BypassCurl,
                                BypassTarget{"http", entry.c_str(), 80}, rule, sizeof rule));
    EXPECT_STREQ(rule, "aaaaaaa");
    EXPECT_FALSE(matchBypassList(nullptr, 0, BypassInternetExplorer, BypassTarget{"http", "a", 80}, rule, sizeof rule));
    // A null host matches nothing, and the rule buffer may be null when its size is 0.
    EXPECT_FALSE(matchBypassList("a", 1, BypassCurl, BypassTarget{"http", nullptr, 80}, nullptr, 0));
}

TEST(BypassList, WildcardsStayLinearOnHostileText) {
    // A pattern of many stars against a long text that almost matches: one back-track point, so
    // this finishes at once rather than after an exponential search.
    std::string pattern;
    // The text holds no 'b', so the match must fail, but each star could take its share of the
    // text in very many ways. Going back to the latest star alone keeps the work to about pattern
    // length times text length, here 61 by 5000.
    for (int i = 0; i < 30; ++i) pattern += "*a";
    pattern += "b";
    std::string text(5000, 'a');
    EXPECT_FALSE(matchWildcard(pattern.data(), static_cast<u32>(pattern.size()), text.data(),
                               static_cast<u32>(text.size()), true));
    // The star may take nothing but '?' needs a byte. In "abbbc" the star takes "bb" and '?' the
    // third b; "ac" has no byte left for '?'.
    EXPECT_TRUE(matchWildcard("a*?c", 4, "abbbc", 5, true));
    EXPECT_FALSE(matchWildcard("a*?c", 4, "ac", 2, true));
    EXPECT_TRUE(matchWildcard("A*", 2, "a*b", 3, true));  // a star in the pattern is a star, a text's '*' a byte
    // The last argument makes the comparison ignore case. With false, 'A' no longer equals 'a'.
    EXPECT_FALSE(matchWildcard("A*", 2, "a*b", 3, false));
}

TEST(BypassList, Ipv4AddressesOnlyInTheirWholeDottedForm) {
    struct {
        const char* text;
        bool valid;
        u32 address;
    } cases[] = {
        {"10.1.2.3", true, 0x0A010203}, {"255.255.255.255", true, 0xFFFFFFFF}, {"256.1.1.1", false, 0},
        {"1.2.3", false, 0},            {"1.2.3.4.5", false, 0},              {"1.2.3.4a", false, 0},
        {"", false, 0},                 {"0001.2.3.4", false, 0},
    };
    for (const auto& c : cases) {
        u32 address = 0;
        EXPECT_EQ(parseIpv4(c.text, static_cast<u32>(strlen(c.text)), &address), c.valid) << c.text;
        // The address is compared for valid texts alone; what a failed parse leaves in it is not
        // part of the contract checked here.
        if (c.valid) EXPECT_EQ(address, c.address) << c.text;
    }
}

TEST(BypassList, Ipv6AddressesInTheirTextForms) {
    struct {
        const char* text;
        bool valid;
        const char* bytes;  // 32 hex digits
    } cases[] = {
        {"::1", true, "00000000000000000000000000000001"},
        {"::", true, "00000000000000000000000000000000"},
        {"fd00::", true, "fd000000000000000000000000000000"},
        {"2001:DB8:0:0:1::2", true, "20010db8000000000001000000000002"},
        {"1:2:3:4:5:6:7:8", true, "00010002000300040005000600070008"},
        {"::ffff:10.0.0.1", true, "00000000000000000000ffff0a000001"},
        {"1:2:3:4:5:6:7:8:9", false, ""}, {"1::2::3", false, ""}, {"12345::", false, ""},
        {":1::", false, ""},              {"1:", false, ""},       {"1:2:3:4:5:6:7::8", false, ""},
        {"::1%lo", false, ""},            {"", false, ""},         {"::10.0.0.1.2", false, ""},
        {"g::", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> text(c.text, c.text + strlen(c.text));  // no terminating zero
        u8 address[16];
        ASSERT_EQ(parseIpv6(text.data(), static_cast<u32>(text.size()), address), c.valid);
        if (!c.valid) continue;
        char hex[33];
        // Each call writes two digits and a zero, and the next call overwrites that zero. The last
        // one, at i = 15, puts its zero in hex[32], the final byte of the buffer.
        for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", address[i]);
        EXPECT_STREQ(hex, c.bytes);
    }
}

}  // namespace
