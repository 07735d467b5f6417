/*
 * Quantizes the notes of an edit slot by working out, region by region, which straight or triplet
 * grid they were played on. The notes are copied to a scratch list, chords shrink to one onset
 * there, bar markers are added, and each bar is searched for triplets before straight grids. The
 * resulting markers move into the real list, where each gives its grid index to the notes after
 * it; the notes are then snapped and corrected towards multiples of 192 ticks. The helpers share
 * the file-level run, which analytic_quantize must set first. Odd grid indices are straight and
 * even ones triplet.
 */
#include "editors/functions/analytic_quantize.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include "editors/arrangement_view.h"
#include "editors/functions/edit_functions.h"
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/event_edits.h"
#include "editors/functions/quantize.h"
#include "realtime/keld32/time_record.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"

namespace {

constexpr int32_t kScratchHeadPosition = -349525;
constexpr int32_t kTripletLimit = 272;     // ticks: longer intervals are classified by position alone
constexpr int32_t kStraightWindow = 192;
constexpr int32_t kMinimumLevel = 96;

// A band of intervals in ticks and the grid index it suggests. The bands leave gaps, so an
// interval can belong to none.
struct Range {
    int32_t low, high;  // [low, high)
    int16_t index;
};
constexpr Range kStraight[] = {{18, 30, 3}, {36, 60, 5}, {80, 112, 7}, {170, 214, 9}};
constexpr Range kTriplet[] = {{28, 38, 4}, {58, 70, 6}, {114, 140, 8}, {236, 274, 10}, {474, 552, 12}};

// Tolerances and base index of the quantize in progress. It is shared by the helpers below, so two
// runs must not overlap.
AnalyticRun run{};

int32_t grid_of(int16_t index) { return kAnalyticGrids[std::clamp<int16_t>(index, 0, kAnalyticGridCount - 1)]; }
// Tests the length flag rather than the status, so a note that has been turned into a marker still
// counts as a note. The next test keeps the list's tail out.
bool note_flagged(const EventNode* n) { return (n->flags & kNodeHasLength) != 0 && n->next != nullptr; }
bool fixed(const EventNode* n) { return (n->flags & kAnalysisFixed) != 0; }
bool touched(const EventNode* n) { return (n->flags & kNodeTouched) != 0; }
bool is_bar_marker(const EventNode* n) { return n->status == kMarkerBar && n->next != nullptr; }
bool unfixed_grid_point(const EventNode* n) { return n->status == kMarkerGridPoint && !fixed(n); }

// Answers -1 in the gaps: in the straight table 50 gives 5, while 60 lies past that band's open
// end and gives no index.
int16_t in_table(const Range* table, size_t count, int32_t interval)
{
    for (size_t i = 0; i < count; ++i)
        if (interval >= table[i].low && interval < table[i].high)
            return table[i].index;
    return -1;
}

// Rounds to the nearest multiple, a half going up. The double modulo keeps this right below zero:
// with grid 96, -60 becomes -96 and -10 becomes 0.
int32_t round_to(int32_t position, int32_t grid)
{
    const int32_t half = position + grid / 2;
    return half - ((half % grid) + grid) % grid;
}

// Answers the tail when no bar follows, so callers test next before they trust the position. It
// must not be called on the tail itself.
EventNode* next_bar_marker(EventNode* from)
{
    EventNode* n = from->next;
    while (n->next != nullptr && !is_bar_marker(n)) n = n->next;
    return n;
}

// A note of the scratch list inside [low, high) (markers that stand on notes count).
EventNode* note_in(EventNode* from, int32_t low, int32_t high)
{
    for (EventNode* n = from; n->next != nullptr && n->position < high; n = n->next)
        if (n->position >= low && note_flagged(n))
            return n;
    return nullptr;
}

// True for a node already classified as triplet. The null and end tests let callers pass a
// neighbour without checking it first.
bool decided_even(const EventNode* n)
{
    return n != nullptr && n->next != nullptr && n->prev != nullptr && (n->flags & kAnalysisDecided) != 0 &&
           n->value % 2 == 0;
}

// The length chooses the mode. Above 0, a node closer than run.proximity is reused, marked touched
// and given the length unless it is fixed. With 0 a near node is returned unchanged. With -1 a new
// node is made even beside an existing one, and its length is stored as 0xFFFF. The reused node
// may be a note. Null means no node could be had.
EventNode* place_grid_marker(EventNode* hint, int32_t position, int32_t length)
{
    EventNode* at = find_event_at(hint, position);
    if (length != -1) {
        EventNode* use = nullptr;
        if (at->next != nullptr && (at->position == position || at->position - position < run.proximity))
            use = at;
        else if (at->prev != nullptr && at->prev->prev != nullptr && position - at->prev->position < run.proximity)
            use = at->prev;
        if (use != nullptr) {
            if (length == 0)
                return use;
            use->flags |= kNodeTouched;
            if (!fixed(use))
                use->length = uint16_t(length);
            return use;
        }
    }
    EventNode* n = new_cleared_node();
    if (n == nullptr)
        return nullptr;
    *n = *at;
    // The copy brought the neighbour's links along; they must go before the node is inserted.
    n->next = n->prev = nullptr;
    n->position = position;
    n->status = kMarkerGridPoint;
    n->value = 6;
    n->flags = length > 0 ? kNodeTouched : 0;
    n->length = uint16_t(length);
    insert_node_before(at, n);
    return n;
}

void copy_notes_to_scratch(int16_t slot, EventNode* scratch)
{
    EventNode* tail = scratch;
    while (tail->next != nullptr) tail = tail->next;
    bool first = true;
    for (EventNode* n = note_from(get_edit_list(slot)->next); !event_is_tail(n); n = next_note(n)) {
        // Notes before position 0 take no part in the analysis, though they remain in the slot's
        // own list.
        if (n->position < 0)
            continue;
        EventNode* copy = new_cleared_node();
        // When nodes run out, the analysis goes on with the notes copied so far.
        if (copy == nullptr)
            break;
        *copy = *n;
        copy->next = copy->prev = nullptr;
        copy->flags &= uint16_t(~kNodeContinues);
        insert_node_before(tail, copy);
        if (first)
            scratch->part = copy->part;
        first = false;
    }
    // Far below zero, so the head sorts before the copied notes, which start at 0 or later.
    scratch->position = kScratchHeadPosition;
}

void merge_chords(EventNode* scratch)
{
    run.tolerance = int16_t(grid_of(run.base) / 2 - 1);
    run.slack = int16_t(run.tolerance - 2);
    run.proximity = int16_t(2 * run.tolerance - run.tolerance / 4);
    // The chord window grows with the tempo: a tempo field of 120000 gives 120 / 16 = 7 and so 15
    // ticks.
    const int32_t w = 2 * ((time_record().tempo / 1000) / 16) + 1;
    for (EventNode* q = scratch->next; q->next != nullptr;) {
        q->flags &= uint16_t(~(kAnalysisChordHead | kAnalysisChordMember | 0x200));
        EventNode* previous = q;
        int32_t offsets = 0;
        int32_t members = 0;
        EventNode* n = q->next;
        for (; n->next != nullptr; n = n->next) {
            // The gap is taken from the previous member, not the head, so a spread chord can grow
            // longer than the window. The length test matters only when w exceeds 23; below that,
            // a gap inside the window is 22 or less anyway.
            const int32_t gap = n->position - previous->position;
            if (!(gap < w && (n->length >= w || gap <= 22)))
                break;
            n->flags = uint16_t((n->flags & ~kAnalysisChordHead) | kAnalysisChordMember);
            offsets += n->position - q->position;
            ++members;
            previous = n;
        }
        if (members > 0) {
            q->flags |= kAnalysisChordHead;
            // The head moves by half the members' mean offset. A head at 100 with members at 104
            // and 108 has offsets of 12 in total, and 12 / 4 moves it to 103.
            q->position += offsets / (2 * members);
        }
        q = n;
    }
    // Only the heads stay, so the later interval tests see one onset per chord. These are scratch
    // copies; the real notes are unaffected.
    for (EventNode* n = scratch->next; n->next != nullptr;) {
        EventNode* next = n->next;
        if ((n->flags & kAnalysisChordMember) != 0)
            delete_event_node(n);
        n = next;
    }
}

void place_bar_markers(EventNode* scratch, int16_t arrangement)
{
    if (scratch->next->next == nullptr)
        return;
    EventNode* last = scratch->next;
    while (last->next->next != nullptr) last = last->next;
    const int32_t last_position = last->position;
    int16_t numerator = 4, denominator = 4;
    // Sets numerator and denominator as a side effect. Outside the song arrangements it assumes
    // 4/4 bars counted from position 0.
    const auto bar_at = [&](int32_t position) {
        if (arrangement >= 0 && arrangement < kSongArrangements)
            return position_to_bar(arrangement, position, &numerator, &denominator, nullptr);
        numerator = denominator = 4;
        return position - ((position % kTicksPerWhole) + kTicksPerWhole) % kTicksPerWhole;
    };
    for (int32_t bar = bar_at(scratch->next->position);;) {
        // Called for the time signature at this bar's own start, since it can change from bar to
        // bar; the position it returns is not needed.
        bar_at(bar);
        // At least 1 tick, so that the loop always moves on.
        const int32_t length = std::max<int32_t>(1, numerator * kTicksPerWhole / std::max<int16_t>(denominator, 1));
        // Length 0 reuses a note close to the bar line. That note keeps its position and its note
        // flag, while its status, data and length become the bar's.
        if (EventNode* m = place_grid_marker(scratch->next, bar, 0)) {
            m->status = kMarkerBar;
            m->data1 = uint8_t(numerator);
            m->data2 = uint8_t(denominator);
            m->length = uint16_t(length);
        }
        // Signatures such as 4/4 and 6/4 get a half-bar marker; 3/4, 2/4 and 6/8 do not.
        if (numerator % 2 == 0 && numerator >= denominator)
            if (EventNode* m = place_grid_marker(scratch->next, bar + length / 2, 0)) {
                m->status = kMarkerHalfBar;
                m->length = uint16_t(length / 2);
            }
        // Tested after placing, so one bar line beyond the last note is marked as well and closes
        // the last bar.
        if (bar > last_position)
            break;
        bar += length;
    }
}

// Gives each onset a first grid index from the distance to the next one. Long gaps say little, so
// there only a note lying on a triplet position is decided; other nodes keep 5 without the decided
// flag.
void classify_onsets(EventNode* scratch)
{
    for (EventNode* n = scratch->next; n->next != nullptr; n = n->next) {
        n->flags &= uint16_t(~kAnalysisDecided);
        n->value = 5;
        const int32_t d = n->next->next != nullptr ? n->next->position - n->position : INT32_MAX;
        // Near a multiple of 64 but not of 192. Position 65 is 1 tick from 64 and 65 ticks from
        // the nearest multiple of 192, so it counts as a triplet position.
        const bool sixteenth_triplet = grid_distance(n->position, 64) < 2 && grid_distance(n->position, 192) > 2;
        if (d < kTripletLimit) {
            n->value = grid_index_for(run, n, d);
            if (note_flagged(n) && sixteenth_triplet) {
                n->flags |= kAnalysisDecided | kAnalysisHint;
                n->value = 4;
            }
            n->flags |= kAnalysisDecided;
        } else if (note_flagged(n)) {
            if (sixteenth_triplet) {
                n->flags |= kAnalysisDecided | kAnalysisHint;
                // A position like 130 reaches the second test instead: it is 2 ticks from 128 and
                // far from a multiple of 384, and gets 6.
                n->value = 4;
            } else if (grid_distance(n->position, 128) < 4 && grid_distance(n->position, 384) > 4) {
                n->flags |= kAnalysisDecided | kAnalysisHint;
                n->value = 6;
            }
        }
    }
}

// Fixes the marker as the start of a decided region. Its length is left alone, because past_fixed
// uses it to find where the region ends.
void make_decided(EventNode* m, int16_t index, int32_t round_grid)
{
    m->status = kMarkerDecided;
    m->flags |= kAnalysisFixed;
    m->value = index;
    m->position = round_to(m->position, round_grid);
}

// Tests whether the region from m holds three nearly equal steps and fixes m as a triplet marker
// if so. The region must start near a multiple of its own length.
void decide_triplet(EventNode* m)
{
    const int32_t a = m->length;
    if (a <= 0 || grid_distance(m->position, a) > run.slack)
        return;
    const int32_t c = a / 3;
    // The allowed error for one step: 4 ticks wider for thirds above 128, 2 tighter up to 32 and 3
    // tighter up to 16.
    int32_t t = run.tolerance + (c > 128 ? 4 : 0) - (c <= 32 ? 2 : 0) - (c <= 16 ? 1 : 0);
    EventNode* p = m;
    bool moved = false;
    // One node crowded against the start may be stepped over; a second one means this is no clean
    // triplet.
    while (p->next->next != nullptr && std::abs(p->next->position - p->position) < c / 2) {
        if (moved)
            return;
        p = p->next;
        moved = true;
    }
    EventNode* r = p->next;
    EventNode* s = r->next != nullptr ? r->next : nullptr;
    EventNode* u = s != nullptr && s->next != nullptr ? s->next : nullptr;
    // Three intervals need four real nodes, so a region that runs into the tail is refused.
    if (r->next == nullptr || s == nullptr || s->next == nullptr || u == nullptr || u->next == nullptr)
        return;
    // Two notes are enough, or a single one whose position already hinted at a triplet. Without
    // this, helper points alone would prove a triplet.
    int weight = 0;
    for (const EventNode* x : {p, r, s})
        if (note_flagged(x))
            weight += (x->flags & kAnalysisHint) != 0 ? 2 : 1;
    if (weight <= 1)
        return;
    const int32_t d1 = r->position - p->position;
    const int32_t d2 = s->position - r->position;
    const int32_t d3 = u->position - s->position;
    if (std::abs(d1 + d2 + d3 - a) > 3 * t)
        return;
    // The summed error may be larger when two steps fit well. For a = 384 and t = 23, onsets at 0,
    // 130, 250 and 384 give errors 2, 8 and 6; their sum of 16 is within 46 + 11 = 57.
    const int32_t e[3] = {std::abs(d1 - c), std::abs(d2 - c), std::abs(d3 - c)};
    const int below = int(e[0] < t) + int(e[1] < t) + int(e[2] < t);
    if (e[0] + e[1] + e[2] > (below >= 2 ? 2 * t + t / 2 : 2 * t))
        return;
    // Clearing the low bit makes the index even, which later code reads as triplet. The marker
    // itself is rounded to the grid one index lower.
    const int16_t index = int16_t(grid_index_for(run, m, c) & ~1);
    make_decided(m, index, grid_of(int16_t(index - 1)));
}

// Step 1 shared by both analyses: the bar's unfixed grid points go, its touched marks are
// cleared, and the start point of the walk.
int32_t prepare_bar(EventNode* bar, EventNode* end)
{
    for (EventNode* n = bar->next; n != end;) {
        EventNode* next = n->next;
        if (unfixed_grid_point(n))
            delete_event_node(n);
        else
            n->flags &= uint16_t(~kNodeTouched);
        n = next;
    }
    bar->flags &= uint16_t(~kNodeTouched);
    // Up to 24 ticks of earliness are forgiven before rounding down: a bar marker on a note at
    // 1530 gives 1554 and starts the walk at 1536.
    const int32_t step = run.tolerance < 24 ? 96 : 24;
    const int32_t b = bar->position + 24;
    return b - ((b % step) + step) % step;
}

// The end of the fixed region that covers position, or position when none does.
int32_t past_fixed(EventNode* bar, EventNode* end, int32_t position)
{
    for (EventNode* n = bar; n != end; n = n->next)
        if (fixed(n) && n->position <= position && position < n->position + n->length)
            return n->position + n->length;
    return position;
}

// Walks the bar in windows of level ticks. It places helper points at the thirds wherever a note
// is, or stands next to, a decided triplet, and then lets decide_triplet judge the marked regions.
void analyse_triplets(EventNode* bar, int32_t level)
{
    EventNode* end = next_bar_marker(bar);
    int32_t b = prepare_bar(bar, end);
    const int32_t stop = end->next != nullptr ? end->position : bar->position + bar->length;
    while (b < stop) {
        const int32_t skipped = past_fixed(bar, end, b);
        // The new position is checked again before use, because another fixed region may begin
        // right there.
        if (skipped != b) {
            b = skipped;
            continue;
        }
        EventNode* n = note_in(bar, b, b + level);
        if (n != nullptr && (decided_even(n) || decided_even(n->prev) || decided_even(n->next))) {
            EventNode* m = place_grid_marker(bar, b, level);
            if (m != nullptr && fixed(m)) {
                m->flags &= uint16_t(~kNodeTouched);
            } else {
                // These points stand in for onsets that were not played. A window of 384 at 0 gets
                // them at 128, 256 and 384; the first two reuse a near node, the last is always
                // new.
                const int32_t c = level / 3;
                place_grid_marker(bar, b + c, 0);
                place_grid_marker(bar, b + 2 * c, 0);
                place_grid_marker(bar, b + 3 * c, -1);
            }
        }
        b += level;
    }
    // Helper points are not tried as starts: their length is 0 or 0xFFFF, unless a reused node has
    // a real one.
    for (EventNode* n = bar; n != end && n->next != nullptr; n = n->next)
        if (n == bar || touched(n) || fixed(n))
            if (!fixed(n) && n->length > 0 && n->length != 0xFFFF && note_in(n, n->position, n->position + n->length))
                decide_triplet(n);
}

// Marks each window that holds a note and lies outside the fixed regions, then derives the
// window's grid from the intervals between neighbouring nodes inside it.
void analyse_straight(EventNode* bar, int32_t window)
{
    EventNode* end = next_bar_marker(bar);
    const int32_t start = prepare_bar(bar, end);
    const int32_t stop = end->next != nullptr ? end->position : bar->position + bar->length;
    for (int32_t b = start; b < stop;) {
        const int32_t skipped = past_fixed(bar, end, b);
        if (skipped != b) {
            b = skipped;
            continue;
        }
        if (note_in(bar, b, b + window) != nullptr)
            if (EventNode* m = place_grid_marker(bar, b, window); m != nullptr && !fixed(m)) {
                m->flags |= kNodeTouched;
                m->length = uint16_t(window);
                if ((m->flags & kAnalysisDecided) == 0)
                    m->value = 17;
            }
        b += window;
    }
    int32_t fixed_end = INT32_MIN;
    end = next_bar_marker(bar);
    for (int32_t b = start; b < stop; b += window) {
        for (EventNode* f = find_event_at(bar, b); f->next != nullptr && f != end && f->position < b + window; f = f->next) {
            if (fixed(f))
                fixed_end = std::max(fixed_end, f->position + f->length);
            EventNode* g = f->next;
            if (g->next == nullptr || g == end)
                break;
            const int32_t interval = g->position - f->position;
            // An interval counts when at least one end is a note and it is longer than 11 ticks.
            if ((!note_flagged(f) && !note_flagged(g)) || interval <= 11)
                continue;
            const int16_t k = straight_index_for(run, f, interval);
            // Makes an index above 2 odd, that is straight: 5 stays 5 and 6 becomes 5. A straight
            // index already decided for the first node takes precedence.
            int16_t index = k > 2 ? int16_t((k - 1) | 1) : k;
            if ((f->flags & kAnalysisDecided) != 0 && f->value % 2 == 1 && f->value != index)
                index = f->value;
            if (index == 3 && (!note_flagged(f) || !note_flagged(g)))
                index = 5;
            // Goes back to the touched marker that opened this window. A marker inside a region
            // that is already fixed is left alone.
            EventNode* m = f;
            while (m->prev != nullptr && m->prev->prev != nullptr && !touched(m)) m = m->prev;
            if (!touched(m) || m->position < fixed_end)
                continue;
            if (!fixed(m) || index < m->value) {
                make_decided(m, index, grid_of(index));
                // Later intervals of the same window now fail the test against fixed_end, so they
                // do not decide it again.
                fixed_end = std::max(fixed_end, m->position + m->length);
            }
        }
    }
}

// Handles each bar completely before the next. Triplets come first, so that the straight pass
// steps over the regions they have fixed.
void analyse_bars(EventNode* scratch)
{
    bool first = true;
    for (EventNode* bar = scratch->next; bar->next != nullptr; bar = next_bar_marker(bar)) {
        if (!is_bar_marker(bar))
            continue;
        EventNode* end = next_bar_marker(bar);
        const int16_t numerator = std::max<int16_t>(bar->data1, 1);
        const int16_t denominator = std::max<int16_t>(bar->data2, 1);
        // The first bar starts at half its length, and bars with an odd numerator at one beat.
        int32_t level = first ? bar->length / 2 : bar->length;
        if (numerator % 2 == 1)
            level = kTicksPerWhole / denominator;
        first = false;
        bool triplets = false;
        for (EventNode* n = bar; n != end; n = n->next)
            if ((n->flags & kAnalysisDecided) != 0 && n->value % 2 == 0)
                triplets = true;
        // Coarse levels go first and finer ones skip what those have fixed: 1536 is followed by
        // 768, 384, 192 and 96.
        if (triplets)
            for (int32_t l = level; l >= kMinimumLevel; l /= 2) analyse_triplets(bar, l);
        analyse_straight(bar, kStraightWindow);
        end = next_bar_marker(bar);
        for (EventNode* n = bar; n != end;) {
            EventNode* next = n->next;
            n->flags &= uint16_t(~kNodeTouched);
            if (unfixed_grid_point(n))
                delete_event_node(n);
            n = next;
        }
    }
}

// Moves a marker into the slot's list only where the index changes. The nodes then belong to that
// list, and apply_grid_indices must delete them. Indices above 7 drop in steps of two, which keeps
// them straight or triplet: 12 becomes 6 and 9 becomes 7.
std::vector<EventNode*> transfer_decisions(EventNode* scratch, int16_t slot)
{
    std::vector<EventNode*> moved;
    int16_t last = -1;
    EventNode* head = get_edit_list(slot);
    for (EventNode* n = scratch->next; n->next != nullptr;) {
        EventNode* next = n->next;
        if (n->status == kMarkerDecided && fixed(n) && n->value != last) {
            while (n->value > 7) n->value = int16_t(n->value - 2);
            last = n->value;
            // Without its length flag, a marker that was a copied note no longer carries a note's
            // mark in the real list.
            n->flags &= uint16_t(~(kNodeContinues | kNodeHasLength));
            unlink_node(n);
            insert_node_before(find_event_at(head->next, n->position), n);
            moved.push_back(n);
        }
        n = next;
    }
    return moved;
}

// Needs value to be a grid index still, and keeps the result at 0 or later. The touched flag stops
// the walk from moving the note again if it meets it at its new place.
void snap_to_index(EventNode* a, int16_t slot)
{
    move_event_to_position(a, std::max(0, round_to(a->position, grid_of(a->value))), slot);
    a->flags |= kNodeTouched;
}

void apply_grid_indices(int16_t slot, const std::vector<EventNode*>& markers)
{
    EventNode* head = get_edit_list(slot);
    // Notes before the first marker get the base index of the requested grid.
    int16_t index = run.base;
    for (EventNode* n = head->next; !event_is_tail(n);) {
        EventNode* next = n->next;
        if (std::find(markers.begin(), markers.end(), n) != markers.end()) {
            index = n->value;
            delete_event_node(n);
        } else if (event_is_note(n) && !is_continuation_node(n)) {
            n->value = index;
        }
        n = next;
    }
    for (EventNode* a = note_from(head->next); !event_is_tail(a);) {
        EventNode* b = next_note(a);
        if (touched(a)) {
            a = b;
            continue;
        }
        const int32_t old = a->position;
        const int32_t d = event_is_tail(b) ? INT32_MAX : b->position - a->position;
        const bool same_point = !event_is_tail(b) && round_to(a->position, grid_of(a->value)) == round_to(b->position, grid_of(b->value));
        // Of two notes 13 to 47 ticks apart that would land on one point, the first stays where it
        // is. With grid 96, 100 and 130 both round to 96, so 100 is kept and 130 is judged against
        // the note after it.
        if (d < 13 || d >= 48 || touched(b) || !same_point)
            snap_to_index(a, slot);
        // From here on value holds the shift in ticks, not the grid index; it is 0 for a note left
        // in place.
        a->value = int16_t(a->position - old);
        a = b;
    }
}

void correct_eighths(int16_t slot)
{
    EventNode* head = get_edit_list(slot);
    // Snapping left touched flags behind; unless they are cleared, this pass would skip those
    // notes.
    clear_event_flags(head->next, kNodeTouched);
    for (EventNode* n = note_from(head->next); !event_is_tail(n);) {
        EventNode* next = next_note(n);
        if (touched(n)) {
            n = next;
            continue;
        }
        // Signed distance to the nearest multiple of 192, from -96 to 95: position 230 gives 38
        // and 170 gives -22.
        const int32_t f = (((n->position + 96) % 192) + 192) % 192 - 96;
        bool crowded = false;
        for (const EventNode* x : {n->prev, n->next})
            if (x != nullptr && x->prev != nullptr && x->next != nullptr) {
                const int32_t gap = std::abs(x->position - n->position);
                // A neighbour between the tolerance and 64 ticks away suggests a finer figure, so
                // the note is not pulled out of it.
                if (gap < 64 && gap > run.tolerance)
                    crowded = true;
            }
        if (std::abs(f) <= 45 && f != 0 && !crowded) {
            // Keeps value the total shift from the position before snapping, now including this
            // second move.
            n->value = int16_t(n->value - f);
            move_event_to_position(n, n->position - f, slot);
            n->flags |= kNodeTouched;
        }
        n = next;
    }
    clear_event_flags(head->next, kNodeTouched);
}

}  // namespace

