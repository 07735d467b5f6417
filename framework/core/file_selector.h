#pragma once
// UFileSelector: one question to the user for files or a folder, put through the platform's
// Explorer-style open and save dialogs with a hook procedure, answered by the chosen paths.
//
// Kinds: 0 open one file, 1 open several files, 2 save a file (asks before an existing file
// is replaced), 3 choose a folder (the open dialog without name and type boxes; the folder
// clicked with "Select" is the answer), 4 choose or create a folder (a save-style dialog:
// the folder shown joined with a typed name, which need not exist). Any other kind runs
// nothing and answers 0.
//
// The last folder opened with a type list is remembered in the registry (local machine,
// kDirectoriesKey, a value named by the first extension of the list's first type) and offered
// as the start of the next question with that list. The caption shows the current folder.
//
// What needs the toolkit (the extra view shown below the dialog through an added window, the
// owner window, the dialog position kept in the defaults group "UFileSelector") is installed
// by the application framework with set_file_selector_toolkit; without it the dialog runs
// without them. One dialog at a time, user-interface thread only.
//
// Ownership: the selector retains the type list and the extra view and releases both when it
// goes; the chosen paths are held by a sharing list, so a caller that keeps one adds its own
// reference. The initial path and the owner window are the caller's and not retained.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/core/string.h"
#include "platform/win/types.h"

class CmContainer;
class FFileType;
class FMessage;
class FNPath;
class UView;
class UWindow;

// The shell's flag that a system dialog or message box is up; the selector sets it while
// its dialog runs and restores the former value afterwards.
extern int16_t system_box_active;

// The toolkit's part of the selector, filled by the application framework.
struct UFileSelectorToolkit {
    // Shows the view below the dialog whose hook window is given; the added window around it
    // (one reference) or null.
    CmObject* (*attachExtraView)(CmObject* view, plat::win::WinId hookWindow) = nullptr;
    // Closes the added window and releases it.
    void (*closeAddedWindow)(CmObject* window) = nullptr;
    // The system window of a framework window, or none.
    plat::win::WinId (*windowHandle)(CmObject* window) = nullptr;
    // The dialog's top-left screen corner as kept in the defaults; false when not available.
    bool (*readLocation)(int32_t& x, int32_t& y) = nullptr;
    void (*storeLocation)(int32_t x, int32_t y) = nullptr;
};
void set_file_selector_toolkit(const UFileSelectorToolkit& toolkit);

class UFileSelector : public CmObject {
    CM_DECLARE_CLASS(UFileSelector, CmObject)
public:
    enum : int32_t {
        kOpenOne = 0,
        kOpenSeveral = 1,
        kSave = 2,
        kFolder = 3,
        kFolderName = 4,
    };
    static constexpr const char* kProgramKey = "Software\\Korvanell\\Lumora ORB";
    static constexpr const char* kDirectoriesKey = "Software\\Korvanell\\Lumora ORB\\Directories";
    static constexpr const char* kDefaultsGroup = "UFileSelector";
    static constexpr const char* kLocationEntry = "Location";
    static constexpr int32_t kDefaultX = 300;
    static constexpr int32_t kDefaultY = 200;
    // Characters of the file buffer and of the folder texts the dialog answers, the zero
    // included; the file buffer of several files.
    static constexpr std::size_t kFileBuffer = 259;
    static constexpr std::size_t kFolderBuffer = 256;
    static constexpr std::size_t kPathQuery = 260;
    static constexpr std::size_t kMultiFileBuffer = 32768;

    // Kind 0, no title, an empty list of its own (the class factory).
    UFileSelector();
    // An empty type list of its own.
    UFileSelector(int32_t kind, const char* title, FNPath* initialPath);
    // A list of its own holding a copy of the type (none for a null type).
    UFileSelector(int32_t kind, const char* title, FFileType* type, FNPath* initialPath);
    // Retains the list; with a null list an empty list of its own.
    UFileSelector(int32_t kind, const char* title, CmContainer* fileTypes, int16_t typeIndex,
                  FNPath* initialPath);
    // The question, not its answer: kind, title, type list (retained), index, initial path.
    UFileSelector(const UFileSelector& other);
    UFileSelector& operator=(const UFileSelector&) = delete;
    ~UFileSelector() override;

    // Keeps an object for the dialog (one reference; a former one is released). A view is
    // shown below the dialog and told of its events.
    void setExtra(CmObject* extra);
    // The same for a view (defined with the toolkit).
    void setExtraView(UView* view);
    // The window that owns the dialog; null: the program's window for dialogs, else the main
    // frame window. Defined with the toolkit.
    void setOwnerWindow(UWindow* window);
    // Shows the dialog of the kind; the number of chosen paths, 0 when cancelled.
    int32_t run();
    // The chosen path at index (the selector's reference), or null when out of range.
    FNPath* getPath(int32_t index) const;
    // The type of the list at index, or null when out of range.
    FFileType* getType(int32_t index) const;
    // Hands a "FileSelector" message with the event's name (and the object under attribute,
    // when there is one) to the added window; its answer, or -1 without an added window.
    int32_t notify(const char* event, const char* attribute, CmObject* object);

    int32_t pathCount() const;
    int32_t kind() const { return kind_; }
    // The type chosen in the dialog, or null before a run.
    FFileType* selectedType() const { return selectedType_; }
    int32_t selectedTypeIndex() const { return typeIndex_; }
    // A byte the constructors clear; nothing sets it.
    char optionFlag() const { return optionFlag_; }
    CmObject* extra() const { return extraView_; }
    FNPath* initialPath() const { return initialPath_; }

    // ---- the dialog's steps, called by run and the hooks
    bool runSaveDialog();
    bool runOpenDialog();
    // Shows the extra view below the dialog of the hook window.
    void attachExtraView(plat::win::WinId hookWindow);
    // The dialog's current path into out; false when there is none of at most 260 characters.
    bool currentDialogPath(plat::win::WinId dialog, std::string& out) const;
    const CmString& title() const { return title_; }
    // The dialog's type box offers the list's types that have an extension: the box entry
    // (from 1) of a list index and back (-1: none, "All Types" for one).
    uint32_t filterIndexOf(int32_t typeIndex) const;
    int32_t typeIndexOfFilter(uint32_t filterIndex) const;
    FFileType* typeAtFilter(uint32_t filterIndex) const;
    // The folder stored for this type list, when there is one, becomes the initial path (the
    // first step of run).
    void takeRememberedFolder();

private:
    void makeOwnList();
    std::vector<int32_t> offeredTypes() const;
    // The registry path of the remembered folder of this type list.
    FNPath rememberedFolderPath() const;
    void rememberFolder();
    // The type of the dialog's box entry becomes the selected type (null for "All Types").
    FFileType* takeChosenType(uint32_t filterIndex);
    // Adds a path (the list takes its own reference).
    void addPath(FNPath* path);

    FFileType* selectedType_ = nullptr;  // an element of fileTypes_, or null
    int16_t typeIndex_ = 0;
    int32_t kind_ = kOpenOne;
    CmString title_;
    FNPath* initialPath_ = nullptr;      // the caller's (or the remembered folder); not retained
    CmContainer* fileTypes_ = nullptr;   // one reference; never null
    CmLinkedList chosenPaths_;           // sharing
    CmObject* ownerWindow_ = nullptr;    // a UWindow, not retained
    CmObject* addedWindow_ = nullptr;    // one reference while a dialog with an extra view is up
    CmObject* extraView_ = nullptr;      // one reference, or null
    char optionFlag_ = 0;
};
