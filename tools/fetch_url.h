// The URLs that quorin-tool fetch is given or redirected to, checked before anything is looked up
// or connected: an absolute http or https URL whose host is a host name, an IPv4 address or an
// IPv6 literal in brackets (which fetch then refuses with its reason), with a port from 1 to 65535,
// and without credentials. The library's
// own URL parser is lenient (it reads "user:pw@host" as the host "user"); the tool hands it only
// URLs that passed here, rebuilt from their parts, with the fragment left off.
#pragma once

#include <cstdint>
#include <string>

namespace tool {

struct FetchUrl {
    std::string scheme;  // "http" or "https"
    std::string host;    // in lower case; an IPv6 literal keeps its brackets ("[::1]")
    bool ipv6 = false;
    uint16_t port = 0;   // the explicit port, or the scheme's default (80, 443)
    bool explicitPort = false;
    std::string target;  // path and query, "/" when the URL has none; no fragment

    bool defaultPort() const { return port == (scheme == "https" ? 443 : 80); }
    // scheme://host[:port]target (the port only when it is not the default)
    std::string text() const;
    // The value of a Host header: the host, with ":port" when the port is not the default.
    std::string hostAndPort() const;
};

// Reads `text` as the URL of a fetch (without a scheme, http:// is meant). Returns "" and fills
// `url` when it is one; otherwise the problem in words, which never repeats credentials. Spaces
// and bytes from 0x80 up in the path are percent-encoded; other control characters are refused.
std::string parseFetchUrl(const std::string& text, FetchUrl* url);

// The problem with `host` as a host name (letters, digits, '-', '_' in dot-separated labels, at
// most 253 characters) or a dotted IPv4 address of four numbers up to 255; "" when it is one.
std::string hostProblem(const std::string& host);

// `reference` (a Location header) resolved against `base` as RFC 3986 resolves references; the
// result still has to pass parseFetchUrl.
std::string resolveReference(const FetchUrl& base, const std::string& reference);

// `text` with the user information of a URL ("user:pw@") shown as "***@", for messages.
std::string withoutCredentials(const std::string& text);

}  // namespace tool
