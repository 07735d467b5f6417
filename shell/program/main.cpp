// The program: starts the host display (an SDL2 window, or the headless desktop with
// --headless or without a display) once it is the only instance, and runs the shell.
// Files named on the command line by host paths become the program's Windows paths.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/win/host/backend.h"
#include "sequencer/engine_startup.h"
#include "sequencer/transport.h"
#include "shell/file_menu.h"
#include "shell/main_commands.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "song/tempo_map.h"

namespace {

std::vector<std::string_view> g_options;

bool start_display()
{
    plat::win::SdlConfig config;
    config.title = kProductName;
    return plat::win::start_backend(g_options, config) != plat::win::BackendKind::None;
}

// The file arguments as one command line, each quoted when it holds a blank.
std::string file_command_line(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--headless")
            continue;
        std::string text(arg);
        std::error_code error;
        if (std::filesystem::exists(text, error)) {
            if (const auto windows = plat::fs::host_to_windows(std::filesystem::absolute(text, error).string()))
                text = *windows;
        }
        if (!line.empty())
            line += ' ';
        line += text.find_first_of(" \t") != std::string::npos ? '"' + text + '"' : text;
    }
    return line;
}

void locate_transport(int32_t position) { goto_position(&position); }

void stop_transport_when_running()
{
    if (is_running() != 0 || is_recording() != 0)
        transport_stop();
}

// The song's master-track switch flipped, and the transport's tempo track made to agree.
void toggle_master_track()
{
    if (is_recording() != 0)
        return;
    master_track_switch = master_track_switch != 0 ? 0 : 1;
    if ((transport_state.tempoTrack != 0) != (master_track_switch != 0))
        toggle_tempo_track();
}

// What the File menu uses of the sequencer. The mixer's automation, the MIDI edit functions,
// the internal clipboards, the arrangement window, the part background picture and the audio
// importers have no unit in the program yet: their entries stay empty.
void install_file_menu_entries()
{
    file_menu_links.locate = locate_transport;
    file_menu_links.stop_transport = stop_transport_when_running;
    file_menu_links.toggle_master_track = toggle_master_track;
    MainCommandLinks links;
    links.recording = is_recording;
    set_main_command_links(links);
}

}  // namespace

int main(int argc, char** argv)
{
    plat::sys::set_command_line(argc, argv);
    g_options.assign(argv + 1, argv + argc);
    set_host_display_starter(start_display);
    install_sequencer_entries();
    install_file_menu_entries();
    const std::string line = file_command_line(argc, argv);
    const int code = WinMain(plat::program_module().v, line.c_str());
    plat::win::stop_backend();
    return code;
}
