// Tree viewers on the headless desktop: selection, expanding, keys, renaming, new folders,
// moving entries by dragging (and undoing it), an informer's veto and the first look.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "framework/app/tests/viewer_test_support.h"
#include "framework/app/tree.h"
#include "framework/core/controller.h"
#include "framework/core/messenger.h"
#include "framework/app/tree_selection.h"
#include "framework/app/tree_view.h"
#include "framework/app/tree_viewer.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/controls/text_display.h"
#include "framework/ui/values/value.h"
#include "platform/win/tests/fixture.h"

namespace {

using viewertest::ViewerTest;
namespace Vk = plat::win::Vk;

// Refuses every entry into a folder named "Locked".
class VetoingInformer : public GTreeInformer {
public:
    explicit VetoingInformer(GTree* tree) : GTreeInformer(tree, 0) {}
    CmObject* clone() const override { return nullptr; }
    bool canInsert(CmObject* object, CmObject* parent) override
    {
        auto* entry = dynamic_cast<GTreeEntry*>(parent);
        if (entry != nullptr && entry->name() != nullptr && std::string(entry->name()) == "Locked")
            return false;
        return GTreeInformer::canInsert(object, parent);
    }
};

class TreeViewerTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        tree_ = new GTree("Root");
        alpha_ = tree_->insertFolder(tree_->root(), "Alpha");
        a1_ = tree_->insertFolder(alpha_, "a1");
        a2_ = tree_->insertFolder(alpha_, "a2");
        beta_ = tree_->insertFolder(tree_->root(), "Beta");
        locked_ = tree_->insertFolder(tree_->root(), "Locked");
        informer_ = new VetoingInformer(tree_);
    }
    void TearDown() override
    {
        if (view_ != nullptr)
            host_->removeSubview(view_), view_->release();
        informer_->release();
        tree_->release();
        ViewerTest::TearDown();
    }
    // A tree view of all entries without a root row; extra option bits added.
    GTreeViewer* show(int32_t options = 0)
    {
        view_ = add(new GTreeView(URect(10, 10, 210, 190), informer_, 0x2 | options));
        return view_->getTreeViewer();
    }
    std::vector<std::string> rows(GTreeViewerBase* v)
    {
        std::vector<std::string> out;
        for (int32_t i = 0;; ++i) {
            GTreeRow row(i);
            if (!v->findRow(row))
                return out;
            out.push_back(tree_->nameOf(row.entry));
        }
    }
    std::vector<std::string> selected(GTreeViewerBase* v)
    {
        std::vector<std::string> out;
        CmIteratorRef it(v->getTreeSelection()->entries().makeIterator());
        while (it && !it->isDone())
            out.push_back(tree_->nameOf(static_cast<GTreeEntry*>(it->next())));
        return out;
    }
    // A press at the row's label (x from its indent), optionally with keys held.
    void clickRow(GTreeViewer* v, int32_t index, int32_t dx, std::initializer_list<uint16_t> keys = {})
    {
        GTreeRow row(index);
        ASSERT_TRUE(v->findRow(row));
        const UPoint at(GTreeViewer::indentOf(row.depth) + dx, v->rowTop(index) + 9);
        if (keys.size() == 0)
            click(screenOf(v, at.x, at.y));
        else
            gestureWithKeys(keys, v, at, {});
    }
    // A key through the controller's key passes (the focus view first). This desktop has no
    // classic layer, whose keyboard hook carries presses to the windows: the viewer's keys
    // as scripted presses are tested over the shell's layer.
    static void key(char code, bool shift = false)
    {
        the_controller->dispatchKeyDown(UKeyStroke(0, code, shift ? 1 : 0));
        ASSERT_TRUE(plat::win::pump_until_idle());
    }

    GTree* tree_ = nullptr;
    GTreeEntry* alpha_ = nullptr;
    GTreeEntry* a1_ = nullptr;
    GTreeEntry* a2_ = nullptr;
    GTreeEntry* beta_ = nullptr;
    GTreeEntry* locked_ = nullptr;
    GTreeInformer* informer_ = nullptr;
    GTreeView* view_ = nullptr;
};

