/*
 * Chains CmIDLinks through pointers stored in the links themselves. Insertions end in linkBetween
 * and removals of a link in detach, while replaceAt swaps a link in place and removeAll takes the
 * whole chain apart by itself. The list_ field ties links and list together: it decides whether a
 * link is accepted, whether a removal applies and whether a dying link must unhook itself. It
 * therefore has to be null before a link is released, or the link's destructor would change the
 * list a second time. The iterator holds a bare link pointer and follows the links' own pointers.
 */
#include "framework/core/id_linked_list.h"

#include <new>
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(CmIDLink, 0);

CmIDLink::CmIDLink() : next_(nullptr), previous_(nullptr), list_(nullptr) {}

CmIDLink::CmIDLink(const CmIDLink& other)
    : CmObject(other), next_(other.next_), previous_(other.previous_), list_(nullptr)
{
}

CmIDLink& CmIDLink::operator=(const CmIDLink& other)
{
    // Copying next_ and previous_ here would leave this link's neighbours pointing at a link that
    // leads into another chain.
    CmObject::operator=(other);
    return *this;
}

CmIDLink::~CmIDLink()
{
    // Without this step the neighbours would keep pointers to a destroyed link and size_ would
    // still count it.
    if (list_ != nullptr)
        list_->detach(this);
}

CM_DEFINE_CLASS(CmIDLinkedList, 0);

CmIDLinkedList::CmIDLinkedList() : first_(nullptr), last_(nullptr) {}

CmIDLinkedList::CmIDLinkedList(const CmIDLinkedList& other)
    : CmContainer(other), first_(nullptr), last_(nullptr)
{
    copyFrom(other);
}

CmIDLinkedList::CmIDLinkedList(const CmContainer& source)
    : CmContainer(source), first_(nullptr), last_(nullptr)
{
    copyFrom(source);
}

CmIDLinkedList& CmIDLinkedList::operator=(const CmIDLinkedList& other)
{
    CmContainer::operator=(other);
    return *this;
}

CmIDLinkedList::~CmIDLinkedList()
{
    // Links may outlive the list; removeAll clears their list_, since otherwise their destructors
    // would call detach on a destroyed list.
    removeAll();
}

// The caller must pass true neighbours, with null standing for an end: in an empty list both are
// null, so first_ and last_ both become link. Between A and B, link gets previous A and next B,
// then A's next and B's previous are set to link.
bool CmIDLinkedList::linkBetween(CmIDLink* before, CmIDLink* after, CmIDLink* link, bool retain)
{
    if (link == nullptr || link->list_ != nullptr)
        return false;
    link->previous_ = before;
    link->next_ = after;
    (before != nullptr ? before->next_ : first_) = link;
    (after != nullptr ? after->previous_ : last_) = link;
    link->list_ = this;
    // copyFrom passes false for clones, whose creation reference already serves as the list's; a
    // second one would be left over after the release.
    if (retain)
        retainElement(link);
    ++size_;
    return true;
}

// Expects a link held by this list and does not check it. Taking B out of A, B, C sets A's next to
// C and C's previous to A, while B still points at both; for a lone link first_ and last_ become
// null.
void CmIDLinkedList::detach(CmIDLink* link)
{
    (link->previous_ != nullptr ? link->previous_->next_ : first_) = link->next_;
    (link->next_ != nullptr ? link->next_->previous_ : last_) = link->previous_;
    link->list_ = nullptr;
    --size_;
}

CmIDLink* CmIDLinkedList::heldLink(CmObject* object) const
{
    if (object == nullptr || !object->isKindOf(CmIDLink::cmClassName))
        return nullptr;
    auto* link = static_cast<CmIDLink*>(object);
    return link->list_ == this ? link : nullptr;
}

CmIDLink* CmIDLinkedList::linkAt(int32_t index) const
{
    if (index < 0 || index >= size_)
        return nullptr;
    CmIDLink* link = first_;
    for (; index > 0; --index)
        link = link->next_;
    return link;
}

bool CmIDLinkedList::add(CmObject* element)
{
    if (element == nullptr || !element->isKindOf(CmIDLink::cmClassName))
        return false;
    return append(static_cast<CmIDLink*>(element));
}

