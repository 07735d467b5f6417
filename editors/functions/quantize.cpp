/*
 * Edits the events of a list held in an edit slot: moves them to a grid or a reference list,
 * reworks lengths and velocities, and fills, repeats, reverses or extracts. A quantised note
 * records its displacement in value, so position minus value leads back to where it was;
 * undo_quantize uses this and freeze_quantize gives it up. Code that moves events either collects
 * or marks them first and moves them in a later pass, or uses kNodeTouched so that none is handled
 * twice. Helpers read current_function_params even where a function is given its own block, so it
 * must be set beforehand.
 */
#include "editors/functions/quantize.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include "editors/arrangement/arrangement_undo.h"
#include "editors/functions/edit_functions.h"
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/event_edits.h"
#include "sequencer/transport.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"

// Switches quantize_notes from a full move onto the grid to a partial one, scaled by strength.
bool iterative_quantize = false;
// When not zero, groove_velocities copies the reference velocities instead of adding their
// accents.
int16_t groove_mode_word = 0;

namespace {

constexpr int32_t kMatchSteps = 100000;
constexpr int32_t kRecordingTail = 384;   // ticks a recording slot's last notes reach

EditFunctionParams& params() { return *current_function_params; }
bool quantize_backup_bit() { return (params().conditions & kFilterBackup) != 0; }
int32_t end_of(const EventNode* n) { return n->position + n->length; }
EventNode* head_of(int16_t slot) { return get_edit_list(slot); }

// Answers -1 for a slot without a part, which sends bar_start_at to its fallback of bars one whole
// note long.
int16_t arrangement_of(int16_t slot)
{
    const TrackRecord* part = slot_part(slot);
    return part != nullptr ? part->arrangement : -1;
}

int32_t bar_start_at(int16_t arrangement, int32_t position, int32_t* bar_length = nullptr)
{
    int16_t numerator = 4;
    int16_t denominator = 4;
    int32_t start;
    if (arrangement >= 0 && arrangement < kSongArrangements) {
        start = position_to_bar(arrangement, position, &numerator, &denominator, nullptr);
    } else {
        // The double remainder keeps r at zero or above, so a negative position rounds down to the
        // bar before it instead of up toward zero.
        const int32_t r = ((position % kTicksPerWhole) + kTicksPerWhole) % kTicksPerWhole;
        start = position - r;
    }
    // Numerator over denominator of a whole note, so 3/4 gives three quarters of kTicksPerWhole; a
    // denominator of zero falls back to a full whole note.
    if (bar_length != nullptr)
        *bar_length = denominator > 0 ? numerator * kTicksPerWhole / denominator : kTicksPerWhole;
    return start;
}

// The grid windows of the note quantises: the first runs from origin to origin + first_end
// with its target at origin, each next one is one grid long with a target one grid later.
struct GridWindows {
    int32_t start;
    int32_t end;
    int32_t target;
    int32_t grid;
    GridWindows(int32_t origin, int32_t first_end, int32_t g) : start(origin), end(origin + first_end), target(origin), grid(g) {}
    // Windows only move forward, so positions should come in rising order; callers skip one that
    // lies before start. With origin 0, first_end 48 and grid 96, position 60 passes the first
    // window and lands in 48 to 144, whose target is 96.
    void advance_to(int32_t position)
    {
        while (position >= end) {
            start = end;
            end += grid;
            target += grid;
        }
    }
};

void move_to(EventNode* e, int32_t position, int16_t slot)
{
    // a run that asks for backups gets the event's old place back from its undo
    backup_if_asked(e, &params());
    // Lists are searched by position, so a move relinks the node as well as changing its position.
    move_event_in_slot(e, find_event_at(e, position), slot);
    e->position = position;
    sync_event_position(e);
}

// Gathers the pointers before anything moves. Relinking during the walk could meet a note again at
// its new place or lose the rest of the list; the nodes themselves survive a move, so the pointers
// stay good.
std::vector<EventNode*> touched_notes(EventNode* from)
{
    std::vector<EventNode*> out;
    for (EventNode* n = note_from(from); !event_is_tail(n); n = next_note(n))
        if ((n->flags & kNodeTouched) != 0)
            out.push_back(n);
    return out;
}

// The move pass: touched notes cleared and moved by their displacement.
void move_by_displacement(const std::vector<EventNode*>& notes, int16_t slot)
{
    for (EventNode* n : notes) {
        n->flags &= uint16_t(~kNodeTouched);
        // Value stays set after the move, as the record that undo_quantize reads. A displacement
        // that would go below tick 0 stops there.
        move_to(n, std::max(0, n->position + n->value), slot);
    }
}

// The neighbour of x among the reference list's notes: the first at or after it, or the one
// before when that is strictly nearer (never the head).
EventNode* nearest_reference(EventNode* reference_head, int32_t x)
{
    EventNode* later = note_from(reference_head->next);
    EventNode* earlier = reference_head;
    while (!event_is_tail(later) && later->position < x) {
        earlier = later;
        later = next_note(later);
    }
    // No note lies before x, so the first one is the answer; null means the reference list holds
    // no notes at all. Past the last note the last one is taken, without wrapping to the start. At
    // equal distance the later note wins: with notes at 0 and 96, x = 48 gives 96.
    if (earlier == reference_head)
        return event_is_tail(later) ? nullptr : later;
    if (event_is_tail(later) || x - earlier->position < later->position - x)
        return earlier;
    return later;
}

int32_t bar_end_after(int16_t arrangement, int32_t position)
{
    int32_t length = kTicksPerWhole;
    const int32_t start = bar_start_at(arrangement, position, &length);
    return start + length;
}

// The notes at position that lie before `before` in the list and pass the filter.
template <class F>
void for_notes_at(EventNode* before, int32_t position, F f)
{
    // Goes back toward the head, the node without a predecessor, and stops at the first event
    // earlier than position, which relies on the list being in position order. Notes at one
    // position form a chord, so the callback reaches each filtered note of it.
    for (EventNode* n = before->prev; n->prev != nullptr && n->position >= position; n = n->prev)
        if (n->position == position && event_is_note(n) && !is_continuation_node(n) && event_passes_filter(n))
            f(n);
}

void set_short_length(EventNode* n, int32_t length, int16_t floor)
{
    // A length of zero becomes floor, which callers give as 4 or 8 ticks, so a shortened note
    // keeps some duration.
    n->length = uint16_t(int16_t(length) < 1 ? floor : length);
}

}  // namespace

