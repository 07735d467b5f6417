#pragma once
// FReadStream: a read-only window of a given length over another stream, through which the
// object archive reads each archived object. The window counts the bytes asked of it; a read
// that would cross its end fails as a whole (answers 0) and delivers the part that was
// inside, padded with zeros. Destroying the window skips what is left of it in the source,
// so the source then stands exactly after the window's last byte (or at its own end when it
// ended first).
//
// The source is neither owned nor counted: it must outlive the window. Seeks and tells go
// straight to the source and do not change what the window has consumed.

#include <cstdint>
#include "framework/core/stream.h"

class FReadStream : public FStream {
    CM_DECLARE_CLASS(FReadStream, FStream)
public:
    // A window with no source: every read answers 0.
    FReadStream();
    // length bytes of the source from its position on (a negative length counts as 0); takes
    // the source's swap flag.
    FReadStream(FStream* source, int32_t length);
    // An empty window over the same source, so that the copy never skips the original's
    // bytes a second time.
    FReadStream(const FReadStream& other);
    ~FReadStream() override;

    int32_t readBytes(void* buffer, int32_t count) override;
    // Writes nothing: 0.
    int32_t writeBytes(const void* buffer, int32_t count) override;
    // The source's own position, not the window's; 0 without a source.
    int32_t seek(int32_t offset, int32_t origin) override;
    int32_t tell() override;
    void rewind() override;

    FStream* source() const { return source_; }
    int32_t length() const { return length_; }
    int32_t consumed() const { return consumed_; }

private:
    FStream* source_;   // not owned, not counted; may be null
    int32_t length_;    // bytes of the window
    int32_t consumed_;  // bytes of the window asked for so far, 0..length
};
