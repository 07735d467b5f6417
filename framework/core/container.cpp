/*
 * Gives containers their common behaviour, built on the add, removeAll and iterator of the
 * concrete class. Searches, visits and selections run through firstMatch, which walks until a test
 * answers true. The ownership mode decides what a stored pointer means: 0 leaves elements alone, 1
 * owns them, 2 shares them by reference count. Reading stores elements in mode 0 and sets the mode
 * from the stream at the end, while releaseRead takes apart object graphs that may contain cycles.
 */
#include "framework/core/container.h"

#include <new>
#include <ostream>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/association.h"
#include "framework/core/class_registry.h"
#include "framework/core/linked_list.h"

CM_DEFINE_ABSTRACT_CLASS(CmContainer, 0);

namespace {

// The first element, walking from the front or from the end, for which test answers true.
template <class Test>
CmObject* firstMatch(const CmContainer& container, bool fromEnd, Test test)
{
    CmIteratorRef it(container.makeIterator());
    if (!it)
        return nullptr;
    if (fromEnd)
        it->last();
    while (!it->isDone()) {
        // Both calls hand back the current element and then step, so the end test above covers the
        // element about to be tested.
        CmObject* element = fromEnd ? it->previous() : it->next();
        if (test(element))
            return element;
    }
    return nullptr;
}

// The wrapped test answers false every time, so the walk covers the whole container. Null means
// the list could not be allocated; an empty list means no match or no iterator.
template <typename Test>
CmLinkedList* selectMatches(const CmContainer& container, Test test)
{
    auto* list = new (std::nothrow) CmLinkedList();
    if (list == nullptr)
        return nullptr;
    firstMatch(container, false, [list, &test](CmObject* e) {
        if (test(e))
            list->add(e);
        return false;
    });
    return list;
}

bool addElement(CmContainer& container, CmObject* element)
{
    return container.add(element);
}

// The least bytes an element reference takes: a tag whose class gives the data size.
constexpr int32_t kMinReferenceBytes = 2;

}  // namespace

CmContainer::CmContainer() : size_(0), ownershipMode_(0) {}

// Brings over neither elements nor mode: a virtual add would not reach the derived class while its
// base part is being built. copyFrom transfers both.
CmContainer::CmContainer(const CmContainer& other) : FShared(other), size_(0), ownershipMode_(0) {}

CmContainer& CmContainer::operator=(const CmContainer& other)
{
    FShared::operator=(other);
    if (this != &other) {
        // The old elements go while the old mode still stands, since releaseElement looks at the
        // mode; copyFrom then replaces it. Without the self test the source would be emptied
        // before being copied.
        removeAll();
        copyFrom(other);
    }
    return *this;
}

// Releases no elements: the derived part is already destroyed here, so emptying belongs in the
// derived destructor.
CmContainer::~CmContainer() = default;

std::ostream& CmContainer::printOn(std::ostream& stream) const
{
    stream << className() << " contains -" << std::endl;
    // The callback captures nothing, so the stream travels through the data argument; answering
    // true keeps the walk going.
    forEach(
        [](CmObject* element, void* out) {
            element->printOn(*static_cast<std::ostream*>(out));
            return true;
        },
        &stream);
    return stream;
}

int32_t CmContainer::size() const
{
    return size_;
}

int32_t CmContainer::count() const
{
    return size_;
}

bool CmContainer::isEmpty() const
{
    return size_ == 0;
}

// Linear in the index: index 2 takes three next calls, and the third answer is the element.
CmObject* CmContainer::at(int32_t index) const
{
    if (index < 0 || index >= size())
        return nullptr;
    CmIteratorRef it(makeIterator());
    if (!it)
        return nullptr;
    CmObject* element = nullptr;
    for (int32_t step = 0; step <= index; ++step)
        element = it->next();
    return element;
}

// The argument's isEqual decides, not the element's, so the key's class sets what counts as equal.
CmObject* CmContainer::find(const CmObject* element) const
{
    if (element == nullptr)
        return nullptr;
    return firstMatch(*this, false, [element](CmObject* e) { return element->isEqual(e); });
}

