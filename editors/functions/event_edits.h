#pragma once
// Event edits with undo, and the event clipboard. Every primitive that deletes, inserts or
// changes an event of an edit slot keeps an undo record of it in internal clipboard 0; copy
// and paste go through internal clipboard 1. Both hold EventNode-sized records chained by
// next, taken from the two editor pools of the song model (b: undo, a: clipboard).
//
// An undo record reuses two fields: prev is the live node it belongs to (tags 101, 102,
// 104; null for 100) and work is its tag. A snapshot record (103) keeps the edited slot in
// length, the snapshot slot in value and the slot's part in part. Live nodes that have a
// record in the current undo set carry kNodeBackedUp.
//
// User-interface thread; player slots are muted around list changes as the edit slot rules
// ask (editors/functions/edit_slot_lists.h).

#include <cstdint>
#include "song/model/records.h"

constexpr int16_t kUndoDeleted = 100;
constexpr int16_t kUndoInserted = 101;
constexpr int16_t kUndoChanged = 102;
constexpr int16_t kUndoSnapshot = 103;
constexpr int16_t kUndoNothing = 104;    // inserted and deleted again in the same set
constexpr int16_t kEventClipKind = 1;    // clipboard kind of both record sets

// The record list of audio parts: an audio event's twin there follows its edits.
struct AudioRecordListLink {
    EventNode* (*find_record_twin)(EventNode* event) = [](EventNode*) -> EventNode* { return nullptr; };
    void (*drop_from_record_list)(EventNode* twin) = [](EventNode*) {};
    void (*copy_to_record_list)(EventNode* chain) = [](EventNode*) {};
    void (*move_event_to_position)(EventNode* twin, int32_t position) = [](EventNode*, int32_t) {};
};
extern AudioRecordListLink audio_record_list_link;

// A zeroed node of the node pool, or null while out_of_memory is set.
EventNode* new_cleared_node();
// A detached copy of the event with its continuation nodes, or null (nothing left over).
EventNode* copy_event_chain(EventNode* event);
// Splits at position: the copy (kNodeSplit) covers the tail (keep_tail) or the head; the
// event itself gets kNodeHidden | kNodeSplit and stays for the caller's clean-up.
EventNode* split_event(EventNode* event, int32_t position, bool keep_tail);
// The first node after start (without start: from the list's end) whose flags masked with
// want | ignore equal want; never a sentinel.
EventNode* find_flagged_node(EventNode* start, bool forward, uint16_t want, uint16_t ignore, int16_t slot);
// Moves the event in front of before: 1, or 0 when it only had its positions aligned.
int16_t move_event_in_slot(EventNode* event, EventNode* before, int16_t slot);

// Starts a new undo set in clipboard 0 (the old one is committed).
void begin_event_undo();
// Records the event's state before its first change in the set: 1, or 0 when it had one.
int16_t backup_event(EventNode* event);
int16_t delete_event_undoable(EventNode* event);
// Inserts the detached chain of one event in front of before, recording it.
int16_t insert_events_undoable(EventNode* before, EventNode* chain);
int16_t delete_flagged_events(int16_t slot, uint16_t want, uint16_t ignore);
int16_t delete_flagged_in_slots(uint32_t slot_mask, uint16_t want, uint16_t ignore);
// Keeps a copy of the whole list as the undo set.
void snapshot_slot_for_undo(int16_t slot);
// Clears the backed-up marks and frees the undo records.
void commit_event_undo();
// Undoes the set (again: redoes it); the mask of player slots changed, 0 when none or when
// memory ran out.
uint32_t undo_event_edits();
// The changed range of the last undo; answers its kinds mask (bit status >> 4), 0 when empty.
uint32_t get_undo_range(int32_t* lowest, int32_t* highest);
// Drops the undo set after an allocation failed: 0, or 1 when there was none.
int16_t handle_out_of_memory();

// Copies the matching events of the slots, positions relative to the earliest: 1 when
// something was copied.
int16_t copy_flagged_to_clipboard(uint32_t slot_mask, uint16_t want, uint16_t ignore);
// Pastes clipboard 1 at position into the part (null: the slot's track's part there).
int16_t paste_clipboard(int16_t slot, int32_t position, TrackRecord* part);
