/*
 * Carries out changes to a GTree as steps that can be undone and redone, singly or grouped in a
 * macro. performAction makes the command the target of an action; handleMessage turns the do, undo
 * and redo messages into doIt, undoIt and redoIt and then records the new state. An insert or
 * remove command owns one reference to its entry while that entry is out of the tree, and hands it
 * to the parent's list when the entry goes back. The steps must alternate, since undoIt relies on
 * what doIt stored and redoIt on what undoIt left.
 */
#include "framework/app/tree_commands.h"

#include <new>
#include "framework/app/action.h"
#include "framework/app/action_processor.h"
#include "framework/app/tree.h"
#include "framework/core/class_registry.h"
#include "framework/core/message.h"

CM_DEFINE_ABSTRACT_CLASS(GTreeCommand, 0);
CM_DEFINE_CLASS(GTreeMacroCommand, 0);
CM_DEFINE_CLASS(GTreeInsertCommand, 0);
CM_DEFINE_CLASS(GTreeRemoveCommand, 0);
CM_DEFINE_CLASS(GTreeMoveCommand, 0);

namespace {

// The object or entry is the entry or the entry's object.
bool touches(const GTreeEntry* entry, const CmObject* object)
{
    // Pointers are compared, not contents. A null object matches nothing, so a plain entry does
    // not match a missing object.
    return entry != nullptr && object != nullptr &&
           (object == entry || (entry->object() != nullptr && entry->object() == object));
}

}  // namespace

// ---- GTreeCommand

GTreeCommand::GTreeCommand(GTree* tree)
    : tree_(tree), state_(kNew), reversible_(true), processor_(gActionProcessor)
{
}

GTreeCommand::GTreeCommand(const GTreeCommand& other)
    : FShared(other), tree_(other.tree_), state_(other.state_), reversible_(other.reversible_),
      processor_(other.processor_)
{
}

GTreeCommand::~GTreeCommand() = default;

// A command that keeps this version needs a doIt that works again from the state its undoIt
// leaves.
void GTreeCommand::redoIt() { doIt(); }

void GTreeCommand::announce() const
{
    if (tree_ != nullptr)
        tree_->changedLater(1);
}

void GTreeCommand::noteParent(const GTreeEntry* parent)
{
    // The tree can drop and reload children its informer supplied, so a remembered place among
    // them would not last and the command gives up undo.
    if (parent != nullptr && parent->childrenFromInformer())
        reversible_ = false;
}

void GTreeCommand::remember(GTreeEntry*& held, GTreeEntry* entry)
{
    // The new reference is taken before the old one is dropped. With the same entry on both sides
    // at count 1 the count goes 1, 2, 1; the other order would delete it at 0.
    if (entry != nullptr)
        entry->addRef();
    if (held != nullptr)
        held->release();
    held = entry;
}

int32_t GTreeCommand::handleMessage(FMessage& message)
{
    if (message.hasId(GAction::kDo)) {
        // Runs before reversible_ is read, because doIt may clear it, and while state_ is still
        // kNew, by which remove and move commands know their first run.
        doIt();
        if (reversible_) {
            if (CmObject* action = message.getObject("Action"); action != nullptr &&
                                                                action->isKindOf("GAction"))
                static_cast<GAction*>(action)->setReversible(true);
        }
        state_ = kDone;
        return 1;
    }
    if (message.hasId(GAction::kUndo)) {
        undoIt();
        state_ = kUndone;
        return 1;
    }
    if (message.hasId(GAction::kRedo)) {
        redoIt();
        state_ = kDone;
        return 1;
    }
    if (message.isNamed("TestAffected"))
        return affects(message.getObject("Object")) ? 1 : 0;
    return 0;
}

bool GTreeCommand::performAction(GAction* action, const char* title,
                                 GActionProcessorBase* processor)
{
    if (action == nullptr)
        return false;
    // A processor given here stays with the command for later calls; null keeps the present one.
    if (processor != nullptr)
        processor_ = processor;
    action->addAttribute("TreeCommand", this, true);
    action->setTitle(title);
    action->setTarget(this);
    // Without a processor the action runs at once. False then means that nothing was recorded, not
    // that the change failed.
    if (processor_ == nullptr) {
        action->doIt();
        return false;
    }
    return processor_->perform(action);
}

