// A stand-in for the start-up, the child windows and the language texts under the event
// services: the shell values, the three window lists with the lookup, event sending and
// activation, the loop step, and a text table. Logs what the window commands are asked.

#include "shell/tests/events/shell_test_support.h"

#include <map>
#include <string>
#include "platform/win/codes.h"
#include "platform/win/windows/message.h"
#include "shell/keys.h"

// Keeps the shell's state as plain globals and gives the window calls simple working bodies, so
// that event code can run against them in the tests. A message passes through main_loop_step to a
// window procedure, find_window turns a window into its record, and send_window_event hands an
// event to the record's handler. Each list has its front window first; activate_window and
// show_window_front reorder it. Commands, close requests and dialog destruction only add a line to
// layer_log and change no window.
int16_t modal_state = 0;
int16_t interaction_suspended = 0;
int16_t ticks_suppressed = 0;
int16_t current_message = 0;
int16_t app_active = 0;
plat::win::WinId frame_window;
plat::win::WinId mdi_client;
void (*deferred_call_runner)() = nullptr;
plat::win::WinId deferred_paint_window;
plat::win::WinId skipped_paint_window;
ChildWindow* document_windows = nullptr;
ChildWindow* modeless_dialogs = nullptr;
ChildWindow* modal_dialogs = nullptr;
plat::win::WinId current_event_window;
int16_t tick_mouse_x = 0;
int16_t tick_mouse_y = 0;

namespace shelltest {

std::vector<std::string> layer_log;
int draw_depth = 0;
std::map<int32_t, std::string> texts;

}  // namespace shelltest


namespace {

// With parentMatches, a control finds the record of the dialog that is its parent. kWaitingWindow
// marks a window still being made, so it is compared with the records but not asked for a parent.
ChildWindow* findIn(ChildWindow* list, plat::win::WinId window, bool parentMatches)
{
    for (ChildWindow* w = list; w != nullptr; w = w->next) {
        if (w->window == window)
            return w;
        if (parentMatches && window != kWaitingWindow && plat::win::parent(window) == w->window)
            return w;
    }
    return nullptr;
}

ChildWindow*& headOf(ChildWindow* window)
{
    // This bit is tested first, so a kind that also has a modeless bit still belongs to
    // modal_dialogs.
    if ((window->kind & 0x10) != 0)
        return modal_dialogs;
    if ((window->kind & (ChildWindow::kTemplateDialog | 0x2)) != 0)
        return modeless_dialogs;
    return document_windows;
}

void toFront(ChildWindow* window)
{
    ChildWindow*& head = headOf(window);
    // Walks the links rather than the records, so the head needs no special case. The record must
    // be unlinked before it is put in front, or the list would form a loop; a record not yet
    // listed is simply added.
    for (ChildWindow** p = &head; *p != nullptr; p = &(*p)->next) {
        if (*p == window) {
            *p = window->next;
            break;
        }
    }
    window->next = head;
    head = window;
}

}  // namespace

int16_t main_loop_step()
{
    plat::win::Message message;
    // Both the quit message (0) and a failure (negative) end the loop.
    if (plat::win::get_message(message) <= 0)
        return 0;
    // Set before the dispatch, so that a window procedure can read which message it is handling.
    current_message = int16_t(message.id);
    plat::win::translate_message(message);
    plat::win::dispatch_message(message);
    return 1;
}

ChildWindow* find_window(plat::win::WinId window)
{
    if (ChildWindow* w = findIn(document_windows, window, false))
        return w;
    if (ChildWindow* w = findIn(modeless_dialogs, window, true))
        return w;
    return findIn(modal_dialogs, window, false);
}

ChildWindow* find_window_of_type(int32_t mask)
{
    // Documents win over modeless dialogs, and modal dialogs are not searched. One common bit with
    // the mask is enough.
    for (ChildWindow* list : {document_windows, modeless_dialogs}) {
        for (ChildWindow* w = list; w != nullptr; w = w->next) {
            if ((w->type & mask) != 0)
                return w;
        }
    }
    return nullptr;
}

int16_t send_window_event(ChildWindow* window, int16_t event)
{
    if (window == nullptr || window->handler == nullptr)
        return 0;
    // A handler may send further events, so the outer window is put back afterwards. The record is
    // not read again once its handler has run.
    const plat::win::WinId before = current_event_window;
    current_event_window = window->window;
    const int16_t answer = window->handler(window, event);
    key_modifiers = 0;
    current_event_window = before;
    return answer;
}

void show_window_front(ChildWindow* window)
{
    shelltest::layer_log.push_back(std::string("front ") + window->title);
    toFront(window);
}

int16_t activate_window(ChildWindow* window)
{
    static bool activating = false;
    // A handler that activates a window during event 2 gets 0 here instead of recursing.
    if (window == nullptr || activating)
        return 0;
    activating = true;
    toFront(window);
    window->state |= ChildWindow::kActive;
    send_window_event(window, 2);
    activating = false;
    return 1;
}

int16_t deactivate_window(ChildWindow* window)
{
    if (window == nullptr)
        return 0;
    // Cleared before event 9 is sent, so the handler already sees the window as inactive; the list
    // order stays.
    window->state &= int16_t(~ChildWindow::kActive);
    send_window_event(window, 9);
    return 1;
}

intptr_t window_command(ChildWindow* window, uintptr_t command)
{
    shelltest::layer_log.push_back(std::string("command ") + std::to_string(command) + " " + window->title);
    return 0;
}

intptr_t close_request(ChildWindow* window, int16_t code)
{
    shelltest::layer_log.push_back(std::string("close ") + std::to_string(code) + " " + window->title);
    return code;
}

void push_draw_target()
{
    ++shelltest::draw_depth;
}

void pop_draw_target()
{
    --shelltest::draw_depth;
}

void set_draw_target(plat::win::WinId) {}

void release_draw_target(plat::win::WinId) {}

TextBlock* load_text_block(int32_t first)
{
    const auto it = shelltest::texts.find(first);
    if (it == shelltest::texts.end())
        return nullptr;
    // The block carries no text, only the number before its first one; block_text reads the table
    // by the full number.
    return new TextBlock{nullptr, int16_t(first - 1), 0, nullptr};
}

const char* block_text(const TextBlock* block, int32_t n)
{
    const auto it = shelltest::texts.find(n);
    if (block == nullptr || it == shelltest::texts.end())
        return "*.*.*.*.*.*.*.*";
    return it->second.c_str();
}

void free_text_block(TextBlock* block)
{
    delete block;
}

const char* common_text(int32_t n)
{
    const auto it = shelltest::texts.find(n);
    return it != shelltest::texts.end() ? it->second.c_str() : "*.*.*.*.*.*.*.*";
}

int16_t destroy_dialog_window(ChildWindow* dialog)
{
    shelltest::layer_log.push_back(std::string("destroy ") + dialog->title);
    return 1;
}
