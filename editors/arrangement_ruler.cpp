// The arrangement ruler, the position and locator lines and their markers, the ruler's
// mouse drags and the follow-song hook.

#include "editors/arrangement_ruler.h"
#include <algorithm>
#include <cstdlib>
#include "editors/arrangement_layout.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "framework/ui/windows/classic_window.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/transport.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/dialogs/number_text.h"
#include "shell/windows/pointer.h"
#include "shell/start/settings_store.h"
#include "shell/start/system_services.h"
#include "shell/start/texts.h"
#include "song/model/records.h"
#include "song/time/tempo_map.h"

namespace {

// Draws the bar ruler and the three vertical lines of song position, left locator and right
// locator, and turns mouse drags in the ruler into new values for them. The view's shown... fields
// hold the tick at which each line stands on screen; move_line keeps field and screen in step by
// erasing at the old tick and drawing at the new one. A mouse press picks a marker,
// drag_ruler_marker moves it on screen, and the transport gets the result once the drag is over.
// set_ruler_colours makes the marker bitmaps; until it has run, the lines are drawn without them.
constexpr int16_t kPenPositionLine = 7;
constexpr int16_t kPenLeftLocator = 8;
constexpr int16_t kPenRightLocator = 9;
constexpr int16_t kPenRulerTicks = 18;
// Not-XOR turns a pixel into ~(pixel ^ pen), so a second pass with the same pen gives the old
// pixel back. Erasing a line by drawing it again rests on this.
constexpr int32_t kInvertingMode = 3;          // opaque, not-XOR
constexpr int32_t kCopyMode = 0;
constexpr int32_t kHandCursor = 119;
constexpr int32_t kLeftMarkerText = 70;
constexpr int32_t kRightMarkerText = 71;
constexpr int16_t kRulerFontSize = 9;
constexpr int16_t kTickMarkLength = 7;
constexpr int16_t kMarkerTop = 10;             // the markers' top, below the ruler's top
constexpr int16_t kNumbersTop = 4;             // the bar numbers' strip, below the ruler's top

FontRecord ruler_font{kFontSmall2, kRulerFontSize, 0};

void show_on_panel(int16_t id, int32_t value)
{
    // Any other id takes the locator branch, where the value is not used: only the refresh bit is
    // set.
    if (id == kPanelSongPosition)
        transport_link.show_position(value);
    else
        transport_state.panelRefresh |= kPanelLocators;
}

// One inverting line with its marker in the ruler; nothing when the position is not shown.
void draw_cursor_line(ArrangementView* view, int32_t position, int16_t pen, int16_t top, plat::gfx::GdiId marker,
                      int16_t marker_dx)
{
    // Both end ticks count as shown. The test runs on the erasing and on the drawing pass alike,
    // so if the view's range changes between them without a repaint, a stray line stays behind.
    if (position < view->leftTick || position > view->rightTick)
        return;
    ClassicRect area{view->rulerRect.left, view->rulerRect.top, view->partRect.right, view->partRect.bottom};
    // The test also cuts area to the current clip, so the set_clip_rect below does not widen what
    // a repaint may touch.
    if (!rect_inside_clip(area))
        return;
    const int16_t x = tick_to_x(view, position);
    push_clip();
    set_clip_rect(area);
    set_draw_mode(kInvertingMode);
    select_pen(pen);
    draw_vline(x, top, int16_t(view->partRect.bottom - 1));
    // marker_dx shifts the bitmap from its line: at x = 200 the position marker goes to 194, the
    // left locator's to 191 and the right locator's to 201, which keeps two locators on one tick
    // 10 pixels apart.
    if (marker)
        draw_bitmap(marker, int16_t(x + marker_dx), int16_t(view->rulerRect.top + kMarkerTop));
    set_draw_mode(kCopyMode);
    pop_clip();
}

// Moves a shown line to a new value: erase, store, draw, with the window as the target. In the
// window's own event (its tick) the event's context is that target already and the line is
// drawn there: a context of its own, and a new one for the event after it, cost two working
// outs of the window's visible region each tick while the position moved.
void move_line(ArrangementView* view, int32_t* shown, int32_t value, CursorLineDrawer draw_line)
{
    // Without a window there is nothing to erase; the stored value is used by the next drawing.
    if (view->window == nullptr) {
        *shown = value;
        return;
    }
    const bool drawing_there = current_draw_dc != 0 && current_draw_window == view->window->window;
    if (!drawing_there)
        push_and_draw_to(view->window);
    // Erases, since draw_line still reads the old value from the view. shown must point at the
    // very field this draw_line reads, and the store must stay between the two calls.
    draw_line(view);
    *shown = value;
    draw_line(view);
    if (!drawing_there)
        pop_draw_target();
}

int16_t bar_display_offset(int16_t slot)
{
    if (slot < 0 || slot >= kSongArrangements || arrangement_table.companions[slot] == nullptr)
        return 0;
    // The two bytes are joined low byte first and the cast makes the result signed. FE FF gives
    // -2: the first two bars then stay without a number and the third is bar 1.
    const uint8_t* c = arrangement_table.companions[slot] + kCompanionBarOffset;
    return int16_t(c[0] | (c[1] << 8));
}

// The signature list of an arrangement as segments: start, bar length, next start.
struct SignatureWalk {
    const TempoMapRecord* record;
    int32_t start = 0;
    // Used while there is no signature record: bars of one whole note from tick 0 to the map's
    // end.
    int32_t bar = kTicksPerWhole;
    int32_t end = kMapEndPosition;

