/*
 * Keeps elements in a binary search tree whose shape comes from insertNode alone, which hangs a
 * node in as a leaf by compare. Single adds use it directly; copying, reading and rebalance end in
 * insertBalanced, which feeds it an ordered list middle first to get a shallow tree. Removals find
 * the node and its parent with search and hand both to removeNode. insertNode never touches the
 * count, so each caller adjusts size_ where elements really arrive. The iterator walks the nodes
 * without parent links, keeping the ancestors on its own stack.
 */
#include "framework/core/binary_tree.h"

#include <algorithm>
#include <new>
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(CmBinaryTreeNode, 0);

CmBinaryTreeNode::CmBinaryTreeNode() : CmBinaryTreeNode(nullptr) {}

CmBinaryTreeNode::CmBinaryTreeNode(CmObject* element)
    : left_(nullptr), element_(element), right_(nullptr)
{
}

CmBinaryTreeNode::CmBinaryTreeNode(const CmBinaryTreeNode& other)
    : CmObject(other), left_(other.left_), element_(other.element_), right_(other.right_)
{
}

CmBinaryTreeNode::~CmBinaryTreeNode() = default;

CM_DEFINE_CLASS(CmBinaryTree, 0);

CmBinaryTree::CmBinaryTree() : root_(nullptr) {}

CmBinaryTree::CmBinaryTree(const CmBinaryTree& other) : CmContainer(other), root_(nullptr)
{
    copyBalanced(other);
}

CmBinaryTree::CmBinaryTree(const CmContainer& source) : CmContainer(source), root_(nullptr)
{
    copyBalanced(source);
}

CmBinaryTree& CmBinaryTree::operator=(const CmBinaryTree& other)
{
    FShared::operator=(other);
    if (this != &other) {
        // The old elements must go before copyBalanced runs, since it expects an empty tree and
        // switches the ownership mode, which decides how elements are released.
        removeAll();
        copyBalanced(other);
    }
    return *this;
}

CmBinaryTree::~CmBinaryTree()
{
    removeAll();
}

bool CmBinaryTree::read(FArchive& archive)
{
    const bool ok = CmContainer::read(archive);
    // Elements that arrive one by one in ascending order would each go to the right of the last
    // and form a single chain, so the shape is repaired once at the end.
    if (ok)
        rebalance();
    return ok;
}

void CmBinaryTree::insertNode(Node* node)
{
    node->left_ = nullptr;
    node->right_ = nullptr;
    // Following the address of the link rather than the node lets the empty tree and both sides
    // share one assignment at the end. An element equal to one on the path goes right, so a second
    // 5 under a root of 5 lands in the root's right subtree.
    Node** link = &root_;
    while (*link != nullptr)
        link = node->element_->compare((*link)->element_) < 0 ? &(*link)->left_ : &(*link)->right_;
    *link = node;
}

CmBinaryTree::Node* CmBinaryTree::search(const CmObject* key, bool identity, Node** parent) const
{
    if (key == nullptr)
        return nullptr;
    Node* above = nullptr;
    for (Node* node = root_; node != nullptr;) {
        const int32_t order = key->compare(node->element_);
        // An identity search steps past elements that are equal but not the same object. Their
        // order is 0, so it goes right, just as insertNode did with equal elements. parent is
        // written only when a node is found.
        if (identity ? node->element_ == key : order == 0) {
            if (parent != nullptr)
                *parent = above;
            return node;
        }
        above = node;
        node = order < 0 ? node->left_ : node->right_;
    }
    return nullptr;
}

void CmBinaryTree::removeNode(Node* node, Node* parent)
{
    Node* replacement;
    if (node->right_ == nullptr) {
        replacement = node->left_;
    } else if (node->right_->left_ == nullptr) {
        replacement = node->right_;
        replacement->left_ = node->left_;
    } else {
        // The next element in order takes the place of the removed one. With 5 removed, its right
        // child 8, 8's left child 6 and 6's right child 7, the loop ends with 6 as replacement and
        // 8 as above; 7 becomes 8's left child, and 6 takes over 5's left subtree and 8. The link
        // to 7 must be moved before the replacement's right link is overwritten.
        Node* above = node->right_;
        replacement = above->left_;
        while (replacement->left_ != nullptr) {
            above = replacement;
            replacement = replacement->left_;
        }
        above->left_ = replacement->right_;
        replacement->left_ = node->left_;
        replacement->right_ = node->right_;
    }
    // The side is taken from the parent's own pointer: the same side that comparing the
    // elements gives, without trusting compare to be consistent.
    if (parent == nullptr)
        root_ = replacement;
    else if (parent->left_ == node)
        parent->left_ = replacement;
    else
        parent->right_ = replacement;
    // The element is released last, when the tree is linked up again and the count is right, so a
    // release that calls back into the tree meets a consistent state.
    --size_;
    CmObject* element = node->element_;
    delete node;
    releaseElement(element);
}

