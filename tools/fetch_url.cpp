/*
 * Turns the text of a URL into a FetchUrl of checked parts and writes such parts back as text.
 * parseFetchUrl cuts the text at '#', "://" and the next '/' or '?', checks the pieces, with
 * hostProblem for a name or IPv4 address, and returns the first problem in words, where an empty
 * string means success. resolveReference joins a redirect's reference to its base purely as text,
 * so its result has to go through parseFetchUrl before it is used as a URL. Nothing is kept
 * between calls.
 */
#include "tools/fetch_url.h"

#include <cstdlib>

namespace tool {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Plain ASCII arithmetic instead of std::tolower, so the locale has no say and a negative char is
// no problem.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string text) {
    for (char& c : text) c = lower(c);
    return text;
}

// The scheme of `text` ("http" of "http://..."), "" when it names none: letters, digits, '+',
// '-' and '.', starting with a letter, ended by ':'.
std::string schemeOf(const std::string& text) {
    if (text.empty() || !isAlpha(text[0])) return std::string();
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') return text.substr(0, i);
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::string();
    }
    return std::string();
}

// Digits and dots alone decide, so "1.2.3" or "1234" is judged as an IPv4 address by hostProblem
// and refused there, not passed on as a host name. An empty string counts as shaped too;
// hostProblem has dealt with that before it asks.
bool isIpv4Shaped(const std::string& host) {
    for (char c : host) {
        if (!isDigit(c) && c != '.') return false;
    }
    return true;
}

// Path and query with spaces and bytes from 0x80 up percent-encoded; false for another control
// character.
bool encodeTarget(const std::string& text, std::string* out) {
    static const char hex[] = "0123456789ABCDEF";
    out->clear();
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Refusing these keeps CR and LF, and with them a second line, out of the request.
        if (byte < 0x20 || byte == 0x7F) return false;
        // A '%' is copied as it stands, so a target that is already encoded is not encoded twice.
        // Byte 0xE9 becomes "%E9": 0xE9 >> 4 is 14 ('E'), 0xE9 & 15 is 9.
        if (byte == ' ' || byte >= 0x80) {
            *out += '%';
            *out += hex[byte >> 4];
            *out += hex[byte & 15];
        } else {
            *out += c;
        }
    }
    return true;
}

// RFC 3986 5.2.4.
std::string removeDotSegments(std::string input) {
    std::string output;
    // Each branch shortens the input, so the loop ends. "/a/b/../c" moves "/a" and "/b" to the
    // output, then "/../c" becomes "/c" and takes "/b" back out, which leaves "/a/c".
    while (!input.empty()) {
        if (input.compare(0, 3, "../") == 0) {
            input.erase(0, 3);
        } else if (input.compare(0, 2, "./") == 0) {
            input.erase(0, 2);
        } else if (input.compare(0, 3, "/./") == 0) {
            // Two characters go, not three: the second '/' stays to begin the next segment.
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.compare(0, 4, "/../") == 0 || input == "/..") {
            input = input.size() == 3 ? "/" : input.substr(3);
            // With nothing left to drop, ".." has no effect above the root: "/../x" gives "/x".
            size_t last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // The search skips a leading '/', so at least one character is moved each time.
            size_t next = input.find('/', input[0] == '/' ? 1 : 0);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return output;
}

// The flags tell an empty part from an absent one: "/a?" has a query that is empty, "/a" has none,
// and resolveReference treats the two differently.
struct Reference {
    std::string scheme, authority, path, query;
    bool hasAuthority = false, hasQuery = false;
};

Reference splitReference(const std::string& text) {
    Reference r;
    // The fragment goes first, so a '?' or "//" behind '#' is not taken for a part of the
    // reference.
    std::string rest = text.substr(0, text.find('#'));
    r.scheme = schemeOf(rest);
    if (!r.scheme.empty()) rest.erase(0, r.scheme.size() + 1);
    if (rest.compare(0, 2, "//") == 0) {
        size_t end = rest.find_first_of("/?", 2);
        r.authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        r.hasAuthority = true;
        rest.erase(0, end == std::string::npos ? rest.size() : end);
    }
    size_t question = rest.find('?');
    r.path = rest.substr(0, question);
    if (question != std::string::npos) {
        r.query = rest.substr(question + 1);
        r.hasQuery = true;
    }
    return r;
}

}  // namespace

std::string FetchUrl::hostAndPort() const {
    // An IPv6 host still has its brackets here, which keeps its colons apart from the one before
    // the port.
    return defaultPort() ? host : host + ":" + std::to_string(port);
}

std::string FetchUrl::text() const { return scheme + "://" + hostAndPort() + target; }

std::string hostProblem(const std::string& host) {
    if (host.empty()) return "the URL names no host";
    if (host[0] == '-') return "'" + host + "' is no host name";
    if (isIpv4Shaped(host)) {
        int parts = 0;
        size_t at = 0;
        // A full pass leaves `at` one past the end, while a bad part leaves it at or before the
        // end; the check below needs that besides the count. "1.2.3.4." counts four parts but
        // breaks at the empty fifth, so it is refused.
        while (at <= host.size()) {
            size_t dot = host.find('.', at);
            std::string part = host.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
            if (part.empty() || part.size() > 3 || std::atoi(part.c_str()) > 255) break;
            ++parts;
            if (dot == std::string::npos) {
                at = host.size() + 1;
                break;
            }
            at = dot + 1;
        }
        if (parts != 4 || at != host.size() + 1) return "'" + host + "' is no IPv4 address (four numbers up to 255)";
        return std::string();
    }
    if (host.size() > 253) return "the host name is longer than 253 characters";
    // One trailing dot, the mark of a fully qualified name, is allowed; without this cut it would
    // count as an empty label.
    std::string name = host.back() == '.' ? host.substr(0, host.size() - 1) : host;
    size_t start = 0;
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        std::string label = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty() || label.size() > 63) return "'" + host + "' is no host name";
        for (char c : label) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                return "'" + host + "' is no ASCII host name (write an international name in its xn-- form)";
            }
            if (!isAlpha(c) && !isDigit(c) && c != '-' && c != '_') return "'" + host + "' is no host name";
        }
        if (label.front() == '-' || label.back() == '-') return "'" + host + "' is no host name";
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return std::string();
}

