/*
 * Keeps a locked part's events fixed in real time by storing their times beside their tick
 * positions and working out one from the other through song_time, whose answers depend on the
 * current tempo map. Locking rebuilds the packed stream with a time record behind each event
 * record, and unlocking rebuilds it without them. After a tempo change the times are the
 * reference: start, length and tick positions are derived from them. After a move in ticks it is
 * the other way round: the stored times are shifted first. Parts open in edit slots are converted
 * in place, ticks to times before the map changes and back afterwards, so those two calls form a
 * pair.
 */
#include "song/time/time_lock.h"

#include <algorithm>
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/time/tempo_map.h"

namespace {

int16_t timer_resolution_setting = 1;

// Covers MIDI note-off and note-on on all 16 channels. For these events the tick length sits in
// the next continuation record, so their time record needs a span as well as a time.
bool locked_note_event(uint8_t status) { return status >= 0x80 && status <= 0x9F; }

// Tick and time arithmetic in 64 bits, brought back into the range of a position.
int32_t locked_time_of(int64_t ticks) { return song_time.ticks_to_time(clamp_position(ticks)); }
// Callers add times in 64 bits, and the clamp comes before the narrowing, so a sum past 0x7FFFFFFF
// stops there instead of wrapping to a negative time.
int32_t locked_ticks_of(int64_t time)
{
    return song_time.time_to_ticks(static_cast<int32_t>(std::clamp<int64_t>(time, 0, 0x7FFFFFFF)));
}

// A part position kept inside 24 bits and below the end and long-data markers.
int32_t locked_offset(int64_t ticks) { return static_cast<int32_t>(std::clamp<int64_t>(ticks, 0, kLongDataPlaceholder - 1)); }

// The mark in data1 makes stream walkers treat the record as part of the event before it. Only 24
// bits are kept, low byte first: time 0x012345 is stored as 0x45 in position[2], 0x23 in status
// and 0x01 in data2. The first two position bytes stay untouched, since they belong to the span.
void put_record_time(PackedEvent* record, int32_t time)
{
    record->data1 = kContinuationMark;
    record->position[2] = static_cast<uint8_t>(time);
    record->status = static_cast<uint8_t>(time >> 8);
    record->data2 = static_cast<uint8_t>(time >> 16);
}

// A span above 0xFFFF saturates instead of wrapping, so a very long note is cut to the longest
// span that fits and does not turn into a short one.
void put_record_span(PackedEvent* record, int32_t span)
{
    const auto s = static_cast<uint16_t>(std::clamp(span, 0, 0xFFFF));
    record->position[0] = static_cast<uint8_t>(s);
    record->position[1] = static_cast<uint8_t>(s >> 8);
}

// The record behind an event record when it continues the event, else null.
PackedEvent* record_continuing(PackedEvent* record)
{
    PackedEvent* next = packed_next(record);
    return next != nullptr && is_continuation(*next) ? next : nullptr;
}

// The tick length kept in a note record (bytes 2..3).
int32_t note_record_ticks(const PackedEvent& n) { return n.position[1] | (n.position[2] << 8); }

void set_note_record_ticks(PackedEvent& n, int32_t length)
{
    const auto l = static_cast<uint16_t>(std::clamp(length, 0, 0xFFFF));
    n.position[1] = static_cast<uint8_t>(l);
    n.position[2] = static_cast<uint8_t>(l >> 8);
}

// Copies the old stream into the new one, adding (lock) or leaving out (unlock) the time
// record behind each event record. False when a block was refused.
bool copy_with_time_records(TrackRecord* part, PackedEvent* source, PackedEvent* target, bool lock)
{
    // The result of each put_packed is the next write place, which may lie in another block, so it
    // must be carried on rather than stepped by hand. On failure the half-written target is left
    // for the caller to free.
    PackedEvent* at = target;
    PackedEvent* r = source;
    while (r != nullptr && !is_end_record(*r)) {
        if (is_continuation(*r)) { // a stray continuation with no event: dropped
            r = packed_next(r);
            continue;
        }
        PackedEvent event = *r;
        at = put_packed(at, event);
        if (at == nullptr || out_of_memory != 0) return false;
        PackedEvent* next = packed_next(r);
        // Positions in a part count from its start, while time records hold song time. An event at
        // 480 in a part starting at 1920 gets the time of tick 2400.
        const int64_t ticks = int64_t{packed_position(event)} + part->start;
        if (lock) {
            PackedEvent t{};
            // The note record is looked up in the old stream, where it directly follows the event;
            // in the new stream the time record goes between them. A note length of 0xFFFF is not
            // converted, and such a note gets a plain time.
            const PackedEvent* n = next != nullptr && is_continuation(*next) ? next : nullptr;
            if (locked_note_event(event.status) && n != nullptr && note_record_ticks(*n) != 0xFFFF)
                set_time_span_record(&t, clamp_position(ticks), note_record_ticks(*n));
            else
                set_time_record(&t, clamp_position(ticks));
            at = put_packed(at, t);
            if (at == nullptr || out_of_memory != 0) return false;
        } else if (next != nullptr && is_continuation(*next)) {
            next = packed_next(next); // the time record
        }
        // The remaining continuations keep their order, so a locked stream reads event, time
        // record, then note, value or long-data records. update_locked_positions relies on this
        // order.
        while (next != nullptr && is_continuation(*next)) {
            at = put_packed(at, *next);
            if (at == nullptr || out_of_memory != 0) return false;
            next = packed_next(next);
        }
        r = next;
    }
    // The loop stops at the old end record without copying it, so the new stream needs its own.
    PackedEvent end{};
    set_end_record(end);
    at = put_packed(at, end);
    return at != nullptr && out_of_memory == 0;
}

bool slot_holds_locked_part(int16_t slot)
{
    if (edit_slot_table.in_use[slot] == 0 || edit_slot_table.slots[slot] == nullptr) return false;
    const TrackRecord* part = edit_slot_table.slots[slot]->head.part;
    return part != nullptr && is_time_locked(part) && !is_audio_record(part);
}

// Every event node of the slot, head and tail sentinels left out.
template <class F>
void for_each_locked_slot_node(int16_t slot, F f)
{
    EditSlotRecord* s = edit_slot_table.slots[slot];
    // The callback may change a node but must not unlink or free it, because n->next is read after
    // the call.
    for (EventNode* n = s->head.next; n != nullptr && n != &s->tail && n->next != nullptr; n = n->next) f(n);
}

}  // namespace

