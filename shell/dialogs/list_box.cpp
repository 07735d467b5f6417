// The list box of classic windows and dialogs (list_box.h).

#include "shell/dialogs/list_box.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include "framework/ui/windows/classic_window.h"
#include "platform/win/win.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_procs.h"

namespace pw = plat::win;

namespace {

constexpr int16_t kDragPauseTicks = 14;  // 16 ms ticks before a held press on the owner's row drags

// Both ranges are half-open: visible runs from top up to but not including bottom, content from
// first up to but not including end. So bottom minus top is the number of rows shown, and an empty
// list has first equal to end.
int16_t& top_row(ListRecord* l) { return l->visible[kListTop]; }
int16_t& bottom_row(ListRecord* l) { return l->visible[kListBottom]; }
int16_t& first_row(ListRecord* l) { return l->content[kListFirst]; }
int16_t& end_row(ListRecord* l) { return l->content[kListEnd]; }
int16_t top_of(const ListRecord* l) { return l->visible[kListTop]; }
int16_t bottom_of(const ListRecord* l) { return l->visible[kListBottom]; }
int16_t first_of(const ListRecord* l) { return l->content[kListFirst]; }
int16_t end_of(const ListRecord* l) { return l->content[kListEnd]; }

bool display_only(const ListRecord* l) { return (l->flags & kListDisplayOnly) != 0; }
bool auto_updating(const ListRecord* l) { return (l->auto_update & kListAutoUpdate) != 0; }
// At least 1, because list_visible_rows and row_under divide by it and a record without callbacks
// may carry no height.
int16_t row_height(const ListRecord* l) { return std::max<int16_t>(l->row_height, 1); }

// The rows area shrunk by its frame and the insets.
ClassicRect inner_area(const ListRecord* l)
{
    // rows_area includes its right and bottom pixels, so each side loses one pixel of frame plus
    // the inset. With the insets of 1 set by list_layout, an area from 0 to 99 leaves 2 to 97.
    ClassicRect r = l->rows_area;
    r.left = int16_t(r.left + 1 + l->inset[0]);
    r.right = int16_t(r.right - 1 - l->inset[0]);
    r.top = int16_t(r.top + 1 + l->inset[1]);
    r.bottom = int16_t(r.bottom - 1 - l->inset[1]);
    return r;
}

// Where the list draws: its dialog control (through the dialog's direct drawing) or its window.
class ListDrawing {
public:
    // Works for the length of a scope and undoes in the destructor just what was done here. A
    // hosted list switches its control's drawing, a list in its own window pushes a draw target,
    // and a list without a window does neither.
    explicit ListDrawing(ListRecord* l) : list_(l)
    {
        if (l->window == nullptr)
            return;
        if (l->control_id != 0) {
            toggle_item_drawing(l->window, l->control_id);
            toggled_ = true;
        } else if (l->window->window) {
            push_draw_target();
            set_draw_target(l->window->window);
            pushed_ = true;
        }
    }
    ~ListDrawing()
    {
        if (toggled_)
            toggle_item_drawing(list_->window, list_->control_id);
        if (pushed_) {
            // Released while the list's window is still the target; only then does the former
            // target come back.
            release_drawing_objects();
            pop_draw_target();
        }
    }
    // A copy would toggle or pop a second time in its own destructor.
    ListDrawing(const ListDrawing&) = delete;
    ListDrawing& operator=(const ListDrawing&) = delete;

private:
    ListRecord* list_;
    bool toggled_ = false;
    bool pushed_ = false;
};

bool has_size_grip(const ChildWindow* w)
{
    return w != nullptr && ((w->style & ChildWindow::kSizeGrip) != 0 || bool(w->sizeGrip));
}

// The scroll bar's place: at the hosting control's right edge (converted into the dialog), or
// right of the rows area, which is narrowed so that both fit the window.
void place_scroll_bar(ListRecord* l)
{
    if (l->has_scroll_bar == 0)
        return;
    ClassicRect bar{};
    const bool short_bar = l->short_scroll_bar != 0 || has_size_grip(l->window);
    // The rows of a hosted list use the control's coordinates, so the bar is first placed at the
    // control's width and then shifted by the control's corner. A control from x 20 to 180 is 160
    // wide: the bar starts at 160 and ends up at 180 in the dialog.
    if (l->control_id != 0 && l->window != nullptr) {
        int16_t control[4];
        get_irect(l->window, l->control_id, control);
        const int16_t width = int16_t(control[2] - control[0]);
        bar = ClassicRect{width, l->rows_area.top, int16_t(width + kListScrollBarWidth),
                          int16_t(l->rows_area.bottom - 1)};
        if (short_bar)
            bar.bottom = int16_t(bar.bottom - 15);
        shift_rect(bar, control[0], control[1]);
    } else {
        // The rows area has to be narrowed before the bar is built, since the bar starts at its
        // right edge.
        if (l->window != nullptr && l->rows_area.right + kListScrollBarWidth > l->window->width)
            l->rows_area.right = int16_t(l->window->width - kListScrollBarWidth);
        bar = ClassicRect{l->rows_area.right, l->rows_area.top, int16_t(l->rows_area.right + kListScrollBarWidth),
                          int16_t(l->rows_area.bottom - 1)};
        if (l->window != nullptr)
            bar.bottom = std::min(bar.bottom, l->window->height);
        if (short_bar)
            bar.bottom = int16_t(bar.bottom - 16);
    }
    // The rectangle is stored even while no bar exists: list_create relies on that, placing first
    // and creating the bar afterwards.
    Scroller& s = l->scroll_bar;
    s.rect[0] = bar.left;
    s.rect[1] = bar.top;
    s.rect[2] = bar.right;
    s.rect[3] = bar.bottom;
    if (s.scroll_bar)
        scroller_ctl(21, &s, 0);
}

// The scroll bar's values from the ranges; drawn when asked.
void update_scroll_bar(ListRecord* l, bool draw)
{
    if (l->has_scroll_bar == 0)
        return;
    Scroller& s = l->scroll_bar;
    // The greatest position is the one that puts the last row at the bottom, and the page is the
    // shown share in thousandths. With 100 rows and 10 shown, the maximum is 90 and the page 1000
    // * 10 / 100 = 100. An empty list divides by 1 instead of 0.
    const int16_t shown = int16_t(bottom_of(l) - top_of(l));
    l->scroll_state = l->enabled != 0 ? kListBarEnabled : kListBarDisabled;
    s.position = top_of(l);
    s.minimum = first_of(l);
    s.maximum = end_of(l) - shown;
    s.page = std::min<int32_t>(1000, 1000 * shown / std::max(end_of(l) - first_of(l), 1));
    s.line_step = 1;
    s.page_step = shown;
    // The values above are kept in the record in any case; only an existing bar is told about
    // them.
    if (!s.scroll_bar)
        return;
    scroller_ctl(4, &s, s.maximum);
    scroller_ctl(2, &s, s.position);
    pw::enable_window(s.scroll_bar, l->enabled != 0);
    if (draw)
        scroller_ctl(22, &s, 0);
}

// The scroll bar moved the position: the rows follow.
int32_t scroll_bar_moved(Scroller* s)
{
    auto* l = static_cast<ListRecord*>(s->zoom_user_data);
    if (l == nullptr)
        return 0;
    // Taken before the rows move, because list_scroll_by changes the top row. It passes 0 for
    // redrawing the bar, as the bar itself caused this move. The result is the distance in pixels.
    const int32_t delta = s->position - top_of(l);
    list_scroll_by(int16_t(delta), l, 0);
    return delta * row_height(l);
}

// Keeps the visible range inside the content and as full as the rows allow.
void fit_visible(ListRecord* l)
{
    // The top row is clamped first, then the bottom follows from it. If that leaves free space
    // below the last row, the top moves back up: with 20 rows, top 15 and room for 10, bottom
    // becomes 20, only 5 rows are shown, and so top is set to 10.
    const int16_t v = int16_t(list_visible_rows(l));
    top_row(l) = std::clamp(top_of(l), first_of(l), std::max(first_of(l), end_of(l)));
    bottom_row(l) = std::min<int16_t>(end_of(l), int16_t(top_of(l) + v));
    if (bottom_of(l) - top_of(l) != v && top_of(l) > first_of(l)) {
        top_row(l) = std::max<int16_t>(first_of(l), int16_t(end_of(l) - v));
        bottom_row(l) = std::min<int16_t>(end_of(l), int16_t(top_of(l) + v));
    }
}

void draw_rows(ListRecord* l, int16_t first, int16_t last)
{
    if (l->callbacks == nullptr || l->callbacks->draw_row == nullptr)
        return;
    // The range is cut to the rows both visible and existing, so callers may pass wider ones. It
    // draws on the current target, which the caller has to set up.
    first = std::max(first, top_of(l));
    last = std::min<int16_t>(last, int16_t(std::min(bottom_of(l), end_of(l)) - 1));
    for (int16_t row = first; row <= last; ++row) {
        const ListCell cell{0, row};
        // A display-only list, or one whose owner can't tell the selection, draws its rows with
        // state 0.
        const int16_t state = display_only(l) || l->callbacks->is_selected == nullptr
                                  ? 0
                                  : l->callbacks->is_selected(cell, l);
        const ClassicRect r = list_row_rect(l, row);
        l->callbacks->draw_row(state, &r, cell, l);
    }
}

// The row under a point, clamped to the visible rows; on_row tells whether it lay on one.
int16_t row_under(const ListRecord* l, int16_t x, int16_t y, bool* on_row)
{
    const ClassicRect inner = inner_area(l);
    // Integer division rounds toward zero, which would count the pixels just above the list as its
    // top row. The negative branch rounds down instead: with rows of 16, offsets -1 to -16 give
    // one row above the top and -17 gives two.
    const int32_t offset = int32_t(y) - inner.top;
    const int32_t row = top_of(l) + (offset < 0 ? -1 - (-offset - 1) / row_height(l) : offset / row_height(l));
    const int16_t last = int16_t(std::min(bottom_of(l), end_of(l)) - 1);
    *on_row = row >= top_of(l) && row <= last && x >= inner.left && x <= inner.right && y <= inner.bottom;
    // With no rows, last lies before the top row: the result is then the top row and on_row is
    // false, so the index alone doesn't prove that a row exists.
    return int16_t(std::clamp<int32_t>(row, top_of(l), std::max(top_of(l), last)));
}

// Sets one row's selection through the owner and redraws it when it changed.
int16_t set_row(ListRecord* l, int16_t state, int16_t row)
{
    // The owner keeps the selection; the list only asks for a change and reads the state back. If
    // the owner refuses, the former state is returned and nothing is drawn. The callbacks must not
    // be null here, which the public callers check, and the draw target must be set, since a
    // visible row is redrawn at once.
    const ListCallbacks* c = l->callbacks;
    const ListCell cell{0, row};
    const int16_t before = c->is_selected != nullptr ? c->is_selected(cell, l) : 0;
    if (c->set_selected == nullptr || c->set_selected(state, cell, l) == 0)
        return before;
    const int16_t after = c->is_selected != nullptr ? c->is_selected(cell, l) : state;
    if (after != before && row >= top_of(l) && row < bottom_of(l) && c->draw_row_state != nullptr) {
        const ClassicRect r = list_row_rect(l, row);
        c->draw_row_state(after, &r, cell, l);
    }
    return after;
}

void select_rows(ListRecord* l, int16_t from, int16_t to, int16_t state)
{
    // The ends may come in either order, as when a drag runs upward from its anchor. An empty
    // range such as 0 to -1 is swapped as well and, after clipping, still touches row 0; callers
    // therefore clear the other rows first and set the wanted ones last.
    if (from > to)
        std::swap(from, to);
    from = std::max(from, first_of(l));
    to = std::min<int16_t>(to, int16_t(end_of(l) - 1));
    for (int16_t row = from; row <= to; ++row)
        set_row(l, state, row);
}

// Follows a press in the rows until the button comes up.
int16_t track_rows(ListRecord* l, ClassicPoint point, int16_t modifiers)
{
    // Returns 1 for a double click on the anchor row, otherwise 0. The first pass decides whether
    // the owner gets the press; after that each pass compares the row under the mouse with the
    // last one handled and changes the selection only when it differs. Points outside the rows
    // count as the nearest visible row, since on_row is not consulted in the loop.
    const ListCallbacks* c = l->callbacks;
    const bool only = display_only(l);
    ListClick click;
    click.x = point.x;
    click.y = point.y;
    click.modifiers = modifiers;
    click.button = mouse_button_code;
    bool started = false, dragging = false;
    ListCell last{-1, -1};
    int16_t first_state = 0;
    for (;;) {
        bool on_row = false;
        const ListCell cell{0, row_under(l, click.x, click.y, &on_row)};
        if (!started || !(cell == last)) {
            if (!started) {
                // The state before the press is remembered because an extending drag applies its
                // opposite to the whole range.
                first_state = only || c->is_selected == nullptr ? 0 : c->is_selected(cell, l);
                // The owner gets the press in a display-only list, or when it falls without
                // modifiers on the current row while that is already selected. Any other press
                // goes straight to selecting.
                const bool to_owner = only || (modifiers == 0 && first_state != 0 && cell.row == l->current_row);
                if (to_owner && !dragging) {
                    const ClassicRect r = list_row_rect(l, cell.row);
                    if (c->click == nullptr || c->click(&click, &r, cell, l) == 0)
                        return 0;
                    // A pause of 14 ticks of 16 ms, about 224 ms, tells a click from a drag.
                    // Released by then, the press goes on to the double click test below, with the
                    // anchor still that of an earlier press.
                    delay_ticks(kDragPauseTicks);
                    if (mouse_held() == 0)
                        break;
                    // Still held: the click becomes a drag and the tracking starts over.
                    dragging = true;
                    continue;
                }
                // The anchor stays fixed for the rest of the press: extending ranges start from
                // it, and a double click must end on it.
                l->anchor = cell;
                l->current_row = cell.row;
                started = true;
            }
            if (!only) {
                // Without the extend modifier, or in a single-selection list, the row under the
                // mouse becomes the only selected one.
                if ((l->flags & kListSingle) != 0 || (modifiers & kListExtend) == 0) {
                    select_rows(l, first_of(l), int16_t(cell.row - 1), 0);
                    select_rows(l, int16_t(cell.row + 1), int16_t(end_of(l) - 1), 0);
                    // Has to come after the two clearing calls: at the first or last row one of
                    // their ranges is empty, and select_rows then clears the pressed row too.
                    set_row(l, 1, cell.row);
                } else {
                    // Pressing an unselected row 3 and dragging to 6 selects 3 to 6. Moving back
                    // to 4 only sets 3 and 4 again, so 5 and 6 stay selected.
                    select_rows(l, l->anchor.row, cell.row, first_state != 0 ? 0 : 1);
                }
            }
            last = cell;
        }
        if (mouse_held() == 0)
            break;
        // The pair comes with the vertical position first.
        int16_t pair[2];
        read_mouse_pos(pair);
        click.x = pair[1];
        click.y = pair[0];
    }
    if (check_double_click() == 2) {
        int16_t pair[2];
        // The place of the release counts, not the last position tracked, and here the point must
        // really lie on a row.
        read_release_pos(pair);
        bool on_row = false;
        const int16_t row = row_under(l, pair[1], pair[0], &on_row);
        if (on_row && row == l->anchor.row)
            return 1;
    }
    return 0;
}

bool on_scroll_bar(const ListRecord* l, ClassicPoint p)
{
    if (l->has_scroll_bar == 0)
        return false;
    const Scroller& s = l->scroll_bar;
    ClassicRect bar{s.rect[0], s.rect[1], s.rect[2], s.rect[3]};
    if (l->control_id != 0 && l->window != nullptr) {
        // The point comes in the control's coordinates, the bar lies in the dialog's.
        int16_t control[4];
        get_irect(l->window, l->control_id, control);
        shift_rect(bar, int16_t(-control[0]), int16_t(-control[1]));
    }
    return point_in_rect(p.x, p.y, bar);
}

}  // namespace