bool CmIDLinkedList::removeAtIterator(CmIterator& iterator)
{
    return remove(heldLink(iterator.current()));
}

bool CmIDLinkedList::removeEqual(const CmObject* element)
{
    return remove(findEqual(element));
}

bool CmIDLinkedList::removeAt(int32_t index)
{
    return remove(linkAt(index));
}

void CmIDLinkedList::removeAll()
{
    // Emptied before the first release, so that a release reaching back into this list finds
    // it consistent. The next link is taken before its predecessor is released.
    CmIDLink* link = first_;
    first_ = nullptr;
    last_ = nullptr;
    size_ = 0;
    while (link != nullptr) {
        CmIDLink* next = link->next_;
        // size_ is already 0, so a destructor that still saw list_ set would call detach and take
        // it to -1.
        link->list_ = nullptr;
        releaseElement(link);
        link = next;
    }
}

CmObject* CmIDLinkedList::at(int32_t index) const
{
    return linkAt(index);
}

CmObject* CmIDLinkedList::find(const CmObject*) const
{
    return nullptr;
}

bool CmIDLinkedList::contains(const CmObject*) const
{
    return false;
}

int32_t CmIDLinkedList::countEqual(const CmObject*) const
{
    return 0;
}

CmIterator* CmIDLinkedList::makeIterator() const
{
    return new (std::nothrow) CmIDLinkedListIterator(this);
}

// Take a source holding a free link, a held link and an object that is no link. In mode 0 the free
// link is stored, the held one skipped and the object refused by add; mode 2 differs by storing a
// clone of the held link. In mode 1 all three are cloned, and the object's clone is released again
// because it cannot be linked.
void CmIDLinkedList::copyFrom(const CmContainer& source)
{
    const bool owns = source.ownsObjects();
    const bool shares = source.sharesObjects();
    if (owns)
        setOwnsObjects(true);
    else
        setOwnership(shares);
    // Only the elements held when the copy starts are walked, so that copying a list into
    // itself ends.
    CmIteratorRef it(source.makeIterator());
    for (int32_t remaining = source.count(); it && remaining > 0 && !it->isDone(); --remaining) {
        CmObject* element = it->next();
        const bool held = element->isKindOf(CmIDLink::cmClassName) &&
                          static_cast<CmIDLink*>(element)->list_ != nullptr;
        if (!owns && !held) {
            add(element);
            continue;
        }
        if (!owns && !shares)
            continue;
        // A clone is kept through the reference its creation gave, in mode 2 as in mode 1.
        CmObject* clone = element->clone();
        if (clone == nullptr)
            continue;
        const bool stored = clone->isKindOf(CmIDLink::cmClassName) &&
                            linkBetween(last_, nullptr, static_cast<CmIDLink*>(clone), false);
        if (!stored)
            clone->release();
    }
}

bool CmIDLinkedList::append(CmIDLink* link)
{
    return linkBetween(last_, nullptr, link, true);
}

bool CmIDLinkedList::prepend(CmIDLink* link)
{
    return linkBetween(nullptr, first_, link, true);
}

bool CmIDLinkedList::insertAt(int32_t index, CmIDLink* link)
{
    if (index < 0 || index > size_)
        return false;
    if (index == size_)
        return append(link);
    CmIDLink* after = linkAt(index);
    return linkBetween(after->previous_, after, link, true);
}

bool CmIDLinkedList::insertSorted(CmIDLink* link)
{
    if (link == nullptr || link->list_ != nullptr)
        return false;
    if (size_ == 0)
        return add(link);
    const int32_t position = cmSortedPosition(*this, link);
    return position >= 0 && insertAt(position, link);
}

bool CmIDLinkedList::replaceAt(int32_t index, CmIDLink* link)
{
    CmIDLink* old = link != nullptr ? linkAt(index) : nullptr;
    if (old == nullptr)
        return false;
    // Must come before the list_ test, which would refuse a link replacing itself.
    if (old == link)
        return true;
    if (link->list_ != nullptr)
        return false;
    link->previous_ = old->previous_;
    link->next_ = old->next_;
    (old->previous_ != nullptr ? old->previous_->next_ : first_) = link;
    (old->next_ != nullptr ? old->next_->previous_ : last_) = link;
    link->list_ = this;
    // The new link is retained before the old one is released, in case the old link's release
    // drops a reference to it.
    retainElement(link);
    old->next_ = nullptr;
    old->previous_ = nullptr;
    // With next_ and previous_ already null, a destructor that found list_ still set would make
    // detach set first_ and last_ to null and lose the chain.
    old->list_ = nullptr;
    releaseElement(old);
    return true;
}

