/*
 * Threads one array of nodes into two doubly linked lists, free and sorted, and moves nodes
 * between them under the busy count. A failed enter has already put the count back, so callers
 * just return; after a successful one, each way out must pass through leave, or the queue stays
 * shut.
 */
#include "audio/system/timed_midi_queue.h"

ATimedMidiQueue::ATimedMidiQueue() : storage_(new Node[kNodes]) { chainFree(); }

ATimedMidiQueue::~ATimedMidiQueue() { delete[] storage_; }

void ATimedMidiQueue::chainFree()
{
    // Relinks the nodes by array position, whichever list holds them, so reset need not walk the
    // sorted list.
    for (int32_t i = 0; i < kNodes; ++i) {
        storage_[i].previous = i == 0 ? nullptr : &storage_[i - 1];
        storage_[i].next = i + 1 == kNodes ? nullptr : &storage_[i + 1];
    }
    free_ = storage_;
    sorted_ = nullptr;
    last_ = nullptr;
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
    // After the last node of an equal or earlier time, so equal times keep their push order;
    // found from the latest end, where events mostly arrive in time order.
    Node* at = last_;
    while (at != nullptr && time < at->time) at = at->previous;
    node->previous = at;
    // With no earlier or equal node, at is null and the new one becomes the head. Pushing 15 into
    // 10, 20 stops at 10 and links before 20.
    node->next = at != nullptr ? at->next : sorted_;
    if (node->next != nullptr) node->next->previous = node;
    else last_ = node;
    if (at != nullptr) at->next = node;
    else sorted_ = node;
    leave(true);
}

bool ATimedMidiQueue::popDue(int32_t limit, int32_t* value, int32_t* time, uint8_t key)
{
    if (!enter()) return false;
    // The order by time lets the search end at the first node at or past the limit: with limit
    // 512, time 511 is taken and 512 stays.
    for (Node* at = sorted_; at != nullptr && at->time < limit; at = at->next) {
        if (at->key != key) continue;
        if (at->previous != nullptr) at->previous->next = at->next;
        else sorted_ = at->next;
        if (at->next != nullptr) at->next->previous = at->previous;
        else last_ = at->previous;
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

int32_t ATimedMidiQueue::popAllDue(int32_t limit, int32_t* values, int32_t* times, int32_t max, uint8_t key)
{
    // max is tested before enter, so this early return never leaves the count raised.
    if (max <= 0 || !enter()) return 0;
    int32_t k = 0;
    for (Node* at = sorted_; k < max && at != nullptr && at->time < limit;) {
        // Read before unlinking, because at->next is about to point into the free list.
        Node* next = at->next;
        if (at->key == key) {
            if (at->previous != nullptr) at->previous->next = next;
            else sorted_ = next;
            if (next != nullptr) next->previous = at->previous;
            else last_ = at->previous;
            at->previous = nullptr;
            at->next = free_;
            if (free_ != nullptr) free_->previous = at;
            free_ = at;
            values[k] = at->value;
            times[k] = at->time;
            ++k;
        }
        at = next;
    }
    leave(true);
    return k;
}

void ATimedMidiQueue::reset()
{
    if (!enter()) return;
    chainFree();
    leave(true);
}
