/*
 * Wraps one platform file handle as a stream, turning each call into direct platform reads, writes
 * and seeks. Failures are answered by false, -1 or a short count, and their code is kept in one
 * shared error field that later successes leave as it is until clearError. Seeking by origin is
 * first worked out as an absolute position, so the range rules sit in seekTo, which rewind and
 * truncate also use. Line and text calls are built on readBytes and writeBytes.
 */
#include "framework/core/file_stream.h"

#include <cstring>
#include <limits>
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(FFileStream, 0);

namespace fs = plat::fs;

namespace {

// Limit for positions, sizes and text lengths, 2147483647, so that each fits the int32_t answers.
constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

}  // namespace

FFileStream::FFileStream() : path_(nullptr), handle_(), lastError_(0) {}

FFileStream::FFileStream(FNPath* path, fs::FileRef handle) : path_(path), handle_(handle), lastError_(0)
{
}

// The handle and the error are not taken over, as two streams with one handle would both close it.
FFileStream::FFileStream(const FFileStream& other)
    : FStream(other), path_(other.path_), handle_(), lastError_(0)
{
}

FFileStream::~FFileStream() { close(); }

void FFileStream::recordError() { lastError_ = static_cast<uint32_t>(plat::last_error()); }

void FFileStream::recordError(plat::Error error)
{
    // Failures found here without a platform call also set the platform's last error, so both
    // places hold the same code.
    plat::set_last_error(error);
    lastError_ = static_cast<uint32_t>(error);
}

bool FFileStream::open(const char* fullPath, int32_t access, bool create)
{
    // Without this the old handle would be overwritten and never closed; the former file stays
    // closed even when the new open fails.
    close();
    const uint32_t rights = ((access & kRead) != 0 ? fs::AccessRead : 0u) |
                            ((access & kWrite) != 0 ? fs::AccessWrite : 0u);
    const uint32_t share = ((access & kShareRead) != 0 ? fs::ShareRead : 0u) |
                           ((access & kShareWrite) != 0 ? fs::ShareWrite : 0u);
    // kNewOnly counts only together with create; without create an existing file is opened
    // whatever that flag says.
    const fs::FileRef file =
        fs::file_open(fullPath != nullptr ? fullPath : "", rights, share,
                      !create                     ? fs::Disposition::OpenExisting
                      : (access & kNewOnly) != 0 ? fs::Disposition::CreateNew
                                                 : fs::Disposition::CreateAlways);
    if (!file) {
        recordError();
        return false;
    }
    handle_ = file;
    return true;
}

bool FFileStream::close()
{
    if (!isOpen()) {
        handle_ = {};
        return true;
    }
    const bool closed = fs::file_close(handle_);
    if (!closed)
        recordError();
    // Dropped even after a failed close, so the destructor does not close the same handle again.
    handle_ = {};
    return closed;
}

bool FFileStream::acceptsTransfer(const void* buffer, int32_t count)
{
    // A negative count must stop here: cast to uint32_t, -1 would ask for 4294967295 bytes.
    if (count >= 0 && (buffer != nullptr || count == 0))
        return true;
    recordError(plat::Error::InvalidParameter);
    return false;
}

int32_t FFileStream::readBytes(void* buffer, int32_t count)
{
    uint32_t done = 0;
    if (acceptsTransfer(buffer, count) && !fs::file_read(handle_, buffer, uint32_t(count), &done))
        recordError();
    return int32_t(done);
}

int32_t FFileStream::writeBytes(const void* buffer, int32_t count)
{
    uint32_t done = 0;
    if (acceptsTransfer(buffer, count) && !fs::file_write(handle_, buffer, uint32_t(count), &done))
        recordError();
    return int32_t(done);
}

bool FFileStream::seekTo(int64_t position)
{
    if (position < 0) {
        recordError(plat::Error::NegativeSeek);
        return false;
    }
    if (position > kMaxPosition) {
        recordError(plat::Error::InvalidParameter);
        return false;
    }
    if (!fs::file_seek(handle_, position, 0)) {
        recordError();
        return false;
    }
    return true;
}

int32_t FFileStream::seek(int32_t offset, int32_t origin)
{
    int64_t base = 0;
    switch (origin) {
    case 0:
        break;
    case 1: {
        const int32_t here = tell();
        if (here == kInvalidPosition)
            return kInvalidPosition;
        base = here;
        break;
    }
    case 2: {
        uint64_t size = 0;
        if (!fs::file_size(handle_, &size)) {
            recordError();
            return kInvalidPosition;
        }
        base = int64_t(size);
        break;
    }
    default:
        recordError(plat::Error::InvalidParameter);
        return kInvalidPosition;
    }
    // Added in 64 bits so that seekTo sees the true sum: 2147483647 plus 1 is refused instead of
    // wrapping. With origin 2, size 100 and offset -10 the target is 90.
    const int64_t target = base + offset;
    return seekTo(target) ? int32_t(target) : kInvalidPosition;
}

int32_t FFileStream::tell()
{
    uint64_t position = 0;
    // Moving by 0 from the current position only asks where it is.
    if (!fs::file_seek(handle_, 0, 1, &position)) {
        recordError();
        return kInvalidPosition;
    }
    if (position > uint64_t(kMaxPosition)) {
        recordError(plat::Error::InvalidParameter);
        return kInvalidPosition;
    }
    return int32_t(position);
}

void FFileStream::rewind() { seekTo(0); }

int32_t FFileStream::fileSize()
{
    uint64_t size = 0;
    if (!fs::file_size(handle_, &size)) {
        recordError();
        return kInvalidSize;
    }
    if (size > uint64_t(kMaxPosition)) {
        recordError(plat::Error::InvalidParameter);
        return kInvalidSize;
    }
    return int32_t(size);
}

bool FFileStream::atEnd()
{
    const int32_t position = tell();
    const int32_t size = fileSize();
    return position == kInvalidPosition || size == kInvalidSize || position >= size;
}

bool FFileStream::truncate(int32_t size)
{
    const int32_t saved = tell();
    if (saved == kInvalidPosition)
        return false;
    bool ended = seekTo(size);
    if (ended && !fs::file_set_end(handle_)) {
        recordError();
        ended = false;
    }
    // The seek back stands first so that it runs even after a failed step. The kept position may
    // lie past the new end: at 80, truncating to 50 leaves 80.
    return seekTo(saved) && ended;
}

int32_t FFileStream::readLine(char* buffer, uint32_t capacity)
{
    if (buffer == nullptr || capacity == 0)
        return 0;
    uint32_t stored = 0;
    while (stored < capacity) {
        char c;
        if (readBytes(&c, 1) != 1)
            break;
        buffer[stored++] = c;
        // A lone line feed or carriage return does not end the line.
        if (c == '\n' && stored >= 2 && buffer[stored - 2] == '\r')
            break;
    }
    // With capacity 4, "abcdef" gives "abc", and the next read starts at "e".
    buffer[stored < capacity ? stored : capacity - 1] = '\0';
    return int32_t(std::strlen(buffer));
}

int32_t FFileStream::writeText(const char* text)
{
    if (text == nullptr)
        return 0;
    const std::size_t length = std::strlen(text);
    if (length > std::size_t(kMaxPosition)) {
        recordError(plat::Error::InvalidParameter);
        return 0;
    }
    return writeBytes(text, int32_t(length));
}
