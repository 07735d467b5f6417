/*
 * Edits the doubly linked event lists and moves their nodes to and from the shared node pool. An
 * event is one node or a run of nodes joined by the continue flag, so the whole-event calls first
 * find the last node of the run and then cut or link the range at its two ends. Freed nodes go
 * onto the free list of the pool that new nodes come from, and init_node_pool has to run before a
 * node is taken.
 */
#include "song/model/event_list.h"

#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"
#include "song/model/sequencer_link.h"

namespace {

// Puts the chain first..last onto the node free list in one step.
void push_node_range(EventNode* first, EventNode* last)
{
    last->next = reinterpret_cast<EventNode*>(node_pool.free_head);
    node_pool.free_head = reinterpret_cast<uint8_t*>(first);
}

void link_range_before(EventNode* before, EventNode* first, EventNode* last)
{
    first->prev = before->prev;
    if (before->prev != nullptr) before->prev->next = first;
    last->next = before;
    before->prev = last;
}

void unlink_range(EventNode* first, EventNode* last)
{
    if (first->prev != nullptr) first->prev->next = last->next;
    if (last->next != nullptr) last->next->prev = first->prev;
}

bool range_holds(EventNode* first, EventNode* last, const EventNode* node)
{
    for (EventNode* n = first;; n = n->next) {
        if (n == node) return true;
        if (n == last || n == nullptr) return false;
    }
}

} // namespace

EventNode* last_node_of_event(EventNode* node)
{
    EventNode* last = node;
    while ((last->flags & kNodeContinues) != 0 && last->next != nullptr) last = last->next;
    return last;
}

EventNode* take_event_node()
{
    // Without a pool the dummy node comes back, so callers must compare with it before they link
    // the node.
    if (node_pool.first == nullptr) {
        out_of_memory |= 1;
        return dummy_node();
    }
    return static_cast<EventNode*>(pool_alloc(node_pool));
}

EventNode* new_event_node()
{
    if (!song_link.is_recording()) return take_event_node();
    const int16_t lock = enter_rt_lock();
    EventNode* node = take_event_node();
    leave_rt_lock(lock);
    return node;
}

void unlink_node(EventNode* node)
{
    if (node->prev != nullptr) node->prev->next = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
}

void free_event_node(EventNode* node)
{
    if (node == dummy_node()) return;
    unlink_node(node);
    // While recording the timer thread takes nodes from the same free list.
    const int16_t lock = song_link.is_recording() ? enter_rt_lock() : 0;
    push_node_range(node, node);
    leave_rt_lock(lock);
}

// Unlike free_event_node this does not unlink: the node must already be out of its list, or its
// old neighbours would point into the free list.
void release_event_node(EventNode* node)
{
    if (node == dummy_node()) return;
    const int16_t lock = enter_rt_lock();
    push_node_range(node, node);
    leave_rt_lock(lock);
}

int16_t delete_event_node(EventNode* node)
{
    EventNode* last = node;
    if (is_continuation_node(node)) {
        // Removing the last continuation must end the event at the node before it, or that node's
        // flag would join the following event to this one. In a run A, B, C, deleting C clears B's
        // flag; deleting B leaves A's flag set, which then leads to C.
        if ((node->flags & kNodeContinues) == 0) node->prev->flags &= static_cast<uint16_t>(~kNodeContinues);
    } else {
        last = last_node_of_event(node);
    }
    const bool lock = song_link.is_running();
    const int16_t entered = lock ? enter_rt_lock() : 0;
    unlink_range(node, last);
    push_node_range(node, last);
    leave_rt_lock(entered);
    return 1;
}

void insert_node_before(EventNode* before, EventNode* node) { link_range_before(before, node, node); }

void insert_event_before(EventNode* before, EventNode* node)
{
    link_range_before(before, node, last_node_of_event(node));
}

int16_t move_event_before(EventNode* node, EventNode* before)
{
    EventNode* last = last_node_of_event(node);
    // Continuations take over the first node's position and part even when the event stays where
    // it is, so a caller can change the first node and then call this.
    for (EventNode* n = node->next; n != nullptr && n != last->next; n = n->next) {
        n->position = node->position;
        n->part = node->part;
    }
    // An event cannot move in front of itself or of its own continuations.
    if (range_holds(node, last, before) || last->next == before) return 1;
    const bool lock = song_link.is_running();
    const int16_t entered = lock ? enter_rt_lock() : 0;
    unlink_range(node, last);
    link_range_before(before, node, last);
    leave_rt_lock(entered);
    return 1;
}

int16_t move_node_before(EventNode* node, EventNode* before)
{
    if (node == before || node->next == before) return 1;
    unlink_node(node);
    link_range_before(before, node, node);
    return 1;
}

int16_t free_nodes_between(EventNode* first, EventNode* last)
{
    // With nothing between the two, the cut would run from last to first and push both ends onto
    // the free list.
    if (first->next == last) return 1;
    const int16_t lock = enter_rt_lock();
    EventNode* cut_first = first->next;
    EventNode* cut_last = last->prev;
    first->next = last;
    last->prev = first;
    push_node_range(cut_first, cut_last);
    leave_rt_lock(lock);
    return 1;
}

// Gives the first node at the position, or else the first event after it; beyond all events that
// is the tail. In a list at 10, 10, 20, asking for 10 from a hint at 20 steps back to the second
// 10, and the last loop goes on to the first. Asking for 15 steps back to 10 and forward again to
// 20.
EventNode* find_event_at(EventNode* hint, int32_t position)
{
    EventNode* node = hint;
    while (node->prev != nullptr && node->position > position) node = node->prev;
    while (node->next != nullptr && (is_continuation_node(node) || position > node->position)) node = node->next;
    while (node->prev != nullptr && node->prev->position == position) node = node->prev;
    return node;
}

int16_t init_node_pool()
{
    release_node_pool();
    if (!pool_new_block(node_pool)) return 0;
    dummy_node()->next = dummy_node()->prev = dummy_node();
    return 1;
}

void release_node_pool()
{
    if (node_pool.first != nullptr) release_block_range(node_pool.first, node_pool.current);
    node_pool.first = node_pool.current = nullptr;
    node_pool.free_head = node_pool.bump = nullptr;
}
