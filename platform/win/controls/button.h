#pragma once
// The system's "BUTTON" class: push buttons (plain and default), check boxes (plain, auto,
// three-state), radio buttons (plain and auto), group boxes and owner-draw buttons, in the
// classic look.
//
// A button is pressed by the left mouse button (it takes the focus and the capture; the
// press shows while the cursor is inside; a release inside clicks, a release outside or a
// lost capture does not) and by the space key (press on key-down, click on key-up). A click
// toggles an auto check box, checks an auto radio button (clearing the other auto radio
// buttons of its group) and sends BN_CLICKED with the control id to the parent. State
// changes show at once; an owner-draw button asks its parent to draw through WM_DRAWITEM,
// with Oda::Select for each change of the pressed state and Oda::Focus for each change of
// the focus. The type is read from the window style whenever it matters, so a program that
// changes the style changes the button. With Bs::Icon or Bs::Bitmap the button shows the
// image that Bm::SetImage gave (wParam Image::Icon or Image::Bitmap, of the style's kind) in
// place of its text, placed by the alignment styles (a push button centres it and moves it
// with the press) and embossed while the button is disabled.

#include <cstdint>

#include "platform/gfx/types.h"
#include "platform/win/types.h"

namespace plat::win {

namespace Bs {
inline constexpr uint32_t PushButton = 0x0;
inline constexpr uint32_t DefPushButton = 0x1;
inline constexpr uint32_t CheckBox = 0x2;
inline constexpr uint32_t AutoCheckBox = 0x3;
inline constexpr uint32_t RadioButton = 0x4;
inline constexpr uint32_t ThreeState = 0x5;
inline constexpr uint32_t AutoThreeState = 0x6;
inline constexpr uint32_t GroupBox = 0x7;
inline constexpr uint32_t UserButton = 0x8;
inline constexpr uint32_t AutoRadioButton = 0x9;
inline constexpr uint32_t PushBox = 0xA;
inline constexpr uint32_t OwnerDraw = 0xB;
inline constexpr uint32_t TypeMask = 0xF;
inline constexpr uint32_t LeftText = 0x20;  // the box right of the text
inline constexpr uint32_t Text = 0x0;
inline constexpr uint32_t Icon = 0x40;
inline constexpr uint32_t Bitmap = 0x80;
inline constexpr uint32_t Left = 0x100;
inline constexpr uint32_t Right = 0x200;
inline constexpr uint32_t Center = 0x300;
inline constexpr uint32_t Top = 0x400;
inline constexpr uint32_t Bottom = 0x800;
inline constexpr uint32_t VCenter = 0xC00;
inline constexpr uint32_t PushLike = 0x1000;
inline constexpr uint32_t MultiLine = 0x2000;
inline constexpr uint32_t Notify = 0x4000;
inline constexpr uint32_t Flat = 0x8000;
}  // namespace Bs

namespace Bm {
inline constexpr uint32_t GetCheck = 0x00F0;
inline constexpr uint32_t SetCheck = 0x00F1;  // wp: Bst::Unchecked, Checked or Indeterminate
inline constexpr uint32_t GetState = 0x00F2;
inline constexpr uint32_t SetState = 0x00F3;  // wp: pressed or not
inline constexpr uint32_t SetStyle = 0x00F4;  // wp: Bs:: type, lp: redraw
inline constexpr uint32_t Click = 0x00F5;
inline constexpr uint32_t GetImage = 0x00F6;
inline constexpr uint32_t SetImage = 0x00F7;
}  // namespace Bm

namespace Bst {
inline constexpr uintptr_t Unchecked = 0x0;
inline constexpr uintptr_t Checked = 0x1;
inline constexpr uintptr_t Indeterminate = 0x2;
inline constexpr uintptr_t Pushed = 0x4;
inline constexpr uintptr_t Focus = 0x8;
}  // namespace Bst

// Notification codes (high word of wParam of WM_COMMAND).
namespace Bn {
inline constexpr uint16_t Clicked = 0;
inline constexpr uint16_t Paint = 1;
inline constexpr uint16_t Hilite = 2;
inline constexpr uint16_t Unhilite = 3;
inline constexpr uint16_t Disable = 4;
inline constexpr uint16_t DoubleClicked = 5;
inline constexpr uint16_t SetFocus = 6;   // only with Bs::Notify
inline constexpr uint16_t KillFocus = 7;  // only with Bs::Notify
}  // namespace Bn

// Owner-drawn control kinds, drawing actions and item states of WM_DRAWITEM.
namespace Odt {
inline constexpr uint32_t Menu = 1;
inline constexpr uint32_t ListBox = 2;
inline constexpr uint32_t ComboBox = 3;
inline constexpr uint32_t Button = 4;
inline constexpr uint32_t Static = 5;
}  // namespace Odt
namespace Oda {
inline constexpr uint32_t DrawEntire = 0x1;
inline constexpr uint32_t Select = 0x2;
inline constexpr uint32_t Focus = 0x4;
}  // namespace Oda
namespace Ods {
inline constexpr uint32_t Selected = 0x0001;
inline constexpr uint32_t Grayed = 0x0002;
inline constexpr uint32_t Disabled = 0x0004;
inline constexpr uint32_t Checked = 0x0008;
inline constexpr uint32_t Focus = 0x0010;
inline constexpr uint32_t Default = 0x0020;
inline constexpr uint32_t NoAccel = 0x0100;
inline constexpr uint32_t NoFocusRect = 0x0200;
}  // namespace Ods

// lParam of WM_DRAWITEM (wParam: the control id).
struct DrawItemStruct {
    uint32_t ctl_type = 0;    // Odt::
    uint32_t ctl_id = 0;
    uint32_t item_id = 0;
    uint32_t item_action = 0; // Oda::
    uint32_t item_state = 0;  // Ods::
    WinId item_win;
    gfx::DcId dc;
    Rect item_rect;           // client coordinates of the control
    uintptr_t item_data = 0;
};

inline constexpr const char* kButtonClass = "BUTTON";

// Registers the class (done when the library loads; repeated calls are harmless).
void register_button_class();

}  // namespace plat::win
