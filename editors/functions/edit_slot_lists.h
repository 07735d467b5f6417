#pragma once
// The edit functions' view of an edit slot: the rules every walker of a slot list keeps and
// the small list routines they share, the two slot flag bits, and the step that hands an
// edited slot back to its player.
//
// A list runs from head.next to the tail sentinel (the node whose next is null), sorted by
// position, ties in insertion order. An event is its head node plus the nodes that follow
// while the preceding node has kNodeContinues; continuation nodes carry the head's position.
// Both sentinels carry kNodeHasLength, so a walk from note to note stops at the tail.
//
// User-interface thread. The timer thread plays slots 0..31: an edit function mutes the
// slot's player first and ends with finish_slot_edit, which re-chases and unmutes it; the
// node routines of the song model take the real-time lock where a playing list changes.

#include <cstdint>
#include "song/model/records.h"

constexpr uint8_t kTrackClassUnplayed = 9; // recorded like an audio track

// The slot's part that receives recorded events and the track it records into.
inline TrackRecord*& slot_record_part(EditSlotRecord& slot) { return slot.recording[0]; }
inline TrackRecord*& slot_record_track(EditSlotRecord& slot) { return slot.recording[1]; }

// Recomputes the two slot flags from the track.
void set_slot_class_flags(const TrackRecord* track, EditSlotRecord* slot);
// 1 while recording runs and the slot is one of the four record slots.
int16_t is_recording_slot(int16_t slot);
// Ends every edit function: a slot 0..31 that loops (or any while cycle playback is on) has
// its player re-aimed at the loop start or the left locator, then re-chased and unmuted.
int16_t finish_slot_edit(int16_t slot);

// From node to the tail: each continued node's position into its successor.
void sync_continuation_positions(EventNode* node);
// The same for the one event that starts at node.
void sync_event_position(EventNode* node);
// Clears bits on the head nodes of the events from first on, or on every node.
void clear_event_flags(EventNode* first, uint16_t bits);
void clear_node_flags(EventNode* first, uint16_t bits);
// Unlinks the event with its continuation nodes and links it in front of target; the
// continuation nodes take the head's position.
void move_event_to(EventNode* event, EventNode* target);
// An empty list of two sentinels (head and tail side by side in the caller's storage).
struct TempList {
    EventNode head;
    EventNode tail;
};
void init_temp_list(TempList* list);
// The first node at or after position, walking forward from node.
EventNode* skip_to_position(EventNode* node, int32_t position);
