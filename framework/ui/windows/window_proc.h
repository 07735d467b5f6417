#pragma once
// How system events reach the view tree: the shared window procedure of the toolkit's own
// window classes (popups, modal dialogs, plain dialogs; the classic layer also passes it the
// command, scroll and key-release messages of its toolkit child windows), the two event
// handlers the classic layer calls for document windows and panels, and the decoding of
// keys into key strokes. On the way it records for the controller the buttons of the press
// being handled, the last pointer position and a reset of the double-click answer.
// User-interface thread only.

#include <cstdint>
#include "framework/ui/geometry/rect.h"
#include "platform/gfx/types.h"
#include "platform/win/types.h"

class CmObject;
class UValue;
class UView;
class UWindow;
struct ChildWindow;
namespace plat::win {
struct DrawItemStruct;
}
namespace plat::dnd {
struct IDropTarget;
}

// Answers -1 when the message was not handled (the caller then runs its default procedure),
// else the message's result. The window object is read from the window's user data.
int32_t shared_window_proc(plat::win::WinId hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// The classic layer's handlers of document windows and panels: (record, event) -> answer.
// A panel's open event also makes the panel its dialog window's user data and has that window
// hand the commands and scrolls of its controls to the shared procedure; its close undoes both.
int16_t doc_window_event_handler(ChildWindow* window, int16_t event);
int16_t panel_event_handler(ChildWindow* window, int16_t event);

// character: the unshifted character of the virtual key (0 unless exactly one); code: the
// special-key code (0 when the key has none). Whether either is not 0.
bool decode_virtual_key(uint32_t keyData, uint16_t virtualKey, char& character, char& code);

// The drop target that a dialog window registers for its system window, made with a count of
// 0 (the application framework installs the maker; without one no target is registered).
// The shared window procedure revokes the target when the window goes.
using FDropTargetFactory = plat::dnd::IDropTarget* (*)(UWindow* window);
void set_drop_target_factory(FDropTargetFactory factory);
// Registers a new target for the window's system window; whether one was registered.
bool register_drop_target(UWindow& window, plat::win::WinId hwnd);

// A press simulated at the point in the record's first two event arguments.
void simulate_window_press(ChildWindow* window);
// The entries in use in the colour space's palette on displays of 256 colours or fewer;
// 0 otherwise or without colour space.
int32_t used_palette_entries();
// Draws the record's toolkit window over the owner-draw item's rectangle; false without one.
bool paint_window_rect(ChildWindow* window, const plat::win::DrawItemStruct* item);
// The classic in-place text entry over a rectangle of the document area; whether text was
// entered.
bool edit_text_in_rect(char* buffer, const URect& rect, int16_t maxLength);
// The shell's in-place value entry over the view's bounds (in its window's coordinates) for
// a whole number of the value's range, with a step of 1 below a maximum of 32766 and 256
// from there; every accepted number is a user change followed by one idle pass, so that every
// view of the value follows at once. One value at a time: false while another is edited, or
// without view, value or shell; else whether a value was accepted.
bool edit_control_value(UView* view, UValue* value);
// Marks the click being handled as a single click for the shell's value entry.
void set_single_click();

// The toolkit object of a child window (a control), registered by the control when it makes
// its system window and forgotten when it destroys it.
void set_control_object(plat::win::WinId child, CmObject* object);
CmObject* control_object(plat::win::WinId child);
// Deletes the brushes kept for an edit field's background; the field calls it when it goes.
void forget_edit_brush(const CmObject* field);