TEST(TreeSelectionTest, CountsEntriesIteratesObjectsAndAnnouncesAddingAtOnceRemovingLater)
{
    GTree tree("Root");
    auto* object = new UView(URect(0, 0, 1, 1), "Object");
    GTreeEntry* plain = tree.insertFolder(tree.root(), "plain");
    GTreeEntry* withObject = tree.insert(tree.root(), object, "obj");
    GTreeEntry* other = tree.insertFolder(tree.root(), "other");
    GTreeSelection selection(nullptr);
    controltest::Listener listener;
    selection.addDependent(&listener);

    EXPECT_TRUE(selection.add(plain));
    EXPECT_EQ(listener.heard.size(), 1u);  // at once
    EXPECT_FALSE(selection.add(plain));
    ASSERT_EQ(withObject->object(), object);
    EXPECT_TRUE(selection.add(withObject));
    EXPECT_TRUE(selection.add(other));
    EXPECT_EQ(selection.count(), 3);
    EXPECT_TRUE(selection.contains(object));
    EXPECT_TRUE(selection.contains(withObject));
    int32_t iterated = 0;
    CmIteratorRef it(selection.makeIterator());
    while (it && !it->isDone()) {
        EXPECT_EQ(it->next(), object);
        ++iterated;
    }
    EXPECT_EQ(iterated, 1);

    listener.heard.clear();
    EXPECT_FALSE(selection.remove(object));  // objects are not entries
    EXPECT_TRUE(selection.remove(plain));
    EXPECT_TRUE(listener.heard.empty());
    controltest::flushDeferred();
    EXPECT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(selection.count(), 2);
    selection.removeAll();
    selection.removeAll();
    controltest::flushDeferred();
    EXPECT_EQ(listener.heard.size(), 2u);  // the empty removeAll said nothing
    selection.removeDependent(&listener);
    object->release();
}

TEST_F(TreeViewerTest, ExpandBoxesOpenAndCloseBranches)
{
    GTreeViewer* v = show();
    EXPECT_EQ(rows(v), (std::vector<std::string>{"Alpha", "Beta", "Locked"}));
    EXPECT_EQ(v->rowAt(3), 0);
    // Alpha's box lies 19..10 pixels left of its label, 4..13 below its row top.
    click(screenOf(v, GTreeViewer::indentOf(1) - 15, v->rowTop(0) + 8));
    EXPECT_EQ(rows(v), (std::vector<std::string>{"Alpha", "a1", "a2", "Beta", "Locked"}));
    EXPECT_TRUE(alpha_->isExpanded());
    // Leaves have no box: a press there only selects.
    click(screenOf(v, GTreeViewer::indentOf(2) - 15, v->rowTop(1) + 8));
    EXPECT_EQ(rows(v).size(), 5u);
    click(screenOf(v, GTreeViewer::indentOf(1) - 15, v->rowTop(0) + 8));
    EXPECT_EQ(rows(v), (std::vector<std::string>{"Alpha", "Beta", "Locked"}));
    // Collapsing the branch that held the focus makes its top the focus and current folder.
    EXPECT_EQ(v->getFocusEntry(), alpha_);
    EXPECT_EQ(v->getCurrentFolder(), alpha_);
    EXPECT_TRUE(alpha_->isOpen());
}

TEST_F(TreeViewerTest, ShiftExtendsAndCtrlTogglesAmongSiblings)
{
    GTreeViewer* v = show(0x10);
    clickRow(v, 0, 30);
    EXPECT_EQ(selected(v), (std::vector<std::string>{"Alpha"}));
    clickRow(v, 2, 30, {Vk::Shift});
    EXPECT_EQ(selected(v), (std::vector<std::string>{"Alpha", "Beta", "Locked"}));
    clickRow(v, 1, 30, {Vk::Control});
    EXPECT_EQ(selected(v), (std::vector<std::string>{"Alpha", "Locked"}));
    clickRow(v, 1, 30, {Vk::Control});
    EXPECT_EQ(selected(v), (std::vector<std::string>{"Alpha", "Locked", "Beta"}));
    // A press below the rows empties the selection and forgets the focus.
    click(screenOf(v, 40, v->rowTop(6)));
    EXPECT_TRUE(selected(v).empty());
    EXPECT_EQ(v->getFocusEntry(), nullptr);
}

