#pragma once
// Formant corrector: resampling moves the spectral envelope with the pitch; this stage moves
// it back. Per frame of d samples (hop d/2) an LPC analysis gives the envelope A; the frame is
// whitened through A (an FFT convolution), then coloured again through 1/A with every unit
// delay replaced by a first-order all-pass (a warped filter, lambda from the pitch factor),
// and joined to the previous frame. Its delay is d frames, which the engines drop.

#include <cstdint>
#include <memory>

#include "stretch/arena.h"
#include "stretch/real_fft.h"
#include "stretch/windows.h"

// Overlap-save FIR filter of up to fftSize - 1 taps.
class FastConvolver {
public:
    FastConvolver(int32_t channels, int32_t taps, int32_t fftSize);
    bool isReady() const { return filter_ != nullptr; }
    void setFilter(const double* taps);
    // Filters n frames from a cleared state.
    void filterBlock(float* const* input, int32_t inputIndex, float* const* output, int32_t outputIndex, int32_t n);

private:
    void kernel(float* work);
    int32_t channels_;
    int32_t taps_; // B; B - 1 frames of history
    int32_t fftSize_;
    SampleArena arena_;
    float** history_;
    float** work_;
    float* filter_; // packed spectrum
    RealFft fft_;
};

class LpcAnalyser {
public:
    LpcAnalyser(int32_t channels, int32_t order, int32_t frameLength);
    // Coefficients a[0 .. p] of the frame's envelope, a[0] = 1.
    void analyse(float* const* frame, int32_t index, double* coefficients);
    // Levinson-Durbin over normalised lags r[0 .. p]; stops at a reflection of magnitude 1.
    static void levinson(const double* r, int32_t order, double* a, double* scratch);
    bool ready() const { return ready_; }

private:
    int32_t channels_;
    int32_t order_;
    int32_t frameLength_;
    int32_t fftSize_;
    SampleArena arena_;
    double* scratch_;
    double* autocorrelation_;
    float* mono_;
    BlackmanWindow window_;
    RealFftDouble fft_;
    bool ready_;
};

class WarpedSynthesisFilter {
public:
    void clear();
    void setCoefficients(const double* a, int32_t order); // coefficient[i] = -a[p - i]
    void setLambda(float lambda) { lambda_ = lambda; }
    void run(const float* input, float* output, int32_t frames);

    static constexpr int32_t maxOrder = 100;

private:
    float coefficients_[maxOrder] = {};
    float state_[maxOrder] = {};
    float lambda_ = 0.0f;
    float lastOutput_ = 0.0f;
    int32_t order_ = 0;
};

// Joins frames of n samples at hop n/2: a head from the saved tail, a linear fade, then new.
class FrameJoiner {
public:
    FrameJoiner(int32_t channels, int32_t frameLength, int32_t hop, int32_t head, int32_t tail);
    int32_t join(float* const* frame, int32_t index, float* const* output, int32_t outputIndex, int32_t n);

private:
    int32_t channels_;
    int32_t frameLength_;
    int32_t previousCount_;
    float headFraction_;
    float fadeFraction_;
    SampleArena arena_;
    float** saved_;
};

class FormantCorrector {
public:
    FormantCorrector(int32_t channels, double sampleRate);
    void setWarp(float w);
    void process(float* const* input, int32_t inputIndex, float* const* output, int32_t outputIndex, int32_t frames);
    // Delivers the frameLength frames still held; ready for more input afterwards.
    void flush(float* const* output, int32_t outputIndex, int32_t* count);

    int32_t frameLength() const { return frameLength_; }
    int32_t order() const { return order_; }

private:
    void processFrame(bool analyse);
    void deliver(float* const* output, int32_t outputIndex, int32_t n);

    int32_t channels_;
    int32_t frameLength_; // d
    int32_t order_;       // p
    int32_t hop_;
    float warp_;
    SampleArena arena_;
    float** frame_;  // channels x d
    int32_t fill_;
    float** buffer_; // channels x 2d: joined output at the front, the filtered frame behind
    int32_t readPosition_;
    double* coefficients_;
    LpcAnalyser analyser_;
    FastConvolver convolver_;
    std::unique_ptr<WarpedSynthesisFilter[]> filters_;
    FrameJoiner joiner_;
};
