#include "plugins/kit/sample_interpolator.h"

#include <cmath>

void SampleInterpolator::setRates(double in, double out) {
    if (in == inRate && out == outRate) return;
    inRate = in;
    outRate = out;
    ratio = 0.0;
    if (in != 0.0 && out != 0.0) {
        const double r = in / out;
        if (r >= 0.25 && r <= 4.0) ratio = r;
    }
    reset();
}

void SampleInterpolator::reset() {
    phase = 0.0;
    previous = 0.0f;
    pending = false;
}

int32_t SampleInterpolator::process(const float* in, float* out, int32_t count) {
    if (ratio == 0.0 || count < 1) return 0;
    int32_t n = 0;
    auto mix = [](float a, float b, double f) { return float(a * (1.0 - f) + b * f); };
    if (ratio < 1.0) {
        // Upsampling: one or more outputs per input pair, the first pair being
        // (previous, in[0]).
        for (; phase < 1.0; phase += ratio) out[n++] = mix(previous, in[0], phase);
        phase -= 1.0;
        for (int32_t i = 0; i + 1 < count; ++i) {
            for (; phase < 1.0; phase += ratio) out[n++] = mix(in[i], in[i + 1], phase);
            phase -= 1.0;
        }
    } else {
        // At most one output per pair, skipping inputs: positions k x ratio from in[0].
        // Between calls a negative phase marks the pair (previous, in[0]) as still due.
        if (phase < 0.0 && pending) {
            out[n++] = float(in[0] * (1.0 + phase) + previous * -phase);
            phase += ratio;
        }
        for (double o = std::floor(phase); o < count - 1; o = std::floor(phase)) {
            const int32_t i = int32_t(o);
            out[n++] = mix(in[i], in[i + 1], phase - o);
            phase += ratio;
        }
        phase -= count;
        pending = phase < 0.0;
    }
    previous = in[count - 1];
    return n;
}
