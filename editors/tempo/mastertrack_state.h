#pragma once
// The tempo-track editor's working copy: while any of its windows is open, the tempo and
// signature changes of the current arrangement and its position and time markers live in
// one sorted event list of an edit slot. Every edit goes to that list; after each edit the
// list's tempo and signature events become the arrangement's tempo map again, so that the
// sequencer plays what the editor shows. The last window to close writes the markers back
// into the arrangement's two marker records (or, on discard, puts the map kept since
// opening back).
//
// Node fields as this editor reads them (a 32-byte EventNode of the song model):
//   status        event type, kMt... below
//   data1, data2  markers: link id, 7 bits each (high, low)
//   data3         markers: a byte kept with the marker across moves and copies
//   value, aux    the 32-bit value (tempo bpm x 1000, time-marker value, signature in value)
//   long_value    time of the event in subframes (80 per frame), kTimeUnset when not computed;
//                 name nodes (type 4) hold their stored text in long_data instead
//   work, data1..2 of tempo nodes: the rounding remainder carried from this tempo change on
//   part          owner: the pseudo track (tempo, signature), marker record 0 or 1 (markers)
// One-step undo keeps the old version of a changed or deleted event as a hidden copy
// (kMtOld) beside the live one (kMtNew); undo swaps the two marks.

#include <bitset>
#include <cstdint>
#include "song/model/records.h"

constexpr uint8_t kMtTempo = 1;
constexpr uint8_t kMtSignature = 2;
constexpr uint8_t kMtName = 4;
constexpr uint8_t kMtPositionMarker = 29;
constexpr uint8_t kMtTimeMarker = 30;
constexpr uint8_t kMtAudio = 96;

constexpr uint16_t kMtOld = 0x0001;       // hidden old version (undo)
constexpr uint16_t kMtNew = 0x0002;       // new or changed in the current step
constexpr uint16_t kMtUndoMarks = kMtOld | kMtNew;
constexpr uint16_t kMtSelected = 0x0010;
constexpr uint16_t kMtMoved = 0x2000;     // moved by the running operation
constexpr uint16_t kMtMarked = 0x4000;    // chosen for a MIDI function
constexpr uint16_t kMtContinues = 0x8000; // continuation nodes follow

constexpr int32_t kMtMinTempo = 30000;      // bpm x 1000
constexpr int32_t kMtMaxTempo = 250000;
constexpr int32_t kMarkerEnd = 0x7FFFFF;  // last changed position when nothing follows

// Names of undo steps more than one edit gives.
constexpr int32_t kTextUndoMove = 16453;
constexpr int32_t kTextUndoValue = 16445;
constexpr int32_t kTimeUnset = -1;
constexpr int16_t kMastertrackKind = 256; // editor kind and window type of both windows
constexpr int32_t kMastertrackTexts = 16385;
constexpr int16_t kCommandTempoMapChanged = 34;
constexpr int16_t kArgumentSongReloaded = 4660;

struct ChangedRange {
    int32_t first = -1;      // ticks, -1 none
    int32_t last = -1;       // ticks
    int32_t last_time = -1;  // subframes
    std::bitset<128> types;  // one bit per event type that changed
};

struct MastertrackWorkingCopy {
    EventNode* list = nullptr;        // head sentinel of the slot's list, null without one
    EventNode* marker_list = nullptr; // the markers' list while they are read in
    int16_t marker_slot = -1;
    int16_t slot = -1;
    TrackRecord* marker_a = nullptr;  // position markers (master record 0)
    TrackRecord* marker_b = nullptr;  // time markers (master record 1, time-locked)
    TrackRecord pseudo{};             // owner of tempo and signature events
    int16_t arrangement = -1;
    EventNode* found = nullptr;       // cache of the last find
};

struct MastertrackState {
    void (*change_callback)(void* user) = nullptr; // after every committed change
    void* change_user = nullptr;
    MastertrackWorkingCopy copy;
    ChangedRange changed;
    uint8_t modified = 0;
    int32_t cursor_index = -1;        // cached (index, node) of the list window's access
    EventNode* cursor_node = nullptr;
    uint32_t cursor_mask = 0;
    uint8_t open_windows = 0;         // both forms together
    uint8_t commit_on_close = 1;
    uint8_t broadcast_suspended = 0;  // a pencil, value entry or live drag runs
    uint8_t broadcast_pending = 0;    // a broadcast was held back meanwhile
    uint8_t step_entry_running = 0;   // MIDI step entry adds markers: no map install
};

// The one state of the program.
extern MastertrackState mastertrack_state;

// What the editor asks of the windows layer; the defaults go to the shell's window list.
struct MastertrackLink {
    // A command to every window of the type mask (0xFFFF: all).
    void (*broadcast)(int32_t type_mask, int16_t command, int16_t argument);
    void (*set_undo_text)(const char* text, int16_t state);
    void (*warn)(const char* text);
};
extern MastertrackLink mastertrack_link;
void reset_mastertrack_link();