// The bar that contains the range start, so the answer can lie before the range itself when a part
// begins in mid-bar.
int32_t list_bar_start(int16_t slot) { return bar_start_at(arrangement_of(slot), slot_range_start(*head_of(slot))); }

void move_event_to_position(EventNode* event, int32_t position, int16_t slot) { move_to(event, position, slot); }

// Rounds each filtered event to the nearest multiple of the grid, counted from tick 0 and not from
// a bar line. No displacement is recorded in value, so undo_quantize cannot reverse it.
int16_t quantize_all_events(int16_t slot, EditFunctionParams* p)
{
    const int32_t g = p->grid;
    if (g < 1)
        return 0;
    EventNode* head = head_of(slot);
    for (EventNode* e = head->next; !event_is_tail(e);) {
        // The score's attribute records move with the event before them.
        EventNode* next = next_event(e);
        // Taking one of these records as the next stop would carry the walk along to the place the
        // event moves to.
        while (!event_is_tail(next) && is_score_attribute_record(next))
            next = next_event(next);
        // An event moved later is met again further down the list; the mark keeps it from being
        // handled a second time.
        if ((e->flags & kNodeTouched) == 0 && event_passes_filter(e) && !is_score_attribute_record(e)) {
            e->flags |= kNodeTouched;
            const int32_t half = g / 2 + e->position;
            // Adds half a grid, then drops the remainder: with g = 96, position 50 gives 98 - 2 =
            // 96 and position 47 gives 95 - 95 = 0. The second modulo keeps the remainder positive
            // for negative positions.
            const int32_t q = half - ((half % g) + g) % g;
            // An event whose grid place is at or past the upper position limit stays where it is.
            if (q < p->position_high)
                move_to(e, q, slot);
        }
        e = next;
    }
    // Cleared before thinning, so that no mark survives into the next function that uses it.
    clear_event_flags(head->next, kNodeTouched);
    thin_controllers(slot, p);
    return 1;
}

// Moves each filtered note to the nearest grid line, counted from the bar in which the list
// begins. The first pass works out the moves while the list is still in its old order, the second
// carries them out.
int16_t quantize_notes(int16_t slot, EditFunctionParams* p)
{
    const int32_t g = p->grid;
    if (g < 2)
        return 0;
    EventNode* head = head_of(slot);
    const int32_t bar = list_bar_start(slot);
    EventNode* first = note_from(find_event_at(head->next, bar));
    GridWindows w(bar, g / 2, g);
    for (EventNode* n = first; !event_is_tail(n); n = next_note(n)) {
        w.advance_to(n->position);
        if (n->position < w.start || !event_passes_filter(n))
            continue;
        const int32_t shift = w.target - n->position;
        if (iterative_quantize) {
            n->work = 0;
            // A note within window of its target stays put; others go part of the way. With
            // strength 50, a note 20 ticks late moves back 10, and a further run takes it closer.
            if (std::abs(shift) > p->window)
                n->work = int16_t(shift * p->strength / 100);
        } else {
            // The second pass moves the note by the whole of value, not by shift alone. A note
            // therefore lands on its target when value was 0 on entry, the state in which
            // undo_quantize leaves the notes it handles.
            n->value = int16_t(n->value + shift);
        }
        n->flags |= kNodeTouched;
    }
    for (EventNode* n : touched_notes(first)) {
        n->flags &= uint16_t(~kNodeTouched);
        if (iterative_quantize) {
            // Partial moves add up in value, so one undo_quantize goes back over several runs.
            n->value = int16_t(n->value + n->work);
            move_to(n, n->position + n->work, slot);
        } else {
            move_to(n, n->position + n->value, slot);
        }
    }
    sync_continuation_positions(head->next);
    return 1;
}

