/*
 * Takes stretched frames through resampling and optional formant correction to the client's
 * callback. PitchStage keeps the state that spans calls, and run feeds it block by block until n =
 * 0 drains it. Each path ends in deliver, the one place where the gain is applied.
 */
#include "stretch/stretch_engine.h"

#include <algorithm>

// The gain is applied in place, so the caller's set is changed. The callback can be called with 0
// frames.
void StretchEngine::deliver(TimestretchParams* record, float** set, int32_t frames)
{
    if (gain_ != 1.0f)
        chan::scale(channels_, gain_, set, 0, set, 0, frames);
    record->callback(record, set, frames);
}

// At pitch 1 the buffers stay null, as run then passes its set straight on, formant or not.
PitchStage::PitchStage(int32_t channels, double sampleRate, float pitch, bool formant, int32_t capacity)
    : channels_(channels), pitch_(pitch), formant_(formant), capacity_(capacity), toDrop_(0),
      arena_(pitch == 1.0f ? 0 : 2 * SampleArena::channelsSize(4, channels, capacity)),
      resampled_(pitch == 1.0f ? nullptr : arena_.allocChannels(channels, capacity)),
      corrected_(pitch == 1.0f ? nullptr : arena_.allocChannels(channels, capacity)), resampler_(channels, pitch),
      corrector_(channels, sampleRate)
{
    corrector_.setWarp(1.0f / pitch);
    if (formant_)
        toDrop_ = corrector_.frameLength();
}

int32_t PitchStage::correct(StretchEngine& engine, TimestretchParams* record, int32_t k)
{
    corrector_.process(resampled_, 0, corrected_, 0, k);
    // The drop can span calls: with 1000 to drop, a block of 600 delivers nothing and the next
    // delivers 200.
    int32_t c = std::min(toDrop_, k);
    if (c > 0) {
        chan::copy(channels_, corrected_, c, corrected_, 0, k - c);
        toDrop_ -= c;
        k -= c;
    }
    engine.deliver(record, corrected_, k);
    return k;
}

int32_t PitchStage::run(StretchEngine& engine, TimestretchParams* record, float** set, int32_t n)
{
    if (pitch_ == 1.0f) {
        if (n > 0)
            engine.deliver(record, set, n);
        return n;
    }
    int32_t delivered = 0, k = 0;
    if (n == 0) {
        resampler_.flush(resampled_, 0, &k);
        if (!formant_) {
            engine.deliver(record, resampled_, k);
            return k;
        }
        delivered += correct(engine, record, k);
        // Only after correct has fed in the resampler's last frames; resampled_ is then free to
        // take the corrector's remainder.
        corrector_.flush(resampled_, 0, &k);
        engine.deliver(record, resampled_, k);
        return delivered + k;
    }
    // Pieces small enough that their resampled frames fit the buffers at any pitch.
    const int32_t piece = std::max(1, int32_t(double(capacity_) * pitch_ * 0.5) - 64);
    // Capacity 4096 at pitch 2 gives pieces of 4032 frames, about 2016 after resampling.
    for (int32_t at = 0; at < n; at += piece) {
        float* in[2];
        for (int32_t c = 0; c < channels_; ++c)
            in[c] = set[c] + at;
        resampler_.process(in, 0, resampled_, 0, std::min(piece, n - at), &k);
        if (formant_)
            delivered += correct(engine, record, k);
        else {
            engine.deliver(record, resampled_, k);
            delivered += k;
        }
    }
    return delivered;
}
