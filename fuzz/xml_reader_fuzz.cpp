// The XML reader over a document in pieces. The first input byte picks the encoding the reader is
// built with (and so the byte form of a leading XML declaration, if one is put in front), the
// second which declaration (none, or one naming an encoding) and how the handler switches
// contentMode, the third the sizes in which the source hands out its bytes; the rest is the
// document. The token stream is driven to its end or to a SyncError, then what is left is parsed
// again, as a caller that recovers would. The handler checks what every token promises: its
// length, its terminator, and the order of its pieces.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "quorin/errors/sync_error.h"
#include "quorin/xml/xml_reader.h"

using namespace quorin;

namespace {

const EncodingId Encodings[] = {EncodingUtf8,  EncodingLatin1, EncodingAscii,   EncodingAnsi,
                                EncodingUtf8,  EncodingLatin1, EncodingUtf16Le, EncodingUtf16Be};

// The encodings a declaration may name: known ones of every family, one the registry does not
// know, and one longer than the 63 characters the reader keeps of a name.
const char* const DeclaredNames[] = {
    nullptr,      "UTF-8",   "ISO-8859-1",   "US-ASCII", "windows-1252", "Shift_JIS",
    "UTF-16",     "UTF-16LE", "windows-1251", "big5",     "x-unknown-encoding",
    "an-encoding-name-far-longer-than-the-sixty-three-characters-kept-of-it-by-the-reader",
};
const size_t DeclaredNameCount = sizeof DeclaredNames / sizeof DeclaredNames[0];

// Hands out the document in pieces of varying size, as a file or socket may.
class PiecewiseSource : public ByteSource {
public:
    PiecewiseSource(const std::string& bytes, u8 pattern) : bytes_(bytes), at_(0), pattern_(pattern), turn_(0) {}

    u32 read(void* buffer, u32 size) override {
        static const u32 Sizes[] = {1, 2, 3, 4, 7, 64, 1000, 65536};
        u32 piece = Sizes[(pattern_ >> ((turn_++ % 3) * 3)) & 7];
        size_t left = bytes_.size() - at_;
        u32 count = size < piece ? size : piece;
        if (count > left) count = static_cast<u32>(left);
        if (count) memcpy(buffer, bytes_.data() + at_, count);
        at_ += count;
        return count;
    }
    void close() override {}

private:
    const std::string& bytes_;
    size_t at_;
    u8 pattern_;
    unsigned turn_;
};

// Checks the promises of onToken and switches contentMode as a bookmark-file reader does (DD runs
// to the end of its line, script-like elements are raw), or on a rhythm taken from the input.
class CheckingReader : public XmlReader {
public:
    CheckingReader(ByteSource& source, EncodingId id, u8 policy)
        : XmlReader(source, id), policy_(policy), count_(0), open_(false), openKind_(CharData) {}

    // Each parse starts with no token open.
    bool parseChecked() {
        open_ = false;
        return parse();
    }

    bool onToken(XmlToken kind, const char16_t* text, u32 length, u32 flags) override {
        if (kind > ScriptText || length > TokenUnits) __builtin_trap();
        if (text) {
            if (text[length] != 0) __builtin_trap();
            // FirstPiece exactly when the previous piece closed its token, the same kind until
            // LastPiece; an UnknownEntity token stands inside the open one.
            if (kind != UnknownEntity) {
                if (((flags & FirstPiece) != 0) == open_ || (open_ && kind != openKind_)) __builtin_trap();
                open_ = (flags & LastPiece) == 0;
                openKind_ = kind;
            }
        } else if (length != 0 || flags != 0) {
            __builtin_trap();
        }
        if (kind == StartTagName && (flags & LastPiece)) {
            std::u16string name(text, length);
            for (char16_t& unit : name) {
                if (unit >= 'A' && unit <= 'Z') unit = static_cast<char16_t>(unit + 32);
            }
            if (name == u"dd") contentMode = ContentToLineEnd;
            else if (name == u"script" || name == u"style" || name == u"title") contentMode = ContentRaw;
        }
        if ((policy_ & 3) != 0 && ++count_ % (policy_ & 3) == 0) contentMode = (policy_ >> 2) % 3;
        return true;
    }

private:
    u8 policy_;
    unsigned count_;
    bool open_;
    XmlToken openKind_;
};

// `ascii` in the byte form of `id`.
std::string encoded(const std::string& ascii, EncodingId id) {
    if (id != EncodingUtf16Le && id != EncodingUtf16Be) return ascii;
    std::string bytes;
    for (char c : ascii) {
        if (id == EncodingUtf16Be) bytes += '\0';
        bytes += c;
        if (id == EncodingUtf16Le) bytes += '\0';
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    EncodingId id = Encodings[data[0] & 7];
    const char* declared = DeclaredNames[(data[1] & 0x0F) % DeclaredNameCount];
    u8 policy = static_cast<u8>(data[1] >> 4);
    std::string document;
    if (declared) document = encoded(std::string("<?xml version=\"1.0\" encoding=\"") + declared + "\"?>", id);
    document.append(reinterpret_cast<const char*>(data + 3), size - 3);

    PiecewiseSource source(document, data[2]);
    CheckingReader reader(source, id, policy);
    // A parse after an error goes on from where the source stands; two more reach the recovery
    // paths and bound the work whatever the input.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            reader.parseChecked();
            break;
        } catch (const SyncError&) {
        }
    }
    return 0;
}
