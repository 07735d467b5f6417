#include <algorithm>

#include "shell/windows/window_procs.h"

#include "framework/core/controller.h"
#include "framework/ui/windows/classic_window.h"
#include "framework/ui/windows/window_proc.h"
#include "platform/win/codes.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/win/controls/button.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/menus/mdi.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/default_proc.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"
#include "shell/windows/event_links.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"

namespace win = plat::win;

int16_t activation_clicks = 0;
int16_t click_x = 0;
int16_t click_y = 0;
int16_t mouse_button_code = 0;
win::DrawItemStruct* current_draw_item = nullptr;

namespace {

constexpr uint32_t kPostedClose = 0x8001;  // WM_APP + 1: the close request of close_wind
constexpr int16_t kGripSize = 16;          // the size grip, pixels
constexpr uint32_t kItemKeepsCursor = 0x1000;
constexpr int32_t kItemNoClick = 70;       // an item type that takes no clicks

bool isToolkit(const ChildWindow* window)
{
    return (window->kind & ChildWindow::kToolkit) != 0;
}

// A document window of either kind (kinds 1 and 0x81, and a framework window that is no
// dialog); dialogs keep their own arguments.
bool isDocument(const ChildWindow* window)
{
    const int16_t kind = window->kind;
    if ((kind & (ChildWindow::kTemplateDialog | 0x2 | 0x10)) != 0)
        return false;
    return (kind & (ChildWindow::kDocument | ChildWindow::kToolkit)) != 0;
}

bool minimised(const ChildWindow* window)
{
    return (window->state & ChildWindow::kMinimised) != 0 || win::is_iconic(window->window);
}

bool layerResizing()
{
    const ShellEventLinks& links = shell_event_links();
    return links.layer_resizing != nullptr && links.layer_resizing();
}

// The button codes of the physical left and right buttons.
int16_t leftButtonCode()
{
    return buttons_swapped != 0 ? 2 : 1;
}

int16_t rightButtonCode()
{
    return buttons_swapped != 0 ? 1 : 2;
}

// Command, scroll, key-release and button-release messages of framework windows go through
// the framework's window procedure, whose answer is then the answer; -1 when it has none.
intptr_t toFramework(ChildWindow* window, win::WinId hwnd, uint32_t message, uintptr_t wp,
                     intptr_t lp)
{
    if (!isToolkit(window))
        return -1;
    return shared_window_proc(hwnd, message, wp, lp);
}

void onSize(ChildWindow* record, win::WinId hwnd, uintptr_t wp, intptr_t lp)
{
    if (wp == win::SizeType::Minimized) {
        record->state |= ChildWindow::kMinimised;
        return;
    }
    record_message(hwnd, wp, lp);
    const int16_t width = int16_t(win::low_word(uintptr_t(lp)));
    const int16_t height = int16_t(win::high_word(uintptr_t(lp)));
    const int16_t changed = int16_t((height != record->height ? 1 : 0) | (width != record->width ? 2 : 0));
    const ShellEventLinks& links = shell_event_links();
    if (links.redraw_resize_areas != nullptr)
        links.redraw_resize_areas(record, changed);
    record->width = width;
    record->height = height;
    if (record->sizeGrip) {
        if (wp == win::SizeType::Maximized) {
            win::show_window(record->sizeGrip, win::Show::Hide);
        } else {
            win::move_window(record->sizeGrip, width - kGripSize, height - kGripSize, kGripSize,
                             kGripSize, true);
            win::show_window(record->sizeGrip, win::Show::ShowNA);
        }
    }
    record->state &= int16_t(~ChildWindow::kMinimised);
    send_window_event(record, 3);
    if (links.redraw_resize_areas != nullptr)
        links.redraw_resize_areas(record, changed);
    if ((record->width != width || record->height != height) && links.set_client_size != nullptr)
        links.set_client_size(record, win::Rect{0, 0, record->width, record->height});
}

intptr_t onPaint(ChildWindow* record, win::WinId hwnd)
{
    const ShellEventLinks& links = shell_event_links();
    push_draw_target();
    win::PaintInfo info;
    win::begin_paint(hwnd, &info);
    const bool printing = links.printing != nullptr && links.printing();
    if (!info.paint.empty() && !printing) {
        if ((record->state & ChildWindow::kClosing) != 0) {
            if (links.fill_background != nullptr)
                links.fill_background(info.paint);
        } else {
            // Right and bottom are one past the area, as the paint event has them.
            record->args[0] = int16_t(info.paint.left);
            record->args[1] = int16_t(info.paint.top);
            record->args[2] = int16_t(info.paint.right);
            record->args[3] = int16_t(info.paint.bottom);
            if (links.clip_to_area != nullptr)
                links.clip_to_area(info.paint);
            send_window_event(record, 4);
            if (links.release_drawing_objects != nullptr)
                links.release_drawing_objects();
        }
    }
    win::end_paint(hwnd, info);
    pop_draw_target();
    return 1;
}

intptr_t onSetCursor(ChildWindow* record, win::WinId hwnd, uintptr_t wp, intptr_t lp)
{
    if (text_entry_click(lp) != 0)
        return 1;
    current_event_window = hwnd;
    interaction_suspended = 0;
    const int hit = int16_t(win::low_word(uintptr_t(lp)));
    const uint32_t press = win::high_word(uintptr_t(lp));
    if (isToolkit(record) && hit == win::Ht::Client)
        set_arrow_cursor();
    if (hit == win::Ht::Caption && !win::is_zoomed(hwnd) && !win::is_iconic(hwnd)) {
        if (press == win::Msg::RButtonDown) {
            const win::Point p = win::screen_to_client(hwnd, win::cursor_pos());
            record_message(hwnd, win::Mk::RButton, win::pack_point(p));
            dispatch_mouse_down(record);
        } else {
            set_arrow_cursor();
        }
        if (press == win::Msg::LButtonDown || press == win::Msg::RButtonDown)
            activation_clicks = 0;
        return 1;
    }
    if (hit == win::Ht::BottomRight)
        interaction_suspended = 1;
    return win::def_mdi_child_proc(hwnd, win::Msg::SetCursor, wp, lp);
}

void onMinMaxInfo(ChildWindow* record, win::WinId hwnd, intptr_t lp)
{
    if (minimised(record) || lp == 0)
        return;
    const win::Rect outer = win::window_rect(hwnd);
    const win::Rect client = win::client_rect(hwnd);
    const int frameWidth = outer.width() - client.width();
    const int frameHeight = outer.height() - client.height();
    auto* info = reinterpret_cast<win::MinMaxInfo*>(lp);
    info->min_track = {record->minWidth + frameWidth - 1, record->minHeight + frameHeight - 1};
    info->max_track = {record->maxWidth + frameWidth - 1, record->maxHeight + frameHeight - 1};
}

// The press that only activated a window is swallowed; answers whether this one was.
bool swallowActivationClick()
{
    if (activation_clicks <= 0)
        return false;
    activation_clicks = 0;
    return true;
}

void onWheel(ChildWindow* record, win::WinId hwnd, uintptr_t wp, intptr_t lp)
{
    activation_clicks = 0;
    const bool towardsUser = int16_t(win::high_word(wp)) < 0;
    // A turn towards the user is a secondary press, a turn away a primary one.
    const uintptr_t keyState = towardsUser ? win::Mk::RButton : win::Mk::LButton;
    record_message(hwnd, (wp & ~uintptr_t(0xFFFF)) | keyState, lp);
    mouse_button_code = towardsUser ? leftButtonCode() : rightButtonCode();
    mouse_button_code |= kWheelButton;
    dispatch_mouse_down(record);
    mouse_button_code &= int16_t(~kWheelButton);
}

void onMdiActivate(ChildWindow* record, win::WinId hwnd, uintptr_t wp, intptr_t lp)
{
    if (win::WinId{uint32_t(wp)} != hwnd)
        return;  // handled in the window that loses activation
    deactivate_window(record);
    const win::WinId gaining{uint32_t(lp)};
    ChildWindow* next = gaining ? find_window(gaining) : nullptr;
    if (next == nullptr)
        return;
    const bool wasActive = (next->state & ChildWindow::kActive) != 0;
    if (activate_window(next) == 0) {
        win::flash_window(gaining, false);
        return;
    }
    win::send_message(frame_window, win::Msg::QueryNewPalette, 0, 0);
    if (wasActive)
        return;
    // The click that brought the window forward only activates it.
    if (win::window_from_point(win::message_pos()) == gaining && !isToolkit(record))
        activation_clicks = 1;
    else
        activation_clicks = 0;
}

win::Point controlToDialog(win::WinId control, win::WinId dialog, win::Point p)
{
    win::map_window_points(control, dialog, {&p, 1});
    return p;
}

}  // namespace

