// Tree viewers: selecting with the mouse and keys, expanding, the current folder, dialog mode.
#include <algorithm>
#include <vector>
#include "framework/app/rubber_band.h"
#include "framework/app/tree_selection.h"
#include "framework/app/tree_viewer.h"
#include "framework/core/controller.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/views/column_view.h"

namespace {

// Codes compared with UKeyStroke::code by moveByKey and both keyDown methods. expandOrCollapse
// also builds a stroke from kDown to step below an entry that is already expanded.
constexpr char kTab = 2, kReturn = 4, kEsc = 6, kEnd = 9, kHome = 10, kLeft = 11, kUp = 12, kRight = 13,
               kDown = 14, kPageUp = 15, kPageDown = 16, kInsert = 21;

// Callers test single bits of this mask: 4 toggles one row in trackSelection, 1 extends the range
// from an anchor, and 5 asks for either of the two.
int32_t modifierKeys() { return UController::modifierKeys(); }
bool doubleClick() { return the_controller != nullptr && the_controller->isDoubleClick(); }

}  // namespace

// ---- selecting

bool GTreeViewerBase::selectEntry(GTreeEntry* entry, bool redrawFocus)
{
    // findRow must succeed before selectRow runs, so an entry that has no row in this viewer gives
    // false and leaves the selection as it was.
    if (entry != nullptr) {
        GTreeRow row(entry);
        return findRow(row) && selectRow(row);
    }
    // focusLost reads focus_ to know what to redraw, so it has to run before focus_ is cleared.
    // The selection set itself is not emptied on this path.
    if (redrawFocus)
        focusLost();
    focus_ = nullptr;
    return true;
}

// Clears or fills the selection without touching focus_. Callers that want no focus either, such
// as GTreeViewer::mouseDown on empty space, reset it themselves.
void GTreeViewerBase::selectAll(bool all)
{
    GTreeSelection* selection = getTreeSelection();
    if (selection == nullptr)
        return;
    if (!all) {
        if (selection->count() > 0) {
            // Drawn while the set still holds its entries; after removeAll there would be nothing
            // left to tell which rows to redraw.
            drawSelection(false);
            selection->removeAll();
        }
        return;
    }
    // The count is compared afterwards so that nothing is redrawn when every row was selected
    // already.
    const int32_t before = selection->count();
    if (GTreeIterator* it = makeRowIterator()) {
        for (; !it->isDone(); it->next())
            selection->add(it->current());
        // makeRowIterator hands over ownership, so each caller deletes the iterator, and it may
        // return null.
        delete it;
    }
    if (selection->count() != before)
        drawSelection(true);
}

bool GTreeViewerBase::selectFirstRow()
{
    GTreeIterator* it = makeRowIterator();
    if (it == nullptr)
        return false;
    // The iterator serves only to learn whether there is a row at all; the row itself is then
    // looked up by index 0. An empty viewer still gives true, and false means there was no
    // iterator.
    const bool any = !it->isDone();
    delete it;
    if (any) {
        GTreeRow row(0);
        if (findRow(row))
            selectRow(row);
    }
    return true;
}

// Keeps one folder open at a time: the old current folder is closed before the new one is opened.
// Passing the same entry again skips the closing, and null leaves the viewer with no current
// folder.
void GTreeViewer::replaceCurrentFolder(GTreeEntry* entry, bool redrawOld)
{
    GTree* tree = getTree();
    GTreeEntry* old = currentFolder_;
    if (old != nullptr && old != entry) {
        tree->setOpen(old, false);
        // The redraw follows setOpen(old, false), so the old entry is drawn in its closed state.
        // Callers pass false for redrawOld when they leave drawing to someone else.
        if (redrawOld && isAttached()) {
            UDrawPort port(this);
            drawEntry(port, old, true, false);
        }
    }
    currentFolder_ = entry;
    if (entry != nullptr)
        tree->setOpen(entry, true);
}

// Sets folder, focus and selection together without drawing, and reports through changedLater,
// whereas select reports with an immediate changed. Null is ignored, so this cannot be used to
// clear the folder.
void GTreeViewer::setCurrentFolder(GTreeEntry* entry)
{
    if (entry == nullptr)
        return;
    replaceCurrentFolder(entry, false);
    focus_ = entry;
    if (GTreeSelection* selection = getTreeSelection()) {
        selection->removeAll();
        selection->add(entry);
    }
    changedLater(1);
}

