#pragma once
// Containers of plain values (numbers, characters, pairs of words) held by value: an unsorted
// array (CmValueArray), an array kept in ascending order with binary search
// (CmSortedValueArray) and a singly linked list (CmValueList), all under the abstract
// CmValueCollection and walked with a CmValueIterator that the collection makes on the heap.
// They are not objects: no class record, no ownership modes, no archive.
//
// Equality is T's ==, order is T's <. A look-up that finds nothing (an index out of range, a
// search without a hit, an iterator that is done) answers the collection's null element, a
// zero T; values and the null element are handed out read-only, so no caller can corrupt the
// null element or break the order of a sorted array through a reference.
//
// The arrays keep their values in slots 0..count-1 of one block of capacity slots and grow it
// by the growth step when an add finds it full; a growth step of 0 makes a fixed-size array
// whose adds fail when it is full. A block that cannot be allocated changes nothing (at
// construction: capacity 0). Invariant: 0 <= count <= capacity.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>

// Two words compared by the first alone: pairs with equal keys are equal, and pairs are
// ordered by their keys. The second word rides along.
template <class Key, class Value = uint32_t>
struct CmValuePair {
    Key key;
    Value value;

    friend bool operator==(const CmValuePair& a, const CmValuePair& b) { return a.key == b.key; }
    friend bool operator<(const CmValuePair& a, const CmValuePair& b) { return a.key < b.key; }
};

// Walks one collection. Done outside the values; next, previous and current then answer the
// null element without moving.
template <class T>
class CmValueIterator {
public:
    virtual ~CmValueIterator() = default;

    virtual bool isDone() const = 0;
    // The value at the position, then one step forward.
    virtual const T& next() = 0;
    // The value at the position, then one step back (done past the first value).
    virtual const T& previous() = 0;
    virtual const T& current() const = 0;
    virtual void first() = 0;
    virtual void last() = 0;
};

template <class T>
class CmValueCollection {
public:
    CmValueCollection() : size_(0), nullElement_() {}
    virtual ~CmValueCollection() = default;

    // A new empty collection of the same kind; null when it cannot be allocated.
    virtual CmValueCollection* newEmpty() const = 0;
    // The element count of a list, the capacity of an array.
    virtual int32_t size() const { return size_; }
    virtual int32_t count() const { return size_; }
    virtual bool isEmpty() const { return count() == 0; }
    virtual bool add(const T& value) = 0;
    // Removes the first value equal to the iterator's current one, which with duplicates may
    // stand before the iterator's position; false when the iterator is done.
    virtual bool removeAtIterator(const CmValueIterator<T>& iterator);
    // Removes the first value equal to the argument; false when none.
    virtual bool remove(const T& value);
    // False outside 0..count-1.
    virtual bool removeAt(int32_t index) = 0;
    virtual void removeAll() = 0;
    // The null element outside 0..count-1.
    virtual const T& at(int32_t index) const;
    // The first value equal to the argument, or the null element.
    virtual const T& find(const T& value) const;
    virtual bool contains(const T& value) const;
    virtual int32_t countEqual(const T& value) const;
    // A new iterator on the first value, or null when it cannot be allocated; the caller
    // deletes it.
    virtual CmValueIterator<T>* makeIterator() const = 0;

    const T& nullElement() const { return nullElement_; }

protected:
    // Copies start from an empty base: the concrete class fills them.
    CmValueCollection(const CmValueCollection&) : CmValueCollection() {}
    CmValueCollection& operator=(const CmValueCollection&) { return *this; }

    int32_t size_;  // list: number of values; arrays: capacity

private:
    // Walks in iteration order and answers the first value for which test is true; null when
    // none or when no iterator can be made.
    template <class Test>
    const T* firstThat(Test test) const;

    T nullElement_;  // zero; never handed out writable
};

template <class T>
class CmValueArray : public CmValueCollection<T> {
public:
    // A capacity of 0 or less makes no block; a negative growth step counts as 0.
    CmValueArray(int32_t capacity, int32_t growthStep);
    // The source's growth step and capacity, then its values.
    CmValueArray(const CmValueArray& other);
    CmValueArray& operator=(const CmValueArray& other);
    ~CmValueArray() override = default;

    // Capacity 0 and this array's growth step, so that the new array can take values.
    CmValueCollection<T>* newEmpty() const override;
    int32_t count() const override { return count_; }
    bool add(const T& value) override;
    bool remove(const T& value) override;
    // The values above the index move down by one.
    bool removeAt(int32_t index) override;
    // The block stays.
    void removeAll() override { count_ = 0; }
    const T& at(int32_t index) const override;
    const T& find(const T& value) const override;
    bool contains(const T& value) const override;
    int32_t countEqual(const T& value) const override;
    CmValueIterator<T>* makeIterator() const override;

