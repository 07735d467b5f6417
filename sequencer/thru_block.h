#pragma once
// The thru block: the 3852-byte memory block, shared with KELDM32 when that library offers
// ConfigThru16, on which all MIDI input processing works. The program keeps its own input
// state (midi_input.h) and publishes it into the block whenever a setting changes, so that
// the library runs context 0 with the same settings; the tables that both contexts read and
// write (key table, swallowed controllers and keys, controller remap, request word, last thru,
// note-on-seen) live only in the block. Layout: realtime/thru/thru_rules.h.
//
// Threads: set-up and publishing on the user-interface thread; the input callback and the
// library's service thread read the copies and write the key table, request word and flags.

#include <cstdint>

#include "realtime/thru/thru_rules.h"

struct ThruContext;

// The block, or null while it is not set up.
extern uint8_t* thru_block;
// The input state record inside the block (the block is set up on first use when needed).
uint8_t* thru_input_state();

// ConfigThru16 of a loaded KELDM32, else a block of our own (zeroed); null only when neither.
uint8_t* get_thru_block();
// Once: gets the block and puts its input state to the set-up values, then publishes.
void setup_thru_block();
void init_program_context();
void publish_thru_settings();
ThruContext* publish_record_tracks();
void update_midi_thru(int16_t mode);
int16_t get_midi_thru_mode();
int16_t get_output_lock_depth();
uint8_t get_midi_activity();
void clear_midi_activity();
// The block's input state record back to its set-up values (tests; also part of set-up).
void init_block_input_state(uint8_t* state);

// The program's transformer rows (four condition rows, four operation rows).
extern uint8_t transform_conditions[4 * thru::kRowBytes];
extern uint8_t transform_operations[4 * thru::kRowBytes];
// The drum map lookups when a drum map exists (null: none): note to drum index, and the
// output entries (note, port, channel, unused) of table 0.
extern const uint8_t* noteToDrum;
extern const uint8_t* drumOutput;
// The style player's state and scale masks for the block's copy (null: none). The block's two
// 144-byte style table copies stay zero: the style player maps its notes by rule and keeps
// no lookup tables for the library's context.
extern const uint8_t* style_state_image;
extern const uint32_t* style_scale_masks;
// Eight per-slot port flags (0xFF: none; the first four are published).
extern uint8_t slot_port_flags[8];
// A 16-bit option copied from a byte setting into the block.
extern uint8_t thru_option_setting;
// The controller-event map of a MIDI mixer link (per controller the mixer column, negative:
// not mapped); the block's link word names the mixer. The program itself sets neither.
extern const int8_t* controller_event_map;
// Set while the program shuts down: nothing is published then.
extern bool thru_shutting_down;

// The song settings of the input state: the 52 bytes of the record from offset 42 (its
// version word included), the remote keys, the swallowed controllers and the controller
// remap, as the song file stores them.
constexpr int kInputSettingsBytes = 52 + 64 + 16 + 128;
void write_input_settings(uint8_t out[kInputSettingsBytes]);
// Takes stored settings in, upgrading older versions; false (nothing changed) when the image
// is short or its values are out of range.
bool read_input_settings(const uint8_t* image, int32_t size);
