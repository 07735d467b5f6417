// The desktop and its window planes: plane order and front windows, searches, collections,
// broadcast messages, the screen and frame areas, placing new windows and closing all.

#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/message.h"
#include "framework/ui/drawing/draw_device.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "platform/base/system.h"
#include "platform/win/windows/metrics.h"

namespace toolkittest {

using WindowTest = ToolkitTest;

// Checks how the desktop orders, finds, messages, places and closes windows, using small sets of
// document windows and panels. A window joins its plane when it is constructed and goes in front,
// so the order of the new expressions decides most expected results, shown or not. The
// EditorWindow subclass has a class record of its own, which separates exact-class searches from
// collecting by base class, and its adjustable answer shows where a broadcast stops. The tests
// with a modal loop post a message to a helper window beforehand, because the loop only comes back
// once something inside it has ended it.
class EditorWindow : public UDocWindow {
    CM_DECLARE_CLASS(EditorWindow, UDocWindow)
public:
    EditorWindow() = default;
    EditorWindow(const URect& frame, const char* name) : UDocWindow(frame, 0, name) {}
    EditorWindow(const EditorWindow& other) = default;

    // Answers the message named "Ping" with its "Answer".
    int32_t handleMessage(FMessage& message) override
    {
        // The visit is noted even when the answer is 0, so a window that was asked but let the
        // message pass can be told from one that was not reached.
        if (message.isNamed("Ping")) {
            asked = true;
            return answer;
        }
        return UDocWindow::handleMessage(message);
    }

