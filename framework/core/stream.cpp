/*
 * Builds typed arrays, blocks, texts and stream-to-stream copies on a few primitive transfers. Raw
 * bytes go through readBytes and writeBytes, where a short count is treated as failure by the
 * checked forms; array elements go one by one through getEncoded and putEncoded. A text is stored
 * as a count that includes its terminating zero, followed by the bytes, and getString, putString
 * and stringSize must agree on that layout. A failed operation does not move the stream back.
 */
#include "framework/core/stream.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include "framework/core/class_registry.h"

CM_DEFINE_ABSTRACT_CLASS(FStream, 0);

namespace {

// The first block getString makes for a text, in bytes; it doubles as the bytes arrive.
constexpr int32_t kFirstTextBlock = 4096;

}  // namespace

FStream::FStream() : swapBytes_(0) {}

FStream::FStream(const FStream& other)
    : FShared(other), fileType_(other.fileType_), swapBytes_(other.swapBytes_)
{
}

FStream::~FStream() = default;

void FStream::flush() {}

// Stops at the first element that fails; those before it are already filled in. A null array is
// fine only for a count of 0.
template <class T>
bool FStream::getValues(T* values, uint32_t count)
{
    if (values == nullptr)
        return count == 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!getEncoded(values[i]))
            return false;
    }
    return true;
}

template <class T>
bool FStream::putValues(const T* values, uint32_t count)
{
    if (values == nullptr)
        return count == 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!putEncoded(values[i]))
            return false;
    }
    return true;
}

bool FStream::getBytesThrough(void* buffer, int32_t count)
{
    // Nothing to transfer succeeds even with a null buffer and does not touch the stream.
    if (count == 0)
        return true;
    if (count < 0 || buffer == nullptr)
        return false;
    return readBytes(buffer, count) == count;
}

bool FStream::putBytesThrough(const void* buffer, int32_t count)
{
    if (count == 0)
        return true;
    if (count < 0 || buffer == nullptr)
        return false;
    return writeBytes(buffer, count) == count;
}

namespace {

// size x count, or -1 when a factor is negative or the product does not fit in 32 bits.
int32_t blockBytes(int32_t size, int32_t count)
{
    if (size < 0 || count < 0)
        return -1;
    // Multiplied in 64 bits so that the overflow can be seen: 65536 x 32768 is 2147483648, one
    // more than fits, and gives -1.
    const int64_t total = int64_t(size) * int64_t(count);
    return total > std::numeric_limits<int32_t>::max() ? -1 : int32_t(total);
}

}  // namespace

int32_t FStream::readBlock(void* buffer, int32_t size, int32_t count)
{
    const int32_t total = blockBytes(size, count);
    // An impossible size transfers nothing and answers 0, the same as a read that delivered
    // nothing.
    return total < 0 ? 0 : readBytes(buffer, total);
}

int32_t FStream::writeBlock(const void* buffer, int32_t size, int32_t count)
{
    const int32_t total = blockBytes(size, count);
    return total < 0 ? 0 : writeBytes(buffer, total);
}

// Null stands for both a stored null text and a failure; the form with the reference argument
// tells them apart.
char* FStream::getString()
{
    char* text;
    getString(text);
    return text;
}

// A count of 0 succeeds with a null text, a negative one fails. On success with a text the caller
// owns the array and frees it with delete[]; on failure text is null.
bool FStream::getString(char*& text)
{
    text = nullptr;
    int32_t count;
    if (!getInt(count))
        return false;
    if (count <= 0)
        return count == 0;
    // The buffer grows only as bytes arrive, so a damaged count in outside data fails at the
    // end of the stream instead of asking for a huge block first.
    int32_t room = count < kFirstTextBlock ? count : kFirstTextBlock;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[std::size_t(room) + 1]);
    if (!buffer)
        return false;
    int32_t got = 0;
    while (got < count) {
        if (got == room) {
            // Doubles the room, but goes straight to count when less than another room's worth is
            // missing: 10000 bytes are read with rooms of 4096, 8192 and 10000. Comparing the
            // difference first keeps room * 2 from overflowing.
            room = count - room < room ? count : room * 2;
            std::unique_ptr<char[]> larger(new (std::nothrow) char[std::size_t(room) + 1]);
            if (!larger)
                return false;
            std::memcpy(larger.get(), buffer.get(), std::size_t(got));
            buffer = std::move(larger);
        }
        // Fills the current room completely, so got equals room whenever the loop comes round
        // again.
        if (!getBytes(buffer.get() + got, room - got))
            return false;
        got = room;
    }
    // One byte beyond the stored ones: a text stored without its zero still ends.
    buffer[std::size_t(count)] = '\0';
    text = buffer.release();
    return true;
}

