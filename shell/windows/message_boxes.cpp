/*
 * Puts up the program's modal boxes: the warnings and errors differ in their flags and go through
 * program_box, which keeps modal_state set meanwhile, while the setup question goes to decide_box.
 */
#include "shell/windows/message_boxes.h"

#include "framework/core/message_box.h"
#include "platform/win/dialogs/message_box.h"
#include "shell/windows/child_windows.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/dialogs/question_boxes.h"

namespace pw = plat::win;

int program_box(const char* text, uint32_t flags)
{
    // Restoring the earlier value instead of writing 0 keeps the state set when a box comes up
    // while another modal stretch is already running.
    const int16_t before = modal_state;
    modal_state = 1;
    // A null text shows as an empty box.
    const int answer = pw::message_box(frame_window, text != nullptr ? text : "", program_title(), flags);
    modal_state = before;
    return answer;
}

void show_warning_box(const char* text) { program_box(text, pw::Mb::Ok | pw::Mb::TaskModal | pw::Mb::IconWarning); }

void show_error_box(const char* text) { program_box(text, pw::Mb::Ok | pw::Mb::SystemModal | pw::Mb::IconError); }

void show_warning(const char* text)
{
    // The box's own messages make their windows current; the caller's handler goes on with its own.
    const pw::WinId kept = current_event_window;
    show_warning_box(text);
    current_event_window = kept;
}

void show_memory_full() { show_warning(common_text(40)); }

int16_t ask_setup_question(const char* text) { return decide_box(text, setup_text(4471), setup_text(4249)); }
