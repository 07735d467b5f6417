#pragma once
// The audio system's converter between song positions and sample positions at one rate, and
// the conversions between sample counts and SMPTE subframes.
//
// Song positions here count 1/40 tick (sub-ticks, 15360 per quarter). A stretch of d sub-ticks
// at tempo T (bpm x 1000) lasts (d + 0.49999) x rate x 3.90625 / T samples, 3.90625 being
// 60000 / (384 x 40); a position adds up the stretches between the tempo changes of the
// current arrangement's map (the song's fixed tempo when no map applies) and is truncated
// toward zero.
//
// A converter keeps the tempo record it reached last with the sub-ticks and samples up to it,
// and resumes there when the next position is at or after it, so ascending conversions walk
// each tempo change once. The cache belongs to one map: a different map, a changed fixed tempo
// or a new rate starts again from the map's start; a tempo-map notification drops it.
//
// Every converter is in one list while it exists, so that the real-time extension's transport
// notifications reach each (notify_time_converters). A cycle-aware converter takes the
// completed cycles off a sample position before it converts it back. The cache is plain
// fields: a converter shared by the timer and the user-interface thread may recompute.

#include <cstdint>

struct TempoMapRecord;

class ATimeConverter {
public:
    using Callback = void (*)(int32_t code, int32_t a, int32_t b);

    explicit ATimeConverter(double rate);
    virtual ~ATimeConverter();
    ATimeConverter(const ATimeConverter&) = delete;
    ATimeConverter& operator=(const ATimeConverter&) = delete;

    // A rate of 0 or less, or the current one, changes nothing; a new rate drops the cache.
    virtual void setSampleRate(double rate);
    virtual double sampleRate() const { return rate_; }
    // Sub-tick position of a sample position; 0 for 0 or less. `corrected` receives the sample
    // position less the completed cycles, `tempo` the tempo there.
    virtual int32_t samplesToPosition(int32_t samples, int32_t* corrected = nullptr, int32_t* tempo = nullptr);
    // Sample position of a sub-tick position; 0 for a negative position.
    virtual int32_t positionToSamples(int32_t subticks);
    // Whole bars (from 0) before a sub-tick position, with the signature there and the
    // sub-ticks into the bar.
    virtual int32_t positionToBar(int32_t subticks, int32_t* numerator, int32_t* denominator, int32_t* remainder);
    // Samples that `span` sub-ticks last at a tempo, and sub-ticks that `samples` last.
    virtual double samplesFromSpan(double span, int32_t tempo) const;
    virtual double spanFromSamples(double samples, int32_t tempo) const;
    virtual void setCycleAware(bool on) { cycleAware_ = on; }
    virtual void setCallback(Callback callback) { callback_ = callback; }
    // A notification of the real-time extension (0 start, 1 stop, 2 continue, 27 tempo map...).
    virtual void notify(int32_t code, int32_t a, int32_t b);
    // Cycling applies while the clock runs (or with force), the cycle is on and the song
    // position lies before the right locator.
    virtual void updateCycleWindow(bool force);

    // Forgets the cached position (after the tempo map was edited in place).
    void dropCache() { cached_ = false; }
    bool cycling() const { return cycling_; }
    int32_t cycleStart() const { return cycleStart_; }
    int32_t cycleEnd() const { return cycleEnd_; }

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
    double stretchSamples(double subticks) const { return samplesFromSpan(subticks, s_.tempo); }
    bool cacheValid() const;

    double rate_ = 0;                 // Hz
    double factor_ = 0;               // rate x 3.90625
    double reciprocal_ = 0;
    Stretch s_{};
    bool cached_ = false;
    const TempoMapRecord* cache_map_ = nullptr;
    int32_t cache_fixed_tempo_ = 0;
    bool cycleAware_ = false;
    bool cycling_ = false;
    int32_t cycleStart_ = 0;          // samples
    int32_t cycleEnd_ = 0;            // samples
    Callback callback_ = nullptr;
};

// The audio system's converters, in the order they were made.
int16_t time_converter_count();
// Hands a notification of the real-time extension to every converter, in list order.
void notify_time_converters(int32_t code, int32_t a, int32_t b);

// Subframes per second of the real-time clock's frame type: 1920, 2000, 2400 or 2397.6.
double subframes_per_second();
// A sample count at a rate to subframes (80 per frame) and back, rounded; 0 for 0.
int32_t samples_to_subframes(int32_t samples, int32_t rate);
int32_t subframes_to_samples(int32_t subframes, int32_t rate);
// Milliseconds to subframes by the frame type, in the real-time extension's integer steps.
int32_t ms_to_subframes(int32_t ms);
