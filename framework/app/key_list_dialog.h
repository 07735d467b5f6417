#pragma once
// The modal "List of Key Commands" window: every key binding in three columns (key, category,
// command). Typing a key in the list selects the first row of that key. The column widths
// are kept in the defaults group "ListKeyDialog" as its "Columns" entry: set at start-up,
// written back when a window goes, so that the user's widths last for the run.

#include <cstdint>
#include "framework/ui/views/matrix_view.h"
#include "framework/ui/windows/modal_dialog.h"

class CmLinkedList;
class UColumnList;

// Draws a row of the bindings: column 0 the key text, 1 the category, 2 the command name.
class UKeyListDef : public UMatrixDef {
public:
    // Over a list of GKeyCommand (not owned).
    explicit UKeyListDef(const CmLinkedList* bindings);
    bool drawCell(UDrawPort& port, const URect& cell, int32_t columnId, int32_t row) override;

private:
    const CmLinkedList* bindings_;
};

class UMatrixKeyView : public UMatrixView {
    CM_DECLARE_CLASS(UMatrixKeyView, UMatrixView)
public:
    UMatrixKeyView();
    UMatrixKeyView(const URect& frame, short flags, UMatrixDef* definition, UColumnList* columns);
    // The matrix view and the list pointer.
    UMatrixKeyView(const UMatrixKeyView& other);

    // The first binding of the typed key (same modifiers; the same special key, or else the
    // same character in any case) becomes the one selected row, scrolled into view; true.
    // False when no binding has the key.
    bool keyUp(const UKeyStroke& key) override;
    void setBindings(const CmLinkedList* bindings) { bindings_ = bindings; }

private:
    const CmLinkedList* bindings_ = nullptr;  // not owned
};

class UListKeyDialog : public UModalDialog {
    CM_DECLARE_CLASS(UListKeyDialog, UModalDialog)
public:
    UListKeyDialog();
    // The list (not owned) of the bindings to show. Without a column list in the defaults
    // the window stays empty: no list and no button.
    UListKeyDialog(const URect& frame, int style, const char* title, const CmLinkedList* bindings);
    UListKeyDialog(const UListKeyDialog& other);
    // The list's columns, with the user's widths, go back into the defaults.
    ~UListKeyDialog() override;

    // The "OK" button (tag 0) closes the dialog.
    void update(CmObject* subject, int32_t code) override;

    UMatrixKeyView* listView() const { return list_; }

    // The "UListKeyDialog" start-up hook: the initial columns into the defaults; true.
    static bool startupInitializer();

private:
    UMatrixKeyView* list_ = nullptr;  // a subview, or null
};
