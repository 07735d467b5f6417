#pragma once
// An unbalanced binary search tree of element pointers (CmBinaryTree), ordered by
// element.compare, following the container protocol of framework/core/container.h. Adding
// one element at a time does not balance it; rebalance does, and copying ends with it.
//
// Invariant: every element in a node's left subtree sorts below the node's element
// (compare < 0) and every element in its right subtree does not (compare >= 0), so equal
// elements go to the right of those already held and in-order iteration is ascending. The
// searches by compare and by identity follow that rule down one path.
//
// Finders: find, contains and removeEqual ask argument.compare(element) = 0; countEqual is
// the protocol's walk with argument.isEqual(element).

#include <cstdint>
#include <vector>
#include "framework/core/stack_queue.h"

class CmBinaryTreeNode : public CmObject {
    CM_DECLARE_CLASS(CmBinaryTreeNode, CmObject)
public:
    CmBinaryTreeNode();
    explicit CmBinaryTreeNode(CmObject* element);
    // Copies the three pointers.
    CmBinaryTreeNode(const CmBinaryTreeNode& other);
    ~CmBinaryTreeNode() override;

    CmBinaryTreeNode* left() const { return left_; }
    CmObject* element() const { return element_; }
    CmBinaryTreeNode* right() const { return right_; }

private:
    friend class CmBinaryTree;
    friend class CmBinaryTreeIterator;

    CmBinaryTreeNode* left_;
    CmObject* element_;
    CmBinaryTreeNode* right_;
};

class CmBinaryTree : public CmContainer {
    CM_DECLARE_CLASS(CmBinaryTree, CmContainer)
public:
    CmBinaryTree();
    // A copy of the source (its mode and elements), then balanced.
    CmBinaryTree(const CmBinaryTree& other);
    explicit CmBinaryTree(const CmContainer& source);
    // removeAll, the copy, then balanced.
    CmBinaryTree& operator=(const CmBinaryTree& other);
    ~CmBinaryTree() override;

    // The container's archive form; balanced after a successful read.
    bool read(FArchive& archive) override;

    bool add(CmObject* element) override;
    // Removes the node holding the iterator's current element (identity).
    bool removeAtIterator(CmIterator& iterator) override;
    // Removes the first node on the search path whose element compares equal.
    bool removeEqual(const CmObject* element) override;
    bool removeAt(int32_t index) override;
    void removeAll() override;
    // The element e with argument.compare(e) = 0 met first from the root, or null.
    CmObject* find(const CmObject* element) const override;
    bool contains(const CmObject* element) const override;
    CmIterator* makeIterator() const override;

    // Rebuilds the tree balanced: the middle element of the ascending sequence at the root,
    // then the upper half and the lower half the same way, each inserted by compare. No
    // element is retained or released. The order of equal elements is not kept. When the
    // working memory cannot be had the tree stays as it is.
    void rebalance();
    // Removes this very element (identity); false when the tree does not hold it.
    bool remove(CmObject* element);

    CmBinaryTreeNode* root() const { return root_; }

private:
    using Node = CmBinaryTreeNode;

    // Hangs node (with no children) into the tree by compare; equal elements go right.
    void insertNode(Node* node);
    // The first node from the root whose element compares equal to key (or, with
    // identity, is key itself); parent receives its parent (null for the root).
    Node* search(const CmObject* key, bool identity, Node** parent) const;
    // Unlinks node (whose parent is given), releases its element per mode and frees it.
    void removeNode(Node* node, Node* parent);
    // Inserts nodes[lo..hi] middle first, then the upper half, then the lower half.
    void insertBalanced(const std::vector<Node*>& nodes, int32_t lo, int32_t hi);
    // Takes the source's mode and elements (clones in mode 1) into this empty tree,
    // balanced: what copyFrom followed by rebalance gives, without the unbalanced steps.
    void copyBalanced(const CmContainer& source);

    Node* root_;
};

// In-order walk with the current node and a stack of its ancestors.
class CmBinaryTreeIterator : public CmIterator {
public:
    explicit CmBinaryTreeIterator(const CmBinaryTree* tree);

    bool atEnd() const override;
    CmObject* advance() override;
    CmObject* previous() override;
    CmObject* current() const override;
    void first() override;
    void last() override;

private:
    // Steps once towards the right (forward) or the left, or back up to the ancestor the
    // walk continues with.
    void step(bool forward);
    // Goes down from node as far as possible on one side, pushing each node left behind.
    void descend(CmBinaryTreeNode* node, bool leftward);
    // Pushes node; a push that cannot be allocated ends the walk.
    bool push(CmBinaryTreeNode* node);

    CmBinaryTreeNode* node_;  // null when done
    CmStack ancestors_;       // mode 0: the nodes above node_, nearest on top
};
