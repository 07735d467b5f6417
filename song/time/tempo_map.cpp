/*
 * Reads tempo maps, chains of blocks with position-ordered records, and converts between ticks,
 * time, bars and display text. Stepping functions hide the block links, so the bar functions and
 * the tempo walker see one run of records. A TempoWalker computes one segment at a time and hands
 * its end time and remainder on to the next. TempoSegmentCache spares that walk by keeping recent
 * walkers and an index of segment starts. The text functions convert through the function pointers
 * in song_time, shared state that a refresh hook may update, and position_from_text reverses their
 * layouts.
 */
#include "song/time/tempo_map.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "song/model/event_block.h"
#include "song/model/records.h"

SongTimeRecord song_time;
int16_t master_track_switch = 1;

namespace {

// A first 16-bit word of 0xFFFF marks a link, unless the second word is 0x7FFF: together those two
// are the end position 0x7FFFFFFF.
constexpr int32_t kLinkWord = 0xFFFF;
constexpr int32_t kEndSecondWord = 0x7FFF;
constexpr int32_t kDefaultK = 300000;  // 24 frames per second

int32_t saturate(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint16_t word_at(const TempoMapRecord* record, int index)
{
    uint16_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(record) + 2 * index, sizeof word);
    return word;
}

// The record after a record, over block links; null past the chain's end.
const TempoMapRecord* step(const TempoMapRecord* record)
{
    const TempoMapRecord* r = record + 1;
    while (r != nullptr && is_link_record(r))
        r = follow_link(r);
    return r;
}

int32_t beat_length(const TempoMapRecord* signature)
{
    const int32_t denominator = signature != nullptr ? signature->value[0] : 4;
    // A zero denominator counts in quarters, and the minimum of 1 keeps the result usable as a
    // divisor in map_bar_text.
    return denominator != 0 ? std::max(kTicksPerWhole / denominator, 1) : kTicksPerQuarter;
}

// a x b / c truncated toward zero, exactly (the product of two 32-bit numbers fits 64 bits).
int64_t mul_div(int64_t a, int64_t b, int64_t c) { return c != 0 ? a * b / c : 0; }

// Walk callbacks for seeking, with the target in user; a nonzero answer lets the walk go on. A
// segment that ends exactly at the target is passed over, so a boundary belongs to the later
// segment. The last segment has no next and stops the walk.
int16_t continue_before_ticks(TempoWalker* w) { return w->next != nullptr && w->end_ticks <= int32_t(w->user); }
int16_t continue_before_time(TempoWalker* w) { return w->next != nullptr && w->end_time <= int32_t(w->user); }

// Needs end_time and end_carry of the current segment, so tempo_walker_compute must have run on
// it. Past the last record current becomes null, which ends the walk.
void advance(TempoWalker* w)
{
    w->current = w->next;
    w->start_time = w->end_time;
    w->carry = w->end_carry;
    w->next = next_map_record(w->next, kMapTempo);
    w->start_ticks = w->current != nullptr ? w->current->position : kEndless;
    w->end_ticks = w->next != nullptr ? w->next->position : kEndless;
}

// The time of a position inside the walker's segment, and the position of a time.
int32_t time_in_segment(const TempoWalker& w, int32_t ticks)
{
    if (ticks == w.start_ticks)
        return w.start_time;
    return saturate(w.start_time + mul_div(int64_t(ticks) - w.start_ticks, w.K, w.tempo));
}

int32_t ticks_in_segment(const TempoWalker& w, int32_t time)
{
    // Rounded to the nearest tick, because times are truncated: at K 300000 and tempo 120000, 3
    // ticks make 7.5, cut to 7; 7 x 120000 / 300000 is 2.8 and gives 3 again.
    return saturate(int64_t(w.start_ticks) + mul_div_nearest(saturate(int64_t(time) - w.start_time), w.tempo, w.K));
}

int32_t fixed_tempo() { return std::max(song_time.song_tempo, 1); }

// The stand-ins for the real-time extension's conversion table and text services.
int32_t map_ticks_to_time(int32_t ticks)
{
    if (ticks < 0)
        return 0;
    if (song_time.tempo_map_in_use != 0 && current_tempo_map() != nullptr) {
        TempoWalker w;
        tempo_walker_init(&w, &song_time, 0);
        tempo_walker_seek_ticks(&w, ticks);
        // A map without a tempo record in its first block leaves no current segment and falls
        // through to the fixed song tempo.
        if (w.current != nullptr)
            return time_in_segment(w, ticks);
    }
    return saturate(mul_div(ticks, song_time.K, fixed_tempo()));
}

int32_t map_time_to_ticks(int32_t time)
{
    if (time < 0)
        return 0;
    if (song_time.tempo_map_in_use != 0 && current_tempo_map() != nullptr) {
        TempoWalker w;
        tempo_walker_init(&w, &song_time, 0);
        tempo_walker_seek_time(&w, time);
        if (w.current != nullptr)
            return ticks_in_segment(w, time);
    }
    return mul_div_nearest(time, fixed_tempo(), song_time.K);
}

// Two characters: tens (a blank when 0) and units, of the value limited to 0..99.
void two_digits(int32_t value, char* out)
{
    const int32_t v = std::clamp(value, 0, 99);
    out[0] = v >= 10 ? char('0' + v / 10) : ' ';
    out[1] = char('0' + v % 10);
}

// Three characters of the value limited to 0..999, blanks for leading zeros.
void three_digits(int32_t value, char* out)
{
    const int32_t v = std::clamp(value, 0, 999);
    out[0] = v >= 100 ? char('0' + v / 100) : ' ';
    out[1] = v >= 10 ? char('0' + v / 10 % 10) : ' ';
    out[2] = char('0' + v % 10);
}

int32_t map_time_text(int32_t value, char* text)
{
    const int32_t time = (value & kRealTimeBit) != 0 ? (value & 0x7FFFFFFF) : song_time.ticks_to_time(value);
    // Kept without the SMPTE offset: the frame-count formats of write_position read it back, while
    // frames and subframes below include the offset.
    song_time.last_converted_time = time;
    const int64_t shown = int64_t(time) + song_time.smpte_offset;
    const int64_t magnitude = shown < 0 ? -shown : shown;
    const int64_t fps = std::max<int16_t>(song_time.frames_per_second, 1);
    const int64_t frames = magnitude / kSubframesPerFrame;
    const int64_t seconds = frames / fps;
    song_time.frames = int16_t(frames % fps);
    song_time.subframes = int16_t(magnitude % kSubframesPerFrame);
    const char sep = song_time.time_separator;
    two_digits(int32_t(std::min<int64_t>(seconds / 3600, 99)), text);
    text[2] = sep;
    two_digits(int32_t(seconds / 60 % 60), text + 3);
    text[5] = sep;
    two_digits(int32_t(seconds % 60), text + 6);
    text[8] = sep;
    two_digits(song_time.frames, text + 9);
    text[11] = '\0';
    if (shown < 0)
        text[0] = '-';
    return time;
}

int32_t map_bar_text(int32_t value, char* text)
{
    const int32_t ticks = (value & kRealTimeBit) != 0 ? song_time.time_to_ticks(value & 0x7FFFFFFF) : value;
    const TempoMapRecord* signature = nullptr;
    int32_t bar = 0;
    const int32_t start = locate_bar(first_signature_record(current_tempo_map()), ticks, &signature, &bar);
    const int32_t beat = beat_length(signature);
    const int32_t shown = bar + 1 + song_time.bar_display_offset;
    if (shown < 0) {
        text[0] = '-';
        three_digits(-shown, text + 1);
    } else {
        // Puts a terminator at text[4], so the separator has to be written after it.
        right_align_number(std::min(shown, 9999), text, 4);
    }
    const char sep = song_time.bar_separator;
    text[4] = sep;
    // Beats are shown from 1 and ticks from 0: two beats and 30 ticks into a bar read as beat 3,
    // tick 30.
    two_digits((ticks - start) / beat + 1, text + 5);
    text[7] = sep;
    three_digits((ticks - start) % beat, text + 8);
    text[11] = '\0';
    return ticks;
}

// Indexed by format, in the layout write_position uses. position_from_text compares against both
// tables to recognise a text that holds no position.
const char* const kPlaceholders[kPositionFormats] = {"   ====.==.===", "==:==:==:==:==", "==:==:==:===  ",
                                                     "        ======", "     ======'==", "   ======'==:="};
const char* const kDashes[kPositionFormats] = {"   ----.--.---", "--:--:--:--:--", "--:--:--:---  ",
                                               "        ------", "     ------'--", "   ------'--:-"};

void copy_short(char* short_text, const char* from, int count)
{
    std::memcpy(short_text, from, size_t(count));
    short_text[count] = '\0';
}

// The text of a position in one of the formats; the ruler's variant keeps the blanks and
// pads the milliseconds.
void write_position(int16_t format, int32_t value, char* text, char* short_text, bool ruler)
{
    // Some formats overwrite the terminator at text[11] and write on behind it; the zero bytes set
    // here then end the longer text.
    std::memset(text, 0, kPositionTextBytes);
    if (format == 0) {
        std::memcpy(text, "   ", 3);
        song_time.bar_text(value, text + 3);
        copy_short(short_text, text + 3, 4);
        return;
    }
    // Outside the bar format the value is taken as a time, hence the flag. The call also leaves
    // last_converted_time, frames and subframes for the cases below.
    song_time.time_text(value | kRealTimeBit, text);
    refresh_song_time();
    const int32_t frames = song_time.last_converted_time / kSubframesPerFrame;
    const int16_t subframes = song_time.subframes;
    switch (format) {
    case 1:
        text[11] = song_time.time_separator;
        two_digits(subframes, text + 12);
        break;
    case 2: {
        const int32_t fps = std::max<int16_t>(song_time.frames_per_second, 1);
        // Frames and subframes as a truncated fraction of a second: frame 12 of 24 with no
        // subframes gives 500.
        three_digits((song_time.frames * kSubframesPerFrame + subframes) * 1000 / (fps * kSubframesPerFrame), text + 9);
        if (ruler)
            std::memcpy(text + 12, "  ", 2);
        break;
    }
    case 3:
        right_align_number(frames, text, 14);
        break;
    case 4:
        // Blanks the time text written above before placing the number. 95 frames become 2 and 15,
        // as 95 = 2 x 40 + 15.
        right_align_number(frames / 40, text, 11);
        text[11] = '\'';
        two_digits(frames % 40, text + 12);
        break;
    default:
        right_align_number(frames / 16, text, 9);
        text[9] = '\'';
        two_digits(frames % 16, text + 10);
        text[12] = ':';
        text[13] = char('0' + std::clamp(subframes / 20, 0, 3));
        break;
    }
    if (!ruler && format != 3)
        zero_fill_blanks(text);
    if (format <= 2)
        copy_short(short_text, text + 6, 2);
    else
        copy_short(short_text, text + (format == 3 ? 9 : 5), 6);
}

// The digit runs of a text, with a leading '-' taken as the first run's sign; false when
// there are more than max of them.
bool digit_runs(const char* text, int64_t* runs, int max, int* count)
{
    *count = 0;
    bool negative = false;
    for (const char* c = text; *c != '\0';) {
        if (*c == '-' && *count == 0) {
            negative = true;
            ++c;
            continue;
        }
        if (*c < '0' || *c > '9') {
            ++c;
            continue;
        }
        if (*count == max)
            return false;
        int64_t v = 0;
        for (; *c >= '0' && *c <= '9'; ++c)
            v = std::min<int64_t>(v * 10 + (*c - '0'), std::numeric_limits<int32_t>::max());
        runs[(*count)++] = v;
    }
    if (negative && *count > 0)
        runs[0] = -runs[0];
    return true;
}

}  // namespace

