/*
 * Runs undo and redo as a chain of announcements: a history changes its stacks, refreshes the menu
 * items, then calls changed, and the processors that depend on it react in update. The plain
 * history keeps the actions themselves. The filtered processor keeps only pointers to the newest
 * passing entry of each of its source's stacks. The combined processor keeps an order of members,
 * one entry per recorded action, and update shifts those entries as members report. Menu refreshes
 * ask the virtual lastUndoable and lastRedoable, so each kind of processor shows its own next
 * step.
 */
#include "framework/app/action_processor.h"

#include <cstring>
#include "framework/app/application.h"
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/controller.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/menus/menu_bar.h"
#include "framework/ui/windows/desktop.h"

CM_DEFINE_CLASS(GActionProcessorBase, 0);
CM_DEFINE_CLASS(GActionProcessor, 0);
CM_DEFINE_CLASS(GFilteredActionProcessor, 0);
CM_DEFINE_CLASS(GCombinedActionProcessor, 0);

GActionProcessor* gActionProcessor = nullptr;

namespace {

// One query serves all processors. As a local static it is built at the first call, so it can be
// installed from other static initializers whatever their order.
GActionProcessorBase::EditorProcessorQuery& editorQuery()
{
    static GActionProcessorBase::EditorProcessorQuery query;
    return query;
}

bool startsWith(const CmString& text, const char* prefix)
{
    return std::strncmp(text.text(), prefix, std::strlen(prefix)) == 0;
}

// Sets one Undo or Redo item from the action it would act on.
void followHistory(UMenuItem& item, const char* word, GAction* action)
{
    // With the word "Undo" and an action titled Paste the item reads "Undo Paste"; with no action
    // it goes back to "Undo", disabled. Either text still begins with the word, which is how
    // updateUndoMenuItems finds the item next time.
    if (action != nullptr) {
        CmString text(word);
        text.append(" ");
        text.append(action->getTitle().text());
        item.setText(text.text());
        item.setEnabled(true);
    } else {
        item.setText(word);
        item.setEnabled(false);
    }
}

}  // namespace

// ---- GActionProcessorBase

GActionProcessorBase::GActionProcessorBase() = default;
GActionProcessorBase::GActionProcessorBase(const GActionProcessorBase& other)
    : FShared(other), flags_(other.flags_)
{
}
GActionProcessorBase::~GActionProcessorBase() = default;

// The action runs before it is recorded, so false does not mean that nothing happened: an
// irreversible action has been done by then.
bool GActionProcessorBase::perform(GAction* action)
{
    if (action == nullptr)
        return false;
    action->doIt();
    return record(action);
}

// The base keeps no history. With lastUndoable and lastRedoable null, a menu refresh shows both
// items plain and disabled.
bool GActionProcessorBase::record(GAction*) { return false; }
void GActionProcessorBase::undo() {}
void GActionProcessorBase::redo() {}
void GActionProcessorBase::clear() {}
bool GActionProcessorBase::removeTarget(CmObject*) { return false; }
bool GActionProcessorBase::removeAction(GAction*) { return false; }
GAction* GActionProcessorBase::findAction(const GActionPredicate&) const { return nullptr; }
GAction* GActionProcessorBase::findTopAction(const GActionPredicate&) const { return nullptr; }
GAction* GActionProcessorBase::lastUndoable() const { return nullptr; }
GAction* GActionProcessorBase::lastRedoable() const { return nullptr; }

void GActionProcessorBase::setEnabledBase(bool enabled)
{
    if (enabled == isEnabled())
        return;
    // Bit 0 alone changes. Turning off touches neither menus nor dependents.
    flags_ = enabled ? (flags_ | 1u) : (flags_ & ~1u);
    if (enabled) {
        updateMenus();
        changed(kRemoved);
    }
}

void GActionProcessorBase::setEnabled(bool enabled)
{
    setEnabledBase(enabled);
}

void GActionProcessorBase::setEditorProcessorQuery(EditorProcessorQuery query)
{
    editorQuery() = std::move(query);
}

