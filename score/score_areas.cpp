/*
 * Places the parts of the score window (header rows, score area, scrollers, bottom bar), keeps the
 * scroll ranges and origins, and paints or scrolls what is shown. The functions work on
 * currentScoreWindow, so callbacks that carry a window make it current first and put the old one
 * back. A geometry change runs from the areas to the ranges and then to the origins, because each
 * step reads what the one before stored. Painting goes through paint_score_area, whose flags
 * choose the parts, and on to the staves. Scrolling moves the pixels already on screen and paints
 * just the uncovered strip. Rectangles here include their right and bottom edges, while client
 * rectangles end one past them.
 */
#include "score/score_areas.h"

#include <algorithm>
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/position_field.h"
#include "platform/win/painting/paint.h"
#include "score/glyph_table.h"
#include "score/line_table.h"
#include "score/score_least.h"
#include "score/score_startup.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/symbol_operations.h"
#include "shell/dialogs/scrollers.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/drawing/scaling.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/window_geometry.h"
#include "platform/base/clock.h"
#include "sequencer/transport.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"

namespace {

constexpr int16_t kBottomBar = 16;            // pixels: the bottom bar's height
constexpr int16_t kScrollerWidth = 17;
constexpr int16_t kPositionFieldWidth = 96;
constexpr int16_t kSizeBoxWidth = 72;
constexpr int16_t kNoStavesHeight = 200;      // pixels of vertical range without staves
constexpr int16_t kPageGap = 4;               // pixels around the page in page mode
constexpr int16_t kFocusWidth = 16, kFocusHeight = 64, kFocusAbove = 32;   // units
constexpr int16_t kInfoElement = 22;
constexpr int16_t kShownPositionElement = 7;
constexpr int16_t kPageTextWidth = 40, kPageNumberWidth = 20;
constexpr int16_t kBorderPixels = 3;           // per unit of a header change
constexpr uint32_t kSeparatorColour = 0x808080;
constexpr int32_t kDrawModeCopy = 0;
// The second pass over the staves draws in this mode, and draw_all_staves goes back to copy mode
// after it.
constexpr int32_t kDrawModeNotXor = 3;

// The client rectangle (right and bottom one past) of the current window's owner.
bool client_of(const ScoreWindow* w, plat::win::Rect* out)
{
    *out = plat::win::Rect{};
    // The rectangle is cleared first, so callers that ignore the answer, such as compute_origins,
    // work with zeros when there is no window or owner.
    return w != nullptr && w->owner != nullptr && get_window_client_rect(w->owner, out) != 0;
}

bool owner_has_window(const ScoreWindow* w)
{
    // A pending window has a handle value that is set but not yet usable, so it counts as no
    // window.
    return w != nullptr && w->owner != nullptr && w->owner->window && w->owner->window != ChildWindow::kPendingWindow;
}

bool page_mode(const ScoreWindow* w) { return (w->flags & kScorePageMode) != 0; }
bool rows_hidden(const ScoreWindow* w) { return (w->flags & kScoreBarRowsHidden) != 0; }
bool palette_hidden(const ScoreWindow* w) { return (w->flags & kScorePaletteHidden) != 0; }

bool meets(const ClassicRect& a, const ClassicRect& b)
{
    // Edges are inclusive: rectangles ending and starting at 10 meet, those ending at 10 and
    // starting at 11 do not.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Rectangles that do not overlap give an inverted result (left above right or top above bottom),
// so callers test it with empty() before drawing.
ClassicRect intersect(const ClassicRect& a, const ClassicRect& b)
{
    return ClassicRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom)};
}

// Equal edges still hold one row or column of pixels, so only a crossed pair is empty.
bool empty(const ClassicRect& r) { return r.left > r.right || r.top > r.bottom; }

ClassicRect scroller_rect(const Scroller& s) { return ClassicRect{s.rect[0], s.rect[1], s.rect[2], s.rect[3]}; }

void set_scroller_rect(Scroller& s, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    s.rect[0] = left;
    s.rect[1] = top;
    s.rect[2] = right;
    s.rect[3] = bottom;
}

// The page in window pixels, grown by 1.
ClassicRect page_in_window(const ScoreWindow* w)
{
    ClassicRect r = units_rect_to_window(w->pageRect);
    return ClassicRect{int16_t(r.left - 1), int16_t(r.top - 1), int16_t(r.right + 1), int16_t(r.bottom + 1)};
}

// The editor bar is the part editors' toolbar: it draws through an editor record that holds
// only the bar.
struct BarEditor {
    PartEditor editor{};
    // The toolbar is copied, so whatever drawing changes in it stays in this record until keep()
    // brings it back; the plain kind is set on the copy alone.
    explicit BarEditor(ScoreWindow* w)
    {
        editor.window = w->owner;
        editor.toolbar = w->editorBar;
        editor.toolbar.kind = kToolbarPlainType;
    }
    // Brings back only the position and pitch texts now on screen. It has to follow each drawing
    // through the record, or the window's toolbar would go on holding what was shown before.
    void keep(ScoreWindow* w) const
    {
        std::copy(std::begin(editor.toolbar.shownPosition), std::end(editor.toolbar.shownPosition),
                  w->editorBar.shownPosition);
        std::copy(std::begin(editor.toolbar.shownPitch), std::end(editor.toolbar.shownPitch), w->editorBar.shownPitch);
    }
};

int32_t bar_start_of(int32_t tick)
{
    EditorMeter c{};
    editor_meter_start(&c, tick, current_arrangement);
    return c.at.bar_start;
}

int32_t bar_length_at(int32_t tick)
{
    EditorMeter c{};
    editor_meter_start(&c, tick, current_arrangement);
    // A bar length of 0 or less is replaced, so the scroller step made from it stays above 0.
    return c.at.ticks_per_bar > 0 ? c.at.ticks_per_bar : 1536;
}

