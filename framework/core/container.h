#pragma once
// The protocol that every container of object pointers follows (CmContainer), its iterators
// (CmIterator) and the scope holder that deletes an iterator (CmIteratorRef).
//
// A container never stores null and never copies an element unless its ownership mode asks
// for clones. The mode says what happens to the objects it holds:
//   0 references: nothing is retained or released; copies share the pointers.
//   1 owns:       storing takes over the caller's reference; dropping calls release; a copy
//                 of the container holds clones.
//   2 shares:     storing calls addRef; dropping calls release; copies share (and retain).
// Operations that hand an element back to the caller (remove first or last, pop, dequeue)
// never release it: the caller receives the reference the container held. The mode is set
// right after construction, before the first element is stored.
//
// Iterators are made on the heap by the container, start on the first element and are
// deleted by the caller, as a rule through CmIteratorRef:
//
//   CmIteratorRef it(container.makeIterator());
//   while (!it->isDone()) {
//       CmObject* element = it->next();
//       ...
//   }
//
// An iterator stays valid only while its container is unchanged; after removeAtIterator it
// must be positioned again with first or last.
//
// What a concrete container writes itself: add, removeAtIterator, removeEqual, removeAt,
// removeAll, makeIterator and clone; its copy constructor calls copyFrom(source) after the
// empty base part, its destructor calls removeAll, and its assignment calls
// CmContainer::operator=. Every storing operation calls retainElement once per element stored
// and every dropping operation calls releaseElement once per element dropped.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>
#include "framework/core/object.h"

class CmIterator;
class CmLinkedList;
class FStream;

class CmContainer : public FShared {
    CM_DECLARE_ABSTRACT_CLASS(CmContainer, FShared)
public:
    using TestFunction = bool (*)(CmObject* element, void* data);
    using MemberTest = bool (CmObject::*)(void* data);

    CmContainer();
    // An empty container in mode 0: the concrete class fills it with copyFrom.
    CmContainer(const CmContainer& other);
    // When not the same object: removeAll, then copyFrom (which also takes the mode).
    CmContainer& operator=(const CmContainer& other);
    ~CmContainer() override;

    // The class name, " contains -" and a line end, then each element's own printOn.
    std::ostream& printOn(std::ostream& stream) const override;

    // The archive form: 16-bit mode, 32-bit element count, then each element in iteration
    // order through FArchive::writeObjectRef; false at the first element not written.
    bool write(FArchive& archive) override;
    // Reads that form in mode 0, adding each element through add (an element that add
    // refuses is released, a pair with its key and value), then stores the mode read, also
    // after a failure. False at the first element that cannot be read, for a count the
    // remaining bytes cannot hold and for a mode other than 0, 1 or 2 (mode 0 then); a
    // failed read gives back every element it had stored, so nothing it made is left over.
    bool read(FArchive& archive) override;

    virtual int32_t size() const;
    virtual int32_t count() const;
    virtual bool isEmpty() const;
    virtual bool add(CmObject* element) = 0;
    virtual bool removeAtIterator(CmIterator& iterator) = 0;
    virtual bool removeEqual(const CmObject* element) = 0;
    virtual bool removeAt(int32_t index) = 0;
    virtual void removeAll() = 0;
    // Null when index is below 0 or not below size().
    virtual CmObject* at(int32_t index) const;
    // The finders test argument.isEqual(element), walking in iteration order; a null
    // argument finds nothing.
    virtual CmObject* find(const CmObject* element) const;
    virtual bool contains(const CmObject* element) const;
    virtual bool containsPtr(const CmObject* element) const;
    virtual int32_t countEqual(const CmObject* element) const;
    virtual int32_t indexOf(const CmObject* element) const;
    // A new iterator on the first element, or null when it cannot be allocated.
    virtual CmIterator* makeIterator() const = 0;
    // Takes the source's mode, then adds every source element (cloned in mode 1) after the
    // elements already held.
    virtual void copyFrom(const CmContainer& source);

    bool setOwnsObjects(bool owns);
    void setOwnership(bool shares);
    bool ownsObjects() const;
    bool sharesObjects() const;
    // The mode as a 16-bit integer; true.
    bool writeMode(FStream& stream) const;
    // A 16-bit integer into the mode; true.
    bool readMode(FStream& stream);
    void retainElement(CmObject* element) const;
    void releaseElement(CmObject* element) const;
    // Gives back references to objects read from an archive that nobody took, with what
    // they hold that nobody else does: the containers and pairs reachable from them that
    // only they and each other hold (cycles included) are emptied, and each reference they
    // held is released with the given ones. Elements hold one reference each, whatever the
    // container's mode; a pair holds its key and value. Objects of other classes free their
    // own parts; what they hold counts as held from outside.
    static void releaseRead(const std::vector<CmObject*>& references);

