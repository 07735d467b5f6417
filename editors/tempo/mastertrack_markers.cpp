/*
 * Gives two marker lanes their behaviour and paints the lines that join them. marker_lane_init
 * fills a lane's callbacks, and the drag-out callback runs its own pointer loop until the button
 * is released. Painting and cutting walk the upper lane's markers in the working copy, look up
 * each partner there and share the same area and x conversion, so a cut tests the line that was
 * painted. link_lines_init must run before a drag can use the window's content rectangle; until
 * then the lanes' own rectangles stand in.
 */
#include "editors/tempo/mastertrack_markers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/pointer.h"

namespace {

constexpr int32_t kTextUndoLink = 16443;
constexpr int32_t kTextUndoCutLink = 16444;
constexpr int16_t kBitmapMarker = 1504;
constexpr int16_t kBitmapMarkerSelected = 1505;
constexpr int16_t kBitmapSlice = 1509;
constexpr int16_t kBitmapSliceSelected = 1510;
constexpr int16_t kXorMode = 3;  // not-XOR: drawing twice removes it
constexpr int16_t kCopyMode = 0;
constexpr int16_t kDottedPen = 15;
constexpr int16_t kSolidPen = -1;

// The link lines of the window; the drag-out reaches the content view and the area through it.
MastertrackLinkLines* window_lines = nullptr;

// Each bitmap is loaded on first use and kept in the static table for later paints. A number
// outside the four listed gives an empty id.
plat::gfx::GdiId marker_bitmap(int16_t number)
{
    static plat::gfx::GdiId loaded[4];
    const int16_t numbers[4] = {kBitmapMarker, kBitmapMarkerSelected, kBitmapSlice, kBitmapSliceSelected};
    for (int i = 0; i < 4; ++i)
        if (numbers[i] == number) {
            if (!loaded[i]) loaded[i] = load_bitmap(number);
            return loaded[i];
        }
    return {};
}

int16_t middle_of(const ClassicRect& r) { return int16_t(r.top + (r.bottom - r.top) / 2); }


// The slice glyph needs both a time marker and the slice tag in the upper 16 bits of the event's
// value; other markers get the plain glyph. A marker whose name can't be read or is empty shows
// its glyph alone.
void draw_marker(MastertrackLane*, EventNode* event, const ClassicRect& r)
{
    const bool selected = (event->flags & kMtSelected) != 0;
    const bool slice = event->status == kMtTimeMarker && (mastertrack_event_value(event) >> 16) == kSliceMarkerTag;
    const int16_t bitmap = slice ? (selected ? kBitmapSliceSelected : kBitmapSlice) : (selected ? kBitmapMarkerSelected : kBitmapMarker);
    set_draw_mode(1);
    draw_bitmap(marker_bitmap(bitmap), int16_t(r.left + 1), int16_t(r.top + 4));
    set_draw_mode(0);
    char name[kMarkerNameChars + 1];
    if (mastertrack_event_name(event, name) < 0 || name[0] == 0) return;
    mastertrack_select_small_font();
    set_list_text_colors(false);
    set_bk_mode(1);
    draw_string(name, int16_t(r.left + 13), int16_t(r.bottom - 5));
}

// Twelve pixels centred on x over the full lane height, in step with glyph_offset 6 and
// glyph_width 12 set in marker_lane_init.
void marker_rect(MastertrackLane* lane, EventNode*, int16_t x, ClassicRect* rect)
{
    *rect = ClassicRect{int16_t(x - 6), lane->rect.top, int16_t(x + 6), lane->rect.bottom};
}

// Half-open in x, so two rectangles that touch never both claim a pixel; the height is ignored
// because markers have no vertical value.
bool within(MastertrackLane*, int16_t x, int16_t, const ClassicRect& rect) { return x >= rect.left && x < rect.right; }

int32_t no_value(MastertrackLane*, int16_t) { return 0; }

// The rubber line from the marker to the partner lane while the button is held: the marker of
// the partner lane the pointer ends on, or null. The target shows by its selection, toggled.
EventNode* link_drag(MastertrackLane* lane, int16_t start_x, int16_t start_y, const ClassicRect& area)
{
    // The clip is the part of the link area inside the partner lane, so the rubber line shows only
    // there although it starts in the dragged marker's lane.
    MastertrackLane* partner = lane->partner;
    MastertrackState* s = lane->owner;
    const ClassicRect& p = partner->rect;
    const ClassicRect limit{std::max(area.left, p.left), std::max(area.top, p.top), std::min(area.right, p.right),
                            std::min(area.bottom, p.bottom)};
    push_clip();
    set_clip_rect(limit);
    set_draw_mode(kXorMode);
    select_pen(kDottedPen);
    int16_t x = 0, y = 0;
    mastertrack_pointer.position(&x, &y);
    EventNode* target = nullptr;
    const auto toggle = [&](EventNode* e) { e->flags ^= kMtSelected; };
    // Moves the selection toggle from the old target to the new one. An unchanged hit returns
    // early, since a second toggle would undo the first.
    const auto aim = [&] {
        EventNode* hit = point_in_rect(x, y, p) ? mastertrack_hit(partner, x, area.top, partner->type) : nullptr;
        if (hit == target) return;
        if (target != nullptr) toggle(target);
        target = hit;
        if (target != nullptr) toggle(target);
    };
    int16_t drawn_x = x, drawn_y = y;
    aim();
    draw_line(start_x, start_y, drawn_x, drawn_y);
    while (mastertrack_pointer.held() != 0) {
        mastertrack_pointer.position(&x, &y);
        // Leaving the area vertically ends the rubber line with the last target kept; drag_out
        // then waits for the button itself.
        if (y < area.top || y > area.bottom) break;
        if (x == drawn_x && y == drawn_y) continue;
        // The old line is drawn again to erase it before aim and the new line. drawn_x and drawn_y
        // must hold exactly the last drawn end, or a stray line stays on screen.
        draw_line(start_x, start_y, drawn_x, drawn_y);
        aim();
        drawn_x = x;
        drawn_y = y;
        draw_line(start_x, start_y, drawn_x, drawn_y);
    }
    draw_line(start_x, start_y, drawn_x, drawn_y);
    select_pen(kSolidPen);
    set_draw_mode(kCopyMode);
    pop_clip();
    // Gives the target its original selection flag back before the callback runs, so the gesture
    // leaves no selection change behind.
    if (target != nullptr) toggle(target);
    if (s->change_callback != nullptr && target != nullptr) s->change_callback(s->change_user);
    return target;
}

// Runs until the button is up. A pointer above or below the lane first starts the link gesture;
// after release, only a time marker dropped inside the content rectangle is moved.
void drag_out(MastertrackLane* lane, EventNode* marker, int16_t, int16_t)
{
    if (mastertrack_pointer.held() == 0 || lane->partner == nullptr) return;
    MastertrackState* s = lane->owner;
    int16_t x = 0, y = 0;
    mastertrack_pointer.position(&x, &y);
    ClassicRect r;
    lane->event_rect(lane, marker, mastertrack_position_to_x(lane->time_axis, marker->position), &r);
    if (y < lane->rect.top || y > lane->rect.bottom) {
        ClassicRect area{};
        if (window_lines != nullptr) link_area(window_lines, &area);
        else area = ClassicRect{lane->rect.left, std::min(lane->rect.top, lane->partner->rect.top), lane->rect.right,
                                std::max(lane->rect.bottom, lane->partner->rect.bottom)};
        // The line starts seven pixels inside the edge that faces the partner: the bottom for the
        // upper lane, the top for the lower one.
        const int16_t start_y = int16_t(lane->upper != 0 ? r.bottom - 7 : r.top + 7);
        const int16_t start_x = mastertrack_position_to_x(lane->partner->time_axis, marker->position);
        EventNode* target = link_drag(lane, start_x, start_y, area);
        mastertrack_pointer.position(&x, &y);
        // The pointer is read again because it may have returned to its own lane during the
        // gesture, in which case no link step is recorded.
        if (target != nullptr && (y < lane->rect.top || y > lane->rect.bottom)) {
            // how a pair is formed here is open: the gesture is an undo step that changes nothing
            mastertrack_begin_step(s);
            mastertrack_set_undo_text(mastertrack_text(kTextUndoLink), 1);
        }
    }
    while (mastertrack_pointer.held() != 0) mastertrack_pointer.position(&x, &y);
    const ClassicRect content = window_lines != nullptr ? window_lines->content : lane->rect;
    if (!point_in_rect(x, y, content) || marker->status != kMtTimeMarker) return;
    // An x left of the song start would give a negative position, so the result is held at 0.
    const int32_t position = std::max(0, mastertrack_axis_message(lane->time_axis, 76, x));
    // The step is begun and the changed range reset before the move, so that both cover this move
    // alone.
    mastertrack_begin_step(s);
    mastertrack_set_changed_range(s, ChangedRange{});
    mastertrack_move_to_position(s, marker, position, false);
    mastertrack_undo_text(kTextUndoMove);
}

void pen_for(bool solid)
{
    select_pen(solid ? kSolidPen : kDottedPen);
    set_bk_mode(1);
}

}  // namespace