intptr_t child_window_proc(win::WinId hwnd, uint32_t message, uintptr_t wp, intptr_t lp)
{
    ChildWindow* record = find_window(hwnd);
    if (record == nullptr) {
        // A new child's messages go to the default procedure while its record waits.
        if (find_window(kWaitingWindow) != nullptr)
            return win::def_mdi_child_proc(hwnd, message, wp, lp);
        return 0;
    }
    switch (message) {
    case win::Msg::Move:
        if (!layerResizing() && !minimised(record)) {
            record_message(hwnd, wp, lp);
            const win::Point client = win::point_of(lp);
            record->x = int16_t(client.x - win::metric(win::Metric::CxFrame));
            record->y = int16_t(client.y - win::metric(win::Metric::CyFrame) -
                                win::metric(win::Metric::CyCaption));
            send_window_event(record, 11);
        }
        break;
    case win::Msg::Size:
        if (!layerResizing())
            onSize(record, hwnd, wp, lp);
        break;
    case win::Msg::Paint:
        if (deferred_paint_window && hwnd != deferred_paint_window) {
            skipped_paint_window = hwnd;
            break;  // the default procedure validates it
        }
        if (record->handler != nullptr)
            return onPaint(record, hwnd);
        break;
    case win::Msg::EraseBkgnd:
        return 1;
    case win::Msg::SetCursor:
        return onSetCursor(record, hwnd, wp, lp);
    case win::Msg::GetMinMaxInfo:
        onMinMaxInfo(record, hwnd, lp);
        break;
    case win::Msg::KeyUp:
    case win::Msg::LButtonUp:
    case win::Msg::RButtonUp:
        activation_clicks = 0;
        [[fallthrough]];
    case win::Msg::Command:
        if (const intptr_t answer = toFramework(record, hwnd, message, wp, lp); answer != -1)
            return answer;
        break;
    case win::Msg::SysCommand:
        if (const intptr_t answer = window_command(record, wp); answer != 0)
            return answer;
        break;
    case win::Msg::HScroll:
    case win::Msg::VScroll:
        if (isToolkit(record)) {
            if (const intptr_t answer = toFramework(record, hwnd, message, wp, lp); answer != -1)
                return answer;
        } else if (shell_event_links().scroll_item != nullptr) {
            shell_event_links().scroll_item(record, message, wp, lp);
        }
        break;
    case win::Msg::MenuSelect:
        set_arrow_cursor();
        menu_select(hwnd, wp, lp);
        break;
    case win::Msg::RButtonDown:
        if (swallowActivationClick())
            break;
        show_window_front(record);
        [[fallthrough]];
    case win::Msg::LButtonDown:
        if (swallowActivationClick())
            break;
        activation_clicks = 0;
        record_message(hwnd, wp, lp);
        dispatch_mouse_down(record);
        break;
    case win::Msg::MouseWheel:
        if (!swallowActivationClick())
            onWheel(record, hwnd, wp, lp);
        break;
    case win::Msg::MdiActivate:
        onMdiActivate(record, hwnd, wp, lp);
        break;
    case kPostedClose:
        if (wp != 0)
            return requested_close(record, int16_t(wp));
        break;
    case win::Msg::Close:
        // A close from outside asks the window as its close box would; the default procedure
        // would destroy the system window behind the record's and the window object's back.
        close_request(record, kCloseClose);
        return 0;
    default:
        break;
    }
    return win::def_mdi_child_proc(hwnd, message, wp, lp);
}

