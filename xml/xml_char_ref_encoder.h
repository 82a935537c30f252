// XmlCharRefEncoder: an Encoder that wraps another and writes every character the inner encoder
// cannot represent as a hexadecimal character reference ("&#xE9;", "&#x1F600;" for a surrogate
// pair), so that any document can be written in any 8-bit encoding without loss. Meant for text
// that is already escaped for XML (xml/xml_escaping.h): the references are read back by XmlReader.
//
// Ownership: chosen by the constructor, as for the text filters: the one taking a pointer owns the
// inner encoder and destroys it with the wrapper, the one taking a reference does not. Like every
// encoder it never raises and reports by status: the inner encoder's statuses pass through
// unchanged, and so do those of combineSurrogates for a broken surrogate pair.
#pragma once

#include "quorin/text/encoders.h"

namespace quorin {

class XmlCharRefEncoder : public Encoder {
public:
    // Wraps `inner` and owns it.
    explicit XmlCharRefEncoder(Encoder* inner);
    // Wraps `inner`, which stays the caller's and must outlive the wrapper.
    explicit XmlCharRefEncoder(Encoder& inner);
    // Destroys the inner encoder when the wrapper owns it.
    ~XmlCharRefEncoder() override;

    // The inner encoder's name.
    const char* name() const override;

    // Encodes with the inner encoder; a character it reports NotRepresentable is written as a
    // reference through the inner encoder instead. When the reference does not fit, both positions
    // go back to that character and the inner status (OutputFull) is returned with nothing of the
    // reference written, so the caller can make room and call again.
    ConvertStatus encode(const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd) override;

    Encoder* inner;
    Encoder* owned;  // `inner` when the wrapper owns it, else null
};

}  // namespace quorin