// A null partner is allowed here: drag_out then returns at once. The upper flag decides from which
// edge the rubber line starts.
void marker_lane_init(MastertrackLane* lane, uint8_t type, bool time_locked, MastertrackLane* partner, bool upper)
{
    lane->type = type;
    lane->tool_mask = 410;
    lane->glyph_offset = 6;
    lane->glyph_width = 12;
    lane->time_locked = time_locked ? 1 : 0;
    lane->partner = partner;
    lane->upper = upper ? 1 : 0;
    lane->draw = draw_marker;
    lane->event_rect = marker_rect;
    lane->in_range = within;
    lane->value_at = no_value;
    lane->drag_out = drag_out;
}

// Keeps the pointer in window_lines, so the struct must outlive any drag, and the latest call
// wins. The toolbar and content fields are left for the caller to set.
void link_lines_init(MastertrackLinkLines* lines, MastertrackLane* upper, MastertrackLane* lower)
{
    lines->upper = upper;
    lines->lower = lower;
    window_lines = lines;
}

// Any value other than 2 falls back to link lines.
void link_lines_set_mode(MastertrackLinkLines* lines, uint8_t mode) { lines->mode = mode == 2 ? 2 : 1; }

uint16_t link_lines_flags(const MastertrackLinkLines* lines) { return lines->flags; }

