#pragma once
// The window procedures of the classic document windows ("LUMORA_CHILD") and of the value
// controls inside dialogs ("ValueClass"): they turn the system's messages into the window
// events of the child windows, with the mouse-down dispatch that makes event 5 out of clicks
// and wheel turns and the activation-click counter that swallows the click which only
// activated a window. Windows of the view framework (kind 0x80) also hand their command,
// scroll, key-release and button-release messages to the framework's window procedure.
// User-interface thread only.

#include <cstdint>
#include "platform/win/types.h"

struct ChildWindow;
namespace plat::win {
struct DrawItemStruct;
}

// Above 0 the next button-down in a document window is swallowed (it only activated the
// window); button-ups, key-ups and presses over dialogs clear it.
extern int16_t activation_clicks;
// The last button-down, client coordinates of its window.
extern int16_t click_x;
extern int16_t click_y;
// 1 primary, 2 secondary (swapped buttons taken into account), plus kWheelButton while a
// wheel turn is dispatched.
extern int16_t mouse_button_code;
inline constexpr int16_t kWheelButton = 8;
// The owner-draw record of the dialog item being drawn or clicked, null otherwise.
extern plat::win::DrawItemStruct* current_draw_item;

intptr_t child_window_proc(plat::win::WinId window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam);
// The dialog procedures: template modeless dialogs (and framework modeless dialogs), template
// modeless dialogs of style 0x10 (module dialogs), and the modal dialogs of the dialog runner.
// Dialogs of type 16 have a bar in the caption colour at each side of their client area.
intptr_t dialog_proc(plat::win::WinId dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t panel_dialog_proc(plat::win::WinId dialog, uint32_t message, uintptr_t wParam,
                           intptr_t lParam);
intptr_t modal_dialog_proc(plat::win::WinId dialog, uint32_t message, uintptr_t wParam,
                           intptr_t lParam);
intptr_t value_control_proc(plat::win::WinId control, uint32_t message, uintptr_t wParam,
                            intptr_t lParam);

// Event 5 for the recorded press (wParam the key state, lParam the position).
void dispatch_mouse_down(ChildWindow* window);
// A wheel turn at a screen position over a dialog goes to the enabled control there.
void wheel_over_dialog(ChildWindow* window, plat::win::Point position, uintptr_t wParam);
// A press or wheel turn on a dialog control at a position in the dialog's coordinates.
void click_dialog_item(ChildWindow* window, plat::win::WinId control, plat::win::Point position,
                       uintptr_t wParam);
// The button code from the physical buttons, then the modifier keys and the mouse position.
void read_button_state();