TEST_F(TreeViewerTest, ArrowKeysMoveTheFocusAndShiftArrowsGrowAndShrinkTheRange)
{
    GTreeViewer* v = show(0x10);
    clickRow(v, 0, 30);
    ASSERT_TRUE(the_controller->focusWindowOf(v));
    key(14);
    EXPECT_EQ(v->getFocusEntry(), beta_);
    EXPECT_EQ(selected(v), (std::vector<std::string>{"Beta"}));
    key(14, true);
    EXPECT_EQ(selected(v), (std::vector<std::string>{"Beta", "Locked"}));
    key(16, true);  // Shift+PgDown changes nothing
    EXPECT_EQ(selected(v), (std::vector<std::string>{"Beta", "Locked"}));
    key(12, true);
    EXPECT_EQ(selected(v), (std::vector<std::string>{"Beta"}));
    EXPECT_EQ(v->getFocusEntry(), beta_);
    key(12);
    EXPECT_EQ(v->getFocusEntry(), alpha_);
    // Right expands the focused folder, a second Right steps to its first child.
    key(13);
    EXPECT_TRUE(alpha_->isExpanded());
    key(13);
    EXPECT_EQ(v->getFocusEntry(), a1_);
}

TEST_F(TreeViewerTest, RenamingCommitsTheTextOnceAndTheFieldGoesAfterwards)
{
    GTreeViewer* v = show();
    clickRow(v, 1, 30);
    GTreeRow row(beta_);
    URect label;
    ASSERT_TRUE(v->rowRectOf(row, label));
    ASSERT_TRUE(v->beginNameEdit(beta_, label));
    UControl* field = v->getEditControl();
    ASSERT_NE(field, nullptr);
    const int32_t tag = field->getValue()->getTag();
    EXPECT_LE(tag, -1000);
    EXPECT_GT(tag, -10000);
    field->getValue()->setText("");  // empty: nothing
    EXPECT_STREQ(beta_->name(), "Beta");
    field->getValue()->setText("Bravo");
    EXPECT_STREQ(beta_->name(), "Bravo");
    // The field is left: it goes once the posted message arrives, not inside its own notice.
    field->changed(1);
    EXPECT_EQ(v->getEditControl(), field);
    the_controller->idle();
    EXPECT_EQ(v->getEditControl(), nullptr);
    // A name that cannot be edited opens nothing.
    beta_->setEditable(false);
    EXPECT_FALSE(v->beginNameEdit(beta_, label));
}

TEST_F(TreeViewerTest, TheRenameFieldShowsTheNameFlushLeft)
{
    GTreeViewer* v = show();
    GTreeRow row(beta_);
    URect label;
    ASSERT_TRUE(v->rowRectOf(row, label));
    ASSERT_TRUE(v->beginNameEdit(beta_, label));
    auto* field = dynamic_cast<UTextDisplay*>(v->getEditControl());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getAlignment(), 1);
    const URect box = field->getLocalBounds();
    int first = 0, last = 0;
    field->redraw();
    ASSERT_TRUE(inkedColumns(field, box, first, last));
    EXPECT_LE(first, 1);
    // Centred, the same name sits in the middle of the box.
    field->setAlignment(0);
    field->redraw();
    int centredFirst = 0, centredLast = 0;
    ASSERT_TRUE(inkedColumns(field, box, centredFirst, centredLast));
    EXPECT_EQ(centredLast - centredFirst, last - first);
    EXPECT_NEAR(centredFirst, (box.width() - (last - first + 1)) / 2, 2);
}

TEST_F(TreeViewerTest, EditTagsRunDownToMinus9999AndStartAgain)
{
    int32_t tag = GTreeViewerBase::nextEditTag();
    while (tag != -9999)
        tag = GTreeViewerBase::nextEditTag();
    EXPECT_EQ(GTreeViewerBase::nextEditTag(), -1000);
    EXPECT_EQ(GTreeViewerBase::nextEditTag(), -1001);
}

