// Least forms of the engine steps built with later units (see engine_steps.h).

#include "sequencer/engine_steps.h"

#include "sequencer/sequencer_state.h"

std::atomic<int32_t> output_clock{0};
uint16_t play_options = 0;
std::atomic<uint32_t> slot_play_range_mask{0};
SlotPlayRange slot_play_ranges[32]{};
std::atomic<uint32_t> played_slots_mask{0};

void output_pass() { output_clock.fetch_add(2 * tick_step.load()); }
void advance_window() { window_counter = 0; }
int16_t transform_event(PlayEvent*, TrackPlayer*) { return 1; }
int16_t queue_event(TrackPlayer*, PlayEvent*) { return 1; }
void output_absolute_events(TrackPlayer*, int32_t) {}

bool chase_on() { return false; }
void init_chase_buffer(TrackPlayer*) {}
void queue_part_settings(TrackPlayer*, TrackRecord*) {}
void send_part_settings(TrackPlayer*, TrackRecord*) {}
void chase_passed_part(TrackPlayer*, PlayEvent*, int32_t) {}
void seek_packed_with_chase(TrackPlayer*, PlayEvent*, int32_t) {}
void seek_nodes_with_chase(TrackPlayer*, PlayEvent*, int32_t) {}
void chase_track_settings(TrackPlayer*, int32_t) {}
void send_chase_state(TrackPlayer*, int32_t) {}
void chase_data_entry(TrackPlayer*) {}
void flush_player(TrackPlayer*, int32_t) {}

void stop_all_players() {}
void locate_players(int32_t) {}
void rebuild_cycle() {}
void reseek_cycle_starts() {}
void finish_cycle_jump() {}
void flush_all_players() {}
int32_t latency_ticks_now() { return 0; }

void run_audition_output() {}
void advance_cycle_record_slots() {}
void stop_audition() {}
void clear_held_record_notes() {}
void count_cycle_pass() {}

void drain_record_fifo() {}
void finish_record_input() {}
void close_recorded_notes_at_stop() {}
void record_at_locator_crossing(int32_t) {}
bool multi_record_active() { return false; }
int16_t current_record_slot() { return -1; }
bool punch_out_on() { return false; }

namespace {
void thru_no_input(int32_t, int32_t, IomPort*) {}
IomClient g_thru_input_client{0, thru_no_input, 0, 0, 0};
}  // namespace

void configure_midi_thru() {}
IomClient* thru_input_client() { return &g_thru_input_client; }
void update_midi_thru(int16_t) {}
void init_sysex_thru() {}
void reset_after_stop() {}

void init_hangers() {}
bool hanger_valid(const TrackRecord*) { return false; }
int16_t hanger_parameter(const TrackRecord*, const void*) { return 0; }
int32_t hanger_value(const TrackRecord*, const void*) { return 0; }

bool style_player_on() { return false; }
void style_tick() {}
int16_t style_prepare(TrackPlayer*, int32_t) { return 0; }
