// Tree viewers: editing in place, new folders, drag and drop, the Edit actions and following
// the tree's changes.
#include <algorithm>
#include "framework/app/action.h"
#include "framework/app/clipboard.h"
#include "framework/app/drag_pack.h"
#include "framework/app/manipulator.h"
#include "framework/app/tree_commands.h"
#include "framework/app/tree_selection.h"
#include "framework/app/tree_viewer.h"
#include "framework/core/controller.h"
#include "framework/core/dependencies.h"
#include "framework/core/message.h"
#include "framework/core/messenger.h"
#include "framework/ui/controls/text_edit.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/column_view.h"

namespace {

// The process-wide state of editing and reloading (user-interface thread only).
URect* gNameEditRect = nullptr;
// The tag the next edit control will get, as nextEditTag() returns it before counting down.
int32_t gEditTag = -1000;
// True while a viewer refits after a change of its column list. It is shared by the process, so a
// column notification that arrives meanwhile is ignored in other viewers too.
bool gColumnUpdate = false;
// The reloading entry whose subtree held a tree viewer's current folder, or null.
// GTreeViewer::update() sets it while the entry reloads and uses it up at the next notification of
// an entry that is not reloading.
GTreeEntry* gPendingCurrentFolder = nullptr;
// The folder a folder viewer showed when a reload began, and below it the index of its focus row,
// -1 for none. GFolderViewer::update() restores the focus from the pair once the reload is over.
GTreeEntry* gPendingFolder = nullptr;
int32_t gPendingRow = -1;

// Gives the one rectangle that name edits share. editRect_ keeps a pointer to it after
// beginNameEdit() has returned, so it must be static; the next name edit in whichever viewer
// overwrites it.
URect& nameEditRect()
{
    static URect rect;
    gNameEditRect = &rect;
    return rect;
}

void purgeValue(UValue* value)
{
    if (value != nullptr && gDependencies != nullptr)
        gDependencies->purge(value);
}

void focusOn(UView* view)
{
    if (the_controller != nullptr && view != nullptr)
        the_controller->focusWindowOf(view);
}

}  // namespace

int32_t GTreeViewerBase::nextEditTag()
{
    // The wrap is tested before the tag is handed out: once -9999 has been returned the counter
    // stands at -10000, so the next call starts again and returns -1000.
    if (gEditTag <= -10000)
        gEditTag = -1000;
    return gEditTag--;
}

// ---- editing in place

void GTreeViewerBase::setCellTarget(GTreeEntry* entry, int32_t column)
{
    editEntry_ = entry;
    editColumn_ = column;
    // Forgets the kind of the previous edit. beginEdit() sets the new kind, so the target has to
    // be set before it is called, as beginNameEdit() does.
    editKind_ = kNoEdit;
}

// Replaces the edit control; null just closes the running edit. The viewer takes a reference of
// its own, so the caller still has to release the one it holds.
void GTreeViewerBase::setEditControl(UControl* control)
{
    if (editControl_ != nullptr) {
        UControl* old = editControl_;
        // Cleared before the old control is taken apart, so that a notification it or its value
        // sends during removal no longer matches in update() and commits or posts nothing.
        editControl_ = nullptr;
        removeSubview(old);
        purgeValue(old->getValue());
        focusOn(this);
        // The dependency is undone while the control surely exists, since the release on the next
        // line may destroy it.
        old->removeDependent(this);
        old->release();
    }
    if (control == nullptr)
        return;
    editControl_ = control;
    purgeValue(control->getValue());
    control->addRef();
    addSubview(control);
    control->setOwner(this, nextEditTag());
    control->addDependent(this);
    focusOn(control);
}

// Opens an edit on the target set by setCellTarget(). The rectangle is kept as a pointer and read
// again in commitEdit(), so it must outlive the edit. The result is true in all cases.
bool GTreeViewerBase::beginEdit(UControl* control, URect* rect, int32_t kind)
{
    // The running edit is closed first, so that its teardown is over before the rectangle and kind
    // of the new one are stored.
    setEditControl(nullptr);
    editRect_ = rect;
    editKind_ = kind;
    setEditControl(control);
    return true;
}

