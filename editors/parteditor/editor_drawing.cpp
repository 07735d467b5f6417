/*
 * Paints the part editor's window: the frame around its areas, the ruler, the grid, the events and
 * the position cursor. The redraw functions aim the drawing at the window, set a clip and call
 * draw_grid, which reads that clip to see which areas it must clear and line. The events, the
 * lane's bars and the list texts go on top afterwards, because the grid pass wipes what was there.
 * The cursor is drawn in exclusive mode, so a second identical drawing removes it; it has to be
 * lifted before the ground under it changes and put back afterwards.
 */
#include "editors/parteditor/editor_drawing.h"

#include <algorithm>
#include <cstdio>
#include "editors/functions/event_columns.h"
#include "editors/parteditor/controller_lane.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/position_field.h"
#include "sequencer/engine_startup.h"
#include "sequencer/record_lists.h"
#include "shell/dialogs/scrollers.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/dialogs/time_ruler.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/system_services.h"
#include "shell/windows/child_windows.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"

namespace {

// Only kLineBar is tested when lines are drawn: it selects the bar pen, while the grid and beat
// kinds share one look in the event area.
constexpr int16_t kLineGrid = 15, kLineBeat = 14, kLineBar = -1;
constexpr int16_t kPenCursor = 7, kPenLaneBeat = 11, kPenBar = 12;
constexpr int16_t kBrushRuler = 261, kBrushLoop = 257, kBrushLooping = 274;
// Brush 261 fills with the current colour, which note and key colours change: the ruler
// sets its own light grey first.
constexpr uint32_t kRulerColour = 0xC0C0C0;

void select_ruler_brush()
{
    set_current_color(kRulerColour);
    select_brush(kBrushRuler);
}
constexpr int16_t kModeCopy = 0, kModeExclusive = 3;
// Lines closer together than this many pixels are left out altogether.
constexpr int16_t kMinGridPixels = 4;
constexpr uint16_t kNodeFromRecording = 0x2000;
// A label is centred on its line, so a line up to this many pixels outside the ruler can still
// show part of its number inside.
constexpr int16_t kRulerWidening = 24;
constexpr int16_t kInfoLineElement = 22;       // the toolbar's second row: the info line
constexpr int16_t kTimeFormat = 1;             // time texts of the ruler

FontRecord small_ruler_font{kFontSmall2, 9, 0};
FontRecord bar_ruler_font{kFontSmall, 11, 0};

// One drawing of the grid: which areas get lines and labels.
struct GridPass {
    int16_t rulerOn;
    ClassicRect ruler;
    int32_t rulerFrom, rulerTo;
    ClassicRect rulerClip;     // the ruler within the clip of the drawing
    FontRecord* font;          // null: no labels
    int16_t labelKind;         // 0 beats, 1 bars
    // Number of the pass's first line; it counts up with each line, in sight or not, so the labels
    // stay right when the first lines lie left of the view.
    int16_t firstLabel;
    int16_t eventOn;
    ClassicRect events;
    int32_t eventFrom, eventTo;
    int16_t eventKind;
    int16_t laneOn;
    ClassicRect lane;
    int32_t laneFrom, laneTo;
    int16_t laneKind;
};

// Edges are inclusive: a rectangle with left equal to right is one pixel wide and not empty.
bool is_empty_rect(const ClassicRect& r) { return r.right < r.left || r.bottom < r.top; }

ClassicRect current_clip()
{
    ClassicRect clip;
    get_clip_rect(clip);
    return clip;
}

// Draws one set of evenly spaced lines from the tick `from` up to, but not including, `to`, in
// whichever areas the pass has switched on. The caller layers several such passes to build one
// bar.
void draw_grid_lines(PartEditor* e, GridPass* pass, int32_t from, int32_t to, int32_t step)
{
    // Whole pixels count: at 40 ticks per pixel a step of 120 gives 3 and is dropped, while 160
    // gives 4 and is drawn. A step of zero or less must leave here, as the loop below would never
    // reach its end.
    if (step <= 0 || step / std::max<int16_t>(1, e->ticksPerPixel) < kMinGridPixels)
        return;
    if (editor_grid_pattern)
        select_pattern_brush(editor_grid_pattern);
    else
        select_brush(kBrushLoop);
    int16_t label = pass->firstLabel;
    for (int32_t p = from; p < to; p += step, ++label) {
        const int16_t x = editor_tick_to_x(e, p);
        if (pass->eventOn != 0 && x >= pass->events.left && x <= pass->events.right) {
            if (pass->eventKind == kLineBar) {
                select_pen(kPenBar);
                draw_vline(x, pass->events.top, pass->events.bottom);
            } else {
                fill_rect({x, pass->events.top, x, pass->events.bottom});
            }
        }
        if (pass->laneOn != 0 && x >= pass->lane.left && x <= pass->lane.right) {
            select_pen(pass->laneKind == kLineBar ? kPenBar : kPenLaneBeat);
            draw_vline(x, pass->lane.top, pass->lane.bottom);
        }
        // The ruler is tested more widely than the other areas, so a number whose line is just
        // outside does not vanish whole while half of it should still show.
        if (pass->rulerOn != 0 && pass->font != nullptr && x >= pass->ruler.left - kRulerWidening &&
            x <= pass->ruler.right + kRulerWidening) {
            char text[8];
            std::snprintf(text, sizeof text, "%d", label);
            push_clip();
            // The label's box may reach past the ruler, so it is clipped to the part of the ruler
            // being redrawn; pop_clip brings the caller's clip back.
            set_clip_rect(pass->rulerClip);
            select_font(pass->font);
            TextExtent size{};
            text_extent(text, size);
            // A text 20 pixels wide gives a half of 12: the box covers x - 12 to x + 12 and the
            // text starts at x - 10, which leaves a small margin on both sides.
            const int16_t half = int16_t((size.width + 4) / 2);
            const int16_t base = int16_t(pass->ruler.bottom - 2);
            // The box is cleared before the text, so a bar number, drawn after the beats, replaces
            // any beat number it overlaps.
            select_ruler_brush();
            fill_rect({int16_t(x - half), int16_t(base - size.height), int16_t(x + half), base});
            select_pen(kPenBar);
            draw_vline(x, int16_t(base + 1), pass->ruler.bottom);
            set_bk_mode(int32_t(plat::gfx::BkMode::Transparent));
            draw_string(text, int16_t(x - size.width / 2), int16_t(base - 1));
            pop_clip();
        }
        // The label left the ruler brush selected; without this the next line in the event area
        // would be filled with the ruler's grey.
        if (editor_grid_pattern)
            select_pattern_brush(editor_grid_pattern);
        else
            select_brush(kBrushLoop);
    }
}

// The ruler's scale for when the toolbar does not show bars. It uses the editor's own ticks per
// pixel as a fixed scale, and its start is held at 0 or later.
void draw_time_scale(PartEditor* e)
{
    ScaleMapping mapping{};
    scale_mapping_init(&mapping, std::max(0, e->displayStart), &e->rulerCopy, &e->rulerCopy.right, kLinearInTicks, 0);
    scale_mapping_set_fixed_scale(&mapping, 1, e->ticksPerPixel);
    scale_mapping_use_fixed_scale(&mapping, true);
    scale_mapping_default_converters(&mapping);
    RulerDescription ruler{};
    ruler.format = kTimeFormat;
    ruler.mapping = &mapping;
    ruler.area = e->rulerRect;
    ruler.label_gap = 4;
    draw_time_ruler(&ruler, nullptr, nullptr);
}

// Marks the range between the two play positions on the ruler, 4 pixels in from its top and
// bottom. An empty or reversed range draws nothing.
void draw_loop_range(PartEditor* e)
{
    const EditorToolbar& bar = e->toolbar;
    if (bar.playStart >= bar.playEnd)
        return;
    const ClassicRect& r = e->rulerRect;
    // Both ends are cut to the ruler, so a range out of sight ends up reversed: on a ruler from 50
    // to 400, a range from 500 to 600 gives left 500 and right 400, and nothing is drawn.
    const int16_t left = std::max(editor_tick_to_x(e, bar.playStart), r.left);
    const int16_t right = std::min(editor_tick_to_x(e, bar.playEnd), r.right);
    if (left > right)
        return;
    select_brush((bar.flags & kToolbarLoop) != 0 ? kBrushLooping : kBrushLoop);
    fill_rect({left, int16_t(r.top + 4), right, int16_t(r.bottom - 4)});
}

// Removes the cursor, draws, and puts it back (following while the sequencer runs).
template <typename Draw>
void without_cursor(PartEditor* e, Draw draw)
{
    // Removal passes no follow, so it cannot scroll the view. It must come before the drawing: a
    // redraw that wiped only part of the line would leave the exclusive mode to invert the rest
    // wrongly.
    draw_position_cursor(e, e->positionLine, 0);
    draw();
    draw_position_cursor(e, e->positionLine, is_running() != 0 ? 1 : 0);
}

// Runs a drawing step with the window as its target, or skips it when the editor has no window.
// The clip is saved around it, so the step may set its own; target and clip are popped in the
// reverse order of the pushes.
template <typename Draw>
void into_window(PartEditor* e, Draw draw)
{
    if (!editor_has_window(e))
        return;
    push_and_draw_to(e->window);
    push_clip();
    draw();
    pop_clip();
    pop_draw_target();
}

}  // namespace

