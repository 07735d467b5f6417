// Tree viewers: construction, options, the row model, layout, scrolling and drawing.
#include "framework/app/tree_viewer.h"

#include <algorithm>
#include <new>
#include "framework/app/tree_selection.h"
#include "framework/core/class_registry.h"
#include "framework/core/messenger.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/offscreen.h"
#include "framework/ui/drawing/pen.h"
#include "framework/ui/geometry/polygon.h"
#include "framework/ui/views/column_view.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/views/scroll_view.h"

CM_DEFINE_ABSTRACT_CLASS(GTreeViewerBase, 0);
CM_DEFINE_CLASS_RECORD_(GTreeViewer, 0, &cmMakeInstance<GTreeViewer>)
CM_DEFINE_CLASS_RECORD_(GFolderViewer, 0, &cmMakeInstance<GFolderViewer>)

CmObject* GTreeViewer::clone() const { return nullptr; }
CmObject* GFolderViewer::clone() const { return nullptr; }

namespace {

// The name column keeps its place: it may not be dragged elsewhere.
void fixNameColumn(UColumnList* columns)
{
    if (columns == nullptr || columns->count() == 0)
        return;
    // The name column is found by its id 0, not by its position in the list.
    if (UColumn* column = columns->columnById(0))
        column->columnFlags &= ~UColumn::kMovable;
}

int32_t nameWidth(GTreeInformer* informer, const char* name)
{
    return name != nullptr ? UDrawDevice::textWidth(informer->font(), name) : 0;
}

void line(UDrawPort& port, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    port.moveTo(UPoint(x1, y1));
    port.lineTo(UPoint(x2, y2));
}

// The scroll view is the grandparent: one view lies between it and the viewer. Null when the
// viewer has no parent or sits in something else, and the callers then leave out the scrolling.
UScrollView* scrollViewAround(const UView* view)
{
    UView* parent = view->getParent();
    return parent != nullptr ? dynamic_cast<UScrollView*>(parent->getParent()) : nullptr;
}

}  // namespace

// ---- GTreeViewerBase

GTreeViewerBase::GTreeViewerBase() = default;

// Takes a reference to the informer, joins its viewer list and becomes a dependent of its tree;
// the destructor undoes all three. With a null informer the viewer stays without a tree, which is
// why many methods test for one.
GTreeViewerBase::GTreeViewerBase(const URect& frame, GTreeInformer* informer)
    : GViewer(frame, static_cast<FShared*>(nullptr)), informer_(informer)
{
    if (informer_ == nullptr)
        return;
    informer_->addRef();
    informer_->viewers().add(this);
    if (GTree* tree = getTree()) {
        tree->addDependent(this);
        if (tree->isSorted())
            tree->resortAll();
    }
    setWantsFocus(true);
    getSelection();
}

// The order matters: getTree goes through the informer, so the tree has to be left before the
// informer is released. The edit control goes first, while informer and columns are still there.
GTreeViewerBase::~GTreeViewerBase()
{
    setEditControl(nullptr);
    if (informer_ != nullptr) {
        if (GTree* tree = getTree())
            tree->removeDependent(this);
        informer_->viewers().remove(this);
        // The informer can outlive its viewers, so the last one to leave clears the drop target
        // they shared.
        if (informer_->dropTarget() != nullptr && informer_->viewers().isEmpty())
            informer_->setDropTarget(nullptr);
        informer_->release();
        informer_ = nullptr;
    }
    setColumns(nullptr);
    // A field's removal may still wait in the queue: it must not reach a viewer that is gone.
    FMessenger::withdraw(this);
}

GTree* GTreeViewerBase::getTree() const
{
    return informer_ != nullptr ? informer_->tree() : nullptr;
}

GSelection* GTreeViewerBase::createSelection()
{
    return new GTreeSelection(this);
}

GTreeSelection* GTreeViewerBase::getTreeSelection()
{
    return dynamic_cast<GTreeSelection*>(getSelection());
}

bool GTreeViewerBase::canRename() const { return informer_ != nullptr && !informer_->noRename(); }
bool GTreeViewerBase::canDrag() const { return informer_ != nullptr && !informer_->noMove(); }

void GTreeViewerBase::setCanRename(bool on)
{
    if (informer_ != nullptr)
        informer_->setNoRename(!on);
}

void GTreeViewerBase::setCanDrag(bool on)
{
    if (informer_ != nullptr)
        informer_->setNoMove(!on);
}

// Answers false when the list is already in use; null drops the present list and still answers
// true. The viewer holds its own reference and is a dependent of the list, so code that created
// the list releases its own reference afterwards, as the derived constructors do.
bool GTreeViewerBase::setColumns(UColumnList* columns)
{
    if (columns == columns_)
        return false;
    if (columns_ != nullptr) {
        columns_->removeDependent(this);
        columns_->release();
    }
    columns_ = columns;
    if (columns_ == nullptr)
        return true;
    if (isAttached()) {
        fitToContent();
        redraw();
    }
    fixNameColumn(columns_);
    columns_->addRef();
    columns_->addDependent(this);
    return true;
}

