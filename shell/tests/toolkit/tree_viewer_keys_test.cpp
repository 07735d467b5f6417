// A tree viewer in a document window on the shell's classic layer, driven by scripted key
// presses: the shell's keyboard hook hands each press to the front document window, whose
// key passes reach the focused viewer.

#include <string>
#include <vector>
#include "framework/app/tree.h"
#include "framework/app/tree_informer.h"
#include "framework/app/tree_selection.h"
#include "framework/app/tree_view.h"
#include "framework/app/tree_viewer.h"
#include "framework/ui/drawing/scheme.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"
#include "shell/windows/pointer.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace toolkittest {
namespace {

namespace Vk = plat::win::Vk;

// Drives a tree viewer with one scripted click and a run of key presses, and checks the focused
// entry, the selection and the expansion. The fixture builds a small tree, an informer over it and
// a view in a shown window, with a colour and font scheme current and the keyboard hook installed.
// Each press is scripted and pumped to the end before it returns, so the state can be read at
// once. The test is one chain: each key starts from the focus and selection that the step before
// left.
class PlainTreeInformer : public GTreeInformer {
public:
    explicit PlainTreeInformer(GTree* tree) : GTreeInformer(tree, 0) {}
    CmObject* clone() const override { return nullptr; }
};

class TreeViewerKeysTest : public ToolkitTest {
protected:
    void SetUp() override
    {
        // The base goes first because it creates the frame, the controller and the desktop that
        // the window below relies on.
        ToolkitTest::SetUp();
        auto* scheme = new UScheme;
        scheme->reloadColors();
        scheme->loadFonts();
        UScheme::makeCurrent(scheme);
        install_keyboard_hook();
        tree_ = new GTree("Root");
        alpha_ = tree_->insertFolder(tree_->root(), "Alpha");
        // While Alpha is collapsed a1 has no row, so Down from Alpha lands on Beta.
        a1_ = tree_->insertFolder(alpha_, "a1");
        beta_ = tree_->insertFolder(tree_->root(), "Beta");
        gamma_ = tree_->insertFolder(tree_->root(), "Gamma");
        informer_ = new PlainTreeInformer(tree_);
        window_ = new UDocWindow(URect(10, 10, 300, 260), UWindow::kResizable, "Tree");
        // All entries, no root row, several may be selected.
        view_ = new GTreeView(URect(10, 10, 230, 200), informer_, 0x2 | 0x10);
        window_->addSubview(view_);
        window_->show();
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
    void TearDown() override
    {
        // The hook goes before the window, and then informer before tree, the reverse of the order
        // in which they were built on each other.
        remove_keyboard_hook();
        window_->release();
        informer_->release();
        tree_->release();
        ToolkitTest::TearDown();
        // The scheme stays current until the base has released the remaining windows and the
        // desktop.
        UScheme::makeCurrent(nullptr);
    }
    GTreeViewer* viewer() const { return view_->getTreeViewer(); }
    // Presses and lets go of the key, Shift held around it when asked.
    static void press(uint16_t vk, bool shift = false)
    {
        // The times keep the order: Shift goes down at t, the key at t + 10 and up at t + 12, and
        // Shift is let go at t + 30, so it is held for the whole press.
        const uint32_t t = plat::clock_ms() + 5;
        if (shift)
            plat::win::script_key(t, Vk::Shift, true);
        plat::win::script_key(t + 10, vk, true);
        plat::win::script_key(t + 12, vk, false);
        if (shift)
            plat::win::script_key(t + 30, Vk::Shift, false);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
    // Names come in the order of the selection's iterator, and the comparisons depend on that
    // order; without an iterator the list is empty.
    std::vector<std::string> selected() const
    {
        std::vector<std::string> out;
        CmIteratorRef it(viewer()->getTreeSelection()->entries().makeIterator());
        while (it && !it->isDone())
            out.push_back(tree_->nameOf(static_cast<GTreeEntry*>(it->next())));
        return out;
    }

    GTree* tree_ = nullptr;
    GTreeEntry* alpha_ = nullptr;
    GTreeEntry* a1_ = nullptr;
    GTreeEntry* beta_ = nullptr;
    GTreeEntry* gamma_ = nullptr;
    GTreeInformer* informer_ = nullptr;
    UDocWindow* window_ = nullptr;
    GTreeView* view_ = nullptr;
};

TEST_F(TreeViewerKeysTest, ScriptedKeysMoveTheFocusGrowTheRangeAndExpand)
{
    GTreeViewer* v = viewer();
    // Row 0 is Alpha because the root has no row; the point lies 30 to the right of the level 1
    // indent and 9 below the row's top.
    UPoint label(GTreeViewer::indentOf(1) + 30, v->rowTop(0) + 9);
    v->localToScreen(label);
    plat::win::script_click(plat::clock_ms() + 5, {label.x, label.y});
    ASSERT_TRUE(plat::win::pump_until_idle());
    ASSERT_EQ(v->getFocusEntry(), alpha_);

    press(Vk::Down);
    EXPECT_EQ(v->getFocusEntry(), beta_);
    EXPECT_EQ(selected(), (std::vector<std::string>{"Beta"}));
    // The range starts at Beta: Shift with Down adds Gamma, and Shift with Up takes it off again.
    press(Vk::Down, true);
    EXPECT_EQ(selected(), (std::vector<std::string>{"Beta", "Gamma"}));
    press(Vk::Up, true);
    EXPECT_EQ(selected(), (std::vector<std::string>{"Beta"}));
    press(Vk::Up);
    EXPECT_EQ(v->getFocusEntry(), alpha_);
    // Right expands the focused folder, a second Right steps to its first child.
    press(Vk::Right);
    EXPECT_TRUE(alpha_->isExpanded());
    press(Vk::Right);
    EXPECT_EQ(v->getFocusEntry(), a1_);
}

}  // namespace
}  // namespace toolkittest