// Adds a row to the selection, or makes it the sole one when alone is true. An empty rect changes
// the state but skips drawing the label. False means there is no selection object or no entry in
// the row.
bool GTreeViewer::select(GTreeRow& row, const URect& rect, bool alone)
{
    GTreeSelection* selection = getTreeSelection();
    GTreeEntry* entry = row.entry;
    if (selection == nullptr || entry == nullptr)
        return false;
    // A multiple selection is kept among siblings of the focused entry. Adding an entry with
    // another parent, or adding while nothing has focus, therefore replaces the selection instead
    // of extending it.
    if (focus_ == nullptr || entry->parent() != focus_->parent())
        alone = true;
    const bool draw = !rect.isEmpty() && isAttached();
    if (!alone) {
        selection->add(entry);
        if (draw) {
            UDrawPort port(this);
            drawLabel(port, rect, entry, false);
            GTreeInformer::setHiliteText(false);
        }
        return true;
    }
    bool folderChanged = false;
    // The focused entry is already selected: if it is alone nothing changes, otherwise the
    // selection shrinks to it. The current folder stays put in both cases.
    if (entry == focus_ && selection->contains(entry)) {
        if (selection->count() == 1)
            return true;
        drawSelection(false);
        selection->removeAll();
    } else {
        // focus_ stays null while the old selection is drawn off and the folder is swapped, and
        // gets the new entry only afterwards.
        focus_ = nullptr;
        drawSelection(false);
        selection->removeAll();
        if (entry->isContainer()) {
            // Must be worked out before replaceCurrentFolder, which overwrites currentFolder_.
            // Entries that are not containers can take the focus without changing the current
            // folder.
            folderChanged = entry != currentFolder_;
            replaceCurrentFolder(entry, true);
        }
        focus_ = entry;
    }
    selection->add(entry);
    if (draw) {
        UDrawPort port(this);
        drawLabel(port, rect, entry, false);
        GTreeInformer::setHiliteText(false);
    }
    // Sent last, so that whoever reacts finds focus_, currentFolder_ and the selection already up
    // to date.
    if (folderChanged)
        changed(1);
    return true;
}

// Takes one row out of the selection and leaves focus_ alone. Returns false, with nothing drawn,
// when the entry was not selected.
bool GTreeViewer::deselect(GTreeRow& row, const URect& rect)
{
    GTreeSelection* selection = getTreeSelection();
    if (selection == nullptr || !selection->remove(row.entry))
        return false;
    if (!rect.isEmpty() && isAttached()) {
        UDrawPort port(this);
        // The erased area is one unit wider on the right than the row. Filling it also wipes the
        // column lines, so these are drawn again before the label goes on top.
        URect wider(rect);
        wider.right += 1;
        port.setBrush(informer_->appearance().background());
        port.fillRect(wider);
        drawColumnLines(port, wider);
        drawLabel(port, rect, row.entry, true);
        GTreeInformer::setHiliteText(false);
    }
    return true;
}

bool GTreeViewer::selectRow(GTreeRow& row)
{
    if (isAttached())
        scrollToRow(row.index);
    // The rectangle is taken after scrolling, so that select draws at the row's final position.
    URect rect;
    rowRect(row, rect);
    return select(row, rect, true);
}

// Ignores the rectangle and redraws whole rows through redrawRow. Unlike the tree version it has
// no sibling rule and no current folder to replace, and focus_ moves only when alone is true.
bool GFolderViewer::select(GTreeRow& row, const URect&, bool alone)
{
    GTreeSelection* selection = getTreeSelection();
    if (selection == nullptr || row.entry == nullptr)
        return false;
    if (alone) {
        // A focused entry outside the selection, as followedChanged leaves it, is not covered by
        // drawSelection(false), so its row is redrawn separately. focus_ is cleared first so that
        // the row is drawn without focus.
        if (focus_ != nullptr && !selection->contains(focus_)) {
            GTreeEntry* old = focus_;
            focus_ = nullptr;
            GTreeRow oldRow(old);
            if (isAttached() && findRow(oldRow))
                redrawRow(oldRow, false, true);
        }
        focus_ = nullptr;
        drawSelection(false);
        selection->removeAll();
        focus_ = row.entry;
    }
    // The row is redrawn only if add reports success.
    if (selection->add(row.entry) && isAttached())
        redrawRow(row, false, false);
    return true;
}

