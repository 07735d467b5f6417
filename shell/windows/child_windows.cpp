/*
 * Keeps the shell's child windows and dialogs as records in three linked lists, front window
 * first, and drives each through one handler function. Creating a child window links a record with
 * a pending handle, lets the handler accept or refuse it, and then makes the real window. Events
 * are sent through send_window_event, which points the shared drawing target and event window at
 * the receiver and afterwards puts them back. Closing unlinks and deletes a record unless its
 * handler refuses. The toolkit reaches the same functions through a single layer object at the
 * end.
 */
#include "shell/windows/child_windows.h"

#include <cstring>
#include <new>
#include <string>
#include "shell/dialogs/printing.h"
#include "platform/gfx/dc.h"
#include "platform/win/controls/scroll_bar.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/menus/mdi.h"
#include "platform/win/menus/menu.h"
#include "platform/win/resources/module_res.h"
#include "platform/win/win.h"
#include "platform/win/windows/beep.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/main_loop.h"
#include "shell/start/module_record.h"
#include "shell/windows/message_boxes.h"
#include "shell/start/pending_services.h"
#include "shell/devices/transport_window.h"
#include "shell/windows/window_geometry.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_procs.h"
#include "shell/start/shell_state.h"
#include "shell/dialogs/text_popup.h"
#include "shell/start/texts.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/dialogs/value_entry.h"

namespace pw = plat::win;
using pw::WinId;

// The three lists own their records: a record is linked when it is created and deleted by the
// function that closes it. The head is the front window, since activation moves a record there,
// and searches that start at the head find the most recently used match.
ChildWindow* document_windows = nullptr;
ChildWindow* modeless_dialogs = nullptr;
ChildWindow* modal_dialogs = nullptr;

// The window whose event is being handled. During the open event of a child window this is the
// frame, because the child has no window yet.
WinId current_event_window;
int16_t click_source = 0;

// The pointer in the receiver's client coordinates, refreshed before each tick sent to a real
// window and left alone by other events.
int16_t tick_mouse_x = 0;
int16_t tick_mouse_y = 0;

// The target and its device belong together and change through the functions below; the device may
// be waiting for its first use while the window is already set.
WinId current_draw_window;
DrawDevice current_draw_dc;

DrawDevice::operator uintptr_t() const
{
    // The context is fetched on first use, so a handler that draws nothing costs none. The handle
    // is cleared after the fetch, and later reads give the same context.
    if (pending_) {
        dc_ = pw::get_dc(pending_).v;
        pending_ = {};
    }
    return dc_;
}

namespace {

constexpr uint32_t kDialogResourceType = 5;
constexpr int kSizeGripSize = 16;

// Holds window handles, not contexts: a popped target fetches a new context when it is next drawn
// to.
WinId g_target_stack[kDrawTargetDepth];
int g_target_depth = 0;
// What current_event_window was before draw_into_window; it has a meaning while g_borrowing is
// true.
WinId g_borrowed_event_window;
bool g_borrowing = false;
bool g_activating = false;
bool g_deactivating = false;

// Sets a re-entry flag for its scope, also when a handler throws.
struct ReentryGuard {
    // Ends as false rather than as its former value, which is right because the callers turn away
    // when the flag is already set.
    bool& flag;
    explicit ReentryGuard(bool& f) : flag(f) { flag = true; }
    ~ReentryGuard() { flag = false; }
};

// Gives the list head itself, so callers can relink through it. Template and modeless bits are
// tested before the modal one, and a kind with none of the three is a document. The kind must not
// change while the record is linked, or unlink would search the wrong list.
ChildWindow*& list_of(const ChildWindow* window)
{
    if ((window->kind & ChildWindow::kTemplateDialog) != 0 || (window->kind & ChildWindow::kModelessDialog) != 0)
        return modeless_dialogs;
    if ((window->kind & ChildWindow::kModalDialog) != 0)
        return modal_dialogs;
    return document_windows;
}

void unlink(ChildWindow* window)
{
    // Walks the links rather than the records, so removing the head needs no case of its own. A
    // record that is not in its list leaves the list as it is.
    ChildWindow** link = &list_of(window);
    while (*link != nullptr && *link != window)
        link = &(*link)->next;
    if (*link == window)
        *link = window->next;
    window->next = nullptr;
}

void push_front(ChildWindow* window)
{
    ChildWindow*& head = list_of(window);
    window->next = head;
    head = window;
}

ChildWindow* new_record()
{
    // Running out of memory gives a warning and null instead of an exception, and both creating
    // functions pass the null on.
    ChildWindow* record = new (std::nothrow) ChildWindow();
    if (record == nullptr)
        show_warning(common_text(38));
    return record;
}

void set_default_limits(ChildWindow* window)
{
    window->minWidth = 300;
    window->minHeight = 200;
    window->maxWidth = screen_metrics.max_client_width;
    window->maxHeight = screen_metrics.max_client_height;
}

void copy_args(ChildWindow* window, const int16_t args[16])
{
    // Null leaves the arguments as they are, so they keep the values of the last event.
    if (args != nullptr)
        std::memcpy(window->args, args, sizeof window->args);
}

// A mask of 0 lets every window through, so a broadcast without a filter passes 0 for both masks.
bool meets(int32_t value, int32_t mask) { return mask == 0 || (value & mask) != 0; }

int frame_x() { return pw::metric(pw::Metric::CxFrame); }
int frame_y() { return pw::metric(pw::Metric::CyFrame); }
int caption() { return pw::metric(pw::Metric::CyCaption); }

void append_system_entry(WinId win, uint32_t command, const char* text)
{
    // Asking with false gives the window its own copy of the system menu, so the added entries do
    // not show up in other windows.
    const pw::MenuId menu = pw::get_system_menu(win, false);
    if (!menu)
        return;
    pw::append_menu(menu, pw::Mf::String, command, text);
}

void append_system_separator(WinId win)
{
    const pw::MenuId menu = pw::get_system_menu(win, false);
    if (menu)
        pw::append_menu(menu, pw::Mf::Separator, 0);
}

}  // namespace