void draw_corner_button(const ClassicRect& r, plat::gfx::GdiId bitmap)
{
    fill_rect_face_plain(r);
    select_pen(kPenShadow);
    draw_rect_outline(r);
    // The bitmap starts one pixel in from the corner to leave the outline visible; without a
    // bitmap only the framed face is drawn.
    if (bitmap)
        draw_bitmap_masked(bitmap, int16_t(r.left + 1), int16_t(r.top + 1), 0, 0, false);
}

// The field is split into 40 pixels for the word and 20 for the number. With a field from 385 to
// 446, the word ends at 425 and the number at 445, just inside the frame.
void draw_page_number(const ScoreWindow* w)
{
    const ClassicRect& r = w->pageNumberRect;
    fill_rect_face_plain(r);
    select_pen(kPenShadow);
    draw_rect_outline(r);
    set_button_text_colors(true);
    draw_text_aligned(ClassicRect{r.left, r.top, int16_t(r.left + kPageTextWidth), r.bottom}, score_text(kTextPageNumber), 10);
    char number[12];
    // pageIndex counts from 0, so index 0 is shown as 1. Twelve characters hold the longest 32-bit
    // number with its sign and the closing zero.
    std::snprintf(number, sizeof number, "%d", w->pageIndex + 1);
    draw_text_aligned(ClassicRect{int16_t(r.left + kPageTextWidth), r.top, int16_t(r.left + kPageTextWidth + kPageNumberWidth),
                                  r.bottom},
                      number, 10);
}

// Moves the focus off a staff that is not shown: forward first, then backward.
void focus_visible_staff(ScoreWindow* w)
{
    StaffRecord* s = w->currentStaff;
    if (s == nullptr || staff_is_shown(s))
        return;
    StaffRecord* found = nullptr;
    for (StaffRecord* t = s; t != nullptr && found == nullptr; t = t->nextStaff)
        if (staff_is_shown(t))
            found = t;
    // This search runs from the first staff towards the old focus, so it takes the first shown
    // staff of the list, not the nearest one above. If no staff is shown at all, the focus stays
    // where it was.
    for (StaffRecord* t = w->firstStaff; t != nullptr && t != s && found == nullptr; t = t->nextStaff)
        if (staff_is_shown(t))
            found = t;
    if (found != nullptr && found != s) {
        // The window's focus and the global one change together, so that both name the same staff.
        w->currentStaff = found;
        currentStaff = found;
    }
}

// The marker inverts pixels, so it must be drawn once over freshly painted content; a second call
// without a repaint would remove it. It spans the 16 units left of the staff's origin, from 32
// units above the line offset to 32 below.
void draw_focus_marker(const ScoreWindow* w)
{
    StaffRecord* s = w->currentStaff;
    if (s == nullptr || !staff_is_shown(s))
        return;
    select_staff_context(s);
    const int16_t top = line_offsets(s, nullptr);
    invert_rect(ClassicRect{int16_t(-kFocusWidth), int16_t(top - kFocusAbove), 0, int16_t(top - kFocusAbove + kFocusHeight)});
    release_staff_context();
}

// The second pass of the staves: layout-part symbols, the selection and the selected staves.
void draw_second_pass(StaffRecord* staff)
{
    if ((staff->flags & kStaffSecondPass) != 0) {
        // The walk ends at the next boundary symbol or the end of the list, so it stays within
        // this staff's own symbols.
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
            if ((s->key & kKeyLayoutPart) != 0) {
                ClassicRect r{};
                if (symbol_draw_box(&r, s) != 0)
                    draw_symbol(&r, s);
            }
        // The request is used up here, so it has to be set again before a later drawing repeats
        // this pass.
        staff->flags = uint16_t(staff->flags & ~kStaffSecondPass);
    }
    // Printing leaves here, before the inversions that mark a selection on screen.
    if (printing != 0)
        return;
    if ((staff->flags & kStaffHoldsSelected) != 0) {
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
            if ((s->flags & kSymbolSelected) == 0)
                continue;
            // A note has its own highlight routine; every other selected symbol has its whole
            // drawing box inverted.
            if (symbol_type(s) == kSymNote) {
                highlight_note(static_cast<NoteSymbol*>(s));
            } else {
                ClassicRect r{};
                if (symbol_draw_box(&r, s) != 0)
                    invert_rect(r);
            }
        }
        staff->flags = uint16_t(staff->flags & ~kStaffHoldsSelected);
    }
    // The staff record is itself a symbol and carries the same selected flag, here meaning the
    // staff as a whole.
    if ((staff->flags & kSymbolSelected) != 0) {
        ClassicRect r{};
        if (symbol_draw_box(&r, staff) != 0)
            invert_rect(r);
    }
}

// Callback for draw_buffered: the first value is the address of redraw_score's local rectangle,
// usable only while that call runs, and the second holds the redraw flags.
int16_t paint_buffered(intptr_t a, intptr_t b)
{
    paint_score_area(reinterpret_cast<const ClassicRect*>(a), int16_t(b));
    return 1;
}

// Paints the score content of the window passed as data. paint_score_area looks only at
// currentScoreWindow, so that is switched for the call and then restored.
void paint_area_function(const ClassicRect* area, void* data)
{
    ScoreWindow* w = static_cast<ScoreWindow*>(data);
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = w;
    paint_score_area(area, kRedrawScoreContent);
    currentScoreWindow = kept;
}

// Carries the window and the flags through the single data pointer of the paint callback.
struct NowPaint {
    ScoreWindow* window;
    int16_t flags;
};

void paint_now_function(const ClassicRect* area, void* data)
{
    const auto* p = static_cast<const NowPaint*>(data);
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = p->window;
    paint_score_area(area, p->flags);
    currentScoreWindow = kept;
}

