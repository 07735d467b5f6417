#pragma once
// The transport of the MIDI sequencer: the transport block (locators, punch, modes, count-in,
// record range, take number), the transport state around it, and the commands that change
// them: play, stop, record, cycle, punch, locate, the locators, tempo and the tempo track,
// the follow-song hook, track solo, and the requests the timer side leaves for this thread.
//
// Everything here runs on the user-interface thread. The clock itself starts, stops and
// moves through the real-time extension's time entry (TM 0..7, 26, 27). The timer thread
// only reads the transport block and sets request bits (post_transport_request); the
// panel's periodic update hands them to poll_transport_requests about every 40 ms.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sequencer/transport_links.h"

struct ChildWindow;

// The 60-byte transport block. It is handed by address to the outside thru library and
// stored with the song (all but the last two bytes), so its layout is fixed.
#pragma pack(push, 1)
struct TransportBlock {
    int32_t left;              // 0 left locator, ticks
    int32_t right;             // 4 right locator, ticks
    int32_t punchInPosition;   // 8 ticks: left - 68 (never below 0) or left
    int16_t modeFlags;         // 12 kMode... bits
    int16_t recordFlags;       // 14 kRecord... bits
    int32_t jumpPosition;      // 16 ticks the players have read ahead to
    int32_t songPosition;      // 20 ticks, advanced by the timer task
    int16_t countInBars;       // 24 0 none
    int8_t countInNumerator;   // 26 negative: the song's signature
    int8_t countInDenominator; // 27
    int32_t lastTickPosition;  // 28 ticks at the previous tick
    int32_t locateAfterStop;   // 32 ticks, for the stop-and-locate request
    int32_t countInLength;     // 36 ticks of the running count-in
    uint8_t reserved40[4];     // 40
    int32_t recordEnd;         // 44 ticks where the last recording stopped
    int16_t preRoll;           // 48 play the count-in bars before the left locator
    int16_t prePunch;          // 50 the punch-in position is left - 68
    int32_t recordStart;       // 52 ticks where the current take started
    int16_t takeNumber;        // 56
    int16_t recordOptions;     // 58 kRecordOption... bits
};
#pragma pack(pop)
static_assert(sizeof(TransportBlock) == 60);
static_assert(offsetof(TransportBlock, punchInPosition) == 8);
static_assert(offsetof(TransportBlock, modeFlags) == 12);
static_assert(offsetof(TransportBlock, recordFlags) == 14);
static_assert(offsetof(TransportBlock, jumpPosition) == 16);
static_assert(offsetof(TransportBlock, songPosition) == 20);
static_assert(offsetof(TransportBlock, countInBars) == 24);
static_assert(offsetof(TransportBlock, countInNumerator) == 26);
static_assert(offsetof(TransportBlock, countInDenominator) == 27);
static_assert(offsetof(TransportBlock, lastTickPosition) == 28);
static_assert(offsetof(TransportBlock, locateAfterStop) == 32);
static_assert(offsetof(TransportBlock, countInLength) == 36);
static_assert(offsetof(TransportBlock, recordEnd) == 44);
static_assert(offsetof(TransportBlock, preRoll) == 48);
static_assert(offsetof(TransportBlock, prePunch) == 50);
static_assert(offsetof(TransportBlock, recordStart) == 52);
static_assert(offsetof(TransportBlock, takeNumber) == 56);
static_assert(offsetof(TransportBlock, recordOptions) == 58);

// modeFlags
inline constexpr int16_t kModeCycle = 0x0001;
inline constexpr int16_t kModePunchIn = 0x0002;
inline constexpr int16_t kModePunchOut = 0x0004;
inline constexpr int16_t kModeReplace = 0x0010;
inline constexpr int16_t kModeLocatorCheck = 0x0080;   // tested by the clock-tick task
inline constexpr int16_t kModeCycleRebuild = 0x0200;
inline constexpr int16_t kModeLeftMoved = 0x0800;      // a pending right locator waits
// recordFlags
inline constexpr int16_t kRecordingNow = int16_t(0x8000);
inline constexpr int16_t kRecordTakeStarted = 0x4000;
inline constexpr int16_t kRecordIntoEditor = 0x0004;
inline constexpr int16_t kRecordPrePunch = 0x0002;
inline constexpr int16_t kRecordEarlyTake = 0x0001;
// recordOptions
inline constexpr int16_t kRecordOptionNoTakeAtLocator = 0x0008;

