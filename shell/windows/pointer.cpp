/*
 * Polls the mouse and routes keys, menu tracking and dropped files for the classic windows.
 * poll_step runs the framework's idle step, which calls back into runDeferredCalls and pollPointer
 * once the hooks are installed; pollPointer then refreshes the shared mouse position and
 * last_buttons. Positions are relative to current_event_window, which record_message sets along
 * with the recorded parameters, and they cannot be read while interaction_suspended is set, as it
 * is during menu tracking. For keys, the hook records the message, asks keyboard_focus_test
 * whether the focused control keeps the key, and otherwise tries dispatch_key.
 */
#include "shell/windows/pointer.h"

#include <cstdlib>
#include <strings.h>
#include <string>
#include "framework/core/controller.h"
#include "platform/base/clock.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/dc.h"
#include "platform/win/codes.h"
#include "platform/win/input/cursors.h"
#include "platform/win/input/dropfiles.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/hook.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_class.h"
#include "shell/windows/event_links.h"
#include "shell/windows/keys.h"
#include "shell/start/shell_state.h"

namespace win = plat::win;
namespace gfx = plat::gfx;

int16_t shared_mouse_x = 0;
int16_t shared_mouse_y = 0;
int16_t last_buttons = 0;
int16_t buttons_swapped = 0;
int16_t double_click_state = -1;
int16_t click_count = 0;
gfx::IconId client_cursor;
uintptr_t recorded_wparam = 0;
intptr_t recorded_lparam = 0;
int16_t extended_key_flag = 0;
int32_t framework_key_test = 0;
// The command id of the highlighted menu item; 0 for a submenu and after the menu has closed.
int32_t menu_help_context = 0;

namespace {

constexpr int kClickBox = 8;        // the classic double-click box and drag distance, pixels
constexpr uint32_t kMenuClosed = 0xFFFF0000u;  // WM_MENUSELECT's wParam when the menu closes
constexpr size_t kPathMax = 260;
constexpr int32_t kTextNotOpened = 85;  // common text: a file that could not be opened, %s the path

// Empty while no hook is installed, which is what makes a second install_keyboard_hook do nothing.
win::HookId keyboardHook;

void runDeferredCalls()
{
    if (deferred_call_runner != nullptr)
        deferred_call_runner();
}

// The poll of the framework's idle step, which poll_step shares: the shared mouse position,
// then the buttons, of which non-zero bits are kept.
int32_t pollPointer(bool drain)
{
    // The position read runs the deferred calls first, so they may already have changed the
    // current event window when the point is converted.
    update_mouse_pos();
    const int16_t buttons = read_buttons(drain ? 1 : 0);
    // A release leaves last_buttons alone, so after a polling loop has ended it still tells which
    // button was held.
    if (buttons != 0)
        last_buttons = buttons;
    return buttons;
}

bool pollsInstalled = false;

void setSystemCursor(uint16_t id)
{
    // The empty instance selects the system's predefined cursors rather than a resource of the
    // program.
    win::set_cursor(win::load_cursor({}, id));
}

bool inBox(win::Point p, win::Point centre)
{
    // The edges count as inside: 8 pixels away on either axis is still in the box, 9 is out.
    return std::abs(p.x - centre.x) <= kClickBox && std::abs(p.y - centre.y) <= kClickBox;
}

bool hasClassName(win::WinId window, const char* name)
{
    return strcasecmp(win::class_name(window).c_str(), name) == 0;
}

// The common text with its first "%s" replaced by the path; a template without one keeps
// the path out rather than being read as a format.
std::string formatWithPath(const char* text, const char* path)
{
    std::string out = text != nullptr ? text : "";
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, path);
    return out;
}

}  // namespace

// ---- polling

void install_pointer_polls()
{
    pollsInstalled = true;
    set_idle_step_hooks({runDeferredCalls, pollPointer});
}

int16_t poll_step(int16_t drain)
{
    // A poll before the start-up code has installed the hooks installs them itself; without them
    // the idle step would not read the buttons for this layer.
    if (!pollsInstalled)
        install_pointer_polls();
    return idle_step(drain != 0) != 0 ? 1 : 0;
}

int16_t mouse_held()
{
    return poll_step(0);
}

int16_t poll_mouse_buttons2()
{
    return poll_step(0);
}

