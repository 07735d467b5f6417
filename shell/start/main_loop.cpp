/*
 * Starts the shell, pumps its messages until the quit message comes and answers the messages sent
 * to the MDI frame. run_main_loop calls the start-up hook first and enters the loop only when that
 * hook answers non-zero. A command goes through frame_window_proc to frame_command, which picks
 * the command hook, the key dispatcher, the front window or the MDI default. Leaving takes two
 * steps: a window can still refuse request_program_exit, but not save_frame_and_shut_down. While
 * defer_painting holds ticks_suppressed at 1, the frame's timer message does nothing.
 */
#include "shell/start/main_loop.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include "shell/dialogs/about_box.h"
#include "shell/dialogs/printing.h"
#include "framework/core/dependencies.h"
#include "framework/core/message_box.h"
#include "platform/base/clock.h"
#include "platform/base/system.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/host/test_control.h"
#include "platform/win/input/dropfiles.h"
#include "platform/win/menus/mdi.h"
#include "platform/win/win.h"
#include "platform/win/windows/single_instance.h"
#include "shell/start/application.h"
#include "shell/windows/child_windows.h"
#include "shell/start/crash_log.h"
#include "shell/start/edition_link.h"
#include "shell/start/help.h"
#include "shell/windows/keys.h"
#include "shell/commands/main_menu.h"
#include "shell/commands/menus.h"
#include "shell/windows/message_boxes.h"
#include "shell/drawing/palettes.h"
#include "shell/start/pending_services.h"
#include "shell/windows/pointer.h"
#include "shell/start/settings_store.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/system_services.h"
#include "shell/start/texts.h"
#include "shell/windows/window_geometry.h"

namespace pw = plat::win;
using pw::WinId;

int main_loop_exit_code = 0;
WinId deferred_paint_window;

// Null when nothing waits for repainting. The window may be destroyed while painting waits, so
// defer_painting checks that it still exists before invalidating it.
WinId skipped_paint_window;

