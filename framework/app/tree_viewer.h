#pragma once
// Tree viewers: GTreeViewer shows the expanded part of a tree (GTree) as indented rows with
// dotted connectors and expand boxes; GFolderViewer shows the children of the current folder
// of a GTreeViewer it follows as a flat list. Both reach the tree through its informer
// (GTreeInformer), keep a GTreeSelection, a focus entry (where the keyboard starts) and at most
// one in-place edit control. Rows are 18 pixels high and are found by walking the tree on
// every query; only the connector length of an expanded entry is cached in the entry.
//
// Every change the user makes goes through the informer or through tree commands performed
// on the editor's action processor, so that it can be undone. User-interface thread only.

#include <cstdint>
#include "framework/app/tree.h"
#include "framework/app/viewer.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/geometry/rect.h"

class CmContainer;
class GAction;
class GTreeSelection;
class UColumnList;
class UControl;
class UDragPack;
class UDrawPort;

// A row of a viewer: index (0 the first row), depth (ancestors on the row walk) and entry.
struct GTreeRow {
    GTreeRow() = default;
    explicit GTreeRow(GTreeEntry* e) : index(-1), depth(0), entry(e) {}
    explicit GTreeRow(int32_t i) : index(i), depth(0), entry(nullptr) {}
    void clear() { index = 0, depth = 0, entry = nullptr; }

    int32_t index = 0;
    int32_t depth = 0;
    GTreeEntry* entry = nullptr;
};

class GTreeViewerBase : public GViewer {
    CM_DECLARE_ABSTRACT_CLASS(GTreeViewerBase, GViewer)
public:
    // Option bits.
    static constexpr int32_t kAllEntries = 0x1;
    static constexpr int32_t kRootRow = 0x2;
    static constexpr int32_t kHeader = 0x4;  // of the constructor argument only
    static constexpr int32_t kFlat = 0x8;
    static constexpr int32_t kMultipleSelection = 0x10;
    static constexpr int32_t kNoIcons = 0x20;
    static constexpr int32_t kGridLines = 0x40;
    static constexpr int32_t kRubberBand = 0x80;
    static constexpr int32_t kDialogMode = 0x100;
    static constexpr int32_t kEndingEditByKey = 0x200;

    static constexpr int32_t kRowHeight = 18;
    static constexpr int32_t kIconWidth = 20;
    static constexpr int32_t kBottomMargin = 12;
    static constexpr int32_t kNameEdit = -1000;  // edit kind of names
    static constexpr int32_t kNoEdit = -1;

    GTreeViewerBase();
    // Retains the informer and joins its viewers; a dependent of the tree.
    GTreeViewerBase(const URect& frame, GTreeInformer* informer);
    GTreeViewerBase(const GTreeViewerBase&) = delete;
    GTreeViewerBase& operator=(const GTreeViewerBase&) = delete;
    ~GTreeViewerBase() override;

    // ---- the row model (per class)
    virtual bool selectRow(GTreeRow& row) = 0;
    virtual bool goUp() = 0;
    virtual bool drawEntry(UDrawPort& port, GTreeEntry* entry, bool erase, bool noHighlight);
    virtual void drawSelection(bool on);
    virtual bool contentBounds(URect& out) = 0;
    // A new walk of the rows (the caller deletes it), or null.
    virtual GTreeIterator* makeRowIterator() = 0;
    virtual bool rowRect(const GTreeRow& row, URect& out) = 0;
    virtual int32_t rowCount() = 0;
    virtual int32_t rowTop(int32_t index) const = 0;
    virtual int32_t rowAt(int32_t y) const = 0;
    virtual GTreeEntry* dropTarget() = 0;
    virtual bool activateFocused() = 0;
    virtual bool expandOrCollapse(bool left);
    virtual void redrawRow(const GTreeRow& row, bool ignored, bool noHighlight) = 0;
    virtual bool select(GTreeRow& row, const URect& rect, bool alone) = 0;
    virtual bool deselect(GTreeRow& row, const URect& rect) = 0;

    // ---- overrides
    void update(CmObject* subject, int32_t code) override;
    int32_t handleMessage(FMessage& message) override;
    bool refresh(const URect& rect) override;
    bool mouseUp(const UPoint&) override { return true; }
    bool mouseMoved(const UPoint&) override { return true; }
    bool mouseEntered(const UPoint&) override { return true; }
    bool mouseExited(const UPoint&) override { return true; }
    bool keyDown(const UKeyStroke& key) override;
    void focusGained() override;
    void focusLost() override;
    // The drag slots of the toolkit's views.
    bool acceptsDrag(const UPoint& point, UDragPack* pack) override { return dragEnter(point, pack); }
    bool dragMoved(const UPoint& point, UDragPack* pack) override { return dragOver(point, pack); }
    bool dragExited(const UPoint& point, UDragPack* pack) override { return dragLeave(point, pack); }
    int32_t drop(const UPoint& point, UDragPack* pack) override;
    bool attachToWindow(UView* parent) override;
    bool applyManipulation(GManipulator* manipulator) override;
    bool manipulationFeedback(GManipulator* manipulator, const UPoint& point) override;
    GSelection* createSelection() override;
    bool selectionBounds(CmContainer* container, URect& rect) override;

