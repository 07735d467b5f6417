#pragma once
// The common colour chooser: our own modal dialog over the caller's ChooseColour record.
//
// The current colour is shown in the sample control and held in three edit fields (red,
// green, blue, 0..255; a value typed out of range counts as its nearest limit). The dialog
// comes from the caller's template (Cc::EnableTemplate or Cc::EnableTemplateHandle), which
// must hold the standard controls below, or from the built-in one. A hook (Cc::EnableHook)
// sees every message of the dialog first (an answer of true keeps it from the chooser), gets
// WM_INITDIALOG with the record, and may ask the chooser with the registered message
// kSetRgbColourMessage (lParam: the colour) to show a colour. OK first sends the registered
// message kColourOkMessage (lParam: the record) to the hook; a non-zero answer keeps the
// dialog open, otherwise the colour goes to the record's result and the dialog ends.
// The add button copies the current colour into the next of the 16 custom colours.

#include <cstdint>

#include "platform/res/dialog_template.h"
#include "platform/win/types.h"

namespace plat::win {

namespace Cc {
inline constexpr uint32_t RgbInit = 0x00000001;
inline constexpr uint32_t FullOpen = 0x00000002;
inline constexpr uint32_t PreventFullOpen = 0x00000004;
inline constexpr uint32_t ShowHelp = 0x00000008;
inline constexpr uint32_t EnableHook = 0x00000010;
inline constexpr uint32_t EnableTemplate = 0x00000020;
inline constexpr uint32_t EnableTemplateHandle = 0x00000040;
inline constexpr uint32_t SolidColor = 0x00000080;
inline constexpr uint32_t AnyColor = 0x00000100;
}  // namespace Cc

// Control ids of the chooser.
namespace ColourDlgId {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Red = 706;
inline constexpr int Green = 707;
inline constexpr int Blue = 708;
inline constexpr int Sample = 709;
inline constexpr int AddCustom = 719;
}  // namespace ColourDlgId

inline constexpr const char* kSetRgbColourMessage = "commdlg_SetRGBColor";
inline constexpr const char* kColourOkMessage = "commdlg_ColorOK";
inline constexpr int kCustomColours = 16;

using CcHookProc = intptr_t (*)(WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp);

struct ChooseColour {
    uint32_t struct_size = sizeof(ChooseColour);
    WinId owner;
    uintptr_t instance = 0;        // ModuleRef value of the template's module (0: the program)
    uint32_t result = 0;           // in with Cc::RgbInit: the start colour; out: the chosen one
    uint32_t* custom_colours = nullptr;  // 16 colours, kept between runs by the caller
    uint32_t flags = 0;            // Cc::
    intptr_t cust_data = 0;
    CcHookProc hook = nullptr;
    const char* template_name = nullptr;                   // Cc::EnableTemplate: a template of `instance`
    const res::DialogTemplate* template_handle = nullptr;  // Cc::EnableTemplateHandle
};

// True when a colour was chosen; false when cancelled (comm_dlg_extended_error 0) or on
// failure (a bad record, a missing template or hook: the CdErr:: code).
bool choose_colour(ChooseColour* cc);
// The error of the last choose_colour of this thread: 0 or a CdErr:: code.
uint32_t colour_dialog_error();

}  // namespace plat::win
