#pragma once
// Binding the sequencer to the real-time extension: the song engine's memory at program
// start, the client, input client and the two timer tasks, and their removal at shut-down.
// Runs on the user-interface thread.

#include <cstdint>

#include "song/model/records.h"

// The chase buffer of the players (35,680 bytes), allocated with the song engine's memory.
constexpr int kChaseBufferBytes = 35680;
extern uint8_t* chase_buffer_memory;

// Start-up step 1: 1 ok, 0 out of memory (everything taken so far is given back).
int16_t init_song_engine_memory();
void free_song_engine_memory();
// Registers the client "LUMORA", the MIDI input client and the two timer tasks and locates to
// the song start; answers 1.
int16_t start_sequencer();
// Removes them again; answers 1 (also when nothing was registered).
int16_t stop_sequencer();
// Every open input port of every driver but driver type 7 gets its default ring back.
void reset_port_rings();
// -1 while the clock runs, else 0.
int16_t is_running();
// The first track of the arrangement without parts whose class is not 13, or null.
TrackRecord* first_empty_track(int16_t arrangement);
// The client's notification callback: forwards to the shell's real-time message handler.
void mem_client_callback(int32_t message, int32_t a, int32_t b);
// The song setting's timer resolution: 1 and 2 are kept, 3 and more become 4.
void set_tick_step(int16_t step);

// Fills the shell's sequencer entries (start-up and shut-down call the real sequencer).
void install_sequencer_entries();
