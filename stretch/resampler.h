#pragma once
// Band-limited resampler: each output frame is a windowed-sinc sum over 2m + 1 input frames
// around the read point, with the filter tabulated at 256 phases per input frame (one lookup
// per tap, no interpolation between phases). The read point advances by `ratio` input frames
// per output frame, so the output holds input / ratio frames.

#include <cstdint>

#include "stretch/arena.h"

class Resampler {
public:
    Resampler(int32_t channels, double ratio, double rolloff = 0.0);
    void process(float* const* input, int32_t inputIndex, float* const* output, int32_t outputIndex,
                 int32_t frames, int32_t* produced);
    // Feeds m + 1 zero frames and reports what they release.
    void flush(float* const* output, int32_t outputIndex, int32_t* produced);
    // Within a factor 1.2 of the current ratio only the step changes, else the filter is rebuilt.
    void setRatio(double ratio);

    int32_t halfTaps() const { return halfTaps_; }
    float cutoff() const { return cutoff_; }
    double ratio() const { return ratio_; }
    const float* table() const { return table_; }

    static constexpr int32_t phases = 256;
    static constexpr int32_t historyLength = 256 + 65;

private:
    void design(double ratio);
    void run(float* const* output, int32_t outputIndex, int32_t* produced);

    int32_t channels_;
    double ratio_;    // input frames per output frame
    double rolloff_;
    double position_; // read point, in history frames
    int32_t halfTaps_;
    float cutoff_;    // fraction of the input Nyquist frequency
    SampleArena arena_;
    float* table_;    // 34 x 256 + 1 entries
    float** history_; // historyLength frames per channel
    int32_t fill_;    // frames held in the history
};
