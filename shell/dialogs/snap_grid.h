#pragma once
// The snap grid the MIDI, tempo and score editors share: 24 note lengths in ticks (384 per
// quarter) with their display names, three "off" entries first and then, from the 64th note
// to the whole note, each note value as triplet, straight and dotted entry. Beside it the two
// default converters between song positions and real time, which call the real-time
// extension's conversion table (fetched once from its service TM 42 at start-up), and the
// connection of the song model's time record to the extension.
// User-interface thread only.

#include <cstdint>
#include "platform/base/export.h"

constexpr int16_t kSnapEntries = 24;
// The text number the names of the three "off" entries start as (editors' texts).
constexpr int32_t kSnapOffText = 2251;

// The length of a snap index in ticks; an index outside 0..23 reads the nearest entry.
int16_t get_snap_ticks(int16_t index);
// The highest snap index, 23.
int16_t snap_index_max();
// The name of a snap index (nearest entry outside 0..23); an entry that still holds its text
// number answers that editors' text.
const char* snap_name(int16_t index);
// The name table, null-terminated after its 24 entries, so that the editors can resolve the
// text numbers of the "off" entries with resolve_text_ids when they load their resources.
const char** snap_name_table();
// Rebuilds the lengths from a quarter-note length; 384 gives the standard table.
void build_snap_table(int16_t ppq);

// Fetches the conversion table's address from the real-time extension (TM 42) and keeps it.
void fetch_time_conversion_table();
// Connects the song model's time record (song_time) to the real-time extension: its frame
// rate, conversion constant, song tempo and text settings are read from the extension's time
// record (TM 40) whenever the conversions use them, and its conversions and texts are the
// extension's (TM 42, TM 16, TM 18). reset_song_time() disconnects it.
void connect_song_time();
// Song position in ticks to time in subframes (80 per frame); exported to modules.
LUMISEL_EXPORT_C int32_t ppq_to_smpte(int32_t ticks);
// Time in subframes to song position in ticks.
int32_t smpte_to_ppq(int32_t time);