bool CmContainer::contains(const CmObject* element) const
{
    return find(element) != nullptr;
}

bool CmContainer::containsPtr(const CmObject* element) const
{
    if (element == nullptr)
        return false;
    return firstMatch(*this, false, [element](CmObject* e) { return e == element; }) != nullptr;
}

int32_t CmContainer::countEqual(const CmObject* element) const
{
    if (element == nullptr)
        return 0;
    int32_t hits = 0;
    firstMatch(*this, false, [element, &hits](CmObject* e) {
        if (element->isEqual(e))
            ++hits;
        return false;
    });
    return hits;
}

int32_t CmContainer::indexOf(const CmObject* element) const
{
    if (element == nullptr)
        return -1;
    int32_t visited = 0;
    const CmObject* hit = firstMatch(*this, false, [element, &visited](CmObject* e) {
        ++visited;
        return element->isEqual(e);
    });
    // visited includes the hit itself: a match on the third element leaves it at 3, giving index
    // 2.
    return hit != nullptr ? visited - 1 : -1;
}

// The mode is set first because addCopiesOf asks ownsObjects whether to clone. Elements already
// held stay and fall under the new mode.
void CmContainer::copyFrom(const CmContainer& source)
{
    ownershipMode_ = source.ownershipMode_;
    addCopiesOf(source);
}

// False selects mode 0, so it ends sharing as well as owning. Elements already held are neither
// retained nor released by the switch.
bool CmContainer::setOwnsObjects(bool owns)
{
    ownershipMode_ = owns ? 1 : 0;
    return owns;
}

void CmContainer::setOwnership(bool shares)
{
    ownershipMode_ = shares ? 2 : 0;
}

bool CmContainer::ownsObjects() const
{
    return ownershipMode_ == 1;
}

bool CmContainer::sharesObjects() const
{
    return ownershipMode_ == 2;
}

// Mode 1 adds no reference because the container takes over the one it is handed; in mode 2 the
// caller keeps its own.
void CmContainer::retainElement(CmObject* element) const
{
    if (ownershipMode_ == 2 && element != nullptr)
        element->addRef();
}

void CmContainer::releaseElement(CmObject* element) const
{
    if ((ownershipMode_ == 1 || ownershipMode_ == 2) && element != nullptr)
        element->release();
}

bool CmContainer::addAll(const CmContainer& other)
{
    addCopiesOf(other);
    return true;
}