// ---- Events

int16_t send_window_event(ChildWindow* window, int16_t event)
{
    // A missing window or handler answers 0, the same as a refusal. destroy_dialog_window
    // therefore tests the handler itself before it reads the answer.
    if (window == nullptr || window->handler == nullptr)
        return 0;
    // Puts the layer's state back also when the handler throws: the main loop reports the
    // exception and goes on, so the next event must find the state as it was.
    struct EventScope {
        ChildWindow* window;
        WinId previous = current_event_window;
        int16_t ticks = ticks_suppressed;
        // Runs in the reverse order of the setup: the receiver's target is released, then the one
        // saved by push_draw_target returns. The window's handle is read here after the handler
        // has run, so the record must outlive the call.
        ~EventScope()
        {
            ticks_suppressed = ticks;
            release_draw_target(window->window);
            pop_draw_target();
            // Cleared, not put back: modifiers read for one event must not be taken for those of
            // the next.
            key_modifiers = 0;
            current_event_window = previous;
        }
    } scope{window};
    current_event_window = window->window;
    read_button_state();
    // A record whose window is still pending has no client area to convert the pointer into, so
    // the old figures stay.
    if (event == kEventTick && window->window && window->window != ChildWindow::kPendingWindow) {
        const pw::Point mouse = pw::screen_to_client(window->window, pw::cursor_pos());
        tick_mouse_x = int16_t(mouse.x);
        tick_mouse_y = int16_t(mouse.y);
    }
    // The push saves the outer target and gives its context back before the receiver becomes the
    // target, so nested events do not pile up contexts.
    push_draw_target();
    draw_to_window(window);
    // No ticks while a window is being set up; the scope above restores the former value when the
    // handler returns.
    if (event == kEventOpen)
        ticks_suppressed = 1;
    return window->handler(window, event);
}

void set_window_args(ChildWindow* window, const int16_t args[16]) { copy_args(window, args); }

void clear_event_args(int16_t args[16]) { std::memset(args, 0, 16 * sizeof(int16_t)); }

// ---- Creating and destroying

