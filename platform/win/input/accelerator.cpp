/*
 * Finds the first table entry that fits a keyboard message and sends its command to the window.
 * Key entries and character entries are matched by separate rules, and the table order decides
 * between entries that fit alike.
 */
#include "platform/win/input/accelerator.h"

#include "platform/win/codes.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/message.h"

namespace plat::win {

bool translate_accelerator(WinId win, std::span<const res::Accelerator> table, const Message& msg) {
    if (!win) return false;
    const bool key = msg.id == Msg::KeyDown || msg.id == Msg::SysKeyDown;
    const bool chr = msg.id == Msg::Char || msg.id == Msg::SysChar;
    if (!key && !chr) return false;
    const bool shift = key_state(Vk::Shift) < 0;
    const bool ctrl = key_state(Vk::Control) < 0;
    const bool alt = key_state(Vk::Menu) < 0;
    namespace F = res::AccelFlag;
    for (const res::Accelerator& e : table) {
        if (e.flags & F::VirtKey) {
            if (!key || e.key != msg.wp) continue;
            // The modifiers must be equal, not just included: a Ctrl entry does not fire while
            // Ctrl and Shift are both held.
            if (((e.flags & F::Shift) != 0) != shift || ((e.flags & F::Control) != 0) != ctrl ||
                ((e.flags & F::Alt) != 0) != alt)
                continue;
        } else {
            // A character entry: Shift and Ctrl are in the character itself, Alt makes it a system character.
            if (!chr || e.key != (msg.wp & 0xFFFF)) continue;
            if (((e.flags & F::Alt) != 0) != (msg.id == Msg::SysChar)) continue;
        }
        // Sent rather than posted, so the window has handled the command by the time true is
        // answered.
        if (e.command >= Sc::First) send_message(win, Msg::SysCommand, e.command, 0);
        else send_message(win, Msg::Command, make_long(e.command, 1), 0);
        return true;
    }
    return false;
}

}  // namespace plat::win