// Puts a text field over the name in a row. It returns false, with no field opened, for a null or
// non-editable entry, an object the informer will not rename, or an entry without a name.
bool GTreeViewerBase::beginNameEdit(GTreeEntry* entry, const URect& rect)
{
    URect& shared = nameEditRect();
    shared = rect;
    if (entry == nullptr || !entry->isEditable())
        return false;
    if (entry->object() != nullptr && !informer_->canRename(entry->object()))
        return false;
    const char* name = getTree()->nameOf(entry);
    if (name == nullptr)
        return false;
    // Names are edited in column 0, the column commitEdit() requires for a rename.
    setCellTarget(entry, 0);
    URect frame(rect);
    // The field starts after the icon, is widened by the negative inset and gets at least 50
    // pixels: a frame with its left at 48 and 16 pixels wide is stretched to a right edge of 98.
    frame.left += iconWidth(entry);
    frame.inset(-3);
    if (frame.width() < 50)
        frame.right = frame.left + 50;
    auto* field = new UTextEdit(frame, 3, name, nullptr, 0);
    field->setAlignment(1);  // the name flush left, as it stands in the row
    field->setBackground(informer_->appearance().background());
    field->setFont(control_scheme().font(9));
    const bool begun = beginEdit(field, &shared, kNameEdit);
    // Gives up the reference from new; from here setEditControl()'s reference keeps the field
    // alive.
    field->release();
    return begun;
}

// Runs from update() when the value of the edit control changes. Cell edits are passed on to the
// informer, while a name edit is carried out here: check, rename, sort again, repaint.
void GTreeViewerBase::commitEdit(UValue* value)
{
    GTree* tree = getTree();
    GTreeEntry* entry = editEntry_;
    if (entry == nullptr || tree == nullptr)
        return;
    if (editKind_ != kNameEdit) {
        // Holds the value through the call, in case editing the cell closes the edit control that
        // owns it.
        value->addRef();
        informer_->editCell(entry, editColumn_, value, editRect_ != nullptr ? *editRect_ : URect());
        value->release();
        return;
    }
    if (editColumn_ != 0)
        return;
    CmString text;
    value->getText(text);
    const char* old = tree->nameOf(entry);
    // An empty or unchanged name is dropped without a word to the informer and without a repaint.
    if (text.length() == 0 || (old != nullptr && text.compare(old) == 0))
        return;
    // An entry that stands for an object is renamed through the informer first, and a refusal
    // leaves the label as it was. An entry without an object just gets the new label.
    if (entry->object() != nullptr && !informer_->rename(entry, text.getText()))
        return;
    entry->setName(text.getText());
    bool moved = false;
    if (tree->isSorted() && entry->parent() != nullptr) {
        // The neighbours before and after sorting tell whether the row moved. Among A, C, D,
        // renaming C to B leaves A and D around it, so nothing moved; renaming it to E puts it
        // after D, with no next sibling, so it did.
        GTreeEntry* next = entry->nextSibling();
        GTreeEntry* previous = entry->previousSibling();
        entry->parent()->resortChild(tree, entry);
        moved = next != entry->nextSibling() || previous != entry->previousSibling();
        fitToContent();
    }
    // An entry whose children come from the informer is treated as moved, which makes this viewer
    // repaint in full.
    moved = moved || entry->childrenFromInformer();
    if (!moved && editRect_ != nullptr) {
        // For a row that kept its place, the strip from the edited rectangle to the right edge is
        // enough in this viewer. The other viewers of the informer are redrawn whole below.
        URect dirty(*editRect_);
        dirty.right = getBounds().right;
        invalidate(dirty);
    }
    CmIteratorRef it(informer_->viewers().makeIterator());
    while (it && !it->isDone()) {
        auto* view = dynamic_cast<UView*>(it->next());
        if (view != nullptr && (view != this || moved))
            view->redraw();
    }
}