// Pixels from the list's left edge to the column with this code, or -1 when it is not listed. A
// column takes its width plus one character, at 8 pixels each: after columns of widths 3 and 5 the
// next starts at (3 + 1) * 8 + (5 + 1) * 8 = 80. The codes end at a zero or at kListColumnCodes.
int16_t column_offset(const uint8_t* codes, const int16_t* widths, int16_t code)
{
    int16_t x = 0;
    for (int i = 0; i < kListColumnCodes && codes[i] != 0; ++i) {
        if (codes[i] == code)
            return x;
        x = int16_t(x + (widths[codes[i]] + 1) * 8);
    }
    return -1;
}

// The reverse of column_offset: the code of the column under x, or -1 outside the list or past the
// last column. With widths 3 and 5, x 40 pixels from the left is cell 5; the first column ends at
// cell 4 and the second at 10, so the second is returned. The spare character belongs to the
// column on its left.
int16_t list_column_at(const uint8_t* codes, const int16_t* widths, int16_t left, int16_t right, int16_t x)
{
    if (x < left || x > right)
        return -1;
    const int16_t cell = int16_t((x - left) / 8);
    int16_t at = 0;
    for (int i = 0; i < kListColumnCodes && codes[i] != 0; ++i) {
        at = int16_t(at + widths[codes[i]] + 1);
        if (cell < at)
            return codes[i];
    }
    return -1;
}

