/*
 * Turns the token stream of a bookmark file into a flat list of links with their folder paths, and
 * prints that list. readBookmarks settles the starting encoding from the first three bytes, puts
 * those bytes back in front of the source and runs a BookmarkReader over it. The reader's parse()
 * drives onToken, which joins pieces of names and text and passes whole tags to onStartTag and
 * onEndTag; these share the state of one open entry, one waiting folder name and the stack of open
 * lists. Printing then walks from each bookmark outwards through the folders it shares.
 */
#include "tools/bookmark_list.h"

#include <algorithm>
#include <cstring>

#include "quorin/errors/raise_error.h"
#include "quorin/text/encoding_names.h"
#include "quorin/errors/sync_error.h"
#include "tools/encoding_aliases.h"
#include "tools/tool_text.h"
#include "tools/tool_time.h"
#include "quorin/xml/xml_reader.h"

namespace tool {

namespace {

using quorin::u32;
using quorin::XmlToken;

// The HTML 4 names of U+00A0 to U+00FF, in order.
const char* const Latin1Entities[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Other named characters that turn up in titles.
const struct {
    const char* name;
    char16_t unit;
} OtherEntities[] = {
    {"euro", u'\u20AC'},  {"hellip", u'\u2026'}, {"ndash", u'\u2013'}, {"mdash", u'\u2014'},
    {"lsquo", u'\u2018'}, {"rsquo", u'\u2019'},  {"ldquo", u'\u201C'}, {"rdquo", u'\u201D'},
    {"bull", u'\u2022'},  {"trade", u'\u2122'},
};

// The character of a named reference, or the reference as written when the name is not known.
std::u16string expandEntity(const std::string& name) {
    for (u32 i = 0; i < 96; ++i) {
        // The table position is the distance from U+00A0: "eacute" stands at index 73, and 0xA0 +
        // 73 is 0xE9. The comparison is case-sensitive because "Eacute" (index 41, U+00C9) is
        // another character.
        if (name == Latin1Entities[i]) return std::u16string(1, static_cast<char16_t>(0xA0 + i));
    }
    for (const auto& entity : OtherEntities) {
        if (name == entity.name) return std::u16string(1, entity.unit);
    }
    return u"&" + utf8ToUtf16(name) + u";";
}

std::string upperAscii(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        // Each UTF-16 unit gives one byte. Units from 0x80 up become '?', so a name containing one
        // cannot match the ASCII tag and attribute names it is compared with.
        out += c < 0x80 ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : '?';
    }
    return out;
}

// HTML's view of a name: white space (and any other control character) collapsed, ends trimmed.
std::string collapsed(const std::u16string& text) {
    std::u16string out;
    bool space = false;
    for (char16_t c : text) {
        if (c <= 0x20) {
            // A space is only noted here and written when a visible character follows. Leading
            // white space finds `out` empty and trailing white space is never followed up, so "  a
            // \n b " becomes "a b". U+00A0 lies above 0x20 and is kept.
            space = !out.empty();
            continue;
        }
        if (space) out += u' ';
        space = false;
        out += c;
    }
    return utf16ToUtf8(out);
}

// A link as browsers take it: tabs and line breaks dropped, control characters and spaces trimmed.
std::string cleanedHref(const std::u16string& href) {
    std::u16string out;
    for (char16_t c : href) {
        if (c != u'\t' && c != u'\n' && c != u'\r') out += c;
    }
    // Trimming works on the text without its line breaks; spaces inside the link stay. A link of
    // nothing but blanks ends with first equal to last and gives the empty string.
    size_t first = 0, last = out.size();
    while (first < last && out[first] <= 0x20) ++first;
    while (last > first && out[last - 1] <= 0x20) --last;
    return utf16ToUtf8(out.substr(first, last - first));
}

// Seconds since 1970 in decimal; no time for anything else and for dates after 9999.
quorin::Timestamp addDate(const std::u16string& text) {
    const quorin::u64 latest = 253402300799ull;  // 9999-12-31T23:59:59Z
    quorin::u64 seconds = 0;
    quorin::Timestamp stamp;
    if (text.empty()) return stamp;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return stamp;
        seconds = seconds * 10 + (c - u'0');
        // Checking after each digit keeps the value small enough that neither the next step nor
        // the multiplication below can overflow 64 bits, however many digits the text has. Leaving
        // early returns the untouched stamp, which is no time.
        if (seconds > latest) return stamp;
    }
    // Seconds become 100-nanosecond ticks. An ADD_DATE of "0" gives 0 ticks and so also counts as
    // no time.
    stamp.ticks = seconds * 10000000ull;
    return stamp;
}

// The charset a <META> names: its CHARSET attribute, or "charset=" in its CONTENT.
std::string metaCharset(const std::u16string& charset, const std::u16string& content) {
    // A CHARSET attribute wins over CONTENT and is taken from its start. For the content
    // "text/html; charset=iso-8859-1", CHARSET is found at 11, the '=' at 18, and the result is
    // "ISO-8859-1".
    std::string text = upperAscii(charset.empty() ? content : charset);
    size_t at = 0;
    if (charset.empty()) {
        at = text.find("CHARSET");
        if (at == std::string::npos) return std::string();
        at += 7;
        while (at < text.size() && text[at] == ' ') ++at;
        if (at >= text.size() || text[at] != '=') return std::string();
        ++at;
    }
    while (at < text.size() && (text[at] == ' ' || text[at] == '"' || text[at] == '\'')) ++at;
    // The name runs to a blank, semicolon, comma, quote or the end of the text. strchr also finds
    // its string's terminator, so a NUL character ends the name too. A name of EncodingKeyCapacity
    // characters or more is treated as no name at all.
    size_t end = at;
    while (end < text.size() && std::strchr(" ;,\"'", text[end]) == nullptr) ++end;
    return end - at < quorin::EncodingKeyCapacity ? text.substr(at, end - at) : std::string();
}

// Serves `head` (bytes already taken from `inner`) before the rest of `inner`.
class HeadSource : public quorin::ByteSource {
public:
    HeadSource(quorin::ByteSource& inner, std::string head) : inner_(inner), head_(std::move(head)) {}
    u32 read(void* buffer, u32 size) override {
        // A read never mixes the two parts: while head bytes remain it returns just those, even if
        // fewer than asked for. Callers must therefore accept short reads. With an empty head it
        // goes straight to `inner`, which must outlive this object.
        if (at_ < head_.size() && size > 0) {
            u32 count = static_cast<u32>(std::min<size_t>(size, head_.size() - at_));
            std::memcpy(buffer, head_.data() + at_, count);
            at_ += count;
            return count;
        }
        return inner_.read(buffer, size);
    }
    void close() override { inner_.close(); }

private:
    quorin::ByteSource& inner_;
    std::string head_;
    size_t at_ = 0;
};

class BookmarkReader : public quorin::XmlReader {
public:
    BookmarkReader(quorin::ByteSource& source, quorin::EncodingId id, bool followMeta)
        : XmlReader(source, id), followMeta_(followMeta) {}