    explicit SignatureWalk(int16_t slot)
    {
        const auto* map = slot >= 0 && slot < kArrangements
                              ? reinterpret_cast<const TempoMapRecord*>(arrangement_table.tempo_maps[slot])
                              : nullptr;
        record = map != nullptr ? first_signature_record(map) : nullptr;
        take();
    }
    void take()
    {
        // With no record left, the last bar length stays in force up to the map's end.
        if (record == nullptr) {
            end = kMapEndPosition;
            return;
        }
        // The length is a divisor and the step of the loop in draw_bar_numbers, so it must be at
        // least 1.
        bar = std::max<int32_t>(1, bar_length_ticks(record));
        const TempoMapRecord* next = next_map_record(record, kMapSignature);
        end = next != nullptr && !is_end_record(next) ? next->position : kMapEndPosition;
    }
    // Call it only while end is not kMapEndPosition, as draw_bar_numbers does: only then is a next
    // signature record known to exist.
    void advance()
    {
        start = end;
        record = next_map_record(record, kMapSignature);
        take();
    }
};

}  // namespace

bool rect_inside_clip(ClassicRect& rect)
{
    ClassicRect clip;
    get_clip_rect(clip);
    // An all-zero clip is read as no clip: the rectangle stays uncut and is refused only when
    // degenerate. Otherwise it is cut in place, so a caller that still needs the full one passes a
    // copy.
    if (clip.left == 0 && clip.top == 0 && clip.right == 0 && clip.bottom == 0)
        return !rect_is_degenerate(rect);
    return intersect_rect(clip, rect);
}

RulerLinks ruler_links{show_on_panel, nullptr};
RulerColours ruler_colours{0x000000, 0xFFFFFF, {}, {}, {}};

void draw_position_line(ArrangementView* view)
{
    draw_cursor_line(view, view->shownPosition, kPenPositionLine, int16_t(view->partRect.top + 1),
                     ruler_colours.position_marker, -6);
}

void draw_left_locator_line(ArrangementView* view)
{
    draw_cursor_line(view, view->shownLeftLocator, kPenLeftLocator, view->partRect.top, ruler_colours.left_marker,
                     -9);
}

void draw_right_locator_line(ArrangementView* view)
{
    draw_cursor_line(view, view->shownRightLocator, kPenRightLocator, view->partRect.top,
                     ruler_colours.right_marker, 1);
}

// Because the lines invert, this belongs on freshly painted ground; a second call with unchanged
// values takes them off again.
void draw_cursor_lines(ArrangementView* view)
{
    draw_position_line(view);
    draw_left_locator_line(view);
    draw_right_locator_line(view);
}

void update_left_locator_line(ArrangementView* view)
{
    // The transport holds the true locator and the view only the drawn one. When they agree, the
    // line is left alone, which spares an erase and a redraw.
    const int32_t left = live_transport_block().left;
    if (left != view->shownLeftLocator)
        move_line(view, &view->shownLeftLocator, left, draw_left_locator_line);
}

void update_right_locator_line(ArrangementView* view)
{
    const int32_t right = live_transport_block().right;
    if (right != view->shownRightLocator)
        move_line(view, &view->shownRightLocator, right, draw_right_locator_line);
}