// ---- Creation and layout

ListRecord* list_init_record(ListRecord* list, const ClassicRect& rows_area, const ListCallbacks* callbacks,
                             ChildWindow* window)
{
    // A caller's record is reset to defaults apart from its control id, which must therefore be
    // set before the call. With null a record is allocated and marked, so that list_dispose knows
    // it has to delete it.
    bool allocated = false;
    if (list == nullptr) {
        list = new (std::nothrow) ListRecord;
        if (list == nullptr)
            return nullptr;
        allocated = true;
    }
    const int16_t control_id = list->control_id;
    *list = ListRecord{};
    list->allocated = allocated;
    list->control_id = control_id;
    list->rows_area = rows_area;
    list->window = window;
    list->callbacks = callbacks;
    if (callbacks != nullptr) {
        list->row_width = callbacks->row_width;
        list->row_height = callbacks->row_height;
        list->has_scroll_bar = callbacks->has_scroll_bar;
    }
    list->enabled = 1;
    list->auto_update = kListAutoUpdate;
    // This pointer and the scroll bar's user data below point into the record itself. The record
    // must stay where it is: a copy would still refer to the original.
    list->column_holder = &list->holder;
    if (list->has_scroll_bar != 0) {
        list->scroll_bar.owner = window;
        list->scroll_bar.zoom_user_data = list;
        list->scroll_bar.scrolled = scroll_bar_moved;
    }
    // Called last, when the basic fields are ready. The frame, the header height and the columns
    // are still unset at this point, as list_create fills them in afterwards.
    if (callbacks != nullptr && callbacks->created != nullptr)
        callbacks->created(list);
    return list;
}