int16_t read_buttons(int16_t drain)
{
    // The asynchronous state is negative while the key is down. It reports the physical buttons
    // and ignores the system's swap setting, so the swap is applied here: with buttons_swapped set
    // and the physical right button held, primary is true and the answer is 1.
    const bool left = win::async_key_state(win::Vk::LButton) < 0;
    const bool right = win::async_key_state(win::Vk::RButton) < 0;
    const bool primary = buttons_swapped != 0 ? right : left;
    const bool secondary = buttons_swapped != 0 ? left : right;
    const int16_t bits = int16_t((primary ? 1 : 0) | (secondary ? 2 : 0));
    // The loop body is empty because the peeks themselves remove the messages. The mouse range is
    // tried only when no key message is waiting, and the loop ends when both ranges are empty.
    if (drain != 0 && win::async_key_state(win::Vk::Menu) < 0) {
        win::Message message;
        while (win::peek_message(message, {}, win::Msg::KeyDown, 0x108, win::Pm::Remove) ||
               win::peek_message(message, {}, win::Msg::MouseMove, win::Msg::MouseWheel,
                                 win::Pm::Remove)) {
        }
    }
    return bits;
}

void wait_mouse_release()
{
    // Each pass is a full poll, so deferred calls go on running while the button is down; with no
    // button held it returns after one poll.
    while (poll_step(0) != 0) {
    }
}

uint32_t tick_16ms()
{
    return plat::clock_ms() / 16;
}

void delay_ticks(int16_t n)
{
    const uint32_t start = tick_16ms();
    while (int32_t(tick_16ms() - start) < n) {
    }
}

namespace {

// pair[0] = y, pair[1] = x of a screen point in the current event window's client coordinates.
int16_t client_pair(win::Point (*screen_point)(), int16_t pair[2])
{
    runDeferredCalls();
    // Zeroed before any test, so that a caller which ignores the answer, as get_mouse_pos does,
    // gets (0, 0) and not uninitialised values.
    pair[0] = 0;
    pair[1] = 0;
    if (interaction_suspended != 0)
        return 0;
    win::WinId window = current_event_window;
    // The event window may have been destroyed since its message was recorded, for instance by a
    // deferred call just run; the front document window then stands in for it.
    if (!win::is_window(window)) {
        if (document_windows == nullptr)
            return 0;
        window = document_windows->window;
    }
    const win::Point p = win::screen_to_client(window, screen_point());
    pair[0] = int16_t(p.y);
    pair[1] = int16_t(p.x);
    return 1;
}

}  // namespace

int16_t read_mouse_pos(int16_t pair[2]) { return client_pair(win::cursor_pos, pair); }

int16_t read_release_pos(int16_t pair[2]) { return client_pair(win::release_pos, pair); }

void get_mouse_pos(int16_t* x, int16_t* y)
{
    int16_t pair[2];
    read_mouse_pos(pair);
    *x = pair[1];
    *y = pair[0];
}

void update_mouse_pos()
{
    int16_t pair[2];
    // On failure the last good position stays, instead of jumping to (0, 0).
    if (read_mouse_pos(pair) == 1) {
        shared_mouse_y = pair[0];
        shared_mouse_x = pair[1];
    }
}

bool mouse_in_rect(const int16_t rect[4])
{
    return shared_mouse_x >= rect[0] && shared_mouse_x <= rect[2] && shared_mouse_y >= rect[1] &&
           shared_mouse_y <= rect[3];
}

void cursor_in_window(win::WinId window, int16_t pair[2])
{
    // Takes the window from the caller, so it works while interaction is suspended. The pair is x
    // first, the reverse of read_mouse_pos.
    const win::Point p = win::screen_to_client(window, win::cursor_pos());
    pair[0] = int16_t(p.x);
    pair[1] = int16_t(p.y);
}

// ---- click and drag tests