void reset_song_time()
{
    song_time = SongTimeRecord{};
    song_time.K = kDefaultK;
    song_time.song_tempo = kDefaultTempo;
    song_time.tempo_map_in_use = 1;
    song_time.frames_per_second = 24;
    song_time.time_separator = ':';
    song_time.bar_separator = '.';
    song_time.ticks_to_time = map_ticks_to_time;
    song_time.time_to_ticks = map_time_to_ticks;
    song_time.time_text = map_time_text;
    song_time.bar_text = map_bar_text;
}

void refresh_song_time()
{
    if (song_time.refresh != nullptr)
        song_time.refresh(&song_time);
}

namespace {
// Runs the reset during static initialisation, after song_time, which is defined earlier here.
// Initialisers in other source files have no fixed order against it.
const bool time_record_ready = (reset_song_time(), true);
}

EventBlock* block_of_link(const TempoMapRecord* link)
{
    return block_of_payload(reinterpret_cast<uint8_t*>(const_cast<TempoMapRecord*>(link)) - kPayloadBytes);
}

// The link record only marks the end of its block; the next block is found through the forward
// pointer. Callers test is_link_record first.
const TempoMapRecord* follow_link(const TempoMapRecord* link)
{
    const EventBlock* next = block_of_link(link)->forward;
    // a refused request leaves the dummy block at the end of a chain
    if (next == nullptr || next == &dummy_block)
        return nullptr;
    return reinterpret_cast<const TempoMapRecord*>(next->payload);
}