void dispatch_mouse_down(ChildWindow* window)
{
    const uintptr_t keyState = recorded_wparam;
    int32_t frameworkButtons = 0;
    if ((keyState & win::Mk::LButton) != 0)
        frameworkButtons |= 1;
    if ((keyState & win::Mk::MButton) != 0)
        frameworkButtons |= 2;
    if ((keyState & win::Mk::RButton) != 0)
        frameworkButtons |= 4;
    if (the_controller != nullptr) {
        the_controller->setMessageButtons(frameworkButtons);
        the_controller->resetDoubleClick();
    }
    double_click_state = -1;
    if (interaction_suspended != 0)
        return;
    poll_modifier_keys();
    const bool wheel = (mouse_button_code & kWheelButton) != 0;
    win::Point position = win::point_of(recorded_lparam);
    // A wheel message carries a screen position; a dialog's wheel turn comes converted.
    if (wheel && isDocument(window))
        position = win::screen_to_client(window->window, position);
    click_x = int16_t(position.x);
    click_y = int16_t(position.y);
    tick_mouse_x = click_x;
    tick_mouse_y = click_y;
    if (isDocument(window)) {
        window->args[0] = click_x;
        window->args[1] = click_y;
        window->args[2] = int16_t(((keyState & win::Mk::RButton) != 0 ? 2 : 1) + (wheel ? kWheelButton : 0));
        window->args[3] = key_modifiers;
    }
    send_window_event(window, 5);
    if ((window->kind & ChildWindow::kTemplateDialog) == 0)
        window->state |= ChildWindow::kChanged;
    if (isToolkit(window)) {
        if (ChildWindow* arrangement = find_window_of_type(kTypeArrangement))
            arrangement->state |= ChildWindow::kChanged;
    }
}

