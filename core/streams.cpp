#include "quorin/core/streams.h"

#include "quorin/errors/raise_error.h"

namespace quorin {

// The interfaces' destructors are defined here, out of line, so that each has one exported body.
Stream::~Stream() {}
ByteSource::~ByteSource() {}
ByteSink::~ByteSink() {}
TextSource::~TextSource() {}
TextSink::~TextSink() {}

bool ByteSource::readExact(void* buffer, u32 size) {
    u32 got = read(buffer, size);
    if (got >= size) return true;
    if (got == 0) return false;
    u8* next = static_cast<u8*>(buffer) + got;
    u32 missing = size - got;
    for (;;) {
        got = read(next, missing);
        if (got == 0) raiseError(MsgUnexpectedEof, 0);
        // A source that claims more than it was asked for still ends the loop.
        if (got >= missing) return true;
        next += got;
        missing -= got;
    }
}

void destroyStream(Stream* stream) { delete stream; }

void keepStream(Stream*) {}

// ---- Filter bases ---------------------------------------------------------------------------------

ByteSourceFilter::ByteSourceFilter(ByteSource* inner, ReleaseFn release)
    : inner(inner), release(release) {}

ByteSourceFilter::~ByteSourceFilter() {
    if (release) release(inner);
}

u32 ByteSourceFilter::read(void* buffer, u32 size) { return inner->read(buffer, size); }

void ByteSourceFilter::close() { inner->close(); }

ByteSinkFilter::ByteSinkFilter(ByteSink* inner, ReleaseFn release) : inner(inner), release(release) {}

ByteSinkFilter::~ByteSinkFilter() {
    if (release) release(inner);
}

void ByteSinkFilter::write(const void* data, u32 size) { inner->write(data, size); }

void ByteSinkFilter::flush() { inner->flush(); }

void ByteSinkFilter::close() {
    drain();
    inner->close();
}

void ByteSinkFilter::drain() {}

namespace {

// Makes `stream` the inner stream of `filter`, owned or not. The stream owned so far is deleted
// unless it is `stream` itself, which would leave the filter reading a deleted stream.
template <typename Filter, typename Inner>
void replaceInner(Filter& filter, Inner* stream, bool own) {
    if (filter.owned && filter.owned != stream) delete filter.owned;
    filter.inner = stream;
    filter.owned = own ? stream : 0;
}

}  // namespace

TextSourceFilter::TextSourceFilter(TextSource* inner, TextSource* owned) : inner(inner), owned(owned) {}

TextSourceFilter::~TextSourceFilter() { delete owned; }

void TextSourceFilter::close() { inner->close(); }

void TextSourceFilter::setInner(TextSource* stream) { replaceInner(*this, stream, false); }

void TextSourceFilter::adoptInner(TextSource* stream) { replaceInner(*this, stream, true); }

TextSinkFilter::TextSinkFilter(TextSink* inner, TextSink* owned) : inner(inner), owned(owned) {}

TextSinkFilter::~TextSinkFilter() { delete owned; }

void TextSinkFilter::flush() { inner->flush(); }

void TextSinkFilter::close() {
    drain();
    inner->close();
}

void TextSinkFilter::drain() {}

void TextSinkFilter::setInner(TextSink* stream) { replaceInner(*this, stream, false); }

void TextSinkFilter::adoptInner(TextSink* stream) { replaceInner(*this, stream, true); }

}  // namespace quorin
