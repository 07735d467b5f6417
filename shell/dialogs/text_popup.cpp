// The in-place text popup over template 1012: placement, the disabled windows, Num Lock,
// the edit field's own procedure (focus loss and Tab accept) and the restoring afterwards.

#include "shell/dialogs/text_popup.h"

#include <algorithm>
#include <cstring>
#include "platform/gfx/objects.h"
#include "platform/win/controls/edit.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/win.h"
#include "shell/windows/child_windows.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/pending_services.h"
#include "shell/windows/pointer.h"
#include "shell/start/settings_store.h"
#include "shell/start/shell_state.h"

namespace {

namespace pw = plat::win;

// The dialog callbacks get only a window, so the request travels through this one instance:
// edit_text_popup fills it before run_dialog, and popup_open, popup_edit_proc and popup_close read
// it.
struct PopupState {
    char* buffer = nullptr;
    int16_t capacity = 0;          // maximum length + 1
    int16_t left = 0, top = 0, right = 0, bottom = 0;   // screen coordinates
    pw::WndProc edit_proc = nullptr;
    bool open = false;
    bool tab_accepts = false;
    int16_t end_code = 1;
};
PopupState g_popup;

// The dialog-code answer that asks for every key (the Tab key's query).
constexpr uintptr_t kTabKey = 9;

// Accepts on a lost focus and, when asked, on Tab; the rest goes to the edit field.
intptr_t popup_edit_proc(pw::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    // Windows asks a control with this message which keys it wants; the query about Tab comes
    // before the dialog moves the focus, so it can serve as the accepting keystroke.
    const bool tab_query = msg == pw::Msg::GetDlgCode && g_popup.tab_accepts && wp == kTabKey;
    if (msg == pw::Msg::KillFocus || tab_query) {
        if (ChildWindow* dialog = find_window(pw::parent(win)); dialog != nullptr) {
            // The 1 in recorded_wparam is what popup_close takes as acceptance; -1 tells the
            // caller of edit_text_popup_ex that Enter was not the way out. If the dialog is no
            // longer found, the message is just swallowed.
            g_popup.end_code = -1;
            dialog->args[0] = 1;
            recorded_wparam = 1;
            send_window_event(dialog, kEventClose);
        }
        return 0;
    }
    return pw::call_window_proc(g_popup.edit_proc, win, msg, wp, lp);
}

int16_t popup_open(ChildWindow* window)
{
    const pw::WinId edit = item_window(window, kTextPopupControl);
    // "\xC4g" reaches from the tallest capital to the lowest descender: its height is the
    // line's (its width would make the field overlap the row below it)
    TextExtent sample{};
    text_extent("\xC4g", sample);
    int height = sample.height + (language_variant == 1 ? 10 : 4);
    if (language_variant >= 1 && language_variant <= 3 && edit)
        pw::send_message(edit, pw::Msg::SetFont, uintptr_t(plat::gfx::stock(plat::gfx::Stock::SystemFont).v), 0);
    if (edit)
        g_popup.edit_proc = pw::set_window_proc(edit, popup_edit_proc);
    g_popup.end_code = 1;
    if (edit && g_popup.buffer[0] != 0)
        pw::set_window_text(edit, g_popup.buffer);
    // Only the rectangle's width counts, plus 24: left 100 and right 180 give 104 pixels. The
    // height is the font's, so a single-point request may leave bottom equal to top.
    const int width = g_popup.right - g_popup.left + 24;
    pw::move_window(window->window, g_popup.left - 1, g_popup.top - 1, width, height, false);
    if (edit) {
        pw::move_window(edit, -1, -1, width, height, false);
        pw::send_message(edit, pw::Em::LimitText, uintptr_t(g_popup.capacity - 1), 0);
        pw::set_focus(edit);
        pw::send_message(edit, pw::Em::SetSel, 0, -1);
    }
    return 1;
}

// Copies the text back only when the low word of recorded_wparam is 1; with another value the
// caller's buffer keeps its old text, which is what makes cancelling work.
void popup_close(ChildWindow* window)
{
    const pw::WinId edit = item_window(window, kTextPopupControl);
    if (edit && (recorded_wparam & 0xFFFF) == 1) {
        const std::string text = pw::window_text(edit);
        // Cuts the text by bytes: with max_length 8 the capacity is 9, at most 8 bytes are copied
        // and the terminator lands at index 8 at the latest.
        const size_t n = std::min(text.size(), size_t(g_popup.capacity - 1));
        std::memcpy(g_popup.buffer, text.data(), n);
        g_popup.buffer[n] = 0;
    }
    // Once the field has its own procedure again, a focus loss while the dialog goes away can no
    // longer count as an acceptance.
    if (edit && g_popup.edit_proc != nullptr)
        pw::set_window_proc(edit, g_popup.edit_proc);
    g_popup.edit_proc = nullptr;
    g_popup.tab_accepts = false;
}

// Whether the window belongs to the list of records.
bool in_list(ChildWindow* first, ChildWindow* record)
{
    for (ChildWindow* w = first; w != nullptr; w = w->next)
        if (w == record)
            return true;
    return false;
}

bool num_lock_on() { return (pw::key_state(pw::Vk::NumLock) & 1) != 0; }

void set_num_lock(bool on)
{
    uint8_t keys[256];
    pw::keyboard_state(keys);
    keys[pw::Vk::NumLock] = uint8_t(on ? keys[pw::Vk::NumLock] | 1 : keys[pw::Vk::NumLock] & ~1);
    pw::set_keyboard_state(keys);
}

// The average character width of the current font.
int average_char_width()
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    TextExtent e{};
    text_extent(kAlphabet, e);
    // The sample has 52 letters; dividing by 26, adding 1 and halving rounds a half up: a width of
    // 364 gives 14, then 15 / 2 = 7.
    return std::max(1, (e.width / 26 + 1) / 2);
}

}  // namespace

