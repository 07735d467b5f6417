/*
 * Two streaming analysers take blocks of samples and keep one result per hop in a circular
 * history: one measures how sharply the spectrum rises, the other estimates the pitch period by
 * autocorrelation. Samples collect in a frame, a full frame is analysed, and its tail is kept as
 * the start of the next, so block sizes do not matter. Queries divide a sample position by the hop
 * to find its entry, and positions older than the history are moved to the oldest entry held.
 * Pitch queries also write smoothed values back, so their order affects later answers.
 */
#include "stretch/analysers.h"

#include <algorithm>
#include <cmath>
#include <functional>

// The arena size must match the allocations below it: three channel sets, the magnitudes and the
// history. fill_ starts at hop, so the first analysis needs only frameLength - hop new samples.
TransientDetector::TransientDetector(const InputRing& ring, int32_t channels)
    : ring_(ring), channels_(channels), historyLength_(ring.capacity() / hop + 1),
      arena_(3 * SampleArena::channelsSize(4, channels, frameLength) + SampleArena::floatsSize(frameLength) +
             SampleArena::floatsSize(historyLength_)),
      frame_(arena_.allocChannels(channels, frameLength)), fill_(hop), work_(arena_.allocChannels(channels, frameLength)),
      previous_(arena_.allocChannels(channels, frameLength)), magnitudes_(arena_.allocFloats(frameLength)),
      history_(arena_.allocFloats(historyLength_)), frames_(0), window_(channels, frameLength), fft_(frameLength)
{
}

float TransientDetector::onset(int32_t channel)
{
    float* w = work_[channel];
    window_.multiply(w);
    fft_.forward(w);
    fft_.magnitude(w, magnitudes_);
    // Holds a decaying peak per bin: a rise replaces it, otherwise it loses 5% per frame, so a
    // partial that merely wavers hardly counts as new.
    float* stored = previous_[channel];
    float sum = 0.0f;
    int32_t rising = 0;
    for (int32_t i = 5; i <= frameLength / 2 - 3; ++i) {
        float c = float(int32_t(64.0f * magnitudes_[i]));
        float p = stored[i];
        if (c > p) {
            float g = c - 1.5625f * p;
            // A soft gate from 0 to 1 as the rise passes about 56%. With p = 10, c = 20 gives g =
            // 4.375, f = 0.967 and adds 9.67, while c = 12 gives f = 0.115 and adds only 0.23.
            float f = g > 4.6875f ? 1.0f : g < -4.6875f ? 0.0f : (g + 4.6875f) * 0.10666667f;
            float v = (c - p) * f;
            stored[i] = c;
            sum += v;
            // Rises that the gate reduced to 0 are not counted. The limit below is a third of the
            // frameLength / 2 - 7 bins this loop visits.
            if (v != 0.0f)
                ++rising;
        } else {
            stored[i] = 0.95f * p;
        }
    }
    float value = 0.25f * sum;
    // A loud change in only a few bins is a tone starting, not an attack.
    if (rising < (frameLength / 2 - 7) / 3 && value > 20.0f)
        return 0.0f;
    return value;
}

void TransientDetector::feed(float* const* set, int32_t index, int32_t n)
{
    while (n > 0) {
        int32_t e = std::min(n, frameLength - fill_);
        chan::copy(channels_, set, index, frame_, fill_, e);
        fill_ += e;
        index += e;
        n -= e;
        if (fill_ < frameLength)
            break;
        // onset windows and transforms its input in place, so it gets a copy; the end of frame_ is
        // still needed for the next frame.
        chan::copy(channels_, frame_, 0, work_, 0, frameLength);
        float value = 0.0f;
        for (int32_t c = 0; c < channels_; ++c)
            value = std::max(value, onset(c));
        history_[frames_ % uint64_t(historyLength_)] = value;
        ++frames_;
        chan::copy(channels_, frame_, hop, frame_, 0, hop);
        fill_ = hop;
    }
}

