/*
 * Lays out a part editor's window and converts between ticks, pitches, rows and pixels.
 * layout_part_editor derives the rectangles from the window size; the conversions read eventRect
 * together with displayStart, ticksPerPixel and firstRow, so the layout has to be done first. The
 * scroll routines and show_event move displayStart or the first row, then refresh_shown_ranges
 * stores the first and last shown nodes in each slot entry, where visible_range finds them for the
 * list editor. Those are pointers into the event lists, so they must be refreshed after an edit
 * too. What differs between editor kinds, such as an event's row, goes through e->ops.
 */
#include "editors/parteditor/editor_geometry.h"

#include <algorithm>
#include <cstdlib>
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_neighbours.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/window_geometry.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"

namespace {

constexpr int16_t kRowScrollerWidth = 17;
constexpr int16_t kValueBarsRoom = 34;
constexpr int16_t kStepFieldWidth = 96;      // the position box while step input is on
constexpr int16_t kRulerHeight = 20;
constexpr int16_t kTimeScrollerTop = 18;     // from the window's bottom
constexpr int16_t kNoteWidth = 5, kEventWidth = 3;

bool score_kind(const PartEditor* e) { return e->toolbar.kind == kScoreKind; }
bool on_audio_track(const PartEditor* e) { return e->part != nullptr && e->part->track_class == kTrackClassAudio; }
// A list's head and tail lack a neighbour, so they never count as having a length.
bool has_note_length(const EventNode* n) { return (n->flags & kNodeHasLength) != 0 && n->next != nullptr && n->prev != nullptr; }

void set_scroller_rect(Scroller& s, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    s.rect[0] = left, s.rect[1] = top, s.rect[2] = right, s.rect[3] = bottom;
}

void invalidate_area(PartEditor* e, const ClassicRect& area)
{
    // An inverted rectangle, as a very small window can give, is dropped here, so callers need not
    // test for it.
    if (editor_has_window(e) && area.right >= area.left && area.bottom >= area.top)
        invalidate_window_rect(e->window, &area);
}

// Beat length of a cursor's bar.
int32_t beat_of(const EditorMeter& c) { return std::max(1, c.at.ticks_per_bar / std::max<int16_t>(1, c.at.numerator)); }

// The beat start at or before a position, and the cursor at its bar.
int32_t beat_start(EditorMeter* c, int32_t position, int16_t arrangement)
{
    // Leaves the cursor at the position's bar, which scroll_horizontally relies on when it stores
    // the cursor as the display's meter.
    editor_meter_start(c, position, arrangement);
    const int32_t beat = beat_of(*c);
    const int32_t in_bar = position - c->at.bar_start;
    // Rounds down on both sides of the bar start. With a beat of 384, offset 500 gives 384, and
    // offset -1 gives (-1 - 383) / 384 = -1 beat, where plain division would give 0.
    return c->at.bar_start + (in_bar >= 0 ? in_bar / beat : (in_bar - beat + 1) / beat) * beat;
}

}  // namespace

bool editor_has_window(const PartEditor* e)
{
    // A window still marked as pending counts as none, so nothing is invalidated in it.
    return e->window != nullptr && e->window->window && e->window->window != ChildWindow::kPendingWindow;
}

bool is_list_editor(const PartEditor* e) { return e->toolbar.kind == kListKind; }