    // At 0 the message counts as unanswered and goes on to the next window; another number ends
    // the round and becomes its result.
    int32_t answer = 0;
    bool asked = false;
};

// The record makes the class known by its own name and places it below UDocWindow, which the
// searches by class name depend on.
CM_DEFINE_CLASS(EditorWindow, 0);

TEST_F(WindowTest, FivePlanesInOrderWithTheirFrontWindows)
{
    ASSERT_EQ(gDesktop, desktop_);
    ASSERT_EQ(desktop_->subviewCount(), 5);
    for (int i = 0; i < 5; ++i) {
        UView* plane = desktop_->planeAt(i);
        ASSERT_NE(plane, nullptr);
        EXPECT_TRUE(plane->isA("UWindowPlane"));
        EXPECT_TRUE(plane->isVisible());
        EXPECT_EQ(plane->getFrame(), desktop_->getScreenRect());
    }
    // The index is also the order from front to back: modal windows at 0, panels at 1, documents
    // at 3.
    EXPECT_EQ(desktop_->getModalPlane(), desktop_->planeAt(0));
    EXPECT_EQ(desktop_->getPanelPlane(), desktop_->planeAt(1));
    EXPECT_EQ(desktop_->getPlane2(), desktop_->planeAt(2));
    EXPECT_EQ(desktop_->getDocumentPlane(), desktop_->planeAt(3));
    EXPECT_EQ(desktop_->getPlane4(), desktop_->planeAt(4));
    // One past the last plane gives null, so a caller can run over the planes until it gets none.
    EXPECT_EQ(desktop_->planeAt(5), nullptr);
    EXPECT_EQ(desktop_->getModalWindow(), nullptr);
    EXPECT_EQ(desktop_->getFrontPanel(), nullptr);
    EXPECT_EQ(desktop_->getFrontDocWindow(), nullptr);
    EXPECT_EQ(desktop_->getFrontPlane2Window(), nullptr);
    EXPECT_EQ(desktop_->getLastPanel(), nullptr);
    EXPECT_EQ(desktop_->findWindowOfClass("UDocWindow"), nullptr);
    EXPECT_EQ(desktop_->countWindows(), 0);

    // A plane puts windows in front, neither parents nor retains them.
    auto* a = new UDocWindow(URect(0, 0, 100, 100), 0, "A");
    auto* b = new UDocWindow(URect(0, 0, 100, 100), 0, "B");
    UView* plane = desktop_->getPlane2();
    // Both windows already belong to the document plane since their construction; adding them here
    // lists them in a second plane without taking them out of the first.
    EXPECT_TRUE(plane->addSubview(a));
    EXPECT_TRUE(plane->addSubview(b));
    // Adding null reports success but adds nothing, as the count of 2 below shows.
    EXPECT_TRUE(plane->addSubview(nullptr));
    EXPECT_EQ(plane->subviewCount(), 2);
    EXPECT_EQ(desktop_->getFrontPlane2Window(), b);
    EXPECT_EQ(a->getParent(), nullptr);
    // Still the one reference from new: being in a plane does not keep a window alive, so whoever
    // made it has to release it.
    EXPECT_EQ(a->refCount(), 1);
    plane->bringToFront(a);
    EXPECT_EQ(desktop_->getFrontPlane2Window(), a);
    plane->removeSubview(a);
    plane->removeSubview(b);
    EXPECT_EQ(desktop_->countWindows(), 2);  // both in the document plane
}

TEST_F(WindowTest, SearchesByHandleClassAndPoint)
{
    auto* doc = new UDocWindow(URect(10, 10, 200, 150), 0, "Doc");
    auto* editor = new EditorWindow(URect(300, 10, 500, 150), "Editor");
    auto* panel = new UPanel(URect(0, 0, 100, 50), 242, "Panel");
    doc->show();
    editor->show();
    EXPECT_EQ(desktop_->findWindowByHWND(editor->getHWND()), editor);
    EXPECT_EQ(desktop_->findWindowByHWND(panel->getHWND()), panel);
    // The frame is a system window with no toolkit window behind it, so its handle finds nothing.
    EXPECT_EQ(desktop_->findWindowByHWND(frame_), nullptr);
    // The exact class only; collecting takes subclasses too.
    EXPECT_EQ(desktop_->findWindowOfClass("EditorWindow"), editor);
    EXPECT_EQ(desktop_->findWindowOfClass("UDocWindow"), doc);
    // Releasing the window takes it out of the searches. The editor derives from UDocWindow but
    // does not stand in for it when the exact class is wanted.
    doc->release();
    EXPECT_EQ(desktop_->findWindowOfClass("UDocWindow"), nullptr);
    CmLinkedList found;
    desktop_->collectWindows("UDocWindow", found);
    // The editor is collected through its base class; the panel is left out because it is no
    // document window.
    EXPECT_EQ(found.count(), 1);
    EXPECT_TRUE(found.containsPtr(editor));
    // Emptied so that the next count is that of the second collection alone.
    found.removeAll();
    // A null class name collects windows of every class.
    desktop_->collectWindows(nullptr, found);
    EXPECT_EQ(found.count(), 2);
    EXPECT_EQ(found.at(0), panel);  // the panel plane comes before the document plane
    EXPECT_EQ(desktop_->countWindows(), 2);
    // By screen point: the toolkit window under it, nothing over another window.
    const Rect r = plat::win::window_rect(editor->getHWND());
    EXPECT_EQ(desktop_->findWindowAt(UPoint(r.left + 20, r.top + 40)), editor);
    const Rect f = plat::win::window_rect(frame_);
    EXPECT_EQ(desktop_->findWindowAt(UPoint(f.left + 5, f.top + 5)), nullptr);
    // With neither of the two search arguments given there is no match, even though windows exist.
    EXPECT_EQ(desktop_->findWindow(nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, CollectViewsSearchesEveryTreeDepthFirst)
{
    auto* w = new UDocWindow(URect(0, 0, 200, 150), 0, "W");
    auto* group = new UView(URect(0, 0, 100, 100), "group");
    auto* inner = new UView(URect(0, 0, 50, 50), "inner");
    auto* last = new UView(URect(0, 60, 50, 90), "last");
    w->addSubview(group);
    group->addSubview(inner);
    w->addSubview(last);
    CmLinkedList views;
    desktop_->collectViews("UView", views);
    // The window itself counts as the root of its tree, while the planes, views too, are left out.
    ASSERT_EQ(views.count(), 4);
    EXPECT_EQ(views.at(0), w);
    EXPECT_EQ(views.at(1), group);
    // Comes before "last" because the search finishes a branch before moving on to its sibling;
    // level by level it would be third place for "last" instead.
    EXPECT_EQ(views.at(2), inner);
    EXPECT_EQ(views.at(3), last);
    views.removeAll();
    desktop_->collectViews("UWindow", views);
    // The window is a UDocWindow, so this match again goes by base class, and the plain views drop
    // out.
    EXPECT_EQ(views.count(), 1);
}

TEST_F(WindowTest, MessagesGoToEveryWindowUntilOneAnswers)
{
    auto* first = new EditorWindow(URect(0, 0, 100, 100), "1");
    auto* second = new EditorWindow(URect(0, 0, 100, 100), "2");
    FMessage ping("Ping");
    // Nobody answers: 0, and everybody was asked.
    EXPECT_EQ(desktop_->handleMessage(ping), 0);
    EXPECT_TRUE(first->asked && second->asked);
    // The front window (second) is asked first.
    first->asked = second->asked = false;
    // Different answers show which window gave the result: 7 means the front one, 9 would mean the
    // order was reversed.
    second->answer = 7;
    first->answer = 9;
    EXPECT_EQ(desktop_->handleMessage(ping), 7);
    EXPECT_FALSE(first->asked);
}

TEST_F(WindowTest, ScreenRectangleAndMainFrameArea)
{
    EXPECT_EQ(desktop_->getMonitorCount(), 1);
    EXPECT_EQ(desktop_->getScreenRect(),
              URect(plat::win::metric(plat::win::Metric::CxFullScreen),
                    plat::win::metric(plat::win::Metric::CyFullScreen)));
    URect copy;
    desktop_->getScreenRectInto(copy);
    EXPECT_EQ(copy, desktop_->getScreenRect());
    EXPECT_EQ(desktop_->getFrame(), copy);
    // The bounds have the size of the frame but start at 0,0.
    EXPECT_EQ(desktop_->getBounds(), URect(copy.width(), copy.height()));
    // With two monitors the rectangle spans the virtual screen.
    plat::win::set_monitor_count(2);
    // Made after the monitor count was raised, so this desktop sees two monitors from its
    // construction on.
    auto* wide = new UDesktop;
    EXPECT_EQ(wide->getMonitorCount(), 2);
    EXPECT_EQ(wide->getScreenRect(), URect(plat::win::metric(plat::win::Metric::CxVirtualScreen),
                                           plat::win::metric(plat::win::Metric::CyVirtualScreen)));
    EXPECT_NE(wide->getScreenRect(), copy);
    wide->release();
    // Put back before the next desktop is made, which has to see a single monitor again.
    plat::win::set_monitor_count(1);
    desktop_->release();
    desktop_ = new UDesktop;  // the released one took gDesktop with it
    EXPECT_EQ(desktop_->getMainFrameArea(), URect(0, 4, 800, 600 - 40));
}

TEST_F(WindowTest, NewWindowsArePlacedOverTheFrontDocument)
{
    // With no document window open there is nothing to centre on, so the rectangle goes to the
    // middle of the frame area and keeps its size.
    URect lone(0, 0, 100, 80);
    desktop_->placeNewWindow(lone);
    URect want(0, 0, 100, 80);
    want.centerIn(desktop_->getMainFrameArea());
    EXPECT_EQ(lone, want);
    // Not shown, yet it already is the front document window, since construction is enough for
    // that.
    auto* front = new UDocWindow(URect(600, 400, 780, 540), 0, "Front");
    URect r(0, 0, 300, 200);
    desktop_->placeNewWindow(r);
    // Centred on the front window, then kept 16 pixels inside the frame area.
    URect inside(desktop_->getMainFrameArea());
    inside.inset(16);
    EXPECT_TRUE(inside.containsRect(r));
    // The rectangle is moved, not shrunk, to fit.
    EXPECT_EQ(r.width(), 300);
    EXPECT_EQ(r.height(), 200);
    // Centred on x = 690, a width of 300 would reach to 840. In a frame area that ends at 800 the
    // inset edge lies at 784, so the rectangle is pushed left until its right side meets it.
    EXPECT_EQ(r.right, inside.right);
    (void)front;
}

TEST_F(WindowTest, ShowAllPanelsLeavesTheKeptOnesAlone)
{
    // Same style as the plain panel except for the one added bit, so the different outcome below
    // is due to that bit alone.
    auto* kept = new UPanel(URect(0, 0, 100, 50), 242 | UWindow::kKeepPanel, "Kept");
    auto* plain = new UPanel(URect(0, 0, 100, 50), 242, "Plain");
    kept->show();
    plain->show();
    // The argument runs against the method's name: true hides the panels, false shows them again.
    desktop_->showAllPanels(true);
    EXPECT_TRUE(kept->isShown());
    EXPECT_FALSE(plain->isShown());
    desktop_->showAllPanels(false);
    EXPECT_TRUE(plain->isShown());
}

TEST_F(WindowTest, CloseAllClosesEachWindowOnceUnlessAModalLoopRuns)
{
    std::vector<std::string>& log = log_;
    struct Closing : UDocWindow {
        Closing(const char* name, std::vector<std::string>& log) : UDocWindow(URect(0, 0, 100, 100), 0, name), log_(log) {}
        void close() override
        {
            // Logged ahead of the base class's close, so an entry stands for the call itself,
            // whatever the close sets off afterwards.
            log_.push_back(std::string(getName().getText()));
            UDocWindow::close();
        }
        std::vector<std::string>& log_;
    };
    auto* a = new Closing("A", log);
    auto* b = new Closing("B", log);
    auto* owned = new Closing("Owned", log);
    auto* panel = new UPanel(URect(0, 0, 100, 50), 242, "P");
    // The owned window can be reached on its own and through its owner, yet must turn up in the
    // log only once.
    b->addOwnedWindow(owned);
    (void)a;
    (void)panel;
    // During a modal loop nothing is closed.
    auto* modal = new UDocWindow(URect(0, 0, 50, 50), 0, "Modal");
    bool refused = false;
    // A bare system window outside the toolkit; its handler is the way to run test code while the
    // modal loop is turning.
    const WinId helper = top("Helper", 0, 0, 50, 50, plat::win::Style::Popup);
    constexpr uint32_t kCheck = 0x8000 + 9;
    on(helper, [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg != kCheck)
            return std::nullopt;
        // The attempt has to come before stopModal, while the loop still counts as running;
        // closeAll answers false then.
        refused = !desktop_->closeAll();
        the_controller->stopModal(0);
        return 0;
    });
    // Posted before the loop starts, as runModal does not return until the loop ends. The message
    // waits in the queue and is picked up inside.
    plat::win::post_message(helper, kCheck, 0, 0);
    the_controller->runModal(modal);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(log.empty());
    // The modal window is closed and its messages are worked off here, so the counts below cover
    // only A, B and Owned.
    modal->close();
    ASSERT_TRUE(plat::win::pump_until_idle());
    // Front to back, panels first; the posted closes arrive later.
    EXPECT_TRUE(desktop_->closeAll());
    EXPECT_EQ(log, (std::vector<std::string>{"Owned", "B", "A"}));
    EXPECT_EQ(desktop_->getFrontPanel(), nullptr);
    // The panel has left its plane at once, but the three document windows still count until their
    // posted closes are handled by the pump below.
    EXPECT_EQ(desktop_->countWindows(), 3);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(desktop_->countWindows(), 0);
}


TEST_F(WindowTest, TheDesktopDrawsOnTheWholeDisplay)
{
    UDrawDevice* device = desktop_->getDrawDevice();
    ASSERT_NE(device, nullptr);
    // What is handed out is a device for the whole screen, not one tied to a window.
    EXPECT_TRUE(device->isA("UScreen"));
    EXPECT_EQ(desktop_->boundDrawDevice(), device);
    // The desktop stays bound to the device only as long as the caller holds it; releasing it ends
    // the binding.
    device->release();
    EXPECT_EQ(desktop_->boundDrawDevice(), nullptr);
    // The desktop itself never closes, and tiles the document windows by default.
    desktop_->close();
    auto* a = new UDocWindow(URect(0, 0, 200, 150), 0, "A");
    auto* b = new UDocWindow(URect(0, 0, 200, 150), 0, "B");
    a->show();
    b->show();
    desktop_->tileWindows(true, nullptr, nullptr);
    const Rect area = plat::win::client_rect(client_);
    // The front window gets the upper half and the one behind it the lower. Both use the height
    // halved and rounded down, so an odd pixel falls to the lower window: 501 gives 0 to 250 and
    // 250 to 501.
    EXPECT_EQ(place(b->getHWND()), (Rect{0, 0, area.width(), area.height() / 2}));
    EXPECT_EQ(place(a->getHWND()), (Rect{0, area.height() / 2, area.width(), area.height()}));
}

TEST_F(WindowTest, AQuitEndsTheModalLoopAndStaysForTheOuterLoop)
{
    auto* modal = new UDocWindow(URect(0, 0, 100, 100), 0, "Modal");
    const WinId helper = top("Helper", 0, 0, 50, 50, plat::win::Style::Popup);
    constexpr uint32_t kQuit = 0x8000 + 9;
    on(helper, [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg != kQuit)
            return std::nullopt;
        // Checked from inside the handler, the only moment at which the loop is running and the
        // desktop has its modal window.
        EXPECT_TRUE(the_controller->inModalLoop());
        EXPECT_EQ(desktop_->getModalWindow(), modal);
        plat::win::post_quit_message(3);
        return 0;
    });
    plat::win::post_message(helper, kQuit, 0, 0);
    // The loop returns 0 and not the quit code 3; the code stays with the message for the outer
    // loop.
    EXPECT_EQ(the_controller->runModal(modal), 0);
    EXPECT_FALSE(the_controller->inModalLoop());
    EXPECT_EQ(desktop_->getModalWindow(), nullptr);
    // The next attempt to process events meets the same quit and reports that there is nothing
    // more to do, without using the message up.
    EXPECT_FALSE(the_controller->processNextEvent());
    plat::win::Message m;
    // Takes the quit out of the queue, both to read its code and to keep it from ending a later
    // message loop.
    ASSERT_TRUE(plat::win::peek_message(m, WinId{}, 0, 0, plat::win::Pm::Remove));
    EXPECT_EQ(m.id, plat::win::Msg::Quit);
    EXPECT_EQ(m.wp, 3u);
}

}  // namespace toolkittest