void CmBinaryTree::insertBalanced(const std::vector<Node*>& nodes, int32_t lo, int32_t hi)
{
    if (lo > hi)
        return;
    // For indexes 0 to 6 the order is 3, 5, 6, 4, 1, 2, 0, which gives three full levels when all
    // elements differ. Equal elements can change places: a, b, c that compare equal go in as b, c,
    // a and, each going right, are iterated in that order.
    const int32_t mid = lo + (hi - lo) / 2;
    insertNode(nodes[std::size_t(mid)]);
    insertBalanced(nodes, mid + 1, hi);
    insertBalanced(nodes, lo, mid - 1);
}

void CmBinaryTree::copyBalanced(const CmContainer& source)
{
    std::vector<Node*> nodes;
    try {
        nodes.reserve(std::size_t(std::max(source.count(), 0)));
    } catch (const std::bad_alloc&) {
        copyFrom(source);
        rebalance();
        return;
    }
    // The mode is set before the walk because ownsObjects below decides between cloning and
    // sharing, and retainElement depends on it too.
    if (source.ownsObjects())
        setOwnsObjects(true);
    else
        setOwnership(source.sharesObjects());
    CmIteratorRef it(source.makeIterator());
    // Staying within the reserved capacity keeps push_back from allocating, so nothing can throw
    // while the nodes are held only by the list.
    while (it && !it->isDone() && nodes.size() < nodes.capacity()) {
        CmObject* element = it->next();
        CmObject* stored = ownsObjects() ? element->clone() : element;
        Node* node = stored != nullptr ? new (std::nothrow) Node(stored) : nullptr;
        // An element without a clone or a node is left out and the copy goes on. A clone made for
        // it is released here, since no node will hold it.
        if (node == nullptr) {
            if (stored != nullptr && stored != element)
                stored->release();
            continue;
        }
        retainElement(stored);
        nodes.push_back(node);
    }
    // One insert after another puts equal elements after those held, so the in-order
    // sequence a copy would build is the stable sort of the source's order.
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) {
        return a->element_->compare(b->element_) < 0;
    });
    insertBalanced(nodes, 0, int32_t(nodes.size()) - 1);
    size_ += int32_t(nodes.size());
}

bool CmBinaryTree::add(CmObject* element)
{
    if (element == nullptr)
        return false;
    // The node is allocated first, so a failure returns before the element is retained or the tree
    // changed.
    Node* node = new (std::nothrow) Node(element);
    if (node == nullptr)
        return false;
    insertNode(node);
    retainElement(element);
    ++size_;
    return true;
}

bool CmBinaryTree::remove(CmObject* element)
{
    Node* parent = nullptr;
    // If the same pointer was added twice, the node nearer the root is the one removed.
    Node* node = search(element, true, &parent);
    if (node == nullptr)
        return false;
    removeNode(node, parent);
    return true;
}

bool CmBinaryTree::removeAtIterator(CmIterator& iterator)
{
    return remove(iterator.current());
}

bool CmBinaryTree::removeEqual(const CmObject* element)
{
    Node* parent = nullptr;
    Node* node = search(element, false, &parent);
    if (node == nullptr)
        return false;
    removeNode(node, parent);
    return true;
}

bool CmBinaryTree::removeAt(int32_t index)
{
    return remove(at(index));
}

void CmBinaryTree::removeAll()
{
    // Frees the nodes in order without a stack: a node with a left child is rotated right
    // until it has none, then it goes and its right subtree follows. Emptied first, so that
    // a release reaching back into this tree finds it consistent.
    Node* node = root_;
    root_ = nullptr;
    size_ = 0;
    while (node != nullptr) {
        if (node->left_ != nullptr) {
            Node* left = node->left_;
            node->left_ = left->right_;
            left->right_ = node;
            node = left;
            continue;
        }
        Node* next = node->right_;
        CmObject* element = node->element_;
        delete node;
        releaseElement(element);
        node = next;
    }
}

