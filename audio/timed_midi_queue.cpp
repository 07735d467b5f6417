/*
 * Keeps events sorted by time in a fixed array of nodes, so nothing is allocated after
 * construction. Nodes hang in one of two doubly linked lists, free_ or sorted_; push moves one
 * across and popDue moves it back. push, popDue and reset first need enter() to succeed and then
 * pair it with leave(); when it refuses, they return without touching the lists.
 */
#include "audio/timed_midi_queue.h"

ATimedMidiQueue::ATimedMidiQueue() : storage_(new Node[kNodes]) { chainFree(); }

ATimedMidiQueue::~ATimedMidiQueue() { delete[] storage_; }

// Takes no guard itself: reset calls it with the guard held, and the constructor before the queue
// can be shared.
void ATimedMidiQueue::chainFree()
{
    for (int32_t i = 0; i < kNodes; ++i) {
        storage_[i].previous = i == 0 ? nullptr : &storage_[i - 1];
        storage_[i].next = i + 1 == kNodes ? nullptr : &storage_[i + 1];
    }
    free_ = storage_;
    sorted_ = nullptr;
}

void ATimedMidiQueue::push(int32_t value, int32_t time, uint8_t key)
{
    if (!enter()) return;
    Node* node = free_;
    if (node == nullptr) {
        leave(false);
        return;
    }
    free_ = node->next;
    if (free_ != nullptr) free_->previous = nullptr;
    node->value = value;
    node->time = time;
    node->key = key;
    if (sorted_ == nullptr) {
        node->next = node->previous = nullptr;
        sorted_ = node;
        leave(true);
        return;
    }
    // Past every node of an equal or earlier time, so equal times keep their push order.
    Node* at = sorted_;
    while (at->next != nullptr && time >= at->time) at = at->next;
    // The walk ended at the first later node or at the tail, and this test tells which. With 100
    // and 200 queued, another 100 stops at 200 and goes before it.
    if (time < at->time) {
        node->previous = at->previous;
        node->next = at;
        if (at->previous != nullptr) at->previous->next = node;
        else sorted_ = node;
        at->previous = node;
    } else {
        node->previous = at;
        node->next = nullptr;
        at->next = node;
    }
    leave(true);
}

bool ATimedMidiQueue::popDue(int32_t limit, int32_t* value, int32_t* time, uint8_t key)
{
    if (!enter()) return false;
    for (Node* at = sorted_; at != nullptr && at->time < limit; at = at->next) {
        if (at->key != key) continue;
        if (at->previous != nullptr) at->previous->next = at->next;
        else sorted_ = at->next;
        if (at->next != nullptr) at->next->previous = at->previous;
        // The freed node keeps its value and time, and the held guard stops a push from reusing it
        // before they are copied out.
        at->previous = nullptr;
        at->next = free_;
        if (free_ != nullptr) free_->previous = at;
        free_ = at;
        *value = at->value;
        *time = at->time;
        return leave(true);
    }
    return leave(false);
}

void ATimedMidiQueue::reset()
{
    if (!enter()) return;
    chainFree();
    leave(true);
}