// Draws the fixed surroundings: column header, position field, frames, the lane's side scale and
// the plain strips between the areas. It sets neither target nor clip, so the caller must have
// done so.
void draw_editor_frame(PartEditor* e)
{
    const ClassicRect& list = e->columnRect;
    const ClassicRect& ruler = e->rulerRect;
    if (!is_empty_rect(list)) {
        const ClassicRect header{int16_t(list.left - 1), ruler.top, int16_t(list.right + 1), ruler.bottom};
        fill_rect_face_plain(header);
        if (!is_list_editor(e)) {
            draw_etched_frame({header.left, ruler.bottom, header.right, ruler.bottom});
        } else {
            select_font(&small_ruler_font);
            set_bk_mode(int32_t(plat::gfx::BkMode::Transparent));
            for (int i = 0; i < kListColumnCodes && e->listColumns[i] != 0; ++i) {
                const int16_t offset = column_offset(e->listColumns, kEventColumnWidths, e->listColumns[i]);
                if (const char* title = column_title(e->listColumns[i]))
                    draw_string(title, int16_t(e->headerX + offset + 8 - 2), int16_t(ruler.bottom - 3));
            }
        }
        fill_rect_face_plain({list.left, int16_t(list.bottom + 1), int16_t(e->timeScroller.rect[0] - 1),
                              e->timeScroller.rect[3]});
    }
    if (e->positionField.rect.right > e->positionField.rect.left) {
        select_pen(1);
        draw_rect_outline(e->positionField.rect);
        draw_position_field(&e->positionField);
    }
    if ((e->flags & kEditorTimeBars) != 0) {
        draw_etched_frame({int16_t(e->eventRect.left - 1), int16_t(e->eventRect.top - 1), int16_t(e->eventRect.right + 1),
                           int16_t(e->eventRect.bottom + 1)});
        if ((e->flags & 0x30) != 0 && !is_empty_rect(e->valueRect))
            draw_etched_frame(e->valueRect);
        if (!is_empty_rect(list))
            draw_etched_frame(list);
    }
    const plat::gfx::GdiId lane_switch = editor_tables->barBitmaps[9];   // "CTRL"
    if (!is_list_editor(e) && lane_switch)
        draw_bitmap(lane_switch, int16_t(list.left + 2), int16_t(e->laneCopy.bottom + 4));
    if ((e->flags & kEditorLaneShown) != 0 && e->laneRect.bottom > e->laneRect.top) {
        const ClassicRect& lane = e->laneRect;
        draw_etched_frame({int16_t(lane.left - 1), int16_t(lane.top - 1), int16_t(lane.right + 1), int16_t(lane.bottom + 1)});
        const ClassicRect side{e->rowScroller.rect[0], lane.top, e->rowScroller.rect[2], e->timeScroller.rect[1]};
        fill_rect_face_plain(side);
        select_pen(kPenBar);
        const int16_t h = int16_t(side.bottom - side.top);
        // Scale marks at the lane's quarters, long at the ends and the middle. A side from 100 to
        // 180 gets them at 98, 120, 140, 160 and 180.
        const int16_t ys[5] = {int16_t(side.top - 2), int16_t(side.top + h / 4), int16_t(side.top + h / 2),
                               int16_t(side.top + 3 * h / 4), side.bottom};
        const int16_t lengths[5] = {10, 7, 10, 7, 10};
        for (int i = 0; i < 5; ++i)
            draw_hline(side.left, ys[i], int16_t(side.left + lengths[i]));
    }
    const ClassicRect& bar = e->toolbar.rect;
    fill_rect_face_plain(bar);
    draw_etched_frame({bar.left, bar.bottom, bar.right, bar.bottom});
    fill_rect_face_plain({int16_t(ruler.right + 1), ruler.top, int16_t(e->rowScroller.rect[0] - 1), ruler.bottom});
    if (is_list_editor(e))
        fill_rect_face_plain({int16_t(e->timeScroller.rect[2] + 1), e->timeScroller.rect[1], e->clientRect.right,
                              e->timeScroller.rect[3]});
}

