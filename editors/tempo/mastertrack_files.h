#pragma once
// What the tempo-track editor keeps outside its windows: the 50-byte settings block that
// travels with the song (in the "X100" chunk, behind the two marker note templates), and the
// tempo-track files (*.mtk) that hold one arrangement's tempo map.
//
// Settings block, byte offsets; in the song file the 16-bit fields at 4, 6, 8, 10 and the
// 32-bit fields at 18, 22 are big-endian, and the run-time words at 44 and 46 (the attached
// audio event) are cleared when the block is read from a song.
//
// Tempo-track file: "MTK1", the number of blocks (32-bit big-endian), then that many 192-byte
// blocks of 24 map records each in the song file's record image (position int32, 24-bit value
// or signature, kind byte; little-endian), the last record an end record, zero bytes behind it.
// A file is taken only whole: every record a tempo or signature, positions ascending, a tempo
// and a signature at 0, an end record; anything else changes nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "editors/tempo/mastertrack_state.h"
#include "song/time/tempo_map.h"

constexpr int kSettingsBytes = 50;
constexpr uint8_t kSettingsValid = '*';

struct MastertrackSettings {
    uint8_t valid;            // @0 '*' when the block holds settings
    uint8_t link_mode;        // @1 marker link lines 1 or 2
    uint8_t step_entry;       // @2 MIDI step entry on
    uint8_t pad3;
    int16_t snap;             // @4 the first snap popup's setting
    int16_t marker_snap;      // @6 the second snap popup's setting
    int16_t grid;             // @8 grid popup index
    int16_t spare;            // @10 kept and restored unchanged
    uint8_t time_linear;      // @12
    uint8_t info_line;        // @13
    uint8_t time_ruler;       // @14
    uint8_t signature_lane;   // @15
    uint8_t marker_lanes;     // @16
    uint8_t pad17;
    int32_t start;            // @18 ticks
    int32_t value_start;      // @22
    uint8_t zoom;             // @26 horizontal zoom 0..23
    uint8_t value_zoom;       // @27 0..14
    uint8_t pad28[16];
    int16_t run_word;         // @44 run time only
    int32_t audio_event;      // @46 run time only
} __attribute__((packed));
static_assert(sizeof(MastertrackSettings) == kSettingsBytes);

struct BlockDescriptor {
    int32_t length;
    uint8_t* address;
};

extern MastertrackSettings mastertrack_settings;
void get_mastertrack_block(BlockDescriptor* descriptor);
// Swaps the fields that the song file keeps big-endian (the same call both ways).
void mastertrack_block_byte_order(uint8_t* block);
bool mastertrack_settings_valid(const MastertrackSettings& settings);
MastertrackSettings mastertrack_default_settings();
// Makes the song's tempo-track chunk carry this block.
void install_mastertrack_block();

constexpr int32_t kMtkBlockBytes = 192;
constexpr int32_t kMtkMaxBlocks = 4096;

// The file image of a map; empty for a map without an end record.
std::vector<uint8_t> mastertrack_mtk_image(const TempoMapRecord* map);
// The file image of records (the end record added).
std::vector<uint8_t> mastertrack_mtk_image_of(const std::vector<TempoMapRecord>& records);
// The records (end record excluded) of a file image, or false when any check fails.
bool mastertrack_mtk_records(const uint8_t* bytes, size_t size, std::vector<TempoMapRecord>* records);
// Replaces the current arrangement's map by the file's: 1, or 0 with nothing changed.
int16_t mastertrack_read_mtk(const std::string& path);
int16_t mastertrack_write_mtk(const std::string& path);
// The editor's load and save: the working copy closed and opened again around a load.
int16_t mastertrack_load_file(MastertrackState* state, const std::string& path);
