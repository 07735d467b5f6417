// The track list with its columns, rows and clicks, dragging columns and tracks, the track
// activity meters, and the info line with its fields.

#include "editors/track_list.h"
#include "editors/part_colours.h"
#include <algorithm>
#include "editors/arrangement/shared_associations.h"
#include <cstdio>
#include <cstring>
#include <string>
#include "editors/arrangement_commands.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_ruler.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/editor_links.h"
#include "editors/parteditor/editor_resources.h"
#include "framework/ui/windows/classic_window.h"
#include "realtime/keld32/keld32.h"
#include "sequencer/punch.h"
#include "sequencer/transport.h"
#include "shell/start/application.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/control_frames.h"
#include "shell/windows/drag_tracking.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/keys.h"
#include "shell/commands/menus.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/pointer.h"
#include "shell/drawing/scaling.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/start/texts.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"

namespace {

namespace pg = plat::gfx;

// Pixel height of the column headings at the top of listRect. The track rows start below it, and
// the clips, drag limits and cell rectangles in this code use the same value.
constexpr int16_t kHeaderHeight = 20;
// The two row brushes go with the two colours below. The brush fills the row, and the colour is
// handed to set_textcolor as the text's background, so change a brush and its colour together.
constexpr int16_t kBrushSelectedRow = 258;
constexpr int16_t kBrushRow = 257;
constexpr uint32_t kSelectedRowColour = 0x808080;
constexpr uint32_t kRowColour = 0xC0C0C0;
constexpr int32_t kColumnDragMode = 0x7A02;
constexpr int32_t kTrackDragMode = 0x7A09;
constexpr int32_t kGrabCursor = 114;
constexpr int32_t kLockedText = 1073;
constexpr int16_t kInspectorButtonBitmap = 1073;
constexpr int16_t kSharedBitmap = 1070;
constexpr int16_t kInspectorBitmap = 1072;
constexpr int16_t kSoloReleasedBitmap = 1095;
constexpr int16_t kSoloPressedBitmap = 1096;
// The snap names are kSnapNames consecutive texts, 1107 to 1112, so snap mode k is text 1107 + k.
constexpr int32_t kSnapNameFirst = 1107;
constexpr int kSnapNames = 6;
constexpr int32_t kSnapLabel = 1025, kMouseLabel = 1026, kQuantiseLabel = 1027;
constexpr int32_t kColourButtonText = 1128;
// Bit 7 of an activity byte marks a meter with nothing left to draw. It has the same value as
// kArmed but belongs to a different byte.
constexpr uint8_t kIdle = 0x80;
constexpr uint8_t kArmed = 0x80;               // flags75 of a track: armed for recording
// Highest row that drag_track accepts as a drop target. A drop further down is ignored.
constexpr int16_t kMaxTrackRow = 64;
constexpr int16_t kMeterWidth = 15;
constexpr int16_t kHeldCtrl = 0x1, kHeldAlt = 0x2, kHeldShift = 0x4;

// Info line fields: x range from infoRect.left.
struct InfoField {
    int16_t left, right;
};
constexpr InfoField kSoloField{5, 55};
constexpr InfoField kSnapField{165, 215};
constexpr InfoField kQuantiseField{315, 365};
constexpr InfoField kMouseField{425, 508};
constexpr InfoField kColourField{533, 627};
constexpr int16_t kSnapLabelX = 132, kQuantiseLabelX = 257, kMouseLabelX = 382;

FontRecord list_font{kFontSmall, 11, 0};
FontRecord small_list_font{kFontSmall2, 9, 0};
FontRecord button_font{kFontDialog, 11, 0};

pg::GdiId shared_bitmap, inspector_bitmap, inspector_button_bitmap;
// The last x passed to show_arrangement_mouse_position, kept so that a repaint of the info line
// can show the same position again. A negative value leaves the mouse field empty.
int16_t last_mouse_x = -1;
// True while the mouse field shows bare background. It saves refilling the field on each mouse
// move outside the parts and the ruler.
bool mouse_field_blank = false;

bool hidden(const TrackListColumn& c) { return (c.key & kHiddenColumn) != 0; }
bool track_selected(const TrackRecord* t) { return (t->flags & kRecordSelected) != 0; }

// Finds a column by key whether it is hidden or not, because the hidden bit is masked off the
// table's key. The key passed in must come without that bit. Null for an unknown key.
TrackListColumn* column_of(int16_t key)
{
    for (TrackListColumn& c : trackListColumns)
        if ((c.key & ~kHiddenColumn) == uint16_t(key))
            return &c;
    return nullptr;
}

// Calls f for the visible columns from left to right in the order of trackListOrder, not in table
// order. It stops at the end marker or after kTrackListColumns entries, and it can't be broken off
// early, so callers that search keep a flag or a pointer of their own.
template <class F>
void for_each_visible_column(F f)
{
    for (int i = 0; i < kTrackListColumns && trackListOrder[i] != kColumnOrderEnd; ++i)
        if (TrackListColumn* c = column_of(trackListOrder[i]); c != nullptr && !hidden(*c))
            f(*c);
}

// Looked up at each use: the shell keeps the text block and may free and reload it, so a
// pointer kept here could outlive it.
const char* header_text(const TrackListColumn& c) { return get_track_text(c.header); }

const char* snap_name_text(int16_t mode)
{
    // A mode outside 0 to 5 is drawn as the nearest valid one, so mode 9 gives text 1107 + 5 =
    // 1112 and no unrelated text is fetched.
    return get_track_text(kSnapNameFirst + std::clamp<int>(mode, 0, kSnapNames - 1));
}

// Clips to the rectangle within the current clip; false when nothing of it is visible.
bool clip_within(ClassicRect rect)
{
    // On false the clip is left as it was. Callers put push_clip and pop_clip around this call and
    // have to pop on the false path too.
    if (!rect_inside_clip(rect))
        return false;
    set_clip_rect(rect);
    return true;
}

// True when the track's edit slot is among the four that assigned_edit_slot reports.
// draw_activity_meter uses this to decide whether a track gets an input bar while recording.
bool track_holds_record_slot(const TrackRecord* track)
{
    // A track without a slot leaves here, since it could otherwise match an entry that also holds
    // kNoEditSlot.
    if (track->edit_slot == kNoEditSlot)
        return false;
    for (int16_t i = 0; i < 4; ++i)
        if (assigned_edit_slot(i) == track->edit_slot)
            return true;
    return false;
}

// The mute, record, channel and output cells have no drawing or click code of their own. They pass
// an event code and the cell to the track's class, which does the work.
void class_cell(TrackRef* ref, ClassicRect* cell, int16_t code) { track_class_call(ref, code, cell); }

// ---- Cell actions

void draw_meter_cell(TrackRef* ref, TrackListColumn*, ClassicRect*) { draw_activity_meter(ref); }

void draw_icon_cell(TrackRef* ref, TrackListColumn*, ClassicRect* cell)
{
    // A class may have no icon. The handle is then zero and the cell stays as the row fill left
    // it.
    const pg::GdiId icon{uint32_t(track_class_icon(track_class_of(ref->track)))};
    if (icon)
        draw_bitmap_masked(icon, int16_t(cell->left + 3), int16_t(text_baseline(cell) - 7), 0, 0,
                           track_selected(ref->track));
}

// Builds the popup from the registered track classes and switches the track to the chosen one. The
// names are copied into entries so that a mark can be put in front, and entries has to outlive
// popup_menu because pointers refers into it.
void click_class_menu(TrackRef* ref, TrackListColumn*, ClassicRect* cell)
{
    const char* names[kTrackClassSlots] = {};
    int16_t ids[kTrackClassSlots] = {};
    const int16_t count = list_track_classes(names, ids);
    if (count <= 0)
        return;
    std::string entries[kTrackClassSlots];
    const char* pointers[kTrackClassSlots];
    const int16_t own = track_class_of(ref->track);
    for (int16_t i = 0; i < count; ++i) {
        // The track's present class is marked with a leading "!". A class without a name gets an
        // empty entry and is not skipped, so that positions in the menu and in ids stay the same.
        entries[i] = std::string(ids[i] == own ? "!" : "") + (names[i] != nullptr ? names[i] : "");
        pointers[i] = entries[i].c_str();
    }
    // The answer counts from 1, so choice 3 is ids[2]. Anything outside 1 to count leaves the
    // class alone, and the icon cell is redrawn either way.
    const int16_t choice = popup_menu(pointers, count, cell->left, cell->top);
    if (choice >= 1 && choice <= count)
        change_track_class(ref, ids[choice - 1]);
    redraw_class_icon_cell(ref);
}

void draw_mute_cell(TrackRef* ref, TrackListColumn*, ClassicRect* cell) { class_cell(ref, cell, kClassMuteDraw); }
void click_mute_cell(TrackRef* ref, TrackListColumn*, ClassicRect* cell) { class_cell(ref, cell, kClassMuteClick); }
void draw_record_cell(TrackRef* ref, TrackListColumn*, ClassicRect* cell) { class_cell(ref, cell, kClassRecordDraw); }
void click_record_cell(TrackRef* ref, TrackListColumn*, ClassicRect* cell)
{
    class_cell(ref, cell, kClassRecordClick);
}
void draw_channel_cell(TrackRef* ref, TrackListColumn*, ClassicRect* cell)
{
    class_cell(ref, cell, kClassChannelDraw);
}
void click_channel_cell(TrackRef* ref, TrackListColumn*, ClassicRect* cell)
{
    class_cell(ref, cell, kClassChannelClick);
}
void draw_output_cell(TrackRef* ref, TrackListColumn*, ClassicRect* cell) { class_cell(ref, cell, kClassOutputDraw); }
void click_output_cell(TrackRef* ref, TrackListColumn*, ClassicRect* cell)
{
    class_cell(ref, cell, kClassOutputClick);
}

void draw_name_cell(TrackRef* ref, TrackListColumn*, ClassicRect* cell)
{
    TrackRecord* track = ref->track;
    char name[kTrackNameBytes + 1];
    // The record's name is a field of fixed length that may be filled to its last byte, so it is
    // copied and terminated here before it is used as a string.
    std::memcpy(name, track->name, kTrackNameBytes);
    name[kTrackNameBytes] = 0;
    char text[kOwnerNameBytes + 16];
    // An owner shows its own name. For other tracks owner_label composes the text, which is why
    // the buffer is larger than a name.
    if (is_track_owner(track))
        std::snprintf(text, sizeof text, "%s", name);
    else
        owner_label(track, text, int(sizeof text));
    const int16_t row_height = ref->view->rowHeight;
    int16_t baseline = text_baseline(cell);
    // The bold font grows with the row: height 20 gives size 20 / 2 + 6 = 16. Rows below 19 pixels
    // use the fixed small font instead, and heights 15 to 18 move the baseline up by one pixel.
    FontRecord bold{kFontDialogBold, int16_t(row_height / 2 + 6), 0};
    if (row_height < 19) {
        select_font(&small_list_font);
        if (row_height > 14)
            --baseline;
    } else {
        select_font(&bold);
    }
    push_clip();
    if (clip_within(*cell))
        draw_string(text, int16_t(cell->left + 4), baseline);
    pop_clip();
}

// One press can select, rename or start a drag. Selection comes first, so the rename and the drag
// work on a selected track. A double click renames and returns without dragging.
void click_name_cell(TrackRef* ref, TrackListColumn*, ClassicRect* cell)
{
    ArrangementView* view = ref->view;
    TrackRecord* track = ref->track;
    if (audio_track_switch_refused(track) != 0)
        return;
    // Pressing a track that is already selected changes nothing, so a selection of several tracks
    // survives the press.
    if (!track_selected(track)) {
        // track_list_mouse_down has limited the clip to the list. The limit is lifted here so that
        // drawing done by the selection calls is not cut off at the list's edge.
        clear_clip();
        // Shift keeps the selected parts. The other tracks are deselected in both cases.
        if ((key_modifiers & kHeldShift) == 0)
            for_each_part(view, deselect_part);
        for_each_track(view, deselect_track);
        select_track(ref);
        if (TrackRecord* head = head_of_arrangement(view->slot))
            head->flags |= kRecordSelected;
    }
    if (check_double_click() == 2) {
        editor_links.rename_record(ref, cell);
        redraw_name_cell(ref);
        arrangementRedrawFlags |= kArrangeRedrawInspector;
        return;
    }
    drag_track(ref);
}

// ---- Info line pieces

ClassicRect field_rect(const ArrangementView* view, InfoField f)
{
    const ClassicRect& i = view->infoRect;
    return ClassicRect{int16_t(i.left + f.left), int16_t(i.top + 2), int16_t(i.left + f.right), int16_t(i.top + 19)};
}

// Runs one of the field painters below with the view's window as drawing target. The painters
// don't set a target themselves, so outside a paint they have to be called through here. A view
// without a window is ignored.
void with_window(ArrangementView* view, void (*draw)(ArrangementView*, int32_t), int32_t state)
{
    if (view->window == nullptr)
        return;
    push_and_draw_to(view->window);
    draw(view, state);
    pop_draw_target();
}

void draw_solo(ArrangementView* view, int32_t)
{
    const bool on = transport_state.soloMode != 0;
    const ClassicRect r = field_rect(view, kSoloField);
    draw_button_face(r, nullptr, on ? kButtonPressed : kButtonUp);
    draw_program_bitmap(on ? kSoloPressedBitmap : kSoloReleasedBitmap, int16_t(r.left + 8), int16_t(r.top + 2));
}

void draw_snap(ArrangementView* view, int32_t state)
{
    draw_control_frame(field_rect(view, kSnapField), snap_name_text(view->snapMode), kFramePopupField, state);
}

void draw_quantise(ArrangementView* view, int32_t state)
{
    char text[16];
    std::snprintf(text, sizeof text, "%-5s", snap_name(view->quantiseIndex));
    draw_control_frame(field_rect(view, kQuantiseField), text, kFramePopupField, state);
}

void draw_colour(ArrangementView* view, int32_t state)
{
    draw_button_face(field_rect(view, kColourField), get_track_text(kColourButtonText), state);
}

bool in_part_area_or_ruler(const ArrangementView* view, int16_t x, int16_t y)
{
    return point_in_rect(x, y, view->partRect) || point_in_rect(x, y, view->rulerRect);
}

// Shows the song position under the pointer, snapped to the view's grid, or clears the field when
// x is negative or the pointer is outside both the part area and the ruler. The height comes from
// tick_mouse_y, so that has to be current before the call.
void draw_mouse_field(ArrangementView* view, int16_t x)
{
    const ClassicRect r = field_rect(view, kMouseField);
    if (x < 0 || !in_part_area_or_ruler(view, x, tick_mouse_y)) {
        select_brush(kBrushFace);
        fill_rect(r);
        mouse_field_blank = true;
        return;
    }
    // Positions left of the song's start are raised to tick 0 before snapping, so the grid
    // function never gets a negative tick.
    const int32_t t = snap_to_grid(view, std::max(0, x_to_tick(view, x)));
    char text[16] = {};
    TM((view->flags & kViewTimeRuler) != 0 ? 16 : 18, t, text);
    draw_control_frame(r, text, kFrameTextField, kButtonUp);
    mouse_field_blank = false;
}

}  // namespace

