#pragma once
// The host window that the call fuzzing opens plug-in editors in: a popup of the headless
// desktop, made once per process. What the editors post to their windows is handled after
// each input, so no message outlives the windows of one input.

#include <cstdlib>

#include "platform/win/win.h"
#include "plugins/kit/toolkit/plug_draw_context.h"

inline void* fuzz_editor_window() {
    static void* const window = []() -> void* {
        namespace pw = plat::win;
        if (!pw::start_headless()) std::abort();
        pw::ClassInfo c;
        c.name = "FuzzEditorHost";
        c.proc = pw::default_window_proc;
        if (pw::register_class(c) == 0) std::abort();
        pw::CreateInfo ci;
        ci.class_name = "FuzzEditorHost";
        ci.style = pw::Style::Popup | pw::Style::Visible;
        ci.x = 20;
        ci.y = 200;
        ci.width = 600;
        ci.height = 300;
        const pw::WinId w = pw::create_window(ci);
        if (!w) std::abort();
        return plug_pointer_of(w);
    }();
    return window;
}

inline void fuzz_editor_messages() {
    if (!plat::win::pump_until_idle()) std::abort();
}
