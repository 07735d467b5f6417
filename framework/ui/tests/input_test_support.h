#pragma once
// Keys and buttons of the scripted hardware, pressed or let go at once.

#include <cstdint>
#include "platform/win/input/input.h"

namespace windowtest {

inline void press_key(uint16_t vk, bool down)
{
    plat::win::InputEvent event;
    event.kind = down ? plat::win::InputKind::KeyDown : plat::win::InputKind::KeyUp;
    event.vk = vk;
    plat::win::inject_input(event);
}

inline void press_button(int button, bool down)
{
    plat::win::InputEvent event;
    event.kind = down ? plat::win::InputKind::ButtonDown : plat::win::InputKind::ButtonUp;
    event.button = button;
    plat::win::inject_input(event);
}

}  // namespace windowtest
