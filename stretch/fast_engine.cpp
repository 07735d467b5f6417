/*
 * Changes the length of a stream by copying input in segments and choosing where each one begins.
 * FastStretchEngine gathers planar input in an interleaved buffer; its run loop asks FastSplicer
 * how many frames it needs, lets produce write a segment and passes that to stage_. The splicer
 * compares previousEnd_, where the last segment stopped, with source_, where the output count says
 * reading should be, and BlockCorrelator picks the new start when the two drift apart. Positions
 * count from the start of the stream, so they survive shifts of the buffer.
 */
#include "stretch/fast_engine.h"

#include <algorithm>
#include <cstring>

#include "stretch/quality_engine.h"

// The transform spans overlap + search frames, so for lags below search the tail never wraps round
// to the start of the candidates. An overlap of 900 and a search of 800 need at least 1700 points.
BlockCorrelator::BlockCorrelator(int32_t channels, int32_t overlap, int32_t search, bool mono)
    : channels_(channels), mono_(mono), fftSize_(powerOfTwoAtLeast(overlap + search, 4)),
      arena_(2 * SampleArena::channelsSize(4, channels, fftSize_)), tail_(arena_.allocChannels(channels, fftSize_)),
      candidates_(arena_.allocChannels(channels, fftSize_)), fft_(fftSize_), bestLag_(0), bestValue_(0),
      worstValue_(0)
{
}

void BlockCorrelator::correlate(const float* tail, int32_t tailFrames, const float* candidates,
                                int32_t candidateFrames, int32_t lags)
{
    tailFrames = std::min(tailFrames, fftSize_);
    candidateFrames = std::min(candidateFrames, fftSize_);
    lags = std::min(lags, fftSize_);
    int32_t used = channels_;
    if (channels_ == 2 && mono_) {
        chan::mixInterleavedToMono(2, tail, tail_[0], tailFrames);
        chan::mixInterleavedToMono(2, candidates, candidates_[0], candidateFrames);
        used = 1;
    } else {
        chan::deinterleave(channels_, tail, tail_, 0, tailFrames);
        chan::deinterleave(channels_, candidates, candidates_, 0, candidateFrames);
    }
    // Starting from 0 means that lag 0 stands when no lag correlates positively.
    bestValue_ = worstValue_ = 0.0f;
    bestLag_ = 0;
    for (int32_t c = 0; c < used; ++c) {
        float* a = tail_[c];
        float* b = candidates_[c];
        std::fill(a + tailFrames, a + fftSize_, 0.0f);
        std::fill(b + candidateFrames, b + fftSize_, 0.0f);
        // The result replaces b: b[k] is the match between the tail and the candidates k frames
        // on.
        fft_.crossCorrelate(a, b);
        float low = 0.0f, high = 0.0f;
        int32_t highLag = 0;
        for (int32_t k = 0; k < lags; ++k) {
            if (b[k] < low)
                low = b[k];
            else if (b[k] > high) {
                high = b[k];
                highLag = k;
            }
        }
        // Channels are not summed. The lag comes from the channel with the highest peak, the
        // earlier one on a tie.
        if (high > bestValue_) {
            bestValue_ = high;
            bestLag_ = highLag;
        }
        worstValue_ = std::min(worstValue_, low);
    }
}

// Both lengths follow the sample rate and are cut to whole frames: 48000 Hz gives a segment of 979
// and a search of 870.
FastSplicer::FastSplicer(int32_t channels, double sampleRate, double stretchFactor, int32_t aq)
    : channels_(channels), stretchFactor_(stretchFactor), aq_(aq), segment_(int32_t(sampleRate * 900 / 44100)),
      search_(int32_t(sampleRate * 800 / 44100)), source_(0), previousEnd_(0), floor_(0), available_(0),
      inputEnd_(-1), streamEnd_(-1), outputTotal_(0), atEnd_(false), correlator_(channels, segment_, search_, true)
{
}

// Covers both a plain continuation from previousEnd_ and a full search from source_, counted from
// the earlier of the two. With W = 900, S = 800, previousEnd_ 1000 and source_ 2000, the window
// ends at 3700 and the need is 2700.
int32_t FastSplicer::need() const
{
    int64_t upTo = std::max(previousEnd_ + segment_, source_ + segment_ + search_);
    if (inputEnd_ >= 0)
        upTo = std::min(upTo, inputEnd_);
    return int32_t(std::max<int64_t>(0, upTo - readPosition()));
}

