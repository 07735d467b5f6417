#pragma once
// A matrix view is a scrolled table: rows of equal default height (a row scale can give single
// rows heights of their own), columns from a UColumnList, an optional column header in the
// scroll view's header strip, and a row selection kept either in the view's bit set or by the
// definition. UMatrixView owns layout, selection and scroll position; UMatrixClient, its
// content view, draws the cells and turns mouse and keys into selection changes and cell
// clicks; UMatrixDef, which a list subclasses, draws a cell, handles a click in a cell,
// optionally keeps the selection and takes part in drag and drop. The view stores no cell
// data.
//
// Rows are numbered from 0; row r spans the scale's positions r to r + 1. Column ids are the
// column list's. Every row operation ignores negative rows. User-interface thread only.

#include <cstdint>
#include "framework/core/bit_set.h"
#include "framework/ui/views/scroll_view.h"

class UColumnList;
class UDragPack;
class UDrawPort;
class UMatrixClient;
class UMatrixView;
class UScale;

class UMatrixDef : public CmObject {
    CM_DECLARE_CLASS(UMatrixDef, CmObject)
public:
    UMatrixDef();
    UMatrixDef(const UMatrixDef& other);
    ~UMatrixDef() override;

    // Draws one cell; the port is clipped to it. Nothing here; true.
    virtual bool drawCell(UDrawPort& port, const URect& cell, int32_t columnId, int32_t row);
    // A click in a cell (or Return, or a keyboard move onto it); whether it was handled.
    virtual bool clickCell(UDrawPort& port, const URect& cell, int32_t columnId, int32_t row,
                           bool fromKeyboard);
    // The selection kept by the definition (matrix style 0x1000).
    virtual bool selectRow(int32_t row);
    virtual bool deselectRow(int32_t row);
    virtual bool isRowSelected(int32_t row);
    virtual bool spareHook();
    // Subclass constructors call it when their content is filled; the toolkit never does.
    virtual bool defaultTrue();
    // Drag and drop (matrix style 0x2000); column id and row -1 off the cells.
    virtual bool dragOver(UDragPack* pack, int32_t columnId, int32_t row);
    virtual bool drop(UDragPack* pack, int32_t columnId, int32_t row);

    UMatrixView* getOwner() const { return owner; }
    void setOwner(UMatrixView* view) { owner = view; }

private:
    UMatrixView* owner;  // not counted
};

class UMatrixClient : public UView {
    CM_DECLARE_CLASS(UMatrixClient, UView)
public:
    UMatrixClient();
    UMatrixClient(const URect& frame, UMatrixView* matrix);
    // A detached copy without editor.
    UMatrixClient(const UMatrixClient& other);
    ~UMatrixClient() override;

    // Closes the editor and redraws the visible part when attached.
    void update(CmObject* subject, int32_t code) override;
    bool draw(const URect& rect) override;
    bool mouseDown(const UPoint& point) override;
    bool keyDown(const UKeyStroke& key) override;
    bool keyUp(const UKeyStroke& key) override;
    void focusGained() override;
    bool acceptsDrag(const UPoint& point, UDragPack* pack) override;
    bool dragExited(const UPoint& point, UDragPack* pack) override;
    bool dragMoved(const UPoint& point, UDragPack* pack) override;
    int32_t drop(const UPoint& point, UDragPack* pack) override;
    void moved() override;
    bool attachToWindow(UView* parent) override;

    // The cell under a point of the client: column id, row and the cell's rectangle; false
    // (column 0, row 0, empty rectangle) off the cells.
    virtual bool hitTest(const UPoint& point, int32_t& columnId, int32_t& row, URect& cell);
    virtual void redrawRow(int32_t row);
    // The cell of a visible column index and a row; false when it lies wholly beyond the
    // visible width.
    bool cellRect(int32_t visibleIndex, int32_t row, URect& cell);
    // Closes the open editor, then takes over the new one's reference (null: none) as a
    // subview with the key focus.
    void setEditor(UView* view);
    UView* getEditor() const { return editor; }

