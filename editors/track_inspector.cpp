// The track inspector panel: painting, partial redraws, click dispatch, the name row and the
// row drawing helpers.

#include "editors/track_inspector.h"

#include <algorithm>
#include <cstring>
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/editor_links.h"
#include "editors/track_list.h"
#include "framework/ui/windows/classic_window.h"
#include "platform/gfx/types.h"
#include "shell/dialogs/value_entry.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/application.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/keys.h"
#include "song/model/records.h"

// Draws the panel for the first selected part, or else the first selected track, and passes
// presses and keys to its rows. The record's class supplies a row table in panel coordinates; the
// code moves each rectangle into the window and calls the row's label, value or click. A redraw
// compares the record's class with the one remembered from the last draw to choose between a few
// masked rows and the whole panel. The remembered state is shared by all views, and each draw has
// to update it.
uint16_t pendingInspectorRows = 0;

namespace {

constexpr int16_t kTitleHeight = 24;
constexpr int16_t kTitleAlignment = 10;
constexpr int16_t kToggleBitmap = 1073;
constexpr int16_t kDrawModeCopy = 1;

TrackRecord* last_record = nullptr;
// -1 stands for no record; a masked class is 0 or more, so it cannot match.
int16_t last_class = -1;
bool shown_before = false;
// Loaded at the first paint that needs it and then kept; while loading fails, later paints try
// again.
plat::gfx::GdiId toggle_bitmap;

void select_panel_font()
{
    FontRecord font{kFontSmall, 0, 0};
    select_font(&font);
}

// With the panel at left 0 and top 100, a row of {3, 50, 78, 60} becomes {3, 150, 78, 160}.
ClassicRect panel_rect(const ClassicRect& r, const ClassicRect& panel)
{
    return {int16_t(r.left + panel.left), int16_t(r.top + panel.top), int16_t(r.right + panel.left),
            int16_t(r.bottom + panel.top)};
}

// Null when the class has no handler or no rows, so callers test it before walking the table.
const InspectorRow* class_rows(TrackRef* ref)
{
    return reinterpret_cast<const InspectorRow*>(track_class_call(ref, kClassInspectorRows, nullptr));
}

// The label gets the full rectangle and the value one inset by a pixel, which draw_row_value
// relies on to place its frame.
void draw_row(const InspectorRow& row, TrackRef* ref, const ClassicRect& panel, bool labels)
{
    ClassicRect r = panel_rect(row.rect, panel);
    if (labels && row.label != nullptr)
        row.label(&r);
    inset_rect(r, 1);
    if (row.value != nullptr)
        row.value(ref, &r);
}

// The title, the name row and the class's rows (mask 0: all of them, else only the masked
// class rows).
void draw_rows(ArrangementView* view, TrackRef* ref, uint16_t mask, bool labels)
{
    const ClassicRect panel = inspector_panel(view);
    // The title and the name row have no mask bit, so a partial redraw leaves them as they are.
    if (mask == 0) {
        const char* title = get_track_text(ref->track->part_back != nullptr ? kInspectorPartTitle : kInspectorTrackTitle);
        select_panel_font();
        set_button_text_colors(true);
        set_bk_mode(int32_t(plat::gfx::BkMode::Transparent));
        const ClassicRect top{panel.left, panel.top, panel.right, int16_t(panel.top + kTitleHeight)};
        draw_text_aligned(top, title != nullptr ? title : "", kTitleAlignment);
        draw_row(inspectorNameRow, ref, panel, labels);
    }
    const InspectorRow* rows = class_rows(ref);
    // A null label ends the table. A mask of 0x11 draws rows 0 and 4; rows from 16 on have no bit
    // and appear only with mask 0.
    for (int k = 0; rows != nullptr && rows[k].label != nullptr; ++k)
        if (mask == 0 || (k < 16 && (mask & (1u << k)) != 0))
            draw_row(rows[k], ref, panel, labels);
}

void remember(TrackRecord* record)
{
    last_record = record;
    last_class = record != nullptr ? track_class_of(record) : int16_t(-1);
    shown_before = true;
}

// Called back by draw_buffered with the view and a flag for the full width. The narrowing by 2
// matches the rectangle redraw_inspector passes when it sends 0.
int16_t buffered_panel(intptr_t a, intptr_t b)
{
    auto* view = reinterpret_cast<ArrangementView*>(a);
    const bool whole = b != 0;
    ClassicRect panel = inspector_panel(view);
    if (!whole)
        panel.right = int16_t(panel.right - 2);
    // Clears the old rows first, so with no record the panel ends up empty.
    fill_rect_face_plain(panel);
    TrackRecord* record = inspector_record(view);
    if (record != nullptr) {
        TrackRef ref{view, record};
        draw_rows(view, &ref, 0, true);
    }
    return 1;
}

bool panel_shown(const ArrangementView* view) { return (view->flags & kViewInspector) != 0; }

// A press in a row: its click with the rectangle inset by one, then its value again.
bool try_row(const InspectorRow& row, TrackRef* ref, const ClassicRect& panel, int16_t x, int16_t y)
{
    // The hit test uses the full rectangle, so the row's edge counts as part of it; the inset
    // applies to the callbacks alone.
    ClassicRect r = panel_rect(row.rect, panel);
    if (!point_in_rect(x, y, r))
        return false;
    inset_rect(r, 1);
    if (row.click != nullptr)
        row.click(ref, &r);
    if (row.value != nullptr)
        row.value(ref, &r);
    // True even for a row without a click, so the caller stops searching.
    return true;
}

void empty_frame(const ClassicRect* rect) { draw_sunken_frame(*rect); }

void name_value(TrackRef* ref, const ClassicRect* rect)
{
    // One byte longer than the name field and zeroed, so a name that fills the field still ends in
    // a zero.
    char name[kTrackNameBytes + 1] = {};
    std::memcpy(name, ref->track->name, kTrackNameBytes);
    draw_row_value(rect, name);
}

}  // namespace