ChildWindow* create_child_window(ClassicHandler handler, int16_t style, int32_t type, const int16_t args[16],
                                 int16_t kind)
{
    // The type is a set of bits, so any document or modeless dialog that shares one of them counts
    // as already open.
    if ((style & ChildWindow::kSingleOfType) != 0 && find_window_of_type(type) != nullptr)
        return nullptr;
    ChildWindow* window = new_record();
    if (window == nullptr)
        return nullptr;
    // Marks a record without a window. The placing functions then change the record's numbers and
    // have no window to move.
    window->window = ChildWindow::kPendingWindow;
    window->kind = kind;
    window->style = style;
    window->handler = handler;
    window->type = type;
    set_default_limits(window);
    window->width = screen_metrics.default_width;
    window->height = screen_metrics.default_height;
    // Linked before the open event, so a handler that searches the lists already finds its own
    // window.
    push_front(window);
    copy_args(window, args);

    default_window_place(window);
    // The default place is an outer size and the record wants a client size. With a frame of 4 and
    // a caption of 19, 894 x 429 becomes 886 x 403 and y goes from 0 to 1. When the window is
    // made, the frame is added again, giving 894 x 430, and a y below 2 becomes 0.
    window->y = int16_t(window->y + 1);
    window->width = int16_t(window->width - 2 * frame_x());
    window->height = int16_t(window->height - 2 * frame_y() - caption() + 1);

    // The open event runs with the frame's handle in the record, so a handler that draws or
    // measures has a real window to work on.
    window->window = frame_window;
    // A handler refuses the window by answering 0. Nothing has been created at this point, so
    // unlinking and deleting the record undoes it all.
    if (send_window_event(window, kEventOpen) == 0) {
        unlink(window);
        delete window;
        if (modeless_dialogs != nullptr && document_windows != nullptr)
            activate_window(document_windows);
        return nullptr;
    }
    // Input and ticks are held back until the window is complete, because messages sent during its
    // creation would find half-filled records. Every way out below sets both to 0 again.
    interaction_suspended = 1;
    ticks_suppressed = 1;
    window->window = ChildWindow::kPendingWindow;
    window->state = int16_t(window->state | ChildWindow::kOpen);

    pw::CreateInfo info;
    info.class_name = kChildClass;
    info.ex_style = pw::ExStyle::MdiChild | pw::ExStyle::WindowEdge;
    info.style = pw::Style::Child | pw::Style::ClipChildren | pw::Style::OverlappedWindow | pw::Style::Visible;
    info.parent = mdi_client;
    info.instance = program_instance;
    // The handler may have asked for a maximised window by setting this flag during the open
    // event.
    if ((window->state & ChildWindow::kMaximised) != 0) {
        maximised_place(window);
        info.style |= pw::Style::Maximize;
        info.x = window->x;
        info.y = window->y;
        info.width = window->width;
        info.height = window->height;
    } else {
        keep_window_on_screen(window);
        info.x = window->x;
        info.y = window->y < 2 ? 0 : window->y;
        info.width = window->width + 2 * frame_x();
        info.height = window->height + 2 * frame_y() + caption();
    }
    if ((kind & ChildWindow::kToolkit) != 0) {
        // Toolkit windows are created far out of view, so that their contents can be built unseen;
        // show_or_hide_window takes the same 10000 off when the window is first shown.
        info.x += 10000;
        info.y += 10000;
    }
    // The new record is at the head, so the former front window is its next one. The handle is
    // kept rather than the record, as the messages below could remove that window, and it is
    // looked up again before use.
    const WinId previous_front =
        window->next != nullptr && (window->next->window != ChildWindow::kPendingWindow) ? window->next->window : WinId{};
    const WinId made = pw::create_window(info);
    if (!made) {
        unlink(window);
        delete window;
        interaction_suspended = 0;
        ticks_suppressed = 0;
        return nullptr;
    }
    // The new child becomes the document area's active one while its record still waits:
    // the window procedure then leaves the new window's activation to this layer and tells
    // the previous front window of its deactivation.
    pw::send_message(mdi_client, pw::Msg::MdiActivate, made.v, 0);
    // From here on find_window can reach the record through the real handle, and messages to the
    // window find their receiver.
    window->window = made;
    pw::set_window_long_ptr(made, pw::Gwl::UserData, reinterpret_cast<intptr_t>(window->user));

    add_window_menu_entry(window);
    if (window->title[0] != '\0')
        pw::set_window_text(made, window->title);

    // The buttons and the sizing frame are taken away after creation, and the unwanted bits are
    // cleared from the style the window really got.
    uint32_t frame_style = pw::window_style(made);
    if ((style & ChildWindow::kKeepMaximizeBox) == 0)
        frame_style &= ~pw::Style::MaximizeBox;
    if ((style & ChildWindow::kKeepMinimizeBox) == 0)
        frame_style &= ~pw::Style::MinimizeBox;
    if ((style & ChildWindow::kSizeGrip) == 0)
        frame_style &= ~pw::Style::ThickFrame;
    pw::set_window_long(made, pw::Gwl::Style, intptr_t(frame_style));
    // Moves and sizes nothing; a changed frame style takes effect only after the system has been
    // told to work the frame out again.
    pw::set_window_pos(made, {}, 0, 0, 0, 0,
                       pw::Swp::NoMove | pw::Swp::NoSize | pw::Swp::NoZOrder | pw::Swp::NoActivate |
                           pw::Swp::FrameChanged);

    if ((type & (2 | 0x20 | 8 | 4 | 0x2000)) != 0) {
        append_system_separator(made);
        // The numbers come back in window_command: 16 closes, 32 closes with the question, 48 goes
        // to the default place. They are multiples of 16 because the system uses the low four bits
        // of a system command itself.
        append_system_entry(made, 16, shell_text(10247));
        append_system_entry(made, 32, shell_text(10248));
    }
    // The new window's activation is handled by this layer, so the former front window has to be
    // told here, unless it has already lost its active flag.
    if (ChildWindow* previous = find_window(previous_front); previous != nullptr && (previous->state & ChildWindow::kActive) != 0)
        deactivate_window(previous);
    if ((style & ChildWindow::kSizeGrip) != 0) {
        append_system_separator(made);
        append_system_entry(made, 48, shell_text(10249));
        const pw::Rect client = pw::client_rect(made);
        pw::CreateInfo grip;
        grip.class_name = pw::kScrollBarClass;
        grip.style = pw::Style::Child | pw::Style::Visible | pw::Sbs::SizeBox | pw::Sbs::SizeGrip;
        // The grip sits in the bottom right corner of the client area, so each later resize has to
        // move it along.
        grip.x = client.right - kSizeGripSize;
        grip.y = client.bottom - kSizeGripSize;
        grip.width = kSizeGripSize;
        grip.height = kSizeGripSize;
        grip.parent = made;
        window->sizeGrip = pw::create_window(grip);
    }

    // From here the record holds the client size the window really got, which may differ from the
    // one asked for. The handler learns it through the resize event before it is activated.
    const pw::Rect client = pw::client_rect(made);
    window->width = int16_t(client.width());
    window->height = int16_t(client.height());
    send_window_event(window, kEventResize);
    activate_window(window);
    if (shell_hooks.after_create != nullptr)
        shell_hooks.after_create(made);
    interaction_suspended = 0;
    ticks_suppressed = 0;
    return window;
}

ChildWindow* open_dialog_window(ClassicHandler handler, int16_t style, int32_t type, const int16_t args[16],
                                int16_t kind, const char* template_name, DialogItem* items, int16_t item_count,
                                uintptr_t resource_instance, ModuleRecord* module)
{
    // Works like create_child_window, except that no open event is sent from here and the window
    // comes from a dialog template.
    if ((style & ChildWindow::kSingleOfType) != 0 && find_window_of_type(type) != nullptr)
        return nullptr;
    ChildWindow* dialog = new_record();
    if (dialog == nullptr)
        return nullptr;
    set_wait_cursor();
    ticks_suppressed = 1;
    interaction_suspended = 1;
    dialog->window = ChildWindow::kPendingWindow;
    dialog->items = items;
    dialog->itemCount = item_count;
    dialog->kind = kind;
    dialog->style = style;
    // Open from the start, since there is no open event whose answer could still refuse the
    // dialog.
    dialog->state = ChildWindow::kOpen | ChildWindow::kStateOwn;
    dialog->handler = handler;
    dialog->type = type;
    dialog->module = module;
    set_default_limits(dialog);
    // The record must be linked and pending before the dialog is made: the dialog procedure has to
    // put the real handle into it during creation. A record that is still pending afterwards
    // counts as failed.
    push_front(dialog);
    copy_args(dialog, args);

    const plat::ModuleRef resources{uint32_t(resource_instance)};
    const plat::res::ResName name = pw::resource_name_of(template_name != nullptr ? template_name : "");
    const std::span<const uint8_t> bytes = pw::find_resource(resources, name, plat::res::ResName(kDialogResourceType));
    // Points into the module's resource data, so it is never freed here. Null means the template
    // was not found, and the function then ends through the failure branch.
    dialog->dialogTemplate = bytes.empty() ? nullptr : bytes.data();

    WinId made;
    if (dialog->dialogTemplate != nullptr) {
        // A dialog meant to lie over the front window is owned by it; without any document window
        // the document area takes its place.
        const WinId owner = (style & ChildWindow::kOverFrontWindow) != 0 && document_windows != nullptr
                                ? document_windows->window
                                : mdi_client;
        made = pw::create_dialog(resources, name, owner,
                                 (style & ChildWindow::kSecondDialogProc) != 0 ? panel_dialog_proc : dialog_proc, 0);
    }
    // Three ways to fail: no window was made, the dialog procedure never took up the record, or
    // the dialog was marked as closing while it was being set up.
    if (!made || dialog->window == ChildWindow::kPendingWindow || (dialog->state & ChildWindow::kClosing) != 0) {
        // Puts the handle into the record so that the ordinary way of destroying a dialog also
        // takes the window along.
        if (made && dialog->window == ChildWindow::kPendingWindow)
            dialog->window = made;
        // There was never a window, so there is nothing to destroy and no handler to ask; the
        // record alone goes.
        if (dialog->window == ChildWindow::kPendingWindow) {
            unlink(dialog);
            delete dialog;
        } else {
            destroy_dialog_window(dialog);
        }
        ticks_suppressed = 0;
        interaction_suspended = 0;
        set_arrow_cursor();
        return nullptr;
    }
    if (shell_hooks.after_create != nullptr)
        shell_hooks.after_create(dialog->window);
    ticks_suppressed = 0;
    interaction_suspended = 0;
    // During the startup hook the wait cursor stays on, as more work follows.
    if (startup_hook_running())
        return dialog;
    set_arrow_cursor();
    return dialog;
}