// Completes a row from what is known of it: with a null entry it looks for the index, otherwise
// for the entry, and then fills in entry, index and depth. It walks the rows from the top, so the
// cost grows with the row number. A row that is not found is left as it was.
bool GTreeViewerBase::findRow(GTreeRow& row)
{
    GTreeIterator* it = makeRowIterator();
    if (it == nullptr)
        return false;
    bool found = false;
    for (int32_t index = 0; !it->isDone(); it->next(), ++index) {
        GTreeEntry* entry = it->current();
        if (row.entry == nullptr ? index == row.index : entry == row.entry) {
            row.entry = entry;
            row.index = index;
            row.depth = it->depth();
            found = true;
            break;
        }
    }
    // makeRowIterator hands over ownership of the iterator, so it is deleted here on both
    // outcomes.
    delete it;
    return found;
}

bool GTreeViewerBase::rowRectOf(GTreeRow& row, URect& out)
{
    return findRow(row) && rowRect(row, out);
}

// The informer's answer for an object decides: 1 reserves the icon's place, 0 leaves it to the
// entry being a folder, and any other answer means no icon. drawIcon has to agree with this, or
// text and icon would not line up.
int32_t GTreeViewerBase::iconWidth(GTreeEntry* entry)
{
    if (hidesIcons() || entry == nullptr)
        return 0;
    if (CmObject* object = entry->object()) {
        UBitmap* icon = nullptr;
        const int32_t answer = informer_->iconOf(object, false, icon);
        if (answer == 1)
            return kIconWidth;
        if (answer != 0)
            return 0;
    }
    return entry->isFolder() ? kIconWidth : 0;
}

// Sizes the view to its rows, but not smaller than its parent, so that it still covers the parent
// when there are few rows. Answers false, with the frame unchanged, when the content has no
// bounds, as in a folder viewer without a folder.
bool GTreeViewerBase::fitToContent()
{
    URect size;
    if (columns_ != nullptr && columns_->count() > 1) {
        if (isKindOf("GTreeViewer")) {
            URect content;
            // With several columns the name column may not become narrower than the widest
            // indented label plus 6 pixels. This is done before totalWidth is read, so that a
            // changed width is counted.
            if (contentBounds(content))
                columns_->setMinWidth(0, content.width() + 6);
        }
        size = URect(columns_->totalWidth(), rowCount() * kRowHeight + kBottomMargin);
    } else if (!contentBounds(size)) {
        return false;
    }
    int32_t width = size.width();
    int32_t height = size.height();
    if (UView* parent = getParent()) {
        width = std::max(width, parent->getLocalBounds().width());
        height = std::max(height, parent->getLocalBounds().height());
    }
    URect frame = getFrame();
    frame.right = frame.left + width;
    frame.bottom = frame.top + height;
    if (UView* parent = getParent())
        parent->setSubviewFrame(this, frame, false);
    else
        setFrame(frame, false);
    return true;
}

// A row that is fully visible causes no scrolling; one that is cut off or outside is brought to
// the top edge. The answer is true in either case.
bool GTreeViewerBase::scrollToRow(int32_t index)
{
    const int32_t y = rowTop(index);
    URect visible;
    getVisibleRect(visible);
    if (y < visible.top || y + kRowHeight > visible.bottom) {
        if (UScrollView* scroll = scrollViewAround(this)) {
            scroll->getVerticalValue()->setValue(y);
            flush_deferred_changes();
        }
    }
    return true;
}

// False for a position the list does not know; otherwise the answer tells whether the column fits
// into the visible width. A column 300 wide in a view of 200 is scrolled to its left edge and
// still answers false.
bool GTreeViewerBase::scrollToColumn(int32_t position)
{
    if (columns_ == nullptr)
        return true;
    int32_t left = 0;
    int32_t right = 0;
    if (!columns_->spanAtIndex(position, left, right))
        return false;
    URect visible;
    getVisibleRect(visible);
    if (left < visible.left || right > visible.right) {
        if (UScrollView* scroll = scrollViewAround(this)) {
            scroll->getHorizontalValue()->setValue(left);
            flush_deferred_changes();
        }
    }
    return right - left <= visible.width();
}

void GTreeViewerBase::drawThroughOffscreen(const URect& rect)
{
    if (rect.isEmpty())
        return;
    // The port is not handed to draw, which opens its own on the same view, but it has to live
    // until draw returns. If the allocation fails, it is given null in place of an offscreen.
    UDrawPort port(this, new (std::nothrow) UOffscreen(this, rect));
    draw(rect);
}

bool GTreeViewerBase::refresh(const URect& rect)
{
    if (!isShown())
        return true;
    if (isDeferredDraw()) {
        invalidate(rect);
        return true;
    }
    drawThroughOffscreen(rect);
    return true;
}

// Redraws from the given row to the bottom of the visible part, for changes that shift the rows
// below. Nothing is done when the row starts beneath the visible part.
void GTreeViewerBase::redrawFromRow(int32_t index)
{
    URect visible;
    getVisibleRect(visible);
    const int32_t top = rowTop(index);
    if (visible.bottom < top)
        return;
    visible.top = std::max(visible.top, top);
    drawThroughOffscreen(visible);
}