    bool dragEnter(const UPoint& point, UDragPack* pack);
    bool dragOver(const UPoint& point, UDragPack* pack);
    bool dragLeave(const UPoint& point, UDragPack* pack);

    // ---- queries
    GTreeInformer* getInformer() const { return informer_; }
    GTree* getTree() const;
    UColumnList* getColumns() const { return columns_; }
    GTreeSelection* getTreeSelection();
    GTreeEntry* getFocusEntry() const { return focus_; }
    void setFocusEntry(GTreeEntry* entry) { focus_ = entry; }
    int32_t options() const { return options_; }
    UControl* getEditControl() const { return editControl_; }
    GTreeEntry* getEditedEntry() const { return editEntry_; }
    int32_t getEditedColumn() const { return editColumn_; }
    int32_t getEditKind() const { return editKind_; }

    bool canRename() const;
    bool canDrag() const;
    void setCanRename(bool on);
    void setCanDrag(bool on);

    void setShowAllEntries(bool on) { setOption(kAllEntries, on); }
    bool showsAllEntries() const { return hasOption(kAllEntries); }
    void setShowRoot(bool on) { setOption(kRootRow, on); }
    bool showsRoot() const { return hasOption(kRootRow); }
    void setFlat(bool on) { setOption(kFlat, on); }
    bool isFlat() const { return hasOption(kFlat); }
    void setMultipleSelection(bool on) { setOption(kMultipleSelection, on); }
    bool allowsMultipleSelection() const { return hasOption(kMultipleSelection); }
    void setHideIcons(bool on) { setOption(kNoIcons, on); }
    bool hidesIcons() const { return hasOption(kNoIcons); }
    void setGridLines(bool on) { setOption(kGridLines, on); }
    bool hasGridLines() const { return hasOption(kGridLines); }
    void setRubberBand(bool on) { setOption(kRubberBand, on); }
    bool usesRubberBand() const { return hasOption(kRubberBand); }
    void setDialogMode(bool on) { setOption(kDialogMode, on); }
    bool isDialogMode() const { return hasOption(kDialogMode); }
    void setEndingEditByKey(bool on) { setOption(kEndingEditByKey, on); }
    bool isEndingEditByKey() const { return hasOption(kEndingEditByKey); }

    // False when it is the list already held.
    bool setColumns(UColumnList* columns);
    bool findRow(GTreeRow& row);
    bool rowRectOf(GTreeRow& row, URect& out);
    int32_t iconWidth(GTreeEntry* entry);
    bool fitToContent();
    bool scrollToRow(int32_t index);
    bool scrollToColumn(int32_t position);
    void redrawFromRow(int32_t index);

    // ---- drawing
    int32_t drawLabel(UDrawPort& port, const URect& rect, GTreeEntry* entry, bool noHighlight);
    bool drawIcon(UDrawPort& port, const UPoint& point, GTreeEntry* entry);
    void drawFolderGlyph(UDrawPort& port, const UPoint& point, bool opened);
    void drawColumnLines(UDrawPort& port, const URect& rect);

    // ---- selection and interaction
    bool selectEntry(GTreeEntry* entry, bool redrawFocus);
    void selectAll(bool all);
    bool trackSelection(const UPoint& point);
    void notifyWindow(int32_t tag);

    // ---- editing, drag and drop, edit actions
    void setCellTarget(GTreeEntry* entry, int32_t column);
    void setEditControl(UControl* control);
    bool beginEdit(UControl* control, URect* rect, int32_t kind);
    bool beginNameEdit(GTreeEntry* entry, const URect& rect);
    void startDrag(const UPoint& point, const URect& rect);
    void trackDropTarget(const UPoint& point, UDragPack* pack, CmContainer* selection);
    void clearDropHighlight();
    int32_t deleteSelection(GAction* action, bool test);

    // The next tag an edit control gets: -1000 down to -9999, then again from -1000.
    static int32_t nextEditTag();

protected:
    void setOption(int32_t bit, bool on) { options_ = on ? (options_ | bit) : (options_ & ~bit); }
    bool hasOption(int32_t bit) const { return (options_ & bit) != 0; }
    // Draws part of the viewer through an offscreen buffer of that part.
    void drawThroughOffscreen(const URect& rect);
    // Whether the entry's children come from the informer.
    static bool fromInformer(const GTreeEntry* entry) { return entry != nullptr && entry->childrenFromInformer(); }
    // The edit control's value changed: commit it.
    void commitEdit(UValue* value);
    // Moves for a Up, Down, PgUp or PgDown stroke; whether a row was selected or deselected.
    bool moveByKey(const UKeyStroke& key);
    bool selectFirstRow();
    void insertNewChild();
    int32_t copySelection(bool test);
    // Refits and redraws as for a change of an entry with a row.
    void followEntryChange(GTreeEntry* entry, int32_t code);