const TempoMapRecord* current_tempo_map()
{
    if (current_arrangement < 0 || current_arrangement >= kArrangements)
        return nullptr;
    return reinterpret_cast<const TempoMapRecord*>(arrangement_table.tempo_maps[current_arrangement]);
}

int32_t tempo_value(const TempoMapRecord* record)
{
    // Three bytes, lowest first: C0 D4 01 is 192 + 212 x 256 + 1 x 65536 = 120000.
    return record->value[0] | (record->value[1] << 8) | (record->value[2] << 16);
}

// The numerator is the high byte: 6/8 is 6 x 256 + 8 = 1544.
int16_t signature_value(const TempoMapRecord* record) { return int16_t(record->value[0] | (record->value[1] << 8)); }

bool is_link_record(const TempoMapRecord* record)
{
    // An ordinary position with a low word of 0xFFFF, such as 65535, would pass this test too, so
    // whoever writes records has to move it a tick earlier.
    return word_at(record, 0) == kLinkWord && word_at(record, 1) != kEndSecondWord;
}

bool is_end_record(const TempoMapRecord* record) { return record->position == kMapEndPosition; }

const TempoMapRecord* next_map_record(const TempoMapRecord* record, uint8_t kind)
{
    if (record == nullptr || is_end_record(record))
        return nullptr;
    for (const TempoMapRecord* r = step(record); r != nullptr; r = step(r)) {
        if (is_end_record(r))
            return nullptr;
        if (kind == kMapAnyKind || r->kind == kind)
            return r;
    }
    return nullptr;
}

// Looks through the first block only: the loop ends at its last record, its link or the end
// record.
const TempoMapRecord* first_map_record(const TempoMapRecord* map, uint8_t kind)
{
    if (map == nullptr)
        return nullptr;
    for (int i = 0; i < kMapRecordsPerBlock && !is_end_record(map + i) && !is_link_record(map + i); ++i)
        if (kind == kMapAnyKind || map[i].kind == kind)
            return map + i;
    return nullptr;
}

const TempoMapRecord* first_signature_record(const TempoMapRecord* map) { return first_map_record(map, kMapSignature); }