// Kept apart from the class tables, so every class has it. It is drawn with mask 0 and tried first
// on a press.
const InspectorRow inspectorNameRow{{3, 22, 78, 40}, empty_frame, name_value, rename_inspector_record};

int16_t inspector_width(const ArrangementView* view) { return panel_shown(view) ? kInspectorWidth : 0; }

// The right edge comes from the width, not from the stored rectangle, so a hidden panel has no
// width.
ClassicRect inspector_panel(const ArrangementView* view)
{
    ClassicRect r = view->inspectorRect;
    r.right = int16_t(r.left + inspector_width(view));
    return r;
}

// Null when neither a part nor a track is selected in the view's slot.
TrackRecord* inspector_record(const ArrangementView* view)
{
    if (TrackRecord* part = first_selected_part(view->slot))
        return part;
    return first_selected_track(view->slot);
}

// Paints the face, the border lines and the rows, then the strip beneath with the toggle picture.
// The strip is painted even when no part of the panel itself is visible.
void paint_inspector(ArrangementView* view)
{
    if (!panel_shown(view))
        return;
    const ClassicRect panel = inspector_panel(view);
    ClassicRect visible = panel;
    if (clip_visible_part(visible)) {
        TrackRecord* record = inspector_record(view);
        // Recorded here so that a later masked redraw knows which class is on screen.
        remember(record);
        push_clip();
        ClassicRect face = panel;
        // Extends the face to the window's bottom when the panel ends above it.
        if (view->window != nullptr)
            face.bottom = std::max<int16_t>(face.bottom, int16_t(view->window->height));
        fill_rect_face_plain(face);
        draw_etched_hline(panel.left, panel.top, panel.right);
        draw_etched_hline(panel.left, panel.bottom, int16_t(panel.right + 1));
        select_pen(kPenShadow);
        draw_vline(int16_t(panel.right - 1), panel.top, int16_t(panel.top + 20));
        select_pen(kPenBlack);
        draw_vline(int16_t(panel.right - 1), int16_t(panel.top + 20), panel.bottom);
        draw_etched_hline(panel.left, int16_t(panel.top + 20), int16_t(panel.right - 1));
        // Rows are clipped to what is visible, less one line at the bottom and two columns at the
        // right, so they cannot paint over the border just drawn.
        ClassicRect inside = visible;
        inside.bottom = int16_t(std::min<int>(inside.bottom, panel.bottom - 1));
        inside.right = int16_t(std::min<int>(inside.right, panel.right - 2));
        set_clip_rect(inside);
        if (record != nullptr) {
            TrackRef ref{view, record};
            draw_rows(view, &ref, 0, true);
        }
        pop_clip();
    }
    // Without a window there is no height to go by, so 16 below the panel is used.
    const int16_t bottom = view->window != nullptr ? int16_t(view->window->height) : int16_t(panel.bottom + 16);
    fill_rect_face_plain({panel.left, int16_t(panel.bottom + 2), panel.right, bottom});
    if (!toggle_bitmap)
        toggle_bitmap = load_bitmap(kToggleBitmap);
    if (toggle_bitmap) {
        set_draw_mode(kDrawModeCopy);
        draw_bitmap(toggle_bitmap, int16_t(panel.left + 3), int16_t(panel.bottom + 3));
    }
}