// Moves the pixels of an area and paints the strip the move uncovered, then the parts that
// dialogs over the window covered.
void scroll_area_by(ScoreWindow* w, const ClassicRect& area, int16_t dx, int16_t dy)
{
    if (empty(area) || (dx == 0 && dy == 0))
        return;
    // The mode is kept and put back at the end on both paths; only the early return above leaves
    // it untouched.
    const bool feedback = drag_feedback_mode();
    set_drag_feedback_mode(false);
    const bool drawable = owner_has_window(w) && current_draw_dc != 0;
    if (drawable)
        scroll_dc_rect(area, dx, dy);
    // The strip is as thick as the move. With rows 100 to 299 and dy -10 it is rows 290 to 299,
    // with dy 10 rows 100 to 109. The limits make a move larger than the area repaint all of it.
    // One of dx and dy must be 0, since with both set the strip would shrink to a corner.
    ClassicRect strip = area;
    if (dy < 0)
        strip.top = int16_t(std::max<int>(area.top, area.bottom + dy + 1));
    else if (dy > 0)
        strip.bottom = int16_t(std::min<int>(area.bottom, area.top + dy - 1));
    if (dx < 0)
        strip.left = int16_t(std::max<int>(area.left, area.right + dx + 1));
    else if (dx > 0)
        strip.right = int16_t(std::min<int>(area.right, area.left + dx - 1));
    if (drawable) {
        paint_score_area(&strip, kRedrawScoreContent);
        redraw_under_dialogs(paint_area_function, w, &area, dx, dy);
    } else {
        // Nothing could be moved on screen, so the whole area is left to a later paint, which uses
        // the origin the caller has already changed.
        invalidate_score_rect(&area);
    }
    set_drag_feedback_mode(feedback);
}

}  // namespace

int16_t editor_bar_height(const ScoreWindow* w)
{
    if (rows_hidden(w))
        return 0;
    return int16_t(kEditorBarRow + ((w->editorBar.flags & kBarInfoLine) != 0 ? kEditorBarInfoRow : 0));
}

// Height of the rows alone: the 2 or 3 pixels that layout_window_areas adds for the separators are
// not counted.
int16_t header_height(const ScoreWindow* w)
{
    if (rows_hidden(w))
        return 0;
    return int16_t(editor_bar_height(w) + (palette_hidden(w) ? 0 : kPaletteRow));
}

// Button 1 is the right one. In a client 500 wide and 300 high it covers 464 to 481 across and
// button 2 covers 446 to 463, so they touch without overlapping; both cover 284 to 300 down.
ClassicRect corner_button_rect(const ScoreWindow* w, int16_t which)
{
    plat::win::Rect c{};
    client_of(w, &c);
    const int16_t right = int16_t(c.right - 1), bottom = int16_t(c.bottom - 1);
    const int16_t left = which == 1 ? int16_t(right - 35) : int16_t(right - 53);
    return ClassicRect{left, int16_t(bottom - 15), int16_t(left + 17), int16_t(bottom + 1)};
}

// Computes every area from the client size and the header state, and does nothing when the client
// size cannot be had. The score area has to be stored before the ranges are set, because they take
// the visible height and width from it. Outside page mode the horizontal range is not touched
// here, since it depends on the ticks shown and not on pixels.
void layout_window_areas()
{
    ScoreWindow* w = currentScoreWindow;
    plat::win::Rect c{};
    if (!client_of(w, &c))
        return;
    const int16_t W = int16_t(c.right), H = int16_t(c.bottom);
    const int16_t left = int16_t(c.left), top = int16_t(c.top);
    // The score area below the header.
    const int16_t bar = editor_bar_height(w);
    // The rows left free above the area hold the separator line at its top - 2 and a white row at
    // top - 1. With the palette shown there is a third row, for one more line at top - 3.
    int16_t areaTop;
    if (rows_hidden(w))
        areaTop = int16_t(top + 2);
    else if (palette_hidden(w))
        areaTop = int16_t(top + bar + 2);
    else
        areaTop = int16_t(top + bar + kPaletteRow + 3);
    w->scoreRect = ClassicRect{2, areaTop, int16_t(W - kScrollerWidth), int16_t(H - kScrollerWidth)};
    // The bottom bar.
    const int16_t barTop = int16_t(H - kBottomBar);
    w->positionField.rect = ClassicRect{left, barTop, int16_t(left + kPositionFieldWidth), H};
    w->pageNumberRect = ClassicRect{int16_t(W - 115), barTop, int16_t(W - 54), H};
    w->sizeBoxRect = ClassicRect{int16_t(w->pageNumberRect.left - kSizeBoxWidth), barTop, w->pageNumberRect.left, H};
    // The horizontal scroller takes what the bottom bar has left. In a client 500 wide it ends at
    // 313 in page mode, before the size box and page number, and otherwise at 446, where the
    // corner buttons begin.
    const int16_t hLeft = (w->editorBar.flags & kBarShowsPositionField) != 0 ? w->positionField.rect.right : left;
    const int16_t hRight = page_mode(w) ? w->sizeBoxRect.left : int16_t(W - 54);
    set_scroller_rect(w->horizontalScroller, hLeft, barTop, hRight, H);
    set_scroller_rect(w->verticalScroller, int16_t(W - kScrollerWidth), int16_t(w->scoreRect.top - 2), int16_t(W - 1),
                      int16_t(H - 18));
    // The header rows reach to the right edge.
    w->editorBar.rect = ClassicRect{left, top, W, int16_t(top + bar)};
    w->paletteRect = ClassicRect{left, int16_t(top + bar), W, int16_t(top + bar + kPaletteRow)};
    set_vertical_range();
    if (page_mode(w))
        set_horizontal_range();
    // What the owner repaints when its height or width changes.
    ChildWindow* o = w->owner;
    if (page_mode(w)) {
        const int16_t from = (o->state & ChildWindow::kMaximised) != 0 ? int16_t(w->scoreRect.top + 2) : barTop;
        const int16_t a[4] = {0, from, W, H};
        const int16_t b[4] = {w->sizeBoxRect.left, 0, W, H};
        std::copy(a, a + 4, o->heightRedrawArea);
        std::copy(b, b + 4, o->widthRedrawArea);
    } else {
        // From the separator line, where the vertical scroller begins.
        const int16_t a[4] = {0, int16_t(w->scoreRect.top - 2), w->verticalScroller.rect[2], H};
        std::copy(a, a + 4, o->heightRedrawArea);
        std::copy(a, a + 4, o->widthRedrawArea);
    }
    // The info line is the editor bar's element 22, inside the bar.
    BarEditor shim(w);
    shim.editor.toolbar.rect = w->editorBar.rect;
    ClassicRect info{};
    // If the toolbar has no such element, infoRect keeps its former value.
    if (toolbar_element_rect(&shim.editor, kInfoElement, &info))
        w->infoRect = intersect(info, w->editorBar.rect);
    // Without a palette the window cannot go on, so it is marked as failed before the error is
    // raised.
    if (show_palette(&w->paletteRect) == 0) {
        layoutErrorCode = 0;
        w->flags |= kScoreFailed;
        score_fatal_error(0);
    }
}