int16_t list_create(ListRecord* list, const ClassicRect& frame, int16_t header_height, const ListCallbacks* callbacks,
                    ColumnDescriptor* columns, ChildWindow* window)
{
    // Returns 0 only when no record could be allocated. The control id is read from the record
    // before list_init_record resets the rest.
    ClassicRect rows = frame;
    rows.top = int16_t(frame.top + header_height);
    if (callbacks != nullptr && callbacks->has_scroll_bar != 0) {
        rows.right = int16_t(rows.right - kListScrollBarWidth);
        if (list != nullptr && list->control_id != 0 && window != nullptr) {
            int16_t control[4];
            get_irect(window, list->control_id, control);
            // The last two values are a width and a height, not a right and bottom edge; the added
            // 1 is there because the frame includes its last pixels.
            const int16_t place[4] = {control[0], control[1], int16_t(frame.right - frame.left + 1 - kListScrollBarWidth),
                                      int16_t(frame.bottom - frame.top + 1)};
            move_item(window, list->control_id, place);
        }
    }
    list = list_init_record(list, rows, callbacks, window);
    if (list == nullptr)
        return 0;
    list->frame = frame;
    list->header_height = header_height;
    list->holder.columns = columns;
    list->holder.selected_column = 0;
    if (list->has_scroll_bar != 0 && window != nullptr && window->window) {
        // The bar's rectangle must be known before the bar is created from it.
        place_scroll_bar(list);
        Scroller& s = list->scroll_bar;
        if (!s.scroll_bar) {
            // Made without drawing: the owner's first paint draws it.
            s.owner = window;
            scroller_ctl(1, &s, 0);
        }
    }
    // Lays everything out again from the whole frame: rows area, insets, visible range, and the
    // bar's place and values.
    list_set_frame(list, frame);
    return 1;
}

