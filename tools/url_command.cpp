// quorin-tool url TEXT...: how the library reads each URL: the folded parts, the four components,
// the canonical text and the interned block. Equal URLs share one interned block, and the output
// says which earlier argument a URL shares its block with.
#include <cstdio>
#include <cstring>

#include "tools/command.h"
#include "quorin/url/url.h"
#include "quorin/url/url_parser.h"

namespace tool {

namespace {

// The scheme's value indexes the table directly, so the names must keep the order of UrlScheme; a
// new scheme needs its name at the matching position.
const char* schemeName(quorin::UrlScheme scheme) {
    static const char* const names[] = {"aol", "ftp", "http", "https", "mailto", "socks", "file", "(none)"};
    return names[scheme];
}

std::string textOf(const quorin::Url& url) {
    std::vector<char> buffer(256);
    for (;;) {
        quorin::u32 written = url.toText(buffer.data(), static_cast<quorin::u32>(buffer.size()));
        // A result that reaches the buffer's size is taken as a text that did not fit, and the
        // call is repeated with four times the room: 256, 1024, 4096 and so on.
        if (written < buffer.size()) return std::string(buffer.data(), std::strlen(buffer.data()));
        buffer.resize(buffer.size() * 4);
    }
}

std::string hostOf(const quorin::Url& url) {
    char host[600];
    url.hostText(host, sizeof host);
    // Ends the text inside the buffer whatever hostText left in the last byte.
    host[sizeof host - 1] = 0;
    return host;
}

}  // namespace

int runUrl(const Words& words) {
    if (words.empty()) return usageError("url", "at least one TEXT is needed");
    std::vector<quorin::Url> interned;
    for (size_t i = 0; i < words.size(); ++i) {
        const char* text = words[i].c_str();
        quorin::Url url(text, quorin::urlFormOf(quorin::SchemeNone));
        const char* starts[quorin::UrlComponentCount];
        quorin::u32 lengths[quorin::UrlComponentCount];
        // The header carries the scheme, the domain and the flags of the folded parts, while
        // starts and lengths describe the components that remain as text.
        quorin::u32 header = url.splitUrl(starts, lengths);
        quorin::UrlScheme scheme = quorin::urlSchemeOf(header);
        static const char* const domains[] = {".com", ".net", ".org", ""};
        std::string folded;
        if (header & quorin::UrlHasSlashes) folded += " \"//\"";
        if (header & quorin::UrlHasWww) folded += " \"www.\"";
        if (quorin::urlDomainOf(header) != quorin::DomainOther) {
            folded += std::string(" \"") + domains[quorin::urlDomainOf(header)] + "\"";
        }
        if (i > 0) std::printf("\n");
        std::printf("url        %s\n", text);
        std::printf("canonical  %s\n", textOf(url).c_str());
        std::printf("scheme     %s%s%s\n", schemeName(scheme), folded.empty() ? "" : ", folded:", folded.c_str());
        std::printf("host       %s\n", hostOf(url).c_str());
        unsigned port = url.portOf(0);
        std::printf("port       %u%s\n", port, lengths[quorin::UrlPort] ? "" : " (the scheme's default)");
        // Components are stored back to back with a single zero after the last one, so each is
        // printed by its length; plain %s would run on into the next.
        std::printf("directory  %.*s\n", static_cast<int>(lengths[quorin::UrlDirectory]), starts[quorin::UrlDirectory]);
        std::printf("rest       %.*s\n", static_cast<int>(lengths[quorin::UrlRest]), starts[quorin::UrlRest]);
        std::printf("path       %s\n", url.pathText());

        // This is a second, separate parse of the same text. Equal URLs get the same block from
        // the intern table, so comparing block addresses below is enough to find a shared one.
        quorin::Url shared = quorin::internUrl(text);
        const quorin::UrlData* block = shared.block();
        // The 6 matches the fixed part in blockSizeFor: four header bytes, the host length byte
        // and the final zero. A stored text of 10 characters thus shows as 16 bytes.
        std::printf("interned   form 0x%02X, stored \"%s\" (%u bytes with header)", (block->header >> 25) & 0x7F,
                    block->text(), static_cast<unsigned>(std::strlen(block->text()) + 6));
        for (size_t k = 0; k < interned.size(); ++k) {
            // The search stops at the first match, so the earliest argument with this block is the
            // one named.
            if (interned[k].block() == block) {
                std::printf(", the block of argument %u", static_cast<unsigned>(k + 1));
                break;
            }
        }
        std::printf("\n");
        // Repeated URLs are added as well, which keeps position k in the list equal to argument k
        // + 1.
        interned.push_back(shared);
    }
    return ExitOk;
}

}  // namespace tool
