// The bar and beat cursor (bar_beat_cursor.h).

#include "shell/drawing/bar_beat_cursor.h"

#include "song/time/tempo_map.h"

namespace {

constexpr int32_t kWholeNote = 1536;  // ticks

// What stands for a missing end record: a map cut short ends here.
const TempoMapRecord kEndRecord{kMapEndPosition, {0, 0, 0}, 0};

// The bar length of a signature record, 0 when it would be no ticks.
int32_t bar_ticks(const TempoMapRecord* r)
{
    const int32_t denominator = r->value[0];
    const int32_t numerator = r->value[1];
    if (denominator == 0) return 0;
    // Dividing first means 6/8 gives 1536 / 8 * 6 = 1152, while a denominator above 1536 gives 0.
    return kWholeNote / denominator * numerator;
}

// Takes the signature of the record unless its bar or beat would be 0 ticks.
void take_signature(BarBeatCursor* c, const TempoMapRecord* r)
{
    const int32_t ticks = bar_ticks(r);
    // The first test also catches a numerator of 0, so the division by it behind the || never runs
    // with 0.
    if (ticks <= 0 || ticks / r->value[1] <= 0) return;
    c->numerator = r->value[1];
    c->denominator = r->value[0];
    c->ticks_per_bar = ticks;
}

}  // namespace

const TempoMapRecord* meter_next_signature(const TempoMapRecord* record)
{
    if (record == nullptr) return &kEndRecord;
    const TempoMapRecord* r = record;
    while (!is_end_record(r)) {
        ++r;
        // A linked block may itself begin with a link, so links are followed until a real record
        // stands here.
        while (is_link_record(r)) {
            r = follow_link(r);
            if (r == nullptr) return &kEndRecord;
        }
        if (r->kind == kMapSignature) return r;
    }
    return r;
}

void meter_start(BarBeatCursor* cursor, int32_t tick, const TempoMapRecord* record)
{
    const TempoMapRecord* r = record;
    for (int i = 0; r != nullptr && i < kMapRecordsPerBlock; ++i, ++r) {
        if (is_end_record(r) || is_link_record(r)) {
            r = nullptr;
            break;
        }
        if (r->kind == kMapSignature) break;
    }
    if (r != nullptr && r->kind != kMapSignature) r = nullptr;
    cursor->numerator = 4;
    cursor->denominator = 4;
    cursor->ticks_per_bar = kWholeNote;
    if (r != nullptr) take_signature(cursor, r);
    // The first signature applies from tick 0, whatever its own position is.
    cursor->bar_start = 0;
    cursor->next_signature = r != nullptr ? meter_next_signature(r) : &kEndRecord;
    cursor->bar = cursor->beat = cursor->tick = 0;
    meter_seek(cursor, tick);
}

void meter_seek(BarBeatCursor* c, int32_t tick)
{
    // The end record is its own successor, so without the second test a tick at or past its
    // position would loop for good.
    while (tick >= c->next_signature->position && !is_end_record(c->next_signature)) {
        const TempoMapRecord* s = c->next_signature;
        const int32_t p = s->position;
        // Whole bars are counted with the old bar length, so this must come before take_signature:
        // in 4/4 a signature at 3072 adds 3072 / 1536 = 2 bars.
        if (p > c->bar_start) c->bar = int16_t(c->bar + (p - c->bar_start) / c->ticks_per_bar);
        if (p > c->bar_start) c->bar_start = p;
        take_signature(c, s);
        c->next_signature = meter_next_signature(s);
    }
    if (tick < c->bar_start) {
        c->beat = c->tick = 0;
        return;
    }
    const int32_t beat_length = c->ticks_per_bar / c->numerator;
    const int32_t n = (tick - c->bar_start) / c->ticks_per_bar;
    c->bar = int16_t(c->bar + n);
    c->bar_start += n * c->ticks_per_bar;
    // In 3/4 from 0, tick 2000 gives n = 1 and a bar start of 1152; the 848 ticks left are beat 2,
    // tick 80.
    const int32_t in_bar = tick - c->bar_start;
    c->beat = int16_t(in_bar / beat_length);
    c->tick = int16_t(in_bar % beat_length);
}