int32_t time_record_time(const PackedEvent& record)
{
    return record.position[2] | (record.status << 8) | (record.data2 << 16);
}

uint16_t time_record_span(const PackedEvent& record)
{
    return static_cast<uint16_t>(record.position[0] | (record.position[1] << 8));
}

void set_time_record(PackedEvent* record, int32_t ticks) { put_record_time(record, locked_time_of(ticks)); }

// The span is the difference of two converted positions, not a converted length, so a tempo change
// inside the note counts. For 480 ticks from 1920 it is the time of 2400 minus the time of 1920.
void set_time_span_record(PackedEvent* record, int32_t ticks, int32_t length)
{
    const int32_t time = locked_time_of(ticks);
    put_record_time(record, time);
    put_record_span(record, locked_time_of(int64_t{ticks} + length) - time);
}

PackedEvent* write_time_record(PackedEvent* record, int32_t ticks)
{
    // Starts from the record already at the write position, so the two span bytes, which
    // set_time_record leaves alone, come through unchanged.
    PackedEvent t = *record;
    set_time_record(&t, ticks);
    return put_packed(record, t);
}

PackedEvent* write_time_span_record(PackedEvent* record, int32_t ticks, int32_t length)
{
    PackedEvent t = *record;
    set_time_span_record(&t, ticks, length);
    return put_packed(record, t);
}

int32_t time_record_ticks(const PackedEvent* record)
{
    return std::max(0, locked_ticks_of(time_record_time(*record)));
}

// Converts both ends and subtracts, so the tick length follows tempo changes within the note: time
// 1000 with span 200 gives the ticks of 1200 minus the ticks of 1000. length may be null when only
// the position is wanted.
int32_t time_record_note(const PackedEvent* record, int32_t* length)
{
    int32_t time = time_record_time(*record);
    if (time > kLargestRecordTime) time = 0;
    const int32_t ticks = std::max(0, locked_ticks_of(time));
    if (length != nullptr) *length = std::max(0, locked_ticks_of(int64_t{time} + time_record_span(*record)) - ticks);
    return ticks;
}

void update_part_time_span(TrackRecord* part)
{
    // The start time must be set first, because the span is measured from it. Whole units are
    // stored rounded down, so 1000 becomes 31 and reads back as 992. The largest unsaturated value
    // is 65000, which keeps 0xFFFF free as the mark for a saturated span.
    part->state = locked_time_of(part->start);
    const int64_t span = int64_t{locked_time_of(int64_t{part->start} + part->length)} - part->state;
    part->time_span = span >= kTimeSpanLimit ? kTimeSpanSaturated
                                             : static_cast<uint16_t>(std::max<int64_t>(span, 0) / kTimeSpanUnit);
}