// One entry per column: key with optional hidden bit, number of the heading text, width in pixels,
// draw and click. A null draw leaves the cell to the row fill, and a null click ignores presses.
// Hiding a column only sets the bit, so its place in trackListOrder is kept.
TrackListColumn trackListColumns[kTrackListColumns] = {
    {0, 1033, 17, draw_meter_cell, nullptr},
    {1, 1034, 15, draw_icon_cell, click_class_menu},
    {2, 1035, 15, draw_mute_cell, click_mute_cell},
    {3 | kHiddenColumn, 1036, 15, nullptr, nullptr},
    {4 | kHiddenColumn, 1037, 15, draw_record_cell, click_record_cell},
    {5, 1038, 90, draw_name_cell, click_name_cell},
    {6 | kHiddenColumn, 1039, 72, nullptr, nullptr},
    {7, 1040, 35, draw_channel_cell, click_channel_cell},
    {8, 1041, 114, draw_output_cell, click_output_cell},
};
// Column keys from left to right, hidden ones included, with one extra byte for the end marker.
// The meter's key 0 has to stay first, because draw_track_row and draw_activity_meter place the
// meter at the list's left edge without asking for its column.
uint8_t trackListOrder[kTrackListColumns + 1] = {0, 2, 1, 3, 4, 5, 7, 6, 8, kColumnOrderEnd};
int16_t activityMeterSwitch = 1;
pg::IconId arrangementCursors[kArrangementCursors];

