#pragma once
// The fast engine: fixed output segments of W frames, each a linear crossfade from the
// continuation of the previous segment to a new stretch of input whose start is refined by
// cross-correlation. It needs one splice window (W + S frames) of look-ahead, held in an
// interleaved buffer with 2000 frames kept behind the read position.

#include <cstdint>

#include "stretch/arena.h"
#include "stretch/real_fft.h"
#include "stretch/stretch_engine.h"

class BlockCorrelator {
public:
    BlockCorrelator(int32_t channels, int32_t overlap, int32_t search, bool mono);
    void correlate(const float* tail, int32_t tailFrames, const float* candidates, int32_t candidateFrames,
                   int32_t lags);
    int32_t bestLag() const { return bestLag_; }
    float bestValue() const { return bestValue_; }
    float worstValue() const { return worstValue_; }
    int32_t fftSize() const { return fftSize_; }

private:
    int32_t channels_;
    bool mono_;
    int32_t fftSize_;
    SampleArena arena_;
    float** tail_;
    float** candidates_;
    RealFft fft_;
    int32_t bestLag_;
    float bestValue_, worstValue_;
};

class FastSplicer {
public:
    FastSplicer(int32_t channels, double sampleRate, double stretchFactor, int32_t aq);
    int64_t readPosition() const { return previousEnd_ < source_ ? previousEnd_ : source_; }
    int32_t need() const;
    // buffer: interleaved frames from bufferStart; position .. position + available lie in it.
    int32_t produce(const float* buffer, int64_t bufferStart, int64_t position, int32_t available,
                    float* const* output, int32_t limit);
    void setStreamEnd(int64_t end) { streamEnd_ = end; }
    int32_t segment() const { return segment_; }
    int32_t search() const { return search_; }
    int32_t fftSize() const { return correlator_.fftSize(); }

private:
    int32_t channels_;
    double stretchFactor_;
    int32_t aq_;
    int32_t segment_; // W, frames
    int32_t search_;  // S, lags
    // Absolute input positions.
    int64_t source_;       // R
    int64_t previousEnd_;  // E
    int64_t floor_;
    int64_t available_;    // F
    int64_t inputEnd_;     // -1 unless fewer than W + S frames were offered
    int64_t streamEnd_;    // -1 until the end is announced
    int64_t outputTotal_;
    bool atEnd_;
    BlockCorrelator correlator_;
};

struct StretchSettings;

class FastStretchEngine : public StretchEngine {
public:
    explicit FastStretchEngine(const StretchSettings& settings);
    // -1 when the settings were refused (Time x Pitch below 0.1, a sample rate of 0): such an
    // engine processes nothing.
    int32_t status() const { return valid_ ? 0 : -1; }
    int32_t process(TimestretchParams* record, float** input, int32_t frames, int32_t* delivered) override;
    int32_t flush(TimestretchParams* record, int32_t* delivered) override;

    static constexpr int32_t keepBehind = 2000; // frames kept before the read position

private:
    // Produces segments while the buffer, topped up from the call's input, holds a window.
    int32_t run(TimestretchParams* record);
    int32_t request(int64_t position, int32_t need, int64_t keepFrom);

    bool valid_;
    int32_t capacity_; // frames of the buffer and the output set
    SampleArena arena_;
    float* buffer_;    // interleaved
    int64_t bufferStart_;
    int32_t fill_;
    float** input_;
    int32_t consumed_, remaining_;
    bool ended_;
    float** output_;
    FastSplicer splicer_;
    PitchStage stage_;
};