ChildWindow* open_shell_dialog(ClassicHandler handler, int16_t style, int32_t type, const int16_t args[16],
                               int16_t kind, const char* template_name, DialogItem* items, int16_t item_count)
{
    // The shell's own templates are looked up in the language module, so the dialogs come in the
    // chosen language.
    return open_dialog_window(handler, style, type, args, kind, template_name, items, item_count,
                              language_module().v);
}

ChildWindow* open_module_dialog(ClassicHandler handler, int16_t style, int32_t type, const int16_t args[16],
                                int16_t kind, const char* template_name, DialogItem* items, int16_t item_count,
                                ModuleRecord* module)
{
    return open_dialog_window(handler, style, type, args, kind, template_name, items, item_count,
                              module != nullptr ? module->resourceInstance.v : 0, module);
}

int16_t destroy_dialog_window(ChildWindow* dialog)
{
    if (dialog == nullptr)
        return 0;
    // The first argument tells the handler how the dialog is being closed. An answer of 0 keeps
    // the dialog, with its window and record untouched.
    dialog->args[0] = kCloseDialogDestroyed;
    if (dialog->handler != nullptr && send_window_event(dialog, kEventClose) == 0)
        return 0;
    remove_window_menu_entry(dialog);
    // Marked as closing and cut off from its handler before the window goes, so that the messages
    // of the destruction reach no handler.
    dialog->state = int16_t(dialog->state | ChildWindow::kClosing);
    dialog->handler = nullptr;
    if (dialog->window && dialog->window != ChildWindow::kPendingWindow)
        pw::destroy_window(dialog->window);
    dialog->dialogTemplate = nullptr;
    unlink(dialog);
    delete dialog;
    return 1;
}

int16_t close_document_window(ChildWindow* window, int16_t code)
{
    if (window == nullptr)
        return 0;
    window->args[0] = code;
    if ((window->kind & ChildWindow::kDocument) == 0)
        return 0;
    // The window does not count as open while its handler decides; a refusal puts the flag back.
    window->state = int16_t(window->state & ~ChildWindow::kOpen);
    if (send_window_event(window, kEventClose) == 0) {
        window->state = int16_t(window->state | ChildWindow::kOpen);
        return 0;
    }
    // The close event is the last one the handler gets; messages sent while the window is
    // destroyed no longer reach it.
    window->handler = nullptr;
    // Saved and restored rather than set to 0, since a close may happen inside a stretch that
    // already holds input and ticks back.
    const int16_t interaction = interaction_suspended;
    const int16_t ticks = ticks_suppressed;
    interaction_suspended = 1;
    ticks_suppressed = 1;
    remove_window_menu_entry(window);
    // An MDI child is destroyed through its document area, which keeps its own account of the
    // children. The record is still linked meanwhile, so lookups by handle work during the
    // destruction.
    pw::send_message(mdi_client, pw::Msg::MdiDestroy, window->window.v, 0);
    interaction_suspended = interaction;
    ticks_suppressed = ticks;
    unlink(window);
    forget_remembered_window(window);
    delete window;
    // The next window in the list comes forward. With no document left the hook is called all the
    // same, so that the shell notices there is no front window.
    if (document_windows != nullptr)
        activate_window(document_windows);
    else if (shell_hooks.after_activate != nullptr)
        shell_hooks.after_activate();
    return 1;
}

intptr_t window_command(ChildWindow* window, uintptr_t command)
{
    if (window == nullptr)
        return 0;
    // The system's commands carry extra information in their low four bits, so they are compared
    // after masking. The layer's own three entries are compared as they are.
    const uintptr_t system = command & 0xFFF0;
    if (command == 16 || system == pw::Sc::Close)
        return close_request(window, kCloseClose);
    if (command == 32)
        return close_request(window, kCloseAsk);
    if (command == 48)
        default_window_place(window);
    else if (system == pw::Sc::Maximize)
        window->state = int16_t(window->state | ChildWindow::kMaximised);
    else if (system == pw::Sc::Restore)
        window->state = int16_t(window->state & ~ChildWindow::kMaximised);
    return 0;
}