// Quantises notes played close together as one unit, so a spread chord is not split between two
// grid lines. It measures how late or early the playing is on average, ties group members to their
// first note, then picks one target per group.
int16_t quantize_notes_grouped(int16_t slot, EditFunctionParams* p)
{
    const int32_t g = p->grid;
    if (g < 2)
        return 0;
    // The largest gap between neighbours of one group. With g = 96 it is 25, so notes at 100, 120
    // and 150 make a group of two and a separate note.
    const int32_t cap = g / 4 + 1;
    EventNode* head = head_of(slot);
    const int32_t bar = list_bar_start(slot);
    EventNode* start = note_from(find_event_at(head->next, bar));
    if (event_is_tail(start))
        return 0;
    int32_t sum = 0;
    // Starting at 1 avoids a division by zero when no note passes the filter, and draws the
    // average slightly toward 0: offsets 10, 20 and 30 give 60 / 4 = 15.
    int32_t count = 1;
    {
        GridWindows w(bar, g / 2, g);
        for (EventNode* n = start; !event_is_tail(n); n = next_note(n)) {
            w.advance_to(n->position);
            if (n->position < w.start || !event_passes_filter(n))
                continue;
            sum += n->position - w.target;
            ++count;
            n->flags |= kNodeTouched;
        }
    }
    const int32_t average = sum / count;
    for (EventNode* f = start; !event_is_tail(f);) {
        EventNode* previous = f;
        EventNode* n = next_note(f);
        // The gap is measured from the previous note but the span from the first, so a long run of
        // close notes is still broken up once it reaches one grid.
        while (!event_is_tail(n) && n->position - previous->position <= cap && n->position - f->position < g) {
            if ((n->flags & kNodeTouched) != 0)
                n->value = int16_t(f->position - n->position);
            previous = n;
            n = next_note(n);
        }
        f = n;
    }
    // Shifts the window borders by the average offset while the targets stay on the grid. With g =
    // 96 and an average of 15 the first window ends 63 ticks after the bar, so a group starting at
    // 60 goes back to the bar line instead of on to 96.
    GridWindows w(bar, g / 2 + average, g);
    for (EventNode* n = start; !event_is_tail(n); n = next_note(n)) {
        const int32_t v = n->position + n->value;
        w.advance_to(v);
        if (v < w.start)
            continue;
        // Since v already contains value, this leaves target minus position, the full way to the
        // grid line, whatever the group offset was.
        if ((n->flags & kNodeTouched) != 0)
            n->value = int16_t(n->value + w.target - v);
    }
    move_by_displacement(touched_notes(start), slot);
    clamp_to_list_range(slot);
    sync_continuation_positions(head->next);
    return 1;
}

// Brings notes that a quantise pushed just outside the list's range back to its edge. Both
// quantises that call it do so after their moves and before continuation positions are synced.
int16_t clamp_to_list_range(int16_t slot)
{
    EventNode* head = head_of(slot);
    const int32_t start = slot_range_start(*head);
    const int32_t end = slot_range_end(*head);
    const int32_t g = params().grid;
    for (EventNode* n = head->next; !event_is_tail(n) && n->position < start; n = n->next) {
        if (start - n->position >= g)
            break;
        // Value changes by the same amount as position, so their difference still leads to the
        // original place. Raising these leading events to start does not disturb the order, so no
        // relinking is needed.
        n->value = int16_t(n->value + start - n->position);
        n->position = start;
    }
    // The range end is exclusive: a note exactly on it goes one tick back, to the last position
    // inside.
    for (EventNode* n = get_list_tail(slot)->prev; n->prev != nullptr && n->position >= end; n = n->prev)
        if (n->position == end && event_is_note(n)) {
            n->position = end - 1;
            n->value = int16_t(n->value - 1);
        }
    sync_continuation_positions(head->next);
    return 1;
}

