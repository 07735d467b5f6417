#pragma once
// The audio system's converter between song positions and sample positions at one rate, and
// the conversion of sample counts to SMPTE subframes.
//
// Song positions here count 1/40 tick (sub-ticks). A stretch of d sub-ticks at tempo T (bpm x
// 1000) lasts (d + 0.49999) x rate x 3.90625 / T samples, 3.90625 being 60000 / (384 x 40); a
// position adds up the stretches between the tempo changes of the current arrangement's map
// (the song time record's tempo when no map applies) and is truncated toward zero.
//
// A converter keeps the tempo record it reached last with the sub-ticks and samples up to it,
// and resumes there when the next position is at or after it, so ascending conversions walk
// each tempo change once. The cache belongs to one map: a different map, a changed fixed tempo
// or a new rate starts again from the map's start. Main thread only.

#include <cstdint>

struct TempoMapRecord;

class ATimeConverter {
public:
    explicit ATimeConverter(int32_t rate);
    ~ATimeConverter();
    ATimeConverter(const ATimeConverter&) = delete;
    ATimeConverter& operator=(const ATimeConverter&) = delete;

    // A rate of 0 or less, or the current one, changes nothing; a new rate drops the cache.
    void setRate(int32_t rate);
    int32_t rate() const { return rate_; }
    // Sample position of a sub-tick position; 0 for a negative position.
    int32_t samplesOf(int32_t subticks);
    // Sub-tick position of a sample position; 0 for 0 or less.
    int32_t subticksOf(int32_t samples);
    // Forgets the cached position (after the tempo map was edited in place).
    void dropCache();

private:
    struct Stretch {
        const TempoMapRecord* record; // tempo record that starts it; null: no map applies
        double start_subticks;
        double start_samples;
        double end_subticks;          // where the next tempo record starts; infinite in the last
        int32_t tempo;                // bpm x 1000
    };
    void startStretch();
    void advance();
    double stretchSamples(double subticks) const;
    bool cacheValid() const;

    int32_t rate_ = 0;
    double factor_ = 0;               // rate x 3.90625
    double reciprocal_ = 0;
    Stretch s_{};
    bool cached_ = false;
    const TempoMapRecord* cache_map_ = nullptr;
    int32_t cache_fixed_tempo_ = 0;
};

// The audio system's converters, in the order they were made.
int16_t time_converter_count();

// A sample count at a rate to SMPTE subframes (80 per frame at the song's frame rate) and
// back, rounded.
int32_t samples_to_subframes(int32_t count, int32_t rate);
int32_t subframes_to_samples(int32_t count, int32_t rate);