TrackListLinks track_list_links;

// Puts the links back to their defaults: everything as TrackListLinks initialises it, then the
// quantise popup.
void reset_track_list_links()
{
    track_list_links = TrackListLinks{};
    track_list_links.quantise_popup = quantise_popup;
}

namespace {
// Sets the defaults during static initialisation, before main runs. It has to stay below the
// definition of track_list_links, because objects in one source file are initialised in the order
// they are defined.
[[maybe_unused]] const bool links_ready = (reset_track_list_links(), true);
}

void set_activity_idle()
{
    // 0xFF has the idle bit set, so decay_activity answers 0 for these rows and their meters are
    // not drawn until a new level is stored.
    for (int i = 0; i < kActivityRows; ++i)
        trackActivityLevels[i].store(0xFF, std::memory_order_relaxed);
}

// ---- Geometry

int16_t text_baseline(const ClassicRect* rect)
{
    // Starts three pixels below the middle and goes lower in taller rectangles. Height 12 gives
    // top + 9, height 14 gives top + 12 and height 20 gives top + 16.
    const int16_t h = int16_t(rect->bottom - rect->top);
    int16_t y = int16_t(rect->top + h / 2 + 3);
    if (h > 14)
        y += 3;
    else if (h == 14)
        y += 2;
    return y;
}

