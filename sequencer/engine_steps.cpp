// Least forms of the engine steps built with later units (see engine_steps.h).

#include "sequencer/engine_steps.h"

#include "sequencer/midi_input.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"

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
// The transport device's shown position (it runs ahead or behind while winding); the song
// position while there is no device.
int32_t get_panel_position() { return sequencer_link.panel_position(); }

void count_cycle_pass() {}

// Multi-record: the song's setting while a take records.
bool multi_record_active()
{
    return input_state.multiRecord != 0 && (live_transport_block().recordFlags & kRecordingNow) != 0;
}

// The edit slot of the current record slot.
int16_t current_record_slot()
{
    const int16_t entry = input_state.currentRecordSlot;
    return entry >= 0 && entry < 4 ? slot_record_state.record_slots[entry] : int16_t(-1);
}

bool punch_out_on() { return (live_transport_block().modeFlags & kModePunchOut) != 0; }