// Moves filtered notes back by their recorded displacement. A note brought from 100 to 96 has
// value -4, so it returns to 96 + 4 = 100. Notes with value 0 have nothing to undo and are passed
// over.
int16_t undo_quantize(int16_t slot)
{
    EventNode* head = head_of(slot);
    for (EventNode* n = note_from(head->next); !event_is_tail(n);) {
        EventNode* next = next_note(n);
        if ((n->flags & kNodeTouched) == 0 && n->value != 0 && event_passes_filter(n)) {
            // Guards against meeting the note again when its old place lies further on in the
            // list.
            n->flags |= kNodeTouched;
            const int32_t target = std::max(0, n->position - n->value);
            n->value = 0;
            move_to(n, target, slot);
        }
        n = next;
    }
    clear_event_flags(head->next, kNodeTouched);
    sync_continuation_positions(head->next);
    return 1;
}

// Makes the quantised positions final: nothing moves, but with value at 0 undo_quantize has no way
// back.
int16_t freeze_quantize(int16_t slot)
{
    for (EventNode* n = note_from(head_of(slot)->next); !event_is_tail(n); n = next_note(n))
        if (event_passes_filter(n)) {
            backup_if_asked(n, &params());
            n->value = 0;
        }
    return 1;
}

// Pulls notes onto the onsets of a reference list, repeated end to end for as long as the target
// list runs. The low 16 bits of p->delta name the reference slot, which must be open; the answer
// is 0 if it is not or if either list has no notes.
int16_t match_quantize(int16_t slot, EditFunctionParams* p)
{
    const int16_t reference = int16_t(p->delta & 0xFFFF);
    if (reference < 0 || reference >= kEditSlots || edit_slot_table.in_use[reference] == 0)
        return 0;
    // The farthest a note may be pulled, about half a grid; notes farther from an onset keep their
    // place.
    const int32_t cap = p->grid / 2 + 1;
    apply_delete_function(reference, 5);
    EventNode* rhead = head_of(reference);
    const int32_t cycle_length = slot_range_end(*rhead) - slot_range_start(*rhead);
    EventNode* head = head_of(slot);
    const int32_t list_start = slot_range_start(*head);
    const int32_t offset = list_bar_start(slot) - list_start;
    const TrackRecord* part = slot_part(slot);
    const int32_t base = is_recording() != 0 ? edit_function_links.record_start()
                                                           : (part != nullptr ? part->start : list_start);
    // Reference positions are relative, so they are laid out from here: the recording start or the
    // part start, moved back to the bar line the list begins in.
    const int32_t origin = base + offset;
    EventNode* first = note_from(head->next);
    EventNode* rfirst = note_from(rhead->next);
    if (event_is_tail(first) || event_is_tail(rfirst))
        return 0;
    // The main loop ignores notes before origin, so slightly early ones are drawn up to it here.
    for (EventNode* n = head->next; !event_is_tail(n) && n->position < origin; n = n->next)
        if (origin - n->position < cap && event_is_note(n) && !is_continuation_node(n)) {
            n->value = int16_t(origin - n->position);
            n->flags |= kNodeTouched;
        }
    // Walks list and reference together. A note belongs to target while it lies before window_end,
    // the midpoint to the next onset. With origin 0, onsets at 0, 100 and 192 and grid 96, a note
    // at 60 passes the windows ending at 1 and 50, then meets target 100 with window end 146; the
    // distance of 40 is within the cap of 49, so it moves to 100.
    int32_t cycle = 0;
    EventNode* r = rfirst;
    int32_t target = origin;
    int32_t next_target = origin + r->position;
    int32_t window_end = origin + r->position / 2 + 1;
    const auto advance = [&] {
        target = next_target;
        r = next_note(r);
        if (event_is_tail(r)) {
            // Past the last onset the reference starts over, one list length later.
            cycle += cycle_length;
            r = rfirst;
        }
        next_target = origin + cycle + r->position;
        window_end = target + (next_target - target) / 2;
    };
    int32_t steps = 0;
    // Each note and each advance costs a step. The limit ends the loop even when the reference
    // range has no length, in which case the windows would stop moving forward.
    for (EventNode* n = first; !event_is_tail(n) && steps <= kMatchSteps; ++steps) {
        if (n->position >= window_end) {
            advance();
            continue;
        }
        if (n->position >= origin && std::abs(int16_t(target - n->position)) <= cap && event_passes_filter(n)) {
            n->value = int16_t(target - n->position);
            n->flags |= kNodeTouched;
        }
        n = next_note(n);
    }
    // The warning does not cancel the run: notes matched before the limit are still moved below.
    if (steps > kMatchSteps - 1)
        edit_function_links.show_warning(kTextMatchTooLong);
    move_by_displacement(touched_notes(head->next), slot);
    clamp_to_list_range(slot);
    sync_continuation_positions(head->next);
    return 1;
}