void GTreeViewer::createFolder(GTreeEntry* parent)
{
    if (parent == nullptr)
        return;
    CmString name("New Folder");
    CmObject* object = nullptr;
    // Under a parent with an object the informer supplies the object for the new folder, and that
    // object's name, if it has one, replaces the default. Otherwise the entry is inserted with a
    // null object.
    if (parent->object() != nullptr) {
        object = informer_->newFolderObject(parent);
        if (object != nullptr)
            if (const char* own = informer_->nameOf(object))
                name = own;
    }
    auto* command = new GTreeInsertCommand(getTree(), parent, object, name.getText());
    command->perform("CreateFolder", actionProcessor());
    // Fetched before the release, after which the command may no longer be used here. Null means
    // nothing was inserted, so there is no name to edit.
    GTreeEntry* made = command->insertedEntry();
    command->release();
    if (made == nullptr)
        return;
    // Pending changes are delivered now, so that they are handled before the row is measured and
    // the name field opens. If the new entry has no row, the folder stays but no edit starts.
    flush_deferred_changes();
    GTreeRow row(made);
    URect rect;
    if (rowRectOf(row, rect))
        beginNameEdit(made, rect);
}

// ---- drag and drop

void GTreeViewerBase::startDrag(const UPoint& point, const URect& rect)
{
    auto* manipulator = new GDragManipulator(this, point, rect);
    manipulator->track();
    // applyManipulation() reads the target and destination from the manipulator, so it has to
    // follow track(). It can return with the drop target still set, which is why the informer's
    // target is cleared at the end.
    applyManipulation(manipulator);
    manipulator->release();
    if (informer_ != nullptr)
        informer_->setDropTarget(nullptr);
}

bool GTreeViewerBase::manipulationFeedback(GManipulator* manipulator, const UPoint& point)
{
    if (manipulator == nullptr || !manipulator->isKindOf("GDragManipulator"))
        return true;
    const int32_t state = manipulator->getState();
    // Starts without a target left from before: trackDropTarget() draws nothing when the target it
    // finds equals the informer's current one, so the highlight would be missing.
    if (state == 1)
        informer_->setDropTarget(nullptr);
    if (state == 1 || state == 2) {
        GViewer* source = manipulator->getViewer();
        trackDropTarget(point, nullptr, source != nullptr ? source->getSelection() : nullptr);
    } else {
        clearDropHighlight();
    }
    return true;
}

// Carries out a finished drag. False means the manipulator is of another kind; true says just that
// it was handled, even when nothing moved.
bool GTreeViewerBase::applyManipulation(GManipulator* manipulator)
{
    if (manipulator == nullptr || !manipulator->isKindOf("GDragManipulator"))
        return false;
    auto* drag = static_cast<GDragManipulator*>(manipulator);
    UView* target = drag->getTarget();
    if (target == nullptr)
        return true;
    auto* other = dynamic_cast<GTreeViewerBase*>(target);
    GTreeSelection* selection = getTreeSelection();
    // A target that does not show this tree cannot take entries by moving them. It receives the
    // selection as a drag pack through its drop() instead.
    if (target != this && (other == nullptr || other->getTree() != getTree())) {
        auto* pack = new UDragPack(nullptr, this, 0);
        if (selection != nullptr) {
            CmIteratorRef it(selection->makeIterator());
            while (it && !it->isDone())
                pack->addObject(it->next());
        }
        UPoint destination;
        drag->getDestination(destination);
        target->drop(destination, pack);
        pack->release();
        return true;
    }
    GTreeViewerBase* over = other != nullptr ? other : this;
    // Read before the informer's drop target is cleared on the next line.
    GTreeEntry* into = over->dropTarget();
    informer_->setDropTarget(nullptr);
    if (into == nullptr || selection == nullptr)
        return true;
    GTree* tree = getTree();
    CmLinkedList moving;
    bool direct = false;
    CmIteratorRef it(selection->entries().makeIterator());
    while (it && !it->isDone()) {
        auto* entry = static_cast<GTreeEntry*>(it->next());
        GTreeEntry* parent = entry->parent();
        // An entry without a parent cannot be moved, and its presence in the selection cancels the
        // whole move.
        if (parent == nullptr)
            return true;
        if (parent->childrenFromInformer())
            direct = true;
        else if (direct)
            return true;
        // Entries that may not go into the target are left behind while the others move.
        if (tree->canMove(entry, into))
            moving.add(entry);
    }
    if (moving.isEmpty())
        return true;
    // Children that come from the informer are moved at once, with no command performed. Otherwise
    // one macro holds a move command per entry, so dragging three entries gives a single "Move" to
    // undo.
    if (direct) {
        if (tree->moveEntries(&moving, into))
            tree->changedLater(1);
    } else {
        auto* group = new GTreeMacroCommand(tree);
        CmIteratorRef each(moving.makeIterator());
        while (each && !each->isDone())
            group->add(new GTreeMoveCommand(tree, static_cast<GTreeEntry*>(each->next()), into));
        group->perform("Move", actionProcessor());
        group->release();
    }
    moving.removeAll();
    return true;
}