TEST_F(TreeViewerTest, ANewFolderIsInsertedUndoablyAndItsNameOpened)
{
    GTreeViewer* v = show();
    v->createFolder(beta_);
    GTreeEntry* made = beta_->firstChild();
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name(), "New Folder");
    EXPECT_TRUE(beta_->isExpanded() || v->getEditedEntry() == nullptr);
    ASSERT_TRUE(plat::win::pump_until_idle());
    gActionProcessor->undo();
    controltest::flushDeferred();
    EXPECT_EQ(beta_->firstChild(), nullptr);
    // The name field's removal still waits in the queue; a viewer that goes takes it along.
    const CmObject* gone = v;
    host_->removeSubview(view_);
    view_->release();
    view_ = nullptr;
    EXPECT_EQ(FMessenger::postedCount(gone), 0);
}

TEST_F(TreeViewerTest, DraggingEntriesToAnotherFolderMovesThemUndoablyAndALockedFolderRefuses)
{
    GTreeViewer* v = show();
    tree_->setExpanded(alpha_, true);
    v->fitToContent();
    // a1's folder icon (row 1, depth 2) dragged onto Beta (row 3).
    const UPoint icon(GTreeViewer::indentOf(2) + 5, v->rowTop(1) + 9);
    gesture(v, icon, {UPoint(icon.x + 5, icon.y + 5), UPoint(45, v->rowTop(3) + 9), UPoint(46, v->rowTop(3) + 9)});
    controltest::flushDeferred();
    EXPECT_EQ(a1_->parent(), beta_);
    EXPECT_EQ(informer_->dropTarget(), nullptr);
    gActionProcessor->undo();
    controltest::flushDeferred();
    EXPECT_EQ(a1_->parent(), alpha_);
    EXPECT_EQ(alpha_->firstChild(), a1_);

    // Over Locked the nearest accepting row above is Beta: a2 never goes into Locked.
    GTreeRow row(a2_);
    ASSERT_TRUE(v->findRow(row));
    const UPoint from(GTreeViewer::indentOf(2) + 5, v->rowTop(row.index) + 9);
    gesture(v, from, {UPoint(from.x + 5, from.y + 5), UPoint(45, v->rowTop(4) + 9), UPoint(46, v->rowTop(4) + 9)});
    controltest::flushDeferred();
    EXPECT_NE(a2_->parent(), locked_);
    EXPECT_FALSE(tree_->canMove(a2_, locked_));
}

TEST_F(TreeViewerTest, DeletingFocusesTheNextRowAndUndoBringsTheEntriesBack)
{
    GTreeViewer* v = show(0x10);
    clickRow(v, 0, 30);
    clickRow(v, 1, 30, {Vk::Shift});
    auto* action = new GAction("Edit", "Delete");
    EXPECT_EQ(v->deleteSelection(nullptr, true), 1);
    EXPECT_EQ(v->deleteSelection(action, false), 1);
    action->release();
    controltest::flushDeferred();
    EXPECT_EQ(rows(v), (std::vector<std::string>{"Locked"}));
    EXPECT_EQ(v->getFocusEntry(), locked_);
    gActionProcessor->undo();
    controltest::flushDeferred();
    EXPECT_EQ(rows(v), (std::vector<std::string>{"Alpha", "Beta", "Locked"}));
}

TEST_F(TreeViewerTest, AViewOfAnEmptyTreeShowsWhatIsPutInLater)
{
    tree_->clear();
    GTreeViewer* v = show();
    EXPECT_TRUE(rows(v).empty());
    tree_->insertFolder(tree_->root(), "Later");
    EXPECT_EQ(rows(v), (std::vector<std::string>{"Later"}));
}

TEST_F(TreeViewerTest, TheFirstLookOfATreeView)
{
    GTreeViewer* v = show();
    tree_->setExpanded(alpha_, true);
    v->fitToContent();
    v->redraw();
    clickRow(v, 3, 30);
    const plat::win::Point o = screenOf(view_, 0, 0);
    wintest::expect_golden({o.x, o.y, o.x + 200, o.y + 180}, "tree_view.png");
}

}  // namespace