    // Good for one call, since the list is moved out at the end. A SyncError leaves with its line
    // renumbered.
    std::vector<Bookmark> read() {
        try {
            parse();
        } catch (const SyncError& error) {
            throw withLineFromOne(error, line);
        }
        // The file may end inside a title with no </A>; without this call that last bookmark would
        // be lost.
        finishOpenEntry();
        return std::move(bookmarks_);
    }

    bool onToken(XmlToken kind, const char16_t* text, u32 length, u32 flags) override {
        switch (kind) {
        case quorin::StartTagName:
        case quorin::AttrName:
        case quorin::EndTagName:
            if (flags & quorin::FirstPiece) name_.clear();
            // The length is bounded so that a huge name cannot grow the buffer: at most 31 units
            // are present before a last piece of up to 32. The names looked for have at most eight
            // letters, so a cut name matches none of them.
            if (text && name_.size() < 32) name_.append(text, std::min<u32>(length, 32));
            if (flags & quorin::LastPiece) onName(kind, upperAscii(name_));
            break;
        case quorin::AttrValue:
            if (text) addText(kind, text, length, flags, keepAttribute_);
            break;
        case quorin::CharData:
            addText(kind, text, length, flags, collecting_ != Nothing);
            break;
        case quorin::UnknownEntity:
            // A reference can be the first thing in a text, before any piece has opened it. inTag_
            // tells whether it belongs to an attribute value or to character data, so the same
            // keep decision applies as for an ordinary first piece.
            if (!textOpen_) openText(inTag_ ? keepAttribute_ : collecting_ != Nothing);
            if (keepText_) pendingText_ += expandEntity(utf16ToUtf8(text, length));
            break;
        case quorin::EmptyTagEnd:
        case quorin::StartTagEnd:
            inTag_ = false;
            onStartTag();
            break;
        default:
            break;
        }
        return true;
    }

private:
    enum Collecting { Nothing, FolderName, Title };

