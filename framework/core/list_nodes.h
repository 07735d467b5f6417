#pragma once
// Walks over chains of list nodes, shared by the singly and the doubly linked list. A node
// type has a `next` pointer (null after the last node) and an `element`.

#include <cstdint>
#include "framework/core/container.h"

// The first node from node on for which test(node) is true, or null. When before is given it
// receives the node in front of the hit (null when the hit is the first node walked).
template <class Node, class Test>
Node* cmFirstNode(Node* node, Test test, Node** before = nullptr)
{
    Node* previous = nullptr;
    for (; node != nullptr; previous = node, node = node->next) {
        if (test(node)) {
            if (before != nullptr)
                *before = previous;
            return node;
        }
    }
    return nullptr;
}

// The node index steps after node, or null when the chain is shorter or index is negative.
template <class Node>
Node* cmNodeAt(Node* node, int32_t index)
{
    if (index < 0)
        return nullptr;
    for (; node != nullptr && index > 0; --index)
        node = node->next;
    return node;
}

// Position (0-based) of the first node for which test(node) is true, or -1.
template <class Node, class Test>
int32_t cmNodeIndex(const Node* node, Test test)
{
    for (int32_t index = 0; node != nullptr; node = node->next, ++index) {
        if (test(node))
            return index;
    }
    return -1;
}

// Number of nodes for which test(node) is true.
template <class Node, class Test>
int32_t cmCountNodes(const Node* node, Test test)
{
    int32_t hits = 0;
    for (; node != nullptr; node = node->next) {
        if (test(node))
            ++hits;
    }
    return hits;
}

// Puts element in node's place: retained, and the old element released, per the list's mode.
// Putting back the element that stands there changes nothing; releasing it first could
// delete the object being stored.
template <class Node>
void cmReplaceElement(const CmContainer& list, Node* node, CmObject* element)
{
    if (node->element == element)
        return;
    CmObject* old = node->element;
    list.retainElement(element);
    node->element = element;
    list.releaseElement(old);
}

// Frees a chain that the list has already let go of, releasing each element per its mode.
template <class Node>
void cmFreeChain(const CmContainer& list, Node* node)
{
    while (node != nullptr) {
        Node* next = node->next;
        CmObject* element = node->element;
        delete node;
        list.releaseElement(element);
        node = next;
    }
}