bool GTreeViewerBase::attachToWindow(UView* parent)
{
    UView::attachToWindow(parent);
    // The fit needs the parent's bounds, so it is repeated once the view has been attached.
    fitToContent();
    if (UScrollView* scroll = scrollViewAround(this))
        scroll->setBackground(informer_->appearance().background());
    return true;
}

// There is nothing to expand at this level, so the answer is false.
bool GTreeViewerBase::expandOrCollapse(bool)
{
    return false;
}

// ---- drawing shared by both viewers

int32_t GTreeViewerBase::drawLabel(UDrawPort& port, const URect& rect, GTreeEntry* entry, bool noHighlight)
{
    // Draws icon, name, highlight and focus frame from the left edge of rect and answers the width
    // of icon and name together, which GFolderViewer uses to place further text behind the label.
    const GTreeAppearance& look = informer_->appearance();
    const char* name = getTree()->nameOf(entry);
    int32_t textWidth = 0;
    const int32_t icon = iconWidth(entry);
    URect r(rect);
    if (name != nullptr) {
        port.setFont(informer_->font());
        textWidth = port.stringWidth(name);
        const bool dropTarget = entry == informer_->dropTarget();
        GTreeSelection* selection = getTreeSelection();
        // An entry is highlighted when it is selected or is the drop target; when it is both, the
        // drop target's colour wins. noHighlight suppresses both.
        const bool highlighted = !noHighlight && ((selection != nullptr && selection->contains(entry)) || dropTarget);
        if (highlighted) {
            // The highlight flag for text is static and so shared by all informers. It is set on
            // both branches here, and callers set it back to false after the label.
            GTreeInformer::setHiliteText(true);
            const URect fill(r.left, r.top, r.left + icon + textWidth + 1, r.bottom);
            if (dropTarget)
                port.setFillColor(look.dropTargetIndex());
            else
                port.setBrush(UBrush(look.selectionColour()));
            port.fillRect(fill);
        } else {
            GTreeInformer::setHiliteText(false);
        }
        port.setFont(informer_->font());
        if (icon != 0) {
            drawIcon(port, UPoint(r.left, r.top), entry);
            r.left += icon;
        }
        port.drawStringInRect(name, r, UDrawDevice::kAlignLeft, 0);
    } else if (icon != 0) {
        drawIcon(port, UPoint(r.left, r.top), entry);
    }
    // The frame is measured from rect, because r.left may have moved past the icon by now. It
    // comes last, so that the highlight fill does not cover it.
    if (entry == focus_ && icon + textWidth > 0 && isFocusView()) {
        port.setPen(UPen(look.focusColour()));
        port.frameRect(URect(rect.left, rect.top, rect.left + icon + textWidth + 1, rect.bottom));
    }
    return icon + textWidth;
}

// Looks for an icon in turn: the informer's for the object, or for an entry without an object the
// informer's entry icon and then the folder icons of the appearance. If none is found, a folder
// gets the drawn glyph. The answer is false when nothing was drawn although icons are shown.
bool GTreeViewerBase::drawIcon(UDrawPort& port, const UPoint& point, GTreeEntry* entry)
{
    if (hidesIcons())
        return true;
    const GTreeAppearance& look = informer_->appearance();
    const bool opened = entry->isOpen();
    UBitmap* icon = nullptr;
    int32_t answer = 0;
    if (CmObject* object = entry->object()) {
        answer = informer_->iconOf(object, opened, icon);
    } else if (!informer_->entryIconOf(entry, opened, icon)) {
        icon = nullptr;
        // Without a closed icon neither one is used; a missing open icon is replaced by the closed
        // one.
        if (look.closedFolderIcon() != nullptr)
            icon = opened && look.openFolderIcon() != nullptr ? look.openFolderIcon() : look.closedFolderIcon();
    }
    if (icon != nullptr) {
        // The bitmap is centred in a place of fixed size, so icons of different sizes leave the
        // names aligned.
        URect place(icon->getWidth(), icon->getHeight());
        place.centerIn(URect(point.x, point.y, point.x + kIconWidth, point.y + kRowHeight));
        port.drawBitmapAt(*icon, UPoint(place.left, place.top), UDrawDevice::kBitmapTransparent);
        return true;
    }
    // An answer of -1 rules out the glyph as well, even for a folder.
    if (!entry->isFolder() || answer == -1)
        return false;
    drawFolderGlyph(port, point, opened);
    return true;
}