bool GTreeViewerBase::dragEnter(const UPoint&, UDragPack* pack)
{
    // The point passed in is not used; the mouse position local to this viewer is what gets
    // compared with its rows.
    trackDropTarget(getMouseLocal(), pack, nullptr);
    return true;
}

bool GTreeViewerBase::dragOver(const UPoint&, UDragPack* pack)
{
    trackDropTarget(getMouseLocal(), pack, nullptr);
    return true;
}

bool GTreeViewerBase::dragLeave(const UPoint&, UDragPack*)
{
    clearDropHighlight();
    return true;
}

// Finds the entry that would take the dragged objects and moves the highlight to it. The objects
// come from the pack if there is one, otherwise from the selection; a viewer without rows does
// nothing.
void GTreeViewerBase::trackDropTarget(const UPoint& point, UDragPack* pack, CmContainer* selection)
{
    const int32_t rows = rowCount();
    if (rows <= 0 || informer_ == nullptr)
        return;
    CmLinkedList dragged;
    CmLinkedList made;  // objects an outside pack made for this call
    if (pack != nullptr) {
        for (int32_t i = 0; i < pack->objectCount(); ++i) {
            CmObject* object = pack->getObject(i, "CmObject");
            if (object == nullptr)
                continue;
            dragged.add(object);
            if (pack->isExternal())
                made.add(object);
        }
    } else if (auto* entries = dynamic_cast<GTreeSelection*>(selection)) {
        CmIteratorRef it(entries->entries().makeIterator());
        while (it && !it->isDone()) {
            auto* entry = static_cast<GTreeEntry*>(it->next());
            // An entry is represented by its object, or by itself if it has none. The target is
            // treated the same way in the test below.
            dragged.add(entry->object() != nullptr ? entry->object() : entry);
        }
    } else if (selection != nullptr) {
        CmIteratorRef it(selection->makeIterator());
        while (it && !it->isDone())
            dragged.add(it->next());
    }
    // A target must be a folder or have an object, must accept insertion in general, asked with a
    // null object, and must then accept each dragged object; one refusal rules it out.
    auto accepts = [&](GTreeEntry* entry) {
        if (entry == nullptr || (!entry->isFolder() && entry->object() == nullptr))
            return false;
        CmObject* as = entry->object() != nullptr ? entry->object() : entry;
        if (!informer_->canInsert(nullptr, as))
            return false;
        CmIteratorRef it(dragged.makeIterator());
        while (it && !it->isDone())
            if (!informer_->canInsert(it->next(), as))
                return false;
        return true;
    };
    GTreeEntry* target = nullptr;
    const int32_t index = rowAt(point.y);
    // The test against the first row is needed because the division in rowAt() rounds towards
    // zero: in a GTreeViewer y = 3 gives (3 - 6) / 18 = 0, although the point lies in the margin.
    // Above or below the rows the root is the candidate.
    if (point.y < rowTop(0) || index >= rows) {
        GTreeEntry* root = getTree()->root();
        target = accepts(root) ? root : nullptr;
    } else {
        // Searches upwards from the row under the mouse for the nearest one that accepts. If rows
        // 5 and 4 refuse and row 3 accepts, row 3 is the target; if none does, there is no target.
        for (int32_t i = index; i >= 0 && target == nullptr; --i) {
            GTreeRow row(i);
            if (findRow(row) && accepts(row.entry))
                target = row.entry;
        }
    }
    // The objects an outside pack made are released below, so the list that also points to them is
    // emptied first.
    dragged.removeAll();
    CmIteratorRef it(made.makeIterator());
    while (it && !it->isDone())
        it->next()->release();
    made.removeAll();
    GTreeEntry* old = informer_->dropTarget();
    // While the mouse stays over the same target nothing is painted.
    if (target == old)
        return;
    UDrawPort port(this);
    if (old != nullptr) {
        // The informer is changed before each drawing, so that its drop target agrees with the
        // highlight asked for.
        informer_->setDropTarget(nullptr);
        drawEntry(port, old, true, true);
    }
    informer_->setDropTarget(target);
    if (target != nullptr)
        drawEntry(port, target, false, false);
}

