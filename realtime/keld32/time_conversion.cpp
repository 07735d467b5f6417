// Conversions between song ticks, song time (subframes), SMPTE time and milliseconds, through
// the tempo map in force or the fixed tempo; the time, bar, tempo and signature texts both
// ways; the frame type with its constants.
//
// The conversions leave their side results in the time record (tempo in force, remainder,
// musical fields, SMPTE scratch); callers off the timer thread hold the real-time lock.

#include <cstring>

#include "realtime/keld32/internal.h"
#include "realtime/keld32/timing.h"
#include "song/model/event_block.h"

namespace keld {
namespace {

// Positions become times by walking the tempo map one constant-tempo stretch at a time, and times
// become positions by the same walk in reverse. Bars and beats come from a separate walk over the
// signature records. Without an active map, the record's own tempo and signature serve instead.
// All these walks step through tempo_map_next_record, which hides how a map is split over blocks.
// The text functions convert first, then print the side results left in the record, so a
// conversion in between would change what they show. A frame type change alters the divisor under
// every conversion and must empty the cache.
TmTimeRecord& conv_record() { return time_record(); }

constexpr uint16_t kLinkWord = 0xFFFF;
constexpr uint16_t kEndWord = 0x7FFF;

// The built-in map: 120 bpm and 4/4 at 0, then the end record.
const TempoMapRecord kBuiltInMap[3] = {
    {0, {0xC0, 0xD4, 0x01}, kMapTempo},          // 120000 = 0x01D4C0
    {0, {4, 4, 0}, kMapSignature},
    {kMapEndPosition, {0x78, 0x56, 0x34}, 0x12}, // second word 0x12345678
};
// Stands in for the rest of a map whose block chain breaks off, so that walks still meet an end.
const TempoMapRecord kEndRecord = {kMapEndPosition, {0, 0, 0}, 0};

const TempoMapRecord* g_map = kBuiltInMap;
// Starts on the end record, so nothing is pending until a conversion or a caller moves it.
const TempoMapRecord* g_next_record = kBuiltInMap + 2;
// The tempo record that cacheTime and cacheRemainder belong to; null makes ticks_to_time walk from
// the start of the map.
const TempoMapRecord* g_cache_record = nullptr;

// Copies the 16-bit word out with memcpy because the record is not an array of words; index counts
// words, not bytes.
uint16_t word_of(const TempoMapRecord* record, int index)
{
    uint16_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(record) + 2 * index, 2);
    return word;
}

bool is_end(const TempoMapRecord* record) { return record->position == kMapEndPosition; }

int16_t numerator_of(const TempoMapRecord* record) { return static_cast<int16_t>(record->value[1] > 0 ? record->value[1] : 4); }
// Denominators outside 1..64 read as 4: every conversion needs a valid one.
int16_t denominator_of(const TempoMapRecord* record)
{
    const int d = record->value[0] & 0x7F;
    return static_cast<int16_t>(d >= 1 && d <= 64 ? d : 4);
}

// A tempo of zero or less would divide by zero or run time backwards, so it counts as 1.
int32_t running_tempo(int32_t tempo) { return tempo > 0 ? tempo : 1; }

// n x tempo divisor / t, with the division remainder carried in `running`.
int32_t scaled(int64_t ticks, int32_t tempo, int32_t& running)
{
    tempo = running_tempo(tempo);
    // The product is 64 bits wide because it soon outgrows 32. At 25 frames, 384 ticks x 312500 /
    // 120000 gives 1000 subframes, half a second.
    const int64_t product = ticks * conv_record().tempoDivisor;
    int64_t quotient = product / tempo;
    // Carrying the remainder keeps many short stretches from losing time. At 120000 and divisor
    // 312500, one tick gives 2 and leaves 72500; the next leaves 145000 in all, so it gives 3 and
    // keeps 25000.
    running += static_cast<int32_t>(product % tempo);
    if (running >= tempo) {
        ++quotient;
        running -= tempo;
    }
    return static_cast<int32_t>(quotient);
}

// Returns null when the map has no such record; the end record itself is never returned.
const TempoMapRecord* first_of_kind(const TempoMapRecord* map, uint8_t kind)
{
    for (const TempoMapRecord* r = map; !is_end(r); r = tempo_map_next_record(r))
        if (r->kind == kind) return r;
    return nullptr;
}

int32_t first_tempo(const TempoMapRecord* map)
{
    const TempoMapRecord* t = first_of_kind(map, kMapTempo);
    return t != nullptr ? map_tempo(t) : 120000;
}

// Relies on records being in ascending position. Records at the position itself count as passed,
// and the end record is returned when nothing follows.
const TempoMapRecord* first_after(const TempoMapRecord* from, int32_t position)
{
    const TempoMapRecord* r = from;
    while (!is_end(r) && r->position <= position) r = tempo_map_next_record(r);
    return r;
}

// Rounds halves up, which holds for values of zero or more. The rounding lets a time that was cut
// down find its tick again: tick 1 at 120 bpm and 25 frames is 2 subframes, and 2 x 120000 /
// 312500 = 0.77 rounds back to 1.
int32_t round_div(int64_t value, int64_t divisor)
{
    if (divisor <= 0) return 0;
    return static_cast<int32_t>((value + divisor / 2) / divisor);
}

int32_t digits_power(int i)
{
    int32_t p = 1;
    while (i-- > 0) p *= 10;
    return p;
}

// A number field of `width` digits; leading zeros become blanks when blanking is on.
char* number_field(char* out, int32_t value, int width, bool blank)
{
    while (value > 9999) value -= 10000;
    // Digits beyond the width are dropped, so the field length never varies: 12345 in four places
    // prints 2345, and a negative value prints as zero.
    if (value < 0) value = 0;
    for (int i = width - 1; i >= 0; --i) {
        const int digit = value / digits_power(i) % 10;
        // The last digit is written even when it is 0, so a blanked zero in three places is two
        // blanks and a 0. The first digit written ends the blanking, which keeps the inner zero of
        // 105.
        if (blank && digit == 0 && i != 0) {
            *out++ = ' ';
        } else {
            blank = false;
            *out++ = static_cast<char>('0' + digit);
        }
    }
    return out;
}

// Writes 11 characters and the NUL, so the buffer needs 12 bytes.
void smpte_text(char* buffer, int32_t hours, int32_t minutes, int32_t seconds, int32_t frames)
{
    const TmTimeRecord& r = conv_record();
    const bool blank = r.timeTextBlanks != 0;
    char* p = number_field(buffer, hours, 2, blank);
    *p++ = r.timeSeparator;
    p = number_field(p, minutes, 2, blank);
    *p++ = r.timeSeparator;
    p = number_field(p, seconds, 2, blank);
    *p++ = r.timeSeparator;
    p = number_field(p, frames, 2, blank);
    *p = 0;
}

void bar_text(char* buffer, int32_t bar, int32_t beat, int32_t tick)
{
    const TmTimeRecord& r = conv_record();
    const bool blank = r.barTextBlanks != 0;
    const auto bar16 = static_cast<int16_t>(bar);
    char* p = buffer;
    // The minus sign takes one of the four places, so negative and positive bars give texts of the
    // same length, 12 bytes with the NUL.
    if (bar16 < 0) {
        *p++ = '-';
        p = number_field(p, -bar16, 3, blank);
    } else {
        p = number_field(p, bar16, 4, blank);
    }
    *p++ = r.barSeparator;
    p = number_field(p, beat, 2, blank);
    *p++ = r.barSeparator;
    p = number_field(p, tick, 3, blank);
    *p = 0;
}

// Digits and blanks (a blank is 0) up to the first other character, which is passed over;
// false when the number grows beyond `max`. `ended` tells that the terminator was the NUL.
bool parse_number(const char*& text, int32_t max, int32_t& value, bool& ended)
{
    value = 0;
    ended = false;
    bool ok = true;
    for (;; ++text) {
        const char c = *text;
        if (c == ' ' || (c >= '0' && c <= '9')) {
            // After an overflow the digits are still read but no longer added. The value therefore
            // can't grow further, and the text pointer still ends up past the whole field.
            if (ok) {
                value = value * 10 + (c == ' ' ? 0 : c - '0');
                if (value > max) ok = false;
            }
            continue;
        }
        if (c == 0) {
            ended = true;   // the NUL ends the text: nothing follows it to pass over
        } else {
            ++text;
        }
        // A field without digits counts as 0 and succeeds; callers that need at least 1 check for
        // it themselves.
        return ok;
    }
}

// Splits position p into a zero-based bar (returned), beat and tick, counting whole bars under
// each signature in turn. With 4/4 at 0 and 3/4 at 3072, p = 4608 has 3072 / 1536 = 2 bars before
// the change; the remaining 1536 is one bar of 1152 and 384 ticks, giving bar 3, beat 1, tick 0.
int32_t musical_counters(const TempoMapRecord* map, int32_t p, int16_t& numerator, int16_t& denominator,
                         int32_t& perBeat, int32_t& perBar, int32_t& beat, int32_t& tick)
{
    numerator = 4;
    denominator = 4;
    int32_t signaturePosition = 0, bar = 0;
    const TempoMapRecord* signature = map != nullptr ? first_of_kind(map, kMapSignature) : nullptr;
    if (map == nullptr) {
        numerator = conv_record().numerator > 0 ? conv_record().numerator : 4;
        denominator = conv_record().denominator >= 1 && conv_record().denominator <= 64 ? conv_record().denominator : 4;
    } else if (signature != nullptr) {
        numerator = numerator_of(signature);
        denominator = denominator_of(signature);
        signaturePosition = signature->position;
    }
    // 1536 ticks make a whole note, so a quarter is 384 and an eighth 192.
    perBeat = 1536 / denominator;
    perBar = perBeat * numerator;
    if (signature != nullptr) {
        for (const TempoMapRecord* r = tempo_map_next_record(signature); !is_end(r) && r->position <= p;
             r = tempo_map_next_record(r)) {
            if (r->kind != kMapSignature) continue;
            // A bar cut short by the change is not counted, so the new signature starts a bar with
            // the same index as the partial one.
            bar += (r->position - signaturePosition) / perBar;
            numerator = numerator_of(r);
            denominator = denominator_of(r);
            perBeat = 1536 / denominator;
            perBar = perBeat * numerator;
            signaturePosition = r->position;
        }
    }
    const int32_t d = p - signaturePosition;
    bar += d / perBar;
    const int32_t rest = d % perBar;
    beat = rest / perBeat;
    tick = rest % perBeat;
    return bar;
}

}  // namespace

