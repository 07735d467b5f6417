/*
 * Stores elements in a singly linked chain of separately allocated nodes, with pointers to both
 * ends. New nodes come in through linkAfter and single nodes leave through unlink; both work from
 * the preceding node, because nodes have no back pointer, and the searches nodeOf and nodeEqualTo
 * can supply it. Retaining happens in linkAfter and releasing in removeNode, so removeFirst and
 * removeLast, which call unlink directly, hand the element out unreleased. cmSortedPosition works
 * through the container's iterator and also serves CmIDLinkedList.
 */
#include "framework/core/linked_list.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/list_nodes.h"

CmListIterator::CmListIterator(const CmContainer* container, void* position) : CmIterator(container)
{
    position_ = position;
}

bool CmListIterator::atEnd() const
{
    return position_ == nullptr;
}

// The ends are tried first, so an element equal to the last goes behind it and, failing that, one
// equal to the first goes in front. In 10, 20, 20, 30 a 20 passes both tests, and the loop stops
// at 30 with index 3, behind its equals. The result is an index for insertAt, or -1 when no
// iterator could be made.
int32_t cmSortedPosition(const CmContainer& list, const CmObject* element)
{
    const int32_t size = list.size();
    if (size == 0)
        return 0;
    CmIteratorRef it(list.makeIterator());
    if (!it)
        return -1;
    it->last();
    if (element->compare(it->current()) >= 0)
        return size;
    it->first();
    if (element->compare(it->current()) <= 0)
        return 0;
    for (int32_t index = 0; !it->isDone(); ++index) {
        if (element->compare(it->next()) < 0)
            return index;
    }
    return size;
}

CM_DEFINE_CLASS(CmLinkedList, 0);

CmLinkedList::CmLinkedList() : first_(nullptr), last_(nullptr) {}

CmLinkedList::CmLinkedList(const CmLinkedList& other)
    : CmContainer(other), first_(nullptr), last_(nullptr)
{
    copyFrom(other);
}

CmLinkedList::CmLinkedList(const CmContainer& source)
    : CmContainer(source), first_(nullptr), last_(nullptr)
{
    copyFrom(source);
}

CmLinkedList& CmLinkedList::operator=(const CmLinkedList& other)
{
    CmContainer::operator=(other);
    return *this;
}

CmLinkedList::~CmLinkedList()
{
    removeAll();
}

// A null before means the front. Appending passes last_, which is null in an empty list, so the
// first element takes the same path.
bool CmLinkedList::linkAfter(Node* before, CmObject* element)
{
    if (element == nullptr)
        return false;
    // Allocated before any pointer changes, so that running out of memory leaves the list as it
    // was.
    Node* node = new (std::nothrow) Node{nullptr, element};
    if (node == nullptr)
        return false;
    if (before == nullptr) {
        node->next = first_;
        first_ = node;
    } else {
        node->next = before->next;
        before->next = node;
    }
    // Covers both a node added behind the old last one and the first node of an empty list.
    if (node->next == nullptr)
        last_ = node;
    retainElement(element);
    ++size_;
    return true;
}

// before must be the node directly ahead of node, or null when node is first. In A, B with B
// removed, last_ moves back to A; with a single node both ends become null. The node is freed
// here, while the element's reference is left to the caller.
CmObject* CmLinkedList::unlink(Node* before, Node* node)
{
    if (before == nullptr)
        first_ = node->next;
    else
        before->next = node->next;
    if (last_ == node)
        last_ = before;
    --size_;
    CmObject* element = node->element;
    delete node;
    return element;
}

bool CmLinkedList::removeNode(Node* before, Node* node)
{
    if (node == nullptr)
        return false;
    releaseElement(unlink(before, node));
    return true;
}

// Compares by identity, where nodeEqualTo asks isEqual. An element stored twice is found at its
// first node, and before, when given, receives the node ahead of it.
CmLinkedList::Node* CmLinkedList::nodeOf(const CmObject* element, Node** before) const
{
    if (element == nullptr)
        return nullptr;
    return cmFirstNode(first_, [element](const Node* n) { return n->element == element; }, before);
}