// Repaints the target without its highlight but leaves it set in the informer, which drop() relies
// on.
void GTreeViewerBase::clearDropHighlight()
{
    GTreeEntry* target = informer_ != nullptr ? informer_->dropTarget() : nullptr;
    if (target == nullptr)
        return;
    UDrawPort port(this);
    drawEntry(port, target, true, true);
}

int32_t GTreeViewerBase::drop(const UPoint& point, UDragPack* pack)
{
    if (pack == nullptr || informer_ == nullptr)
        return 0;
    GTreeEntry* target = dropTarget();
    // Without a target from earlier tracking, one is looked up at the drop point. That lookup
    // draws a highlight, which is erased again before the target is read.
    if (target == nullptr) {
        trackDropTarget(point, pack, nullptr);
        clearDropHighlight();
        target = dropTarget();
    }
    if (target == nullptr)
        return 0;
    GTree* tree = getTree();
    CmLinkedList objects;
    for (int32_t i = 0; i < pack->objectCount(); ++i) {
        CmObject* object = pack->getObject(i, "CmObject");
        if (object == nullptr)
            break;
        // What gets inserted is the list prepareInsert() fills, not the pack's own objects. If it
        // stays empty, the drop returns 0.
        if (tree->canInsert(target, object))
            informer_->prepareInsert(object, &objects);
    }
    informer_->setDropTarget(nullptr);
    if (objects.isEmpty())
        return 0;
    // The same split as for moves: direct insertion under a parent fed by the informer, one
    // undoable "Insert" macro otherwise.
    if (target->childrenFromInformer()) {
        if (tree->insertObjects(target, &objects))
            tree->changedLater(1);
    } else {
        auto* group = new GTreeMacroCommand(tree);
        CmIteratorRef it(objects.makeIterator());
        while (it && !it->isDone())
            group->add(new GTreeInsertCommand(tree, target, it->next(), nullptr));
        group->perform("Insert", actionProcessor());
        group->release();
    }
    objects.removeAll();
    return 2;
}

bool GTreeViewerBase::selectionBounds(CmContainer*, URect& rect)
{
    rect.set(0, 0, 0, 0);
    GTreeSelection* selection = getTreeSelection();
    if (selection == nullptr)
        return true;
    // The first label replaces the zero rectangle instead of being joined with it, which could
    // stretch the result to the origin. Selected entries without a row are skipped.
    bool any = false;
    CmIteratorRef it(selection->entries().makeIterator());
    while (it && !it->isDone()) {
        GTreeRow row(static_cast<GTreeEntry*>(it->next()));
        URect label;
        if (!rowRectOf(row, label))
            continue;
        if (!any)
            rect = label;
        else
            rect.unionWith(label);
        any = true;
    }
    return true;
}

// Differs from the base in taking full-width strips instead of labels: row 2 covers y from 36 to
// 54.
bool GFolderViewer::selectionBounds(CmContainer*, URect& rect)
{
    rect.set(0, 0, 0, 0);
    GTreeSelection* selection = getTreeSelection();
    if (selection == nullptr)
        return true;
    bool any = false;
    CmIteratorRef it(selection->entries().makeIterator());
    while (it && !it->isDone()) {
        GTreeRow row(static_cast<GTreeEntry*>(it->next()));
        if (!findRow(row))
            continue;
        const URect strip(0, rowTop(row.index), getWidth(), rowTop(row.index) + kRowHeight);
        if (!any)
            rect = strip;
        else
            rect.unionWith(strip);
        any = true;
    }
    return true;
}

