/*
 * Mixes two sources into one output: lead frames of the old one, a weighted blend, then the new
 * one alone. The constructor tabulates the old source's weight once, and fade reads it at whatever
 * length the blend has. That length shrinks when the output is too short to hold it.
 */
#include "stretch/splice_fader.h"

#include <algorithm>
#include <cmath>

SpliceFader::SpliceFader(int32_t channels, int32_t lead, int32_t fadeLength, int32_t rest, int32_t tableLength)
    : channels_(channels), lead_(lead), fadeLength_(fadeLength), rest_(rest), tableLength_(tableLength),
      arena_(tableLength > 0 ? SampleArena::floatsSize(tableLength + 1) : 0), table_(nullptr)
{
    if (tableLength_ < 1)
        return;
    table_ = arena_.allocFloats(tableLength_ + 1);
    const double pi = 3.14159265358979;
    for (int32_t k = 0; k < tableLength_; ++k) {
        double theta = pi * (1.0 + double(k) / tableLength_);
        // The weight starts at 1, since at theta = pi the bracket is 1 - 1.125 + 0.125 = 0, passes
        // 0.5 halfway and falls towards 0.
        table_[k] = float(1.0 - 0.5 * (1.0 + 1.125 * std::cos(theta) - 0.125 * std::cos(3.0 * theta)));
    }
    // Interpolation reads table_[k + 1] with k up to tableLength_ - 1, hence one entry more.
    table_[tableLength_] = table_[tableLength_ - 1];
}

void SpliceFader::fade(float* const* newSet, int32_t newIndex, float* const* oldSet, int32_t oldIndex,
                       float* const* output, int32_t outputIndex, int32_t frames) const
{
    const int32_t lead = std::min(lead_, frames);
    chan::copy(channels_, oldSet, oldIndex, output, outputIndex, lead);
    const int32_t count = std::max(0, std::min(fadeLength_, frames - lead));
    newIndex += lead;
    oldIndex += lead;
    outputIndex += lead;
    const double step = table_ ? double(tableLength_) / count : 0.0;
    for (int32_t i = 0; i < count; ++i) {
        float h;
        if (!table_)
            h = 1.0f - float(i) / float(count);
        else if (count == tableLength_)
            h = table_[i];
        else {
            // With 1000 table steps and count = 400, step is 2.5: frame 3 reads p = 7.5, midway
            // between entries 7 and 8.
            double p = i * step;
            int32_t k = int32_t(p);
            h = float(table_[k] + (table_[k + 1] - table_[k]) * (p - k));
        }
        for (int32_t c = 0; c < channels_; ++c) {
            float n = newSet[c][newIndex + i];
            output[c][outputIndex + i] = n + h * (oldSet[c][oldIndex + i] - n);
        }
    }
    chan::copy(channels_, newSet, newIndex + count, output, outputIndex + count, frames - lead - count);
}