bool CmIDLinkedList::insertAfter(CmIDLink* held, CmIDLink* link)
{
    return held != nullptr && held->list_ == this && linkBetween(held, held->next_, link, true);
}

bool CmIDLinkedList::insertBefore(CmIDLink* held, CmIDLink* link)
{
    return held != nullptr && held->list_ == this &&
           linkBetween(held->previous_, held, link, true);
}

bool CmIDLinkedList::insertAfter(const CmIterator& iterator, CmIDLink* link)
{
    return insertAfter(heldLink(iterator.current()), link);
}

bool CmIDLinkedList::insertBefore(const CmIterator& iterator, CmIDLink* link)
{
    return insertBefore(heldLink(iterator.current()), link);
}

int32_t CmIDLinkedList::indexOfEqual(const CmObject* element) const
{
    if (element == nullptr)
        return -1;
    int32_t index = 0;
    for (const CmIDLink* link = first_; link != nullptr; link = link->next_, ++index) {
        if (link->isEqual(element))
            return index;
    }
    return -1;
}

int32_t CmIDLinkedList::indexOfIterator(const CmIterator& iterator) const
{
    const CmIDLink* held = heldLink(iterator.current());
    if (held == nullptr)
        return -1;
    int32_t index = 0;
    for (const CmIDLink* link = first_; link != held; link = link->next_)
        ++index;
    return index;
}

CmIDLink* CmIDLinkedList::removeFirst()
{
    CmIDLink* link = first_;
    // detach does not release, so a reference the list took passes to the caller along with the
    // link.
    if (link != nullptr)
        detach(link);
    return link;
}

CmIDLink* CmIDLinkedList::removeLast()
{
    CmIDLink* link = last_;
    if (link != nullptr)
        detach(link);
    return link;
}

bool CmIDLinkedList::remove(CmIDLink* link)
{
    if (link == nullptr || link->list_ != this)
        return false;
    detach(link);
    // Cleared after detach, which reads them, and before the release, which may destroy the link.
    link->next_ = nullptr;
    link->previous_ = nullptr;
    releaseElement(link);
    return true;
}

CmIDLink* CmIDLinkedList::findEqual(const CmObject* element) const
{
    const int32_t index = indexOfEqual(element);
    return index >= 0 ? linkAt(index) : nullptr;
}

bool CmIDLinkedList::containsEqual(const CmObject* element) const
{
    return indexOfEqual(element) >= 0;
}

int32_t CmIDLinkedList::countEqualLinks(const CmObject* element) const
{
    if (element == nullptr)
        return 0;
    int32_t hits = 0;
    for (const CmIDLink* link = first_; link != nullptr; link = link->next_) {
        if (link->isEqual(element))
            ++hits;
    }
    return hits;
}

CmIDLinkedListIterator::CmIDLinkedListIterator(const CmIDLinkedList* list)
    : CmListIterator(list, list->first_)
{
}

CmIDLink* CmIDLinkedListIterator::link() const
{
    return static_cast<CmIDLink*>(position_);
}

const CmIDLinkedList* CmIDLinkedListIterator::list() const
{
    return static_cast<const CmIDLinkedList*>(container_);
}

CmObject* CmIDLinkedListIterator::advance()
{
    CmIDLink* at = link();
    if (at != nullptr)
        position_ = at->next();
    return at;
}

CmObject* CmIDLinkedListIterator::previous()
{
    CmIDLink* at = link();
    // Stepping back from the first link leaves position_ null, the same state as past the last
    // one; first or last must be called to walk again.
    if (at != nullptr)
        position_ = at->previous();
    return at;
}

CmObject* CmIDLinkedListIterator::current() const
{
    return link();
}

void CmIDLinkedListIterator::first()
{
    position_ = list()->first_;
}

void CmIDLinkedListIterator::last()
{
    position_ = list()->last_;
}
