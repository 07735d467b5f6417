/*
 * Presents a counted stretch of another stream as a stream of its own. readBytes charges each
 * request against the window, and the destructor reads off whatever length_ minus consumed_ still
 * leaves. Both rely on consumed_ staying within 0..length_. seek, tell and rewind bypass that
 * count.
 */
#include "framework/core/read_stream.h"

#include <algorithm>
#include <cstring>
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(FReadStream, 0);

FReadStream::FReadStream() : source_(nullptr), length_(0), consumed_(0) {}

FReadStream::FReadStream(FStream* source, int32_t length)
    : source_(source), length_(length > 0 ? length : 0), consumed_(0)
{
    if (source_ != nullptr)
        setSwapBytes(source_->swapBytes());
}

FReadStream::FReadStream(const FReadStream& other)
    : FStream(other), source_(other.source_), length_(0), consumed_(0)
{
}

FReadStream::~FReadStream()
{
    if (source_ == nullptr)
        return;
    char scratch[64];
    while (consumed_ < length_) {
        // Skips by reading, in pieces of at most 64 bytes: 150 bytes left go as 64, 64 and 22.
        const int32_t step = std::min<int32_t>(length_ - consumed_, int32_t(sizeof scratch));
        const int32_t got = source_->readBytes(scratch, step);
        consumed_ += step;
        // A source that ended has nothing more to skip; asking on would only spin.
        if (got < step)
            break;
    }
}

int32_t FReadStream::readBytes(void* buffer, int32_t count)
{
    if (buffer == nullptr || count <= 0)
        return 0;
    const int32_t left = length_ - consumed_;
    if (count <= left) {
        consumed_ += count;
        return source_ != nullptr ? source_->readBytes(buffer, count) : 0;
    }
    // With 2 bytes left, a request for 4 zeroes all 4, fills the first 2 from the source, closes
    // the window and answers 0.
    std::memset(buffer, 0, std::size_t(count));
    if (left > 0 && source_ != nullptr)
        source_->readBytes(buffer, left);
    consumed_ = length_;
    return 0;
}

int32_t FReadStream::writeBytes(const void*, int32_t) { return 0; }

int32_t FReadStream::seek(int32_t offset, int32_t origin)
{
    return source_ != nullptr ? source_->seek(offset, origin) : 0;
}

int32_t FReadStream::tell() { return source_ != nullptr ? source_->tell() : 0; }

void FReadStream::rewind()
{
    if (source_ != nullptr)
        source_->rewind();
}
