#pragma once
// The choice of the host backend at start-up: the SDL2 window when there is a display to show
// it on, the headless desktop otherwise or when asked for.

#include <span>
#include <string_view>

#include "platform/win/host/sdl_backend.h"

namespace plat::win {

enum class BackendKind { None, Headless, Sdl };

// Starts SDL2 when DISPLAY or WAYLAND_DISPLAY is set, "--headless" is not among the options
// (the program's arguments) and SDL's video starts; else the headless desktop. Answers which
// one started (None: not even the headless desktop could start).
BackendKind start_backend(std::span<const std::string_view> options, const SdlConfig& config = {});
// Ends the SDL2 window, if any; the desktop goes on headless.
void stop_backend();
BackendKind current_backend();

}  // namespace plat::win
