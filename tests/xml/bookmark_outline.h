// A bookmark-file reader as a client writes one on top of XmlReader: folders (H3) nest through DL,
// links (A) carry their attributes and title, DD descriptions run to the end of their line
// (ContentToLineEnd), HTML entities arrive as UnknownEntity tokens and are mapped here. It renders
// what it read as an indented outline that tests compare as text.
#pragma once

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "tests/xml/xml_test_support.h"

namespace quorin {
namespace xmltest {

class BookmarkOutline : public XmlReader {
public:
    explicit BookmarkOutline(ByteSource& source, EncodingId id) : XmlReader(source, id) {}

    bool onToken(XmlToken kind, const char16_t* text, u32 length, u32 flags) override {
        std::u16string piece = text ? std::u16string(text, length) : std::u16string();
        switch (kind) {
        case StartTagName:
            collect(name_, piece, flags);
            if (flags & LastPiece) startElement(lower(utf8(name_)));
            break;
        case AttrName:
            collect(attrName_, piece, flags);
            break;
        case AttrValue:
            if (!text) {
                attributes_.push_back({utf8(attrName_), std::string(), false});
                attrName_.clear();
            } else {
                collect(attrValue_, piece, flags);
                if (flags & LastPiece) {
                    attributes_.push_back({utf8(attrName_), utf8(attrValue_), true});
                    attrName_.clear();
                    attrValue_.clear();
                }
            }
            break;
        case StartTagEnd:
        case EmptyTagEnd:
            finishStartTag();
            break;
        case CharData:
            if (capturing_) capture_ += piece;
            break;
        case UnknownEntity:
            if (capturing_) capture_ += entity(piece);
            break;
        case EndTagName:
            collect(name_, piece, flags);
            if (!text || (flags & LastPiece)) endElement(text ? lower(utf8(name_)) : std::string());
            break;
        default:
            break;
        }
        return true;
    }

    // One line per item, indented by folder depth.
    std::string outline;

private:
    struct Attribute {
        std::string name;
        std::string value;
        bool present;  // false for an attribute without '='
    };

    static void collect(std::u16string& into, const std::u16string& piece, u32 flags) {
        if (flags & FirstPiece) into.clear();
        into += piece;
    }

    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    static std::u16string entity(const std::u16string& name) {
        if (name == u"nbsp") return u"\u00A0";
        if (name == u"eacute") return u"\u00E9";
        return u"&" + name + u";";
    }

    void startElement(const std::string& name) {
        element_ = name;
        attributes_.clear();
        name_.clear();
        // A description runs to the end of its line; its element ends there.
        if (name == "dd") contentMode = ContentToLineEnd;
    }

    void finishStartTag() {
        if (element_ == "dl") {
            ++depth_;
        } else if (element_ == "hr") {
            line("separator");
        } else if (element_ == "a" || element_ == "h3" || element_ == "title" || element_ == "h1" || element_ == "dd") {
            capturing_ = true;
            capture_.clear();
            pending_ = attributes_;
            pendingElement_ = element_;
        }
    }

    void endElement(const std::string& name) {
        name_.clear();
        if (name == "dl") {
            --depth_;
            return;
        }
        // A DD ends without a name, at the end of its line.
        if (!capturing_ || !(name == pendingElement_ || (name.empty() && pendingElement_ == "dd"))) return;
        capturing_ = false;
        static const std::pair<const char*, const char*> kinds[] = {
            {"a", "link"}, {"h3", "folder"}, {"title", "title"}, {"h1", "heading"}, {"dd", "description"}};
        std::string text;
        for (const auto& kind : kinds) {
            if (pendingElement_ == kind.first) text = kind.second;
        }
        text += " \"" + show(capture_) + "\"";
        for (const Attribute& a : pending_) {
            text += " " + a.name;
            if (!a.present) continue;
            if (a.value.rfind("data:", 0) == 0) {
                text += "=" + a.value.substr(0, a.value.find(',') + 1) + "(" + std::to_string(a.value.size()) + " bytes)";
            } else {
                text += "=" + a.value;
            }
        }
        line(text);
    }

    void line(const std::string& text) { outline += std::string(2 * (depth_ > 0 ? depth_ - 1 : 0), ' ') + text + "\n"; }

    std::u16string name_, attrName_, attrValue_, capture_;
    std::string element_, pendingElement_;
    std::vector<Attribute> attributes_, pending_;
    bool capturing_ = false;
    int depth_ = 0;
};

}  // namespace xmltest
}  // namespace quorin
