#pragma once
// Base of both engines, and the pitch stage they share: the stretched signal is resampled by
// Pitch and, with formant correction on, corrected, the corrector's delay dropped from the
// start; then scaled by the gain and handed to the client's callback.

#include <cstdint>

#include "stretch/arena.h"
#include "stretch/formant_corrector.h"
#include "stretch/resampler.h"
#include "stretch/stretchwise.h"

class StretchEngine {
public:
    StretchEngine(int32_t channels, float gain) : channels_(channels), gain_(gain) {}
    virtual ~StretchEngine() = default;
    virtual int32_t process(TimestretchParams* record, float** input, int32_t frames, int32_t* delivered) = 0;
    virtual int32_t flush(TimestretchParams* record, int32_t* delivered) = 0;
    void deliver(TimestretchParams* record, float** set, int32_t frames);
    int32_t channels() const { return channels_; }

private:
    int32_t channels_;
    float gain_;
};

class PitchStage {
public:
    // capacity: frames of the largest set handed to run().
    PitchStage(int32_t channels, double sampleRate, float pitch, bool formant, int32_t capacity);
    // Passes n stretched frames on; n = 0 ends the stream and empties the stages.
    int32_t run(StretchEngine& engine, TimestretchParams* record, float** set, int32_t n);

private:
    int32_t correct(StretchEngine& engine, TimestretchParams* record, int32_t k);
    int32_t channels_;
    float pitch_;
    bool formant_;
    int32_t capacity_;
    int32_t toDrop_; // corrector frames still to drop
    SampleArena arena_;
    float** resampled_;
    float** corrected_;
    Resampler resampler_;
    FormantCorrector corrector_;
};
