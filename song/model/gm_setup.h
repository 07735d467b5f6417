#pragma once
// The General MIDI mixer settings: one global record of 101 bytes that the General MIDI mixer
// dialog, the General MIDI device, the track list and the song's "GM10" chunk share. Its bytes
// are a file format: six per channel, then the output port byte, the reverb type, the chorus
// type, the reverb time and the mode (0 none, 1 GM, 2 GS, 3 XG).

#include <cstdint>

inline constexpr int kGMChannels = 16;
inline constexpr uint8_t kGMMutedFlag = 0x01;  // bit 0 of a channel's flags: the part does not receive

struct GMChannelSetup {
    uint8_t program;        // 0..127; on the drum channel the kit's program
    uint8_t volume;         // 0..127, controller 7
    uint8_t pan;            // 0..127, 64 centre, controller 10
    uint8_t reverb;         // reverb send 0..127, controller 91
    uint8_t chorus;         // chorus send 0..127, controller 93
    uint8_t channel_flags;  // kGMMutedFlag; the other bits are kept
};

struct GmMixerSettings {
    GMChannelSetup channels[kGMChannels];
    uint8_t output;       // (driver << 4) | port of the driver
    uint8_t reverb_type;  // index into the mode's reverb types
    uint8_t chorus_type;  // index into the mode's chorus types
    uint8_t reverb_time;  // 0..127
    uint8_t mode;         // 0 none, 1 GM, 2 GS, 3 XG
};
// The device model's name for the same record.
using GMSetupRecord = GmMixerSettings;
static_assert(sizeof(GMChannelSetup) == 6);
static_assert(sizeof(GmMixerSettings) == 101);

// Every channel program 0 (channel index 9: 1), volume 100, pan 64, reverb 40, chorus 0,
// flags 0; output 0, reverb type 4, chorus type 2, reverb time 64, mode none.
GmMixerSettings initial_gm_setup();

extern GmMixerSettings gm_setup_record;
