#pragma once
// Converts one channel of samples from one rate to another by linear interpolation, for
// rate ratios (in / out) from 0.25 to 4.0. Output positions advance by `ratio` input
// samples per output sample; calls may follow each other over one stream.

#include <cstdint>

class SampleInterpolator {
public:
    // Stores the rates and resets; a ratio outside 0.25 to 4.0 (or a zero rate) is invalid.
    void setRates(double inRate, double outRate);
    void reset();
    // Converts `count` (at least 1) input samples into `out`, which holds at least
    // count / ratio + 2 samples; answers the output count, 0 while the ratio is invalid.
    int32_t process(const float* in, float* out, int32_t count);

    double getRatio() const { return ratio; }

private:
    double inRate = 0.0;
    double outRate = 0.0;
    double ratio = 0.0;
    double phase = 0.0;
    float previous = 0.0f;
    bool pending = false;
};
