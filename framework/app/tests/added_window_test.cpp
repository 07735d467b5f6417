// A framework view inside a foreign system window, on the headless desktop.

#include <gtest/gtest.h>

#include <vector>
#include "framework/app/added_window.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "platform/base/clock.h"
#include "platform/win/codes.h"
#include "platform/win/win.h"

namespace {

namespace win = plat::win;

// Records the wheel distances it is given; answers 1 for them.
class WheelView : public UView {
public:
    explicit WheelView(const URect& frame) : UView(frame, "wheel") {}
    // The fixed answer 1 lets a test tell a wheel message taken here from one passed on to UView.
    int32_t handleMessage(FMessage& message) override
    {
        if (!message.isNamed("Wheel"))
            return UView::handleMessage(message);
        distances.push_back(message.getInt("Distance"));
        return 1;
    }
    std::vector<int32_t> distances;
};

// Adds no behaviour of its own, so whatever the tests observe comes from the framework's window.
intptr_t foreignProc(win::WinId hwnd, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    return win::default_window_proc(hwnd, msg, wp, lp);
}

class AddedWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can count on
        // foreign_ being valid.
        ASSERT_TRUE(win::start_headless());
        win::ClassInfo info;
        info.name = "ForeignDialog";
        info.proc = &foreignProc;
        win::register_class(info);
        win::CreateInfo create;
        create.class_name = "ForeignDialog";
        create.style = win::Style::Overlapped | win::Style::Visible;
        create.x = 100;
        create.y = 100;
        // The expected sizes and positions in the dialog test are derived from this width and
        // height.
        create.width = 400;
        create.height = 300;
        foreign_ = win::create_window(create);
        ASSERT_TRUE(foreign_);
    }
    void TearDown() override { win::reset_desktop(); }

    // Declared first, so the virtual clock is in place before the controller is built and until
    // after it is destroyed.
    plat::VirtualClockScope clock_;
    UController controller_;
    win::WinId foreign_;
};

TEST_F(AddedWindowTest, HostsTheViewInAVisibleChildAndGivesItTheWheelFirst)
{
    auto* view = new WheelView(URect(0, 0, 200, 60));
    auto* window = new UAddedWindow(view);
    EXPECT_EQ(window->getHostedView(), view);
    EXPECT_EQ(view->getParent(), window);
    EXPECT_EQ(view->getSizing(), 0xF00u);
    EXPECT_FALSE(window->isShown());
    window->show();  // no system window yet
    EXPECT_FALSE(window->isShown());

    ASSERT_TRUE(window->createSystemWindow(foreign_));
    const win::WinId child = window->getHWND();
    EXPECT_EQ(win::parent(child), foreign_);
    EXPECT_EQ(win::class_name(child), "AddedWindow");
    EXPECT_EQ(win::window_text(child), "Added Window");
    // The system window is visible as soon as it is created, before show() is called again.
    EXPECT_TRUE(win::is_visible(child));
    EXPECT_EQ(win::client_rect(child).width(), 200);
    window->show();
    EXPECT_TRUE(window->isShown());

    // One notch towards the user, then two away.
    win::send_message(child, win::Msg::MouseWheel, uintptr_t(uint16_t(-120)) << 16, 0);
    win::send_message(child, win::Msg::MouseWheel, uintptr_t(240) << 16, 0);
    EXPECT_EQ(view->distances, (std::vector<int32_t>{-1, 2}));
    FMessage other("Other");
    // The view answers 1 only to the wheel, so another message must produce something else.
    EXPECT_NE(window->handleMessage(other), 1);

    // The object goes, the child window stays and no longer reaches it.
    window->release();
    EXPECT_TRUE(win::is_window(child));
    win::send_message(child, win::Msg::MouseWheel, uintptr_t(120) << 16, 0);
    // Still the two earlier entries. The view can be read here because the test holds its own
    // reference, released last.
    EXPECT_EQ(view->distances.size(), 2u);
    view->release();
}

TEST_F(AddedWindowTest, AttachingToADialogSizesTheViewAndPlacesTheChildDialogAtTheBottom)
{
    win::CreateInfo create;
    create.class_name = "ForeignDialog";
    create.style = win::Style::Child | win::Style::Visible;
    create.parent = foreign_;
    // Deliberately tiny, so that the later size of 400 by 40 can only come from attaching.
    create.width = 10;
    create.height = 10;
    const win::WinId hook = win::create_window(create);
    ASSERT_TRUE(hook);
    auto* view = new WheelView(URect(0, 0, 50, 40));
    UAddedWindow* window = attach_view_to_dialog(view, hook);
    ASSERT_NE(window, nullptr);
    // The width follows the dialog's 400 and not the 50 the view was made with; its height of 40
    // is kept and passed on to the child dialog.
    EXPECT_EQ(view->getFrame().width(), 400 - 8);
    EXPECT_TRUE(window->isShown());
    const win::Rect placed = win::window_rect(hook);
    EXPECT_EQ(placed.height(), 40);
    EXPECT_EQ(placed.width(), 400);
    // In the dialog's client coordinates: one pixel above its outer height.
    EXPECT_EQ(placed.top, win::client_to_screen(foreign_, {0, 300 - 1}).y);
    window->close();
    window->release();
    view->release();
}

}  // namespace
