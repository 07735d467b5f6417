#pragma once
// A string list is a scrolling one-column list of texts on a matrix view. It owns its texts,
// draws each row from them through UStringListDef, and keeps the selected row in an integer
// value (-1: none) whose owner is told of every selection change by the user.
//
// Rows are numbered from 0; row i shows text i. User-interface thread only.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/views/matrix_view.h"

class CmContainer;
class CmString;

class UStringListDef : public UMatrixDef {
    CM_DECLARE_CLASS(UStringListDef, UMatrixDef)
public:
    UStringListDef();
    // Over the texts of a list (not owned).
    explicit UStringListDef(const CmLinkedList* texts);
    UStringListDef(const UStringListDef& other);
    ~UStringListDef() override;

    // The row's text left-aligned 3 pixels in from the cell's left edge; true.
    bool drawCell(UDrawPort& port, const URect& cell, int32_t columnId, int32_t row) override;
    // Nothing; true.
    bool clickCell(UDrawPort& port, const URect& cell, int32_t columnId, int32_t row,
                   bool fromKeyboard) override;

    const CmLinkedList* getTexts() const { return texts; }

private:
    const CmLinkedList* texts;  // not owned
};

class UStringList : public UMatrixView {
    CM_DECLARE_CLASS(UStringList, UMatrixView)
public:
    static constexpr int32_t kNoSelection = -1;

    UStringList();
    // Matrix style bits as given, except that the definition keeps no selection, there is no
    // drag and drop, and a header row with one column of the title exists only with a title.
    UStringList(const URect& frame, int flags, const char* title);
    // A detached copy (see UMatrixView) with the texts and the selection value copied.
    UStringList(const UStringList& other);
    ~UStringList() override;

    // Selection changes go on to the selection value as user changes; a row outside the
    // rows leaves it alone.
    void selectRow(int32_t row) override;
    void deselectRow(int32_t row) override;
    void deselectAll() override;

    // Copies of the text (null: an empty text). False when nothing was added.
    bool addString(const char* text);
    // Before the index: 0 the front, getCount() the end; any other index adds nothing.
    bool insertString(int32_t index, const char* text);
    // In CmString order: before the first greater text, at the end when none.
    bool addStringSorted(const char* text);
    // The texts become copies of the container's strings (elements that are no strings are
    // passed over). The container may be the list's own texts.
    void setStrings(const CmContainer& container);
    // False when there is no text at the index. Removing the selected row clears the
    // selection value; removing one above it leaves the value as it is.
    bool removeString(int32_t index);
    void removeAll();
    int32_t getCount() const;
    // The text at the index, or null.
    CmString* getString(int32_t index) const;
    // The text at the index replaced and its row redrawn; null (nothing changed) when there
    // is no text there.
    CmString* setString(int32_t index, const char* text);
    // The owner's update(value, 1) hears every selection change.
    void setSelectionOwner(CmObject* owner, int32_t tag);

    UIntValue* getSelectionValue() const { return selectionValue; }
    const CmLinkedList& getTexts() const { return texts; }

private:
    // The row count and the selection maximum after the number of texts changed.
    void countChanged();
    // The selection value to -1 as a user change unless it is -1 already.
    void clearSelectionValue();

    CmLinkedList texts;       // owns its CmString elements
    UIntValue* selectionValue; // the selected row, -1 none; one reference, never null
};