const TempoMapRecord* signature_at(const TempoMapRecord* signature, int32_t position)
{
    for (const TempoMapRecord* next = next_map_record(signature, kMapSignature);
         next != nullptr && next->position <= position; next = next_map_record(next, kMapSignature))
        signature = next;
    return signature;
}

// A missing signature counts as 4/4, and a zero in either byte gives a whole note. Multiplying
// before dividing keeps lengths such as 3/4 exact.
int32_t bar_length_ticks(const TempoMapRecord* signature)
{
    const int32_t numerator = signature != nullptr ? signature->value[1] : 4;
    const int32_t denominator = signature != nullptr ? signature->value[0] : 4;
    if (numerator == 0 || denominator == 0)
        return kTicksPerWhole;
    return numerator * kTicksPerWhole / denominator;
}

// Counts from 1 and adds the whole bars between signatures, dropping an unfinished bar before a
// change. After two 4/4 bars, a position three 3/4 bars past the change is in bar 1 + 2 + 3 = 6.
int16_t bar_number_at(const TempoMapRecord* first_signature, int32_t position)
{
    const TempoMapRecord* previous = first_signature;
    int32_t from = previous != nullptr ? previous->position : 0;
    int64_t bar = 1;
    for (const TempoMapRecord* s = next_map_record(first_signature, kMapSignature);
         s != nullptr && s->position < position; s = next_map_record(s, kMapSignature)) {
        bar += (int64_t(s->position) - from) / bar_length_ticks(previous);
        previous = s;
        from = s->position;
    }
    bar += (int64_t(position) - from) / bar_length_ticks(previous);
    return int16_t(bar);
}

bool is_odd_bar(const TempoMapRecord* first_signature, int32_t position)
{
    return bar_number_at(first_signature, position) % 2 != 0;
}

// Adds whole bars from signature to signature, with the first one taken to hold from position 0. A
// signature starts a new bar, and a bar it cuts short is not counted. Here bar is 0-based, unlike
// in bar_number_at.
int32_t locate_bar(const TempoMapRecord* first_signature, int32_t position, const TempoMapRecord** signature,
                   int32_t* bar)
{
    const TempoMapRecord* current = first_signature;
    int32_t length = bar_length_ticks(current);
    int64_t start;
    int64_t count;
    if (position < 0) {
        // Rounds toward the earlier bar, where plain division would round toward zero: with a
        // length of L, positions -1 and -L both give bar -1, and -L - 1 gives -2.
        count = (int64_t(position) + 1) / length - 1;
        start = count * length;
    } else {
        int64_t from = 0;
        count = 0;
        for (const TempoMapRecord* s = next_map_record(first_signature, kMapSignature);
             s != nullptr && s->position <= position; s = next_map_record(s, kMapSignature)) {
            count += (s->position - from) / length;
            current = s;
            length = bar_length_ticks(s);
            from = s->position;
        }
        const int64_t within = (position - from) / length;
        count += within;
        start = from + within * length;
    }
    if (signature != nullptr)
        *signature = current;
    if (bar != nullptr)
        *bar = saturate(count);
    return saturate(start);
}

// The inverse of locate_bar for bar starts: passes signatures while the wanted bar lies at or
// after them, then counts the rest in the last one's length. After two 4/4 bars, bar 3 starts one
// 3/4 bar past the change.
int32_t bar_start(const TempoMapRecord* first_signature, int32_t bar, const TempoMapRecord** signature)
{
    const TempoMapRecord* current = first_signature;
    int64_t length = bar_length_ticks(current);
    int64_t from = 0;
    int64_t count = 0;
    if (bar >= 0) {
        for (const TempoMapRecord* s = next_map_record(first_signature, kMapSignature); s != nullptr;
             s = next_map_record(s, kMapSignature)) {
            const int64_t bars = (s->position - from) / length;
            // A bar equal to count + bars begins exactly at the change and already takes the new
            // signature.
            if (bar < count + bars || s->position < from)
                break;
            count += bars;
            current = s;
            length = bar_length_ticks(s);
            from = s->position;
        }
    }
    if (signature != nullptr)
        *signature = current;
    return saturate(from + (bar - count) * length);
}

// Makes positions ascending and free of accidental link marks, and returns the number of changed
// records: 0, 65535, 500 become 0, 65534, 65534 with 2 changes. It goes by blocks and slots, not
// with step, because a damaged position can look like a link.
int32_t repair_tempo_map(TempoMapRecord* map)
{
    int32_t changed = 0;
    int32_t previous = std::numeric_limits<int32_t>::min();
    for (EventBlock* block = map != nullptr ? block_of_payload(map) : nullptr; block != nullptr && block != &dummy_block;
         block = block->forward) {
        auto* records = reinterpret_cast<TempoMapRecord*>(block->payload);
        for (int i = 0; i < kMapRecordsPerBlock; ++i) {
            TempoMapRecord& r = records[i];
            if (is_end_record(&r))
                return changed;
            int32_t position = r.position;
            if ((position & 0xFFFF) == 0xFFFF)
                position &= ~1;
            position = std::max(position, previous);
            if (position != r.position) {
                r.position = position;
                ++changed;
            }
            previous = position;
        }
    }
    return changed;
}

