/*
 * Converts 16-bit audio to another sample rate, either by filtering through a precomputed
 * windowed-sinc table or by interpolating between two neighbouring samples. Construction fixes the
 * ratio, builds the tables in quality mode and allocates the per-channel state; a failure sets the
 * ratio to 0, which marks the converter inactive, and nothing later raises it again. convert then
 * picks the routine and leaves in the members what the next call needs: the filter's recent input
 * and table position, or the last sample and the position past it.
 */
#include "audio/files/sample_rate_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(ALSampleRateConverter, 0);

namespace {

constexpr int32_t kNz = ALSampleRateConverter::kZeroCrossings;
constexpr int32_t kL = ALSampleRateConverter::kTablePoints;
constexpr int32_t kN = kNz * kL;

// Rounded to the nearest integer, halves away from zero, and held to 16 bits.
int16_t to_sample(double value)
{
    const double rounded = std::round(value);
    // The filter can overshoot full scale, and casting a double outside the int16_t range is
    // undefined, so the clamp must come before the cast.
    return static_cast<int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

// Toward zero, as the linear routines store their outputs.
int16_t truncate_sample(float value)
{
    return static_cast<int16_t>(std::clamp(std::trunc(value), -32768.0f, 32767.0f));
}

template <class T>
std::unique_ptr<T[]> make_array(std::size_t count)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

}  // namespace

double kaiser_bessel_i0(double x)
{
    // Sums the series of ((x/2)^k / k!)^2, where term carries (x/2)^k / k! from one round to the
    // next. For x = 2 the sum runs 1, 2, 2.25, 2.2778 towards about 2.2796.
    double sum = 1.0;
    double term = 1.0;
    const double half = x / 2.0;
    for (int k = 1;; ++k) {
        term *= half / k;
        const double squared = term * term;
        sum += squared;
        if (squared < 1e-21 * sum) break;
    }
    return sum;
}

ALSampleRateConverter::ALSampleRateConverter() : ALSampleRateConverter(1, 44100.0, 48000.0, 0) {}

ALSampleRateConverter::ALSampleRateConverter(int32_t channels, double sourceRate, double targetRate, int32_t quality)
    : source_(sourceRate), target_(targetRate), quality_(quality)
{
    if (sourceRate != 0.0 && targetRate != 0.0) ratio_ = sourceRate / targetRate;
    // Written as a negated range test so that a NaN ratio also ends up inactive.
    if (!(ratio_ >= kMinRatio && ratio_ <= kMaxRatio)) ratio_ = 0.0;
    if (quality_ != 0) {
        step_ = kL * ratio_;
        // The cutoff is in cycles per input sample. Going down in rate it must fall to half the
        // target rate or the upper frequencies would alias: 88200 to 44100 Hz gives ratio 2 and
        // cutoff 0.25.
        buildTables(ratio_ > 1.0 ? 0.5 / ratio_ : 0.5);
    }
    setChannelCount(channels);
}

ALSampleRateConverter::ALSampleRateConverter(const ALSampleRateConverter& other)
    : CmObject(other), source_(other.source_), target_(other.target_), ratio_(other.ratio_), quality_(other.quality_),
      step_(other.step_)
{
    if (other.table_ != nullptr) {
        table_ = make_array<float>(kTableSize);
        deltas_ = make_array<float>(kTableSize);
        if (table_ == nullptr || deltas_ == nullptr) {
            ratio_ = 0.0;
        } else {
            std::memcpy(table_.get(), other.table_.get(), kTableSize * sizeof(float));
            std::memcpy(deltas_.get(), other.deltas_.get(), kTableSize * sizeof(float));
        }
    }
    // The copy starts a stream of its own.
    setChannelCount(other.channels_);
}

ALSampleRateConverter::~ALSampleRateConverter() = default;

void ALSampleRateConverter::buildTables(double cutoff)
{
    table_ = make_array<float>(kTableSize);
    deltas_ = make_array<float>(kTableSize);
    if (table_ == nullptr || deltas_ == nullptr) {
        table_.reset();
        deltas_.reset();
        ratio_ = 0.0;
        return;
    }
    // Worked in double, stored as float.
    auto t = make_array<double>(kTableSize);
    if (t == nullptr) {
        ratio_ = 0.0;
        return;
    }
    t[0] = 1.0;
    for (int32_t i = 1; i <= kN; ++i) {
        // One input sample is kL points. At cutoff 0.5, i = 512 gives x = pi and a zero; at 0.25
        // the zeros lie 1024 points apart. Point 0 is set by hand because the quotient would be
        // 0/0.
        const double x = 2.0 * std::numbers::pi * cutoff * i / kL;
        t[i] = std::sin(x) / x;
    }
    const double i0beta = kaiser_bessel_i0(kKaiserBeta);
    for (int32_t i = 1; i <= kN; ++i) {
        const double r = static_cast<double>(i) / kN;
        t[i] *= kaiser_bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0beta;
    }
    double s = 0.0;
    for (int32_t k = 1; k <= kNz; ++k) s += t[k * kL];
    // The points a whole sample apart, the centre once and both wings, must add up to 1 so that a
    // constant signal keeps its level.
    s = t[0] + 2.0 * s;
    const double scale = 1.0 / s;
    for (int32_t i = 0; i <= kN; ++i) table_[i] = static_cast<float>(t[i] * scale);
    for (int32_t i = 0; i < kN; ++i) deltas_[i] = table_[i + 1] - table_[i];
    // The slope after the last point leads to 0. That point is read when time_ is 0: the right
    // wing then starts at 512 and its 32nd step lands on 16384.
    deltas_[kN] = -table_[kN];
}

bool ALSampleRateConverter::allocateChannels(int32_t count)
{
    last_.reset();
    history_.reset();
    if (count < 1) return false;
    // The interleaved linear routine reads two last samples whatever the count.
    last_ = make_array<float>(static_cast<std::size_t>(std::max(count, 2)));
    if (last_ == nullptr) return false;
    if (quality_ == 0) return true;
    history_ = make_array<std::unique_ptr<float[]>>(static_cast<std::size_t>(count));
    if (history_ == nullptr) return false;
    for (int32_t c = 0; c < count; ++c) {
        history_[c] = make_array<float>(kHistorySize);
        if (history_[c] == nullptr) return false;
    }
    return true;
}

void ALSampleRateConverter::setChannelCount(int32_t count)
{
    // A null last_ means there is no state yet or an allocation failed, so it is tried again even
    // for the same count.
    if (count != channels_ || last_ == nullptr) {
        channels_ = count;
        if (!allocateChannels(count)) {
            last_.reset();
            history_.reset();
            ratio_ = 0.0;
        }
    }
    reset();
}

void ALSampleRateConverter::reset()
{
    position_ = 0.0;
    skip_ = 0;
    pending_ = false;
    if (last_ != nullptr) std::fill_n(last_.get(), std::max(channels_, 2), 0.0f);
    time_ = 0.0;
    // The history needs no clearing: while fresh_ is set, the next block overwrites the part the
    // filter will read.
    fresh_ = true;
    waiting_ = 0;
}

int32_t ALSampleRateConverter::maxOutputFrames(int32_t frames) const
{
    if (!isActive() || frames <= 0) return 0;
    // Ten extra input frames are counted in before scaling: 441 frames from 44100 to 48000 Hz give
    // 451 * 48000 / 44100 = 490.9, rounded up to 491.
    return static_cast<int32_t>(std::ceil((frames + 10.0) * target_ / source_));
}

int32_t ALSampleRateConverter::convert(const int16_t* input, int16_t* output, int32_t frames, int32_t channels)
{
    if (!isActive() || frames <= 0 || input == nullptr || output == nullptr) return 0;
    if (channels != 1 && channels != 2) return 0;
    if (quality_ != 0) {
        // The history buffers hold one pass of at most kMaxBlockFrames frames; a longer call
        // goes through in pieces, which join exactly as separate calls do.
        int32_t made = 0;
        for (int32_t done = 0; done < frames;) {
            const int32_t piece = std::min(frames - done, kMaxBlockFrames);
            made += convertQuality(input + static_cast<std::ptrdiff_t>(done) * channels_,
                                   output + static_cast<std::ptrdiff_t>(made) * channels_, piece);
            done += piece;
        }
        return made;
    }
    return channels == 1 ? linearMono(input, output, frames) : linearStereo(input, output, frames);
}

int32_t ALSampleRateConverter::convertQuality(const int16_t* input, int16_t* output, int32_t frames)
{
    const int32_t count = channels_;
    // Where the block's samples go, and `end`, what the input counter runs to: after a reset
    // the first sample stands for the past and the counter starts at kNz.
    int32_t start = 2 * kNz;
    int32_t i = 0;
    int32_t end = frames;
    if (fresh_) {
        if (waiting_ == 0)
            for (int32_t c = 0; c < count; ++c) std::fill_n(history_[c].get(), kNz, static_cast<float>(input[c]));
        start = kNz + waiting_;
        i = kNz;
        end = waiting_ + frames;
    }
    for (int32_t c = 0; c < count; ++c) {
        float* h = history_[c].get() + start;
        for (int32_t n = 0; n < frames; ++n) h[n] = input[static_cast<std::ptrdiff_t>(n) * count + c];
    }
    if (fresh_) {
        // A first block shorter than a filter wing waits for more, as if the blocks were one.
        if (end < kNz) {
            // Ten frames, then thirty: the first call returns 0 with waiting_ = 10, the second
            // writes from index 42 and counts i from 32 to 40, giving 8 outputs at ratio 1.
            waiting_ = end;
            return 0;
        }
        fresh_ = false;
        waiting_ = 0;
    }
    int32_t centre = kNz;   // index into every history buffer
    const float* table = table_.get();
    const float* deltas = deltas_.get();
    // The previous call may have run out of input in the middle of an advance; the whole samples
    // still owed are taken first.
    while (time_ >= kL && i < end) {
        time_ -= kL;
        ++i;
        ++centre;
    }
    int32_t made = 0;
    while (i < end) {
        // time_ is the distance from the centre sample in table points, below kL here. At 128.25
        // the left wing starts at point 128 with a = 0.25 and the right wing, 383.75 points from
        // the next sample, at 383 with b = 0.75.
        const int32_t f = static_cast<int32_t>(time_);
        const double a = time_ - f;
        const double t2 = kL - time_;
        const int32_t g = static_cast<int32_t>(t2);
        const double b = t2 - g;
        for (int32_t c = 0; c < count; ++c) {
            const float* x = history_[c].get() + centre;
            double sum = 0.0;
            for (int32_t k = 0, p = f; k < kNz; ++k, p += kL) sum += (table[p] + a * deltas[p]) * x[-k];
            for (int32_t k = 1, p = g; k <= kNz; ++k, p += kL) sum += (table[p] + b * deltas[p]) * x[k];
            output[static_cast<std::ptrdiff_t>(made) * count + c] = to_sample(sum);
        }
        ++made;
        time_ += step_;
        while (time_ >= kL && i < end) {
            time_ -= kL;
            ++i;
            ++centre;
        }
    }
    // Keep the past the next call's first centres look back on.
    for (int32_t c = 0; c < count; ++c) {
        float* h = history_[c].get();
        // The ranges can overlap, hence memmove. The 64 samples kept are the wing before the
        // centre and the 32 from it on that still lack later input. At ratio 1 a first block of
        // 100 frames makes 68 outputs and leaves centre at 100.
        std::memmove(h, h + centre - kNz, 2 * kNz * sizeof(float));
    }
    return made;
}

// The position moves on by the ratio; its whole samples go to the index, so that the fraction
// sees the same arithmetic however the stream is cut into blocks.
void ALSampleRateConverter::advance(int64_t& index, double& fraction) const
{
    // With a fraction of 0.5 and a ratio of 0.91875, index gains 1 and 0.41875 remains.
    fraction += ratio_;
    const double whole = std::floor(fraction);
    index += static_cast<int64_t>(whole);
    fraction -= whole;
}

// Both linear routines read the carried last sample as the sample before the block's first:
// index 0 is that sample when one is pending, so the position runs over frames + 1 samples.
int32_t ALSampleRateConverter::linearMono(const int16_t* input, int16_t* output, int32_t frames)
{
    const int32_t offset = pending_ ? 1 : 0;
    const int32_t available = frames + offset;
    const float last = last_[0];
    auto sample = [&](int64_t n) { return n < offset ? last : static_cast<float>(input[n - offset]); };
    int32_t made = 0;
    int64_t n = skip_;
    double frac = position_;
    while (n + 1 < available) {
        const float a = static_cast<float>(frac);
        output[made++] = truncate_sample((1.0f - a) * sample(n) + a * sample(n + 1));
        advance(n, frac);
    }
    // Counted from the block's last sample, which becomes index 0 of the next call. At ratio 2 a
    // first block of 4 reads positions 0 and 2 and stops at 4, so skip_ is 4 - 3 = 1.
    skip_ = n - (available - 1);
    position_ = frac;
    last_[0] = input[frames - 1];
    pending_ = true;
    return made;
}

int32_t ALSampleRateConverter::linearStereo(const int16_t* input, int16_t* output, int32_t frames)
{
    const int32_t offset = pending_ ? 1 : 0;
    const int32_t available = frames + offset;
    const float lastLeft = last_[0];
    const float lastRight = last_[1];
    auto left = [&](int64_t n) { return n < offset ? lastLeft : static_cast<float>(input[2 * (n - offset)]); };
    auto right = [&](int64_t n) { return n < offset ? lastRight : static_cast<float>(input[2 * (n - offset) + 1]); };
    int32_t made = 0;
    int64_t n = skip_;
    double frac = position_;
    while (n + 1 < available) {
        const float a = static_cast<float>(frac);
        output[2 * made] = truncate_sample((1.0f - a) * left(n) + a * left(n + 1));
        output[2 * made + 1] = truncate_sample((1.0f - a) * right(n) + a * right(n + 1));
        ++made;
        advance(n, frac);
    }
    skip_ = n - (available - 1);
    position_ = frac;
    last_[0] = input[2 * (frames - 1)];
    last_[1] = input[2 * (frames - 1) + 1];
    pending_ = true;
    return made;
}

int32_t resample_output_bound(const ALSampleRateConverter* converter, int32_t frames)
{
    // converter must not be null; an inactive one gives 0.
    return converter->maxOutputFrames(frames);
}