int32_t FastSplicer::produce(const float* buffer, int64_t bufferStart, int64_t position, int32_t available,
                             float* const* output, int32_t limit)
{
    const int32_t W = segment_, S = search_;
    // Until the stream has ended, request offers either nothing or the full need, which is at
    // least W + S. A shorter offer therefore marks the end of the input.
    if (available < W + S)
        inputEnd_ = position + available;
    if (available_ <= readPosition() || (!atEnd_ && available_ < position + available)) {
        available_ = position + available;
        if (inputEnd_ >= 0)
            available_ = std::min(available_, inputEnd_);
        atEnd_ = inputEnd_ >= 0 && available_ >= inputEnd_;
    }
    const int64_t F = available_;
    auto at = [&](int64_t p) { return buffer + (p - bufferStart) * channels_; };

    int64_t R = source_;
    const int64_t E = previousEnd_;
    int64_t count;
    bool counted = false;
    if (E + W <= F) {
        int64_t search = S;
        bool searching = true;
        // Near the end the search shrinks to the lags that still leave a whole segment. If not
        // even lag 0 does, the segment becomes the last W frames.
        if (F - R < W + S) {
            search = F - R - W;
            if (search < 0) {
                R = F - W;
                searching = false;
            }
        }
        // While E lies within W frames after R, copying simply goes on without a splice. With
        // factor 2 and W = 900, E = 1800 against R = 900 still continues; E = 2700 against R =
        // 1350 is past 2250, so a new start is searched from 1350.
        if (E < R || E > R + W) {
            if (searching && search > 0) {
                correlator_.correlate(at(E), W, at(R), int32_t(W + search), int32_t(search));
                R += correlator_.bestLag();
            }
        } else {
            R = E;
        }
    } else {
        R = E;
    }
    const int64_t owed = streamEnd_ >= 0 ? int64_t(double(streamEnd_) * stretchFactor_ - double(outputTotal_)) : 0;
    if (R + W > F) {
        if (streamEnd_ >= 0 && F == streamEnd_ && aq_) {
            // The output still owed, in pieces of at most W frames from the input's last frames.
            count = std::clamp<int64_t>(owed, 0, W);
            R = streamEnd_ - count;
        } else {
            count = F - R;
        }
        counted = true;
    }
    if (!counted) {
        count = W;
        // The last segment must not exceed the total length. With a stream end of 10000, factor
        // 1.5 and 14400 frames already out, 600 are owed; with aq_ set they are input frames 9400
        // to 9999.
        if (streamEnd_ >= 0 && double(outputTotal_ + W) > double(streamEnd_) * stretchFactor_) {
            if (aq_)
                R = streamEnd_ - std::max<int64_t>(owed, 0);
            count = streamEnd_ - R;
        }
    }
    // Reads stay inside the buffer whatever the positions say.
    R = std::clamp<int64_t>(R, bufferStart, F);
    count = std::clamp<int64_t>(count, 0, std::min<int64_t>(limit, F - R));

    // Once the end is known, the fade is shortened so that the old continuation, read from E,
    // stops at the end of the stream.
    const int64_t fadeFrames =
        streamEnd_ >= 0 ? std::max<int64_t>(0, std::min({streamEnd_ - E, count, streamEnd_ - R})) : count;
    // There is nothing to fade when the segment carries straight on, or when the frames at E have
    // left the buffer.
    const bool fading = E != R && E >= bufferStart && fadeFrames > 0;
    const int32_t n = int32_t(count);
    const int32_t k = int32_t(fadeFrames);
    for (int32_t c = 0; c < channels_; ++c) {
        float* out = output[c];
        const float* b = at(R) + c;
        int32_t j = 0;
        if (fading) {
            const float* a = at(E) + c;
            // The weight of the new stretch runs from 0 to (k - 1) / k, so the first sample is
            // exactly the old continuation and the join makes no step.
            for (; j < k; ++j) {
                float x = a[j * channels_], y = b[j * channels_];
                out[j] = x + (y - x) * (float(j) / float(k));
            }
        }
        for (; j < n; ++j)
            out[j] = b[j * channels_];
    }
    previousEnd_ = R + count;
    outputTotal_ += count;
    // With all available frames used, reading resumes at their end. At the end of the input floor_
    // also holds that position, so that the output count cannot pull source_ back.
    if (previousEnd_ == F) {
        if (atEnd_)
            floor_ = previousEnd_;
        source_ = previousEnd_;
    } else {
        source_ = std::max<int64_t>(int64_t(double(outputTotal_) / stretchFactor_ + 0.5), floor_);
    }
    return n;
}

