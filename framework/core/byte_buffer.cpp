/*
 * Holds a malloc block with two separate numbers: size_, the bytes allocated, and length_, the
 * position where appends write. Size changes pass through resize, which zeroes new bytes, keeps
 * the buffer as it was when memory runs out and does not touch length_. Appends first ask
 * roomAtLength, which adds in 64 bits so that sums cannot wrap. data_ is null exactly when size_
 * is 0.
 */
#include "framework/core/byte_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(CmBuffer, 0);

namespace {

constexpr uint64_t kMaxSize = std::numeric_limits<uint32_t>::max();

// A new block holding a copy of n bytes (or n fill bytes when bytes is null); null when it
// cannot be allocated or n is 0.
uint8_t* newBlock(uint32_t n, const void* bytes, uint8_t fill)
{
    if (n == 0)
        return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(n));
    if (block == nullptr)
        return nullptr;
    if (bytes != nullptr)
        std::memcpy(block, bytes, n);
    else
        std::memset(block, fill, n);
    return block;
}

}  // namespace

CmBuffer::CmBuffer() : data_(nullptr), size_(0), length_(0), growthStep_(kGrowthStep) {}

CmBuffer::CmBuffer(int32_t size, int32_t fill) : CmBuffer()
{
    if (size > 0) {
        // Only the low 8 bits of fill count: 300 becomes 44.
        data_ = newBlock(uint32_t(size), nullptr, uint8_t(fill));
        size_ = data_ != nullptr ? uint32_t(size) : 0;
    }
}

// length_ stays 0 although bytes are copied in, so an append writes over them from the front
// unless setLength comes first.
CmBuffer::CmBuffer(const void* bytes, int32_t n) : CmBuffer()
{
    if (bytes != nullptr && n > 0) {
        data_ = newBlock(uint32_t(n), bytes, 0);
        size_ = data_ != nullptr ? uint32_t(n) : 0;
    }
}

CmBuffer::CmBuffer(const CmBuffer& other)
    : CmObject(other), data_(newBlock(other.size_, other.data_, 0)), size_(0), length_(0),
      growthStep_(other.growthStep_)
{
    // A failed copy is an empty buffer, as size_ is raised only with a block in hand.
    if (data_ != nullptr) {
        size_ = other.size_;
        length_ = other.length_;
    }
}

CmBuffer& CmBuffer::operator=(const CmBuffer& other)
{
    if (this != &other && resize(other.size_)) {
        if (size_ > 0)
            std::memcpy(data_, other.data_, size_);
        length_ = other.length_;
        growthStep_ = other.growthStep_;
    }
    return *this;
}

CmBuffer::~CmBuffer()
{
    std::free(data_);
}

bool CmBuffer::equals(const CmBuffer& other) const
{
    if (this == &other)
        return true;
    // Compares all size_ bytes; length_ and the growth step do not count.
    return size_ == other.size_ && (size_ == 0 || std::memcmp(data_, other.data_, size_) == 0);
}

bool CmBuffer::isEqual(const CmObject* other) const
{
    return other != nullptr && other->isKindOf("CmBuffer") &&
           equals(*static_cast<const CmBuffer*>(other));
}

bool CmBuffer::resize(uint32_t n)
{
    if (n == size_)
        return true;
    // Handled apart, since realloc with size 0 does not behave the same everywhere.
    if (n == 0) {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
        return true;
    }
    // Kept in a local, because on failure realloc leaves the old block alive and data_ must still
    // own it.
    auto* block = static_cast<uint8_t*>(std::realloc(data_, n));
    if (block == nullptr)
        return false;
    if (n > size_)
        std::memset(block + size_, 0, n - size_);
    data_ = block;
    size_ = n;
    return true;
}

bool CmBuffer::setSize(uint32_t n, uint8_t fill, bool fillAll)
{
    const uint32_t old = size_;
    if (!resize(n))
        return false;
    if (fillAll)
        this->fill(fill);
    else if (n > old)
        std::memset(data_ + old, fill, n - old);
    return true;
}

bool CmBuffer::roomAtLength(uint32_t n, uint64_t target)
{
    const uint64_t needed = uint64_t(length_) + n;
    if (needed <= size_)
        return true;
    // target is the roomier size, needed the least that will do. An append with size 8, length 6,
    // n 4 and step 16 has needed 10 and target 28, so the block grows to 28.
    const uint64_t wanted = std::max(target, needed);
    return wanted <= kMaxSize && resize(uint32_t(wanted));
}