namespace {

intptr_t close_with_code(ChildWindow* window, int16_t code, bool ask)
{
    if (window == nullptr)
        return 0;
    // The click that may follow the close must not count as an activation click: the counter
    // is lowered for the duration and then set back to what it was (the window activated by the
    // close did not come forward by a click).
    const int16_t kept_clicks = activation_clicks;
    --activation_clicks;
    record_message(window->window, recorded_wparam, recorded_lparam);
    // The question is asked when all four conditions hold: the caller allows it, the code asks for
    // it, it is not switched off, and the window is an editor. Answer 0 turns the code into a
    // plain close, a positive one cancels, and a negative one keeps the asking code.
    if (ask && code == kCloseAsk && close_without_question == 0 && (window->type & kTypeEditors) != 0) {
        const int answer = decide_box(common_text(79), common_text(78), common_text(5));
        if (answer == 0) {
            code = kCloseClose;
        } else if (answer > 0) {
            // Cancel: the editor stays open as it was.
            activation_clicks = kept_clicks;
            return 0;
        }
    }
    // Read before the close, because the record is gone afterwards.
    const bool maximised = (window->state & ChildWindow::kMaximised) != 0;
    const bool arrangement = (window->type & kTypeArrangement) != 0;
    close_document_window(window, code);
    if (maximised && !arrangement) {
        pw::Message pending;
        // Takes at most one waiting system command from the frame's queue, so that it does not act
        // on the window that comes forward next.
        pw::peek_message(pending, frame_window, pw::Msg::SysCommand, pw::Msg::SysCommand, pw::Pm::Remove);
    }
    activation_clicks = kept_clicks;
    // A cancelled question answers 0; otherwise the code passed to the close comes back.
    return code;
}

}  // namespace

intptr_t close_request(ChildWindow* window, int16_t code)
{
    return close_with_code(window, code, true);
}

intptr_t requested_close(ChildWindow* window, int16_t code)
{
    // The close has been decided elsewhere, so even a code that asks brings up no question.
    return close_with_code(window, code, false);
}

int16_t close_wind(ChildWindow* window, int16_t code)
{
    if (window == nullptr)
        return 1;
    // Pure dialogs go at once. A document window is closed through a posted message, which is
    // handled after the current handler has returned and its scope has finished with the record.
    if ((window->kind & (ChildWindow::kModelessDialog | ChildWindow::kTemplateDialog)) != 0 &&
        (window->kind & ChildWindow::kDocument) == 0) {
        destroy_dialog_window(window);
        return 1;
    }
    // Narrowed to 16 bits first, so that a negative code does not fill the upper bits of the
    // message argument.
    pw::post_message(window->window, kPostedCloseMessage, uintptr_t(uint16_t(code)), 0);
    return 1;
}

int16_t close_windows_of_type(int32_t mask)
{
    defer_painting(frame_window);
    int16_t all = 1;
    // The next record is read before the close, which deletes the current one. A refusal is
    // remembered in the answer, but the loop goes on to the other windows.
    for (ChildWindow* window = document_windows; window != nullptr;) {
        ChildWindow* next = window->next;
        if ((window->type & mask) != 0 && close_document_window(window, kCloseClose) == 0)
            all = 0;
        window = next;
    }
    for (ChildWindow* dialog = modeless_dialogs; dialog != nullptr;) {
        ChildWindow* next = dialog->next;
        if ((dialog->type & mask) != 0 && destroy_dialog_window(dialog) == 0)
            all = 0;
        dialog = next;
    }
    defer_painting(nullptr);
    return all;
}

// ---- Activating and showing

int16_t activate_window(ChildWindow* window)
{
    // The activate event can itself lead to another activation; that inner call is turned away
    // with 0, and the outer one finishes.
    if (window == nullptr || g_activating)
        return 0;
    const ReentryGuard guard(g_activating);
    // Moving the record to the head of its list is what makes it the front window for front_window
    // and for the searches by type.
    unlink(window);
    push_front(window);
    window->state = int16_t(window->state | ChildWindow::kActive);
    send_window_event(window, kEventActivate);
    if (shell_hooks.after_activate != nullptr)
        shell_hooks.after_activate();
    return 1;
}

int16_t deactivate_window(ChildWindow* window)
{
    // Has a flag of its own, so a window can be deactivated while another one is being activated.
    // The record keeps its place in the list.
    if (window == nullptr || g_deactivating)
        return 0;
    const ReentryGuard guard(g_deactivating);
    window->state = int16_t(window->state & ~ChildWindow::kActive);
    send_window_event(window, kEventDeactivate);
    return 1;
}

void show_window_front(ChildWindow* window)
{
    if (window == nullptr || window == document_windows)
        return;
    // Standard MDI passes the maximised state on to the child activated next, so a maximised front
    // window is restored first.
    ChildWindow* front = document_windows;
    if (front != nullptr && (front->state & ChildWindow::kOpen) != 0 && pw::is_zoomed(front->window))
        pw::send_message(mdi_client, pw::Msg::MdiRestore, front->window.v, 0);
    if (!pw::is_visible(window->window) || pw::is_zoomed(window->window) || pw::is_iconic(window->window))
        pw::show_window(window->window, pw::Show::ShowNormal);
    // Enabled before it is activated, because a disabled window cannot take input.
    pw::enable_window(window->window, true);
    // Dialogs are no MDI children, so the document area is not asked to activate them; they are
    // just raised.
    if ((window->kind & ChildWindow::kDocument) != 0)
        pw::send_message(mdi_client, pw::Msg::MdiActivate, window->window.v, 0);
    pw::bring_to_top(window->window);
}

void bring_window_to_top(ChildWindow* window) { show_window_front(window); }

void bring_frame_to_top()
{
    if (frame_window) {
        // A minimised frame would stay an icon when it is brought to the foreground, so it is
        // restored first.
        if (pw::is_iconic(frame_window))
            pw::show_window(frame_window, pw::Show::Restore);
        pw::set_foreground_window(frame_window);
        pw::bring_to_top(frame_window);
    }
}