bool GFolderViewer::deselect(GTreeRow& row, const URect&)
{
    GTreeSelection* selection = getTreeSelection();
    if (selection == nullptr || !selection->remove(row.entry))
        return false;
    if (isAttached())
        redrawRow(row, false, true);
    return true;
}

bool GFolderViewer::selectRow(GTreeRow& row)
{
    scrollToRow(row.index);
    URect rect;
    rowRect(row, rect);
    return select(row, rect, true);
}

// ---- the current folder, expanding

bool GTreeViewer::goUp()
{
    // False means there is no current folder. At the top, where the folder has no parent, the call
    // counts as handled and nothing moves.
    if (currentFolder_ == nullptr)
        return false;
    GTreeEntry* parent = currentFolder_->parent();
    if (parent == nullptr)
        return true;
    GTreeRow row(parent);
    if (findRow(row)) {
        scrollToRow(row.index);
        // Selecting the parent is what changes the current folder: selectRow leads to select,
        // which replaces the folder when the entry is a container.
        selectRow(row);
    }
    return true;
}

bool GFolderViewer::goUp()
{
    // This viewer has no hierarchy of its own to climb, so the request goes to the viewer it
    // follows.
    return followed_ != nullptr && followed_->goUp();
}

// Opens a folder by selecting it in the followed viewer, not by changing this one directly.
// Without a followed viewer the call does nothing.
void GFolderViewer::openFolder(GTreeEntry* entry)
{
    if (entry == nullptr || followed_ == nullptr)
        return;
    GTreeEntry* parent = entry->parent();
    GTreeRow parentRow(parent);
    // An entry under a collapsed parent has no row to find, so the parent is expanded first. Just
    // one level is opened: the parent must itself have a row in the followed viewer.
    if (parent != nullptr && !parent->isExpanded() && followed_->findRow(parentRow)) {
        getTree()->setExpanded(parent, true);
        followed_->fitToContent();
        followed_->redrawFromRow(parentRow.index);
    }
    GTreeRow row(entry);
    if (followed_->findRow(row)) {
        followed_->scrollToRow(row.index);
        followed_->selectRow(row);
    }
}

bool GFolderViewer::rowAtPoint(const UPoint& point, GTreeRow& row)
{
    // Only the vertical position counts, so a point beside the text still hits the row. findRow
    // then completes the row from its index.
    row = GTreeRow(rowAt(point.y));
    return findRow(row);
}

// Tests for a click on the expand box and, on a hit, performs the toggle as well. A true result
// means the click is used up and must not select the row.
bool GTreeViewer::hitExpandBox(const UPoint& point, GTreeRow& row)
{
    GTreeEntry* entry = row.entry;
    if (row.depth < 1 || isFlat() || entry == nullptr || !hasRowChildren(entry))
        return false;
    URect box;
    expandBoxRect(UPoint(indentOf(row.depth), rowTop(row.index)), box);
    // A negative inset enlarges the box by 2 on each side, which makes it easier to hit.
    box.inset(-2);
    if (!box.contains(point))
        return false;
    GTree* tree = getTree();
    // Collapsing would hide the focused entry, so focus, current folder and selection move to the
    // collapsing entry first. Without this, focus_ would point to an entry that no longer has a
    // row.
    if (entry->isExpanded() && focus_ != nullptr && entry->containsEntry(focus_, true)) {
        GTreeSelection* selection = getTreeSelection();
        if (selection->count() > 1)
            drawSelection(false);
        selection->removeAll();
        focus_ = entry;
        replaceCurrentFolder(entry, false);
        selection->add(entry);
        changed(1);
    }
    tree->setExpanded(entry, !entry->isExpanded());
    fitToContent();
    // The rows below shift when children appear or vanish, so everything from this row down is
    // redrawn, after the size has been adjusted.
    redrawFromRow(row.index);
    return true;
}

bool GTreeViewer::activateFocused()
{
    if (focus_ == nullptr)
        return false;
    GTreeRow row(focus_);
    if (!findRow(row))
        return false;
    // A flat list has nothing to expand, so activating means a click on column 0 of the focused
    // row.
    if (isFlat()) {
        URect rect;
        rowRect(row, rect);
        informer_->clickCell(focus_, rect, 0, this, 0);
        return true;
    }
    if (!hasRowChildren(focus_))
        return false;
    getTree()->setExpanded(focus_, !focus_->isExpanded());
    fitToContent();
    redrawFromRow(row.index);
    return true;
}