AnalyticRun analytic_run_for(int32_t requested_grid)
{
    // A grid not found in the table counts as index 12, which the loop below lowers to 6, a
    // triplet base.
    int16_t index = 12;
    for (int16_t i = 0; i < kAnalyticGridCount; ++i)
        if (kAnalyticGrids[i] == requested_grid)
            index = i;
    while (index > 7) index = int16_t(index - 2);
    AnalyticRun r{};
    r.straight = (index & 1) != 0;
    r.base = std::max<int16_t>(index, 3);
    // The limits follow from the base grid: 96 ticks give tolerance 47, slack 45 and proximity 94
    // - 11 = 83.
    r.tolerance = int16_t(grid_of(r.base) / 2 - 1);
    r.slack = int16_t(r.tolerance - 2);
    r.proximity = int16_t(2 * r.tolerance - r.tolerance / 4);
    return r;
}

// Distance to the nearest multiple on either side: 190 on a grid of 192 gives 2. A grid of 0 or
// less gives 0 instead of a division by zero.
int32_t grid_distance(int32_t position, int32_t grid)
{
    if (grid <= 0)
        return 0;
    const int32_t r = ((position % grid) + grid) % grid;
    return r > grid / 2 ? grid - r : r;
}

int16_t straight_index_for(const AnalyticRun& r, const EventNode* node, int32_t interval)
{
    if (interval > 360)
        return 2;
    int16_t i = in_table(kStraight, std::size(kStraight), interval);
    // Intervals between the bands fall back on 5 or 7: 65 gives 5 with a base up to 5, and 7 with
    // a finer or coarser base above that.
    if (i < 0)
        return interval < 12 || interval > 215 ? 7 : (r.base > 5 ? 7 : 5);
    int drops = 0;
    // A coarse index holds only if the node lies near that grid; otherwise it drops by two.
    // Falling from 9 through 7 to 5 makes two drops, and the answer is then 2.
    while (i >= 6) {
        const int32_t g = grid_of(i);
        if (grid_distance(node->position, g) < g / 4 - 2)
            break;
        i = int16_t(i - 2);
        ++drops;
    }
    if (drops > 1)
        return 2;
    return i < r.base ? int16_t(r.base | 1) : i;
}