// With the default table this is 17 + 15 + 15 + 90 + 35 + 114 = 286 pixels.
int16_t visible_columns_width()
{
    int16_t width = 0;
    for_each_visible_column([&](const TrackListColumn& c) { width = int16_t(width + c.width); });
    return width;
}

// A column owns the pixels from its left edge up to, but not including, the next column's left
// edge. Null to the left of the list and past the last visible column.
TrackListColumn* column_at(const ArrangementView* view, int16_t x)
{
    TrackListColumn* found = nullptr;
    int16_t left = view->listRect.left;
    for_each_visible_column([&](TrackListColumn& c) {
        if (found == nullptr && x >= left && x < left + c.width)
            found = &c;
        left = int16_t(left + c.width);
    });
    return found;
}

// Computes the cell of a column, for a track's row or, when ref->track is null, for the heading.
// The answer is null for an unknown or hidden column, and rect is then not written, so check it
// before using the rectangle.
TrackListColumn* column_rect(const TrackRef* ref, int16_t key, ClassicRect* rect)
{
    TrackListColumn* column = column_of(key);
    if (column == nullptr || hidden(*column))
        return nullptr;
    int16_t left = ref->view->listRect.left;
    bool reached = false;
    // Adds up the widths of the visible columns in front of the wanted one. In the default order
    // the name column starts at 17 + 15 + 15 = 47 pixels from the list's left edge.
    for_each_visible_column([&](const TrackListColumn& c) {
        if (&c == column)
            reached = true;
        else if (!reached)
            left = int16_t(left + c.width);
    });
    rect->left = left;
    // The cell ends three pixels short of its width, so filling it leaves the separator alone,
    // which draw_track_row puts one pixel left of the next cell.
    rect->right = int16_t(left + column->width - 3);
    if (ref->track != nullptr) {
        // Only top and bottom are wanted from row_rect. The sides set above are relied on to stay
        // as they are.
        row_rect(ref, rect);
    } else {
        rect->top = ref->view->listRect.top;
        rect->bottom = int16_t(ref->view->listRect.top + kHeaderHeight);
    }
    return column;
}

void list_body_rect(const ArrangementView* view, ClassicRect* rect)
{
    *rect = view->listRect;
    rect->top = int16_t(rect->top + kHeaderHeight);
    rect->bottom = int16_t(rect->bottom - 1);
}

// Tests the row number against the view's first and last row and turns hidden records away. The
// drawing functions ask this first, so they may be called for any track of the arrangement.
int16_t track_row_visible(const TrackRef* ref)
{
    const TrackRecord* t = ref->track;
    return t->track_number >= ref->view->firstRow && t->track_number <= ref->view->lastRow && !is_hidden_record(t)
               ? 1
               : 0;
}

// ---- Drawing the list

void draw_track_list(ArrangementView* view, const ClassicRect* rect)
{
    const ClassicRect& l = view->listRect;
    push_clip();
    ClassicRect area = *rect;
    // The strip below the list is filled down to the window's bottom edge, or for 16 pixels when
    // the view has no window.
    const int16_t window_bottom = view->window != nullptr ? int16_t(view->window->height) : int16_t(l.bottom + 16);
    select_brush(kBrushFace);
    fill_rect(ClassicRect{l.left, l.top, l.right, int16_t(l.top + kHeaderHeight)});
    fill_rect(ClassicRect{l.left, int16_t(l.bottom + 1), l.right, window_bottom});
    if ((view->flags & kViewInspector) == 0 && inspector_button_bitmap)
        draw_bitmap(inspector_button_bitmap, int16_t(view->inspectorRect.left + 3),
                    int16_t(view->inspectorRect.bottom + 3));
    if (intersect_rect(l, area) && clip_within(area)) {
        // The body shows the face colour where no row covers it, whether the list is drawn on
        // the window or into a buffer filled with the window colour.
        ClassicRect body{};
        list_body_rect(view, &body);
        fill_rect(body);
        select_font(&list_font);
        set_textcolor(sys_color(int16_t(pg::SysColor::BtnText)), sys_color(int16_t(pg::SysColor::BtnFace)));
        set_bk_mode(int32_t(pg::BkMode::Transparent));
        // x is the separator's position, one pixel left of the column, and draw_track_row uses the
        // same position. It moves on by the full column width, so headings and cells stay aligned.
        int16_t x = int16_t(l.left - 1);
        for_each_visible_column([&](const TrackListColumn& c) {
            draw_string(header_text(c), int16_t(x + 4), int16_t(l.top + 16));
            draw_etched_hline(x, l.top, int16_t(x + c.width + 3));
            select_pen(kPenHighlight);
            draw_vline(x, l.top, int16_t(l.top + kHeaderHeight));
            select_pen(kPenShadow);
            draw_vline(x, int16_t(l.top + kHeaderHeight + 1), l.bottom);
            x = int16_t(x + c.width);
        });
    }
    pop_clip();
    select_pen(1);
    draw_vline(l.right, l.top, l.bottom);
    select_pen(kPenHighlight);
    draw_vline(int16_t(l.right + 1), l.top, l.bottom);
    select_pen(kPenShadow);
    draw_vline(int16_t(l.right + 2), l.top, l.bottom);
    const int16_t n = arrangement_track_count(view->slot);
    // Goes through all tracks and leaves it to draw_track_row to drop those outside the visible
    // rows.
    for (int16_t row = 0; row < n; ++row)
        if (TrackRecord* t = get_track(row, view->slot); t != nullptr && !is_hidden_record(t)) {
            TrackRef ref{view, t};
            draw_track_row(&ref);
        }
}

