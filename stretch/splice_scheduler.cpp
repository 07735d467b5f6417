/*
 * Builds the output one segment per nextSegment call, fading each in over the frames that would
 * have followed the last one. bookkeeping runs first: it settles the transient behind, the
 * boundary ahead and the factor between them. nextSegment then copies straight on, or lets the
 * correlator score lags around the ideal place, chooseLag pick one and copyAndFade make the
 * splice. read_ and outputTotal_ carry over to the next call, where their mismatch with the
 * stretch factor is the debt to make up.
 */
#include "stretch/splice_scheduler.h"

#include <algorithm>
#include <cmath>

SpliceCorrelator::SpliceCorrelator(int32_t channels, int32_t overlap, int32_t search, bool mono)
    : channels_(channels), overlap_(0), search_(0), mono_(mono),
      arena_(2 * SampleArena::channelsSize(4, channels, maxFrames)), tail_(arena_.allocChannels(channels, maxFrames)),
      candidates_(arena_.allocChannels(channels, maxFrames)), small_(2048), large_(4096), bestValue_(0),
      worstValue_(0), tailEnergy_(0)
{
    setOverlap(overlap);
    setSearch(search);
}

// The overlap wins over the search, which is cut to what is left of maxFrames, so callers set the
// overlap first. After an overlap of 3000, a search of 1900 becomes 1096.
void SpliceCorrelator::setOverlap(int32_t n)
{
    overlap_ = std::clamp(n, 0, maxFrames);
    search_ = std::min(search_, maxFrames - overlap_);
}

void SpliceCorrelator::setSearch(int32_t n)
{
    search_ = std::clamp(n, 0, maxFrames - overlap_);
}

void SpliceCorrelator::correlate(InputRing& ring, int64_t tailPosition, int64_t candidateStart)
{
    // The lags in use reach candidate frame overlap_ + search_ - 2 at most, so an FFT of at least
    // overlap_ + search_ points keeps the circular correlation from wrapping into them.
    RealFft& fft = overlap_ + search_ <= 2048 ? small_ : large_;
    const int32_t size = fft.size();
    int32_t tailGot = ring.read(tailPosition, tail_, 0, overlap_);
    int32_t candidateGot = ring.read(candidateStart, candidates_, 0, overlap_ + search_);
    int32_t used = channels_;
    if (channels_ == 2 && mono_) {
        chan::mixToMono(2, tail_, 0, tail_[0], tailGot);
        chan::mixToMono(2, candidates_, 0, candidates_[0], candidateGot);
        used = 1;
    }
    // Starting from 0 keeps bestValue_ at or above 0 and worstValue_ at or below it, even if the
    // correlation has one sign throughout.
    bestValue_ = worstValue_ = tailEnergy_ = 0.0f;
    for (int32_t c = 0; c < used; ++c) {
        float* a = tail_[c];
        float* b = candidates_[c];
        // Besides padding the FFT, this clears what an earlier call left behind when a read comes
        // up short.
        std::fill(a + tailGot, a + size, 0.0f);
        std::fill(b + candidateGot, b + size, 0.0f);
        float energy = 0.0f;
        for (int32_t i = 0; i < overlap_; ++i)
            energy += a[i] * a[i];
        tailEnergy_ = std::max(tailEnergy_, energy);
        fft.crossCorrelate(a, b);
        if (search_ < 1)
            continue;
        float low = b[0], high = b[0];
        for (int32_t k = 1; k < search_; ++k) {
            if (b[k] < low)
                low = b[k];
            else if (b[k] > high)
                high = b[k];
        }
        bestValue_ = std::max(bestValue_, high);
        worstValue_ = std::min(worstValue_, low);
    }
}

int32_t SpliceCorrelator::splitMaxima(int32_t k, int32_t* lags, float* values) const
{
    if (search_ < 1)
        return 0;
    const float* c = candidates_[0];
    // Rounding the part length up can give fewer than k parts: 10 lags with k = 6 make parts of 2,
    // so 5 results. Equal values keep the lowest lag.
    const int32_t part = (search_ - 1) / k + 1;
    int32_t parts = 0;
    for (int32_t from = 0; from < search_ && parts < k; from += part, ++parts) {
        int32_t best = from;
        for (int32_t i = from + 1; i < std::min(search_, from + part); ++i)
            if (c[i] > c[best])
                best = i;
        lags[parts] = best;
        values[parts] = c[best];
    }
    return parts;
}

