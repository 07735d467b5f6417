#pragma once
// Chase at locate, the initial track settings and the controller resets.
//
// A player started in the middle of the song feeds every event it passes on its way to the
// locate position into the chase buffer; once there it sends what is in force: controllers,
// program, pressure, pitch bend, mixer parameters, track mutes, RPN/NRPN data entry, and the
// notes still sounding restart with what is left of them. Parts carry initial settings (bank,
// pan, program, volume) sent when their player starts; parts that ended before the locate
// leave their final program and volume. A flushed player (stop, locate, cycle cut, removal)
// gives up what it must not send any more, brings its note-offs forward and resets the
// controllers it left active.
//
// Threads: the chase runs where players start (the user-interface thread for locate commands
// and live edits, the timer thread for the locate task and the cycle rebuild); the buffer is
// one block used by one starting player at a time. Nothing here allocates.

#include <atomic>
#include <cstdint>

#include "sequencer/players.h"

// The chase switch: a song setting, 1 after a song is loaded; recording clears it for a while
// and the cycle rebuild while it prepares the cycle's players.
extern std::atomic<int16_t> chase_on_locate;
bool chase_on();

constexpr int kChaseChannels = 16;
constexpr int kChaseRecordBytes = 41;      // sustain, pressure, program, bend 1, bend 2, 36 controllers
constexpr int kChaseRecordControllers = 36;
constexpr int kChaseParameters = 16384;
constexpr int kChaseTracks = 128;
constexpr uint8_t kNotChased = 0xFF;

struct ChaseBuffer {
    int16_t allChannels;   // the track plays every channel (or the player plays an edit slot)
    int16_t notChased;     // chase does not apply to the player
    uint8_t* channels;     // channelRecords
    uint8_t* muteTable;    // trackMutes
    int16_t* params;       // paramValues
    uint8_t reserved0[2];
    // Per channel: sustain (never filled), pressure, program, bend 1, bend 2, controllers 0-35;
    // one channel: the first record, its controllers running on over the next for 0-127.
    uint8_t channelRecords[kChaseChannels * kChaseRecordBytes];
    int16_t paramValues[kChaseParameters];   // mixer (status & 7) x 128 + number, or automation index
    uint8_t trackMutes[kChaseTracks];        // bit 0 the mute state
    uint8_t reserved1[128];
};

// What the chase buffer holds (cleared by init_chase_buffer).
constexpr int16_t kChasedMutes = 0x2;
constexpr int16_t kChasedControllers = 0x4;
constexpr int16_t kChasedParameters = 0x8;
constexpr int16_t kChasedChannelState = 0x10;   // pressure, program, bend or sustain
extern std::atomic<int16_t> chased_kinds;

// The program-change hook of the thru side: while set (active) programs go through it.
// Codes: 0 a part's initial program (sent), 1 asks whether a queued initial program may go
// (non-zero: yes), 2 the program at the end of a part passed by a locate.
using ExternalProgramHook = int16_t (*)(int16_t code, const TrackRecord* track, uint8_t channel, uint8_t program);
extern std::atomic<ExternalProgramHook> external_program_hook;

void init_chase_buffer(TrackPlayer* player);
int16_t chase_event(TrackPlayer* player, PlayEvent* ev, int32_t position);
void seek_packed_with_chase(TrackPlayer* player, PlayEvent* ev, int32_t position);
void seek_nodes_with_chase(TrackPlayer* player, PlayEvent* ev, int32_t position);
void send_chase_state(TrackPlayer* player, int32_t position);
void chase_data_entry(TrackPlayer* player, int32_t position);
void chase_passed_part(TrackPlayer* player, PlayEvent* ev, int32_t position);
void chase_track_settings(TrackPlayer* player, int32_t position);
// The initial settings of a part (or a track) sent at once, or queued at the part's start.
int16_t send_part_settings(TrackPlayer* player, TrackRecord* part, int32_t position, bool withVolume);
int16_t queue_part_settings(TrackPlayer* player, TrackRecord* part);
int16_t queue_copied_settings(TrackPlayer* first);
// Pulls the pending output to time t (half-ticks) and appends the controller resets.
int16_t flush_player(TrackPlayer* player, int32_t time);
int16_t reset_player_controllers(TrackPlayer* player);