// Node helpers.
int32_t mt_time(const EventNode* node);
void set_mt_time(EventNode* node, int32_t time);
uint32_t mt_remainder(const EventNode* node);
void set_mt_remainder(EventNode* node, uint32_t remainder);
int16_t mt_link_id(const EventNode* node);
void set_mt_link_id(EventNode* node, int16_t id);
bool mt_is_marker(uint8_t type);
// Bar length in ticks of a signature value (numerator x 256 + denominator); 4/4 when damaged.
int32_t mt_bar_length(int32_t signature);
bool mt_visible(const EventNode* node);
inline bool mt_is_tail(const EventNode* n) { return n == nullptr || n->next == nullptr; }
inline bool mt_is_head(const EventNode* n) { return n->prev == nullptr; }
EventNode* mt_last_of(EventNode* node);  // last continuation of the node's event

bool mastertrack_open_working_copy(MastertrackState* state);
void mastertrack_close_working_copy(MastertrackState* state, int16_t mode);
// Closes the copy (committing it, or dropping it after a song reload) and opens a fresh one.
void mastertrack_reopen_working_copy(MastertrackState* state, bool commit);
void mastertrack_refresh(MastertrackState* state);
void mastertrack_note_change(MastertrackState* state, EventNode* node);
void mastertrack_changed_range(MastertrackState* state, ChangedRange* range, bool* tempo_changed, bool* signature_changed);
void mastertrack_set_changed_range(MastertrackState* state, const ChangedRange& range);
void mastertrack_post_changes(MastertrackState* state);
// Marks every type changed from position 0 on (undo, reloads).
void mastertrack_mark_all_changed(MastertrackState* state);
void mastertrack_suspend_broadcast(MastertrackState* state);
void mastertrack_resume_broadcast(MastertrackState* state);
void mastertrack_compute_times(EventNode* list, EventNode* start, bool all);
int32_t mastertrack_time_at(MastertrackState* state, int32_t position);
int32_t mastertrack_position_at(MastertrackState* state, int32_t time);
EventNode* mastertrack_find_at(MastertrackState* state, int32_t position, uint8_t type);
EventNode* mastertrack_find_at_time(MastertrackState* state, int32_t time, uint8_t type);

// Walkers over visible events; type 0 = any. Null at the ends.
EventNode* mastertrack_first(EventNode* list, uint8_t type);
EventNode* mastertrack_last(EventNode* list, uint8_t type);
EventNode* mastertrack_next(EventNode* node, uint8_t type);
EventNode* mastertrack_previous(EventNode* node, uint8_t type);
EventNode* mastertrack_first_from(EventNode* list, int32_t position, uint8_t type);
EventNode* mastertrack_last_at(EventNode* list, EventNode* hint, int32_t position, uint8_t type);
EventNode* mastertrack_last_at_time(EventNode* list, EventNode* hint, int32_t time, uint8_t type);
EventNode* mastertrack_first_selected(EventNode* list, uint8_t type);
EventNode* mastertrack_last_selected(EventNode* list, uint8_t type);
EventNode* mastertrack_next_selected(EventNode* node, uint8_t type);
EventNode* mastertrack_previous_selected(EventNode* node, uint8_t type);

EventNode* mastertrack_nth_event(MastertrackState* state, int32_t index, uint32_t type_mask);
int32_t mastertrack_index_of(MastertrackState* state, const EventNode* node, uint32_t type_mask);
int32_t mastertrack_count_of(MastertrackState* state, uint32_t type_mask);
int32_t mastertrack_count_selected(MastertrackState* state, uint8_t type);

// Selection; the locked forms call the change callback when something changed.
bool mastertrack_select(MastertrackState* state, EventNode* node);
bool mastertrack_deselect(MastertrackState* state, EventNode* node);
void mastertrack_select_only(MastertrackState* state, EventNode* node);
void mastertrack_toggle_range(MastertrackState* state, EventNode* from, uint8_t type, int32_t to);
void mastertrack_select_all(MastertrackState* state, uint8_t type);
void mastertrack_deselect_all(MastertrackState* state, uint8_t type);

// One-step undo.
void mastertrack_begin_step(MastertrackState* state);
void mastertrack_save_old(MastertrackState* state, EventNode* node);
void mastertrack_hide(MastertrackState* state, EventNode* node);
void mastertrack_undo(MastertrackState* state);
bool mastertrack_has_undo(MastertrackState* state);
void mastertrack_set_undo_text(const char* text, int16_t state);
// Inserts node (and continuations linked behind it) before before, flagged new.
void mastertrack_insert_new(EventNode* before, EventNode* node);
// Unlinks and frees the node with its continuations.
void mastertrack_free_event(EventNode* node);

void mastertrack_lock();
void mastertrack_unlock();
void mastertrack_set_lock_hooks(void (*enter)(void*), void (*leave)(void*), void* user);

int32_t mastertrack_event_value(const EventNode* node);
void mastertrack_store_value(EventNode* node, int32_t value);
bool mastertrack_can_delete(const EventNode* node);
const char* mastertrack_text(int32_t number);
void mastertrack_free_texts();
