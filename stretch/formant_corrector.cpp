/*
 * Moves the spectral envelope of a stream, working in half-overlapping frames. For each frame
 * FormantCorrector lets LpcAnalyser derive one set of predictor coefficients from the mono mix.
 * FastConvolver applies them to each channel, which leaves the residual, and WarpedSynthesisFilter
 * puts the envelope back on a warped frequency scale. FrameJoiner then crossfades the result with
 * the previous frame. process delivers as many samples as it takes, one frame late, and flush
 * brings out the remainder.
 */
#include "stretch/formant_corrector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

FastConvolver::FastConvolver(int32_t channels, int32_t taps, int32_t fftSize)
    : channels_(channels), taps_(taps), fftSize_(fftSize),
      arena_(2 * SampleArena::channelsSize(4, channels, fftSize) + SampleArena::floatsSize(fftSize)),
      history_(arena_.allocChannels(channels, fftSize)), work_(arena_.allocChannels(channels, fftSize)),
      filter_(arena_.allocFloats(fftSize)), fft_(fftSize)
{
}

// Leaves the spectrum of the zero-padded taps in filter_, so it has to run before filterBlock.
void FastConvolver::setFilter(const double* taps)
{
    std::memset(filter_, 0, sizeof(float) * size_t(fftSize_));
    for (int32_t i = 0; i < taps_; ++i)
        filter_[i] = float(taps[i]);
    fft_.forward(filter_);
}

void FastConvolver::kernel(float* work)
{
    fft_.forward(work);
    fft_.multiply(filter_, work, work);
    fft_.inverse(work);
}

// Overlap-save filtering: each transform holds the last taps_ - 1 inputs followed by new ones, and
// the outputs at the old inputs are discarded because circular wrap-around spoils them. With 45
// taps and 256 points, each pass yields 212 samples.
void FastConvolver::filterBlock(float* const* input, int32_t inputIndex, float* const* output, int32_t outputIndex,
                                int32_t n)
{
    const int32_t overlap = taps_ - 1;
    const int32_t step = fftSize_ - overlap;
    // Each call starts from silence, so no history passes from one frame to the next.
    chan::zero(channels_, history_, 0, overlap);
    for (int32_t done = 0; done < n;) {
        int32_t e = std::min(step, n - done);
        for (int32_t c = 0; c < channels_; ++c) {
            float* h = history_[c];
            std::memcpy(h + overlap, input[c] + inputIndex + done, sizeof(float) * size_t(e));
            float* w = work_[c];
            std::memcpy(w, h, sizeof(float) * size_t(overlap + e));
            std::memset(w + overlap + e, 0, sizeof(float) * size_t(fftSize_ - overlap - e));
            kernel(w);
            std::memcpy(output[c] + outputIndex + done, w + overlap, sizeof(float) * size_t(e));
            // Keeps the newest inputs for the next pass. The ranges overlap when e is smaller than
            // overlap, hence memmove.
            std::memmove(h, h + e, sizeof(float) * size_t(overlap));
        }
        done += e;
    }
}

LpcAnalyser::LpcAnalyser(int32_t channels, int32_t order, int32_t frameLength)
    : channels_(channels), order_(order), frameLength_(frameLength), fftSize_(powerOfTwoAtLeast(frameLength, 32)),
      arena_(SampleArena::arraySize(8, 2 * (order + 1)) + SampleArena::arraySize(8, fftSize_) +
             SampleArena::floatsSize(frameLength)),
      scratch_(static_cast<double*>(arena_.allocArray(8, 2 * (order + 1)))),
      autocorrelation_(static_cast<double*>(arena_.allocArray(8, fftSize_))), mono_(arena_.allocFloats(frameLength)),
      window_(1, frameLength), fft_(fftSize_), ready_(true)
{
}