std::string parseFetchUrl(const std::string& given, FetchUrl* url) {
    if (given.empty()) return "the URL is empty";
    std::string text = given.substr(0, given.find('#'));
    std::string scheme = lowered(schemeOf(text));
    if (text.find("://") == std::string::npos || scheme.empty()) {
        // "host:8080/x" is a host and port; "mailto:x" and "http:/x" are no URLs to fetch.
        bool hostAndPort = !scheme.empty() && text.size() > scheme.size() + 1 && isDigit(text[scheme.size() + 1]);
        if (scheme == "http" || scheme == "https") return "'" + withoutCredentials(given) + "' is no URL";
        if (!scheme.empty() && !hostAndPort) return "only http and https URLs can be fetched";
        scheme = "http";
        text = "http://" + text;
    }
    if (scheme != "http" && scheme != "https") return "only http and https URLs can be fetched";
    if (text.compare(scheme.size(), 3, "://") != 0) return "'" + withoutCredentials(given) + "' is no URL";
    size_t start = scheme.size() + 3;
    size_t end = text.find_first_of("/?", start);
    std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string target = end == std::string::npos ? "/" : text.substr(end);
    if (target[0] == '?') target = "/" + target;
    // The search covers the authority alone, so an '@' in the path or query is accepted.
    if (authority.find('@') != std::string::npos) {
        return "the URL holds credentials (user:password@); quorin-tool fetch sends none, so it refuses them";
    }
    FetchUrl parsed;
    parsed.scheme = scheme;
    std::string portText;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return "the IPv6 address in '" + given + "' has no closing ']'";
        std::string inside = authority.substr(1, close - 1);
        if (inside.empty() || inside.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos ||
            inside.find(':') == std::string::npos) {
            return "'" + authority.substr(0, close + 1) + "' is no IPv6 address";
        }
        parsed.host = lowered(authority.substr(0, close + 1));
        parsed.ipv6 = true;
        std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return "'" + authority + "' is no host and port";
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // An IPv6 address without brackets is cut at its first colon: "::1" leaves an empty host,
        // which hostProblem refuses.
        size_t colon = authority.find(':');
        parsed.host = lowered(authority.substr(0, colon));
        if (colon != std::string::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        std::string problem = hostProblem(parsed.host);
        if (!problem.empty()) return problem;
    }
    parsed.port = scheme == "https" ? 443 : 80;
    if (hasPort && !portText.empty()) {
        for (char c : portText) {
            if (!isDigit(c)) return "the port '" + portText + "' is no number";
        }
        // More than six digits are replaced by a number out of range, so strtoul never sees a
        // value that could overflow.
        unsigned long port = portText.size() > 6 ? 1000000 : std::strtoul(portText.c_str(), nullptr, 10);
        if (port < 1 || port > 65535) return "the port " + portText + " is outside 1 to 65535";
        parsed.port = static_cast<uint16_t>(port);
        parsed.explicitPort = true;
    }
    // The result is built in `parsed` and copied at the very end, so the caller's `url` is
    // untouched when a problem is returned.
    if (!encodeTarget(target, &parsed.target)) return "the URL holds a control character";
    *url = parsed;
    return std::string();
}

std::string resolveReference(const FetchUrl& base, const std::string& reference) {
    Reference r = splitReference(reference);
    std::string baseTarget = base.target;
    size_t question = baseTarget.find('?');
    std::string basePath = baseTarget.substr(0, question);
    std::string scheme = r.scheme.empty() ? base.scheme : lowered(r.scheme);
    std::string authority, path, query;
    bool hasQuery = false;
    if (!r.scheme.empty() || r.hasAuthority) {
        authority = r.hasAuthority ? r.authority : std::string();
        if (!r.scheme.empty() && !r.hasAuthority) return reference;  // "http:x": left to the check
        path = removeDotSegments(r.path);
        query = r.query;
        hasQuery = r.hasQuery;
    } else {
        authority = base.hostAndPort();
        if (r.path.empty()) {
            path = basePath;
            hasQuery = r.hasQuery || question != std::string::npos;
            // The base's query is inherited only when the reference has neither a path nor a query
            // of its own.
            query = r.hasQuery ? r.query : question != std::string::npos ? baseTarget.substr(question + 1) : "";
        } else {
            if (r.path[0] == '/') {
                path = removeDotSegments(r.path);
            } else {
                // Everything after the last '/' of the base path is replaced; the slash itself
                // stays.
                size_t slash = basePath.rfind('/');
                path = removeDotSegments(basePath.substr(0, slash == std::string::npos ? 0 : slash + 1) + r.path);
            }
            query = r.query;
            hasQuery = r.hasQuery;
        }
    }
    return scheme + "://" + authority + path + (hasQuery ? "?" + query : "");
}

std::string withoutCredentials(const std::string& text) {
    size_t start = text.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = text.find_first_of("/?#", start);
    size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start) return text;
    return text.substr(0, start) + "***" + text.substr(at);
}

}  // namespace tool