bool CmBuffer::appendByte(uint8_t b)
{
    if (!roomAtLength(1, uint64_t(size_) + uint64_t(std::max(growthStep_, 0))))
        return false;
    data_[length_++] = b;
    return true;
}

bool CmBuffer::append(const void* bytes, uint32_t n)
{
    if (bytes == nullptr)
        return false;
    // Bytes from this very block are found again by offset after the block has moved.
    const auto* source = static_cast<const uint8_t*>(bytes);
    const bool inside = data_ != nullptr && source >= data_ && source < data_ + size_;
    const std::size_t offset = inside ? std::size_t(source - data_) : 0;
    const uint64_t target = uint64_t(size_) + n + uint64_t(std::max(growthStep_, 0));
    if (!roomAtLength(n, target))
        return false;
    // memmove, as a source inside this block may overlap the place it goes to.
    if (n > 0)
        std::memmove(data_ + length_, inside ? data_ + offset : source, n);
    length_ += n;
    return true;
}

bool CmBuffer::move(uint32_t from, uint32_t to, uint32_t n)
{
    if (n == 0 || uint64_t(from) + n > size_)
        return false;
    // Only the destination may pass the end: size 8, to 6 and n 4 grow the block to 10.
    const uint64_t end = uint64_t(to) + n;
    if (end > size_ && (end > kMaxSize || !resize(uint32_t(end))))
        return false;
    std::memmove(data_ + to, data_ + from, n);
    return true;
}

bool CmBuffer::insertZeros(uint32_t n)
{
    const uint32_t old = size_;
    if (uint64_t(old) + n > kMaxSize || uint64_t(length_) + n > kMaxSize ||
        !resize(old + n))
        return false;
    if (n > 0) {
        // The old bytes move up before the front is cleared, or they would be lost: 1, 2 with n 2
        // becomes 0, 0, 1, 2.
        std::memmove(data_ + n, data_, old);
        std::memset(data_, 0, n);
    }
    length_ += n;
    return true;
}

void CmBuffer::fill(uint8_t b)
{
    if (data_ != nullptr)
        std::memset(data_, b, size_);
}

bool CmBuffer::setLength(uint32_t n)
{
    if (n > size_)
        return false;
    length_ = n;
    return true;
}

uint8_t& CmBuffer::byteAt(uint32_t i)
{
    if (i < size_)
        return data_[i];
    // Out of range, reads give 0 and writes land in a spare byte that the next such call on this
    // thread resets.
    thread_local uint8_t spare;
    spare = 0;
    return spare;
}

bool CmBuffer::swapBytes(int32_t unit)
{
    if (unit != 2 && unit != 4)
        return false;
    const uint32_t step = uint32_t(unit);
    // at never passes size_, so the subtraction cannot wrap. A tail shorter than unit stays as it
    // is: of 7 bytes with unit 4, the last 3.
    for (uint32_t at = 0; size_ - at >= step; at += step)
        std::reverse(data_ + at, data_ + at + step);
    return true;
}

bool CmBuffer::write(FArchive& archive)
{
    FStream& stream = *archive.stream();
    // putBytes takes an int32_t count, so larger sizes are refused before anything is written.
    if (size_ > uint32_t(std::numeric_limits<int32_t>::max()))
        return false;
    return stream.putULong(size_) && stream.putULong(length_) &&
           stream.putBytes(data_, int32_t(size_)) && archive.hasError() == 0;
}

bool CmBuffer::read(FArchive& archive)
{
    FStream& stream = *archive.stream();
    uint32_t size = 0;
    uint32_t length = 0;
    // The bytes must be there before a block is made for them.
    if (!stream.getULong(size) || int64_t(size) + 4 > int64_t(archive.bytesLeft()))
        return false;
    // Read into a temporary, so that a short stream or a length above size leaves this buffer
    // unchanged.
    CmBuffer read;
    if (!read.resize(size) || !stream.getULong(length) || length > size ||
        !stream.getBytes(read.data_, int32_t(size)))
        return false;
    read.length_ = length;
    if (!resize(size))
        return false;
    if (size > 0)
        std::memcpy(data_, read.data_, size);
    length_ = length;
    return archive.hasError() == 0;
}
