#pragma once
// The system's "EDIT" class, single line: a text with a caret and a selection, typed into,
// selected by keys (Shift with the arrows, Home and End; Ctrl moves by words) and by the
// mouse (press and drag, double click for a word), with cut, copy, paste and one level of
// undo on a process-wide text clipboard.
//
// Invariants: the selection runs from the anchor to the caret, both within the text; the
// text never grows past the limit by typing, pasting or Em::ReplaceSel (WM_SETTEXT is not
// limited, as the classic control's was not); without Es::AutoHScroll it never grows wider
// than the control. A refused or shortened insertion beeps when the user made it and sends
// EN_MAXTEXT. Every change of the text sends EN_UPDATE before it is shown and EN_CHANGE
// after. The edit leaves Tab, Enter and Escape to its dialog (WM_GETDLGCODE wants arrows and
// characters; Enter only with Es::WantReturn). It asks its parent for its colours with
// WM_CTLCOLOREDIT, or WM_CTLCOLORSTATIC while read-only or disabled, and hides its selection
// without the focus unless Es::NoHideSel.

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::win {

namespace Es {
inline constexpr uint32_t Left = 0x0000;
inline constexpr uint32_t Center = 0x0001;
inline constexpr uint32_t Right = 0x0002;
inline constexpr uint32_t AlignMask = 0x0003;
inline constexpr uint32_t MultiLine = 0x0004;
inline constexpr uint32_t UpperCase = 0x0008;
inline constexpr uint32_t LowerCase = 0x0010;
inline constexpr uint32_t Password = 0x0020;
inline constexpr uint32_t AutoVScroll = 0x0040;
inline constexpr uint32_t AutoHScroll = 0x0080;
inline constexpr uint32_t NoHideSel = 0x0100;
inline constexpr uint32_t OemConvert = 0x0400;
inline constexpr uint32_t ReadOnly = 0x0800;
inline constexpr uint32_t WantReturn = 0x1000;
inline constexpr uint32_t Number = 0x2000;
}  // namespace Es

namespace Em {
inline constexpr uint32_t GetSel = 0x00B0;      // wp, lp: uint32_t* for start and end (may be null)
inline constexpr uint32_t SetSel = 0x00B1;      // wp: start (-1 deselects), lp: end (-1: the end)
inline constexpr uint32_t GetRect = 0x00B2;     // lp: Rect* of the formatting rectangle
inline constexpr uint32_t ScrollCaret = 0x00B7;
inline constexpr uint32_t GetModify = 0x00B8;
inline constexpr uint32_t SetModify = 0x00B9;
inline constexpr uint32_t GetLineCount = 0x00BA;
inline constexpr uint32_t LineIndex = 0x00BB;
inline constexpr uint32_t LineLength = 0x00C1;
inline constexpr uint32_t ReplaceSel = 0x00C2;  // wp: undoable, lp: const char*
inline constexpr uint32_t GetLine = 0x00C4;     // lp: buffer whose first 16-bit word holds its size
inline constexpr uint32_t LimitText = 0x00C5;   // wp: characters, 0 for the largest limit
inline constexpr uint32_t SetLimitText = 0x00C5;
inline constexpr uint32_t CanUndo = 0x00C6;
inline constexpr uint32_t Undo = 0x00C7;
inline constexpr uint32_t LineFromChar = 0x00C9;
inline constexpr uint32_t SetPasswordChar = 0x00CC;  // wp: character, 0 shows the text
inline constexpr uint32_t EmptyUndoBuffer = 0x00CD;
inline constexpr uint32_t GetFirstVisibleLine = 0x00CE;  // single line: the first visible character
inline constexpr uint32_t SetReadOnly = 0x00CF;
inline constexpr uint32_t GetPasswordChar = 0x00D2;
inline constexpr uint32_t SetMargins = 0x00D3;  // wp: Ec:: flags, lp: left | right << 16, pixels
inline constexpr uint32_t GetMargins = 0x00D4;
inline constexpr uint32_t GetLimitText = 0x00D5;
inline constexpr uint32_t PosFromChar = 0x00D6;  // wp: index; answers x | y << 16, client pixels
inline constexpr uint32_t CharFromPos = 0x00D7;  // lp: x | y << 16; answers index | line << 16
}  // namespace Em

namespace Ec {
inline constexpr uintptr_t LeftMargin = 0x0001;
inline constexpr uintptr_t RightMargin = 0x0002;
inline constexpr uintptr_t UseFontInfo = 0xFFFF;
}  // namespace Ec

// Notification codes (high word of wParam of WM_COMMAND).
namespace En {
inline constexpr uint16_t SetFocus = 0x0100;
inline constexpr uint16_t KillFocus = 0x0200;
inline constexpr uint16_t Change = 0x0300;
inline constexpr uint16_t Update = 0x0400;
inline constexpr uint16_t ErrSpace = 0x0500;
inline constexpr uint16_t MaxText = 0x0501;
inline constexpr uint16_t HScroll = 0x0601;
inline constexpr uint16_t VScroll = 0x0602;
}  // namespace En

// The clipboard messages every window may get; the edit carries them out.
namespace ClipMsg {
inline constexpr uint32_t Cut = 0x0300;
inline constexpr uint32_t Copy = 0x0301;
inline constexpr uint32_t Paste = 0x0302;
inline constexpr uint32_t Clear = 0x0303;
inline constexpr uint32_t Undo = 0x0304;
}  // namespace ClipMsg

inline constexpr const char* kEditClass = "EDIT";
inline constexpr uint32_t kEditDefaultLimit = 30000;      // characters
inline constexpr uint32_t kEditMaxLimit = 0x7FFFFFFEu;    // Em::LimitText with 0
inline constexpr uint32_t kCaretBlinkMs = 530;

// The desktop's text clipboard (text_clipboard.h) that cut, copy and paste use.
std::string text_clipboard();
void set_text_clipboard(std::string_view text);

// Registers the class (done when the library loads; repeated calls are harmless).
void register_edit_class();

}  // namespace plat::win
