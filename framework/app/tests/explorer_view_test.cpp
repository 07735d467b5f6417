// The explorer view on the headless desktop: the folder tree and the folder list following
// each other, the folder title bar and its ".." button, headers, the split and the first look.
#include <gtest/gtest.h>

#include <string>
#include "framework/app/explorer_view.h"
#include "framework/app/tests/viewer_test_support.h"
#include "framework/app/tree.h"
#include "framework/app/tree_informer.h"
#include "framework/app/tree_view.h"
#include "framework/app/tree_viewer.h"
#include "framework/ui/views/column_view.h"
#include "framework/ui/views/separator_view.h"
#include "platform/win/tests/fixture.h"

namespace {

using controltest::flushDeferred;

// The tree is Disk with Songs, which holds Demo and Old, and Samples beside it. Each test builds
// its own view with show(), so title and split can differ while the tree and informer stay the
// same.
class ExplorerViewTest : public viewertest::ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        tree_ = new GTree("Disk");
        songs_ = tree_->insertFolder(tree_->root(), "Songs");
        demo_ = tree_->insertFolder(songs_, "Demo");
        tree_->insertFolder(songs_, "Old");
        tree_->insertFolder(tree_->root(), "Samples");
        informer_ = new GTreeInformer(tree_, 0);
    }
    void TearDown() override
    {
        // Taken down from user to used: the view shows the informer's tree and goes first, then
        // the informer, then the tree. A test that removed its view itself has set view_ to null.
        if (view_ != nullptr)
            host_->removeSubview(view_), view_->release();
        informer_->release();
        tree_->release();
        ViewerTest::TearDown();
    }
    GExplorerView* show(const char* title, int32_t split)
    {
        view_ = add(new GExplorerView(URect(10, 10, 370, 250), informer_, title, 0, split));
        return view_;
    }
    GTreeViewer* left() const { return view_->getTreeView()->getTreeViewer(); }
    GFolderViewer* right() const { return dynamic_cast<GFolderViewer*>(view_->getFolderView()->getViewer()); }
    std::string title() const { return view_->getTitleView()->getName().getText(); }
    // Asks for rows by rising index until findRow() finds none, which also covers an empty list.
    // findRow() fills in the entry whose name is taken.
    std::vector<std::string> listed() const
    {
        std::vector<std::string> out;
        for (int32_t i = 0;; ++i) {
            GTreeRow row(i);
            if (!right()->findRow(row))
                return out;
            out.push_back(tree_->nameOf(row.entry));
        }
    }
    // findRow() must come first, as it fills in the depth that sets the indent. The click lands 30
    // pixels right of the indent and 9 below the row's top. The list and title are updated by
    // deferred work, hence the flush before a test may look.
    void clickLeftRow(int32_t index)
    {
        GTreeRow row(index);
        ASSERT_TRUE(left()->findRow(row));
        click(screenOf(left(), GTreeViewer::indentOf(row.depth) + 30, left()->rowTop(index) + 9));
        flushDeferred();
        ASSERT_TRUE(plat::win::pump_until_idle());
    }

    GTree* tree_ = nullptr;
    GTreeEntry* songs_ = nullptr;
    GTreeEntry* demo_ = nullptr;
    GTreeInformer* informer_ = nullptr;
    GExplorerView* view_ = nullptr;
};

TEST_F(ExplorerViewTest, TheFolderListAndTitleFollowTheTreeAndTheUpButtonGoesBack)
{
    show(nullptr, 0);
    EXPECT_EQ(title(), "") << "no folder yet";
    clickLeftRow(1);  // Songs, under the root's row
    EXPECT_EQ(listed(), (std::vector<std::string>{"Demo", "Old"}));
    EXPECT_EQ(title(), "Disk\\Songs");

    // Opening a folder from the list moves the tree's current folder and the title.
    right()->openFolder(demo_);
    // The tree and the title follow only once the deferred messages are delivered.
    flushDeferred();
    EXPECT_EQ(left()->getCurrentFolder(), demo_);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(title(), "Disk\\Songs\\Demo");

    click(screenOf(view_->getTitleView(), 20, 8));  // ".."
    flushDeferred();
    EXPECT_EQ(left()->getCurrentFolder(), songs_);
    EXPECT_EQ(title(), "Disk\\Songs");

    // Without a current folder the title keeps its text.
    tree_->remove(songs_);
    // After the removal songs_ and demo_ must not be used again. The flush lets the viewers drop
    // the folder before updateTitle() is asked to work without one.
    flushDeferred();
    ASSERT_TRUE(plat::win::pump_until_idle());
    view_->getTitleView()->updateTitle();
    EXPECT_EQ(title(), "Disk\\Songs");
}

TEST_F(ExplorerViewTest, HeadersComeWithATitleAndTheSplitSetsTheLeftWidth)
{
    struct Case {
        const char* title;
        int32_t split;
        int32_t leftWidth;
    };
    // The view is 360 wide, so a split of 0 or below falls back to half of it, 180. The left side
    // is then 178 wide and the right pane starts at 182; a split of 120 gives 118 and 122.
    for (const Case& c : {Case{nullptr, 0, 180}, Case{"Name", -5, 180}, Case{"Name", 120, 120}}) {
        SCOPED_TRACE(c.split);
        show(c.title, c.split);
        // The separator's 4-pixel gap takes half from each side of the split.
        EXPECT_EQ(view_->getTreeView()->getFrame().width(), c.leftWidth - 2);
        // The title bar and the folder view share this pane, which is the separator's second side,
        // so they move together with the split.
        UView* pane = view_->getFolderView()->getParent();
        EXPECT_EQ(pane->getFrame().left, c.leftWidth + 2);
        EXPECT_EQ(view_->getTitleView()->getParent(), pane);
        EXPECT_EQ(view_->getSeparator()->getFirstSideView(0), view_->getTreeView());
        EXPECT_EQ(view_->getSeparator()->getSecondSideView(0), pane);
        const bool header = c.title != nullptr;
        EXPECT_EQ(view_->getTreeView()->getHeader() != nullptr, header);
        EXPECT_EQ(view_->getFolderView()->getHeader() != nullptr, header);
        if (header) {
            UColumnList* columns = left()->getColumns();
            ASSERT_NE(columns, nullptr);
            ASSERT_EQ(columns->count(), 1);
            EXPECT_EQ(columns->columnAt(0)->width, 50);
        }
        EXPECT_EQ(left()->showsAllEntries(), false) << "containers only";
        EXPECT_TRUE(left()->showsRoot());
        // The view is removed here so the next case starts afresh; null tells TearDown() that
        // nothing is left to remove.
        host_->removeSubview(view_), view_->release(), view_ = nullptr;
    }
}

TEST_F(ExplorerViewTest, TheFirstLook)
{
    show("Name", 150);
    clickLeftRow(1);
    const plat::win::Point o = screenOf(view_, 0, 0);
    // The picture is compared over the view's screen rectangle, 360 by 240, with Songs selected so
    // that the tree, list and title all have content.
    wintest::expect_golden({o.x, o.y, o.x + view_->getWidth(), o.y + view_->getHeight()}, "explorer_view.png");
}

}  // namespace
