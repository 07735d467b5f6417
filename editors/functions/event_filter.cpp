/*
 * Decides which MIDI events an edit function touches and changes those that pass.
 * event_passes_filter reads its conditions from current_function_params, while the functions that
 * change events take a record pointer of their own, so a caller has to make that same record
 * current first. transform_event works out new values for one event; transform_events walks a
 * slot's list with it and relinks the events that move. The functions that change values mark the
 * part owning the data with kPartTransformed, and without the backup bit a later run leaves a
 * marked part alone. List walks stop at the tail node, whose next is null.
 */
#include "editors/functions/event_filter.h"

#include <algorithm>
#include <cstdlib>
#include "editors/functions/edit_functions.h"
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/event_edits.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/parts.h"

// Strength -1 makes compress_velocities aim at the average, and percent 100 moves a velocity the
// whole way there in mode 0, which is the mode a zeroed grid selects.
EditFunctionParams initial_function_params()
{
    EditFunctionParams p{};
    p.position_low = kNoPositionRange;
    p.position_high = kTailSentinelStart;
    p.strength = -1;
    p.percent = 100;
    return p;
}

EditFunctionParams default_function_params = initial_function_params();
EditFunctionParams* current_function_params = &default_function_params;

namespace {

// Pitch classes of the 22 scales, as 12-bit patterns (bit n = pitch class n).
constexpr uint16_t kScales[22] = {
    0xAB5, 0x9AD, 0xAAD, 0x6ED, 0x295, 0x6D3, 0xACD, 0x29D, 0x999, 0x575, 0x18D,
    0x9CD, 0x573, 0x5CB, 0x8D1, 0x6D9, 0x1A3, 0x1A5, 0x973, 0xB6D, 0x555, 0xFFF,
};

bool transformed(const TrackRecord* part) { return part != nullptr && (part->flags94 & kPartTransformed) != 0; }
bool backup_asked(const EditFunctionParams* p) { return (p->conditions & kFilterBackup) != 0; }

int32_t current_of(const EventNode* e, int target)
{
    switch (target) {
    case kTargetData1: return e->data1;
    case kTargetData2: return e->data2;
    case kTargetLength: return e->length;
    case kTargetChannel: return e->status & 0x0F;
    default: return 0;
    }
}

// Linear ramp from v at position_low to w at position_high. With v 20, w 100 and a range of 0 to
// 1920, an event at 480 gets 20 + 80 * 480 / 1920 = 40. The arithmetic is 64-bit because the
// product of a value difference and a position can exceed 32 bits.
int32_t ramp(const EditFunctionParams* p, const EventNode* e, int32_t v, int32_t w)
{
    const int64_t low = p->position_low;
    const int64_t high = p->position_high;
    // An empty range would divide by zero below, so the start value stands.
    if (low == high)
        return v;
    const int64_t step = int64_t(std::abs(w - v)) * (e->position - low) / (high - low);
    return int32_t(w > v ? v + step : v - step);
}

// The bounds may come in either order, since only their distance and the smaller one count. The
// random factors are made unsigned before the multiplication, so an overflow wraps instead of
// being undefined.
int32_t random_between(int32_t v, int32_t w)
{
    const uint32_t r = uint32_t(std::rand()) * uint32_t(std::rand()) & 0xFFFF;
    return int32_t((int64_t(r) * (std::abs(v - w) + 1) / 65535 + std::min(v, w)) & 0x7F);
}

// Reflects c about v, then shifts by octaves until the result lies in 1..127, which keeps the
// pitch class. 70 about 60 gives 50; 100 about 40 gives -20, which becomes 4 after two octaves up.
int32_t mirror(int32_t c, int32_t v)
{
    const int32_t d = std::abs(c - v);
    int32_t r = c > v ? v - d : v + d;
    while (r > 127) r -= 12;
    while (r <= 0) r += 12;
    return r;
}

// A note moved by a position transform: in front of the first event at its new place.
void move_to_position(EventNode* e, int32_t position, EventNode* head, int16_t slot)
{
    // The search runs before the new position is written, so it sees the event still at its old
    // position.
    move_event_in_slot(e, find_event_at(head, position), slot);
    e->position = position;
    sync_event_position(e);
}

}  // namespace

// Follows kNodeContinues to the last node of the event and steps past it. The result is never
// null: from the tail it returns the tail again, so callers test with event_is_tail.
EventNode* next_event(EventNode* node)
{
    EventNode* n = node;
    while ((n->flags & kNodeContinues) != 0 && n->next != nullptr) n = n->next;
    return n->next != nullptr ? n->next : n;
}