// ---- Finding

ChildWindow* find_window(WinId handle)
{
    if (!handle)
        return nullptr;
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
        if (w->window == handle)
            return w;
    // The pending mark is no real handle and has no parent to ask for.
    const WinId parent = handle == ChildWindow::kPendingWindow ? WinId{} : pw::parent(handle);
    // A control directly inside a modeless dialog finds its dialog too. Documents and modal
    // dialogs are found by their own handle alone.
    for (ChildWindow* w = modeless_dialogs; w != nullptr; w = w->next)
        if (w->window == handle || (parent && w->window == parent))
            return w;
    for (ChildWindow* w = modal_dialogs; w != nullptr; w = w->next)
        if (w->window == handle)
            return w;
    return nullptr;
}

ChildWindow* focus_window()
{
    const WinId focus = pw::focus_window();
    if (!focus)
        return nullptr;
    if (ChildWindow* window = find_window(focus))
        return window;
    // The focus often lies on a control, so its parent is tried when the handle itself is unknown.
    return find_window(pw::parent(focus));
}

ChildWindow* window_at_point(pw::Point screen)
{
    // Climbs from the innermost window under the point until a handle belongs to a record, so
    // controls at any depth lead to their window.
    for (WinId win = pw::window_from_point(screen); win; win = pw::parent(win))
        if (ChildWindow* window = find_window(win))
            return window;
    return nullptr;
}

ChildWindow* window_at_cursor() { return window_at_point(pw::cursor_pos()); }

WinId window_handle_at_cursor() { return pw::window_from_point(pw::cursor_pos()); }

// An open modal dialog takes precedence over all document windows.
ChildWindow* front_window() { return modal_dialogs != nullptr ? modal_dialogs : document_windows; }

ChildWindow* next_window(ChildWindow* window) { return window != nullptr ? window->next : nullptr; }

ChildWindow* find_window_of_type(int32_t mask)
{
    // One common bit is enough for a match. Documents are searched before modeless dialogs, and
    // modal dialogs are not searched.
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
        if ((w->type & mask) != 0)
            return w;
    for (ChildWindow* w = modeless_dialogs; w != nullptr; w = w->next)
        if ((w->type & mask) != 0)
            return w;
    return nullptr;
}

int16_t count_windows_of_type(int32_t mask)
{
    int16_t count = 0;
    // Counts documents and leaves dialogs out, so the count can be 0 while find_window_of_type
    // finds a dialog.
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
        if ((w->type & mask) != 0)
            ++count;
    return count;
}

ChildWindow* other_window_of_type(int32_t mask, ChildWindow* except)
{
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
        if (w != except && (w->type & mask) != 0)
            return w;
    return nullptr;
}

int16_t any_window_maximised()
{
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
        if ((w->state & ChildWindow::kMaximised) != 0)
            return 1;
    return 0;
}

// ---- Broadcasts

void broadcast_event(int16_t event, int32_t mask, int32_t submask, ChildWindow* except, const int16_t args[16])
{
    const WinId previous = current_event_window;
    for (ChildWindow* w = document_windows; w != nullptr;) {
        // Read before the event, because a handler may activate its window and so reorder the
        // list. With a, b, c, activating b gives b, a, c: b's next would then be a again, whereas
        // the saved one is still c.
        ChildWindow* next = w->next;
        if (w != except && meets(w->type, mask) && meets(w->subtype, submask)) {
            // Each receiver gets its own copy, so one handler's changes to its arguments do not
            // reach the next window.
            copy_args(w, args);
            send_window_event(w, event);
        }
        w = next;
    }
    current_event_window = previous;
}

void broadcast_command(int32_t mask, int32_t submask, ChildWindow* except, const int16_t args[16])
{
    broadcast_event(kEventCommand, mask, submask, except, args);
}

int16_t send_command_front(const int16_t args[16])
{
    ChildWindow* front = document_windows;
    if (front == nullptr)
        return 0;
    copy_args(front, args);
    const int16_t answer = send_window_event(front, kEventCommand);
    // A command marks the window as changed, unless it was sent while a timer message was being
    // handled. The window is looked up again first, since the command may have closed it.
    if (uint16_t(current_message) != pw::Msg::Timer && find_window(front->window) == front)
        front->state = int16_t(front->state | ChildWindow::kChanged);
    return answer;
}

void redraw_windows_of_type(int32_t mask, int32_t submask, ChildWindow* except)
{
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next) {
        if (w != except && meets(w->type, mask) && meets(w->subtype, submask)) {
            // Repaints at once, background included, instead of waiting for the message loop to
            // get to it.
            pw::invalidate_rect(w->window, nullptr, true);
            pw::update_window(w->window);
        }
    }
}

void send_tick_to_windows()
{
    // The three heads are read before the first tick goes out. Minimised windows get no ticks.
    for (ChildWindow* list : {modeless_dialogs, document_windows, modal_dialogs}) {
        for (ChildWindow* w = list; w != nullptr;) {
            ChildWindow* next = w->next;
            if (!pw::is_iconic(w->window))
                send_window_event(w, kEventTick);
            w = next;
        }
    }
}

// ---- Enabling and showing

void enable_window(ChildWindow* window, bool on)
{
    // Calls the system only when the state really changes, which spares the window needless
    // messages.
    if (window != nullptr && pw::is_enabled(window->window) != on)
        pw::enable_window(window->window, on);
}

void enable_list(ChildWindow* first, bool on)
{
    for (ChildWindow* w = first; w != nullptr; w = w->next)
        enable_window(w, on);
}

