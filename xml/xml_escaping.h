// Escaping for the XML and bookmark-file HTML that the library writes: attributes and character
// data appended to a TextWriter. Only what the library's own XmlReader needs escaped is escaped;
// everything else passes unchanged. The routines raise nothing themselves; failures of the writer
// (that is, of the sink under it) pass through.
#pragma once

#include "quorin/core/buffered_text_streams.h"

namespace quorin {

// Appends a space and `name`, then, unless `value` is null, '=' and the value in quotes: in
// apostrophes when the value holds a double quote, else in double quotes. Inside, '&' becomes
// "&amp;" and the chosen quote "&apos;" or "&quot;"; '<', '>' and the other quote stay. A null
// value gives the bare name, which XmlReader reports as an attribute without value. `name` is 8-bit
// text (normally 7-bit), each byte widened to one unit as TextWriter::writeNarrow does.
void appendXmlAttribute(TextWriter& writer, const char* name, const char16_t* value);
// The same with an 8-bit value, each byte widened to one unit.
void appendXmlAttribute(TextWriter& writer, const char* name, const char* value);

// Appends the zero-terminated text as character data: line feed as CR LF, '&' as "&amp;", '<' as
// "&lt;", U+00A0 as "&nbsp;"; '>' and both quotes unchanged. Null or empty text appends nothing.
void appendXmlText(TextWriter& writer, const char16_t* text);

}  // namespace quorin