bool GTreeViewer::expandOrCollapse(bool left)
{
    if (focus_ == nullptr)
        return false;
    if (left) {
        // Left collapses an expanded entry. If there is nothing to collapse, it goes to the parent
        // of the current folder.
        if (!focus_->isExpanded() || isFlat())
            return goUp();
        return activateFocused();
    }
    // Right on an expanded entry acts as the down key without modifiers, which lands on the row
    // below, normally its first child.
    if (focus_->isExpanded())
        return keyDown(UKeyStroke(0, kDown, 0));
    if (hasRowChildren(focus_))
        return activateFocused();
    return false;
}

bool GFolderViewer::activateFocused()
{
    // Entries that are not containers are accepted without any action, so the result is true
    // either way.
    if (focus_ != nullptr && focus_->isContainer())
        openFolder(focus_);
    return true;
}

// Rebuilds this viewer's state when the followed viewer has moved on. The first child gets the
// focus but is not selected, so the list starts with an empty selection.
void GFolderViewer::followedChanged()
{
    if (GTreeSelection* selection = getTreeSelection())
        selection->removeAll();
    GTreeEntry* folder = getFolder();
    focus_ = folder != nullptr ? folder->firstChild() : nullptr;
    if (folder != nullptr && columns_ != nullptr) {
        // A folder entry without an object of its own stands in as the object whose columns are
        // defined.
        CmObject* object = folder->object() != nullptr ? folder->object() : folder;
        if (informer_->defineColumns(object, columns_, true)) {
            UColumn* name = columns_->columnById(0);
            // Column 0 loses its movable flag each time the columns are defined anew.
            if (name != nullptr)
                name->columnFlags &= ~UColumn::kMovable;
            // When the columns were redefined, announce takes the place of the direct fitting and
            // redrawing done in the other branches.
            columns_->announce();
        } else if (isAttached()) {
            fitToContent();
            redraw();
        }
    } else if (isAttached()) {
        fitToContent();
        redraw();
    }
    changed(1);
}

// ---- dialog mode

void GTreeViewerBase::notifyWindow(int32_t tag)
{
    // Tells the window how a dialog ended: callers pass tag 1 for Return or a double click and -1
    // for Esc. The value object is created for this one message and released once update returns.
    UView* window = getWindow();
    if (window == nullptr)
        return;
    auto* value = new UIntValue(0, 1);
    value->setTag(tag);
    value->setValue(1);
    window->update(value, 1);
    value->release();
}

// ---- the mouse

