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

// ---- filling players and output of due events
extern std::atomic<int32_t> output_clock;   // half-ticks
void output_pass();                          // sends what is due; advances output_clock
void advance_window();                       // the fill of one 88-tick window; resets window_counter
int16_t transform_event(PlayEvent* ev, TrackPlayer* player);
int16_t queue_event(TrackPlayer* player, PlayEvent* ev);
void output_absolute_events(TrackPlayer* player, int32_t upTo);
extern uint16_t play_options;                // bit 3: chase data entry at a start

// ---- chase, initial track settings, controller resets
bool chase_on();                             // the song setting
void init_chase_buffer(TrackPlayer* player);
void queue_part_settings(TrackPlayer* player, TrackRecord* part);
void send_part_settings(TrackPlayer* player, TrackRecord* part);
void chase_passed_part(TrackPlayer* player, PlayEvent* ev, int32_t position);
void seek_packed_with_chase(TrackPlayer* player, PlayEvent* ev, int32_t position);
void seek_nodes_with_chase(TrackPlayer* player, PlayEvent* ev, int32_t position);
void chase_track_settings(TrackPlayer* player, int32_t position);
void send_chase_state(TrackPlayer* player, int32_t position);
void chase_data_entry(TrackPlayer* player);
void flush_player(TrackPlayer* player, int32_t time);

// ---- locate, stop, cycle copy, MIDI delay
void stop_all_players();
void locate_players(int32_t position);
void rebuild_cycle();
void reseek_cycle_starts();
void finish_cycle_jump();
void flush_all_players();
int32_t latency_ticks_now();                 // the MIDI delay in ticks

// ---- audition, edit list -2, held recorded notes, automation stream
void run_audition_output();
void advance_cycle_record_slots();
void stop_audition();
void clear_held_record_notes();
void count_cycle_pass();

// ---- recording, punch, record control
extern std::atomic<uint32_t> slot_play_range_mask;   // bit n: edit slot n plays a range
struct SlotPlayRange {
    int32_t start, end, current;             // ticks
};
extern SlotPlayRange slot_play_ranges[32];
void drain_record_fifo();
void finish_record_input();
void close_recorded_notes_at_stop();
void record_at_locator_crossing(int32_t position);
// Multi-record: the slot that records now (-1 none), and whether punch-out bounds it.
bool multi_record_active();
int16_t current_record_slot();
bool punch_out_on();
extern std::atomic<uint32_t> played_slots_mask;

// ---- thru, input client, resets
void configure_midi_thru();
IomClient* thru_input_client();
void update_midi_thru(int16_t mode);
void init_sysex_thru();
void reset_after_stop();

// ---- hangers (automation parameters of a part)
void init_hangers();
bool hanger_valid(const TrackRecord* part);
int16_t hanger_parameter(const TrackRecord* part, const void* record);
int32_t hanger_value(const TrackRecord* part, const void* record);

// ---- style player
bool style_player_on();
void style_tick();
int16_t style_prepare(TrackPlayer* player, int32_t position);