void list_dispose(ListRecord* list)
{
    if (list == nullptr)
        return;
    // The bar goes first, because its user data points to the record that may be freed next. A
    // record supplied by the caller is left to the caller.
    if (list->scroll_bar.scroll_bar)
        scroller_ctl(14, &list->scroll_bar, 0);
    if (list->allocated)
        delete list;
}

void list_set_frame(ListRecord* list, const ClassicRect& frame)
{
    list->frame = frame;
    // The frame includes its right and bottom pixels. A frame from 0, 0 to 99, 59 with a header of
    // 15 gives rows 100 wide and 45 high, from y 15 to 59.
    list_layout(int16_t(frame.right - frame.left + 1), int16_t(frame.bottom - frame.top + 1 - list->header_height), list,
                frame.left, int16_t(frame.top + list->header_height));
}

void list_layout(int16_t width, int16_t height, ListRecord* list, int16_t x, int16_t y)
{
    // The order matters: the insets decide how many rows fit, placing the bar may narrow the rows
    // area, and the bar's values are taken from the visible range that fit_visible has settled.
    // Nothing is drawn, so the caller has to repaint.
    list->rows_area = ClassicRect{x, y, int16_t(x + width - 1), int16_t(y + height - 1)};
    list->inset[0] = 1;
    list->inset[1] = 1;
    place_scroll_bar(list);
    fit_visible(list);
    update_scroll_bar(list, false);
}

