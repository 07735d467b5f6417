#pragma once
// GTreeInformer: what a tree (GTree) and its viewers know of the application's objects. The
// tree asks it for names, whether an object holds children and which, and for leave to
// insert, remove, move and rename; it carries those changes into the model, draws and
// handles the extra cells of a row and supplies objects for new folders and drops. Every
// question has a neutral answer here, so a plain informer shows an outline of named folders
// whose object entries carry the names of GModel objects.
//
// The informer holds one reference to its tree; the tree points back without counting. When
// the informer goes, the tree forgets it and every child list that it supplied. The informer
// also keeps the look of its viewers (GTreeAppearance), the viewers themselves (not counted)
// and the entry a drag hovers over.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/geometry/rect.h"

class CmContainer;
class GSelection;
class GTree;
class GTreeEntry;
class GViewer;
class UBitmap;
class UColumnList;
class UDrawPort;
class UValue;

// The look of the viewers of one informer. Colour indices are entries of the system colour
// table; what is not set falls back to the current scheme.
class GTreeAppearance {
public:
    GTreeAppearance();
    GTreeAppearance(const GTreeAppearance&) = delete;
    GTreeAppearance& operator=(const GTreeAppearance&) = delete;
    ~GTreeAppearance();

    // Not owned.
    void setFolderIcons(UBitmap* closed, UBitmap* opened);
    void setBackground(const UBrush& brush);
    void setBackgroundIndex(int32_t index);
    void setFont(const UFont& font);
    // The name font (scheme font 9 when none is set) in the colour of the table entry.
    void setFontColour(int32_t index);
    void setFocusColour(int32_t index);
    void setSelectionColour(int32_t index);
    void setSelectedTextColour(int32_t index);
    void setExpanderColour(int32_t index);
    void setExpanderFrameIndex(int32_t index) { expanderFrameIndex_ = index; }
    void setGridIndex(int32_t index) { gridIndex_ = index; }

    // Scheme brush 19 when none is set.
    const UBrush& background() const;
    // Scheme colour 21 when none is set.
    const UColor& selectionColour() const;
    // Scheme colour 22 when none is set.
    const UColor& selectedTextColour() const;
    // Scheme colour 16 when none is set, or table entry 11 when that equals the selection
    // colour (the two would not be told apart).
    const UColor& focusColour() const;
    const UColor& expanderColour() const { return *expanderColour_; }
    int32_t dropTargetIndex() const { return dropTargetIndex_; }
    int32_t folderFillIndex() const { return folderFillIndex_; }
    int32_t expanderFrameIndex() const { return expanderFrameIndex_; }
    int32_t gridIndex() const { return gridIndex_; }
    UBitmap* closedFolderIcon() const { return closedFolderIcon_; }
    UBitmap* openFolderIcon() const { return openFolderIcon_; }
    const UFont* font() const { return font_; }

    // One font shared by every appearance, overwritten on each call: this appearance's font
    // (scheme font 9 when none), in the selected-text colour while the hilite flag is set.
    const UFont& nameFont() const;
    static void setHiliteText(bool on);
    static bool hiliteText();

    // Back to the fallbacks: brush, font and the focus, selection and selected-text colours
    // dropped, expander colour table entry 1, no icons, indices 8, 23 and 8. The grid index
    // keeps its value.
    void reset();

private:
    UBitmap* closedFolderIcon_ = nullptr;
    UBitmap* openFolderIcon_ = nullptr;
    UBrush* background_ = nullptr;
    UFont* font_ = nullptr;
    UColor* focusColour_ = nullptr;
    UColor* selectionColour_ = nullptr;
    UColor* selectedTextColour_ = nullptr;
    UColor* expanderColour_ = nullptr;
    int32_t dropTargetIndex_ = 8;
    int32_t folderFillIndex_ = 23;
    int32_t expanderFrameIndex_ = 8;
    int32_t gridIndex_ = 3;
};

class GTreeInformer : public FShared {
    CM_DECLARE_CLASS(GTreeInformer, FShared)
public:
    static constexpr int32_t kInformerNoRename = 0x1;
    static constexpr int32_t kInformerNoMove = 0x2;

    // No tree, options 0 (the factory's).
    GTreeInformer();
    // Becomes the tree's informer and takes a reference to it (when not null).
    GTreeInformer(GTree* tree, int32_t options);
    // A copy informs no tree and shows in no viewer; it keeps the options.
    GTreeInformer(const GTreeInformer& other);
    GTreeInformer& operator=(const GTreeInformer&) = delete;
    // Leaves the tree (which drops the child lists this informer supplied) and releases it.
    ~GTreeInformer() override;