namespace {

constexpr uintptr_t kClientId = 1;
// Windows numbers the MDI children upward from this id.
constexpr uint32_t kFirstChildId = 100;
// For these two settings WM_WININICHANGE carries the SystemParametersInfo action in wParam and no
// section name in lParam.
constexpr uint32_t kSpiSetDragFullWindows = 37;
constexpr uint32_t kSpiSetMouseButtonSwap = 33;

struct DeferredEntry {
    DeferredCall function;
    int32_t argument;
};
// Two arrays, so that a call queued by a running deferred call lands in the other array and cannot
// disturb the one being walked.
struct DeferredQueue {
    DeferredEntry entries[2][kDeferredCalls];
    int fill[2];
    int filling;   // the array that takes new calls; the other one runs
    bool running;
};
// Null until the first call is queued, and again after clear_deferred_calls.
DeferredQueue* g_deferred = nullptr;

bool g_startup_running = false;

// "%s" of the format in turn by first, then second; other characters stay. The format comes
// from the language module, so it is never handed to printf.
std::string format_two_texts(const char* format, const std::string& first, const std::string& second)
{
    std::string out;
    int used = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        // Reading p[1] stays inside the text, since at the last character it is the closing zero.
        // "%s: %s" with "A" and "B" gives "A: B"; a third "%s" gives nothing, and "%d" is copied
        // as it stands.
        if (p[0] == '%' && p[1] == 's') {
            out += used == 0 ? first : used == 1 ? second : std::string();
            ++used;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// The crash report and the box of the exception being handled, which escaped a handler.
void report_exception()
{
    // current_exception is null outside a handler, so this has to be called from a catch block, as
    // main_loop_step does.
    report_cpp_exception(std::current_exception());
    show_error_box(format_two_texts(common_text(96), program_title(), crash_log_path).c_str());
}

// Sorts a command by id: 101 to 8999 go to the command hook, 9000 and up are treated as keys, 1 to
// 100 go to the front window and then to the MDI default. While printing, the first two groups are
// closed, so id 9000 falls through to the test for ids above 100 and is dropped with 0.
intptr_t frame_command(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    const uint32_t id = pw::low_word(wp);
    // A high word of 1 with a zero lParam marks a command that came from an accelerator key; it
    // ends the modal state before the command is routed.
    if (modal_state != 0 && pw::high_word(wp) == 1 && lp == 0) {
        modal_state = 0;
        interaction_suspended = 0;
    }
    if (shell_hooks.command != nullptr && id >= 101 && id <= 8999 && printing == 0) {
        record_message(win, wp, lp);
        shell_hooks.command(1001, int16_t(id), win);
        return 0;
    }
    if (text_entry_running == 0 && id >= 9000 && printing == 0) {
        record_message(win, wp, lp);
        // With a non-zero focus test dispatch_key is left out here; pump_one_message makes the
        // same test and then dispatches the key message itself to its window.
        if (keyboard_focus_test() != 0) {
            note_key_seen(id, win.v, 'c', -1);
            return pw::def_frame_proc(win, mdi_client, msg, wp, lp);
        }
        const int16_t answer = dispatch_key();
        note_key_seen(id, win.v, 'c', answer);
        // A non-zero answer means the key was used up; on 0 the MDI default still gets the
        // command.
        if (answer != 0)
            return 0;
        return pw::def_frame_proc(win, mdi_client, msg, wp, lp);
    }
    if (id > 100 || lp != 0)
        return 0;
    if (id >= 1 && document_windows != nullptr)
        window_command(document_windows, id);
    return pw::def_frame_proc(win, mdi_client, msg, wp, lp);
}

// Runs on WM_DESTROY. The timer and the file dropping are ended while the handle is still known;
// clearing the two handles then makes pump_one_message skip its accelerator tests for the messages
// that remain before WM_QUIT.
void frame_destroyed()
{
    quit_help();
    pw::kill_timer(frame_window, kFrameTimer);
    pw::drag_accept_files(frame_window, false);
    frame_window = {};
    mdi_client = {};
    pw::post_quit_message(0);
}

void hand_over_arrived(intptr_t token)
{
    std::string text;
    // The token only serves to fetch the text; when that fails, nothing is opened and the frame is
    // not raised.
    if (!pw::take_hand_over(token, &text))
        return;
    if (text.empty()) {
        // A second start without a file brings this one forward.
        if (pw::is_iconic(frame_window))
            pw::show_window(frame_window, pw::Show::Restore);
        pw::set_foreground_window(frame_window);
        return;
    }
    open_by_name(text.c_str());
}

}  // namespace

// ---- Deferred calls

int16_t queue_deferred_call(DeferredCall function, int32_t argument)
{
    if (g_deferred == nullptr) {
        // Zeroed memory is a valid empty queue: both arrays hold nothing, array 0 fills and
        // nothing runs.
        g_deferred = static_cast<DeferredQueue*>(std::calloc(1, sizeof(DeferredQueue)));
        if (g_deferred == nullptr)
            return 0;
    }
    DeferredQueue& q = *g_deferred;
    int& fill = q.fill[q.filling];
    if (fill >= kDeferredCalls)
        return 0;
    q.entries[q.filling][fill++] = {function, argument};
    return 1;
}

void run_deferred_calls()
{
    // A deferred call that pumps messages can let the frame timer tick again; the running flag
    // sends that inner call straight back.
    if (g_deferred == nullptr || g_deferred->running)
        return;
    DeferredQueue& q = *g_deferred;
    q.running = true;
    // A call queued while array 0 fills is not made by the next run, which takes array 1 and then
    // sets filling to 1; the run after that takes array 0 and makes it.
    const int run = 1 - q.filling;
    for (int i = q.fill[run] - 1; i >= 0; --i) {
        const DeferredEntry entry = q.entries[run][i];
        if (entry.function != nullptr)
            entry.function(entry.argument);
    }
    // Emptied before it becomes the filling array, so that new calls start at entry 0 and none is
    // made twice.
    q.fill[run] = 0;
    q.filling = run;
    q.running = false;
}

void clear_deferred_calls()
{
    std::free(g_deferred);
    g_deferred = nullptr;
}

// ---- The loop

int16_t pump_one_message()
{
    pw::Message msg;
    // GetMessage gives 0 for WM_QUIT and a negative value on an error; both end the loop.
    if (pw::get_message(msg) <= 0) {
        main_loop_exit_code = int(msg.wp);
        return 0;
    }
    current_message = int16_t(msg.id);
    // The MDI system keys, such as Ctrl+F4, are tried first; the main accelerators see only what
    // these leave.
    bool translated = mdi_client && pw::translate_mdi_sys_accel(mdi_client, msg);
    if (!translated && frame_window)
        translated = translate_main_accelerator(frame_window, msg);
    // Noted as 'a' when an accelerator took the key and as 'k' when it goes on to its window.
    if (msg.id == pw::Msg::KeyDown)
        note_key_seen(uint32_t(msg.wp), msg.win.v, translated ? 'a' : 'k', 0);
    if (!translated) {
        pw::translate_message(msg);
        pw::dispatch_message(msg);
    } else if (msg.id == pw::Msg::KeyDown) {
        // The accelerator's command has already been handled at this point. The key itself still
        // reaches its window when the focus test is non-zero, but without translate_message, so it
        // produces no character message.
        record_message(msg.win, msg.wp, msg.lp);
        if (keyboard_focus_test() != 0)
            pw::dispatch_message(msg);
    }
    return 1;
}

int16_t main_loop_step()
{
    try {
        return pump_one_message();
    } catch (...) {
        report_exception();
    }
    return 1;
}

int run_main_loop()
{
    g_startup_running = true;
    // A missing hook counts as a failed start, and the program then returns 0 without entering the
    // loop.
    const int16_t started = shell_hooks.startup != nullptr ? shell_hooks.startup() : 0;
    g_startup_running = false;
    // Freed after the hook has returned and before its result is tested, so the name is released
    // on a failed start too.
    free_command_line_file();
    if (started == 0)
        return 0;
    install_keyboard_hook();
    if (document_windows != nullptr)
        pw::set_focus(document_windows->window);
    if (gDependencies != nullptr)
        gDependencies->flushChanges();
    while (main_loop_step() != 0) {
    }
    return main_loop_exit_code;
}

// ---- The frame

void frame_timer_tick()
{
    if (deferred_call_runner != nullptr)
        deferred_call_runner();
    send_tick_to_windows();
    controller_idle();
}

// Moves the front window between the active and the background state, which exclude each other,
// and then tells it with an event. Without an open front window the suspend and resume hooks are
// not called either.
void app_activation_changed(bool activating)
{
    ChildWindow* front = document_windows;
    if (front == nullptr || (front->state & ChildWindow::kOpen) == 0)
        return;
    if (activating) {
        if (shell_hooks.resume != nullptr)
            shell_hooks.resume();
        // The front window is read again because the hook may have closed it or put another one in
        // front.
        front = document_windows;
        if (front == nullptr)
            return;
        // The state changes before the event is sent, so the window's handler already sees the new
        // one.
        front->state = int16_t((front->state | ChildWindow::kActive) & ~ChildWindow::kBackground);
        send_window_event(front, kEventActivate);
        if (printing != 0 && printing_dialog())
            pw::set_focus(printing_dialog());
    } else {
        if (shell_hooks.suspend != nullptr)
            shell_hooks.suspend();
        front = document_windows;
        if (front == nullptr)
            return;
        front->state = int16_t((front->state & ~ChildWindow::kActive) | ChildWindow::kBackground);
        send_window_event(front, kEventDeactivate);
    }
}

void update_screen_metrics(bool new_size)
{
    reset_colour_space();
    const plat::sys::OsInfo os = plat::sys::os_info();
    // The monitor count exists from Windows 98 and NT version 5 on; older systems are taken to
    // have one monitor.
    const bool counts_monitors = os.kind == plat::sys::OsKind::Nt ? os.major >= 5 : windows_version == 98;
    const int monitors = counts_monitors ? pw::metric(pw::Metric::CMonitors) : 1;
    ScreenMetrics& m = screen_metrics;
    m.monitors = int16_t(monitors);
    // With one monitor the figures are the client area of a maximised window; with several they
    // are the rectangle around all monitors.
    if (monitors <= 1) {
        m.width = int16_t(pw::metric(pw::Metric::CxFullScreen));
        m.height = int16_t(pw::metric(pw::Metric::CyFullScreen));
    } else {
        m.width = int16_t(pw::metric(pw::Metric::CxVirtualScreen));
        m.height = int16_t(pw::metric(pw::Metric::CyVirtualScreen));
    }
    // The frame border counts on both sides: a width of 1920 with a border of 8 gives 1904.
    m.max_client_width = int16_t(m.width - 2 * pw::metric(pw::Metric::CxFrame));
    m.max_client_height = int16_t(m.height - 2 * pw::metric(pw::Metric::CyFrame));
    m.default_width = int16_t(m.width - 130);
    m.default_height = int16_t(m.height - 320);
    m.screen_cx = int16_t(pw::metric(pw::Metric::CxScreen));
    m.screen_cy = int16_t(pw::metric(pw::Metric::CyScreen));
    m.screen_cy_less_118 = int16_t(m.screen_cy - 118);
    m.menu_height = int16_t(pw::metric(pw::Metric::CyMenu));
    m.caption_height = int16_t(pw::metric(pw::Metric::CyCaption));
    // Two thirds, rounded down: a caption of 23 pixels gives 15.
    m.side_bar_width = int16_t(m.caption_height * 2 / 3);
    if (!new_size)
        return;
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next) {
        w->minWidth = 300;
        w->minHeight = 200;
        w->maxWidth = m.max_client_width;
        w->maxHeight = m.max_client_height;
        // Toolkit windows get the new limits but are not moved here.
        if ((w->kind & ChildWindow::kToolkit) == 0)
            keep_window_on_screen(w);
    }
}

int16_t close_all_windows(bool ask)
{
    // The close questions need the screen as it is: painting waits only when none is asked.
    if (!ask)
        defer_painting(frame_window);
    set_wait_cursor();
    // Takes the front window again on each pass, so the loop ends only because a successful close
    // removes that window from the list.
    while (document_windows != nullptr) {
        ChildWindow* front = document_windows;
        // Only arrangement windows are asked; the others get the quit code even when ask is set.
        const int16_t code = ask && (front->type & kTypeArrangement) != 0 ? kCloseAsk : kCloseQuit;
        const bool closed = (front->kind & ChildWindow::kTemplateDialog) != 0 ? destroy_dialog_window(front) != 0
                                                                               : close_document_window(front, code) != 0;
        // The first refusal stops the pass. Windows closed before it stay closed.
        if (!closed) {
            defer_painting(nullptr);
            return 0;
        }
    }
    set_arrow_cursor();
    defer_painting(nullptr);
    return 1;
}

void close_all_dialogs()
{
    defer_painting(frame_window);
    while (modeless_dialogs != nullptr) {
        // A dialog that refuses its close event is destroyed without asking again, so that
        // the loop ends.
        ChildWindow* front = modeless_dialogs;
        if (destroy_dialog_window(front) == 0) {
            // Without its handler the dialog has nothing left that could refuse the second
            // attempt.
            front->handler = nullptr;
            destroy_dialog_window(front);
        }
    }
    defer_painting(nullptr);
}

// Calls do not nest: one call with null ends the wait, however many calls with a window came
// before it.
void defer_painting(WinId window)
{
    if (window) {
        ticks_suppressed = 1;
        deferred_paint_window = window;
        return;
    }
    ticks_suppressed = 0;
    deferred_paint_window = {};
    if (skipped_paint_window && pw::is_window(skipped_paint_window))
        pw::invalidate_rect(skipped_paint_window, nullptr, true);
    skipped_paint_window = {};
}

int16_t request_program_exit()
{
    if (close_all_windows(true) == 0)
        return 0;
    // The transport and the audio song are touched only after all windows have closed, so a
    // refused exit leaves them as they were.
    transport_stopped();
    clear_audio_song();
    return 1;
}

void save_frame_and_shut_down()
{
    // The frame's place is stored while the frame still exists, and shutting_down is set before
    // the dialogs receive their close events. The shutdown hook comes last, with the dialogs gone.
    store_frame_place();
    shutting_down = 1;
    close_all_dialogs();
    if (shell_hooks.shutdown != nullptr)
        shell_hooks.shutdown();
}

void sleep_ms(uint32_t milliseconds) { plat::sleep_ms(milliseconds); }

void compact_with_wait_cursor()
{
    set_wait_cursor();
    compact_blocks();
    set_arrow_cursor();
}

int16_t keep_command_line_file(const char* text)
{
    // The first name wins: a later one is refused until free_command_line_file has run. The text
    // is copied, so the caller keeps its own buffer.
    if (text == nullptr || *text == '\0' || command_line_file != nullptr)
        return 0;
    const size_t length = std::strlen(text);
    command_line_file = static_cast<char*>(std::malloc(length + 1));
    if (command_line_file == nullptr)
        return 0;
    std::memcpy(command_line_file, text, length + 1);
    return 1;
}

void free_command_line_file()
{
    std::free(command_line_file);
    command_line_file = nullptr;
}

// A case that breaks passes the message on to the MDI default at the end; a case that returns
// keeps it from there.
intptr_t frame_window_proc(WinId win, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    switch (msg) {
    case pw::Msg::Create: {
        record_message(win, wp, lp);
        pw::drag_accept_files(win, true);
        pw::ClientCreateStruct client{};
        client.first_child_id = kFirstChildId;
        pw::CreateInfo info;
        info.class_name = pw::kMdiClientClass;
        info.ex_style = pw::ExStyle::ClientEdge;
        info.style = pw::Style::Child | pw::Style::Visible | pw::Style::ClipChildren | pw::Style::VScroll |
                     pw::Style::HScroll;
        info.x = 0;
        info.y = 0;
        const pw::Rect area = pw::client_rect(win);
        info.width = area.width();
        info.height = area.height();
        info.parent = win;
        info.id_or_menu = kClientId;
        info.instance = program_instance;
        info.param = &client;
        // The client area is created inside WM_CREATE, so its handle is known to the messages that
        // follow, which hand it to def_frame_proc.
        mdi_client = pw::create_window(info);
        frame_window = win;
        return 0;
    }
    case pw::Msg::Destroy:
        frame_destroyed();
        return 0;
    case pw::Msg::Size:
        // A minimised frame reports no useful size, so the last figures are kept.
        if (wp != pw::SizeType::Minimized) {
            maximised_child_width = int16_t(pw::low_word(uintptr_t(lp)) - pw::metric(pw::Metric::CxFrame));
            maximised_child_height = int16_t(pw::high_word(uintptr_t(lp)) - pw::metric(pw::Metric::CyFrame));
        }
        break;
    case pw::Msg::Close:
        // Returning 0 keeps the frame open. Otherwise the default handling destroys the window,
        // which leads to WM_DESTROY and frame_destroyed.
        if (request_program_exit() == 0)
            return 0;
        save_frame_and_shut_down();
        break;
    case pw::Msg::QueryEndSession:
        return request_program_exit() != 0 ? 1 : 0;
    case pw::Msg::EndSession:
        // The session really ends only with a non-zero wParam, as another program may have
        // refused; saving therefore waits for this message and is not done at WM_QUERYENDSESSION.
        if (wp != 0)
            save_frame_and_shut_down();
        return 0;
    case pw::Msg::WinIniChange:
        if (lp != 0) {
            const char* section = reinterpret_cast<const char*>(lp);
            if (std::strcmp(section, "devices") == 0)
                refresh_printer_list();
            else if (std::strcmp(section, "colors") == 0)
                load_arrangement_colours();
        } else if (wp == kSpiSetDragFullWindows) {
            // The new value is not read: the flag is simply inverted, so it follows the system as
            // long as it agreed before.
            drag_full_windows = int16_t(drag_full_windows == 0);
        } else if (wp == kSpiSetMouseButtonSwap) {
            buttons_swapped = int16_t(buttons_swapped == 0);
        }
        break;
    case pw::Msg::ActivateApp:
        record_message(win, wp, lp);
        // Activating a minimised frame does not wake the front window yet; the restore command
        // below does that.
        if (wp == 0 || !pw::is_iconic(win))
            app_activation_changed(wp != 0);
        app_active = int16_t(wp != 0);
        if (wp != 0 && mdi_client)
            pw::post_message(mdi_client, pw::Msg::NcActivate, wp, 0);
        pw::post_message(win, pw::Msg::NcActivate, wp, 0);
        if (const WinId transport = transport_window())
            pw::post_message(transport, pw::Msg::NcActivate, wp, 0);
        return 0;
    // While the program is active, a request to draw the frame's title bar as inactive is answered
    // without the default handling, so the bar keeps its active look when another of the program's
    // windows takes over.
    case pw::Msg::NcActivate:
        if (app_active != 0 && wp == 0)
            return 1;
        break;
    case pw::Msg::SetCursor:
        if (text_entry_click(lp) != 0)
            return 1;
        break;
    case pw::Msg::DrawItem:
    case pw::Msg::MeasureItem:
        return owner_drawn_menu(msg, wp, lp);
    // lParam points to the help record, which is read only after the null test; help for anything
    // but a menu item is swallowed.
    case pw::Msg::Help:
        if (edkit32sch() && lp != 0 &&
            reinterpret_cast<const pw::HelpInfo*>(lp)->context_type == pw::HelpContext::MenuItem)
            help_popup(nullptr, lp);
        return 1;
    case pw::Msg::DisplayChange:
        update_screen_metrics(true);
        // A maximised frame fills the screen of its new size.
        if (pw::is_zoomed(win)) {
            pw::show_window(win, pw::Show::Restore);
            pw::show_window(win, pw::Show::ShowMaximized);
        }
        break;
    case pw::Msg::Command:
        return frame_command(win, msg, wp, lp);
    case pw::Msg::SysCommand:
        record_message(win, wp, lp);
        if (wp == 1) {
            show_about_box();
            return 0;
        }
        // Windows uses the low four bits of this wParam itself, so they are masked off: 0xF122
        // still counts as 0xF120, the restore command.
        if ((wp & 0xFFF0) == pw::Sc::Restore && pw::is_iconic(win)) {
            // The default handling goes first, so that the frame is already restored when the
            // front window is activated.
            const intptr_t answer = pw::def_frame_proc(win, mdi_client, msg, wp, lp);
            app_activation_changed(true);
            return answer;
        }
        break;
    case pw::Msg::Timer:
        if (ticks_suppressed == 0)
            frame_timer_tick();
        return 0;
    case pw::Msg::MenuSelect:
        menu_select(win, wp, lp);
        break;
    case pw::Msg::QueryNewPalette:
        return on_query_new_palette();
    case pw::Msg::PaletteChanged:
        on_palette_changed(wp);
        return 0;
    case pw::Msg::DropFiles:
        drop_files(wp);
        return 0;
    case kHandOverMessage:
        hand_over_arrived(lp);
        return 0;
    default:
        break;
    }
    // An MDI frame has to end in DefFrameProc, which also resizes the client area and serves the
    // window menu.
    return pw::def_frame_proc(win, mdi_client, msg, wp, lp);
}

bool startup_hook_running() { return g_startup_running; }
