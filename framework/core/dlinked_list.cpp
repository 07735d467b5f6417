/*
 * Keeps a chain of nodes linked both ways, each pointing at one non-null object, with first_,
 * last_ and size_ kept in step. Insertions come down to linkBetween, which retains the element,
 * and single removals to unlink, which frees the node but leaves the element's release to its
 * caller. Lookups go either by isEqual or by address. The iterator holds a bare node position in
 * the list, hands out the element there and then steps, so a null position means the walk has run
 * off an end.
 */
#include "framework/core/dlinked_list.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/list_nodes.h"

CM_DEFINE_CLASS(CmDLinkedList, 0);

CmDLinkedList::CmDLinkedList() : first_(nullptr), last_(nullptr) {}

CmDLinkedList::CmDLinkedList(const CmDLinkedList& other)
    : CmContainer(other), first_(nullptr), last_(nullptr)
{
    // Virtual calls made during construction stop at this class, so a derived class with its own
    // copying rules must run its own copyFrom, as CmDictionary does.
    copyFrom(other);
}

CmDLinkedList::CmDLinkedList(const CmContainer& source)
    : CmContainer(source), first_(nullptr), last_(nullptr)
{
    copyFrom(source);
}

CmDLinkedList& CmDLinkedList::operator=(const CmDLinkedList& other)
{
    CmContainer::operator=(other);
    return *this;
}

CmDLinkedList::~CmDLinkedList()
{
    // Here this class's removeAll runs, never a derived override; a subclass that releases more
    // has to empty itself in its own destructor first.
    removeAll();
}

// The two nodes must be neighbours, with null standing for the list's end on that side. In an
// empty list both are null, so first_ and last_ both become the new node. A refused call returns
// before any link, count or retain has changed.
bool CmDLinkedList::linkBetween(Node* before, Node* after, CmObject* element)
{
    if (element == nullptr)
        return false;
    Node* node = new (std::nothrow) Node{after, element, before};
    if (node == nullptr)
        return false;
    (before != nullptr ? before->next : first_) = node;
    (after != nullptr ? after->previous : last_) = node;
    retainElement(element);
    ++size_;
    return true;
}

// Taking B out of A, B, C points A's next at C and C's previous at A; taking out a sole node
// leaves first_ and last_ null. The node must belong to this list and is gone afterwards.
CmObject* CmDLinkedList::unlink(Node* node)
{
    (node->previous != nullptr ? node->previous->next : first_) = node->next;
    (node->next != nullptr ? node->next->previous : last_) = node->previous;
    --size_;
    CmObject* element = node->element;
    delete node;
    return element;
}

bool CmDLinkedList::removeNode(Node* node)
{
    if (node == nullptr)
        return false;
    // Unlinking comes first, so the release, which may delete the element, meets a list that no
    // longer holds the node.
    releaseElement(unlink(node));
    return true;
}

CmDLinkedList::Node* CmDLinkedList::nodeOf(const CmObject* element) const
{
    if (element == nullptr)
        return nullptr;
    return cmFirstNode(first_, [element](const Node* n) { return n->element == element; });
}

CmDLinkedList::Node* CmDLinkedList::nodeEqualTo(const CmObject* match) const
{
    if (match == nullptr)
        return nullptr;
    // The held element is the one asked, so its class decides what equal means. No null test is
    // needed, since linkBetween and replaceAt refuse null elements.
    return cmFirstNode(first_, [match](const Node* n) { return n->element->isEqual(match); });
}

bool CmDLinkedList::add(CmObject* element)
{
    return append(element);
}

bool CmDLinkedList::removeAtIterator(CmIterator& iterator)
{
    return remove(iterator.current());
}

bool CmDLinkedList::removeEqual(const CmObject* element)
{
    return removeNode(nodeEqualTo(element));
}

bool CmDLinkedList::removeAt(int32_t index)
{
    return removeNode(index < size_ ? cmNodeAt(first_, index) : nullptr);
}

void CmDLinkedList::removeAll()
{
    // Emptied before the first release, so that a release reaching back into this list finds
    // it consistent.
    Node* node = first_;
    first_ = nullptr;
    last_ = nullptr;
    size_ = 0;
    cmFreeChain(*this, node);
}

CmObject* CmDLinkedList::at(int32_t index) const
{
    const Node* node = index < size_ ? cmNodeAt(first_, index) : nullptr;
    return node != nullptr ? node->element : nullptr;
}

CmObject* CmDLinkedList::find(const CmObject* element) const
{
    const Node* node = nodeEqualTo(element);
    return node != nullptr ? node->element : nullptr;
}

bool CmDLinkedList::contains(const CmObject* element) const
{
    return find(element) != nullptr;
}

