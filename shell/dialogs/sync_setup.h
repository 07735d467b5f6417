#pragma once
// The synchronisation setup: where tempo and position come from when the program follows
// outside equipment (a time-code source and a clock source with their MIDI ports), which
// signals it sends (MIDI time code and MIDI clock, each to one output port), the time-code
// frame type, offset and start offset, and a few timing values of the real-time extension.
// The settings live in the song's SyncSetupRecord (song_settings.sync) and in the extension's
// time record; the dialog (template 1024) hands every change over at once, so it has no
// cancel. User-interface thread only.

#include <cstddef>
#include <cstdint>

struct ChildWindow;
struct DialogItem;

#pragma pack(push, 1)
// 22 bytes, machine order in memory; the song file stores the three 32-bit words big-endian.
struct SyncSetupRecord {
    uint8_t timecode_source;    // source byte: 0 none, a sync device's index, 19 or 24 the driver
    uint8_t clock_source;
    uint8_t timecode_input;     // port bytes: device << 4 | port
    uint8_t timecode_out_on;
    uint8_t clock_out_on;
    uint8_t timecode_out_port;
    uint8_t clock_out_port;
    uint8_t frame_type;         // 0..5
    int32_t timecode_offset;    // subframes: the time code that stands for the song's start
    uint8_t clock_input;
    uint8_t timecode_output;    // the port handed to the time-code source
    int32_t start_offset;       // subframes added to every displayed time
    uint8_t reserved[4];
};
#pragma pack(pop)
static_assert(sizeof(SyncSetupRecord) == 22);
static_assert(offsetof(SyncSetupRecord, timecode_offset) == 8);
static_assert(offsetof(SyncSetupRecord, start_offset) == 14);

inline constexpr int16_t kSyncSetupDialog = 1024;
inline constexpr uint8_t kNoSyncOutput = 0xFE;   // the first entry of an output list: none here
inline constexpr int kFrameTypes = 6;

// The song's record (song_settings.sync).
SyncSetupRecord& sync_setup_record();
// A frame type beyond 0..5 counts as 1 (25 fps).
int16_t sync_frame_type(int32_t type);
// The largest time-code offset of a frame type: a day of subframes less one.
int32_t max_timecode_offset(int32_t frame_type);
// The 24 values handed to TM 50.
extern const int16_t kSyncStreamTable[24];

// What the synchronisation reaches outside the shell. Null entries do nothing (the switch and
// the views then read 0 and none).
struct SyncLinks {
    int16_t (*sync_switch)() = nullptr;                       // the song's synchronisation switch
    void (*set_timecode_read)(bool on) = nullptr;             // the audio system's driver time code
    void (*set_timecode_offset)(int32_t subframes) = nullptr; // its offset (converted to samples)
    // The view record's time-code offset (which 0) or start offset (which 1) of the active
    // arrangement window (active true) or of the current arrangement; null when there is none.
    int32_t* (*view_offset)(int16_t which, bool active) = nullptr;
    void (*set_transport_changed)(uint16_t bits) = nullptr;   // the sequencer's transport-changed word
};
SyncLinks& sync_links();

int16_t open_sync_setup();
void apply_sync_setup();
void apply_sync_sources(int16_t on);
int16_t get_preroll();
void set_preroll(int16_t value);

// The dialog's item table (kSyncSetupItems entries) and its open and item callbacks.
inline constexpr int16_t kSyncSetupItems = 23;
void fill_sync_setup_items(DialogItem* items);
int16_t sync_setup_open(ChildWindow* window);
int16_t sync_setup_item(ChildWindow* window, int16_t id);