// Levinson-Durbin recursion: step i extends the predictor of order i - 1 by one reflection
// coefficient k. For r = 1, 0.5, 0.25 the first k is -0.5 and the second 0, giving a = 1, -0.5, 0.
void LpcAnalyser::levinson(const double* r, int32_t order, double* a, double* scratch)
{
    a[0] = 1.0;
    for (int32_t i = 1; i <= order; ++i)
        a[i] = 0.0;
    double error = r[0];
    for (int32_t i = 1; i <= order; ++i) {
        double acc = r[i];
        for (int32_t j = 1; j < i; ++j)
            acc += a[j] * r[i - j];
        double k = error != 0.0 ? -acc / error : 0.0;
        // Written as a negation so that NaN stops the recursion too. Since |k| stays below 1,
        // error keeps its sign, and the lower-order predictor found so far remains usable.
        if (!(std::fabs(k) < 1.0))
            return; // this and every later coefficient stay 0
        // a[j] and a[i - j] each need the other's old value, so the new ones are built in scratch
        // first.
        for (int32_t j = 1; j < i; ++j)
            scratch[j] = a[j] + k * a[i - j];
        for (int32_t j = 1; j < i; ++j)
            a[j] = scratch[j];
        a[i] = k;
        error *= 1.0 - k * k;
    }
}

void LpcAnalyser::analyse(float* const* frame, int32_t index, double* coefficients)
{
    chan::mixToMono(channels_, frame, index, mono_, frameLength_);
    // The difference boosts high frequencies before the analysis. It runs backwards so that each
    // sample subtracts its unchanged predecessor.
    for (int32_t n = frameLength_ - 1; n > 0; --n)
        mono_[n] -= mono_[n - 1];
    window_.multiply(mono_);
    for (int32_t n = 0; n < frameLength_; ++n)
        autocorrelation_[n] = mono_[n];
    std::fill(autocorrelation_ + frameLength_, autocorrelation_ + fftSize_, 0.0);
    fft_.autocorrelateInPlace(autocorrelation_);
    // Copied first, because the loop below overwrites element 0 at once.
    double r0 = autocorrelation_[0];
    if (r0 != 0.0) {
        for (int32_t n = 0; n <= order_; ++n)
            autocorrelation_[n] /= r0;
    } else {
        // A silent frame gets the autocorrelation 1, 0, 0 and so on, which yields the coefficients
        // 1, 0, 0: a filter that changes nothing.
        autocorrelation_[0] = 1.0;
        std::fill(autocorrelation_ + 1, autocorrelation_ + order_ + 1, 0.0);
    }
    levinson(autocorrelation_, order_, coefficients, scratch_);
}

void WarpedSynthesisFilter::clear()
{
    std::fill(coefficients_, coefficients_ + maxOrder, 0.0f);
    std::fill(state_, state_ + maxOrder, 0.0f);
    lastOutput_ = 0.0f;
}

// Stores the predictor negated and in reverse, leaving out a[0], to match state_, whose last
// element is the newest. Order 2 with a = 1, -0.5, 0.2 gives -0.2, 0.5.
void WarpedSynthesisFilter::setCoefficients(const double* a, int32_t order)
{
    order_ = std::min(order, maxOrder);
    for (int32_t i = 0; i < order_; ++i)
        coefficients_[i] = float(-a[order_ - i]);
}