bool FStream::putString(const char* text)
{
    // Null and "" stay distinct: null is a bare count of 0, "" a count of 1 and its zero byte.
    if (text == nullptr)
        return putInt(0);
    const std::size_t length = std::strlen(text);
    // The count includes the zero, so the length itself must stay below the 32-bit maximum.
    if (length >= std::size_t(std::numeric_limits<int32_t>::max()))
        return false;
    const int32_t count = int32_t(length) + 1;
    return putInt(count) && putBytes(text, count);
}

int32_t FStream::stringSize(const char* text)
{
    if (text == nullptr)
        return 4;
    // The 5 is the 4-byte count plus the terminating zero: "abc" takes 8 bytes. Sizes beyond 32
    // bits are capped at the maximum.
    const std::size_t size = std::strlen(text) + 5;
    return size > std::size_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                    : int32_t(size);
}

// The element type picks the encoding, so the Ints and Longs forms, both 32 bits wide, store the
// same bytes.
bool FStream::getShorts(int16_t* values, uint32_t count) { return getValues(values, count); }
bool FStream::getUShorts(uint16_t* values, uint32_t count) { return getValues(values, count); }
bool FStream::getInts(int32_t* values, uint32_t count) { return getValues(values, count); }
bool FStream::getUInts(uint32_t* values, uint32_t count) { return getValues(values, count); }
bool FStream::getLongs(int32_t* values, uint32_t count) { return getValues(values, count); }
bool FStream::getULongs(uint32_t* values, uint32_t count) { return getValues(values, count); }
bool FStream::getFloats(float* values, uint32_t count) { return getValues(values, count); }
bool FStream::getDoubles(double* values, uint32_t count) { return getValues(values, count); }
bool FStream::putShorts(const int16_t* values, uint32_t count) { return putValues(values, count); }
bool FStream::putUShorts(const uint16_t* values, uint32_t count) { return putValues(values, count); }
bool FStream::putInts(const int32_t* values, uint32_t count) { return putValues(values, count); }
bool FStream::putUInts(const uint32_t* values, uint32_t count) { return putValues(values, count); }
bool FStream::putLongs(const int32_t* values, uint32_t count) { return putValues(values, count); }
bool FStream::putULongs(const uint32_t* values, uint32_t count) { return putValues(values, count); }
bool FStream::putFloats(const float* values, uint32_t count) { return putValues(values, count); }
bool FStream::putDoubles(const double* values, uint32_t count) { return putValues(values, count); }

// Chaining forms: the checked answer is dropped, the stream returned.
FStream& FStream::readString(char*& text) { return getString(text), *this; }
FStream& FStream::writeString(const char* text) { return putString(text), *this; }
bool FStream::copy(FStream& from, FStream& to, int32_t count)
{
    if (count < 0)
        return false;
    char block[8];
    while (count > 0) {
        // Whole blocks of 8 go while more than 8 bytes remain, the rest singly: 20 bytes go as 8,
        // 8 and four single bytes. A failure leaves the earlier steps written to the target.
        const int32_t step = count > 8 ? 8 : 1;
        if (from.readBytes(block, step) != step || to.writeBytes(block, step) != step)
            return false;
        count -= step;
    }
    return true;
}

bool FStream::copyFrom(FStream& source, int32_t count) { return copy(source, *this, count); }
bool FStream::copyTo(FStream& target, int32_t count) { return copy(*this, target, count); }
