#pragma once
// The audio channel records: one per channel of an audio device, in one list in which the
// channels of a device lie together. Each record names its device, its channel number, its
// global index (the slot of its play list) and the play list the device plays.

#include <cstdint>

struct PlayNode;

constexpr int kChannelSlots = 32;
constexpr uint8_t kChannelBuilt = 0x01;   // its play list was built at least once

struct AudioChannelRecord {
    AudioChannelRecord* next;
    int16_t key;                  // device key
    int16_t number;               // the device's channel number
    int16_t slot;                 // global index, 0..31
    uint8_t flags;
    int32_t checksum;             // of the current play list; -2 rebuild
    int32_t device_checksum;      // the checksum the device took over with message 307
    PlayNode* head;               // the channel's play list between these two
    PlayNode* tail;
};

AudioChannelRecord* first_audio_channel();
// Appends a record for a device's channel; its slot is the next free one. Null when all 32
// slots are taken or memory is short.
AudioChannelRecord* add_audio_channel(int16_t key, int16_t number);
void free_audio_channels();
