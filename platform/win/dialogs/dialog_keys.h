#pragma once
// The keyboard interface of dialogs: is_dialog_message takes the messages of a dialog (modeless
// or modal) and gives them their dialog meaning before they would be dispatched.
//
// Before each key it asks the focus control WM_GETDLGCODE (wParam: the key or character,
// lParam: the message) and leaves the key to the control when the answer says it wants it:
// - Tab and Shift+Tab move through the controls with Style::TabStop (Dlgc::WantTab keeps it);
// - the arrow keys move within the group (Style::Group starts one), clicking a radio button
//   they arrive on (Dlgc::WantArrows keeps them);
// - Enter sends WM_COMMAND with the id of the focused default push button, else the default
//   button id (DM_GETDEFID), else IDOK; a disabled button beeps instead;
// - Escape sends WM_COMMAND with IDCANCEL (a disabled Cancel button beeps instead);
// - F1 sends WM_HELP for the focus control;
// - Dlgc::WantAllKeys (the same bit as Dlgc::WantMessage) leaves every key to the control;
// - Alt+letter, and a plain letter when the focus control does not answer Dlgc::WantChars,
//   goes to the control whose text underlines that letter with "&": a static or group box
//   passes the focus to the control after it, a push button is clicked, another button gets
//   the focus and is clicked, any other control gets the focus.
// Focus moves of the keyboard select the whole text of controls that answer Dlgc::HasSetSel
// (EM_SETSEL 0, -1), and the default push button follows the focus: a focused push button
// shows as default, elsewhere the default id's button does. Every other message of the
// dialog is translated and dispatched.

#include "platform/win/types.h"

namespace plat::win {

// True when the message belonged to the dialog (or one of its controls) and was handled or
// dispatched here; false leaves it to the caller's translate and dispatch.
bool is_dialog_message(WinId dlg, Message& msg);

}  // namespace plat::win