// Fills the row behind its cells in one go, then draws separators and cells from left to right.
// The early return has to pop the clip as well, or the clip stack would be left one entry too
// deep.
void draw_track_row(TrackRef* ref)
{
    if (track_row_visible(ref) == 0)
        return;
    ArrangementView* view = ref->view;
    const ClassicRect& l = view->listRect;
    push_clip();
    if (!clip_within(ClassicRect{l.left, l.top, int16_t(l.right - 1), int16_t(l.bottom - 1)})) {
        pop_clip();
        return;
    }
    ClassicRect r;
    row_rect(ref, &r);
    // The fill starts to the right of the 17-pixel meter column, so neither the selection colour
    // nor a row redraw covers the meter's bar.
    r.left = int16_t(l.left + 18 + (activityMeterSwitch != 0 ? 0 : 1));
    r.right = int16_t(l.right - 1);
    r.bottom = std::min<int16_t>(int16_t(r.bottom + 1), int16_t(l.bottom - 1));
    const bool on = track_selected(ref->track);
    select_brush(on ? kBrushSelectedRow : kBrushRow);
    fill_rect(r);
    bool first = true;
    for_each_visible_column([&](const TrackListColumn& c) {
        // Set again for each column, because the draw function of the previous cell may have
        // changed the text colours.
        if (on)
            set_textcolor(sys_color(int16_t(pg::SysColor::HighlightText)), kSelectedRowColour);
        else
            set_textcolor(sys_color(int16_t(pg::SysColor::WindowText)), kRowColour);
        ClassicRect cell;
        column_rect(ref, int16_t(c.key), &cell);
        // The separator is light in a selected row. The first one stays dark while the meters are
        // on, since the meter column in front of the fill doesn't take the selection colour.
        select_pen(on && !(first && activityMeterSwitch != 0) ? kPenHighlight : kPenShadow);
        draw_vline(int16_t(cell.left - 1), r.top, r.bottom);
        draw_track_cell(ref, int16_t(c.key));
        first = false;
    });
    // Only rows higher than 16 pixels get a dividing line underneath.
    if (view->rowHeight > 16) {
        select_pen(kPenShadow);
        draw_hline(l.left, int16_t(r.bottom + 1), int16_t(l.right - 1));
    }
    pop_clip();
}

// Draws one cell into the current target without clearing it; draw_track_row has already filled
// the background. To refresh a single cell later, use redraw_track_cell, which sets the target and
// fills the cell itself.
void draw_track_cell(TrackRef* ref, int16_t key)
{
    ClassicRect cell;
    TrackListColumn* column = column_rect(ref, key, &cell);
    if (column == nullptr || column->draw == nullptr)
        return;
    const ClassicRect& l = ref->view->listRect;
    push_clip();
    if (clip_within(ClassicRect{l.left, l.top, int16_t(l.right - 1), int16_t(l.bottom - 1)}))
        column->draw(ref, column, &cell);
    pop_clip();
}

// Refreshes one cell directly on the window. It does nothing without a view or window, for a row
// that isn't visible, or for a hidden column, so callers need not check. The fill and text colours
// repeat those of draw_track_row and have to be changed together with them.
void redraw_track_cell(TrackRef* ref, int16_t key, TrackCellAction draw)
{
    ArrangementView* view = ref->view;
    if (view == nullptr || view->window == nullptr || track_row_visible(ref) == 0)
        return;
    ClassicRect cell;
    TrackListColumn* column = column_rect(ref, key, &cell);
    if (column == nullptr || draw == nullptr)
        return;
    push_and_draw_to(view->window);
    push_clip();
    const ClassicRect& l = view->listRect;
    if (clip_within(ClassicRect{l.left, l.top, int16_t(l.right - 1), int16_t(l.bottom - 1)})) {
        const bool on = track_selected(ref->track);
        select_brush(on ? kBrushSelectedRow : kBrushRow);
        fill_rect(cell);
        if (on)
            set_textcolor(sys_color(int16_t(pg::SysColor::HighlightText)), kSelectedRowColour);
        else
            set_textcolor(sys_color(int16_t(pg::SysColor::WindowText)), kRowColour);
        draw(ref, column, &cell);
    }
    pop_clip();
    pop_draw_target();
}

void redraw_mute_cell(TrackRef* ref) { redraw_track_cell(ref, kColumnMute, draw_mute_cell); }
void redraw_record_cell(TrackRef* ref)
{
    if (editor_links.multi_record_mode())
        redraw_track_cell(ref, kColumnRecord, draw_record_cell);
}
void redraw_channel_cell(TrackRef* ref) { redraw_track_cell(ref, kColumnChannel, draw_channel_cell); }
void redraw_output_cell(TrackRef* ref) { redraw_track_cell(ref, kColumnOutput, draw_output_cell); }
void redraw_name_cell(TrackRef* ref) { redraw_track_cell(ref, kColumnName, draw_name_cell); }
void redraw_class_icon_cell(TrackRef* ref) { redraw_track_cell(ref, kColumnIcon, draw_icon_cell); }

// ---- Resources