const TempoMapRecord* tempo_map_next_record(const TempoMapRecord* record)
{
    // The end record is its own successor, so stepping past the end is harmless to loops that test
    // is_end.
    if (record == nullptr || is_end(record)) return record;
    const TempoMapRecord* next = record + 1;
    // A link slot: the song model keeps the next block's address in the block header.
    while (word_of(next, 0) == kLinkWord && word_of(next, 1) != kEndWord) {
        // The link slot sits right after the last record of a block, so going back
        // kMapRecordsPerBlock records of 8 bytes reaches the start of the payload, from which the
        // block header is found.
        const auto* payload = reinterpret_cast<const uint8_t*>(next) - kMapRecordsPerBlock * 8;
        const EventBlock* block = block_of_payload(const_cast<uint8_t*>(payload));
        const EventBlock* forward = block->forward;
        // A missing or released next block ends the map here instead of reading records from it.
        if (forward == nullptr || (forward->purpose & kBlockInUse) == 0) return &kEndRecord;
        next = reinterpret_cast<const TempoMapRecord*>(forward->payload);
    }
    return next;
}

// The tempo is 24 bits, low byte first, so it is never negative but may be 0; scaled copes with
// that.
int32_t map_tempo(const TempoMapRecord* record)
{
    return static_cast<int32_t>(record->value[0] | record->value[1] << 8 | record->value[2] << 16);
}

