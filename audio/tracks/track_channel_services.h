#pragma once
// What the audio track class asks of the audio data side beyond arming: the record switch of a
// device channel (its input monitoring, which the class turns on and off by hand or with the
// transport), the device's armed set, a channel's record folder, where the audio events of the
// current arrangement lie and moving them to another channel, the pool windows' command, and
// the input activity of the channels that record or monitor. Main thread only.

#include <cstddef>
#include <cstdint>

struct AudioChannelRecord;
struct TrackRecord;

struct AudioChannelUsage;
struct ClassicRect;

// Channel record `number` of the whole list (from 1) is told of its record switch (its update
// message); it is then marked switched by hand when the switch is on and by_hand is 1, else
// unmarked.
void notify_audio_channel(int16_t number, int16_t by_hand);
// Opens the channel record of global index `index` for recording, enabled for the track (or
// none): arm_channel.
int16_t activate_audio_channel(int16_t index, TrackRecord* track);
// The usage table's channel popup for the track at the rectangle's top-left; the choice is
// stored in the track's channel, nothing when cancelled.
void choose_audio_channel(AudioChannelUsage* usage, TrackRecord* track, const ClassicRect& at);

// The record switch of the device's channel n: 1 on, 0 off, -1 no such channel.
int16_t channel_record_switch(int16_t key, int16_t n);
// Flips the switch and tells the channel (its update message), which may refuse; the channel
// is then marked switched by hand when the switch is on and by_hand is 1, else unmarked.
void flip_channel_record_switch(int16_t key, int16_t n, int16_t by_hand);
int16_t channel_switched_by_hand(int16_t key, int16_t n);
void clear_channel_by_hand(int16_t key, int16_t n);

// The device's armed set (three words, channel n is bit n); all clear for an unknown device.
void device_armed_set(int16_t key, uint32_t set[3]);

// The channel's name into text (size bytes), or audio text 20799 when it has none.
void audio_channel_name(const AudioChannelRecord* channel, char* text, size_t size);
// The record folder dialog for a device channel; 1 chosen, 0 cancelled or no channel.
int16_t choose_audio_channel_path(AudioChannelRecord* channel);

// Whether audio events of the current arrangement play on the channel: 1 some of the track's
// own, 2 only other tracks', 0 none.
int16_t audio_channel_events(const TrackRecord* track, int16_t channel);
// Whether the part holds an audio event.
int16_t part_has_audio_events(const TrackRecord* part);
// Moves the audio events of a part (or of every part of a track) that lie on channel `from`
// (-1: any) to channel `to`: the number moved, or minus it when an event could not move (a
// stereo event to an odd channel, or a channel outside 0..31); `failed` is set then. The moved
// parts' events in the audio event list follow and the devices are told.
int16_t move_audio_channel_events(TrackRecord* record, int16_t from, int16_t to, bool* failed = nullptr);

// Sends the open audio pool windows the command (as the pool's own refresh does).
void send_pool_windows_command(int16_t command);

// Told of a channel whose input is active while it records or monitors (default: nothing).
extern void (*channel_input_active)(int16_t key, int16_t channel);
// For every channel that records or monitors and whose meter shows a level: the link above.
void report_channel_input_activity();