// Divides ticks x K by tempo and hands the remainder on, so that many short stretches do not lose
// time. At K 300000 and tempo 120000 one tick gives 2 and carry 60000. For the next tick the carry
// reaches 120000, which adds a unit and gives 3, so two ticks take 5.
int32_t ticks_to_time_carry(int32_t ticks, int32_t tempo, int32_t K, int32_t* carry)
{
    if (tempo < 1)
        tempo = 1;
    const int64_t product = int64_t(ticks) * K;
    int64_t result = product / tempo;
    // only forward stretches carry: a backward one (an unrepaired map) would drive it negative
    if (carry != nullptr && product > 0) {
        int64_t c = int64_t(*carry) + product % tempo;
        if (c >= tempo) {
            // The carry can come from a segment with a larger tempo and be worth more than one
            // unit: 90000 at tempo 40000 adds 2 and leaves 10000.
            result += c / tempo;
            c %= tempo;
        }
        *carry = int32_t(c);
    }
    return saturate(result);
}

int32_t mul_div_nearest(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return 0;
    const int64_t product = int64_t(a) * b;
    int64_t result = product / c;
    // With a positive c an exact half stays down, and a negative product is truncated, since its
    // remainder is not above the half.
    if (product % c > c / 2)
        ++result;
    return saturate(result);
}

// Fills tempo, end_time and end_carry from the segment's start state, which the caller must have
// set: start_ticks, start_time, carry and next.
void tempo_walker_compute(TempoWalker* w)
{
    if (w->current == nullptr)
        return;
    // With the master track off each segment gets the fixed song tempo, while the segment bounds
    // still come from the map.
    int64_t tempo = master_track_switch != 0 ? tempo_value(w->current) : song_time.song_tempo;
    // A zero in either part means no scaling. A scale of 1/2 turns 120000 into 60000, which
    // doubles the segment's time.
    if (w->scale_numerator != 0 && w->scale_denominator != 0)
        tempo = tempo * w->scale_numerator / w->scale_denominator;
    // a damaged or scaled-away tempo must not divide by zero
    w->tempo = int32_t(std::clamp<int64_t>(tempo, 1, std::numeric_limits<int32_t>::max()));
    // the segment's carry stays as it came in, so that computing a segment again changes nothing
    w->end_carry = w->carry;
    if (w->next == nullptr) {
        w->end_ticks = kEndless;
        w->end_time = kEndless;
    } else if (w->start_ticks == w->end_ticks) {
        w->end_time = w->start_time;
    } else {
        w->end_time = saturate(int64_t(w->start_time) +
                               ticks_to_time_carry(saturate(int64_t(w->end_ticks) - w->start_ticks), w->tempo, w->K,
                                                   &w->end_carry));
    }
}

void tempo_walker_init_scaled(TempoWalker* w, const SongTimeRecord* time, intptr_t user, int16_t numerator,
                              int16_t denominator)
{
    // The hook runs first, as it may change the song_time fields read below.
    refresh_song_time();
    *w = TempoWalker{};
    w->K = time != nullptr ? time->K : song_time.K;
    w->map = current_tempo_map();
    w->current = first_map_record(w->map, kMapTempo);
    w->next = next_map_record(w->current, kMapTempo);
    w->first_signature = first_signature_record(w->map);
    w->start_ticks = w->current != nullptr ? w->current->position : kEndless;
    w->end_ticks = w->next != nullptr ? w->next->position : kEndless;
    w->scale_numerator = numerator;
    w->scale_denominator = denominator;
    tempo_walker_compute(w);
    w->user = user;
}

void tempo_walker_init(TempoWalker* w, const SongTimeRecord* time, intptr_t user)
{
    tempo_walker_init_scaled(w, time, user, 0, 0);
}

// Computes each segment, offers it to the callback and moves on until the start reaches
// upper_bound. A callback that answers 0 stops the walk before the move, so the walker stays on
// that segment with its end computed; the seeks depend on this.
void tempo_walker_walk(TempoWalker* w, TempoWalkCallback callback)
{
    while (w->current != nullptr && w->start_ticks < w->upper_bound) {
        tempo_walker_compute(w);
        if (callback != nullptr) {
            w->clipped_start = std::max(w->start_ticks, w->lower_bound);
            w->clipped_end = std::min(w->end_ticks, w->upper_bound);
            // Segments that end at or before lower_bound are still computed, as later start times
            // build on them, but only kWalkAllSegments shows them to the callback.
            if (((w->flags & kWalkAllSegments) != 0 || w->end_ticks > w->lower_bound) && callback(w) == 0)
                return;
        }
        advance(w);
    }
}

namespace {

void index_segments(TempoSegmentCache* cache);

void seek(TempoWalker* w, int32_t target, TempoWalkCallback callback)
{
    // Only a walker without a segment starts over. Another one goes on from where it stands, so a
    // target before its segment does not move it back.
    if (w->current == nullptr)
        tempo_walker_init(w, &song_time, 0);
    w->user = target;
    w->lower_bound = 0;
    w->upper_bound = kEndless;
    tempo_walker_walk(w, callback);
}

}  // namespace

void tempo_walker_seek_ticks(TempoWalker* w, int32_t ticks) { seek(w, ticks, continue_before_ticks); }

