#pragma once
// Columns of a table, described once in a shared UColumnList and used by two views: the
// matrix view, which lays its cells out by the column widths, and UColumnView, the header
// row of column titles in which the user resizes a column by dragging its right edge and
// reorders columns by dragging their titles. Both views are dependents of the list and lay
// out again when it announces a change (code 1, at once).
//
// A column keeps the id it got when it was added (the count of columns then), so cell
// drawing keeps working when columns are reordered or hidden; removing columns leaves gaps.
// Spans and x positions count visible columns only, from 0 at the left. The list and its
// columns travel through the object archive. User-interface thread only.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/core/string.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/views/view.h"

class CmBitSet;

class UColumn : public CmObject {
    CM_DECLARE_CLASS(UColumn, CmObject)
public:
    static constexpr uint32_t kMovable = 0x1;  // may be dragged to another position
    static constexpr uint32_t kVisible = 0x2;

    // Width 0, movable and visible.
    UColumn();
    // minWidth -1 takes the width.
    UColumn(int32_t width, const char* title, int32_t minWidth, bool movable);
    UColumn(const UColumn& other);
    ~UColumn() override;

    // Version 1: width, minWidth, title, id, flags; version 0 has a 16-bit movable flag in
    // place of the flags (the column stays visible). False, with the column as it was, when
    // the record cannot be read whole.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    int32_t width;          // pixels
    int32_t minWidth;       // pixels
    CmString title;
    int32_t id;             // the list's column count when the column was added
    uint32_t columnFlags;   // kMovable | kVisible

    bool isVisible() const { return (columnFlags & kVisible) != 0; }
    bool isMovable() const { return (columnFlags & kMovable) != 0; }
};

class UColumnList : public FShared {
    CM_DECLARE_CLASS(UColumnList, FShared)
public:
    static constexpr uint32_t kMovingEnabled = 0x1;  // default for new columns; titles move
    static constexpr uint32_t kMouseEnabled = 0x2;   // the header reacts to the mouse

    // Flags 3 (the class factory).
    UColumnList();
    explicit UColumnList(int flags);
    // The columns cloned, ids kept.
    UColumnList(const UColumnList& other);
    ~UColumnList() override;

    // The columns (the list's archive form, emptied first) and the flags. A damaged archive
    // leaves the list empty and answers false.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    // False for a width below 1 or when the column cannot be made; movable -1 takes the
    // list's default.
    bool addColumn(int32_t width, const char* title, int32_t minWidth = -1, int32_t movable = -1);
    // Takes over a made column (null refused): it gets the next id and goes last.
    bool addColumnObject(UColumn* column);
    int32_t count() const;
    int32_t visibleCount() const;
    // Deletes the column with the id; false when absent.
    bool removeColumn(int32_t id);
    void removeAll();

    UColumn* columnById(int32_t id) const;
    UColumn* columnByTitle(const char* title) const;
    UColumn* columnAt(int32_t index) const;
    UColumn* visibleColumnAt(int32_t visibleIndex) const;
    // Left and right pixel edges of the column at the index over all columns, or with the id.
    bool spanAtIndex(int32_t index, int32_t& left, int32_t& right) const;
    bool spanById(int32_t id, int32_t& left, int32_t& right) const;
    // The visible column whose span covers x (x below its right edge); -1 beyond the last.
    int32_t visibleIndexAtX(int32_t x) const;
    int32_t idAtX(int32_t x) const;
    int32_t visibleIndexOfId(int32_t id) const;
    int32_t idAtVisibleIndex(int32_t visibleIndex) const;
    int32_t indexOfColumn(const UColumn* column) const;
    int32_t totalWidth() const;

    bool setMinWidth(int32_t id, int32_t minWidth);
    bool setTitle(int32_t id, const char* title);
    bool setWidth(int32_t id, int32_t width);
    bool setVisible(int32_t id, bool visible);
    // Every column visible exactly when the bit of its id is set; true.
    bool setVisibility(const CmBitSet& visible);
    // One bit per column, set for the visible ones; false without columns.
    bool getVisibility(CmBitSet& out) const;

    bool isMovingEnabled() const { return (listFlags & kMovingEnabled) != 0; }
    bool isMouseEnabled() const { return (listFlags & kMouseEnabled) != 0; }
    uint32_t getListFlags() const { return listFlags; }

    // Takes the column out of its place and puts it at the target (an index counted before
    // the removal; one less when behind the old place) without deleting it; announces.
    bool moveColumn(int32_t from, int32_t to);
    // Grows the column by the shift (written as it stands) and announces when not 0.
    void growColumn(UColumn* column, int32_t shift);
    // Code 1, delivered at once.
    void announce();
    // The span of the column; false when it is absent.
    bool spanOf(const UColumn* column, int32_t& left, int32_t& right) const;

private:

    CmLinkedList columns;   // display order; owns its columns
    uint32_t listFlags;
};

class UColumnView : public UView {
    CM_DECLARE_CLASS(UColumnView, UView)
public:
    static constexpr uint32_t kTracking = 0x1;
    static constexpr int32_t kEdgeSlack = 3;    // pixels either side of a right edge
    static constexpr int32_t kTitleMargin = 5;  // pixels left of a title
    static constexpr int32_t kResizeCursor = 8;
    static constexpr int32_t kMoveCursor = 5;

    UColumnView();
    // The list is referenced and watched.
    UColumnView(const URect& frame, UColumnList* list, UView* owner);
    // height pixels high just above the owner's frame.
    UColumnView(int height, UColumnList* list, UView* owner);
    // A detached copy on the same list.
    UColumnView(const UColumnView& other);
    ~UColumnView() override;

    // Redraws when the list announces a change.
    void update(CmObject* subject, int32_t code) override;
    bool draw(const URect& rect) override;
    bool mouseDown(const UPoint& point) override;
    bool mouseMoved(const UPoint& point) override;
    bool mouseEntered(const UPoint& point) override;
    bool mouseExited(const UPoint& point) override;

    UColumnList* getColumnList() const { return columnList; }
    void setColumnList(UColumnList* list);
    void setFont(const UFont& titleFont);
    const UFont& getFont() const { return font; }
    void setTracking(bool tracking);
    bool isTracking() const { return (viewState & kTracking) != 0; }
    UView* getOwner() const { return owner; }
    UColumn* getResizeColumn() const { return resizeColumn; }
    UColumn* getMoveColumn() const { return moveColumn; }

private:
    void watch(UColumnList* list);
    void resizeDrag();
    void moveDrag();

    UView* owner;           // not counted
    UColumn* resizeColumn;  // the column whose right edge is under the mouse
    UColumn* moveColumn;    // the movable column whose title is under the mouse
    UColumnList* columnList;  // counted; the view is its dependent
    UFont font;
    uint32_t viewState;
};