const TempoMapRecord* built_in_map() { return kBuiltInMap; }
// Null tells the callers to use the record's fixed tempo and signature.
const TempoMapRecord* map_in_force() { return conv_record().tempoMapActive != 0 ? g_map : nullptr; }
void use_tempo_map(const TempoMapRecord* map)
{
    // The cached record points into the map being replaced, so the cache has to go with it. A null
    // map selects the built-in one.
    g_map = map != nullptr ? map : kBuiltInMap;
    empty_conversion_cache();
}
// Handed out by reference, so callers can move the record that apply_map_records will take up
// next.
const TempoMapRecord*& next_map_record_cell() { return g_next_record; }

void empty_conversion_cache()
{
    conv_record().cachePosition = 0x7FFFFFFF;
    g_cache_record = nullptr;
}

// Takes over each record reached by the position, in order, and leaves the cell on the first one
// still ahead. Without an active map nothing is changed, nextTempoPosition included.
void apply_map_records(int32_t position)
{
    TmTimeRecord& r = conv_record();
    if (r.tempoMapActive == 0 || g_next_record == nullptr) return;
    while (!is_end(g_next_record) && g_next_record->position <= position) {
        const TempoMapRecord* m = g_next_record;
        if (m->kind == kMapTempo) {
            // While an external clock is followed, the map's tempo changes are passed over but not
            // applied.
            if (r.followingClock == 0) r.tempo = map_tempo(m);
        } else if (m->kind == kMapSignature) {
            // A signature starts a new bar, so the beat and tick countdowns restart at their full
            // lengths.
            r.numerator = r.barBeatsLeft = numerator_of(m);
            r.denominator = denominator_of(m);
            r.ticksPerBeat = r.beatTicksLeft = static_cast<int16_t>(1536 / r.denominator);
        }
        g_next_record = tempo_map_next_record(m);
    }
    r.nextTempoPosition = g_next_record->position;
}

