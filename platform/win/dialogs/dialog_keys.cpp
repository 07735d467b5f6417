/*
 * Gives the key and character messages of a dialog their dialog meaning: moving the focus,
 * pressing buttons, finding underlined letters and asking for help. is_dialog_message hands a
 * message to key_down or on_char; their true consumes it, their false lets it be translated and
 * dispatched as usual. A plain letter therefore passes twice, first as a key that key_down
 * declines, then as the character that translation made of it. The searches read the dialog's
 * control list afresh each time. Context help runs its own message loop under mouse capture and
 * shares its WM_HELP sender with F1.
 */
#include "platform/win/dialogs/dialog_keys.h"

#include "platform/win/windows/beep.h"
#include "platform/win/controls/button.h"
#include "platform/win/codes.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/dialog_state.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/message.h"
#include "platform/win/controls/static_control.h"
#include "platform/win/windows/window.h"

namespace plat::win {

using namespace dlg_detail;

namespace {

// Keys of the keyboard's own cancel and execute functions, which act as Escape and Enter.
constexpr uintptr_t kVkCancel = Vk::Cancel;
constexpr uintptr_t kVkExecute = Vk::Execute;

int index_of(const std::vector<WinId>& list, WinId w) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == w) return static_cast<int>(i);
    return -1;
}

void press_enter(WinId dlg, WinId focus, intptr_t code) {
    int id = Id::Ok;
    WinId button;
    if ((code & Dlgc::DefPushButton) && inside(dlg, focus)) {
        id = dlg_ctrl_id(focus);
        button = focus;
    } else {
        const auto r = static_cast<uintptr_t>(send_message(dlg, Dm::GetDefId, 0, 0));
        // Without the marker in the high word the answer holds no id, so IDOK stays.
        if (high_word(r) == kDcHasDefId) id = low_word(r);
        button = dlg_item(dlg, id);
    }
    // Only an existing, disabled button stops the command; when no control has the id, the command
    // is still sent, with a null button.
    if (button && !is_enabled(button)) {
        message_beep(BeepType::Ok);
        return;
    }
    send_command(dlg, id, button);
}

void send_help(WinId item, Point screen) {
    HelpInfo hi;
    hi.context_type = HelpContext::Window;
    hi.ctrl_id = dlg_ctrl_id(item);
    hi.item = item;
    hi.context_id = window_context_help_id(item);
    hi.mouse = screen;
    // The structure lives on this stack frame, so the pointer is good only while the send lasts.
    send_message(item, Msg::Help, 0, reinterpret_cast<intptr_t>(&hi));
}

bool key_down(WinId dlg, Message& m) {
    const WinId focus = m.win;
    const intptr_t code = dlg_code(focus, m.wp, &m);
    if (code & Dlgc::WantMessage) return false;
    switch (m.wp) {
    case Vk::Tab: {
        if (code & Dlgc::WantTab) return false;
        const bool back = key_state(Vk::Shift) < 0;
        const WinId t = next_dlg_tab_item(dlg, inside(dlg, focus) ? focus : WinId{}, back);
        if (t) dlg_set_focus(dlg, t);
        return true;
    }
    case Vk::Left:
    case Vk::Up:
    case Vk::Right:
    case Vk::Down: {
        if (code & Dlgc::WantArrows) return false;
        // With no focused control to start from there is no group to move in, yet the key is still
        // consumed.
        if (!inside(dlg, focus)) return true;
        const WinId t = next_dlg_group_item(dlg, focus, m.wp == Vk::Left || m.wp == Vk::Up);
        if (t && t != focus) {
            dlg_set_focus(dlg, t);
            if (dlg_code(t) & Dlgc::RadioButton) send_message(t, Bm::Click, 0, 0);
        }
        return true;
    }
    case Vk::Return:
    case kVkExecute: press_enter(dlg, focus, code); return true;
    case Vk::Escape:
    case kVkCancel: press_cancel(dlg); return true;
    case Vk::F1: send_help(inside(dlg, focus) ? focus : dlg, cursor_pos()); return true;
    default: return false;
    }
}