// Gives the list the dynamics of a reference list, either by copying velocities or by adding
// accents and fitting the result back into the velocity range. The reference slot comes from the
// low half of p->delta, as in match_quantize.
int16_t groove_velocities(int16_t slot, EditFunctionParams* p)
{
    const int16_t reference = int16_t(p->delta & 0xFFFF);
    if (reference < 0 || reference >= kEditSlots || edit_slot_table.in_use[reference] == 0)
        return 0;
    EventNode* head = head_of(slot);
    EventNode* rhead = head_of(reference);
    int16_t sum = 0;
    int32_t count = 0;
    for (EventNode* n = note_from(head->next); !event_is_tail(n); n = next_note(n)) {
        // The sum is 16 bits wide, so a long list is averaged over its leading notes: at velocity
        // 100 that is the first 327.
        if (int32_t(sum) + n->data2 > INT16_MAX)
            break;
        sum = int16_t(sum + n->data2);
        ++count;
    }
    if (count == 0)
        return 1;
    const int32_t average = sum / count;
    const TrackRecord* rpart = rhead->part;
    const int32_t length = rpart != nullptr && rpart->length > 0 ? rpart->length : kTicksPerWhole;
    const TrackRecord* part = slot_part(slot);
    const int32_t part_start = part != nullptr ? part->start : 0;
    // Folds a note into one pass of the reference part. With a length of 384 and a part start of
    // 1000, position 1400 becomes 400 - 384 = 16; the second modulo serves notes before the part
    // start.
    const auto place = [&](const EventNode* n) { return ((n->position - part_start) % length + length) % length; };
    if (groove_mode_word != 0) {
        if (event_is_tail(note_from(rhead->next)))
            return 1;
        for (EventNode* n = note_from(head->next); !event_is_tail(n); n = next_note(n)) {
            backup_if_asked(n, p);
            if (EventNode* r = nearest_reference(rhead, place(n)))
                n->data2 = r->data2;
        }
        return 1;
    }
    // The starting limits span the normal velocity range, so accents that stay inside it cause no
    // scaling.
    int32_t lowest = 1;
    int32_t highest = 128;
    for (EventNode* n = note_from(head->next); !event_is_tail(n); n = next_note(n)) {
        // Notes clearly louder than the average count as accents already; left unmarked, they also
        // escape the second pass.
        if (n->data2 > average + 20)
            continue;
        const int32_t x = place(n);
        EventNode* r = nearest_reference(rhead, x);
        // A reference note more than two grids away has no say, and the note enters with its own
        // velocity.
        const int32_t w = r != nullptr && std::abs(r->position - x) <= 2 * p->grid ? r->aux : 0;
        const int32_t m = n->data2 + w;
        // Parked in aux because the final value needs the lowest and highest of the whole list,
        // known only after this loop.
        n->aux = int16_t(m);
        n->flags |= kNodeTouched;
        lowest = std::min(lowest, m);
        highest = std::max(highest, m);
    }
    for (EventNode* n = note_from(head->next); !event_is_tail(n); n = next_note(n)) {
        if ((n->flags & kNodeTouched) == 0)
            continue;
        n->flags &= uint16_t(~kNodeTouched);
        backup_if_asked(n, p);
        int32_t v = n->aux - lowest;
        // Squeezes the range when accents have widened it: with lowest -19 and highest 128, a
        // parked 100 gives 119 * 128 / 147 = 103.
        if (highest - lowest > 127)
            v = v * 128 / (highest - lowest);
        // The lower limit of 1 matters because a note-on with velocity 0 means note-off in MIDI.
        n->data2 = uint8_t(std::clamp(v, 1, 127));
    }
    return 1;
}

// Rounds note lengths to the nearest multiple of the length parameter and leaves positions alone.
// With a step of 48, length 70 becomes 48 and 72 becomes 96; one that rounds to zero gets a full
// step.
int16_t quantize_lengths(int16_t slot)
{
    const int32_t step = params().length;
    if (step < 1)
        return 0;
    for (EventNode* n = note_from(head_of(slot)->next); !event_is_tail(n); n = next_note(n))
        if (event_passes_filter(n)) {
            backup_if_asked(n, &params());
            const uint16_t c = uint16_t(n->length + step / 2);
            const int32_t length = c - c % step;
            n->length = uint16_t(length == 0 ? step : length);
        }
    return 1;
}

int16_t fix_lengths(int16_t slot)
{
    for (EventNode* n = note_from(head_of(slot)->next); !event_is_tail(n); n = next_note(n))
        if (event_passes_filter(n)) {
            backup_if_asked(n, &params());
            n->length = uint16_t(params().length);
        }
    return 1;
}

// Ends notes one tick before their part does. With a part end of 384, a note at 300 of length 84
// is cut to 83, while one at 383 would have no length left and is deleted. Notes without a part
// are passed over.
int16_t clip_lengths_to_part(int16_t slot)
{
    for (EventNode* n = note_from(head_of(slot)->next); !event_is_tail(n);) {
        // Fetched before the note can be deleted.
        EventNode* next = next_note(n);
        if (n->part != nullptr && event_passes_filter(n)) {
            const int32_t part_end = n->part->start + n->part->length;
            if (end_of(n) >= part_end) {
                const int32_t length = part_end - n->position - 1;
                if (length < 1) {
                    delete_event_in_slot(n, slot, quantize_backup_bit());
                } else {
                    backup_if_asked(n, &params());
                    n->length = uint16_t(length);
                }
            }
        }
        n = next;
    }
    return 1;
}

