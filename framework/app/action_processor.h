#pragma once
// Action processors: they do reversible actions and keep the history that Undo and Redo walk,
// keep the Undo and Redo items of the menus current (items tagged 8 and 9 whose text begins
// with "Undo" and "Redo") and tell their dependents about every change of the history:
//   1000 recorded, 1001 undone, 1002 redone, 1003 cleared, 1 actions removed or enabled.
//
// GActionProcessor is the plain history: an undo and a redo stack that own their actions,
// newest on top; the undo stack is held to the program-wide Maximum Undo when recording
// (-1 no limit, 0 nothing kept). GFilteredActionProcessor shows another processor's history
// through a filter and undoes selectively; GCombinedActionProcessor joins several processors
// in one undo order. The program's one processor (gActionProcessor) is made by GApplication.
// User-interface thread only.

#include <cstdint>
#include <functional>
#include "framework/app/action.h"
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/core/stack_queue.h"

class UMenuBar;
class UWindow;

class GActionProcessorBase : public FShared {
    CM_DECLARE_CLASS(GActionProcessorBase, FShared)
public:
    static constexpr int32_t kRecorded = 1000;
    static constexpr int32_t kUndone = 1001;
    static constexpr int32_t kRedone = 1002;
    static constexpr int32_t kCleared = 1003;
    static constexpr int32_t kRemoved = 1;

    // Enabled.
    GActionProcessorBase();
    GActionProcessorBase(const GActionProcessorBase& other);
    GActionProcessorBase& operator=(const GActionProcessorBase&) = delete;
    ~GActionProcessorBase() override;

    // doIt, then record; what record answers.
    bool perform(GAction* action);
    virtual bool record(GAction* action);
    virtual void undo();
    virtual void redo();
    virtual void clear();
    virtual bool removeTarget(CmObject* target);
    virtual bool removeAction(GAction* action);
    virtual GAction* findAction(const GActionPredicate& predicate) const;
    virtual GAction* findTopAction(const GActionPredicate& predicate) const;
    // What Undo (Redo) would undo (redo) next; null when nothing.
    virtual GAction* lastUndoable() const;
    virtual GAction* lastRedoable() const;
    // Nothing when unchanged; becoming enabled updates the menus and announces 1.
    virtual void setEnabled(bool enabled);

    bool isEnabled() const { return (flags_ & 1u) != 0; }
    // The controller's menu bar, or in window mode 1 the bar of every toolkit window except
    // editor windows that use another processor. Nothing without an application.
    void updateMenus();
    void updateUndoMenuItems(UMenuBar* menuBar);

    // What an editor window ("GEditor") answers as its processor; editor windows install it.
    // Without one, every editor window counts as using this processor.
    using EditorProcessorQuery = std::function<GActionProcessorBase*(UWindow* editor)>;
    static void setEditorProcessorQuery(EditorProcessorQuery query);

protected:
    // Stores the flag alone (the base behaviour of setEnabled).
    void setEnabledBase(bool enabled);

private:
    uint32_t flags_ = 1;  // bit 0 enabled
};

class GActionProcessor : public GActionProcessorBase {
    CM_DECLARE_CLASS(GActionProcessor, GActionProcessorBase)
public:
    GActionProcessor();
    // Copies of both stacks' actions.
    GActionProcessor(const GActionProcessor& other);
    ~GActionProcessor() override;

    // An irreversible action is not recorded (false). The redo stack empties; the undo stack
    // is trimmed from the bottom to Maximum Undo - 1 and takes a reference to the action
    // (unless Maximum Undo is 0).
    bool record(GAction* action) override;
    void undo() override;
    void redo() override;
    void clear() override;
    // Drops every action that involves the target; true.
    bool removeTarget(CmObject* target) override;
    bool removeAction(GAction* action) override;
    GAction* findAction(const GActionPredicate& predicate) const override;
    GAction* findTopAction(const GActionPredicate& predicate) const override;
    GAction* lastUndoable() const override;
    GAction* lastRedoable() const override;