// Both lanes must be set. Lanes that share no width give right <= left, which link_lines_paint
// checks for. A lane from 20 to 52 has its middle at 36.
void link_area(const MastertrackLinkLines* lines, ClassicRect* area)
{
    const ClassicRect& u = lines->upper->rect;
    const ClassicRect& l = lines->lower->rect;
    *area = ClassicRect{std::max(u.left, l.left), middle_of(u), std::min(u.right, l.right), middle_of(l)};
}

// Widening to 64 bits before subtracting keeps far-apart times from overflowing. A difference of 4
// agrees, 5 doesn't.
bool link_agrees(int32_t time_a, int32_t time_b) { return std::abs(int64_t(time_a) - time_b) < 5; }

bool marker_on_grid(int32_t position, int32_t step, int32_t tolerance)
{
    // Without a step there is no grid to miss, and the divisions below would fail on zero.
    if (step <= 0) return true;
    // Rounds to the nearest grid point; the tolerance is a percentage of half a step. With step
    // 480 and tolerance 10 the distance must be below 24: 980 is 20 from 960 and passes, 1000 is
    // 40 away and fails.
    const int32_t nearest = (position + step / 2) / step * step;
    return int64_t(std::abs(position - nearest)) * 100 < int64_t(step / 2) * tolerance;
}

// Linear interpolation, with a height of at least 1 to avoid dividing by zero. From x 100 at top
// 10 to x 140 at bottom 50, y 30 gives 120.
int16_t link_x_at(int16_t x1, int16_t x2, const ClassicRect& area, int16_t y)
{
    const int32_t height = std::max(1, area.bottom - area.top);
    return int16_t(std::lround(x1 - double(y - area.top) * (x1 - x2) / height));
}