int16_t load_arrangement_resources()
{
    // The position in this table is the index into arrangementCursors, so the order matters to
    // whoever uses that array.
    static constexpr int32_t kCursorResources[kArrangementCursors] = {32512, 32512, 107, 102, 106, 105, 109, 103,
                                                                      104,   32514, 32515, 114, 119, 112, 113, 123};
    shared_bitmap = load_bitmap(kSharedBitmap);
    inspector_bitmap = load_bitmap(kInspectorBitmap);
    inspector_button_bitmap = load_bitmap(kInspectorButtonBitmap);
    for (int i = 0; i < kArrangementCursors; ++i)
        arrangementCursors[i] = load_cursor(kCursorResources[i]);
    // Loads the text block the header texts and snap names come from.
    for (const TrackListColumn& c : trackListColumns)
        header_text(c);
    set_ruler_colours();
    return 1;
}

int16_t free_arrangement_resources()
{
    for (pg::GdiId* b : {&shared_bitmap, &inspector_bitmap, &inspector_button_bitmap}) {
        // The handles are emptied after deletion, so the test in draw_track_list finds no bitmap
        // and a second call has no old handle to delete.
        delete_gdi_object(*b);
        *b = {};
    }
    free_ruler_markers();
    return 1;
}

// ---- Clicks and drags

void track_list_mouse_down(ArrangementView* view)
{
    if (view->window == nullptr)
        return;
    const int16_t x = view->window->args[0], y = view->window->args[1];
    const int16_t row = y_to_track_row(view, y);
    TrackListColumn* column = column_at(view, x);
    if (column == nullptr)
        return;
    const ClassicRect& l = view->listRect;
    // Limits what the click functions draw to the list. click_name_cell lifts this again when it
    // changes the selection.
    set_clip_rect(ClassicRect{l.left, l.top, int16_t(l.right - 1), int16_t(l.bottom - 1)});
    // Only the upper 16 of the heading's 20 pixels start a column drag.
    if (y < l.top + 16 && x > l.left) {
        // The meter can't be dragged, and further down it is refused as a target too. Together the
        // two tests keep it at the front of the order.
        if (column->key == kColumnMeter)
            return;
        TrackRef header{view, nullptr};
        ClassicRect cell;
        column_rect(&header, int16_t(column->key), &cell);
        DragRecord drag{};
        // drag.limit points to this array, so it has to live until track_mouse_drag returns. It
        // keeps the drag inside the heading.
        int16_t limit[4] = {l.left, l.top, l.right, int16_t(l.top + kHeaderHeight)};
        drag.flags = kColumnDragMode;
        drag.rect[0] = cell.left, drag.rect[1] = l.top, drag.rect[2] = cell.right;
        drag.rect[3] = int16_t(l.top + kHeaderHeight);
        drag.limit = limit;
        track_mouse_drag(&drag);
        // drag.current holds y first and x second, unlike drag.rect, which starts with the left
        // edge.
        TrackListColumn* target = column_at(view, drag.current[1]);
        if (target == nullptr || target == column || target->key == kColumnMeter)
            return;
        uint8_t* order = trackListOrder;
        const auto end = std::find(order, order + kTrackListColumns, kColumnOrderEnd);
        uint8_t* from = std::find(order, end, uint8_t(column->key));
        uint8_t* to = std::find(order, end, uint8_t(target->key));
        if (from == end || to == end)
            return;
        // The dragged column takes the target's place and those between move up by one. From 0 2 1
        // 3 4 5 7 6 8, dragging 2 onto 5 gives 0 1 3 4 5 2 7 6 8, and dragging 5 onto 2 gives 0 5
        // 2 1 3 4 7 6 8. Hidden columns move along like the others.
        if (from < to)
            std::rotate(from, from + 1, to + 1);
        else
            std::rotate(to, from, from + 1);
        arrangementRedrawFlags |= kArrangeRedrawTrackList;
        return;
    }
    TrackRecord* track = row >= 0 ? get_track(row, view->slot) : nullptr;
    if (track != nullptr && is_hidden_record(track))
        track = nullptr;
    // Below the last track, or on a hidden record, only a double click does something: it adds a
    // track.
    if (track == nullptr) {
        if (check_double_click() == 2)
            add_arrangement_track(view);
        return;
    }
    if (column->click != nullptr) {
        TrackRef ref{view, track};
        ClassicRect cell;
        column_rect(&ref, int16_t(column->key), &cell);
        column->click(&ref, column, &cell);
    }
}