void wheel_over_dialog(ChildWindow* window, win::Point position, uintptr_t wParam)
{
    const win::Point client = win::screen_to_client(window->window, position);
    const bool towardsUser = int16_t(win::high_word(wParam)) < 0;
    mouse_button_code = int16_t((towardsUser ? leftButtonCode() : rightButtonCode()) | kWheelButton);
    const win::WinId control = win::child_window_from_point(
        window->window, client, win::Cwp::SkipInvisible | win::Cwp::SkipDisabled);
    click_dialog_item(window, control == window->window ? win::WinId{} : control, client, wParam);
    mouse_button_code &= int16_t(~kWheelButton);
}

void click_dialog_item(ChildWindow* window, win::WinId control, win::Point position,
                       uintptr_t wParam)
{
    if (!control)
        return;
    const int32_t id = int32_t(win::window_long(control, win::Gwl::Id));
    const ShellEventLinks& links = shell_event_links();
    const int32_t type = links.item_type != nullptr ? links.item_type(window, id) : -1;
    if (type < 0 || type == kItemNoClick)
        return;
    win::set_focus(control);
    record_message(window->window, wParam, win::pack_point(position));
    win::DrawItemStruct item;
    item.ctl_type = win::Odt::Button;
    item.ctl_id = uint32_t(id);
    item.item_win = control;
    item.item_action = 7;
    item.item_state = 17;
    item.dc = win::get_dc(control);
    item.item_rect = win::client_rect(control);
    window->args[0] = int16_t(id);
    current_draw_item = &item;
    dispatch_mouse_down(window);
    win::release_dc(control, item.dc);
    current_draw_item = nullptr;
}

void read_button_state()
{
    if (win::async_key_state(win::Vk::RButton) < 0)
        mouse_button_code = rightButtonCode();
    else if (win::async_key_state(win::Vk::LButton) < 0)
        mouse_button_code = leftButtonCode();
    poll_modifier_keys();
    update_mouse_pos();
}