// Adds up the stretches before p, each at its own tempo. At 25 frames, with 120000 up to tick 768
// and 60000 after it, p = 1152 gives 2000 + 2000 = 4000 subframes. Besides the result it sets
// convTempo and the remainder and, under a map, moves the next-record cell to the first record
// after p. A negative p counts as 0.
int32_t ticks_to_time(int32_t p)
{
    TmTimeRecord& r = conv_record();
    int32_t running = 0, result = 0;
    const TempoMapRecord* map = map_in_force();
    if (p < 0) p = 0;
    if (map == nullptr) {
        result = p == 0 ? 0 : scaled(p, r.tempo, running);
        r.convTempo = r.tempo;
    } else if (p == 0) {
        r.convTempo = first_tempo(map);
        g_next_record = first_after(map, 0);
    } else {
        const TempoMapRecord* at = nullptr;
        int32_t time = 0, tempo = 0, from = 0;
        // The cache serves only positions beyond the cached one, since the walk goes forward; any
        // other p starts again from the beginning.
        if (r.cachePosition != 0x7FFFFFFF && r.cachePosition < p && g_cache_record != nullptr) {
            at = g_cache_record;
            time = r.cacheTime;
            running = r.cacheRemainder;
            tempo = map_tempo(at);
            from = at->position;
        } else {
            at = first_of_kind(map, kMapTempo);
            tempo = at != nullptr ? map_tempo(at) : 120000;
            // With no tempo record the walk starts at the first record of the map and 120 bpm
            // holds throughout.
            if (at == nullptr) at = map;
        }
        const TempoMapRecord* lastTempo = at;
        const TempoMapRecord* next = tempo_map_next_record(at);
        for (; !is_end(next) && next->position <= p; next = tempo_map_next_record(next)) {
            if (next->kind != kMapTempo) continue;
            time += scaled(next->position - from, tempo, running);
            tempo = map_tempo(next);
            from = next->position;
            lastTempo = next;
        }
        // Saved before the last partial stretch is added, so a later call resumes from the last
        // tempo change and counts that stretch afresh up to its own p.
        r.cachePosition = p;
        r.cacheTime = time;
        r.cacheRemainder = running;
        // A start record that is no tempo record can't supply a tempo later, so the cache is left
        // without one and won't be used.
        g_cache_record = lastTempo->kind == kMapTempo ? lastTempo : nullptr;
        result = time + scaled(p - from, tempo, running);
        r.convTempo = tempo;
        g_next_record = next;
    }
    r.conversionRemainder = running;
    r.lastConvertedTime = result;
    return result;
}

// Finds the stretch that contains t and divides only the rest within it. At 25 frames and 120 bpm,
// 1000 subframes give 1000 x 120000 / 312500 = 384 ticks. Neither the cache nor the next-record
// cell is touched.
int32_t time_to_ticks(int32_t t)
{
    TmTimeRecord& r = conv_record();
    int32_t result = 0;
    const TempoMapRecord* map = map_in_force();
    if (t <= 0) {
        result = 0;
    } else if (map == nullptr) {
        result = round_div(static_cast<int64_t>(t) * r.tempo, r.tempoDivisor);
    } else {
        const TempoMapRecord* at = first_of_kind(map, kMapTempo);
        int32_t tempo = at != nullptr ? map_tempo(at) : 120000;
        int32_t time = 0, from = 0, running = 0;
        for (const TempoMapRecord* next = at != nullptr ? tempo_map_next_record(at) : map; !is_end(next);
             next = tempo_map_next_record(next)) {
            if (next->kind != kMapTempo) continue;
            // Uses the same carried division as ticks_to_time, so both directions place a tempo
            // change at the same subframe.
            const int32_t segment = scaled(next->position - from, tempo, running);
            // A time exactly on the change goes on to the new tempo. The sum is taken in 64 bits
            // so that a far-off record can't wrap it.
            if (static_cast<int64_t>(time) + segment > t) break;
            time += segment;
            from = next->position;
            tempo = map_tempo(next);
        }
        result = from + round_div(static_cast<int64_t>(t - time) * tempo, r.tempoDivisor);
    }
    r.lastBarTextPosition = result;
    return result;
}

