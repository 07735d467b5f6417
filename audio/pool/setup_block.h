#pragma once
// The 22204-byte audio setup block that the pool file carries: kind 'Natv', the engine open
// record, a snapshot of the mixer (64 channel records, master levels, window places, the
// setup flags, latency offset, click volume) and the EQ table of 64 channels times 4 bands.
// Multi-byte fields are big-endian, except the few the block has always kept in the
// machine's order (the open record's tail, three window fields, one reserved value);
// `swap_setup_block` turns the block between the two forms and is its own inverse.
//
// The mixer is reached through `setup_mixer`, which the mixer device fills while it exists;
// without it the snapshot is left zero on filling and skipped on applying. Parameter values
// travel as 0..0x7FFF: the normalised value times 0x8000, limited to 0x7FFF, and back as
// (value + 0.999999) / 32767, limited to 1, set as a user change.

#include <cstdint>

struct SetupMixer {
    int32_t (*channelCount)();
    // A channel parameter by id (channel -1: the master) and sub-index; false when missing.
    bool (*param)(uint32_t id, int32_t channel, int32_t sub, double* normalised);
    void (*setParam)(uint32_t id, int32_t channel, int32_t sub, double normalised);
    void (*channelName)(int32_t channel, char* name, int32_t room);
    void (*setChannelName)(int32_t channel, const char* name);
    bool (*mute)(int32_t channel);
    void (*setMute)(int32_t channel, bool on);
    bool (*solo)(int32_t channel);
    void (*setSolo)(int32_t channel, bool on);
    // The channel's EQ point pair and pair mode.
    void (*pointPair)(int32_t channel, int16_t* first, int16_t* second, int32_t* mode);
    void (*setPointPair)(int32_t channel, int16_t first, int16_t second, int32_t mode);
    bool (*masterSwitch)();
    void (*setMasterSwitch)(bool on);
    bool (*switch4107)();
    void (*setSwitch4107)(bool on);
    // Window places (x, y in the first two): 1 send effects, 2 master effects.
    void (*window)(int32_t which, int16_t place[4]);
    void (*setWindow)(int32_t which, const int16_t place[4]);
};
// The mixer device's entries while it exists; null otherwise.
extern const SetupMixer* setup_mixer;

// The channel mixer window's remembered place and the mixer sets the channel (0) and group (1)
// mixer windows show. They live for the program run, with or without a mixer device, so the
// block carries them whenever the window unit has installed these entries: filled from them
// (zero without them), applied to them (skipped without them). The place is left, top, width
// and height; what a song brings may be damaged, and the window unit checks it.
struct SetupMixerWindows {
    void (*place)(int16_t place[4]);
    void (*setPlace)(const int16_t place[4]);
    int32_t (*shownSet)(int32_t variant);
    void (*setShownSet)(int32_t variant, int32_t set);
};
extern const SetupMixerWindows* setup_mixer_windows;

inline constexpr uint32_t kSetupBlockKind = 0x4E617476;   // 'Natv'
inline constexpr uint32_t kSetupBlockVersion = 0x00010001;

// Fills the block (kSetupBlockBytes, big-endian) from the open record and the mixer.
void fill_setup_block(uint8_t* block);
// Applies a block (big-endian). Another kind or version is ignored.
void apply_setup_block(const uint8_t* block);
void swap_setup_block(uint8_t* block);
