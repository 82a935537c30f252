// quorin-tool convert --from NAME --to NAME [--char-refs] [IN [OUT]]: text from one encoding into
// another through the library's decoding and encoding streams.
//
// A character the target cannot represent is an error unless --char-refs writes it as an XML
// character reference; so is input the decoder rejects. On any error, and on an interruption, an
// OUT file is left as it was: the new text goes into a temporary file of the tool's own beside it
// (DownloadTarget), which replaces OUT by rename only when the conversion is complete and is
// removed otherwise; no other file is touched. Byte-order marks are characters like any other:
// they pass through and none is added.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "quorin/core/buffered_byte_streams.h"
#include "quorin/errors/raise_error.h"
#include "quorin/errors/sync_error.h"
#include "quorin/fs/block_reading_source.h"
#include "quorin/fs/file_source.h"
#include "quorin/platform/win32.h"
#include "quorin/text/decoding_text_source.h"
#include "quorin/text/encoding_names.h"
#include "quorin/text/encoding_text_sink.h"
#include "tools/command.h"
#include "tools/decode_position.h"
#include "tools/download_target.h"
#include "tools/encoding_aliases.h"
#include "tools/standard_streams.h"
#include "tools/tool_text.h"
#include "quorin/xml/xml_char_ref_encoder.h"

namespace tool {

namespace {

using quorin::ConvertStatus;
using quorin::u32;
using quorin::u8;

// A failure of the tool's own, shown as "quorin-tool convert: text".
struct ConvertFailure {
    std::string text;
};

// Passes the encoder's work through and remembers the first character that the sink would drop
// silently: one the target cannot represent, or a high surrogate without its low one.
// Writes into a DownloadTarget; a refusal of the system ends the conversion.
class TargetSink : public quorin::ByteSink {
public:
    explicit TargetSink(DownloadTarget& target) : target_(target) {}
    void write(const void* data, quorin::u32 size) override {
        std::string problem;
        if (!target_.write(static_cast<const char*>(data), size, &problem)) throw StreamFailure{problem};
    }
    void flush() override {}
    void close() override {}

private:
    DownloadTarget& target_;
};

class LossCheck : public quorin::Encoder {
public:
    explicit LossCheck(quorin::Encoder* inner) : inner_(inner) {}
    const char* name() const override { return inner_->name(); }
    ConvertStatus encode(const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd) override {
        const char16_t* start = in;
        ConvertStatus status = inner_->encode(in, inEnd, out, outEnd);
        for (const char16_t* unit = start; unit < in; ++unit) {
            if (*unit == u'\n') {
                ++line;
                column = 0;
            } else if (*unit < 0xDC00 || *unit > 0xDFFF) {
                ++column;
            }
        }
        if ((status == ConvertStatus::NotRepresentable || status == ConvertStatus::InvalidSequence) && !lost) {
            lost = true;
            notRepresentable = status == ConvertStatus::NotRepresentable;
            codePoint = in < inEnd ? *in : 0;
            if (notRepresentable && codePoint >= 0xD800 && codePoint <= 0xDBFF && in + 1 < inEnd &&
                in[1] >= 0xDC00 && in[1] <= 0xDFFF) {
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (in[1] - 0xDC00);
            }
        }
        return status;
    }