// Folds case so that letter and key compare equal: 0xE9 becomes 0xC9. 0xF7 is the division sign
// and 0xFF has its capital outside this block, so both stay as they are.
char upper(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 'a' + 'A');
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 0x20);  // CP1252 accented letters
    return c;
}

// The letter a text underlines with "&" ("&&" shows one "&"); 0 when none.
char mnemonic_of(const std::string& text) {
    // Stopping one short of the end ignores a trailing "&". In "A&&B&C" the pair at 1 and 2 is
    // skipped whole and the "&" at 4 yields C.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return upper(text[i + 1]);
    }
    return 0;
}

// Starts after the focus and reaches the focus itself last, so pressing a letter shared by several
// controls cycles through them. With 5 controls and the focus at 3 the order is 4, 0, 1, 2, 3;
// with no focus in the list, start is -1 and the order is 0 to 4.
WinId find_mnemonic(WinId dlg, char key, WinId focus) {
    const std::vector<WinId> list = dlg_detail::controls(dlg);
    const int n = static_cast<int>(list.size());
    const int start = index_of(list, focus);
    for (int k = 1; k <= n; ++k) {
        const WinId c = list[static_cast<size_t>((start + k + n) % n)];
        if (!can_focus(c)) continue;
        // A static with this style shows "&" as plain text, so it underlines nothing.
        if ((dlg_code(c) & Dlgc::Static) && (window_style(c) & Ss::NoPrefix)) continue;
        if (mnemonic_of(window_text(c)) == key) return c;
    }
    return {};
}

void use_mnemonic(WinId dlg, WinId c) {
    const intptr_t code = dlg_code(c);
    if (code & Dlgc::Static) {
        // A label gives its letter to the control after it.
        const std::vector<WinId> list = dlg_detail::controls(dlg);
        const int n = static_cast<int>(list.size());
        const int at = index_of(list, c);
        for (int k = 1; k < n; ++k) {
            const WinId t = list[static_cast<size_t>((at + k) % n)];
            if (can_focus(t) && !(dlg_code(t) & Dlgc::Static)) {
                dlg_set_focus(dlg, t);
                return;
            }
        }
        return;
    }
    if (code & (Dlgc::DefPushButton | Dlgc::UndefPushButton)) {
        send_message(c, Bm::Click, 0, 0);
    } else if (code & Dlgc::Button) {
        dlg_set_focus(dlg, c);
        send_message(c, Bm::Click, 0, 0);
    } else {
        dlg_set_focus(dlg, c);
    }
}

bool on_char(WinId dlg, Message& m, bool sys) {
    if (!sys && (dlg_code(m.win, m.wp, &m) & (Dlgc::WantChars | Dlgc::WantMessage))) return false;
    const char key = upper(static_cast<char>(m.wp & 0xFF));
    // Rejecting control characters and the blank also keeps out key 0, which would match every
    // control without a letter. The unsigned cast keeps accented letters, negative where char is
    // signed, from being dropped here.
    if (static_cast<unsigned char>(key) <= ' ') return false;
    const WinId c = find_mnemonic(dlg, key, inside(dlg, m.win) ? m.win : WinId{});
    if (!c) return false;
    use_mnemonic(dlg, c);
    return true;
}

}  // namespace

bool is_dialog_message(WinId dlg, Message& msg) {
    if (!dlg || !is_window(dlg) || !msg.win) return false;
    if (msg.win != dlg && !is_child(dlg, msg.win)) return false;
    bool handled = false;
    switch (msg.id) {
    case Msg::KeyDown: handled = key_down(dlg, msg); break;
    case Msg::Char: handled = on_char(dlg, msg, false); break;
    case Msg::SysChar: handled = on_char(dlg, msg, true); break;
    default: break;
    }
    if (!handled) {
        translate_message(msg);
        dispatch_message(msg);
    }
    // A focus change that the message brought (a click on a push button) moves the default.
    const std::optional<DialogState> s = get(dlg);
    const WinId f = focus_window();
    if (s && f != s->last_focus && inside(dlg, f)) follow_focus(dlg, f);
    return true;
}

