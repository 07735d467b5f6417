#pragma once
// What the dialog manager keeps per dialog beside the window's own data: the font, the base
// units, the default button id, the control that had the focus, how the dialog ends. Shared by
// the dialog sources only. The records live in a table keyed by window handle, guarded by its
// own lock, and leave at WM_NCDESTROY (or when their window is found gone).

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/base/module.h"
#include "platform/gfx/types.h"
#include "platform/res/dialog_template.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/types.h"

namespace plat::win::dlg_detail {

struct DialogState {
    res::BaseUnits units{8, 16};
    gfx::GdiId font;           // made from the template, deleted with the dialog
    bool own_font = false;
    int def_id = 0;            // 0: no default button id
    WinId saved_focus;         // the control to give the focus back to
    WinId last_focus;          // the focus as the dialog manager last saw it
    bool modal = false;
    bool ended = false;
    intptr_t result = 0;
    std::vector<WinId> disabled;  // windows this modal dialog disabled, enabled at its end
};

// A copy of the record; nullopt for a window that is not a dialog.
std::optional<DialogState> get(WinId dlg);
// Changes the record in place (under the table's lock: f must not call out); false when
// there is none.
bool update(WinId dlg, const std::function<void(DialogState&)>& f);
void put(WinId dlg, const DialogState& s);
void drop(WinId dlg);

// The dialog a window belongs to: itself when it is a dialog, else its nearest dialog ancestor.
WinId owning_dialog(WinId win);
// WM_GETDLGCODE of a control (0 for the dialog itself and for no window).
intptr_t dlg_code(WinId ctl, uintptr_t vk = 0, const Message* msg = nullptr);
// The default-button display follows a focus change among the dialog's controls.
void follow_focus(WinId dlg, WinId focus);
// A window rectangle moved so that it is centred on `on` (screen coordinates) and kept on
// the screen.
Rect centred_on(Rect win, Rect on);
// WM_COMMAND from a button (BN_CLICKED) to the dialog.
void send_command(WinId dlg, int id, WinId ctl);
// Escape and the close box: IDCANCEL, or a beep when the Cancel button is disabled.
void press_cancel(WinId dlg);
// Whether a window is a control of the dialog (not the dialog itself).
bool inside(WinId dlg, WinId w);
// A control that can take the focus: its own style says visible and enabled (the dialog
// itself may still be hidden).
bool can_focus(WinId ctl);
// The dialog's controls in tab order (z-order, entering controls with ExStyle::ControlParent).
std::vector<WinId> controls(WinId dlg);

// Runs a dialog modally: makes it (owned by `owner`, a top-level window or null), disables the
// windows in `disable` that are enabled, shows it, runs its loop until it ends (answers its
// result) or WM_QUIT comes (posted again; answers 0), enables what it disabled and destroys
// it. The owner gets WM_ENTERIDLE; filter_code goes to the message-filter hooks. -1 when the
// dialog could not be made.
intptr_t run_modal(ModuleRef module, const res::DialogTemplate& tpl, WinId owner, DlgProc proc, intptr_t param,
                   int filter_code, const std::vector<WinId>& disable);
// Enters the context-help mode of a dialog (its "?" button): the next click on a control
// sends WM_HELP for it; a click elsewhere, Escape or the loss of the capture ends the mode.
void context_help_mode(WinId dlg);

}  // namespace plat::win::dlg_detail
