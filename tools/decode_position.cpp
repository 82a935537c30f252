#include "tools/decode_position.h"

#include <cstdio>

namespace tool {

using quorin::ConvertStatus;
using quorin::u32;
using quorin::u64;
using quorin::u8;

// Passes the work through to the decoder it wraps and keeps the position of the input.
class CountingDecoder : public quorin::Decoder {
public:
    CountingDecoder(quorin::Decoder* inner, quorin::ReleaseFn release, DecodePosition& position)
        : inner_(inner), release_(release), position_(position) {}
    ~CountingDecoder() override {
        if (release_) release_(inner_);
    }
    const char* name() const override { return inner_->name(); }

    ConvertStatus decode(const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd) override {
        // The text source hands over input that ends with the last byte it read, unless an XML
        // reader holds bytes read ahead behind it.
        const u8* start = in;
        u64 ahead = position_.reader_ ? position_.reader_->bytesReadAhead() : 0;
        u64 startOffset = position_.total_ - ahead - static_cast<u64>(inEnd - in);
        // Bytes the reader took itself before any decoder: the XML reader's first character, or
        // the byte-order mark (and the zero of "<" in UTF-16) by which it detected the encoding.
        for (u64 at = position_.decodedEnd_; at < startOffset && at < sizeof position_.head_; ++at) {
            u8 byte = position_.head_[at];
            if (byte != 0x00 && byte != 0xFE && byte != 0xFF) count(byte);
        }
        char16_t* outStart = out;
        ConvertStatus status = inner_->decode(in, inEnd, out, outEnd);
        // Bytes decoded again (an XML reader's run after a decoder switch, one unit per byte)
        // were counted the first time.
        u64 recounted = position_.countedEnd_ > startOffset ? position_.countedEnd_ - startOffset : 0;
        const char16_t* counted = outStart;
        counted += recounted < static_cast<u64>(out - outStart) ? recounted : static_cast<u64>(out - outStart);
        countUnits(counted, out);
        position_.decodedEnd_ = position_.total_ - ahead - static_cast<u64>(inEnd - in);
        if (position_.decodedEnd_ > position_.countedEnd_) position_.countedEnd_ = position_.decodedEnd_;
        position_.pendingCut_ = false;
        switch (status) {
        case ConvertStatus::Done:
            break;
        case ConvertStatus::Incomplete:
            // Only an error when no more input comes: the text source then raises "Unexpected EOF".
            record(position_.cut_, in, inEnd);
            position_.cut_.cutOff = true;
            position_.pendingCut_ = true;
            break;
        case ConvertStatus::InvalidSequence:
            // The decoder stops after the broken sequence; find its first byte again.
            record(position_.failure_, startOfLastCharacter(start, in), inEnd);
            position_.failed_ = true;
            break;
        default:
            record(position_.failure_, in, inEnd);
            position_.failed_ = true;
        }
        return status;
    }

private:
    // The same as count for each unit, in loops without branches (this runs over every unit).
    void countUnits(const char16_t* from, const char16_t* to) {
        const char16_t* lineStart = to;
        while (lineStart > from && lineStart[-1] != u'\n') --lineStart;
        u64 feeds = 0;
        for (const char16_t* unit = from; unit < lineStart; ++unit) feeds += *unit == u'\n';
        u64 characters = 0;
        for (const char16_t* unit = lineStart; unit < to; ++unit) characters += *unit < 0xDC00 || *unit > 0xDFFF;
        if (feeds) {
            position_.lines_ += feeds;
            position_.column_ = 0;
        }
        position_.column_ += characters;
    }

    void count(char16_t unit) {
        if (unit == u'\n') {
            ++position_.lines_;
            position_.column_ = 0;
        } else if (unit < 0xDC00 || unit > 0xDFFF) {
            ++position_.column_;  // a low surrogate completes a character already counted
        }
    }

    // Decodes [start, end) again one character at a time; the first byte of the last one.
    const u8* startOfLastCharacter(const u8* start, const u8* end) {
        const u8* character = start;
        while (character < end) {
            const u8* in = character;
            char16_t units[2];
            char16_t* out = units;
            ConvertStatus status = inner_->decode(in, end, out, units + 1);
            if (status == ConvertStatus::OutputFull) {
                in = character;
                out = units;
                status = inner_->decode(in, end, out, units + 2);
            }
            if (status != ConvertStatus::Done && status != ConvertStatus::OutputFull) break;
            if (in == character || in >= end) break;
            character = in;
        }
        return character < end ? character : start;
    }

    // The place of the character at `at`, and the bytes from there that the decoder was given.
    void record(DecodeFailure& place, const u8* at, const u8* inEnd) {
        u64 ahead = position_.reader_ ? position_.reader_->bytesReadAhead() : 0;
        place.offset = position_.total_ - ahead - static_cast<u64>(inEnd - at);
        place.line = position_.lines_ + 1;
        place.column = position_.column_ + 1;
        place.encoding = inner_->name();
        place.bytes.clear();
        for (const u8* byte = at; byte < inEnd && byte < at + 4; ++byte) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%s0x%02X", place.bytes.empty() ? "" : " ", *byte);
            place.bytes += hex;
        }
    }

    quorin::Decoder* inner_;
    quorin::ReleaseFn release_;
    DecodePosition& position_;
};

u32 DecodePosition::read(void* buffer, u32 size) {
    if (decoding_ && decoding_->decoder && !dynamic_cast<CountingDecoder*>(decoding_->decoder)) {
        auto* wrapper = new CountingDecoder(decoding_->decoder, decoding_->releaseDecoder, *this);
        decoding_->decoder = wrapper;
        decoding_->releaseDecoder = quorin::destroyStream;
    }
    u32 got = inner_.read(buffer, size);
    for (u32 i = 0; i < got && total_ + i < sizeof head_; ++i) head_[total_ + i] = static_cast<u8*>(buffer)[i];
    total_ += got;
    return got;
}

bool DecodePosition::failure(DecodeFailure* place) const {
    if (failed_) {
        *place = failure_;
        return true;
    }
    if (pendingCut_) {
        *place = cut_;
        return true;
    }
    return false;
}

std::string DecodePosition::describe(const DecodeFailure& place) {
    char where[96];
    std::snprintf(where, sizeof where, "byte offset %llu (line %llu, column %llu)",
                  static_cast<unsigned long long>(place.offset), static_cast<unsigned long long>(place.line),
                  static_cast<unsigned long long>(place.column));
    if (place.cutOff) return "the input ends inside a " + place.encoding + " character at " + where + ": " + place.bytes;
    return "invalid " + place.encoding + " at " + where + ": " + place.bytes;
}

}  // namespace tool
