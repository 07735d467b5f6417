#pragma once
// Small routines on the classic layer's intrusive lists and arrays. A list is named by the
// address of its head pointer. A singly linked node has its next pointer as the first field
// (`next`); a doubly linked node has `next` first and `prev` second, where the first node's
// `prev` is either null (prepended) or the head's own address (appended to an empty list),
// so `prev` is an untyped pointer. The device registry, the audio pool, the sequencer's
// output queues and the program-name table use them.

#include <cstddef>
#include <cstdint>

// Links the node after the last node (or into the head of an empty list). The node's own
// link is left as it is, so it must be null.
template <typename Node>
void list_append(Node** head, Node* node)
{
    Node** link = head;
    while (*link != nullptr) link = &(*link)->next;
    *link = node;
}

// Links the node's predecessor (or the head) to its successor; a node not in the list
// leaves the list unchanged.
template <typename Node>
void list_remove(Node** head, Node* node)
{
    for (Node** link = head; *link != nullptr; link = &(*link)->next)
        if (*link == node) {
            *link = node->next;
            return;
        }
}

// Links the node after the last node; its previous pointer is that node's address, or the
// head's own address when the list was empty.
template <typename Node>
void dlist_append(Node** head, Node* node)
{
    if (*head == nullptr) {
        *head = node;
        node->prev = static_cast<void*>(head);
        return;
    }
    Node* last = *head;
    while (last->next != nullptr) last = last->next;
    last->next = node;
    node->prev = static_cast<void*>(last);
}

// Makes the node the first: its previous pointer null, the old first node's the node.
template <typename Node>
void dlist_prepend(Node** head, Node* node)
{
    node->next = *head;
    node->prev = nullptr;
    if (*head != nullptr) (*head)->prev = static_cast<void*>(node);
    *head = node;
}

// Unlinks the node (found by walking the next pointers) and gives its successor the node's
// previous pointer; a node not in the list leaves the list unchanged.
template <typename Node>
void dlist_remove(Node** head, Node* node)
{
    for (Node** link = head; *link != nullptr; link = &(*link)->next)
        if (*link == node) {
            *link = node->next;
            if (node->next != nullptr) node->next->prev = node->prev;
            return;
        }
}

// One run of the sort by moving nodes to the end of their list, which never swaps nodes, so
// that a list whose nodes other records point into can be sorted by its owner's own
// unlink-and-append step. key(node, buffer) fills a key buffer; compare(a, b) answers above
// zero when a's key comes after b's; move_to_end(node) is the owner's. Starting at the first
// node without a marker, while p has a successor n:
//   p after n: p moves to the end and p := n;
//   p before n: without a marker n becomes the marker and moves to the end; when n is the
//     marker, p := n and the marker is cleared; otherwise n moves to the end;
//   equal: p := n and the marker is cleared.
// Answers the steps that moved a node or advanced over a moved one. Distinct keys end in
// ascending order; equal neighbours clear the marker, so a list with repeated keys may need
// a further run.
template <typename Node, typename Key, typename KeyOf, typename Compare, typename MoveToEnd>
int16_t list_sort_by_moving(Node* first, KeyOf key, Compare compare, MoveToEnd move_to_end, Key& a, Key& b)
{
    int16_t steps = 0;
    Node* marker = nullptr;
    Node* p = first;
    while (p != nullptr && p->next != nullptr) {
        Node* n = p->next;
        key(p, a);
        key(n, b);
        const int c = compare(a, b);
        if (c > 0) {
            move_to_end(p);
            p = n;
            ++steps;
        } else if (c < 0) {
            if (marker == nullptr) {
                marker = n;
                move_to_end(n);
            } else if (n == marker) {
                p = n;
                marker = nullptr;
            } else {
                move_to_end(n);
            }
            ++steps;
        } else {
            p = n;
            marker = nullptr;
        }
    }
    return steps;
}

// Bubble sort of count elements of size bytes: for n from count down to 2, for i from 0 to
// n - 2, the elements i and i + 1 are swapped when out_of_order(i, i + 1) is not zero.
void array_bubble_sort(void* array, size_t size, int32_t count, int16_t (*out_of_order)(const void* a, const void* b),
                       void (*swap)(void* a, void* b));