void tempo_walker_seek_time(TempoWalker* w, int32_t time) { seek(w, time, continue_before_time); }

int32_t default_ticks_to_time(void*, int32_t ticks)
{
    return song_time.ticks_to_time != nullptr ? song_time.ticks_to_time(ticks) : map_ticks_to_time(ticks);
}

int32_t default_time_to_ticks(void*, int32_t time)
{
    return song_time.time_to_ticks != nullptr ? song_time.time_to_ticks(time) : map_time_to_ticks(time);
}

void install_segment_cache(TempoSegmentCache* cache, ScaleConverters* mapping, const TempoWalker* template_walker,
                           int16_t numerator, int16_t denominator)
{
    // If another cache is already in front, its saved converters are taken over, so that release
    // restores the original ones. Installing the same cache again keeps what was saved.
    if (mapping != nullptr && mapping->cache != cache)
        cache->replaced = mapping->cache != nullptr ? mapping->cache->replaced : *mapping;
    for (TempoWalker& entry : cache->entries)
        entry = TempoWalker{};
    if (template_walker != nullptr && template_walker->current != nullptr)
        cache->base = *template_walker;
    else
        tempo_walker_init_scaled(&cache->base, &song_time, 0, numerator, denominator);
    for (int16_t i = 0; i < kCachedSegments; ++i)
        cache->order[i] = i;
    index_segments(cache);
    cache->mapping = mapping;
    if (mapping != nullptr) {
        // The cached converters get this context back and find the cache through it.
        mapping->context = mapping;
        mapping->position_to_offset = cached_ticks_to_time;
        mapping->offset_to_position = cached_time_to_ticks;
        mapping->cache = cache;
    }
}

void release_segment_cache(TempoSegmentCache* cache)
{
    cache->starts = {};
    cache->start_ticks = {};
    cache->start_times = {};
    ScaleConverters* mapping = cache->mapping;
    if (mapping == nullptr)
        return;
    // a mapping that had no converters gets the time record's
    const ScaleConverters& r = cache->replaced;
    const bool had = r.position_to_offset != nullptr && r.offset_to_position != nullptr;
    mapping->context = had ? r.context : mapping;
    mapping->position_to_offset = had ? r.position_to_offset : default_ticks_to_time;
    mapping->offset_to_position = had ? r.offset_to_position : default_time_to_ticks;
    if (mapping->cache == cache)
        mapping->cache = nullptr;
    cache->mapping = nullptr;
}

// Moves the entry to the front and those before it one place back: 0, 1, 2 becomes 2, 0, 1 when 2
// is touched.
void cache_touch(TempoSegmentCache* cache, int16_t entry)
{
    int place = kCachedSegments - 1;
    for (int i = 0; i < kCachedSegments; ++i)
        if (cache->order[i] == entry) {
            place = i;
            break;
        }
    for (int i = place; i > 0; --i)
        cache->order[i] = cache->order[i - 1];
    cache->order[0] = entry;
}

int16_t cache_least_recent(const TempoSegmentCache* cache) { return cache->order[kCachedSegments - 1]; }

