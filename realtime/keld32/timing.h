#pragma once
// The tempo map in force, the conversions between ticks, subframes, SMPTE time and
// milliseconds, the time texts, and the time-code and MIDI clock synchronisation.

#include <cstdint>

#include "realtime/keld32/records.h"
#include "song/time/tempo_map.h"

namespace keld {

// ---- tempo map ------------------------------------------------------------------------------

// The record after an 8-byte map record, following the block links of the song model's map
// blocks; the end record is never left.
const TempoMapRecord* tempo_map_next_record(const TempoMapRecord* record);
// The map in use (the built-in one until a map is given); null while the fixed tempo plays.
const TempoMapRecord* map_in_force();
const TempoMapRecord* built_in_map();
void use_tempo_map(const TempoMapRecord* map);
// The first record after the last located or converted position (the position header's
// next tempo-map record).
const TempoMapRecord*& next_map_record_cell();
int32_t map_tempo(const TempoMapRecord* record);
// Applies every map record up to the position, from the next record on (song ticks).
void apply_map_records(int32_t position);

intptr_t tm_tempo_map(intptr_t map);                          // TM 27

// ---- conversions ----------------------------------------------------------------------------

struct SmpteFields {
    int16_t dropFrame;
    int16_t frameType;
    int16_t hours, minutes, seconds, frames, subframes;
};

void empty_conversion_cache();
// Musical fields of a position (C4..D0); with toHeader also the live counters. Answers the
// first map record after the position (null with the fixed tempo).
const TempoMapRecord* musical_fields(int32_t ticks, bool toHeader);
const TempoMapRecord* musical_fields_to_header(int32_t ticks);   // conversion slot 2
void time_to_smpte(int32_t time, SmpteFields* fields);           // conversion slot 3
int32_t smpte_to_time(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, int32_t subframes);
int32_t ms_to_subframes(int32_t ms);
int32_t subframes_to_ms(int32_t subframes);
// The SMPTE bytes of the position header (26..29) for a time.
void set_header_smpte(int32_t time);
// Stores a frame type's constants in the time record (no lock, no notifications).
void set_frame_constants(int16_t type);

intptr_t tm_time_text(int32_t position, char* buffer);        // TM 16
intptr_t tm_current_time_text(char* buffer);                  // TM 17
intptr_t tm_bar_text(int32_t position, char* buffer);         // TM 18
intptr_t tm_current_bar_text(char* buffer);                   // TM 19
intptr_t tm_tempo_text(char* buffer);                         // TM 20
intptr_t tm_signature_text(char* buffer);                     // TM 21
intptr_t tm_parse_time(const char* text);                     // TM 22
intptr_t tm_parse_bar(const char* text);                      // TM 23

// ---- synchronisation ------------------------------------------------------------------------

intptr_t tm_sync_sources(int16_t clockSlot, int16_t timecodeSlot, int16_t unused, int16_t clockInSlot,
                         int16_t clockInPort, int16_t tcInSlot, int16_t tcInPort, int16_t tcOutSlot,
                         int16_t tcOutPort);                  // TM 25
intptr_t tm_timecode_output(int16_t slot, int16_t port, int16_t on);   // TM 28
intptr_t tm_clock_output(int16_t slot, int16_t port, int16_t on);      // TM 29
intptr_t tm_generator(int16_t slot, int16_t command, int32_t value);   // TM 31

void quarter_frame_input(uint8_t data);          // ServiceTable slot 6
void clock_input(uint8_t status);                // ServiceTable slot 5
void song_position_input(uint8_t low, uint8_t high);
// The drive hook's steering while locked to time code (on every running tick).
void steer_to_timecode();
// Sync lost: the clock stops through the deferred ring.
void lose_sync();
// Sends a byte to the MIDI clock port when clock output is on.
void send_clock_byte(uint8_t byte);
// Sends a song position pointer when clock output is on; answers the position rounded down
// to the 96-tick step the pointer carries (unchanged when nothing was sent).
int32_t send_song_position(int32_t position);
// True once at the first timer millisecond that reaches the chase start (then forgotten).
bool chase_start_due(int32_t ms);
// After a locate with time-code output on: a full time-code message when the time moved.
void send_full_timecode();
// Creates the time-code output task (when the time record is initialised) and resets the
// sync state; the built-in sync drivers get their functions.
void init_sync();
void install_sync_drivers(IomDriver& timecode, IomDriver& clock);

}  // namespace keld