bool GTreeCommand::perform(const char* title, GActionProcessorBase* processor)
{
    auto* action = new (std::nothrow) GAction("Edit", "Command");
    if (action == nullptr)
        return false;
    const bool recorded = performAction(action, title, processor);
    action->release();
    return recorded;
}

// ---- GTreeMacroCommand

GTreeMacroCommand::GTreeMacroCommand(GTree* tree) : GTreeCommand(tree)
{
    commands_.setOwnsObjects(true);
}

GTreeMacroCommand::GTreeMacroCommand(const GTreeMacroCommand& other)
    : GTreeCommand(other), commands_(other.commands_)
{
}

GTreeMacroCommand::~GTreeMacroCommand() = default;

bool GTreeMacroCommand::add(GTreeCommand* command)
{
    return command != nullptr && commands_.append(command);
}

void GTreeMacroCommand::doIt()
{
    // Commands that cannot be undone are collected during the walk and removed after it, so the
    // list does not change under the iterator. If the second of three is refused, the first and
    // third remain for undo and redo.
    CmLinkedList dropped;  // references: the group releases them as it removes them
    CmIteratorRef it(commands_.makeIterator());
    while (it && !it->isDone()) {
        auto* command = static_cast<GTreeCommand*>(it->next());
        command->doIt();
        command->setState(kDone);
        if (!command->isReversible())
            dropped.append(command);
    }
    while (CmObject* command = dropped.removeFirst())
        commands_.remove(command);
    if (commands_.count() == 0)
        reversible_ = false;
}

void GTreeMacroCommand::undoIt()
{
    // Goes from last to first: a later command may act on an entry an earlier one inserted, and
    // must be reversed while that entry is still in place.
    CmIteratorRef it(commands_.makeIterator());
    it->last();
    while (!it->isDone()) {
        auto* command = static_cast<GTreeCommand*>(it->previous());
        command->undoIt();
        command->setState(kUndone);
    }
}

void GTreeMacroCommand::redoIt()
{
    CmIteratorRef it(commands_.makeIterator());
    while (it && !it->isDone()) {
        auto* command = static_cast<GTreeCommand*>(it->next());
        command->redoIt();
        command->setState(kDone);
    }
}

bool GTreeMacroCommand::affects(const CmObject* object) const
{
    CmIteratorRef it(commands_.makeIterator());
    while (it && !it->isDone()) {
        if (static_cast<GTreeCommand*>(it->next())->affects(object))
            return true;
    }
    return false;
}

// ---- GTreeInsertCommand

GTreeInsertCommand::GTreeInsertCommand() = default;

GTreeInsertCommand::GTreeInsertCommand(GTree* tree, GTreeEntry* parent, CmObject* object,
                                       const char* name)
    : GTreeCommand(tree), parent_(parent), object_(object), name_(name)
{
}

GTreeInsertCommand::GTreeInsertCommand(const GTreeInsertCommand& other)
    : GTreeCommand(other), parent_(other.parent_), inserted_(other.inserted_),
      object_(other.object_), name_(other.name_), holding_(other.holding_)
{
    // Each destructor of a holding command releases one reference, so a copy needs its own.
    // holding_ is set only when inserted_ is not null.
    if (holding_)
        inserted_->addRef();
}

GTreeInsertCommand::~GTreeInsertCommand()
{
    if (holding_)
        inserted_->release();
}

void GTreeInsertCommand::doIt()
{
    if (tree_ == nullptr || parent_ == nullptr)
        return;
    noteParent(parent_);
    inserted_ = tree_->insert(parent_, object_, name_.length() > 0 ? name_.getText() : nullptr);
    if (inserted_ == nullptr)
        reversible_ = false;
    tree_->setExpanded(parent_, true);
    announce();
}

void GTreeInsertCommand::undoIt()
{
    if (tree_ == nullptr || inserted_ == nullptr || holding_)
        return;
    // Removal makes the parent's list release its reference, which could delete the entry. From
    // count 1 it goes to 2, then back to 1, now held by the command; a refused removal gives the
    // extra one back.
    inserted_->addRef();
    holding_ = tree_->remove(inserted_);
    if (!holding_)
        inserted_->release();
    announce();
}

