#pragma once
// Waveform overviews: one peak entry per 256 frames and channel, kept beside the file record,
// stored beside the audio file in a ".ovw" file (its path with everything from the last "."
// replaced), built and read through overview handles that the audio file messages open.
// An entry is a 16-bit little-endian word: high byte the maximum's high byte (at least 0), low
// byte the minimum's (at most 0).

#include <cstdint>

#include "platform/gfx/types.h"

struct AudioFileRecord;
struct DeviceMessage;

struct OverviewData {
    int32_t frames_per_entry;   // 256
    int32_t bytes_per_channel;  // 2 x (frames / 256) + 2
    uint8_t* first;             // entries of the first (or only) channel, inside this block
    uint8_t* second;            // right after the first; null for mono
    int16_t entry_kind;         // 1: two bytes per entry
    int16_t users;              // open overview handles
};

struct OverviewHandle {
    AudioFileRecord* file;
    int16_t channel;            // 1 first, 2 second, 3 both
    int16_t mode;               // 1 building, 0 reading
    int32_t position;           // bytes within the channel arrays
};

// A zeroed overview sized for `frames` (Malloc), or null.
OverviewData* alloc_overview(int32_t frames, int16_t stereo);
// Reads and checks a ".ovw" file; null when missing, short or foreign.
OverviewData* read_overview_file(const char* path, int16_t stereo);
// 1 when every byte was written.
int16_t write_overview_file(const char* path, const OverviewData* overview, int32_t frames);
// Changes both paths' extensions to ".ovw" in place and renames the overview file; 1 when it
// was renamed.
int16_t rename_overview_file(char* old_path, char* new_path);
// Changes the path's extension to ".ovw" in place; 1 when such a file existed and was deleted.
int16_t delete_overview_file(char* path);
// Draws `count` entry bytes into the rectangle, one vertical line per column.
void draw_overview(plat::gfx::DcId dc, plat::gfx::Rect rect, const uint8_t* entries, int32_t count);

// The overview messages: 288, 356, 358 to 360, 362 to 365. 0 for any other code.
int32_t overview_message(DeviceMessage* message);
// Appends the peaks of `frames` 16-bit frames at the handle's position; 0 unless building.
int32_t add_overview_samples(OverviewHandle* handle, const int16_t* samples, int32_t frames);