namespace {
int32_t bufferFrames(double sampleRate)
{
    // Room for the kept frames and the splice windows at any rate.
    int32_t window = int32_t(sampleRate * 1700 / 44100);
    // At 44100 Hz the sum is 8800, so the minimum of 10000 applies; at 96000 Hz it is 16800.
    return std::max(10000, FastStretchEngine::keepBehind + 4 * window);
}
} // namespace

// The splicer stretches by Time x Pitch, and stage_ gets Pitch separately. capacity_ must stay
// declared before arena_ and the buffers, whose sizes are computed from it.
FastStretchEngine::FastStretchEngine(const StretchSettings& s)
    : StretchEngine(s.channels, s.gain),
      valid_(double(s.time) * s.pitch >= 0.1 && s.sampleRate != 0.0 && s.channels >= 1 && s.channels <= 2),
      capacity_(bufferFrames(s.sampleRate)),
      arena_(SampleArena::arraySize(4, capacity_ * s.channels) + SampleArena::channelsSize(4, s.channels, capacity_)),
      buffer_(arena_.allocFloats(capacity_ * s.channels)), bufferStart_(0), fill_(0), input_(nullptr), consumed_(0),
      remaining_(0), ended_(false), output_(arena_.allocChannels(s.channels, capacity_)),
      splicer_(s.channels, s.sampleRate, double(s.time) * s.pitch, s.aq ? 1 : 0),
      stage_(s.channels, s.sampleRate, s.pitch, s.formant, capacity_)
{
}

// Returns the frames readable from position, possibly more than need, or 0 when the window cannot
// be completed yet. Input taken on the way stays buffered for the next call.
int32_t FastStretchEngine::request(int64_t position, int32_t need, int64_t keepFrom)
{
    if (position < bufferStart_)
        return 0;
    const int64_t end = bufferStart_ + fill_;
    if (ended_) {
        splicer_.setStreamEnd(end);
        return int32_t(std::max<int64_t>(0, end - position));
    }
    if (position + need > end) {
        // Old frames are dropped only when the waiting input would not fit. With capacity 10000,
        // 9500 frames held from position 0, 1024 waiting and keepFrom 6600, the drop leaves 2900
        // and all the input fits.
        if (fill_ + remaining_ > capacity_ && keepFrom > bufferStart_) {
            int32_t drop = int32_t(std::min<int64_t>(keepFrom - bufferStart_, fill_));
            std::memmove(buffer_, buffer_ + size_t(drop) * size_t(channels()),
                         sizeof(float) * size_t(fill_ - drop) * size_t(channels()));
            fill_ -= drop;
            bufferStart_ += drop;
        }
        int32_t take = std::min(remaining_, capacity_ - fill_);
        chan::interleave(channels(), input_, consumed_, buffer_ + size_t(fill_) * size_t(channels()), take);
        fill_ += take;
        consumed_ += take;
        remaining_ -= take;
        if (position + need > bufferStart_ + fill_)
            return 0;
    }
    return int32_t(bufferStart_ + fill_ - position);
}

int32_t FastStretchEngine::run(TimestretchParams* record)
{
    int32_t delivered = 0;
    for (;;) {
        const int64_t position = splicer_.readPosition();
        const int32_t available =
            request(position, splicer_.need(), std::max<int64_t>(position - keepBehind, 0));
        // After the end the splicer may still owe output from the frames it holds.
        if (available == 0 && (!ended_ || position < bufferStart_))
            break;
        int32_t n = splicer_.produce(buffer_, bufferStart_, position, available, output_, capacity_);
        // After the end, this is how the loop stops once no more output is due.
        if (n == 0)
            break;
        delivered += stage_.run(*this, record, output_, n);
    }
    return delivered;
}

int32_t FastStretchEngine::process(TimestretchParams* record, float** input, int32_t frames, int32_t* delivered)
{
    *delivered = 0;
    if (!valid_)
        return -1;
    // A call without frames ends the stream for good, as ended_ is never cleared.
    if (frames == 0)
        ended_ = true;
    if (ended_) {
        remaining_ = 0; // input after the end is ignored
    } else {
        input_ = input;
        consumed_ = 0;
        remaining_ = frames;
    }
    *delivered = run(record);
    // Every call takes all of its input: the buffer always has room for it.
    remaining_ = 0;
    // The channel pointers belong to the caller and are used only during the call.
    input_ = nullptr;
    return 0;
}

int32_t FastStretchEngine::flush(TimestretchParams* record, int32_t* delivered)
{
    *delivered = 0;
    // Refused settings leave nothing to flush, so this is no error here, whereas process returns
    // -1.
    if (!valid_)
        return 0;
    ended_ = true;
    remaining_ = 0;
    *delivered = run(record) + stage_.run(*this, record, output_, 0);
    return 0;
}
