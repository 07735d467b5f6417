/*
 * Asks the user for files or folders through the platform's open and save dialogs and keeps the
 * answers as a list of paths. run clears the old answers, looks up the remembered folder and picks
 * the save or open dialog by kind; prepareDialog then fills the dialog record and selects a hook.
 * While the dialog is up, the hooks find their selector through the hook window's data, place the
 * dialog, report events to the added window and, for the folder kinds, replace the procedures of
 * some controls. What the hooks learn comes back through the shared gDialog, which the run methods
 * read together with the dialog's own return value. Because that state is shared, only one dialog
 * can be up at a time.
 */
#include "framework/core/file_selector.h"

#include <cstring>
#include <new>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/controller.h"
#include "framework/core/file_system.h"
#include "framework/core/file_type.h"
#include "framework/core/message.h"
#include "framework/core/message_box.h"
#include "framework/core/path.h"
#include "framework/core/registry.h"
#include "platform/base/files.h"
#include "platform/win/codes.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace win = plat::win;

// Set to 1 while run is at work and then put back to its former value rather than to 0, so an
// outer setting survives.
int16_t system_box_active = 0;

CM_DEFINE_CLASS(UFileSelector, 0);

namespace {

// Each callback in here may be null and is tested before it is called. Without them the dialog
// still works, but it keeps no location and shows no extra view.
UFileSelectorToolkit gToolkit;

// The state the hooks of the one dialog up share.
struct SelectorDialogState {
    // The folder (255 characters), a backslash and a typed name of up to 255 characters.
    char result[UFileSelector::kFolderBuffer * 2 + 2] = {};
    // Needed by the folder kinds. Their OK button ends the dialog with a Close message, so the
    // dialog call itself reports no success; false here tells the run methods that a folder was
    // chosen all the same.
    bool cancelled = true;
    // Set when a click on "Select" opened a folder. runSaveDialog then leaves out the replace
    // question, since such a folder exists already.
    bool chosenWithSelect = false;
    // The path reported last by open_dialog_hook, kept so that repeated selection notices for one
    // path send a single event.
    std::string lastSelection;
    // The control's own procedure while ours stands in its place; null when nothing is replaced.
    // The replacement procedures pass messages on through it.
    win::WndProc okButtonProc = nullptr;
    win::WndProc nameEditProc = nullptr;
};
SelectorDialogState gDialog;

constexpr const char* kSelectText = "Select";
constexpr const char* kCreateText = "Create";
constexpr std::size_t kCaptionLimit = 323;

UFileSelector* selectorOf(win::WinId hook)
{
    // Null until keepSelector has run for this hook window, so the hooks test it before handling
    // other messages.
    return reinterpret_cast<UFileSelector*>(win::window_long_ptr(hook, win::Dwl::User));
}

void setResult(const std::string& text)
{
    // A text too long for the buffer is cut, with one byte kept for the closing null.
    const std::size_t n = std::min(text.size(), sizeof gDialog.result - 1);
    std::memcpy(gDialog.result, text.data(), n);
    gDialog.result[n] = '\0';
}

std::string folderOf(win::WinId dialog)
{
    char folder[UFileSelector::kFolderBuffer] = {};
    const intptr_t need =
        win::send_message(dialog, win::Cdm::GetFolderPath, sizeof folder, reinterpret_cast<intptr_t>(folder));
    // The answer is the size needed, closing null included. Zero or less means failure and a size
    // above the buffer means the text did not fit; both give an empty string.
    return need > 0 && std::size_t(need) <= sizeof folder ? std::string(folder) : std::string();
}

std::string withBackslash(std::string folder)
{
    // "C:\Takes" becomes "C:\Takes\" and "C:\" stays as it is. An empty folder becomes a lone
    // backslash.
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

win::WinId hookDialog(win::WinId hook)
{
    // With an Explorer-style dialog the hook gets a child window of the dialog, so the dialog with
    // the standard controls is its parent.
    return win::parent(hook);
}

void restore_dialog_location(win::WinId dialog)
{
    int32_t x = UFileSelector::kDefaultX;
    int32_t y = UFileSelector::kDefaultY;
    // x and y go in holding the defaults, and the dialog is moved only when the callback answers
    // true. Otherwise it stays where the system put it.
    if (gToolkit.readLocation == nullptr || !gToolkit.readLocation(x, y))
        return;
    win::set_window_pos(dialog, win::WinId{}, x, y, 0, 0, win::Swp::NoZOrder | win::Swp::NoSize);
}

void save_dialog_location(win::WinId dialog)
{
    if (gToolkit.storeLocation == nullptr || !win::is_window(dialog))
        return;
    const win::Rect outer = win::window_rect(dialog);
    gToolkit.storeLocation(outer.left, outer.top);
}

// The caption: the run's title, or the present caption cut one character before its first
// "-"; then " - [folder]".
void show_folder_in_caption(const UFileSelector& selector, win::WinId dialog)
{
    std::string caption;
    if (selector.title().length() > 0) {
        caption = selector.title().getText();
    } else {
        caption = win::window_text(dialog);
        // Cutting at the dash keeps repeated folder changes from piling up: in "Open - [C:\Takes]"
        // the dash is at 5, the caption is cut to 4 characters, "Open", and the new folder is
        // appended to that.
        const std::size_t dash = caption.find('-');
        if (dash != std::string::npos)
            caption.resize(dash > 0 ? dash - 1 : 0);
    }
    caption += " - [" + folderOf(dialog) + "]";
    if (caption.size() > kCaptionLimit)
        caption.resize(kCaptionLimit);
    win::set_window_text(dialog, caption);
}

// An existing path as a framework path: a folder for a directory, a shortcut resolved.
FNPath* existingPath(const std::string& text)
{
    // Answers null for a path that does not exist, such as a half-typed name, or when memory runs
    // out. Otherwise the caller gets a new path and must release it.
    const uint32_t attributes = plat::fs::attributes(text);
    if (attributes == plat::fs::kInvalidAttributes)
        return nullptr;
    const bool folder = (attributes & plat::fs::AttrDirectory) != 0;
    std::string target = text;
    char resolved[UFileSelector::kPathQuery] = {};
    if (!folder && FNFileSystem::resolveShortcut(text.c_str(), resolved))
        target = resolved;
    return new (std::nothrow) FNPath(target.c_str(), folder ? FNPath::kFolder : FNPath::kFile);
}

void notifyPath(UFileSelector& selector, const char* event, FNPath* path)
{
    // Takes over the caller's reference and releases it after the event. Null is accepted so that
    // callers can pass the result of an allocation or of existingPath directly.
    if (path == nullptr)
        return;
    selector.notify(event, "SelectedPath", path);
    path->release();
}

void notifyType(UFileSelector& selector, const win::OfNotify& note)
{
    // When the filter entry stands for no type, as "All Types" does, the event goes out without a
    // FileType attribute.
    FFileType* type = note.ofn != nullptr ? selector.typeAtFilter(note.ofn->filter_index) : nullptr;
    selector.notify("NewFileType", type != nullptr ? "FileType" : nullptr, type);
}

void sendCurrentPath(UFileSelector& selector, win::WinId dialog)
{
    std::string current;
    if (selector.currentDialogPath(dialog, current))
        notifyPath(selector, "NewSelectedPath", existingPath(current));
}

// The selector of the record goes into the hook window's data.
UFileSelector* keepSelector(win::WinId hook, intptr_t lp)
{
    // At InitDialog lp points to the dialog record, whose cust_data prepareDialog filled with the
    // selector. Later messages do not carry the record this way, hence the copy in the window's
    // data.
    const auto* ofn = reinterpret_cast<const win::OpenFileName*>(lp);
    auto* selector = reinterpret_cast<UFileSelector*>(ofn != nullptr ? ofn->cust_data : 0);
    win::set_window_long_ptr(hook, win::Dwl::User, reinterpret_cast<intptr_t>(selector));
    return selector;
}

// The file dialogs also show the extra view.
intptr_t commonStart(win::WinId hook, intptr_t lp)
{
    UFileSelector* selector = keepSelector(hook, lp);
    if (selector != nullptr && selector->extra() != nullptr)
        selector->attachExtraView(hook);
    return 0;
}

intptr_t save_dialog_hook(win::WinId hook, uint32_t msg, uintptr_t, intptr_t lp)
{
    if (msg == win::Msg::InitDialog)
        return commonStart(hook, lp);
    UFileSelector* selector = selectorOf(hook);
    if (selector == nullptr)
        return 0;
    const win::WinId dialog = hookDialog(hook);
    if (msg == win::Msg::Destroy) {
        // The hook window is a child of the dialog, so the dialog still exists at this point and
        // its position can be read.
        save_dialog_location(dialog);
    } else if (msg == win::Msg::Notify) {
        const auto& note = *reinterpret_cast<const win::OfNotify*>(lp);
        if (note.hdr.code == win::Cdn::InitDone) {
            restore_dialog_location(dialog);
        } else if (note.hdr.code == win::Cdn::TypeChange) {
            notifyType(*selector, note);
        } else if (note.hdr.code == win::Cdn::FolderChange) {
            show_folder_in_caption(*selector, dialog);
            std::string current;
            if (selector->currentDialogPath(dialog, current))
                notifyPath(*selector, "NewSelectedFolder", new (std::nothrow) FNPath(current.c_str(), FNPath::kFolder));
        }
    }
    return 0;
}

intptr_t open_dialog_hook(win::WinId hook, uint32_t msg, uintptr_t, intptr_t lp)
{
    if (msg == win::Msg::InitDialog) {
        // Forgets the previous dialog's selection; otherwise choosing the same file first in a new
        // dialog would send no event.
        gDialog.lastSelection.clear();
        return commonStart(hook, lp);
    }
    UFileSelector* selector = selectorOf(hook);
    if (selector == nullptr)
        return 0;
    const win::WinId dialog = hookDialog(hook);
    if (msg == win::Msg::Destroy) {
        save_dialog_location(dialog);
    } else if (msg == win::Msg::Notify) {
        const auto& note = *reinterpret_cast<const win::OfNotify*>(lp);
        if (note.hdr.code == win::Cdn::InitDone) {
            restore_dialog_location(dialog);
        } else if (note.hdr.code == win::Cdn::TypeChange) {
            notifyType(*selector, note);
        } else if (note.hdr.code == win::Cdn::FolderChange) {
            show_folder_in_caption(*selector, dialog);
            sendCurrentPath(*selector, dialog);
        } else if (note.hdr.code == win::Cdn::SelChange) {
            std::string current;
            // The dialog may repeat the notice for an unchanged selection. Only a path that
            // differs from the last one is reported.
            if (selector->currentDialogPath(dialog, current) && current != gDialog.lastSelection) {
                notifyPath(*selector, "NewSelectedPath", existingPath(current));
                gDialog.lastSelection = current;
            }
        }
    }
    return 0;
}

// The name box of kind 4: the OK button reads "Create" while the box holds text.
intptr_t folder_name_edit_proc(win::WinId edit, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    // By the time the key is released the typed character is in the box, so its text can be tested
    // here. A mouse release is covered too, as the text can change without a key.
    if (msg == win::Msg::KeyUp || msg == win::Msg::LButtonUp) {
        const win::WinId ok = win::dlg_item(win::parent(edit), win::FileDlgId::Ok);
        win::set_window_text(ok, win::window_text(edit).empty() ? kSelectText : kCreateText);
    }
    return win::call_window_proc(gDialog.nameEditProc, edit, msg, wp, lp);
}

// The OK button of kinds 3 and 4: keeps its two texts, makes a typed folder or takes the
// folder that a click on "Select" opened.
intptr_t folder_ok_button_proc(win::WinId button, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    // The dialog sets this button's text itself as the selection changes. Any text but our two is
    // dropped, which matters beyond looks: the click handling below decides by the text what the
    // click means.
    if (msg == win::Msg::SetText) {
        const char* text = reinterpret_cast<const char*>(lp);
        if (text == nullptr || (std::strcmp(text, kSelectText) != 0 && std::strcmp(text, kCreateText) != 0))
            return 0;
        return win::call_window_proc(gDialog.okButtonProc, button, msg, wp, lp);
    }
    // Everything but a mouse button release behaves as in the plain button, painting and key
    // presses included.
    if (msg != win::Msg::LButtonUp && msg != win::Msg::RButtonUp)
        return win::call_window_proc(gDialog.okButtonProc, button, msg, wp, lp);
    const win::WinId dialog = win::parent(button);
    // With "Create", folder "C:\Takes" and name "New" give the result "C:\Takes\New". Nothing is
    // made on disk here; the path is only the answer. An empty name leaves the dialog open.
    if (win::window_text(button) == kCreateText) {
        const std::string name = win::dlg_item_text(dialog, win::FileDlgId::Name);
        if (name.empty())
            return 0;
        setResult(withBackslash(folderOf(dialog)) + name);
    } else {
        const std::string before = folderOf(dialog);
        // The button's own procedure has to run between the two folder queries, since it is what
        // makes the dialog open the selected folder. If the folder goes from "C:\Takes" to
        // "C:\Takes\Old", the latter is the result; if it stays the same, nothing was opened and
        // the dialog remains up.
        win::call_window_proc(gDialog.okButtonProc, button, msg, wp, lp);
        const std::string after = folderOf(dialog);
        if (after == before)
            return 1;
        setResult(after);
        gDialog.chosenWithSelect = true;
    }
    // Must be set before the dialog closes, because the Close message looks like a cancel to the
    // dialog call. The message is posted, not sent, so this procedure returns before the dialog
    // goes away.
    gDialog.cancelled = false;
    win::post_message(dialog, win::Msg::Close, 0, 0);
    return 0;
}

void subclass(win::WinId dialog, int id, win::WndProc proc, win::WndProc& saved)
{
    const win::WinId control = win::dlg_item(dialog, id);
    // A missing control leaves null in saved, and unsubclass then has nothing to restore.
    saved = control ? win::set_window_proc(control, proc) : nullptr;
}

void unsubclass(win::WinId dialog, int id, win::WndProc& saved)
{
    const win::WinId control = win::dlg_item(dialog, id);
    // Puts the control's own procedure back only if one was replaced. The saved pointer is cleared
    // so that it cannot carry over to the next dialog.
    if (control && saved != nullptr)
        win::set_window_proc(control, saved);
    saved = nullptr;
}

intptr_t folder_dialog_hook(win::WinId hook, uint32_t msg, uintptr_t, intptr_t lp)
{
    const win::WinId dialog = hookDialog(hook);
    if (msg == win::Msg::InitDialog) {
        // The folder kinds keep the selector but do not attach the extra view, unlike the file
        // dialogs that go through commonStart.
        keepSelector(hook, lp);
        subclass(dialog, win::FileDlgId::Ok, folder_ok_button_proc, gDialog.okButtonProc);
        return 0;
    }
    // A nonzero answer tells the dialog that the hook has dealt with the message.
    if (msg == win::Msg::Help)
        return 1;
    if (msg == win::Msg::Destroy) {
        unsubclass(dialog, win::FileDlgId::Ok, gDialog.okButtonProc);
        save_dialog_location(dialog);
    } else if (msg == win::Msg::Notify) {
        const auto& note = *reinterpret_cast<const win::OfNotify*>(lp);
        // The controls are changed here and not at InitDialog because the dialog has finished
        // arranging them only at this notice.
        if (note.hdr.code == win::Cdn::InitDone) {
            for (int id : {win::FileDlgId::Name, win::FileDlgId::NameLabel, win::FileDlgId::TypeCombo,
                           win::FileDlgId::TypeLabel})
                win::send_message(dialog, win::Cdm::HideControl, uintptr_t(id), 0);
            // This arrives at the button as a SetText message and gets through
            // folder_ok_button_proc because it is one of the two accepted texts.
            win::send_message(dialog, win::Cdm::SetControlText, win::FileDlgId::Ok,
                              reinterpret_cast<intptr_t>(kSelectText));
            restore_dialog_location(dialog);
        } else if (note.hdr.code == win::Cdn::FileOk) {
            // Reached when the dialog accepts by itself instead of through our button procedure.
            // The answer is the folder being shown, not the name in the file field.
            setResult(folderOf(dialog));
            gDialog.cancelled = false;
        }
    }
    return 0;
}

intptr_t create_folder_dialog_hook(win::WinId hook, uint32_t msg, uintptr_t, intptr_t lp)
{
    const win::WinId dialog = hookDialog(hook);
    if (msg == win::Msg::InitDialog) {
        keepSelector(hook, lp);
        subclass(dialog, win::FileDlgId::Ok, folder_ok_button_proc, gDialog.okButtonProc);
        // Only this kind watches the name box, since only here can a new name be typed; kind
        // kFolder hides the box.
        subclass(dialog, win::FileDlgId::Name, folder_name_edit_proc, gDialog.nameEditProc);
        return 0;
    }
    if (msg == win::Msg::Destroy) {
        unsubclass(dialog, win::FileDlgId::Ok, gDialog.okButtonProc);
        unsubclass(dialog, win::FileDlgId::Name, gDialog.nameEditProc);
        save_dialog_location(dialog);
    } else if (msg == win::Msg::Notify) {
        const auto& note = *reinterpret_cast<const win::OfNotify*>(lp);
        const auto setText = [dialog](int id, const char* text) {
            win::send_message(dialog, win::Cdm::SetControlText, uintptr_t(id), reinterpret_cast<intptr_t>(text));
        };
        if (note.hdr.code == win::Cdn::InitDone) {
            for (int id : {win::FileDlgId::TypeCombo, win::FileDlgId::TypeLabel, win::FileDlgId::ReadOnly})
                win::send_message(dialog, win::Cdm::HideControl, uintptr_t(id), 0);
            setText(win::FileDlgId::NameLabel, "Directory name:");
            setText(win::FileDlgId::LookInLabel, "In directory:");
            setText(win::FileDlgId::Ok, kSelectText);
            restore_dialog_location(dialog);
        } else if (note.hdr.code == win::Cdn::SelChange) {
            // Picking an entry in the list turns the button back from "Create" to "Select", so
            // that the next click opens the entry instead of taking the typed name.
            setText(win::FileDlgId::Ok, kSelectText);
        } else if (note.hdr.code == win::Cdn::FileOk) {
            // cancelled is left alone here: the dialog call then reports success itself, and
            // runSaveDialog needs only the text.
            setResult(withBackslash(folderOf(dialog)) + win::dlg_item_text(dialog, win::FileDlgId::Name));
        }
    }
    return 0;
}

// The record and its texts for one dialog.
struct SelectorDialog {
    // Holds bare pointers into the strings and buffers below. They must not be changed, moved or
    // freed between prepareDialog and the end of the dialog call.
    win::OpenFileName ofn;
    std::string filter;
    std::string title;
    std::string folder;
    // Works both ways: it goes in with the proposed name and comes back with the answer.
    std::vector<char> file;
    char fileTitle[64] = {};
};

const char* defaultTitle(int32_t kind)
{
    switch (kind) {
    case UFileSelector::kSave:
        return "Save";
    case UFileSelector::kFolderName:
        return "Select/Create new directory";
    case UFileSelector::kFolder:
        return "Select directory";
    default:
        return "Select";
    }
}

win::WinId dialogOwner(CmObject* ownerWindow)
{
    // Tried in order: the selector's own owner window, the designated program window if it still
    // exists, then the controller's frame. Without any of them the dialog has no owner.
    if (ownerWindow != nullptr && gToolkit.windowHandle != nullptr) {
        const win::WinId handle = gToolkit.windowHandle(ownerWindow);
        if (handle)
            return handle;
    }
    const win::WinId designated{uint32_t(program_window())};
    if (designated && win::is_window(designated))
        return designated;
    return the_controller != nullptr ? the_controller->frameWindowHandle() : win::WinId{};
}

win::WinId frameWindow()
{
    return the_controller != nullptr ? the_controller->frameWindowHandle() : win::WinId{};
}

FRegistry& registry()
{
    static FRegistry own;
    // Tested on every call, so the program's registry is used as soon as it is set. The local one
    // only fills in until then.
    return gRegistry != nullptr ? *gRegistry : own;
}

// The remembered folder offered as the initial path; one object for the program's run.
FNPath& rememberedFolder()
{
    // Never released, because selectors keep a bare pointer to it as their initial path. It is
    // shared: each successful lookup rewrites it for every selector that points to it.
    static FNPath* folder = new FNPath(FNPath::kFolder);
    return *folder;
}

}  // namespace

void set_file_selector_toolkit(const UFileSelectorToolkit& toolkit)
{
    gToolkit = toolkit;
}

// ---- construction

UFileSelector::UFileSelector()
{
    makeOwnList();
}

UFileSelector::UFileSelector(int32_t kind, const char* title, FNPath* initialPath)
    : kind_(kind), title_(title != nullptr ? title : ""), initialPath_(initialPath)
{
    // The initial path is kept as the caller's pointer without a reference, so it has to stay
    // alive as long as the selector may run.
    makeOwnList();
}

UFileSelector::UFileSelector(int32_t kind, const char* title, FFileType* type, FNPath* initialPath)
    : UFileSelector(kind, title, initialPath)
{
    if (type == nullptr || fileTypes_ == nullptr)
        return;
    // The list owns a copy and the caller's type stays the caller's. If the list does not take the
    // copy, it is deleted here.
    auto* copy = new (std::nothrow) FFileType(*type);
    if (copy != nullptr && !fileTypes_->add(copy))
        delete copy;
}

UFileSelector::UFileSelector(int32_t kind, const char* title, CmContainer* fileTypes, int16_t typeIndex,
                             FNPath* initialPath)
    : typeIndex_(typeIndex), kind_(kind), title_(title != nullptr ? title : ""), initialPath_(initialPath),
      fileTypes_(fileTypes)
{
    // The caller's list is shared, not copied, so later changes to it show in this selector. The
    // reference taken here is given back by the destructor.
    if (fileTypes_ != nullptr)
        fileTypes_->addRef();
    else
        makeOwnList();
}

UFileSelector::UFileSelector(const UFileSelector& other)
    : CmObject(other), typeIndex_(other.typeIndex_), kind_(other.kind_), title_(other.title_),
      initialPath_(other.initialPath_), fileTypes_(other.fileTypes_), ownerWindow_(other.ownerWindow_)
{
    // The copy shares the type list and the initial path. The chosen paths, the extra view and the
    // added window stay with the original.
    if (fileTypes_ != nullptr)
        fileTypes_->addRef();
    else
        makeOwnList();
}

UFileSelector::~UFileSelector()
{
    if (fileTypes_ != nullptr)
        fileTypes_->release();
    if (extraView_ != nullptr)
        extraView_->release();
    chosenPaths_.removeAll();
}

void UFileSelector::makeOwnList()
{
    chosenPaths_.setOwnership(true);
    // May stay null when memory runs out, which is why the other methods test fileTypes_ before
    // using it.
    fileTypes_ = new (std::nothrow) CmLinkedList;
    if (fileTypes_ != nullptr)
        fileTypes_->setOwnsObjects(true);
}

void UFileSelector::setExtra(CmObject* extra)
{
    // The new object is retained before the old one is released, so setting the same object again
    // cannot destroy it in between.
    if (extra != nullptr)
        extra->addRef();
    if (extraView_ != nullptr)
        extraView_->release();
    extraView_ = extra;
}

// ---- answers

int32_t UFileSelector::pathCount() const
{
    return chosenPaths_.size();
}

FNPath* UFileSelector::getPath(int32_t index) const
{
    // The path belongs to the selector and is dropped by the next run; a caller that needs it
    // longer must retain it.
    return static_cast<FNPath*>(chosenPaths_.at(index));
}

FFileType* UFileSelector::getType(int32_t index) const
{
    CmObject* element = fileTypes_ != nullptr ? fileTypes_->at(index) : nullptr;
    // An element that is not a file type also gives null. Loops that walk the types until null
    // therefore end at such an element as well as at the end of the list.
    return element != nullptr && element->isKindOf("FFileType") ? static_cast<FFileType*>(element) : nullptr;
}

std::vector<int32_t> UFileSelector::offeredTypes() const
{
    std::vector<int32_t> offered;
    // List positions of the types that have an extension: for the extensions "wav", none, "mid"
    // the answer is 0, 2. prepareDialog has to skip the same types when it builds the filter, or
    // the dialog's entries and these positions would no longer match.
    for (int32_t i = 0; const FFileType* type = getType(i); ++i) {
        if (type->extension().length() > 0)
            offered.push_back(i);
    }
    return offered;
}

uint32_t UFileSelector::filterIndexOf(int32_t typeIndex) const
{
    if (kind_ == kFolder || kind_ == kFolderName)
        return uint32_t(typeIndex + 1);
    // The type box holds only the types with an extension; an index past them stands for
    // "All Types".
    const std::vector<int32_t> offered = offeredTypes();
    // Filter entries count from 1. With the types "wav", none, "mid", index 2 gives entry 2, index
    // 3 (past the list) gives entry 3 for "All Types", and index 1, which is not offered, falls
    // back to entry 1.
    for (std::size_t i = 0; i < offered.size(); ++i) {
        if (offered[i] == typeIndex)
            return uint32_t(i + 1);
    }
    return typeIndex >= int32_t(fileTypes_ != nullptr ? fileTypes_->size() : 0) ? uint32_t(offered.size() + 1) : 1;
}

int32_t UFileSelector::typeIndexOfFilter(uint32_t filterIndex) const
{
    if (kind_ == kFolder || kind_ == kFolderName)
        return int32_t(filterIndex) - 1;
    const std::vector<int32_t> offered = offeredTypes();
    // The way back from filterIndexOf: with "wav", none, "mid", entry 2 gives index 2, while entry
    // 3, "All Types", and entry 0 give -1.
    return filterIndex >= 1 && filterIndex <= offered.size() ? offered[filterIndex - 1] : -1;
}

FFileType* UFileSelector::typeAtFilter(uint32_t filterIndex) const
{
    return getType(typeIndexOfFilter(filterIndex));
}

FFileType* UFileSelector::takeChosenType(uint32_t filterIndex)
{
    selectedType_ = typeAtFilter(filterIndex);
    const int32_t index = typeIndexOfFilter(filterIndex);
    // "All Types" is offered again next time: an index past the list stands for it.
    typeIndex_ = int16_t(index >= 0 ? index : (fileTypes_ != nullptr ? fileTypes_->size() : 0));
    return selectedType_;
}

void UFileSelector::addPath(FNPath* path)
{
    if (path == nullptr)
        return;
    // Uses up one reference of the caller, whether or not the list takes the path. A caller that
    // goes on using the path must take another reference first.
    chosenPaths_.add(path);
    path->release();
}

int32_t UFileSelector::notify(const char* event, const char* attribute, CmObject* object)
{
    // Events go only to the window made for the extra view. Without one the answer is -1, as it is
    // when the message cannot be built; otherwise it is the window's own answer.
    if (addedWindow_ == nullptr)
        return -1;
    FMessage message("FileSelector");
    auto* type = new (std::nothrow) CmString(event);
    if (type == nullptr || !message.addObject("Type", type, true)) {
        delete type;
        return -1;
    }
    if (attribute != nullptr && object != nullptr)
        message.addObject(attribute, object);
    return addedWindow_->handleMessage(message);
}

void UFileSelector::attachExtraView(win::WinId hookWindow)
{
    // An added window already present is kept, so one dialog attaches at most one. The run methods
    // reset the pointer after the dialog, which lets the next run attach again.
    if (extraView_ == nullptr || gToolkit.attachExtraView == nullptr || addedWindow_ != nullptr)
        return;
    addedWindow_ = gToolkit.attachExtraView(extraView_, hookWindow);
}

bool UFileSelector::currentDialogPath(win::WinId dialog, std::string& out) const
{
    char text[kPathQuery] = {};
    const intptr_t need = win::send_message(dialog, win::Cdm::GetFilePath, sizeof text, reinterpret_cast<intptr_t>(text));
    if (need <= 0 || std::size_t(need) > sizeof text)
        return false;
    out = text;
    if (kind_ == kOpenSeveral) {
        // With several files selected the dialog answers with quoted names, as in C:\Takes\"a.wav"
        // "b.wav". Only the first name is used, giving C:\Takes\a.wav. Text without quotes is
        // taken as it is.
        const std::size_t open = out.find('"');
        if (open != std::string::npos) {
            const std::size_t close = out.find('"', open + 1);
            const std::string name = out.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
            out = withBackslash(folderOf(dialog)) + name;
            // out has already been changed at this point, so callers must look at the answer
            // before using it.
            if (out.size() >= kPathQuery)
                return false;
        }
    }
    return true;
}

// ---- the remembered folder

FNPath UFileSelector::rememberedFolderPath() const
{
    const FFileType* first = getType(0);
    // The first type's extension names the registry value, so selectors for "wav" and for "mid"
    // remember separate folders. Without an extension a common value under the program's key is
    // used.
    const bool named = first != nullptr && first->extension().length() > 0;
    FNPath path(FNPath::kFile);
    path.setFolder(named ? kDirectoriesKey : kProgramKey);
    path.setPath(named ? first->extension().getText() : "Directories");
    return path;
}

void UFileSelector::takeRememberedFolder()
{
    const FNPath value = rememberedFolderPath();
    CmString text;
    // A failed read leaves the initial path given by the caller in force; a remembered folder
    // takes its place.
    if (!registry().readString(0, &value, text))
        return;
    FNPath& folder = rememberedFolder();
    folder.setKind(FNPath::kFolder);
    folder.setFullPath(text.getText());
    initialPath_ = &folder;
}

void UFileSelector::rememberFolder()
{
    const FNPath* first = getPath(0);
    if (first == nullptr)
        return;
    const FNPath value = rememberedFolderPath();
    // Only the folder of the first path is stored. With several files chosen this is enough, as
    // they all come from one folder.
    registry().writeString(0, &value, first->folder().getText());
}

// ---- the dialogs

int32_t UFileSelector::run()
{
    // Set again here because the constructors that share a type list do not pass through
    // makeOwnList. It has to come before removeAll, which treats the old paths by this setting.
    chosenPaths_.setOwnership(true);
    chosenPaths_.removeAll();
    const int16_t formerBoxFlag = system_box_active;
    system_box_active = 1;
    takeRememberedFolder();
    if (kind_ == kSave || kind_ == kFolderName) {
        runSaveDialog();
    } else if (kind_ == kOpenOne || kind_ == kOpenSeveral || kind_ == kFolder) {
        runOpenDialog();
        // Only the file-opening kinds write the remembered folder. The save and folder kinds read
        // it but leave it unchanged.
        if (kind_ != kFolder && pathCount() > 0)
            rememberFolder();
    }
    system_box_active = formerBoxFlag;
    return pathCount();
}

namespace {

// Fills the record for the selector's question: title, start, filter, owner, buffers, flags.
void prepareDialog(UFileSelector& selector, SelectorDialog& dialog, bool save, CmObject* ownerWindow)
{
    const int32_t kind = selector.kind();
    dialog.title = selector.title().length() > 0 ? selector.title().getText() : defaultTitle(kind);
    dialog.file.assign(kind == UFileSelector::kOpenSeveral ? UFileSelector::kMultiFileBuffer
                                                            : UFileSelector::kFileBuffer,
                       '\0');
    if (FNPath* start = selector.initialPath()) {
        // A folder is only where the dialog starts. A file gives its folder as the start and its
        // base name as the proposed name, which is left out if it would not fit with its closing
        // null.
        if (start->isFolder()) {
            CmString full;
            start->fullPathString(full);
            dialog.folder = full.getText();
        } else {
            dialog.folder = start->folder().getText();
            CmString base;
            start->getBaseName(base);
            if (std::size_t(base.length()) < dialog.file.size())
                base.copyOut(dialog.file.data(), 0, -1);
        }
    }
    if (kind == UFileSelector::kFolder || kind == UFileSelector::kFolderName) {
        dialog.filter = std::string("HideFileFilter") + '\0';
    } else {
        // The filter is a row of pairs, description then pattern, each closed by a null, with one
        // more null after the last pair. A type "Wave" with extension "wav" adds "Wave (*.wav)"
        // and "*.wav".
        for (int32_t i = 0;; ++i) {
            const FFileType* type = selector.getType(i);
            if (type == nullptr)
                break;
            const std::string extension = type->extension().getText();
            if (extension.empty())
                continue;
            dialog.filter += std::string(type->description().getText()) + " (*." + extension + ")" + '\0';
            dialog.filter += "*." + extension + '\0';
        }
        // Comes after all the types, which is what lets filterIndexOf count it as one past the
        // offered ones. Saving needs a definite type, so it is not offered there.
        if (!save)
            dialog.filter += std::string("All Types (*.*)") + '\0' + "*.*" + '\0';
    }
    dialog.filter += '\0';

    win::OpenFileName& ofn = dialog.ofn;
    ofn.struct_size = win::kOpenFileNameOldSize;
    ofn.owner = dialogOwner(ownerWindow);
    ofn.filter = dialog.filter.c_str();
    ofn.filter_index = selector.filterIndexOf(selector.selectedTypeIndex());
    ofn.file = dialog.file.data();
    ofn.max_file = uint32_t(dialog.file.size());
    ofn.file_title = dialog.fileTitle;
    ofn.max_file_title = sizeof dialog.fileTitle;
    ofn.initial_dir = dialog.folder.empty() ? nullptr : dialog.folder.c_str();
    ofn.title = dialog.title.c_str();
    // The hook reads this pointer at its first message, in keepSelector.
    ofn.cust_data = reinterpret_cast<intptr_t>(&selector);
    // The process's current directory stays where it is: relative paths elsewhere mean it.
    ofn.flags = win::Ofn::EnableSizing | win::Ofn::Explorer | win::Ofn::EnableHook | win::Ofn::HideReadOnly |
                win::Ofn::NoChangeDir;
    if (!save)
        ofn.flags |= win::Ofn::FileMustExist | win::Ofn::PathMustExist;
    if (kind == UFileSelector::kOpenSeveral)
        ofn.flags |= win::Ofn::AllowMultiSelect;
    switch (kind) {
    case UFileSelector::kSave:
        ofn.hook = save_dialog_hook;
        break;
    case UFileSelector::kFolderName:
        ofn.hook = create_folder_dialog_hook;
        break;
    case UFileSelector::kFolder:
        ofn.hook = folder_dialog_hook;
        break;
    default:
        ofn.hook = open_dialog_hook;
        break;
    }
    // Cleared before the dialog opens, as a folder left from an earlier run would otherwise be
    // taken for an answer after a cancel.
    gDialog.cancelled = true;
    gDialog.result[0] = '\0';
}

}  // namespace

bool UFileSelector::runSaveDialog()
{
    // An index past the list, as left by "All Types", has no entry in the save dialog, so the
    // first type is used instead.
    selectedType_ = getType(typeIndex_);
    if (selectedType_ == nullptr) {
        typeIndex_ = 0;
        selectedType_ = getType(0);
    }
    SelectorDialog dialog;
    prepareDialog(*this, dialog, true, ownerWindow_);
    gDialog.chosenWithSelect = false;
    const bool returned = win::get_save_file_name(&dialog.ofn);
    const bool accepted =
        returned || (kind_ == kFolderName && !gDialog.cancelled && gDialog.result[0] != '\0');
    if (accepted) {
        // For a folder the hooks have put the answer into gDialog; the record's own buffer counts
        // only for a file.
        const char* text = kind_ == kFolderName ? gDialog.result : dialog.file.data();
        auto* path = new (std::nothrow) FNPath(text, kind_ == kFolderName ? FNPath::kFolder : FNPath::kFile);
        // takeChosenType stands in the initializer of the if below so that the chosen type is
        // recorded for both kinds, while only a saved file has its name changed.
        if (path != nullptr) {
            // A saved file takes the type's extension; a folder keeps its name.
            if (FFileType* chosen = takeChosenType(dialog.ofn.filter_index); chosen != nullptr && kind_ == kSave)
                path->changeFileType(*chosen);
            CmString full;
            path->fullPathString(full);
            // Asked after the type change, so that the test and the question concern the final
            // name and not the one typed.
            const bool exists = gFileSystem != nullptr ? gFileSystem->exists(*path) : plat::fs::exists(full.getText());
            bool take = true;
            if (exists && !gDialog.chosenWithSelect) {
                CmString name;
                if (kind_ == kFolderName)
                    path->fullPathString(name);
                else
                    name.assign(path->pathString());
                const std::string question = std::string("Do you want to replace ") + name.getText() + " ?";
                take = message_box(uintptr_t(frameWindow().v), question.c_str(), program_title().c_str(),
                                   kMbIconExclamation | kMbYesNo) == kIdYes;
            }
            if (take) {
                // addPath uses up this extra reference; the first one keeps the path alive for
                // notify and is released after it.
                path->addRef();
                addPath(path);
            }
            notify("OkClicked", "SelectedPath", path);
            path->release();
        }
    } else {
        (void)win::comm_dlg_extended_error();
    }
    if (addedWindow_ != nullptr && gToolkit.closeAddedWindow != nullptr)
        gToolkit.closeAddedWindow(addedWindow_);
    addedWindow_ = nullptr;
    // Tells only that the dialog was accepted. If the user declines to replace, no path is added
    // and run answers 0.
    return accepted;
}

bool UFileSelector::runOpenDialog()
{
    SelectorDialog dialog;
    prepareDialog(*this, dialog, false, ownerWindow_);
    const bool returned = win::get_open_file_name(&dialog.ofn);
    // As in runSaveDialog, a folder taken through our button counts as accepted although the
    // dialog call reports a cancel.
    const bool accepted = returned || (kind_ == kFolder && !gDialog.cancelled && gDialog.result[0] != '\0');
    if (accepted && kind_ == kOpenSeveral) {
        const char* answer = dialog.file.data();
        const std::size_t capacity = dialog.file.size();
        const std::size_t first = strnlen(answer, capacity);
        // One file comes back as a single full path followed by a second null; several come back
        // as the folder and then the bare names. The byte after the first null tells them apart,
        // and the size test keeps that look inside the buffer.
        if (first + 1 >= capacity || answer[first + 1] == '\0') {
            auto* path = new (std::nothrow) FNPath(answer, FNPath::kFile);
            if (path != nullptr) {
                path->addRef();
                addPath(path);
                notify("OkClicked", "SelectedPath", path);
                path->release();
            }
        } else {
            const std::string folder = withBackslash(std::string(answer, first));
            bool told = false;
            // For "C:\Takes", "a.wav", "b.wav" the folder has 8 characters, so the names start at
            // 9 and 15, giving C:\Takes\a.wav and C:\Takes\b.wav. An empty name ends the list.
            for (std::size_t at = first + 1; at < capacity && answer[at] != '\0';) {
                const std::size_t n = strnlen(answer + at, capacity - at);
                addPath(new (std::nothrow) FNPath((folder + std::string(answer + at, n)).c_str(), FNPath::kFile));
                // Sent once for the whole selection, after the first path is in the list, and
                // without a path attribute.
                if (!told)
                    notify("OkClicked", nullptr, nullptr);
                told = true;
                at += n + 1;
            }
        }
    } else if (accepted) {
        const bool folder = kind_ == kFolder;
        auto* path = new (std::nothrow) FNPath(folder ? gDialog.result : dialog.file.data(),
                                               folder ? FNPath::kFolder : FNPath::kFile);
        if (path != nullptr) {
            // An opened file keeps the name it has on disk.
            if (FFileType* chosen = takeChosenType(dialog.ofn.filter_index); chosen != nullptr && !folder)
                path->setFileType(*chosen);
            path->addRef();
            addPath(path);
            notify("OkClicked", "SelectedPath", path);
            path->release();
        }
    } else {
        (void)win::comm_dlg_extended_error();
    }
    // The added window belonged to this dialog. The pointer is cleared even without a close
    // callback, so that notify does not reach a window of a finished dialog.
    if (addedWindow_ != nullptr && gToolkit.closeAddedWindow != nullptr)
        gToolkit.closeAddedWindow(addedWindow_);
    addedWindow_ = nullptr;
    return accepted;
}