// position and threshold carry the search state between calls. On false they stand at the first
// hop not yet analysed and at the decayed threshold, so the caller can feed more and call again
// with the same variables. On true, position is either the start of an attack or the end of the
// ring's signal.
bool TransientDetector::findNext(int64_t& position, float& threshold, float decay) const
{
    const int64_t end = ring_.end();
    if (end >= 0 && position / hop >= end / hop) {
        position = end;
        return true;
    }
    int64_t w = position / hop;
    if (w >= int64_t(frames_))
        return false;
    if (w < int64_t(frames_) - historyLength_) {
        w = int64_t(frames_) - historyLength_;
        position = w * hop;
    }
    for (; w < int64_t(frames_); ++w) {
        if (history_[w % historyLength_] > threshold) {
            position = attackStart(position);
            return true;
        }
        threshold *= decay;
        position += hop;
    }
    return false;
}

// Walks back at most seven hops while the strength stays at a quarter of the found value or more.
// With 1, 4, 10, 20 and the hit on 20, it passes 10 and stops at 4, giving one hop earlier. The
// result can therefore lie before the position the search started from.
int64_t TransientDetector::attackStart(int64_t position) const
{
    int64_t k = position / hop;
    float x = history_[k % historyLength_];
    int64_t steps = std::min<int64_t>(k, 8) - 1;
    int64_t index = k % historyLength_;
    for (int64_t s = 0; s < steps; ++s) {
        int64_t earlier = index == 0 ? historyLength_ - 1 : index - 1;
        if (history_[earlier] < 0.25f * x)
            break;
        index = earlier;
        position -= hop;
    }
    return position;
}

// Finds the last hop within limit that still exceeds 80% of the starting strength; a dip in
// between does not end the search. Strengths 10, 7, 9, 5 give two hops.
int32_t TransientDetector::strongLength(int64_t position, int32_t limit) const
{
    float x = valueAt(position / hop);
    int32_t best = 0;
    for (int32_t g = 0; g < limit; g += hop)
        if (valueAt((position + g) / hop) > 0.8f * x)
            best = g;
    return best;
}

// The history length is always even, because each analysis stores a pair of entries. At 48 kHz the
// hop is 512 samples.
PitchTracker::PitchTracker(int32_t channels, double sampleRate, int32_t ringCapacity)
    : channels_(channels), rate_(sampleRate), hop_(std::max(1, int32_t(sampleRate * 512 / 48000))),
      fftSize_(powerOfTwoAtLeast(2 * int32_t(sampleRate * 1024 / 48000), 4)), historyLength_(((ringCapacity / hop_) / 2) * 2 + 2),
      arena_(SampleArena::floatsSize(fftSize_) * 2 + 2 * SampleArena::floatsSize(historyLength_)),
      frame_(arena_.allocFloats(fftSize_)), fill_(0),
      history_(arena_.allocFloats(historyLength_)), sorted_(arena_.allocFloats(historyLength_)), entries_(0),
      analysis_(arena_.allocFloats(fftSize_)), fft_(fftSize_), window_(1, fftSize_, 0, 0), clipMode_(true),
      lastEnergy_(0), lastChosen_(0), previousChosen_(0), lastGlobal_(0), previousGlobal_(0), lastValid_(512)
{
}

void PitchTracker::feed(float* const* set, int32_t index, int32_t n)
{
    // Each analysis moves on by two hops and writes its period twice, which keeps entry numbers
    // equal to hop numbers. With a hop of 512 and a frame of 2048, 1024 samples are kept.
    const int32_t keep = std::max(0, fftSize_ - 2 * hop_);
    while (n > 0) {
        int32_t e = std::min(n, fftSize_ - fill_);
        // Holds two pointers, so channels_ must not exceed 2.
        float* at[2];
        for (int32_t c = 0; c < channels_; ++c)
            at[c] = set[c] + index;
        chan::mixToMono(channels_, at, 0, frame_ + fill_, e);
        fill_ += e;
        index += e;
        n -= e;
        if (fill_ < fftSize_)
            break;
        float period = estimate();
        entry(entries_) = period;
        entry(entries_ + 1) = period;
        entries_ += 2;
        octaveCheck();
        std::copy(frame_ + fftSize_ - keep, frame_ + fftSize_, frame_);
        fill_ = keep;
    }
}