int16_t list_visible_rows(const ListRecord* list)
{
    // A last row that lacks no more than 2 pixels counts as visible. With rows of 16, a height of
    // 62 lacks 2 and gives 4 rows, while 61 lacks 3 and gives 3.
    const ClassicRect inner = inner_area(list);
    const int32_t height = std::max(0, inner.bottom - inner.top + 1);
    const int32_t rh = row_height(list);
    int32_t p = rh - height % rh;
    if (p > 2)
        p = 0;
    return int16_t((height + p) / rh);
}

ClassicRect list_row_rect(const ListRecord* list, int16_t row)
{
    // The result includes its right and bottom pixels, hence the ones taken off at the end. With
    // the inner top at 2, top row 5 and rows of 16, row 7 runs from 34 to 49. The limits k and j
    // keep rows off the frame, so the last row may come out shorter than the others. Rows outside
    // the visible range are not rejected.
    const ClassicRect inner = inner_area(list);
    const bool bar = list->has_scroll_bar != 0;
    const int16_t k = bar ? -1 : 2, j = bar ? 2 : 3;
    ClassicRect r;
    r.left = inner.left;
    r.top = int16_t(inner.top + (row - top_of(list)) * row_height(list));
    r.right = int16_t(std::min<int32_t>(list->rows_area.right - k, r.left + list->row_width));
    r.bottom = int16_t(std::min<int32_t>(r.top + row_height(list), list->rows_area.bottom - j));
    r.right = int16_t(r.right + (bar ? -1 : 1));
    r.right = int16_t(r.right - 1);
    r.bottom = int16_t(r.bottom - 1);
    return r;
}

// ---- Rows

int16_t list_insert_rows(int16_t count, int16_t at, ListRecord* list)
{
    // An index outside the existing rows means appending, and the index really used is returned.
    // The list only counts rows: the owner's data must already hold the new ones, because with
    // auto update on they are drawn from here. Inserting 2 rows at 99 into a list of 3 returns 3.
    if (at < first_of(list) || at > end_of(list) - 1)
        at = end_of(list);
    count = std::max<int16_t>(count, 0);
    end_row(list) = int16_t(end_of(list) + count);
    // The visible range grows with the content only until the area is full.
    bottom_row(list) = std::min<int16_t>(int16_t(bottom_of(list) + count), int16_t(top_of(list) + list_visible_rows(list)));
    if (auto_updating(list)) {
        // The rows below move down as well: they are drawn again too.
        ListDrawing drawing(list);
        draw_rows(list, at, int16_t(bottom_of(list) - 1));
        update_scroll_bar(list, true);
    } else {
        update_scroll_bar(list, false);
    }
    return at;
}