int32_t CmDLinkedList::countEqual(const CmObject* element) const
{
    if (element == nullptr)
        return 0;
    return cmCountNodes(first_, [element](const Node* n) { return n->element->isEqual(element); });
}

CmIterator* CmDLinkedList::makeIterator() const
{
    // Null when memory runs out, so callers test the result before walking.
    return new (std::nothrow) CmDLinkedListIterator(this);
}

bool CmDLinkedList::append(CmObject* element)
{
    return linkBetween(last_, nullptr, element);
}

bool CmDLinkedList::prepend(CmObject* element)
{
    return linkBetween(nullptr, first_, element);
}

bool CmDLinkedList::insertAt(int32_t index, CmObject* element)
{
    // The index must name a standing node: with three elements 0 to 2 insert before that node,
    // while 3 returns false, as does any insertion into an empty list.
    Node* node = index < size_ ? cmNodeAt(first_, index) : nullptr;
    return node != nullptr && linkBetween(node->previous, node, element);
}

bool CmDLinkedList::replaceAt(int32_t index, CmObject* element)
{
    Node* node = element != nullptr && index < size_ ? cmNodeAt(first_, index) : nullptr;
    if (node == nullptr)
        return false;
    cmReplaceElement(*this, node, element);
    return true;
}

bool CmDLinkedList::insertAfter(const CmObject* match, CmObject* element)
{
    Node* node = element != nullptr ? nodeEqualTo(match) : nullptr;
    return node != nullptr && linkBetween(node, node->next, element);
}

bool CmDLinkedList::insertBefore(const CmObject* match, CmObject* element)
{
    Node* node = element != nullptr ? nodeEqualTo(match) : nullptr;
    return node != nullptr && linkBetween(node->previous, node, element);
}

bool CmDLinkedList::insertAfter(const CmIterator& iterator, CmObject* element)
{
    // An iterator that has run off the end has a null current element, so nothing is inserted.
    Node* node = element != nullptr ? nodeOf(iterator.current()) : nullptr;
    return node != nullptr && linkBetween(node, node->next, element);
}

bool CmDLinkedList::insertBefore(const CmIterator& iterator, CmObject* element)
{
    Node* node = element != nullptr ? nodeOf(iterator.current()) : nullptr;
    return node != nullptr && linkBetween(node->previous, node, element);
}

int32_t CmDLinkedList::indexOfEqual(const CmObject* element) const
{
    if (element == nullptr)
        return -1;
    return cmNodeIndex(first_, [element](const Node* n) { return n->element->isEqual(element); });
}

int32_t CmDLinkedList::indexOfIterator(const CmIterator& iterator) const
{
    const CmObject* element = iterator.current();
    if (element == nullptr)
        return -1;
    return cmNodeIndex(first_, [element](const Node* n) { return n->element == element; });
}

CmObject* CmDLinkedList::removeFirst()
{
    // No releaseElement here, unlike remove: whatever retainElement did on insertion still stands,
    // and the element passes to the caller.
    return first_ != nullptr ? unlink(first_) : nullptr;
}

CmObject* CmDLinkedList::removeLast()
{
    return last_ != nullptr ? unlink(last_) : nullptr;
}

bool CmDLinkedList::remove(CmObject* element)
{
    return removeNode(nodeOf(element));
}

CmDLinkedListIterator::CmDLinkedListIterator(const CmDLinkedList* list)
    : CmListIterator(list, list->first_)
{
    static_assert(CmChainNodeLayout<CmDLinkedList::Node>);
    walkAsChain();
}

const CmDLinkedList::Node* CmDLinkedListIterator::node() const
{
    // The cast holds because the constructor and the moves store only this list's nodes or null.
    return static_cast<const CmDLinkedList::Node*>(position_);
}

const CmDLinkedList* CmDLinkedListIterator::list() const
{
    return static_cast<const CmDLinkedList*>(container_);
}

CmObject* CmDLinkedListIterator::advance()
{
    const CmDLinkedList::Node* at = node();
    if (at == nullptr)
        return nullptr;
    position_ = at->next;
    return at->element;
}

CmObject* CmDLinkedListIterator::previous()
{
    const CmDLinkedList::Node* at = node();
    if (at == nullptr)
        return nullptr;
    // Both directions return the element stood on before moving. From A in A, B, C, advance
    // returns A and stands on B; previous then returns B, not A. Once off either end both return
    // null until first or last sets the position again.
    position_ = at->previous;
    return at->element;
}

CmObject* CmDLinkedListIterator::current() const
{
    const CmDLinkedList::Node* at = node();
    return at != nullptr ? at->element : nullptr;
}

void CmDLinkedListIterator::first()
{
    position_ = list()->first_;
}

void CmDLinkedListIterator::last()
{
    position_ = list()->last_;
}