// Puts the same entry back instead of inserting a new one, so later commands that point to it
// still find it.
void GTreeInsertCommand::redoIt()
{
    if (tree_ == nullptr || inserted_ == nullptr || !holding_)
        return;
    // The reference leaves the command either way, to the list or through the release below, so
    // the destructor must not release it again.
    holding_ = false;
    // The parent's list takes over the command's reference.
    if (!tree_->reinsert(parent_, inserted_))
        inserted_->release();
    announce();
}

bool GTreeInsertCommand::affects(const CmObject* object) const
{
    // object_ is tested by itself as well, which covers the time before doIt has made an entry.
    return object != nullptr && (touches(inserted_, object) || object == object_ ||
                                 touches(parent_, object));
}

// ---- GTreeRemoveCommand

GTreeRemoveCommand::GTreeRemoveCommand() = default;

GTreeRemoveCommand::GTreeRemoveCommand(GTree* tree, GTreeEntry* entry)
    : GTreeCommand(tree), entry_(entry)
{
}

GTreeRemoveCommand::GTreeRemoveCommand(const GTreeRemoveCommand& other)
    : GTreeCommand(other), entry_(other.entry_), parent_(other.parent_), next_(other.next_),
      holding_(other.holding_)
{
    if (holding_)
        entry_->addRef();
    // Unlike entry_, next_ is counted whenever it is set, whether or not the command is holding.
    if (next_ != nullptr)
        next_->addRef();
}

GTreeRemoveCommand::~GTreeRemoveCommand()
{
    if (holding_)
        entry_->release();
    remember(next_, nullptr);
}

void GTreeRemoveCommand::doIt()
{
    if (tree_ == nullptr || entry_ == nullptr || holding_)
        return;
    entry_->addRef();
    // Parent and next sibling are read while the entry is still linked. Removing B from unsorted
    // A, B, C remembers C, and undo puts B before it; if C has left meanwhile, B goes last. The
    // reference keeps C's pointer valid until then.
    parent_ = entry_->parent();
    remember(next_, entry_->nextSibling());
    noteParent(parent_);
    holding_ = tree_->remove(entry_);
    if (!holding_) {
        entry_->release();
        // Refused: nothing left the tree, so there is nothing to put back.
        if (state_ == kNew)
            reversible_ = false;
        return;
    }
    announce();
}

void GTreeRemoveCommand::undoIt()
{
    if (tree_ == nullptr || !holding_)
        return;
    holding_ = false;
    if (!tree_->reinsert(parent_, entry_, next_))
        entry_->release();
    announce();
}

bool GTreeRemoveCommand::affects(const CmObject* object) const { return touches(entry_, object); }

// ---- GTreeMoveCommand

GTreeMoveCommand::GTreeMoveCommand() = default;

GTreeMoveCommand::GTreeMoveCommand(GTree* tree, GTreeEntry* entry, GTreeEntry* newParent)
    : GTreeCommand(tree), entry_(entry), target_(newParent)
{
}

GTreeMoveCommand::GTreeMoveCommand(const GTreeMoveCommand& other)
    : GTreeCommand(other), entry_(other.entry_), target_(other.target_), next_(other.next_)
{
    if (next_ != nullptr)
        next_->addRef();
}

GTreeMoveCommand::~GTreeMoveCommand() { remember(next_, nullptr); }

void GTreeMoveCommand::doIt()
{
    if (tree_ == nullptr || entry_ == nullptr || target_ == nullptr)
        return;
    // Both are read before the move changes them.
    GTreeEntry* from = entry_->parent();
    GTreeEntry* next = entry_->nextSibling();
    noteParent(from);
    if (!tree_->move(entry_, target_, next_)) {
        // Refused: the entry stayed, so the next step must not move it back.
        if (state_ == kNew)
            reversible_ = false;
        return;
    }
    tree_->setExpanded(target_, true);
    // Turns the command into its own inverse. After moving E from A, where S followed it, to B,
    // target_ is A and next_ is S; running doIt again moves E before S in A and leaves B as
    // target_. A refused move returns earlier and keeps both.
    target_ = from;
    remember(next_, next);
    announce();
}

void GTreeMoveCommand::undoIt() { doIt(); }

bool GTreeMoveCommand::affects(const CmObject* object) const
{
    return touches(entry_, object) || touches(target_, object);
}
