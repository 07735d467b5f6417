#pragma once
// GPreferenceEditor: the modal "Preferences" dialog over the preference manager's tree. The
// categories are an outline on the left; on the right, under a title, the page of the selected
// entry: one row of controls per preference value of a category, or the whole page of a
// preference that brings its own. Pages are built the first time their entry is selected and
// kept until the dialog goes. "OK" and "Apply" apply every preference shown so far, "OK" also
// saves the defaults pool and closes; "Defaults" resets the edit copies of the page shown;
// "Cancel" closes without applying.

#include <cstdint>
#include "framework/core/dictionary.h"
#include "framework/core/linked_list.h"
#include "framework/ui/windows/modal_dialog.h"

class GPreference;
class GTree;
class GTreeEntry;
class GTreeView;
class GTreeViewer;
class UFrame;
class UTextDisplay;
class UView;

class GPreferenceEditor : public UModalDialog {
    CM_DECLARE_CLASS(GPreferenceEditor, UModalDialog)
public:
    // Button tags.
    static constexpr int32_t kOk = 1;
    static constexpr int32_t kApply = 1000;
    static constexpr int32_t kDefaults = 1001;
    static constexpr int32_t kCancel = -1;

    // Over no tree (the class factory).
    GPreferenceEditor();
    explicit GPreferenceEditor(GTree* tree);
    GPreferenceEditor(const GPreferenceEditor&) = delete;
    GPreferenceEditor& operator=(const GPreferenceEditor&) = delete;
    // Releases every page built, leaves the viewer's dependents, then the dialog goes.
    ~GPreferenceEditor() override;

    // The viewer's selection change shows the selected entry's page; a button's value acts
    // by its tag.
    void update(CmObject* subject, int32_t code) override;

    GTreeViewer* viewer() const { return viewer_; }
    GTreeView* treeView() const { return treeView_; }
    UFrame* pageArea() const { return pageArea_; }
    UView* currentPage() const { return currentPage_; }
    UTextDisplay* titleDisplay() const { return title_; }
    const CmLinkedList& edited() const { return edited_; }

private:
    void showSelectedPage();
    void pressed(int32_t tag);
    UView* buildPage(GTreeEntry* entry);
    void noteEdited(GPreference* preference);
    // The page built for a preference's own entry, or null.
    UView* pageOf(GPreference* preference) const;
    // The first entry after the one given, depth first, that holds a preference or is a
    // folder with entries; null when none.
    GTreeEntry* nextWithPage(GTreeEntry* after) const;
    void setTitle(const char* text);

    GTree* tree_ = nullptr;          // the manager's, not owned
    GTreeViewer* viewer_ = nullptr;  // the tree view's; this editor is its dependent
    GTreeView* treeView_ = nullptr;  // a subview
    UFrame* pageArea_ = nullptr;     // a subview
    UView* currentPage_ = nullptr;   // one reference held while shown
    UTextDisplay* title_ = nullptr;  // a subview
    CmDictionary pages_;             // tree entry -> page view (one reference each) or none
    CmLinkedList edited_;            // GPreference, each once, mode 0
};