    void onName(XmlToken kind, const std::string& name) {
        if (kind == quorin::StartTagName) {
            tag_ = name;
            inTag_ = true;
            // Attribute values belong to one tag; without this reset a link lacking HREF would
            // take over the previous link's address.
            href_.clear();
            hasHref_ = false;
            added_.clear();
            charset_.clear();
            content_.clear();
        } else if (kind == quorin::AttrName) {
            attribute_ = name;
            keepAttribute_ = (tag_ == "A" && (name == "HREF" || name == "ADD_DATE")) ||
                             (tag_ == "META" && (name == "CHARSET" || name == "CONTENT"));
        } else {
            onEndTag(name);
        }
    }

    void openText(bool keep) {
        textOpen_ = true;
        keepText_ = keep;
        pendingText_.clear();
    }

    // Pieces of character data or of an attribute value, and the entities among them, make one
    // text that is complete with the last piece.
    void addText(XmlToken kind, const char16_t* text, u32 length, u32 flags, bool keep) {
        // Whether to keep a text is decided at its first piece and holds to its last. For
        // "Caf&eacute; X" the pieces "Caf" and " X" arrive here, the entity is added by onToken in
        // between, and the whole is stored once.
        if (!textOpen_) openText(keep);
        if (keepText_) pendingText_.append(text, length);
        if (!(flags & quorin::LastPiece)) return;
        textOpen_ = false;
        if (!keepText_) return;
        if (kind == quorin::CharData) {
            // Appended, not assigned, because tags inside a title split its text: "a<B>b</B>c"
            // arrives as three texts and must give "abc".
            collected_ += pendingText_;
        } else if (attribute_ == "HREF" && !hasHref_) {
            // The first HREF of a tag counts and repeats are ignored; for the other attributes the
            // last one wins.
            href_ = pendingText_;
            hasHref_ = true;
        } else if (attribute_ == "ADD_DATE") {
            added_ = pendingText_;
        } else if (attribute_ == "CHARSET") {
            charset_ = pendingText_;
        } else if (attribute_ == "CONTENT") {
            content_ = pendingText_;
        }
    }

    // Runs at the end of the tag, when its attributes are complete. The previous entry is finished
    // first, because that step uses the collected text and the folder that are about to change.
    void onStartTag() {
        if (tag_ == "A") {
            finishOpenEntry();
            hasPendingFolder_ = false;
            if (hasHref_) {
                // Copied because a tag inside the title, such as <B>, clears href_ and added_
                // before the bookmark is finished.
                openHref_ = href_;
                openAdded_ = added_;
                collecting_ = Title;
                collected_.clear();
            }
        } else if (tag_ == "H3") {
            finishOpenEntry();
            hasPendingFolder_ = false;
            collecting_ = FolderName;
            collected_.clear();
        } else if (tag_ == "DT") {
            finishOpenEntry();
            hasPendingFolder_ = false;
        } else if (tag_ == "DD" || tag_ == "HR") {
            // Unlike <DT>, these leave the waiting folder name alone, so a description between
            // <H3> and its <DL> does not cost the list its folder.
            finishOpenEntry();
        } else if (tag_ == "DL") {
            finishOpenEntry();
            // Every <DL> is recorded, with or without a folder, so that its </DL> undoes exactly
            // what it did. The usual outermost list pushes false; a list after <H3>News</H3>
            // pushes true and enters "News".
            lists_.push_back(hasPendingFolder_);
            if (hasPendingFolder_) enterFolder();
            hasPendingFolder_ = false;
        } else if (tag_ == "META") {
            followMetaCharset();
        }
    }

    void onEndTag(const std::string& name) {
        if (name == "A" || name == "H3") {
            finishOpenEntry();
        } else if (name == "DL") {
            finishOpenEntry();
            hasPendingFolder_ = false;
            if (!lists_.empty()) {
                // Each true entry stands for one enterFolder call, so folder_ is not null here.
                // Bookmarks already read keep the folder being left alive through their own
                // pointers. A surplus </DL> finds the stack empty and changes nothing.
                if (lists_.back()) folder_ = folder_->outer;
                lists_.pop_back();
            }
        }
    }

