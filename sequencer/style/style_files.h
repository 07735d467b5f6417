#pragma once
// The style settings files and style set files. A settings file (the default DEF.XET next to
// the program, and *.xet) holds the program table (3072 bytes) and the 28 settings bytes,
// little-endian. A style set file (*.stx) lists the loaded style arrangements: one 96-byte
// record per style slot, marked 0x12345678, with the arrangement's file path.
//
// A damaged file changes nothing: the readers check the whole image before taking it.
// User-interface thread only.

#include <cstddef>
#include <cstdint>

#include "sequencer/style/style_state.h"

constexpr int kStyleSettingsFileBytes = kStyleProgramTableBytes + kStyleSettingsBytes;   // 3100
constexpr int kStyleSetRecordBytes = 96;
constexpr int kStyleSetMaxRecords = 16;
constexpr uint32_t kStyleSetMarker = 0x12345678;
constexpr int kStylePathChars = 64;
constexpr const char* kDefaultStyleFile = "DEF.XET";

// The program table the style record points at when no panel gives one.
extern StyleProgramTable style_program_table;

// Takes a settings file image into the table and the settings; false (nothing changed) when
// the image is short or a setting is out of range.
bool read_style_settings_image(const uint8_t* data, size_t size, StyleProgramTable& table, StyleState& s);
void write_style_settings_image(const StyleProgramTable& table, const StyleState& s,
                                uint8_t out[kStyleSettingsFileBytes]);
// Files: 1 read or written, 0 when the file could not be opened or was refused.
int16_t read_style_settings_file(const char* path);
int16_t write_style_settings_file(const char* path);
// DEF.XET from the program's folder; nothing when it cannot be opened, a warning and nothing
// else when it is damaged. Read once when the sequencer's tables are made at start.
int16_t load_default_style_settings();

struct StyleSetEntry {
    int16_t slot;                          // 17..31
    uint8_t head[kStyleSetRecordBytes];    // bytes of the arrangement head record (path at 30)
};
// Reads the records of a style set image (at most 16): the count of entries taken; 0 when the
// first record's marker is wrong.
int16_t read_style_set_image(const uint8_t* data, size_t size, StyleSetEntry out[kStyleSetMaxRecords]);
// One record per entry; the bytes written.
int32_t write_style_set_image(const StyleSetEntry* entries, int16_t count,
                              uint8_t out[kStyleSetMaxRecords * kStyleSetRecordBytes]);

// The style slot a load goes to: slot -1 is the first free one of 17..31, or 17 when all are
// used; -1 for a slot outside 17..31.
int16_t style_load_slot(int16_t slot);
// While running, a load into the current style slot stops the transport first.
void stop_for_style_load(int16_t slot);
// A style arrangement file (*.arr) into a style slot (-1 as for style_load_slot); the path
// becomes the slot's file path. The slot, or -1 when the file could not be read (the slot is
// as it was).
int16_t load_style_arrangement(int16_t slot, const char* path);
// The same into a slot of 17..31 as it is: no slot choice, no stop.
int16_t load_style_arrangement_file(int16_t slot, const char* path);
// The path a style slot's arrangement came from becomes its file path, and the path's last
// component without its extension the display name of the arrangement's end record.
void take_style_file_path(int16_t slot, const char* path);
// The transport stop the loads use (the transport's Stop; tests put their own).
extern void (*style_load_stop_transport)();
// The loaded style slots into a style set file: 0 nothing to save or the file was not
// written, 1 written.
int16_t save_style_set(const char* path);
// Loads the arrangement of each record of a style set file from its path: the count loaded;
// -1 when the file could not be read or is no style set (nothing was loaded).
int16_t load_style_set(const char* path);

// Marks the parts of a loaded style arrangement whose notes use channels 0, 1, ... n-1 (n of 2
// or more) and puts the key range of its tracks into bounds.
int16_t mark_multichannel_parts(TrackRecord* first);
constexpr int32_t kMultiChannelMark = 0x33445566;