// Draws a folder from polygons and lines, offset by 3 pixels in both directions. For a point at
// 0,0 the body spans 3 to 17 across and 3 to 15 down, with the tab on the first 5 pixels of its
// top edge.
void GTreeViewerBase::drawFolderGlyph(UDrawPort& port, const UPoint& point, bool opened)
{
    const int32_t fill = informer_->appearance().folderFillIndex();
    const int32_t x0 = point.x + 3;
    const int32_t y0 = point.y + 3;
    UPolygon body;
    for (const UPoint& p : {UPoint(x0, y0 + 12), UPoint(x0 + 14, y0 + 12), UPoint(x0 + 14, y0 + 3),
                            UPoint(x0 + 5, y0 + 3), UPoint(x0 + 5, y0), UPoint(x0, y0), UPoint(x0, y0),
                            UPoint(x0, y0 + 12)})
        body.addPoint(p);
    port.setFillColor(fill);
    port.setPenColor(9);
    port.fillPolygon(body);
    port.setPenColor(9);
    port.framePolygon(body);
    if (!opened) {
        port.setPenColor(1);
        // A closed folder gets an inner line along the top and down the left side; lineTo
        // continues from where line ended.
        line(port, x0 + 14, y0 + 4, x0 + 1, y0 + 4);
        port.lineTo(UPoint(x0 + 1, y0 + 10));
    }
    port.setPenColor(0);
    line(port, x0, y0 + 11, x0 + 13, y0 + 11);
    port.lineTo(UPoint(x0 + 13, y0 + 4));
    // The front flap is painted last because it covers the lower part of the body. Its upper edge
    // is shifted 3 pixels to the left, so for a point at 0,0 it runs from 0 to 14 at height 9.
    if (opened) {
        UPolygon flap;
        for (const UPoint& p : {UPoint(x0, y0 + 12), UPoint(x0 - 3, y0 + 6), UPoint(x0 + 11, y0 + 6),
                                UPoint(x0 + 14, y0 + 12), UPoint(x0, y0 + 12)})
            flap.addPoint(p);
        port.setFillColor(fill);
        port.setPenColor(9);
        port.fillPolygon(flap);
        port.setPenColor(9);
        port.framePolygon(flap);
    }
}

// Draws a line at the right edge of the visible columns, the last in the list excepted. Widths of
// 100, 50 and 80 give lines at 100 and 150. Hidden columns add nothing to x.
void GTreeViewerBase::drawColumnLines(UDrawPort& port, const URect& rect)
{
    if (!hasGridLines() || columns_ == nullptr || columns_->visibleCount() <= 1)
        return;
    port.setPenColor(informer_->appearance().gridIndex());
    int32_t x = 0;
    const int32_t count = columns_->count();
    for (int32_t i = 0; i < count; ++i) {
        UColumn* column = columns_->columnAt(i);
        if (!column->isVisible())
            continue;
        if (i == count - 1)
            break;
        x += column->width;
        // Lines left of the rectangle are skipped but their widths still count; the first x beyond
        // its right edge ends the loop.
        if (x >= rect.left)
            line(port, x, rect.top, x, rect.bottom);
        if (x > rect.right)
            break;
    }
}

// Repaints one entry's label in place. An entry that has no row at present is no error and also
// answers true.
bool GTreeViewerBase::drawEntry(UDrawPort& port, GTreeEntry* entry, bool erase, bool noHighlight)
{
    GTreeRow row(entry);
    URect label;
    if (!rowRectOf(row, label))
        return true;
    if (erase) {
        URect wider(label);
        // The highlight fill and the focus frame reach one pixel past the label, so the erased
        // area must as well. The erasing also wipes the column lines, which are therefore drawn
        // again.
        wider.right += 1;
        port.setBrush(informer_->appearance().background());
        port.fillRect(wider);
        drawColumnLines(port, wider);
    }
    drawLabel(port, label, entry, noHighlight);
    GTreeInformer::setHiliteText(false);
    return true;
}

// Switching off erases the labels and draws them without highlight; switching on draws them
// highlighted over what is there. The selection itself is not changed.
void GTreeViewerBase::drawSelection(bool on)
{
    GTreeSelection* selection = getTreeSelection();
    if (selection == nullptr || selection->count() == 0)
        return;
    UDrawPort port(this);
    CmIteratorRef it(selection->entries().makeIterator());
    while (it && !it->isDone())
        drawEntry(port, static_cast<GTreeEntry*>(it->next()), !on, !on);
}

// ---- GTreeViewer

GTreeViewer::GTreeViewer() = default;

// The bits 0x1 and 0x2 work in reverse: leaving them out turns on all entries and the root row.
// Options of 0x2 thus show all entries but no root row. The other listed bits are taken over as
// they are.
GTreeViewer::GTreeViewer(const URect& frame, GTreeInformer* informer, int32_t options)
    : GTreeViewerBase(frame, informer)
{
    if ((options & 0x1) == 0)
        options_ |= kAllEntries;
    if ((options & 0x2) == 0)
        options_ |= kRootRow;
    options_ |= options & (kFlat | kMultipleSelection | kNoIcons | kGridLines | kRubberBand | kDialogMode);
    GTree* tree = getTree();
    if (tree == nullptr)
        return;
    UColumnList* columns = new UColumnList(3);
    // The informer may decline to define columns, and the viewer then has none. The release drops
    // the creator's reference in both cases.
    if (informer_->defineColumns(nullptr, columns, false))
        setColumns(columns);
    columns->release();
    // A flat tree is drawn without expand boxes, so it is opened completely here; otherwise the
    // root alone is opened.
    if (isFlat())
        tree->expandAll();
    else
        tree->setExpanded(tree->root(), true);
}