    int32_t growthStep() const { return growthStep_; }
    // Index of the first value equal to the argument, searched from index 0; -1 when none.
    int32_t indexOf(const T& value) const;

protected:
    // index 0..count: the values from index on move up by one; grows when full.
    bool insertAt(int32_t index, const T& value);
    const T* begin() const { return values_.get(); }
    const T* end() const { return values_.get() + count_; }

private:
    // A block of n slots keeping the first min(count, n) values; false and no change when it
    // cannot be allocated.
    bool resize(int32_t n);

    int32_t growthStep_;             // slots added when full; 0 = fixed size
    int32_t count_;                  // values in slots 0..count-1
    std::unique_ptr<T[]> values_;    // capacity slots; null when the capacity is 0
};

// Values in ascending order, equal values in the order they arrived. Searches are binary;
// remove and countEqual scan from the front.
template <class T>
class CmSortedValueArray : public CmValueArray<T> {
public:
    CmSortedValueArray(int32_t capacity, int32_t growthStep) : CmValueArray<T>(capacity, growthStep) {}

    CmValueCollection<T>* newEmpty() const override;
    // Goes after every value not greater than it.
    bool add(const T& value) override;
    const T& find(const T& value) const override;
    bool contains(const T& value) const override;
    // Index of the first of the values equal to the argument, found by binary search; -1 when
    // none.
    int32_t indexOf(const T& value) const;
};

template <class T>
class CmValueListIterator;

// Values in the order added. Removing the last value and stepping back walk from the front.
template <class T>
class CmValueList : public CmValueCollection<T> {
public:
    CmValueList() : first_(nullptr), last_(nullptr) {}
    CmValueList(const CmValueList& other);
    CmValueList& operator=(const CmValueList& other);
    ~CmValueList() override { removeAll(); }

    CmValueCollection<T>* newEmpty() const override;
    // Appends; false when no node can be allocated.
    bool add(const T& value) override;
    bool removeAt(int32_t index) override;
    void removeAll() override;
    CmValueIterator<T>* makeIterator() const override;

    // Take the first or last value out and hand it back; the null element's value when empty.
    T removeFirst();
    T removeLast();
    // The first value, or the null element.
    const T& first() const { return first_ != nullptr ? first_->value : this->nullElement(); }

private:
    friend class CmValueListIterator<T>;
    struct Node {
        Node* next;
        T value;
    };

    // The node before node, walking from the front; null for the first node.
    const Node* before(const Node* node) const;
    void swapWith(CmValueList& other);

    Node* first_;
    Node* last_;
};

template <class T>
class CmValueArrayIterator : public CmValueIterator<T> {
public:
    explicit CmValueArrayIterator(const CmValueArray<T>* array) : array_(array), index_(0) {}

    bool isDone() const override { return index_ < 0 || index_ >= array_->count(); }
    const T& next() override { return step(1); }
    const T& previous() override { return step(-1); }
    const T& current() const override { return array_->at(index_); }
    void first() override { index_ = 0; }
    void last() override { index_ = array_->count() - 1; }

private:
    const T& step(int32_t direction)
    {
        const T& value = current();
        if (!isDone())
            index_ += direction;
        return value;
    }

    const CmValueArray<T>* array_;
    int32_t index_;
};

template <class T>
class CmValueListIterator : public CmValueIterator<T> {
public:
    explicit CmValueListIterator(const CmValueList<T>* list) : list_(list), node_(list->first_) {}

    bool isDone() const override { return node_ == nullptr; }
    const T& next() override
    {
        const T& value = current();
        if (node_ != nullptr)
            node_ = node_->next;
        return value;
    }
    const T& previous() override
    {
        const T& value = current();
        if (node_ != nullptr)
            node_ = list_->before(node_);
        return value;
    }
    const T& current() const override { return node_ != nullptr ? node_->value : list_->nullElement(); }
    void first() override { node_ = list_->first_; }
    void last() override { node_ = list_->last_; }

private:
    using Node = typename CmValueList<T>::Node;

    const CmValueList<T>* list_;
    const Node* node_;
};

// --- CmValueCollection

template <class T>
template <class Test>
const T* CmValueCollection<T>::firstThat(Test test) const
{
    std::unique_ptr<CmValueIterator<T>> it(makeIterator());
    if (!it)
        return nullptr;
    while (!it->isDone()) {
        const T& value = it->next();
        if (test(value))
            return &value;
    }
    return nullptr;
}

