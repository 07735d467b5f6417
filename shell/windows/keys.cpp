/*
 * Turns the recorded key message into a program key code and offers it to the modal dialog, the
 * modeless dialogs, the transport handling and the document window until one takes it. The code
 * and the modifiers travel in the globals shared_key_code and key_modifiers, which are refreshed
 * from recorded_wparam, recorded_lparam and the live keyboard at each dispatch, so the message
 * must be recorded first. A nonzero answer ends the search. Smaller helpers report held keys and
 * pass certain clicks to the text-entry box.
 */
#include "shell/windows/keys.h"

#include <cstdint>
#include <cstdio>

#include "platform/win/codes.h"
#include "platform/win/host/test_control.h"
#include "platform/win/input/input.h"
#include "platform/win/input/focus.h"
#include "platform/win/windows/beep.h"
#include "platform/win/windows/window.h"
#include "shell/windows/event_links.h"
#include "shell/start/pending_services.h"
#include "shell/windows/pointer.h"
#include "shell/start/shell_state.h"
#include "shell/devices/transport_window.h"
#include "shell/windows/window_procs.h"

namespace win = plat::win;

int16_t key_modifiers = 0;
int16_t shared_key_code = 0;

namespace {

bool dispatching = false;  // a key is being dispatched

bool held(uint16_t vk)
{
    // The top bit, which makes the value negative, means the key is down now.
    return win::async_key_state(vk) < 0;
}

// The keypad keys whose navigation code applies with Num Lock on or Shift held, and whose
// keypad digit applies otherwise.
struct KeypadKey {
    uint16_t vk;
    int16_t navigation;
    int16_t digit;
};
constexpr KeypadKey kKeypadKeys[] = {
    {win::Vk::Clear, 9196, 25522}, {win::Vk::Prior, 9200, 25526}, {win::Vk::Next, 9194, 25520},
    {win::Vk::End, 9192, 25518},   {win::Vk::Home, 9198, 25524},  {win::Vk::Left, 9195, 25521},
    {win::Vk::Up, 9199, 25525},    {win::Vk::Right, 9197, 25523}, {win::Vk::Down, 9193, 25519},
};

struct KeyPair {
    uint16_t vk;
    int16_t code;
};
constexpr KeyPair kExtendedKeys[] = {
    {win::Vk::Return, kKeyKeypadEnter}, {win::Vk::Prior, kKeyPageUp}, {win::Vk::Next, kKeyPageDown},
    {win::Vk::End, 9104},  {win::Vk::Home, 9110},   {win::Vk::Left, 9107},
    {win::Vk::Up, 9111},   {win::Vk::Right, 9109},  {win::Vk::Down, 9105},
    {win::Vk::Insert, 9114}, {win::Vk::Delete, 9113}, {win::Vk::Divide, 9120},
};
constexpr KeyPair kPlainKeys[] = {
    {win::Vk::Back, 9102}, {win::Vk::Escape, 9101}, {win::Vk::Multiply, 9116},
    {win::Vk::Insert, kKeyKeypad0},
};

}  // namespace

// The extended table goes first because some virtual keys are in both: Insert is 9114 when
// extended but keypad 0 otherwise. An extended key not found there falls through to the other
// tables.
int16_t key_code_of(uint16_t vk, bool extended)
{
    if (extended) {
        for (const KeyPair& key : kExtendedKeys) {
            if (key.vk == vk)
                return key.code;
        }
    }
    for (const KeyPair& key : kPlainKeys) {
        if (key.vk == vk)
            return key.code;
    }
    if (vk >= win::Vk::Numpad0 && vk <= win::Vk::Numpad0 + 9)
        return int16_t(kKeyKeypad0 + (vk - win::Vk::Numpad0));
    for (const KeypadKey& key : kKeypadKeys) {
        if (key.vk == vk) {
            // The low bit of the key state is the toggle, not whether the key is pressed. End
            // gives 25518 with Num Lock off, and 9192 with it on or with Shift held.
            const bool numLock = (win::key_state(win::Vk::NumLock) & 1) != 0;
            return numLock || held(win::Vk::Shift) ? key.navigation : key.digit;
        }
    }
    // Keys outside the tables keep their virtual key code.
    return int16_t(vk);
}

