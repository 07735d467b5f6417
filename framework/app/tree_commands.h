#pragma once
// Tree commands: the changes a user makes in a tree viewer (insert, new folder, remove, move)
// as objects that do, undo and redo one change of a tree. A command runs wrapped in an action
// ("Edit" "Command") whose target it is and which holds it in its attribute "TreeCommand";
// the action processor sends it 2002 do, 2003 undo and 2004 redo and keeps the action while
// the command is reversible. A command that works in a folder whose children the informer
// supplied is not reversible: the informer would supply them anew.
//
// After each do, undo and redo of an elementary command the tree hears changedLater(1).
// A command whose change the tree (its informer) refused has nothing to take back: it
// becomes not reversible, and undo and redo never put back an entry that is still in the tree.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/core/string.h"

class FMessage;
class GAction;
class GActionProcessorBase;
class GTree;
class GTreeEntry;

class GTreeCommand : public FShared {
    CM_DECLARE_ABSTRACT_CLASS(GTreeCommand, FShared)
public:
    static constexpr int16_t kNew = 0;
    static constexpr int16_t kDone = 1;
    static constexpr int16_t kUndone = 2;

    // State new, reversible, the program's action processor.
    explicit GTreeCommand(GTree* tree = nullptr);
    GTreeCommand(const GTreeCommand& other);
    GTreeCommand& operator=(const GTreeCommand&) = delete;
    ~GTreeCommand() override;

    // 2002 do, 2003 undo, 2004 redo, "TestAffected" (1 when the "Object" attribute is
    // affected); 0 for anything else.
    int32_t handleMessage(FMessage& message) override;

    virtual void doIt() = 0;
    virtual void undoIt() = 0;
    virtual bool affects(const CmObject* object) const = 0;
    virtual void redoIt();

    // Performs the command through a new action with the undo title, on the processor when
    // one is given (it then stays the command's). The processor's history keeps the action
    // and through it the command; the caller releases its own reference afterwards. Whether
    // the action was recorded; without any processor the command is done unrecorded (false).
    bool perform(const char* title, GActionProcessorBase* processor = nullptr);
    // The same with an action the caller made and keeps.
    bool performAction(GAction* action, const char* title,
                       GActionProcessorBase* processor = nullptr);

    GTree* tree() const { return tree_; }
    int16_t state() const { return state_; }
    void setState(int16_t state) { state_ = state; }
    bool isReversible() const { return reversible_; }
    void setReversible(bool on) { reversible_ = on; }
    GActionProcessorBase* processor() const { return processor_; }

protected:
    // Tells the tree's viewers, through its deferred change, that it changed.
    void announce() const;
    // A change under an entry whose children came from the informer cannot be undone.
    void noteParent(const GTreeEntry* parent);
    // Holds a reference to the entry in place of the one held (either may be null).
    static void remember(GTreeEntry*& held, GTreeEntry* entry);

    GTree* tree_;                       // not counted
    int16_t state_;
    bool reversible_;
    GActionProcessorBase* processor_;   // not counted
};

// A group of commands done in order and undone in reverse order.
class GTreeMacroCommand : public GTreeCommand {
    CM_DECLARE_CLASS(GTreeMacroCommand, GTreeCommand)
public:
    explicit GTreeMacroCommand(GTree* tree = nullptr);
    // Clones of the sub-commands.
    GTreeMacroCommand(const GTreeMacroCommand& other);
    ~GTreeMacroCommand() override;

    // Takes over the caller's reference.
    bool add(GTreeCommand* command);
    const CmLinkedList& commands() const { return commands_; }

    // Drops the sub-commands that are not reversible once done; a group left empty is not
    // reversible.
    void doIt() override;
    void undoIt() override;
    void redoIt() override;
    bool affects(const CmObject* object) const override;

private:
    CmLinkedList commands_;  // owning
};

class GTreeInsertCommand : public GTreeCommand {
    CM_DECLARE_CLASS(GTreeInsertCommand, GTreeCommand)
public:
    GTreeInsertCommand();
    // name null or empty: no name.
    GTreeInsertCommand(GTree* tree, GTreeEntry* parent, CmObject* object, const char* name);
    GTreeInsertCommand(const GTreeInsertCommand& other);
    // Releases the inserted entry while it is out of the tree (undone).
    ~GTreeInsertCommand() override;

    // The entry the last do made.
    GTreeEntry* insertedEntry() const { return inserted_; }

    void doIt() override;
    void undoIt() override;
    void redoIt() override;
    bool affects(const CmObject* object) const override;

private:
    GTreeEntry* parent_ = nullptr;
    GTreeEntry* inserted_ = nullptr;
    CmObject* object_ = nullptr;
    CmString name_;
    bool holding_ = false;  // one reference to inserted_ while it is out of the tree
};

class GTreeRemoveCommand : public GTreeCommand {
    CM_DECLARE_CLASS(GTreeRemoveCommand, GTreeCommand)
public:
    GTreeRemoveCommand();
    GTreeRemoveCommand(GTree* tree, GTreeEntry* entry);
    GTreeRemoveCommand(const GTreeRemoveCommand& other);
    // Releases the entry while it is out of the tree (done): a removal for good ends it.
    ~GTreeRemoveCommand() override;

    void doIt() override;
    void undoIt() override;
    bool affects(const CmObject* object) const override;

private:
    GTreeEntry* entry_ = nullptr;
    GTreeEntry* parent_ = nullptr;
    GTreeEntry* next_ = nullptr;  // the sibling it came before, for undo; counted
    bool holding_ = false;        // one reference to entry_ while it is out of the tree
};

class GTreeMoveCommand : public GTreeCommand {
    CM_DECLARE_CLASS(GTreeMoveCommand, GTreeCommand)
public:
    GTreeMoveCommand();
    GTreeMoveCommand(GTree* tree, GTreeEntry* entry, GTreeEntry* newParent);
    GTreeMoveCommand(const GTreeMoveCommand& other);
    // Releases the sibling it remembered.
    ~GTreeMoveCommand() override;

    // Moves the entry to the target, which then becomes the parent it came from; undo and
    // redo do the same, and put the entry back at the place it had there.
    void doIt() override;
    void undoIt() override;
    bool affects(const CmObject* object) const override;

    GTreeEntry* target() const { return target_; }

private:
    GTreeEntry* entry_ = nullptr;
    GTreeEntry* target_ = nullptr;
    GTreeEntry* next_ = nullptr;  // the target's child it goes before; null last; counted
};