bool GTreeViewerBase::trackSelection(const UPoint& point)
{
    // Follows the mouse from press to release and selects rows on the way. False means the mouse
    // was released on the row where it was pressed, which lets GTreeViewer::mouseDown go on to
    // treat the press as a click; true means there is nothing more to do.
    GTreeRow pressed(rowAt(point.y));
    if (!findRow(pressed))
        return true;
    URect rect;
    // With bit 4 held, the press toggles a single row and there is no dragging.
    if ((modifierKeys() & 4) != 0) {
        rowRect(pressed, rect);
        GTreeSelection* selection = getTreeSelection();
        if (selection != nullptr && selection->contains(pressed.entry))
            deselect(pressed, rect);
        else
            select(pressed, rect, !allowsMultipleSelection());
        return true;
    }
    GTreeSelection* selection = getTreeSelection();
    if (selection == nullptr)
        return true;
    int32_t anchor = pressed.index;
    const int32_t depth = pressed.depth;
    int32_t current = pressed.index;
    // No row has index -1, so the first pass always takes the branch below and handles the pressed
    // row.
    int32_t last = -1;
    bool firstPass = true;
    URubberBand* band = nullptr;
    if (usesRubberBand()) {
        band = new URubberBand(this, URect(point.x, point.y, point.x, point.y), point, URubberBand::kSelectionMode);
        band->draw();
    }
    // Marks rows that were already selected inside the range when an extending press began.
    // Dragging back over them must not deselect them.
    std::vector<bool> remembered;
    auto rowOf = [this](int32_t index, GTreeRow& row) {
        row = GTreeRow(index);
        return findRow(row);
    };
    do {
        // Rows are touched only when the mouse reaches another row. The band is erased beforehand,
        // so that it does not get mixed up with the row drawing.
        if (current != last) {
            if (band != nullptr)
                band->erase();
            GTreeRow row;
            if (!allowsMultipleSelection()) {
                if (rowOf(current, row)) {
                    rowRect(row, rect);
                    select(row, rect, true);
                }
            } else if (firstPass && (modifierKeys() & 1) != 0) {
                // The range runs from the first selected entry to the pressed row, and rows
                // outside it are deselected. With anchor 2 and a press on row 5, rows 2 to 5 end
                // up selected, except those at a different depth from the pressed row.
                GTreeRow first(selection->firstEntry());
                if (first.entry != nullptr && findRow(first))
                    anchor = first.index;
                const int32_t rows = rowCount();
                remembered.assign(size_t(std::max(rows, 0)), false);
                const int32_t low = std::min(anchor, current);
                const int32_t high = std::max(anchor, current);
                for (int32_t i = 0; i < rows; ++i) {
                    if (!rowOf(i, row))
                        break;
                    rowRect(row, rect);
                    const bool inside = i >= low && i <= high && row.depth == depth;
                    const bool selected = selection->contains(row.entry);
                    if (!inside && selected)
                        deselect(row, rect);
                    else if (inside && !selected)
                        select(row, rect, false);
                    else if (inside)
                        remembered[size_t(i)] = true;
                }
            } else if (firstPass) {
                anchor = pressed.index;
                if (rowOf(anchor, row)) {
                    rowRect(row, rect);
                    select(row, rect, true);
                }
            } else {
                const bool down = last < current;
                // Covers every row passed since the last step, as a fast mouse can skip some. With
                // anchor 3, going from row 5 to 7 selects 6 and 7, and going back from 5 to 4
                // deselects 5. Going from 5 to 1 crosses the anchor: 4 and 5 are deselected, 1 and
                // 2 selected.
                for (int32_t i = std::min(last, current); i <= std::max(last, current); ++i) {
                    // The anchor row keeps its selection however far the drag goes.
                    if (i == anchor || !rowOf(i, row))
                        continue;
                    rowRect(row, rect);
                    const bool selected = selection->contains(row.entry);
                    const bool kept = !remembered.empty() && size_t(i) < remembered.size() && remembered[size_t(i)];
                    if ((i < anchor && down && i < current) || (i > anchor && !down && i > current)) {
                        if (selected && !kept)
                            deselect(row, rect);
                    } else if ((i < anchor && !down && i < last) || (i > anchor && down && i > last)) {
                        if (row.depth == depth && !selected)
                            select(row, rect, false);
                    }
                }
            }
            last = current;
            firstPass = false;
        }
        const UPoint mouse = getMouseLocal();
        GTreeRow under;
        // Outside the rows the last valid row stays current, so leaving the viewer does not undo
        // the range.
        if (rowOf(rowAt(mouse.y), under) && mouse.y >= 0)
            current = under.index;
        // The band must be off the screen before autoScroll moves the content, and is put at the
        // new mouse position afterwards.
        if (band != nullptr)
            band->erase();
        autoScroll(mouse);
        if (band != nullptr)
            band->moveTo(mouse);
    } while (getMouseButtons() != 0 && the_controller != nullptr && the_controller->processNextEvent());
    if (band != nullptr) {
        band->erase();
        band->release();
    }
    return current != pressed.index;
}