void enable_following_dialogs(bool on)
{
    // Of the modeless dialogs only those that are built from a template and ask for it by style
    // follow along; the others keep their state.
    for (ChildWindow* w = modeless_dialogs; w != nullptr; w = w->next)
        if ((w->kind & ChildWindow::kTemplateDialog) != 0 && (w->style & ChildWindow::kEnabledWithAll) != 0)
            enable_window(w, on);
}

void enable_all_windows(bool on)
{
    enable_list(modal_dialogs, on);
    enable_list(document_windows, on);
    enable_following_dialogs(on);
}

void toggle_window_visible(ChildWindow* window)
{
    if (window != nullptr)
        pw::show_window(window->window, pw::is_visible(window->window) ? pw::Show::Hide : pw::Show::ShowNA);
}

void show_or_hide_window(ChildWindow* window, bool show)
{
    if (window == nullptr)
        return;
    const pw::Rect rect = pw::window_rect(window->window);
    const WinId parent = pw::parent(window->window);
    // A child is placed in its parent's client coordinates, a window without a parent in screen
    // coordinates, so the place is brought into the form set_window_pos expects.
    pw::Point place = parent ? pw::screen_to_client(parent, {rect.left, rect.top}) : pw::Point{rect.left, rect.top};
    if ((window->kind & ChildWindow::kToolkit) != 0 && window->window != transport_window()) {
        // Recognises a toolkit window still parked out of view. One created for x 10 stands at
        // 10010 and comes to 10; later calls find it below 10000 and leave it there, and hiding
        // does not park it again.
        if (show && place.x >= 10000 && place.y >= 10000) {
            // The record holds the client size, so the frame for the window's present style is
            // added to get the outer size.
            const pw::Rect outer = pw::adjust_window_rect({0, 0, window->width, window->height},
                                                          pw::window_style(window->window),
                                                          pw::window_ex_style(window->window), false);
            pw::set_window_pos(window->window, pw::kTop, place.x - 10000, place.y - 10000, outer.width(),
                               outer.height(), pw::Swp::NoActivate);
            pw::bring_to_top(window->window);
        }
    } else if ((window->style & ChildWindow::kOverFrontWindow) == 0 && mdi_client) {
        const pw::Rect area = pw::client_rect(mdi_client);
        // Keeps at least a graspable strip in view by one step of 40 per direction. In an area
        // 1000 wide, x 970 lies beyond 960 and becomes 930.
        constexpr int kMargin = 40;
        int x = place.x;
        int y = place.y;
        if (x > area.right - kMargin)
            x -= kMargin;
        if (y > area.bottom - kMargin)
            y -= kMargin;
        if (x + rect.width() < area.left + kMargin)
            x += kMargin;
        if (y + rect.height() < area.top + kMargin)
            y += kMargin;
        if (x != place.x || y != place.y)
            pw::set_window_pos(window->window, {}, x, y, 0, 0, pw::Swp::NoSize | pw::Swp::NoZOrder | pw::Swp::NoActivate);
    }
    // A hidden window is disabled too, so it cannot receive input while it is out of sight.
    enable_window(window, show);
    pw::show_window(window->window, show ? pw::Show::ShowNA : pw::Show::Hide);
}

int16_t window_usable(ChildWindow* window)
{
    return window != nullptr && pw::is_visible(window->window) && pw::is_enabled(window->window) ? 1 : 0;
}

int16_t any_window_changed(ChildWindow* first)
{
    for (ChildWindow* w = first; w != nullptr; w = w->next)
        if ((w->state & ChildWindow::kChanged) != 0)
            return 1;
    // The arrangement keeps its changes outside the window records, so it is asked as well when no
    // window is marked.
    return any_arrangement_changed() != 0 ? 1 : 0;
}

void clear_windows_changed(ChildWindow* first)
{
    for (ChildWindow* w = first; w != nullptr; w = w->next)
        w->state = int16_t(w->state & ~ChildWindow::kChanged);
    clear_arrangement_changed();
}

// ---- Drawing target

namespace {
// Gives back the context the target holds (none when it was never made).
void release_held_dc()
{
    // A context that was deferred and never used is not there to give back. The printer's context
    // did not come from a window and is left alone here.
    if (current_draw_dc.held() != 0 && current_draw_window != kPrinterTarget)
        pw::release_dc(current_draw_window, plat::gfx::DcId{uint32_t(current_draw_dc.held())});
    current_draw_dc = 0;
}
}  // namespace

void set_draw_target(WinId handle)
{
    release_held_dc();
    current_draw_window = handle;
    // The printer's context is taken at once, while a window's is fetched on first use. With an
    // empty or pending handle the target is set but has no context.
    if (handle == kPrinterTarget)
        current_draw_dc = printer_dc();
    else if (handle && handle != ChildWindow::kPendingWindow)
        current_draw_dc.defer(handle);
}

void release_draw_target(WinId handle)
{
    if (!handle)
        return;
    // The drawing objects go first, while the context they were used with still exists.
    release_drawing_objects();
    if (current_draw_dc.held() != 0 && handle != kPrinterTarget && current_draw_window == handle)
        pw::release_dc(handle, plat::gfx::DcId{uint32_t(current_draw_dc.held())});
    current_draw_window = {};
    current_draw_dc = 0;
}

void push_draw_target()
{
    // A full stack saves nothing and leaves the present target as it is, after a beep and a
    // warning.
    if (g_target_depth >= kDrawTargetDepth) {
        pw::message_beep(0);
        show_warning(shell_text(10250));
        return;
    }
    g_target_stack[g_target_depth++] = current_draw_window;
    release_held_dc();
}

WinId pop_draw_target_window()
{
    release_held_dc();
    current_draw_window = {};
    if (g_target_depth > 0) {
        const WinId saved = g_target_stack[--g_target_depth];
        // An empty entry means there was no target when it was pushed, so none is set now.
        if (saved)
            set_draw_target(saved);
        return saved;
    }
    return {};
}

