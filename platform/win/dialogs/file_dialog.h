#pragma once
// The common open and save dialogs: our own modal dialog with the standard control ids, run
// over the caller's OpenFileName record.
//
// The dialog lists the folders of the current folder first, then the files matching the
// current filter (patterns separated by ';', compared without regard to case; a last filter
// text without a pattern matches no file), each group
// sorted without regard to case. Choosing a folder (double-click, Enter, or its name typed)
// opens it; a pattern typed in the name field becomes the filter; a file name typed or
// chosen is checked against the flags (PathMustExist, FileMustExist, OverwritePrompt, the
// default extension appended to a name without one) before the hook sees Cdn::FileOk and
// the dialog ends. The result goes to the record's file buffer: the full path, or with
// AllowMultiSelect | Explorer and several names "folder\0name\0name\0\0"; a buffer too
// small ends the dialog with FnErr::BufferTooSmall and the size needed (characters, the
// zeros included) in its first two bytes.
// Explorer hooks run as the procedure of a child dialog of the file dialog (the caller's
// template below the standard controls, or an empty one); they get WM_INITDIALOG with the
// record, then WM_NOTIFY with an OfNotify in the order InitDone, FolderChange, SelChange
// (on selection), TypeChange (on a filter change) and FileOk (a non-zero answer through
// Dwl::MsgResult keeps the dialog open), and ask the file dialog (their parent) with the
// Cdm:: messages. A hook without Explorer sees the file dialog's own messages first.
// Alt+1 .. Alt+9 (the menu-key system command with the digit) choose that entry of the type
// box (the last one for a digit past its end) as a choice in the box would.
// The dialog's position is remembered across runs of the process.

#include <cstdint>

#include "platform/res/dialog_template.h"
#include "platform/win/types.h"