int32_t GTreeViewer::walkFlags() const
{
    // 25 is 16 + 8 + 1 and 26 is 16 + 8 + 2, so the two walks differ in the low bits alone. Row
    // iterator, row count, content bounds and drawing all use this value; if one differed, row
    // numbers would no longer match the picture.
    return showsAllEntries() ? 25 : 26;
}

bool GTreeViewer::hasRowChildren(GTreeEntry* entry)
{
    return getTree()->hasChildren(entry, !showsAllEntries());
}

// Steps over a hidden root, so that index 0 is the first entry shown. The caller deletes the
// iterator; null means there is no tree.
GTreeIterator* GTreeViewer::makeRowIterator()
{
    GTree* tree = getTree();
    if (tree == nullptr)
        return nullptr;
    auto* it = new GTreeIterator(tree, walkFlags());
    if (!showsRoot())
        it->next();
    return it;
}

int32_t GTreeViewer::rowCount()
{
    GTree* tree = getTree();
    if (tree == nullptr)
        return 0;
    // The count includes the root, so a hidden root is taken off to agree with makeRowIterator.
    return tree->countEntries(walkFlags()) - (showsRoot() ? 0 : 1);
}

// The rectangle covers icon and name, starting at the indentation of the row's depth, not the full
// width of the view. An entry without a name has none. Entry, index and depth must all be filled
// in, as findRow does.
bool GTreeViewer::rowRect(const GTreeRow& row, URect& out)
{
    const char* name = getTree()->nameOf(row.entry);
    if (name == nullptr)
        return false;
    const int32_t left = indentOf(row.depth);
    const int32_t top = rowTop(row.index);
    out.set(left, top, left + nameWidth(informer_, name) + iconWidth(row.entry), top + kRowHeight);
    return true;
}

// Measures the rows and, as a side effect, forgets the current folder when the walk does not meet
// it. The folder pointer is compared but not followed, so it does no harm if its entry is already
// gone.
bool GTreeViewer::contentBounds(URect& out)
{
    GTree* tree = getTree();
    if (tree == nullptr)
        return false;
    int32_t widest = 0;
    int32_t count = 0;
    bool metFolder = false;
    for (GTreeIterator it(tree, walkFlags()); !it.isDone(); it.next()) {
        GTreeEntry* entry = it.current();
        const int32_t width = indentOf(it.depth()) + iconWidth(entry) + nameWidth(informer_, tree->nameOf(entry));
        widest = std::max(widest, width);
        ++count;
        metFolder = metFolder || entry == currentFolder_;
    }
    if (!showsRoot())
        --count;
    if (!metFolder)
        currentFolder_ = nullptr;
    out.set(0, 0, widest, count * kRowHeight + kBottomMargin);
    return true;
}

GTreeEntry* GTreeViewer::dropTarget()
{
    return informer_ != nullptr ? informer_->dropTarget() : nullptr;
}

// Counts the rows from an entry down to its last child, which is the length of the connector line.
// With an open folder A of two leaves followed by B, it is 2 children plus 2 leaves, and B lies 4
// rows below the entry.
int32_t GTreeViewer::connectorRows(GTreeEntry* entry, bool top)
{
    if (!entry->isExpanded())
        return 0;
    const bool all = showsAllEntries();
    int32_t rows = all ? entry->childCount(false) : entry->containerCount(false);
    for (GTreeEntry* child = entry->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (!all && !child->isContainer())
            continue;
        if (!child->isFolder())
            continue;
        bool last = child->isLastChild();
        // When only containers are shown, a child also counts as the last one if no container
        // follows it among its siblings.
        if (!all && !last) {
            last = true;
            for (GTreeEntry* after = child->nextSibling(); after != nullptr; after = after->nextSibling())
                last = last && !after->isContainer();
        }
        // At the top level the rows beneath the last child are left out, because the line ends at
        // that child. Deeper down they count, since they push later rows further down.
        if (!(top && last))
            rows += connectorRows(child, false);
    }
    return rows;
}

void GTreeViewer::expandBoxRect(const UPoint& point, URect& out)
{
    // A box of 9 by 9 pixels is centred in the icon's place and then moved 24 pixels to the left,
    // in front of the entry.
    URect box(9, 9);
    box.centerIn(URect(point.x, point.y, point.x + kIconWidth, point.y + kRowHeight));
    box.offset(-24, 0);
    out = box;
}

void GTreeViewer::drawExpandBox(UDrawPort& port, const UPoint& point, bool expanded)
{
    const GTreeAppearance& look = informer_->appearance();
    URect b;
    expandBoxRect(point, b);
    port.setBrush(UBrush(look.expanderColour()));
    port.setPenColor(look.expanderFrameIndex());
    port.fillRect(b);
    port.frameRect(b);
    port.setPenColor(0);
    // With the box at 0,0 the bar runs from 2 to 6 at height 4, the middle of nine pixels. The
    // upright at x 4 turns it into a plus for a closed entry.
    line(port, b.left + 2, b.top + 4, b.right - 3, b.top + 4);
    if (!expanded)
        line(port, b.left + 4, b.top + 2, b.left + 4, b.bottom - 3);
}

