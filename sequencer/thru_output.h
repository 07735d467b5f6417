#pragma once
// The input transformer, MIDI thru and the output resets of the program's context. Every
// short message the input path takes in goes through filter_and_transform (echo and record
// decisions, the four transformer rows, controller and key rules) and thru_output (the
// record track's port, channel and drum map; the echo itself). The row tests and operations
// are the thru library's (realtime/thru), which KELDM32 runs for its own context 0 too.
// System exclusive input is echoed whole through a small double buffer.
//
// Threads: filter_and_transform, thru_output and sysex_thru_chunk run in the input callback,
// never two at a time; the resets on the user-interface thread (track_notes_off also in
// timer tasks, then without the controller resets).

#include <cstdint>

#include "realtime/keld32/records.h"
#include "realtime/thru/thru_rules.h"
#include "sequencer/players.h"

struct TrackRecord;

using thru::is_internal_port;
using thru::note_key_state;

// The rows of the program, over a message word (status, data 1, data 2, port).
bool match_transform_row(uint32_t message, const uint8_t* condition);
int16_t apply_transform_row(uint32_t* message, const uint8_t* operation);

void filter_and_transform();
void thru_output();
void init_sysex_thru();
void sysex_thru_chunk(int16_t port, const uint8_t* chunk);

void all_notes_off(uint8_t port, int16_t immediate);
void track_notes_off(TrackRecord* track);
void reset_all_outputs();
void reset_after_stop();

// The six reset messages (channel and port replaced when sent).
extern const MidiOutWord reset_table[6];
// The sysex thru double buffer: a 0xF0, then 252 data bytes, per half.
constexpr int kSysexThruHalf = 252;
constexpr int kSysexThruLimit = 243;
struct SysexThruBuffer {
    uint16_t fill;
    uint16_t half;   // 0 or kSysexThruHalf
    uint8_t bytes[2][1 + kSysexThruHalf];
};
extern SysexThruBuffer sysex_thru_buffer;

// The audio side notes which tracks get live input (nothing until it is installed).
extern void (*mark_track_input)(int16_t track, uint8_t note);
