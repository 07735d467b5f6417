/*
 * Converts between sub-ticks and samples by walking the stretches of constant tempo in the map,
 * and keeps the stretch it reached last so that the next call can resume there. startStretch sets
 * up the first stretch and advance moves to the next; both conversion directions use this one
 * cached stretch. Bars are counted by a separate walk over the signature records, without the
 * cache. Transport notifications update the cycle window or drop the cache, and the functions at
 * the end convert to and from subframes by the clock's frame type.
 */
#include "audio/system/time_converter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "audio/system/click_generator.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/locate_cycle.h"
#include "song/time/tempo_map.h"

namespace {

constexpr double kSamplesPerSubtickUnit = 3.90625; // 60000 / (384 x 40)
constexpr double kHalf = 0.49999;                  // added before each division
constexpr double kNoEnd = std::numeric_limits<double>::infinity();
constexpr double kConverterRoundUp = 0.499999;
constexpr int32_t kConverterSubticks = 40;

// The first call comes from a converter's constructor, so the list is complete before a static
// converter is and is destroyed after it. That lets the converter's destructor still remove itself
// at exit.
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
    // Negated so that NaN gives 0 as well. The cap below is needed because casting a double
    // outside the int32_t range is undefined.
    if (!(v > 0)) return 0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    return static_cast<int32_t>(v);
}

// samplesFromSpan divides by the tempo, so a value of 0 or less is replaced by the default.
int32_t positive_tempo(const TempoMapRecord* r)
{
    const int32_t t = tempo_value(r);
    return t > 0 ? t : kDefaultTempo;
}

} // namespace

ATimeConverter::ATimeConverter(double rate)
{
    setSampleRate(rate);
    converters().push_back(this);
}