void GActionProcessorBase::updateMenus()
{
    if (gApplication == nullptr || the_controller == nullptr)
        return;
    // Outside mode 1 all processors write to the same menu bar, so the last one to refresh decides
    // what it shows. The order of calls in the filtered processor depends on this.
    if (the_controller->windowMode() != 1) {
        updateUndoMenuItems(the_controller->getMenuBar());
        return;
    }
    if (gDesktop == nullptr)
        return;
    CmLinkedList windows;  // not counted
    gDesktop->collectWindows("UWindow", windows);
    CmIteratorRef it(windows.makeIterator());
    while (!it->isDone()) {
        auto* window = static_cast<UWindow*>(it->next());
        if (window->isKindOf("GEditor") && editorQuery() && editorQuery()(window) != this)
            continue;
        updateUndoMenuItems(dynamic_cast<UMenuBar*>(window->getMenuBar()));
    }
}

void GActionProcessorBase::updateUndoMenuItems(UMenuBar* menuBar)
{
    if (gApplication == nullptr || menuBar == nullptr)
        return;
    int handled = 0;
    const CmArray& menus = menuBar->getMenus();
    for (int32_t m = 0; m < menus.getCount() && handled < 2; ++m) {
        auto* menu = static_cast<UMenu*>(menus.at(m));
        if (menu == nullptr)
            continue;
        for (int32_t i = 0; i < menu->getItemCount() && handled < 2; ++i) {
            UMenuItem* item = menu->getItem(i);
            if (item == nullptr)
                continue;
            if (item->getTag() == 8 && startsWith(item->getText(), "Undo")) {
                followHistory(*item, "Undo", lastUndoable());
                ++handled;
            } else if (item->getTag() == 9 && startsWith(item->getText(), "Redo")) {
                followHistory(*item, "Redo", lastRedoable());
                ++handled;
            }
        }
    }
}

// ---- GActionProcessor

GActionProcessor::GActionProcessor()
{
    undo_.setOwnsObjects(true);
    redo_.setOwnsObjects(true);
}

GActionProcessor::GActionProcessor(const GActionProcessor& other)
    : GActionProcessorBase(other), undo_(other.undo_), redo_(other.redo_)
{
}

GActionProcessor::~GActionProcessor() = default;

bool GActionProcessor::record(GAction* action)
{
    if (action == nullptr || !action->isReversible())
        return false;
    // A new action starts a new branch of the history, so what was undone before can no longer be
    // redone.
    redo_.removeAll();
    const int32_t maximum = GApplication::getMaximumUndo();
    if (maximum != -1) {
        // Trimming stops one below the limit to leave room for the push: with a maximum of 3 and 3
        // entries the oldest goes, 2 remain and the new one makes 3. A maximum of 0 empties the
        // stack. removeLast hands the entry over, so it is released here.
        while (undo_.count() > 0 && undo_.count() >= maximum) {
            if (CmObject* oldest = undo_.removeLast())
                oldest->release();
        }
    }
    if (maximum != 0) {
        // The stack gets a reference of its own, given back if the push fails. With a maximum of 0
        // nothing is stored, yet the method still announces kRecorded and answers true.
        action->addRef();
        if (!undo_.push(action))
            action->release();
    }
    if (isEnabled())
        updateMenus();
    changed(kRecorded);
    return true;
}

void GActionProcessor::undo()
{
    // The stack's reference travels with the action: from undo_ to redo_, or released if the push
    // fails. On an empty stack nothing is announced.
    auto* action = static_cast<GAction*>(undo_.pop());
    if (action == nullptr)
        return;
    action->undo();
    if (!redo_.push(action))
        action->release();
    if (isEnabled())
        updateMenus();
    changed(kUndone);
}

void GActionProcessor::redo()
{
    // Pushing straight onto undo_ instead of calling record keeps the rest of redo_, which record
    // would empty.
    auto* action = static_cast<GAction*>(redo_.pop());
    if (action == nullptr)
        return;
    action->redo();
    if (!undo_.push(action))
        action->release();
    if (isEnabled())
        updateMenus();
    changed(kRedone);
}

void GActionProcessor::clear()
{
    undo_.removeAll();
    redo_.removeAll();
    changed(kCleared);
}

bool GActionProcessor::removeTarget(CmObject* target)
{
    bool removed = false;
    for (CmStack* stack : {&undo_, &redo_}) {
        CmIteratorRef it(stack->makeIterator());
        while (!it->isDone()) {
            auto* action = static_cast<GAction*>(it->next());
            if (action->involves(target)) {
                stack->remove(action);
                removed = true;
            }
        }
    }
    if (removed && isEnabled()) {
        updateMenus();
        changed(kRemoved);
    }
    return true;
}