// ---- the Edit actions

int32_t GTreeViewerBase::deleteSelection(GAction* action, bool test)
{
    GTreeSelection* selection = getTreeSelection();
    if (selection == nullptr || selection->count() == 0)
        return 0;
    // A test asks just whether something is selected; whether the entries can be removed is
    // checked when the action is performed.
    if (test)
        return 1;
    GTree* tree = getTree();
    CmLinkedList doomed;
    GTreeEntry* common = nullptr;
    CmIteratorRef it(selection->entries().makeIterator());
    while (it && !it->isDone()) {
        auto* entry = static_cast<GTreeEntry*>(it->next());
        if (!tree->canRemove(entry))
            continue;
        // The way of removal is chosen below from the common parent alone. So once parents differ
        // and one of the two gets its children from the informer, nothing is deleted. Entries of
        // several ordinary parents may go together.
        if (doomed.isEmpty()) {
            common = entry->parent();
        } else if (entry->parent() != common &&
                   (fromInformer(common) || fromInformer(entry->parent()))) {
            doomed.removeAll();
            return 1;
        }
        doomed.add(entry);
    }
    if (doomed.isEmpty())
        return 1;
    selection->removeAll();
    // The row to focus afterwards: the first after a deleted one that goes with none of them.
    GTreeEntry* next = nullptr;
    // The walk must come before the removal, while the doomed rows still exist. With rows A, B, B1
    // and C, deleting B also passes over B1 inside it and picks C. Deleting the last row finds
    // nothing.
    if (GTreeIterator* rows = makeRowIterator()) {
        bool passed = false;
        for (; !rows->isDone() && next == nullptr; rows->next()) {
            GTreeEntry* entry = rows->current();
            bool gone = doomed.containsPtr(entry);
            CmIteratorRef d(doomed.makeIterator());
            while (!gone && d && !d->isDone())
                gone = static_cast<GTreeEntry*>(d->next())->containsEntry(entry, true);
            if (gone)
                passed = true;
            else if (passed)
                next = entry;
        }
        delete rows;
    }
    bool removed = true;
    if (fromInformer(common)) {
        removed = tree->removeEntries(&doomed);
        if (removed)
            tree->changedLater(1);
    } else {
        auto* group = new GTreeMacroCommand(tree);
        CmIteratorRef d(doomed.makeIterator());
        while (d && !d->isDone())
            group->add(new GTreeRemoveCommand(tree, static_cast<GTreeEntry*>(d->next())));
        // A given action is passed along with the command; without one the macro is performed on
        // its own.
        if (action != nullptr)
            group->performAction(action, "Remove", actionProcessor());
        else
            group->perform("Remove", actionProcessor());
        group->release();
    }
    doomed.removeAll();
    if (removed) {
        GTreeRow row(next);
        // The row is looked up again because indices have shifted with the removal. With no row to
        // go to, selection and focus are both emptied.
        if (next != nullptr && findRow(row)) {
            selectRow(row);
        } else {
            selection->removeAll();
            focus_ = nullptr;
        }
    }
    return 1;
}

// Returns -1 without a selection object, 0 when nothing can be copied and 1 otherwise. In a test
// the informer is asked but the clipboard is not touched.
int32_t GTreeViewerBase::copySelection(bool test)
{
    GTreeSelection* selection = getTreeSelection();
    if (selection == nullptr)
        return -1;
    if (selection->count() == 0)
        return 0;
    CmLinkedList objects;
    if (test)
        return informer_->copyObjects(selection, &objects, true) ? 1 : 0;
    if (!informer_->copyObjects(selection, &objects, false) || objects.isEmpty()) {
        objects.removeAll();
        return 0;
    }
    // Reached once there is something to store, so a copy that fails leaves the clipboard as it
    // was.
    gClipboard.clear();
    while (CmObject* object = objects.removeFirst())
        gClipboard.addObject(object);
    return 1;
}

