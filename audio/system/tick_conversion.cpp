/*
 * Converts between ticks and sample frames by scaling ticks to sub-ticks and handing them to one
 * shared converter, which applies the tempo map. The rate is part of that converter's state, and a
 * new one drops its cache, so alternating between two rates walks the map from its start each
 * time. The other functions step through raw map records, format a sample count as time text and
 * rewrite the offsets kept in the audio event list.
 */
#include "audio/system/tick_conversion.h"

#include <cstring>

#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_pool.h"
#include "audio/tracks/play_lists.h"
#include "audio/system/time_converter.h"
#include "song/model/edit_slots.h"
#include "song/model/records.h"
#include "song/time/tempo_map.h"

namespace {

constexpr int32_t kSubticks = 40;   // the converter counts 1/40 tick
constexpr int32_t kSharedRate = 44100;
constexpr uint16_t kMapLinkWord = 0xFFFF;
constexpr uint16_t kMapEndWord = 0x7FFF;

ATimeConverter& rated(int32_t rate)
{
    ATimeConverter& c = shared_time_converter();
    c.setSampleRate(rate);
    return c;
}

int32_t subticks_of(int32_t ticks)
{
    // Multiplied in 64 bits and then capped: 53687091 ticks still fit in 32 bits as sub-ticks, one
    // more does not.
    const int64_t s = static_cast<int64_t>(ticks) * kSubticks;
    return s > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(s);
}

uint16_t map_word(const TempoMapRecord* r, int index)
{
    uint16_t w;
    std::memcpy(&w, reinterpret_cast<const uint8_t*>(r) + 2 * index, 2);
    return w;
}

} // namespace

ATimeConverter& shared_time_converter()
{
    static ATimeConverter converter(kSharedRate);
    return converter;
}

int32_t ticks_to_samples(int32_t ticks, int32_t rate)
{
    if (ticks < 0) return 0;
    return rated(rate).positionToSamples(subticks_of(ticks));
}

int32_t samples_to_ticks(int32_t samples, int32_t rate)
{
    const int32_t s = rated(rate).samplesToPosition(samples);
    return s / kSubticks;
}

int32_t ticks_to_sample_count(int32_t start, int32_t count, int32_t rate)
{
    ATimeConverter& c = rated(rate);
    const int32_t a = start > 0 ? c.positionToSamples(subticks_of(start)) : 0;
    // Both ends are measured from the song start and subtracted, so tempo changes inside the span
    // count. Each end is truncated by itself before the subtraction.
    const int32_t b = c.positionToSamples(subticks_of(start + count));
    return b - a;
}

int32_t sample_length_in_ticks(int32_t start, int32_t count, int32_t rate)
{
    ATimeConverter& c = rated(rate);
    const int32_t a = start > 0 ? c.positionToSamples(subticks_of(start)) : 0;
    return c.samplesToPosition(a + count) / kSubticks - start;
}

const TempoMapRecord* next_tempo_record(const TempoMapRecord* record)
{
    const TempoMapRecord* q = record + 1;
    if (map_word(q, 1) == kMapEndWord) return q;
    if (map_word(q, 0) == kMapLinkWord) return follow_link(q);
    return q;
}

int32_t format_sample_length(int32_t count, char* text, int32_t rate)
{
    const int32_t f = samples_to_subframes(count, rate);
    char full[32] = {};
    song_time.time_text(f | kRealTimeBit, full);
    // Skips the hours and their separator, three characters; a text no longer than that gives an
    // empty string.
    std::strcpy(text, std::strlen(full) > 3 ? full + 3 : "");
    return f;
}

int32_t refresh_audio_event_offsets()
{
    int32_t count = 0;
    EventNode* tail = get_list_tail(AudioEventList);
    for (EventNode* n = get_edit_list(AudioEventList)->next; n != nullptr && n != tail; n = n->next) {
        n->work = static_cast<int16_t>(audio_event_offset(n));
        ++count;
    }
    // The converter's cache followed the old map.
    shared_time_converter().dropCache();
    if (count > 0) invalidate_channel_play_lists();
    return count;
}