ATimeConverter::~ATimeConverter()
{
    auto& list = converters();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

int16_t time_converter_count() { return static_cast<int16_t>(converters().size()); }

// The loop runs over the live list, so a callback must not create or destroy a converter.
void notify_time_converters(int32_t code, int32_t a, int32_t b)
{
    for (ATimeConverter* c : converters()) c->notify(code, a, b);
}

void ATimeConverter::setSampleRate(double rate)
{
    if (!(rate > 0) || rate == rate_) return;
    rate_ = rate;
    // At 44100 Hz this is 172265.625; divided by a tempo of 120000 it gives 1.4355 samples per
    // sub-tick.
    factor_ = rate * kSamplesPerSubtickUnit;
    reciprocal_ = 1.0 / factor_;
    // The samples cached up to the current stretch were counted at the old rate.
    cached_ = false;
}

double ATimeConverter::samplesFromSpan(double span, int32_t tempo) const { return (span + kHalf) * factor_ / tempo; }

// The inverse of samplesFromSpan, with the half added on the sample side. At 120 bpm and 44100 Hz,
// 15360 sub-ticks become 22050 samples, and those give 15360.35, which truncates to the same
// position.
double ATimeConverter::spanFromSamples(double samples, int32_t tempo) const
{
    return (samples + kHalf) * tempo * reciprocal_;
}

bool ATimeConverter::cacheValid() const
{
    // Compares the map's address, not its contents, so an edit in place needs dropCache.
    return cached_ && cache_map_ == applying_map() && cache_fixed_tempo_ == fixed_tempo();
}

// Sets the stretch that starts at the map's first tempo record (or the fixed tempo).
void ATimeConverter::startStretch()
{
    cache_map_ = applying_map();
    cache_fixed_tempo_ = fixed_tempo();
    cached_ = true;
    // One endless stretch at the fixed tempo; it stands when no map applies or the map has no
    // tempo record.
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
    // Must come before the tempo changes, since the finished stretch is measured at its own tempo.
    // The sum stays fractional: 1536 ticks at 120 bpm and 44100 Hz give 88200.72.
    s_.start_samples += stretchSamples(s_.end_subticks - s_.start_subticks);
    s_.start_subticks = s_.end_subticks;
    s_.record = next_map_record(s_.record, kMapTempo);
    s_.tempo = positive_tempo(s_.record);
    const TempoMapRecord* next = next_map_record(s_.record, kMapTempo);
    s_.end_subticks = next != nullptr ? next->position * 40.0 : kNoEnd;
}

int32_t ATimeConverter::positionToSamples(int32_t subticks)
{
    if (subticks < 0) return 0;
    // The walk only goes forward, so an earlier position starts again from the first stretch. A
    // position exactly on a tempo change belongs to the new stretch.
    if (!cacheValid() || subticks < s_.start_subticks) startStretch();
    while (subticks >= s_.end_subticks) advance();
    // The first stretch is measured from the song start even when the map's first tempo
    // record lies later.
    return truncate32(s_.start_samples + stretchSamples(subticks - s_.start_subticks));
}

int32_t ATimeConverter::samplesToPosition(int32_t samples, int32_t* corrected, int32_t* tempo)
{
    if (cycleAware_ && cycling_) {
        int16_t cycles = 0;
        int32_t length = 0;
        get_cycle_info(&cycles, &length, nullptr);
        // Done first, so that the corrected value, the zero test and the walk all use the position
        // within the cycle. With 2 passes of 88200, sample 198450 becomes 22050.
        samples -= cycles * length;
    }
    if (corrected != nullptr) *corrected = std::max(samples, 0);
    if (samples <= 0) {
        if (tempo != nullptr) *tempo = cacheValid() ? s_.tempo : fixed_tempo();
        return 0;
    }
    if (!cacheValid() || samples < s_.start_samples) startStretch();
    // Uses the same sum as advance, so a stretch ends at the same fractional sample in both
    // directions.
    while (s_.end_subticks != kNoEnd && samples >= s_.start_samples + stretchSamples(s_.end_subticks - s_.start_subticks))
        advance();
    if (tempo != nullptr) *tempo = s_.tempo;
    return truncate32(s_.start_subticks + spanFromSamples(samples - s_.start_samples, s_.tempo));
}

int32_t ATimeConverter::positionToBar(int32_t subticks, int32_t* numerator, int32_t* denominator, int32_t* remainder)
{
    // Whole ticks only: any sub-ticks beyond the last full tick are dropped, and the remainder
    // comes out as a multiple of 40.
    const int32_t x = static_cast<int32_t>(subticks * 0.025);
    int32_t num = 4, den = 4, from = 0, bars = 0;
    const auto take = [&](const TempoMapRecord* r) {
        const auto v = static_cast<uint16_t>(signature_value(r));
        num = v >> 8;
        den = v & 0x7F;
        if (num <= 0) num = 4;
        if (den <= 0) den = 4;
        from = r->position;
    };
    const auto barLength = [&] { return std::max(num * (kTicksPerWhole / den), 1); };
    const TempoMapRecord* map = applying_map();
    const TempoMapRecord* r = map == nullptr ? nullptr : map->kind == kMapSignature ? map : next_map_record(map, kMapSignature);
    if (r != nullptr) {
        take(r);
        for (r = next_map_record(r, kMapSignature); r != nullptr && r->position <= x; r = next_map_record(r, kMapSignature)) {
            // Counts with the old signature, so it must run before take replaces it. Two 4/4 bars
            // up to tick 3072 give 3072 / 1536 = 2; an incomplete bar before the change is not
            // counted.
            bars += (r->position - from) / barLength();
            take(r);
        }
    }
    const int32_t length = barLength();
    // A position before the first signature record counts as bar 0 with no remainder.
    bars += std::max(x - from, 0) / length;
    if (numerator != nullptr) *numerator = num;
    if (denominator != nullptr) *denominator = den;
    if (remainder != nullptr) *remainder = (std::max(x - from, 0) % length) * kConverterSubticks;
    return bars;
}

void ATimeConverter::notify(int32_t code, int32_t a, int32_t b)
{
    switch (code) {
    case 0:
    // Forced, so the window is set even if the time record does not yet show the clock running.
    case 2: updateCycleWindow(true); break;
    case 1: cycling_ = false; break;
    case 5:
    case 6:
    case 7:
        stop_click_if_playing();
        updateCycleWindow(false);
        break;
    case 3:
    case 4:
    case 8:
    case 24:
    case 25:
    case 26:
    case 28:
    case 125:
    case 126: updateCycleWindow(false); break;
    // The map keeps its address when edited in place, so cacheValid alone would accept the old
    // stretch.
    case 27: dropCache(); break;
    default: break;
    }
    // Called last, for unhandled codes too, so the callback sees the window and cache already
    // updated.
    if (callback_ != nullptr) callback_(code, a, b);
}

void ATimeConverter::updateCycleWindow(bool force)
{
    const TmTimeRecord& r = time_record();
    cycling_ = (r.running != 0 || force) && r.cycleOn != 0 && r.position < r.rightLocator;
    // Start and end keep their old values here, so they mean something only while cycling() is
    // true.
    if (!cycling_) return;
    int32_t length = 0, start = 0;
    get_cycle_info(nullptr, &length, &start);
    cycleStart_ = start;
    cycleEnd_ = start + length;
    // A cycle with no length, or a negative one, counts as no cycle.
    if (cycleStart_ >= cycleEnd_) cycling_ = false;
}

// Each frame has 80 subframes, so the rates stand for 25, 30, 29.97 and, by default, 24 frames per
// second.
double subframes_per_second()
{
    switch (time_record().frameType) {
    case 1: return 2000.0;
    case 2:
    case 3: return 2400.0;
    case 4:
    case 5: return 2397.6;
    default: return 1920.0;
    }
}

int32_t samples_to_subframes(int32_t samples, int32_t rate)
{
    if (samples == 0 || rate <= 0) return 0;
    // Adding just under one half before the cast rounds to the nearest subframe: 2397.6 becomes
    // 2398.
    return static_cast<int32_t>(static_cast<double>(samples) * subframes_per_second() / rate + kConverterRoundUp);
}

int32_t subframes_to_samples(int32_t subframes, int32_t rate)
{
    if (subframes == 0) return 0;
    return static_cast<int32_t>(static_cast<double>(subframes) * rate * (1.0 / subframes_per_second()) + kConverterRoundUp);
}

// Multiplies before dividing to keep the fraction until the last step, and truncates where
// samples_to_subframes rounds: one second at 29.97 frames gives 2397 here.
int32_t ms_to_subframes(int32_t ms)
{
    switch (time_record().frameType) {
    case 1: return ms * 2;
    case 2:
    case 3: return ms * 24 / 10;
    case 4:
    case 5: return ms * 24 / 10 * 1000 / 1001;
    default: return ms * 192 / 100;
    }
}