template <class T>
bool CmValueCollection<T>::removeAtIterator(const CmValueIterator<T>& iterator)
{
    if (iterator.isDone())
        return false;
    const T value = iterator.current();  // a copy: the removal may free what current refers to
    return remove(value);
}

template <class T>
bool CmValueCollection<T>::remove(const T& value)
{
    int32_t index = 0;
    const T* hit = firstThat([&value, &index](const T& v) {
        if (v == value)
            return true;
        ++index;
        return false;
    });
    return hit != nullptr && removeAt(index);
}

template <class T>
const T& CmValueCollection<T>::at(int32_t index) const
{
    if (index < 0 || index >= count())
        return nullElement_;
    int32_t position = 0;
    const T* hit = firstThat([index, &position](const T&) { return position++ == index; });
    return hit != nullptr ? *hit : nullElement_;
}

template <class T>
const T& CmValueCollection<T>::find(const T& value) const
{
    const T* hit = firstThat([&value](const T& v) { return v == value; });
    return hit != nullptr ? *hit : nullElement_;
}

template <class T>
bool CmValueCollection<T>::contains(const T& value) const
{
    return firstThat([&value](const T& v) { return v == value; }) != nullptr;
}

template <class T>
int32_t CmValueCollection<T>::countEqual(const T& value) const
{
    int32_t hits = 0;
    firstThat([&value, &hits](const T& v) {
        if (v == value)
            ++hits;
        return false;
    });
    return hits;
}

// --- CmValueArray

template <class T>
CmValueArray<T>::CmValueArray(int32_t capacity, int32_t growthStep)
    : growthStep_(growthStep > 0 ? growthStep : 0), count_(0)
{
    if (capacity > 0)
        values_.reset(new (std::nothrow) T[std::size_t(capacity)]());
    this->size_ = values_ ? capacity : 0;
}

template <class T>
CmValueArray<T>::CmValueArray(const CmValueArray& other) : CmValueArray(other.size_, other.growthStep_)
{
    for (const T& value : other) {
        if (!insertAt(count_, value))
            break;
    }
}

template <class T>
CmValueArray<T>& CmValueArray<T>::operator=(const CmValueArray& other)
{
    if (this != &other) {
        CmValueArray copy(other);
        std::swap(this->size_, copy.size_);
        std::swap(growthStep_, copy.growthStep_);
        std::swap(count_, copy.count_);
        std::swap(values_, copy.values_);
    }
    return *this;
}

template <class T>
CmValueCollection<T>* CmValueArray<T>::newEmpty() const
{
    return new (std::nothrow) CmValueArray(0, growthStep_);
}

template <class T>
bool CmValueArray<T>::add(const T& value)
{
    return insertAt(count_, value);
}

template <class T>
bool CmValueArray<T>::remove(const T& value)
{
    return removeAt(indexOf(value));
}

template <class T>
bool CmValueArray<T>::removeAt(int32_t index)
{
    if (index < 0 || index >= count_)
        return false;
    std::copy(values_.get() + index + 1, values_.get() + count_, values_.get() + index);
    --count_;
    return true;
}

template <class T>
const T& CmValueArray<T>::at(int32_t index) const
{
    return index >= 0 && index < count_ ? values_[std::size_t(index)] : this->nullElement();
}

template <class T>
const T& CmValueArray<T>::find(const T& value) const
{
    return at(indexOf(value));
}

template <class T>
bool CmValueArray<T>::contains(const T& value) const
{
    return indexOf(value) >= 0;
}

template <class T>
int32_t CmValueArray<T>::countEqual(const T& value) const
{
    return int32_t(std::count(begin(), end(), value));
}

template <class T>
CmValueIterator<T>* CmValueArray<T>::makeIterator() const
{
    return new (std::nothrow) CmValueArrayIterator<T>(this);
}

template <class T>
int32_t CmValueArray<T>::indexOf(const T& value) const
{
    const T* hit = std::find(begin(), end(), value);
    return hit != end() ? int32_t(hit - begin()) : -1;
}

template <class T>
bool CmValueArray<T>::insertAt(int32_t index, const T& value)
{
    if (index < 0 || index > count_)
        return false;
    if (count_ == this->size_) {
        if (growthStep_ == 0 || this->size_ > std::numeric_limits<int32_t>::max() - growthStep_)
            return false;
        // The value may live in the block that the growth frees.
        const T copy = value;
        return resize(this->size_ + growthStep_) && insertAt(index, copy);
    }
    T* values = values_.get();
    std::copy_backward(values + index, values + count_, values + count_ + 1);
    values[index] = value;
    ++count_;
    return true;
}