WinId next_dlg_tab_item(WinId dlg, WinId from, bool previous) {
    const std::vector<WinId> list = dlg_detail::controls(dlg);
    const int n = static_cast<int>(list.size());
    const int start = index_of(list, from);
    for (int k = 1; k <= n; ++k) {
        int i;
        if (start < 0) i = previous ? n - k : k - 1;
        else i = ((previous ? start - k : start + k) % n + n) % n;
        const WinId c = list[static_cast<size_t>(i)];
        if (can_focus(c) && (window_style(c) & Style::TabStop)) return c;
    }
    return start < 0 ? WinId{} : from;
}

// The group runs from the nearest Style::Group control at or before `from` up to the next one, or
// to the ends of the list. For a group at 4 to 6 and `from` at 5, going back tries 4, then wraps
// to 6.
WinId next_dlg_group_item(WinId dlg, WinId from, bool previous) {
    const std::vector<WinId> list = dlg_detail::controls(dlg);
    const int n = static_cast<int>(list.size());
    const int at = index_of(list, from);
    if (at < 0) return {};
    int first = at;
    while (first > 0 && !(window_style(list[static_cast<size_t>(first)]) & Style::Group)) --first;
    int end = at + 1;
    while (end < n && !(window_style(list[static_cast<size_t>(end)]) & Style::Group)) ++end;
    const int size = end - first;
    for (int k = 1; k < size; ++k) {
        const int off = ((at - first + (previous ? -k : k)) % size + size) % size;
        const WinId c = list[static_cast<size_t>(first + off)];
        if (can_focus(c)) return c;
    }
    return from;
}

namespace dlg_detail {

void context_help_mode(WinId dlg) {
    const gfx::IconId before = current_cursor();
    set_capture(dlg);
    if (const gfx::IconId help = system_cursor(kHelpCursor)) set_cursor(help);
    for (;;) {
        Message m;
        const int r = get_message(m);
        if (r == 0) {
            // Posted again so that the loop outside this one ends too.
            post_quit_message(static_cast<int>(m.wp));
            break;
        }
        // Losing the capture ends the mode, as does the dialog's destruction by a message
        // dispatched below.
        if (r < 0 || capture_window() != dlg || !is_window(dlg)) break;
        if (m.id == Msg::LButtonDown || m.id == Msg::NcLButtonDown) {
            const Point at = m.pt;
            const WinId under = window_from_point(at);
            if (under == dlg || (under && is_child(dlg, under))) {
                // Disabled controls answer too: find the child directly under the point.
                WinId item = child_window_from_point(dlg, screen_to_client(dlg, at), Cwp::SkipInvisible);
                if (!item) item = dlg;
                // Capture and cursor are given back before the send, so a help handler that sets
                // its own keeps them.
                release_capture();
                set_cursor(before);
                send_help(item, at);
                return;
            }
            break;
        }
        if (m.id == Msg::RButtonDown || m.id == Msg::MButtonDown || m.id == Msg::NcRButtonDown) break;
        if (m.id == Msg::KeyDown || m.id == Msg::SysKeyDown) {
            if (m.wp == Vk::Escape) break;
            continue;
        }
        // Swallowed so that no window reacts to the mouse or keys during the mode; other messages,
        // such as painting and timers, still go out.
        if ((m.id >= Msg::MouseFirst && m.id <= Msg::MouseLast) || (m.id >= Msg::KeyFirst && m.id <= Msg::KeyLast) ||
            (m.id >= Msg::NcMouseMove && m.id <= Msg::NcMButtonDblClk))
            continue;
        translate_message(m);
        dispatch_message(m);
    }
    // Checked first so that a capture another window has taken meanwhile is left alone.
    if (capture_window() == dlg) release_capture();
    set_cursor(before);
}

}  // namespace dlg_detail

}  // namespace plat::win
