#pragma once
// The quality engine: input goes into a ring and through the transient detector (and, with
// pitch tracking, the pitch tracker) ahead of the output; the splice scheduler assembles
// stretched segments from the ring, which the pitch stage resamples, corrects and delivers.
// Output trails the input by more than 5000 frames of look-ahead.

#include <cstdint>
#include <memory>

#include "stretch/analysers.h"
#include "stretch/input_ring.h"
#include "stretch/splice_scheduler.h"
#include "stretch/stretch_engine.h"

struct StretchSettings {
    int32_t channels;
    double sampleRate; // Hz
    float time;        // duration factor
    float pitch;       // pitch factor
    int32_t rhyA;      // -5 .. 5
    bool formant;
    bool aq;
    int32_t hiQ;       // 0 .. 2
    float gain;
};

class QualityStretchEngine : public StretchEngine {
public:
    explicit QualityStretchEngine(const StretchSettings& settings);
    int32_t process(TimestretchParams* record, float** input, int32_t frames, int32_t* delivered) override;
    int32_t flush(TimestretchParams* record, int32_t* delivered) override;

    static constexpr int32_t capacity = 20000;   // frames of the ring and the output sets
    static constexpr int32_t lookAhead = 5000;   // frames kept ahead of the furthest read
    static constexpr int32_t chunk = 1024;       // input frames taken at a time

private:
    float stretchFactor_; // Time x Pitch
    SampleArena arena_;
    float** stretched_;
    InputRing ring_;
    TransientDetector transients_;
    std::unique_ptr<PitchTracker> tracker_;
    SpliceScheduler scheduler_;
    PitchStage output_;
};
