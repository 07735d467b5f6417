/*
 * Changes duration and pitch by splicing the input into longer or shorter segments and handing
 * these to the output stage. Each chunk reaches the ring and the analysers before the scheduler is
 * asked for segments, and segments wait until enough input lies ahead. Flushing marks the stream's
 * end and runs the scheduler dry.
 */
#include "stretch/quality_engine.h"

#include <algorithm>

// Time 1 at pitch 2 stretches to twice the length, which resampling by 2 takes back.
QualityStretchEngine::QualityStretchEngine(const StretchSettings& s)
    : StretchEngine(s.channels, s.gain), stretchFactor_(s.time * s.pitch),
      arena_(SampleArena::channelsSize(4, s.channels, capacity)), stretched_(arena_.allocChannels(s.channels, capacity)),
      ring_(s.channels, capacity), transients_(ring_, s.channels),
      tracker_(s.hiQ > 1 ? std::make_unique<PitchTracker>(s.channels, s.sampleRate, capacity) : nullptr),
      scheduler_(s.channels, s.sampleRate, stretchFactor_, float(s.rhyA), s.aq ? 1 : 0, float(s.hiQ), ring_,
                 transients_, tracker_.get()),
      output_(s.channels, s.sampleRate, s.pitch, s.formant, capacity)
{
}

int32_t QualityStretchEngine::process(TimestretchParams* record, float** input, int32_t frames, int32_t* delivered)
{
    *delivered = 0;
    int32_t at = 0;
    // The body runs once even for an empty call, which ignores the look-ahead and drains until no
    // segment comes.
    do {
        int32_t n = std::min(chunk, frames - at);
        if (n > 0) {
            ring_.write(input, at, n);
            transients_.feed(input, at, n);
            if (tracker_)
                tracker_->feed(input, at, n);
            at += n;
        }
        while (ring_.ahead() > uint32_t(lookAhead) || frames == 0) {
            int32_t produced = scheduler_.nextSegment(stretched_);
            if (produced == 0)
                break;
            *delivered += output_.run(*this, record, stretched_, produced);
        }
    } while (at < frames);
    return 0;
}

int32_t QualityStretchEngine::flush(TimestretchParams* record, int32_t* delivered)
{
    *delivered = 0;
    ring_.setEnd(int64_t(ring_.total()));
    while (!scheduler_.atEnd()) {
        const int64_t before = scheduler_.read();
        int32_t produced = scheduler_.nextSegment(stretched_);
        // An empty segment may still move the read position; if neither advances, the loop would
        // never end.
        if (produced == 0 && scheduler_.read() == before)
            break;
        if (produced > 0)
            *delivered += output_.run(*this, record, stretched_, produced);
    }
    *delivered += output_.run(*this, record, stretched_, 0);
    return 0;
}