// An all-pole filter whose unit delays become first-order all-pass sections when lambda_ is not 0.
// Each input sample is read before its output is written, so both may be the same buffer.
void WarpedSynthesisFilter::run(const float* input, float* output, int32_t frames)
{
    const int32_t p = order_;
    if (p < 1) {
        if (input != output)
            std::memmove(output, input, sizeof(float) * size_t(frames));
        return;
    }
    float gain = 1.0f, feedback = 1.0f;
    // The all-pass sections would make y depend on itself within one sample; the adjusted
    // coefficients and gain solve for it beforehand. A last coefficient of 0.5 and lambda_ 0.2
    // give a gain of 1.111 and a feedback of 1.067. The coefficients are changed in place, so
    // setCoefficients must come before each run.
    if (lambda_ != 0.0f) {
        for (int32_t i = 0; i + 1 < p; ++i)
            coefficients_[i + 1] += lambda_ * coefficients_[i];
        float c = coefficients_[p - 1];
        gain = 1.0f / (1.0f - c * lambda_);
        feedback = gain * (1.0f - lambda_ * lambda_);
    }
    for (int32_t n = 0; n < frames; ++n) {
        float e = state_[p - 1];
        state_[p - 1] = lastOutput_ * feedback - e * lambda_;
        // Passes values towards index 0. With lambda_ 0 this is a plain shift by one sample.
        for (int32_t j = p - 2; j >= 0; --j) {
            float f = state_[j];
            state_[j] = e + lambda_ * (state_[j + 1] - f);
            e = f;
        }
        float y = input[n];
        for (int32_t j = 0; j < p; ++j)
            y += state_[j] * coefficients_[j];
        output[n] = y * gain;
        // Kept without gain, because feedback already contains it.
        lastOutput_ = y;
    }
}

// Stores the parts as fractions of the hop, so that join can scale them to the length it is given.
FrameJoiner::FrameJoiner(int32_t channels, int32_t frameLength, int32_t hop, int32_t head, int32_t tail)
    : channels_(channels), frameLength_(frameLength), previousCount_(frameLength),
      headFraction_(float(head) / float(hop)), fadeFraction_(float(hop - head - tail) / float(hop)),
      arena_(SampleArena::channelsSize(4, channels, frameLength)), saved_(arena_.allocChannels(channels, frameLength))
{
}

// Outputs half a frame: a head from the saved half alone, a linear fade into the new frame, then a
// plain copy. A frame of 2048 with a hop of 1024, a head of 88 and no tail gives 88, 936 and 0
// samples. The saved half starts as zeros, so the first join fades in from silence.
int32_t FrameJoiner::join(float* const* frame, int32_t index, float* const* output, int32_t outputIndex, int32_t n)
{
    const int32_t r = n / 2;
    const int32_t b = std::min(previousCount_, r);
    // Clamped so that a head longer than the hop (very low rates) cannot overrun the output.
    const int32_t head = std::clamp(int32_t(headFraction_ * b + 0.5f), 0, r);
    const int32_t fade = std::clamp(int32_t(fadeFraction_ * b + 0.5f), 0, r - head);
    const int32_t copy = r - head - fade;
    for (int32_t c = 0; c < channels_; ++c) {
        const float* in = frame[c] + index;
        float* out = output[c] + outputIndex;
        float* saved = saved_[c];
        std::memcpy(out, saved, sizeof(float) * size_t(head));
        float u = 1.0f;
        const float step = fade > 0 ? 1.0f / float(fade) : 0.0f;
        for (int32_t i = head; i < head + fade; ++i) {
            out[i] = (saved[i] - in[i]) * u + in[i];
            u -= step;
        }
        std::memcpy(out + head + fade, in + head + fade, sizeof(float) * size_t(copy));
        std::memcpy(saved, in + r, sizeof(float) * size_t(r));
    }
    previousCount_ = r;
    return r;
}

namespace {
// Shrinks a length below 44100 Hz and never enlarges it: 22050 Hz turns 2048 into 1024, while
// 48000 Hz keeps 2048.
int32_t scaledToRate(double rate, int32_t at44100)
{
    if (rate >= 44100.0)
        return at44100;
    return int32_t(std::floor(rate * at44100 / 44100.0 + 0.5));
}
} // namespace