// scrollX and scrollY are what is added to a content position to get a window pixel: with the
// client top at 0, a 60 pixel header and a vertical position of 20, content row 0 falls on row 40.
// The horizontal position counts only in page mode, because in the other mode it is a tick and not
// a pixel distance.
void compute_origins()
{
    ScoreWindow* w = currentScoreWindow;
    plat::win::Rect c{};
    client_of(w, &c);
    w->scrollX = int16_t(c.left);
    w->scrollY = int16_t(c.top - w->verticalScroller.position + header_height(w));
    if (page_mode(w)) {
        w->scrollX = int16_t(w->scrollX + kPageGap - w->horizontalScroller.position);
        w->scrollY = int16_t(w->scrollY + kPageGap);
    }
    // The scroll routines measure their distance from these two values. They must match the
    // positions the origins were made from, or the next scroll would apply a difference that is
    // already included.
    w->lastVerticalPosition = w->verticalScroller.position;
    w->lastHorizontalPosition = w->horizontalScroller.position;
}

void refresh_window_geometry()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    // The areas come first because setting the ranges can lower a scroller's position, and the
    // origins must be made from the final one. A page keeps its layout size when the window
    // changes, so page mode needs only new origins.
    layout_window_areas();
    if (page_mode(w))
        compute_origins();
    else
        recompute_layout_size();
}

void recompute_layout_size()
{
    ScoreWindow* w = currentScoreWindow;
    plat::win::Rect c{};
    if (!client_of(w, &c))
        return;
    compute_origins();
    int16_t mx = 0, my = 0;
    score_margins(&mx, &my);
    // The old width is kept because scale_lines needs both widths to fit the existing lines to the
    // new one.
    const int16_t oldWidth = w->layoutWidth;
    if (page_mode(w)) {
        // Page edges are inclusive, hence the 1: a page from 0 to 999 with margins of 50 gives a
        // layout width of 900.
        w->layoutWidth = int16_t(w->pageRect.right - w->pageRect.left + 1 - 2 * mx);
        w->layoutHeight = int16_t(w->pageRect.bottom - w->pageRect.top + 1);
    } else {
        // The client width is in pixels and has to become units before the margins, which are in
        // units, are taken off.
        w->layoutWidth = int16_t(pixels_to_units_x(int16_t(c.right - c.left - 16)) - 2 * mx);
        w->layoutHeight = pixels_to_units_y(int16_t(c.bottom - c.top - 16 - header_height(w)));
    }
    scale_lines(w, oldWidth, w->layoutWidth);
}

// Without a window the answer is an empty rectangle. In page mode it can also come out empty, when
// the page lies wholly outside the score area; scroll_area_by and draw_score_content test for
// that.
ClassicRect visible_score_area()
{
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return ClassicRect{0, 0, -1, -1};
    if (!page_mode(w))
        return w->scoreRect;
    return intersect(page_in_window(w), w->scoreRect);
}

// Sets the vertical scroller in pixels from the height of the content and of the score area. The
// position is lowered if it no longer fits, so the origins have to be computed after this.
void set_vertical_range()
{
    ScoreWindow* w = currentScoreWindow;
    Scroller& s = w->verticalScroller;
    int32_t total;
    if (page_mode(w)) {
        int16_t mx = 0, my = 0;
        score_margins(&mx, &my);
        total = units_to_pixels_y(int16_t(2 * my + w->layoutHeight + 128));
    } else {
        StaffRecord* last = nullptr;
        for (StaffRecord* t = w->firstStaff; t != nullptr; t = t->nextStaff)
            last = t;
        if (last == nullptr) {
            total = kNoStavesHeight;
        } else {
            int16_t bottom = 0;
            line_range(last, &bottom);
            // The content ends at the bottom of the last staff in the list. yOrigin counts in
            // steps of 16 units, so an origin of 10 with a bottom of 40 gives 200 units.
            total = units_to_pixels_y(int16_t(16 * last->yOrigin + bottom));
        }
    }
    // At least 1, because the page share below divides by the total.
    total = std::max<int32_t>(total, 1);
    const int32_t area = std::max<int32_t>(0, w->scoreRect.bottom - w->scoreRect.top + 1);
    const int32_t page = std::min(area, total);
    s.minimum = 0;
    // With a total of 1000 and an area of 400, the maximum is 600, a line step 40, a page step 400
    // and the page share 400 thousandths. Content that fits the area gives a maximum of 0.
    s.maximum = total - page;
    s.line_step = std::max<int32_t>(1, page / 10);
    s.page_step = std::max<int32_t>(1, page);
    s.page = page * 1000 / total;
    s.position = std::min(s.position, s.maximum);
    // The record is valid without a scroll bar; once there is one, the limits and page are sent
    // before the position that has to lie within them.
    if (s.scroll_bar) {
        scroller_ctl(3, &s, s.minimum);
        scroller_ctl(4, &s, s.maximum);
        scroller_ctl(6, &s, s.page);
        scroller_ctl(2, &s, s.position);
    }
}