bool text_popup_open() { return g_popup.open; }

void edit_text_popup(char* buffer, const int16_t rect[4], int16_t max_length)
{
    if (g_popup.open || buffer == nullptr || rect == nullptr || max_length < 1)
        return;
    buffer[max_length] = 0;
    // The switch is remembered only when the setting asks for it and Num Lock was off, so a lock
    // the user already had on stays on afterwards.
    const bool switch_num_lock = settings_io(kSettingsNumLockOnEdit, 0, 0, nullptr) != 0 && !num_lock_on();
    if (switch_num_lock)
        set_num_lock(true);

    const pw::WinId window = current_draw_window;
    const bool real_window = window && window != kPrinterTarget && window != ChildWindow::kPendingWindow;
    int left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    pw::Point mouse = pw::cursor_pos();
    if (real_window)
        mouse = pw::screen_to_client(window, mouse);
    // For a point, the width is made from the text length: max_length 8 and 7-pixel characters
    // give 10 * 7 + 8 = 78, so a mouse at x 200 gets 161 to 239; near the left edge the popup
    // stops at 0.
    if (left == right && top == bottom && left == mouse.x && top == mouse.y) {
        const int line = font_metrics.height + font_metrics.external_leading;
        const int w = (max_length + 2) * average_char_width() + 8;
        left = std::max(0, mouse.x - w / 2);
        top = std::max(0, mouse.y - (line + 7) / 2);
        right = left + w;
        bottom = top;
    }
    right = std::min<int>(right, screen_metrics.width - 1);
    bottom = std::min<int>(bottom, screen_metrics.height - 1);
    pw::Point corners[2] = {{left, top}, {right, bottom}};
    if (real_window) {
        corners[0] = pw::client_to_screen(window, corners[0]);
        corners[1] = pw::client_to_screen(window, corners[1]);
    }
    g_popup.buffer = buffer;
    g_popup.capacity = int16_t(max_length + 1);
    g_popup.left = int16_t(corners[0].x);
    g_popup.top = int16_t(corners[0].y);
    g_popup.right = int16_t(corners[1].x);
    g_popup.bottom = int16_t(corners[1].y);

    const pw::WinId focus = pw::focus_window();
    ChildWindow* focus_owner = focus ? find_window(pw::parent(focus)) : nullptr;
    const bool dialog_control = focus_owner != nullptr && (in_list(modal_dialogs, focus_owner) ||
                                                           in_list(modeless_dialogs, focus_owner));
    const uintptr_t kept_dc = current_draw_dc;
    // When the focus is in a dialog's control, the current drawing context is emptied for the run
    // and put back by hand; otherwise the push here needs the pop at the end. The same flag must
    // choose both ends.
    if (dialog_control) {
        release_drawing_objects();
        current_draw_dc = 0;
    } else {
        push_draw_target();
    }
    const plat::gfx::IconId kept_cursor = pw::current_cursor();

    const int16_t kept_modal = modal_state;
    g_popup.open = true;
    text_entry_running = 1;
    modal_state = 1;
    enable_list(document_windows, false);
    enable_following_dialogs(false);
    const pw::WinId transport = transport_window();
    const bool transport_disabled = transport && focus && (focus == transport || pw::is_child(transport, focus));
    if (transport_disabled)
        pw::enable_window(transport, false);

    DialogItem items[1] = {{kTextPopupControl, kItemTextEntry, nullptr, 0, 0}};
    run_dialog(kTextPopupTemplate, items, 1, popup_open, popup_close, nullptr, nullptr, nullptr);

    modal_state = kept_modal;
    g_popup.open = false;
    text_entry_running = 0;
    // Windows does not give the focus to a disabled window, so the enabling has to come before
    // set_focus below.
    enable_list(document_windows, true);
    enable_following_dialogs(true);
    if (transport_disabled)
        pw::enable_window(transport, true);
    if (switch_num_lock)
        set_num_lock(false);
    pw::set_cursor(kept_cursor);
    if (focus && pw::is_window(focus))
        pw::set_focus(focus);
    if (dialog_control) {
        current_draw_window = window;
        current_draw_dc = kept_dc;
    } else {
        pop_draw_target();
    }
    g_popup.buffer = nullptr;
}

int16_t edit_text_popup_ex(char* buffer, int16_t max_length, const int16_t rect[4], bool tab_accepts)
{
    if (g_popup.open)
        return 0;
    const int16_t kept_ticks = ticks_suppressed;
    ticks_suppressed = 1;
    const pw::WinId window = current_draw_window;
    g_popup.tab_accepts = tab_accepts;
    g_popup.end_code = 1;
    edit_text_popup(buffer, rect, max_length);
    g_popup.tab_accepts = false;
    ticks_suppressed = kept_ticks;
    // The window itself gets the focus here, after edit_text_popup gave it back to the control
    // that had it.
    if (window && window != kPrinterTarget && window != ChildWindow::kPendingWindow && pw::is_window(window))
        pw::set_focus(window);
    // The end code stays 1 on a cancel too, so with text in the buffer a caller cannot tell Escape
    // from Enter.
    return buffer != nullptr && buffer[0] != 0 ? g_popup.end_code : 0;
}
