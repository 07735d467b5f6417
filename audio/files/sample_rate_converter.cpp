#include "audio/files/sample_rate_converter.h"

#include <cmath>

ALSampleRateConverter::ALSampleRateConverter(int32_t channels, int32_t source_rate, int32_t target_rate, int32_t)
    : channels_(channels), source_(source_rate > 0 ? source_rate : 1), target_(target_rate > 0 ? target_rate : 1)
{
}

int32_t ALSampleRateConverter::convert(const int16_t* input, int16_t* output, int32_t frames, int32_t channels)
{
    if ((channels != 1 && channels != 2) || channels != channels_ || frames <= 0) return 0;
    if (!primed_) {
        // The first output frame is the first input frame itself.
        for (int c = 0; c < channels; ++c) last_[c] = input[c];
        phase_ = 1;
        primed_ = true;
    }
    // The phase counts from the kept last frame (0) over the new ones (1..frames); an output
    // frame at the last new frame itself is made from the next block, where that frame is kept.
    double step = static_cast<double>(source_) / target_;
    int32_t made = 0;
    while (phase_ < frames) {
        double at = phase_ - 1;
        int32_t i = static_cast<int32_t>(std::floor(at));
        double t = at - i;
        for (int c = 0; c < channels; ++c) {
            int32_t a = i < 0 ? last_[c] : input[i * channels + c];
            int32_t b = input[(i + 1) * channels + c];
            output[made * channels + c] = static_cast<int16_t>(std::lround(a + (b - a) * t));
        }
        ++made;
        phase_ += step;
    }
    phase_ -= frames;
    for (int c = 0; c < channels; ++c) last_[c] = input[(frames - 1) * channels + c];
    return made;
}

int32_t resample_output_bound(const ALSampleRateConverter* converter, int32_t frames)
{
    return static_cast<int32_t>(std::ceil((frames + 10) * converter->ratio())) + 1;
}
