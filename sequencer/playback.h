#pragma once
// Playback on the timer thread in two steps. Every 88 song ticks the fill step lets every
// player read its source up to 88 ticks past what is prepared, passes each event through the
// track's settings (transform_event) and queues it as an OutputNode with an output time
// (queue_event). Every tick the output step sends the nodes whose time has come; a note is
// queued once and becomes its own note-off after sending.
//
// Time base (half-ticks unless said otherwise): the output clock C advances by twice the tick
// step per output tick; the fill horizon H (ticks, the transport block's jumpPosition) is
// where the players have read to; the horizon clock B is the output time of H and never jumps
// back; an event at p is due at B - 2(H - p), plus 1 when it goes out late (odd times are
// sent after all players of a pass).
//
// Threads: fill and output run on the timer thread; queue_event and queue_absolute_event may
// also run on the user-interface thread (locate, audition), so node insertion takes the
// real-time lock.

#include <atomic>
#include <cstdint>

#include "sequencer/players.h"

// The output options of the input state record.
struct MidiPlayOptions {
    uint16_t flags;          // bit 3: chase data entry; bits 8-15: chase filter per status class
    uint16_t flags2;         // kPlay... bits
    uint8_t settingsLead;    // ticks before a part's start for its queued initial settings
    uint8_t noteShortening;  // ticks taken from every note longer than this
};
constexpr uint16_t kPlayMemberByPartMute = 0x0001;
constexpr uint16_t kPlayReleaseVelocity = 0x0002;
constexpr uint16_t kPlayTrackControllers = 0x0008;
constexpr uint16_t kPlayLateNonNotes = 0x0010;
constexpr MidiPlayOptions kDefaultPlayOptions{0xFFFF & ~(0x0002 | 0x0008 | 0x8000), 0xFFFF, 10, 2};
extern MidiPlayOptions play_options;

extern std::atomic<int32_t> output_clock;    // C
extern std::atomic<int32_t> horizon_clock;   // B
extern std::atomic<int32_t> wrap_time;       // W
int32_t fill_horizon();                      // H
void set_fill_horizon(int32_t ticks);

// Internal event statuses (below 0x30).
constexpr uint8_t kStatusCallback = 6;
constexpr uint8_t kStatusTrackMute = 16;
constexpr uint8_t kStatusStopRequest = 17;
constexpr uint8_t kStatusTempo = 20;
constexpr uint8_t kStatusRealTime = 26;   // data 2: 1 start, 2 continue, 3 stop, 4 song select (data 1)
using InternalEventFn = void (*)(MidiOutWord word);

// The activity meter: one byte per track 0..64 (bits 0-3 level, bit 0 also activity).
constexpr int kMeterTracks = 65;
extern std::atomic<uint8_t> activity_meter[kMeterTracks];

// The drum output tables (three of 128 entries, song/files/drum_map.h, by a part's drum map
// number) and the program map (24 bytes per program, byte 19 sent). Null: none.
extern const uint8_t* drum_map_table;
extern const uint8_t* program_map_table;
// The editor solo switch (the edit slots sound alone).
extern std::atomic<int16_t> editor_solo;
// Set when a fill removed a player (the live-edit side rebuilds what it keeps of the lists).
extern std::atomic<int16_t> player_list_changed;
// Redraw bits the timer side leaves for the arrangement views (kRedraw...).
extern std::atomic<int16_t> arrangement_redraw_bits;
// The high nibble of the plug-in instruments' port bytes; 0xFD while their device is closed.
extern uint8_t synthPortBase;
constexpr uint8_t kNoSynthPort = 0xFD;

int16_t fill_player(TrackPlayer* player, int32_t a);
TrackPlayer* fill_player_list(TrackPlayer* first, int32_t position);
int16_t advance_window();
int16_t output_pass();
void output_player_events(TrackPlayer* player, int32_t t);
int16_t send_deferred_output();
int16_t transform_event(PlayEvent* ev, TrackPlayer* player);
int16_t queue_event(TrackPlayer* player, PlayEvent* ev);
int16_t queue_absolute_event(TrackPlayer* player, PlayEvent* ev);
void output_absolute_events(TrackPlayer* player, int32_t t);
void apply_transpose_velocity(uint8_t* message, const TrackRecord* part);
int16_t apply_drum_map(uint8_t* message, const TrackRecord* part);
bool is_synth_port_event(const TrackPlayer* player, uint8_t port);
// Lights the track's activity meter, once the MIDI delay (the preroll) has passed when it is
// 20 ms or more.
void meter_note(int16_t track, uint8_t velocity);
// The delayed lights whose time the running tick counter has reached (with the audition
// output), and all of them (a stop).
void light_due_meters();
// An activity-meter event's callback: data 1 and 2 the track number, the port byte the velocity.
void meter_callback(MidiOutWord word);
void light_all_meters();
// A compressed length or velocity (entry 0: unchanged).
int32_t compress_value(int32_t value, uint8_t entry);
// Sends a system exclusive block: linked (the song's continuation records) or flat bytes.
void send_sysex(uint8_t port, const void* data, bool linked);
// Marks the players of the current main list (and the list-playing, not looping slot players)
// cut at a cycle wrap and brings their note-offs forward to w.
void cut_lists_at_wrap(int32_t w);