// The inverse transform of the power spectrum is the autocorrelation, and the lag of its chosen
// peak is the period in samples.
float PitchTracker::estimate()
{
    const int32_t F = fftSize_, half = F / 2;
    std::copy(frame_, frame_ + F, analysis_);
    window_.multiply(analysis_);
    // Remembered because a bright spectrum can switch clipMode_ on below, while the square root
    // must depend on whether this frame was really clipped.
    const bool startedClipping = clipMode_;
    if (clipMode_) {
        float m = chan::maxValue(analysis_, F, nullptr);
        for (int32_t i = 0; i < F; ++i)
            if (std::fabs(analysis_[i]) < 0.3f * m)
                analysis_[i] = 0.0f;
    }
    fft_.forward(analysis_);
    fft_.powerInPlace(analysis_);
    auto bin = [&](double f) { return int32_t(f * F / rate_); };
    // The transform packs bin 0 at index 0, the real part of bin k at 2k - 1 and the top bin at
    // the last index.
    auto power = [&](int32_t k) -> float& { return k == 0 ? analysis_[0] : k >= half ? analysis_[F - 1] : analysis_[2 * k - 1]; };
    double high = 0, low = 0;
    for (int32_t k = bin(3000); k < bin(6000); ++k)
        high += power(k);
    for (int32_t k = bin(100); k < bin(1000); ++k)
        low += power(k);
    double brightness = low != 0.0 ? high / low : 10.0;
    if (int32_t(brightness) > 2)
        clipMode_ = true;
    if (int32_t(brightness) > 4)
        for (int32_t k = bin(1000); k <= half; ++k)
            power(k) = 0.0f;
    if (!startedClipping)
        for (int32_t k = 0; k <= half; ++k)
            power(k) = std::sqrt(power(k));
    fft_.inverse(analysis_);
    const float* r = analysis_;

    // A nearby peak is looked for only if the last two periods agree within 20% and the energy has
    // not more than tripled. A last period of 200 after 190 searches lags 160 to 239; otherwise
    // local stays 0 and the global peak wins.
    float expected = 0.2f * lastChosen_ > std::fabs(lastChosen_ - previousChosen_) ? lastChosen_ : 0.0f;
    int32_t local = 0;
    if (3.0f * lastEnergy_ >= r[0]) {
        int32_t lo = std::max(0, int32_t(expected * 0.8f));
        int32_t width = int32_t(expected * 0.2f * 2.0f);
        int32_t hi = lo + std::max(0, std::min(half - lo, width));
        local = lo;
        for (int32_t i = lo; i < hi; ++i)
            if (r[i] > r[local])
                local = i;
    }
    lastEnergy_ = r[0];
    // Starting at the lowest point, and not below lag 50, keeps the large peak at lag 0 from being
    // taken as the period.
    int32_t trough = int32_t(std::min_element(r, r + half) - r);
    if (trough > F / 4)
        trough = 0;
    int32_t from = std::min(std::max(trough, 50), half - 1);
    int32_t global = int32_t(std::max_element(r + from, r + half) - r);

    const float level = 0.7f * r[global];
    int32_t peaks = 0;
    for (int32_t i = 0; i < half; ++i) {
        if (r[i] > level && i != half - 1) {
            ++peaks;
            while (i + 1 < half && r[i + 1] >= 0.9f * level)
                ++i;
        }
    }
    // Compares the peaks found with the number of periods that fit. With half = 1024 and global =
    // 300, three fit; five peaks give 1.67, which ends clipping for the next frame.
    if (global > 0 && half / global > 0) {
        float count = float(peaks) / float(half / global);
        if (count > (clipMode_ ? 1.5f : 5.0f))
            clipMode_ = !clipMode_;
    }

    float result = float(global);
    // Weights favour continuity. When everything is steady they are 2.4 against 2.1, so the local
    // peak wins from 87.5% of the global one; when the global peak suddenly jumps, 2.4 against 1.3
    // lets it win from about 54%.
    if (local != 0) {
        const float G = float(global), L = float(local), B = 0.2f * G;
        float cG = std::fabs(G - lastGlobal_) >= B ? 1.0f : 1.6f;
        if (std::fabs(G - previousGlobal_) < B)
            cG += 0.2f;
        if (std::fabs(lastGlobal_ - previousGlobal_) < 0.2f * lastGlobal_)
            cG += 0.3f;
        float cL = lastChosen_ != 0 && std::fabs(lastChosen_ - L) < 0.2f * L ? 1.9f : 1.3f;
        if (previousChosen_ != 0 && std::fabs(previousChosen_ - L) < 0.2f * L)
            cL += 0.2f;
        if (lastChosen_ != 0 && previousChosen_ != 0 && std::fabs(lastChosen_ - previousChosen_) < 0.2f * lastChosen_)
            cL += 0.3f;
        if (cL * r[local] >= cG * r[global])
            result = L;
    }
    previousGlobal_ = lastGlobal_;
    lastGlobal_ = float(global);
    previousChosen_ = lastChosen_;
    lastChosen_ = result;
    return result;
}

