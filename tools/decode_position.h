// Where in its input a DecodingTextSource's decoder gave up: the byte offset, line and column of
// the first character it rejected, for the messages of the commands that decode files (convert,
// xml). The library's message names only the encoding ("Invalid UTF-8 character sequence").
//
// DecodePosition is the byte source the DecodingTextSource reads (it passes the bytes of `inner`
// through and counts them); watch() names that text source. Before every read it puts a counting
// wrapper around the text source's current decoder, so a decoder replaced while reading (an XML
// encoding declaration) is followed too. The wrapper owns the decoder it wraps through the release
// function it took over, and the text source owns the wrapper (destroyStream).
#pragma once

#include <string>

#include "quorin/core/streams.h"
#include "quorin/text/decoding_text_source.h"
#include "quorin/xml/xml_reader.h"

namespace tool {

struct DecodeFailure {
    quorin::u64 offset = 0;  // of the first byte of the rejected character, from 0
    quorin::u64 line = 1;    // of that character, from 1 (line feeds decoded before it, plus one)
    quorin::u64 column = 1;  // from 1: characters since the last line feed, plus one
    std::string bytes;       // up to four bytes from there on (those already read), as "0xFF 0xFE"
    bool cutOff = false;     // the input ends inside this character
    std::string encoding;    // the decoder's name
};

class DecodePosition : public quorin::ByteSource {
public:
    explicit DecodePosition(quorin::ByteSource& inner) : inner_(inner) {}

    // The text source that reads this one; its decoder is wrapped from the next read on.
    void watch(quorin::DecodingTextSource& decoding) { decoding_ = &decoding; }
    // For an XML reader's text source: the reader decodes bytes it has read ahead, and may decode
    // some again after a decoder switch (see XmlReader::bytesReadAhead).
    void watch(quorin::DecodingTextSource& decoding, const quorin::XmlReader& reader) {
        decoding_ = &decoding;
        reader_ = &reader;
    }

    quorin::u32 read(void* buffer, quorin::u32 size) override;
    void close() override { inner_.close(); }

    // After a failed read of the watched text source: true, with the place, when a decoder
    // rejected a character or the input ended inside one; false when the failure lay elsewhere.
    bool failure(DecodeFailure* place) const;

    // "invalid UTF-8 at byte offset 3 (line 1, column 4): 0xFF 0xFE", or for a character cut off,
    // "the input ends inside a UTF-8 character at byte offset ...".
    static std::string describe(const DecodeFailure& place);

    quorin::u64 bytesRead() const { return total_; }

private:
    friend class CountingDecoder;

    quorin::ByteSource& inner_;
    quorin::DecodingTextSource* decoding_ = nullptr;
    const quorin::XmlReader* reader_ = nullptr;
    quorin::u64 countedEnd_ = 0;   // offset after the last byte whose units were counted
    quorin::u64 total_ = 0;        // bytes taken from `inner`
    unsigned char head_[4] = {};   // the first bytes of the input (a reader may take some raw)
    quorin::u64 decodedEnd_ = 0;   // offset after the last byte a decoder consumed
    quorin::u64 lines_ = 0, column_ = 0;
    bool failed_ = false, pendingCut_ = false;
    DecodeFailure failure_, cut_;
};

}  // namespace tool
