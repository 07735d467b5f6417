#include "framework/core/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(FMemoryStream, 0);

namespace mem = plat::mem;

namespace {

constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();

// A new locked block of bytes; null data (and no block) when either step fails.
unsigned char* newLockedBlock(int32_t bytes, mem::MemRef& block)
{
    block = mem::alloc(mem::Shared, std::size_t(bytes));
    if (!block)
        return nullptr;
    auto* data = static_cast<unsigned char*>(mem::lock(block));
    if (data == nullptr) {
        mem::free(block);
        block = {};
    }
    return data;
}

}  // namespace

FMemoryStream::FMemoryStream()
    : data_(nullptr), capacity_(0), growable_(true), size_(0), position_(0), block_()
{
}

FMemoryStream::FMemoryStream(void* block, int32_t size)
    : data_(static_cast<unsigned char*>(block)), capacity_(block != nullptr && size > 0 ? size : 0),
      growable_(false), size_(capacity_), position_(0), block_()
{
    if (capacity_ == 0)
        data_ = nullptr;
}

FMemoryStream::FMemoryStream(const FMemoryStream& other)
    : FStream(other), data_(nullptr), capacity_(0), growable_(other.growable_), size_(other.size_),
      position_(other.position_), block_()
{
    if (!growable_) {
        data_ = other.data_;
        capacity_ = other.capacity_;
        return;
    }
    if (other.data_ == nullptr || other.capacity_ == 0)
        return;
    data_ = newLockedBlock(other.capacity_, block_);
    if (data_ == nullptr) {
        size_ = 0;
        position_ = 0;
        return;
    }
    capacity_ = other.capacity_;
    std::memcpy(data_, other.data_, std::size_t(capacity_));
}

FMemoryStream::~FMemoryStream() { freeBlock(); }

void FMemoryStream::freeBlock()
{
    if (block_) {
        mem::unlock(block_);
        mem::free(block_);
    }
    block_ = {};
    data_ = nullptr;
    capacity_ = 0;
}

int32_t FMemoryStream::readBytes(void* buffer, int32_t count)
{
    if (data_ == nullptr || buffer == nullptr || count <= 0 || position_ < 0)
        return 0;
    if (position_ >= size_) {
        position_ = size_;
        return 0;
    }
    const int32_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, data_ + position_, std::size_t(n));
    position_ += n;
    return n;
}

int32_t FMemoryStream::writeBytes(const void* buffer, int32_t count)
{
    if (count <= 0 || position_ < 0)
        return 0;
    const int64_t end = int64_t(position_) + count;
    if (end > kMaxBytes)
        return 0;
    const int32_t newSize = std::max(size_, int32_t(end));
    if (newSize > capacity_) {
        if (!growable_ || !grow(newSize))
            return 0;
    }
    if (buffer != nullptr)
        std::memcpy(data_ + position_, buffer, std::size_t(count));
    position_ = int32_t(end);
    size_ = newSize;
    return count;
}

bool FMemoryStream::grow(int32_t needed)
{
    // From the larger of the capacity and one step, in whole steps up to the need.
    int64_t newCapacity = std::max(capacity_, kGrowthStep);
    if (newCapacity < needed)
        newCapacity += (needed - newCapacity + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    const int32_t bytes = int32_t(std::min(newCapacity, kMaxBytes));

    if (!block_) {
        mem::MemRef fresh;
        unsigned char* data = newLockedBlock(bytes, fresh);
        if (data == nullptr)
            return false;
        block_ = fresh;
        data_ = data;
        capacity_ = bytes;
        return true;
    }

    mem::unlock(block_);
    const mem::MemRef resized = mem::realloc(block_, std::size_t(bytes), 0);
    if (resized) {
        auto* data = static_cast<unsigned char*>(mem::lock(resized));
        if (data != nullptr) {
            block_ = resized;
            data_ = data;
            capacity_ = bytes;
            return true;
        }
    }
    // The block could not be resized in place: move the content into a fresh one.
    auto* old = static_cast<unsigned char*>(mem::lock(block_));
    if (old == nullptr) {
        // The block itself is gone; nothing of it can be kept.
        block_ = {};
        data_ = nullptr;
        capacity_ = 0;
        size_ = 0;
        position_ = 0;
        return false;
    }
    data_ = old;
    mem::MemRef fresh;
    unsigned char* data = newLockedBlock(bytes, fresh);
    if (data == nullptr)
        return false;
    std::memcpy(data, old, std::size_t(capacity_));
    freeBlock();
    block_ = fresh;
    data_ = data;
    capacity_ = bytes;
    return true;
}

int32_t FMemoryStream::seek(int32_t offset, int32_t origin)
{
    switch (origin) {
    case 0:
        position_ = offset;
        break;
    case 1:
        position_ = int32_t(std::clamp<int64_t>(int64_t(position_) + offset,
                                                std::numeric_limits<int32_t>::min(), kMaxBytes));
        break;
    case 2:
        position_ = int32_t(std::min<int64_t>(int64_t(size_) + offset, size_));
        break;
    default:
        break;
    }
    return position_;
}

mem::MemRef FMemoryStream::detachBlock()
{
    if (!growable_ || !block_)
        return {};
    const mem::MemRef handed = block_;
    block_ = {};
    data_ = nullptr;
    capacity_ = 0;
    return handed;
}

bool FMemoryStream::trim()
{
    if (!growable_) {
        capacity_ = size_;
        return true;
    }
    if (!block_)
        return true;
    mem::unlock(block_);
    const mem::MemRef resized = mem::realloc(block_, std::size_t(size_), 0);
    if (resized) {
        block_ = resized;
        capacity_ = size_;
    }
    data_ = static_cast<unsigned char*>(mem::lock(block_));
    if (data_ == nullptr) {
        mem::free(block_);
        block_ = {};
        capacity_ = 0;
        size_ = 0;
        position_ = 0;
    }
    return true;
}

void FMemoryStream::truncate()
{
    if (position_ >= 0 && position_ < size_)
        size_ = position_;
}