// The horizontal scroller has two scales: pixels of the page in page mode, song ticks otherwise.
// Code that reads its position must know which mode is on.
void set_horizontal_range()
{
    ScoreWindow* w = currentScoreWindow;
    Scroller& s = w->horizontalScroller;
    const int32_t oldPosition = s.position, oldPage = s.page;
    if (page_mode(w)) {
        const int32_t total = std::max<int32_t>(1, units_to_pixels_x(int16_t(w->pageRect.right - w->pageRect.left)) + 8);
        const int32_t area = std::max<int32_t>(0, w->scoreRect.right - w->scoreRect.left + 1);
        const int32_t page = std::min(area, total);
        s.minimum = 0;
        s.maximum = total - page;
        s.line_step = std::max<int32_t>(1, page / 10);
        s.page_step = std::max<int32_t>(1, page);
        s.page = page * 1000 / total;
        s.position = std::min(s.position, s.maximum);
    } else {
        // For a song from tick 0 to 15360 with 3072 ticks shown, the page share is 200 thousandths
        // and the maximum 12288, where the last ticks just fill the window.
        const int32_t shown = w->rightTick - w->leftTick;
        const int32_t range = std::max<int32_t>(1, w->endTick - w->startTick);
        s.minimum = w->startTick;
        s.position = w->leftTick;
        // Computed in 64 bits, because a shown span above 2147483 ticks times 1000 would overflow
        // 32 bits.
        s.page = int32_t(int64_t(shown) * 1000 / range);
        s.maximum = std::max(s.minimum, w->endTick - shown);
        s.position = std::min(s.position, s.maximum);
        // Steps of the bar at the position, pages of the shown span.
        s.position = std::max(s.minimum, bar_start_of(s.position));
        s.line_step = bar_length_at(s.position);
        s.page_step = std::max<int32_t>(s.line_step, shown);
    }
    if (s.scroll_bar) {
        scroller_ctl(3, &s, s.minimum);
        scroller_ctl(4, &s, s.maximum);
        if (s.page != oldPage)
            scroller_ctl(6, &s, s.page);
        if (s.position != oldPosition || s.page != oldPage)
            scroller_ctl(2, &s, s.position);
    }
}

// Draws into the current draw target and does nothing without one; redraw_window sets the target
// itself. A null rectangle stands for the whole client area.
void redraw_score(const ClassicRect* rect, int16_t flags)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    // Cleared first, so that the warning at the end speaks only of an error met during this
    // redraw.
    layoutErrorCode = 0;
    plat::win::Rect c{};
    if (client_of(w, &c) && current_draw_dc != 0) {
        ClassicRect area{int16_t(c.left), int16_t(c.top), int16_t(c.right - 1), int16_t(c.bottom - 1)};
        if (rect != nullptr)
            area = intersect(area, *rect);
        else if ((flags & kRedrawScoreContent) == kRedrawScoreContent)
            forget_position_line();
        if (!empty(area)) {
            push_clip();
            set_clip_rect(area);
            const ClassicRect& s = w->scoreRect;
            // An area wholly inside the score area is painted through a buffer; one that reaches
            // into the header or the bars is painted directly.
            if (area.left >= s.left && area.top >= s.top && area.right <= s.right && area.bottom <= s.bottom)
                draw_buffered(&area, plat::gfx::GdiId{}, paint_buffered, reinterpret_cast<intptr_t>(&area), flags);
            else
                paint_score_area(&area, flags);
            pop_clip();
        }
    }
    // The warning waits until the painting is done and the clip is taken back.
    if (layoutErrorCode == kLayoutPageTooSmall)
        show_warning(score_text(kTextLayoutTooSmall));
}

void redraw_score_now(const ClassicRect* rect, int16_t flags)
{
    ScoreWindow* w = currentScoreWindow;
    if (!owner_has_window(w))
        return;
    // The record lives on the stack, so it is valid for the callback only until this function
    // returns.
    NowPaint p{w, flags};
    redraw_window_area(w->owner, paint_now_function, &p, rect);
}

