#pragma once
// SmChannelStrip: the mixing state of one audio channel (0..63, inside its track) or one
// submixer channel (64 + its number): ramped output gains, four EQ bands, eight sends, the
// two output ports, the insert slots and the two mix kernels chosen for that state. Every
// parameter change that alters the per-sample work ends in chooseKernels, so the block loop
// never tests parameters per sample.
//
// Parameters change on the host's thread while the driver's thread may be mixing: each field
// is one store and the derived lists (active bands, active sends) and the kernel pointers
// are replaced whole, so a change lands at the next block.

#include <cstdint>

#include "engine/api/sample_buffer.h"
#include "engine/strip/eq_band.h"

struct OrbPluginRecord;
struct SmChannelStrip;
struct SmCacheNode;

inline constexpr int32_t kSmStripBands = 4;
inline constexpr int32_t kSmStripSends = 8;
inline constexpr int32_t kSmPeakCells = 128;           // channels at 0..63, submixers at 64..127
inline constexpr int32_t kSmSubmixerBase = 64;         // global index of submixer channel 0

// kernel(strip, outLeft, input, frames, outRight): mixes one mono slice into the outputs and
// the active sends (from sendCursor), adding; none clears its outputs.
using SmKernel16 = void (*)(SmChannelStrip* strip, float* outLeft, const int16_t* input, int32_t frames,
                            float* outRight) noexcept;
using SmKernelFloat = void (*)(SmChannelStrip* strip, float* outLeft, const float* input, int32_t frames,
                               float* outRight) noexcept;

// Kinds of setParam; value and value2 are floats, index a band 0..3 or a send 0..7.
enum SmStripParamKind : int32_t {
    kStripGains = 1,          // left, right
    kStripEqOn = 2,
    kStripBandOn = 3,
    kStripEqSuspend = 4,
    kStripBandGain = 5,
    kStripBandFrequency = 6,
    kStripBandWidth = 7,
    kStripBandRange = 8,      // lowest, highest
    kStripSendLevel = 9,
    kStripSendOn = 10,
    kStripSendPreFader = 11,
    kStripSendsAllOff = 12,
    kStripSendsRebuild = 13,
    kStripEqMode = 14,        // mode (rounded), one band only
};

struct SmChannelStrip {
    SmEqBand bands[kSmStripBands];
    float gainLeft = 0.5f, gainRight = 0.5f;   // targets
    float rampLeft = 0.0f, rampRight = 0.0f;   // in effect now
    float sendLevel[kSmStripSends] = {};
    float activeSendGain[kSmStripSends] = {};  // entries 0..activeSendCount-1
    float* sendCursor[kSmStripSends] = {};     // write position of each active send in this block
    float* activeSendBuffer[kSmStripSends] = {};
    SmBuffer* outputLeft = nullptr;
    SmBuffer* outputRight = nullptr;
    SmBuffer* input = nullptr;                 // submixer strips only
    float* peakCell = nullptr;
    SmEqBand* activeBands[kSmStripBands] = {};
    SmCacheNode** chainSlot = nullptr;         // the channel's published-chain slot
    float* workLeft = nullptr;
    float* workRight = nullptr;
    float* scratchA = nullptr;
    float* scratchB = nullptr;
    int16_t* splitLeft = nullptr;
    int16_t* splitRight = nullptr;
    OrbPluginRecord* inserts[4] = {};
    OrbPluginRecord* dynamics = nullptr;
    SmKernel16 kernel16 = nullptr;
    SmKernelFloat kernelFloat = nullptr;
    int32_t sendOn[kSmStripSends] = {};
    int32_t sendPreFader[kSmStripSends] = {};
    int32_t savedSendOn[kSmStripSends] = {};
    int32_t sendTarget[kSmStripSends] = {};    // port (0 or more) or send bus k as -1-k
    int32_t activeSendTarget[kSmStripSends] = {};
    int32_t portLeft = 0, portRight = 1;
    int32_t index = 0;                         // channel 0..63 or 64 + submixer number
    int32_t activeBandCount = 0;
    bool eqSuspended = false;
    int32_t activeSendCount = 0;
    int32_t locatePosition = 0, playPosition = 0;   // samples, kept by the track
    int32_t workOffset = 0;                    // frames already in the work buffers this block
    int32_t inputBlockSize = 0;
    int32_t eqMode = 1;
    int32_t insertLatency = 0;                 // samples
    bool linked = false;                       // half of a stereo pair
    bool monitoring = false;
    bool silent = false;
    bool hasInserts = false;
    bool hasPreFaderSend = false;
    bool playing = false;
    bool dynamicsActive = false;

    void construct();
    void destroy();
    void setParam(int32_t kind, float value, float value2, int32_t index);
    void getBandRange(int32_t band, float* lowest, float* highest) const;
    void setGains(float left, float right);
    void rebuildSends();
    void chooseKernels();
    void setIndex(int32_t index);
    void snapRamps();
    void setMonitoring(bool on);
    // Submixer strips: a new input buffer of one block, appended to the master's extra buses.
    bool allocateInput();

    // Routing: output pair, send targets, the reset, and the carries-signal marks after a mix.
    void setOutputPorts(int32_t left, int32_t right);
    void setSendTarget(int32_t send, int32_t target);
    bool resetRouting();
    void markOutputs() noexcept;
};

// The engine's peak table, one cell per strip.
extern float smPeakTable[kSmPeakCells];