void CmContainer::addCopiesOf(const CmContainer& source)
{
    // The source's elements are taken first, so that copying a container into itself adds
    // each element once instead of walking what is being added.
    std::vector<CmObject*> elements;
    try {
        elements.reserve(std::size_t(source.count() > 0 ? source.count() : 0));
        source.forEach(
            [](CmObject* element, void* out) {
                static_cast<std::vector<CmObject*>*>(out)->push_back(element);
                return true;
            },
            &elements);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (CmObject* element : elements) {
        // An owning container releases what it holds, so storing the source's own pointers would
        // give back references it never received; it stores clones instead.
        CmObject* stored = ownsObjects() ? element->clone() : element;
        // A clone that could not be stored belongs to nobody else: drop it.
        if (!add(stored) && stored != nullptr && stored != element)
            stored->release();
    }
}

// The visitor answers true to go on, while firstMatch stops on true, hence the negation.
void CmContainer::forEach(TestFunction test, void* data) const
{
    if (test != nullptr)
        firstMatch(*this, false, [test, data](CmObject* e) { return !test(e, data); });
}

void CmContainer::forEach(MemberTest test, void* data) const
{
    if (test != nullptr)
        firstMatch(*this, false, [test, data](CmObject* e) { return !(e->*test)(data); });
}

CmObject* CmContainer::firstThat(TestFunction test, void* data) const
{
    if (test == nullptr)
        return nullptr;
    return firstMatch(*this, false, [test, data](CmObject* e) { return test(e, data); });
}

CmObject* CmContainer::firstThat(MemberTest test, void* data) const
{
    if (test == nullptr)
        return nullptr;
    return firstMatch(*this, false, [test, data](CmObject* e) { return (e->*test)(data); });
}

CmObject* CmContainer::lastThat(TestFunction test, void* data) const
{
    if (test == nullptr)
        return nullptr;
    return firstMatch(*this, true, [test, data](CmObject* e) { return test(e, data); });
}

CmObject* CmContainer::lastThat(MemberTest test, void* data) const
{
    if (test == nullptr)
        return nullptr;
    return firstMatch(*this, true, [test, data](CmObject* e) { return (e->*test)(data); });
}

// A null test selects nothing but still yields a list.
CmLinkedList* CmContainer::select(TestFunction test, void* data) const
{
    return selectMatches(*this, [test, data](CmObject* e) { return test != nullptr && test(e, data); });
}

CmLinkedList* CmContainer::select(MemberTest test, void* data) const
{
    return selectMatches(*this, [test, data](CmObject* e) { return test != nullptr && (e->*test)(data); });
}

// Here the element's isEqual decides, the reverse of find.
CmLinkedList* CmContainer::selectEqual(const CmObject* argument) const
{
    return selectMatches(*this, [argument](CmObject* e) { return e != nullptr && e->isEqual(argument); });
}

CmIterator::CmIterator(const CmContainer* container) : container_(container) {}

CmIterator::~CmIterator() = default;

const CmContainer* CmIterator::container() const
{
    return container_;
}

CmIteratorRef::CmIteratorRef(CmIterator* iterator) : iterator_(iterator) {}

// Owning the iterator lets the walks return early without clean-up of their own.
CmIteratorRef::~CmIteratorRef()
{
    delete iterator_;
}

bool CmContainer::writeMode(FStream& stream) const
{
    stream.writeShort(ownershipMode_);
    return true;
}

bool CmContainer::readMode(FStream& stream)
{
    stream.readShort(ownershipMode_);
    return true;
}

// Writes mode, count and then the element references, the order in which readElements takes them.
// A failure midway leaves the part already written in the stream.
bool CmContainer::write(FArchive& archive)
{
    FStream& stream = *archive.stream();
    writeMode(stream);
    stream.writeInt(count());
    CmIteratorRef it(makeIterator());
    if (!it)
        return false;
    while (!it->isDone()) {
        if (!archive.writeObjectRef(it->next()))
            return false;
    }
    return archive.hasError() == 0;
}

bool CmContainer::read(FArchive& archive)
{
    return readElements(archive, &addElement);
}

// Lists direct references only, without recursion; an object that is neither pair nor container
// adds nothing and ends the walk there. Repeated entries matter, since each stands for one
// reference.
void CmContainer::referencesOf(const CmObject* object, std::vector<CmObject*>& out)
{
    if (const auto* pair = dynamic_cast<const CmAssociation*>(object)) {
        out.push_back(pair->getKey());
        out.push_back(pair->getValue());
    } else if (const auto* container = dynamic_cast<const CmContainer*>(object)) {
        container->heldReferences(out);
    }
}

void CmContainer::releaseRead(const std::vector<CmObject*>& references)
{
    // Trial release: every container and pair reached from the references counts the
    // references it gets from them and from each other. One that has more holders than that
    // is held from outside, and so is all it reaches; the rest is garbage, cycles included.
    // Walks, not recursion: what a damaged archive holds may be nested deeply.
    std::unordered_map<CmObject*, int32_t> inner;
    std::vector<CmObject*> reached;
    std::vector<CmObject*> todo;
    std::vector<CmObject*> parts;
    // Counts every arrival but queues an object only on the first, so cycles end. A container that
    // holds itself and is passed in once gets 2: one from the list, one from its own element.
    auto reach = [&](CmObject* object) {
        if (object != nullptr && inner[object]++ == 0) {
            reached.push_back(object);
            todo.push_back(object);
        }
    };
    for (CmObject* reference : references)
        reach(reference);
    while (!todo.empty()) {
        CmObject* next = todo.back();
        todo.pop_back();
        parts.clear();
        referencesOf(next, parts);
        for (CmObject* part : parts)
            reach(part);
    }
    std::unordered_set<CmObject*> alive;
    // For that self-holding container a refCount of 2 means no outside holder, and 3 means one.
    // The next loop spreads the mark to all that a live object reaches, so nothing is taken from a
    // container still in use.
    for (CmObject* object : reached)
        if (object->refCount() > inner[object] && alive.insert(object).second)
            todo.push_back(object);
    while (!todo.empty()) {
        CmObject* next = todo.back();
        todo.pop_back();
        parts.clear();
        referencesOf(next, parts);
        for (CmObject* part : parts)
            if (part != nullptr && alive.insert(part).second)
                todo.push_back(part);
    }
    // Everything to give back is collected before anything is released, since a release could
    // delete an object that the loop over reached still has to visit. The self-holding container
    // ends up here twice, and the two releases take its count from 2 to 0.
    std::vector<CmObject*> give;
    for (CmObject* reference : references)
        if (reference != nullptr)
            give.push_back(reference);
    for (CmObject* object : reached) {
        if (alive.count(object) != 0)
            continue;
        if (auto* container = dynamic_cast<CmContainer*>(object))
            container->takeElements(give);
        else if (auto* pair = dynamic_cast<CmAssociation*>(object))
            referencesOf(pair, give);
    }
    for (CmObject* reference : give)
        if (reference != nullptr)
            reference->release();
}

void CmContainer::heldReferences(std::vector<CmObject*>& out) const
{
    CmIteratorRef it(makeIterator());
    while (it && !it->isDone()) {
        CmObject* element = it->next();
        auto* pair = dynamic_cast<CmAssociation*>(element);
        // removeAll deletes the pairs a dictionary made, not their key and value
        if (pair != nullptr && pair->madeBy() == this) {
            out.push_back(pair->getKey());
            out.push_back(pair->getValue());
        } else {
            out.push_back(element);
        }
    }
}

// Listing comes first, as removal leaves nothing to walk. In mode 0 releaseElement does nothing,
// so the references pass to the receiver of out, who has to release them. The mode stays 0
// afterwards.
void CmContainer::takeElements(std::vector<CmObject*>& out)
{
    heldReferences(out);
    ownershipMode_ = 0;
    removeAll();
}

// Example with mode 2 in the stream: an element stored in mode 0 gains no extra reference from
// retainElement, so the container holds just the archive's one, and a later releaseElement in mode
// 2 gives that one back.
bool CmContainer::readElements(FArchive& archive, StoreElement store)
{
    // Elements are added in mode 0, so that the archive's reference becomes the
    // container's whatever the mode read.
    ownershipMode_ = 0;
    int16_t mode = 0;
    int32_t count = 0;
    const bool modeRead = archive.stream()->getShort(mode) && mode >= 0 && mode <= 2;
    if (!modeRead)
        mode = 0;
    bool read = modeRead && archive.readCount(count, kMinReferenceBytes);
    // A failed read gives back what it stored; a container that held elements before keeps
    // them all, since those read cannot be told from them.
    const bool wasEmpty = isEmpty();
    // A null element fails the read, but one that store refuses does not: its reference is handed
    // back and the loop goes on, so the container may end with fewer than count elements.
    for (int32_t i = 0; read && i < count; ++i) {
        CmObject* element = archive.readObjectRef("CmObject");
        if (element == nullptr)
            read = false;
        else if (!store(*this, element))
            archive.releaseAfterRead(element);
    }
    read = read && archive.hasError() == 0;
    if (!read && wasEmpty) {
        std::vector<CmObject*> taken;
        takeElements(taken);
        for (CmObject* element : taken)
            archive.releaseAfterRead(element);
    }
    // Also set after a failure; a mode outside 0 to 2 was replaced by 0 above.
    ownershipMode_ = mode;
    return read;
}