// Clears and lines the areas that are both asked for in flags and touched by the current clip.
// Target and clip must be set beforehand, and whoever asks for the events or the lane must draw
// their contents again afterwards.
void draw_grid(PartEditor* e, int16_t flags)
{
    const ClassicRect clip = current_clip();
    GridPass pass{};
    int32_t from = INT32_MAX, to = INT32_MIN;
    // Switches an area on and stretches from..to over its ticks, so that one walk through the bars
    // serves all areas. An area that is off or outside the clip does not lengthen the walk.
    const auto take = [&](bool on, const ClassicRect& r, int16_t widen, int32_t* f, int32_t* t) -> int16_t {
        if (!on || !rects_meet(r, clip))
            return 0;
        *f = editor_x_to_tick(e, int16_t(r.left - widen));
        *t = editor_x_to_tick(e, int16_t(r.right + widen));
        from = std::min(from, *f);
        to = std::max(to, *t);
        return 1;
    };
    pass.events = e->eventCopy;
    pass.lane = e->laneCopy;
    pass.ruler = e->rulerCopy;
    pass.eventOn = take((flags & kDrawEvents) != 0, pass.events, 0, &pass.eventFrom, &pass.eventTo);
    pass.laneOn = take((flags & kDrawLane) != 0 && e->laneRect.bottom > e->laneRect.top, pass.lane, 0, &pass.laneFrom,
                       &pass.laneTo);
    pass.rulerOn = take((flags & kDrawRuler) != 0, pass.ruler, kRulerWidening, &pass.rulerFrom, &pass.rulerTo);
    pass.rulerClip = pass.ruler;
    intersect_rect(clip, pass.rulerClip);
    if (pass.eventOn == 0 && pass.laneOn == 0 && pass.rulerOn == 0)
        return;
    // The ruler's widening reaches left of the view; the walk still starts no earlier than the bar
    // at the display start.
    from = std::max(from, e->displayStart);
    if (pass.eventOn != 0) {
        fill_rect_window(pass.events);
        e->ops.drawRows(e, &pass.events, 1);
    }
    if (pass.laneOn != 0)
        fill_rect_window(pass.lane);
    const bool bars = (e->toolbar.flags & kToolbarBars) != 0;
    if (pass.rulerOn != 0) {
        select_ruler_brush();
        fill_rect(pass.ruler);
        draw_etched_frame(pass.ruler);
        draw_loop_range(e);
        if (!bars) {
            draw_time_scale(e);
            pass.rulerOn = 0;   // the grid still follows bars and beats, unlabelled
        }
    }
    // A copy, so that seeking through the bars leaves the editor's own meter where it was.
    EditorMeter cursor = e->displayMeter;
    editor_meter_seek(&cursor, from);
    const int32_t step = get_snap_ticks(e->toolbar.lengthIndex);
    const bool events = pass.eventOn != 0, lane = pass.laneOn != 0, ruler = pass.rulerOn != 0;
    // Each bar is drawn from fine to coarse: grid steps, beats, then the bar line, so that the
    // stronger line lies on top where they coincide. Going bar by bar also lets the meter change
    // between bars.
    while (cursor.at.bar_start <= to) {
        const int32_t bar_end = cursor.at.bar_start + cursor.at.ticks_per_bar;
        // A bar of 1536 ticks with numerator 4 has beats of 384. The lower limits keep the
        // division valid and the step above zero.
        const int32_t beat = std::max(1, cursor.at.ticks_per_bar / std::max<int16_t>(1, cursor.at.numerator));
        pass.font = nullptr;
        pass.eventOn = events, pass.laneOn = 0, pass.rulerOn = 0;
        pass.eventKind = kLineGrid;
        draw_grid_lines(e, &pass, cursor.at.bar_start, bar_end, step);
        pass.laneOn = lane, pass.rulerOn = ruler;
        // The beat pass starts one beat into the bar, hence label 2; in a bar of four beats it
        // writes 2, 3 and 4 and leaves the first beat to the bar number.
        pass.font = &small_ruler_font, pass.labelKind = 0, pass.firstLabel = 2;
        pass.eventKind = pass.laneKind = kLineBeat;
        draw_grid_lines(e, &pass, cursor.at.bar_start + beat, bar_end, beat);
        pass.font = &bar_ruler_font, pass.labelKind = 1, pass.firstLabel = int16_t(cursor.at.bar + 1);
        pass.eventKind = pass.laneKind = kLineBar;
        // The range is one tick long, so exactly one line is drawn, at the bar's start. The step
        // only has to pass the density test: at 40 ticks per pixel it is 160, which gives the
        // required 4 pixels. Bar lines therefore stay at every zoom.
        draw_grid_lines(e, &pass, cursor.at.bar_start, cursor.at.bar_start + 1, std::max(1, kMinGridPixels * e->ticksPerPixel));
        editor_meter_seek(&cursor, bar_end);
        // If the seek did not get past this bar, the loop would draw it forever.
        if (cursor.at.bar_start < bar_end)
            break;   // no bar after this one
    }
    set_draw_mode(kModeCopy);
}