// Mirrors the filtered events within the position range if one is set, otherwise within the whole
// list. The new places are worked out for all events before the first one moves.
int16_t reverse_events(int16_t slot, EditFunctionParams* p)
{
    EventNode* head = head_of(slot);
    int32_t low = slot_range_start(*head);
    int32_t high = slot_range_end(*head);
    if ((p->conditions & kFilterPosition) != 0 && p->position_low != kNoPositionRange) {
        low = p->position_low;
        high = p->position_high;
    }
    // The mirrored offset is kept in a 16-bit field, so the range has to be limited; the
    // subtraction is done in 64 bits so it cannot overflow.
    if (int64_t(high) - low > kReverseMaximum) {
        edit_function_links.show_warning(kTextReverseTooLong);
        return 0;
    }
    std::vector<EventNode*> marked;
    for (EventNode* e = head->next; !event_is_tail(e); e = next_event(e)) {
        if (!event_passes_filter(e))
            continue;
        backup_if_asked(e, p);
        // A note is mirrored by its end, so that its sounding span is reversed: in a range of 0 to
        // 384, a note at 0 of length 96 goes to 288 and ends at 384. Other events have no span and
        // mirror by position.
        const int32_t offset = event_is_note(e) ? high - e->length - e->position : high - e->position;
        // An event reaching past high would get a negative offset; it is placed at low instead.
        e->work = int16_t(uint16_t(std::max(0, offset)));
        e->flags |= kNodeTouched;
        marked.push_back(e);
    }
    for (EventNode* e : marked) {
        e->flags &= uint16_t(~kNodeTouched);
        // Read back as unsigned, so offsets above 32767 come out as they were stored.
        move_to(e, low + uint16_t(e->work), slot);
    }
    return 1;
}

// Stretches notes to the start of the next ones, plus extra ticks: negative leaves a gap, positive
// an overlap. running is the furthest end reached so far, which tells whether a real gap precedes
// a note.
int16_t legato(int16_t slot, int16_t extra)
{
    EventNode* head = head_of(slot);
    EventNode* first = note_from(head->next);
    if (event_is_tail(first))
        return 1;
    // Stretching below skips notes that overlap the next one, so for a gap they are first cut to
    // meet it. With extra -10, notes at 0 (length 120) and 96: the first is cut to 96 here, then
    // set to 86 below.
    if (extra < 0) {
        int32_t running = end_of(first);
        for (EventNode* n = next_note(first), *previous = first; !event_is_tail(n); previous = n, n = next_note(n)) {
            if (!event_passes_filter(n))
                continue;
            backup_if_asked(n, &params());
            if (n->position < running && previous->position != n->position) {
                bool shortened = false;
                for_notes_at(n, previous->position, [&](EventNode* m) {
                    // Only the chord notes that reach the furthest end are cut; shorter ones stay
                    // as they are.
                    if (end_of(m) >= running) {
                        set_short_length(m, n->position - m->position, 4);
                        shortened = true;
                    }
                });
                if (shortened)
                    running = n->position;
            }
            running = std::max(running, end_of(n));
        }
    }
    int32_t running = end_of(first);
    EventNode* last = first;
    for (EventNode* n = next_note(first), *previous = first; !event_is_tail(n); previous = n, n = next_note(n)) {
        last = n;
        // Nothing sounds up to this note, so the whole chord at the previous position is
        // stretched; a longer note still sounding would make the gap unreal.
        if (n->position >= running) {
            for_notes_at(n, previous->position, [&](EventNode* m) {
                backup_if_asked(m, &params());
                set_short_length(m, n->position - m->position + extra, 8);
            });
            running = previous->position + (n->position - previous->position) + extra;
        }
        running = std::max(running, end_of(n));
    }
    const int32_t last_position = last->position;
    const TrackRecord* part = slot_part(slot);
    // The last chord has no successor and is held to the end of the bar in which the last note
    // ends, but not past the end of the part. The part end is added in 64 bits to avoid overflow.
    int32_t until = std::min<int64_t>(bar_end_after(arrangement_of(slot), end_of(last)),
                                      part != nullptr ? int64_t(part->start) + part->length : INT32_MAX);
    if (is_recording_slot(slot) != 0)
        until = last_position + kRecordingTail;
    // Starting from the node after last lets the backward walk include last itself. The clamp
    // keeps the result within the 16-bit length field.
    for_notes_at(last->next, last_position, [&](EventNode* m) {
        backup_if_asked(m, &params());
        m->length = uint16_t(std::clamp(until - m->position, 1, 65535));
    });
    return 1;
}

