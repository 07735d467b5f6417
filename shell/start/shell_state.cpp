#include "shell/start/shell_state.h"

#include "platform/base/system.h"


int16_t windows_version = 0;
// Known from the library's load on, so that modules loaded before the entry read it right.
int winNT = plat::sys::os_info().kind == plat::sys::OsKind::Nt ? 1 : 0;
TmTimeRecord* glbtm = nullptr;

plat::win::WinId frame_window;
plat::win::WinId mdi_client;
uintptr_t program_instance = 0;
char* command_line_file = nullptr;
int16_t audio_off_at_start = 0;
int16_t app_active = 0;
int16_t modal_state = 0;
int16_t interaction_suspended = 0;
int16_t ticks_suppressed = 0;
int16_t current_message = 0;
int16_t shutting_down = 0;
int16_t printing = 0;
int16_t text_entry_running = 0;
int16_t drag_full_windows = 0;

ShellHooks shell_hooks = {};
void (*deferred_call_runner)() = nullptr;

ScreenMetrics screen_metrics = {};
int16_t maximised_child_width = 0;
int16_t maximised_child_height = 0;
