// quorin-tool fetch's URL check and the resolution of a Location against the URL it answered: any
// text as a URL and as a Location. A URL that passes rebuilds into a text that passes again with
// the same parts, and a text that a message shows never keeps its user information.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "tools/fetch_url.h"

using namespace tool;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkAccepted(const FetchUrl& url) {
    check(url.scheme == "http" || url.scheme == "https");
    check(url.port >= 1);
    check(!url.target.empty() && url.target[0] == '/');
    for (char c : url.target) check(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
    check(url.target.find('#') == std::string::npos);
    check(url.ipv6 || hostProblem(url.host).empty());
    FetchUrl again;
    check(parseFetchUrl(url.text(), &again).empty());
    check(again.text() == url.text() && again.host == url.host && again.port == url.port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    FetchUrl url;
    if (parseFetchUrl(text, &url).empty()) checkAccepted(url);
    std::string shown = withoutCredentials(text);
    size_t start = shown.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = shown.find_first_of("/?#", start);
    std::string authority = shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
    check(authority.find('@') == std::string::npos || authority.find("***@") != std::string::npos);

    FetchUrl bases[2];
    parseFetchUrl("http://127.0.0.1:8080/a/b/c?q=1", &bases[0]);
    parseFetchUrl("https://example.test/", &bases[1]);
    for (const FetchUrl& base : bases) {
        FetchUrl next;
        if (parseFetchUrl(resolveReference(base, text), &next).empty()) checkAccepted(next);
    }
    return 0;
}