// Removes overlaps by shortening the earlier note, without closing gaps. Mode 1 looks at repeated
// notes of the same pitch; any other mode cuts whole chords at the next filtered note, whatever
// its pitch.
int16_t legato_overlaps(int16_t slot, int16_t mode)
{
    EventNode* head = head_of(slot);
    EventNode* first = note_from(head->next);
    if (mode == 1) {
        for (EventNode* n = first; !event_is_tail(n); n = next_note(n)) {
            const bool fixed_channel = n->part != nullptr && n->part->channel != -1;
            for (EventNode* m = next_note(n); !event_is_tail(m) && m->position < end_of(n); m = next_note(m)) {
                // With a channel set on the part, the channel bits of single notes are ignored and
                // just the message type has to match.
                const bool same_status = fixed_channel ? (m->status & 0xF0) == (n->status & 0xF0) : m->status == n->status;
                if (m->data1 == n->data1 && same_status && m->position > n->position) {
                    // Leaves one tick free before the repeat: a note at 0 of length 120, struck
                    // again at 96, gets length 95. The first later repeat decides, so the search
                    // ends here.
                    n->length = uint16_t(std::max(1, m->position - n->position - 1));
                    break;
                }
            }
        }
        return 1;
    }
    if (event_is_tail(first))
        return 1;
    int32_t running = end_of(first);
    for (EventNode* n = next_note(first), *previous = first; !event_is_tail(n); previous = n, n = next_note(n)) {
        if (event_passes_filter(n) && n->position < running && previous->position != n->position)
            for_notes_at(n, previous->position, [&](EventNode* m) {
                // running can still hold an end that has been cut since, so each note's own end is
                // checked again.
                if (end_of(m) >= n->position) {
                    backup_if_asked(m, &params());
                    set_short_length(m, n->position - m->position - 1, 4);
                }
            });
        running = std::max(running, end_of(n));
    }
    return 1;
}

// Inserts one new event on every grid step the filter allows, counted from the range start.
// Existing events stay. The status must have its top bit set and the grid must be at least 1, as a
// step of zero would not end.
int16_t fill_grid(int16_t slot, EditFunctionParams* p)
{
    if ((p->status & 0x80) == 0 || p->grid < 1)
        return 0;
    EventNode* head = head_of(slot);
    const int32_t end = slot_range_end(*head);
    for (int32_t t = slot_range_start(*head); t < end; t += p->grid) {
        // A blank event with just the position lets the filter judge a place before a node is
        // allocated for it.
        EventNode probe{};
        probe.position = t;
        if (!event_passes_filter(&probe))
            continue;
        EventNode* n = new_cleared_node();
        if (n == nullptr) {
            handle_out_of_memory();
            break;
        }
        n->position = t;
        n->status = uint8_t(p->status | (p->channel & 0x0F));
        n->data1 = p->data1;
        n->data2 = p->data2;
        n->data3 = 64;
        n->length = uint16_t(p->length);
        // Note-on events carry a length, which this flag declares; other kinds go in without it.
        if ((n->status & 0xF0) == 0x90)
            n->flags |= kNodeHasLength;
        n->part = head->part;
        insert_events_in_slot(find_event_at(head->next, t), n, slot, quantize_backup_bit());
    }
    return 1;
}

// Repeats the events between position_low and position_high up to the end of the list, replacing
// filtered events that were there. The range must not be empty, since its width is the step
// between copies.
int16_t repeat_range(int16_t slot, EditFunctionParams* p)
{
    EventNode* head = head_of(slot);
    const int32_t low = p->position_low;
    const int32_t high = p->position_high;
    const int32_t end = slot_range_end(*head);
    if (high <= low)
        return 0;
    {
        // Borrows the parameter block to aim the filter at the stretch after the range, then
        // restores it, because collecting the sources needs the original limits.
        const EditFunctionParams kept = *p;
        p->conditions |= kFilterPosition;
        p->position_low = high;
        p->position_high = end;
        for (EventNode* e = find_event_at(head->next, high); !event_is_tail(e);) {
            EventNode* next = next_event(e);
            if (event_passes_filter(e))
                delete_event_undoable(e);
            e = next;
        }
        *p = kept;
    }
    // Collected before any copy goes in, so that copies are not repeated themselves.
    std::vector<EventNode*> sources;
    for (EventNode* e = find_event_at(head->next, low); !event_is_tail(e) && e->position < high; e = next_event(e))
        if (event_passes_filter(e))
            sources.push_back(e);
    const TrackRecord* list_part = head->part;
    for (EventNode* e : sources) {
        // Counts in 64 bits so that the last step cannot overflow. With a range of 0 to 384 and a
        // list end of 1152, an event at 100 is copied to 484 and 868; 1252 is past the end.
        for (int64_t at = int64_t(high) + (e->position - low); at < end; at += high - low) {
            const TrackRecord* owner = e->part != nullptr ? e->part : list_part;
            TrackRecord* target = owner != nullptr ? find_part_at(int32_t(at), owner->track_number, owner->arrangement)
                                                   : nullptr;
            // Each copy belongs to the part lying at its own position on the same track; where
            // there is none, or a group, that copy is left out.
            if (target == nullptr || is_group_record(target))
                continue;
            EventNode* copy = copy_event_chain(e);
            if (copy == nullptr) {
                handle_out_of_memory();
                return 1;
            }
            for (EventNode* n = copy; n != nullptr; n = n->next) {
                // The chain is one event with its continuation nodes, so all of them share
                // position and part. The marks belong to the source and would mislead later
                // passes.
                n->position = int32_t(at);
                n->part = target;
                n->flags &= uint16_t(~(kNodeTouched | kNodeBackedUp));
            }
            insert_events_in_slot(find_event_at(head->next, int32_t(at)), copy, slot, true);
        }
    }
    return 1;
}