void translate_key(bool with_extended)
{
    shared_key_code = key_code_of(uint16_t(recorded_wparam), with_extended && extended_key_flag != 0);
}

int16_t send_key_event(ChildWindow* window)
{
    if (window == nullptr || !win::is_enabled(window->window))
        return 0;
    // The handler may change args[0]; dispatch_key_now compares it with shared_key_code afterwards
    // to see whether a refused key may go on.
    window->args[0] = shared_key_code;
    window->args[1] = int16_t(recorded_wparam);
    window->args[2] = int16_t(win::low_word(uintptr_t(recorded_lparam)));
    window->args[3] = int16_t(win::high_word(uintptr_t(recorded_lparam)));
    if (send_window_event(window, 6) == 0)
        return 0;
    // Marked only when the window took the key.
    window->state |= ChildWindow::kChanged;
    return 1;
}

namespace {

int16_t dispatch_key_now();

struct KeySeen {
    uint32_t code;
    uint32_t window;
    char how;
    int16_t answer;
};
KeySeen keys_seen[8];
unsigned keys_seen_count = 0;

void keys_seen_note(char* text, int size)
{
    if (keys_seen_count == 0 || size <= 0)
        return;
    int at = std::snprintf(text, size_t(size), "last keys:");
    // The array is a ring of eight: after 11 keys the entries 3 to 10 are printed, oldest first,
    // from slots 3 to 7 and then 0 to 2.
    const unsigned first = keys_seen_count > 8 ? keys_seen_count - 8 : 0;
    for (unsigned i = first; i < keys_seen_count && at > 0 && at < size; ++i) {
        const KeySeen& k = keys_seen[i % 8];
        // snprintf returns the length it wanted, so at can pass size when the text is cut off, and
        // the loop condition then stops.
        at += std::snprintf(text + at, size_t(size - at), " %c%u@%u=%d", k.how, k.code, k.window, k.answer);
    }
}

}  // namespace

void note_key_seen(uint32_t code, uint32_t window, char how, int16_t answer)
{
    if (!win::test_control_active())
        return;
    // The writer is registered once, with the first key noted.
    if (keys_seen_count == 0)
        win::add_state_note(keys_seen_note);
    keys_seen[keys_seen_count % 8] = {code, window, how, answer};
    ++keys_seen_count;
}

int16_t dispatch_key()
{
    const int16_t answer = dispatch_key_now();
    note_key_seen(uint16_t(shared_key_code), 0, 'd', answer);
    return answer;
}

