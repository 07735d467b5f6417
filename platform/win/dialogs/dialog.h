#pragma once
// The dialog manager: the dialog class "#32770", dialogs made from templates (modeless and
// modal), the dialog procedure protocol and the default dialog procedure, and the helpers that
// reach a dialog's controls by id.
//
// A dialog procedure answers true for a message it handled (the window's answer then is the
// value at Dwl::MsgResult, except for the messages whose answer the procedure gives itself,
// see answers_directly) and false to leave the message to the default dialog procedure.
// Creation: the dialog window is made hidden with the template's styles (DS_MODALFRAME gives
// the modal frame, DS_CONTEXTHELP the "?" button, DS_CENTER centres it on its owner or the
// screen); with DS_SETFONT it gets the template's font, sent to the dialog and to every
// control as WM_SETFONT; the controls are made in template order, which is their z-order and
// tab order; then WM_INITDIALOG (wParam: the first tab stop, lParam: the init parameter)
// goes to the dialog procedure, and an answer of true sets the focus to the control in wParam.
// A control whose class does not exist fails the whole creation: the dialog is destroyed and
// the call answers null (-1 for the modal forms) with the last error CannotFindClass.
// A control's text from the template is a text, or "#<number>" for a resource number (an
// icon or bitmap of a static); its creation data arrives as the CreateStruct's parameter.
// Dialog units map to pixels through the fixed base-unit table of platform/res.
// Modal dialogs disable the top-level window of their owner, run a nested loop through the
// one retrieval routine (message-filter hooks get Msgf::DialogBox; the owner gets
// WM_ENTERIDLE whenever the loop would wait), and end when end_dialog was called (after the
// message being handled) or when WM_QUIT arrives (which is posted again for the outer loop).
// The owner is enabled again before the dialog is destroyed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/module.h"
#include "platform/res/dialog_template.h"
#include "platform/win/types.h"