// Looks for the action both as an entry and as a part of one, and stops at the first hit. An entry
// that contained it stays as long as it still has a target; otherwise the whole entry goes.
bool GActionProcessor::removeFrom(CmStack& stack, GAction* action)
{
    CmIteratorRef it(stack.makeIterator());
    while (!it->isDone()) {
        auto* entry = static_cast<GAction*>(it->next());
        if (entry == action) {
            stack.remove(entry);
            return true;
        }
        if (entry->removeSubAction(action)) {
            if (!entry->hasTarget())
                stack.remove(entry);
            return true;
        }
    }
    return false;
}

bool GActionProcessor::removeAction(GAction* action)
{
    if (action == nullptr)
        return false;
    const bool found = removeFrom(undo_, action) || removeFrom(redo_, action);
    if (found && isEnabled()) {
        updateMenus();
        changed(kRemoved);
    }
    return found;
}

// Searches the undo stack first, then the redo stack, and tests an entry before its parts. The
// answer may be a part inside an entry, where findTopAction would answer the entry itself. No
// reference is added for the caller.
GAction* GActionProcessor::findAction(const GActionPredicate& predicate) const
{
    for (const CmStack* stack : {&undo_, &redo_}) {
        CmIteratorRef it(stack->makeIterator());
        while (!it->isDone()) {
            auto* entry = static_cast<GAction*>(it->next());
            if (predicate(entry))
                return entry;
            if (GAction* sub = entry->findSubAction(predicate))
                return sub;
        }
    }
    return nullptr;
}

GAction* GActionProcessor::findTopAction(const GActionPredicate& predicate) const
{
    for (const CmStack* stack : {&undo_, &redo_}) {
        CmIteratorRef it(stack->makeIterator());
        while (!it->isDone()) {
            auto* entry = static_cast<GAction*>(it->next());
            if (predicate(entry) || entry->findSubAction(predicate) != nullptr)
                return entry;
        }
    }
    return nullptr;
}

GAction* GActionProcessor::lastUndoable() const
{
    return static_cast<GAction*>(undo_.top());
}

GAction* GActionProcessor::lastRedoable() const
{
    return static_cast<GAction*>(redo_.top());
}

// ---- GFilteredActionProcessor

GFilteredActionProcessor::GFilteredActionProcessor() = default;

GFilteredActionProcessor::GFilteredActionProcessor(GActionProcessor* source, GActionFilter* filter)
    : source_(source), filter_(filter)
{
    // The source may already hold actions, and update tells only of later changes, so the first
    // candidates are picked here.
    computeCandidates();
    if (source_ != nullptr) {
        source_->addRef();
        source_->addDependent(this);
    }
}

GFilteredActionProcessor::~GFilteredActionProcessor()
{
    if (source_ != nullptr) {
        // Withdrawing comes before release, which may destroy the source.
        source_->removeDependent(this);
        source_->release();
    }
    delete filter_;
}

GFilteredActionProcessor::GFilteredActionProcessor(const GFilteredActionProcessor& other)
    : GActionProcessorBase(other), source_(other.source_)
{
    if (source_ != nullptr) {
        source_->addRef();
        source_->addDependent(this);
    }
}

GAction* GFilteredActionProcessor::newestPassing(const CmStack& stack) const
{
    if (filter_ == nullptr)
        return nullptr;
    // The iterator starts at the top of the stack, so the first action that passes is the newest.
    CmIteratorRef it(stack.makeIterator());
    while (!it->isDone()) {
        auto* action = static_cast<GAction*>(it->next());
        if (filter_->test(action))
            return action;
    }
    return nullptr;
}

void GFilteredActionProcessor::computeCandidates()
{
    if (source_ == nullptr) {
        undoCandidate_ = redoCandidate_ = nullptr;
        return;
    }
    undoCandidate_ = newestPassing(source_->undoStack());
    redoCandidate_ = newestPassing(source_->redoStack());
}

bool GFilteredActionProcessor::record(GAction* action)
{
    if (source_ == nullptr)
        return false;
    // An enabled source refreshes the menus with its own top action while recording, so they are
    // written again afterwards with this processor's candidates, even if the filter rejects the
    // action.
    const bool recorded = source_->record(action);
    updateMenus();
    return recorded;
}