// Continuation nodes are passed over even when their status byte looks like a note, so one event
// is not met twice.
EventNode* note_from(EventNode* node)
{
    EventNode* n = node;
    while (!event_is_tail(n) && (!event_is_note(n) || is_continuation_node(n))) n = n->next;
    return n;
}

EventNode* next_note(EventNode* node) { return event_is_tail(node) ? node : note_from(next_event(node)); }

void backup_if_asked(EventNode* event, const EditFunctionParams* params)
{
    if (backup_asked(params))
        backup_event(event);
}

// Parts that share data share one kPartTransformed mark, kept on the owner; a part without prev is
// taken as its own owner.
TrackRecord* transformed_owner(TrackRecord* part)
{
    return part == nullptr || part->prev == nullptr ? part : shared_data_owner(part);
}

// Here v is the value under test and a and b are the bounds. Operators 5 and 6 count both bounds
// as inside: 72 passes operator 5 with bounds 60 and 72. An unknown operator rejects.
int16_t compare_value(int16_t a, int16_t v, int16_t op, int16_t b)
{
    switch (op) {
    case 0: return 1;
    case 1: return v > a;
    case 2: return v < a;
    case 3: return v == a;
    case 4: return v != a;
    case 5: return a <= v && v <= b;
    case 6: return v < a || v > b;
    default: return 0;
    }
}

int16_t event_passes_filter(const EventNode* e)
{
    const EditFunctionParams* p = current_function_params;
    // kFilterBackup is the sign bit of the 16-bit field and no condition, so a record holding only
    // that bit passes every event.
    int c = p->conditions & 0x7FFF;
    if (c == 0)
        return 1;
    if ((c & kFilterSelected) != 0) {
        if ((e->flags & kNodeSelected) == 0)
            return 0;
        // The selection bit is dropped once met, so that the equality test on kFilterPosition
        // below still works as a shortcut.
        c &= ~kFilterSelected;
        if (c == 0)
            return 1;
    }
    if ((c & kFilterPosition) != 0) {
        if (e->position < p->position_low || e->position >= p->position_high)
            return 0;
        if (c == kFilterPosition)
            return 1;
    }
    if ((c & kFilterCycle) != 0) {
        // A cycle of length zero matches nothing, which also keeps the remainder below from
        // dividing by zero.
        if (p->cycle_length == 0)
            return 0;
        // The offset is used as it stands, without the division by 100 that other transform values
        // get. With offset 0 and length 480, position 2000 gives 80.
        const int32_t r = (e->position - p->transform_values[kCycleOffsetValue]) % p->cycle_length;
        const int32_t low = p->cycle_low;
        bool pass = true;
        // These operators differ from compare_value: 1 and 2 include the bound, and 5 and 6 treat
        // cycle_high as outside the range.
        switch (p->cycle_operator) {
        case 0: break;
        case 1: pass = r >= low; break;
        case 2: pass = r <= low; break;
        case 3: pass = r == low; break;
        case 4: pass = r != low; break;
        case 5: pass = low <= r && r < p->cycle_high; break;
        case 6: pass = r < low || r >= p->cycle_high; break;
        default: pass = false;
        }
        if (!pass)
            return 0;
    }
    if ((c & kFilterData1) != 0 && !compare_value(p->data1, e->data1, p->data1_operator, p->data1_high))
        return 0;
    if ((c & kFilterStatus) != 0) {
        // The channel nibble is dropped on both sides, so status 0x93 equals a condition of 0x90.
        const int16_t kind = (e->status & 0x80) != 0 ? e->status & 0xF0 : e->status & 0x70;
        if (!compare_value(p->status & 0xF0, kind, p->status_operator, 0))
            return 0;
    }
    if ((c & kFilterData2) != 0 && !compare_value(p->data2, e->data2, p->data2_operator, p->data2_high))
        return 0;
    // Leaves early when none of the remaining conditions is asked. A position bit still set here
    // only means the longer way, as that test has already passed.
    if ((c & ~(kFilterCycle | kFilterData1 | kFilterData2 | kFilterStatus)) == 0)
        return 1;
    if ((c & kFilterLength) != 0 &&
        !compare_value(p->length, int16_t(e->length), p->length_operator, p->length_high))
        return 0;
    if ((c & kFilterChannel) != 0 &&
        !compare_value(p->channel, e->status & 0x0F, p->channel_operator, p->channel_high))
        return 0;
    if ((c & kFilterWork) != 0 && !compare_value(p->work, e->aux, p->work_operator, 0))
        return 0;
    if ((c & kFilterPart) != 0 && e->part != p->part)
        return 0;
    // One common bit is enough to pass; a zero mask rejects every event.
    if ((c & kFilterEventFlags) != 0 && (e->flags & p->flag_mask) == 0)
        return 0;
    return 1;
}