// Follows the mouse from a pressed name cell. Without a modifier the drop moves the track to
// another row; with Ctrl or Alt it copies the track's parts to the track under the pointer. It
// runs only while the button is still held and nothing is being recorded.
void drag_track(TrackRef* ref)
{
    ArrangementView* view = ref->view;
    TrackRecord* track = ref->track;
    if (is_recording() != 0 || mouse_held() == 0)
        return;
    if (track_is_locked(track) != 0) {
        editor_links.show_warning(kLockedText);
        return;
    }
    // The keys are read before the drag starts, so pressing or releasing them on the way doesn't
    // change what the drop does.
    const int16_t modifiers = int16_t(key_modifiers & (kHeldCtrl | kHeldAlt));
    const int16_t count = arrangement_track_count(view->slot);
    // A single track has no other row to move to, so a plain drag ends here.
    if (count <= 1 && modifiers == 0)
        return;
    set_cursor(load_cursor(kGrabCursor));
    ClassicRect cell;
    column_rect(ref, kColumnName, &cell);
    const ClassicRect& l = view->listRect;
    int16_t limit[4] = {l.left, int16_t(l.top + kHeaderHeight), l.right, l.bottom};
    DragRecord drag{};
    drag.flags = kTrackDragMode;
    drag.rect[0] = cell.left, drag.rect[1] = cell.top, drag.rect[2] = cell.right, drag.rect[3] = cell.bottom;
    drag.limit = limit;
    drag.vertical = &view->vScroll;
    track_mouse_drag(&drag);
    const int16_t drop_x = drag.current[1], drop_y = drag.current[0];
    const int16_t row = track->track_number;
    if (point_in_rect(drop_x, drop_y, l)) {
        int16_t target = y_to_track_row(view, drop_y);
        if (target != row && target <= kMaxTrackRow) {
            if (modifiers == 0) {
                // The row in the request is the place to insert before, counted while the track is
                // still in its old row. Dragging row 2 onto row 5 therefore asks for 6, and
                // dragging row 5 onto row 2 asks for 2. A place past the last track becomes count,
                // which means the end.
                if (target > row)
                    ++target;
                TrackRecord* there = get_track(target, view->slot);
                if (target >= count || there == nullptr)
                    target = count;
                ArrangementEditRequest request{};
                request.track = track;
                request.row = std::min(target, count);
                request.slot = view->slot;
                request.newUndo = 1;
                // Parts are copied only onto a visible track of the same class. The test above has
                // ruled out the track's own row, so the loop doesn't walk a list that it is adding
                // copies to.
                editor_links.arrangement_edit(kEditMoveTrack, &request);
            } else if (TrackRecord* there = get_track(target, view->slot);
                       there != nullptr && !is_hidden_record(there) && track_class_of(there) == track_class_of(track)) {
                int16_t new_undo = 1;
                for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) {
                    if (is_hidden_record(p))
                        continue;
                    ArrangementEditRequest request{};
                    request.part = p;
                    request.row = target;
                    request.position = p->start;
                    request.slot = view->slot;
                    // Alt gives 0 and Ctrl alone gives 1. With both held, Alt decides.
                    request.value = (modifiers & kHeldAlt) != 0 ? 0 : 1;
                    request.newUndo = new_undo;
                    editor_links.arrangement_edit(kEditCopyPart, &request);
                    // Only the first copied part opens a new undo step. The others join it, so one
                    // undo takes back the whole drop.
                    new_undo = 0;
                }
            }
        }
    }
    set_arrow_cursor();
    arrangementRedrawFlags |= kArrangeRedrawParts | kArrangeRedrawTrackList | kArrangeRedrawInspector;
}

// ---- Activity meters

int16_t decay_activity(int16_t row, int16_t* output_level, int16_t* input_level)
{
    if (row < 0 || row >= kActivityRows)
        return 0;
    std::atomic<uint8_t>& cell = trackActivityLevels[row];
    uint8_t byte = cell.load(std::memory_order_relaxed);
    int16_t o = 0, i = 0;
    for (;;) {
        if ((byte & kIdle) != 0)
            return 0;
        o = byte & 0x0F;
        i = (byte >> 4) & 0x07;
        o = o > 2 ? int16_t(o - 2) : 0;
        i = i > 1 ? int16_t(i - 1) : 0;
        // When both levels reach zero the idle mark is stored, yet this call still answers 1. The
        // meter is thus drawn empty once and skipped from then on.
        const uint8_t next = o == 0 && i == 0 ? kIdle : uint8_t((i << 4) | o);
        // If the byte was changed meanwhile, the exchange fails, byte receives the current value
        // and the loop starts over, so a new level is not overwritten by an old one. The weak form
        // may also fail without a change, which the loop covers as well.
        if (cell.compare_exchange_weak(byte, next, std::memory_order_relaxed))
            break;
    }
    *output_level = o;
    *input_level = i;
    return 1;
}

namespace {
// Draws the filled part black and the rest in the row colour, so no separate clearing is needed.
// Rectangles include their right and bottom edges, hence the - 1. Value 104 fills 12 of the 15
// pixels, x to x + 11. A bar without height is skipped.
void draw_meter_bar(int16_t x, int16_t top, int16_t bottom, int16_t value)
{
    if (bottom < top)
        return;
    const int16_t filled = mul_div16(kMeterWidth, value, 127);
    if (filled > 0) {
        select_brush(kBrushBlack);
        fill_rect(ClassicRect{x, top, int16_t(x + filled - 1), bottom});
    }
    if (filled < kMeterWidth) {
        select_brush(kBrushRow);
        fill_rect(ClassicRect{int16_t(x + filled), top, int16_t(x + kMeterWidth - 1), bottom});
    }
}
}  // namespace

namespace {
// While an ActivityMeterBatch stands: its view, and whether the view's window was taken as the
// drawing target for its meters (once for all of them, at the first meter that draws).
struct MeterBatch {
    ArrangementView* view = nullptr;
    bool drawing = false;
};
MeterBatch g_meter_batch;
}  // namespace

// The batch state is a single global, so only one batch can stand at a time. Nothing is pushed
// here: a round in which no meter has to be drawn never touches the drawing target.
ActivityMeterBatch::ActivityMeterBatch(ArrangementView* view) { g_meter_batch = {view, false}; }

ActivityMeterBatch::~ActivityMeterBatch()
{
    // Pops the one target that the first drawn meter pushed. Other pushes made while the batch
    // stands have to be popped before it ends.
    if (g_meter_batch.drawing)
        pop_draw_target();
    g_meter_batch = {};
}