bool GTreeViewer::mouseDown(const UPoint& point)
{
    // Any open cell editor is closed before the click can change the row it belongs to.
    setEditControl(nullptr);
    // Multiple selection survives only in a viewer that shows all entries and is the informer's
    // sole viewer.
    if (allowsMultipleSelection() && !(showsAllEntries() && informer_->viewers().count() == 1))
        setMultipleSelection(false);
    if ((modifierKeys() & 5) != 0)
        return trackSelection(point), true;
    GTreeRow row(rowAt(point.y));
    URect r;
    // A click outside the rows clears focus and selection and reports the change.
    // GFolderViewer::mouseDown leaves both as they are in this case.
    if (point.y < 0 || !findRow(row)) {
        focus_ = nullptr;
        selectAll(false);
        changed(1);
        return true;
    }
    rowRect(row, r);
    // Checked before any selecting, so that opening or closing an entry does not also select it.
    if (hitExpandBox(point, row))
        return true;
    const int32_t icon = iconWidth(row.entry);
    const URect iconArea(r.left, r.top, r.left + icon, r.bottom);
    URect nameArea(r);
    nameArea.left += icon;
    GTreeSelection* selection = getTreeSelection();
    // Read before trackSelection changes the selection, because renaming below depends on the
    // state before this click.
    const bool wasSelected = selection != nullptr && selection->contains(row.entry);
    if (row.entry->isEditable() && canDrag() && icon > 0 && iconArea.contains(point)) {
        // A row that is already selected is left alone, so that dragging its icon takes the whole
        // multiple selection along.
        if (!wasSelected)
            select(row, r, true);
        if (the_controller != nullptr && the_controller->waitForDrag()) {
            URect bounds(r);
            // For a single entry the row rectangle will do; for several, selectionBounds has to
            // supply the bounds, and if it fails no drag starts.
            if (selection->count() == 1 || selectionBounds(selection, bounds))
                startDrag(point, bounds);
            return true;
        }
    }
    if (trackSelection(point))
        return true;
    if (isDialogMode() && doubleClick()) {
        notifyWindow(1);
        return true;
    }
    // The first click on a name selects it; a later click on the selected name starts editing.
    if (wasSelected && canRename() && nameArea.contains(point))
        return beginNameEdit(row.entry, r);
    if (row.entry->object() != nullptr) {
        const int32_t column = columns_ != nullptr ? std::max(columns_->idAtX(point.x), 0) : 0;
        // A click in a column other than 0 is passed on with kind 0, a double click in column 0
        // with kind 1. A single click in column 0 keeps -1 and is not passed on.
        int32_t kind = -1;
        if (column > 0)
            kind = 0;
        else if (doubleClick())
            kind = 1;
        if (kind >= 0) {
            int32_t left = 0, right = 0;
            if (columns_ != nullptr && columns_->spanById(column, left, right))
                nameArea.left = left, nameArea.right = right;
            setCellTarget(row.entry, column);
            informer_->clickCell(row.entry, nameArea, column, this, kind);
        }
    }
    return true;
}

bool GFolderViewer::mouseDown(const UPoint& point)
{
    setEditControl(nullptr);
    if ((modifierKeys() & 5) != 0)
        return trackSelection(point), true;
    GTreeRow row;
    if (point.y < 0 || !rowAtPoint(point, row))
        return true;
    URect r;
    rowRect(row, r);
    const int32_t icon = iconWidth(row.entry);
    const URect iconArea(r.left, r.top, r.left + icon, r.bottom);
    GTreeSelection* selection = getTreeSelection();
    const bool wasSelected = selection != nullptr && selection->contains(row.entry);
    // waitForDrag comes last in the condition, so it runs only for a press on a draggable icon. If
    // no drag follows, the press is handled as a normal click.
    if (row.entry->isEditable() && canDrag() && icon > 0 && iconArea.contains(point) && the_controller != nullptr &&
        the_controller->waitForDrag()) {
        if (!wasSelected)
            select(row, r, true);
        URect bounds(r);
        if (selection->count() == 1 || selectionBounds(selection, bounds))
            startDrag(point, bounds);
        return true;
    }
    // The result is ignored here, so the cell, rename and open steps below run even if the mouse
    // ended on another row; they use the pressed row.
    trackSelection(point);
    const bool twice = doubleClick();
    if (isDialogMode() && twice) {
        notifyWindow(1);
        return true;
    }
    URect q(r);
    editColumn_ = 0;
    const int32_t column = columns_ != nullptr ? std::max(columns_->idAtX(point.x), 0) : 0;
    if (row.entry->object() != nullptr) {
        int32_t left = 0, right = 0;
        if (columns_ != nullptr && columns_->spanById(column, left, right))
            q.left = left, q.right = right;
        setCellTarget(row.entry, column);
        // The cell has the first say: if clickCell accepts the click, neither renaming nor opening
        // the folder takes place.
        if (informer_->clickCell(row.entry, q, column, this, twice ? 1 : 0))
            return true;
    }
    if (canRename()) {
        URect name(r);
        int32_t left = 0, right = 0;
        // The name area ends where column 0 ends but keeps the left edge of the row.
        if (columns_ != nullptr && columns_->spanById(0, left, right))
            name.right = right;
        if (name.contains(point) && beginNameEdit(row.entry, name))
            return true;
    }
    if (twice && row.entry->isContainer())
        openFolder(row.entry);
    return true;
}

// ---- keys