CmLinkedList::Node* CmLinkedList::nodeEqualTo(const CmObject* match, Node** before) const
{
    if (match == nullptr)
        return nullptr;
    return cmFirstNode(first_, [match](const Node* n) { return n->element->isEqual(match); },
                       before);
}

bool CmLinkedList::add(CmObject* element)
{
    return append(element);
}

bool CmLinkedList::removeAtIterator(CmIterator& iterator)
{
    return remove(iterator.current());
}

bool CmLinkedList::removeEqual(const CmObject* element)
{
    Node* before = nullptr;
    Node* node = nodeEqualTo(element, &before);
    return removeNode(before, node);
}

bool CmLinkedList::removeAt(int32_t index)
{
    if (index < 0 || index >= size_)
        return false;
    // Index 0 has no predecessor, so before is null and the node is first_; otherwise the node
    // follows the one at index - 1.
    Node* before = index > 0 ? cmNodeAt(first_, index - 1) : nullptr;
    return removeNode(before, before != nullptr ? before->next : first_);
}

void CmLinkedList::removeAll()
{
    // The list is emptied before the first release, so that an element whose release reaches
    // back into this list finds it consistent.
    Node* node = first_;
    first_ = nullptr;
    last_ = nullptr;
    size_ = 0;
    cmFreeChain(*this, node);
}

CmObject* CmLinkedList::at(int32_t index) const
{
    const Node* node = index < size_ ? cmNodeAt(first_, index) : nullptr;
    return node != nullptr ? node->element : nullptr;
}

CmObject* CmLinkedList::find(const CmObject* element) const
{
    const Node* node = nodeEqualTo(element, nullptr);
    return node != nullptr ? node->element : nullptr;
}

bool CmLinkedList::contains(const CmObject* element) const
{
    return find(element) != nullptr;
}

bool CmLinkedList::containsPtr(const CmObject* element) const
{
    return nodeOf(element, nullptr) != nullptr;
}

int32_t CmLinkedList::countEqual(const CmObject* element) const
{
    if (element == nullptr)
        return 0;
    return cmCountNodes(first_, [element](const Node* n) { return n->element->isEqual(element); });
}

CmIterator* CmLinkedList::makeIterator() const
{
    return new (std::nothrow) CmLinkedListIterator(this);
}

bool CmLinkedList::append(CmObject* element)
{
    return linkAfter(last_, element);
}

bool CmLinkedList::prepend(CmObject* element)
{
    return linkAfter(nullptr, element);
}

bool CmLinkedList::insertAt(int32_t index, CmObject* element)
{
    if (index < 0 || index > size_)
        return false;
    if (index == size_)
        return append(element);
    return linkAfter(index > 0 ? cmNodeAt(first_, index - 1) : nullptr, element);
}

bool CmLinkedList::insertSorted(CmObject* element)
{
    if (element == nullptr)
        return false;
    if (size_ == 0)
        return add(element);
    const int32_t position = cmSortedPosition(*this, element);
    return position >= 0 && insertAt(position, element);
}

bool CmLinkedList::replaceAt(int32_t index, CmObject* element)
{
    Node* node = element != nullptr && index < size_ ? cmNodeAt(first_, index) : nullptr;
    if (node == nullptr)
        return false;
    cmReplaceElement(*this, node, element);
    return true;
}

bool CmLinkedList::insertAfter(const CmObject* match, CmObject* element)
{
    Node* node = element != nullptr ? nodeEqualTo(match, nullptr) : nullptr;
    return node != nullptr && linkAfter(node, element);
}

bool CmLinkedList::insertBefore(const CmObject* match, CmObject* element)
{
    Node* before = nullptr;
    Node* node = element != nullptr ? nodeEqualTo(match, &before) : nullptr;
    // node decides, not before, since before is also null when the match is the first node;
    // linkAfter then prepends.
    return node != nullptr && linkAfter(before, element);
}

bool CmLinkedList::insertAfter(const CmIterator& iterator, CmObject* element)
{
    Node* node = element != nullptr ? nodeOf(iterator.current(), nullptr) : nullptr;
    return node != nullptr && linkAfter(node, element);
}