// Each call that gets past the tests below also lowers the stored level by one step, so the meter
// falls at the rate of the calls, repaints of the row included. Rows that aren't visible leave
// before that and keep their level.
void draw_activity_meter(TrackRef* ref)
{
    ArrangementView* view = ref->view;
    if (view == nullptr || view->window == nullptr || activityMeterSwitch == 0 || view->slot != current_arrangement ||
        track_row_visible(ref) == 0)
        return;
    int16_t o = 0, i = 0;
    if (decay_activity(ref->track->track_number, &o, &i) == 0)
        return;
    // A remaining level of 1 is shown as an empty bar.
    if (o == 1)
        o = 0;
    if (i == 1)
        i = 0;
    // Brings both levels to the 0 to 127 scale of draw_meter_bar. After the decay output is at
    // most 13, giving 104, and input at most 6, giving 96.
    const int16_t output = int16_t(std::min(o * 8, 127));
    const int16_t input = int16_t(i * 16);
    ClassicRect row;
    row_rect(ref, &row);
    const int16_t x = int16_t(view->listRect.left + 1);
    const int16_t y = row.top;
    // A row cut off by the list's lower edge gets a shorter meter.
    const int16_t h = std::min<int16_t>(int16_t(view->rowHeight - 1), int16_t(view->listRect.bottom - y - 1));
    // Meters of the batch's view share one push, made by the first of them. Meters of any other
    // view push and pop for themselves.
    const bool batched = g_meter_batch.view == view;
    if (!batched)
        push_and_draw_to(view->window);
    else if (!g_meter_batch.drawing) {
        push_and_draw_to(view->window);
        g_meter_batch.drawing = true;
    }
    push_clip();
    const ClassicRect& l = view->listRect;
    if (clip_within(ClassicRect{l.left, int16_t(l.top + kHeaderHeight), int16_t(l.right - 1), int16_t(l.bottom - 1)})) {
        const TrackRecord* t = ref->track;
        // While recording, a track that holds a record slot or is armed shows output above input.
        // With h = 16 the output bar covers y to y + 7 and the input bar y + 8 to y + 14. Other
        // tracks use the full height for output.
        const bool split = is_recording() != 0 && (track_holds_record_slot(t) || (t->flags75 & kArmed) != 0);
        if (split) {
            draw_meter_bar(x, y, int16_t(y + h / 2 - 1), output);
            draw_meter_bar(x, int16_t(y + h / 2), int16_t(y + h - 2), input);
        } else {
            draw_meter_bar(x, y, int16_t(y + h - 2), output);
        }
    }
    pop_clip();
    if (!batched)
        pop_draw_target();
}

// ---- Info line

void draw_info_line(ArrangementView* view)
{
    const ClassicRect& i = view->infoRect;
    select_brush(kBrushFace);
    fill_rect(ClassicRect{i.left, i.top, i.right, int16_t(i.bottom + 4)});
    draw_etched_hline(int16_t(view->rulerRect.right - 6), int16_t(i.bottom + 2), i.right);
    draw_solo(view, 0);
    select_font(&button_font);
    set_textcolor(sys_color(int16_t(pg::SysColor::BtnText)), sys_color(int16_t(pg::SysColor::BtnFace)));
    set_bk_mode(int32_t(pg::BkMode::Transparent));
    const int16_t label_y = int16_t(i.top + 14);
    draw_string(get_track_text(kSnapLabel), int16_t(i.left + kSnapLabelX), label_y);
    draw_string(get_track_text(kQuantiseLabel), int16_t(i.left + kQuantiseLabelX), label_y);
    draw_string(get_track_text(kMouseLabel), int16_t(i.left + kMouseLabelX), label_y);
    draw_snap(view, kButtonUp);
    draw_mouse_field(view, last_mouse_x);
    draw_quantise(view, kButtonUp);
    draw_colour(view, kButtonUp);
}

// Chooses the field by x alone, in zones wider than the fields drawn, so a press on the snap or
// quantise label opens that popup too. From 375 to 499, around the mouse field, nothing happens.
void info_line_mouse_down(ArrangementView* view)
{
    if (view->window == nullptr)
        return;
    const int16_t x = int16_t(view->window->args[0] - view->infoRect.left);
    const int16_t left = view->infoRect.left;
    if (x < kSoloField.right) {
        toggle_solo_mode();
    } else if (x < 250) {
        const char* entries[kSnapNames];
        for (int16_t k = 0; k < kSnapNames; ++k)
            entries[k] = snap_name_text(k);
        const int16_t choice = popup_menu(entries, kSnapNames, int16_t(left + kSnapField.left), 18);
        if (choice >= 1 && choice <= kSnapNames) {
            // The menu counts from 1 and the snap mode from 0, so the third entry stores mode 2.
            view->snapMode = uint8_t(choice - 1);
            redraw_snap_field(view);
        }
    } else if (x < 375) {
        // The field is drawn pressed while the popup is open and drawn released afterwards in any
        // case, also when nothing was chosen.
        with_window(view, draw_quantise, kButtonPressed);
        // Without a linked popup the choice is -1, which the range test below turns away like a
        // cancelled menu.
        const int16_t choice = track_list_links.quantise_popup != nullptr
                                   ? track_list_links.quantise_popup(int16_t(left + kQuantiseField.left), 18)
                                   : -1;
        if (choice >= 1 && choice <= snap_index_max()) {
            // Unlike the snap mode, the choice is stored as it is, so index 0 can't be picked
            // here. The global tick value follows only when this view is the active one.
            view->quantiseIndex = uint8_t(choice);
            if (view == activeView)
                currentQuantiseTicks = get_snap_ticks(choice);
        }
        redraw_quantise_field(view);
    } else if (x >= 500) {
        with_window(view, draw_colour, kButtonPressed);
        part_colour_menu(view, int16_t(left + kColourField.left), 18);
        redraw_colour_button(view);
    }
}

void show_arrangement_mouse_position(ArrangementView* view, int16_t x)
{
    // Stored before the window test, so that a view drawn later starts with the latest position.
    last_mouse_x = x;
    if (view->window == nullptr)
        return;
    // Leaving the area clears the field once. Further moves outside find it blank and return
    // without drawing.
    if (!in_part_area_or_ruler(view, x, tick_mouse_y) && mouse_field_blank)
        return;
    push_and_draw_to(view->window);
    draw_mouse_field(view, x);
    pop_draw_target();
}

void redraw_solo_button(ArrangementView* view) { with_window(view, draw_solo, 0); }
void redraw_snap_field(ArrangementView* view) { with_window(view, draw_snap, kButtonUp); }
void redraw_quantise_field(ArrangementView* view) { with_window(view, draw_quantise, kButtonUp); }
void redraw_colour_button(ArrangementView* view) { with_window(view, draw_colour, kButtonUp); }