int16_t check_double_click()
{
    // Once decided, the answer is repeated without waiting again until the state goes back to -1.
    if (double_click_state >= 0)
        return double_click_state;
    // Single is assumed until a second press proves otherwise. Setting it before the loop also
    // means that a deferred call asking the same question gets 1 at once and does not start a
    // nested wait.
    double_click_state = 1;
    const win::Point press = win::message_pos();
    const uint32_t deadline = win::message_time() + win::double_click_time();
    // The signed difference keeps the comparison right when the millisecond clock wraps past zero
    // between the press and the deadline.
    while (int32_t(plat::clock_ms() - deadline) < 0) {
        // A second press is taken out only when it makes the double click; one elsewhere
        // ends the wait and stays queued as a click of its own.
        win::Message message;
        if (win::peek_message(message, {}, win::Msg::LButtonDown, win::Msg::LButtonDown,
                              win::Pm::NoRemove | win::Pm::NoYield)) {
            if (!inBox(message.pt, press))
                break;
            win::peek_message(message, {}, win::Msg::LButtonDown, win::Msg::LButtonDown,
                              win::Pm::Remove | win::Pm::NoYield);
            double_click_state = 2;
            break;
        }
        // Leaving the box ends the wait early with a single click, so a drag does not have to sit
        // out the whole double-click time.
        if (!inBox(win::cursor_pos(), press))
            break;
        runDeferredCalls();
    }
    return double_click_state;
}

int16_t drag_started(int32_t start)
{
    // Both halves are narrowed to 16 signed bits, so negative client coordinates survive the
    // packing: 0xFFF6000A gives x = -10 and y = 10.
    const int16_t startX = int16_t(uint32_t(start) >> 16);
    const int16_t startY = int16_t(start & 0xFFFF);
    const uint32_t deadline = plat::clock_ms() + win::double_click_time();
    for (;;) {
        // The distance is tested before the time limit and the button, so a move beyond the box
        // counts even on the last pass. From x = 100, 108 is not yet a drag and 109 is. Holding
        // still for the double-click time answers 0.
        int16_t pair[2];
        if (read_mouse_pos(pair) == 1 &&
            (std::abs(pair[1] - startX) > kClickBox || std::abs(pair[0] - startY) > kClickBox))
            return 1;
        if (int32_t(plat::clock_ms() - deadline) >= 0)
            return 0;
        if (poll_step(0) == 0) {
            // The move and the release may come in together after the last read: where the
            // button came up still tells whether the mouse went beyond the box while held.
            return read_release_pos(pair) == 1 &&
                           (std::abs(pair[1] - startX) > kClickBox || std::abs(pair[0] - startY) > kClickBox)
                       ? 1
                       : 0;
        }
    }
}

int16_t next_click_count()
{
    return ++click_count;
}

void set_click_state(ClickState state)
{
    switch (state) {
    case ClickState::Undecided:
        double_click_state = -1;
        break;
    case ClickState::Single:
        double_click_state = 1;
        break;
    case ClickState::Double:
        double_click_state = 2;
        break;
    }
}

// ---- cursors

void set_wait_cursor()
{
    setSystemCursor(win::Idc::Wait);
}

void begin_wait()
{
    set_wait_cursor();
}

void set_arrow_cursor()
{
    setSystemCursor(win::Idc::Arrow);
}

void end_wait()
{
    set_arrow_cursor();
}

void set_cursor_in_client(gfx::IconId cursor)
{
    runDeferredCalls();
    // Suspended interaction leaves the cursor to the menu, and a vanished event window cannot be
    // asked for a hit.
    if (interaction_suspended != 0 || !win::is_window(current_event_window))
        return;
    // The window itself decides which part the pointer is over, so the cursors of its frame,
    // caption and scroll bars are not overwritten.
    const intptr_t hit = win::send_message(current_event_window, win::Msg::NcHitTest, 0,
                                           win::pack_point(win::cursor_pos()));
    if (hit != win::Ht::Client)
        return;
    win::set_cursor(cursor);
    client_cursor = cursor;
}

void set_focus(win::WinId window)
{
    win::set_focus(window);
}

win::WinId get_focus()
{
    return win::focus_window();
}

// ---- messages and menus

void record_message(win::WinId window, uintptr_t wParam, intptr_t lParam)
{
    current_event_window = window;
    recorded_wparam = wParam;
    recorded_lparam = lParam;
}

