#pragma once
// Keyboard accelerators. An entry with AccelFlag::VirtKey matches a WM_KEYDOWN or
// WM_SYSKEYDOWN of its virtual key when Shift, Ctrl and Alt are held exactly as its flags
// say (key state of the message); another entry matches a WM_CHAR (WM_SYSCHAR with
// AccelFlag::Alt) of its character code. A match sends WM_COMMAND with the command in the
// low word and 1 in the high word of wParam (lParam 0), or WM_SYSCOMMAND for a system
// command (0xF000 and up), to the window.

#include <span>

#include "platform/res/accelerators.h"
#include "platform/win/types.h"

namespace plat::win {

// Answers whether the message matched an entry (and the command was sent).
bool translate_accelerator(WinId win, std::span<const res::Accelerator> table, const Message& msg);

}  // namespace plat::win
