#pragma once
// The audition player, edit list -2 and the held recorded notes.
//
// The audition player sends single events at once, outside the song timeline: an editor that
// plays a clicked note, the automation recorder that plays a changed value, an editor stepping
// through a part, and the engine's own callback events (meter, cycle pass). Its node times are
// values of the running tick counter, which never jumps.
//
// Edit list -2 is the sorted event list that the audio side fills with the events of audio
// parts. The held recorded notes are the note-ons of a take still waiting for their note-off.
//
// Threads: the audition queue is filled on the user-interface thread and the timer thread and
// emptied on the timer thread (node insertion takes the real-time lock). The held notes are
// used on the timer thread only (the record FIFO is drained there).

#include <cstdint>

#include "sequencer/players.h"
#include "song/model/records.h"

struct PackedEvent;

int16_t play_single_event(EventNode* node);
void play_single_packed_event(PackedEvent* record, TrackRecord* part);
void run_audition_output();
void stop_audition();

// Where the nodes of edit list -2 come from and go back to: the song's node pool until the
// audio data installs its audio list node store.
struct RecordListNodes {
    EventNode* (*take)();           // null when none could be had
    void (*give_back)(EventNode* node);
};
extern RecordListNodes record_list_nodes;

EventNode* get_record_list();
EventNode* get_record_undo_list();
int16_t flush_record_list();
int16_t reset_record_lists();
// r: a record whose part, kind and parent are those of a player.
int16_t record_list_filter(PlayEvent* ev, TrackPlayer* r);
int16_t record_list_emit(TrackPlayer* r, PlayEvent* ev);

// A held recorded note: the node of its note-on, its key and its id (channel in bits 0-3,
// record slot in bits 4-7).
struct HeldRecordNote {
    HeldRecordNote* next;
    EventNode* node;
    uint8_t key;
    uint8_t id;
};
// The message of a recorded note: status, key, velocity, record slot index.
void clear_held_record_notes();
HeldRecordNote* add_pending_note(const uint8_t message[4]);
EventNode* find_pending_note(const uint8_t message[4]);
void close_held_record_notes(int32_t position);
int16_t held_record_note_count();
// Held notes whose nodes leave a list (first to last, along next) are forgotten, so that no
// later note-off writes into a node that went back to the pool.
void forget_held_notes_between(EventNode* first, EventNode* last);
// The held notes in the order of their note-ons (first: the oldest).
HeldRecordNote* first_held_record_note();

// The notes now sounding from the edit-slot players: bits 0-11 the pitch classes, the lowest
// note from bit 16 on (127 when none sounds).
int32_t held_note_classes();

void advance_cycle_record_slots();
int32_t slot_play_position(int16_t slot);