    // The questions, with their neutral answers.
    // The name of a GModel, else null.
    virtual const char* nameOf(CmObject* object);
    // Renames the object of an entry in the model; false.
    virtual bool rename(GTreeEntry* entry, const char* name);
    // Stores the GModel's icon (or null) in icon; 1 when one was stored, else 0.
    virtual int32_t iconOf(CmObject* object, bool opened, UBitmap*& icon);
    // The icon of a plain entry: stores null; false.
    virtual bool entryIconOf(GTreeEntry* entry, bool opened, UBitmap*& icon);
    // Draws a cell of a row (column 0 the name, -1 the rest of a row without columns); true
    // when it drew it. False.
    virtual bool drawCell(GTreeEntry* entry, UDrawPort& port, const URect& cell, int32_t column);
    // Fills the column list for a viewer (object: null, or the shown folder's object or
    // plain folder entry); true when it did. False.
    virtual bool defineColumns(CmObject* object, UColumnList* columns, bool folderViewer);
    // A click in a cell (kind 1 double click on the name, 0 a click in a data column or the
    // activate command, 2 a cell reached by keys); true when handled. False.
    virtual bool clickCell(GTreeEntry* entry, const URect& cell, int32_t column, GViewer* viewer,
                           int32_t kind);
    // The in-place editor of a data column committed its value. False.
    virtual bool editCell(GTreeEntry* entry, int32_t column, UValue* value, const URect& cell);
    // Whether the object may hold children. False.
    virtual bool isContainer(CmObject* object);
    // Appends the object's children to the list; may change the options word that applies
    // while they are inserted. False (no children).
    virtual bool getChildren(CmObject* object, CmContainer* children, int32_t* options);
    // The object a new folder under the entry stands for; null: a plain folder.
    virtual CmObject* newFolderObject(GTreeEntry* parent);
    // Adds the objects to the parent in the model; true lets the tree add their entries.
    // False.
    virtual bool insertObjects(CmContainer* objects, CmObject* parent);
    // Removes the objects from the parent in the model; false vetoes. True.
    virtual bool removeObjects(CmContainer* objects, CmObject* parent);
    // Moves the objects between parents in the model; false vetoes. True.
    virtual bool moveObjects(CmContainer* objects, CmObject* oldParent, CmObject* newParent);
    // What goes into the tree for a dropped object: appends the object itself; true.
    virtual bool prepareInsert(CmObject* dropped, CmContainer* objects);
    // The object (or plain entry) may go into the parent's object (or plain parent). True.
    virtual bool canInsert(CmObject* object, CmObject* parent);
    virtual bool canRemove(CmObject* object);
    virtual bool canRename(CmObject* object);
    // With testOnly: whether the selection can be copied; without: the objects to copy.
    // False.
    virtual bool copyObjects(GSelection* selection, CmContainer* objects, bool testOnly);
    // A state of the entry's item that a viewer asks for by number. 0.
    virtual int32_t itemQuery(GTreeEntry* entry, int32_t value);
    // Which picture state the object shows for the number: 1 on, -1 off, 0 none. 0.
    virtual int32_t pictureQuery(CmObject* object, int32_t value);
    // A group entry's state for the flag into state; false (state 0) when it has none.
    virtual bool groupQuery(GTreeEntry* entry, uint8_t flag, int32_t& state);

    void setNoRename(bool on);
    bool noRename() const { return (options_ & kInformerNoRename) != 0; }
    void setNoMove(bool on);
    bool noMove() const { return (options_ & kInformerNoMove) != 0; }
    int32_t options() const { return options_; }

    GTree* tree() const { return tree_; }
    GTreeEntry* dropTarget() const { return dropTarget_; }
    void setDropTarget(GTreeEntry* entry) { dropTarget_ = entry; }
    // The viewers of the tree; each adds itself when made and removes itself when it goes.
    CmLinkedList& viewers() { return viewers_; }
    CmObject* viewerAt(int32_t position) const;

    GTreeAppearance& appearance() { return appearance_; }
    const GTreeAppearance& appearance() const { return appearance_; }
    // The appearance's name font (see GTreeAppearance::nameFont).
    const UFont& font() const { return appearance_.nameFont(); }
    static void setHiliteText(bool on) { GTreeAppearance::setHiliteText(on); }

    // Appends to the list what the viewers (only the given one, when given) have selected:
    // the selected entries' objects, or the selected entries in tree order; nothing twice.
    // Whether the list grew.
    bool collectSelection(CmContainer* list, bool asObjects, GViewer* viewer);
    // Tells the viewers that an entry (or the entry of an object, found by pointer)
    // changed: reloads informer-supplied children when asked, else re-sorts the entry in
    // its parent, then sends each viewer update(entry, 0x100 redraw | 0x200 reload).
    void entryChanged(CmObject* target, bool redraw, bool reload);

private:
    friend class GTree;

    GTree* tree_;              // one reference held
    GTreeEntry* dropTarget_;   // not counted
    int32_t options_;
    CmLinkedList viewers_;     // references, not counted
    GTreeAppearance appearance_;
};
