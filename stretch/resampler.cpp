/*
 * Resamples by a variable ratio, stepping a fractional read position through a short history and
 * weighting the frames around it with a windowed sinc. Half of the symmetric kernel is tabulated
 * at a fixed number of phases per frame. Input is appended to the history piece by piece, and
 * after each piece all outputs whose window is complete are made and spent frames dropped.
 * Position and history carry over between calls.
 */
#include "stretch/resampler.h"
#include "stretch/windows.h"

#include <cmath>
#include <cstring>

namespace {
const int32_t tableLength = 34 * Resampler::phases + 1;
const double piOverPhases = 0.01227184630308513; // pi / 256
} // namespace

Resampler::Resampler(int32_t channels, double ratio, double rolloff)
    : channels_(channels), ratio_(ratio), rolloff_(rolloff), halfTaps_(0), cutoff_(0.0f),
      arena_(SampleArena::floatsSize(tableLength) + SampleArena::channelsSize(4, channels, historyLength)),
      table_(arena_.allocFloats(tableLength)), history_(arena_.allocChannels(channels, historyLength))
{
    design(ratio);
    // Input frame 0 is history frame m - 1; the first output frame lies at input 1 + frac(g).
    fill_ = halfTaps_ - 1;
    position_ = ratio - std::trunc(ratio) + halfTaps_;
}

void Resampler::design(double g)
{
    double x;
    if (g >= 1.0) {
        x = 1.0 - 1.0 / g;
        // The cutoff is a fraction of the input's Nyquist frequency: ratio 2 with rolloff 1 gives
        // 0.45, just under the output's limit of 0.5.
        cutoff_ = float((0.9 - (1.0 - rolloff_) * (1.0 - 1.0 / (g * g)) * 0.29999995) / g);
    } else {
        x = 1.0 - g;
        cutoff_ = 0.9f;
    }
    // Ratio 1 gives 4 frames a side, ratio 2 or 0.5 gives 11.
    halfTaps_ = 4 + int32_t(28.0 * x) / 2;
    const int32_t m = halfTaps_;
    // The sums in run read up to a phase past the kernel's end, which must be zero and not left
    // from a longer design.
    std::memset(table_, 0, sizeof(float) * tableLength);
    for (int32_t i = 0; i < phases * m; ++i) {
        double y = i * double(cutoff_) * piOverPhases;
        double sinc = i == 0 ? 1.0 : std::sin(y) / y;
        double w = phases * m + i;
        double blackman = 0.42 - 0.5 * std::cos(twoPi * w / (512.0 * m)) + 0.08 * std::cos(fourPi * w / (512.0 * m));
        table_[i] = float(sinc * blackman * cutoff_);
    }
}

void Resampler::setRatio(double g)
{
    if (!(g * 1.2 >= ratio_ && g <= ratio_ * 1.2)) {
        int32_t oldHalfTaps = halfTaps_;
        design(g);
        // The centre keeps its frame; the history keeps room for the new window.
        int32_t shift = halfTaps_ - oldHalfTaps;
        // Going from ratio 1 to 2 widens the side from 4 to 11, so 7 zero frames go in front;
        // without them the window would reach before the array.
        if (shift > 0) {
            for (int32_t c = 0; c < channels_; ++c) {
                std::memmove(history_[c] + shift, history_[c], sizeof(float) * size_t(fill_));
                std::memset(history_[c], 0, sizeof(float) * size_t(shift));
            }
            fill_ += shift;
            position_ += shift;
        }
    }
    ratio_ = g;
}

void Resampler::run(float* const* output, int32_t outputIndex, int32_t* produced)
{
    const int32_t m = halfTaps_;
    for (;;) {
        int32_t c = int32_t(position_);
        if (c + m >= fill_)
            break;
        // Position 12.25 gives phase 64: frame 12 is weighted by table_[64], frame 13, 0.75 away,
        // by table_[192].
        int32_t f = int32_t((position_ - c) * phases);
        for (int32_t ch = 0; ch < channels_; ++ch) {
            const float* x = history_[ch];
            float sum = 0.0f;
            for (int32_t k = 0; k <= m; ++k)
                sum += x[c - k] * table_[phases * k + f];
            for (int32_t k = 1; k <= m; ++k)
                sum += x[c + k] * table_[phases * k - f];
            output[ch][outputIndex + *produced] = sum;
        }
        ++*produced;
        position_ += ratio_;
    }
    // Keep the frames that later windows still need at the front.
    int32_t drop = int32_t(position_) - m;
    // A large ratio can step beyond the held frames; position_ keeps the excess, so later input is
    // skipped.
    if (drop > fill_)
        drop = fill_;
    if (drop > 0) {
        for (int32_t ch = 0; ch < channels_; ++ch)
            std::memmove(history_[ch], history_[ch] + drop, sizeof(float) * size_t(fill_ - drop));
        fill_ -= drop;
        position_ -= drop;
    }
}

void Resampler::process(float* const* input, int32_t inputIndex, float* const* output, int32_t outputIndex,
                        int32_t frames, int32_t* produced)
{
    *produced = 0;
    int32_t done = 0;
    // Each run leaves at most two half-widths of frames, so historyLength must exceed that for the
    // loop to advance.
    while (done < frames) {
        int32_t piece = historyLength - fill_;
        if (piece > frames - done)
            piece = frames - done;
        for (int32_t ch = 0; ch < channels_; ++ch)
            std::memcpy(history_[ch] + fill_, input[ch] + inputIndex + done, sizeof(float) * size_t(piece));
        fill_ += piece;
        done += piece;
        run(output, outputIndex, produced);
    }
}

void Resampler::flush(float* const* output, int32_t outputIndex, int32_t* produced)
{
    *produced = 0;
    // Enough zeros for windows centred on the last real frame and up to one frame past it.
    int32_t zeros = halfTaps_ + 1;
    while (zeros > 0) {
        int32_t piece = historyLength - fill_ < zeros ? historyLength - fill_ : zeros;
        for (int32_t ch = 0; ch < channels_; ++ch)
            std::memset(history_[ch] + fill_, 0, sizeof(float) * size_t(piece));
        fill_ += piece;
        zeros -= piece;
        run(output, outputIndex, produced);
    }
}