// The fill wipes the parts of the cursor lines and markers that lie in the ruler, and they are not
// drawn here, so they have to be drawn again afterwards.
void draw_ruler(ArrangementView* view)
{
    const ClassicRect& r = view->rulerRect;
    ClassicRect visible = r;
    if (!rect_inside_clip(visible))
        return;
    push_clip();
    set_current_color(ruler_colours.background);
    select_brush(kBrushCurrentColor);
    fill_rect(ClassicRect{r.left, int16_t(r.top + 4), r.right, int16_t(r.bottom - 3)});
    draw_etched_hline(r.left, int16_t(r.top + 2), r.right);
    select_pen(kPenShadow);
    draw_hline(r.left, int16_t(r.bottom - 2), r.right);
    draw_vline(r.left, int16_t(r.top + 4), int16_t(r.bottom - 2));
    select_pen(kPenWhite);
    draw_vline(int16_t(r.right - 1), int16_t(r.top + 2), int16_t(r.bottom - 2));
    select_pen(kPenHighlight);
    draw_vline(r.right, int16_t(r.top + 2), int16_t(r.bottom - 2));
    ClassicRect inner{r.left, r.top, int16_t(r.right - 2), int16_t(r.bottom - 4)};
    if (rect_inside_clip(inner)) {
        set_clip_rect(inner);
        // The view's offset is lent to the time record only while the numbers are drawn; the saved
        // one must go back, as the record is not the view's own.
        TmTimeRecord& time = time_record();
        const int32_t saved = time.displayOffset;
        time.displayOffset = view->displayTickOffset;
        if ((view->flags & kViewTimeRuler) == 0) {
            const ClassicRect numbers{r.left, int16_t(r.top + kNumbersTop), int16_t(r.right - 2), int16_t(r.bottom - 4)};
            draw_bar_numbers(view->slot, &numbers, view->leftTick, view->ticksPerPixel);
        }
        time.displayOffset = saved;
    }
    pop_clip();
    if (view->clientRight > r.right + 2) {
        // The strip lies right of the ruler, outside the inner clip, so the outer clip has to be
        // restored before this one is set.
        push_clip();
        ClassicRect strip{int16_t(r.right + 2), r.top, view->clientRight, r.bottom};
        if (rect_inside_clip(strip)) {
            set_clip_rect(strip);
            select_brush(kBrushFace);
            fill_rect(strip);
        }
        pop_clip();
    }
}

void draw_bar_numbers(int16_t slot, const ClassicRect* rect, int32_t left_tick, int16_t ticks_per_pixel)
{
    const ClassicRect r = *rect;
    const int32_t tpp = std::max<int16_t>(1, ticks_per_pixel);
    select_font(&ruler_font);
    set_textcolor(ruler_colours.text, ruler_colours.background);
    set_bk_mode(int32_t(plat::gfx::BkMode::Transparent));
    set_current_color(ruler_colours.text);
    select_pen(kPenRulerTicks);

    SignatureWalk walk(slot);
    int32_t bars = 0;
    // Passes over the signature segments that end before the left edge but counts their bars: one
    // from 0 to 12288 with bars of 1536 adds 8.
    while (walk.end <= left_tick && walk.end != kMapEndPosition) {
        bars += (walk.end - walk.start) / walk.bar;
        walk.advance();
    }
    // Finds the bar at or before the left edge. With a segment from 0, bars of 1536 and left_tick
    // 4000, d is 2 and bar_start 3072; at 16 ticks per pixel that bar begins 58 pixels left of the
    // strip.
    const int32_t d = (left_tick - walk.start) / walk.bar;
    int32_t bar_start = walk.start + d * walk.bar;
    int32_t number = bar_display_offset(slot) + bars + d;
    // The mask sets which bars get a full line and a number: every 4th, 8th or 16th as the view
    // zooms out. Mask 3 picks 1, 5, 9 and so on.
    const int32_t mask = tpp > 192 ? 15 : tpp > 96 ? 7 : 3;
    char text[16];
    for (;;) {
        const int32_t x = r.left + (bar_start - left_tick) / tpp;
        if (x >= r.right)
            break;
        // Up to here number counts the bars before this one, so it goes up before it is shown.
        // Bars at zero or below get no mark, but the walk goes on through them.
        ++number;
        long_to_text(number, text);
        if (number > 0) {
            if (((number - 1) & mask) == 0) {
                draw_vline(int16_t(x), r.top, r.bottom);
                // just above the markers' top edge: a locator or the song position at the bar
                // leaves its number readable
                draw_string(text, int16_t(x + 2), int16_t(r.top + kMarkerTop - kNumbersTop - 1));
            } else if (tpp < 196 || (number & 1) != 0) {
                // From 196 ticks per pixel on, only odd bars keep their short tick, so that the
                // ticks do not crowd.
                draw_vline(int16_t(x), int16_t(r.bottom - kTickMarkLength), r.bottom);
            }
        }
        bar_start += walk.bar;
        if (bar_start >= walk.end && walk.end != kMapEndPosition) {
            // The next segment's first bar starts at the signature change itself, even if the step
            // above went past it.
            walk.advance();
            bar_start = walk.start;
        }
    }
}