int32_t GTreeViewerBase::handleMessage(FMessage& message)
{
    if (message.isNamed("ResetEditControl")) {
        // The message was posted, so the edit may have been replaced meanwhile. Comparing tags
        // keeps a late message for an earlier control from closing the present one.
        if (editControl_ != nullptr && editControl_->getValue() != nullptr &&
            editControl_->getValue()->getTag() == message.getInt("Tag"))
            setEditControl(nullptr);
        return 1;
    }
    const bool perform = message.hasId(GAction::kPerform);
    if (perform || message.hasId(GAction::kTest)) {
        auto* action = dynamic_cast<GAction*>(message.getObject("Action"));
        if (action != nullptr && action->getCategory().compare("Edit") == 0) {
            const CmString& name = action->getName();
            GTreeSelection* selection = getTreeSelection();
            if (name.compare("Delete") == 0)
                return perform ? deleteSelection(action, false) : deleteSelection(nullptr, true);
            if (name.compare("SelectAll") == 0) {
                // Whether SelectAll is available is left to GViewer, while SelectNone below
                // answers from the number of selected entries.
                if (!perform)
                    return GViewer::handleMessage(message);
                selectAll(true);
                return 1;
            }
            if (name.compare("SelectNone") == 0) {
                if (!perform)
                    return selection != nullptr && selection->count() > 0 ? 1 : 0;
                selectAll(false);
                return 1;
            }
            if (name.compare("Copy") == 0)
                return copySelection(!perform);
            // Testing any other Edit action ends here with -1; performing one goes on to GViewer.
            if (!perform)
                return -1;
        }
    }
    return GViewer::handleMessage(message);
}

int32_t GFolderViewer::handleMessage(FMessage& message)
{
    return GTreeViewerBase::handleMessage(message);
}

// ---- following the tree

void GTreeViewerBase::update(CmObject* subject, int32_t code)
{
    if (subject == nullptr)
        return;
    GTree* tree = getTree();
    if (subject == tree) {
        GTreeSelection* selection = getTreeSelection();
        if (selection != nullptr && selection->count() > 0) {
            // A single selected entry that the tree no longer finds empties the whole selection.
            // Focus is checked in the same way, since it is an uncounted pointer.
            bool stale = false;
            CmIteratorRef it(selection->entries().makeIterator());
            while (!stale && it && !it->isDone())
                stale = tree->indexOfEntry(static_cast<GTreeEntry*>(it->next()), 8) == -1;
            if (stale)
                selection->removeAll();
        }
        if (focus_ != nullptr && tree->indexOfEntry(focus_, 8) == -1)
            focus_ = nullptr;
        fitToContent();
        redraw();
        return;
    }
    if (subject == columns_) {
        // Refitting may change the column list, whose notification would lead back here; the flag
        // stops that round.
        if (!gColumnUpdate) {
            gColumnUpdate = true;
            fitToContent();
            redraw();
            gColumnUpdate = false;
        }
        return;
    }
    if (editControl_ != nullptr && subject == editControl_) {
        if (!isEndingEditByKey()) {
            // The control is closed by a posted message rather than here, because it is still in
            // the middle of its own notification and closing releases it.
            auto* message = new FMessage("ResetEditControl");
            message->addInt("Tag", editControl_->getValue()->getTag());
            FMessenger::post(this, message);
        }
        return;
    }
    if (editControl_ != nullptr && subject == editControl_->getValue()) {
        // A value that is going away has nothing to commit.
        if (code != UValue::kGoingAway)
            commitEdit(static_cast<UValue*>(subject));
        return;
    }
}

// Shared by both viewers for an entry that has a row; others are ignored. Bit 0x200 matters for
// children from the informer and causes a refit, while painting happens only with bit 0x100.
void GTreeViewerBase::followEntryChange(GTreeEntry* entry, int32_t code)
{
    GTreeRow row(entry);
    if (!findRow(row))
        return;
    const bool reloaded = entry->childrenFromInformer() && (code & 0x200) != 0;
    if (reloaded)
        fitToContent();
    if ((code & 0x100) != 0) {
        // After a reload or a move other rows may have shifted, so everything is painted;
        // otherwise the entry's own row will do.
        if (reloaded || entry->isMoved())
            redraw();
        else
            redrawRow(row, false, false);
    }
    entry->setMoved(false);
}

