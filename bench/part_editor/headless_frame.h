// The program's frame on a 1024x768 headless desktop, for the benchmark's windows:
// the language module beside the built program (LUMISEL_BIN_DIR, set by the benchmark's
// target), the window classes and the frame window with its document area.
#pragma once

#include <cstdio>
#include <string>

#include "platform/base/paths.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/window.h"
#include "services/files.h"
#include "shell/start/main_loop.h"
#include "shell/start/startup.h"
#include "shell/start/texts.h"

namespace lumisel::bench {

// False, with the reason on the error stream, when the module or the classes are missing.
inline bool start_headless_frame()
{
    namespace pw = plat::win;
    pw::start_headless({1024, 768, 32});
    set_program_file_name((*plat::fs::host_to_windows(std::string(LUMISEL_BIN_DIR) + "/lumisel")).c_str());
    set_instance_name("");
    if (load_language_module() != 1 || !register_window_classes()) {
        std::fprintf(stderr, "the language module or the window classes are missing\n");
        return false;
    }
    update_screen_metrics(false);
    pw::CreateInfo info;
    info.class_name = kFrameClass;
    info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
    info.width = 1024;
    info.height = 768;
    pw::create_window(info);
    return true;
}

}  // namespace lumisel::bench