int32_t SpliceScheduler::grainFor(double rate, float rhyA)
{
    static const int32_t lengths[11] = {1900, 1300, 1160, 960, 880, 800, 780, 720, 700, 650, 600};
    float clamped = std::clamp(rhyA, -5.0f, 5.0f);
    // A factor of 1.1 would take rhyA 5 to index 11, past the table; 1.0999 gives 10.999 and so
    // 10. rhyA 0 gives 5.4995, index 5: 800 frames at 44.1 kHz.
    int32_t index = int32_t((clamped + 5.0f) * 1.0999f);
    int32_t n = index >= 0 && index <= 10 ? lengths[index] : 900;
    return int32_t(rate * n / 44100);
}

namespace {
int32_t atRate(double rate, int32_t at44100) { return int32_t(rate * at44100 / 44100); }
} // namespace

// The ring and the detector are held by reference and must outlive the scheduler; a null tracker
// leaves segments at the default length. At 44.1 kHz the segment buffer holds 4900 frames and the
// tail buffer 3000.
SpliceScheduler::SpliceScheduler(int32_t channels, double rate, double stretchFactor, float rhyA, int32_t aq,
                                 float hiQ, InputRing& ring, TransientDetector& transients, PitchTracker* tracker)
    : channels_(channels), rate_(rate), stretchFactor_(stretchFactor), effective_(float(stretchFactor)), rhyA_(rhyA),
      aq_(aq), hiQ_(hiQ), defaultLength_(std::max(1, atRate(rate, 1000))), segmentLength_(defaultLength_),
      maxFade_(defaultLength_), grain_(std::max(2, grainFor(rate, rhyA))), read_(0), ideal_(0), lastEnd_(0),
      transient_(0), searchFrom_(0), nextBoundary_(0), outputTotal_(0), protectLength_(0), strongLength_(0),
      threshold_(80.0f), pending_(false), ring_(ring), transients_(transients), tracker_(tracker),
      segmentCapacity_(std::max(2 * defaultLength_, atRate(rate, 1900) + atRate(rate, 3000))),
      tailCapacity_(std::max(defaultLength_, atRate(rate, 3000))),
      arena_(SampleArena::channelsSize(4, channels, segmentCapacity_) +
             SampleArena::channelsSize(4, channels, tailCapacity_)),
      newSegment_(arena_.allocChannels(channels, segmentCapacity_)),
      oldTail_(arena_.allocChannels(channels, tailCapacity_)),
      fader_(channels, 0, defaultLength_, 0, hiQ > 1.0f ? defaultLength_ : 0),
      correlator_(channels, atRate(rate, 3000), atRate(rate, 1900), true)
{
    correlator_.setOverlap(defaultLength_);
    correlator_.setSearch(grain_);
}