// Paints background and column lines first, then walks the rows from the top, drawing connectors,
// expand box and cells for one row before the next. Rows above the rectangle are still walked,
// because their connector lines can reach down into it.
bool GTreeViewer::draw(const URect& rect)
{
    UDrawPort port(this);
    const GTreeAppearance& look = informer_->appearance();
    port.setBrush(look.background());
    port.fillRect(rect);
    drawColumnLines(port, rect);
    GTree* tree = getTree();
    if (tree == nullptr)
        return true;
    // The walk includes the root even when it is hidden. Starting one row higher puts the root
    // above the margin and its first child at the margin.
    int32_t y = showsRoot() ? kMargin : kMargin - kRowHeight;
    UPen connector(look.expanderFrameIndex());
    connector.setPattern(10);
    const bool withColumns = columns_ != nullptr && columns_->visibleCount() > 1;
    for (GTreeIterator it(tree, walkFlags()); !it.isDone(); it.next()) {
        GTreeEntry* entry = it.current();
        const int32_t depth = it.depth();
        const int32_t x = indentOf(depth);
        const bool inClip = rect.top < y + kRowHeight;
        if (inClip && depth > 0) {
            port.setPen(connector);
            // The line meets the row 9 pixels below its top, and its start moves by one pixel
            // between odd and even heights.
            line(port, (y + 9) % 2 != 0 ? x - 14 : x - 15, y + 9, x - 1, y + 9);
        }
        const bool children = hasRowChildren(entry);
        if (children) {
            int32_t rows = entry->rowCount();
            // The connector length is kept in the entry, and -1 stands for not yet known. A change
            // in the rows beneath an entry therefore has to set it back to -1, or the line keeps
            // its old length.
            if (rows == -1) {
                rows = connectorRows(entry, true);
                entry->setRowCount(rows);
            }
            if (rows > 0) {
                int32_t y1 = y + kRowHeight;
                // A hidden root has no row of its own to leave free, so its line begins one row
                // higher.
                if (depth == 0 && !showsRoot())
                    y1 -= kRowHeight;
                // The 9 is the height at which the horizontal connector of the last child starts,
                // so the two lines meet.
                const int32_t y2 = y + rows * kRowHeight + 9;
                y1 = std::max(y1, rect.top);
                if (y1 < y2) {
                    port.setPen(connector);
                    // Both ends are rounded down to even values, so the patterned line starts on
                    // an even pixel wherever the rectangle cuts it: a y1 of 37 becomes 36.
                    line(port, x + 10, y1 / 2 * 2, x + 10, (y2 - 1) / 2 * 2);
                }
            }
        }
        if (inClip && depth > 0 && children && !isFlat())
            drawExpandBox(port, UPoint(x, y), entry->isExpanded());
        if (inClip && (depth > 0 || showsRoot())) {
            URect r(x, y, rect.right, y + kRowHeight);
            if (withColumns) {
                URect saved;
                port.getClipRect(saved);
                int32_t cx = 0;
                for (int32_t i = 0; i < columns_->count(); ++i) {
                    UColumn* column = columns_->columnAt(i);
                    if (!column->isVisible())
                        continue;
                    // The cell ends one pixel before the column does, which keeps its contents off
                    // the column line.
                    URect cell(cx, y, cx + column->width - 1, y + kRowHeight);
                    port.setClipRect(cell);
                    if (column->id == 0) {
                        // The indentation is applied after the clip was set to the whole cell, so
                        // a deeply nested name is cut at the column's edge and does not run into
                        // the next one.
                        cell.left = x;
                        port.setFont(informer_->font());
                        drawLabel(port, cell, entry, false);
                        GTreeInformer::setHiliteText(false);
                    } else if (entry->object() != nullptr) {
                        informer_->drawCell(entry, port, cell, column->id);
                    }
                    cx += column->width;
                    if (cx > getWidth())
                        break;
                }
                // The connectors of the following rows cross several columns and would be cut off
                // by the last cell's clip.
                port.setClipRect(saved);
            } else {
                drawLabel(port, r, entry, false);
                GTreeInformer::setHiliteText(false);
            }
        }
        // Stopping here loses nothing: the lines of later rows run downwards, away from the
        // rectangle.
        if (rect.bottom < y - kRowHeight)
            break;
        y += kRowHeight;
    }
    return true;
}

// Draws the row's strip through draw, so connectors and all columns are included and both flags
// are ignored. For a row outside the visible part the strip is empty and drawThroughOffscreen
// returns at once.
void GTreeViewer::redrawRow(const GTreeRow& row, bool, bool)
{
    URect visible;
    getVisibleRect(visible);
    const int32_t top = rowTop(row.index);
    URect strip(visible.left, std::max(visible.top, top), visible.right, std::min(visible.bottom, top + kRowHeight));
    drawThroughOffscreen(strip);
}

