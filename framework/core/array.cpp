/*
 * Keeps an ordered sequence of object pointers without gaps in one heap block, and writes it to
 * and reads it from an archive. Insertions end in insertAt, which gets a slot through makeRoom
 * before it shifts the tail; single removals go through takeOut, which closes the gap before the
 * element is released. The first count_ slots hold non-null pointers, so searches call isEqual on
 * them untested, and size_ is the number of slots allocated, 0 without a block. The iterator
 * stores just an index into the live array, so insertions and removals change which element it
 * stands on.
 */
#include "framework/core/array.h"

#include <algorithm>
#include <limits>
#include <new>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(CmArray, 0);

namespace {

// A block of n null slots; null for n <= 0 or when it cannot be allocated.
std::unique_ptr<CmObject*[]> newBlock(int32_t n)
{
    if (n <= 0)
        return nullptr;
    return std::unique_ptr<CmObject*[]>(new (std::nothrow) CmObject*[std::size_t(n)]());
}

}  // namespace

template <class Test>
int32_t CmArray::firstIndex(Test test) const
{
    for (int32_t i = 0; i < count_; ++i) {
        if (test(slots_[std::size_t(i)]))
            return i;
    }
    return -1;
}

// Has no slots and no growth step, so add fails until setCapacity, an assignment or read provides
// room.
CmArray::CmArray() : CmArray(0, 0) {}

CmArray::CmArray(int32_t capacity, int32_t growthStep)
    : growthStep_(growthStep > 0 ? growthStep : 0), count_(0), slots_(newBlock(capacity))
{
    // A failed allocation shows as capacity 0; with a growth step, the next insertion tries to
    // allocate again.
    size_ = slots_ ? capacity : 0;
}

CmArray::CmArray(const CmArray& other)
    : CmContainer(other), growthStep_(other.growthStep_), count_(0), slots_(newBlock(other.size_))
{
    size_ = slots_ ? other.size_ : 0;
    copyFrom(other);
}

// Allocates exactly other.count() slots with growth step 0, so a complete copy is full and refuses
// further elements until its capacity is raised.
CmArray::CmArray(const CmContainer& other)
    : CmContainer(other), growthStep_(0), count_(0), slots_(newBlock(other.count()))
{
    size_ = slots_ ? other.count() : 0;
    copyFrom(other);
}

CmArray& CmArray::operator=(const CmArray& other)
{
    if (this != &other) {
        removeAll();
        slots_ = newBlock(other.size_);
        size_ = slots_ ? other.size_ : 0;
        growthStep_ = other.growthStep_;
        copyFrom(other);
    }
    return *this;
}

CmArray::~CmArray()
{
    // Freeing the block drops just the pointers, so the elements must be released here first.
    removeAll();
}

int32_t CmArray::count() const
{
    return count_;
}

bool CmArray::isEmpty() const
{
    return count_ == 0;
}

bool CmArray::add(CmObject* element)
{
    return insertAt(count_, element);
}

bool CmArray::removeAtIterator(CmIterator& iterator)
{
    const int32_t index = indexOfIterator(iterator);
    return index >= 0 && removeAt(index);
}

bool CmArray::removeEqual(const CmObject* element)
{
    const int32_t index = indexOfEqual(element);
    return index >= 0 && removeAt(index);
}

bool CmArray::removeAt(int32_t index)
{
    if (index < 0 || index >= count_)
        return false;
    releaseElement(takeOut(index));
    return true;
}

void CmArray::removeAll()
{
    // From the end, so that the array stays whole while an element's release runs.
    while (count_ > 0)
        releaseElement(takeOut(count_ - 1));
}

CmObject* CmArray::at(int32_t index) const
{
    return index >= 0 && index < count_ ? slots_[std::size_t(index)] : nullptr;
}

CmObject* CmArray::find(const CmObject* element) const
{
    // A miss gives index -1, which at turns into null.
    return at(indexOfEqual(element));
}

bool CmArray::contains(const CmObject* element) const
{
    return indexOfEqual(element) >= 0;
}

bool CmArray::containsPtr(const CmObject* element) const
{
    return indexOfPtr(element) >= 0;
}

int32_t CmArray::countEqual(const CmObject* element) const
{
    if (element == nullptr)
        return 0;
    int32_t hits = 0;
    for (int32_t i = 0; i < count_; ++i) {
        if (slots_[std::size_t(i)]->isEqual(element))
            ++hits;
    }
    return hits;
}

CmIterator* CmArray::makeIterator() const
{
    return new (std::nothrow) CmArrayIterator(this);
}

// Shrinking below count_ releases the tail: with 5 elements and n = 3, those at 3 and 4 go. When
// the new block cannot be allocated, the array stays as it was.
bool CmArray::setCapacity(int32_t n)
{
    if (n < 0)
        return false;
    if (n == 0) {
        removeAll();
        slots_.reset();
        size_ = 0;
        return true;
    }
    std::unique_ptr<CmObject*[]> block = newBlock(n);
    if (!block)
        return false;
    const int32_t oldCount = count_;
    const int32_t kept = std::min(count_, n);
    std::copy(slots_.get(), slots_.get() + kept, block.get());
    std::unique_ptr<CmObject*[]> old = std::move(slots_);
    slots_ = std::move(block);
    size_ = n;
    count_ = kept;
    // The cut elements are dropped once the array is whole again.
    for (int32_t i = kept; i < oldCount; ++i)
        releaseElement(old[std::size_t(i)]);
    return true;
}