template <class T>
bool CmValueArray<T>::resize(int32_t n)
{
    std::unique_ptr<T[]> block(new (std::nothrow) T[std::size_t(n)]());
    if (!block)
        return false;
    count_ = std::min(count_, n);
    std::copy(values_.get(), values_.get() + count_, block.get());
    values_ = std::move(block);
    this->size_ = n;
    return true;
}

// --- CmSortedValueArray

template <class T>
CmValueCollection<T>* CmSortedValueArray<T>::newEmpty() const
{
    return new (std::nothrow) CmSortedValueArray(0, this->growthStep());
}

template <class T>
bool CmSortedValueArray<T>::add(const T& value)
{
    // After the last value not greater than the new one: equal values keep arrival order.
    const T* place = std::upper_bound(this->begin(), this->end(), value);
    return this->insertAt(int32_t(place - this->begin()), value);
}

template <class T>
const T& CmSortedValueArray<T>::find(const T& value) const
{
    return this->at(indexOf(value));
}

template <class T>
bool CmSortedValueArray<T>::contains(const T& value) const
{
    return indexOf(value) >= 0;
}

template <class T>
int32_t CmSortedValueArray<T>::indexOf(const T& value) const
{
    const T* values = this->begin();
    int32_t lo = 0;
    int32_t hi = this->count() - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (values[mid] == value) {
            while (mid > 0 && values[mid - 1] == value)
                --mid;
            return mid;
        }
        if (value < values[mid])
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// --- CmValueList

template <class T>
CmValueList<T>::CmValueList(const CmValueList& other)
    : CmValueCollection<T>(other), first_(nullptr), last_(nullptr)
{
    for (const Node* node = other.first_; node != nullptr; node = node->next) {
        if (!add(node->value))
            break;
    }
}

template <class T>
CmValueList<T>& CmValueList<T>::operator=(const CmValueList& other)
{
    if (this != &other) {
        CmValueList copy(other);
        swapWith(copy);
    }
    return *this;
}

template <class T>
CmValueCollection<T>* CmValueList<T>::newEmpty() const
{
    return new (std::nothrow) CmValueList();
}

template <class T>
bool CmValueList<T>::add(const T& value)
{
    Node* node = new (std::nothrow) Node{nullptr, value};
    if (node == nullptr)
        return false;
    if (last_ != nullptr)
        last_->next = node;
    else
        first_ = node;
    last_ = node;
    ++this->size_;
    return true;
}

template <class T>
bool CmValueList<T>::removeAt(int32_t index)
{
    if (index < 0 || index >= this->size_)
        return false;
    Node* previous = nullptr;
    Node* node = first_;
    for (int32_t i = 0; i < index; ++i) {
        previous = node;
        node = node->next;
    }
    (previous != nullptr ? previous->next : first_) = node->next;
    if (node == last_)
        last_ = previous;
    delete node;
    --this->size_;
    return true;
}

template <class T>
void CmValueList<T>::removeAll()
{
    while (first_ != nullptr) {
        Node* node = first_;
        first_ = node->next;
        delete node;
    }
    last_ = nullptr;
    this->size_ = 0;
}

template <class T>
CmValueIterator<T>* CmValueList<T>::makeIterator() const
{
    return new (std::nothrow) CmValueListIterator<T>(this);
}

template <class T>
T CmValueList<T>::removeFirst()
{
    const T value = first();
    removeAt(0);
    return value;
}

template <class T>
T CmValueList<T>::removeLast()
{
    const T value = last_ != nullptr ? last_->value : this->nullElement();
    removeAt(this->size_ - 1);
    return value;
}

template <class T>
auto CmValueList<T>::before(const Node* node) const -> const Node*
{
    const Node* previous = nullptr;
    for (const Node* n = first_; n != nullptr && n != node; n = n->next)
        previous = n;
    return previous;
}

template <class T>
void CmValueList<T>::swapWith(CmValueList& other)
{
    std::swap(this->size_, other.size_);
    std::swap(first_, other.first_);
    std::swap(last_, other.last_);
}

// The instances the program uses are compiled once, in value_collection.cpp.
extern template class CmValueCollection<int32_t>;
extern template class CmValueArray<int32_t>;
extern template class CmValueList<int32_t>;
extern template class CmValueCollection<char>;
extern template class CmValueArray<char>;
extern template class CmValueCollection<CmValuePair<uint32_t>>;
extern template class CmValueArray<CmValuePair<uint32_t>>;
extern template class CmSortedValueArray<CmValuePair<uint32_t>>;
extern template class CmValueList<CmValuePair<uint32_t>>;
extern template class CmValueCollection<CmValuePair<int32_t>>;
extern template class CmValueArray<CmValuePair<int32_t>>;
extern template class CmSortedValueArray<CmValuePair<int32_t>>;