    bool lost = false;
    bool notRepresentable = false;
    u32 codePoint = 0;
    unsigned long long line = 0, column = 0;  // of the characters written so far, from 0

private:
    std::unique_ptr<quorin::Encoder> inner_;
};

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Copies all of `in` into `out`. A surrogate pair reaches the sink in one write: a high surrogate
// that ends a read waits for the next one.
void copyText(quorin::TextSource& in, quorin::TextSink& out, const LossCheck& check) {
    char16_t buffer[4096];
    u32 held = 0;
    for (;;) {
        u32 got = in.read(buffer + held, static_cast<u32>(sizeof buffer / sizeof buffer[0]) - held);
        u32 total = held + got;
        if (got == 0) {
            if (held) out.write(buffer, held);  // a lone high surrogate at the end: the sink rejects it
            return;
        }
        held = isHighSurrogate(buffer[total - 1]) ? 1 : 0;
        out.write(buffer, total - held);
        if (check.lost) return;
        if (held) buffer[0] = buffer[total - 1];
    }
}

}  // namespace

int runConvert(const Words& words) {
    ParsedWords parsed = parseWords(words, {"--from", "--to"});
    int problem = optionProblem("convert", parsed, {"--from", "--to", "--char-refs", "--list"});
    if (problem >= 0) return problem;
    if (parsed.has("--list")) {
        if (parsed.options.size() > 1 || !parsed.operands.empty()) return usageError("convert", "--list stands alone");
        printEncodingList(stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitFailed;
    }
    if (!parsed.has("--from") || !parsed.has("--to")) return usageError("convert", "--from and --to are needed");
    if (parsed.operands.size() > 2) return usageError("convert", "at most IN and OUT");
    std::string from = parsed.value("--from"), to = parsed.value("--to");
    const char* unknown = "' (quorin-tool convert --list shows the names)";
    std::string fromName = registryEncodingName(from), toName = registryEncodingName(to);
    std::unique_ptr<quorin::Decoder> decoder(
        fromName.empty() ? nullptr : quorin::decoderForName(fromName.c_str(), quorin::EncodingNone));
    if (!decoder) return usageError("convert", "unknown encoding '" + from + unknown);
    std::unique_ptr<quorin::Encoder> encoder(
        toName.empty() ? nullptr : quorin::encoderForName(toName.c_str(), quorin::EncodingNone));
    if (!encoder) return usageError("convert", "unknown encoding '" + to + unknown);
    if (parsed.has("--char-refs")) encoder.reset(new quorin::XmlCharRefEncoder(encoder.release()));
    std::string inName = parsed.operands.size() > 0 ? parsed.operands[0] : "-";
    std::string outName = parsed.operands.size() > 1 ? parsed.operands[1] : "-";

    StdinSource stdinSource;
    quorin::OwnedFileSource file;
    quorin::ByteSource* source = &stdinSource;
    if (inName != "-") {
        std::u16string name = utf8ToUtf16(inName);
        if (!file.open(name.c_str())) {
            quorin::raiseError(quorin::MsgCannotOpenFile, quorin::InsertWideText | quorin::InsertSystemError << 4,
                               name.c_str(), 0);
        }
        source = &file;
    }

    StdoutSink stdoutSink;
    DownloadTarget output;
    TargetSink targetSink(output);
    // The decoding source asks for 512 bytes a step; the file is read in large blocks.
    quorin::BlockReadingSource blocks(source, quorin::BlockReadingSource::DefaultBlockBytes, quorin::keepStream);
    DecodePosition position(blocks);
    std::string failure;
    try {
        quorin::ByteSink* sink = &stdoutSink;
        if (outName != "-") {
            std::string problem;
            if (!output.openReplacing(outName, "convert", &problem)) throw ConvertFailure{problem};
            sink = &targetSink;
        }
        quorin::BufferedByteSink buffered(sink, 1 << 16, quorin::keepStream);
        quorin::DecodingTextSource decoding(&position, quorin::EncodingNone, quorin::keepStream);
        decoding.replaceCodec(decoder.release(), quorin::destroyStream);
        position.watch(decoding);
        quorin::EncodingTextSink encoding(&buffered, quorin::EncodingNone, quorin::keepStream);
        LossCheck* check = new LossCheck(encoder.release());
        encoding.replaceCodec(check, quorin::destroyStream);

        copyText(decoding, encoding, *check);
        if (check->lost) {
            char text[160];
            if (check->notRepresentable) {
                std::snprintf(text, sizeof text, "U+%04X at line %llu, column %llu cannot be written in %s%s",
                              static_cast<unsigned>(check->codePoint), check->line + 1, check->column + 1,
                              check->name(),
                              parsed.has("--char-refs") ? "" : " (--char-refs writes it as &#x...;)");
            } else {
                std::snprintf(text, sizeof text, "a high surrogate without its low one cannot be written in %s",
                              check->name());
            }
            throw ConvertFailure{text};
        }
        buffered.flush();
        if (outName != "-") {
            std::string problem;
            if (!output.commit(&problem)) throw ConvertFailure{problem};
        }
        return ExitOk;
    } catch (const ConvertFailure& problemText) {
        failure = "quorin-tool convert: " + problemText.text;
    } catch (const StreamFailure& problemText) {
        failure = "quorin-tool convert: " + problemText.text;
    } catch (const SyncError& error) {
        std::fflush(stdout);
        showSyncError(error);
        DecodeFailure place;
        if ((error.code == quorin::MsgInvalidCharacterSequence || error.code == quorin::MsgUnexpectedEof) &&
            position.failure(&place)) {
            failure = "quorin-tool convert: " + (inName == "-" ? std::string("standard input") : inName) + ": " +
                      DecodePosition::describe(place);
        }
    }
    if (!failure.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", failure.c_str());
    }
    // The half-written replacement goes; the target was never touched.
    output.abandon();
    return ExitFailed;
}

}  // namespace tool