intptr_t value_control_proc(win::WinId control, uint32_t message, uintptr_t wp, intptr_t lp)
{
    const win::WinId dialog = win::parent(control);
    ChildWindow* record = find_window(dialog);
    if (record == nullptr) {
        record = find_window(kWaitingWindow);
        if (record != nullptr)
            record->window = dialog;
    }
    if (record == nullptr)
        return win::default_window_proc(control, message, wp, lp);
    const ShellEventLinks& links = shell_event_links();
    const int32_t id = int32_t(win::window_long(control, win::Gwl::Id));
    const bool closing = (record->state & ChildWindow::kClosing) != 0;
    switch (message) {
    case win::Msg::GetDlgCode:
        return 0x80;  // DLGC_WANTCHARS
    case win::Msg::KeyDown:
        if ((uint32_t(lp) & win::KeyData::RepeatMask) == 1 &&
            (record->kind & ChildWindow::kTemplateDialog) == 0) {
            record_message(dialog, wp, lp);
            record->args[0] = int16_t(wp);
            send_window_event(record, 6);
            return 0;
        }
        break;
    case win::Msg::LButtonDown:
    case win::Msg::RButtonDown:
        if (activation_clicks != 0)
            activation_clicks = 0;
        else
            click_dialog_item(record, control, controlToDialog(control, dialog, win::point_of(lp)), wp);
        return 0;
    case win::Msg::SetFocus:
    case win::Msg::KillFocus:
        if ((record->type & kTypeSideBars) == 0 && !closing) {
            record->args[0] = int16_t(id);
            if (id != 0 && links.draw_item_focus != nullptr) {
                const plat::gfx::DcId dc = win::get_dc(control);
                links.draw_item_focus(record, id, message == win::Msg::SetFocus ? 2 : 1, dc);
                win::release_dc(control, dc);
            }
        }
        return 0;
    case win::Msg::Paint: {
        if (closing)
            break;
        win::PaintInfo info;
        win::begin_paint(control, &info);
        win::DrawItemStruct item;
        item.ctl_type = win::Odt::Button;
        item.ctl_id = uint32_t(id);
        item.item_win = control;
        item.item_action = win::Oda::DrawEntire;
        item.item_state = 0;
        item.dc = info.dc;
        item.item_rect = win::client_rect(control);
        current_draw_item = &item;
        record->args[0] = int16_t(id);
        if (record->handler != nullptr)
            record->handler(record, 4);
        if (links.release_drawing_objects != nullptr)
            links.release_drawing_objects();
        win::end_paint(control, info);
        current_draw_item = nullptr;
        return 0;
    }
    case win::Msg::SetCursor:
        if (text_entry_click(lp) != 0)
            return 1;
        interaction_suspended = 0;
        if (links.item_flags == nullptr || (links.item_flags(record, id) & kItemKeepsCursor) == 0)
            set_arrow_cursor();
        return 1;
    default:
        break;
    }
    return win::default_window_proc(control, message, wp, lp);
}

// ---- dialogs

