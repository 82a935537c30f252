// The four stream interfaces through which all input and output of the library goes, the release
// convention of byte-level wrappers, and the filter bases from which wrapping streams derive.
//
// Contracts (the same for bytes and for UTF-16 code units):
//   - read(buffer, size) stores between 0 and size units at buffer and returns their number. It
//     returns 0 only at the end of the input (or when size is 0); a shorter result does not mean
//     the end (sockets and buffered sources return what they have at hand), so callers loop.
//   - write(data, size) writes all size units or raises; there are no partial writes.
//   - flush passes everything buffered so far on toward the destination and flushes the next stream
//     down; close ends the input or output (a file closes its handle, a socket stops sending).
//   - Destroying a stream neither flushes nor closes it: its owner calls flush or close first.
// Failures are thrown as SyncError with the codes of the implementation; the interfaces and the
// filter bases raise nothing themselves. No stream is safe for use by two threads at once.
//
// The class layouts (virtual slots in declaration order, then the fields in order) are part of the
// library's binary interface: the client calls these members through the vtables.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

// The common root of the four interfaces: nothing but the virtual destructor (slot 0), so that a
// release function can take any stream.
class Stream {
public:
    virtual ~Stream();
};

class ByteSource : public Stream {
public:
    ~ByteSource() override;
    virtual u32 read(void* buffer, u32 size) = 0;
    virtual void close() = 0;

    // Reads exactly `size` bytes, looping over short reads. Returns true when all are in (always
    // for size 0) and false when the input was already at its end and nothing was read. Raises
    // MsgUnexpectedEof (0xE1000001 "Unexpected EOF") when the input ends part-way; the bytes read so
    // far are then in `buffer`.
    bool readExact(void* buffer, u32 size);
};

class ByteSink : public Stream {
public:
    ~ByteSink() override;
    virtual void write(const void* data, u32 size) = 0;
    virtual void flush() = 0;
    virtual void close() = 0;
};

class TextSource : public Stream {
public:
    ~TextSource() override;
    virtual u32 read(char16_t* buffer, u32 count) = 0;
    virtual void close() = 0;
};

class TextSink : public Stream {
public:
    ~TextSink() override;
    virtual void write(const char16_t* text, u32 count) = 0;
    virtual void flush() = 0;
    virtual void close() = 0;
};

// What a byte-level wrapper does with the stream it wraps when the wrapper is destroyed: it calls
// its release function with that stream. destroyStream hands the stream over to the wrapper (the
// wrapper deletes it), keepStream leaves it with the caller. A null release is taken as keepStream.
typedef void (*ReleaseFn)(Stream* stream);

// Deletes `stream` through its virtual destructor; does nothing for null.
void destroyStream(Stream* stream);

// Does nothing: the wrapper does not own its stream.
void keepStream(Stream* stream);

// ---- Filter bases ---------------------------------------------------------------------------------
// A wrapper over one inner stream. The byte filters release `inner` through `release` when they
// are destroyed; the text filters delete `owned` (null, or the same stream as `inner`), so their
// ownership is decided by the constructor a wrapper chooses. The forwarding members pass the call
// to `inner` unchanged.

class ByteSourceFilter : public ByteSource {
public:
    ByteSourceFilter(ByteSource* inner, ReleaseFn release);
    ~ByteSourceFilter() override;                   // release(inner)
    u32 read(void* buffer, u32 size) override;      // inner->read
    void close() override;                          // inner->close

    ByteSource* inner;
    ReleaseFn release;
};

class ByteSinkFilter : public ByteSink {
public:
    ByteSinkFilter(ByteSink* inner, ReleaseFn release);
    ~ByteSinkFilter() override;                     // release(inner)
    void write(const void* data, u32 size) override;  // inner->write
    void flush() override;                          // inner->flush
    void close() override;                          // drain, then inner->close
    // Passes buffered bytes on to `inner` without flushing `inner`; here there are none.
    virtual void drain();

    ByteSink* inner;
    ReleaseFn release;
};

class TextSourceFilter : public TextSource {
public:
    TextSourceFilter(TextSource* inner, TextSource* owned);
    ~TextSourceFilter() override;  // deletes `owned`
    void close() override;         // inner->close

    // Reads from `stream` from now on without owning it; a stream owned so far is deleted.
    void setInner(TextSource* stream);
    // Reads from `stream` from now on and owns it; a stream owned so far is deleted.
    // For both: when `stream` is the stream owned so far it is not deleted (setInner then leaves it
    // to the caller, adoptInner keeps owning it).
    void adoptInner(TextSource* stream);

    TextSource* inner;
    TextSource* owned;
};

class TextSinkFilter : public TextSink {
public:
    TextSinkFilter(TextSink* inner, TextSink* owned);
    ~TextSinkFilter() override;  // deletes `owned`
    void flush() override;       // inner->flush
    void close() override;       // drain, then inner->close
    // Passes buffered units on to `inner` without flushing `inner`; here there are none.
    virtual void drain();

    // As for TextSourceFilter.
    void setInner(TextSink* stream);
    void adoptInner(TextSink* stream);

    TextSink* inner;
    TextSink* owned;
};

}  // namespace quorin