CmObject* CmBinaryTree::find(const CmObject* element) const
{
    const Node* node = search(element, false, nullptr);
    return node != nullptr ? node->element_ : nullptr;
}

bool CmBinaryTree::contains(const CmObject* element) const
{
    return find(element) != nullptr;
}

CmIterator* CmBinaryTree::makeIterator() const
{
    return new (std::nothrow) CmBinaryTreeIterator(this);
}

void CmBinaryTree::rebalance()
{
    // The list is reserved before any link is touched, so running out of memory can still leave
    // the tree as it was.
    std::vector<Node*> nodes;
    try {
        nodes.reserve(std::size_t(size_));
    } catch (const std::bad_alloc&) {
        return;
    }
    // Right rotations turn the tree into a chain of right children in order, which is then
    // taken apart into the list.
    Node** link = &root_;
    // Each rotation lifts a left child above its parent, and link moves on only when no left child
    // remains. A root 2 with children 1 and 3 becomes the chain 1, 2, 3.
    while (Node* rest = *link) {
        if (rest->left_ != nullptr) {
            Node* left = rest->left_;
            rest->left_ = left->right_;
            left->right_ = rest;
            *link = left;
        } else {
            link = &rest->right_;
        }
    }
    for (Node* node = root_; node != nullptr && nodes.size() < nodes.capacity();) {
        Node* next = node->right_;
        nodes.push_back(node);
        node = next;
    }
    // The old child links need no clearing, because insertNode resets them as each node goes back
    // in. size_ stays the same, as the same nodes return.
    root_ = nullptr;
    insertBalanced(nodes, 0, int32_t(nodes.size()) - 1);
}

CmBinaryTreeIterator::CmBinaryTreeIterator(const CmBinaryTree* tree)
    : CmIterator(tree), node_(nullptr)
{
    first();
}

bool CmBinaryTreeIterator::atEnd() const
{
    return node_ == nullptr;
}

CmObject* CmBinaryTreeIterator::current() const
{
    return node_ != nullptr ? node_->element_ : nullptr;
}

CmObject* CmBinaryTreeIterator::advance()
{
    // The element is taken before the step, so the caller gets the one the walk stood on. At the
    // end current gives null and step, which needs a node, is not called.
    CmObject* element = current();
    if (element != nullptr)
        step(true);
    return element;
}

CmObject* CmBinaryTreeIterator::previous()
{
    CmObject* element = current();
    if (element != nullptr)
        step(false);
    return element;
}

void CmBinaryTreeIterator::first()
{
    // Ancestors left from the earlier position would otherwise lead step back to the wrong nodes.
    ancestors_.removeAll();
    descend(static_cast<const CmBinaryTree*>(container_)->root(), true);
}

void CmBinaryTreeIterator::last()
{
    ancestors_.removeAll();
    descend(static_cast<const CmBinaryTree*>(container_)->root(), false);
}

bool CmBinaryTreeIterator::push(CmBinaryTreeNode* node)
{
    if (ancestors_.push(node))
        return true;
    node_ = nullptr;
    ancestors_.removeAll();
    return false;
}

void CmBinaryTreeIterator::descend(CmBinaryTreeNode* node, bool leftward)
{
    node_ = node;
    while (node_ != nullptr) {
        CmBinaryTreeNode* child = leftward ? node_->left_ : node_->right_;
        // The last node on the side becomes current and is not pushed, so the stack holds only
        // nodes above it. When a push fails, node_ is already null and the walk is over.
        if (child == nullptr || !push(node_))
            return;
        node_ = child;
    }
}

void CmBinaryTreeIterator::step(bool forward)
{
    // Going forward, the next element is the leftmost one of the right subtree; going back, the
    // rightmost one of the left subtree.
    CmBinaryTreeNode* side = forward ? node_->right_ : node_->left_;
    if (side != nullptr) {
        if (push(node_))
            descend(side, forward);
        return;
    }
    // Back up to the nearest ancestor entered from the other side.
    const CmBinaryTreeNode* child = node_;
    for (;;) {
        auto* parent = static_cast<CmBinaryTreeNode*>(ancestors_.pop());
        // Take a root 4 with left child 2, whose right child is 3. Forward from 3, the pop of 2 is
        // passed over because 3 is not its left child, and then 4 is taken because 2 is. An empty
        // stack gives null, which ends the walk.
        if (parent == nullptr || (forward ? parent->left_ : parent->right_) == child) {
            node_ = parent;
            return;
        }
        child = parent;
    }
}