// Mask 0 repaints everything through a buffer; other masks draw their rows directly, provided the
// class on screen is still the same.
void redraw_inspector(ArrangementView* view, uint16_t mask)
{
    if (!panel_shown(view))
        return;
    ClassicRect panel = inspector_panel(view);
    ClassicRect clip = panel;
    // Keeps partial drawing off the panel's last line, where the border runs.
    --clip.bottom;
    push_clip();
    set_clip_rect(clip);
    TrackRecord* record = inspector_record(view);
    // Old rows can stay only if the record's class matches the last one drawn. The record itself
    // is not compared, so moving to another track of the same class still allows a masked redraw.
    if (record == nullptr || !shown_before || last_record == nullptr || track_class_of(record) != last_class) {
        // Lifts the clip set above, which would cut the last line from a full repaint.
        clear_clip();
        draw_buffered(&panel, plat::gfx::GdiId{}, buffered_panel, reinterpret_cast<intptr_t>(view), 1);
    } else if (mask != 0) {
        TrackRef ref{view, record};
        draw_rows(view, &ref, mask, true);
    } else {
        panel.right = int16_t(panel.right - 2);
        draw_buffered(&panel, plat::gfx::GdiId{}, buffered_panel, reinterpret_cast<intptr_t>(view), 0);
    }
    pop_clip();
    // Has to follow the comparison above, which needs the previous draw's state.
    remember(record);
}

void redraw_inspector_all(ArrangementView* view) { redraw_inspector(view, 0); }

// Takes the point from the window's arguments and draws straight into the window, so a row's click
// and its new value appear at once.
void inspector_click(ArrangementView* view)
{
    if (view->window == nullptr || !panel_shown(view))
        return;
    const int16_t x = view->window->args[0], y = view->window->args[1];
    const ClassicRect panel = inspector_panel(view);
    ClassicRect clip = panel;
    inset_rect(clip, 1);
    push_and_draw_to(view->window);
    push_clip();
    set_clip_rect(clip);
    if (TrackRecord* record = inspector_record(view)) {
        TrackRef ref{view, record};
        // The first row containing the point wins, and the name row is tried before the class
        // rows.
        if (!try_row(inspectorNameRow, &ref, panel, x, y)) {
            const InspectorRow* rows = class_rows(&ref);
            for (int k = 0; rows != nullptr && rows[k].label != nullptr; ++k)
                if (try_row(rows[k], &ref, panel, x, y))
                    break;
        }
    }
    pop_clip();
    pop_draw_target();
}

// Finds the row by its top as stored in the table, runs its click and draws its value. Returns 1
// when a row matched, even one without a click, and 0 otherwise.
int16_t open_inspector_row_by_key(ArrangementView* view, const InspectorRow* rows, int16_t top)
{
    if (view == nullptr || rows == nullptr || !panel_shown(view))
        return 0;
    TrackRecord* record = inspector_record(view);
    if (record == nullptr)
        return 0;
    // This walk ends at a zero top, not at a null label, so the table needs a closing row with top
    // 0 and a real row cannot start there.
    for (int k = 0; rows[k].rect.top != 0; ++k) {
        if (rows[k].rect.top != top)
            continue;
        const ClassicRect panel = inspector_panel(view);
        TrackRef ref{view, record};
        ClassicRect r = panel_rect(rows[k].rect, panel);
        inset_rect(r, 1);
        const bool window = view->window != nullptr;
        if (window)
            push_and_draw_to(view->window);
        // No press opened the row: its entry takes a typed value.
        value_entry_typed = 1;
        if (rows[k].click != nullptr)
            rows[k].click(&ref, &r);
        // Reset at once, so that a later press is not taken for typed entry.
        value_entry_typed = 0;
        if (rows[k].value != nullptr)
            rows[k].value(&ref, &r);
        if (window)
            pop_draw_target();
        return 1;
    }
    return 0;
}