    // Adds every element of other through add, cloned when this container owns its
    // elements; keeps this container's mode. Always true.
    bool addAll(const CmContainer& other);

    // Calls the test for each element in iteration order while it answers true.
    void forEach(TestFunction test, void* data) const;
    void forEach(MemberTest test, void* data) const;
    // The first element from the front (firstThat) or from the end (lastThat) for which the
    // test answers true; null when none.
    CmObject* firstThat(TestFunction test, void* data) const;
    CmObject* firstThat(MemberTest test, void* data) const;
    CmObject* lastThat(TestFunction test, void* data) const;
    CmObject* lastThat(MemberTest test, void* data) const;
    // A new list in mode 0 holding, in iteration order, every element for which the test
    // answers true (selectEqual: element.isEqual(argument)); the caller deletes it. Null
    // when the list cannot be allocated.
    CmLinkedList* select(TestFunction test, void* data) const;
    CmLinkedList* select(MemberTest test, void* data) const;
    CmLinkedList* selectEqual(const CmObject* argument) const;

protected:
    // Stores an element read from an archive: true when the container took it; one it
    // refuses is given back by the read.
    using StoreElement = bool (*)(CmContainer& container, CmObject* element);
    // The body of read, with the class's own way of storing each element.
    bool readElements(FArchive& archive, StoreElement store);

    int32_t size_;          // number of elements
    int16_t ownershipMode_; // 0 references, 1 owns, 2 shares

private:
    void addCopiesOf(const CmContainer& source);
    // The references an object read from an archive holds, as releaseRead counts them: a
    // pair's key and value, a container's (heldReferences), none for other objects.
    static void referencesOf(const CmObject* object, std::vector<CmObject*>& out);
    // Each reference the container holds: its elements, or for the pairs a dictionary made
    // itself their key and value.
    void heldReferences(std::vector<CmObject*>& out) const;
    // Empties the container in mode 0 and adds to `out` what it held (heldReferences).
    void takeElements(std::vector<CmObject*>& out);
};

// Walks one container; not an object and not registered. Deleting an iterator never touches
// the container or its elements.
//
// isDone and next are answered inline for a forward walk over a chain of list nodes (the
// iterators of the linked lists), so the common loop costs no call per element; every other
// iterator answers them through atEnd and advance.
class CmIterator {
public:
    explicit CmIterator(const CmContainer* container);
    virtual ~CmIterator();

    // True when there is no element at the position.
    bool isDone() const { return chain_ ? position_ == nullptr : atEnd(); }
    // The element at the position, then one step forward; null and no move when done.
    CmObject* next()
    {
        if (!chain_)
            return advance();
        if (position_ == nullptr)
            return nullptr;
        CmObject* element = nullptr;
        std::memcpy(&element, static_cast<const char*>(position_) + sizeof(void*), sizeof element);
        std::memcpy(&position_, position_, sizeof position_);
        return element;
    }
    // The element at the position, then one step back (done past the first element).
    virtual CmObject* previous() = 0;
    virtual CmObject* current() const = 0;
    virtual void first() = 0;
    virtual void last() = 0;

    const CmContainer* container() const;

protected:
    // isDone and next of an iterator that is not a chain walk.
    virtual bool atEnd() const = 0;
    virtual CmObject* advance() = 0;

    // Makes isDone and next walk position_ as a chain: each node starts with the pointer to the
    // next node (null after the last) and then the element pointer (CmChainNodeLayout checks).
    void walkAsChain() { chain_ = true; }

    const CmContainer* container_;  // not retained
    void* position_ = nullptr;      // a chain walk's current node, or the iterator's own use
    bool chain_ = false;
};

// Whether a node type can be walked as a chain by CmIterator: the next pointer first, the
// element right after it.
template <class Node>
constexpr bool CmChainNodeLayout = std::is_standard_layout_v<Node> && offsetof(Node, next) == 0 &&
                                   offsetof(Node, element) == sizeof(void*) &&
                                   sizeof(Node::next) == sizeof(void*);

// Owns one iterator (or null) and deletes it at scope end.
class CmIteratorRef {
public:
    explicit CmIteratorRef(CmIterator* iterator);
    ~CmIteratorRef();
    CmIteratorRef(const CmIteratorRef&) = delete;
    CmIteratorRef& operator=(const CmIteratorRef&) = delete;

    CmIterator* get() const { return iterator_; }
    CmIterator* operator->() const { return iterator_; }
    CmIterator& operator*() const { return *iterator_; }
    explicit operator bool() const { return iterator_ != nullptr; }

private:
    CmIterator* iterator_;
};