// Paints the parts named by the flags, all clipped to the rectangle. The separators and white
// border are drawn on each call whatever the flags say, so a partial redraw cannot leave them
// damaged.
void paint_score_area(const ClassicRect* rect, int16_t flags)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || rect == nullptr)
        return;
    const ClassicRect area = *rect;
    push_clip();
    set_clip_rect(area);
    // 1. The scrollers and the size grip.
    // The bars sit inside their rectangles: the bands they leave get the face colour first.
    if ((flags & kRedrawVerticalScroller) != 0 && w->verticalScroller.scroll_bar) {
        const int16_t* r = w->verticalScroller.rect;
        fill_rect_face_plain(ClassicRect{r[0], r[1], r[2], int16_t(r[1] + 1)});
        fill_rect_face_plain(ClassicRect{r[0], r[3], r[2], int16_t(w->scoreRect.bottom)});
        scroller_ctl(22, &w->verticalScroller, 0);
    }
    if ((flags & kRedrawHorizontalScroller) != 0 && w->horizontalScroller.scroll_bar) {
        const int16_t* r = w->horizontalScroller.rect;
        fill_rect_face_plain(ClassicRect{r[0], r[1], int16_t(r[0] + 1), r[3]});
        fill_rect_face_plain(ClassicRect{r[0], int16_t(r[3] - 2), r[2], r[3]});
        scroller_ctl(22, &w->horizontalScroller, 0);
    }
    // The grip is a window of its own, so it is asked to repaint itself instead of being drawn
    // here.
    if ((flags & kRedrawSizeGrip) != 0 && w->owner->sizeGrip)
        plat::win::invalidate_rect(w->owner->sizeGrip, nullptr, true);
    const bool content = (flags & kRedrawScoreContent) != 0;
    // 2. Grey bands of the score area around the page.
    if (content && page_mode(w) && meets(area, w->scoreRect)) {
        const ClassicRect& s = w->scoreRect;
        const ClassicRect page = page_in_window(w);
        select_brush(kBrushLightGrey);
        // The upper and lower bands take the full width and the side bands only the page's height.
        // A page reaching past an edge leaves an inverted band that is skipped: with the area
        // starting at 2 and the page at -5, the left band would run from 2 to -6.
        const ClassicRect bands[4] = {
            {s.left, s.top, s.right, int16_t(page.top - 1)},
            {s.left, int16_t(page.bottom + 1), s.right, s.bottom},
            {s.left, std::max(s.top, page.top), int16_t(page.left - 1), std::min(s.bottom, page.bottom)},
            {int16_t(page.right + 1), std::max(s.top, page.top), s.right, std::min(s.bottom, page.bottom)},
        };
        for (const ClassicRect& b : bands)
            if (!empty(b))
                fill_rect(b);
    }
    // 3. Page number and size box.
    if (page_mode(w)) {
        if ((flags & kRedrawPageNumber) != 0)
            draw_page_number(w);
        if ((flags & kRedrawSizeBox) != 0) {
            fill_rect_face_plain(w->sizeBoxRect);
            select_pen(kPenShadow);
            draw_rect_outline(w->sizeBoxRect);
        }
    }
    // 4. The corner buttons.
    if ((flags & kRedrawCornerButton1) != 0) {
        const ClassicRect button = corner_button_rect(w, 1);
        draw_corner_button(button, scoreBitmaps[0]);
        // The gap up to the size grip belongs to the bottom bar.
        fill_rect_face_plain(ClassicRect{int16_t(button.right + 1), button.top, w->verticalScroller.rect[0], button.bottom});
    }
    if ((flags & kRedrawCornerButton2) != 0)
        draw_corner_button(corner_button_rect(w, 2), scoreBitmaps[1]);
    // 5. The position field.
    if ((flags & kRedrawPositionField) != 0 && (w->editorBar.flags & kBarShowsPositionField) != 0) {
        w->positionField.mode = (w->editorBar.flags & kToolbarBars) != 0 ? 1 : 2;
        fill_rect_window(w->positionField.rect);
        select_pen(kPenShadow);
        draw_rect_outline(w->positionField.rect);
        draw_position_field(&w->positionField);
    }
    // 6. The editor bar and the palette row.
    if ((flags & kRedrawEditorBar) != 0 && !rows_hidden(w)) {
        // With no symbol selected the bar follows the focused staff. The track is tested for being
        // 0 or more before it indexes the slot table, and the list must be set before BarEditor
        // copies the toolbar.
        if (w->selectedSymbol == nullptr && w->currentStaff != nullptr && w->currentStaff->track >= 0 &&
            edit_slot_table.in_use[w->currentStaff->track] != 0)
            w->editorBar.currentList = get_edit_list(w->currentStaff->track);
        BarEditor shim(w);
        push_clip();
        set_clip_rect(intersect(area, w->editorBar.rect));
        draw_toolbar(&shim.editor);
        pop_clip();
        shim.keep(w);
        // The palette has no test of its own here: it is repainted together with the editor bar.
        if (!palette_hidden(w)) {
            const ClassicRect& p = w->paletteRect;
            draw_etched_hline(p.left, p.top, p.right);
            select_pen(3);
            draw_hline(p.left, int16_t(p.bottom - 1), p.right);
            push_clip();
            set_clip_rect(intersect(area, p));
            refresh_palette(&p);
            pop_clip();
        }
    }
    // 7. The separators, and the white border inside them.
    const int16_t lineY = int16_t(w->scoreRect.top - 2);
    if (!rows_hidden(w) && !palette_hidden(w)) {
        select_pen(3);
        draw_hline(0, int16_t(lineY - 1), w->verticalScroller.rect[0]);
    }
    select_solid_pen(kSeparatorColour, 1);
    draw_hline(0, lineY, w->verticalScroller.rect[0]);
    draw_vline(0, lineY, int16_t(w->scoreRect.bottom + 1));
    release_pen();
    fill_rect_window(ClassicRect{1, int16_t(lineY + 1), int16_t(w->verticalScroller.rect[0] - 1), int16_t(lineY + 1)});
    fill_rect_window(ClassicRect{1, int16_t(lineY + 1), 1, int16_t(w->scoreRect.bottom + 1)});
    // 8. The score itself.
    if (content && meets(area, w->scoreRect)) {
        ClassicRect inside = intersect(area, w->scoreRect);
        // Window pixels become content positions by taking off the scroll origin;
        // draw_score_content adds it again. With scrollX 4, window column 102 is content column
        // 98.
        inside = ClassicRect{int16_t(inside.left - w->scrollX), int16_t(inside.top - w->scrollY),
                             int16_t(inside.right - w->scrollX), int16_t(inside.bottom - w->scrollY)};
        draw_score_content(&inside);
        // The content has just been painted over the song position line, so the line is put back
        // last at the transport's present position.
        move_song_position_line(live_transport_block().songPosition);
    }
    pop_clip();
}