namespace {

int16_t dispatch_key_now()
{
    if (dispatching) {
        // A key that arrives while one is dispatched goes only to the front modal dialog.
        if (modal_dialogs == nullptr)
            return 1;
        // This overwrites the globals of the dispatch still under way, which is why that one keeps
        // its own copy of the modifiers.
        key_modifiers = 0;
        shared_key_code = 0;
        poll_modifier_keys();
        translate_key(false);
        return send_key_event(modal_dialogs);
    }
    dispatching = true;
    // Clears the mark on each return path below, so later keys are not taken for nested ones.
    struct Guard {
        ~Guard() { dispatching = false; }
    } guard;
    key_modifiers = 0;
    shared_key_code = 0;
    poll_modifier_keys();
    translate_key(true);
    const int16_t modifiers = key_modifiers;
    // Ctrl with an ordinary key belongs to the accelerators.
    if (modifiers == kModCtrl && shared_key_code <= kKeyAcceleratorLimit)
        return 0;
    if (modal_dialogs != nullptr) {
        if (send_key_event(modal_dialogs) != 0)
            return 1;
        if (modal_dialogs->args[0] != shared_key_code)
            return 0;  // the dialog stops the key
    }
    // A modal dialog that refused the key but left args[0] alone lets it reach these dialogs,
    // though not the transport or document window. The modifiers are set again before each call
    // because a handler may have changed them.
    for (ChildWindow* dialog = modeless_dialogs; dialog != nullptr; dialog = dialog->next) {
        key_modifiers = modifiers;
        dialog->args[0] = shared_key_code;
        if (send_window_event(dialog, 6) != 0)
            return 1;
    }
    // Without a transport window among the dialogs its key handling comes here, before the
    // document window, as that window's place in the list would give it.
    if (!transport_window() && modal_dialogs == nullptr) {
        key_modifiers = modifiers;
        if (transport_window_key(document_windows) != 0)
            return 1;
    }
    if (win::focus_window() && modal_dialogs == nullptr) {
        key_modifiers = modifiers;
        if (send_key_event(document_windows) != 0)
            return 1;
    }
    return 0;
}

}  // namespace

// Adds to key_modifiers without clearing it, so callers zero it first. Alt also counts when the
// recorded key-down message carries the context bit, even if the key is up by now.
int16_t poll_modifier_keys()
{
    const bool contextAlt = current_message == int16_t(win::Msg::KeyDown) &&
                            (uint32_t(recorded_lparam) & win::KeyData::Context) != 0;
    if (held(win::Vk::Menu) || contextAlt)
        key_modifiers |= kModAlt;
    if (held(win::Vk::Control))
        key_modifiers |= kModCtrl;
    if (held(win::Vk::Shift))
        key_modifiers |= kModShift;
    return key_modifiers;
}

// Replaces key_modifiers with the full live state; the mask narrows only the answer.
int16_t modifier_keys_down(int16_t mask)
{
    key_modifiers = 0;
    if (held(win::Vk::Menu))
        key_modifiers |= kModAlt;
    if (held(win::Vk::Control))
        key_modifiers |= kModCtrl;
    if (held(win::Vk::Shift))
        key_modifiers |= kModShift;
    return int16_t(key_modifiers & mask);
}

int16_t key_held(uint16_t virtualKey)
{
    return held(virtualKey) ? 1 : 0;
}

int16_t page_key_held()
{
    return held(win::Vk::Prior) || held(win::Vk::Next) ? 1 : 0;
}

// Also sets mouse_button_code, 2 for plus and 1 for minus. Plus wins when both are held, and with
// neither the code stays as it was.
int16_t plus_minus_held()
{
    if (held(win::Vk::Add)) {
        mouse_button_code = 2;
        return 1;
    }
    if (held(win::Vk::Subtract)) {
        mouse_button_code = 1;
        return 1;
    }
    return 0;
}

int16_t text_entry_click(intptr_t hit)
{
    const ShellEventLinks& links = shell_event_links();
    if (links.text_entry_running == nullptr || !links.text_entry_running())
        return 0;
    ChildWindow* dialog = modal_dialogs;
    if (dialog == nullptr || !win::is_visible(dialog->window))
        return 0;
    // hit is packed like the lParam of WM_SETCURSOR: the mouse message in the high word, the
    // hit-test code in the low word.
    const uint32_t press = win::high_word(uintptr_t(hit));
    const bool buttonDown = press == win::Msg::LButtonDown || press == win::Msg::RButtonDown ||
                            press == win::Msg::MButtonDown;
    // Only a button press outside the client area goes on to the dialog; others answer 0.
    if (!buttonDown || int16_t(win::low_word(uintptr_t(hit))) == win::Ht::Client)
        return 0;
    dialog->args[0] = 1;
    send_window_event(dialog, 1);
    return 1;
}

void beep()
{
    win::message_beep(0x30);  // the warning sound
}