    CmStack& undoStack() { return undo_; }
    CmStack& redoStack() { return redo_; }
    const CmStack& undoStack() const { return undo_; }
    const CmStack& redoStack() const { return redo_; }

private:
    // Removes action (or its part) from one stack; whether found.
    static bool removeFrom(CmStack& stack, GAction* action);

    CmStack undo_;  // owning, newest on top
    CmStack redo_;
};

// Tests an action for a filtered processor.
class GActionFilter {
public:
    virtual ~GActionFilter() = default;
    virtual bool test(GAction* action) = 0;
};

class GFilteredActionProcessor : public GActionProcessorBase {
    CM_DECLARE_CLASS(GFilteredActionProcessor, GActionProcessorBase)
public:
    // No source and no filter (the class registry's).
    GFilteredActionProcessor();
    // Takes a reference to the source and becomes its dependent; owns the filter.
    GFilteredActionProcessor(GActionProcessor* source, GActionFilter* filter);
    // The same source (counted, a dependent again) without a filter: filters are not copied.
    GFilteredActionProcessor(const GFilteredActionProcessor& other);
    GFilteredActionProcessor& operator=(const GFilteredActionProcessor&) = delete;
    ~GFilteredActionProcessor() override;

    bool record(GAction* action) override;
    // The newest passing action of the source's undo stack, wherever it lies.
    void undo() override;
    void redo() override;
    void clear() override;
    bool removeTarget(CmObject* target) override;
    bool removeAction(GAction* action) override;
    GAction* findAction(const GActionPredicate& predicate) const override;
    GAction* findTopAction(const GActionPredicate& predicate) const override;
    GAction* lastUndoable() const override { return undoCandidate_; }
    GAction* lastRedoable() const override { return redoCandidate_; }
    void setEnabled(bool enabled) override;
    void update(CmObject* subject, int32_t code) override;

private:
    GAction* newestPassing(const CmStack& stack) const;
    void computeCandidates();
    // Moves the candidate from one of the source's stacks to the other.
    void step(bool undoing);

    GActionProcessor* source_ = nullptr;  // one reference
    GActionFilter* filter_ = nullptr;     // owned
    GAction* undoCandidate_ = nullptr;
    GAction* redoCandidate_ = nullptr;
    bool ownChange_ = false;
};

class GCombinedActionProcessor : public GActionProcessorBase {
    CM_DECLARE_CLASS(GCombinedActionProcessor, GActionProcessorBase)
public:
    GCombinedActionProcessor();
    // The same members (counted, a dependent of each) and orders.
    GCombinedActionProcessor(const GCombinedActionProcessor& other);
    GCombinedActionProcessor& operator=(const GCombinedActionProcessor&) = delete;
    ~GCombinedActionProcessor() override;

    // Becomes the member's dependent and takes a reference to it.
    void addProcessor(GActionProcessorBase* processor);
    // Where record sends actions (not counted); null: the program's processor.
    void setRecorder(GActionProcessorBase* recorder) { recorder_ = recorder; }

    bool record(GAction* action) override;
    void undo() override;
    void redo() override;
    void clear() override;
    bool removeTarget(CmObject* target) override;
    bool removeAction(GAction* action) override;
    GAction* findAction(const GActionPredicate& predicate) const override;
    GAction* findTopAction(const GActionPredicate& predicate) const override;
    GAction* lastUndoable() const override;
    GAction* lastRedoable() const override;
    void setEnabled(bool enabled) override;
    void update(CmObject* subject, int32_t code) override;

    const CmLinkedList& members() const { return members_; }
    const CmStack& undoOrder() const { return undoOrder_; }
    const CmStack& redoOrder() const { return redoOrder_; }

private:
    static void removeNewest(CmStack& order, CmObject* member);

    CmLinkedList members_;  // sharing
    CmStack undoOrder_;     // not counted, newest on top
    CmStack redoOrder_;
    GActionProcessorBase* recorder_ = nullptr;
};

// The program's processor, made by GApplication; null before and after.
extern GActionProcessor* gActionProcessor;
