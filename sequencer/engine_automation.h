#pragma once
// The audio engine's mixer automation, sample exact. For every audio block the engine's
// time-stamp callback asks for the automation that falls into the block; the sequencer runs
// private copies of the players that carry audio-mix automation (the device-mixer parts of
// the audio mix device in the edit slots and the arrangement, and the audio event players)
// over the block's ticks and writes what they emit as a stream of sample-stamped records.
//
// A stream is a chain of event blocks (purpose 5) of 6-byte records: bytes 0-3 the sample
// time big-endian in 31 bits (0x7FFFFFFF ends the stream), byte 4 the status, byte 5 data 2.
// Continuation records (first byte 0x80..0xFD) follow their event: a volume (0x90) or pan
// (0x91) record carries its value in byte 2 of one continuation; a parameter message (0xF0)
// carries its 15 bytes after the 0xF0, five to a continuation (bytes 1-5).
//
// The cycle sample tracker keeps rendered sample times in step with the clock when the
// renderer wraps at the right locator ahead of the clock's own jump.
//
// Threads: render_engine_automation runs on the audio callback thread. It gives up while the
// output lock is held (a locate) and holds it itself while its players run; the private
// players never enter the shared lists.

#include <cstdint>

#include "song/model/event_block.h"

struct TrackPlayer;
struct PlayEvent;
struct PlayerOps;
struct OutputNode;
struct TrackRecord;

constexpr int32_t kStreamEnd = 0x7FFFFFFF;
constexpr uint8_t kStreamVolume = 0x90;
constexpr uint8_t kStreamPan = 0x91;
constexpr uint8_t kStreamMessage = 0xF0;
constexpr uint8_t kDecodedMessage = 0xF0;
constexpr uint8_t kDecodedPan = 0xF1;
constexpr uint8_t kDecodedVolume = 0xF2;
constexpr int kDecodedRecordBytes = 16;
constexpr int kStreamMessageBytes = 15;          // the parameter message after its 0xF0
constexpr uint8_t kAudioMixDevice = 8;           // device number of the audio mix device
constexpr uint8_t kInternalVolume = 1;           // internal event statuses of the audio players
constexpr uint8_t kInternalPan = 2;
constexpr uint8_t kInternalVolumeNext = 9;       // the volume of the channel after port & 0x7F

struct AutomationStream {
    EventBlock* first;
    PackedEvent* read;      // null until rewound
};

struct CycleSampleTracker {
    int32_t startTick;      // tick of the next block start
    int32_t startSample;    // sample of the current block start, less the offset
    int32_t blockSample;
    int32_t correction;     // difference found at the last mismatch
    int32_t offset;         // samples of the cycles the renderer wrapped over
    int16_t mismatch;
    int32_t history[16];    // the renderer's cumulative cycle length at its last 16 wraps
    int32_t renderSum;
    int32_t clockSum;
    int16_t renderWraps;
    int16_t clockJumps;
};
extern CycleSampleTracker cycle_sample_tracker;

// The audio side's audio event table (audio parts' events per audio slot), read by the
// renderer. Until the audio data fills it there are no entries.
struct AudioEventTableLinks {
    int32_t (*count)();
    // The entry's audio slot and event list; false past the end.
    bool (*entry)(int32_t index, int16_t* slot, void** events);
    // The busy word of the table's rebuild: not 0 while the table is being rebuilt.
    int16_t (*busy)();
    void (*reset_slot_cursor)(int16_t slot, int16_t list, int32_t tick);
    void (*prepare_slot)(int16_t slot);
    const PlayerOps* (*player_ops)();
    void (*start_player)(TrackPlayer* player);
    TrackRecord* (*track_template)();
};
extern AudioEventTableLinks audio_event_table_links;
void reset_audio_event_table_links();

// Big-endian time field.
int32_t read_be32(const PackedEvent* record);
void write_be32(PackedEvent* record, int32_t value);

// A device-mixer part of the audio mix device.
bool is_audio_mix_part(const TrackRecord* part);
// While the audio engine plays, its automation stream sets the audio mixer from the Audio Mix
// parts sample exact; the timer thread's players then leave those parts to it (true). The
// engine's own absolute-time players and a stopped engine leave them to the player.
bool engine_plays_audio_mix(const TrackPlayer* player);

AutomationStream* render_engine_automation(int32_t startSample, int32_t count, int16_t restart);
PackedEvent* render_mix_players(PackedEvent* w, int32_t from, int32_t to);
int16_t add_audio_event_players(PlayEvent* spawn, TrackPlayer* list, int32_t tick);
// Writes a pending node as stream records at `tick`; the position behind them, null when out
// of memory.
PackedEvent* output_node_to_stream(const OutputNode* node, PackedEvent* w, int32_t tick);

void stream_rewind(AutomationStream* stream);
int16_t stream_at_end(const AutomationStream* stream);
void decode_stream_record(const AutomationStream* stream, uint8_t* out);
int32_t stream_record_time(const AutomationStream* stream);
void stream_next(AutomationStream* stream);
// Frees the blocks and the stream record.
void free_stream_blocks(AutomationStream* stream);
void stream_ticks_to_samples(PackedEvent* from, PackedEvent* to, int32_t rate);
void stream_add_offset(PackedEvent* from, PackedEvent* to, int32_t offset);

void track_engine_cycle_jump();
void tracker_note_clock_jump(CycleSampleTracker& t, int32_t length);
void tracker_note_render_wrap(CycleSampleTracker& t, int32_t length);
int16_t tracker_in_step(const CycleSampleTracker& t);
void tracker_reset(CycleSampleTracker& t);

// An audio automation event of the song: 0xF0 mixer event, 0xF1 pan, 0xF2 level.
struct AutomationEvent {
    int32_t time;         // samples
    uint8_t status;
    uint8_t channel;
    uint8_t value;
    uint8_t data[9];      // the mixer event's bytes
    uint8_t message[16];  // status 0xF0: the parameter message of the audio mix automation
};

// The engine's automation events of [from, to) for the audio side's parameter feeder:
// 0xF0 message, 0xF1 pan, 0xF2 volume, at most `room`.
int32_t engine_automation_events(int32_t from, int32_t to, bool continues, AutomationEvent* out, int32_t room);

// The engine parameter calls the audio mix automation makes. Filled by the audio side; they
// do nothing until then.
struct ParameterSinkCalls {
    int32_t (*channel_count)();
    void (*set_volume)(int32_t channel, int32_t value);
    void (*set_pan)(int32_t channel, int32_t value);
    void (*set_mute)(int32_t channel, bool on);
    void (*set_output_level)(int32_t bus, int32_t level);
    void (*set_param)(int32_t target, int16_t kind, int32_t value, int32_t value2, int32_t sub);
    void (*set_submixer_param)(int32_t index, int16_t kind, int32_t value, int32_t value2, int32_t sub);
};
extern ParameterSinkCalls parameter_sink_calls;
void reset_parameter_sink_calls();

class ParameterSink {
public:
    virtual ~ParameterSink() = default;
    virtual void apply(int32_t type, int32_t value, int32_t channel, int32_t index);
    virtual void prepare() {}

protected:
    int32_t reserved_ = 0;
};

class AudioMixParameterSink : public ParameterSink {
public:
    void apply(int32_t type, int32_t value, int32_t channel, int32_t index) override;
};

constexpr int32_t kGroupChannelFirst = 32;
constexpr int32_t kGroupChannels = 24;
constexpr int32_t kSinkOutputBusLevel = 16;
constexpr int32_t kSinkSendReturnLevel = 17;

// The one sink, made by the mixer automation.
extern ParameterSink* audio_mix_parameter_sink;