// While the search for a boundary is unfinished, pending_ stays set and the next call resumes from
// searchFrom_ with the same transient_ and protectLength_.
bool SpliceScheduler::bookkeeping()
{
    const double d = (rhyA_ + 5.0) * 0.1;
    const int64_t end = ring_.end();
    const bool endKnown = end >= 0;
    int64_t& z = nextBoundary_;
    // A transient found near the end stays the boundary until it is reached: taking the
    // end in its place would stretch over the attack, and could skip it.
    if (!pending_) {
        if (read_ < z)
            return true;
        // read_ has reached the boundary, which now becomes the transient behind. At 44.1 kHz with
        // rhyA 0 and no strong frames, protectLength_ comes to 200 + 2000 = 2200, or 4400 at
        // factor 0.5.
        pending_ = true;
        strongLength_ = transients_.strongLength(z, defaultLength_);
        int32_t m = int32_t((grain_ / 2) * (1.0 - d));
        int32_t o = m + 2 * defaultLength_ + strongLength_;
        if (stretchFactor_ < 1.0)
            o = int32_t(o / stretchFactor_);
        threshold_ = std::clamp(float(std::sqrt(rhyA_ + 6.0) * 37.5), 18.0f, 280.0f);
        transient_ = z;
        searchFrom_ = z;
        protectLength_ = o;
    }
    bool found = false;
    auto beyondEnd = [&] { return endKnown && searchFrom_ + protectLength_ > end; };
    while (!beyondEnd()) {
        searchFrom_ = std::min<int64_t>(searchFrom_, int64_t(ring_.total()));
        const int64_t from = searchFrom_;
        found = transients_.findNext(searchFrom_, threshold_, 0.99f);
        // A transient nearer than protectLength_ to the last one is passed over and the search
        // goes on.
        if (!found || searchFrom_ - transient_ >= protectLength_)
            break;
        found = false;
        // A transient's attack may start before where the search began (at low rates more
        // hops than a segment): the next search still starts further on, or it never ends.
        searchFrom_ = std::max(searchFrom_, from) + defaultLength_;
    }
    if (beyondEnd())
        searchFrom_ = end;
    if (found)
        pending_ = false;
    z = searchFrom_;

    // Output frames missing at read_, negative when the output is ahead.
    const int64_t owed = int64_t(read_ * stretchFactor_ - outputTotal_);
    const int64_t g = z - transient_;
    int64_t v = int64_t((1.0 - d) * (grain_ / 2));
    if (read_ <= transient_)
        v += defaultLength_ + strongLength_;
    if (found) {
        v += g % defaultLength_;
        strongLength_ = int32_t(d * double(g % defaultLength_) + (1.0 - d) * strongLength_);
    }
    // Solves owed + g * factor = v + (g - v) * effective, where v frames are copied unstretched.
    // With factor 2, g = 10000, v = 1500 and nothing owed, the rest needs 18500 / 8500, about
    // 2.18.
    double effective = g - v != 0 ? (double(owed) + double(g) * stretchFactor_ - double(v)) / double(g - v) : 0.0;
    // A boundary too close for the schedule keeps the plain factor.
    effective_ = effective > 0.0 && std::isfinite(effective) ? float(effective) : float(stretchFactor_);
    return found;
}

// The penalty for straying from preferred, a lag counted from the candidate start, grows with the
// distance from lastEnd_: none at 0, and for rhyA 0 a weight of 0.72 after 1000 frames, tending to
// 6. Scaling by range makes it independent of signal level.
int32_t SpliceScheduler::chooseLag(int64_t preferred)
{
    const float range = correlator_.bestValue() - correlator_.worstValue();
    const double dist = double(read_ - lastEnd_);
    const double weight = (rhyA_ + 6.0) * (1.0 - std::pow(0.88, dist * 0.001));
    int32_t lags[6];
    float values[6];
    int32_t parts = correlator_.splitMaxima(6, lags, values);
    if (parts == 0)
        return 0;
    int32_t chosen = -1;
    double best = 0.0;
    for (int32_t i = 0; i < parts; ++i) {
        double score = values[i] - std::fabs(double(preferred - lags[i])) * range * weight / 8192.0;
        if (score > best) {
            best = score;
            chosen = i;
        }
    }
    // With no score above 0, the maximum of the first part is taken.
    return lags[chosen < 0 ? 0 : chosen];
}

// Equal positions mean the signal simply runs on, so no fade is needed. Otherwise the fade is cut
// to the frames really read from both places, and the return value, not count, tells how far the
// output is filled.
int32_t SpliceScheduler::copyAndFade(int64_t source, int64_t old, int32_t count, int32_t fade, float** output)
{
    count = std::clamp(count, 0, segmentCapacity_);
    if (source == old)
        return ring_.read(old, output, 0, count);
    int32_t got = ring_.read(source, newSegment_, 0, count);
    int32_t tail = ring_.read(old, oldTail_, 0, std::min({fade, got, tailCapacity_}));
    fader_.setFadeLength(tail);
    fader_.fade(newSegment_, 0, oldTail_, 0, output, 0, got);
    return got;
}

