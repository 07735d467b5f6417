#pragma once
// The boxes with which the whole program reports failures: a warning and an error, both
// captioned with the program title, both with one OK button and the frame as owner, and the
// setup question with its two answers. modal_state is set while a box is up, so that the
// tick and the pointer services leave the program alone meanwhile.

#include <cstdint>

// A box of the program: the program title as caption, the frame as owner, modal_state set
// while it is up; answers the button chosen.
int program_box(const char* text, uint32_t flags);
// Task-modal warning (icon: warning).
void show_warning_box(const char* text);
// System-modal error (icon: error).
void show_error_box(const char* text);
// show_warning_box, keeping the current event window across the box.
void show_warning(const char* text);
// The warning with common text 40.
void show_memory_full();
// The question box with setup texts 4471 and 4249 as its answers: 0 for the first, 1 for the second.
int16_t ask_setup_question(const char* text);
