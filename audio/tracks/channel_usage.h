#pragma once
// How the tracks and audio events of the current arrangement occupy the 32 audio channels:
// one usage byte per channel, refreshed after every audio event and channel change, with the
// stereo pairing of the engine and the mixer kept in line with it. An audio track plays on
// one channel (mono), on an even/odd pair (stereo), or on no channel, when each of its events
// carries its own. Main thread only; with no usage object every query is skipped.

#include <cstdint>

struct TrackRecord;

// Usage bits of a channel's entry.
constexpr uint8_t kUsagePairFirst = 0x01;   // first (even) channel of a stereo pair in use
constexpr uint8_t kUsagePairSecond = 0x02;  // second (odd) channel of a stereo pair in use
constexpr uint8_t kUsageMono = 0x04;        // usable as a mono channel
constexpr uint8_t kUsageEvents = 0x10;      // audio events of the arrangement play on it
// TrackRecord::flags75
constexpr uint8_t kTrackStereo = 0x10;
constexpr uint8_t kTrackMonoEvents = 0x08;
constexpr uint8_t kTrackStereoEvents = 0x04;
constexpr int kUsageChannels = 32;
constexpr int8_t kNoChannel = -1;

struct AudioChannelUsage {
    int16_t arrangement;
    uint8_t entries[128];   // 0..31 the channels; 32 read as channel 31's partner, stays 0
};
// The object of the current arrangement, null until one is current.
extern AudioChannelUsage* current_channel_usage;

// A new object for the arrangement in place of the old one, refreshed, its pairs sent to the
// engine and the mixer brought in line.
AudioChannelUsage* new_channel_usage(int16_t arrangement);
void free_channel_usage();
// Refreshes the current arrangement's object (made anew when the arrangement changed); 0 when
// no arrangement is current.
int16_t refresh_audio_channel_usage();
void refresh_channel_usage(AudioChannelUsage* usage);

// "3" for a mono track on channel byte 2, "3+4" for a stereo one ("3*" short); the common
// text for no channel; empty without a usage object.
void track_channel_text(const AudioChannelUsage* usage, const TrackRecord* track, char* text, bool short_form);
// The channel popup at the point; the track takes the choice.
void choose_track_channel(AudioChannelUsage* usage, TrackRecord* track, int16_t x, int16_t y);
void set_track_stereo(AudioChannelUsage* usage, TrackRecord* track, int16_t channel, bool stereo);
int16_t can_use_stereo_pair(const AudioChannelUsage* usage, const TrackRecord* track);
int16_t can_take_channel(const AudioChannelUsage* usage, const TrackRecord* track, int16_t channel);
int16_t channel_allows(const AudioChannelUsage* usage, const TrackRecord* track, int16_t channel, bool stereo);
int16_t is_stereo_channel(const AudioChannelUsage* usage, int16_t channel);
// The channel a track (or an event, without track) would take: -1 when none fits.
int16_t find_channel_for(const AudioChannelUsage* usage, const TrackRecord* track, bool stereo);
// A free channel given to the track, made into a pair or a mono channel when needed; -1.
int16_t assign_free_channel(AudioChannelUsage* usage, TrackRecord* track, bool stereo);
void count_free_channels(const AudioChannelUsage* usage, int16_t* pairs, int16_t* mono);
// Whether a part read from a part file fits track n of the arrangement (a missing track: the
// part gets a free channel). 1 fits, 0 does not.
int16_t check_track_channel(AudioChannelUsage* usage, TrackRecord* part, int16_t arrangement, int16_t n);
int16_t check_part_channels(const AudioChannelUsage* usage, const TrackRecord* part);
int16_t channel_is_unshared(int16_t arrangement, int16_t channel, const TrackRecord* track);
// Whether the channel (0-based) is offered to the track in the channel popup.
bool channel_offered(const AudioChannelUsage* usage, const TrackRecord* track, int16_t channel);
