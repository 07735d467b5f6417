#pragma once
// Locate, stop, the cycle copy and the MIDI delay. A locate rebuilds the players at the song
// position; a stop flushes them. For a seamless cycle a second set of players stands ready at
// the left locator: at the fill wrap they are copied into the spare main list while the old
// players still send the last notes of the pass, and at the clock's jump back the output moves
// over to the new list. The MIDI delay is the audio system's output latency in ms and ticks;
// the heard position is the position sounding now, after that delay and a cycle jump.
//
// Threads: locate_players, switch_to_cycle_copy, finish_cycle_jump and the flushes run on the
// timer thread (locate under the output lock); apply_locators and prepare_cycle_on/off run on
// the user-interface thread and wait on the song position while the clock runs.

#include <atomic>
#include <cstdint>

#include "sequencer/players.h"

constexpr int kCycleCopies = 17;
constexpr int32_t kPrepareWindow = 160;   // ticks the first window of a locate reaches ahead

struct CycleState {
    int32_t length;              // R - L, ticks
    int32_t loopOffset;          // cycle lengths passed since the last locate
    // (the pending right locator is the transport state's pendingRight, set by set_locators)
    int16_t currentCycleList;    // index into cycle_lists of the prepared players
    TrackPlayer* copies[kCycleCopies];
    int16_t jumpCounter;
    int16_t passCount;           // jumps since the armed callback fired
    int32_t timeAfterArmed;      // subframes
    int32_t rightTime;           // subframes
    int32_t timeLength;          // subframes
    int32_t startSamples;
    int32_t lengthSamples;
};
extern CycleState cycle_state;
extern std::atomic<int16_t> players_rebuilt;
extern std::atomic<int16_t> cycle_jump_counter;   // read by the waits of apply_locators
// The audio system's sample rate and output latency in samples (0: no audio system).
struct AudioTiming {
    int32_t sampleRate;
    int32_t outputLatency;
};
extern AudioTiming audio_timing;
// The edit slots' in-use bytes count (a slot player is made for 0..31).
constexpr int kSlotPlayers = 32;

int16_t locate_players();
int16_t stop_all_players();
int16_t flush_all_players();
int16_t rebuild_cycle();
int16_t reseek_cycle_starts();
TrackPlayer* switch_to_cycle_copy();
int16_t finish_cycle_jump();
void note_cycle_jump();
int16_t queue_cycle_pass_notice();
int16_t apply_locators(int32_t left, int32_t right);
void prepare_cycle_on();
void prepare_cycle_off();
int32_t update_cycle_time();
int16_t get_cycle_info(int16_t* count, int32_t* lengthSamples, int32_t* startSamples);
int32_t cycle_sample_offset();
void reset_output_queue();
int32_t update_midi_delay();
int32_t latency_ticks_now();
int32_t latency_ticks_at(int32_t position);
struct PlayRange {
    int32_t start, end, current;
};
int32_t heard_position(int32_t position, const PlayRange* range);
int32_t get_heard_position();
// The tempo in force at a position (bpm x 1000) by the current tempo map, or the clock's.
int32_t get_tempo_at(int32_t position);