// Takes a rectangle in content pixels, turns it back into window pixels and cuts it to what can be
// seen before any staff is drawn.
void draw_score_content(const ClassicRect* rect)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || rect == nullptr)
        return;
    ClassicRect visible{int16_t(rect->left + w->scrollX), int16_t(rect->top + w->scrollY), int16_t(rect->right + w->scrollX),
                        int16_t(rect->bottom + w->scrollY)};
    visible = intersect(visible, w->scoreRect);
    if (page_mode(w))
        visible = intersect(visible, page_in_window(w));
    if (empty(visible))
        return;
    const uint32_t started = plat::clock_ms();
    push_clip();
    // The clip also confines the inverting steps below, the focus marker and the selection, to
    // pixels that have just been repainted; outside it a second inversion would wipe out marks
    // still on screen.
    set_clip_rect(visible);
    // This hands out the address of a local rectangle, so it has to be set back to null before the
    // function returns.
    set_score_draw_area(&visible);
    save_metrics();
    draw_all_staves(&visible);
    // The focus is moved before the marker is drawn, because a staff that is not shown gets no
    // marker.
    focus_visible_staff(w);
    draw_focus_marker(w);
    restore_metrics();
    set_score_draw_area(nullptr);
    pop_clip();
    // The unsigned difference stays right when the clock wraps, and the limit keeps a slow drawing
    // from overflowing the 16-bit field.
    w->drawTimeMs = int16_t(std::min<uint32_t>(plat::clock_ms() - started, 0x7FFF));
}

// Draws in two passes over the staff list: first all staves in black, then the layout-part symbols
// and selection marks on top. The second pass has to wait for the first, or a neighbouring staff
// could be drawn over the marks. In print the background and page outline are left out.
void draw_all_staves(const ClassicRect* clip)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || clip == nullptr)
        return;
    if (printing == 0) {
        fill_rect_window(*clip);
        if (page_mode(w)) {
            select_pen(3);
            draw_rect_outline(units_rect_to_window(w->pageRect));
        }
    }
    select_solid_pen(0x000000, 1);
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        select_staff_context(s);
        ClassicRect box{};
        if (symbol_draw_box(&box, s) != 0)
            draw_symbol(&box, s);
        release_staff_context();
    }
    release_pen();
    set_draw_mode(kDrawModeNotXor);
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        // Most of the work of selecting a staff's context is saved here for staves that have
        // nothing to draw in the second pass.
        if ((s->flags & (kStaffSecondPass | kStaffHoldsSelected | kSymbolSelected)) == 0)
            continue;
        select_staff_context(s);
        draw_second_pass(s);
        release_staff_context();
    }
    // Without this, whatever is drawn next would combine with the pixels under it instead of
    // replacing them.
    set_draw_mode(kDrawModeCopy);
}

void redraw_window(int16_t flags)
{
    ScoreWindow* w = currentScoreWindow;
    if (!owner_has_window(w))
        return;
    push_and_draw_to(w->owner);
    redraw_score(nullptr, flags);
    pop_draw_target();
}

// Only marks the area for a later paint. The rectangle is cut to the score area, so the header and
// bars cannot be refreshed this way; null means the whole score area.
void invalidate_score_rect(const ClassicRect* rect)
{
    ScoreWindow* w = currentScoreWindow;
    if (!owner_has_window(w))
        return;
    ClassicRect r = rect != nullptr ? intersect(*rect, w->scoreRect) : w->scoreRect;
    if (empty(r))
        return;
    invalidate_window_rect(w->owner, &r);
}

// Moves the score by the change in header height, dy above 0 meaning a taller header. The caller
// must already have changed the flags that decide the height. Answers 1 when the pixels were moved
// or the area was invalidated, 0 when there is no window or everything was redrawn.
int16_t resize_header(int16_t dy)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return 0;
    const ClassicRect oldArea = w->scoreRect;
    // The vertical range after the change: the total stays, the score area loses dy.
    const Scroller& v = w->verticalScroller;
    const int32_t oldHeight = std::max<int32_t>(0, oldArea.bottom - oldArea.top + 1);
    // The total is recovered from the range: a maximum of 600 and a height of 400 give 1000. With
    // dy -50 the height becomes 450 and the last possible position 550.
    const int32_t total = v.maximum + std::min<int32_t>(oldHeight, v.maximum + oldHeight);
    const int32_t newHeight = std::max<int32_t>(0, oldHeight - dy);
    // A position beyond the new limit would be lowered by the new range, so the content would move
    // by more than dy and the old pixels would not fit. In that case everything is drawn again.
    if (v.position > total - std::min(newHeight, total)) {
        refresh_window_geometry();
        redraw_score(nullptr, kRedrawEverything);
        return 0;
    }
    const bool drawable = owner_has_window(w) && current_draw_dc != 0;
    // The pixels below the header move with its edge (the separator line with them).
    const ClassicRect moved{0, int16_t(std::min<int>(oldArea.top, oldArea.top + dy) - 2), oldArea.right, oldArea.bottom};
    if (drawable) {
        push_clip();
        // Keeps the moved pixels out of the vertical scroller and the bottom bar.
        set_clip_rect(ClassicRect{0, 0, oldArea.right, oldArea.bottom});
        scroll_dc_rect(moved, 0, dy);
        pop_clip();
    }
    // Comes after the pixels are moved from their old places and before the redraws below, which
    // use the new areas.
    refresh_window_geometry();
    if (!drawable) {
        invalidate_score_rect(nullptr);
        return 1;
    }
    // What the move uncovered: the header down to the new area's edge and its border, and
    // the strip at the bottom when the area moved up.
    const int16_t border = kBorderPixels;
    plat::win::Rect c{};
    client_of(w, &c);
    const int16_t right = int16_t(c.right - 1);
    const ClassicRect header{0, 0, right, int16_t(w->scoreRect.top + border)};
    redraw_score(&header, kRedrawEverything);
    if (dy < 0) {
        const ClassicRect bottom{0, int16_t(oldArea.bottom + dy - border), right, int16_t(oldArea.bottom + border)};
        redraw_score(&bottom, kRedrawEverything);
    }
    redraw_under_dialogs(paint_area_function, w, &moved, 0, dy);
    return 1;
}

