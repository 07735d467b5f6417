#pragma once
// Editor playback, editor solo and step input. A MIDI part editor or the score editor makes
// its own edit slot the first record slot while it is active, so that recording and playback
// go to and come from the events open in it; it can solo its edit slots (the other slots'
// players are muted); and it takes notes from the MIDI input one step at a time. The first
// record slot is saved on the way in and restored on the way out.
//
// User-interface thread only. What is asked of the editors and the audio side goes through
// editor_playback_link, whose defaults do the least harmless thing (no audio, no undo).

#include <cstdint>

#include "song/model/records.h"
#include "song/files/drum_map.h"
#include "song/files/song_chunks.h"   // kDrumEntries

struct PackedEvent;

constexpr int16_t kNothingSaved = -2;
constexpr uint16_t kEditorSlotBit = 0x8000;        // create_editor_list: an existing edit slot
constexpr int kStepInputRounds = 50000;
constexpr uint8_t kStepReleaseVelocity = 64;
constexpr uint16_t kStepNoteFlags = 0x6000;        // a note with its length, entered by hand

// The step-input record the editor hands in.
struct StepInputRecord {
    int16_t editSlot;
    int16_t insertLength;      // ticks
    int16_t stepLength;        // ticks
    int16_t insertOn;
    int32_t stepPosition;      // ticks
    int16_t channel;           // not used here
    uint8_t message[4];        // the current message: status, note, velocity, port
    TrackRecord* part;         // the editor's part
    int16_t drumOverride;      // -1 none
};

struct EditorPlaybackLink {
    // Builds an edit slot's list (bit 15 of slot) or a track's record slot; the slot, or -1.
    int16_t (*create_editor_list)(int32_t position, int16_t slot, int16_t arrangement, int16_t record_slot);
    // Non-zero while multi-record slots are in use.
    uint32_t (*multi_record_slots)();
    // Opens an undo step of the part editors for the slots (-1: all).
    void (*begin_edit_undo)(int32_t slot_mask);
    // Moves every event from first to the end of its list later by ticks, with undo.
    void (*shift_events)(EventNode* first, int32_t ticks);
    // Links node in before `before`, with undo.
    int16_t (*insert_event_undoable)(EventNode* before, EventNode* node);
    // The audio side: silences the audio events of the edit slots outside the mask; ends that.
    int16_t (*solo_audio_edit_slots)(uint32_t mask);
    void (*end_audio_edit_solo)();
    // Re-attaches the players of the current arrangement at a song position.
    void (*restart_players_at_position)(int32_t position);
    // The drum map entry of an instrument 0..63, or null.
    const DrumMapEntry* (*drum_map_entry)(int16_t instrument);
};
extern EditorPlaybackLink editor_playback_link;
void reset_editor_playback_link();

// The first record slot's edit slot and source-track index while an editor has it
// (kNothingSaved: nothing saved).
extern int16_t saved_record_slot;
extern int16_t saved_record_track;

void begin_editor_playback(int32_t position, int16_t slot);
void end_editor_playback();
int16_t stop_editor_playback();
int16_t solo_edit_slots(uint32_t mask);
int16_t end_edit_solo();
int16_t step_input(StepInputRecord* r);
int16_t is_step_note_on(const uint8_t* message, int16_t channel);
// Plays one event of a part's data at once and steps to the next (direction >= 0) or the
// previous event; null at the end marker or before the first event. The song model's
// play_part_events_between plays a range of a part through it.
PackedEvent* audition_packed_step(PackedEvent* record, TrackRecord* track, int16_t direction);