void pop_draw_target() { pop_draw_target_window(); }

void draw_to_window(ChildWindow* window)
{
    if (window != nullptr)
        set_draw_target(window->window);
}

void push_and_draw_to(ChildWindow* window)
{
    push_draw_target();
    draw_to_window(window);
}

void draw_into_window(ChildWindow* window)
{
    // There is one place to remember the borrowed state, so an earlier borrowing is ended before a
    // new one begins.
    if (g_borrowing)
        end_draw_into_window();
    // While a window handles its own event it is already the target, so nothing is borrowed and
    // the matching end call does nothing.
    if (window == nullptr || window->window == current_event_window)
        return;
    g_borrowed_event_window = current_event_window;
    g_borrowing = true;
    push_and_draw_to(window);
    current_event_window = window->window;
}

void end_draw_into_window()
{
    if (!g_borrowing)
        return;
    pop_draw_target();
    current_event_window = g_borrowed_event_window;
    g_borrowed_event_window = {};
    g_borrowing = false;
}

int draw_target_depth() { return g_target_depth; }

void forget_all_windows()
{
    // Drops the records without calling a handler or destroying a window, and then resets the
    // shared state, so that later windows start from a clean slate.
    for (ChildWindow** list : {&document_windows, &modeless_dialogs, &modal_dialogs}) {
        while (*list != nullptr) {
            ChildWindow* window = *list;
            *list = window->next;
            delete window;
        }
    }
    g_target_depth = 0;
    current_draw_window = {};
    current_draw_dc = 0;
    current_event_window = {};
    g_borrowing = false;
    g_activating = false;
    g_deactivating = false;
}

// ---- The toolkit's classic layer

namespace {

MixerEditHandler mixer_edit_handler = nullptr;

// Lets the toolkit use the shell's windows without knowing the shell: most calls pass straight on
// to the functions of the same purpose above.
class ShellClassicLayer final : public UClassicLayer {
public:
    ChildWindow* createChildWindow(ClassicHandler handler, int16_t style, int32_t type, const int16_t args[16],
                                   int16_t kind) override
    {
        return create_child_window(handler, style, type, args, kind);
    }
    ChildWindow* openTemplateDialog(ClassicHandler handler, int16_t style, int32_t type, const int16_t args[16],
                                    int16_t kind, int32_t templateId) override
    {
        // A name of the form #123 is the usual way to write a numbered resource as text.
        const std::string name = "#" + std::to_string(templateId);
        return open_shell_dialog(handler, style, type, args, kind, name.c_str(), nullptr, 0);
    }
    void showChildWindow(ChildWindow* window, bool show) override { show_or_hide_window(window, show); }
    void addWindowMenuEntry(ChildWindow* window) override { add_window_menu_entry(window); }
    void closeWind(ChildWindow* window, int16_t argument) override { close_wind(window, argument); }
    void destroyDialogWindow(ChildWindow* window) override { destroy_dialog_window(window); }
    void showWindowFront(ChildWindow* window) override { show_window_front(window); }
    void bringMainWindowToTop() override { bring_frame_to_top(); }
    void drawSizeBox(ChildWindow* window) override
    {
        // The grip is a control that paints itself, so it only needs to be marked for repainting.
        if (window != nullptr && window->sizeGrip)
            pw::invalidate_rect(window->sizeGrip, nullptr, true);
    }
    void dragDialogWindow(ChildWindow* window) override
    {
        drag_window(window);
    }
    bool mouseHeld() override
    {
        // The top bit of the key state says that the button is down at this moment, whatever
        // messages are still waiting.
        return (pw::async_key_state(pw::Vk::LButton) & 0x8000) != 0 ||
               (pw::async_key_state(pw::Vk::RButton) & 0x8000) != 0;
    }
    int16_t transportKeyEvent(ChildWindow* window) override { return transport_window_key(window); }
    // Not sent back to the window as event 8: its toolkit handler would ask here again.
    int16_t mixerEditCommand(ChildWindow* window) override
    {
        return mixer_edit_handler != nullptr && window != nullptr ? mixer_edit_handler(window) : int16_t(0);
    }
    void drawDialog(ChildWindow* window) override
    {
        if (window != nullptr)
            pw::redraw_window(window->window, nullptr, {}, pw::Rdw::Invalidate | pw::Rdw::AllChildren | pw::Rdw::UpdateNow);
    }
    void assignPaletteSlot(ChildWindow* window) override { (void)window; }
    void setEffectGroupMenuText(int16_t flag) override { (void)flag; }
    // The shell's in-place text popup; whether the text came back changed (an entry that
    // was cancelled, refused or ended on the old text leaves nothing to hand over).
    bool editTextPopup(char* buffer, const int16_t rect[4], int16_t limit) override
    {
        // A second popup cannot open over the first, and a limit below 1 leaves no room for text.
        if (buffer == nullptr || limit < 1 || text_popup_open())
            return false;
        // The old text is copied because the popup edits the buffer in place. The length is
        // bounded by the limit in case no terminator comes before it.
        const std::string before(buffer, strnlen(buffer, size_t(limit)));
        edit_text_popup(buffer, rect, limit);
        return before != buffer;
    }
    void setClickSource(int16_t source) override { click_source = source; }
    bool editValue(ValueEntryRecord& record) override { return edit_framework_value(record); }
    void setClickState(ClickState state) override { set_click_state(state); }
    ChildWindow* documentList() override { return document_windows; }
    ChildWindow* dialogList() override { return modeless_dialogs; }
};

// Lives as long as the program, so the pointer given to the toolkit stays valid until it is taken
// back with null.
ShellClassicLayer g_layer;

}  // namespace

void install_classic_layer(bool on) { set_classic_layer(on ? &g_layer : nullptr); }

void set_mixer_edit_handler(MixerEditHandler handler) { mixer_edit_handler = handler; }