// Leaves the zero-based bar, beat and tick in the conv fields and, when asked, in the running
// header too. Returns the first map record after the position, or null under the fixed signature;
// the next-record cell is left for the caller to set.
const TempoMapRecord* musical_fields(int32_t ticks, bool toHeader)
{
    TmTimeRecord& r = conv_record();
    if (ticks < 0) ticks = 0;
    const TempoMapRecord* map = map_in_force();
    int16_t numerator = 4, denominator = 4;
    int32_t perBeat = 384, perBar = 1536, beat = 0, tick = 0;
    const int32_t bar = musical_counters(map, ticks, numerator, denominator, perBeat, perBar, beat, tick);
    r.convBar = static_cast<int16_t>(bar);
    r.convBeat = static_cast<int16_t>(beat);
    r.convTickInBeat = static_cast<int16_t>(tick);
    r.convNumerator = numerator;
    r.convDenominator = denominator;
    r.convTicksPerBeat = static_cast<int16_t>(perBeat);
    r.convTicksPerBar = static_cast<int16_t>(perBar);
    if (toHeader) {
        r.barIndex = static_cast<int16_t>(bar);
        r.numerator = numerator;
        // The header counts down: beat 1 of a 4/4 bar, zero-based, leaves 3 beats, and a position
        // on the beat leaves the full 384 ticks.
        r.barBeatsLeft = static_cast<int16_t>(numerator - beat);
        r.denominator = denominator;
        r.ticksPerBeat = static_cast<int16_t>(perBeat);
        r.beatTicksLeft = static_cast<int16_t>(perBeat - tick);
    }
    return map != nullptr ? first_after(map, ticks) : nullptr;
}

const TempoMapRecord* musical_fields_to_header(int32_t ticks) { return musical_fields(ticks, true); }

// Works from the frame type and drop flag in f, not from the record's, and writes the result to
// both. Negative times count as 0.
void time_to_smpte(int32_t t, SmpteFields* f)
{
    TmTimeRecord& r = conv_record();
    if (f == nullptr) return;
    if (t < 0) t = 0;
    // An unknown frame type is treated as 25 frames per second.
    const int type = f->frameType >= 0 && f->frameType <= 5 ? f->frameType : 1;
    static constexpr int32_t kPerSecond[6] = {1920, 2000, 2400, 2400, 2400, 2400};
    const int32_t perSecond = kPerSecond[type];
    const int32_t perMinute = perSecond * 60;
    // A drop-frame hour skips 108 frame numbers, so it is 108 x 80 = 8640 subframes shorter than
    // 8640000.
    const int32_t perHour = f->dropFrame != 0 ? 8631360 : perSecond * 3600;
    int32_t hours = t / perHour;
    t -= hours * perHour;
    int32_t minutes = t / perMinute;
    t -= minutes * perMinute;
    int32_t seconds = t / perSecond;
    t -= seconds * perSecond;
    int32_t frames = t / 80;
    const int32_t subframes = t % 80;
    if (f->dropFrame != 0) {
        // Two numbers are skipped in every minute but each tenth, so the frame count moves up by
        // that many. Frame 1800 splits into minute 1, frame 0, and becomes 00:01:00:02.
        frames += 2 * minutes - 2 * (minutes / 10);
        while (frames > 29) {
            frames -= 30;
            if (++seconds > 59) {
                seconds -= 60;
                if (++minutes >= 60) {
                    minutes = 0;
                    ++hours;
                }
                // Carrying into a new minute skips its two numbers as well: frame 3598 first reads
                // 00:01:59:30 and ends as 00:02:00:02. A tenth minute skips nothing.
                if (minutes % 10 != 0) frames += 2;
            }
        }
    }
    f->hours = static_cast<int16_t>(hours);
    f->minutes = static_cast<int16_t>(minutes);
    f->seconds = static_cast<int16_t>(seconds);
    f->frames = static_cast<int16_t>(frames);
    f->subframes = static_cast<int16_t>(subframes);
    r.smpteH = f->hours;
    r.smpteM = f->minutes;
    r.smpteS = f->seconds;
    r.smpteF = f->frames;
    r.smpteSub = f->subframes;
}