// A pitch outside the scale goes down if the semitone below belongs to it, otherwise up to the
// next member. If 61 over root 0 is missing, 60 is tried first, then 62, 63 and so on. The upward
// search ends because each pattern has at least one bit set.
int16_t fit_to_scale(int16_t c, int16_t index, int16_t root)
{
    const uint32_t pattern = kScales[std::clamp<int16_t>(index, 0, 21)];
    // For non-negative pitches and roots the added 12 keeps k at 1 or more, so k - 1 is still a
    // valid bit index.
    const int k = (c % 12) - (root % 12) + 12;  // the pattern repeats every 12 bits, so k reads mod 12
    const auto in_scale = [&](int bit) { return (pattern >> (bit % 12) & 1) != 0; };
    if (in_scale(k))
        return c;
    if (in_scale(k - 1))
        return int16_t(c - 1);
    int i = 1;
    while (!in_scale(k + i)) ++i;
    return int16_t(c + i);
}

// Values are stored in hundredths. Multiply and divide use f itself and so allow fractions: with f
// 150, a value of 80 becomes 120 or 53. The others use the whole part v. Only operators 1 to 4
// apply minimum or maximum, each at the end it can cross, so callers must bound the result
// themselves.
int32_t transform_value(const EditFunctionParams* p, const EventNode* e, int target, int32_t minimum,
                        int32_t maximum)
{
    const int32_t c = current_of(e, target);
    const int32_t f = p->transform_values[target];
    const int32_t v = f / 100;
    const int32_t w = p->second_values[target];
    switch (p->transform_operators[target]) {
    case 0: return c;
    case 1: return std::min(c + v, maximum);
    case 2: return std::max(c - v, minimum);
    case 3: return f == 0 ? c : int32_t(std::clamp<int64_t>(int64_t(c) * f / 100, minimum, maximum));
    case 4: return f == 0 ? c : int32_t(std::clamp<int64_t>(int64_t(c) * 100 / f, minimum, maximum));
    case 5: return v;
    case 6: return e->data1;
    case 7: return e->data2;
    case 8: return 64;
    case 9: return 127 - c;
    case 10: return v < 0 || v > 21 ? c : fit_to_scale(int16_t(c), int16_t(v), int16_t(w));
    case 11: return mirror(c, v);
    case 12: return ramp(p, e, v, w);
    case 13: return random_between(v, w);
    default: return c;
    }
}

// Changes the event's values in place but not its position: for a position transform it stores old
// minus new position in p->delta and returns 1, and the caller does the move. Because values are
// computed from the snapshot, data1 with operator 7 and data2 with operator 6 swap the two bytes.
int16_t transform_event(EventNode* e, EditFunctionParams* p)
{
    const EventNode before = *e;  // every value transform reads the bytes from before it
    if (backup_asked(p))
        backup_event(e);
    int16_t moved = 0;
    const int16_t t = p->transforms;
    if ((t & kTransformPosition) != 0 && p->transform_operators[kTargetPosition] != 0) {
        const int64_t pos = e->position;
        const int64_t f = p->transform_values[kTargetPosition];
        const int64_t v = f / 100;
        const int64_t start = e->part != nullptr ? e->part->start : 0;
        int64_t r = 0;
        switch (p->transform_operators[kTargetPosition]) {
        case 1: r = pos + v; break;
        case 2: r = std::max<int64_t>(pos - v, 0); break;
        // Scaling is relative to the part start. With start 1920, position 2400 and f 50 the
        // result is 1920 + 480 * 50 / 100 = 2160, so delta is 240.
        case 3: r = start + (pos - start) * f / 100; break;
        case 4: r = f == 0 ? pos : start + (pos - start) * 100 / f; break;
        default: r = 0;
        }
        r = std::clamp<int64_t>(r, 0, kTailSentinelStart - 1);
        p->delta = int32_t(pos - r);
        moved = 1;
    }
    const bool channel_kind = (e->status & 0xA0) != 0;
    if ((t & kTransformStatus) != 0 && channel_kind) {
        // The status value replaces the high nibble and keeps the channel: 14400 / 100 is 0x90,
        // which makes 0x93 out of 0xB3. The length flag follows the new status, and the data1 and
        // length steps below test that new state.
        e->status = uint8_t((e->status & 0x0F) | (p->transform_values[kTargetStatus] / 100));
        e->flags &= uint16_t(~kNodeHasLength);
        if (e->status >= 0x80 && e->status <= 0x9F)
            e->flags |= kNodeHasLength;
    }
    int32_t d1 = e->data1;
    int32_t d2 = e->data2;
    if ((t & kTransformData1) != 0 && (e->status & 0x80) != 0)
        d1 = transform_value(p, &before, kTargetData1, 0, 127);
    if ((t & kTransformData2) != 0)
        d2 = transform_value(p, &before, kTargetData2, 0, 127);
    if ((t & kTransformChannel) != 0 && channel_kind)
        e->status = uint8_t((e->status & 0xF0) | (transform_value(p, &before, kTargetChannel, 0, 15) & 0x0F));
    if ((t & kTransformLength) != 0 && (e->status & 0x80) != 0 && (e->flags & kNodeHasLength) != 0)
        e->length = uint16_t(std::clamp(transform_value(p, &before, kTargetLength, 1, 65535), 1, 65535));
    // Results are masked, not clamped, so a set value of 130 ends up as 2.
    e->data1 = uint8_t(d1 & 0x7F);
    e->data2 = uint8_t(d2 & 0x7F);
    return moved;
}

