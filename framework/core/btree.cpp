/*
 * Keeps element pointers in sorted order in nodes that each sit in one memory block. An insert
 * descends to a leaf, reserves the nodes it will need and then splits overfull nodes upward; a
 * removal takes a slot out of a leaf, then borrows or merges upward while nodes are short. Parent
 * links carry both repairs and let the iterator walk without a stack. The iterator keeps just a
 * node and a key index, so a change to the tree can shift or free what it stands on.
 */
#include "framework/core/btree.h"

#include <algorithm>
#include <new>
#include "framework/core/class_registry.h"

namespace {

// Nodes up to this many keys are searched from the front; larger ones by halving.
constexpr int32_t kLinearKeys = 8;

// An insert needs at most one new node per level plus a new root. A node other than the
// root has at least two children, so 2^31 elements need fewer than 32 levels.
constexpr int32_t kMaxSpares = 40;

}  // namespace

CM_DEFINE_CLASS(CmBTree, 0);

CmBTree::CmBTree() : CmBTree(kMinimumOrder) {}

// Order 2 would make minKeys() 0 and let a split leave an empty right node, hence the floor of 3.
CmBTree::CmBTree(int32_t order) : order_(std::max(order, kMinimumOrder)), root_(nullptr) {}

CmBTree::CmBTree(const CmBTree& other) : CmContainer(other), order_(other.order_), root_(nullptr)
{
    copyFrom(other);
}

CmBTree::CmBTree(const CmContainer& source)
    : CmContainer(source), order_(kMinimumOrder), root_(nullptr)
{
    copyFrom(source);
}

CmBTree& CmBTree::operator=(const CmBTree& other)
{
    FShared::operator=(other);
    if (this != &other) {
        // Goes before the order changes, because the nodes in place have arrays sized for the old
        // order.
        removeAll();
        order_ = other.order_;
        copyFrom(other);
    }
    return *this;
}

CmBTree::~CmBTree()
{
    removeAll();
}

CmBTree::Node* CmBTree::newNode() const
{
    // order_ key slots plus order_ + 1 child slots: order 3 gives 3 + 4 = 7.
    const std::size_t slots = std::size_t(order_) * 2 + 1;
    void* block = ::operator new(sizeof(Node) + slots * sizeof(void*), std::nothrow);
    if (block == nullptr)
        return nullptr;
    auto* node = new (block) Node{0, nullptr, nullptr, nullptr};
    node->keys = reinterpret_cast<CmObject**>(node + 1);
    node->children = reinterpret_cast<Node**>(node->keys + order_);
    std::fill_n(node->keys, order_, nullptr);
    std::fill_n(node->children, order_ + 1, nullptr);
    return node;
}

void CmBTree::freeNode(Node* node)
{
    // Keys are not released here; callers have moved or released them first.
    node->~Node();
    ::operator delete(node);
}

