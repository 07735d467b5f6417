/*
 * Lets the user pick a tool from a template dialog of picture toggles, whose rows come from four
 * static sets that share bitmap handles. popup_choice_dialog finds the set, records the requested
 * screen point and runs the dialog; the filter then places the box on event 0 and, on each event
 * 7, tracks the mouse while a button is held or closes the box. The choice comes back through the
 * shared popup state, not through the dialog's result. Loading and freeing the bitmaps use one
 * ownership test, so they must agree on the rows and masks.
 */
#include "shell/dialogs/tool_popups.h"

#include "platform/gfx/objects.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/win.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/bitmaps.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/pointer.h"

namespace pw = plat::win;

namespace {

constexpr int16_t kFirstId = 100;
constexpr int16_t kTextNotLoaded = 4097;
constexpr int16_t kTextNotDeleted = 4098;

DialogItem row(int16_t id, uint16_t bitmap, int32_t flags = kItemUp)
{
    // The text field carries the bitmap number for load_tool_bitmaps; the data field stays 0 until
    // the handle is loaded.
    return {id, kItemPictureToggle, item_number(bitmap), flags, 0};
}

// Handles are shared by row index, not by id or bitmap number, so a row that takes its parent's
// handle must stand at the same index as there. Moving a row means changing the mask as well.
DialogItem set_a[] = {row(100, 1000), row(101, 1013), row(102, 1004), row(103, 1011), row(106, 1012), row(107, 1005)};
DialogItem set_b[] = {row(100, 1000), row(101, 1013), row(102, 1004), row(103, 1011), row(104, 1002), row(105, 1001)};
DialogItem set_c[] = {row(100, 1000), row(101, 1013), row(102, 1004), row(103, 4014),
                      row(105, 4011), row(106, 4012), row(107, 1005)};
// The hidden row 101 keeps the later rows at the same indices as in set B, which lends its handles
// to rows 0 to 4.
DialogItem set_d[] = {row(100, 1000), row(101, 1013, kItemHidden | kItemUp), row(102, 1004), row(103, 1011),
                      row(104, 1002), row(105, 1012), row(106, 1006), row(107, 1007)};

template <size_t N>
constexpr int16_t count_of(const DialogItem (&)[N])
{
    return int16_t(N);
}

// A parent must stand before the sets that borrow from it, because loading runs in this order: D
// takes rows 0 to 3 from B, which has them from A.
ToolSet sets[kToolSetCount] = {
    {set_a, count_of(set_a), kArrangementToolPopup, 1003, nullptr, 0xFF},
    {set_b, count_of(set_b), kPartEditorToolPopup, 1004, &sets[0], 0xF0},
    {set_c, count_of(set_c), kScoreToolPopup, 1502, &sets[0], 0x78},
    {set_d, count_of(set_d), kTempoToolPopup, 1003, &sets[1], 0x20},
};

ToolPopupState popup_state;

DialogItem* row_of(ChildWindow* window, int16_t id)
{
    for (int16_t i = 0; i < window->itemCount; ++i)
        if (window->items[i].id == id)
            return &window->items[i];
    return nullptr;
}

// Shown released: only the hidden bit is kept.
void release_row(ChildWindow* window, int16_t id)
{
    if (DialogItem* item = row_of(window, id))
        item->flags = (item->flags & kItemHidden) | kItemUp;
}

// A button without a row of the set, or with a hidden row, is not shown and cannot be chosen.
void hide_unused_buttons(ChildWindow* window)
{
    // The walk goes over the dialog's controls, not the rows, so that it also meets template
    // buttons for which the set has no row.
    pw::enum_child_windows(window->window, [window](pw::WinId control) {
        const DialogItem* item = row_of(window, int16_t(pw::dlg_ctrl_id(control)));
        if (item == nullptr || has_flag(item->flags, kItemHidden))
            pw::show_window(control, pw::Show::Hide);
        return true;
    });
}

int16_t open_popup(ChildWindow* window)
{
    ToolPopupState& s = popup_state;
    suspend_modeless_dialogs();
    // The state outlives a popup and the next set may be shorter. With 6 rows, an id above 105 or
    // a choice above 5 is forgotten.
    if (s.last_highlighted > window->itemCount + 99 || s.choice > window->itemCount - 1)
        s.last_highlighted = s.choice = -1;
    if (s.last_highlighted > 0)
        release_row(window, s.last_highlighted);
    hide_unused_buttons(window);
    const pw::Rect r = pw::window_rect(window->window);
    s.size[0] = int16_t(r.width());
    s.size[1] = int16_t(r.height());
    // Placement works on a copy, so the requested point in the state stays as it was given.
    int16_t at[2] = {s.point[0], s.point[1]};
    place_tool_popup(at, s.size[0], s.size[1], screen_metrics.width, screen_metrics.height);
    pw::move_window(window->window, at[0], at[1], s.size[0], s.size[1], false);
    // With nothing highlighted, the first button under the mouse counts as a change and is shown
    // pressed, even when it was the last one of the previous popup.
    s.last_highlighted = -1;
    return 7;
}

void show_released(ChildWindow* window, int16_t id)
{
    if (id > 0)
        set_value(window, id, 0);
}

int16_t track_mouse(ChildWindow* window)
{
    // Over a control of the box the choice follows the mouse; over the bare client area choice and
    // highlight stay as they are; outside the box both are dropped.
    ToolPopupState& s = popup_state;
    const pw::Point screen = pw::cursor_pos();
    const pw::Point client = pw::screen_to_client(window->window, screen);
    const pw::WinId under = pw::window_from_point(screen);
    if (under && under != window->window && pw::parent(under) == window->window) {
        const int16_t id = int16_t(pw::dlg_ctrl_id(under));
        // Ticks with the mouse resting on one button redraw nothing.
        if (id != s.last_highlighted) {
            show_released(window, s.last_highlighted);
            s.last_highlighted = id;
            if (row_of(window, id) != nullptr)
                set_value(window, id, 1);
        }
        s.choice = int16_t(id - kFirstId);
        return -1;
    }
    if (client.x >= 0 && client.y >= 0 && client.x < s.size[0] && client.y < s.size[1])
        return -1;
    // The popup is the current drawing window only while the button is released; the former one is
    // put back at once.
    const pw::WinId kept = current_draw_window;
    current_draw_window = window->window;
    show_released(window, s.last_highlighted);
    current_draw_window = kept;
    s.choice = -1;
    s.last_highlighted = -1;
    return -1;
}

int16_t close_popup(ChildWindow* window)
{
    ToolPopupState& s = popup_state;
    // The row table is static, so the chosen row is set back to released here, ready for the next
    // opening.
    if (s.choice >= 0)
        release_row(window, int16_t(s.choice + kFirstId));
    // The dialog ends with 0, not with whatever the last message carried: a 1 would count as
    // a confirmed dialog and mark the song changed.
    recorded_wparam = 0;
    return 1;
}

}  // namespace