void list_delete_rows(int16_t count, int16_t at, ListRecord* list)
{
    // An index outside the rows deletes nothing, whatever the count.
    if (at < first_of(list) || at > end_of(list) - 1)
        return;
    // A count of zero or less empties the whole list, even when the index is not the first row.
    if (count <= 0 || (at == first_of(list) && count >= end_of(list) - first_of(list))) {
        at = first_of(list);
        count = int16_t(end_of(list) - first_of(list));
    }
    count = std::min<int16_t>(count, int16_t(end_of(list) - at));
    end_row(list) = int16_t(end_of(list) - count);
    bottom_row(list) = std::min(end_of(list), bottom_of(list));
    // Deleting near the end can leave the top row too far down; this pulls it back so that the
    // area stays filled. The owner's data must already match, since the drawing below asks for the
    // remaining rows.
    fit_visible(list);
    if (auto_updating(list)) {
        ListDrawing drawing(list);
        // The rows that moved up leave their old places below the last row: cleared.
        const ClassicRect inner = inner_area(list);
        const int16_t shown = int16_t(std::min(bottom_of(list), end_of(list)) - top_of(list));
        const ClassicRect below{inner.left, int16_t(inner.top + shown * row_height(list)), inner.right, inner.bottom};
        if (below.top <= below.bottom)
            fill_rect_window(below);
        list_draw(list->rows_area, list);
    } else {
        update_scroll_bar(list, false);
    }
}

void list_set_auto_update(int16_t flag, ListRecord* list)
{
    // Only this one bit changes. Switching it back on draws nothing, so changes made meanwhile
    // need a redraw by the caller.
    if (flag != 0)
        list->auto_update = uint8_t(list->auto_update | kListAutoUpdate);
    else
        list->auto_update = uint8_t(list->auto_update & ~kListAutoUpdate);
}

void list_set_enabled(int16_t flag, ListRecord* list)
{
    // Besides the bar's state, this decides how list_scroll_by draws: a disabled list is redrawn
    // whole instead of having its pixels shifted.
    list->enabled = flag != 0 ? 1 : 0;
    update_scroll_bar(list, false);
}

void list_scroll_by(int16_t delta, ListRecord* list, int16_t redraw_scroll_bar)
{
    // The number of rows shown stays the same and the step is cut to what the content allows. With
    // 20 rows, 10 shown and top 8, a delta of 5 becomes 2. If nothing is left of it, nothing is
    // drawn.
    const int16_t shown = int16_t(bottom_of(list) - top_of(list));
    const int32_t lowest = first_of(list), highest = std::max<int32_t>(lowest, end_of(list) - shown);
    delta = int16_t(std::clamp<int32_t>(top_of(list) + delta, lowest, highest) - top_of(list));
    if (delta == 0)
        return;
    top_row(list) = int16_t(top_of(list) + delta);
    bottom_row(list) = int16_t(bottom_of(list) + delta);
    update_scroll_bar(list, false);
    if (!auto_updating(list))
        return;
    ListDrawing drawing(list);
    if (redraw_scroll_bar != 0 && list->scroll_bar.scroll_bar)
        scroller_ctl(22, &list->scroll_bar, 0);
    const int16_t v = list_visible_rows(list);
    // Rows that stay visible are shifted as pixels and only the uncovered ones are drawn: after
    // moving down by 2 to rows 10 to 19, these are 18 and 19. A move of a full page or more leaves
    // nothing to reuse, so all is drawn.
    if (list->enabled != 0 && std::abs(delta) < v) {
        const ClassicRect inner = inner_area(list);
        scroll_dc_rect(inner, 0, int16_t(-delta * row_height(list)));
        if (delta > 0)
            draw_rows(list, int16_t(bottom_of(list) - delta), int16_t(bottom_of(list) - 1));
        else
            draw_rows(list, top_of(list), int16_t(top_of(list) - delta - 1));
    } else {
        list_draw(list->rows_area, list);
    }
}

void list_redraw_rows(ListRecord* list, int16_t first, int16_t last)
{
    // Draws even with auto update off, and rows outside the visible range are skipped by
    // draw_rows.
    ListDrawing drawing(list);
    draw_rows(list, first, last);
}

void list_draw(const ClassicRect& clip, ListRecord* list)
{
    if (list->has_scroll_bar != 0 && list->scroll_bar.scroll_bar)
        scroller_ctl(22, &list->scroll_bar, 0);
    // Draws on the current target without opening a ListDrawing, so callers outside a paint must
    // open one first, as list_delete_rows does. The clip is widened by half a row each way, and
    // row_under keeps the result within the visible rows.
    const int16_t half = int16_t(row_height(list) / 2);
    bool on_row = false;
    const int16_t first = row_under(list, list->rows_area.left, int16_t(clip.top - half), &on_row);
    const int16_t last = row_under(list, list->rows_area.left, int16_t(clip.bottom + half), &on_row);
    draw_rows(list, first, last);
    // Comes after the rows, so the frame ends up on top of them.
    draw_sunken_frame(list->rows_area);
}