// An upper bound: for keys 10, 20, 20, 30 the key 20 gives 3, past both equals. add relies on this
// to place a new element after its equals.
int32_t CmBTree::childIndex(const Node* node, const CmObject* key)
{
    if (node->count <= kLinearKeys) {
        int32_t index = 0;
        while (index < node->count && key->compare(node->keys[index]) >= 0)
            ++index;
        return index;
    }
    int32_t lo = 0;
    int32_t hi = node->count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (key->compare(node->keys[mid]) >= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// A lower bound: for keys 10, 20, 20, 30 the key 20 gives 1 with equal set, and 25 gives 3 with
// equal clear. Without equality the index is also the child to descend into.
int32_t CmBTree::lowerIndex(const Node* node, const CmObject* key, bool* equal)
{
    if (node->count <= kLinearKeys) {
        for (int32_t index = 0; index < node->count; ++index) {
            const int32_t order = key->compare(node->keys[index]);
            if (order <= 0) {
                *equal = order == 0;
                return index;
            }
        }
        *equal = false;
        return node->count;
    }
    // Equal keys move hi down, so the search ends on the leftmost one; a last compare then tells
    // equal from greater.
    int32_t lo = 0;
    int32_t hi = node->count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (key->compare(node->keys[mid]) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    *equal = lo < node->count && key->compare(node->keys[lo]) == 0;
    return lo;
}

// The scan has no bound, so node must have a parent that links to it; callers rule out the root
// first.
int32_t CmBTree::placeInParent(const Node* node)
{
    const Node* parent = node->parent;
    int32_t place = 0;
    while (parent->children[place] != node)
        ++place;
    return place;
}

// Puts key at index with rightChild just after it; child 0 stays in place. The count may reach
// order_, which the arrays have room for, and add must then split the node.
void CmBTree::insertSlot(Node* node, int32_t index, CmObject* key, Node* rightChild)
{
    for (int32_t slot = node->count; slot > index; --slot) {
        node->keys[slot] = node->keys[slot - 1];
        node->children[slot + 1] = node->children[slot];
    }
    node->keys[index] = key;
    node->children[index + 1] = rightChild;
    if (rightChild != nullptr)
        rightChild->parent = node;
    ++node->count;
}

// Drops key index together with the child to its right, never the left one. That child must be
// null or already merged away, as nothing here frees it.
void CmBTree::removeSlot(Node* node, int32_t index)
{
    for (int32_t slot = index; slot < node->count - 1; ++slot) {
        node->keys[slot] = node->keys[slot + 1];
        node->children[slot + 1] = node->children[slot + 2];
    }
    --node->count;
    node->keys[node->count] = nullptr;
    node->children[node->count + 1] = nullptr;
}

// Needs a node with exactly order_ keys. Order 3 with keys a, b, c has half = 1: a stays, b moves
// up and c goes right. The right node gets minKeys() keys, here 3 - 1 - 1 = 1.
CmBTree::Node* CmBTree::split(Node* node, Node* const* spares, int32_t& used)
{
    const int32_t half = order_ / 2;
    CmObject* up = node->keys[half];
    Node* right = spares[used++];
    right->count = node->count - half - 1;
    for (int32_t slot = 0; slot < right->count; ++slot) {
        right->keys[slot] = node->keys[half + 1 + slot];
        node->keys[half + 1 + slot] = nullptr;
    }
    for (int32_t slot = 0; slot <= right->count; ++slot) {
        Node* child = node->children[half + 1 + slot];
        right->children[slot] = child;
        node->children[half + 1 + slot] = nullptr;
        if (child != nullptr)
            child->parent = right;
    }
    node->keys[half] = nullptr;
    node->count = half;

    Node* parent = node->parent;
    // A splitting root gets a new root above it. The tree grows at the top, so every leaf sinks by
    // one level and the depths stay equal.
    if (parent == nullptr) {
        parent = spares[used++];
        parent->children[0] = node;
        node->parent = parent;
        root_ = parent;
        insertSlot(parent, 0, up, right);
    } else {
        // The moved-up key goes right after the split node's own place. Its child index by
        // compare would be the same for distinct keys, but with equal keys it can point past
        // other equal separators and put the new node out of order.
        insertSlot(parent, placeInParent(node), up, right);
    }
    return parent;
}

bool CmBTree::add(CmObject* element)
{
    if (element == nullptr)
        return false;
    Node* leaf = root_;
    int32_t index = 0;
    while (leaf != nullptr) {
        index = childIndex(leaf, element);
        if (leaf->children[index] == nullptr)
            break;
        leaf = leaf->children[index];
    }

    // Every node that this insert makes is allocated first, so that a failure leaves the
    // tree as it was: one per full node from the leaf up, and a new root when all are full.
    int32_t needed = 0;
    if (leaf == nullptr) {
        needed = 1;
    } else {
        // With order 3, a full leaf of 2 keys under a parent of 1 key needs one node; a full leaf
        // under a full root needs 2 + 1 = 3.
        for (const Node* node = leaf; node->count == order_ - 1; node = node->parent) {
            ++needed;
            if (node->parent == nullptr) {
                ++needed;
                break;
            }
        }
    }
    Node* spares[kMaxSpares];
    if (needed > kMaxSpares)
        return false;
    for (int32_t made = 0; made < needed; ++made) {
        spares[made] = newNode();
        if (spares[made] == nullptr) {
            while (made > 0)
                freeNode(spares[--made]);
            return false;
        }
    }

    if (leaf == nullptr) {
        root_ = spares[0];
        insertSlot(root_, 0, element, nullptr);
    } else {
        insertSlot(leaf, index, element, nullptr);
        int32_t used = 0;
        // A split hands a key to the parent, which may now hold order_ keys itself; the loop ends
        // at the first node with room. These are the full nodes counted above, so the spares
        // suffice.
        for (Node* node = leaf; node->count == order_;)
            node = split(node, spares, used);
    }
    retainElement(element);
    ++size_;
    return true;
}

// Joins left, the separator and right in that order, so key order is kept. It fits because one
// side is a key short and the other has minKeys(): for order 5 at most 1 + 1 + 2 = 4 keys, a full
// node.
void CmBTree::merge(Node* left, Node* parent, int32_t index, Node* right)
{
    left->keys[left->count] = parent->keys[index];
    for (int32_t slot = 0; slot < right->count; ++slot)
        left->keys[left->count + 1 + slot] = right->keys[slot];
    for (int32_t slot = 0; slot <= right->count; ++slot) {
        Node* child = right->children[slot];
        left->children[left->count + 1 + slot] = child;
        if (child != nullptr)
            child->parent = left;
    }
    left->count += 1 + right->count;
    // parent still points to right here; removeSlot drops that link without following it. The
    // parent loses a key and may become short itself.
    freeNode(right);
    removeSlot(parent, index);
}

void CmBTree::removeKeyAt(Node* node, int32_t index)
{
    CmObject* element = node->keys[index];
    // An inner key is overwritten by its in-order successor, whose leaf slot goes instead.
    if (node->children[0] != nullptr) {
        // The leftmost leaf of the right subtree holds the successor. It suits as separator, since
        // it does not sort below the left side or above the rest of the right side.
        Node* leaf = node->children[index + 1];
        while (leaf->children[0] != nullptr)
            leaf = leaf->children[0];
        node->keys[index] = leaf->keys[0];
        node = leaf;
        index = 0;
    }
    removeSlot(node, index);

    const int32_t least = minKeys();
    // Each pass either borrows and stops, or merges and moves on to the parent, which has just
    // lost a key. The root has no such minimum and is left out.
    while (node != root_ && node->count < least) {
        Node* parent = node->parent;
        const int32_t place = placeInParent(node);
        // The last child has no right sibling and uses the left one, which exists because a parent
        // has at least one key.
        if (place < parent->count) {
            Node* right = parent->children[place + 1];
            if (right->count > least) {
                // Borrow through the parent from the right sibling.
                Node* moved = right->children[0];
                // With order 3, an empty node, separator 20 and right keys 30, 40 become 20,
                // separator 30 and 40. Moving 30 over directly would leave it on the wrong side of
                // 20.
                node->keys[node->count] = parent->keys[place];
                node->children[node->count + 1] = moved;
                if (moved != nullptr)
                    moved->parent = node;
                ++node->count;
                parent->keys[place] = right->keys[0];
                for (int32_t slot = 0; slot < right->count - 1; ++slot)
                    right->keys[slot] = right->keys[slot + 1];
                for (int32_t slot = 0; slot < right->count; ++slot)
                    right->children[slot] = right->children[slot + 1];
                --right->count;
                right->keys[right->count] = nullptr;
                right->children[right->count + 1] = nullptr;
                break;
            }
            merge(node, parent, place, right);
        } else {
            Node* left = parent->children[place - 1];
            if (left->count > least) {
                // Borrow through the parent from the left sibling.
                for (int32_t slot = node->count; slot > 0; --slot)
                    node->keys[slot] = node->keys[slot - 1];
                for (int32_t slot = node->count + 1; slot > 0; --slot)
                    node->children[slot] = node->children[slot - 1];
                Node* moved = left->children[left->count];
                // The mirror case: left keys 10, 20, separator 30 and an empty node become 10,
                // separator 20 and 30.
                node->keys[0] = parent->keys[place - 1];
                node->children[0] = moved;
                if (moved != nullptr)
                    moved->parent = node;
                ++node->count;
                parent->keys[place - 1] = left->keys[left->count - 1];
                left->keys[left->count - 1] = nullptr;
                left->children[left->count] = nullptr;
                --left->count;
                break;
            }
            merge(left, parent, place - 1, node);
        }
        // The merge into the left sibling has freed node, so only the parent is used from here on.
        node = parent;
    }
    // The root runs empty when its last two children merge or the last element goes. Its child 0
    // is then the merged node, or null for a leaf, and the tree loses a level.
    if (root_->count == 0) {
        Node* old = root_;
        root_ = old->children[0];
        if (root_ != nullptr)
            root_->parent = nullptr;
        freeNode(old);
    }
    --size_;
    // Released last, so that a release reaching back into this tree finds it consistent.
    releaseElement(element);
}

bool CmBTree::locate(const Node* node, const CmObject* element, Node** at, int32_t* index) const
{
    if (node == nullptr)
        return false;
    // Equal keys may stand on both sides of an equal separator, so every key and child in
    // the equal range is tried; for distinct keys that is one key and one child.
    bool equal = false;
    // For keys 10, 20, 20, 30 and an element equal to 20, low is 1 and high is 3: keys 1 and 2 are
    // matched by address, then children 1 to 3 are searched.
    const int32_t low = lowerIndex(node, element, &equal);
    const int32_t high = equal ? childIndex(node, element) : low;
    for (int32_t slot = low; slot < high; ++slot) {
        if (node->keys[slot] == element) {
            *at = const_cast<Node*>(node);
            *index = slot;
            return true;
        }
    }
    for (int32_t slot = low; slot <= high; ++slot) {
        if (locate(node->children[slot], element, at, index))
            return true;
    }
    return false;
}

bool CmBTree::remove(CmObject* element)
{
    Node* node = nullptr;
    int32_t index = 0;
    if (element == nullptr || !locate(root_, element, &node, &index))
        return false;
    removeKeyAt(node, index);
    return true;
}

// The iterator only names the element and is not moved on, so place it again before further use. A
// null current makes remove answer false.
bool CmBTree::removeAtIterator(CmIterator& iterator)
{
    return remove(iterator.current());
}

bool CmBTree::removeEqual(const CmObject* element)
{
    if (element == nullptr)
        return false;
    for (Node* node = root_; node != nullptr;) {
        bool equal = false;
        const int32_t index = lowerIndex(node, element, &equal);
        if (equal) {
            removeKeyAt(node, index);
            return true;
        }
        // The child between the last smaller and the first greater key is the one place left for
        // an equal key; below a leaf it is null and ends the search.
        node = node->children[index];
    }
    return false;
}

bool CmBTree::removeAt(int32_t index)
{
    if (index < 0 || index >= size_)
        return false;
    // The range check guarantees that the walk ends on a key. Its time grows with index, not with
    // the depth.
    CmBTreeIterator it(this);
    for (int32_t step = 0; step < index; ++step)
        it.next();
    removeKeyAt(it.node_, it.index_);
    return true;
}

void CmBTree::freeSubtree(Node* node) const
{
    if (node == nullptr)
        return;
    // Child before key gives releases in iteration order, and the node goes last because its
    // arrays are still being read.
    for (int32_t slot = 0; slot < node->count; ++slot) {
        freeSubtree(node->children[slot]);
        releaseElement(node->keys[slot]);
    }
    freeSubtree(node->children[node->count]);
    freeNode(node);
}

void CmBTree::removeAll()
{
    // Emptied before the first release, so that a release reaching back into this tree finds
    // it consistent.
    Node* root = root_;
    root_ = nullptr;
    size_ = 0;
    freeSubtree(root);
}

CmObject* CmBTree::find(const CmObject* element) const
{
    if (element == nullptr)
        return nullptr;
    for (const Node* node = root_; node != nullptr;) {
        bool equal = false;
        const int32_t index = lowerIndex(node, element, &equal);
        if (equal)
            return node->keys[index];
        node = node->children[index];
    }
    return nullptr;
}

CmObject* CmBTree::findFirst(const CmObject* element) const
{
    if (element == nullptr)
        return nullptr;
    // Equal keys can also stand in the subtree left of the first equal key of a node.
    CmObject* first = nullptr;
    for (const Node* node = root_; node != nullptr;) {
        bool equal = false;
        const int32_t index = lowerIndex(node, element, &equal);
        if (equal)
            first = node->keys[index];
        // Goes on after a match: with 20 in the root and 10, 20 in its left leaf, the leaf's 20
        // replaces the root's as the answer.
        node = node->children[index];
    }
    return first;
}

bool CmBTree::contains(const CmObject* element) const
{
    return find(element) != nullptr;
}

int32_t CmBTree::countEqual(const CmObject* element) const
{
    if (element == nullptr)
        return 0;
    int32_t hits = 0;
    for (CmBTreeIterator it(this); !it.isDone();) {
        if (element->compare(it.next()) == 0)
            ++hits;
    }
    return hits;
}

CmIterator* CmBTree::makeIterator() const
{
    return new (std::nothrow) CmBTreeIterator(this);
}

bool CmBTree::checkStructure() const
{
    if (root_ == nullptr)
        return size_ == 0;
    if (root_->parent != nullptr)
        return false;
    // -1 means that no leaf has been met yet; the first one sets the depth the others must match.
    int32_t leafDepth = -1;
    int32_t keys = 0;
    return checkNode(root_, nullptr, nullptr, 0, &leafDepth, &keys) && keys == size_;
}

bool CmBTree::checkNode(const Node* node, const CmObject* low, const CmObject* high,
                        int32_t depth, int32_t* leafDepth, int32_t* keys) const
{
    const int32_t least = node == root_ ? 1 : minKeys();
    if (node->count < least || node->count > order_ - 1)
        return false;
    for (int32_t slot = 0; slot < order_; ++slot) {
        const CmObject* key = node->keys[slot];
        if (slot >= node->count) {
            if (key != nullptr)
                return false;
            continue;
        }
        // Bounds are inclusive because equal keys may stand on both sides of a separator.
        if (key == nullptr || (low != nullptr && key->compare(low) < 0) ||
            (high != nullptr && key->compare(high) > 0) ||
            (slot > 0 && node->keys[slot - 1]->compare(key) > 0))
            return false;
    }
    const bool leaf = node->children[0] == nullptr;
    for (int32_t slot = 0; slot <= order_; ++slot) {
        const Node* child = node->children[slot];
        const bool wanted = !leaf && slot <= node->count;
        if ((child != nullptr) != wanted || (child != nullptr && child->parent != node))
            return false;
    }
    *keys += node->count;
    if (leaf) {
        if (*leafDepth < 0)
            *leafDepth = depth;
        return *leafDepth == depth;
    }
    for (int32_t slot = 0; slot <= node->count; ++slot) {
        // Keys 10, 20 give the children the ranges low to 10, 10 to 20 and 20 to high.
        const CmObject* below = slot > 0 ? node->keys[slot - 1] : low;
        const CmObject* above = slot < node->count ? node->keys[slot] : high;
        if (!checkNode(node->children[slot], below, above, depth + 1, leafDepth, keys))
            return false;
    }
    return true;
}

CmBTreeIterator::CmBTreeIterator(const CmBTree* tree) : CmIterator(tree), node_(nullptr), index_(0)
{
    first();
}

bool CmBTreeIterator::atEnd() const
{
    return node_ == nullptr;
}

CmObject* CmBTreeIterator::current() const
{
    return node_ != nullptr ? node_->keys[index_] : nullptr;
}

// Answers the key it stands on and then moves, so the first call gives the first element. Once
// node_ is null, neither direction gets back into the tree; first or last must be called.
CmObject* CmBTreeIterator::advance()
{
    if (node_ == nullptr)
        return nullptr;
    CmObject* key = node_->keys[index_];
    // The next key is the leftmost in the subtree right of this one.
    if (CmBTree::Node* child = node_->children[index_ + 1]) {
        while (child->children[0] != nullptr)
            child = child->children[0];
        node_ = child;
        index_ = 0;
    } else if (index_ < node_->count - 1) {
        ++index_;
    } else {
        // Climb to the first ancestor that has a key right of the subtree just finished.
        for (CmBTree::Node* node = node_;;) {
            CmBTree::Node* parent = node->parent;
            if (parent == nullptr) {
                node_ = nullptr;
                break;
            }
            const int32_t place = CmBTree::placeInParent(node);
            // Key place of the parent lies just right of child place; a last child has no such key
            // and the climb goes on.
            if (place < parent->count) {
                node_ = parent;
                index_ = place;
                break;
            }
            node = parent;
        }
    }
    return key;
}

// The mirror of advance: it answers the current key, then steps to the one before, which is the
// rightmost key of the left subtree if there is one.
CmObject* CmBTreeIterator::previous()
{
    if (node_ == nullptr)
        return nullptr;
    CmObject* key = node_->keys[index_];
    if (CmBTree::Node* child = node_->children[index_]) {
        while (child->children[child->count] != nullptr)
            child = child->children[child->count];
        node_ = child;
        index_ = child->count - 1;
    } else if (index_ > 0) {
        --index_;
    } else {
        for (CmBTree::Node* node = node_;;) {
            CmBTree::Node* parent = node->parent;
            if (parent == nullptr) {
                node_ = nullptr;
                break;
            }
            const int32_t place = CmBTree::placeInParent(node);
            // Key place - 1 lies just left of child place; child 0 has none.
            if (place > 0) {
                node_ = parent;
                index_ = place - 1;
                break;
            }
            node = parent;
        }
    }
    return key;
}

void CmBTreeIterator::first()
{
    node_ = static_cast<const CmBTree*>(container_)->root_;
    index_ = 0;
    while (node_ != nullptr && node_->children[0] != nullptr)
        node_ = node_->children[0];
}

void CmBTreeIterator::last()
{
    node_ = static_cast<const CmBTree*>(container_)->root_;
    while (node_ != nullptr && node_->children[node_->count] != nullptr)
        node_ = node_->children[node_->count];
    // The descent ends in the rightmost leaf, whose last key is at count - 1.
    index_ = node_ != nullptr ? node_->count - 1 : 0;
}