    GTreeInformer* informer_ = nullptr;  // one reference
    int32_t options_ = 0;
    UColumnList* columns_ = nullptr;     // one reference; this viewer is its dependent
    GTreeEntry* focus_ = nullptr;        // not counted
    UControl* editControl_ = nullptr;    // one reference
    GTreeEntry* editEntry_ = nullptr;
    int32_t editColumn_ = 0;
    URect* editRect_ = nullptr;          // storage outliving the edit
    int32_t editKind_ = kNoEdit;
};

class GTreeViewer : public GTreeViewerBase {
    CM_DECLARE_ABSTRACT_CLASS(GTreeViewer, GTreeViewerBase)
public:
    // Viewers are not copied: null.
    CmObject* clone() const override;
    static constexpr int32_t kIndent = 25;
    static constexpr int32_t kMargin = 6;

    GTreeViewer();
    // options: the constructor argument of the option table.
    GTreeViewer(const URect& frame, GTreeInformer* informer, int32_t options);

    bool selectRow(GTreeRow& row) override;
    bool goUp() override;
    bool contentBounds(URect& out) override;
    GTreeIterator* makeRowIterator() override;
    bool rowRect(const GTreeRow& row, URect& out) override;
    int32_t rowCount() override;
    int32_t rowTop(int32_t index) const override { return index * kRowHeight + kMargin; }
    int32_t rowAt(int32_t y) const override { return (y - kMargin) / kRowHeight; }
    GTreeEntry* dropTarget() override;
    bool activateFocused() override;
    bool expandOrCollapse(bool left) override;
    void redrawRow(const GTreeRow& row, bool ignored, bool noHighlight) override;
    bool select(GTreeRow& row, const URect& rect, bool alone) override;
    bool deselect(GTreeRow& row, const URect& rect) override;

    void update(CmObject* subject, int32_t code) override;
    bool draw(const URect& rect) override;
    bool mouseDown(const UPoint& point) override;

    GTreeEntry* getCurrentFolder() const { return currentFolder_; }
    void setCurrentFolder(GTreeEntry* entry);
    static int32_t indentOf(int32_t depth) { return depth * kIndent + kMargin; }
    int32_t connectorRows(GTreeEntry* entry, bool top);
    static void expandBoxRect(const UPoint& point, URect& out);
    void drawExpandBox(UDrawPort& port, const UPoint& point, bool expanded);
    bool hitExpandBox(const UPoint& point, GTreeRow& row);
    // A new folder under the parent through an undoable "CreateFolder", then its name edited.
    void createFolder(GTreeEntry* parent);

private:
    int32_t walkFlags() const;
    bool hasRowChildren(GTreeEntry* entry);
    // The old current folder loses its opened flag (redrawn when asked), the entry gets it.
    void replaceCurrentFolder(GTreeEntry* entry, bool redrawOld);

    GTreeEntry* currentFolder_ = nullptr;  // not counted
};

class GFolderViewer : public GTreeViewerBase {
    CM_DECLARE_ABSTRACT_CLASS(GFolderViewer, GTreeViewerBase)
public:
    CmObject* clone() const override;
    static constexpr int32_t kMargin = 6;

    GFolderViewer();
    // Follows the tree viewer (retained; a dependent of it).
    GFolderViewer(const URect& frame, GTreeViewer* followed);
    ~GFolderViewer() override;

    bool selectRow(GTreeRow& row) override;
    bool goUp() override;
    bool drawEntry(UDrawPort& port, GTreeEntry* entry, bool erase, bool noHighlight) override;
    void drawSelection(bool on) override;
    bool contentBounds(URect& out) override;
    GTreeIterator* makeRowIterator() override;
    bool rowRect(const GTreeRow& row, URect& out) override;
    int32_t rowCount() override;
    int32_t rowTop(int32_t index) const override { return index * kRowHeight; }
    int32_t rowAt(int32_t y) const override { return y / kRowHeight; }
    GTreeEntry* dropTarget() override;
    bool activateFocused() override;
    void redrawRow(const GTreeRow& row, bool ignored, bool noHighlight) override;
    bool select(GTreeRow& row, const URect& rect, bool alone) override;
    bool deselect(GTreeRow& row, const URect& rect) override;

    void update(CmObject* subject, int32_t code) override;
    int32_t handleMessage(FMessage& message) override;
    bool draw(const URect& rect) override;
    bool mouseDown(const UPoint& point) override;
    bool keyDown(const UKeyStroke& key) override;
    bool selectionBounds(CmContainer* container, URect& rect) override;

    GTreeViewer* getFollowed() const { return followed_; }
    GTreeEntry* getFolder() const;
    void openFolder(GTreeEntry* entry);
    bool rowAtPoint(const UPoint& point, GTreeRow& row);
    void drawRow(UDrawPort& port, GTreeEntry* entry, int32_t y, int32_t right, bool noHighlight);
    // 0 back, 1 forward, 2 up, 3 down, 4 and 5 no move.
    void moveEditCell(int32_t direction);

private:
    void followedChanged();

    GTreeViewer* followed_ = nullptr;  // one reference; this viewer is its dependent
};