// Only raises the flag; nothing is drawn here.
void invalidate_arrangement_parts() { arrangementRedrawFlags |= kArrangeRedrawInspector; }

void rename_inspector_record(TrackRef* ref, const ClassicRect* rect)
{
    const ClassicRect box = *rect;
    editor_links.rename_record(ref, &box);
    // A part's name is drawn again in the panel. For a track the name cell is redrawn instead, and
    // the panel's own value follows when the row's caller draws it.
    if (ref->track->part_back != nullptr) {
        name_value(ref, rect);
    } else {
        redraw_name_cell(ref);
    }
}

// The small box sits at the row's left and the text starts 4 to the right of it, outside the
// frame.
void draw_boxed_label(const ClassicRect* rect, const char* text)
{
    ClassicRect box{rect->left, rect->top, int16_t(rect->left + kBoxedLabelWidth), rect->bottom};
    draw_sunken_frame(box);
    ClassicRect face = box;
    inset_rect(face, 1);
    fill_rect_face_plain(face);
    select_panel_font();
    set_button_text_colors(true);
    set_bk_mode(int32_t(plat::gfx::BkMode::Transparent));
    draw_string(text != nullptr ? text : "", int16_t(box.right + 4), int16_t(rect->bottom - 3));
}

// The text goes above the box, 5 over its top. With null text just the empty box is drawn, which
// draw_heading_value uses to erase the old value.
void draw_heading_label(const ClassicRect* rect, const char* text)
{
    draw_sunken_frame(*rect);
    ClassicRect face = *rect;
    inset_rect(face, 1);
    fill_rect_face_plain(face);
    if (text != nullptr) {
        select_panel_font();
        set_button_text_colors(true);
        set_bk_mode(int32_t(plat::gfx::BkMode::Transparent));
        draw_string(text, int16_t(rect->left + 3), int16_t(rect->top - 5));
    }
}

void draw_row_value(const ClassicRect* rect, const char* text)
{
    ClassicRect visible = *rect;
    // Returns before the clip is pushed, so push and pop stay paired.
    if (!clip_visible_part(visible))
        return;
    push_clip();
    ClassicRect frame = *rect;
    // Undoes the inset the caller applied: a row from 50 to 60 arrives as 51 to 59, its frame
    // lands on 50 to 60 again, and the cleared inside runs from 53 to 57.
    inset_rect(frame, -1);
    set_clip_rect(frame);
    ClassicRect inside = *rect;
    inset_rect(inside, 2);
    fill_rect_face_plain(inside);
    draw_sunken_frame(frame);
    select_panel_font();
    set_list_text_colors(false);
    set_bk_mode(int32_t(plat::gfx::BkMode::Transparent));
    draw_text_aligned(*rect, text != nullptr ? text : "", kTitleAlignment);
    pop_clip();
}

// The box is redrawn before the text, so a shorter value leaves nothing of a longer one behind.
void draw_heading_value(const ClassicRect* rect, const char* text)
{
    draw_heading_label(rect, nullptr);
    select_panel_font();
    set_list_text_colors(false);
    set_bk_mode(int32_t(plat::gfx::BkMode::Transparent));
    draw_text_aligned(*rect, text != nullptr ? text : "", kTitleAlignment);
}

ClassicRect value_box(const ClassicRect* rect)
{
    ClassicRect r = *rect;
    r.right = int16_t(r.left + kValueBoxWidth);
    return r;
}

// Works in place, turning {55, 3, 73, 78} into {3, 55, 78, 73}. A second call would swap the
// values back, so a table must pass through once.
void transpose_inspector_table(InspectorRow* rows)
{
    for (int k = 0; rows[k].label != nullptr; ++k) {
        // A copy is needed because the assignment overwrites the fields it reads from.
        const ClassicRect s = rows[k].rect;
        rows[k].rect = {s.top, s.left, s.bottom, s.right};
    }
}