bool GTreeViewerBase::moveByKey(const UKeyStroke& key)
{
    GTreeSelection* selection = getTreeSelection();
    // When extending, the first selected entry acts as the fixed anchor and the last as the moving
    // end. Without an extension the move starts from focus_.
    const bool extend = (key.modifiers & 1) != 0 && allowsMultipleSelection() && selection != nullptr &&
                        selection->count() > 0;
    GTreeEntry* reference = extend ? selection->lastEntry() : focus_;
    GTreeRow at(reference);
    if (!findRow(at))
        return false;
    if (extend) {
        if (key.code == kPageUp || key.code == kPageDown)
            return false;
        GTreeRow anchor(selection->firstEntry());
        if (!findRow(anchor))
            return false;
        URect rect;
        // Moving towards the anchor deselects the end row, moving away adds the next one. With
        // anchor 2 and end 4, up deselects 4 and down selects 5; with anchor 5 and end 3, up
        // selects 2 and down deselects 3.
        const bool anchorAbove = anchor.index <= at.index;
        if (key.code == kUp) {
            if (anchorAbove && at.entry != anchor.entry) {
                rowRect(at, rect);
                return deselect(at, rect);
            }
            GTreeRow above(at.index - 1);
            if (at.index == 0 || !findRow(above))
                return false;
            rowRect(above, rect);
            return select(above, rect, false);
        }
        if (anchorAbove) {
            GTreeRow below(at.index + 1);
            if (!findRow(below))
                return false;
            rowRect(below, rect);
            return select(below, rect, false);
        }
        rowRect(at, rect);
        return deselect(at, rect);
    }
    URect visible;
    getVisibleRect(visible);
    // At least 1, so that the page keys still move in a viewer lower than one row.
    const int32_t page = std::max(visible.height() / kRowHeight, 1);
    const int32_t last = rowCount() - 1;
    // Up from the first row and down from the last both give -1 and return false. The page keys
    // stop at the ends instead: from row 3 with a page of 10, page up goes to row 0.
    int32_t target = at.index;
    if (key.code == kUp)
        target = at.index - 1;
    else if (key.code == kDown)
        target = at.index + 1 <= last ? at.index + 1 : -1;
    else if (key.code == kPageUp)
        target = std::max(at.index - page, 0);
    else
        target = std::min(at.index + page, last);
    if (target < 0)
        return false;
    GTreeRow row(target);
    return findRow(row) && selectRow(row);
}

void GTreeViewerBase::insertNewChild()
{
    // An active drop target takes precedence over the focused entry as the parent.
    GTreeEntry* target = dropTarget();
    if (target == nullptr)
        target = focus_;
    if (target == nullptr || target->object() == nullptr)
        return;
    CmObject* object = informer_->newFolderObject(target);
    if (object == nullptr)
        return;
    // The change is announced only if the tree accepted the new object.
    if (getTree()->insert(target, object, nullptr) != nullptr)
        getTree()->changedLater(1);
}

bool GTreeViewerBase::keyDown(const UKeyStroke& key)
{
    switch (int(key.code)) {
    case kLeft:
    case kRight:
        if (focus_ != nullptr) {
            expandOrCollapse(key.code == kLeft);
            return false;
        }
        return selectFirstRow();
    case kHome:
    case kEnd: {
        GTreeIterator* it = makeRowIterator();
        if (it == nullptr)
            return false;
        // The rows are counted by walking the iterator, which gives End its index: with 8 rows it
        // goes to row 7.
        int32_t count = 0;
        for (; !it->isDone(); it->next())
            ++count;
        delete it;
        if (count > 0) {
            GTreeRow row(key.code == kHome ? 0 : count - 1);
            // Skipped when the row already has the focus, so a multiple selection containing it is
            // not reduced.
            if (findRow(row) && row.entry != focus_)
                selectRow(row);
        }
        return true;
    }
    case kUp:
    case kDown:
    case kPageUp:
    case kPageDown:
        if (focus_ == nullptr)
            return selectFirstRow();
        return moveByKey(key);
    case kReturn:
        if (isDialogMode()) {
            notifyWindow(1);
            return false;
        }
        if (focus_ != nullptr) {
            activateFocused();
            return true;
        }
        return false;
    case kEsc:
        if (isDialogMode())
            notifyWindow(-1);
        else
            goUp();
        return true;
    case kInsert:
        insertNewChild();
        return true;
    default:
        return false;
    }
}