// A reload arrives in two steps: first a notification while the entry is reloading, when pointers
// into its subtree are dropped, then a later one, when the current folder is settled again.
void GTreeViewer::update(CmObject* subject, int32_t code)
{
    if (subject == nullptr || !subject->isKindOf("GTreeEntry")) {
        GTreeViewerBase::update(subject, code);
        return;
    }
    auto* entry = static_cast<GTreeEntry*>(subject);
    if (entry->isReloading()) {
        GTreeSelection* selection = getTreeSelection();
        if (selection != nullptr && selection->count() > 0 && entry->hasChildren())
            for (GTreeIterator it(entry, 9); !it.isDone(); it.next())
                selection->remove(it.current());
        // Remembers the reloaded entry rather than the current folder inside it, since that folder
        // may not survive. A reload elsewhere resets this to null.
        gPendingCurrentFolder = currentFolder_ != nullptr && entry->containsEntry(currentFolder_, true) ? entry : nullptr;
        if (focus_ != nullptr && entry->containsEntry(focus_, true))
            focus_ = nullptr;
        return;
    }
    if (gPendingCurrentFolder != nullptr) {
        GTreeEntry* pending = gPendingCurrentFolder;
        // Cleared before the calls below, so that a notification they cause does not come through
        // this block again.
        gPendingCurrentFolder = nullptr;
        if (GTreeSelection* selection = getTreeSelection())
            selection->removeAll();
        focus_ = pending;
        // Assigned directly, because the former current folder may be gone and must not be
        // touched. The reloaded entry becomes focus, current folder and sole selection.
        currentFolder_ = pending;
        getTree()->setOpen(pending, true);
        getTreeSelection()->add(pending);
    }
    // A hidden root has no row, so followEntryChange() would ignore its change; the viewer is
    // refitted as a whole instead.
    if (!showsRoot() && entry == getTree()->root()) {
        fitToContent();
        if ((code & 0x100) != 0)
            redraw();
        return;
    }
    followEntryChange(entry, code);
}

void GFolderViewer::update(CmObject* subject, int32_t code)
{
    if (subject != nullptr && subject == followed_) {
        followedChanged();
        return;
    }
    if (subject == nullptr || !subject->isKindOf("GTreeEntry")) {
        GTreeViewerBase::update(subject, code);
        return;
    }
    auto* entry = static_cast<GTreeEntry*>(subject);
    GTreeSelection* selection = getTreeSelection();
    if (entry->isReloading()) {
        // The focus is remembered by row index, since the entry itself may be replaced by the
        // reload.
        gPendingFolder = getFolder();
        GTreeRow row(focus_);
        gPendingRow = focus_ != nullptr && findRow(row) ? row.index : -1;
        return;
    }
    if (gPendingFolder != nullptr) {
        if (gPendingFolder == getFolder()) {
            selection->removeAll();
            fitToContent();
            focus_ = nullptr;
            // If row 3 had the focus, whatever entry now stands in row 3 gets focus and selection.
            // If the folder has become shorter than that, nothing is focused.
            GTreeRow row(gPendingRow);
            if (gPendingRow != -1 && findRow(row)) {
                focus_ = row.entry;
                selection->add(row.entry);
            }
            if ((code & 0x100) != 0)
                redraw();
        } else if (followed_ != nullptr) {
            // The shown folder changed during the reload, so the followed viewer is made to notify
            // its dependents, which brings this viewer to followedChanged().
            followed_->changedLater(1);
        }
        gPendingFolder = nullptr;
        return;
    }
    if (getFolder() == nullptr)
        return;
    // The children of this entry are the whole content of the viewer, so its change resets
    // selection and focus. Changes of the entries listed in it are followed row by row below.
    if (entry == getFolder()) {
        selection->removeAll();
        fitToContent();
        focus_ = nullptr;
        if ((code & 0x100) != 0)
            redraw();
        return;
    }
    followEntryChange(entry, code);
}