// Triplet bands are tried first, ahead of the 360-tick limit, because the widest reaches 551. An
// interval of 130 gives 8 on a triplet run with base 6, but 7 on a straight run with base 5.
int16_t grid_index_for(const AnalyticRun& r, const EventNode* node, int32_t interval)
{
    const int16_t i = in_table(kTriplet, std::size(kTriplet), interval);
    if (i >= 0 && i >= r.base)
        return r.straight ? int16_t(i - 1) : i;
    if (interval > 360)
        return 2;
    return straight_index_for(r, node, interval);
}

int16_t analytic_quantize(int16_t slot, int16_t)
{
    const int32_t grid = is_recording_slot(slot) != 0 ? current_function_params->grid : currentQuantiseTicks;
    run = analytic_run_for(grid);
    int16_t scratch_slot = 1;
    EventNode* scratch = alloc_edit_slot(&scratch_slot);
    // Without a scratch list the notes stay as they are, and the answer is still 1.
    if (scratch == nullptr)
        return 1;
    copy_notes_to_scratch(slot, scratch);
    merge_chords(scratch);
    const TrackRecord* part = slot_part(slot);
    // A slot without a part has no arrangement to ask, so its bars are taken as 4/4.
    place_bar_markers(scratch, part != nullptr ? part->arrangement : -1);
    classify_onsets(scratch);
    analyse_bars(scratch);
    const std::vector<EventNode*> markers = transfer_decisions(scratch, slot);
    apply_grid_indices(slot, markers);
    correct_eighths(slot);
    // The transferred markers were unlinked from this list and deleted already, so only the
    // remaining scratch nodes are freed, before their slot is.
    free_event_list_nodes(scratch);
    free_edit_slot(scratch_slot);
    return 1;
}
