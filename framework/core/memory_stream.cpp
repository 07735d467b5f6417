/*
 * Serves reads and writes from a single memory block, moving bytes to and from the caller's
 * buffers at one shared position. A write that needs more than the capacity goes through grow,
 * which resizes the owned block or moves the content into a new one; on a caller's block such a
 * write is refused. Growing and trimming unlock the owned block and lock it again, so its address
 * can change and a pointer taken from data() must be fetched again afterwards.
 */
#include "framework/core/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(FMemoryStream, 0);

namespace mem = plat::mem;

namespace {

// Held in 64 bits so that sums of two int32_t values can be compared with it before they are
// narrowed.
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

FMemoryStream::FMemoryStream() : growable_(true), block_() {}

FMemoryStream::FMemoryStream(void* block, int32_t size) : growable_(false), block_()
{
    // A null block or a size of zero or less gives capacity 0 and null data, so reads answer 0 and
    // no write fits.
    directCapacity_ = block != nullptr && size > 0 ? size : 0;
    direct_ = directCapacity_ == 0 ? nullptr : static_cast<unsigned char*>(block);
    directSize_ = directCapacity_;
}

FMemoryStream::FMemoryStream(const FMemoryStream& other)
    : FStream(other), growable_(other.growable_), block_()
{
    directSize_ = other.directSize_;
    directPos_ = other.directPos_;
    if (!growable_) {
        direct_ = other.direct_;
        directCapacity_ = other.directCapacity_;
        return;
    }
    // A source without a block, such as one whose block was detached, passes on only its size and
    // position; the copy allocates when it is first written to.
    if (other.direct_ == nullptr || other.directCapacity_ == 0)
        return;
    direct_ = newLockedBlock(other.directCapacity_, block_);
    if (direct_ == nullptr) {
        directSize_ = 0;
        directPos_ = 0;
        return;
    }
    directCapacity_ = other.directCapacity_;
    std::memcpy(direct_, other.direct_, std::size_t(directCapacity_));
}

FMemoryStream::~FMemoryStream() { freeBlock(); }

void FMemoryStream::freeBlock()
{
    // For a caller's block block_ is null, so the memory is only forgotten, not freed. Size and
    // position stay untouched because grow calls this in the middle of a write that still needs
    // them.
    if (block_) {
        mem::unlock(block_);
        mem::free(block_);
    }
    block_ = {};
    direct_ = nullptr;
    directCapacity_ = 0;
}

int32_t FMemoryStream::readBytes(void* buffer, int32_t count)
{
    if (direct_ == nullptr || buffer == nullptr || count <= 0 || directPos_ < 0)
        return 0;
    if (directPos_ >= directSize_) {
        directPos_ = directSize_;
        return 0;
    }
    // The position is below the size here, so the subtraction stays positive: at size 10 and
    // position 7, a count of 5 reads 3 bytes.
    const int32_t n = std::min(count, directSize_ - directPos_);
    std::memcpy(buffer, direct_ + directPos_, std::size_t(n));
    directPos_ += n;
    return n;
}

int32_t FMemoryStream::writeBytes(const void* buffer, int32_t count)
{
    if (count <= 0 || directPos_ < 0)
        return 0;
    const int64_t end = int64_t(directPos_) + count;
    if (end > kMaxBytes)
        return 0;
    const int32_t newSize = std::max(directSize_, int32_t(end));
    if (newSize > directCapacity_) {
        if (!growable_ || !grow(newSize))
            return 0;
    }
    if (buffer != nullptr)
        std::memcpy(direct_ + directPos_, buffer, std::size_t(count));
    directPos_ = int32_t(end);
    directSize_ = newSize;
    return count;
}

bool FMemoryStream::grow(int32_t needed)
{
    // From the larger of the capacity and one step, in whole steps up to the need.
    int64_t newCapacity = std::max(directCapacity_, kGrowthStep);
    // Rounds the shortfall up to whole steps: with capacity 4096 and 10000 needed, 5904 bytes are
    // missing, which takes 2 steps and gives 12288.
    if (newCapacity < needed)
        newCapacity += (needed - newCapacity + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    const int32_t bytes = int32_t(std::min(newCapacity, kMaxBytes));

    if (!block_) {
        mem::MemRef fresh;
        unsigned char* data = newLockedBlock(bytes, fresh);
        if (data == nullptr)
            return false;
        block_ = fresh;
        direct_ = data;
        directCapacity_ = bytes;
        return true;
    }

    // Unlocked, the block may move: the platform then keeps room ahead, so that the next
    // steps grow it in place.
    mem::unlock(block_);
    const mem::MemRef resized = mem::realloc(block_, std::size_t(bytes), mem::Movable);
    if (resized) {
        auto* data = static_cast<unsigned char*>(mem::lock(resized));
        if (data != nullptr) {
            block_ = resized;
            direct_ = data;
            directCapacity_ = bytes;
            return true;
        }
    }
    // The block could not be resized in place: move the content into a fresh one.
    auto* old = static_cast<unsigned char*>(mem::lock(block_));
    if (old == nullptr) {
        // The block itself is gone; nothing of it can be kept.
        block_ = {};
        direct_ = nullptr;
        directCapacity_ = 0;
        directSize_ = 0;
        directPos_ = 0;
        return false;
    }
    // Locking again may yield another address, so direct_ is refreshed before the next allocation
    // can fail; if it does, the stream carries on with the old block.
    direct_ = old;
    mem::MemRef fresh;
    unsigned char* data = newLockedBlock(bytes, fresh);
    if (data == nullptr)
        return false;
    // Must come before freeBlock, which releases the old bytes and sets directCapacity_ to 0.
    std::memcpy(data, old, std::size_t(directCapacity_));
    freeBlock();
    block_ = fresh;
    direct_ = data;
    directCapacity_ = bytes;
    return true;
}

int32_t FMemoryStream::seek(int32_t offset, int32_t origin)
{
    switch (origin) {
    case 0:
        directPos_ = offset;
        break;
    case 1:
        directPos_ = int32_t(std::clamp<int64_t>(int64_t(directPos_) + offset,
                                                std::numeric_limits<int32_t>::min(), kMaxBytes));
        break;
    case 2:
        // With size 100, an offset of -30 gives 70 and an offset of 5 gives 100. An offset below
        // minus the size leaves a negative position.
        directPos_ = int32_t(std::min<int64_t>(int64_t(directSize_) + offset, directSize_));
        break;
    default:
        break;
    }
    return directPos_;
}

mem::MemRef FMemoryStream::detachBlock()
{
    if (!growable_ || !block_)
        return {};
    const mem::MemRef handed = block_;
    block_ = {};
    direct_ = nullptr;
    directCapacity_ = 0;
    return handed;
}

bool FMemoryStream::trim()
{
    if (!growable_) {
        directCapacity_ = directSize_;
        return true;
    }
    if (!block_)
        return true;
    mem::unlock(block_);
    const mem::MemRef resized = mem::realloc(block_, std::size_t(directSize_), 0);
    if (resized) {
        block_ = resized;
        directCapacity_ = directSize_;
    }
    // Whether or not the resize succeeded, block_ is unlocked at this point and needs locking
    // before direct_ can be used again.
    direct_ = static_cast<unsigned char*>(mem::lock(block_));
    if (direct_ == nullptr) {
        mem::free(block_);
        block_ = {};
        directCapacity_ = 0;
        directSize_ = 0;
        directPos_ = 0;
    }
    return true;
}

void FMemoryStream::truncate()
{
    // Capacity and bytes stay, so later writes reuse the room without growing.
    if (directPos_ >= 0 && directPos_ < directSize_)
        directSize_ = directPos_;
}