// Transport status word
inline constexpr int16_t kStatusRecording = 0x0001;
inline constexpr int16_t kStatusStopped = 0x0002;
inline constexpr int16_t kStatusPlaying = 0x0004;
inline constexpr int16_t kStatusCountIn = 0x0020;
inline constexpr int16_t kStatusPreRoll = 0x0040;
// Record-control types and permission masks
inline constexpr int16_t kControlRecord = 1;
inline constexpr int16_t kControlStop = 2;
inline constexpr int16_t kControlPlay = 4;
inline constexpr uint16_t kPermitStopped = 0xFFFF;
inline constexpr uint16_t kPermitPlaying = 0xFFFB;
inline constexpr uint16_t kPermitRecording = 3;

// Panel refresh bits
inline constexpr uint16_t kPanelLocators = 0x0001;
inline constexpr uint16_t kPanelCycle = 0x0002;
inline constexpr uint16_t kPanelCycleRecordMode = 0x0010;
inline constexpr uint16_t kPanelSync = 0x0020;
inline constexpr uint16_t kPanelTempoTrackState = 0x0040;
inline constexpr uint16_t kPanelReplace = 0x0100;
inline constexpr uint16_t kPanelTempoTrackToggled = 0x2000;
inline constexpr uint16_t kPanelSlotAutoFlags = 0x4000;

// Timer request bits, in the order poll_transport_requests handles them.
inline constexpr uint16_t kRequestPanel = 0x0001;
inline constexpr uint16_t kRequestRemote = 0x0002;
inline constexpr uint16_t kRequestLocators = 0x0400;
inline constexpr uint16_t kRequestEndTake = 0x0004;
inline constexpr uint16_t kRequestMemoryFull = 0x0008;
inline constexpr uint16_t kRequestNewTempoMap = 0x0020;
inline constexpr uint16_t kRequestStopAndLocate = 0x0040;
inline constexpr uint16_t kRequestCommand61 = 0x8000;
inline constexpr uint16_t kRequestCommand62 = 0x4000;
inline constexpr uint16_t kRequestSyncTempoMap = 0x2000;
inline constexpr uint16_t kRequestCommand6 = 0x0800;

// Arrangement redraw bits
inline constexpr int16_t kRedrawPartArea = 0x01;
inline constexpr int16_t kRedrawRuler = 0x08;
inline constexpr int16_t kRedrawTracks = 0x10;

// Track mute word (TrackRecord::state)
inline constexpr int32_t kTrackMuted = 0x0001;
inline constexpr int32_t kTrackSoloSavedMute = 0x8000;   // mute bit kept while solo mode is on

inline constexpr int32_t kPrePunchTicks = 68;       // punch-in lead before the left locator
inline constexpr int32_t kMinimumCycle = 192;       // ticks of the shortest real-time cycle
inline constexpr int32_t kLocatorLimitTime = 0x6666666;   // subframes: the locators' upper limit
inline constexpr int32_t kPositionEntryMax = 15360000;    // ticks
inline constexpr int32_t kTimeEntryMax = 36000000;        // subframes
inline constexpr int32_t kMarkedTime = int32_t(0x80000000u);   // bit 31: a time, not ticks

using FollowHook = void (*)(int32_t position, void* context);