// Returns 1 only when the stream was rebuilt. A null part, one without data, a group, a part
// already in the wanted state or an unknown mode gives 0 and changes nothing. The old stream stays
// in place until the copy is complete, so a refused block leaves the part with its former data and
// flags.
int16_t lock_part_time(TrackRecord* part, int16_t mode)
{
    if (part == nullptr || part->data == nullptr || is_group_record(part)) return 0;
    const bool locked = is_time_locked(part);
    if ((mode == kLockPart && locked) || (mode == kUnlockPart && !locked) ||
        (mode != kLockPart && mode != kUnlockPart))
        return 0;
    const uint8_t old_flags88 = part->flags88;
    if (mode == kLockPart) {
        part->flags88 |= kRecordTimeLocked;
        update_part_time_span(part);
    } else {
        part->flags88 &= static_cast<uint8_t>(~kRecordTimeLocked);
    }
    stop_part_playback(part);
    PackedEvent* old = part->data;
    PackedEvent* data = new_packed_stream(kPurposePartData);
    if (data == nullptr || !copy_with_time_records(part, old, data, mode == kLockPart)) {
        if (data != nullptr) free_packed_data(block_of_payload(data));
        part->flags88 = old_flags88;
        restart_part_playback(part);
        return 0;
    }
    // Replaced before the copies are counted, so this part no longer counts as a user of the old
    // stream.
    part->data = data;
    part->flags &= static_cast<uint8_t>(~kRecordSharesData);
    // The old data goes when no other part (and no drag association) still uses it.
    if (count_part_copies(part->arrangement, old) == 0) free_packed_data(block_of_payload(old));
    scan_part_end(part, false);
    restart_part_playback(part);
    return 1;
}

// Returns 1 in every case, even for a missing track, so the result says nothing about single
// parts. On a group track only the track's own flag is cleared.
int16_t unlock_track_parts(int16_t arrangement, int16_t track)
{
    TrackRecord* t = get_track(track, arrangement);
    if (t == nullptr) return 1;
    arrangement_link.set_busy_cursor(true);
    t->flags88 &= static_cast<uint8_t>(~kRecordTimeLocked);
    if (t->track_class != kTrackClassGroup)
        for (TrackRecord* p = t->part_next; p != nullptr; p = p->part_next) lock_part_time(p, kUnlockPart);
    arrangement_link.set_busy_cursor(false);
    return 1;
}

void retime_locked_parts(int16_t arrangement)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    if (head == nullptr) return;
    // A mark left over from earlier would make the loop below skip that part.
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next)
        r->flags69 &= static_cast<uint8_t>(~kRecordShiftDone);
    // A move re-sorts the chain, so the walk starts again after each one.
    for (bool moved = true; moved;) {
        moved = false;
        for (TrackRecord* p = first_part(arrangement); p != nullptr && p->next != nullptr; p = p->next) {
            if (!is_time_locked(p) || is_group_record(p) || p->track_class == kTrackClassGroup ||
                is_hidden_record(p) || (p->flags & kRecordInEditSlot) != 0 || (p->flags69 & kRecordShiftDone) != 0)
                continue;
            // The stored start time and span give both ends under the new map: with state 10000
            // and time_span 100 the part runs from the ticks of 10000 to the ticks of 13200.
            const int32_t start = locked_ticks_of(p->state);
            const int32_t end = locked_ticks_of(int64_t{p->state} + int64_t{p->time_span} * kTimeSpanUnit);
            stop_part_playback(p);
            // The event positions count from the new start.
            p->start = start;
            update_locked_positions(p);
            p->length = std::max(0, end - start);
            move_part(p, p->track_number, arrangement, start);
            // A saturated span may fall short of the events: the length grows to them.
            scan_part_end(p, false);
            // The mark is what ends the outer loop: each pass handles one unmarked part and starts
            // over, until a whole walk finds none.
            p->flags69 |= kRecordShiftDone;
            moved = true;
            break;
        }
    }
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next)
        r->flags69 &= static_cast<uint8_t>(~kRecordShiftDone);
}