// Uses the record's frame rate and drop flag, and checks no ranges.
int32_t smpte_to_time(int32_t h, int32_t m, int32_t s, int32_t f, int32_t sf)
{
    const TmTimeRecord& r = conv_record();
    int32_t time = ((s + 60 * m + 3600 * h) * r.framesPerSecond + f) * 80 + sf;
    // Takes out the skipped numbers, 108 frames an hour and 2 in each minute but the tenths.
    // 00:01:00:02 is 1802 x 80 - 160 = 144000, the time time_to_smpte started from.
    if ((r.dropFrameBits & 1) != 0) time -= 8640 * h + 160 * (m - m / 10);
    return time;
}

int32_t ms_to_subframes(int32_t ms)
{
    switch (conv_record().frameType) {
    case 0: return ms * 192 / 100;
    case 2:
    case 3: return ms * 24 / 10;
    case 4:
    case 5: return static_cast<int32_t>(static_cast<int64_t>(ms * 24 / 10) * 1001 / 1000);
    default: return ms * 2;
    }
}

int32_t subframes_to_ms(int32_t subframes)
{
    switch (conv_record().frameType) {
    // Both directions cut off fractions, so a round trip may lose time: 1 ms becomes 1 subframe at
    // type 0, which comes back as 0 ms.
    case 0: return subframes * 100 / 192;
    case 2:
    case 3: return subframes * 10 / 24;
    case 4:
    case 5: return static_cast<int32_t>(static_cast<int64_t>(subframes * 10 / 24) * 1000 / 1001);
    default: return subframes / 2;
    }
}

void set_header_smpte(int32_t time)
{
    TmTimeRecord& r = conv_record();
    SmpteFields f{static_cast<int16_t>(r.dropFrameBits & 1), r.frameType, 0, 0, 0, 0, 0};
    time_to_smpte(time, &f);
    r.smpteHours = static_cast<uint8_t>(f.hours);
    r.smpteMinutes = static_cast<uint8_t>(f.minutes);
    r.smpteSeconds = static_cast<uint8_t>(f.seconds);
    r.smpteFrames = static_cast<uint8_t>(f.frames);
    // A frame of 80 subframes has four pieces of 20, so this gives 0 to 3.
    r.quarterFramePiece = static_cast<int16_t>(f.subframes / 20);
}

// The type indexes the table unchecked and must be 0 to 5; tm_frame_type tests it before calling.
void set_frame_constants(int16_t type)
{
    struct Constants {
        int16_t fps;
        int32_t divisor, c13a, c13e;
    };
    // The divisor is 12500 x the frame rate: a minute holds 60 x 80 x rate subframes, tempo is
    // scaled by 1000, and a quarter has 384 ticks. Types 4 and 5 use 29.97 here but still number
    // 30 frames a second.
    static constexpr Constants kTypes[6] = {
        {24, 300000, 115200000, 14400000}, {25, 312500, 120000000, 15000000},
        {30, 375000, 144000000, 18000000}, {30, 375000, 144000000, 18000000},
        {30, 374625, 143856000, 17982000}, {30, 374625, 143856000, 17982000},
    };
    TmTimeRecord& r = conv_record();
    const Constants& c = kTypes[type];
    r.frameType = type;
    r.framesPerSecond = c.fps;
    r.tempoDivisor = c.divisor;
    r.fps4800000 = c.c13a;
    r.fps600000 = c.c13e;
    r.subframesPerSecond = static_cast<int16_t>(c.fps * 80);
    r.fps4800 = c.fps * 4800;
    // Only bit 0 follows the type; the other bits keep their state.
    r.dropFrameBits = static_cast<uint16_t>((r.dropFrameBits & ~1u) | (type == 3 || type == 5 ? 1u : 0u));
    r.chaseLeadSubframes = r.chaseLead * c.fps;
}