// Judges the analysis five steps back, with five newer and four older ones as context, and
// overwrites both of its entries. If it reads 100 while the other nine read 200, the 200 cluster
// weighs 31.5 against 7 and it becomes 200.
void PitchTracker::octaveCheck()
{
    if (entries_ < 20)
        return; // ten analyses are needed
    float q[10];
    for (int32_t i = 0; i < 10; ++i)
        q[i] = entry(entries_ - 2 - 2 * uint64_t(i));
    auto setQ5 = [&](float v) {
        entry(entries_ - 12) = v;
        entry(entries_ - 11) = v;
    };
    if (q[5] < 30 && q[6] > 30) {
        setQ5(0);
        return;
    }
    if (std::fabs(q[6] - q[5]) <= 0.2f * q[5])
        return;
    const float weights[10] = {2, 3, 4, 5, 6, 7, 5.5f, 3, 2, 1};
    float representative[10], weight[10], weighted[10];
    int32_t clusters = 0;
    for (int32_t i = 0; i < 10; ++i) {
        if (q[i] == 0)
            continue;
        int32_t k = 0;
        while (k < clusters && !(std::fabs(representative[k] - q[i]) < 0.2f * q[i]))
            ++k;
        if (k == clusters) {
            weight[k] = weighted[k] = 0;
            ++clusters;
        }
        // The newest addition represents the cluster, so a gliding pitch such as 100, 115, 130
        // stays in one cluster.
        representative[k] = q[i];
        weight[k] += weights[i];
        weighted[k] += weights[i] * q[i];
    }
    if (clusters == 0)
        return;
    int32_t heaviest = 0;
    for (int32_t k = 1; k < clusters; ++k)
        if (weight[k] > weight[heaviest])
            heaviest = k;
    float m = weighted[heaviest] / weight[heaviest];
    if (std::fabs(q[5] - m) > 0.2f * m)
        setQ5(m);
}

// Sorts a copy, so the history keeps its order. newest must not exceed the history length or the
// entries written. For an even count the lower of the two middle values is returned.
float PitchTracker::median(int32_t newest, bool aboveThirtyOnly)
{
    int32_t count = 0;
    for (int32_t i = 0; i < newest; ++i) {
        float v = entry(entries_ - 1 - uint64_t(i));
        if (!aboveThirtyOnly || v > 30)
            sorted_[count++] = v;
    }
    if (count == 0)
        return 0;
    std::sort(sorted_, sorted_ + count, std::greater<float>());
    return sorted_[count / 2];
}

int32_t PitchTracker::periodAt(int64_t position)
{
    if (entries_ == 0)
        return int32_t(lastValid_);
    int64_t d = std::max<int64_t>(position / hop_, 0);
    d = std::min<int64_t>(d, int64_t(entries_) - 1);
    d = std::max<int64_t>(d, int64_t(entries_) - historyLength_);
    const int64_t n = int64_t(entries_) - d;
    // Makes the median window centre on d: with 20 entries and d = 15, nine are taken, 11 to 19.
    const int32_t newest = int32_t(std::min<int64_t>(2 * n - 1, std::min<int64_t>(historyLength_, int64_t(entries_))));
    float p = entry(uint64_t(d));
    if (d >= 1 && d - 1 >= int64_t(entries_) - historyLength_) {
        float e = float(int32_t(entry(uint64_t(d - 1))));
        // A change of up to 40% of the previous entry is accepted: after 200, values from 120 to
        // 280 stay. A larger jump is replaced by the median and stored, so the next position is
        // compared with the smoothed value.
        if (!(e >= 2.5f * std::fabs(e - p)) && newest >= 1) {
            p = median(newest, false);
            entry(uint64_t(d)) = p;
        }
    }
    // A period of 0 means no pitch; it is filled from the entries above 30, or failing that from
    // the last period returned.
    if (p == 0)
        p = median(newest, true);
    if (p == 0)
        return int32_t(lastValid_);
    lastValid_ = p;
    return int32_t(p);
}
