#pragma once
// Crossfade that hides a splice: the output starts on the old source and ends on the new one,
// along a table (zero slope at both ends) or, without a table, a straight line.

#include <cstdint>

#include "stretch/arena.h"

class SpliceFader {
public:
    SpliceFader(int32_t channels, int32_t lead, int32_t fadeLength, int32_t rest, int32_t tableLength);
    void fade(float* const* newSet, int32_t newIndex, float* const* oldSet, int32_t oldIndex, float* const* output,
              int32_t outputIndex, int32_t frames) const;
    void setFadeLength(int32_t n) { fadeLength_ = n; }
    const float* table() const { return table_; }

private:
    int32_t channels_;
    int32_t lead_;        // frames copied from the old source first
    int32_t fadeLength_;  // frames
    int32_t rest_;
    int32_t tableLength_; // L; no table below 1
    SampleArena arena_;
    float* table_;        // L + 1 entries, or null
};
