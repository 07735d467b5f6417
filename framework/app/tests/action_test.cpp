// Actions without windows: attributes and sub-actions, doing, undoing and redoing through
// targets, and filtered and combined processors.

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "framework/app/action.h"
#include "framework/app/action_processor.h"
#include "framework/app/application.h"
#include "framework/app/tests/action_test_support.h"
#include "framework/core/controller.h"
#include "framework/core/defaults.h"
#include "framework/core/message.h"

namespace actiontest {

// A controller and the application on its own: the program's command manager stays out.
class ActionTest : public ::testing::Test {
protected:
    // heard and the undo maximum are global and would carry over from one test to the next, so
    // both are reset. The installed command manager is remembered before null replaces it, and
    // TearDown puts it back.
    void SetUp() override
    {
        heard.clear();
        GApplication::setMaximumUndo(-1);
        commands_ = application_commands();
        set_application_commands(nullptr);
    }
    void TearDown() override
    {
        GApplication::setMaximumUndo(-1);
        set_application_commands(commands_);
    }
    UController controller_;
    GApplicationCommands* commands_ = nullptr;
};

TEST_F(ActionTest, AttributesFirstMatchWinsAndObjectsAreCounted)
{
    GAction action("Edit", "Move");
    EXPECT_EQ(action.getIntAttribute("Missing"), 0);
    EXPECT_EQ(action.getAttribute("Missing"), nullptr);
    // Adding appends even when the name exists, and lookup stops at the first match, so the 1
    // hides the 2.
    action.addIntAttribute("X", 1);
    action.addIntAttribute("X", 2);
    EXPECT_EQ(action.getIntAttribute("X"), 1);
    // Setting overwrites the first X and leaves the second alone. With Y appended the list holds X
    // = 5, X = 2 and Y = 7, hence the count of 3.
    action.setIntAttribute("X", 5);
    EXPECT_EQ(action.getIntAttribute("X"), 5);
    action.setIntAttribute("Y", 7);  // appended
    EXPECT_EQ(action.getIntAttribute("Y"), 7);
    EXPECT_EQ(action.getAttributes().count(), 3);
    // Only the first X goes, which uncovers the 2 behind it.
    EXPECT_TRUE(action.removeAttribute("X"));
    EXPECT_EQ(action.getIntAttribute("X"), 2);

    // A new message carries one reference, the test's own; the attribute adds the second.
    auto* shared = new FMessage(1);
    action.setObjectAttribute("Object", shared);  // new: retained
    EXPECT_EQ(shared->refCount(), 2);
    auto* other = new FMessage(2);
    action.setObjectAttribute("Object", other);   // old released, new retained
    EXPECT_EQ(shared->refCount(), 1);
    EXPECT_EQ(other->refCount(), 2);
    // With false the attribute stores the pointer without counting it, so shared stays at 1. The
    // test must therefore keep shared alive until the attributes are removed.
    action.addAttribute("Plain", shared, false);
    EXPECT_EQ(shared->refCount(), 1);
    {
        // Copying retains the object once more: the test, the action and the copy make 3.
        GAction* copied = action.copy();
        EXPECT_EQ(other->refCount(), 3);
        EXPECT_STREQ(copied->getName().text(), "Move");
        EXPECT_EQ(copied->getIntAttribute("Y"), 7);
        copied->release();
    }
    action.removeAllAttributes();
    // Back to the test's own reference, which shows that the released copy gave up its share as
    // well.
    EXPECT_EQ(other->refCount(), 1);
    shared->release();
    other->release();
}

TEST_F(ActionTest, DoingDropsIrreversibleSubActionsAndUndoRunsBackwards)
{
    // Declared before the action so that the targets outlive it.
    Receiver a("a", 1), b("b", 1), c("c", 1), top("top", 1);
    GAction action("Edit", "Compound");
    action.setTarget(&top);
    auto* first = reversibleAction("1", &a);
    auto* middle = new GAction("Edit", "Middle");  // stays irreversible
    middle->setTarget(&b);
    auto* last = reversibleAction("3", &c);
    // The parent takes the sub-actions over; the test does not release them.
    action.addSubAction(first);
    action.addSubAction(middle);
    action.addSubAction(last);
    EXPECT_FALSE(action.isReversible());
    action.doIt();
    // Sub-actions run in the order of adding and the compound's own target comes last. The log
    // shows the action's name, not its title, so both reversible ones appear as Change.
    EXPECT_EQ(heard, (std::vector<std::string>{"a 2002 Change", "b 2002 Middle",
                                               "c 2002 Change", "top 2002 Compound"}));
    // Middle was carried out once and then dropped. The two left are reversible, and that makes
    // the compound reversible too.
    EXPECT_EQ(action.countSubActions(false), 2);
    EXPECT_TRUE(action.isReversible());

    heard.clear();
    action.undo();
    // The sub-actions are undone last to first, but the compound's own target still comes at the
    // end. Redoing below goes forward again, and neither pass reaches b.
    EXPECT_EQ(heard, (std::vector<std::string>{"c 2003 Change", "a 2003 Change",
                                               "top 2003 Compound"}));
    heard.clear();
    action.redo();
    EXPECT_EQ(heard, (std::vector<std::string>{"a 2004 Change", "c 2004 Change",
                                               "top 2004 Compound"}));

    // Only irreversible sub-actions and no target: they go, the flag stays.
    GAction plain("Edit", "Plain");
    plain.addSubAction(new GAction("Edit", "Gone"));
    plain.doIt();
    EXPECT_EQ(plain.countSubActions(true), 0);
    EXPECT_FALSE(plain.isReversible());
}

TEST_F(ActionTest, NestedSubActionsAreFoundCountedAndRemoved)
{
    Receiver t("t", 1), u("u", 1);
    GAction root("Edit", "Root");
    auto* parent = new GAction("Edit", "Parent");
    auto* child = reversibleAction("child", &t);
    // The tree is root with parent and sibling, and child beneath parent. Counting without
    // descending gives 2, with descending 3.
    parent->addSubAction(child);
    root.addSubAction(parent);
    auto* sibling = reversibleAction("sibling", &u);
    root.addSubAction(sibling);

    EXPECT_EQ(root.countSubActions(false), 2);
    EXPECT_EQ(root.countSubActions(true), 3);
    EXPECT_TRUE(root.involves(&t));
    // Neither root nor parent has a target of its own; the answer comes from the actions below.
    EXPECT_TRUE(root.hasTarget());
    EXPECT_EQ(root.findSubAction([](GAction* a) { return a->getTitle().equalsText("child"); }),
              child);
    CmLinkedList all;
    root.collectSubActions(all);
    ASSERT_EQ(all.count(), 3);
    // Each action is followed by its own sub-actions before the next sibling.
    EXPECT_EQ(all.at(0), parent);
    EXPECT_EQ(all.at(1), child);
    EXPECT_EQ(all.at(2), sibling);
    // The list still names parent and child, which are about to leave the tree, so it is emptied
    // first.
    all.removeAll();

    // The parent is left with no target below it, so it goes too.
    EXPECT_TRUE(root.removeSubAction(child));
    EXPECT_EQ(root.countSubActions(true), 1);
    EXPECT_FALSE(root.involves(&t));
    EXPECT_FALSE(root.removeSubAction(child));

    std::ostringstream printed;
    sibling->printOn(printed);
    // rfind() with position 0 can match only at the very start, so this tests the beginning of the
    // text and leaves the rest open.
    EXPECT_EQ(printed.str().rfind("Action Edit-Change sibling Reversible\nAction Target ", 0), 0u);
}

TEST_F(ActionTest, RedoMayExceedTheMaximumAndTargetsAreForgotten)
{
    GApplication application(0, "Forget");
    GActionProcessor& history = *gActionProcessor;
    Receiver keep("keep", 1), gone("gone", 1);
    GApplication::setMaximumUndo(2);
    for (const char* title : {"a", "b"}) {
        GAction* action = reversibleAction(title, &keep);
        history.perform(action);
        // The history holds its own reference, so the test gives up the one from creation.
        action->release();
    }
    history.undo();
    history.undo();
    // Lowered while both actions wait for redo, so bringing them back takes the undo stack to 2
    // against a maximum of 1.
    GApplication::setMaximumUndo(1);
    history.redo();
    history.redo();
    EXPECT_EQ(history.undoStack().count(), 2);  // redo does not trim

    // An action goes whole when only one of its sub-actions involves the target.
    auto* compound = new GAction("Edit", "Both");
    compound->addSubAction(reversibleAction("x", &keep));
    compound->addSubAction(reversibleAction("y", &gone));
    // The limit is lifted again before performing; otherwise recording the compound could trim the
    // older actions and spoil the count of 3.
    GApplication::setMaximumUndo(-1);
    history.perform(compound);
    compound->release();
    EXPECT_EQ(history.undoStack().count(), 3);
    // Actions a and b involve only keep and stay; the compound goes together with its sub-action
    // x, although x does not involve gone.
    EXPECT_TRUE(history.removeTarget(&gone));
    EXPECT_EQ(history.undoStack().count(), 2);
    EXPECT_EQ(history.findAction([](GAction* a) { return a->getTitle().equalsText("y"); }),
              nullptr);
    GAction* b = history.findTopAction([](GAction* a) { return a->getTitle().equalsText("b"); });
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(history.removeAction(b));
    EXPECT_FALSE(history.removeAction(b == nullptr ? nullptr : reinterpret_cast<GAction*>(&keep)));
    EXPECT_EQ(history.undoStack().count(), 1);
    // The receivers are destroyed before the application, as they were declared after it, so the
    // history drops its actions while their targets still exist.
    history.clear();
    EXPECT_EQ(history.lastUndoable(), nullptr);
}

// Lets through titles that begin with p: of the two recorded below, "pass" but not "other".
class TitleFilter : public GActionFilter {
public:
    bool test(GAction* action) override { return action->getTitle().text()[0] == 'p'; }
};

TEST_F(ActionTest, FilteredProcessorUndoesSelectivelyAndCombinedFollowsMembers)
{
    GApplication application(0, "Filter");
    GActionProcessor& source = *gActionProcessor;
    Receiver target("t", 1);
    for (const char* title : {"pass", "other"}) {
        GAction* action = reversibleAction(title, &target);
        source.perform(action);
        action->release();
    }
    auto* filtered = new GFilteredActionProcessor(&source, new TitleFilter);
    // The newest action in the source is "other", but the filter hides it, so the one beneath is
    // offered.
    ASSERT_NE(filtered->lastUndoable(), nullptr);
    EXPECT_STREQ(filtered->lastUndoable()->getTitle().text(), "pass");
    filtered->undo();  // beneath the newer "other"
    EXPECT_EQ(source.undoStack().count(), 1);
    EXPECT_STREQ(source.lastUndoable()->getTitle().text(), "other");
    EXPECT_STREQ(source.lastRedoable()->getTitle().text(), "pass");
    EXPECT_EQ(source.lastRedoable()->refCount(), 1);  // moved, neither lost nor doubled
    // Only "other" is left to undo in the source, and the filter rejects it.
    EXPECT_EQ(filtered->lastUndoable(), nullptr);
    filtered->redo();
    // Redoing puts "pass" on top of "other", so the source's order is now the reverse of the
    // original.
    EXPECT_STREQ(source.lastUndoable()->getTitle().text(), "pass");
    filtered->release();

    // Two histories joined: undo follows the order in which they recorded.
    auto* second = new GActionProcessor;
    auto* combined = new GCombinedActionProcessor;
    combined->addProcessor(&source);
    combined->addProcessor(second);
    // Drops the actions left from the filter part, so that the counts below concern only the two
    // new ones.
    source.clear();
    GAction* inFirst = reversibleAction("first", &target);
    source.perform(inFirst);
    inFirst->release();
    GAction* inSecond = reversibleAction("second", &target);
    second->perform(inSecond);
    inSecond->release();
    // inSecond was recorded later, so it is undone first although its processor was added last.
    EXPECT_EQ(combined->lastUndoable(), inSecond);
    combined->undo();
    EXPECT_EQ(second->undoStack().count(), 0);
    EXPECT_EQ(combined->lastUndoable(), inFirst);
    EXPECT_EQ(combined->lastRedoable(), inSecond);
    combined->undo();
    EXPECT_EQ(source.undoStack().count(), 0);
    combined->redo();
    // The action undone last is redone first: inFirst returns while inSecond still waits.
    EXPECT_EQ(combined->lastUndoable(), inFirst);
    // Clearing the combined processor empties the undo and redo stacks of its members as well.
    combined->clear();
    EXPECT_EQ(combined->lastUndoable(), nullptr);
    EXPECT_EQ(combined->lastRedoable(), nullptr);
    // The combined processor goes before its member. source is the application's processor and is
    // not the test's to release.
    combined->release();
    second->release();
}

}  // namespace actiontest