// Draws the cursor or, called again with the same position and view, removes it. With follow set
// and the song-follow switch on, a position out of sight scrolls the view first.
void draw_position_cursor(PartEditor* e, int32_t position, int16_t follow)
{
    if (position > e->lastPosition || !editor_has_window(e))
        return;
    const int32_t end = e->displayStart + e->visibleLength;
    if (position < e->displayStart || position > end) {
        if (follow_song_switch != 0 && follow != 0) {
            if (position > e->displayStart)
                scroll_horizontally(e, position - e->displayStart, kScrollForward);
            else
                scroll_horizontally(e, e->displayStart + e->visibleLength / 2 - position, kScrollBack);
        }
        // Checked again with the new start, since without following, or after too short a scroll,
        // the position is still out of sight.
        if (position < e->displayStart || position > e->displayStart + e->visibleLength)
            return;
    }
    const int16_t x = editor_tick_to_x(e, position);
    const int16_t bottom = std::max(e->eventRect.bottom, e->laneRect.bottom);
    push_and_draw_to(e->window);
    push_clip();
    set_clip_rect({e->eventRect.left, e->rulerRect.top, e->eventRect.right, bottom});
    set_draw_mode(kModeExclusive);
    select_pen(kPenCursor);
    // the cursor's head: a small wedge on the ruler
    for (int16_t row = 0; row < 5; ++row)
        draw_hline(int16_t(x - 4 + row), int16_t(e->rulerRect.bottom - 10 + row * 2), int16_t(x + 4 - row));
    draw_vline(x, e->rulerRect.bottom, bottom);
    // Back to copy mode before anything else draws, or later drawing would invert the window
    // instead of painting it.
    set_draw_mode(kModeCopy);
    pop_clip();
    pop_draw_target();
}