// Builds a new part on the same track from the filtered events, by copy or by taking them out of
// this list. They are gathered in a temporary edit slot, packed into part data, and the slot is
// given back before the part is placed.
int16_t extract_to_new_part(int16_t slot, bool copy)
{
    EventNode* head = head_of(slot);
    TrackRecord* part = head->part;
    int16_t target = 1;
    EventNode* new_head = is_recording() != 0 || part == nullptr ? nullptr : alloc_edit_slot(&target);
    TrackRecord* record = new_head != nullptr ? alloc_track() : nullptr;
    // Either allocation may have succeeded alone, so each is released separately.
    if (new_head == nullptr || record == nullptr || out_of_memory != 0) {
        edit_function_links.show_warning(kTextNoSlotForExtract);
        if (record != nullptr)
            free_track_record(record);
        if (new_head != nullptr)
            free_edit_slot(target);
        return 0;
    }
    if (target >= 64) {
        edit_function_links.show_warning(kTextTooManySlots);
        free_track_record(record);
        free_edit_slot(target);
        return 0;
    }
    *record = *part;
    // The plain copy above also took the source part's list links, edit slot and state flags. They
    // are reset so that the new record does not reach into the source's neighbours or count as
    // open in its slot.
    record->next = record->prev = record->part_back = record->part_next = nullptr;
    record->extensions = nullptr;
    record->flags &= uint8_t(~(kRecordInEditSlot | kRecordSharesData | kRecordSelected));
    record->edit_slot = kNoEditSlot;
    clear_undo_state(record);
    EventNode* tail = get_list_tail(target);
    const EventNode saved_head = *head;
    new_head->status = saved_head.status;
    new_head->data1 = saved_head.data1;
    new_head->data2 = saved_head.data2;
    new_head->data3 = saved_head.data3;
    new_head->length = saved_head.length;
    new_head->value = saved_head.value;
    new_head->part = record;
    bool failed = false;
    for (EventNode* e = head->next; !event_is_tail(e);) {
        // Taken before the event is moved to the other list, where its successor would be a
        // different one.
        EventNode* next = next_event(e);
        if (event_passes_filter(e)) {
            if (copy) {
                EventNode* chain = copy_event_chain(e);
                if (chain == nullptr) {
                    failed = true;
                    break;
                }
                for (EventNode* n = chain; n != nullptr;) {
                    // Inserting relinks the node, so the next one of the chain is remembered
                    // first.
                    EventNode* after = n->next;
                    n->part = record;
                    insert_node_before(tail, n);
                    n = after;
                }
            } else {
                for (EventNode* n = e; n != next; n = n->next) n->part = record;
                // Placing each event before the target's tail keeps the original order.
                move_event_in_slot(e, tail, slot);
            }
        }
        e = next;
    }
    // Nothing matched or memory ran out: list nodes, slot and record are all released, and 0 is
    // answered just for the case without a match.
    if (new_head->next == tail || failed) {
        free_event_list_nodes(new_head);
        free_edit_slot(target);
        free_track_record(record);
        return failed ? 1 : 0;
    }
    // The packed data stands on its own, so the nodes and the slot can go before the result is
    // checked.
    PackedEvent* data = pack_part_list(new_head, record);
    free_event_list_nodes(new_head);
    free_edit_slot(target);
    if (data == nullptr) {
        free_track_record(record);
        return 1;
    }
    record->data = data;
    scan_part_end(record, false);
    // From here the record owns its packed data, so a failure releases it with free_part and not
    // free_track_record.
    if (!set_part_track(record, part->arrangement, part->track_number, record->start)) {
        free_part(record);
        return 1;
    }
    renumber_tracks(part->arrangement);
    mark_part_removed(record);
    return 1;
}