// The transport state kept beside the block.
struct TransportState {
    int16_t status = kStatusStopped;          // kStatus... bits
    uint16_t permission = kPermitStopped;     // record-control types accepted now
    uint16_t panelRefresh = 0;                // kPanel... bits, read and cleared by the panel
    FollowHook followHook = nullptr;
    void* followContext = nullptr;
    ChildWindow* recordWindow = nullptr;      // the editor that takes the Record command
    uint32_t changedArrangements = 0;         // bit n: arrangement slot n changed since saving
    uint8_t tempoTrack = 0;                   // the tempo map drives the tempo
    int32_t savedTempo = 120000;              // bpm x 1000, back when the tempo track goes off
    uint8_t resetOnStop = 0;
    int16_t locatorEntry = 0;                 // a locator is being typed in on the panel
    uint8_t liveLocators = 0;
    uint8_t soloMode = 0;
    int16_t sync = 0;                         // the sync switch
    int16_t editorOpenOverride = 0;
    int32_t pendingRight = 0;                 // ticks: right locator waiting for the left move
    int32_t songEnd = -1;                     // ticks last shown on the position slider
    int16_t recordRunning = 0;                // Record runs the transport (until Stop)
    int16_t holdCountIn = 0;                  // Record during a count-in waits; Record again starts
};
extern TransportState transport_state;

// The live transport block (the song settings' copy).
TransportBlock& live_transport_block();
// Puts the state (not the block) back to start-up values.
void reset_transport_state();

// Where the timer side leaves its requests: a 16-bit word (the thru block's, once that is
// set up) and the address of the last 4-byte remote message.
void set_transport_request_word(uint16_t* word, const uint8_t* remote_message);
// Timer thread and input callback: asks the user-interface thread for the actions of bits.
void post_transport_request(uint16_t bits) noexcept;

int16_t transport_create();
int16_t transport_destroy();

void transport_play();
void transport_stop();
int16_t transport_record();
void start_recording(ArrangementView* view);
void goto_position(const int32_t* position);
int16_t set_locators(int32_t left, int32_t right);
void set_left_locator(const int32_t* position);
void set_right_locator(const int32_t* position);
void toggle_cycle();
void set_cycle(int16_t on);
void toggle_punch_in();
void toggle_punch_out();
void toggle_replace_mode();
void toggle_slot_auto_flags();
void toggle_sync();
void toggle_tempo_track();
void set_tempo(const int32_t* tempo);
void edit_tempo(PanelValue* value);
void edit_signature(PanelValue* value);
void edit_transport_position(int16_t id, PanelValue* value);
void position_entry_changed(const int32_t* value);
void set_follow_hook(FollowHook hook, void* context);
void follow_song_position(int32_t position);
void register_record_window(ChildWindow* window);
void unregister_record_window();
uint32_t set_arrangement_changed(int16_t slot);
void clear_arrangement_changed();
int16_t any_arrangement_changed();
void toggle_solo_mode();
void apply_track_mutes(int16_t slot, int16_t redraw);
void save_track_play_states(int16_t slot);
void restore_track_play_states(int16_t slot);
void apply_solo_mode(int16_t slot, int16_t redraw);
void poll_transport_requests();
void refresh_tempo_displays();
int16_t is_recording();
int16_t is_cycle_recording();
int16_t can_edit_now();
int16_t editors_open();
int32_t get_locator(int16_t which);
int16_t get_punch(int16_t which);
int16_t is_cycle_on();
int16_t get_replace_mode();
int16_t get_sync();
int get_signature_word();
int front_window_type_bits();
void refresh_transport_display();
void open_transport_panel();
void close_transport_panel();
void broadcast_punch_state();
void update_song_end_display(int32_t position);

// What the transport panel reads and sets beside the commands above.
// The cycle record mode of the first record slot, 1..3 (below 1 reads as 1, above 3 as 3).
int16_t transport_cycle_record_mode();
void set_transport_cycle_record_mode(int16_t mode);
// The MIDI activity bits (bit 0 output, bit 1 input) that the timer side sets, taken and
// cleared in one step, so that a bit set meanwhile is never lost.
uint8_t take_midi_activity();
