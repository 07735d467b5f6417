#pragma once
// Editor event lists: doubly linked EventNode lists between a head sentinel (position
// 0x80000001) and a tail sentinel (0x7FFFFFFF), sorted by position, ties in insertion
// order. Nodes come from the node pool; a whole range goes back to the free list by
// relinking its two ends.
//
// Locking: release_event_node and free_nodes_between always take the real-time lock,
// new_event_node and the free-list push of free_event_node while recording runs (the timer
// thread then takes nodes from the same pool), delete_event_node and move_event_before while the
// clock runs. The plain linking calls take none: use them on lists that do not play, or
// while holding the lock.

#include <cstdint>
#include "song/model/records.h"

EventNode* take_event_node();
EventNode* new_event_node();
void free_event_node(EventNode* node);
void release_event_node(EventNode* node);
int16_t delete_event_node(EventNode* node);
void insert_node_before(EventNode* before, EventNode* node);
void insert_event_before(EventNode* before, EventNode* node);
int16_t move_event_before(EventNode* node, EventNode* before);
int16_t move_node_before(EventNode* node, EventNode* before);
int16_t free_nodes_between(EventNode* first, EventNode* last);
void unlink_node(EventNode* node);
EventNode* find_event_at(EventNode* hint, int32_t position);

// A node whose previous node has kNodeContinues.
inline bool is_continuation_node(const EventNode* node)
{
    return node->prev != nullptr && (node->prev->flags & kNodeContinues) != 0;
}
// The last node of the event that starts at node (the node itself for a one-node event).
EventNode* last_node_of_event(EventNode* node);
// A score attribute record: an event of kind 14 with kNodeScoreAttribute, kept right after
// the event it belongs to (a note-on). Whatever moves that event moves its records with it.
constexpr uint8_t kScoreAttributeKind = 14;
constexpr uint8_t kScoreNoteAttributeData1 = 3;   // a note attribute event, unpacked with the flag
inline bool is_score_attribute_record(const EventNode* node)
{
    return node->status == kScoreAttributeKind && (node->flags & kNodeScoreAttribute) != 0 && !is_continuation_node(node);
}

// Sets the node pool up afresh: 1, or 0 when no block could be had.
int16_t init_node_pool();
// Frees every block of the node pool and forgets them.
void release_node_pool();