void menu_select(win::WinId window, uintptr_t wParam, intptr_t menu)
{
    // Closing is reported by a null menu together with flags of 0xFFFF and item 0. Both must
    // match, since either alone can occur while the menu is still open.
    if (menu != 0 || uint32_t(wParam) != kMenuClosed) {
        const bool submenu = (win::high_word(wParam) & 0x10) != 0;  // MF_POPUP
        // For a submenu the low word is a position in the menu and not a command id, so it cannot
        // serve as a help context.
        menu_help_context = submenu ? 0 : int32_t(win::low_word(wParam));
        record_message(window, wParam, menu);
        interaction_suspended = 1;
        modal_state = 1;
        set_arrow_cursor();
        return;
    }
    menu_help_context = 0;
    interaction_suspended = 0;
    modal_state = 0;
}

int16_t dialog_open_event(win::WinId window, uintptr_t wParam, intptr_t lParam, ChildWindow* child)
{
    record_message(window, wParam, lParam);
    // An answer of 0 to event 0 refuses the opening. The record is then marked as closing, which
    // also makes redraw_window_area pass it over.
    if (send_window_event(child, 0) == 0) {
        child->state |= ChildWindow::kClosing;
        return 1;
    }
    return -1;
}

void draw_size_box(ChildWindow* window)
{
    const int edge = win::metric(win::Metric::CxEdge);
    // With a width of 200 and an edge of 2 the corner runs from 183 up to, but not including, 199.
    const win::Rect corner{window->width - 17, window->height - 17, window->width - edge + 1,
                           window->height - edge + 1};
    const gfx::GdiId face = gfx::sys_color_brush(int(gfx::SysColor::BtnFace));
    const win::WinId grip = window->sizeGrip;
    // Without a visible grip the corner belongs to the window and is painted there directly.
    // Otherwise the grip is a window of its own and has to be filled and repainted through its own
    // context.
    if (!grip || !win::is_visible(grip)) {
        const gfx::DcId dc = win::get_dc(window->window);
        gfx::fill_rect(dc, corner, face);
        win::release_dc(window->window, dc);
        return;
    }
    const gfx::DcId windowDc = win::get_dc(window->window);
    win::Rect clip;
    // A null clip region or an empty overlap means the corner is wholly covered or outside the
    // window, so there is nothing to paint.
    const bool visible = gfx::clip_box(windowDc, &clip) != gfx::RgnType::Null &&
                         !gfx::intersect(clip, corner).empty();
    win::release_dc(window->window, windowDc);
    if (!visible)
        return;
    push_draw_target();
    const gfx::DcId dc = win::get_dc(grip);
    gfx::fill_rect(dc, win::Rect{-1, -1, 16, 16}, face);
    win::release_dc(grip, dc);
    pop_draw_target();
    win::invalidate_rect(grip, nullptr, false);
    win::update_window(grip);
}

// ---- dropped files

ChildWindow* window_at_drop_point(win::Point point)
{
    win::WinId window = win::child_window_from_point(mdi_client, point);
    // The point may hit a child that has no record, so the search climbs the parents until one is
    // registered; running out of parents gives null.
    while (window) {
        if (ChildWindow* record = find_window(window))
            return record;
        window = win::parent(window);
    }
    return nullptr;
}

void drop_files(uintptr_t drop)
{
    const uint32_t count = win::drop_query_file(drop, win::kDropQueryCount, nullptr, 0);
    if (count == 0) {
        win::drop_finish(drop);  // the drop is freed even when it brought nothing
        return;
    }
    set_wait_cursor();
    win::Point point;
    win::drop_query_point(drop, &point);
    // The drop point arrives in the frame's client coordinates, the window search needs those of
    // the MDI client, and the target gets its own. The conversions must stay in this order.
    win::map_window_points(frame_window, mdi_client, {&point, 1});
    ChildWindow* target = window_at_drop_point(point);
    if (target != nullptr) {
        win::map_window_points(mdi_client, target->window, {&point, 1});
        target->args[0] = int16_t(point.x);
        target->args[1] = int16_t(point.y);
    }
    const ShellEventLinks& links = shell_event_links();
    for (uint32_t i = 0; i < count; ++i) {
        char path[kPathMax + 1] = {};
        win::drop_query_file(drop, i, path, sizeof path);
        const int16_t opened = links.open_by_name != nullptr ? links.open_by_name(path, target) : 0;
        // A file that fails is reported and the loop goes on with the next one.
        if (opened <= 0 && links.show_warning != nullptr)
            links.show_warning(formatWithPath(common_text(kTextNotOpened), path).c_str());
        // Opening a file or showing a warning may have changed the cursor, so the wait cursor is
        // set again for the next file.
        set_wait_cursor();
    }
    // Frees the drop, so it has to come after the last path has been queried.
    win::drop_finish(drop);
    set_arrow_cursor();
}