// Moves the cursor to a new position; context is the PartEditor. The old line must be removed
// before positionLine changes, because the removal has to hit the same pixels. The step position
// moves along, and its field is redrawn only while step input is on.
void follow_editor_position(int32_t position, void* context)
{
    auto* e = static_cast<PartEditor*>(context);
    draw_position_cursor(e, e->positionLine, 0);
    e->positionLine = e->stepPosition = position;
    if ((e->toolbar.flags & kToolbarStepInput) != 0)
        into_window(e, [e] { redraw_position_field(&e->positionField); });
    draw_position_cursor(e, position, 1);
}

// Redraws the ruler alone after a change at this position, and nothing when the position is out of
// view.
void redraw_locator_area(PartEditor* e, int32_t position)
{
    if (position < e->displayStart || position > e->displayStart + e->visibleLength)
        return;
    without_cursor(e, [e] {
        into_window(e, [e] {
            set_clip_rect(e->rulerCopy);
            draw_grid(e, kDrawRuler);
        });
    });
}

// Redraws the chosen areas without touching the cursor; redraw_editor wraps it for that. The grid
// comes first because it clears the ground for the events and the lane.
void redraw_editor_areas(PartEditor* e, int16_t flags)
{
    into_window(e, [e, flags] {
        set_clip_rect(e->clientRect);
        draw_grid(e, flags);
        if ((flags & kDrawValues) != 0 && (e->flags & 0x30) != 0 && !is_empty_rect(e->valueRect))
            fill_rect_window(e->valueRect);
        if ((flags & kDrawList) != 0 && !is_empty_rect(e->columnRect)) {
            ClassicRect list = e->columnRect;
            if (is_list_editor(e))
                list.left = int16_t(list.left + 2);
            fill_rect_window(list);
            e->ops.drawRows(e, &e->columnRect, kDrawList);
        }
        draw_editor_events(e, flags, nullptr, false);
        // the grid pass cleared the lane: its bars and label come back with it
        draw_lane(e, flags);
        if (!is_list_editor(e))
            draw_toolbar_element(e, kInfoLineElement);
    });
}

void redraw_editor(PartEditor* e, int16_t flags)
{
    without_cursor(e, [e, flags] { redraw_editor_areas(e, flags); });
}

void redraw_whole_editor(PartEditor* e) { redraw_editor(e, kDrawWhole); }

// Redraws the surroundings of one event, and its lane column while the lane shows velocity. An
// event without a rectangle skips the first part only.
void redraw_event(PartEditor* e, EventNode* event, const ClassicRect* area)
{
    ClassicRect r;
    if (e->ops.eventRect(e, event, &r))
        redraw_event_rect(e, r, area);
    if (!is_list_editor(e) && e->laneContent == kLaneCodeVelocity)
        redraw_lane_column(e, event);   // nothing when the note fails the lane's filter
}

// The rectangle is grown by 4 pixels on each side, 100 to 120 becoming 96 to 124, and the grid and
// all events meeting it are drawn again, so neighbours that overlap the event are restored too.
void redraw_event_rect(PartEditor* e, ClassicRect r, const ClassicRect* area)
{
    inset_rect(r, -4);
    if (!rects_meet(r, *area))
        return;
    into_window(e, [e, &r] {
        set_clip_rect(r);
        draw_grid(e, kDrawEvents);
        draw_editor_events(e, kDrawEvents, &r, false);
    });
}

// Redraws the whole row an event lies in, or nothing when it has no row. A list editor draws just
// the event; the others redraw grid and events across the row, and only when bit 0 of how is set.
void redraw_event_row(PartEditor* e, EventNode* event, int16_t how, const ClassicRect* area)
{
    const int16_t y = event_row_y(e, event);
    if (y < 0)
        return;
    // With y 100 and a row height of 16 the strip ends at 114 in a list editor and at 115
    // elsewhere. Rows of 3 pixels or less start one pixel higher.
    ClassicRect strip{e->eventRect.left, int16_t(e->rowHeight <= 3 ? y - 1 : y), e->eventRect.right,
                      int16_t(y + e->rowHeight - (is_list_editor(e) ? 2 : 1))};
    if (!rects_meet(strip, *area))
        return;
    into_window(e, [e, event, how, &strip] {
        set_clip_rect(strip);
        if (is_list_editor(e)) {
            e->ops.drawEvent(e, event);
        } else if ((how & 1) != 0) {
            draw_grid(e, kDrawEvents);
            draw_editor_events(e, kDrawEvents, &strip, false);
        }
    });
}