int32_t SpliceScheduler::nextSegment(float** output)
{
    int32_t produced = 0;
    const int32_t G = grain_;
    int32_t value = defaultLength_;
    const int64_t written = int64_t(ring_.total());
    const bool known = bookkeeping();
    const bool endKnown = ring_.end() >= 0;
    // Without a boundary it waits for more input, but only until the input since the transient
    // comes within 5000 frames of the ring's capacity; then it goes on with what it has.
    if (!known && !endKnown && written - transient_ < ring_.capacity() - 5000)
        return 0;
    const int64_t z = nextBoundary_;
    const int64_t oldest = ring_.oldest();
    // Frames older than this are no longer in the ring.
    read_ = std::max(read_, oldest);

    if (read_ <= transient_ + strongLength_) {
        // From a transient with 300 strong frames this copies 1300 at 44.1 kHz, ending a default
        // length past the strong part.
        int64_t n = value + (transient_ + strongLength_ - read_);
        produced = ring_.read(read_, output, 0, int32_t(std::min<int64_t>(n, segmentCapacity_)));
        read_ += produced;
        ideal_ = read_;
    } else if (stretchFactor_ == 1.0) {
        produced = ring_.read(read_, output, 0, value);
        read_ += produced;
        ideal_ = lastEnd_ = read_;
    } else {
        // ideal_ is the input position where the segment should end: 1000 output frames at factor
        // 1.25 move it on by 800.
        ideal_ += int64_t(segmentLength_ / effective_);
        if (tracker_) {
            int32_t p = tracker_->periodAt(read_);
            if (p <= 100)
                segmentLength_ = defaultLength_;
            else {
                // Whole periods per segment: a period of 200 gives 4 * 200 = 800 frames, one of
                // 400 gives 2 * 400 = 800.
                segmentLength_ = std::min(p >= 300 ? 2 * p : 4 * p, segmentCapacity_);
                value = segmentLength_;
            }
        }
        // The window opens half a grain before the ideal start, ideal_ - value, but never before
        // the last boundary or the oldest frame held.
        int64_t t = std::max({ideal_ - G / 2 - value, lastEnd_, oldest});
        if (z >= ideal_ + G / 2) {
            t = std::min(t, z);
            int32_t fade = int32_t(std::max<int64_t>(0, std::min<int64_t>({maxFade_, z - read_, z - t})));
            // Keeps t + range + fade at or before z, so the frames compared do not run into the
            // next transient.
            int32_t range = int32_t(std::max<int64_t>(0, std::min<int64_t>(z - fade - t, G)));
            correlator_.setOverlap(fade);
            correlator_.setSearch(range);
            correlator_.correlate(ring_, read_, t);
            int64_t source = std::min<int64_t>(t + chooseLag(ideal_ - value - t), written);
            int32_t fadeLength = int32_t(std::max<int64_t>(0, std::min<int64_t>(value, z - read_)));
            produced = copyAndFade(source, read_, value, fadeLength, output);
            // source may lie before the old read_, which repeats input, or after it, which skips
            // some.
            read_ = source + produced;
        } else {
            // Counts the output still due at the boundary back from z, so that copying s .. z
            // settles it. With factor 2, z = 10000 and 19200 frames out, 800 are due and s is
            // 9200.
            int64_t s = std::min<int64_t>(z - int64_t(z * stretchFactor_ - outputTotal_), z);
            s = std::clamp<int64_t>(s, oldest, z);
            // With aq_ set there is no search and the segment starts exactly at s.
            int64_t J = aq_ ? 0 : int64_t((7.0 - rhyA_) * (G / 2) * 0.1);
            int64_t I = std::max(s - J / 2, oldest);
            J = std::min(J, z - I);
            int64_t N = std::min<int64_t>(maxFade_, z - read_);
            int64_t O = std::min(z - J - I, N);
            correlator_.setOverlap(int32_t(std::clamp<int64_t>(O, 0, SpliceCorrelator::maxFrames)));
            correlator_.setSearch(int32_t(std::clamp<int64_t>(J, 0, SpliceCorrelator::maxFrames)));
            int64_t start = s;
            if (J >= 1 && O >= 1) {
                correlator_.correlate(ring_, read_, I);
                start = std::min(I + chooseLag(ideal_ - value - I), z);
            }
            int32_t count = int32_t(std::clamp<int64_t>(z - start, 0, segmentCapacity_));
            int32_t fadeLength = int32_t(std::min<int64_t>(count, std::max<int64_t>(z - read_, 0)));
            produced = copyAndFade(start, read_, count, fadeLength, output);
            read_ = start + produced;
            // Moving lastEnd_ here restarts the distance penalty in chooseLag and bars later
            // windows from reaching back past this point.
            ideal_ = lastEnd_ = read_;
        }
    }
    outputTotal_ += produced;
    return produced;
}
