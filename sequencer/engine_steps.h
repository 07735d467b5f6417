#pragma once
// The steps of the engine that the start-up, the timer tasks and the player kinds call but
// that are built with the fill and output pass, chase, locate and cycle, audition, recording,
// thru, hangers and the style player. Each stands here under its own name in its least form:
// it does nothing (or answers "nothing due", "chase off") until its unit is built and takes
// its place. Everything here runs where its caller runs (mostly the timer thread): no
// allocation, no waiting.

#include <cstdint>

#include "realtime/keld32/records.h"
#include "sequencer/players.h"

// ---- filling players and output of due events: sequencer/playback.h
#include "sequencer/playback.h"
// The instrument queue: sequencer/instrument_queue.h
#include "sequencer/instrument_queue.h"
// The style player's chord events and styles (sequencer/style/).
void apply_chord_event(MidiOutWord word, void* data);
void stop_style_players();
void select_style_pattern(uint8_t pattern, uint8_t variation);
// The arrangement view shows a track's mute (timer thread: it only marks the track for redraw).
void show_track_mute(int16_t track);
void start_style_players(int32_t position);

// ---- chase, initial track settings, controller resets: sequencer/chase.h
#include "sequencer/chase.h"

// ---- locate, stop, cycle copy, MIDI delay: sequencer/locate_cycle.h
#include "sequencer/locate_cycle.h"
// Audio event players rewind to the left locator at a fill wrap (through the audio side).
void rewind_audio_event_player(TrackPlayer* player, int32_t left);
// The audio side fills its audio event players' operations (once, at the sequencer's start).
void init_audio_event_player_ops();
// Recording: the cycle-record mode of a record slot; the lap callback and the take counter.
void count_take();
// The transport panel: the position it shows (the song position without a panel).
int32_t get_panel_position();

// ---- audition, edit list -2, held recorded notes: sequencer/audition.h; automation stream
#include "sequencer/audition.h"
void count_cycle_pass();

// ---- the input path and the record lists: sequencer/midi_input.h, sequencer/record_lists.h
#include "sequencer/midi_input.h"
#include "sequencer/record_lists.h"

// ---- recording, punch, record control
extern std::atomic<uint32_t> slot_play_range_mask;   // bit n: edit slot n plays a range
struct SlotPlayRange {
    int32_t start, end, current;             // ticks
};
extern SlotPlayRange slot_play_ranges[32];
void record_at_locator_crossing(int32_t position);
// Multi-record: on while a take records with the song's multi-record setting; the edit slot of
// the current record slot (-1 none), and whether punch-out bounds it.
bool multi_record_active();
int16_t current_record_slot();
bool punch_out_on();
extern std::atomic<uint32_t> played_slots_mask;

// ---- thru block, thru, resets: sequencer/thru_block.h, sequencer/thru_output.h
#include "sequencer/thru_block.h"
#include "sequencer/thru_output.h"
// Sets the thru block up (once).
void configure_midi_thru();

// ---- hangers (automation parameters of a part): sequencer/hangers.h
#include "sequencer/hangers.h"

// ---- style player: sequencer/style/style_player.h, style_tick.h, chord_events.h
bool style_player_on();
void style_tick();
int16_t style_prepare(TrackPlayer* player, int32_t position);
// The chase hands the style player the scale and chord events it passes.
void set_style_track_scale(uint8_t scale, uint8_t root);
void chase_chord_event(const PlayEvent* ev);
