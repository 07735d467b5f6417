#pragma once
// A B-tree of element pointers (CmBTree) ordered by element.compare, with an order of at
// least 3, following the container protocol of framework/core/container.h. The class
// registry keeps the class records in one (order 3, mode 0), the messenger its receivers,
// the sequencer its events.
//
// Invariants (checkStructure tests them all): a node other than the root holds between
// minKeys() and order - 1 keys, the root at least one; keys within a node ascend; every key
// in children[i] sorts between keys[i - 1] and keys[i] (equal allowed on both sides); an
// inner node with k keys has k + 1 children whose parent is that node; all leaves are at
// the same depth. Look-ups, inserts and removals follow one root-to-leaf path and then fix
// it up locally by splits, borrows and merges; elements move only by shifting within a node.
//
// Equal elements: an insert goes after the equal elements already held, and no later split,
// borrow or merge reorders elements, so in-order iteration gives equal elements in the order
// they were added. find answers the equal element met first on the search path; findFirst
// the one that comes first in iteration order.

#include <cstdint>
#include "framework/core/container.h"

class CmBTree : public CmContainer {
    CM_DECLARE_CLASS(CmBTree, CmContainer)
public:
    // One block holds the node and both arrays. Only keys below count and children up to
    // count are meaningful; the other slots are null.
    struct Node {
        int32_t count;       // keys held
        Node* parent;        // null for the root
        CmObject** keys;     // order slots: one more than a node holds at rest
        Node** children;     // order + 1 slots; all null in a leaf
    };

    static constexpr int32_t kMinimumOrder = 3;

    // An empty tree of order 3.
    CmBTree();
    // An empty tree of the given order; orders below 3 are taken as 3.
    explicit CmBTree(int32_t order);
    // The source's order, mode and elements.
    CmBTree(const CmBTree& other);
    // Order 3, then the source's mode and elements.
    explicit CmBTree(const CmContainer& source);
    // Takes the source's order, then its mode and elements.
    CmBTree& operator=(const CmBTree& other);
    ~CmBTree() override;

    // Answers false for null or when a node cannot be allocated; the tree is then unchanged.
    bool add(CmObject* element) override;
    // Removes the key slot holding the iterator's current element (identity).
    bool removeAtIterator(CmIterator& iterator) override;
    // Removes the first key on the search path that compares equal.
    bool removeEqual(const CmObject* element) override;
    // Removes the element at that position of the iteration.
    bool removeAt(int32_t index) override;
    void removeAll() override;
    // The key k with argument.compare(k) = 0 met first from the root, or null.
    CmObject* find(const CmObject* element) const override;
    bool contains(const CmObject* element) const override;
    // A walk counting the keys k with argument.compare(k) = 0.
    int32_t countEqual(const CmObject* element) const override;
    CmIterator* makeIterator() const override;

    // The key equal to element that comes first in iteration order, or null.
    CmObject* findFirst(const CmObject* element) const;
    // Removes this very element (identity) and releases it per mode; false when the tree
    // does not hold it.
    bool remove(CmObject* element);

    int32_t order() const { return order_; }
    // The fewest keys a node other than the root holds: order / 2 rounded up, minus 1.
    int32_t minKeys() const { return (order_ + 1) / 2 - 1; }
    const Node* root() const { return root_; }
    // True when every invariant above holds and the size matches the keys held.
    bool checkStructure() const;

private:
    friend class CmBTreeIterator;

    Node* newNode() const;
    static void freeNode(Node* node);
    // The child index of key in node: after every key that key does not sort below.
    static int32_t childIndex(const Node* node, const CmObject* key);
    // The first index whose key key does not sort above; equal tells whether it is equal.
    static int32_t lowerIndex(const Node* node, const CmObject* key, bool* equal);
    static int32_t placeInParent(const Node* node);
    static void insertSlot(Node* node, int32_t index, CmObject* key, Node* rightChild);
    static void removeSlot(Node* node, int32_t index);
    // The node and index of this very element; false when not held.
    bool locate(const Node* node, const CmObject* element, Node** at, int32_t* index) const;
    // Splits an overflowing node, taking the new right node (and a new root when the root
    // splits) from the spares; answers the parent, which may overflow in turn.
    Node* split(Node* node, Node* const* spares, int32_t& used);
    // Removes the key slot, fixes the tree up, then releases the element per mode.
    void removeKeyAt(Node* node, int32_t index);
    // Appends the separator keys[index] of parent and all of right to left; frees right.
    static void merge(Node* left, Node* parent, int32_t index, Node* right);
    // Frees the nodes of a subtree that is no longer linked, releasing its keys per mode.
    void freeSubtree(Node* node) const;
    // Checks the subtree; keys must lie within the bounds (null: open); counts the keys and
    // the depth of its leaves.
    bool checkNode(const Node* node, const CmObject* low, const CmObject* high, int32_t depth,
                   int32_t* leafDepth, int32_t* keys) const;

    int32_t order_;  // at least 3
    Node* root_;     // null when empty
};

// In-order walk by node and key index.
class CmBTreeIterator : public CmIterator {
public:
    explicit CmBTreeIterator(const CmBTree* tree);

    bool atEnd() const override;
    CmObject* advance() override;
    CmObject* previous() override;
    CmObject* current() const override;
    void first() override;
    void last() override;

private:
    friend class CmBTree;

    CmBTree::Node* node_;  // null when done
    int32_t index_;        // key index within node_
};
