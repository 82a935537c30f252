// The XML reader against expat on the same bytes in the same run:
//   XmlDocument   50 MB of UTF-8 XML with an XML declaration: a catalogue of records with
//                 attributes, references, comments and CDATA                    (goal: 1 x expat)
//   BookmarkFile  50 MB of a Netscape bookmark file as browsers write it (no declaration: the
//                 reader reads ahead from its first markup on; unclosed DT and p; data: icons)
//                                                                                  (reported)
//                 Expat refuses these bytes at the first unclosed element: BookmarkFile/expat
//                 shows where (its label) and is not paired as a peer.
//   BookmarkXhtml the same bookmarks written as well-formed markup (DT and p closed), which expat
//                 reads to the end: the bookmark case with a peer.        (goal: 1 x expat)
// The reader reads through its ByteSource exactly as a client's would (a source copying from
// memory) and counts the tokens; expat gets the whole document in one XML_Parse call with empty
// element and character-data handlers.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstring>
#include <random>
#include <string>

#include "quorin/xml/xml_reader.h"

namespace {

using quorin::u32;

const size_t kDocumentBytes = 50u << 20;

class MemorySource : public quorin::ByteSource {
public:
    explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
    u32 read(void* buffer, u32 size) override {
        size_t n = std::min<size_t>(size, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<u32>(n);
    }
    void close() override {}

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

class CountingReader : public quorin::XmlReader {
public:
    explicit CountingReader(quorin::ByteSource& source) : XmlReader(source, quorin::EncodingUtf8) {}
    bool onToken(quorin::XmlToken, const char16_t*, u32, u32) override {
        ++tokens;
        return true;
    }
    size_t tokens = 0;
};

std::string xmlDocument() {
    static const char* const authors[] = {"Gambardella, Matthew", "Ralls, Kim", "Corets, Eva",
                                          "Randall, Cynthia", "M\xC3\xBCller, J\xC3\xBCrgen",
                                          "\xE6\x9D\xB1\xE4\xBA\xAC \xE5\xA4\xAA\xE9\x83\x8E"};
    static const char* const titles[] = {"XML Developer&apos;s Guide", "Midnight Rain", "Maeve Ascendant",
                                         "Lover Birds &amp; Other Tales", "Caf\xC3\xA9 Cr\xC3\xA8me",
                                         "&lt;Programming&gt; in C++"};
    std::mt19937 random(7);
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- catalogue -->\n<catalog>\n";
    doc.reserve(kDocumentBytes + 4096);
    for (size_t id = 1; doc.size() < kDocumentBytes; ++id) {
        doc += "  <book id=\"bk" + std::to_string(id) + "\" lang='en' available=\"yes\">\n";
        doc += "    <author>" + std::string(authors[random() % 6]) + "</author>\n";
        doc += "    <title>" + std::string(titles[random() % 6]) + "</title>\n";
        doc += "    <genre>Computer</genre>\n    <price currency=\"EUR\">" + std::to_string(random() % 100) +
               ".95</price>\n";
        doc += "    <publish_date>2000-10-01</publish_date>\n";
        doc += "    <description>An in-depth look at creating applications with XML, &#x2014; the "
               "reader&#39;s favourite, covering namespaces, schemas &amp; transformations.</description>\n";
        if (id % 16 == 0) doc += "    <!-- reviewed -->\n    <notes><![CDATA[if (a < b && c > d) return;]]></notes>\n";
        doc += "  </book>\n";
    }
    doc += "</catalog>\n";
    return doc;
}

// Bookmarks in the Netscape format; `wellFormed` closes DT and p and the META tag.
std::string bookmarkFile(bool wellFormed) {
    const std::string dt = "<DT>", dtEnd = wellFormed ? "</DT>" : "", p = wellFormed ? "<p/>" : "<p>";
    std::string icon = "data:image/png;base64,";
    for (int i = 0; i < 600; ++i) icon += "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAA"[i % 48];
    std::mt19937 random(11);
    std::string doc =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<!-- This is an automatically generated file.\n"
        "     It will be read and overwritten.\n     DO NOT EDIT! -->\n";
    doc += wellFormed ? "<HTML><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\"/>\n"
                      : "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n";
    doc += "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks Menu</H1>\n\n<DL>" + p + "\n";
    doc.reserve(kDocumentBytes + 8192);
    for (size_t folder = 1; doc.size() < kDocumentBytes; ++folder) {
        doc += "    " + dt + "<H3 ADD_DATE=\"1192135432\" LAST_MODIFIED=\"1340023456\">Folder " +
               std::to_string(folder) + " &amp; friends</H3>\n    <DL>" + p + "\n";
        for (int link = 0; link < 20; ++link) {
            doc += "        " + dt + "<A HREF=\"http://www.example.com/path/to/page" + std::to_string(random() % 100000) +
                   ".html?q=1&amp;lang=en\" ADD_DATE=\"1192135432\" LAST_VISIT=\"1340023456\" "
                   "LAST_MODIFIED=\"1340023456\"";
            if (link % 4 == 0) doc += " ICON=\"" + icon + "\"";
            doc += ">Page &#39;" + std::to_string(link) + "&#39; of the caf\xC3\xA9</A>" + dtEnd + "\n";
        }
        doc += "    </DL>" + p + dtEnd + "\n";
    }
    doc += "</DL>" + p + "\n";
    if (wellFormed) doc += "</HTML>\n";
    return doc;
}

const std::string& documentOf(int which) {
    static const std::string documents[] = {xmlDocument(), bookmarkFile(false), bookmarkFile(true)};
    return documents[which];
}

void readWithQuorin(benchmark::State& state, int which, const char* label) {
    const std::string& doc = documentOf(which);
    size_t tokens = 0;
    for (auto _ : state) {
        MemorySource source(doc);
        CountingReader reader(source);
        reader.parse();
        tokens = reader.tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    state.counters["tokens"] = static_cast<double>(tokens);
    if (label) state.SetLabel(label);
}

void XMLCALL onStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL onEnd(void*, const XML_Char*) {}
void XMLCALL onText(void*, const XML_Char*, int) {}

void readWithExpat(benchmark::State& state, int which) {
    const std::string& doc = documentOf(which);
    size_t parsed = doc.size();
    std::string error;
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, onStart, onEnd);
        XML_SetCharacterDataHandler(parser, onText);
        if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK) {
            parsed = static_cast<size_t>(XML_GetCurrentByteIndex(parser));
            error = XML_ErrorString(XML_GetErrorCode(parser));
        }
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * parsed));
    if (!error.empty()) state.SetLabel("stopped at byte " + std::to_string(parsed) + ": " + error);
}