void list_draw_with_header(const ClassicRect& clip, ListRecord* list)
{
    if (list->header_height > 0 && list->holder.columns != nullptr) {
        // Asking for the offset behind the last column gives the sum of all widths.
        const ClassicRect header{list->frame.left, list->frame.top,
                                 int16_t(list->frame.left + column_offset(list->holder.columns, list->holder.columns->count) + 2),
                                 int16_t(list->frame.top + list->header_height - 1)};
        draw_column_header(header, &list->holder);
    }
    list_draw(clip, list);
}

// ---- Selection and the mouse

int16_t list_set_row_state(int16_t state, ListCell cell, ListRecord* list)
{
    // set_row uses the callbacks unchecked, so a list without them stops here. The result is the
    // state the row has afterwards, which may differ from the one asked for.
    if (list->callbacks == nullptr)
        return 0;
    ListDrawing drawing(list);
    return set_row(list, state, cell.row);
}

void list_select_range(ListRecord* list, ListCell from, ListCell to, int16_t state, int16_t exclusive)
{
    if (list->callbacks == nullptr)
        return;
    ListDrawing drawing(list);
    const int16_t low = std::min(from.row, to.row), high = std::max(from.row, to.row);
    // An exclusive call gives all rows outside the range the opposite state, so state 0 selects
    // everything but the range. The outer rows come first because an empty outer range at either
    // end of the list touches the border row, which the final call then sets right.
    if (exclusive != 0) {
        const int16_t other = state != 0 ? 0 : 1;
        select_rows(list, first_of(list), int16_t(low - 1), other);
        select_rows(list, int16_t(high + 1), int16_t(end_of(list) - 1), other);
    }
    select_rows(list, low, high, state);
}

int16_t list_mouse_down(ClassicPoint point, int16_t modifiers, ListRecord* list)
{
    // The result 1 means either a press handled by the scroll bar or a double click on a row;
    // single clicks and presses outside give 0.
    if (on_scroll_bar(list, point)) {
        if (list->control_id != 0 && list->window != nullptr) {
            toggle_item_drawing(list->window, list->control_id);
            scroller_ctl(5, &list->scroll_bar, 0);
            toggle_item_drawing(list->window, list->control_id);
        } else {
            scroller_ctl(5, &list->scroll_bar, 0);
        }
        return 1;
    }
    if (!point_in_rect(point.x, point.y, list->rows_area) || list->callbacks == nullptr)
        return 0;
    ListDrawing drawing(list);  // rows whose selection changes are drawn as the mouse moves
    return track_rows(list, point, modifiers);
}

int16_t cell_at_point(const ListClick* click, ListCell* cell, const ListRecord* list)
{
    // The cell is filled in even when the point misses the rows, with the nearest visible row;
    // only the result tells a hit. The column is not looked up and stays 0.
    bool on_row = false;
    const int16_t row = row_under(list, click->x, click->y, &on_row);
    cell->column = 0;
    cell->row = row;
    return on_row ? 1 : 0;
}

int16_t list_event(ListRecord* list, int16_t event)
{
    // The window's args change meaning with the event: an update rectangle when painting, the
    // point and the modifiers for a press. Only a press can return something other than 0.
    ChildWindow* w = list->window;
    switch (event) {
    case kEventActivate: list_set_enabled(1, list); return 0;
    case kEventDeactivate: list_set_enabled(0, list); return 0;
    case kEventResize:
    case kEventMoved:
        if (w != nullptr)
            list_layout(int16_t(w->width - kListScrollBarWidth), w->height, list, list->rows_area.left,
                        list->rows_area.top);
        return 0;
    case kEventPaint:
        if (w != nullptr) {
            // The update area comes with right and bottom one past it.
            const ClassicRect update{w->args[0], w->args[1], int16_t(w->args[2] - 1), int16_t(w->args[3] - 1)};
            list_draw(update, list);
        }
        return 0;
    case kEventMouseDown:
        if (w == nullptr)
            return 0;
        return list_mouse_down(ClassicPoint{w->args[0], w->args[1]}, w->args[3], list);
    default: return 0;
    }
}

// ---- Columns

int16_t column_offset(const ColumnDescriptor* columns, int16_t n)
{
    // Here n counts places from the left, while widths are stored by column number; order leads
    // from one to the other. With widths 50, 30, 20 and order 2, 0, 1, the offset of place 2 is 20
    // + 50 = 70. An n beyond the count gives the full width.
    int32_t sum = 0;
    const int16_t count = std::min(n, columns->count);
    for (int16_t i = 0; i < count; ++i)
        sum += columns->widths[columns->order[i]];
    return int16_t(sum);
}

void column_rect(const ColumnDescriptor* columns, ClassicRect* rect, int16_t n)
{
    if (n < 0 || n >= columns->count)
        return;
    // The left edge must move first, since the right edge is measured from the new one. The right
    // edge is also the left edge of the next column. A place outside the columns leaves the
    // rectangle as it was.
    rect->left = int16_t(rect->left + column_offset(columns, n));
    rect->right = int16_t(rect->left + columns->widths[columns->order[n]]);
}