// ---- keyboard

void install_keyboard_hook()
{
    if (keyboardHook)
        return;
    // Limited to the thread of the frame window, so keys of other threads do not reach
    // keyboard_hook.
    keyboardHook = win::set_hook(win::HookKind::Keyboard, keyboard_hook,
                                 win::window_thread(frame_window));
}

bool remove_keyboard_hook()
{
    const bool removed = win::unhook(keyboardHook);
    // Cleared even when unhooking fails, so that the hook can be installed again.
    keyboardHook = {};
    return removed;
}

intptr_t keyboard_hook(int code, uintptr_t virtualKey, intptr_t keyData)
{
    const auto next = [&] { return win::call_next_hook(keyboardHook, code, virtualKey, keyData); };
    // The hook protocol requires negative codes to be passed on unprocessed.
    if (code < 0)
        return next();
    const uint32_t data = uint32_t(keyData);
    // Bit 24 of the key data lands on bit 8: 0x011C0001 shifted right by 16 is 0x011C, and the
    // mask leaves 0x100.
    extended_key_flag = int16_t((data >> 16) & 0x100);
    // Must come before keyboard_focus_test, which reads the virtual key from recorded_wparam.
    record_message(frame_window, virtualKey, keyData);
    if (keyboard_focus_test() == 1)
        return next();
    // Releases, keys typed while a menu is up and messages that stand for several repeats go on
    // down the hook chain untouched.
    const bool press = (data & (win::KeyData::Transition | win::KeyData::MenuMode)) == 0 &&
                       (data & win::KeyData::RepeatMask) == 1;
    if (!press)
        return next();
    // While a box or menu is up, keys belong to it. F1 is the exception: with the front document
    // window active it asks for help and is swallowed, even if no help link is installed.
    if (modal_state != 0 || virtualKey == win::Vk::F1) {
        if (virtualKey == win::Vk::F1 && document_windows != nullptr &&
            (document_windows->state & ChildWindow::kActive) != 0) {
            if (shell_event_links().show_help != nullptr)
                shell_event_links().show_help(901);
            return 1;
        }
        return next();
    }
    // A modifier alone is no program key; 0 lets the message continue to its window.
    if (virtualKey == win::Vk::Shift || virtualKey == win::Vk::Control ||
        virtualKey == win::Vk::Menu)
        return 0;
    record_message(frame_window, virtualKey, keyData);
    note_key_seen(uint32_t(virtualKey), 0, 'h', 0);
    // A non-zero answer from the hook swallows the key, so a key the program took is not delivered
    // to the focused window as well.
    if (dispatch_key() != 0)
        return 1;
    return next();
}

int16_t keyboard_focus_test()
{
    const win::WinId focus = win::focus_window();
    if (!focus)
        return 0;
    // Text fields and sliders keep all their keys, whatever framework_key_test says.
    if (hasClassName(focus, "EDIT") || hasClassName(focus, "msctls_trackbar32") ||
        hasClassName(focus, "msctls_trackbar"))
        return 1;
    if (framework_key_test == 0)
        return 0;
    // Climbs from the focus towards the frame; the first toolkit window found decides, and windows
    // of other kinds are stepped over. Reaching the frame without one leaves the key to the
    // program.
    for (win::WinId window = focus; window && window != frame_window; window = win::parent(window)) {
        ChildWindow* record = find_window(window);
        if (record == nullptr || (record->kind & ChildWindow::kToolkit) == 0)
            continue;
        switch (key_code_of(uint16_t(recorded_wparam), false)) {
        case kKeyStartStop:   // the transport's start and stop acts from every window
        case kKeyKeypadEnter:
        case kKeyPageDown:
        case kKeyPageUp:
        case kKeyKeypad0:
        case kKeyKeypad0 + 1:
        // The keypad range stops here: keypad 2 (25519) goes to the program, keypad 3 (25520)
        // falls to the default and stays with the toolkit window.
        case kKeyKeypad0 + 2:
            return 0;  // the program's key handling takes it
        default:
            return 1;
        }
    }
    return 0;
}