// Mode 2 leaves an untransformed copy of each passing event and transforms the original.
int16_t transform_events(int16_t slot, EditFunctionParams* p, int16_t mode)
{
    EventNode* head = get_edit_list(slot);
    TrackRecord* owner = transformed_owner(head->part);
    if (!backup_asked(p) && transformed(owner))
        return 1;
    for (EventNode* e = head->next; !event_is_tail(e);) {
        // Taken before the event is relinked, because a move changes e->next.
        EventNode* next = next_event(e);
        // An event moved later in the list is reached again by this walk; the touched flag keeps
        // it from being transformed twice. Copies carry the flag for the same reason.
        if ((e->flags & kNodeTouched) == 0 && event_passes_filter(e)) {
            if (mode == 2) {
                EventNode* copy = copy_event_chain(e);
                if (copy == nullptr) {
                    handle_out_of_memory();
                    // Leaves only the loop, so the touched flags are still cleared and the changes
                    // made so far still mark the part.
                    break;
                }
                for (EventNode* n = copy; n != nullptr; n = n->next) n->flags |= kNodeTouched;
                insert_events_in_slot(e, copy, slot, backup_asked(p));
            }
            const int32_t old = e->position;
            if (transform_event(e, p) != 0) {
                e->flags |= kNodeTouched;
                move_to_position(e, old - p->delta, head, slot);
                e->value = 0;
            }
        }
        e = next;
    }
    clear_event_flags(head->next, kNodeTouched);
    sync_continuation_positions(head->next);
    if (owner != nullptr)
        owner->flags94 |= kPartTransformed;
    return 1;
}

// Selection sort within each group of notes at one position: the lowest remaining note moves in
// front of the group's rest, then the search goes on behind it. 67, 60, 64 becomes 60, 67, 64 and
// then 60, 64, 67. Since equal pitches also replace the candidate, they come out in reverse order.
int16_t sort_chords_by_pitch(int16_t slot)
{
    EventNode* head = get_edit_list(slot);
    clear_event_flags(head->next, kNodeTouched);
    for (EventNode* front = note_from(head->next); !event_is_tail(front);) {
        const int32_t at = front->position;
        EventNode* lowest = front;
        for (EventNode* n = next_note(front); !event_is_tail(n) && n->position == at; n = next_note(n))
            if (n->data1 <= lowest->data1)
                lowest = n;
        if (lowest != front)
            move_event_in_slot(lowest, front, slot);
        front = next_note(lowest);
    }
    return 1;
}