int16_t retime_locked_part(TrackRecord* part, int16_t mode)
{
    if (part == nullptr || !is_time_locked(part)) return 0;
    // Must be read before update_part_time_span overwrites state with the new start time. If state
    // was 5000 and the new start lies at 8000, the shift is 3000 and an event at 5400 moves to
    // 8400.
    const int64_t shift = int64_t{locked_time_of(part->start)} - part->state;
    update_part_time_span(part);
    const auto m = static_cast<uint16_t>(mode);
    // Modes 0 and 1 refresh only the part's start time and span and leave the event times as they
    // are.
    if ((m & kRetimeForce) == 0 && (m == 0 || m == 1)) return 1;
    if (part->data == nullptr || is_group_record(part)) return 1;
    for (PackedEvent* r = part->data; r != nullptr && !is_end_record(*r); r = packed_next(r)) {
        if (is_continuation(*r)) continue;
        PackedEvent* t = record_continuing(r);
        if (t == nullptr) continue;
        const int64_t time = int64_t{time_record_time(*t)} + shift;
        // The upper limit matters because time_record_note reads a larger time as 0, which would
        // throw the note back to the start of the song. Spans need no change, since all times
        // shift equally.
        put_record_time(t, static_cast<int32_t>(std::clamp<int64_t>(time, 0, kLargestRecordTime)));
        r = t;
    }
    update_locked_positions(part);
    return 1;
}

// part->start must already hold the new start, because the positions are counted from it; an event
// whose time falls before it is placed at 0. The times themselves are only read, so the call can
// be repeated without drift.
int16_t update_locked_positions(TrackRecord* part)
{
    if (part == nullptr || part->data == nullptr || is_group_record(part)) return 1;
    for (PackedEvent* r = part->data; r != nullptr && !is_end_record(*r);) {
        if (is_continuation(*r)) {
            r = packed_next(r);
            continue;
        }
        PackedEvent* t = record_continuing(r);
        if (t == nullptr) { // an event without its time record keeps its place
            r = packed_next(r);
            continue;
        }
        if (locked_note_event(r->status)) {
            int32_t length = 0;
            const int32_t ticks = time_record_note(t, &length);
            set_packed_position(*r, locked_offset(int64_t{ticks} - part->start));
            PackedEvent* n = record_continuing(t);
            if (n != nullptr && note_record_ticks(*n) != 0xFFFF) set_note_record_ticks(*n, length);
        } else {
            set_packed_position(*r, locked_offset(int64_t{time_record_ticks(t)} - part->start));
        }
        // The time record and the rest of the event (note, value or long-data records).
        r = packed_next(t);
        while (r != nullptr && is_continuation(*r)) r = packed_next(r);
    }
    return 1;
}

// Until slots_from_time runs, the position and length of these nodes are times and must not be
// read as ticks. The same slots must still hold locked parts then, or their nodes would stay in
// time units.
void slots_to_time()
{
    for (int16_t slot = 0; slot < kPlayerSlots; ++slot) {
        if (!slot_holds_locked_part(slot)) continue;
        arrangement_link.mute_slot_player(slot);
        for_each_locked_slot_node(slot, [](EventNode* n) {
            // Kept because the length needs the old tick position after n->position has been
            // overwritten.
            const int32_t position = n->position;
            n->position = locked_time_of(position);
            if ((n->flags & kNodeHasLength) != 0)
                n->length = static_cast<uint16_t>(
                    std::clamp<int64_t>(int64_t{locked_time_of(int64_t{position} + n->length)} - n->position, 0, 0xFFFF));
        });
    }
    arrangement_link.audio_prepare_tempo_change();
}

void slots_from_time()
{
    for (int16_t slot = 0; slot < kPlayerSlots; ++slot) {
        if (!slot_holds_locked_part(slot)) continue;
        for_each_locked_slot_node(slot, [](EventNode* n) {
            const int32_t time = n->position;
            n->position = locked_ticks_of(time);
            // The lower limit is 1 here, so a note that shrinks below one tick under the new map
            // does not end up with length 0.
            if ((n->flags & kNodeHasLength) != 0)
                n->length = static_cast<uint16_t>(
                    std::clamp<int64_t>(int64_t{locked_ticks_of(int64_t{time} + n->length)} - n->position, 1, 0xFFFF));
        });
        arrangement_link.position_slot_player(slot);
    }
    arrangement_link.audio_finish_tempo_change();
}

void set_timer_resolution(uint16_t value)
{
    // Settings from 3 up are stored as 4, the step itself, and get_timer_resolution turns that
    // back into 3.
    const auto step = static_cast<int16_t>(value >= 3 ? 4 : value);
    arrangement_link.set_timer_step(step);
    timer_resolution_setting = step;
}

int16_t get_timer_resolution() { return timer_resolution_setting > 3 ? int16_t{3} : timer_resolution_setting; }

int32_t round_to_timer_step(int32_t ticks)
{
    // Clearing low bits rounds down: 7 becomes 6 with setting 2 and 4 with setting 3.
    switch (get_timer_resolution()) {
    case 2: return ticks & ~1;
    case 3: return ticks & ~3;
    default: return ticks;
    }
}
