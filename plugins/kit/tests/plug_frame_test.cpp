/*
 * Checks the toolkit's frame, its view container and the editor built on them through what can be
 * observed from outside: counters and a log kept by probe views, pixels read back from the screen,
 * and the state of the window layer. The view tests hand probes made with new to a frame, then
 * inject clicks, pump messages or call the idle redraw before they look. Painting and dirty flags
 * are shared between these steps, so several tests clear the flags themselves before the step they
 * measure. The last two tests go through an editor that belongs to a plugin object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/kit/tests/editor/test_art.h"
#include "plugins/kit/tests/toolkit_fixture.h"
#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_frame.h"
#include "plugins/kit/toolkit/plug_view_container.h"

namespace gfx = plat::gfx;
namespace win = plat::win;
using kittest::ToolkitTest;

namespace {

// A view that paints its rectangle in its colour and counts what happens to it.
class ProbeView : public PlugView {
public:
    // The log is borrowed and may be null; a test that compares the order of events passes its own
    // and gives each view a name to tell the entries apart.
    ProbeView(const PlugRect& size, PlugColor color, std::vector<std::string>* log = nullptr, const char* name = "")
        : PlugView(size), color(color), log(log), name(name) {}
    ~ProbeView() override {
        // Logged so that a test can see when a view is deleted, and that it is deleted once.
        if (log) log->push_back(name + std::string(" destroyed"));
    }
    void draw(PlugDrawContext* context) override {
        ++draws;
        context->setFillColor(color);
        // The fill is the view's rectangle moved one pixel up and left, {9, 9, 29, 29} for {10,
        // 10, 30, 30}. The pixel checks sample at least two pixels inside a view, so this shift
        // does not decide them.
        context->fillRect(size.offsetBy(-1, -1));
    }
    void mouse(PlugDrawContext*, PlugPoint where) override {
        ++clicks;
        // Kept exactly as delivered, which lets a test tell frame coordinates from coordinates
        // relative to the view.
        last = where;
        if (log) log->push_back(name + std::string(" clicked"));
    }
    void loseFocus() override {
        if (log) log->push_back(name + std::string(" lost focus"));
    }
    PlugColor color;
    std::vector<std::string>* log;
    std::string name;
    int draws = 0;
    int clicks = 0;
    PlugPoint last;
};

class PlugFrameTest : public ToolkitTest {
protected:
    std::vector<std::string> log;  // outlives the views, which the fixture's editor destroys
};

TEST_F(PlugFrameTest, ChildWindowOfTheLibraryClassLiesAtTheOriginOfTheHost) {
    PlugFrame* frame = makeFrame(120, 80);
    const win::WinId child = frame->systemWindow();
    ASSERT_TRUE(child);
    EXPECT_EQ(win::class_name(child), plug_frame_class_name());
    // Checks the length alone: the six characters of "Plugin" and eight more, fourteen in all.
    EXPECT_EQ(plug_frame_class_name().size(), std::string("Plugin").size() + 8);
    EXPECT_EQ(win::internal_window_text(child), "Window");
    EXPECT_EQ(win::parent(child), host);
    // The window rectangle is in screen coordinates, so the host's position has to be added to the
    // frame's 120 x 80.
    EXPECT_EQ(win::window_rect(child), (win::Rect{kittest::kHostX, kittest::kHostY, kittest::kHostX + 120, kittest::kHostY + 80}));
    // The window's user data holds the frame pointer, from which code that has just the window id
    // can get back to the frame.
    EXPECT_EQ(win::window_long_ptr(child, win::Gwl::UserData), reinterpret_cast<intptr_t>(frame));
    EXPECT_TRUE(frame->isOpen());
}

// Two frames share one window class, and the class may go only with the last of them. Both are
// made with new here, because the test has to decide the order in which they are deleted.
TEST_F(PlugFrameTest, ClassStaysWhileAnotherFrameOfTheLibraryIsOpen) {
    win::ClassInfo info;
    // Asks the window layer anew on each call and fills `info` on the way, so `info` can be read
    // only after a call that succeeded.
    auto registered = [&] { return win::class_info(plug_frame_class_name(), orb_library_module().v, &info); };
    auto* first = new PlugFrame({0, 0, 50, 50}, plug_pointer_of(host), nullptr);
    auto* second = new PlugFrame({0, 0, 50, 50}, plug_pointer_of(host), nullptr);
    ASSERT_TRUE(registered());
    EXPECT_TRUE(info.cursor);
    delete first;
    EXPECT_TRUE(registered());
    EXPECT_TRUE(win::is_window(second->systemWindow()));
    // Copied first, since the frame cannot be asked for its window once it is deleted.
    const win::WinId window = second->systemWindow();
    delete second;
    EXPECT_FALSE(win::is_window(window));
    EXPECT_FALSE(registered());
}

TEST_F(PlugFrameTest, IdleRedrawWaitsForTheFirstPaintThenDrawsOnlyDirtyViews) {
    PlugFrame* frame = makeFrame();
    auto* a = new ProbeView({10, 10, 30, 30}, kPlugRed);
    auto* b = new ProbeView({40, 10, 60, 30}, kPlugBlue);
    frame->addView(a);
    frame->addView(b);
    // Both views are new and the window has not been painted, so the idle redraw has to leave them
    // to the first paint, which then draws each of them once.
    frame->idleRedraw();
    EXPECT_EQ(a->draws + b->draws, 0);
    EXPECT_FALSE(frame->wasDrawn());
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_TRUE(frame->wasDrawn());
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 1);
    EXPECT_EQ(screenPixel(15, 15), 0xFF0000u);
    // Clears both flags by hand, so that the dirty flag set on `b` below is the one reason left
    // for a redraw.
    a->setDirty(false);
    b->setDirty(false);
    b->setDirty(true);
    frame->idleRedraw();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 2);
    EXPECT_FALSE(b->isDirty());
}

TEST_F(PlugFrameTest, BackgroundAndViewsDrawInOrderWithTheModalViewOnTop) {
    PlugFrame* frame = makeFrame(548, 242);
    PlugBitmap* background = new PlugBitmap(kit_test_art::kBackground);
    frame->setBackground(background);
    // One reference belongs to the test and one to the frame. After the release below the bitmap
    // lives on through the frame's reference.
    EXPECT_EQ(background->retainCount(), 2);
    background->release();
    auto* under = new ProbeView({10, 10, 30, 30}, kPlugRed);
    auto* over = new ProbeView({20, 20, 40, 40}, kPlugGreen);
    auto* modal = new ProbeView({25, 25, 35, 35}, kPlugYellow);
    // Added first on purpose: by order of adding it would lie at the bottom, so its place on top
    // can come only from its being modal.
    frame->addView(modal);
    frame->addView(under);
    frame->addView(over);
    ASSERT_TRUE(frame->setModalView(modal));
    frame->redrawView(nullptr);
    // (12, 12) lies in `under` alone, (22, 22) in `under` and `over`, and (30, 30) in `over` and
    // the modal view, so the three samples show who was painted last at each place.
    EXPECT_EQ(screenPixel(12, 12), 0xFF0000u);
    EXPECT_EQ(screenPixel(22, 22), 0x00FF00u);
    EXPECT_EQ(screenPixel(30, 30), 0xFFFF00u);
    EXPECT_EQ(screenPixel(101, 101), 0x808080u);  // the background's dark grey
    EXPECT_EQ(screenPixel(0, 0), 0xC0C0C0u);      // its light grey border
    // Redrawing one view does not repaint its neighbours: `under` now covers the corner where
    // `over` was on top.
    frame->redrawView(under);
    EXPECT_EQ(screenPixel(22, 22), 0xFF0000u);
    EXPECT_EQ(modal->draws, 2);  // the whole frame, then twice more below: itself only
}

TEST_F(PlugFrameTest, ClickOutsideTheFocusViewEndsTheFocusAndStillReachesTheViewUnderIt) {
    PlugFrame* frame = makeFrame();
    auto* focused = new ProbeView({10, 10, 30, 30}, kPlugRed, &log, "focused");
    auto* other = new ProbeView({50, 10, 70, 30}, kPlugBlue, &log, "other");
    frame->addView(focused);
    frame->addView(other);
    frame->setFocusView(focused);
    click(20, 20);  // inside: the focus stays
    EXPECT_EQ(frame->getFocusView(), focused);
    click(60, 20);
    EXPECT_EQ(frame->getFocusView(), nullptr);
    // The order matters: the old view hears of the lost focus before the new one gets the click.
    EXPECT_EQ(log, (std::vector<std::string>{"focused clicked", "focused lost focus", "other clicked"}));
    // The point arrives in frame coordinates; relative to the view it would be (10, 10).
    EXPECT_EQ(other->last.x, 60);
    EXPECT_EQ(other->last.y, 20);
}

TEST_F(PlugFrameTest, ModalViewTakesEveryClickAndASecondIsRefusedUntilCleared) {
    PlugFrame* frame = makeFrame();
    auto* below = new ProbeView({0, 0, 100, 100}, kPlugRed);
    auto* modal = new ProbeView({10, 10, 30, 30}, kPlugBlue);
    auto* second = new ProbeView({40, 40, 50, 50}, kPlugGreen);
    frame->addView(below);
    frame->addView(modal);
    frame->addView(second);
    ASSERT_TRUE(frame->setModalView(modal));
    EXPECT_FALSE(frame->setModalView(second));
    // (45, 45) lies in `below` and `second`, (80, 80) in `below`; with a modal view set, both
    // clicks are dropped rather than passed on.
    click(45, 45);
    click(80, 80);
    click(30, 30);  // the edge counts as inside
    EXPECT_EQ(below->clicks + second->clicks, 0);
    EXPECT_EQ(modal->clicks, 1);
    // Null clears the modal view and reports success; after that another view is accepted.
    EXPECT_TRUE(frame->setModalView(nullptr));
    EXPECT_TRUE(frame->setModalView(second));
}

TEST_F(PlugFrameTest, OverlappingViewsGiveTheClickToTheLastAddedEnabledOne) {
    PlugFrame* frame = makeFrame();
    auto* first = new ProbeView({10, 10, 40, 40}, kPlugRed);
    auto* last = new ProbeView({20, 20, 50, 50}, kPlugBlue);
    frame->addView(first);
    frame->addView(last);
    // (30, 30) lies in both views. The one added later takes the click alone, and once its mouse
    // is disabled the click falls through to the one beneath.
    click(30, 30);
    EXPECT_EQ(first->clicks, 0);
    EXPECT_EQ(last->clicks, 1);
    last->setMouseEnabled(false);
    click(30, 30);
    EXPECT_EQ(first->clicks, 1);
    EXPECT_EQ(last->clicks, 1);
    click(30, 30, 2);  // the right button too
    EXPECT_EQ(first->clicks, 2);
    EXPECT_TRUE(frame->removeView(first));
    // Removing a view that is no longer in the frame also answers true; the count below shows that
    // the other view was left alone.
    EXPECT_TRUE(frame->removeView(first));
    EXPECT_EQ(frame->viewCount(), 1u);
    // A removed view belongs to the caller again, so the test has to delete it.
    delete first;
}

TEST_F(PlugFrameTest, ContainerPassesClicksByMouseAreaAndDestroysItsChildren) {
    PlugFrame* frame = makeFrame();
    auto* container = new PlugViewContainer({0, 0, 100, 100}, frame, nullptr, false);
    frame->addView(container);
    auto* only = new ProbeView({10, 10, 40, 40}, kPlugRed, &log, "only");
    // The mouse area is smaller than the view: it ends at 20 while the view reaches to 40.
    ASSERT_TRUE(container->addViewWithArea(only, {10, 10, 20, 20}, true));
    EXPECT_FALSE(container->addViewWithArea(nullptr, {0, 0, 1, 1}, true));
    EXPECT_EQ(only->getFrame(), frame);
    click(15, 15);
    click(30, 30);  // inside its size, outside its mouse area
    // The corner of the mouse area counts as inside, which makes this the second click that
    // arrives.
    click(20, 20);
    EXPECT_EQ(only->clicks, 2);
    auto* twice = new ProbeView({50, 50, 60, 60}, kPlugBlue, &log, "twice");
    container->addView(twice);
    // The same view may be added twice and then takes two entries. Removing it drops both, so the
    // count goes from 3 to 1, yet the view is destroyed once, as the log shows.
    container->addView(twice);
    EXPECT_EQ(container->childCount(), 3);
    container->removeView(twice);
    EXPECT_EQ(container->childCount(), 1);
    container->removeAllViews();
    EXPECT_EQ(log, (std::vector<std::string>{"only clicked", "only clicked", "twice destroyed", "only destroyed"}));
}

TEST_F(PlugFrameTest, ContainerRedrawsWholeWhenAChildIsDirtyThroughItsOffscreen) {
    PlugFrame* frame = makeFrame(548, 242);
    PlugBitmap* background = new PlugBitmap(kit_test_art::kBackground);
    auto* container = new PlugViewContainer({0, 0, 100, 100}, frame, background, true);
    frame->addView(container);
    auto* a = new ProbeView({10, 10, 30, 30}, kPlugRed);
    auto* b = new ProbeView({40, 10, 60, 30}, kPlugBlue);
    container->addView(a);
    container->addView(b);
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(screenPixel(15, 15), 0xFF0000u);
    EXPECT_EQ(screenPixel(50, 50), 0x808080u);
    a->setDirty(false);
    b->setDirty(false);
    // With no dirty child the container is not drawn at all. One dirty child then makes it draw
    // all its children, so `a` is drawn again although it is unchanged.
    frame->idleRedraw();
    EXPECT_EQ(a->draws, 1);
    b->setDirty(true);
    frame->idleRedraw();
    EXPECT_EQ(a->draws, 2);
    EXPECT_EQ(b->draws, 2);
    background->release();
}

TEST_F(PlugFrameTest, DestroyedWindowClosesTheFrame) {
    PlugFrame* frame = makeFrame();
    auto* view = new ProbeView({10, 10, 30, 30}, kPlugRed);
    frame->addView(view);
    // Lets the first paint happen, so that the silence of the idle redraw later is not just its
    // wait for that paint.
    ASSERT_TRUE(win::pump_until_idle());
    win::destroy_window(host);
    EXPECT_FALSE(frame->isOpen());
    const int draws = view->draws;
    frame->idleRedraw();
    EXPECT_EQ(view->draws, draws);
}

TEST_F(PlugFrameTest, TitledFrameDescribesItsWindowAndDoesNotCloseWhatItNeverOpened) {
    auto* frame = new PlugFrame({5, 6, 105, 56}, "Editor", nullptr, 3);
    const PlugWindowDescription* d = frame->windowDescription();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->title, "Editor");
    // Width and height come from the edges: 105 - 5 = 100 and 56 - 6 = 50.
    EXPECT_EQ(d->left, 5);
    EXPECT_EQ(d->top, 6);
    EXPECT_EQ(d->width, 100);
    EXPECT_EQ(d->height, 50);
    EXPECT_EQ(d->style, 3);
    // The combined value is zero only if all three fields are.
    EXPECT_EQ(d->reserved[0] | d->reserved[1] | d->reserved[2], 0);
    EXPECT_FALSE(frame->systemWindow());
    EXPECT_FALSE(frame->closeHostWindow());
    delete frame;
}

TEST_F(PlugFrameTest, GuiEditorAnswersItsRectAndUpdatesAtTheIdleAfterAChange) {
    kittest::TestPlugin plugin;
    auto* gui = new kittest::TestEditor(&plugin);
    EXPECT_TRUE(plugin.getRecord()->flags & hasEditor);
    PlugEditorRect* rect = nullptr;
    EXPECT_EQ(gui->getRect(&rect), 1);
    EXPECT_NE(rect, nullptr);
    EXPECT_EQ(gui->open(plug_pointer_of(host)), 0);
    EXPECT_EQ(gui->getSystemWindow(), plug_pointer_of(host));
    // Opening leaves one update pending. The first idle carries it out and the second finds
    // nothing to do, hence one update after two calls.
    gui->idle();
    gui->idle();
    EXPECT_EQ(gui->updates, 1);
    gui->setParameter(0, 0.5f);
    gui->idle();
    EXPECT_EQ(gui->updates, 2);
    plugin.setEditor(nullptr);  // deletes the editor
    EXPECT_FALSE(plugin.getRecord()->flags & hasEditor);
}

TEST_F(PlugFrameTest, WaitIsPacedPerBuild) {
    clock_->set_quantum_ns(1);  // only the waits move time
    // Each row gives one wait: build kb3 at 30 ms pauses 10 ms without a host idle, at 45 ms does
    // both, and at 150 ms idles without a pause. Build zeph never pauses in these rows, and at 60
    // ms it also carries out the pending update.
    const struct {
        PlugToolkitBuild build;
        uint32_t since;  // ms after the last host idle
        int idles;
        uint32_t paused;  // ms
        int updates;
    } cases[] = {
        {PlugToolkitBuild::kb3, 30, 0, 10, 0},  {PlugToolkitBuild::kb3, 45, 1, 10, 0},
        {PlugToolkitBuild::kb3, 150, 1, 0, 0},  {PlugToolkitBuild::kd4, 30, 1, 10, 0},
        {PlugToolkitBuild::kd4, 150, 1, 0, 0},  {PlugToolkitBuild::zeph, 30, 0, 0, 0},
        {PlugToolkitBuild::zeph, 60, 1, 0, 1},
    };
    for (const auto& c : cases) {
        kittest::TestPlugin plugin;
        auto* gui = new kittest::TestEditor(&plugin, c.build);
        // Leaves an update pending, so that the count of updates tells whether the wait carried it
        // out.
        gui->postUpdate();
        // The counter is global and would otherwise carry over from the row before.
        kittest::g_hostIdles = 0;
        clock_->advance(c.since);
        // Read after the clock was moved on, so that the difference below holds the wait's own
        // pause alone.
        const uint32_t before = clock_->now_ms();
        gui->wait();
        EXPECT_EQ(kittest::g_hostIdles, c.idles) << int(c.build) << " at " << c.since;
        EXPECT_EQ(clock_->now_ms() - before, c.paused) << int(c.build) << " at " << c.since;
        EXPECT_EQ(gui->updates, c.updates) << int(c.build) << " at " << c.since;
        // A second call right after an idle does not idle again.
        if (c.idles) {
            kittest::g_hostIdles = 0;
            clock_->advance(5);
            gui->wait();
            // Build kd4 is the exception: 5 ms after its last idle it idles again.
            EXPECT_EQ(kittest::g_hostIdles, c.build == PlugToolkitBuild::kd4 ? 1 : 0) << int(c.build);
        }
        // Ends the editor before the plugin that it points to goes out of scope.
        plugin.setEditor(nullptr);
    }
}

}  // namespace
