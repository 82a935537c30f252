/*
 * Writes attributes and character data in a form that XmlReader can take back. Both
 * appendXmlAttribute overloads share one template, which walks the value twice: once to pick the
 * quote, then again to write it, so the value must be zero-terminated. Character data needs no
 * first pass and is escaped unit by unit.
 */
#include "quorin/xml/xml_escaping.h"

namespace quorin {

namespace {

// The quote that encloses a value: the apostrophe when the value holds a double quote.
template <typename Unit>
char16_t quoteFor(const Unit* value) {
    for (; *value; ++value) {
        if (*value == '"') return '\'';
    }
    return '"';
}

template <typename Unit>
void appendAttribute(TextWriter& writer, const char* name, const Unit* value) {
    writer.putChar(' ');
    writer.writeNarrow(name);
    if (!value) return;
    writer.putChar('=');
    char16_t quote = quoteFor(value);
    writer.putChar(quote);
    for (; *value; ++value) {
        // Bytes widen as writeNarrow widens them: byte b is unit b.
        char16_t unit = sizeof(Unit) == 1 ? static_cast<u8>(*value) : static_cast<char16_t>(*value);
        // For example, a"b'c holds a double quote, so it is enclosed in apostrophes and its own
        // apostrophe becomes &apos;.
        if (unit == quote) writer.writeNarrow(quote == '"' ? "&quot;" : "&apos;");
        else if (unit == '&') writer.writeNarrow("&amp;");
        else writer.putChar(unit);
    }
    writer.putChar(quote);
}

}  // namespace

void appendXmlAttribute(TextWriter& writer, const char* name, const char16_t* value) {
    appendAttribute(writer, name, value);
}

void appendXmlAttribute(TextWriter& writer, const char* name, const char* value) {
    appendAttribute(writer, name, value);
}

void appendXmlText(TextWriter& writer, const char16_t* text) {
    if (!text) return;
    for (; *text; ++text) {
        switch (*text) {
        // XmlReader drops carriage returns from its tokens, so the added one disappears on reading
        // back.
        case '\n':
            writer.putChar('\r');
            writer.putChar('\n');
            break;
        case '&':
            writer.writeNarrow("&amp;");
            break;
        case '<':
            writer.writeNarrow("&lt;");
            break;
        // XmlReader does not resolve this name itself: it hands it on as an UnknownEntity token.
        case 0x00A0:
            writer.writeNarrow("&nbsp;");
            break;
        default:
            writer.putChar(*text);
        }
    }
}

}  // namespace quorin
