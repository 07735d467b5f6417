#pragma once
// The channel play lists: per audio channel a chain of play nodes covering the song's sample
// timeline from 0 on, each saying which segment's file samples the channel plays from its
// start, or that it is silent. The lists are built from the audio event list whenever the
// song changes, but only for channels whose inputs changed (a CRC-16 per channel number), and
// split at the locators and the loop-recording range so that playback starts there without a
// search. A device takes a new list over only through message 307.
//
// A build writes into the scratch list (slot 32) and swaps it with the channel's list when its
// sum differs from the channel's checksum; the old nodes stay in the scratch list for the next
// build, so a build that fits them allocates nothing. The timer thread reads the audio event
// list and the play lists, so the play chain's links and the swap are made under the
// real-time lock. Main thread otherwise.

#include <cstdint>

struct AudioChannelRecord;
struct AudioFileRecord;
struct AudioSegment;
struct DeviceRecord;
struct EventNode;

// PlayNode::flags
constexpr uint8_t kPlayMarked = 0x01;        // the event carried node flag 0x10
constexpr uint8_t kPlayResumed = 0x02;       // resumes an interrupted event
constexpr uint8_t kPlayStereo = 0x04;
constexpr uint8_t kPlaySecondHalf = 0x08;    // plays the second channel of a stereo event
constexpr uint8_t kPlayLoopEnd = 0x10;
constexpr uint8_t kPlayRightLocator = 0x20;
constexpr uint8_t kPlaySplitStarts = 0x40;
constexpr uint8_t kPlaySplitEnds = 0x80;

constexpr int kScratchSlot = 32;
constexpr int kInterruptions = 16;
constexpr int32_t kPlayEnd = 0x7FFFFFFF;

struct PlayNode {
    PlayNode* next;
    PlayNode* prev;
    int16_t id;                   // segment id, -1 silence
    int32_t tick_start;           // -1 in a head, kPlayEnd in a tail
    int32_t first;                // first file sample played
    int32_t end;                  // end file sample, exclusive
    uint8_t slot;                 // channel slot, 32 the scratch list
    uint8_t flags;                // kPlay...
    AudioSegment* segment;        // null for a fresh silence node
    int32_t sample_start;         // kPlayEnd in a tail
};

// Loop recording: never set in this system, so they stay 0.
extern uint32_t loop_record_mask;
extern int32_t loop_record_start;
extern int32_t loop_record_end;
// Set by the audio channel layer while it reshapes the channels.
extern int16_t audio_channels_busy;

void notify_devices_song_changed();
void hold_song_notifications();
void release_song_notifications();
int16_t song_notifications_held();
int16_t rebuild_device_play_lists(DeviceRecord* device);
int16_t rebuild_channel_play_list(AudioChannelRecord* channel);
void compute_channel_checksums(int16_t key, int16_t count, uint16_t* values);
int16_t create_play_list_nodes();
void free_play_list_nodes();
void rebuild_play_list_heads();
PlayNode* get_channel_locator_node(int16_t slot, int16_t which);
PlayNode* get_channel_loop_node(int16_t slot, int16_t which);
int32_t play_node_rate(const PlayNode* node);
PlayNode* node_at_duration(PlayNode* first, int32_t count);
int32_t file_play_position(const AudioFileRecord* file);
int16_t event_channel_number(const EventNode* node);
void solo_audio_events(uint32_t slot_mask);
void end_audio_solo();
// Invalidates every channel record's list (checksum -2).
void invalidate_channel_play_lists();
// The next notification rebuilds every list and tells every device, whatever it compares
// (the mode becomes unknown, -3, and the force flag is set).
void force_play_list_refresh();