    UMatrixView* getMatrix() const { return matrix; }
    int32_t getClickColumn() const { return clickColumn; }
    int32_t getClickRow() const { return clickRow; }
    int32_t getAnchorRow() const { return anchorRow; }
    void setAnchorRow(int32_t row) { anchorRow = row; }
    bool getDragAccepted() const { return dragAccepted; }

private:
    void closeEditor();
    // The row's look (selection, cells) over its rectangle; grid lines after the columns with
    // columnLines.
    void drawRow(UDrawPort& port, int32_t row, bool columnLines);
    // The rectangle of a row over the client's width.
    URect rowRect(int32_t row) const;
    // The right end of the part of the client the matrix view shows.
    int32_t visibleRight() const;
    // The double click, Return and Esc of style 0x4000: a value with the tag to the window.
    void reportToWindow(int32_t tag);
    // The selection drag of a press on a row in a cell; whether the press ends there
    // (released on another row).
    bool trackSelection(int32_t row, URect cell);
    bool navigate(const UKeyStroke& key);
    bool navigateEditor(const UKeyStroke& key);
    bool pressReturn();
    // Every row from a to b (either order) selected, every other row deselected.
    void selectOnly(int32_t a, int32_t b, CmBitSet* remembered);
    // Rows per page of the visible area.
    int32_t pageRows() const;

    UMatrixView* matrix;  // not counted
    UView* editor;        // a subview (the subview list's reference), or null
    bool dragAccepted;
    int32_t clickColumn;  // column id
    int32_t clickRow;
    int32_t anchorRow;    // where ranges are extended from; -1 none
};

class UMatrixView : public UScrollView {
    CM_DECLARE_CLASS(UMatrixView, UScrollView)
public:
    // Style bits, above the scroll view's in the same word.
    static constexpr uint32_t kColumnLines = 0x40;
    static constexpr uint32_t kRowLines = 0x80;
    static constexpr uint32_t kMouseSelects = 0x100;
    static constexpr uint32_t kSingleSelection = 0x200;
    static constexpr uint32_t kKeepSelection = 0x400;
    static constexpr uint32_t kDefinitionSelects = 0x1000;
    static constexpr uint32_t kDragAndDrop = 0x2000;
    static constexpr uint32_t kReportToWindow = 0x4000;

    // Empty: no scale, client or column list.
    UMatrixView();
    // Takes over the definition and the reference of the column list (null: one column of
    // width 100).
    UMatrixView(const URect& frame, short style, UMatrixDef* definition, UColumnList* columns);
    // A detached copy: style only.
    UMatrixView(const UMatrixView& other);
    ~UMatrixView() override;

    void update(CmObject* subject, int32_t code) override;
    bool parentResized(const URect& oldBounds) override;

    virtual int32_t getColumnCount() const;
    virtual void setRowCount(int32_t count);
    virtual int32_t getRowCount() const;
    virtual void setRowHeight(int32_t height);
    virtual int32_t getRowHeight() const;
    virtual bool isRowSelected(int32_t row) const;
    virtual void selectRow(int32_t row);
    virtual void deselectRow(int32_t row);
    virtual void deselectAll();
    virtual void scrollToRow(int32_t ignored, int32_t row);
    virtual void redrawRow(int32_t row);
    virtual void rowHook(int32_t value);
    virtual UScale* getRowScale() const;
    // Null is refused.
    virtual void setRowScale(UScale* scale);
    // The old definition is deleted.
    virtual void setDefinition(UMatrixDef* made);
    // The client's frame with the width of the table (at least the visible width) and the
    // height of all rows.
    virtual void contentRect(URect& out) const;

    UColumnList* getColumnList() const { return columnList; }
    UMatrixDef* getDefinition() const { return definition; }
    UMatrixClient* getMatrixClient() const { return matrixClient; }
    const CmBitSet& getSelection() const { return selection; }
    void setEditor(UView* view);
    // Where a row begins, in client pixels; the row at a client pixel, within 0..count - 1.
    int32_t rowTop(int32_t row) const;
    int32_t rowAt(int32_t y) const;

private:
    void placeClient(bool redraw);

    UScale* rowScale;          // counted
    int32_t rowCount;
    UMatrixDef* definition;    // owned
    UColumnList* columnList;   // counted; the view is its dependent
    CmBitSet selection;        // one bit per row
    UMatrixClient* matrixClient;  // the content, or null
};