void ruler_mouse_down(ArrangementView* view)
{
    if (is_cycle_recording() != 0)
        return;
    TransportBlock& transport = live_transport_block();
    // When editing is not possible now, the double click is not even asked for and the press drags
    // a locator instead.
    if (can_edit_now() != 0 && check_double_click() == 2) {
        drag_ruler_marker(view, &view->shownPosition, draw_position_line, kPanelSongPosition);
        // The jump comes once, after the drag; until then only the line and the panel have moved.
        goto_position(&view->shownPosition);
        return;
    }
    const bool right_button = view->window != nullptr && view->window->args[2] == 2;
    if (!right_button) {
        drag_ruler_marker(view, &view->shownLeftLocator, draw_left_locator_line, kPanelLeftLocator);
        // transport is a reference, so the other locator is read after the drag, with the value it
        // has by then.
        set_locators(view->shownLeftLocator, transport.right);
    } else {
        drag_ruler_marker(view, &view->shownRightLocator, draw_right_locator_line, kPanelRightLocator);
        set_locators(transport.left, view->shownRightLocator);
    }
}

void drag_ruler_marker(ArrangementView* view, int32_t* value, CursorLineDrawer draw_line, int16_t panel_value)
{
    set_cursor(load_cursor(kHandCursor));
    // The marker goes where the mouse is at least once: a click released at once places it.
    do {
        int16_t x = 0, y = 0;
        if (mouse_held() != 0) {
            get_mouse_pos(&x, &y);
        } else {
            int16_t released[2] = {};
            // Once the button is up, the place of release counts, not where the mouse has gone
            // since. x is the second of the two values.
            read_release_pos(released);
            x = released[1];
        }
        int32_t t = std::clamp(x_to_tick(view, x), 0, kSongEnd);
        // In a do loop, continue goes to the mouse_held test, so an unmoved marker still lets the
        // drag end.
        if (t == *value)
            continue;
        // The view follows the unsnapped tick, that is, the mouse itself; snapping comes after,
        // for the marker only.
        keep_tick_visible(view, t);
        t = snap_to_grid(view, t);
        // Moves within one grid step change nothing: on a grid of 96, ticks 100 and 130 both snap
        // to 96.
        if (t == *value)
            continue;
        move_line(view, value, t, draw_line);
        if (ruler_links.show_panel_value != nullptr)
            ruler_links.show_panel_value(panel_value, t);
    } while (mouse_held() != 0);
    set_arrow_cursor();
}

void arrangement_follow_position(int32_t position, ArrangementView* view)
{
    // Steps of up to one pixel are left to add up, since shownPosition stays as it was. At 16
    // ticks per pixel a line at 1000 waits until 1017.
    if (view == nullptr || std::abs(view->shownPosition - position) <= view->ticksPerPixel)
        return;
    // The line moves while the view still has the range it was drawn in, so the erase hits it;
    // only then is the view asked to follow.
    move_line(view, &view->shownPosition, position, draw_position_line);
    if (follow_switch() != 0)
        follow_position_view();
}

void free_ruler_markers()
{
    for (plat::gfx::GdiId* b : {&ruler_colours.left_marker, &ruler_colours.right_marker,
                                &ruler_colours.position_marker}) {
        delete_gdi_object(*b);
        *b = {};
    }
}

void set_ruler_colours()
{
    if (dark_rulers != 0) {
        ruler_colours.text = 0xFFFFFF;
        ruler_colours.background = 0x000000;
    } else {
        ruler_colours.text = sys_color(int16_t(plat::gfx::SysColor::WindowText));
        ruler_colours.background = sys_color(int16_t(plat::gfx::SysColor::Window));
    }
    label_colors[0] = ruler_colours.background;
    label_colors[1] = ruler_colours.text;
    // Deletes the old bitmaps before their handles are overwritten; otherwise each colour change
    // would leak three of them.
    free_ruler_markers();
    ruler_colours.left_marker = make_label_bitmap(common_text(kLeftMarkerText));
    ruler_colours.right_marker = make_label_bitmap(common_text(kRightMarkerText));
    ruler_colours.position_marker = make_marker_bitmap();
    arrangementRedrawFlags |= kArrangeRedrawRuler;
    if (ruler_links.refresh_editor_colours != nullptr)
        ruler_links.refresh_editor_colours();
}
