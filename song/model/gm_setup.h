#pragma once
// The General MIDI setup: one global record of 101 bytes that the General MIDI device, the
// MIDI setup dialog, the track list and the song's "GM10" chunk share. Its bytes are a file
// format: six per channel, then the port byte, the reverb type, the chorus type, the reverb
// time and the mode (0 off, 1 GM, 2 GS, 3 XG).

#include <cstdint>

inline constexpr int kGMChannels = 16;
inline constexpr uint8_t kGMMutedFlag = 0x01;  // bit 0 of a channel's flags

struct GMChannelSetup {
    uint8_t program;  // on the drum channel the kit's program
    uint8_t volume;
    uint8_t pan;      // 64 centre
    uint8_t reverb;
    uint8_t chorus;
    uint8_t flags;    // kGMMutedFlag; the other bits are kept
};

struct GMSetupRecord {
    GMChannelSetup channels[kGMChannels];
    uint8_t port;        // (driver << 4) | port of the driver
    uint8_t reverbType;  // index into the mode's reverb types
    uint8_t chorusType;
    uint8_t reverbTime;
    uint8_t mode;
};
static_assert(sizeof(GMChannelSetup) == 6);
static_assert(sizeof(GMSetupRecord) == 101);

// Every channel program 0 (channel index 9: 1), volume 100, pan 64, reverb 40, chorus 0,
// flags 0; port 0, reverb type 4, chorus type 2, reverb time 64, mode off.
GMSetupRecord initial_gm_setup();

extern GMSetupRecord gm_setup_record;