namespace {

int32_t start_of(const TempoWalker& w, bool by_time) { return by_time ? w.start_time : w.start_ticks; }
int32_t end_of(const TempoWalker& w, bool by_time) { return by_time ? w.end_time : w.end_ticks; }

// Returns the entry with start <= value < end, or one without an end if it is the map's last
// segment. On a miss candidate is the entry that starts latest at or before the value, the nearest
// one to go on from, or -1.
int16_t cache_find(const TempoSegmentCache* cache, int32_t value, bool by_time, int16_t* candidate)
{
    *candidate = -1;
    for (int16_t i = 0; i < kCachedSegments; ++i) {
        const TempoWalker& w = cache->entries[i];
        if (w.current == nullptr || start_of(w, by_time) > value)
            continue;
        if (w.next == nullptr || end_of(w, by_time) > value)
            return i;
        if (*candidate < 0 || start_of(w, by_time) > start_of(cache->entries[*candidate], by_time))
            *candidate = i;
    }
    return -1;
}

// Takes the walk's state at every segment start from the base walker on.
void index_segments(TempoSegmentCache* cache)
{
    cache->starts.clear();
    cache->start_ticks.clear();
    cache->start_times.clear();
    cache->indexed_master_switch = master_track_switch;
    cache->indexed_song_tempo = song_time.song_tempo;
    TempoWalker w = cache->base;
    w.lower_bound = 0;
    w.upper_bound = kEndless;
    while (w.current != nullptr) {
        tempo_walker_compute(&w);
        const TempoSegmentStart start{w.current, w.next, w.start_ticks, w.start_time, w.carry,
                                      w.tempo, w.end_time, w.end_carry};
        // The search needs ascending keys. If positions or times run backward the index is
        // dropped, and an empty index makes seek_through_index walk instead.
        if (!cache->starts.empty() && (start.start_ticks < cache->starts.back().start_ticks ||
                                       start.start_time < cache->starts.back().start_time)) {
            cache->starts.clear();
            cache->start_ticks.clear();
            cache->start_times.clear();
            break;
        }
        cache->starts.push_back(start);
        cache->start_ticks.push_back(start.start_ticks);
        cache->start_times.push_back(start.start_time);
        advance(&w);
    }
    cache->starts.shrink_to_fit();
    cache->start_ticks.shrink_to_fit();
    cache->start_times.shrink_to_fit();
}

// How many of the ascending keys are at or before the value (std::upper_bound's index),
// halving without a branch on the keys, so that scattered searches do not mispredict.
std::size_t count_at_or_before(const std::vector<int32_t>& keys, int32_t value)
{
    if (keys.empty())
        return 0;
    const int32_t* base = keys.data();
    std::size_t n = keys.size();
    while (n > 1) {
        const std::size_t half = n / 2;
        // For keys 0, 10, 20, 30 and value 20, base moves to the 20 and stays there; the count is
        // 2 + 1 = 3, so segment 2 holds the value.
        base = base[half] <= value ? base + half : base;
        n -= half;
    }
    return std::size_t(base - keys.data()) + (*base <= value ? 1 : 0);
}

// Moves a walker forward to the segment that holds the value, as a seek would.
void seek_through_index(const TempoSegmentCache* cache, TempoWalker* w, int32_t value, bool by_time)
{
    const auto& starts = cache->starts;
    if (starts.empty() || w->current == nullptr) {
        if (by_time)
            tempo_walker_seek_time(w, value);
        else
            tempo_walker_seek_ticks(w, value);
        return;
    }
    const std::vector<int32_t>& keys = by_time ? cache->start_times : cache->start_ticks;
    const std::size_t after = count_at_or_before(keys, value);
    if (after == 0)
        return;
    // Of equal keys the last is taken, so zero-length segments are passed over as in a walk.
    const TempoSegmentStart& s = starts[after - 1];
    if (s.start_ticks < w->start_ticks)
        return;  // seeks only move forward
    w->current = s.current;
    w->next = s.next;
    w->start_ticks = s.start_ticks;
    w->end_ticks = s.next != nullptr ? s.next->position : kEndless;
    w->start_time = s.start_time;
    w->carry = s.carry;
    w->user = value;
    w->lower_bound = 0;
    w->upper_bound = kEndless;
    // The song tempo matters only while the master track is off. If the source has changed, tempo
    // and end values are computed anew from the indexed start.
    const bool same_source = master_track_switch == cache->indexed_master_switch &&
                             (master_track_switch != 0 || song_time.song_tempo == cache->indexed_song_tempo);
    if (same_source) {
        w->tempo = s.tempo;
        w->end_time = s.end_time;
        w->end_carry = s.end_carry;
    } else {
        tempo_walker_compute(w);
    }
}

// The entry whose segment holds the value (ticks, or with by_time a time), filled from the
// base walker or from the nearest earlier entry when no entry holds it; null when the map
// gives no segment.
const TempoWalker* cache_entry_for(TempoSegmentCache* cache, int32_t value, bool by_time)
{
    int16_t candidate = -1;
    int16_t used = cache_find(cache, value, by_time, &candidate);
    if (used < 0) {
        const TempoWalker* from = &cache->base;
        // cache_find has ruled out an end after the value, so this holds only when the two are
        // equal.
        if (candidate >= 0 && end_of(cache->entries[candidate], by_time) >= value) {
            used = candidate;  // ends exactly at the value: used as it is
        } else {
            if (candidate >= 0) {
                // Moved to the front before the least recent entry is chosen, so that the entry
                // copied from is not the one given up.
                cache_touch(cache, candidate);
                from = &cache->entries[candidate];
            }
            used = cache_least_recent(cache);
            TempoWalker& filled = cache->entries[used];
            filled = *from;
            seek_through_index(cache, &filled, value, by_time);
        }
    }
    cache_touch(cache, used);
    const TempoWalker& entry = cache->entries[used];
    return entry.current != nullptr ? &entry : nullptr;
}

TempoSegmentCache* cache_of(void* mapping)
{
    return mapping != nullptr ? static_cast<ScaleConverters*>(mapping)->cache : nullptr;
}

// The conversion the cache stands in front of (ticks to time, or time to ticks), for when the
// map is not in use.
int32_t replaced_conversion(const TempoSegmentCache* cache, void* mapping, int32_t value, bool to_time)
{
    const ScaleConverters* r = cache != nullptr ? &cache->replaced : nullptr;
    const ScaleConverter f = r == nullptr ? nullptr : to_time ? r->position_to_offset : r->offset_to_position;
    // The replaced converter gets its own context; the mapping is passed only to the defaults.
    if (f != nullptr)
        return f(r->context, value);
    return to_time ? default_ticks_to_time(mapping, value) : default_time_to_ticks(mapping, value);
}

}  // namespace

int16_t cache_find_by_ticks(const TempoSegmentCache* cache, int32_t ticks, int16_t* candidate)
{
    return cache_find(cache, ticks, false, candidate);
}

int16_t cache_find_by_time(const TempoSegmentCache* cache, int32_t time, int16_t* candidate)
{
    return cache_find(cache, time, true, candidate);
}