namespace {

constexpr int32_t kTypeWithBars = 16;     // dialogs with a side bar at each side
constexpr int16_t kStyleCommandsAsClicks = int16_t(0x8000);
constexpr int16_t kStyleSecondProc = 0x10;
constexpr int16_t kStyleResizable = 0x20;
constexpr int16_t kStyleSystemCommands = 0x40;
constexpr int16_t kStyleNoContextHelp = 0x4000;
constexpr int32_t kItemNoPress = 20;      // an item type whose presses the dialog leaves alone

// The dialog's record, or the waiting one, which it binds.
ChildWindow* bindDialog(win::WinId dialog)
{
    ChildWindow* record = find_window(dialog);
    if (record == nullptr) {
        record = find_window(kWaitingWindow);
        if (record != nullptr)
            record->window = dialog;
    }
    return record;
}

bool hasBars(const ChildWindow* record)
{
    return record->type == kTypeWithBars;
}

int sideBarWidth()
{
    return win::metric(win::Metric::CyCaption) * 2 / 3;
}

bool helpAllowed()
{
    const ShellEventLinks& links = shell_event_links();
    return links.help_allowed != nullptr && links.help_allowed();
}

// A message the dialog procedure answers with a result of its own.
intptr_t answer(win::WinId dialog, intptr_t result)
{
    win::set_window_long_ptr(dialog, win::Dwl::MsgResult, result);
    return 1;
}

void itemCommand(ChildWindow* record, win::WinId dialog, uintptr_t wp, intptr_t lp)
{
    record_message(dialog, wp, lp);
    record->args[0] = int16_t(win::low_word(wp));
}

void itemScroll(ChildWindow* record, uint32_t message, uintptr_t wp, intptr_t lp)
{
    const win::WinId bar{uint32_t(lp)};
    record->args[0] = int16_t(bar ? win::window_long(bar, win::Gwl::Id) : 0);
    if (shell_event_links().scroll_item != nullptr)
        shell_event_links().scroll_item(record, message, wp, lp);
    send_window_event(record, 5);
}

intptr_t drawItem(ChildWindow* record, intptr_t lp)
{
    auto* item = reinterpret_cast<win::DrawItemStruct*>(lp);
    if (record->handler == nullptr || item == nullptr || shell_event_links().draw_item == nullptr)
        return 1;
    current_draw_item = item;
    shell_event_links().draw_item(record, item);
    current_draw_item = nullptr;
    return 1;
}

intptr_t help(ChildWindow* record, intptr_t lp)
{
    if (helpAllowed() && shell_event_links().help_popup != nullptr)
        shell_event_links().help_popup(record, lp);
    return 1;
}

void addStyle(win::WinId window, int index, uint32_t bits)
{
    win::set_window_long(window, index, win::window_long(window, index) | intptr_t(bits));
}

// The side bars of a dialog of type 16, in the caption colour of the program's activation.
void paintSideBars(win::WinId dialog)
{
    const win::Rect outer = win::window_rect(dialog);
    const int cx = 3 * win::metric(win::Metric::CxBorder);
    const int cy = 3 * win::metric(win::Metric::CyBorder);
    // The bars run beside the client area: a caption above it stays whole.
    const int client_top = win::client_to_screen(dialog, {0, 0}).y - outer.top;
    const win::Rect inset{cx, std::max(cy, client_top), outer.width() - cx, outer.height() - cy};
    const int bar = sideBarWidth();
    const auto colour = app_active != 0 ? plat::gfx::SysColor::ActiveCaption : plat::gfx::SysColor::InactiveCaption;
    const plat::gfx::GdiId brush = plat::gfx::sys_color_brush(int(colour));
    const plat::gfx::DcId dc = win::get_window_dc(dialog);
    plat::gfx::fill_rect(dc, {inset.left, inset.top, inset.left + bar, inset.bottom}, brush);
    plat::gfx::fill_rect(dc, {inset.right - bar, inset.top, inset.right, inset.bottom}, brush);
    plat::gfx::fill_rect(dc, {inset.left + bar, inset.top, inset.left + bar + 1, inset.bottom},
                         plat::gfx::sys_color_brush(int(plat::gfx::SysColor::BtnFace)));
    win::release_dc(dialog, dc);
}

// A primary or secondary press over a control of the dialog that has an id: a click on the
// item. Whether it was one.
bool pressOnControl(ChildWindow* record, win::WinId dialog, intptr_t lp)
{
    const uint32_t press = win::high_word(uintptr_t(lp));
    if (press != win::Msg::LButtonDown && press != win::Msg::RButtonDown)
        return false;
    const win::Point at = win::screen_to_client(dialog, win::message_pos());
    const win::WinId control = win::child_window_from_point(dialog, at, win::Cwp::SkipInvisible);
    if (!control || control == dialog)
        return false;
    const int32_t id = int32_t(win::window_long(control, win::Gwl::Id));
    const ShellEventLinks& links = shell_event_links();
    if (id == 0 || (links.item_type != nullptr && links.item_type(record, id) == kItemNoPress))
        return false;
    const uintptr_t keyState = press == win::Msg::RButtonDown ? win::Mk::RButton : win::Mk::LButton;
    record_message(dialog, keyState, win::pack_point(at));
    record->args[0] = int16_t(id);
    dispatch_mouse_down(record);
    return true;
}

}  // namespace