namespace plat::win {

namespace Ofn {
inline constexpr uint32_t ReadOnly = 0x00000001;
inline constexpr uint32_t OverwritePrompt = 0x00000002;
inline constexpr uint32_t HideReadOnly = 0x00000004;
inline constexpr uint32_t NoChangeDir = 0x00000008;
inline constexpr uint32_t ShowHelp = 0x00000010;
inline constexpr uint32_t EnableHook = 0x00000020;
inline constexpr uint32_t EnableTemplate = 0x00000040;
inline constexpr uint32_t EnableTemplateHandle = 0x00000080;
inline constexpr uint32_t NoValidate = 0x00000100;
inline constexpr uint32_t AllowMultiSelect = 0x00000200;
inline constexpr uint32_t ExtensionDifferent = 0x00000400;
inline constexpr uint32_t PathMustExist = 0x00000800;
inline constexpr uint32_t FileMustExist = 0x00001000;
inline constexpr uint32_t CreatePrompt = 0x00002000;
inline constexpr uint32_t NoReadOnlyReturn = 0x00008000;
inline constexpr uint32_t NoLongNames = 0x00040000;
inline constexpr uint32_t Explorer = 0x00080000;
inline constexpr uint32_t LongNames = 0x00200000;
inline constexpr uint32_t EnableSizing = 0x00800000;
}  // namespace Ofn

// Answers of comm_dlg_extended_error.
namespace CdErr {
inline constexpr uint32_t StructSize = 0x0001;
inline constexpr uint32_t Initialization = 0x0002;
inline constexpr uint32_t NoTemplate = 0x0003;
inline constexpr uint32_t NoHInstance = 0x0004;
inline constexpr uint32_t FindResFailure = 0x0006;
inline constexpr uint32_t NoHook = 0x000B;
inline constexpr uint32_t DialogFailure = 0xFFFF;
}  // namespace CdErr
namespace FnErr {
inline constexpr uint32_t SubclassFailure = 0x3001;
inline constexpr uint32_t InvalidFileName = 0x3002;
inline constexpr uint32_t BufferTooSmall = 0x3003;
}  // namespace FnErr

// Notification codes of WM_NOTIFY to an Explorer hook.
namespace Cdn {
inline constexpr int32_t InitDone = -601;
inline constexpr int32_t SelChange = -602;
inline constexpr int32_t FolderChange = -603;
inline constexpr int32_t ShareViolation = -604;
inline constexpr int32_t Help = -605;
inline constexpr int32_t FileOk = -606;
inline constexpr int32_t TypeChange = -607;
}  // namespace Cdn

// Messages a hook sends to the file dialog. The Get* ones take wp: buffer size (bytes),
// lp: buffer; they answer the size the text needs (its zero included) and fill the buffer
// only when it fits; -1 when there is nothing to give. The folder's id list is its path.
namespace Cdm {
inline constexpr uint32_t GetSpec = 0x0464;
inline constexpr uint32_t GetFilePath = 0x0465;
inline constexpr uint32_t GetFolderPath = 0x0466;
inline constexpr uint32_t GetFolderIdList = 0x0467;
inline constexpr uint32_t SetControlText = 0x0468;  // wp: control id, lp: const char*
inline constexpr uint32_t HideControl = 0x0469;     // wp: control id
inline constexpr uint32_t SetDefExt = 0x046A;       // lp: const char* (without the dot)
}  // namespace Cdm

// Control ids of the dialog.
namespace FileDlgId {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int ReadOnly = 1040;     // chx1
inline constexpr int TypeLabel = 1089;    // stc2
inline constexpr int NameLabel = 1090;    // stc3
inline constexpr int LookInLabel = 1091;  // stc4
inline constexpr int Panel = 1119;        // stc32: where a child template puts the standard controls
inline constexpr int FileList = 1121;     // lst1
inline constexpr int TypeCombo = 1136;    // cmb1
inline constexpr int LookIn = 1137;       // cmb2
inline constexpr int Name = 1152;         // edt1
inline constexpr int Up = 40961;          // the "up one level" button
}  // namespace FileDlgId

struct OpenFileName;
using OfnHookProc = intptr_t (*)(WinId dlg, uint32_t msg, uintptr_t wp, intptr_t lp);

// The caller's record. Texts are CP1252; sizes are in characters, the zero included.
struct OpenFileName {
    uint32_t struct_size = sizeof(OpenFileName);
    WinId owner;
    uintptr_t instance = 0;              // ModuleRef value of the template's module (0: the program)
    const char* filter = nullptr;        // pairs "Text\0*.txt;*.doc\0", ended by an empty text
    char* custom_filter = nullptr;       // "Text\0pattern\0": the typed pattern is kept here
    uint32_t max_cust_filter = 0;
    uint32_t filter_index = 0;           // 1-based; 0: the custom filter
    char* file = nullptr;                // in: the start name; out: the result
    uint32_t max_file = 0;
    char* file_title = nullptr;          // out: the name without folder
    uint32_t max_file_title = 0;
    const char* initial_dir = nullptr;
    const char* title = nullptr;         // null: "Open" or "Save As"
    uint32_t flags = 0;                  // Ofn::
    uint16_t file_offset = 0;            // out: index of the name in `file`
    uint16_t file_extension = 0;         // out: index after the extension's dot (0 with several names)
    const char* def_ext = nullptr;       // appended (after a dot) to a name without extension
    intptr_t cust_data = 0;
    OfnHookProc hook = nullptr;
    const char* template_name = nullptr;             // Ofn::EnableTemplate: a template of `instance`
    const res::DialogTemplate* template_handle = nullptr;  // Ofn::EnableTemplateHandle
    void* reserved = nullptr;
    uint32_t reserved2 = 0;
    uint32_t flags_ex = 0;
};
// The size of the older record form, which lacks the last three fields.
inline constexpr uint32_t kOpenFileNameOldSize = 76;

// lParam of WM_NOTIFY to an Explorer hook.
struct OfNotify {
    NotifyHeader hdr;
    OpenFileName* ofn = nullptr;
    const char* share_file = nullptr;
};

// True when a file was chosen; false when cancelled (comm_dlg_extended_error 0) or on failure.
bool get_open_file_name(OpenFileName* ofn);
bool get_save_file_name(OpenFileName* ofn);
// The error of the last call of this thread: 0, or a CdErr:: or FnErr:: code.
uint32_t comm_dlg_extended_error();

// Forgets the remembered position (tests start from the centred dialog).
void reset_file_dialog_position();

}  // namespace plat::win
