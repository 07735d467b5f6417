#pragma once
// One-step undo of arrangement edits, kept in the track and part records themselves. An
// edit marks what it removes (kUndoRemoved), adds (kUndoAdded) or moves (kUndoMoved, with the
// old start in undo_link and the old track in saved_track), and keeps a hidden undo copy
// (kUndoCopy) of a part before it changes its contents. Undo and redo are one toggle that
// swaps every marked record between its two states; committing, when the next step opens,
// deletes what the step removed and clears the marks.
//
// The step is owned through internal clipboard 0 with content kind 2: opening a step
// registers this owner, which first releases (and so commits) the previous owner's step.
// User-interface thread only.

#include <cstdint>
#include "song/model/records.h"

// TrackRecord::undo_flags beyond the four of the song model.
constexpr uint8_t kUndoGhostsFollow = 0x20;  // with kUndoCopy: the live part's ghosts follow the edit
constexpr uint8_t kUndoHasCopy = 0x40;       // live record: it has an undo copy in this step
constexpr uint8_t kUndoStepFlags = 0x0F;
constexpr int16_t kUndoClipKind = 2;
constexpr int16_t kAudioEditClipKind = 7;
constexpr int16_t kCommandUndoStep = 15;     // last command word of a step opened outside the commands

// The last command word of the arrangement's edit commands; each undo negates it.
extern int16_t arrangement_last_command;

// Openers.
void install_arrangement_undo();
int16_t start_arrangement_undo_step();
int16_t begin_arrangement_undo(const char* text);

// Recorders; each also hands the record to the undo clipboard while it holds kind 2.
int16_t remove_for_undo(TrackRecord* record);
int16_t mark_part_removed(TrackRecord* record);
int16_t remember_position_for_undo(TrackRecord* record);
int16_t copy_for_undo(TrackRecord* record);
int16_t copy_for_undo_following(TrackRecord* record);
TrackRecord* make_undo_copy(TrackRecord* part, int16_t own_data);
int16_t clear_undo_state(TrackRecord* record);
int16_t copy_tempo_map_for_undo(int16_t arrangement, int16_t slot);

// Queries.
int16_t part_shares_events(TrackRecord* part);
int16_t shared_data_locked(TrackRecord* part);
void repoint_shared_parts(TrackRecord* part, PackedEvent* data);

// Step end and toggle.
int16_t commit_arrangement_undo(TrackRecord* record);
int16_t commit_undo_callback(TrackRecord* record, intptr_t second);
int16_t toggle_arrangement_undo();
void clear_all_undo_flags(int16_t arrangement);

// Undo and Redo of clipboard kind 7 (the audio side's offline processing): the audio side's
// undo, which exchanges the data and renames the Undo item, runs through audio_edit_undo_hook.
extern void (*audio_edit_undo_hook)();
void audio_edit_undo_toggle();
// The arrangement's Undo command: the toggle of whichever owner holds clipboard 0.
void arrangement_undo_command();

// Fills the links through which the arrangement window, the song model, the Standard MIDI
// File import and the commands reach this unit.
void install_arrangement_undo_links();
