/*
 * Converts positions both ways by walking the tempo map one stretch at a time. samplesOf and
 * subticksOf share the stretch in s_: each restarts it with startStretch when it is stale or lies
 * past the wanted position, calls advance until the position falls inside, and converts the rest
 * at that tempo. The subframe functions at the end use no stretch, only the song's frame rate.
 */
#include "audio/time_converter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "song/time/tempo_map.h"

namespace {

constexpr double kSamplesPerSubtickUnit = 3.90625; // 60000 / (384 x 40)
constexpr double kHalf = 0.49999;                  // added before each division
constexpr double kNoEnd = std::numeric_limits<double>::infinity();

// The list is built on first use, so a converter made during static initialisation can register
// too.
std::vector<ATimeConverter*>& converters()
{
    static std::vector<ATimeConverter*> list;
    return list;
}

// The map that applies: the current arrangement's, unless the map is switched off.
const TempoMapRecord* applying_map()
{
    if (song_time.tempo_map_in_use == 0 || master_track_switch == 0) return nullptr;
    return current_tempo_map();
}

int32_t fixed_tempo() { return song_time.song_tempo > 0 ? song_time.song_tempo : kDefaultTempo; }

int32_t truncate32(double v)
{
    // The negated test also catches NaN. Both bounds are needed because casting a double outside
    // the range of int32_t is undefined.
    if (!(v > 0)) return 0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    return static_cast<int32_t>(v);
}

int32_t positive_tempo(const TempoMapRecord* r)
{
    const int32_t t = tempo_value(r);
    return t > 0 ? t : kDefaultTempo;
}

} // namespace

ATimeConverter::ATimeConverter(int32_t rate)
{
    setRate(rate);
    converters().push_back(this);
}

ATimeConverter::~ATimeConverter()
{
    auto& list = converters();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

int16_t time_converter_count() { return static_cast<int16_t>(converters().size()); }

void ATimeConverter::setRate(int32_t rate)
{
    if (rate <= 0 || rate == rate_) return;
    rate_ = rate;
    factor_ = rate * kSamplesPerSubtickUnit;
    reciprocal_ = 1.0 / factor_;
    cached_ = false;
}

void ATimeConverter::dropCache() { cached_ = false; }

bool ATimeConverter::cacheValid() const
{
    // The map is compared by address, so one edited in place still counts as valid until dropCache
    // is called.
    return cached_ && cache_map_ == applying_map() && cache_fixed_tempo_ == fixed_tempo();
}

// At 44100 Hz factor_ is 172265.625. For 384 ticks, 15360 sub-ticks, at 120 bpm this gives
// 15360.49999 x 172265.625 / 120000 = 22050.7, which truncates to 22050.
double ATimeConverter::stretchSamples(double subticks) const { return (subticks + kHalf) * factor_ / s_.tempo; }

// Sets the stretch that starts at the map's first tempo record (or the fixed tempo).
void ATimeConverter::startStretch()
{
    cache_map_ = applying_map();
    cache_fixed_tempo_ = fixed_tempo();
    cached_ = true;
    s_ = Stretch{nullptr, 0, 0, kNoEnd, cache_fixed_tempo_};
    if (cache_map_ == nullptr) return;
    const TempoMapRecord* first = cache_map_->kind == kMapTempo ? cache_map_ : next_map_record(cache_map_, kMapTempo);
    if (first == nullptr) return;
    s_.record = first;
    s_.tempo = positive_tempo(first);
    const TempoMapRecord* next = next_map_record(first, kMapTempo);
    s_.end_subticks = next != nullptr ? next->position * 40.0 : kNoEnd;
}

// Moves to the next stretch; the current one must end.
void ATimeConverter::advance()
{
    // Must run before record and tempo move on, since it measures the old stretch at the old
    // tempo. The added half counts once for each stretch passed.
    s_.start_samples += stretchSamples(s_.end_subticks - s_.start_subticks);
    s_.start_subticks = s_.end_subticks;
    s_.record = next_map_record(s_.record, kMapTempo);
    s_.tempo = positive_tempo(s_.record);
    const TempoMapRecord* next = next_map_record(s_.record, kMapTempo);
    s_.end_subticks = next != nullptr ? next->position * 40.0 : kNoEnd;
}

int32_t ATimeConverter::samplesOf(int32_t subticks)
{
    if (subticks < 0) return 0;
    if (!cacheValid() || subticks < s_.start_subticks) startStretch();
    while (subticks >= s_.end_subticks) advance();
    // The first stretch is measured from the song start even when the map's first tempo
    // record lies later.
    return truncate32(s_.start_samples + stretchSamples(subticks - s_.start_subticks));
}

int32_t ATimeConverter::subticksOf(int32_t samples)
{
    if (samples <= 0) return 0;
    if (!cacheValid() || samples < s_.start_samples) startStretch();
    // Measures the stretch with the same formula advance adds up, so both directions change tempo
    // at the same sample.
    while (s_.end_subticks != kNoEnd && samples >= s_.start_samples + stretchSamples(s_.end_subticks - s_.start_subticks))
        advance();
    const double rest = samples - s_.start_samples;
    // The inverse of stretchSamples: 22050 samples at 44100 Hz and 120 bpm give 15360.3, truncated
    // to 15360.
    return truncate32(s_.start_subticks + (rest + kHalf) * s_.tempo * reciprocal_);
}

int32_t samples_to_subframes(int32_t count, int32_t rate)
{
    if (rate <= 0) return 0;
    const int64_t fps = std::max<int16_t>(song_time.frames_per_second, 1);
    return static_cast<int32_t>(std::llround(static_cast<double>(count) * fps * kSubframesPerFrame / rate));
}

int32_t subframes_to_samples(int32_t count, int32_t rate)
{
    // A frame rate below 1 counts as 1, which keeps the divisor from being zero. At 25 frames per
    // second and 44100 Hz, 2000 subframes give 44100 samples.
    const int64_t fps = std::max<int16_t>(song_time.frames_per_second, 1);
    return static_cast<int32_t>(std::llround(static_cast<double>(count) * rate / (fps * kSubframesPerFrame)));
}
