/*
 * Divides the score window's time range into a linked list of bar records and answers questions
 * about bars from it. Outside page mode one record covers a whole stretch of one signature; in
 * page mode a record is one bar or a run of empty bars merged into a multi-bar rest.
 * build_bar_list puts temporary break markers into the part's event list, so that runs stop at
 * layout breaks, and takes them out before it returns. The queries go through bar_record_at, which
 * remembers its last hit in the window, and compute the bar from the record's start, length and
 * first number.
 */
#include "score/bar_list.h"

#include <algorithm>
#include <vector>
#include "editors/parteditor/editor_neighbours.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"
#include "song/model/sequencer_link.h"
#include "song/time/tempo_map.h"

namespace {

constexpr uint8_t kTextStatus = 116;
constexpr uint8_t kStatus115 = 115;
constexpr uint8_t kStatus54 = 54;
constexpr uint8_t kSymLayoutBreak = 27;

bool is_note(const EventNode* n) { return (n->status & 0xF0) == 0x90; }

// Walks a part list for the emptiness test: the remembered event moves up to the last event
// before each range asked.
struct EmptinessScan {
    // Both point into the live list, so no node may be deleted while the scan is in use.
    EventNode* head;
    EventNode* at;

    // No note sounds in [start, start + length); with others, no text, 115, 54 or break event
    // stands in it either.
    bool empty(int32_t start, int32_t length, bool others)
    {
        const int32_t end = start + length;
        // The last node of the list, the one without a next, only marks the end and is never
        // stepped onto. Ranges asked in rising order move this pointer just a little each time.
        while (at->next != nullptr && at->next->next != nullptr && at->next->position < start)
            at = at->next;
        while (at->prev != nullptr && at->position >= start)
            at = at->prev;
        // notes that began before the range may still sound in it
        for (EventNode* n = head->next; n != nullptr && n->next != nullptr && n->position < start; n = n->next)
            if (is_note(n) && (n->flags & kNodeHasLength) != 0 && n->position + int32_t(n->length) > start)
                return false;
        // The end is exclusive: an event exactly on the next bar line belongs to the next bar.
        for (EventNode* n = at->next; n != nullptr && n->next != nullptr && n->position < end; n = n->next) {
            if (n->position < start)
                continue;
            if (is_note(n))
                return false;
            if (others && (n->status == kTextStatus || n->status == kStatus115 || n->status == kStatus54 ||
                           n->status == kBarBreakStatus))
                return false;
        }
        return true;
    }
};

void remove_break_markers(EventNode* list)
{
    for (EventNode* n = list->next; n != nullptr && n->next != nullptr;) {
        // Read before the node is deleted. All nodes with the break status go, not just those of
        // the current build.
        EventNode* next = n->next;
        if (n->status == kBarBreakStatus)
            delete_event_node(n);
        n = next;
    }
}

bool insert_break_marker(EventNode* list, int32_t position)
{
    EventNode* node = new_event_node();
    if (node == nullptr || is_dummy(node))
        return false;
    *node = EventNode{};
    node->position = position;
    node->status = kBarBreakStatus;
    EventNode* before = list->next;
    // Goes past events at the same position, so the marker lands after them and at the latest
    // before the end node.
    while (before->next != nullptr && before->position <= position)
        before = before->next;
    // The node is filled in completely beforehand; only the linking happens under the lock, which
    // is entered just while the sequencer runs.
    const int16_t lock = song_link.is_running() ? enter_rt_lock() : 0;
    insert_node_before(before, node);
    leave_rt_lock(lock);
    return true;
}

// The layout's break positions: those of the layout part, then its break symbols.
bool insert_break_markers(ScoreWindow* w, EventNode* list, int16_t mode)
{
    std::vector<int32_t> positions;
    layout_break_positions(w, mode, &positions);
    if (mode == 0)
        for (ScoreSymbol* s = w->layoutSymbols; s != nullptr && s->position != kScoreEnd; s = s->next)
            if (symbol_type(s) == kSymLayoutBreak)
                positions.push_back(s->position);
    for (int32_t p : positions)
        if (!insert_break_marker(list, p))
            return false;
    return true;
}

BarRecord* first_record(const ScoreWindow* w) { return static_cast<BarRecord*>(w->barList); }

}  // namespace