intptr_t dialog_proc(win::WinId dialog, uint32_t message, uintptr_t wp, intptr_t lp)
{
    ChildWindow* record = bindDialog(dialog);
    if (record == nullptr)
        return message == win::Msg::DrawItem ? 1 : 0;
    switch (message) {
    case win::Msg::NcCalcSize: {
        if (!hasBars(record))
            return 0;
        const intptr_t result = win::default_window_proc(dialog, message, wp, lp);
        win::Rect* client = wp != 0 ? &reinterpret_cast<win::NcCalcSizeParams*>(lp)->rect[0]
                                    : reinterpret_cast<win::Rect*>(lp);
        client->left += sideBarWidth() + 1;
        client->right -= sideBarWidth();
        return answer(dialog, result);
    }
    case win::Msg::NcPaint:
    case win::Msg::NcActivate: {
        if (!hasBars(record))
            return 0;
        const intptr_t result = win::default_window_proc(dialog, message, wp, lp);
        paintSideBars(dialog);
        return answer(dialog, result);
    }
    case win::Msg::InitDialog: {
        const bool refused = dialog_open_event(dialog, wp, lp, record) == 1;
        if (hasBars(record)) {
            const win::Rect r = win::window_rect(dialog);
            // A child dialog moves in its parent's client area, a top-level one on the screen.
            const bool child = (win::window_style(dialog) & win::Style::Child) != 0 && win::parent(dialog);
            const win::Point at = child ? win::screen_to_client(win::parent(dialog), {r.left, r.top}) : win::Point{r.left, r.top};
            const int bar = sideBarWidth();
            win::set_window_pos(dialog, {}, at.x - bar, at.y,
                                r.width() + 2 * bar - 3 * win::metric(win::Metric::CxBorder), r.height(),
                                win::Swp::NoZOrder | win::Swp::NoActivate | win::Swp::NoRedraw);
        }
        return refused ? 1 : 0;
    }
    case win::Msg::Command:
        if ((record->style & kStyleCommandsAsClicks) == 0)
            return 0;
        itemCommand(record, dialog, wp, lp);
        send_window_event(record, 5);
        return 1;
    case win::Msg::Move: {
        record_message(dialog, wp, lp);
        const win::Point client = win::point_of(lp);
        record->x = int16_t(client.x - 3 * win::metric(win::Metric::CxBorder) - sideBarWidth());
        record->y = int16_t(client.y - 3 * win::metric(win::Metric::CyBorder));
        send_window_event(record, 11);
        return 1;
    }
    case win::Msg::Close:
        // Closing the panel with the side bars quits the program.
        if (hasBars(record) && modal_dialogs == nullptr)
            win::post_message(frame_window, win::Msg::Close, 0, 0);
        return 1;
    case win::Msg::SetCursor: {
        if (text_entry_click(lp) != 0)
            return answer(dialog, 1);
        current_event_window = dialog;
        const win::WinId under{uint32_t(wp)};
        // A press that the window refuses (it is disabled while a modal dialog asks) comes with
        // the error hit code: it must not start a drag of the panel either.
        const bool refused = int16_t(win::low_word(uintptr_t(lp))) == win::Ht::Error;
        if (under != dialog || (record->style & kStyleCommandsAsClicks) != 0)
            set_arrow_cursor();
        else if (!refused && win::high_word(uintptr_t(lp)) == win::Msg::LButtonDown && mouse_held() != 0 &&
                 shell_event_links().drag_window != nullptr)
            shell_event_links().drag_window(record);
        return answer(dialog, 1);
    }
    case win::Msg::MouseActivate:
        if ((record->kind & ChildWindow::kToolkit) == 0 && (record->style & kStyleCommandsAsClicks) == 0 &&
            pressOnControl(record, dialog, lp))
            return answer(dialog, 1);  // MA_ACTIVATE
        activation_clicks = 0;
        return 0;
    case win::Msg::DrawItem:
        return drawItem(record, lp);
    case win::Msg::MouseWheel:
        wheel_over_dialog(record, win::point_of(lp), wp);
        return 1;
    default:
        return 0;
    }
}