void draw_column_header(const ClassicRect& header, ColumnHolder* holder)
{
    ColumnDescriptor* columns = holder->columns;
    ClassicRect area = header;
    area.bottom = int16_t(area.bottom + 3);
    draw_sunken_frame(area);
    if (columns == nullptr)
        return;
    for (int16_t n = 0; n < columns->count; ++n) {
        const int16_t column = columns->order[n];
        ClassicRect r = header;
        column_rect(columns, &r, n);
        if (columns->titles == nullptr) {
            // Row -1 stands for the header, so the same callback can draw titles and cells;
            // column_click tests for a negative row in the same way. The state marks the selected
            // column.
            ListCell cell{column, -1};
            columns->draw_cell(column == holder->selected_column ? 1 : 0, &r, &cell, columns);
            continue;
        }
        ColumnTitle& title = columns->titles[column];
        // A title given only by number is looked up at the first drawing and kept in the table, so
        // the table must be writable.
        if (title.text == nullptr && title.number != 0)
            title.text = setup_text(title.number);
        if (title.text == nullptr)
            continue;
        shift_rect(r, 2, 3);
        r.bottom = int16_t(r.bottom + 1);
        draw_button_face(r, nullptr, kButtonUp);
        FontRecord font{kFontSmall, 11, 4};
        select_font(&font);
        set_button_text_colors(true);
        draw_text_aligned(r, title.text, 8);
    }
}

int16_t column_click(ClassicPoint point, const ClassicRect* rect, ListCell cell, ColumnHolder* holder)
{
    ColumnDescriptor* columns = holder->columns;
    if (columns == nullptr)
        return 0;
    // Only x is compared; the caller has made sure that the point lies in the row. On a pixel
    // shared by two columns the left one wins, because the search runs from the left.
    for (int16_t n = 0; n < columns->count; ++n) {
        ClassicRect r = *rect;
        column_rect(columns, &r, n);
        if (point.x < r.left || point.x > r.right)
            continue;
        cell.column = columns->order[n];
        // A click in the header selects the column before the callback runs, so the callback
        // already finds the new selection in the holder.
        if (cell.row < 0 && cell.column != holder->selected_column)
            holder->selected_column = cell.column;
        return columns->click_cell != nullptr ? columns->click_cell(point, &r, cell, holder) : 0;
    }
    return 0;
}

namespace {

// Fills the row and calls the descriptor back for each column's rectangle.
void row_cells(int16_t state, const ClassicRect* row, ListCell cell, ListRecord* list, bool prepare)
{
    ColumnDescriptor* columns = list->holder.columns;
    // Affects only the background and the text colours. The column callbacks still receive the
    // true state, even in lists that never show a selection.
    const bool shown_selected =
        state != 0 && (list->flags & (kListDisplayOnly | kListNeverSelected)) == 0;
    fill_rect_selectable(*row, shown_selected);
    set_list_text_colors(shown_selected);
    if (columns == nullptr)
        return;
    for (int16_t n = 0; n < columns->count; ++n) {
        ClassicRect r = *row;
        column_rect(columns, &r, n);
        // list_row_rect may have cut the last row short; the cell gets the full row height back,
        // so its contents are laid out as in the other rows.
        r.bottom = std::max<int16_t>(r.bottom, int16_t(r.top + list->row_height - 1));
        r.right = std::min(r.right, list->rows_area.right);
        ListCell at{columns->order[n], cell.row};
        if (prepare && columns->prepare_cell != nullptr)
            columns->prepare_cell(state, &r, &at, columns);
        if (columns->draw_cell != nullptr)
            columns->draw_cell(state, &r, &at, columns);
    }
}

}  // namespace

void draw_row_cells(int16_t state, const ClassicRect* row, ListCell cell, ListRecord* list)
{
    row_cells(state, row, cell, list, false);
}

void draw_row_cells_state(int16_t state, const ClassicRect* row, ListCell cell, ListRecord* list)
{
    // Clipping keeps the cells, which may be taller than a shortened row, inside the row's
    // rectangle. Unlike draw_row_cells, this one also lets each column prepare its cell before
    // drawing.
    push_clip();
    set_clip_rect(*row);
    row_cells(state, row, cell, list, true);
    pop_clip();
}

int16_t row_cell_click(const ListClick* click, const ClassicRect* row, ListCell cell, ListRecord* list)
{
    // The incoming cell has column 0; column_click replaces it with the column under the point.
    // When this serves as the list's click callback, a result of 0 makes track_rows stop without
    // starting a drag.
    return column_click(ClassicPoint{click->x, click->y}, row, cell, &list->holder);
}