    void enterFolder() {
        auto inner = std::make_shared<BookmarkFolder>();
        inner->name = pendingFolder_;
        inner->outer = folder_;
        inner->depth = folder_ ? folder_->depth + 1 : 1;
        // Counts UTF-8 bytes plus one separator per level: "bc" inside "a" has 1 + 1 + 2 = 4. Both
        // limits are inclusive, so depth 100 passes and 101 throws, before folder_ is changed.
        inner->pathBytes = folder_ ? folder_->pathBytes + 1 + pendingFolder_.size() : pendingFolder_.size();
        if (inner->depth > MaxBookmarkFolderDepth) {
            throw BookmarkNestingError("folders nested more than " + std::to_string(MaxBookmarkFolderDepth) +
                                       " deep");
        }
        if (inner->pathBytes > MaxBookmarkFolderPathBytes) {
            throw BookmarkNestingError("a folder path longer than " + std::to_string(MaxBookmarkFolderPathBytes) +
                                       " bytes");
        }
        folder_ = std::move(inner);
    }

    // A title or a folder name ends at its end tag or where the next entry starts.
    void finishOpenEntry() {
        if (collecting_ == Title) {
            Bookmark bookmark;
            bookmark.folder = folder_;
            bookmark.title = collapsed(collected_);
            bookmark.url = quorin::internUrl(cleanedHref(openHref_).c_str());
            bookmark.added = addDate(openAdded_);
            bookmarks_.push_back(bookmark);
        } else if (collecting_ == FolderName) {
            pendingFolder_ = collapsed(collected_);
            // The flag, not the text, says that a name is waiting, so an <H3> without text still
            // makes a folder, with an empty name.
            hasPendingFolder_ = true;
        }
        collecting_ = Nothing;
        collected_.clear();
    }

    // The first <META> naming a known charset switches the decoder, unless the encoding is settled
    // (given by the caller, a byte-order mark or UTF-16). The reader decodes what follows the tag
    // again with the new decoder (see XmlReader's "Reading ahead"), so the switch applies from the
    // tag's end on.
    void followMetaCharset() {
        if (!followMeta_) return;
        std::string name = registryEncodingName(metaCharset(charset_, content_));
        // An unknown or absent charset leaves followMeta_ set, so a later <META> can still decide.
        if (name.empty() || encodingIdOfName(name) == quorin::EncodingNone) return;
        followMeta_ = false;
        const char* current = decoding.decoder ? decoding.decoder->name() : "";
        // Six characters are compared, so a UTF-16 decoder of either byte order is left in place:
        // a <META> that could be read through it shows that the text really is UTF-16, whatever
        // charset it names.
        if (std::strncmp(current, "UTF-16", 6) != 0) decoding.setDecoder(name.c_str());
    }

    bool followMeta_;
    std::vector<Bookmark> bookmarks_;
    std::shared_ptr<const BookmarkFolder> folder_;  // of the current list
    std::vector<bool> lists_;           // per open <DL>: whether it opened a folder
    std::string pendingFolder_;         // the last folder name, waiting for its <DL>
    bool hasPendingFolder_ = false;

    std::u16string name_;
    std::string tag_, attribute_;
    bool inTag_ = false, keepAttribute_ = false;
    std::u16string href_, added_, charset_, content_;  // of the current tag
    bool hasHref_ = false;

    bool textOpen_ = false, keepText_ = false;
    std::u16string pendingText_;