// ---- GFolderViewer

GFolderViewer::GFolderViewer() = default;

// Shares the informer of the viewer it follows, and with it tree, font and drop target. It also
// holds a reference to that viewer and is its dependent, since its rows come from that viewer's
// current folder.
GFolderViewer::GFolderViewer(const URect& frame, GTreeViewer* followed)
    : GTreeViewerBase(frame, followed != nullptr ? followed->getInformer() : nullptr), followed_(followed)
{
    editColumn_ = -1;
    options_ |= kMultipleSelection;
    if (followed_ == nullptr)
        return;
    followed_->addRef();
    followed_->addDependent(this);
    UColumnList* columns = new UColumnList(3);
    if (informer_->defineColumns(nullptr, columns, true))
        setColumns(columns);
    columns->release();
}

GFolderViewer::~GFolderViewer()
{
    if (followed_ != nullptr) {
        // The dependency is ended before the release, which may destroy the followed viewer.
        followed_->removeDependent(this);
        followed_->release();
        followed_ = nullptr;
    }
}

GTreeEntry* GFolderViewer::getFolder() const
{
    return followed_ != nullptr ? followed_->getCurrentFolder() : nullptr;
}

// The rows are the children of the current folder. Without a folder there is no iterator, and
// findRow then finds nothing.
GTreeIterator* GFolderViewer::makeRowIterator()
{
    GTreeEntry* folder = getFolder();
    return folder != nullptr ? new GTreeIterator(folder, 1) : nullptr;
}

// The answer -1 means no folder, as distinct from 0 for an empty one.
int32_t GFolderViewer::rowCount()
{
    GTreeEntry* folder = getFolder();
    return folder != nullptr ? folder->childCount(false) : -1;
}

bool GFolderViewer::rowRect(const GTreeRow& row, URect& out)
{
    const int32_t top = rowTop(row.index);
    int32_t left = 0;
    int32_t right = 0;
    // With a name column the rectangle takes its full width less the margin, whatever the name's
    // length; otherwise it fits icon and name.
    if (columns_ != nullptr && columns_->spanById(0, left, right)) {
        out.set(left + kMargin, top, right, top + kRowHeight);
        return true;
    }
    const int32_t width = nameWidth(informer_, getTree()->nameOf(row.entry));
    out.set(kMargin, top, kMargin + width + iconWidth(row.entry), top + kRowHeight);
    return true;
}

bool GFolderViewer::contentBounds(URect& out)
{
    GTreeEntry* folder = getFolder();
    if (folder == nullptr)
        return false;
    int32_t widest = 0;
    int32_t count = 0;
    for (GTreeEntry* child = folder->firstChild(); child != nullptr; child = child->nextSibling()) {
        widest = std::max(widest, kMargin + iconWidth(child) + nameWidth(informer_, getTree()->nameOf(child)));
        ++count;
    }
    out.set(0, 0, widest, count * kRowHeight + kBottomMargin);
    return true;
}

// The root does not count as a target of its own here: with the root or nothing set, a drop goes
// to the folder being shown.
GTreeEntry* GFolderViewer::dropTarget()
{
    GTreeEntry* target = informer_ != nullptr ? informer_->dropTarget() : nullptr;
    if (target != nullptr && target != getTree()->root())
        return target;
    return getFolder();
}

bool GFolderViewer::draw(const URect& rect)
{
    GTreeEntry* folder = getFolder();
    if (folder == nullptr)
        return true;
    UDrawPort port(this);
    port.setBrush(informer_->appearance().background());
    port.fillRect(rect);
    drawColumnLines(port, rect);
    // drawRow clips to this edge and stops at the first column that passes it.
    const int32_t right = std::min(getWidth(), rect.right);
    int32_t y = 0;
    for (GTreeEntry* child = folder->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (rect.top < y + kRowHeight)
            drawRow(port, child, y, right, false);
        if (rect.bottom < y - kRowHeight)
            break;
        y += kRowHeight;
    }
    return true;
}