namespace plat::win {

inline constexpr const char* kDialogClass = "#32770";
inline constexpr int kDialogWindowExtra = 30;  // bytes of window data of the dialog class

// Dialog window data (byte offsets into the window's extra bytes, pointer-sized values).
namespace Dwl {
inline constexpr int MsgResult = 0;
inline constexpr int DlgProc = 8;
inline constexpr int User = 16;
}  // namespace Dwl

// Dialog template styles.
namespace Ds {
inline constexpr uint32_t AbsAlign = 0x0001;
inline constexpr uint32_t SysModal = 0x0002;
inline constexpr uint32_t ThreeDLook = 0x0004;
inline constexpr uint32_t FixedSys = 0x0008;
inline constexpr uint32_t NoFailCreate = 0x0010;
inline constexpr uint32_t LocalEdit = 0x0020;
inline constexpr uint32_t SetFont = 0x0040;
inline constexpr uint32_t ModalFrame = 0x0080;
inline constexpr uint32_t NoIdleMsg = 0x0100;
inline constexpr uint32_t SetForeground = 0x0200;
inline constexpr uint32_t Control = 0x0400;
inline constexpr uint32_t Center = 0x0800;
inline constexpr uint32_t CenterMouse = 0x1000;
inline constexpr uint32_t ContextHelp = 0x2000;
}  // namespace Ds

// Dialog messages.
namespace Dm {
inline constexpr uint32_t NextDlgCtl = 0x0028;  // the window message WM_NEXTDLGCTL
inline constexpr uint32_t GetDefId = 0x0400;
inline constexpr uint32_t SetDefId = 0x0401;
inline constexpr uint32_t Reposition = 0x0402;
}  // namespace Dm

// The high word of DM_GETDEFID's answer when the dialog has a default button.
inline constexpr uint32_t kDcHasDefId = 0x534B;

// Answers of WM_GETDLGCODE.
namespace Dlgc {
inline constexpr intptr_t WantArrows = 0x0001;
inline constexpr intptr_t WantTab = 0x0002;
inline constexpr intptr_t WantAllKeys = 0x0004;
inline constexpr intptr_t WantMessage = 0x0004;
inline constexpr intptr_t HasSetSel = 0x0008;
inline constexpr intptr_t DefPushButton = 0x0010;
inline constexpr intptr_t UndefPushButton = 0x0020;
inline constexpr intptr_t RadioButton = 0x0040;
inline constexpr intptr_t WantChars = 0x0080;
inline constexpr intptr_t Static = 0x0100;
inline constexpr intptr_t Button = 0x2000;
}  // namespace Dlgc

// Standard control ids and the answers of modal dialogs and message boxes.
namespace Id {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
inline constexpr int Close = 8;
inline constexpr int Help = 9;
}  // namespace Id

// Codes of the message-filter hooks that modal loops call.
namespace Msgf {
inline constexpr int DialogBox = 0;
inline constexpr int MessageBox = 1;
}  // namespace Msgf

// lParam of WM_HELP.
struct HelpInfo {
    uint32_t size = sizeof(HelpInfo);
    int32_t context_type = 0;   // HelpContext::
    int32_t ctrl_id = 0;
    WinId item;                 // the control (or window) help was asked for
    uintptr_t context_id = 0;   // the window's help context (set_window_context_help_id)
    Point mouse;                // screen coordinates
};

namespace HelpContext {
inline constexpr int32_t Window = 1;
inline constexpr int32_t MenuItem = 2;
}  // namespace HelpContext

inline constexpr uint16_t kHelpCursor = 32651;  // the system cursor of the context-help mode

using DlgProc = intptr_t (*)(WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp);

// The window procedure of the dialog class, and what a dialog of another class passes its
// messages on to.
intptr_t default_dialog_proc(WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp);
// Whether a dialog procedure's answer to msg is the window's answer (WM_INITDIALOG, the
// WM_CTLCOLOR messages and a few others), rather than a handled flag.
bool answers_directly(uint32_t msg);

// Modeless dialogs. module: where the template is looked up (null: the program); its handle
// is the instance of the dialog and its controls, under which their classes are found (the
// module's own, then global and system classes); lang: the template's language (the search
// order of platform/res).
WinId create_dialog(ModuleRef module, const res::ResName& tpl, WinId owner, DlgProc proc, intptr_t param,
                    uint16_t lang = res::kLanguageNeutral);
WinId create_dialog_indirect(ModuleRef module, const res::DialogTemplate& tpl, WinId owner, DlgProc proc,
                             intptr_t param);
// Modal dialogs: the value given to end_dialog, 0 when WM_QUIT ended the loop, -1 when the
// dialog could not be made (last error: ResourceDataNotFound for a missing template,
// CannotFindClass for a control of an unknown class, InvalidWindowHandle for a bad owner).
intptr_t dialog_box(ModuleRef module, const res::ResName& tpl, WinId owner, DlgProc proc, intptr_t param,
                    uint16_t lang = res::kLanguageNeutral);
intptr_t dialog_box_indirect(ModuleRef module, const res::DialogTemplate& tpl, WinId owner, DlgProc proc,
                             intptr_t param);
// Adds a visible child control to a template made in code (dialog units).
void add_dialog_control(res::DialogTemplate& t, res::ResName cls, std::string_view text, uint16_t id, uint32_t style,
                        int16_t x, int16_t y, int16_t cx, int16_t cy, uint32_t ex_style = 0);
// Ends a modal dialog with a result: enables the owner again and hides the dialog; the loop
// ends after the message being handled and destroys it. A modeless dialog is only hidden.
bool end_dialog(WinId dlg, intptr_t result);
// Whether the window is a dialog made by this manager.
bool is_dialog(WinId win);

// Items.
WinId dlg_item(WinId dlg, int id);
int dlg_ctrl_id(WinId win);
intptr_t send_dlg_item_message(WinId dlg, int id, uint32_t msg, uintptr_t wp, intptr_t lp);
bool set_dlg_item_text(WinId dlg, int id, std::string_view text);
std::string dlg_item_text(WinId dlg, int id);
bool set_dlg_item_int(WinId dlg, int id, int64_t value, bool is_signed);
// The number in the item's text (leading and trailing blanks allowed, a minus sign only when
// signed); *translated tells whether the text was a number in range (32 bits, signed or
// not); 0 when it was not.
int64_t dlg_item_int(WinId dlg, int id, bool* translated, bool is_signed);
// Check states: 0 unchecked, 1 checked, 2 indeterminate (BM_SETCHECK / BM_GETCHECK).
bool check_dlg_button(WinId dlg, int id, int check);
int is_dlg_button_checked(WinId dlg, int id);
// Checks `check` and unchecks every other button with an id in first..last.
bool check_radio_button(WinId dlg, int first, int last, int check);

// Dialog units of this dialog in pixels, in place.
bool map_dialog_rect(WinId dlg, Rect* r);
// The base units of the system font: x in the low word, y in the high word.
uint32_t dialog_base_units();
// The base units a dialog was made with.
res::BaseUnits dialog_units_of(WinId dlg);

// Navigation (the controls in z-order, entering controls with ExStyle::ControlParent): the
// next (or previous) visible, enabled control with Style::TabStop after `from` (null: from
// the start), wrapping around; `from` when there is no other, null when there is none.
WinId next_dlg_tab_item(WinId dlg, WinId from, bool previous);
// The next (or previous) visible, enabled control of the group (Style::Group starts one)
// that holds `from`, wrapping within the group.
WinId next_dlg_group_item(WinId dlg, WinId from, bool previous);
// Moves the focus as the keyboard would: select-all in controls that answer Dlgc::HasSetSel
// and the default push button following the focus.
void dlg_set_focus(WinId dlg, WinId ctl);

// The help context reported in HelpInfo::context_id for a window (0 by default).
bool set_window_context_help_id(WinId win, uint32_t id);
uint32_t window_context_help_id(WinId win);

}  // namespace plat::win