int16_t build_bar_list(ScoreWindow* w, EventNode* partList, int16_t mode)
{
    free_bar_list(w);
    // Without a part list there is nothing to test for emptiness, so the records are built by
    // signature as outside page mode.
    const bool page = (w->flags & kScorePageMode) != 0 && partList != nullptr;
    if (page && !insert_break_markers(w, partList, mode)) {
        remove_break_markers(partList);
        return 0;
    }
    const int16_t threshold = multi_rest_threshold(w);
    EmptinessScan scan{partList, partList};
    EditorMeter meter{};
    BarRecord* last = nullptr;
    int32_t start = w->startTick;
    int16_t answer = 1;
    // The end tick is included: with a window of 0 to 400 and bars of 100, a last record starts at
    // 400.
    while (start <= w->endTick) {
        auto* r = static_cast<BarRecord*>(new_symbol_after(last, kSymBarRecord));
        // Leaves the loop rather than the function, so that the markers are still removed and the
        // partial list is freed below.
        if (r == nullptr) {
            answer = 0;
            break;
        }
        if (last == nullptr) {
            w->barList = r;
            w->lastBarRecord = r;
            editor_meter_start(&meter, start, current_arrangement);
        } else {
            editor_meter_seek(&meter, start);
        }
        last = r;
        const BarBeatCursor& c = meter.at;
        r->position = start;
        r->nextChange = c.next_signature != nullptr ? c.next_signature->position : kMapEndPosition;
        // At least 1, because later divisions use this length and the page loops advance by it.
        r->length = std::max<int32_t>(1, c.ticks_per_bar);
        r->numerator = c.numerator;
        r->denominator = uint8_t(c.denominator);
        // The cursor may stand at an earlier bar: bar 4 starting at 300, with start 500 and length
        // 100, gives 4 + 2 = 6.
        r->firstBar = int16_t(c.bar + (start - c.bar_start) / r->length);
        if (!page) {
            // One record reaches to the next signature change; start + 1 ensures progress if the
            // change does not lie ahead.
            start = std::max(r->nextChange, start + 1);
            continue;
        }
        // a run of empty bars from this one, within the window and this signature
        int16_t count = 0;
        for (int32_t bar = start; bar + r->length <= w->endTick && bar + r->length <= r->nextChange; bar += r->length) {
            // The first bar of a run may hold text or a break, later ones may not. A break at the
            // fifth bar thus ends the run after the fourth, and the fifth can begin a new one.
            if (!scan.empty(bar, r->length, count > 0))
                break;
            ++count;
        }
        // A run must exceed the threshold: with 1, two empty bars merge. A shorter run leaves this
        // record as a single bar, and the next record tests again from the following bar.
        if (count > threshold) {
            r->flags |= kBarMultiRest;
            r->restBars = count;
            r->length = std::min(count * r->length, w->endTick - start);
        }
        start += r->length;
    }
    // Runs after the last use of the scan, whose pointer may rest on a marker.
    if (page)
        remove_break_markers(partList);
    if (answer == 0)
        free_bar_list(w);
    return answer;
}

void free_bar_list(ScoreWindow* w)
{
    free_symbols_from(w->barList);
    w->barList = nullptr;
    // Must be cleared with the list, since bar_record_at starts from this pointer.
    w->lastBarRecord = nullptr;
}

BarRecord* bar_record_at(int32_t position)
{
    ScoreWindow* w = currentScoreWindow;
    auto* r = static_cast<BarRecord*>(w->lastBarRecord != nullptr ? w->lastBarRecord : w->barList);
    if (r == nullptr)
        return nullptr;
    // Starts from the last hit, so nearby questions take few steps. A position before the list
    // yields the first record, one beyond it the last.
    while (position < r->position && r->prev != nullptr)
        r = static_cast<BarRecord*>(r->prev);
    while (r->next != nullptr && r->next->position <= position)
        r = static_cast<BarRecord*>(r->next);
    w->lastBarRecord = r;
    return r;
}