// Draws one row at height y, in columns or as a label followed by the informer's own text. The
// caller's clip is saved first and restored at the end, because the cells replace it.
void GFolderViewer::drawRow(UDrawPort& port, GTreeEntry* entry, int32_t y, int32_t right, bool noHighlight)
{
    const GTreeAppearance& look = informer_->appearance();
    URect saved;
    port.getClipRect(saved);
    port.setClipRect(URect(0, y, right, y + kRowHeight));
    GTreeSelection* selection = getTreeSelection();
    const bool highlighted = !noHighlight && selection != nullptr && selection->contains(entry);
    if (highlighted) {
        GTreeInformer::setHiliteText(true);
        port.setBrush(UBrush(look.selectionColour()));
        // The highlight spans the whole view here, unlike the tree viewer's, which covers only
        // icon and name.
        port.fillRect(URect(0, y, getWidth(), y + kRowHeight));
    } else {
        GTreeInformer::setHiliteText(false);
    }
    if (columns_ != nullptr && columns_->count() > 1) {
        int32_t cx = 0;
        for (int32_t i = 0; i < columns_->count(); ++i) {
            UColumn* column = columns_->columnAt(i);
            if (!column->isVisible())
                continue;
            URect cell(cx, y, cx + column->width - 1, y + kRowHeight);
            if (column->id == 0)
                cell.left += kMargin;
            port.setClipRect(cell);
            if (column->id == 0) {
                bool drawn = false;
                const int32_t icon = iconWidth(entry);
                // The informer gets the first chance to draw the name of an entry with an object,
                // to the right of the icon's place. If it declines, drawLabel does the whole cell.
                if (entry->object() != nullptr) {
                    URect name(cell);
                    name.left += icon;
                    drawn = informer_->drawCell(entry, port, name, 0);
                }
                if (drawn) {
                    // drawLabel would have added the icon and the focus frame, so they are drawn
                    // here when the informer did the name.
                    if (icon > 0)
                        drawIcon(port, UPoint(cell.left, cell.top), entry);
                    if (entry == focus_ && isFocusView()) {
                        port.setPen(UPen(look.focusColour()));
                        port.frameRect(cell);
                    }
                } else {
                    drawLabel(port, cell, entry, noHighlight);
                }
            } else if (entry->object() != nullptr) {
                informer_->drawCell(entry, port, cell, column->id);
            }
            cx += column->width;
            if (cx > right)
                break;
        }
    } else {
        const URect cell(kMargin, y, right, y + kRowHeight);
        port.setClipRect(cell);
        const int32_t width = drawLabel(port, cell, entry, noHighlight);
        // The additional text starts 11 pixels behind the label: a label 60 wide puts it at the
        // margin plus 71. The id -1 stands for no particular column.
        if (entry->object() != nullptr)
            informer_->drawCell(entry, port, URect(kMargin + width + 11, y, right, y + kRowHeight), -1);
    }
    GTreeInformer::setHiliteText(false);
    port.setClipRect(saved);
}

// Paints straight to the view and skips a row outside the visible part. A copy of the row is used
// because findRow fills it in. When an entry is given, its index is taken as it stands, so it has
// to be right.
void GFolderViewer::redrawRow(const GTreeRow& given, bool, bool noHighlight)
{
    GTreeRow row(given);
    if (row.entry == nullptr && !findRow(row))
        return;
    URect visible;
    getVisibleRect(visible);
    const int32_t top = rowTop(row.index);
    URect strip(visible.left, std::max(visible.top, top), visible.right, std::min(visible.bottom, top + kRowHeight));
    if (strip.isEmpty())
        return;
    UDrawPort port(this);
    // The strip is cleared before the row, as drawRow paints no background for a row without
    // highlight and a former highlight would remain.
    port.setBrush(informer_->appearance().background());
    port.fillRect(strip);
    URect saved;
    port.getClipRect(saved);
    drawColumnLines(port, strip);
    drawRow(port, row.entry, top, getWidth(), noHighlight);
    port.setClipRect(saved);
}

bool GFolderViewer::drawEntry(UDrawPort& port, GTreeEntry* entry, bool erase, bool noHighlight)
{
    GTreeRow row(entry);
    URect r;
    if (!rowRectOf(row, r))
        return true;
    const GTreeAppearance& look = informer_->appearance();
    URect q(r);
    // rowRect begins after the margin; fill and frame are widened to include it.
    q.left -= kMargin;
    if (erase) {
        port.setBrush(look.background());
        port.fillRect(q);
    }
    drawColumnLines(port, r);
    bool drawn = false;
    if (entry->object() != nullptr) {
        GTreeSelection* selection = getTreeSelection();
        // The fill has to come before the informer draws, or it would cover the text. Entries that
        // end in drawLabel get their highlight there.
        if (!noHighlight && selection != nullptr && selection->contains(entry)) {
            GTreeInformer::setHiliteText(true);
            port.setBrush(UBrush(look.selectionColour()));
            port.fillRect(q);
        }
        const int32_t icon = iconWidth(entry);
        URect name(r);
        name.left += icon;
        drawn = informer_->drawCell(entry, port, name, 0);
        if (drawn) {
            if (icon > 0)
                drawIcon(port, UPoint(r.left, r.top), entry);
            if (entry == focus_ && isFocusView()) {
                port.setPen(UPen(look.focusColour()));
                port.frameRect(q);
            }
        }
    }
    // Reached by entries without an object and by those whose name the informer did not draw.
    if (!drawn)
        drawLabel(port, r, entry, noHighlight);
    GTreeInformer::setHiliteText(false);
    return true;
}

// Redraws whole rows instead of labels, because the highlight covers the full width. Selected
// entries that are not among the current folder's rows are passed over.
void GFolderViewer::drawSelection(bool on)
{
    GTreeSelection* selection = getTreeSelection();
    if (selection == nullptr || selection->count() == 0)
        return;
    CmIteratorRef it(selection->entries().makeIterator());
    while (it && !it->isDone()) {
        GTreeRow row(static_cast<GTreeEntry*>(it->next()));
        if (findRow(row))
            redrawRow(row, false, !on);
    }
}