// Can take an entry from the middle. With Draw above Move above Paste and only Move passing, undo
// takes out Move, leaves Draw and Paste in place and pushes Move onto the redo stack;
// undoCandidate_ is then null and redoCandidate_ is Move. The source's own undo would take Draw.
void GFilteredActionProcessor::step(bool undoing)
{
    GAction* candidate = undoing ? undoCandidate_ : redoCandidate_;
    if (source_ == nullptr || candidate == nullptr)
        return;
    CmStack& from = undoing ? source_->undoStack() : source_->redoStack();
    CmStack& to = undoing ? source_->redoStack() : source_->undoStack();
    // The stack lets go of the candidate without releasing it: the other stack takes over.
    from.setOwnsObjects(false);
    if (from.remove(candidate)) {
        if (undoing)
            candidate->undo();
        else
            candidate->redo();
        if (!to.push(candidate))
            candidate->release();
        // The moved action passed the filter and is now the newest on the other stack, so only the
        // stack it left needs a search.
        if (undoing) {
            redoCandidate_ = candidate;
            undoCandidate_ = newestPassing(from);
        } else {
            undoCandidate_ = candidate;
            redoCandidate_ = newestPassing(from);
        }
    }
    updateMenus();
    // In window mode 1 the source may serve editor windows that this processor skips. In other
    // modes both write to one menu bar, and the source's title would replace the one just set.
    if (the_controller != nullptr && the_controller->windowMode() == 1)
        source_->updateMenus();
    // The source's announcement comes back to this object through update, which clears the flag
    // and returns. Dependents of this object therefore hear of the step once, from the changed
    // call here.
    ownChange_ = true;
    const int32_t code = undoing ? kUndone : kRedone;
    source_->changed(code);
    changed(code);
    from.setOwnsObjects(true);
}

void GFilteredActionProcessor::undo()
{
    step(true);
}

void GFilteredActionProcessor::redo()
{
    step(false);
}

void GFilteredActionProcessor::clear()
{
    if (source_ != nullptr)
        source_->clear();
    undoCandidate_ = redoCandidate_ = nullptr;
}

bool GFilteredActionProcessor::removeTarget(CmObject* target)
{
    return source_ != nullptr && source_->removeTarget(target);
}

bool GFilteredActionProcessor::removeAction(GAction* action)
{
    return source_ != nullptr && source_->removeAction(action);
}

GAction* GFilteredActionProcessor::findAction(const GActionPredicate& predicate) const
{
    return source_ != nullptr ? source_->findAction(predicate) : nullptr;
}

GAction* GFilteredActionProcessor::findTopAction(const GActionPredicate& predicate) const
{
    return source_ != nullptr ? source_->findTopAction(predicate) : nullptr;
}

void GFilteredActionProcessor::setEnabled(bool enabled)
{
    // The source goes first: if it refreshes a shared menu bar, this object's own refresh, made
    // when its flag turns on too, comes later and stays.
    if (source_ != nullptr)
        source_->setEnabled(enabled);
    setEnabledBase(enabled);
}

void GFilteredActionProcessor::update(CmObject* subject, int32_t code)
{
    if (subject == nullptr || subject != source_)
        return;
    if (ownChange_) {
        ownChange_ = false;
        return;
    }
    // A change that leaves both candidate pointers as they were is not passed on. With code -1 new
    // candidates are stored, but neither menus nor dependents hear of it.
    GAction* oldUndo = undoCandidate_;
    GAction* oldRedo = redoCandidate_;
    computeCandidates();
    if ((oldUndo == undoCandidate_ && oldRedo == redoCandidate_) || code == -1)
        return;
    if (isEnabled()) {
        updateMenus();
        changed(code);
    }
}

// ---- GCombinedActionProcessor

GCombinedActionProcessor::GCombinedActionProcessor()
{
    members_.setOwnership(true);
}

GCombinedActionProcessor::~GCombinedActionProcessor()
{
    // A member may live on through other references, so it has to forget this object first.
    CmIteratorRef it(members_.makeIterator());
    while (!it->isDone())
        it->next()->removeDependent(this);
}

GCombinedActionProcessor::GCombinedActionProcessor(const GCombinedActionProcessor& other)
    : GActionProcessorBase(other), undoOrder_(other.undoOrder_), redoOrder_(other.redoOrder_),
      recorder_(other.recorder_)
{
    members_.setOwnership(true);
    CmIteratorRef it(other.members_.makeIterator());
    while (!it->isDone())
        addProcessor(static_cast<GActionProcessorBase*>(it->next()));
}

void GCombinedActionProcessor::addProcessor(GActionProcessorBase* processor)
{
    if (processor == nullptr)
        return;
    processor->addDependent(this);
    members_.append(processor);
}