bool CmLinkedList::insertBefore(const CmIterator& iterator, CmObject* element)
{
    Node* before = nullptr;
    Node* node = element != nullptr ? nodeOf(iterator.current(), &before) : nullptr;
    return node != nullptr && linkAfter(before, element);
}

int32_t CmLinkedList::indexOfEqual(const CmObject* element) const
{
    if (element == nullptr)
        return -1;
    return cmNodeIndex(first_, [element](const Node* n) { return n->element->isEqual(element); });
}

int32_t CmLinkedList::indexOfIterator(const CmIterator& iterator) const
{
    const CmObject* element = iterator.current();
    if (element == nullptr)
        return -1;
    return cmNodeIndex(first_, [element](const Node* n) { return n->element == element; });
}

CmObject* CmLinkedList::removeFirst()
{
    return first_ != nullptr ? unlink(nullptr, first_) : nullptr;
}

CmObject* CmLinkedList::removeLast()
{
    if (last_ == nullptr)
        return nullptr;
    Node* before = nullptr;
    // The chain is walked up to its end to find the new last node, unlike removeFirst, which needs
    // no walk.
    cmFirstNode(first_, [this](const Node* n) { return n == last_; }, &before);
    return unlink(before, last_);
}

bool CmLinkedList::remove(CmObject* element)
{
    Node* before = nullptr;
    Node* node = nodeOf(element, &before);
    return removeNode(before, node);
}

CmObject* CmLinkedList::first() const
{
    return first_ != nullptr ? first_->element : nullptr;
}

CmObject* CmLinkedList::last() const
{
    return last_ != nullptr ? last_->element : nullptr;
}

bool CmLinkedList::appendAll(const CmContainer& other)
{
    if (&other == this) {
        // Appending to itself: only the elements held before the first append are walked.
        const Node* node = first_;
        // With A, B the walk adds A, then B, giving A, B, A, B; node then points at the added A,
        // and remaining at 0 stops the loop.
        for (int32_t remaining = size_; remaining > 0 && node != nullptr; --remaining) {
            add(node->element);
            node = node->next;
        }
        return true;
    }
    CmIteratorRef it(other.makeIterator());
    while (it && !it->isDone())
        add(it->next());
    return true;
}

CmLinkedListIterator::CmLinkedListIterator(const CmLinkedList* list)
    : CmListIterator(list, list->first_)
{
    // A change to Node that no longer meets CmChainNodeLayout stops the build here, ahead of
    // walkAsChain.
    static_assert(CmChainNodeLayout<CmLinkedList::Node>);
    walkAsChain();
}

const CmLinkedList::Node* CmLinkedListIterator::node() const
{
    // position_ is untyped, so what is stored in it must be a Node pointer, as the constructor and
    // the moves below do.
    return static_cast<const CmLinkedList::Node*>(position_);
}

const CmLinkedList* CmLinkedListIterator::list() const
{
    return static_cast<const CmLinkedList*>(container_);
}

CmObject* CmLinkedListIterator::advance()
{
    const CmLinkedList::Node* at = node();
    if (at == nullptr)
        return nullptr;
    // Moves on and returns the element it stood on, so with A, B the calls give A, B, then null.
    position_ = at->next;
    return at->element;
}

CmObject* CmLinkedListIterator::previous()
{
    const CmLinkedList::Node* at = node();
    if (at == nullptr)
        return nullptr;
    CmLinkedList::Node* before = nullptr;
    // Each step back searches from first_ again, so a long backward walk is costly. From the first
    // node before stays null, which puts the iterator at its end.
    cmFirstNode(list()->first_, [at](const CmLinkedList::Node* n) { return n == at; }, &before);
    position_ = before;
    return at->element;
}

CmObject* CmLinkedListIterator::current() const
{
    const CmLinkedList::Node* at = node();
    return at != nullptr ? at->element : nullptr;
}

void CmLinkedListIterator::first()
{
    position_ = list()->first_;
}

void CmLinkedListIterator::last()
{
    position_ = list()->last_;
}
