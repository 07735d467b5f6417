#pragma once
// SmClick: the metronome, sounded by the engine itself into the main output pair. The host
// queues click events at song sample positions: the play queue while the song plays
// (SM_click) and the stop queue while the transport stands (SM_clickInStop, the count-in).
// Once per block the master asks the click to mix what part of a click falls into the block.
// The two sounds are made once; the built-in ones are decaying pulse trains synthesised for
// the engine's rate (again when the rate changes).
//
// Threads: the host writes an event, then the end mark after it, then advances the write
// index; the mixer on the driver's thread only reads events and advances the read index.

#include <atomic>
#include <cstdint>

inline constexpr int32_t kSmClickQueueEvents = 64;
inline constexpr int32_t kSmClickEnd = 0x7FFFFF00;      // the end of a queue
inline constexpr int32_t kSmBuiltInClickSamples = 3000;

struct SmClickEvent {
    int32_t position = kSmClickEnd;   // song sample position
    int32_t playedAt = 0;             // the block position it last sounded in
    bool useSecond = false;
    bool fromPlayQueue = false;
};

struct SmClickQueue {
    SmClickEvent events[kSmClickQueueEvents];
    std::atomic<int32_t> read{0};
    std::atomic<int32_t> write{0};
};

struct SmClick {
    float volume = 1.0f;
    float* firstSound = nullptr;
    float* secondSound = nullptr;
    int32_t firstMax = 0, secondMax = 0;           // allotted samples
    int32_t firstLength = 0, secondLength = 0;     // used when mixing
    int32_t firstAmplitude = 0x7FFF, secondAmplitude = 0x7FFF;
    int32_t stopCount = 0;                          // count-in clicks since the stop queue was cleared
    int32_t beatGap = 0;                            // between the first two count-in clicks; 0 = not measured
    std::atomic<bool> active{false};
    bool firstBuiltIn = false, secondBuiltIn = false;
    // Not part of the record above: the two queues and the event sounding now.
    SmClickQueue playQueue;
    SmClickQueue stopQueue;
    SmClickEvent* sounding = nullptr;
};

// The engine's click; null until SM_makeClick.
extern std::atomic<SmClick*> smClick;

// Makes (or makes again) the engine's click; a null file name is the built-in sound. 1 when
// the click exists.
int32_t clickCreate(const char* firstFile, const char* secondFile, int32_t firstStart, int32_t secondStart);
void clickDelete();
void clickRateChanged();
// Once per block on the mixing thread: what part of a click falls into these frames.
void clickMix(float* left, float* right, int32_t frames);
// The queueing behind SM_click and SM_clickInStop.
int32_t clickQueue(SmClick& click, int32_t flag, int32_t position, bool inStop);
// A built-in sound of `samples` samples at `rate` (which 0: the first sound, 1: the second);
// answers the length used.
int32_t synthesiseClick(float* sound, int32_t samples, int32_t amplitude, int32_t which, int32_t rate);