// Returns true once the painting pass has run, even if no line fell inside the area. Because of
// the XOR mode, a second pass over unchanged data takes the lines off again.
bool link_lines_paint(MastertrackLinkLines* lines)
{
    if ((lines->flags & 4) == 0 || lines->upper == nullptr || (lines->upper->flags & 4) == 0) return false;
    MastertrackState* s = lines->upper->owner;
    EventNode* list = s->copy.list;
    if (list == nullptr) return false;
    ClassicRect area;
    link_area(lines, &area);
    if (area.right <= area.left || area.bottom <= area.top) return false;
    MastertrackTimeAxis* axis = lines->upper->time_axis;
    push_clip();
    set_clip_rect(area);
    set_draw_mode(kXorMode);
    const uint8_t type = lines->upper->type;
    if (lines->mode == 1) {
        for (EventNode* m = mastertrack_first(list, type); m != nullptr; m = mastertrack_next(m, type)) {
            EventNode* p = mastertrack_partner(list, m);
            if (p == nullptr) continue;
            const int16_t x1 = int16_t(mastertrack_axis_message(axis, 78, m->position));
            const int16_t x2 = int16_t(mastertrack_axis_message(axis, 78, p->position));
            // Skips a line only if both ends lie off the same side; one that crosses the whole
            // area from left to right must still be drawn.
            if ((x1 < area.left && x2 < area.left) || (x1 >= area.right && x2 >= area.right)) continue;
            pen_for(link_agrees(mastertrack_time_at(s, m->position), mastertrack_time_at(s, p->position)));
            draw_line(x1, area.top, x2, area.bottom);
        }
    } else if (lines->toolbar != nullptr) {
        const int32_t step = snap_length_at(lines->toolbar, 0);
        const int32_t tolerance = grid_tolerance(lines->toolbar);
        const int32_t end = mastertrack_axis_message(axis, 69, 0);
        // Starts at the axis start and stops at the first marker past the visible end, which
        // relies on the list being in position order.
        for (EventNode* m = mastertrack_first_from(list, axis->start, type); m != nullptr && m->position <= end; m = mastertrack_next(m, type)) {
            const int16_t x = int16_t(mastertrack_axis_message(axis, 78, m->position));
            if (x < area.left || x >= area.right) continue;
            pen_for(marker_on_grid(m->position, step, tolerance));
            draw_vline(x, area.top, area.bottom);
        }
    }
    select_pen(kSolidPen);
    set_draw_mode(kCopyMode);
    pop_clip();
    return true;
}

// The walk goes on after a hit, so several lines crossing at the pointer are all cut by one call.
bool cut_link_at(MastertrackLinkLines* lines, MastertrackState* state, const MastertrackMouse& mouse)
{
    EventNode* list = state->copy.list;
    if (list == nullptr || lines->upper == nullptr) return false;
    ClassicRect area;
    link_area(lines, &area);
    MastertrackTimeAxis* axis = lines->upper->time_axis;
    const uint8_t type = lines->upper->type;
    bool cut = false;
    for (EventNode* m = mastertrack_first(list, type); m != nullptr; m = mastertrack_next(m, type)) {
        EventNode* p = mastertrack_partner(list, m);
        if (p == nullptr) continue;
        const int16_t x1 = int16_t(mastertrack_axis_message(axis, 78, m->position));
        const int16_t x2 = int16_t(mastertrack_axis_message(axis, 78, p->position));
        // A cheap test against the line's horizontal extent, with two pixels of slack, before the
        // exact x at the pointer's height is worked out.
        if (mouse.x < std::min(x1, x2) - 2 || mouse.x >= std::max(x1, x2) + 2) continue;
        const int16_t e = link_x_at(x1, x2, area, mouse.y);
        // For a line at x 120 the pointer hits from 118 to 121.
        if (mouse.x < e - 2 || mouse.x >= e + 2) continue;
        set_wait_cursor();
        // Unlinking and the modified flag are set under the lock; the refresh comes after it is
        // released.
        mastertrack_lock();
        mastertrack_unlink(state, m, p);
        state->modified = 1;
        mastertrack_unlock();
        mastertrack_refresh(state);
        set_arrow_cursor();
        mastertrack_set_undo_text(mastertrack_text(kTextUndoCutLink), 1);
        cut = true;
    }
    return cut;
}
