// Least forms of the engine steps built with later units (see engine_steps.h).

#include "sequencer/engine_steps.h"

#include "sequencer/sequencer_link.h"
#include "sequencer/sequencer_state.h"

std::atomic<uint32_t> slot_play_range_mask{0};
SlotPlayRange slot_play_ranges[32]{};
std::atomic<uint32_t> played_slots_mask{0};

void show_track_mute(int16_t) {}

// The audio side owns what an audio event player plays (its channel's envelope curves).
void rewind_audio_event_player(TrackPlayer* player, int32_t left)
{
    if (player != nullptr) sequencer_link.rewind_audio_event_player(player, left);
}

void init_audio_event_player_ops() { sequencer_link.init_audio_event_player_ops(); }
// Without a transport panel of its own the panel shows the song position (no winding).
int32_t get_panel_position() { return time_record_now().position; }

void count_cycle_pass() {}

bool multi_record_active() { return false; }
int16_t current_record_slot() { return -1; }
bool punch_out_on() { return false; }

