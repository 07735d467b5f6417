#pragma once
// UFileSelector in the form the file system's dialogs need: one question to the user, put
// through the platform's common open and save dialogs and answered by the chosen paths.
//
// Kinds: 0 open one file, 1 open several files, 2 save a file (the dialog asks before an
// existing file is replaced), 4 a save-style dialog whose answer is taken as a folder name
// (the folder shown joined with the name typed; it need not exist). Any other kind runs
// nothing and answers 0. The dialog offers the list's types that have an extension, each
// as its description and "(*.ext)"; the open dialogs add "All Types (*.*)". It starts in
// the start folder (a file path starts in its folder, with its name less the extension
// typed in), is owned by the program's window and leaves the process's current directory
// alone.
//
// Ownership: the selector takes a reference to the type list and to the extra object and
// releases both when it goes; it holds one reference to each chosen path, which a caller
// that keeps a path adds its own to. The start folder is the caller's and is not retained.
// Made on the stack for one question, on the user-interface thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "framework/core/string.h"

class CmContainer;
class CmObject;
class FFileType;
class FNPath;

class UFileSelector {
public:
    enum : int32_t {
        kOpenOne = 0,
        kOpenSeveral = 1,
        kSave = 2,
        kFolderName = 4,
    };
    // Characters, the terminating zero included, of the dialog's answer for one file and for
    // several files.
    static constexpr std::size_t kFileBuffer = 260;
    static constexpr std::size_t kMultiFileBuffer = 32768;

    // With a null list the selector uses an empty list of its own.
    UFileSelector(int32_t kind, const char* title, CmContainer* fileTypes, int16_t typeIndex,
                  FNPath* startFolder);
    UFileSelector(int32_t kind, const char* title, FNPath* startFolder);
    UFileSelector(const UFileSelector&) = delete;
    UFileSelector& operator=(const UFileSelector&) = delete;
    ~UFileSelector();

    // Keeps an object for the dialog (one reference); a former one is released.
    void setExtra(CmObject* extra);
    // Shows the dialog of the kind; the number of chosen paths, 0 when the user cancelled.
    // The paths of an earlier run are dropped first.
    int32_t run();
    // The chosen path at index (owned by the selector), or null when out of range.
    FNPath* getPath(int32_t index) const;
    int32_t pathCount() const { return int32_t(paths_.size()); }
    // The type chosen in the dialog's type box, or null.
    FFileType* selectedType() const { return selectedType_; }
    // A byte the constructors clear; nothing sets it.
    char optionFlag() const { return optionFlag_; }
    CmObject* extra() const { return extra_; }

private:
    void clearPaths();
    // The list indexes of the types the dialog offers (those with an extension), in order.
    std::vector<int32_t> offeredTypes() const;
    // The filter text of the dialog for those types: pairs of texts, ended by an empty text.
    std::string filterText(const std::vector<int32_t>& offered) const;
    FFileType* typeAt(int32_t index) const;
    // Takes the paths out of the dialog's answer: one full path, or a folder and names.
    void takePaths(const char* answer, std::size_t capacity);

    int32_t kind_;
    CmString title_;
    CmContainer* fileTypes_;     // one reference; never null
    int16_t typeIndex_;          // the type shown first, then the one chosen
    FNPath* startFolder_;        // the caller's; may be null
    CmObject* extra_;            // one reference, or null
    FFileType* selectedType_;    // an element of fileTypes_, or null
    std::vector<FNPath*> paths_; // one reference each
    char optionFlag_;
};
