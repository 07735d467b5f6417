/*
 * Every start passes through stop_backend first, so the test control and the SDL2 window of an
 * earlier start are gone before a new choice is made. The outcome is kept in one atomic, which
 * current_backend reads.
 */
#include "platform/win/host/backend.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/win/host/test_control.h"

namespace plat::win {

namespace {

std::atomic<BackendKind> g_kind{BackendKind::None};

bool display_there() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && v[0] != '\0') return true;
    return false;
}

}  // namespace

BackendKind start_backend(std::span<const std::string_view> options, const SdlConfig& config) {
    stop_backend();
    const bool headless = std::find(options.begin(), options.end(), "--headless") != options.end();
    BackendKind kind = BackendKind::None;
    // A start_sdl that fails also lands in the else branch, which sets the desktop up afresh.
    if (!headless && display_there() && start_sdl(config)) kind = BackendKind::Sdl;
    else if (start_headless(config.screen)) kind = BackendKind::Headless;
    g_kind = kind;
    if (kind != BackendKind::None) start_test_control();
    return kind;
}

void stop_backend() {
    stop_test_control();
    stop_sdl();
    // None stays None: a stop before any start claims no desktop.
    if (g_kind == BackendKind::Sdl) g_kind = BackendKind::Headless;
}

BackendKind current_backend() { return g_kind; }

}  // namespace plat::win
