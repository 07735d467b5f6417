#pragma once
// The in-place text popup: a one-line edit field in a small modal dialog (template 1012,
// control 5555) laid over the place being edited. Enter and a lost focus accept, Escape
// cancels, and Tab accepts when the caller asks for it. One popup at a time; while it is up
// the document windows, the modeless dialogs that follow enabling and (when it had the
// focus) the transport window take no input. User-interface thread only.

#include <cstdint>

inline constexpr int16_t kTextPopupTemplate = 1012;
inline constexpr int16_t kTextPopupControl = 5555;

// Edits the text of the buffer (max_length + 1 bytes) in place over a rectangle (left, top,
// right, bottom) of the current window's client area. A rectangle that is a single point at
// the mouse position centres the popup there. The buffer holds the typed text when the
// popup was accepted and is unchanged when it was cancelled.
void edit_text_popup(char* buffer, const int16_t rect[4], int16_t max_length);

// The same, Tab accepting when asked, with the frame timer's ticks suppressed; 0 when the
// buffer is empty afterwards, else the end code (1 closed normally, -1 by focus loss or Tab).
int16_t edit_text_popup_ex(char* buffer, int16_t max_length, const int16_t rect[4], bool tab_accepts);

// Whether a popup is open.
bool text_popup_open();