void redraw_list_rows(PartEditor* e, int16_t what)
{
    into_window(e, [e, what] {
        set_clip_rect(e->columnRect);
        e->ops.drawRows(e, &e->columnRect, what);
    });
}

// Draws the events of all the editor's slots, or with touched_only just those marked kNodeSplit. A
// list editor ignores flags and area and relies on the clip.
void draw_editor_events(PartEditor* e, int16_t flags, const ClassicRect* area, bool touched_only)
{
    const ClassicRect& where = area != nullptr ? *area : e->eventCopy;
    if (is_list_editor(e)) {
        for (int i = 0; i < e->entryCount; ++i)
            for (EventNode* n = e->entries[i].firstVisible; n != nullptr && n->next != nullptr; n = n->next) {
                // lastVisible is the end mark and is not drawn itself.
                if (n == e->entries[i].lastVisible)
                    break;
                if (!is_continuation_node(n) && e->ops.isShown(e, n) && (!touched_only || (n->flags & kNodeSplit) != 0))
                    e->ops.drawEvent(e, n);
            }
        return;
    }
    if ((flags & kDrawEvents) == 0 || !rects_meet(where, e->eventCopy))
        return;
    EditorRange range{};
    if (visible_range(e, &range, &where) == 0)
        return;
    // The main slot is left for last, so its notes lie over those of the other slots.
    for (int i = 0; i < e->entryCount; ++i)
        if (&e->entries[i] != e->mainEntry)
            draw_slot_notes(e, &e->entries[i], &range, touched_only);
    if (e->mainEntry != nullptr)
        draw_slot_notes(e, e->mainEntry, &range, touched_only);
}

// Draws one slot's notes that meet the range, walking backwards from its end, and moves
// firstVisible to the earliest candidate as the starting point for the next search.
void draw_slot_notes(PartEditor* e, EditorSlotEntry* entry, const EditorRange* range, bool touched_only)
{
    EventNode* head = get_edit_list(entry->slot);
    EventNode* tail = get_list_tail(entry->slot);
    // Nothing to do for an empty list or a range that ends before the first event. The last event
    // may still reach into the range by its length, so the far side has a margin of 65536 ticks.
    if (head->next == tail || range->to < head->next->position || range->from > tail->prev->position + 65536)
        return;
    EventNode* earliest = nullptr;
    for (EventNode* n = find_event_at(entry->firstVisible, range->to); n->prev != nullptr; n = n->prev) {
        if (n->next == nullptr || is_continuation_node(n))
            continue;
        // The list is in order of position: once an event starts more than the longest note before
        // the range, no earlier one can reach it.
        if (n->position < range->from - kLongestNote)
            break;
        // Left out are events without a length, hidden ones, and recorded notes whose length is
        // still open.
        if ((n->flags & kNodeHasLength) == 0 ||
            (n->flags & kNodeHidden) != 0 || ((n->flags & kNodeFromRecording) != 0 && n->length == kOpenLength))
            continue;
        earliest = n;
        // A recorded note that got this far has its length, so it loses the mark and counts as
        // ordinary. This must follow the test above: without the mark a note still open would pass
        // it and be drawn with the placeholder length.
        n->flags = uint16_t(n->flags & ~kNodeFromRecording);
        // The bounds are inclusive: a note at 900 with length 100 still meets a range starting at
        // 1000. The note becomes the earliest candidate even if this test rejects it, so
        // firstVisible does not depend on the rows in view.
        if (n->position > range->to || n->position + n->length < range->from || n->data1 < range->rowFrom ||
            n->data1 > range->rowTo || (touched_only && (n->flags & kNodeSplit) == 0))
            continue;
        e->ops.drawEvent(e, n);
    }
    if (earliest != nullptr)
        entry->firstVisible = earliest;
}