bool GFolderViewer::keyDown(const UKeyStroke& key)
{
    // These keys leave the cell being edited; without an open editor, Tab is refused and the
    // others move the selection as usual.
    const bool cellKey = key.code == kTab || key.code == kUp || key.code == kDown || key.code == kPageUp ||
                         key.code == kPageDown;
    if (cellKey && editControl_ != nullptr) {
        // The flag is held from closing the old editor until the next one is open. focusGained and
        // focusLost check it and skip their drawing meanwhile.
        setEndingEditByKey(true);
        setEditControl(nullptr);
        // Pending changes are carried out before moving on, so that the rows are searched in their
        // updated state.
        flush_deferred_changes();
        int32_t direction = 5;
        if (key.code == kTab)
            direction = (key.modifiers & 1) != 0 ? 0 : 1;
        else if (key.code == kUp)
            direction = 2;
        else if (key.code == kDown)
            direction = 3;
        else if (key.code == kPageUp)
            direction = 4;
        // Page up and page down give directions 4 and 5, for which moveEditCell has no step, so
        // they just end the editing.
        moveEditCell(direction);
        setEndingEditByKey(false);
        return true;
    }
    if (key.code == kTab)
        return false;
    return GTreeViewerBase::keyDown(key);
}

void GFolderViewer::moveEditCell(int32_t direction)
{
    GTreeRow row(focus_);
    if (focus_ == nullptr || !findRow(row))
        return;
    const int32_t columns = columns_ != nullptr ? std::max(columns_->count(), 1) : 1;
    const int32_t rows = rowCount();
    if (rows <= 0)
        return;
    int32_t r = row.index;
    int32_t c = columns_ != nullptr ? std::max(columns_->visibleIndexOfId(editColumn_), 0) : 0;
    const int32_t savedColumn = editColumn_;
    const int32_t startRow = r;
    const int32_t startColumn = c;
    // Tries cell after cell until one opens an editor. The limit of rows times columns ends the
    // search even if the starting cell is never met again.
    for (int32_t steps = 0; steps <= rows * columns; ++steps) {
        const int32_t oldRow = r;
        const int32_t oldColumn = c;
        switch (direction) {
        // Steps back and forth run through the table in reading order and wrap at its ends. With 4
        // rows and 3 columns, direction 1 goes from row 3, column 2 to row 0, column 0, and
        // direction 0 goes the opposite way.
        case 0:
            if (--c < 0)
                c = columns - 1, r = r > 0 ? r - 1 : rows - 1;
            break;
        case 1:
            if (++c >= columns)
                c = 0, r = r + 1 < rows ? r + 1 : 0;
            break;
        case 2:
            r = r > 0 ? r - 1 : rows - 1;
            break;
        case 3:
            r = r + 1 < rows ? r + 1 : 0;
            break;
        default:
            break;
        }
        // No movement means an unhandled direction, or up or down in a single row. The column is
        // restored and the search ends.
        if (r == oldRow && c == oldColumn) {
            editColumn_ = savedColumn;
            return;
        }
        GTreeRow target(r);
        if (!findRow(target))
            return;
        if (r != oldRow)
            selectRow(target);
        URect cell;
        rowRect(target, cell);
        int32_t left = 0, right = 0;
        if (columns_ != nullptr && columns_->spanAtIndex(c, left, right))
            cell.left = left, cell.right = right;
        // c counts visible positions, while editColumn_ holds a column id; the two differ once
        // columns have been moved.
        editColumn_ = columns_ != nullptr ? std::max(columns_->idAtVisibleIndex(c), 0) : 0;
        if (!scrollToColumn(c))
            return;
        editEntry_ = target.entry;
        // Acceptance alone is not enough: the search stops here only if an edit control really
        // exists. Otherwise column 0 may still offer name editing before the next cell is tried.
        if (informer_->clickCell(target.entry, cell, editColumn_, this, 2) && editControl_ != nullptr)
            return;
        if (editColumn_ == 0 && canRename() && beginNameEdit(target.entry, cell))
            return;
        if (r == startRow && c == startColumn)
            return;  // round the whole table without an editor
    }
}

void GTreeViewerBase::focusGained()
{
    // While a key moves the editor from cell to cell, the focus comes and goes without a redraw.
    if (focus_ != nullptr && !isEndingEditByKey()) {
        UDrawPort port(this);
        drawEntry(port, focus_, false, false);
    }
}

void GTreeViewerBase::focusLost()
{
    if (focus_ != nullptr && !isEndingEditByKey()) {
        GTreeEntry* entry = focus_;
        // Cleared just for the drawing, so that the entry appears without focus, then restored so
        // that the viewer remembers it for focusGained.
        focus_ = nullptr;
        UDrawPort port(this);
        drawEntry(port, entry, true, false);
        focus_ = entry;
    }
}