void XmlDocumentQuorin(benchmark::State& state) { readWithQuorin(state, 0, "goal=1"); }
void XmlDocumentPeer(benchmark::State& state) { readWithExpat(state, 0); }
void BookmarkFileQuorin(benchmark::State& state) { readWithQuorin(state, 1, nullptr); }
void BookmarkFilePeer(benchmark::State& state) { readWithExpat(state, 1); }
void BookmarkXhtmlQuorin(benchmark::State& state) { readWithQuorin(state, 2, "goal=1"); }
void BookmarkXhtmlPeer(benchmark::State& state) { readWithExpat(state, 2); }

BENCHMARK(XmlDocumentQuorin)->Name("XmlDocument/quorin")->Unit(benchmark::kMillisecond);
BENCHMARK(XmlDocumentPeer)->Name("XmlDocument/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BookmarkFileQuorin)->Name("BookmarkFile/quorin")->Unit(benchmark::kMillisecond);
BENCHMARK(BookmarkFilePeer)->Name("BookmarkFile/expat")->Unit(benchmark::kMillisecond);
BENCHMARK(BookmarkXhtmlQuorin)->Name("BookmarkXhtml/quorin")->Unit(benchmark::kMillisecond);
BENCHMARK(BookmarkXhtmlPeer)->Name("BookmarkXhtml/peer")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