    Collecting collecting_ = Nothing;
    std::u16string collected_;
    std::u16string openHref_, openAdded_;  // of the open bookmark
};

std::string urlText(const quorin::Url& url) {
    std::string buffer(256, '\0');
    for (;;) {
        u32 written = url.toText(&buffer[0], static_cast<u32>(buffer.size()));
        // A result equal to the buffer size may mean a cut text, so only a smaller one is
        // accepted; otherwise the buffer doubles, 256 to 512 and on, and the text is made again.
        if (written < buffer.size()) {
            buffer.resize(written);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // A host cut to its stored length may end inside a UTF-8 sequence.
    return utf16ToUtf8(utf8ToUtf16(buffer));
}

std::string plainFolder(const std::string& name) {
    std::string out;
    for (char c : name) {
        // Escaping both characters keeps the separators of the printed path distinct from slashes
        // in names: the folder "a/b" prints as "a\/b", while "b" inside "a" prints as "a/b".
        if (c == '/' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::vector<std::string> folderNames(const Bookmark& bookmark) {
    std::vector<std::string> names;
    // The links lead from the innermost folder outwards, hence the reversal afterwards. A bookmark
    // outside any folder gives an empty list.
    for (const BookmarkFolder* folder = bookmark.folder.get(); folder; folder = folder->outer.get()) {
        names.push_back(folder->name);
    }
    std::reverse(names.begin(), names.end());
    return names;
}

quorin::EncodingId encodingIdOfName(const std::string& given) {
    std::string name = registryEncodingName(given);
    if (name.empty()) return quorin::EncodingNone;
    char key[quorin::EncodingKeyCapacity], letters[quorin::EncodingLettersCapacity];
    quorin::i32 number = quorin::normaliseEncodingName(name.c_str(), key, letters);
    return quorin::encodingIdForName(key, letters, number);
}

std::vector<Bookmark> readBookmarks(quorin::ByteSource& source, const std::string& encoding) {
    quorin::EncodingId id = quorin::EncodingAnsi;
    bool followMeta = encoding.empty();
    if (!encoding.empty()) {
        id = encodingIdOfName(encoding);
        // An unknown name is refused before a byte is taken from the source.
        if (id == quorin::EncodingNone) quorin::raiseError(quorin::MsgInvalidArgument, 0);
    }
    char head[3];
    u32 got = 0;
    // A source may deliver fewer bytes than asked for, so reading goes on until three are there or
    // it reports the end with 0. Shorter files simply leave a shorter `kept`.
    while (got < sizeof head) {
        u32 step = source.read(head + got, sizeof head - got);
        if (step == 0) break;
        got += step;
    }
    std::string kept(head, got);
    if (kept == "\xEF\xBB\xBF") {
        // The UTF-8 mark is dropped, not replayed, and overrides even an encoding the caller
        // named. Other first bytes, a UTF-16 mark among them, are passed on for the reader to
        // judge.
        kept.clear();
        id = quorin::EncodingUtf8;
        followMeta = false;
    }
    HeadSource whole(source, kept);
    BookmarkReader reader(whole, id, followMeta);
    return reader.read();
}

void printBookmarks(FILE* out, const std::vector<Bookmark>& bookmarks, bool json) {
    if (json) std::fputs("[", out);
    bool first = true;
    for (const Bookmark& bookmark : bookmarks) {
        std::string added = rfc3339Text(bookmark.added);
        if (json) {
            std::string folders;
            bool firstFolder = true;
            for (const std::string& folder : folderNames(bookmark)) {
                folders += (firstFolder ? "" : ", ") + jsonQuoted(folder);
                firstFolder = false;
            }
            // The comma goes in front of each object but the first, so none is left after the last
            // one.
            std::fprintf(out, "%s\n  {\"folder\": [%s], \"title\": %s, \"url\": %s, \"added\": %s}", first ? "" : ",",
                         folders.c_str(), jsonQuoted(bookmark.title).c_str(), jsonQuoted(urlText(bookmark.url)).c_str(),
                         added.empty() ? "null" : jsonQuoted(added).c_str());
        } else {
            std::string folders;
            bool firstFolder = true;
            for (const std::string& folder : folderNames(bookmark)) {
                folders += (firstFolder ? "" : "/") + plainFolder(folder);
                firstFolder = false;
            }
            // Titles and folder names from the reader hold no tab or line break, since collapsed()
            // turned them into spaces; this keeps one bookmark to one line and its columns apart.
            std::fprintf(out, "%s\t%s\t%s\t%s\n", folders.c_str(), bookmark.title.c_str(), urlText(bookmark.url).c_str(),
                         added.empty() ? "-" : added.c_str());
        }
        first = false;
    }
    // With no bookmarks the output is "[]" on one line; otherwise the closing bracket gets its own
    // line, as the last object is written without a line end.
    if (json) std::fputs(bookmarks.empty() ? "]\n" : "\n]\n", out);
}

}  // namespace tool
