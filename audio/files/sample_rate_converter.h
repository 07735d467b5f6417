#pragma once
// The mixer's sample-rate converter as the audio files use it: 16-bit frames of one or two
// channels between two rates. This form interpolates linearly between neighbouring frames.

#include <cstdint>

class ALSampleRateConverter {
public:
    ALSampleRateConverter(int32_t channels, int32_t source_rate, int32_t target_rate, int32_t quality);
    // The output frames made of `frames` input frames; 0 for a channel count other than 1 or 2
    // or other than the converter's.
    int32_t convert(const int16_t* input, int16_t* output, int32_t frames, int32_t channels);
    // Output over input rate.
    double ratio() const { return static_cast<double>(target_) / source_; }
    void destroy() { delete this; }

private:
    ~ALSampleRateConverter() = default;
    int32_t channels_;
    int32_t source_;
    int32_t target_;
    double phase_ = 0;         // the next output frame, in input frames from `last_`
    int16_t last_[2] = {0, 0}; // the last input frame of the previous block
    bool primed_ = false;
};

// The most output frames a converter makes of `frames` input frames.
int32_t resample_output_bound(const ALSampleRateConverter* converter, int32_t frames);