int32_t next_signature_change(int32_t position)
{
    const BarRecord* r = bar_record_at(position);
    return r != nullptr ? r->nextChange : kMapEndPosition;
}

void bar_of(int32_t position, BarInfo* bar)
{
    const BarRecord* r = bar_record_at(position);
    if (r == nullptr) {
        *bar = BarInfo{0, kTicksPerWhole, 0, 4, 4, 0};
        return;
    }
    // A record at 1000 with length 100 and first bar 5 puts position 1250 at index 2: start 1200,
    // number 7. A multi-bar rest has its full length here, so positions inside it give the rest's
    // start and first bar.
    const int32_t index = (position - r->position) / r->length;
    bar->start = index * r->length + r->position;
    bar->number = int16_t(r->firstBar + index);
    bar->length = r->length;
    bar->numerator = r->numerator;
    bar->denominator = r->denominator;
    bar->restBars = r->restBars;
}

int32_t bar_start(int32_t position, int32_t* length)
{
    BarInfo b{};
    bar_of(position, &b);
    if (length != nullptr)
        *length = b.length;
    return b.start;
}

int16_t bar_number(int32_t position, int32_t* remainder)
{
    const BarRecord* r = bar_record_at(position);
    if (r == nullptr) {
        if (remainder != nullptr)
            *remainder = 0;
        return 0;
    }
    if (remainder != nullptr)
        *remainder = (position - r->position) % r->length;
    return int16_t(r->firstBar + (position - r->position) / r->length);
}

int32_t bar_length(int32_t position)
{
    const BarRecord* r = bar_record_at(position);
    return r != nullptr ? r->length : kTicksPerWhole;
}

ScoreSymbol* next_split_mark(int32_t position)
{
    for (ScoreSymbol* s = currentScoreWindow->layoutSymbols; s != nullptr && s->position != kScoreEnd; s = s->next)
        if (symbol_type(s) == kSymSpanSplit && s->position >= position)
            return s;
    return nullptr;
}

int32_t next_bar_line(int32_t position, int16_t* split)
{
    *split = 0;
    BarInfo b{};
    bar_of(position, &b);
    const int32_t end = b.start + b.length;
    const BarRecord* r = bar_record_at(position);
    // Split marks are ignored inside a multi-bar rest, where the answer is the end of the whole
    // rest.
    if (r != nullptr && (r->flags & kBarMultiRest) == 0) {
        // a mark at the position itself does not count
        const ScoreSymbol* mark = next_split_mark(std::max(b.start, position + 1));
        // A mark on the closing bar line does not count as a split.
        if (mark != nullptr && mark->position < end) {
            *split = 1;
            return mark->position;
        }
    }
    return end;
}

int32_t position_of_bar(int16_t number)
{
    auto* r = first_record(currentScoreWindow);
    if (r == nullptr)
        return int32_t(number) * kTicksPerWhole;
    // Searches from the first record and leaves the remembered one alone.
    while (r->next != nullptr && static_cast<const BarRecord*>(r->next)->firstBar <= number)
        r = static_cast<BarRecord*>(r->next);
    // the bars of a multi-bar rest share its length
    const int32_t length = (r->flags & kBarMultiRest) != 0 && r->restBars > 0 ? r->length / r->restBars : r->length;
    // A four-bar rest at 2000 with length 400 and first bar 10 puts bar 12 at 2000 + 2 * 100 =
    // 2200.
    return r->position + (number - r->firstBar) * length;
}

int32_t round_to_grid_in_bar(int32_t position, int32_t grid)
{
    const int32_t start = bar_start(position, nullptr);
    if (grid <= 0)
        return position;
    // Counts from the bar's start, not from zero, and halves go up: with start 1000 and grid 60,
    // both 1090 and 1100 give 1120. Near the bar's end the result can be the next bar line.
    return grid * ((position + grid / 2 - start) / grid) + start;
}