bool CmArray::insertAt(int32_t index, CmObject* element)
{
    // index may equal count_, which appends. makeRoom comes last so that a refused argument never
    // enlarges the block.
    if (element == nullptr || index < 0 || index > count_ || !makeRoom())
        return false;
    // Fetched after makeRoom, which may have replaced the block.
    CmObject** slots = slots_.get();
    // Copies from the end because the ranges overlap: inserting at 1 among 3 elements moves slot 2
    // to 3, then 1 to 2.
    std::copy_backward(slots + index, slots + count_, slots + count_ + 1);
    slots[index] = element;
    ++count_;
    retainElement(element);
    return true;
}

bool CmArray::replaceAt(int32_t index, CmObject* element)
{
    if (element == nullptr || index < 0 || index >= count_)
        return false;
    CmObject* old = slots_[std::size_t(index)];
    // Storing the element it already holds changes nothing: dropping it first could free it.
    if (old == element)
        return true;
    slots_[std::size_t(index)] = element;
    retainElement(element);
    releaseElement(old);
    return true;
}

int32_t CmArray::indexOfEqual(const CmObject* element) const
{
    if (element == nullptr)
        return -1;
    return firstIndex([element](const CmObject* e) { return e->isEqual(element); });
}

int32_t CmArray::indexOfPtr(const CmObject* element) const
{
    if (element == nullptr)
        return -1;
    return firstIndex([element](const CmObject* e) { return e == element; });
}

int32_t CmArray::indexOfIterator(const CmIterator& iterator) const
{
    return indexOfPtr(iterator.current());
}

void CmArray::sort()
{
    // A merge sort: an inconsistent compare can misorder the elements but never step
    // outside the block.
    std::stable_sort(slots_.get(), slots_.get() + count_,
                     [](const CmObject* a, const CmObject* b) { return a->compare(b) < 0; });
}

bool CmArray::makeRoom()
{
    if (count_ < size_)
        return true;
    // Growth step 0 means a fixed capacity. The subtraction tests for overflow without causing it.
    if (growthStep_ == 0 || size_ > std::numeric_limits<int32_t>::max() - growthStep_)
        return false;
    return setCapacity(size_ + growthStep_);
}

// The caller must pass an index below count_ and takes over the array's hold on the element, which
// is not released here.
CmObject* CmArray::takeOut(int32_t index)
{
    CmObject** slots = slots_.get();
    CmObject* element = slots[index];
    std::copy(slots + index + 1, slots + count_, slots + index);
    --count_;
    slots[count_] = nullptr;
    return element;
}

CmArrayIterator::CmArrayIterator(const CmArray* array) : CmIterator(array), array_(array), index_(0)
{
}

bool CmArrayIterator::atEnd() const
{
    return index_ < 0 || index_ >= array_->count_;
}

CmObject* CmArrayIterator::advance()
{
    return step(1);
}

CmObject* CmArrayIterator::previous()
{
    return step(-1);
}

CmObject* CmArrayIterator::current() const
{
    return array_->at(index_);
}

void CmArrayIterator::first()
{
    index_ = 0;
}

void CmArrayIterator::last()
{
    // Gives -1 for an empty array, which atEnd also accepts as the end.
    index_ = array_->count_ - 1;
}

// Returns the element stood on before moving. With 3 elements, advancing from index 2 returns the
// last one and leaves index 3; further steps in either direction return null and do not move until
// first or last is called.
CmObject* CmArrayIterator::step(int32_t direction)
{
    CmObject* element = current();
    if (element != nullptr)
        index_ += direction;
    return element;
}

bool CmArray::write(FArchive& archive)
{
    // Goes ahead of the elements because read needs the growth step before it takes them.
    archive.stream()->writeInt(growthStep_);
    return CmContainer::write(archive);
}

bool CmArray::read(FArchive& archive)
{
    int32_t growth = 0;
    if (!archive.stream()->getInt(growth))
        return false;
    // Remembers the capacity of an array that will be fixed, since reading may enlarge it; -1
    // marks a growable one.
    const int32_t fixedAt = growth > 0 ? -1 : size_;
    growthStep_ = growth > 0 ? growth : 0;
    const bool read = readElements(archive, [](CmContainer& container, CmObject* element) {
        auto& array = static_cast<CmArray&>(container);
        // Doubling, not the growth step: a small step would make a long read quadratic.
        if (array.count_ == array.size_ && array.size_ < std::numeric_limits<int32_t>::max() / 2)
            array.setCapacity(std::max(16, array.size_ * 2));
        return array.add(element);
    });
    // Trims the doubled block, even after a failed read. An empty fixed array of 4 slots reading
    // 20 elements grows to 16, then 32, and ends at 20; with 3 elements it keeps its 4.
    if (fixedAt >= 0)
        setCapacity(std::max(fixedAt, count_));
    return read;
}