ToolSet* tool_sets() { return sets; }

bool loads_own_bitmap(const ToolSet& set, int16_t row)
{
    // The order of the tests matters: the parent is read only when there is one, and the shift
    // only for the mask's 8 bits. Row 3 of set C has its bit set in 0x78 and loads its own; row 6
    // of set D has no bit, but B ends at row 5, so it loads its own too.
    return set.parent == nullptr || row >= 8 || (set.mask & (1u << row)) != 0 || row >= set.parent->count;
}

ToolPopupState& tool_popup_state() { return popup_state; }

void load_tool_bitmaps()
{
    for (ToolSet& set : sets)
        for (int16_t i = 0; i < set.count; ++i) {
            DialogItem& item = set.rows[i];
            if (!loads_own_bitmap(set, i)) {
                // Only the handle is copied; the parent's row still owns the bitmap.
                item.data = set.parent->rows[i].data;
                continue;
            }
            const plat::gfx::GdiId bitmap = load_bitmap(int16_t(uintptr_t(item.text)));
            if (!bitmap)
                show_warning(setup_text(kTextNotLoaded));
            item.data = intptr_t(bitmap.v);
        }
}

void free_tool_bitmaps()
{
    for (ToolSet& set : sets)
        for (int16_t i = 0; i < set.count; ++i) {
            DialogItem& item = set.rows[i];
            // Only the owning row deletes, so a shared bitmap is deleted once, while every row is
            // cleared and keeps no dead handle.
            if (loads_own_bitmap(set, i) && item.data != 0 &&
                !plat::gfx::object_delete(plat::gfx::GdiId{uint32_t(item.data)}))
                show_warning(setup_text(kTextNotDeleted));
            item.data = 0;
        }
}

void place_tool_popup(int16_t point[2], int16_t width, int16_t height, int16_t screen_width, int16_t screen_height)
{
    // The axes are handled separately, and a box that just touches the edge stays. At x 1000 with
    // width 60 on a screen 1024 wide, 1060 is too far, so the left edge becomes 1024 - 60 - 5 =
    // 959.
    if (point[0] + width > screen_width)
        point[0] = int16_t(screen_width - width - 5);
    else if (point[0] < 0)
        point[0] = 0;
    if (point[1] + height > screen_height)
        point[1] = int16_t(screen_height - height - 5);
    else if (point[1] < 0)
        point[1] = 5;
}

int16_t popup_choice_dialog(int16_t kind, int16_t x, int16_t y)
{
    ToolSet* set = nullptr;
    for (ToolSet& s : sets)
        if (s.kind == kind)
            set = &s;
    // An unknown kind leaves before the kept state is touched.
    if (set == nullptr)
        return -1;
    pw::Point screen{x, y};
    const pw::WinId window = current_draw_window;
    // Without a real window to convert from, x and y are taken as screen coordinates.
    if (window && window != ChildWindow::kPendingWindow)
        screen = pw::client_to_screen(window, screen);
    popup_state.point[0] = int16_t(screen.x);
    popup_state.point[1] = int16_t(screen.y);
    run_dialog(set->template_number, set->rows, set->count, nullptr, nullptr, nullptr, nullptr, tool_popup_filter);
    // Id 103 is choice 3 and is answered as 4, so 0 is never an answer.
    return popup_state.choice >= 0 ? int16_t(popup_state.choice + 1) : int16_t(-1);
}

int16_t tool_popup_filter(ChildWindow* window, int16_t event)
{
    switch (event) {
    case 0: return open_popup(window);
    case 7: return mouse_held() != 0 ? track_mouse(window) : close_popup(window);
    default: return event;
    }
}
