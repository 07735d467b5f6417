#pragma once
// The quality engine's look-ahead analysers, fed at input time so that splice decisions only
// look up their histories: onset values per 64-frame hop, and pitch periods per 2H frames.

#include <cstdint>

#include "stretch/arena.h"
#include "stretch/input_ring.h"
#include "stretch/real_fft.h"
#include "stretch/windows.h"

class TransientDetector {
public:
    TransientDetector(const InputRing& ring, int32_t channels);
    void feed(float* const* set, int32_t index, int32_t n);
    // Scans from position for an onset value above threshold (decaying by decay per hop);
    // on success position is the attack's start. The stream's end counts as found.
    bool findNext(int64_t& position, float& threshold, float decay) const;
    int64_t attackStart(int64_t position) const;
    int32_t strongLength(int64_t position, int32_t limit) const;
    float valueAt(int64_t frame) const { return history_[frame % historyLength_]; }
    uint64_t frames() const { return frames_; }

    static constexpr int32_t frameLength = 128;
    static constexpr int32_t hop = 64;

private:
    float onset(int32_t channel);
    const InputRing& ring_;
    int32_t channels_;
    int32_t historyLength_; // K
    SampleArena arena_;
    float** frame_;
    int32_t fill_;
    float** work_;
    float** previous_; // quantised magnitudes of the last frame, per channel
    float* magnitudes_;
    float* history_;
    uint64_t frames_;
    HammingWindow window_;
    RealFft fft_;
};

class PitchTracker {
public:
    PitchTracker(int32_t channels, double sampleRate, int32_t ringCapacity);
    void feed(float* const* set, int32_t index, int32_t n);
    int32_t periodAt(int64_t position);

    int32_t hop() const { return hop_; }
    int32_t fftSize() const { return fftSize_; }
    int32_t historyLength() const { return historyLength_; }

private:
    float estimate();
    void octaveCheck();
    float median(int32_t newest, bool aboveThirtyOnly);
    float& entry(uint64_t index) { return history_[index % uint64_t(historyLength_)]; }

    int32_t channels_;
    double rate_;
    int32_t hop_;     // H
    int32_t fftSize_; // F, also the analysis frame
    int32_t historyLength_; // K
    SampleArena arena_;
    float* frame_;
    int32_t fill_;
    float* history_;        // periods in frames, 0 = none
    float* sorted_;
    uint64_t entries_;
    float* analysis_;
    RealFft fft_;
    HannWindow window_;
    bool clipMode_;
    float lastEnergy_;
    float lastChosen_, previousChosen_;
    float lastGlobal_, previousGlobal_;
    float lastValid_;
};
