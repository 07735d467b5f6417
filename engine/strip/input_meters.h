#pragma once
// The engine's level meters and software input monitoring. Channel and submixer meters are
// the peak cells the mix kernels raise (one per strip, read and reset by the host); input
// meters are the 16-bit peaks of the driver inputs, measured each block for the ports whose
// channels show their input. SmInputMeters also lets a channel play its live input through its
// strip: each block it points the channel's published-chain slot at a monitor node over that
// block's input samples. processSubmixers runs the submixer strips whose input the host filled.
//
// The peaks are written on the mixing thread and read and reset on the host's thread without a
// lock: each cell is one 32-bit store, so a read sees an old value or a new one.

#include <cstdint>

#include "engine/api/index_set.h"
#include "engine/strip/channel_strip.h"

struct SmCacheNode;

inline constexpr int32_t kSmInputPorts = 128;

class SmInputMeters {
public:
    SmInputMeters();
    ~SmInputMeters();
    SmInputMeters(const SmInputMeters&) = delete;
    SmInputMeters& operator=(const SmInputMeters&) = delete;

    // Whether monitorSet is non-empty afterwards; false with the out-of-memory bit raised when
    // the channel's node cannot be made.
    bool addMonitor(int32_t channel);
    bool removeMonitor(int32_t channel);
    // `count` channels went (or failed to come) at the top of the table.
    void removeMonitors(int32_t count);
    void setInputVu(int32_t channel, bool on);
    void updateBlock() noexcept;
    void resetInputPeak(int32_t channel);
    int32_t inputPeak(int32_t channel) const;
    bool canAddChannels(int32_t count) const;

    SmIndexSet monitorSet{SmIndexSet::kCapacity};
    SmIndexSet meteredPorts{SmIndexSet::kCapacity};
    SmIndexSet meteredChannels{SmIndexSet::kCapacity};
    SmCacheNode* monitorNodes[64] = {};
    int32_t inputPeaks[kSmInputPorts] = {};   // 16-bit values, sign-extended

private:
    void rebuildMeteredPorts();
};

// The signed maximum of `start` and the top 16 bits of n samples of the engine's input width
// (16, 24 or 32 bits); negative excursions never raise it.
int32_t peak16(const uint8_t* samples, int32_t start, int32_t n, int32_t bits) noexcept;

// Whether a submixer (or channel) strip has work this block: it runs inserts, or its input
// buffer carries signal.
bool stripIsActive(const SmChannelStrip& strip) noexcept;

// Submixer strips first..last (-1, -1: all) that are active mix one block of their input;
// each input is then cleared for `frames` samples.
void processSubmixers(int32_t first, int32_t last, int32_t frames) noexcept;

SmInputMeters* inputMetersCreate();
void inputMetersDelete(SmInputMeters* meters);
// What the tracks and the exports ask of the engine's meters (nothing while there are none).
bool inputMetersAddMonitor(int32_t channel);
void inputMetersRemoveMonitor(int32_t channel);
void setInputVu(int32_t channel, bool on);
