// The library's three entries. They check the record, pick and build the engine, and keep
// every exception (the arena's -1, the ring's ErrorCodes, a refused allocation) inside: the
// client sees only 0 or -1.

#include "stretch/stretchwise.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "stretch/fast_engine.h"
#include "stretch/quality_engine.h"

#define STRETCHWISE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Truncation toward zero that stays defined for any float.
int32_t truncated(float v)
{
    if (!(v > -1e6f && v < 1e6f))
        return v > 0 ? 1000000 : v < 0 ? -1000000 : 0;
    return int32_t(v);
}

bool settingsFromRecord(const TimestretchParams& r, StretchSettings& s)
{
    s.channels = r.channels;
    s.sampleRate = r.sampleRate;
    s.time = 1.0f;
    s.pitch = 1.0f;
    s.rhyA = 0;
    s.formant = false;
    s.aq = false;
    s.hiQ = 2;
    s.gain = 1.0f;
    switch (r.mode) {
    case 0:
        s.time = r.value0;
        s.pitch = r.value1;
        break;
    case 1:
        s.pitch = r.value0;
        s.formant = true;
        break;
    case 2:
        s.time = r.value0;
        s.aq = true;
        break;
    case 3:
        s.pitch = r.value0;
        s.aq = true;
        s.formant = true;
        break;
    default:
        s.time = r.value0;
        s.pitch = r.value1;
        s.hiQ = truncated(r.hiQ);
        s.aq = truncated(r.aq) != 0;
        // Outside -5 .. 5 the rhythm terms overflow; the designed range holds.
        s.rhyA = std::clamp(truncated(r.rhyA), -5, 5);
        s.formant = truncated(r.formM) != 0;
        s.gain = r.gain;
        break;
    }
    // Factors the buffers cannot hold: non-finite, a pitch beyond 20 either way (the resampled
    // frames outgrow their sets), a stretch above 100, a non-finite gain.
    if (!std::isfinite(s.time) || !std::isfinite(s.pitch) || !std::isfinite(s.gain))
        return false;
    if (!(s.pitch >= 0.05f && s.pitch <= 20.0f) || !(double(s.time) * s.pitch <= 100.0))
        return false;
    return true;
}

} // namespace

STRETCHWISE_EXPORT int32_t NewTimestretch(TimestretchParams* record)
{
    if (!record)
        return -1;
    record->engine = nullptr;
    const double rate = record->sampleRate;
    // 0 passes here (the fast engine reports it); other rates outside 1 kHz .. 384 kHz give
    // frames that degenerate or outgrow the buffers.
    if (record->channels < 1 || record->channels > 2 || !(rate == 0.0 || (rate >= 1000.0 && rate <= 384000.0)) ||
        !record->callback || uint32_t(record->mode) > 4)
        return -1;
    StretchSettings s;
    if (!settingsFromRecord(*record, s))
        return -1;
    try {
        if (s.hiQ != 0) {
            if (rate == 0.0 || double(s.time) * s.pitch < 0.1)
                return -1;
            record->engine = new QualityStretchEngine(s);
            return 0;
        }
        auto* engine = new FastStretchEngine(s);
        record->engine = static_cast<StretchEngine*>(engine);
        return engine->status();
    } catch (...) {
        record->engine = nullptr;
        return -1;
    }
}

STRETCHWISE_EXPORT int32_t ProcessTimestretch(TimestretchParams* record, float** input, int32_t frames,
                                              int32_t* delivered)
{
    if (!record || !record->engine || !delivered || frames < 0 || (frames > 0 && !input))
        return -1;
    auto* engine = static_cast<StretchEngine*>(record->engine);
    if (frames > 0)
        for (int32_t c = 0; c < engine->channels(); ++c)
            if (!input[c])
                return -1;
    *delivered = 0;
    int32_t result;
    try {
        result = engine->process(record, input, frames, delivered);
    } catch (...) {
        result = -1;
    }
    record->framesOut += uint64_t(int64_t(*delivered));
    return result;
}

STRETCHWISE_EXPORT int32_t DeleteTimestretch(TimestretchParams* record)
{
    if (!record || !record->engine)
        return -1;
    auto* engine = static_cast<StretchEngine*>(record->engine);
    int32_t delivered = 0;
    int32_t result = 0;
    try {
        engine->flush(record, &delivered);
    } catch (...) {
        result = -1;
    }
    record->framesOut += uint64_t(int64_t(delivered));
    delete engine;
    record->engine = nullptr;
    return result;
}