// Edges are inclusive: 0..10 and 10..20 meet. An inverted rectangle meets nothing.
bool rects_meet(const ClassicRect& a, const ClassicRect& b)
{
    return a.right >= a.left && a.bottom >= a.top && b.right >= b.left && b.bottom >= b.top && a.left <= b.right &&
           b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The order matters: the ruler comes from the window and the list width, the event area from the
// ruler, and the columns, values and lane from the event area. The window must exist.
void layout_part_editor(PartEditor* e)
{
    const int16_t W = e->window->width, H = e->window->height;
    const int16_t LW = e->listWidth, BH = e->toolbarHeight, EH = e->eventAreaHeight;
    const bool step = (e->toolbar.flags & kToolbarStepInput) != 0;
    const int16_t row_scroller = score_kind(e) ? int16_t(0) : kRowScrollerWidth;
    e->clientRect = {-1, -1, W, H};
    e->toolbar.rect = {-1, -1, W, BH};

    ClassicRect& ruler = e->rulerRect;
    ruler.left = int16_t(LW + 1);
    // In a window 640 wide, a list editor on a track that is not audio ends its ruler at 640 - 1 -
    // 17 - 34 = 588.
    ruler.right = int16_t(W - 1 - row_scroller - (is_list_editor(e) && !on_audio_track(e) ? kValueBarsRoom : 0));
    // When the list takes nearly the whole width, the ruler shrinks to zero width instead of
    // turning inside out.
    ruler.left = std::min(ruler.left, ruler.right);
    ruler.top = int16_t(BH + 1);
    ruler.bottom = int16_t(ruler.top + kRulerHeight);
    e->rulerCopy = ruler;

    const int16_t field = step ? kStepFieldWidth : int16_t(0);
    Scroller& time = e->timeScroller;
    set_scroller_rect(time, int16_t(std::min<int>(LW + 1 + field, W - 15) - 1), int16_t(H - kTimeScrollerTop),
                      int16_t(std::max(W - row_scroller, -1) - 1), int16_t(H + 1));
    // Without step input the field width is 0, so the position box is empty and the time scroller
    // takes its room.
    e->positionField.rect = {ruler.left, time.rect[1], int16_t(std::min<int>(ruler.left + field, W - 15)), time.rect[3]};

    Scroller& rows = e->rowScroller;
    set_scroller_rect(rows, time.rect[2], int16_t(ruler.bottom - 1), int16_t(W - 1), int16_t(ruler.bottom + EH + 1));

    e->eventRect = {int16_t(ruler.left + 1), int16_t(ruler.bottom + 1), int16_t(ruler.right - 1), int16_t(ruler.bottom + 1 + EH)};
    e->eventCopy = e->eventRect;
    e->columnRect = {0, e->eventRect.top, int16_t(LW - (e->toolbar.kind == kKeyKind ? 0 : 2)), e->eventRect.bottom};
    // Goes to the next multiple of 8 strictly right of the column's edge: a left of 0 gives 8.
    e->headerX = int16_t((e->columnRect.left + 8) & ~7);
    e->valueRect = {int16_t(ruler.right + 4), e->eventRect.top, int16_t(rows.rect[0] - 1), e->eventRect.bottom};
    // Must follow the row scroller and the value area: both were placed from the scroller's former
    // right end, which is now pulled in to stop left of the value bars.
    if (is_list_editor(e))
        time.rect[2] = int16_t(e->valueRect.left - 3);

    ClassicRect& lane = e->laneRect;
    lane.left = e->eventRect.left, lane.right = e->eventRect.right;
    // A hidden lane collapses onto the bottom edge of the event area, so code that takes the lower
    // of the two bottoms needs no special case. A shown lane has height only in the key editor.
    if ((e->flags & kEditorLaneShown) != 0) {
        lane.top = int16_t(e->eventRect.top + e->upperHeight);
        lane.bottom = int16_t(lane.top + (e->toolbar.kind == kKeyKind ? e->laneHeight : 0));
    } else {
        lane.top = lane.bottom = e->eventRect.bottom;
    }
    e->laneCopy = lane;

    // The strip under the row scroller over the full width, then the part to the right: from the
    // row scroller in the key editor, from the list columns in the other kinds.
    int16_t* below = e->window->heightRedrawArea;
    below[0] = 0, below[1] = rows.rect[3], below[2] = W, below[3] = H;
    int16_t* right = e->window->widthRedrawArea;
    right[0] = e->toolbar.kind == kKeyKind ? rows.rect[0] : e->columnRect.right;
    right[1] = ruler.top, right[2] = W, right[3] = H;
}

// Fractions of a pixel are dropped. With displayStart 1000, 4 ticks a pixel and the area at x 100,
// tick 1010 gives 10 / 4 = 2, so x 102.
int16_t editor_tick_to_x(const PartEditor* e, int32_t ticks)
{
    return int16_t((ticks - e->displayStart) / std::max<int16_t>(1, e->ticksPerPixel) + e->eventRect.left);
}

// Answers the first tick of the pixel, so a round trip can lose up to ticksPerPixel - 1 ticks: x
// 102 of the example above gives 1008, not 1010.
int32_t editor_x_to_tick(const PartEditor* e, int16_t x)
{
    return int32_t(x - e->eventRect.left) * e->ticksPerPixel + e->displayStart;
}

int16_t event_x_extent(const PartEditor* e, const EventNode* n, int16_t* width)
{
    const int16_t x = editor_tick_to_x(e, n->position);
    // The width is the difference of two converted positions, so a note ends on the pixel where an
    // event at its end tick would start. Short notes are widened: 8 ticks at 4 a pixel would be 2
    // pixels and become 5.
    if (has_note_length(n) && !on_audio_track(e))
        *width = int16_t(std::max<int32_t>(editor_tick_to_x(e, n->position + n->length) - x, kNoteWidth));
    else
        *width = on_audio_track(e) ? kNoteWidth : kEventWidth;   // an audio event's segment is not known here
    return x;
}

int16_t event_x_extent_visible(const PartEditor* e, const EventNode* n, int16_t* width)
{
    const int16_t x = event_x_extent(e, n, width);
    // Width 0 is the sign for outside the event area; the x that is returned stays the real one.
    if (x + *width <= e->eventRect.left || x > e->eventRect.right)
        *width = 0;
    return x;
}

// Answers -1 for a row outside the event area, which show_event and first_shown_after_change use
// as their test for a hidden event.
int16_t event_row_y(PartEditor* e, const EventNode* n)
{
    const int16_t y = e->ops.eventRow(e, n);
    return y < e->eventRect.top || y > e->eventRect.bottom ? int16_t(-1) : y;
}

int16_t row_at_y(PartEditor* e, int16_t y)
{
    // Only the row offset is worked out here, 20 pixels at height 8 being row 2; the kind turns it
    // into its own row value.
    return e->ops.rowValue(e, int16_t((y - e->eventRect.top) / std::max<int16_t>(1, e->rowHeight)));
}

int16_t visible_range(PartEditor* e, EditorRange* r, const ClassicRect* area)
{
    const EditorSlotEntry* main = e->mainEntry;
    // Rows of a list do not follow from x, so the time range comes from the stored nodes, one tick
    // wider on each side. If either is a list end, the area's x range is used instead.
    if (is_list_editor(e) && main != nullptr && main->firstVisible->prev != nullptr && main->lastVisible->next != nullptr) {
        r->from = main->firstVisible->position - 1;
        r->to = main->lastVisible->position + 1;
    } else {
        r->from = editor_x_to_tick(e, std::max(area->left, e->eventRect.left));
        r->to = editor_x_to_tick(e, std::min(area->right, e->eventRect.right));
    }
    const auto clip_y = [e](int y) { return int16_t(std::clamp<int>(y, e->eventRect.top, e->eventRect.bottom)); };
    // One row more above and below takes in events that reach into the area from a neighbouring
    // row; the clamp keeps y inside the event area.
    r->rowFrom = row_at_y(e, clip_y(area->top - e->rowHeight));
    r->rowTo = row_at_y(e, clip_y(area->bottom + e->rowHeight));
    if (r->from > r->to)
        std::swap(r->from, r->to);
    // In the key editor the top of the screen has the higher pitch, so the bounds arrive reversed
    // and are put in ascending order.
    if (r->rowFrom > r->rowTo)
        std::swap(r->rowFrom, r->rowTo);
    return r->from == r->to && r->rowFrom == r->rowTo ? int16_t(0) : int16_t(1);
}

// Rounds down until the last quarter of a grid step, then up: with grid 384, offset 287 gives 0
// and 288 gives 384. A grid of 0 or less leaves the position as it is.
int32_t editor_snap_to_grid(const EditorMeter* cursor, int32_t position, int32_t grid)
{
    if (grid <= 0)
        return position;
    // A copy, so that seeking does not move the caller's cursor.
    EditorMeter c = *cursor;
    editor_meter_seek(&c, position);
    // Coarse grids count from the bar start, finer ones from the start of the beat. In a 4/4 bar
    // of 1536 ticks the limit is 384, so 768 counts from the bar and 384 from the beat.
    if (grid > c.at.ticks_per_bar / std::max<int16_t>(1, c.at.denominator))
        return c.at.bar_start + (position - c.at.bar_start + grid / 4) / grid * grid;
    const int32_t beat_length = c.at.ticks_per_bar / std::max<int16_t>(1, c.at.numerator);
    const int32_t beat = (position - c.at.bar_start) / std::max(1, beat_length);
    // Multiplies before dividing so that the remainder does not add up over the beats: in a bar of
    // 1000 ticks with 7 beats, beat 6 starts at 857, not at 6 * 142 = 852.
    const int32_t start = c.at.bar_start + beat * c.at.ticks_per_bar / std::max<int16_t>(1, c.at.numerator);
    return start + (position - start + grid / 4) / grid * grid;
}

// Snap entries come in threes around a middle one. Request -1 switches between the first and the
// middle, -2 between the third and the middle; a request of 0 or more is the middle of another
// group and keeps the variant. Index 7 with -1 gives 6, and 6 with -1 gives 7 again; 6 with
// request 4 gives 3.
int16_t snap_variant(int16_t index, int16_t request)
{
    const int16_t d = int16_t(index % 3 - 1);
    const int16_t c = int16_t(index - d);
    int16_t result = c;
    if (request == -1)
        result = d == -1 ? c : int16_t(c - 1);
    else if (request == -2)
        result = d == 1 ? c : int16_t(c + 1);
    else if (request >= 0)
        result = int16_t(request + d);
    return std::clamp<int16_t>(result, 0, kSnapEntries - 1);
}

void editor_area_union(const PartEditor* e, ClassicRect* out, int16_t areas)
{
    const auto scroller = [](const Scroller& s) { return ClassicRect{s.rect[0], s.rect[1], s.rect[2], s.rect[3]}; };
    // The order is the bit order of areas: 0x1 is the event area, 0x2 the lane, up to 0x80 for the
    // time scroller. The first five match the kDraw flags.
    const ClassicRect parts[8] = {e->eventCopy, e->laneCopy, e->columnRect, e->valueRect, e->rulerCopy,
                                  e->toolbar.rect, scroller(e->rowScroller), scroller(e->timeScroller)};
    // The first rectangle is taken as it is; joined with the zero rectangle it would stretch to
    // the window's corner. No bits give an empty rectangle at 0, 0.
    bool any = false;
    *out = {0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        if ((areas & (1 << i)) == 0)
            continue;
        const ClassicRect& r = parts[i];
        *out = any ? ClassicRect{std::min(out->left, r.left), std::min(out->top, r.top), std::max(out->right, r.right),
                                 std::max(out->bottom, r.bottom)}
                   : r;
        any = true;
    }
}

int16_t refresh_shown_ranges(PartEditor* e)
{
    for (int i = 0; i < e->entryCount; ++i) {
        EditorSlotEntry& entry = e->entries[i];
        EventNode* head = get_edit_list(entry.slot);
        if (is_list_editor(e)) {
            // the event at row firstRow of the slot's shown events, and visibleRows further
            EventNode* n = head->next;
            // The row counts up only for shown events, since the tests before it cut the
            // expression short. With firstRow 2 two shown events are passed and the third is kept;
            // a list too short ends at its tail.
            for (int32_t row = 0; n->next != nullptr; n = n->next)
                if (!is_continuation_node(n) && e->ops.isShown(e, n) && row++ == e->firstRow)
                    break;
            entry.firstVisible = n;
            int32_t rows = 0;
            // The node steps on after the last row is counted, so lastVisible is the node behind
            // the last shown row, or the tail.
            for (; n->next != nullptr && rows < e->visibleRows; n = n->next)
                if (!is_continuation_node(n) && e->ops.isShown(e, n))
                    ++rows;
            entry.lastVisible = n;
        } else {
            entry.firstVisible = find_event_at(head, e->displayStart);
            // Starts from the first shown node instead of the head, as later positions lie further
            // along the list.
            entry.lastVisible = find_event_at(entry.firstVisible, e->displayStart + e->visibleLength);
        }
    }
    if (is_list_editor(e))
        e->firstVisibleRow = e->firstRow;   // the row the main entry's first shown event stands for
    e->toolbar.currentList = e->mainEntry != nullptr ? get_edit_list(e->mainEntry->slot) : nullptr;
    // An edit may have taken these events out of the list, so the pointers are dropped rather than
    // kept.
    e->lastTouched = e->auditionedEvent = e->followEvent = nullptr;
    return 0;
}

// An amount of 1 means one beat, an amount equal to the bar length one bar, and others are ticks,
// brought to a beat start. Answers how far the picture moves in pixels, positive when scrolling
// back, 0 when it does not move.
int16_t scroll_horizontally(PartEditor* e, int32_t amount, int16_t direction)
{
    const int16_t arrangement = e->displayMeter.arrangement;
    const int32_t earliest_bar = e->firstMeter.at.bar_start;
    const int32_t view = e->displayStart;
    const int32_t page = e->displayMeter.at.ticks_per_bar;
    EditorMeter c = e->displayMeter;
    int32_t d;
    if (direction == kScrollBack) {
        if (amount == 1) {
            // One tick less makes a view already on a beat go to the beat before: with beats of
            // 384, 1536 looks up 1535 and lands on 1152.
            d = beat_start(&c, view - 1, arrangement);
        } else if (amount == page) {
            editor_meter_start(&c, view - 1, arrangement);
            d = c.at.bar_start;
        } else {
            d = beat_start(&c, std::max(view - amount, earliest_bar), arrangement);
        }
    } else if (amount == 1) {
        d = beat_start(&c, view, arrangement) + beat_of(c);
        // The new beat may lie in the next bar, so the cursor is moved again before it is stored.
        editor_meter_start(&c, d, arrangement);
    } else if (amount == page) {
        editor_meter_start(&c, view + page - 1, arrangement);
        d = c.at.bar_start + c.at.ticks_per_bar;
        editor_meter_start(&c, d, arrangement);
    } else {
        d = beat_start(&c, std::min(view + amount - 1, e->lastPosition), arrangement);
    }
    // Nothing has been changed up to here, as the meter was moved in a copy, so a refused scroll
    // leaves no trace.
    if (d < earliest_bar || d == view)
        return 0;
    // Must be taken before displayStart changes, because the conversion reads it.
    const int16_t shift = int16_t(editor_tick_to_x(e, view) - editor_tick_to_x(e, d));
    e->displayStart = d;
    e->displayMeter = c;
    refresh_shown_ranges(e);
    // A move smaller than a pixel is stored but repaints nothing.
    if (shift != 0) {
        update_editor_scrollers(e, true, false);
        invalidate_area(e, {e->eventRect.left, e->rulerRect.top, e->eventRect.right,
                       std::max(e->eventRect.bottom, e->laneRect.bottom)});
    }
    return shift;
}

int16_t scroll_vertically(PartEditor* e, int16_t rows, int16_t direction)
{
    if (score_kind(e))
        return 0;
    // the kind moves its first row and answers the rows (list) or row units (key) it moved
    const int16_t n = e->ops.scrollRows(e, rows, direction);
    if (n == 0)
        return 0;
    const bool toward_start = direction == kScrollUp;
    refresh_shown_ranges(e);
    update_editor_scrollers(e, false, true);
    invalidate_area(e, {e->columnRect.left, e->eventRect.top, std::max(e->valueRect.right, e->eventRect.right),
                   e->eventRect.bottom});
    // Positive when the rows move down the screen, which is the case when scrolling up.
    return int16_t(toward_start ? n * e->rowHeight : -n * e->rowHeight);
}

void show_event(PartEditor* e, EventNode* event)
{
    if (event == nullptr || event->next == nullptr)
        return;
    // The list's head stands for the start of its part, so showing it scrolls only in time.
    const int32_t position = event->prev == nullptr && event->part != nullptr ? event->part->start : event->position;
    if (event->prev != nullptr && is_list_editor(e)) {
        if (event_row_y(e, event) < 0) {
            int32_t index = 0;
            for (EventNode* n = get_edit_list(e->mainEntry->slot)->next; n != event && n->next != nullptr; n = n->next)
                if (!is_continuation_node(n) && e->ops.isShown(e, n))
                    ++index;
            // Puts the event in the middle: index 40 with 20 visible rows gives first row 30. Near
            // the list's start this goes negative, so the clamp has to follow.
            e->firstRow = index - e->visibleRows / 2;
            clamp_first_row(e);
            refresh_shown_ranges(e);
            update_editor_scrollers(e, false, true);
            invalidate_area(e, e->clientRect);
        }
    } else if (event->prev != nullptr && e->toolbar.kind == kKeyKind && e->ops.isShown(e, event)) {
        const int16_t bottom = row_at_y(e, e->eventRect.bottom);
        // The distance past the edge plus half the visible rows brings the pitch near the middle:
        // first row 72, pitch 80 and 24 rows ask for 12 + 8 = 20.
        if (event->data1 > e->firstRow)
            scroll_vertically(e, int16_t(e->visibleRows / 2 + event->data1 - e->firstRow), kScrollUp);
        else if (event->data1 < bottom)
            scroll_vertically(e, int16_t(e->visibleRows / 2 + bottom - event->data1), kScrollDown);
    }
    // Scrolls by the distance from the centre, so the position ends up near the middle: a view of
    // 0..4000 and position 5000 scroll by 3000, which puts it about 2000 into the view.
    const int32_t centre = e->displayStart + e->visibleLength / 2;
    if (position < e->displayStart)
        scroll_horizontally(e, centre - position, kScrollBack);
    else if (position > e->displayStart + e->visibleLength)
        scroll_horizontally(e, position - centre, kScrollForward);
    update_editor_scrollers(e, true, false);
}

// Picks the node to show first so that the event lands at row number `rows`. An event that is
// visible and, in a list with rows nonzero, already on that row keeps the main entry's present
// first node.
EventNode* first_shown_after_change(PartEditor* e, EventNode* event, int16_t rows)
{
    const int16_t y = event_row_y(e, event);
    int16_t width = 0;
    event_x_extent_visible(e, event, &width);
    const bool hidden = y <= 0 || width <= 0;
    if (hidden || (is_list_editor(e) && rows != 0 && y / std::max<int16_t>(1, e->rowHeight) != rows)) {
        if (!is_list_editor(e))
            return event;
        EventNode* n = event;
        // Steps back over `rows` shown events; hidden and continuation nodes are passed without
        // counting. The test on prev->prev stops at the first event, so the head is never
        // answered.
        for (int16_t k = 0; k < rows && n->prev != nullptr && n->prev->prev != nullptr;) {
            n = n->prev;
            if (!is_continuation_node(n) && e->ops.isShown(e, n))
                ++k;
        }
        return n;
    }
    return e->mainEntry != nullptr ? e->mainEntry->firstVisible : event;
}

int16_t key_pitch_y(const PartEditor* e, int32_t pitch)
{
    const int16_t* rows = editor_tables->keyRows;
    // Takes the difference of two table rows, so a pitch above the top one gives a y above the
    // event area. Three rows below the top at height 6 is 18 pixels, plus the area's top and 1.
    // The clamps keep both table indexes within 0..127.
    return int16_t((rows[std::clamp(pitch, 0, 127)] - rows[std::clamp(e->firstRow, 0, 127)]) * e->rowHeight +
                   e->eventRect.top + 1);
}
