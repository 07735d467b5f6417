#pragma once
// The quality engine's splice scheduler. Output is made of segments copied 1:1 from the input
// ring and joined by crossfades; stretching comes from where each segment is taken. Between
// two transients the input is stretched by an effective factor chosen so that the output
// reaches the next transient on schedule; a region at and after each transient is copied
// unstretched, so attacks are neither repeated nor skipped. Each splice point is refined by
// cross-correlation around its ideal position, with a penalty for straying from it.

#include <cstdint>

#include "stretch/analysers.h"
#include "stretch/arena.h"
#include "stretch/input_ring.h"
#include "stretch/real_fft.h"
#include "stretch/splice_fader.h"

class SpliceCorrelator {
public:
    static constexpr int32_t maxFrames = 4096; // overlap + search never exceed it

    SpliceCorrelator(int32_t channels, int32_t overlap, int32_t search, bool mono);
    void setOverlap(int32_t n);
    void setSearch(int32_t n); // shrunk so that overlap + search fit maxFrames
    void correlate(InputRing& ring, int64_t tailPosition, int64_t candidateStart);
    // The maximum of the correlation in each of k equal parts of the lags 0 .. search-1.
    int32_t splitMaxima(int32_t k, int32_t* lags, float* values) const;

    int32_t overlap() const { return overlap_; }
    int32_t search() const { return search_; }
    float bestValue() const { return bestValue_; }
    float worstValue() const { return worstValue_; }
    float tailEnergy() const { return tailEnergy_; }
    const float* correlation() const { return candidates_[0]; }

private:
    int32_t channels_;
    int32_t overlap_; // frames
    int32_t search_;  // lags
    bool mono_;
    SampleArena arena_;
    float** tail_;
    float** candidates_; // after correlate: the correlation by lag
    RealFft small_;
    RealFft large_;
    float bestValue_, worstValue_, tailEnergy_;
};

class SpliceScheduler {
public:
    SpliceScheduler(int32_t channels, double rate, double stretchFactor, float rhyA, int32_t aq, float hiQ,
                    InputRing& ring, TransientDetector& transients, PitchTracker* tracker);
    // The next segment into output; 0 frames while it waits for input.
    int32_t nextSegment(float** output);
    bool atEnd() const { return read_ == int64_t(ring_.total()); }

    int64_t read() const { return read_; }
    static int32_t grainFor(double rate, float rhyA);

private:
    bool bookkeeping();
    int32_t chooseLag(int64_t preferred);
    int32_t copyAndFade(int64_t source, int64_t old, int32_t count, int32_t fade, float** output);

    int32_t channels_;
    double rate_;
    double stretchFactor_; // Time x Pitch
    float effective_;      // factor in force between the current transients
    float rhyA_;
    int32_t aq_;
    float hiQ_;
    int32_t defaultLength_; // frames, 1000 at 44.1 kHz
    int32_t segmentLength_;
    int32_t maxFade_;
    int32_t grain_;
    // Positions in input frames.
    int64_t read_, ideal_, lastEnd_, transient_, searchFrom_, nextBoundary_;
    int64_t outputTotal_;
    int32_t protectLength_, strongLength_;
    float threshold_;
    bool pending_;
    InputRing& ring_;
    TransientDetector& transients_;
    PitchTracker* tracker_;
    int32_t segmentCapacity_;
    int32_t tailCapacity_;
    SampleArena arena_;
    float** newSegment_;
    float** oldTail_;
    SpliceFader fader_;
    SpliceCorrelator correlator_;
};