intptr_t tm_frame_type(int16_t type)
{
    TmTimeRecord& r = conv_record();
    if (type < 0 || type > 5) return -1;
    // Choosing the type already set leaves the clock and drivers undisturbed.
    if (type == r.frameType) return 0;
    // Cached times were counted with the old divisor and would be wrong under the new one.
    empty_conversion_cache();
    lock_enter();
    r.dropFrameBits = static_cast<uint16_t>(r.dropFrameBits & ~1u);
    const bool wasRunning = r.running != 0;
    // The clock stands still while its units change and is started again at the end only if it ran
    // before.
    if (wasRunning) stop_clock();
    set_frame_constants(type);
    timer_start(type);
    // Locators and position are kept in ticks, which a frame type change leaves valid, so they are
    // set again from those values once the new constants are in place.
    tm_set_locators(r.leftLocator, r.rightLocator);
    locate(r.position);
    broadcast(24, type, 0);
    const IomTable& table = iom_table();
    for (int i = 0; i < table.slotCount; ++i) {
        IomDriver* driver = table.drivers[i];
        // Drivers get 0 to 3 only: types 4 and 5 are passed as 2 and 3.
        if (driver != nullptr && driver->open.load() != 0 && driver->timecodeSource != 0 && driver->frameRate)
            driver->frameRate(driver, static_cast<int16_t>(type >= 4 ? type - 2 : type));
    }
    std::atomic_ref<int16_t>(r.missedTicks).store(0);
    if (wasRunning) start_notification();
    lock_leave();
    return 0;
}

intptr_t tm_time_text(int32_t p, char* buffer)
{
    TmTimeRecord& r = conv_record();
    if (buffer == nullptr) return -1;
    // A negative p carries a time instead of a position: bit 31 is the mark and the low 31 bits
    // are subframes.
    const int32_t time = p <= 0 ? (p & 0x7FFFFFFF) : ticks_to_time(p);
    r.lastConvertedTime = time;
    const int32_t shown = time + r.displayOffset;
    SmpteFields f{static_cast<int16_t>(r.dropFrameBits & 1), r.frameType, 0, 0, 0, 0, 0};
    time_to_smpte(shown < 0 ? -shown : shown, &f);
    smpte_text(buffer, f.hours, f.minutes, f.seconds, f.frames);
    if (shown < 0) {
        if (f.hours >= 10) {
            // With two-digit hours the sign needs a place of its own, so the text moves right and
            // loses its last frame digit: 12:34:56:07 becomes -12:34:56:0. Below ten hours the
            // sign replaces the leading zero or blank. Either way 12 bytes suffice.
            std::memmove(buffer + 1, buffer, 10);
            if (buffer[10] == ' ') buffer[10] = '0';
            buffer[11] = 0;
        }
        buffer[0] = '-';
    }
    // The returned time leaves out the display offset, which affects only the text.
    return time;
}

// Prints the header fields as they stand, without converting anything or adding the display
// offset.
intptr_t tm_current_time_text(char* buffer)
{
    const TmTimeRecord& r = conv_record();
    if (buffer == nullptr) return -1;
    smpte_text(buffer, r.smpteHours, r.smpteMinutes, r.smpteSeconds, r.smpteFrames);
    return 0;
}

intptr_t tm_bar_text(int32_t p, char* buffer)
{
    TmTimeRecord& r = conv_record();
    if (buffer == nullptr) return -1;
    // A set top bit marks a time in subframes, as in tm_time_text; it is turned into ticks first,
    // and those are what is returned.
    if (p < 0) p = time_to_ticks(p & 0x7FFFFFFF);
    r.lastBarTextPosition = p;
    musical_fields(p, false);
    // Bars and beats are shown from 1, ticks from 0. The shift coarsens the ticks, so 380 with a
    // shift of 2 shows as 95.
    bar_text(buffer, r.convBar + 1 + r.barOffset, r.convBeat + 1, r.convTickInBeat >> (r.barTickShift & 15));
    return p;
}

intptr_t tm_current_bar_text(char* buffer)
{
    const TmTimeRecord& r = conv_record();
    if (buffer == nullptr) return -1;
    // The header counts down, so in 4/4 with 3 beats left this is beat 2.
    bar_text(buffer, r.barIndex + 1 + r.barOffset, r.numerator - r.barBeatsLeft + 1,
             (r.ticksPerBeat - r.beatTicksLeft) >> (r.barTickShift & 15));
    return 0;
}

intptr_t tm_tempo_text(char* buffer)
{
    const TmTimeRecord& r = conv_record();
    if (buffer == nullptr) return -1;
    char* p = number_field(buffer, r.tempo / 1000, 3, r.timeTextBlanks != 0);
    *p++ = '.';
    // The thousandths are never blanked: 120050 must read 120.050.
    p = number_field(p, r.tempo % 1000, 3, false);
    *p = 0;
    return r.tempo;
}

