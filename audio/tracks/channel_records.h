#pragma once
// The audio channel records: one per channel of an audio device, in one global list ordered
// by creation, in which the channels of a device lie together. Each record names its device,
// its channel number, its global index (the slot of its play list, mirrored in the channel
// table), the play list the device plays and the folder new recordings of the channel go to.
// Main thread only.

#include <cstdint>

struct DevicePath;
struct PlayNode;

constexpr int kChannelSlots = 32;
// AudioChannelRecord::flags
constexpr uint16_t kChannelBuilt = 0x01;        // its play list was built at least once
constexpr uint16_t kChannelArmed = 0x04;        // armed for recording
constexpr uint16_t kChannelRecordFile = 0x100;  // has a record file
constexpr uint16_t kChannelStereoStart = 0x400; // first channel of a stereo pair
constexpr uint16_t kChannelMonitored = 0x800;   // monitoring asked and the device's switch on
constexpr int16_t kChannelNoValue = 0x7FFF;     // the value pair of a new record

struct AudioChannelRecord {
    AudioChannelRecord* next;
    int16_t key;                  // device key
    int16_t slot;                 // global index, 0..31
    int16_t number;               // the device's channel number
    uint16_t flags;
    int16_t setupWord = 0;        // the device's
    int32_t checksum;             // of the current play list; -2 rebuild
    PlayNode* head;               // the channel's play list between these two
    PlayNode* tail;
    int32_t device_checksum;      // the checksum the device took over with message 307
    // Filled in by the device that owns the channel.
    int32_t (*handler)(AudioChannelRecord* channel, int16_t request, int32_t* argument) = nullptr;
    int16_t displayFlags = 0;
    char name[24] = {};
    int16_t displayVolume = 0;    // 0..0x7FFF
    int16_t displayVolume2 = 0;
    int16_t pan = 0;              // 0x4000 centre
    int16_t deviceFlags = 0;      // kChannelMonitoring
    int32_t recordWord = 0;       // restored from a stored recording chunk
    int16_t values[2];            // kChannelNoValue until a stored recording chunk sets them
    DevicePath* folder;           // the record folder, owned
    int16_t takeCounter = 1;      // takes recorded on the channel, counted from 1
    int32_t recordedLength = 0;   // samples recorded on the channel
    bool recordByHand = false;    // its record switch was set by hand, not with the transport
};
constexpr int16_t kChannelMonitoring = 0x8;   // deviceFlags: input monitoring on

// Called for every new record; 0 refuses it (and every record of that call is removed).
using ChannelInit = int16_t (*)(AudioChannelRecord* channel, void* user);

// The number of channel records of a device (-1: of all); 2 when there are none.
int16_t count_device_channels(int16_t key);
// The n-th record (from 0) of the device, or of the whole list for -1; null when none.
AudioChannelRecord* find_device_channel(int16_t key, int16_t n);
// Makes channels 0..count-1 of the device: its first channel, or null (nothing made).
AudioChannelRecord* create_device_channels(int16_t key, int16_t count, ChannelInit init, void* user);
// Adds count channels after the device's existing ones (numbered from count_device_channels)
// and refreshes the device and the players: the first new channel, or null (nothing added).
AudioChannelRecord* add_device_channels(int16_t key, int16_t count, ChannelInit init, void* user);
void remove_device_channels(int16_t key);
// Removes the device's channels numbered `first` and above, then refreshes the device.
void remove_device_channels_from(int16_t key, int16_t first);
// Global index := position in the list, from 0; the channel table follows.
void renumber_channels();
// Calls function for every channel of the device (-1: all): the last call's answer, 0 none.
int16_t for_each_device_channel(int16_t key, int16_t (*function)(AudioChannelRecord* channel, void* user),
                                void* user);
// Asks the (n-1)-th record's handler with code 1 and answers it, then sets or clears
// kChannelMonitored; 0 when there is no such record.
int16_t query_channel(int16_t n);
// Marks the play lists of the device's channels (-1: all) for a full rebuild.
void reset_channel_players(int16_t key);
// Every channel's play list rebuilt, the devices told that the song changed, every player resumed.
void refresh_audio_players();
// The record whose global index is slot, or null.
AudioChannelRecord* channel_in_slot(int16_t slot);

AudioChannelRecord* first_audio_channel();
// Appends a record for a device's channel, without record folder, in the next slot. Null
// when all 32 slots are taken or memory is short.
AudioChannelRecord* add_audio_channel(int16_t key, int16_t number);
void free_audio_channels();
