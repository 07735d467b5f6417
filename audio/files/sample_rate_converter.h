#pragma once
// The sample-rate converter: 16-bit audio of one or more channels from one rate to another,
// block by block, its state kept between blocks so that they join without seams. Quality
// mode interpolates through a Kaiser-windowed sinc table; linear mode interpolates between
// neighbouring samples. The audio files convert in quality mode; the mixer uses it too, from
// here below it. Each converter is used by one thread at a time; it does not allocate while
// converting.

#include <cstdint>
#include <memory>

#include "framework/core/object.h"

class ALSampleRateConverter : public CmObject {
    CM_DECLARE_CLASS(ALSampleRateConverter, CmObject)
public:
    static constexpr int32_t kZeroCrossings = 32;    // Nz: zero crossings per filter wing
    static constexpr int32_t kTablePoints = 512;     // L: table points per zero crossing
    static constexpr double kKaiserBeta = 8.96;
    static constexpr int32_t kTableSize = kZeroCrossings * kTablePoints + 1;
    // The most input frames one quality pass takes; longer calls are converted in pieces.
    static constexpr int32_t kMaxBlockFrames = 8192;
    static constexpr int32_t kHistorySize = 2 * kZeroCrossings + kMaxBlockFrames + 1;
    static constexpr double kMinRatio = 0.01;
    static constexpr double kMaxRatio = 100.0;

    // Mono, 44100 Hz to 48000 Hz, linear.
    ALSampleRateConverter();
    ALSampleRateConverter(int32_t channels, double sourceRate, double targetRate, int32_t quality);
    ALSampleRateConverter(const ALSampleRateConverter& other);
    ALSampleRateConverter& operator=(const ALSampleRateConverter&) = delete;
    ~ALSampleRateConverter() override;

    // Converts `frames` input frames (interleaved when there are two channels) and answers
    // the output frames written. `channels` 1 or 2 picks the one-channel or the interleaved
    // routine (quality mode works on the converter's own channel count); any other value, or
    // an inactive converter, answers 0. The output holds maxOutputFrames(frames) frames.
    int32_t convert(const int16_t* input, int16_t* output, int32_t frames, int32_t channels);
    // Reallocates the per-channel state when the count changes, then resets.
    void setChannelCount(int32_t count);
    // Clears the carried state: the next block starts a new stream.
    void reset();

    // Input samples one output sample advances; 0 when inactive.
    double ratio() const { return ratio_; }
    bool isActive() const { return ratio_ != 0.0; }
    bool isQuality() const { return quality_ != 0; }
    int32_t channelCount() const { return channels_; }
    double sourceRate() const { return source_; }
    double targetRate() const { return target_; }
    // The output frames to make room for when converting `frames` input frames.
    int32_t maxOutputFrames(int32_t frames) const;

private:
    void buildTables(double cutoff);
    bool allocateChannels(int32_t count);
    int32_t convertQuality(const int16_t* input, int16_t* output, int32_t frames);
    int32_t linearMono(const int16_t* input, int16_t* output, int32_t frames);
    int32_t linearStereo(const int16_t* input, int16_t* output, int32_t frames);
    void advance(int64_t& index, double& fraction) const;

    double source_ = 0;
    double target_ = 0;
    double ratio_ = 0;
    int32_t channels_ = 0;
    int32_t quality_ = 0;
    // Linear mode.
    double position_ = 0;             // the fraction of the next output's position
    int64_t skip_ = 0;                // and its whole samples past the carried one
    std::unique_ptr<float[]> last_;   // per channel (at least two)
    bool pending_ = false;
    // Quality mode.
    double step_ = 0;
    double time_ = 0;
    std::unique_ptr<float[]> table_;
    std::unique_ptr<float[]> deltas_;
    std::unique_ptr<std::unique_ptr<float[]>[]> history_;
    bool fresh_ = true;
    int32_t waiting_ = 0;   // frames of a first block too short to start on
};

// The modified Bessel function of the first kind, order 0, as the Kaiser window uses it.
double kaiser_bessel_i0(double x);

// The most output frames a converter makes of `frames` input frames (its maxOutputFrames).
int32_t resample_output_bound(const ALSampleRateConverter* converter, int32_t frames);
