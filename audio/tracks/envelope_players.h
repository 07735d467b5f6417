#pragma once
// Level and pan envelopes of the audio channels while the song plays, and the audio chase.
//
// Each audio channel (0..31) has two play curves, level and pan, built from the attached
// points of the segments its channel play list lines up one after another: chains of 8-byte
// play records in song ticks (the attached-point record layout, in event blocks that never
// move). Envelope players play a channel's curves from a position, ramping between records
// in 2-tick steps and handing each new value to the mixer's channel levels. Here they run
// once when the song is started or located, for 88 ticks from the position, and are dropped:
// the channel's pan is set to its envelope there. None ever joins the sequencer's lists.
//
// The per-channel time converters that the curves are computed with live while the audio
// system is open. Main thread, except remove_audio_event_players, which unlinks under the
// real-time lock.

#include <cstdint>

#include "audio/pool/segment_ids.h"

class ATimeConverter;
struct EventBlock;
struct PlayNode;
struct TrackPlayer;

constexpr int kEnvelopeChannels = 32;
constexpr int kEnvelopeCurves = 2;            // 0 level, 1 pan
constexpr int16_t kEnvelopePlayerKind = 31;
constexpr int32_t kEnvelopeRunTicks = 88;
constexpr int32_t kEnvelopeStepTicks = 2;
constexpr int32_t kEnvelopeStepLimit = 5000;
constexpr int32_t kFirstPlayRecord = static_cast<int32_t>(0x80000001u);
constexpr int32_t kNoChasePosition = 0x7FFFFFFF;

// PlayEntry::flags
constexpr uint16_t kCurveRamps = 0x01;
constexpr uint16_t kCurveHasPoints = 0x02;
constexpr uint16_t kCurveAtRightLocator = 0x04;
// Byte 7 of a play record: the kind in bits 0-5, bit 7 after a break (jump, no ramp).
constexpr uint8_t kRecordKindBits = 0x3F;
constexpr uint8_t kRecordAfterBreak = 0x80;
constexpr uint8_t kRecordKindHigh = 0x40;

// EnvelopePlayer::flags
constexpr uint16_t kEnvelopeLocated = 0x01;
constexpr uint16_t kEnvelopeMade = 0x40;
constexpr uint16_t kEnvelopeDirectAlways = 0x100;
constexpr uint16_t kEnvelopeQueued = 0x4000;   // values go to the output operation only

using PlayRecord = AttachedPoint;

struct PlayEntry {
    int16_t kind;
    PlayRecord* first;            // the chain's first record, null without a chain
    PlayRecord* cursor;           // the next record to play
    int32_t loop_offset;          // ticks
    int32_t start_samples;        // the position the players were made at
    PlayRecord* cycle_start;
    uint16_t flags;
    PlayRecord last;              // a copy of the last record played
    int32_t played_to;            // ticks
    PlayRecord* cycle_end;
};
extern PlayEntry play_table[kEnvelopeChannels][kEnvelopeCurves];

// The value event a player hands on: status 0x20 + kind, the channel index and the 7-bit value.
struct EnvelopeEvent {
    int32_t position;             // ticks
    uint8_t status;
    uint8_t channel;
    uint8_t value;
    void (*deliver)(uint32_t packed);
};
// The packed form deliver_envelope_event reads: kind bits 0-4, value bits 8-15, channel 24-31.
uint32_t pack_envelope_event(const EnvelopeEvent& event);

struct EnvelopePlayer;
struct EnvelopePlayerOps {
    int16_t (*locate)(EnvelopePlayer* player, void* event, int32_t position);
    PlayRecord* (*next)(PlayRecord* record);
    void (*skip)(EnvelopeEvent* event);
    int16_t (*play)(EnvelopePlayer* player, EnvelopeEvent* out, int32_t now, int16_t curve);
    int16_t (*store_pan)(int16_t channel, int32_t value);
    int16_t (*store_level)(int16_t channel, int32_t value);
    // Values a player does not set directly (the sequencer's output; here: delivered at once).
    void (*output)(EnvelopePlayer* player, const EnvelopeEvent& event);
};
extern EnvelopePlayerOps envelope_player_ops;

