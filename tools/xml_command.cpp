// quorin-tool xml FILE [--encoding NAME]: the token stream the library's XML reader makes of FILE
// ("-": standard input), one delivered piece a line:
//   KIND "text" [MARKS]
// KIND is the token's name (CharData, StartTagName, ...); the text is UTF-8 in a JSON string
// (quotes, backslashes and control characters escaped, so a piece stays on its line). Tokens
// without text (StartTagEnd, EmptyTagEnd, an attribute without value, ...) show the kind alone.
// MARKS: "[single]" or "[double]" for the pieces of a quoted value, and "[more]" on a piece that
// the next piece of the same token continues (a token longer than the reader's buffer, or the text
// before an UnknownEntity). A surrogate pair split between two pieces is shown whole in the later.
// A syntax error names its line counted from 1, an undecodable character its byte offset.
#include <cstdio>

#include "quorin/errors/raise_error.h"
#include "quorin/errors/sync_error.h"
#include "quorin/fs/block_reading_source.h"
#include "quorin/fs/file_source.h"
#include "tools/bookmark_list.h"
#include "tools/command.h"
#include "tools/decode_position.h"
#include "tools/standard_streams.h"
#include "tools/tool_text.h"
#include "quorin/xml/xml_reader.h"

namespace tool {

namespace {

const char* const KindNames[] = {
    "DeclKeyword", "DeclBody",    "XmlDeclTarget", "XmlDeclName", "XmlDeclValue", "PiText",
    "CommentText", "CharData",    "StartTagName",  "EmptyTagEnd", "StartTagEnd",  "EndTagName",
    "AttrName",    "AttrValue",   "UnknownEntity", "CDataText",   "ScriptText",
};

class TokenPrinter : public quorin::XmlReader {
public:
    TokenPrinter(DecodePosition& source, quorin::EncodingId id) : XmlReader(source, id) { source.watch(decoding, *this); }

    unsigned currentLine() const { return line; }

    bool onToken(quorin::XmlToken kind, const char16_t* text, quorin::u32 length, quorin::u32 flags) override {
        const char* name = kind < sizeof KindNames / sizeof KindNames[0] ? KindNames[kind] : "Unknown";
        if (!text) {
            std::printf("%s\n", name);
            return true;
        }
        std::u16string shown = held_ + std::u16string(text, length);
        held_.clear();
        bool last = (flags & quorin::LastPiece) != 0;
        if (!last && !shown.empty() && shown.back() >= 0xD800 && shown.back() <= 0xDBFF) {
            held_ = shown.back();
            shown.pop_back();
        }
        std::printf("%s %s%s%s\n", name, jsonQuoted(utf16ToUtf8(shown)).c_str(),
                    flags & quorin::SingleQuoted ? " [single]" : flags & quorin::DoubleQuoted ? " [double]" : "",
                    last ? "" : " [more]");
        return true;
    }

private:
    std::u16string held_;  // a high surrogate that ended a piece, for the next one
};

}  // namespace

int runXml(const Words& words) {
    ParsedWords parsed = parseWords(words, {"--encoding"});
    int problem = optionProblem("xml", parsed, {"--encoding"});
    if (problem >= 0) return problem;
    if (parsed.operands.size() != 1) {
        return usageError("xml", parsed.operands.empty() ? "a FILE is needed" : "only one FILE");
    }
    std::string encoding = parsed.value("--encoding", "utf-8");
    quorin::EncodingId id = encodingIdOfName(encoding);
    if (id == quorin::EncodingNone) return usageError("xml", "unknown encoding '" + encoding + "'");

    const std::string& fileName = parsed.operands[0];
    StdinSource standardInput;
    quorin::OwnedFileSource file;
    quorin::ByteSource* source = &standardInput;
    if (fileName != "-") {
        std::u16string name = utf8ToUtf16(fileName);
        if (!file.open(name.c_str())) {
            quorin::raiseError(quorin::MsgCannotOpenFile, quorin::InsertWideText | quorin::InsertSystemError << 4,
                               name.c_str(), 0);
        }
        source = &file;
    }
    quorin::BlockReadingSource blocks(source, quorin::BlockReadingSource::DefaultBlockBytes, quorin::keepStream);
    DecodePosition position(blocks);
    TokenPrinter printer(position, id);
    try {
        printer.parse();
    } catch (const SyncError& error) {
        std::fflush(stdout);  // the tokens before the error come first
        showSyncError(withLineFromOne(error, printer.currentLine()));
        DecodeFailure place;
        if ((error.code == quorin::MsgInvalidCharacterSequence || error.code == quorin::MsgUnexpectedEof) &&
            position.failure(&place)) {
            std::fprintf(stderr, "quorin-tool xml: %s: %s\n", fileName == "-" ? "standard input" : fileName.c_str(),
                         DecodePosition::describe(place).c_str());
        }
        return ExitFailed;
    } catch (const StreamFailure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "quorin-tool xml: %s\n", failure.text.c_str());
        return ExitFailed;
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "quorin-tool xml: cannot write the tokens\n");
        return ExitFailed;
    }
    return ExitOk;
}

}  // namespace tool