void toggle_editor_bar_rows()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    const bool hiding = !rows_hidden(w);
    // When hiding, the height has to be read before the flag changes, since afterwards it is 0;
    // when showing, it is read after the change. Rows of 60 pixels give -60 and then 60.
    const int16_t height = hiding ? header_height(w) : 0;
    w->flags ^= kScoreBarRowsHidden;
    const int16_t change = hiding ? int16_t(-height) : header_height(w);
    resize_header(change);
    // The button lies in the bottom bar, outside the strip that resize_header repaints at the top.
    redraw_score(nullptr, kRedrawCornerButton1);
}

void toggle_palette_row()
{
    ScoreWindow* w = currentScoreWindow;
    // The palette is part of the rows, so its state cannot be changed while they are hidden.
    if (w == nullptr || rows_hidden(w))
        return;
    const bool showing = palette_hidden(w);
    w->flags ^= kScorePaletteHidden;
    resize_header(showing ? kPaletteRow : int16_t(-kPaletteRow));
    redraw_score(nullptr, kRedrawCornerButton2);
}

void redraw_bar_element(int16_t element)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || rows_hidden(w) || !owner_has_window(w))
        return;
    BarEditor shim(w);
    draw_toolbar_element_clipped(&shim.editor, element);
    shim.keep(w);
}

// The horizontal routine depends on the mode, because the position is in pixels for a page and in
// ticks otherwise. This has to be called again whenever page mode changes.
void install_scroll_routines()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    w->verticalScroller.scrolled = scroll_vertically;
    w->horizontalScroller.scrolled = page_mode(w) ? scroll_horizontally_page : scroll_horizontally_bars;
}

namespace {
// The window of a scroller (the current one when it owns it).
ScoreWindow* window_of(Scroller* scroller)
{
    ScoreWindow* w = currentScoreWindow;
    if (w != nullptr && (scroller == &w->verticalScroller || scroller == &w->horizontalScroller))
        return w;
    // For a scroller of another window, the user pointer of its owner leads to the score window.
    return scroller != nullptr && scroller->owner != nullptr ? static_cast<ScoreWindow*>(scroller->owner->user) : nullptr;
}

// Makes a window current for the length of a scope; the destructor restores the former one on
// every return path.
struct CurrentWindow {
    ScoreWindow* kept;
    explicit CurrentWindow(ScoreWindow* w) : kept(currentScoreWindow) { currentScoreWindow = w; }
    ~CurrentWindow() { currentScoreWindow = kept; }
};
}  // namespace

int32_t scroll_vertically(Scroller* scroller)
{
    ScoreWindow* w = window_of(scroller);
    if (w == nullptr)
        return 0;
    CurrentWindow current(w);
    // Only the distance since the last handled position counts: from 100 to 130 it is 30, so the
    // origin falls by 30 and the pixels move up by 30.
    const int32_t d = scroller->position - w->lastVerticalPosition;
    if (d == 0)
        return 0;
    w->lastVerticalPosition = scroller->position;
    const ClassicRect area = visible_score_area();
    // The origin changes before scroll_area_by runs, because the uncovered strip is painted with
    // it.
    w->scrollY = int16_t(w->scrollY - d);
    scroll_area_by(w, area, 0, int16_t(-d));
    return d;
}

// The sideways counterpart of scroll_vertically, for page mode only, where the scroller's position
// is in pixels.
int32_t scroll_horizontally_page(Scroller* scroller)
{
    ScoreWindow* w = window_of(scroller);
    if (w == nullptr)
        return 0;
    CurrentWindow current(w);
    const int32_t d = scroller->position - w->lastHorizontalPosition;
    if (d == 0)
        return 0;
    w->lastHorizontalPosition = scroller->position;
    const ClassicRect area = visible_score_area();
    w->scrollX = int16_t(w->scrollX - d);
    scroll_area_by(w, area, int16_t(-d), 0);
    return d;
}

// The position is a tick and is pulled back to the start of its bar, though not before the
// window's first tick: with bars starting at 1920 and 3840, tick 2500 becomes 1920. Answers 1 only
// when the score has moved to another bar.
int32_t scroll_horizontally_bars(Scroller* scroller)
{
    ScoreWindow* w = window_of(scroller);
    if (w == nullptr || scroller->position == w->leftTick)
        return 0;
    CurrentWindow current(w);
    const int32_t previous = w->leftTick;
    const int32_t bar = std::max(w->startTick, bar_start_of(scroller->position));
    scroller->position = bar;
    w->editorBar.mousePosition = bar;
    redraw_bar_element(kShownPositionElement);
    // A move within the bar already at the left edge ends here, with only the shown position
    // refreshed.
    if (bar == previous)
        return 0;
    forget_position_line();
    scroll_to_tick(bar, 1);
    // Reads the ticks now shown, so it must follow scroll_to_tick.
    set_horizontal_range();
    return 1;
}

// Hands a press to the scroller or corner button under it and answers 1; 0 tells the caller that
// the press belongs to something else. A press on the second button is answered with 1 even while
// the rows are hidden and nothing changes.
int16_t score_area_press(int16_t x, int16_t y)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return 0;
    const ClassicPoint p{x, y};
    auto inside = [&](const ClassicRect& r) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; };
    for (Scroller* s : {&w->verticalScroller, &w->horizontalScroller}) {
        if (!inside(scroller_rect(*s)))
            continue;
        // The position at the press becomes the starting point, so the scroll routine measures
        // only what this press moves.
        if (s == &w->verticalScroller)
            w->lastVerticalPosition = s->position;
        else
            w->lastHorizontalPosition = s->position;
        if (s->scroll_bar)
            scroller_ctl(5, s, 0);
        return 1;
    }
    if (inside(corner_button_rect(w, 1))) {
        toggle_editor_bar_rows();
        return 1;
    }
    if (inside(corner_button_rect(w, 2))) {
        toggle_palette_row();
        return 1;
    }
    return 0;
}
