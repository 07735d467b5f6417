#pragma once
// What the sequencer asks of its neighbours that sit beside or above it (the shell's real-time
// message handler and sync set-up, the editors' record slots, the audio engine and the audio
// data side) and of the transport record. The sequencer cannot link them, so they reach it
// through this record, which they fill at start-up; every entry starts as a harmless default
// (nothing to do, no audio).

#include <cstdint>

struct TrackPlayer;

struct SequencerLink {
    // Shell: a notification of the real-time extension (MEM client callback); the sync ports
    // of the extension and the audio system (0: no sync source).
    void (*handle_real_time_message)(int16_t message, int32_t a, int32_t b);
    void (*apply_sync_ports)(int16_t mode);
    // Song files: ends a take (end-of-take flags, record slots into parts).
    void (*close_record_part)();
    // Editors: attaches the record slots to the parts at the new position.
    void (*attach_record_slot_parts)();
    // Audio engine: where parameter playback continues, in samples of the engine.
    void (*SM_locateParamFeeder)(int32_t samplePosition);
    int32_t (*position_to_engine_samples)(int32_t position);
    // Audio data: the recorder's tick counter, the audio event players, the event table.
    void (*advance_audio_record_counter)();
    void (*remove_audio_event_players)();
    void (*destroy_audio_event_table)();
    // Audio engine: not 0 while it plays (and asks for its automation block by block).
    int16_t (*audio_engine_plays)();
    // Audio data: fills the operations of the audio event players (once, when the sequencer
    // starts); sets an audio event player back to the left locator at a cycle wrap.
    void (*init_audio_event_player_ops)();
    void (*rewind_audio_event_player)(TrackPlayer* player, int32_t left);
    // Devices: the position the transport panel shows (the song position without a panel).
    int32_t (*panel_position)();
};
extern SequencerLink sequencer_link;
void reset_sequencer_link();