bool GCombinedActionProcessor::record(GAction* action)
{
    // undoOrder_ is not touched here. The entry is added in update when the recorder announces
    // kRecorded, so the action joins this order only if this object is the recorder's dependent.
    GActionProcessorBase* recorder = recorder_ != nullptr ? recorder_ : gActionProcessor;
    return recorder != nullptr && recorder->record(action);
}

void GCombinedActionProcessor::undo()
{
    // The member's kUndone arrives in update, which moves the entry to the redo order. Undoing
    // directly on a member takes the same path.
    if (auto* member = static_cast<GActionProcessorBase*>(undoOrder_.top()))
        member->undo();
}

void GCombinedActionProcessor::redo()
{
    if (auto* member = static_cast<GActionProcessorBase*>(redoOrder_.top()))
        member->redo();
}

void GCombinedActionProcessor::clear()
{
    CmIteratorRef it(members_.makeIterator());
    while (!it->isDone())
        static_cast<GActionProcessorBase*>(it->next())->clear();
    // Takes out what is left by members that did not announce kCleared; a disabled filtered
    // processor, for one, does not pass it on.
    undoOrder_.removeAll();
    redoOrder_.removeAll();
}

bool GCombinedActionProcessor::removeTarget(CmObject* target)
{
    // No early return, unlike removeAction: several members may hold actions on the same target.
    bool any = false;
    CmIteratorRef it(members_.makeIterator());
    while (!it->isDone()) {
        if (static_cast<GActionProcessorBase*>(it->next())->removeTarget(target))
            any = true;
    }
    return any;
}

bool GCombinedActionProcessor::removeAction(GAction* action)
{
    CmIteratorRef it(members_.makeIterator());
    while (!it->isDone()) {
        if (static_cast<GActionProcessorBase*>(it->next())->removeAction(action))
            return true;
    }
    return false;
}

GAction* GCombinedActionProcessor::findAction(const GActionPredicate& predicate) const
{
    CmIteratorRef it(members_.makeIterator());
    while (!it->isDone()) {
        if (GAction* found = static_cast<GActionProcessorBase*>(it->next())->findAction(predicate))
            return found;
    }
    return nullptr;
}

GAction* GCombinedActionProcessor::findTopAction(const GActionPredicate& predicate) const
{
    CmIteratorRef it(members_.makeIterator());
    while (!it->isDone()) {
        auto* member = static_cast<GActionProcessorBase*>(it->next());
        if (GAction* found = member->findTopAction(predicate))
            return found;
    }
    return nullptr;
}

GAction* GCombinedActionProcessor::lastUndoable() const
{
    auto* member = static_cast<GActionProcessorBase*>(undoOrder_.top());
    return member != nullptr ? member->lastUndoable() : nullptr;
}

GAction* GCombinedActionProcessor::lastRedoable() const
{
    auto* member = static_cast<GActionProcessorBase*>(redoOrder_.top());
    return member != nullptr ? member->lastRedoable() : nullptr;
}

void GCombinedActionProcessor::setEnabled(bool enabled)
{
    CmIteratorRef it(members_.makeIterator());
    while (!it->isDone())
        static_cast<GActionProcessorBase*>(it->next())->setEnabled(enabled);
    setEnabledBase(enabled);
}

void GCombinedActionProcessor::removeNewest(CmStack& order, CmObject* member)
{
    // The stack's first occurrence is its newest entry.
    order.remove(member);
}

void GCombinedActionProcessor::update(CmObject* subject, int32_t code)
{
    if (subject == nullptr || !subject->isKindOf("GActionProcessorBase"))
        return;
    switch (code) {
    case kRecorded:
        // A new action in one member empties the redo order for all of them, although the other
        // members' redo stacks keep their actions.
        redoOrder_.removeAll();
        undoOrder_.push(subject);
        updateMenus();
        return;
    case kUndone:
        // With Text above Shape in the undo order, undoing directly on Shape takes out Shape's
        // entry from below the top, and Text stays next.
        redoOrder_.push(subject);
        removeNewest(undoOrder_, subject);
        break;
    case kRedone:
        undoOrder_.push(subject);
        removeNewest(redoOrder_, subject);
        break;
    case kCleared:
        // remove takes out one occurrence per call, hence the loops: clearing Text in the order
        // Text, Shape, Text leaves Shape.
        while (undoOrder_.remove(subject)) {}
        while (redoOrder_.remove(subject)) {}
        break;
    default:
        return;
    }
    if (isEnabled())
        updateMenus();
}