// Installed as position_to_offset with the mapping as context. Without a map in use, a cache or a
// segment, the conversion it replaced does the work. A lookup reorders and may refill the entries,
// so calls on one cache must not overlap in time.
int32_t cached_ticks_to_time(void* mapping, int32_t ticks)
{
    TempoSegmentCache* cache = cache_of(mapping);
    refresh_song_time();
    if (song_time.tempo_map_in_use == 0 || cache == nullptr)
        return replaced_conversion(cache, mapping, ticks, true);
    if (ticks <= 0)
        return 0;
    const TempoWalker* entry = cache_entry_for(cache, ticks, false);
    return entry != nullptr ? time_in_segment(*entry, ticks) : replaced_conversion(cache, mapping, ticks, true);
}

int32_t cached_time_to_ticks(void* mapping, int32_t time)
{
    TempoSegmentCache* cache = cache_of(mapping);
    refresh_song_time();
    if (song_time.tempo_map_in_use == 0 || cache == nullptr)
        return replaced_conversion(cache, mapping, time, false);
    if (time <= 0)
        return 0;
    const TempoWalker* entry = cache_entry_for(cache, time, true);
    return entry != nullptr ? ticks_in_segment(*entry, time) : replaced_conversion(cache, mapping, time, false);
}

void position_text(int16_t format, int32_t value, char* text, char* short_text, bool placeholder)
{
    // -1 means no position. It has the real-time bit set like any negative value, so it must be
    // caught before write_position takes it for a time.
    if (format < 0 || format >= kPositionFormats || value == -1) {
        const bool shown = placeholder && format >= 0 && format < kPositionFormats;
        std::strcpy(text, shown ? kPlaceholders[format] : "");
        std::strcpy(short_text, shown ? "==" : "");
        return;
    }
    write_position(format, value, text, short_text, false);
}

void ruler_position_text(int16_t format, int32_t value, char* text, char* short_text)
{
    if (format < 0 || format >= kPositionFormats) {
        text[0] = short_text[0] = '\0';
        return;
    }
    if (value == -1) {
        std::strcpy(text, kDashes[format]);
        std::strcpy(short_text, "--");
        return;
    }
    write_position(format, value, text, short_text, true);
}

// Undoes write_position: gives ticks for format 0 and a time for the others, or -1 when the text
// does not have exactly the format's number of digit runs. The separators themselves are not
// checked.
int32_t position_from_text(int16_t format, const char* text)
{
    if (text == nullptr || format < 0 || format >= kPositionFormats || std::strcmp(text, kPlaceholders[format]) == 0 ||
        std::strcmp(text, kDashes[format]) == 0)
        return -1;
    constexpr int kFields[kPositionFormats] = {3, 5, 4, 1, 2, 3};
    int64_t f[5];
    int count = 0;
    if (!digit_runs(text, f, kFields[format], &count) || count != kFields[format])
        return -1;
    refresh_song_time();
    const int64_t fps = std::max<int16_t>(song_time.frames_per_second, 1);
    const int64_t perSecond = fps * kSubframesPerFrame;
    switch (format) {
    case 0: {
        const TempoMapRecord* signature = nullptr;
        const int64_t bar = f[0] - 1 - song_time.bar_display_offset;
        const int32_t start = bar_start(first_signature_record(current_tempo_map()), saturate(bar), &signature);
        // With no display offset, 3.2.10 is the start of 0-based bar 2 plus one beat and 10 ticks.
        // Beats past the bar's end run on into later bars.
        return saturate(start + (f[1] - 1) * beat_length(signature) + f[2]);
    }
    case 1:
        return saturate((((f[0] * 60 + f[1]) * 60 + f[2]) * fps + f[3]) * kSubframesPerFrame + f[4] -
                        song_time.smpte_offset);
    case 2:
        // rounded up, so that the time writes the same milliseconds again
        return saturate(((f[0] * 60 + f[1]) * 60 + f[2]) * perSecond + (f[3] * perSecond + 999) / 1000 -
                        song_time.smpte_offset);
    case 3:
        // No offset is taken off here or in the formats below, as they are written from
        // last_converted_time, which has none.
        return saturate(f[0] * kSubframesPerFrame);
    case 4:
        return saturate((f[0] * 40 + f[1]) * kSubframesPerFrame);
    default:
        // Reverses the last digit to the start of its step: 3 gives 60 subframes.
        return saturate((f[0] * 16 + f[1]) * kSubframesPerFrame + f[2] * 20);
    }
}

int32_t zero_fill_blanks(char* text)
{
    // Only blanks after the first other character are filled: " 0: 1:23: 8" becomes " 0:01:23:08".
    int32_t length = 0;
    bool seen = false;
    for (; text[length] != '\0'; ++length) {
        if (text[length] != ' ')
            seen = true;
        else if (seen)
            text[length] = '0';
    }
    return length;
}

// Writes width characters and a terminator, so text needs width + 1 bytes. A number that is too
// long loses its leading characters: 12345 in width 4 gives 2345.
void right_align_number(int32_t value, char* text, int width)
{
    char digits[12];
    int n = 0;
    int64_t v = value;
    const bool negative = v < 0;
    if (negative)
        v = -v;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        digits[n++] = '-';
    std::memset(text, ' ', size_t(std::max(width, 0)));
    for (int i = 0; i < n && i < width; ++i)
        text[width - 1 - i] = digits[i];
    text[std::max(width, 0)] = '\0';
}