int16_t transform_events_scale(int16_t slot, EditFunctionParams* p)
{
    // Sorting first makes chord notes arrive in rising pitch, which the comparison with the
    // previous note below relies on.
    sort_chords_by_pitch(slot);
    EventNode* head = get_edit_list(slot);
    TrackRecord* owner = transformed_owner(head->part);
    bool changed = false;
    int16_t last_source = -1;
    int16_t last_result = -1;
    for (EventNode* e = note_from(head->next); !event_is_tail(e); e = next_note(e)) {
        if (!event_passes_filter(e) || (e->part != nullptr && e->part->track_class == kTrackClassDrum))
            continue;
        // The mark is set only after the loop, so a first run does not block itself halfway.
        if (!backup_asked(p) && transformed(owner))
            continue;
        const EventNode before = *e;
        const int32_t keep_position = e->position;
        transform_event(e, p);
        e->position = keep_position;  // a position it computes is not applied here
        if ((p->options & kScaleOptionFit) != 0) {
            const int16_t index = std::min<int16_t>(p->scale_index, 21);
            const int16_t source = e->data1;
            int16_t r = fit_to_scale(source, index, p->scale_root);
            // Keeps two neighbouring different pitches from merging. If 60 and then 61 both fit to
            // 60, the second is fitted again from 62; in a falling line the retry starts two
            // semitones lower.
            if (last_source >= 0 && last_source != source && r == last_result)
                r = fit_to_scale(int16_t(last_source < source ? r + 2 : r - 2), index, p->scale_root);
            e->data1 = uint8_t(std::clamp<int16_t>(r, 0, 127));
            last_source = source;
            last_result = r;
        }
        if (e->data1 != before.data1 || e->data2 != before.data2 || e->status != before.status ||
            e->length != before.length)
            changed = true;
    }
    if (changed && owner != nullptr)
        owner->flags94 |= kPartTransformed;
    return 1;
}

// Nodes are tested one by one, continuation nodes included. With kFilterSelected among the
// conditions this narrows the existing selection, since the flag is read before it is rewritten.
int16_t select_by_filter(int16_t slot)
{
    EventNode* head = get_edit_list(slot);
    for (EventNode* n = head->next; !event_is_tail(n); n = n->next)
        if (event_passes_filter(n))
            n->flags |= kNodeSelected;
        else
            n->flags &= uint16_t(~kNodeSelected);
    return 1;
}

// The first pass averages the velocities of the passing notes, the second changes them. Returns 0
// when no note passed or none could be changed.
int16_t compress_velocities(int16_t slot, EditFunctionParams* p)
{
    EventNode* head = get_edit_list(slot);
    TrackRecord* owner = transformed_owner(head->part);
    int32_t sum = 0;
    int32_t count = 0;
    for (EventNode* e = note_from(head->next); !event_is_tail(e); e = next_note(e))
        if (event_passes_filter(e)) {
            sum += e->data2;
            ++count;
        }
    if (count == 0)
        return 0;
    // An explicit target is the centre the velocities are drawn toward.
    const int32_t t = p->strength == -1 ? sum / count : p->strength;
    // Below 100, percent is the share of the distance that remains: with percent 30, velocity 100
    // and target 60, 40 * 70 / 100 = 28 is taken off, giving 72. Above 100 the note moves away
    // from the target: at 150, velocity 64 against 60 becomes 70.
    const int32_t s = p->percent >= 100 ? p->percent : 100 - p->percent;
    bool done = false;
    for (EventNode* e = note_from(head->next); !event_is_tail(e); e = next_note(e)) {
        if (!event_passes_filter(e) || (!backup_asked(p) && transformed(owner)))
            continue;
        backup_if_asked(e, p);
        const int32_t v = e->data2;
        int32_t result = v;
        switch (p->grid) {
        case 0: {
            const int32_t d = int16_t(v - t);
            const int32_t limit = p->percent > 100 ? (d > 0 ? 128 - v : v) : std::abs(d);
            const int32_t a = std::abs(d) * s / 100 > limit ? limit : std::abs(d);
            const int32_t m = a * s / 100;
            if (p->percent > 100)
                result = d > 0 ? v + m : v - m;
            else
                result = d > 0 ? v - m : v + m;
            break;
        }
        case 1:
            transform_event(e, p);
            result = e->data2;
            break;
        // The inner max keeps the upper bound from falling below the lower one, for which
        // std::clamp is undefined.
        case 2: result = std::clamp<int32_t>(v, p->data2, std::max<int32_t>(p->data2, p->velocity_maximum)); break;
        default: break;
        }
        // The floor is 1 because a MIDI note-on with velocity 0 means note-off.
        e->data2 = uint8_t(std::clamp(result, 1, 127));
        done = true;
    }
    if (!done)
        return 0;
    if (owner != nullptr)
        owner->flags94 |= kPartTransformed;
    return 1;
}