// The frame length is forced to be even so that two hops fill it exactly. The first frame begins
// with a hop of zeros, and readPosition_ starts on a silent part of buffer_. The joiner's head of
// 2 * order_ samples leaves out the start of each frame, where the filters have just been cleared.
FormantCorrector::FormantCorrector(int32_t channels, double sampleRate)
    : channels_(channels), frameLength_(std::max(2, scaledToRate(sampleRate, 2048) & ~1)),
      order_(std::clamp(scaledToRate(sampleRate, 44), 1, WarpedSynthesisFilter::maxOrder)), hop_(frameLength_ / 2),
      warp_(1.0f),
      arena_(SampleArena::channelsSize(4, channels, frameLength_) +
             SampleArena::channelsSize(4, channels, 2 * frameLength_) + SampleArena::arraySize(8, order_ + 1)),
      frame_(arena_.allocChannels(channels, frameLength_)), fill_(hop_),
      buffer_(arena_.allocChannels(channels, 2 * frameLength_)), readPosition_(hop_),
      coefficients_(static_cast<double*>(arena_.allocArray(8, order_ + 1))),
      analyser_(channels, order_, frameLength_), convolver_(channels, order_ + 1, 256),
      filters_(new WarpedSynthesisFilter[size_t(channels)]), joiner_(channels, frameLength_, hop_, 2 * order_, 0)
{
}

// A warp of 1 gives 0, no shift; 2 gives 1/3 and 0.5 gives -1/3. Any positive w keeps the result
// between -1 and 1.
void FormantCorrector::setWarp(float w)
{
    warp_ = w;
    for (int32_t c = 0; c < channels_; ++c)
        filters_[c].setLambda((w - 1.0f) / (w + 1.0f));
}

// The second half of buffer_ is workspace for the filtered frame, and the joined hop goes to its
// start. Without analysis the frame is joined as it is, which flush uses for its closing silence.
void FormantCorrector::processFrame(bool analyse)
{
    const int32_t d = frameLength_;
    if (analyse) {
        analyser_.analyse(frame_, 0, coefficients_);
        convolver_.setFilter(coefficients_);
        for (int32_t c = 0; c < channels_; ++c) {
            filters_[c].clear();
            filters_[c].setCoefficients(coefficients_, order_);
        }
        convolver_.filterBlock(frame_, 0, buffer_, d, d);
        for (int32_t c = 0; c < channels_; ++c)
            filters_[c].run(buffer_[c] + d, buffer_[c] + d, d);
        joiner_.join(buffer_, d, buffer_, 0, d);
    } else {
        joiner_.join(frame_, 0, buffer_, 0, d);
    }
    readPosition_ = 0;
}

void FormantCorrector::deliver(float* const* output, int32_t outputIndex, int32_t n)
{
    chan::copy(channels_, buffer_, readPosition_, output, outputIndex, n);
    readPosition_ += n;
}

// Each sample taken into frame_ releases one from buffer_, so fill_ and readPosition_ advance
// together and a hop is always ready when needed. Input is stored before output is written, so
// both may be the same set at the same index.
void FormantCorrector::process(float* const* input, int32_t inputIndex, float* const* output, int32_t outputIndex,
                               int32_t frames)
{
    const int32_t d = frameLength_;
    for (int32_t done = 0; done < frames;) {
        int32_t e = std::min(d - fill_, frames - done);
        chan::copy(channels_, input, inputIndex + done, frame_, fill_, e);
        deliver(output, outputIndex + done, e);
        fill_ += e;
        done += e;
        if (fill_ == d) {
            processFrame(true);
            chan::copy(channels_, frame_, hop_, frame_, 0, hop_);
            fill_ = hop_;
        }
    }
}

// Delivers exactly one frame length, the delay of process. With d = 2048 and 1500 filled, the
// parts are 548, 1024 and 476.
void FormantCorrector::flush(float* const* output, int32_t outputIndex, int32_t* count)
{
    const int32_t d = frameLength_;
    const int32_t filled = fill_;
    chan::zero(channels_, frame_, filled, d - filled);
    int32_t at = outputIndex;
    deliver(output, at, d - filled);
    at += d - filled;
    processFrame(true);
    deliver(output, at, hop_);
    at += hop_;
    // Joining a silent frame fades out the saved half and leaves zeros in the joiner, so that the
    // next stream starts from silence.
    chan::zero(channels_, frame_, 0, d);
    processFrame(false);
    deliver(output, at, filled - hop_);
    at += filled - hop_;
    *count = at - outputIndex;
    fill_ = hop_;
    readPosition_ = hop_;
}