intptr_t panel_dialog_proc(win::WinId dialog, uint32_t message, uintptr_t wp, intptr_t lp)
{
    ChildWindow* record = bindDialog(dialog);
    if (record == nullptr)
        return message == win::Msg::DrawItem ? 1 : 0;
    switch (message) {
    case win::Msg::InitDialog: {
        const bool refused = dialog_open_event(dialog, wp, lp, record) == 1;
        if (helpAllowed() && (record->style & kStyleNoContextHelp) == 0)
            addStyle(dialog, win::Gwl::ExStyle, win::ExStyle::ContextHelp);
        return refused ? 1 : 0;
    }
    case win::Msg::Command:
        itemCommand(record, dialog, wp, lp);
        if (send_window_event(record, 5) == 0)
            destroy_dialog_window(record);
        return 1;
    case win::Msg::SysCommand: {
        if ((record->style & (kStyleSecondProc | kStyleSystemCommands)) == 0)
            return 0;
        const uint32_t command = uint32_t(wp) & 0xFFF0;
        if (command >= 0xF000 && command != win::Sc::Close)
            return 0;
        record->args[0] = int16_t(command);
        if (command == win::Sc::Close && document_windows != nullptr)
            destroy_dialog_window(record);
        return 1;
    }
    case win::Msg::HScroll:
    case win::Msg::VScroll:
        itemScroll(record, message, wp, lp);
        return 1;
    case win::Msg::MenuSelect:
        set_arrow_cursor();
        menu_select(dialog, wp, lp);
        return 0;
    case win::Msg::Move: {
        record_message(dialog, wp, lp);
        const win::Point client = win::point_of(lp);
        record->x = int16_t(client.x - win::metric(win::Metric::CxFrame) - 1);
        record->y = int16_t(client.y - win::metric(win::Metric::CyFrame) - 1);
        send_window_event(record, 11);
        return 1;
    }
    case win::Msg::Size:
        if ((record->style & kStyleResizable) == 0 || layerResizing())
            return 0;
        record_message(dialog, wp, lp);
        record->width = int16_t(win::low_word(uintptr_t(lp)));
        record->height = int16_t(win::high_word(uintptr_t(lp)));
        send_window_event(record, 3);
        return 1;
    case win::Msg::Activate:
        if (win::low_word(wp) != 0)
            activate_window(record);
        else
            deactivate_window(record);
        return 0;
    case win::Msg::MouseActivate: {
        const uint32_t press = win::high_word(uintptr_t(lp));
        if (press == win::Msg::LButtonDown || press == win::Msg::RButtonDown)
            activation_clicks = 0;
        return 0;
    }
    case win::Msg::GetMinMaxInfo: {
        if ((record->style & kStyleResizable) == 0 || lp == 0)
            return 0;
        const int frameWidth = win::window_rect(dialog).width() - win::client_rect(dialog).width();
        const int frameHeight = win::window_rect(dialog).height() - win::client_rect(dialog).height();
        reinterpret_cast<win::MinMaxInfo*>(lp)->min_track = {record->minWidth + frameWidth,
                                                             record->minHeight + frameHeight};
        return answer(dialog, 0);
    }
    case win::Msg::DrawItem:
        return drawItem(record, lp);
    case win::Msg::Help:
        return help(record, lp);
    case win::Msg::MouseWheel:
        wheel_over_dialog(record, win::point_of(lp), wp);
        return 1;
    default:
        return 0;
    }
}

intptr_t modal_dialog_proc(win::WinId dialog, uint32_t message, uintptr_t wp, intptr_t lp)
{
    ChildWindow* record = bindDialog(dialog);
    if (record == nullptr)
        return message == win::Msg::DrawItem ? 1 : 0;
    switch (message) {
    case win::Msg::InitDialog: {
        if (dialog_open_event(dialog, wp, lp, record) == 1) {
            recorded_wparam = 0;
            send_window_event(record, 1);
            return 1;
        }
        addStyle(dialog, win::Gwl::Style, win::Style::SysMenu);
        if (helpAllowed())
            addStyle(dialog, win::Gwl::ExStyle, win::ExStyle::ContextHelp);
        if (shell_event_links().after_create != nullptr)
            shell_event_links().after_create(record);
        const win::Rect client = win::client_rect(dialog);
        record->width = int16_t(client.width());
        record->height = int16_t(client.height());
        send_window_event(record, 3);
        activation_clicks = 0;
        return 1;
    }
    case win::Msg::Command:
        itemCommand(record, dialog, wp, lp);
        send_window_event(record, 5);
        return 1;
    case win::Msg::SysCommand:
        if ((uint32_t(wp) & 0xFFF0) != win::Sc::Close)
            return 0;
        record_message(dialog, wp, lp);
        send_window_event(record, 1);
        return 1;
    case win::Msg::HScroll:
    case win::Msg::VScroll:
        itemScroll(record, message, wp, lp);
        return 1;
    case win::Msg::MenuSelect:
        set_arrow_cursor();
        menu_select(dialog, wp, lp);
        return 0;
    case win::Msg::Move: {
        record_message(dialog, wp, lp);
        const win::Point client = win::point_of(lp);
        record->x = int16_t(client.x - win::metric(win::Metric::CxFrame));
        record->y = int16_t(client.y - win::metric(win::Metric::CyFrame) - win::metric(win::Metric::CyCaption));
        return 1;
    }
    case win::Msg::Close:
        activation_clicks = 0;
        return 0;
    case win::Msg::SetCursor:
        if (text_entry_click(lp) != 0)
            return answer(dialog, 1);
        return 0;
    case win::Msg::DrawItem:
        return drawItem(record, lp);
    case win::Msg::Help:
        return help(record, lp);
    case win::Msg::MouseWheel:
        wheel_over_dialog(record, win::point_of(lp), wp);
        return 1;
    default:
        return 0;
    }
}