intptr_t tm_signature_text(char* buffer)
{
    const TmTimeRecord& r = conv_record();
    if (buffer == nullptr) return -1;
    char* p = number_field(buffer, r.numerator, 2, false);
    *p++ = '/';
    p = number_field(p, r.denominator, 2, false);
    *p = 0;
    return 0;
}

// Hours, minutes, seconds and frames are required and subframes are optional. The limits
// themselves are accepted, 60 seconds included. At 25 frames without drop, 01:02:03:04 gives (3723
// x 25 + 4) x 80 = 7446320.
intptr_t tm_parse_time(const char* text)
{
    const TmTimeRecord& r = conv_record();
    if (text == nullptr) return -1;
    int32_t h = 0, m = 0, s = 0, f = 0, sf = 0;
    bool ended = false;
    if (!parse_number(text, 24, h, ended) || ended) return -1;
    if (!parse_number(text, 60, m, ended) || ended) return -1;
    if (!parse_number(text, 60, s, ended) || ended) return -1;
    if (!parse_number(text, r.framesPerSecond, f, ended)) return -1;
    // Subframes that are out of range count as 0 rather than rejecting the text.
    if (!ended && !parse_number(text, 80, sf, ended)) sf = 0;
    return smpte_to_time(h, m, s, f, sf);
}

// The reverse of tm_bar_text's split: finds the tick where the bar starts, then adds beat and
// tick. With 4/4 at 0 and 3/4 at 3072, bar 4 beat 2 is 3072 + 1152 + 384 = 4608.
intptr_t tm_parse_bar(const char* text)
{
    const TmTimeRecord& r = conv_record();
    if (text == nullptr) return -1;
    int32_t bar = 0, beat = 0, tick = 0;
    bool ended = false;
    if (!parse_number(text, 9999, bar, ended) || bar < 1 || ended) return -1;
    const TempoMapRecord* map = map_in_force() != nullptr ? map_in_force() : g_map;
    const TempoMapRecord* signature = first_of_kind(map, kMapSignature);
    int32_t numerator = 4, perBeat = 384, from = 0;
    if (signature != nullptr) {
        numerator = numerator_of(signature);
        perBeat = 1536 / denominator_of(signature);
        from = signature->position;
    }
    if (map_in_force() == nullptr) {
        numerator = r.numerator > 0 ? r.numerator : 4;
        perBeat = 1536 / (r.denominator >= 1 && r.denominator <= 64 ? r.denominator : 4);
        // The fixed signature holds for the whole song, so the search below begins at the end
        // record and stops at once.
        signature = nullptr;
    }
    int32_t perBar = perBeat * numerator;
    // count is the number, from 1, of the bar that starts at `from`.
    int32_t count = 1, start = 0;
    for (const TempoMapRecord* m = signature != nullptr ? tempo_map_next_record(signature) : &kEndRecord;;
         m = tempo_map_next_record(m)) {
        if (is_end(m)) {
            start = from + (bar - count) * perBar;
            break;
        }
        if (m->kind != kMapSignature) continue;
        count += (m->position - from) / perBar;
        if (count >= bar) {
            // The bar lies before or at this change, so its start is counted back from there with
            // the old bar length. In the example above, bar 2 gives 3072 - (3 - 2) x 1536 = 1536.
            start = m->position - (count - bar) * perBar;
            // A bar that starts on the change already has the new signature, which sets the limits
            // for beat and tick below.
            if (count == bar) {
                numerator = numerator_of(m);
                perBeat = 1536 / denominator_of(m);
            }
            break;
        }
        numerator = numerator_of(m);
        perBeat = 1536 / denominator_of(m);
        perBar = perBeat * numerator;
        from = m->position;
    }
    if (!parse_number(text, 16, beat, ended) || beat < 1 || beat > numerator) return -1;
    if (!ended && !parse_number(text, perBeat - 1, tick, ended)) return -1;
    // Undoes the coarsening of the bar text, so 95 with a shift of 2 is tick 380. The shifted
    // value may pass the end of the beat, hence the second check.
    tick <<= (r.barTickShift & 15);
    if (tick >= perBeat) return -1;
    return start + perBeat * (beat - 1) + tick;
}

}  // namespace keld
