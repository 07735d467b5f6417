#pragma once
// Stretchwise: time stretching and pitch shifting of mono or stereo 32-bit float audio.
// The client owns one TimestretchParams per stream, fills it, and calls NewTimestretch once,
// ProcessTimestretch any number of times and DeleteTimestretch once; every output frame
// arrives through the record's callback during those calls, on the caller's thread.
// Every failure is the result -1.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct TimestretchParams;

// The output sink: `channels` planar buffers of `frames` samples, valid during the call only.
typedef void (*TimestretchCallback)(struct TimestretchParams* record, float** channels, int32_t frames);

struct TimestretchParams {
    TimestretchCallback callback; // must not be null
    int32_t channels;             // 1 or 2
    double sampleRate;            // Hz
    uint8_t reserved0[8];
    int32_t mode;                 // 0 to 4: how value0 .. gain are read
    float value0;                 // Time (modes 0, 2, 4) or Pitch (modes 1, 3)
    float value1;                 // Pitch (modes 0, 4)
    float hiQ;                    // mode 4: 0 fast engine, 1 quality, 2 quality with pitch tracking
    float aq;                     // mode 4: flag, exact output length
    float rhyA;                   // mode 4: rhythm setting, -5 to 5
    float formM;                  // mode 4: flag, formant correction
    float gain;                   // mode 4: linear output gain
    uint8_t reserved1[16];
    uint64_t framesOut;           // frames delivered; added to, never cleared
    uint8_t reserved2[4];
    void* engine;                 // written by the library
};

#ifdef __cplusplus
static_assert(offsetof(TimestretchParams, channels) == sizeof(void*));
static_assert(offsetof(TimestretchParams, sampleRate) == 16);
static_assert(offsetof(TimestretchParams, mode) == 32);
static_assert(offsetof(TimestretchParams, gain) == 60);
static_assert(offsetof(TimestretchParams, framesOut) == 80);
static_assert(offsetof(TimestretchParams, engine) == 96);
static_assert(sizeof(TimestretchParams) == 104);
#endif

int32_t NewTimestretch(struct TimestretchParams* record);
int32_t ProcessTimestretch(struct TimestretchParams* record, float** input, int32_t frames, int32_t* delivered);
int32_t DeleteTimestretch(struct TimestretchParams* record);

#ifdef __cplusplus
}
#endif