struct EnvelopePlayer {
    int16_t kind;
    int16_t channel;              // audio channel index
    int32_t position;             // ticks
    const EnvelopePlayerOps* ops;
    PlayNode* list;               // the channel play list's head
    uint16_t flags;
};

// Global state.
extern int16_t envelope_player_use;           // 0: a build removes and remakes the players
extern int16_t envelope_builds_running;
// A loop-recording channel replays its loop range (bit per channel); never set here.
extern uint32_t envelope_loop_mask;
extern int32_t envelope_loop_start;
extern int32_t envelope_loop_end;

// What the envelopes and the chase read of the sequencer and the arrangement (stand-ins:
// nothing changes, the sequencer has not located the devices, no song end).
struct EnvelopeLinks {
    int16_t (*arrangement_changing)() = [] { return int16_t{0}; };
    int16_t (*devices_located_for_start)() = [] { return int16_t{0}; };   // state word bit 0x40
    int32_t (*song_end)() = [] { return int32_t{0x7FFFFFFF}; };
    int16_t (*sequencer_running)() = [] { return int16_t{0}; };
    int32_t (*heard_position)() = [] { return int32_t{0}; };
    int32_t (*channel_meter)(int16_t channel) = [](int16_t) { return int32_t{0}; };   // 15-bit level word
};
extern EnvelopeLinks envelope_links;
void reset_envelope_links();

// Converters.
int16_t alloc_channel_converters(int16_t count);
void free_channel_converters();
ATimeConverter* channel_converter(int16_t channel);
void refresh_channel_converter(int16_t channel);

// Play table.
void clear_play_table();
int16_t envelope_direct_mode();
int16_t init_envelope_player_ops();
void reset_play_entry(int16_t channel, int16_t curve, int32_t position);
int16_t build_channel_curve(int16_t channel, int16_t restart, int16_t curve);
int16_t build_channel_curves(int16_t channel, int16_t restart);

// Players.
void rebuild_envelope_players();
int16_t remove_audio_event_players();
int16_t make_envelope_players(void* player_template, int32_t position);
int16_t locate_envelope_player(EnvelopePlayer* player, void* event, int32_t position);
int16_t play_envelope(EnvelopePlayer* player, EnvelopeEvent* out, int32_t now, int16_t curve);
void relocate_to_cycle_start(EnvelopePlayer* player);
// The same for one of the sequencer's audio event players (kind 31, its audio index the
// channel, its flags word the player flags above), at a cycle wrap to `left`.
void rewind_envelope_player(TrackPlayer* player, int32_t left);
PlayRecord* next_play_record(PlayRecord* record);
// Runs a player's both curves up to `to` (the player step of a made player).
void run_envelope_player(EnvelopePlayer* player, int32_t to);
int32_t ticks_for_samples(int32_t position, int32_t samples, int32_t rate, ATimeConverter* converter);

// Value stores and delivery.
int16_t set_pan_from_envelope(int16_t channel, int32_t value);
int16_t set_level_from_envelope(int16_t channel, int32_t value);
void deliver_envelope_event(uint32_t packed);

// Track activity of the arrangement's track list.
void update_track_activity();
void set_track_activity(int16_t track, uint8_t value);

// The audio chase after a locate.
using AudioChaseCallback = void (*)(int32_t position);
void start_audio_chase(int32_t position, AudioChaseCallback callback);
void stop_audio_chase();
int16_t audio_chase_running();
int16_t audio_chase_stopped();
// The callback of a started chase, once, with its position (the sequencer's timer task).
void run_audio_chase_callback();

// The value byte (byte 5) of a play record.
inline uint8_t play_value(const PlayRecord& r) { return static_cast<uint8_t>(r.value_high & 0x7F); }

// Fills the audio links the envelopes answer.
void install_envelope_links();
