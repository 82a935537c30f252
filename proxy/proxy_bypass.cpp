/*
 * Decides whether a request's host is named in a list of hosts that skip the proxy.
 * matchBypassList cuts the list at the dialect's separators and hands entries, as pointer and
 * length into the caller's text, to that dialect's matcher; the first match ends the scan and is
 * copied out as the rule. The matchers strip what is not part of the name by moving their own
 * pointer and length, then compare names as text or addresses as numbers. An entry whose address
 * or prefix length does not parse is simply no match, and nothing is kept between calls.
 */
#include "quorin/proxy/proxy_bypass.h"

#include "quorin/core/crt.h"
#include "quorin/core/strings.h"

namespace quorin {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes pass unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool sameText(const char* a, u32 aLength, const char* b, u32 bLength) {
    if (aLength != bLength) return false;
    for (u32 i = 0; i < aLength; ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A ',' is part of the entry in the Internet Explorer dialect, and a ';' is part of it in the
// other two.
bool isSeparator(char c, BypassListStyle style) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return true;
    if (style == BypassInternetExplorer) return c == ';';
    return c == ',';
}

bool allDigits(const char* text, u32 length) {
    if (length == 0) return false;
    for (u32 i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// Expects digits only, so callers ask allDigits first. Stopping once the value reaches 100000
// keeps it from wrapping: "4294967376" would wrap to 80, but the loop ends at 429496, which equals
// no 16-bit port and no prefix length.
u32 decimal(const char* text, u32 length) {
    u32 value = 0;
    for (u32 i = 0; i < length && value < 100000; ++i) value = value * 10 + static_cast<u32>(text[i] - '0');
    return value;
}

// A host name without a dot (and not an IPv6 literal): what "<local>" means.
bool isPlainHostName(const char* host, u32 length) {
    for (u32 i = 0; i < length; ++i) {
        if (host[i] == '.' || host[i] == ':' || host[i] == '[') return false;
    }
    return length > 0;
}

// `host` equals `name` or is a subdomain of it ("www.example.com" under "example.com").
bool isHostOrSubdomain(const char* host, u32 hostLength, const char* name, u32 nameLength) {
    if (nameLength == 0) return false;
    if (sameText(host, hostLength, name, nameLength)) return true;
    return hostLength > nameLength && host[hostLength - nameLength - 1] == '.' &&
           sameText(host + hostLength - nameLength, nameLength, name, nameLength);
}

bool isLoopback(const char* host, u32 length) {
    u32 address = 0;
    if (parseIpv4(host, length, &address)) return (address >> 24) == 127;
    return sameText(host, length, "localhost", 9) || sameText(host, length, "[::1]", 5) ||
           sameText(host, length, "::1", 3) ||
           (length > 10 && sameText(host + length - 10, 10, ".localhost", 10));
}

// "a.b.c.d/n" or a plain address against a numeric host.
bool matchesAddressRange(const char* entry, u32 length, const char* host, u32 hostLength) {
    u32 hostAddress = 0;
    // Names are not resolved: a host that is not dotted IPv4 text lies in no range.
    if (!parseIpv4(host, hostLength, &hostAddress)) return false;
    u32 slash = 0;
    while (slash < length && entry[slash] != '/') ++slash;
    u32 network = 0;
    if (!parseIpv4(entry, slash, &network)) return false;
    u32 bits = 32;
    if (slash < length) {
        if (!allDigits(entry + slash + 1, length - slash - 1)) return false;
        bits = decimal(entry + slash + 1, length - slash - 1);
        if (bits > 32) return false;
    }
    u32 mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
    return (hostAddress & mask) == (network & mask);
}

// Splits a trailing ":port" (digits or '*') off an entry; false when the port does not match.
bool portMatches(const char* entry, u32* length, u16 port) {
    // The scan runs back from the end and stops at ']', so the colons inside "[::1]" are not taken
    // for a port, while "[::1]:8080" still loses its ":8080". The length shrinks only when a
    // number or '*' was found, and callers must go on with the shortened one.
    u32 colon = *length;
    while (colon > 0 && entry[colon - 1] != ':' && entry[colon - 1] != ']') --colon;
    if (colon == 0 || entry[colon - 1] != ':') return true;  // no port part
    const char* digits = entry + colon;
    u32 digitsLength = *length - colon;
    if (digitsLength == 1 && digits[0] == '*') {
        *length = colon - 1;
        return true;
    }
    if (!allDigits(digits, digitsLength)) return true;  // a colon that is no port separator
    *length = colon - 1;
    return decimal(digits, digitsLength) == port;
}

bool matchInternetExplorer(const char* entry, u32 length, const BypassTarget& target, u32 hostLength) {
    if (sameText(entry, length, "<local>", 7)) return isPlainHostName(target.host, hostLength);
    if (sameText(entry, length, "<-loopback>", 11)) return false;
    for (u32 i = 0; i + 2 < length; ++i) {
        if (entry[i] == ':' && entry[i + 1] == '/' && entry[i + 2] == '/') {
            const char* scheme = target.scheme ? target.scheme : "";
            if (!sameText(entry, i, scheme, static_cast<u32>(strlen(scheme)))) return false;
            entry += i + 3;
            length -= i + 3;
            break;
        }
    }
    if (!portMatches(entry, &length, target.port)) return false;
    // An entry that was only a scheme or a port, such as ":8080", has no bytes left here and
    // matches no host.
    return length > 0 && matchWildcard(entry, length, target.host, hostLength, true);
}

bool matchFirefox(const char* entry, u32 length, const BypassTarget& target, u32 hostLength) {
    if (sameText(entry, length, "<local>", 7)) return isPlainHostName(target.host, hostLength);
    for (u32 i = 0; i < length; ++i) {
        // A slash settles that the entry is a range: it gets no port split and never reaches the
        // name rules.
        if (entry[i] == '/') return matchesAddressRange(entry, length, target.host, hostLength);
    }
    if (!portMatches(entry, &length, target.port) || length == 0) return false;
    // Dropping the '*' turns "*.example.com" into ".example.com", so both spellings share the
    // branch below.
    if (entry[0] == '*' && length > 1 && entry[1] == '.') {
        ++entry;
        --length;
    }
    if (entry[0] == '.') {
        return hostLength > length - 1 && sameText(target.host + hostLength - length, length, entry, length);
    }
    return isHostOrSubdomain(target.host, hostLength, entry, length);
}

bool holds(const char* text, u32 length, char wanted) {
    for (u32 i = 0; i < length; ++i) {
        if (text[i] == wanted) return true;
    }
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// An IPv6 host as the URL writes it ("[::1]") or bare ("::1"): the text between the brackets.
bool ipv6HostText(const char* host, u32 length, const char** text, u32* textLength) {
    if (length >= 2 && host[0] == '[' && host[length - 1] == ']') {
        *text = host + 1;
        *textLength = length - 2;
        return true;
    }
    *text = host;
    *textLength = length;
    return holds(host, length, ':');
}

// "a.b.c.d/n" or "x:y::z/n" against an IPv6 host, as curl compares them: the first n bits (all
// 128 without a prefix length, or with /0); a prefix beyond 128 matches nothing.
bool matchesIpv6Range(const char* entry, u32 length, const u8* host) {
    u32 slash = 0;
    while (slash < length && entry[slash] != '/') ++slash;
    u8 network[16];
    if (!parseIpv6(entry, slash, network)) return false;
    u32 bits = 128;
    if (slash < length) {
        if (!allDigits(entry + slash + 1, length - slash - 1)) return false;
        bits = decimal(entry + slash + 1, length - slash - 1);
        if (bits == 0) bits = 128;
        if (bits > 128) return false;
    }
    u32 bytes = bits / 8;
    u32 rest = bits % 8;
    if (memcmp(host, network, bytes) != 0) return false;
    // With 128 bits this return also keeps the lines below from reading index 16, past both
    // arrays.
    if (rest == 0) return true;
    // For "fe80::/10" one byte is compared whole and 2 bits remain, so the mask is 0xC0: febf::
    // gives 0xBF & 0xC0 = 0x80 and matches, fec0:: gives 0xC0 and does not.
    u8 mask = static_cast<u8>(0xFF << (8 - rest));
    return (host[bytes] & mask) == (network[bytes] & mask);
}

bool matchCurl(const char* entry, u32 length, const BypassTarget& target, u32 hostLength) {
    if (length == 1 && entry[0] == '*') return true;
    const char* ipv6Text = nullptr;
    u32 ipv6Length = 0;
    u8 ipv6[16];
    if (ipv6HostText(target.host, hostLength, &ipv6Text, &ipv6Length)) {
        // An IPv6 host matches only IPv6 entries, written without brackets.
        return parseIpv6(ipv6Text, ipv6Length, ipv6) && matchesIpv6Range(entry, length, ipv6);
    }
    u32 address = 0;
    if (parseIpv4(target.host, hostLength, &address)) {
        return matchesAddressRange(entry, length, target.host, hostLength) ||
               sameText(entry, length, target.host, hostLength);
    }
    if (entry[0] == '.') {
        ++entry;
        --length;
    }
    // A final dot is dropped from entry and host alike, so "example.com." and "example.com" are
    // the same name.
    if (length > 0 && entry[length - 1] == '.') --length;
    u32 hostUsed = hostLength;
    if (hostUsed > 0 && target.host[hostUsed - 1] == '.') --hostUsed;
    return isHostOrSubdomain(target.host, hostUsed, entry, length);
}

void copyRule(const char* text, u32 length, char* rule, u32 ruleSize) {
    if (!rule || ruleSize == 0) return;
    if (length >= ruleSize) length = ruleSize - 1;
    memcpy(rule, text, length);
    rule[length] = 0;
}

}  // namespace

bool parseIpv4(const char* text, u32 length, u32* address) {
    u32 value = 0;
    u32 parts = 0;
    u32 i = 0;
    while (parts < 4) {
        u32 start = i;
        u32 part = 0;
        // Three digits at most, so a part cannot overflow; a fourth is left for the '.' or end
        // check to refuse. Leading zeros stay decimal: "010" is 10.
        while (i < length && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            part = part * 10 + static_cast<u32>(text[i] - '0');
            ++i;
        }
        if (i == start || part > 255) return false;
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= length || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != length) return false;
    *address = value;
    return true;
}

// Gathers the written groups in a local buffer and notes where "::" stood, then spreads them out.
// "fd00::1" gives fd 00 00 01 with the gap at 2, and the 12 missing zeros go in there. The
// caller's array is written only after the syntax checks, so a refused text leaves it untouched.
bool parseIpv6(const char* text, u32 length, u8* address) {
    u8 bytes[16];
    u32 used = 0;        // bytes filled
    i32 gap = -1;        // where "::" stands, in bytes
    u32 i = 0;
    if (length >= 2 && text[0] == ':' && text[1] == ':') {
        gap = 0;
        i = 2;
    } else if (length > 0 && text[0] == ':') {
        return false;
    }
    while (i < length) {
        // An IPv4 tail ("::ffff:10.0.0.1") fills the last four bytes.
        u32 end = i;
        while (end < length && text[end] != ':') ++end;
        if (holds(text + i, end - i, '.')) {
            u32 v4 = 0;
            // The dotted tail must come last and needs four free bytes, hence at most 12 used
            // before it.
            if (end != length || used > 12 || !parseIpv4(text + i, end - i, &v4)) return false;
            for (int shift = 24; shift >= 0; shift -= 8) bytes[used++] = static_cast<u8>(v4 >> shift);
            i = end;
            break;
        }
        u32 group = 0;
        u32 digits = 0;
        while (i < length && hexDigit(text[i]) >= 0 && digits < 4) {
            group = group * 16 + static_cast<u32>(hexDigit(text[i]));
            ++i;
            ++digits;
        }
        if (digits == 0 || used >= 16) return false;
        bytes[used++] = static_cast<u8>(group >> 8);
        bytes[used++] = static_cast<u8>(group);
        if (i == length) break;
        if (text[i] != ':') return false;
        ++i;
        if (i < length && text[i] == ':') {
            if (gap >= 0) return false;  // a second "::"
            gap = static_cast<i32>(used);
            ++i;
        } else if (i == length) {
            return false;  // a lone ':' at the end
        }
    }
    if (gap < 0 && used != 16) return false;
    if (gap >= 0 && used >= 16) return false;  // "::" must stand for at least one group
    u32 fill = 16 - used;
    u32 at = 0;
    for (u32 b = 0; b < used; ++b) {
        if (gap >= 0 && b == static_cast<u32>(gap)) {
            for (u32 z = 0; z < fill; ++z) address[at++] = 0;
        }
        address[at++] = bytes[b];
    }
    // The loop above puts zeros only in front of a gathered byte, so a gap at the very end
    // ("fe80::", or "::" with no bytes at all) is filled here.
    if (gap >= 0 && static_cast<u32>(gap) == used) {
        for (u32 z = 0; z < fill; ++z) address[at++] = 0;
    }
    return at == 16;
}

bool matchBypassList(const char* list, u32 length, BypassListStyle style, const BypassTarget& target,
                     char* rule, u32 ruleSize) {
    // Cleared first, so a call that matches nothing leaves an empty rule and not an earlier one.
    if (rule && ruleSize) rule[0] = 0;
    if (!target.host) return false;
    u32 hostLength = static_cast<u32>(strlen(target.host));
    // Stands before the null check of the list because this rule holds even without a list.
    if (style == BypassFirefox && isLoopback(target.host, hostLength)) {
        copyRule("loopback", 8, rule, ruleSize);
        return true;
    }
    if (!list) return false;
    u32 i = 0;
    while (i < length) {
        while (i < length && isSeparator(list[i], style)) ++i;
        u32 start = i;
        while (i < length && list[i] && !isSeparator(list[i], style)) ++i;
        u32 entryLength = i - start;
        // Only the end of the list or a zero byte inside it gives an empty entry, so the scan
        // ends. The matchers can therefore count on at least one byte when they read entry[0].
        if (entryLength == 0) break;
        const char* entry = list + start;
        bool matched = false;
        switch (style) {
        case BypassInternetExplorer: matched = matchInternetExplorer(entry, entryLength, target, hostLength); break;
        case BypassFirefox: matched = matchFirefox(entry, entryLength, target, hostLength); break;
        case BypassCurl: matched = matchCurl(entry, entryLength, target, hostLength); break;
        }
        if (matched) {
            // The matchers change only their own copies of pointer and length, so the rule shows
            // the entry as written, with its scheme, port and dots.
            copyRule(entry, entryLength, rule, ruleSize);
            return true;
        }
    }
    return false;
}

}  // namespace quorin
