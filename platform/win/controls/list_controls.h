#pragma once
// The list and the selection box, first made for the file dialog, and the system's "LISTBOX"
// and "COMBOBOX" classes that dialog templates name, built on the same two controls.
// The list: entries in one column, a vertical scroll bar, single or extended selection with
// Ctrl and Shift; as the file dialog's list it shows folder and file marks, as "LISTBOX"
// plain texts. The selection box: one line showing the chosen entry of a list of texts, a
// drop-down list ("COMBOBOX" is this box, whatever its drop-down style). Closed, the
// box's arrow keys and the wheel pick the next entry; a click, F4 or Alt+Down opens its list
// below it (up to 8 entries, with a scroll bar for more), where the mouse and the keys move
// the highlight and a click on an entry or Enter takes it, Escape or a click elsewhere
// closes the list without a change. Both tell their parent through WM_COMMAND: the list
// Lbn::SelChange and Lbn::DblClk (a double-click or Enter on an entry), the box Cbn::DropDown when it
// opens and, when it closes, Cbn::SelEndOk or Cbn::SelEndCancel, Cbn::CloseUp and (for a
// new entry) Cbn::SelChange, which the closed box's keys send too. The box answers the
// classic combo-box messages, "LISTBOX" the classic list-box messages below.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace plat::win {

inline constexpr const char* kFileListClass = "FileDialogList";
inline constexpr const char* kSelectBoxClass = "FileDialogBox";
inline constexpr const char* kDropListClass = "FileDialogDropList";  // the box's open list
inline constexpr const char* kListBoxClass = "LISTBOX";
inline constexpr const char* kComboBoxClass = "COMBOBOX";

namespace Lb {
inline constexpr uint32_t AddString = 0x0180;     // lp: const char*; answers the index
inline constexpr uint32_t ResetContent = 0x0184;
inline constexpr uint32_t SetCurSel = 0x0186;     // wp: index (-1: none); no notification
inline constexpr uint32_t GetCurSel = 0x0188;     // -1: none
inline constexpr uint32_t GetText = 0x0189;       // wp: index, lp: char* large enough
inline constexpr uint32_t GetTextLen = 0x018A;
inline constexpr uint32_t GetCount = 0x018B;
inline constexpr uint32_t GetTopIndex = 0x018E;
inline constexpr uint32_t GetItemHeight = 0x01A1;
}  // namespace Lb

// "LISTBOX" styles.
namespace Lbs {
// The parent draws each entry: WM_DRAWITEM with a DrawItemStruct (Odt::ListBox, the entry's
// index and rectangle, Ods::Selected for a selected one), one fixed height for every entry.
inline constexpr uint32_t OwnerDrawFixed = 0x0010;
}  // namespace Lbs

namespace Lbn {
inline constexpr uint16_t SelChange = 1;
inline constexpr uint16_t DblClk = 2;
}  // namespace Lbn

namespace Cb {
inline constexpr uint32_t AddString = 0x0143;     // lp: const char*; answers the index
inline constexpr uint32_t GetCount = 0x0146;
inline constexpr uint32_t GetCurSel = 0x0147;     // -1: none
inline constexpr uint32_t GetLbText = 0x0148;     // wp: index, lp: char* large enough
inline constexpr uint32_t GetLbTextLen = 0x0149;
inline constexpr uint32_t ResetContent = 0x014B;
inline constexpr uint32_t SetCurSel = 0x014E;     // wp: index (-1: none); no notification
inline constexpr uint32_t ShowDropDown = 0x014F;  // wp: open (1) or close (0) the list
inline constexpr uint32_t GetDroppedState = 0x0157;
}  // namespace Cb
namespace Cbn {
inline constexpr uint16_t SelChange = 1;
inline constexpr uint16_t DropDown = 7;
inline constexpr uint16_t CloseUp = 8;
inline constexpr uint16_t SelEndOk = 9;
inline constexpr uint16_t SelEndCancel = 10;
}  // namespace Cbn

struct FileListItem {
    std::string name;
    bool folder = false;
};

// Registers the classes (at start-up; repeated calls are harmless).
void register_list_controls();

// The list's content; the selection is cleared and the view goes to the top.
void file_list_set_items(WinId list, std::vector<FileListItem> items);
const std::vector<FileListItem>& file_list_items(WinId list);
void file_list_set_multi(WinId list, bool multi);
// The folder and file marks before the names (shown unless turned off: a plain list of texts).
void file_list_set_marks(WinId list, bool marks);
// Selected entries in list order.
std::vector<int> file_list_selection(WinId list);
// Selects one entry alone (-1: none) and makes it visible; no notification.
void file_list_select(WinId list, int index);
// The entry height in pixels, and the entry at a client point (-1: none).
int file_list_item_height(WinId list);
int file_list_top(WinId list);

}  // namespace plat::win
