// Event routing over the shell's classic layer: the shared window procedure (mouse, wheel,
// keys, commands, scrolling, sizes and window messages), the classic layer's handlers of
// document windows and panels, key decoding and the controller's key passes, focus and hover
// tracking.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "framework/core/message.h"
#include "framework/ui/drawing/color_space.h"
#include "framework/ui/drawing/cursor.h"
#include "framework/ui/drawing/palette.h"
#include "framework/ui/tests/view_test_support.h"
#include "framework/ui/tests/input_test_support.h"
#include "framework/ui/windows/window_proc.h"
#include "platform/win/controls/button.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/host/headless.h"
#include "platform/win/input/input.h"
#include "platform/win/input/keyboard.h"
#include "platform/win/windows/window_pos.h"
#include "shell/start/application.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace toolkittest {

using WindowTest = ToolkitTest;
using windowtest::press_button;
using windowtest::press_key;
namespace Msg = plat::win::Msg;
using plat::win::make_long;

// A plain toolkit window that makes its own system window on the toolkit's document-window
// class, as the plain dialog does, and logs the messages it answers.
class PlainWindow : public UWindow {
public:
    PlainWindow(const URect& frame, uint32_t style, std::vector<std::string>* log)
        : UWindow(frame, int(style), "plain"), log_(log)
    {
        plat::win::CreateInfo info;
        info.class_name = kDocWindowClass;
        info.style = plat::win::Style::OverlappedWindow;
        info.x = frame.left;
        info.y = frame.top;
        info.width = frame.width();
        info.height = frame.height();
        const WinId hwnd = plat::win::create_window(info);
        plat::win::set_window_long_ptr(hwnd, plat::win::Gwl::UserData, reinterpret_cast<intptr_t>(this));
        setHWND(hwnd);
        updateFrame();
        boundsFromFrame();
        setFlag(kVisible, true);
        plat::win::show_window(hwnd, plat::win::Show::ShowNormal);
    }
    ~PlainWindow() override
    {
        plat::win::set_window_long_ptr(getHWND(), plat::win::Gwl::UserData, 0);
        plat::win::destroy_window(getHWND());
    }
    CmObject* clone() const override { return nullptr; }

    int32_t handleMessage(FMessage& message) override
    {
        if (message.isNamed("Wheel") && log_ != nullptr)
            log_->push_back("plain wheel " + std::to_string(message.getInt("Distance")));
        return UWindow::handleMessage(message);
    }
    bool activated() override
    {
        if (log_ != nullptr)
            log_->push_back("plain activated");
        return true;
    }
    bool requestClose() override
    {
        if (log_ != nullptr)
            log_->push_back("plain close");
        return false;
    }
    bool parentResized(const URect& oldBounds) override
    {
        if (log_ != nullptr)
            log_->push_back("plain layout");
        return UWindow::parentResized(oldBounds);
    }

private:
    std::vector<std::string>* log_;
};

// A view that answers the wheel with a given answer, and may stand for a class by kind test.
class RoutedView : public LoggingView {
public:
    RoutedView(const URect& frame, const char* name, std::vector<std::string>* log, const char* kind = nullptr)
        : LoggingView(frame, name, log), log_(log), kind_(kind)
    {
    }
    bool isKindOf(const char* name) const override
    {
        return (kind_ != nullptr && std::strcmp(name, kind_) == 0) || LoggingView::isKindOf(name);
    }
    int32_t handleMessage(FMessage& message) override
    {
        if (message.isNamed("Wheel"))
            log_->push_back(std::string(getName().getText()) + " wheel " + std::to_string(message.getInt("Distance")));
        return wheelAnswer;
    }
    bool keyDown(const UKeyStroke& key) override
    {
        log_->push_back(std::string(getName().getText()) + " keyDown " + std::to_string(int(key.character)));
        return takesKeys;
    }
    bool keyUp(const UKeyStroke&) override
    {
        log_->push_back(std::string(getName().getText()) + " keyUp");
        return takesKeys;
    }
    int32_t wheelAnswer = 0;
    bool takesKeys = false;

private:
    std::vector<std::string>* log_;
    const char* kind_;
};

class ScrollBarView : public RoutedView, public UScrollBarLink {
public:
    using RoutedView::RoutedView;
    bool scroll(int32_t code, int32_t position) override
    {
        scrolls.push_back({code, position});
        return true;
    }
    std::vector<std::pair<int32_t, int32_t>> scrolls;
};

class EditView : public RoutedView, public UEditColorsLink {
public:
    using RoutedView::RoutedView;
    plat::gfx::ColorRef editTextColor() const override { return 0x0000FF; }
    plat::gfx::ColorRef editBackColor() const override { return back; }
    plat::gfx::ColorRef back = 0x00FF00;
};

class MenuBarDouble : public UMenuBarLink {
public:
    void retainBar() override { ++refs; }
    void releaseBar() override { --refs; }
    void bindToWindow(UWindow* window) override { bound = window; }
    bool handleCommand(int32_t id) override
    {
        commands.push_back(id);
        return true;
    }
    void addWindowEntry(UWindow*) override {}
    void removeWindowEntry(UWindow*) override {}
    int refs = 0;
    UWindow* bound = nullptr;
    std::vector<int32_t> commands;
};

class RoutingTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window_ = new PlainWindow(URect(100, 100, 500, 400), 0, &log_);
        group_ = new RoutedView(URect(10, 10, 200, 200), "group", &log_);
        leaf_ = new RoutedView(URect(20, 20, 100, 100), "leaf", &log_);
        window_->addSubview(group_);
        group_->addSubview(leaf_);
        plat::win::set_active_window(window_->getHWND());
        ASSERT_TRUE(plat::win::pump_until_idle());
        log_.clear();
    }
    void TearDown() override
    {
        window_->release();
        WindowTest::TearDown();
    }
    intptr_t send(uint32_t msg, uintptr_t wp, intptr_t lp)
    {
        return plat::win::send_message(window_->getHWND(), msg, wp, lp);
    }
    // A child window of the window at (x, 0) with the given id, standing for the view.
    WinId controlWindow(UView* view, int x, uintptr_t id)
    {
        const WinId win = wintest::DesktopTest::child(window_->getHWND(), x, 0, 10, 10, id);
        set_control_object(win, view);
        return win;
    }
    Point screenOf(UView* view, int x, int y)
    {
        UPoint p(x, y);
        view->localToScreen(p);
        return {p.x, p.y};
    }

    PlainWindow* window_ = nullptr;
    RoutedView* group_ = nullptr;
    RoutedView* leaf_ = nullptr;
};

TEST_F(RoutingTest, WheelStepsTruncateAndBubbleUpToTheWindow)
{
    struct Case {
        int delta;
        int leafAnswer;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {60, 0, {"leaf wheel 0", "group wheel 0", "plain wheel 0"}},
        {-240, 0, {"leaf wheel -2", "group wheel -2", "plain wheel -2"}},
        {-119, 0, {"leaf wheel 0", "group wheel 0", "plain wheel 0"}},
        {360, 1, {"leaf wheel 3"}},
        // Only an answer of 1 ends the walk.
        {120, -1, {"leaf wheel 1", "group wheel 1", "plain wheel 1"}},
    };
    const Point over = screenOf(leaf_, 5, 5);
    for (const Case& c : cases) {
        log_.clear();
        leaf_->wheelAnswer = c.leafAnswer;
        EXPECT_EQ(send(Msg::MouseWheel, make_long(0, uint32_t(c.delta)), plat::win::pack_point(over)), 0);
        EXPECT_EQ(log_, c.want) << c.delta;
    }
    // A scripted wheel turn reaches the same views through the focus window.
    log_.clear();
    leaf_->wheelAnswer = 0;
    plat::win::script_move(soon(1), over);
    plat::win::script_wheel(soon(2), -120);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(log_, (std::vector<std::string>{"leaf wheel -1", "group wheel -1", "plain wheel -1"}));
}

TEST_F(RoutingTest, ActivationAndCloseMessages)
{
    send(Msg::Activate, plat::win::Wa::ClickActive, 0);
    send(Msg::Activate, plat::win::Wa::Inactive, 0);
    EXPECT_TRUE(log_.empty());
    send(Msg::Activate, plat::win::Wa::Active, 0);
    EXPECT_EQ(log_, (std::vector<std::string>{"plain activated"}));
    log_.clear();
    EXPECT_EQ(send(Msg::Close, 0, 0), 0);
    EXPECT_EQ(log_, (std::vector<std::string>{"plain close"}));
    EXPECT_TRUE(plat::win::is_window(window_->getHWND()));
    EXPECT_EQ(send(Msg::EraseBkgnd, 0, 0), 0);
}

TEST_F(RoutingTest, SizeMessagesKeepTheStateAndLayOut)
{
    window_->setMaximizedBit(true);
    send(Msg::Size, plat::win::SizeType::Maximized, make_long(300, 200));
    EXPECT_TRUE(window_->isMaximized());
    EXPECT_EQ(log_, (std::vector<std::string>{"plain layout"}));
    log_.clear();
    send(Msg::Size, plat::win::SizeType::Minimized, 0);
    EXPECT_TRUE(window_->isMinimized());
    EXPECT_FALSE(window_->isMaximized());
    EXPECT_TRUE(log_.empty());
    send(Msg::Size, plat::win::SizeType::Restored, make_long(300, 200));
    EXPECT_FALSE(window_->isMinimized());
    EXPECT_EQ(log_, (std::vector<std::string>{"plain layout"}));
    // Shift held while the size changes: owned windows follow, for that message only.
    auto* owned = new UDocWindow(URect(0, 0, 100, 100), 0, "owned");
    owned->show();
    window_->addOwnedWindow(owned);
    press_key(plat::win::Vk::Shift, true);
    send(Msg::Size, plat::win::SizeType::Minimized, 0);
    EXPECT_FALSE(owned->isShown());
    EXPECT_FALSE(owned_windows_follow());
    press_key(plat::win::Vk::Shift, false);
    send(Msg::Size, plat::win::SizeType::Restored, 0);
    EXPECT_TRUE(owned->isShown());
    window_->removeOwnedWindow(owned);
}

TEST_F(RoutingTest, MinMaxInfoFromLimitsBorderAndZoomRect)
{
    const Rect outer = plat::win::window_rect(window_->getHWND());
    const Rect client = plat::win::client_rect(window_->getHWND());
    const int dx = outer.width() - client.width();
    const int dy = outer.height() - client.height();
    ASSERT_EQ(dx, 8);
    ASSERT_EQ(dy, 27);
    plat::win::MinMaxInfo info;
    info.min_track = {1, 2};
    info.max_track = {3, 4};
    EXPECT_EQ(send(Msg::GetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info)), 0);
    EXPECT_EQ(info.min_track, (Point{88, 47}));
    EXPECT_EQ(info.max_track, (Point{2008, 2027}));
    EXPECT_EQ(info.max_position, (Point{-4, -23}));
    const Rect area = plat::win::client_rect(client_);
    EXPECT_EQ(info.max_size, (Point{area.width() + dx, area.height() + dy}));
    // A zoom rectangle sets the maximised size; limits of 0 keep the system's tracking.
    window_->setZoomRect(URect(0, 0, 300, 200));
    window_->setSizeLimits(URect(0, 0, 0, 0));
    info.min_track = {1, 2};
    info.max_track = {3, 4};
    send(Msg::GetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info));
    EXPECT_EQ(info.max_size, (Point{308, 227}));
    EXPECT_EQ(info.min_track, (Point{1, 2}));
    EXPECT_EQ(info.max_track, (Point{3, 4}));
    // Minimised: the default answers.
    window_->setMinimizedBit(true);
    info.max_size = {5, 5};
    send(Msg::GetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info));
    EXPECT_NE(info.max_size, (Point{308, 227}));
}

TEST_F(RoutingTest, PressesRecordButtonsPointerAndDoubleClickAnswer)
{
    const Point at = screenOf(leaf_, 7, 9);
    plat::win::script_click(soon(1), at, 3);
    ASSERT_TRUE(plat::win::pump_until_idle());
    // Middle button: bit 2; the press reached the leaf at its local point.
    EXPECT_EQ(the_controller->eventMouseButtons(), 2);
    EXPECT_EQ(the_controller->lastPointerX(), at.x);
    EXPECT_EQ(the_controller->lastPointerY(), at.y);
    EXPECT_EQ(leaf_->lastPoint, UPoint(7, 9));
    EXPECT_EQ(log_, (std::vector<std::string>{"group.down", "leaf.down"}));
    // The double-click answer is decided once, until the next press resets it.
    EXPECT_FALSE(the_controller->isDoubleClick());
    const Point left = screenOf(leaf_, 1, 1);
    const uint32_t start = soon(1);
    plat::win::script_click(start, left, 1);
    plat::win::script_click(start + 50, left, 1);
    plat::win::pump_for(20);
    EXPECT_EQ(the_controller->eventMouseButtons(), 1);
    EXPECT_TRUE(the_controller->isDoubleClick());
    ASSERT_TRUE(plat::win::pump_until_idle());
}

TEST_F(RoutingTest, PressesWithTwoButtonsHeldAreIgnoredAndEndTheInPlaceEdit)
{
    press_button(1, true);
    press_button(2, true);
    EXPECT_FALSE(window_->mouseDown(UPoint(40, 40)));
    EXPECT_TRUE(log_.empty());
    press_button(2, false);
    press_button(1, false);
    // A press outside the editing view ends the edit and clears both focus views.
    auto* edit = new RoutedView(URect(250, 10, 300, 40), "edit", &log_);
    window_->addSubview(edit);
    window_->setFocusView(edit);
    the_controller->storeFocusView(edit);
    the_controller->setInPlaceEdit(edit);
    window_->mouseDown(UPoint(40, 40));
    EXPECT_EQ(the_controller->getInPlaceEdit(), nullptr);
    EXPECT_EQ(the_controller->getFocusView(), nullptr);
    EXPECT_EQ(window_->getFocusView(), nullptr);
    EXPECT_EQ(log_, (std::vector<std::string>{"edit.lost", "group.down", "leaf.down"}));
    EXPECT_FALSE(the_controller->trackingSuspended());
    // A press on the editing view itself keeps it.
    the_controller->setInPlaceEdit(edit);
    window_->mouseDown(UPoint(260, 20));
    EXPECT_EQ(the_controller->getInPlaceEdit(), edit);
    the_controller->setInPlaceEdit(nullptr);
}

TEST_F(RoutingTest, CommandsFromControlsMenuBarsAndNotifications)
{
    // A control's child window: the control (or its radio group) takes a press at the pointer.
    auto* radio = new RoutedView(URect(220, 10, 380, 100), "radio", &log_, "URadioGroup");
    auto* control = new RoutedView(URect(10, 10, 60, 40), "control", &log_, "UControl");
    control->setWantsFocus(true);
    window_->addSubview(radio);
    radio->addSubview(control);
    auto* plainControl = new RoutedView(URect(300, 200, 350, 230), "button", &log_, "UControl");
    plainControl->setWantsFocus(true);
    window_->addSubview(plainControl);
    const WinId child = controlWindow(control, 0, 1);
    const WinId other = controlWindow(plainControl, 20, 2);
    const Point pointer = screenOf(plainControl, 4, 6);
    rest_cursor(pointer);
    EXPECT_EQ(send(Msg::Command, 1, intptr_t(other.v)), 0);
    EXPECT_EQ(plainControl->lastPoint, UPoint(4, 6));
    EXPECT_EQ(the_controller->getFocusView(), plainControl);
    EXPECT_EQ(the_controller->lastPointerX(), pointer.x);
    log_.clear();
    EXPECT_EQ(send(Msg::Command, 1, intptr_t(child.v)), 0);
    EXPECT_EQ(log_.front(), "radio.down");
    // A notification (high word not 0) is dropped.
    log_.clear();
    EXPECT_EQ(send(Msg::Command, make_long(1, 5), intptr_t(other.v)), 0);
    EXPECT_TRUE(log_.empty());
    // Without control: the window's own menu bar takes the command after activation.
    MenuBarDouble bar;
    EXPECT_EQ(send(Msg::Command, 40, 0), 0);
    window_->setMenuBar(&bar);
    EXPECT_EQ(bar.refs, 1);
    EXPECT_EQ(bar.bound, window_);
    EXPECT_EQ(send(Msg::Command, 40, 0), 0);
    EXPECT_EQ(bar.commands, (std::vector<int32_t>{40}));
    EXPECT_EQ(log_.back(), "plain activated");
    window_->setMenuBar(nullptr);
    EXPECT_EQ(bar.refs, 0);
    EXPECT_EQ(bar.bound, nullptr);
    set_control_object(child, nullptr);
    set_control_object(other, nullptr);
    EXPECT_EQ(control_object(child), nullptr);
}

TEST_F(RoutingTest, ScrollBarsAndEditFieldsOfChildWindows)
{
    auto* bar = new ScrollBarView(URect(0, 0, 16, 100), "bar", &log_, "UScrollBar");
    auto* edit = new EditView(URect(20, 0, 100, 20), "edit", &log_, "UTextEdit");
    window_->addSubview(bar);
    window_->addSubview(edit);
    const WinId barWin = controlWindow(bar, 0, 1);
    const WinId editWin = controlWindow(edit, 20, 2);
    // The position is the high word as it stands: a word, never negative.
    EXPECT_EQ(send(Msg::VScroll, make_long(5, 40000), intptr_t(barWin.v)), 0);
    EXPECT_EQ(send(Msg::HScroll, make_long(1, 0), intptr_t(editWin.v)), 0);
    EXPECT_EQ(bar->scrolls, (std::vector<std::pair<int32_t, int32_t>>{{5, 40000}}));
    const plat::gfx::DcId dc = plat::win::get_dc(editWin);
    const intptr_t brush = send(Msg::CtlColorEdit, dc.v, intptr_t(editWin.v));
    ASSERT_NE(brush, -1);
    EXPECT_EQ(plat::gfx::text_color(dc), 0x0000FFu);
    EXPECT_EQ(plat::gfx::bk_color(dc), 0x00FF00u);
    plat::gfx::LogBrush info;
    ASSERT_TRUE(plat::gfx::brush_info(plat::gfx::GdiId{uint32_t(brush)}, &info));
    EXPECT_EQ(info.color, 0x00FF00u);
    // The same brush while the colour stays; a new one for a new colour.
    EXPECT_EQ(send(Msg::CtlColorEdit, dc.v, intptr_t(editWin.v)), brush);
    edit->back = 0x123456;
    const intptr_t second = send(Msg::CtlColorEdit, dc.v, intptr_t(editWin.v));
    EXPECT_EQ(plat::gfx::object_kind(plat::gfx::GdiId{uint32_t(brush)}), plat::gfx::ObjKind::None);
    forget_edit_brush(edit);
    EXPECT_EQ(plat::gfx::object_kind(plat::gfx::GdiId{uint32_t(second)}), plat::gfx::ObjKind::None);
    // Not an edit field: the default answers.
    EXPECT_EQ(shared_window_proc(window_->getHWND(), Msg::CtlColorEdit, dc.v, intptr_t(barWin.v)), -1);
    plat::win::release_dc(editWin, dc);
    set_control_object(barWin, nullptr);
    set_control_object(editWin, nullptr);
}

TEST_F(RoutingTest, CursorModalActivationAndWindowsWithoutObject)
{
    auto* cursor = new UCursor(0);
    the_controller->setCursor(cursor, leaf_);
    cursor->release();
    EXPECT_EQ(send(Msg::SetCursor, window_->getHWND().v, make_long(plat::win::Ht::Caption, Msg::MouseMove)),
              plat::win::default_window_proc(window_->getHWND(), Msg::SetCursor, window_->getHWND().v,
                                             make_long(plat::win::Ht::Caption, Msg::MouseMove)));
    EXPECT_NE(the_controller->getCursor(), nullptr);
    EXPECT_EQ(send(Msg::SetCursor, window_->getHWND().v, make_long(plat::win::Ht::Client, Msg::MouseMove)), 1);
    EXPECT_EQ(the_controller->getCursor(), nullptr);
    // While a modal window is open, presses on other windows are eaten.
    EXPECT_EQ(shared_window_proc(window_->getHWND(), Msg::MouseActivate, 0, 0), -1);
    auto* modal = new PlainWindow(URect(0, 0, 100, 100), 0, nullptr);
    gDesktop->getModalPlane()->addSubview(modal);
    EXPECT_EQ(shared_window_proc(window_->getHWND(), Msg::MouseActivate, 0, 0), 4);
    EXPECT_EQ(shared_window_proc(modal->getHWND(), Msg::MouseActivate, 0, 0), -1);
    gDesktop->getModalPlane()->removeSubview(modal);
    modal->release();
    // A system window without window object.
    const WinId bare = top("bare", 0, 0, 100, 100);
    plat::win::invalidate_rect(bare, nullptr, false);
    struct Case {
        uint32_t msg;
        intptr_t lp;
        int32_t want;
    };
    const Case cases[] = {
        {Msg::Destroy, 0, 0},  {Msg::Paint, 0, 0},   {Msg::Close, 0, 0},
        {Msg::EraseBkgnd, 0, 0}, {Msg::HScroll, 0, 0}, {Msg::VScroll, 0, 0},
        {Msg::SetCursor, plat::win::Ht::Client, 1}, {Msg::SetCursor, plat::win::Ht::Caption, -1},
        {Msg::Move, 0, -1}, {Msg::Command, 0, -1}, {Msg::LButtonDown, 0, -1}, {Msg::GetMinMaxInfo, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shared_window_proc(bare, c.msg, 0, c.lp), c.want) << c.msg;
    Rect left;
    EXPECT_FALSE(plat::win::update_rect(bare, &left, false));  // the paint validated it
    EXPECT_EQ(shared_window_proc(bare, Msg::QueryNewPalette, 0, 0), 0);  // no palette display
}

TEST_F(RoutingTest, MovesAndPaintsReachTheWindow)
{
    plat::win::move_window(window_->getHWND(), 150, 120, 400, 300, true);
    EXPECT_EQ(window_->getFrame().left, 150);
    EXPECT_EQ(window_->getFrame().top, 120);
    log_.clear();
    plat::win::invalidate_rect(window_->getHWND(), nullptr, true);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(log_, (std::vector<std::string>{"group.draw", "leaf.draw"}));

    // Deferred drawing: a paint draws nothing but takes the update off, so that the system
    // does not ask again and again; the window draws whole when the deferral ends.
    log_.clear();
    window_->setDeferredDraw(true);
    plat::win::invalidate_rect(window_->getHWND(), nullptr, true);
    EXPECT_EQ(send(Msg::Paint, 0, 0), 0);
    EXPECT_FALSE(plat::win::update_rect(window_->getHWND(), nullptr, false));
    EXPECT_TRUE(log_.empty());
    window_->setDeferredDraw(false);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(log_, (std::vector<std::string>{"group.draw", "leaf.draw"}));
}

TEST(KeyDecoding, UnshiftedCharacterAndSpecialCode)
{
    struct Case {
        uint16_t vk;
        char character;
        char code;
        bool decoded;
    };
    const Case cases[] = {
        {'A', 'a', 0, true},
        {'7', '7', 0, true},
        {plat::win::Vk::Space, ' ', 7, true},
        {plat::win::Vk::Return, '\r', 4, true},
        {plat::win::Vk::Escape, 27, 6, true},
        {plat::win::Vk::Delete, 0, 22, true},
        {plat::win::Vk::F1, 0, 40, true},
        {0x7B, 0, 51, true},  // F12
        {plat::win::Vk::Numpad0 + 9, 0, 33, true},
        {plat::win::Vk::Scroll, 0, 53, true},
        {plat::win::Vk::Shift, 0, 0, false},
        {plat::win::Vk::LWin, 0, 0, false},
    };
    for (const Case& c : cases) {
        const plat::win::KeyCode key = plat::win::key_code(c.vk);
        const uint32_t keyData = 1u | uint32_t(key.scan) << 16;
        char character = 'z';
        char code = 'z';
        EXPECT_EQ(decode_virtual_key(keyData, c.vk, character, code), c.decoded) << c.vk;
        if (c.vk != plat::win::Vk::Numpad0 + 9) {
            EXPECT_EQ(character, c.character) << c.vk;
        }
        EXPECT_EQ(code, c.code) << c.vk;
    }
}

TEST_F(WindowTest, DocumentKeysAndEditCommandsGoThroughBothKeyPasses)
{
    std::vector<std::string>& log = log_;
    struct KeyWindow : UDocWindow {
        KeyWindow(std::vector<std::string>& log) : UDocWindow(URect(0, 0, 200, 150), 0, "K"), log_(log) {}
        bool keyDown(const UKeyStroke& k) override
        {
            log_.push_back("down " + std::to_string(int(k.character)) + " " + std::to_string(int(k.code)) + " " +
                           std::to_string(int(k.modifiers)));
            return false;
        }
        bool keyUp(const UKeyStroke& k) override
        {
            log_.push_back("up " + std::to_string(int(k.character)) + " " + std::to_string(int(k.code)) + " " +
                           std::to_string(int(k.modifiers)));
            return answer;
        }
        std::vector<std::string>& log_;
        bool answer = true;
    };
    auto* w = new KeyWindow(log);
    ChildWindow* record = record_of(w);
    // Shift+A: the character stays "a", the modifier is Shift.
    press_key(plat::win::Vk::Shift, true);
    const plat::win::KeyCode a = plat::win::key_code('A');
    record->args[1] = 'A';
    record->args[2] = 1;
    record->args[3] = int16_t(a.scan);
    EXPECT_EQ(doc_window_event_handler(record, 6), 1);
    press_key(plat::win::Vk::Shift, false);
    EXPECT_EQ(log, (std::vector<std::string>{"down 97 0 1", "up 97 0 1"}));
    // A key without character or code answers 0 and reaches nobody.
    log.clear();
    record->args[1] = plat::win::Vk::Shift;
    EXPECT_EQ(doc_window_event_handler(record, 6), 0);
    EXPECT_TRUE(log.empty());
    // The Edit commands 2 to 5 are Ctrl strokes; 1 goes to the mixer's handling.
    struct Case {
        int16_t command;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {2, {"down 120 0 4", "up 120 0 4"}},
        {3, {"down 99 0 4", "up 99 0 4"}},
        {4, {"down 118 0 4", "up 118 0 4"}},
        {5, {"down 0 22 4", "up 0 22 4"}},
        {9, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        record->args[0] = c.command;
        EXPECT_EQ(doc_window_event_handler(record, 8), 1) << c.command;
        EXPECT_EQ(log, c.want) << c.command;
    }
    w->answer = false;
    record->args[0] = 5;
    EXPECT_EQ(doc_window_event_handler(record, 8), 0);
    PendingServicesProbe probe;
    record->args[0] = 1;
    EXPECT_EQ(doc_window_event_handler(record, 8), 1);
    EXPECT_EQ(probe.mixerEdits, (std::vector<ChildWindow*>{record}));
}

TEST_F(WindowTest, KeyPassesOfferTheStrokeInTurn)
{
    std::vector<std::string>& log = log_;
    struct KeyWindow : UDocWindow {
        explicit KeyWindow(std::vector<std::string>& log) : UDocWindow(URect(0, 0, 200, 150), 0, "W"), log_(log) {}
        bool keyDown(const UKeyStroke&) override { return log_.push_back("window keyDown"), takes; }
        bool keyUp(const UKeyStroke&) override { return log_.push_back("window keyUp"), takes; }
        std::vector<std::string>& log_;
        bool takes = false;
    };
    auto* w = new KeyWindow(log);
    auto* focus = new RoutedView(URect(0, 0, 50, 50), "focus", &log);
    focus->setWantsFocus(true);
    w->addSubview(focus);
    // Nobody takes it and there is no application: false.
    const UKeyStroke stroke('q', 0, 0);
    EXPECT_FALSE(the_controller->dispatchKeyDown(stroke));
    EXPECT_EQ(log, (std::vector<std::string>{"window keyDown"}));
    log.clear();
    EXPECT_TRUE(the_controller->focusWindowOf(focus));
    EXPECT_EQ(w->getFocusView(), focus);
    EXPECT_EQ(log, (std::vector<std::string>{"focus.gained"}));
    log.clear();
    EXPECT_FALSE(the_controller->dispatchKeyDown(stroke));
    EXPECT_EQ(log, (std::vector<std::string>{"focus keyDown 113", "window keyDown"}));
    // The first that takes it ends the pass.
    log.clear();
    focus->takesKeys = true;
    EXPECT_TRUE(the_controller->dispatchKeyDown(stroke));
    EXPECT_EQ(log, (std::vector<std::string>{"focus keyDown 113"}));
    log.clear();
    focus->takesKeys = false;
    w->takes = true;
    EXPECT_TRUE(the_controller->dispatchKeyDown(stroke));
    EXPECT_EQ(log, (std::vector<std::string>{"focus keyDown 113", "window keyDown"}));
    w->takes = false;
    // The application's handling comes third.
    focus->takesKeys = false;
    alignas(8) unsigned char applicationStorage[64] = {};
    auto* application = reinterpret_cast<UApplication*>(applicationStorage);
    std::vector<const void*> asked;
    the_controller->setApplication(application);
    the_controller->setApplicationKeyHandler([&](UApplication& app, const UKeyStroke& k) {
        asked.push_back(&app);
        return k.character == 'q';
    });
    EXPECT_TRUE(the_controller->dispatchKeyDown(stroke));
    EXPECT_EQ(asked, (std::vector<const void*>{application}));
    EXPECT_FALSE(the_controller->dispatchKeyDown(UKeyStroke('r', 0, 0)));
    the_controller->setApplication(nullptr);
    // The release pass: the focus view hears it (its answer unused), the front window answers.
    log.clear();
    focus->takesKeys = true;
    EXPECT_FALSE(the_controller->dispatchKeyUp(stroke));
    EXPECT_EQ(log, (std::vector<std::string>{"focus keyUp", "window keyUp"}));
    focus->takesKeys = false;
    w->takes = true;
    EXPECT_TRUE(the_controller->dispatchKeyUp(stroke));
    w->takes = false;
    // Focus changes.
    log.clear();
    the_controller->clearFocus();
    EXPECT_EQ(the_controller->getFocusView(), nullptr);
    EXPECT_EQ(w->getFocusView(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"focus.lost"}));
    EXPECT_FALSE(the_controller->focusWindowOf(nullptr));
    auto* loose = new UView(URect(0, 0, 10, 10), "loose");
    EXPECT_FALSE(the_controller->focusWindowOf(loose));
    loose->release();
}

TEST_F(WindowTest, HoverTrackingEntersMovesAndExits)
{
    std::vector<std::string>& log = log_;
    struct Hover : UView {
        Hover(const char* name, std::vector<std::string>& log) : UView(URect(10, 10, 60, 60), name), log_(log) {}
        bool mouseEntered(const UPoint& p) override { return note("entered", p), true; }
        bool mouseExited(const UPoint& p) override { return note("exited", p), true; }
        bool mouseMoved(const UPoint& p) override { return note("moved", p), true; }
        void note(const char* what, const UPoint& p)
        {
            log_.push_back(std::string(getName().getText()) + " " + what + " " + std::to_string(p.x) + "," +
                           std::to_string(p.y));
        }
        std::vector<std::string>& log_;
    };
    auto* w = new UDocWindow(URect(0, 0, 300, 200), 0, "W");
    auto* view = new Hover("h", log);
    w->addSubview(view);
    w->show();
    UPoint inside(5, 6);
    view->localToScreen(inside);
    the_controller->trackMouse(inside);
    UPoint moved(7, 8);
    view->localToScreen(moved);
    the_controller->trackMouse(moved);
    the_controller->setTrackingSuspended(true);
    the_controller->trackMouse(UPoint(0, 0));
    the_controller->setTrackingSuspended(false);
    // Leaving for a place of no toolkit window: the hover view exits.
    auto* cursor = new UCursor(5);
    the_controller->setCursor(cursor, view);
    cursor->release();
    the_controller->trackMouse(UPoint(1000, 5));
    EXPECT_EQ(log, (std::vector<std::string>{"h entered 5,6", "h moved 7,8", "h exited " +
                                                 std::to_string(1000 - inside.x + 5) + "," +
                                                 std::to_string(5 - inside.y + 6)}));
    EXPECT_EQ(the_controller->getHoverView(), nullptr);
    // The cursor owner is forgotten and the cursor is the arrow.
    EXPECT_EQ(the_controller->getCursorOwner(), nullptr);
    ASSERT_NE(the_controller->getCursor(), nullptr);
    EXPECT_EQ(static_cast<UCursor*>(the_controller->getCursor())->getResource().getId(), 0);
    // The idle pass tracks the pointer once it has moved, and not while tracking is suspended.
    log.clear();
    rest_cursor({inside.x, inside.y});
    the_controller->setTrackingSuspended(true);
    the_controller->idlePass();
    EXPECT_TRUE(log.empty());
    the_controller->setTrackingSuspended(false);
    the_controller->idlePass();
    the_controller->idlePass();
    EXPECT_EQ(log, (std::vector<std::string>{"h entered 5,6"}));
}

TEST_F(WindowTest, ClassicEventsOfDocumentWindows)
{
    auto* w = new UDocWindow(URect(10, 10, 200, 150), UWindow::kResizable, "E");
    ChildWindow* record = record_of(w);
    w->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    // Resize with a size grip redraws it; tick answers 1; unknown events 0.
    ASSERT_TRUE(record->sizeGrip);
    ASSERT_FALSE(plat::win::update_rect(record->sizeGrip, nullptr, false));
    EXPECT_EQ(doc_window_event_handler(record, 3), 1);
    EXPECT_TRUE(plat::win::update_rect(record->sizeGrip, nullptr, false));
    EXPECT_EQ(doc_window_event_handler(record, 7), 1);
    EXPECT_EQ(doc_window_event_handler(record, 10), 0);
    EXPECT_EQ(doc_window_event_handler(nullptr, 2), 0);
    // A press: the point from the arguments, the last pointer position in screen terms.
    std::vector<std::string>& log = log_;
    auto* view = new LoggingView(URect(0, 0, 50, 50), "v", &log);
    w->addSubview(view);
    record->args[0] = 12;
    record->args[1] = 14;
    EXPECT_EQ(doc_window_event_handler(record, 5), 1);
    EXPECT_EQ(view->lastPoint, UPoint(12, 14));
    UPoint screen(12, 14);
    w->localToScreen(screen);
    EXPECT_EQ(the_controller->lastPointerX(), screen.x);
    // A simulated press marks its source.
    record->args[0] = 3;
    record->args[1] = 4;
    simulate_window_press(record);
    EXPECT_EQ(click_source, 2);
    EXPECT_EQ(view->lastPoint, UPoint(3, 4));
    // The paint event copies the size limits and draws the area.
    log.clear();
    w->setSizeLimits(URect(90, 30, 900, 700));
    record->minWidth = 0;
    record->args[0] = 0;
    record->args[1] = 0;
    record->args[2] = 60;
    record->args[3] = 60;
    EXPECT_EQ(doc_window_event_handler(record, 4), 1);
    EXPECT_EQ(record->minWidth, 90);
    EXPECT_EQ(record->maxHeight, 700);
    EXPECT_EQ(log, (std::vector<std::string>{"v.draw"}));
    // Deactivation takes the focus away from the window.
    EXPECT_EQ(doc_window_event_handler(record, 9), 1);
    // An owner-draw item draws the window over its rectangle.
    log.clear();
    plat::win::DrawItemStruct item;
    item.item_rect = {0, 0, 20, 20};
    EXPECT_TRUE(paint_window_rect(record, &item));
    EXPECT_EQ(log, (std::vector<std::string>{"v.draw"}));
    EXPECT_FALSE(paint_window_rect(nullptr, &item));
    EXPECT_EQ(used_palette_entries(), 0);
    // The posted close (argument 256) closes and releases the window.
    record->args[0] = 256;
    EXPECT_EQ(doc_window_event_handler(record, 1), 1);
    EXPECT_EQ(record->user, nullptr);
    EXPECT_EQ(gDesktop->countWindows(), 0);
}

TEST_F(WindowTest, ClassicEventsOfPanels)
{
    auto* transport = new UPanel(URect(0, 0, 100, 50), UPanel::kTransportStyle, "T");
    auto* palette = new UPanel(URect(0, 0, 100, 50), 242, "P");
    ChildWindow* t = record_of(transport);
    ChildWindow* p = record_of(palette);
    std::vector<std::string>& log = log_;
    auto* view = new LoggingView(URect(0, 0, 20, 20), "v", &log);
    transport->addSubview(view);
    transport->show();
    palette->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    // Presses reach the views of a panel of type 0x10 only; one no view takes drags the
    // panel while a button is held: it follows the pointer from where the press held it, its
    // size kept, with its contents or with a drag frame, whether the pointer rests first or
    // the move and the release come before the drag looks at the pointer.
    struct DragCase {
        int16_t contents;
        uint32_t moveAt, releaseAt;
    };
    const int16_t dragSetting = drag_full_windows;
    Rect moved = plat::win::window_rect(transport->getHWND());
    for (const DragCase& c : {DragCase{0, 5, 10}, DragCase{0, 100, 200}, DragCase{1, 5, 10}, DragCase{1, 100, 200}}) {
        SCOPED_TRACE(testing::Message() << "contents " << c.contents << " move at +" << c.moveAt);
        drag_full_windows = c.contents;
        const Rect before = plat::win::window_rect(transport->getHWND());
        UPoint grip(50, 30);
        transport->localToScreen(grip);
        rest_cursor({grip.x, grip.y});
        press_button(1, true);
        const uint32_t start = plat::clock_ms();
        plat::win::script_move(start + c.moveAt, {grip.x + 20, grip.y + 10});
        plat::win::script_button(start + c.releaseAt, 1, false);
        t->args[0] = 50;
        t->args[1] = 30;
        EXPECT_EQ(panel_event_handler(t, 5), 1);
        EXPECT_EQ(plat::win::script_pending(), 0u) << "the drag lasts until the release";
        ASSERT_TRUE(plat::win::pump_until_idle());
        moved = plat::win::window_rect(transport->getHWND());
        EXPECT_EQ(moved.left, before.left + 20);
        EXPECT_EQ(moved.top, before.top + 10);
        EXPECT_EQ(moved.width(), before.width());
        EXPECT_EQ(moved.height(), before.height());
    }
    drag_full_windows = dragSetting;
    // A press a view takes does not drag, even with the button held; nor does one on a panel
    // of another type.
    press_button(1, true);
    t->args[0] = 5;
    t->args[1] = 5;
    view->handlesPress = true;
    EXPECT_EQ(panel_event_handler(t, 5), 1);
    EXPECT_EQ(view->lastPoint, UPoint(5, 5));
    const Rect paletteBefore = plat::win::window_rect(palette->getHWND());
    p->args[0] = 5;
    p->args[1] = 5;
    EXPECT_EQ(panel_event_handler(p, 5), 1);
    press_button(1, false);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(plat::win::window_rect(transport->getHWND()), moved);
    EXPECT_EQ(plat::win::window_rect(palette->getHWND()), paletteBefore);
    // Keys of the transport panel go to the layer's transport keys; other panels answer 0.
    {
        PendingServicesProbe probe;
        EXPECT_EQ(panel_event_handler(t, 6), 7);
        EXPECT_EQ(panel_event_handler(p, 6), 0);
        EXPECT_EQ(probe.transportKeys, (std::vector<ChildWindow*>{t}));
    }
    EXPECT_EQ(panel_event_handler(t, 11), 1);
    EXPECT_EQ(panel_event_handler(p, 11), 1);
    // The paint event has the layer draw the dialog at once.
    plat::win::invalidate_rect(palette->getHWND(), nullptr, true);
    ASSERT_TRUE(plat::win::update_rect(palette->getHWND(), nullptr, false));
    EXPECT_EQ(panel_event_handler(p, 4), 1);
    EXPECT_FALSE(plat::win::update_rect(palette->getHWND(), nullptr, false));
    EXPECT_EQ(panel_event_handler(p, 3), 0);
    // Activation brings a panel to the front of its plane.
    EXPECT_EQ(gDesktop->getFrontPanel(), palette);
    EXPECT_EQ(panel_event_handler(t, 2), 1);
    EXPECT_EQ(gDesktop->getFrontPanel(), transport);
    // The close event releases the panel.
    EXPECT_EQ(panel_event_handler(p, 1), 1);
    EXPECT_EQ(gDesktop->getLastPanel(), transport);
    EXPECT_EQ(p->user, nullptr);
}

}  // namespace toolkittest

namespace toolkittest {

// A document window that refuses to close until allowed, and counts the questions.
struct GuardedWindow : UDocWindow {
    GuardedWindow(int& asked, bool& allow) : UDocWindow(URect(0, 0, 120, 80), 0, "G"), asked_(asked), allow_(allow) {}
    bool requestClose() override
    {
        ++asked_;
        return allow_ && UDocWindow::requestClose();
    }
    int& asked_;
    bool& allow_;
};

TEST_F(WindowTest, CloseMessageOfADocumentWindowAsksTheWindow)
{
    int asked = 0;
    bool allow = false;
    auto* w = new GuardedWindow(asked, allow);
    ChildWindow* record = record_of(w);
    const plat::win::WinId handle = w->getHWND();
    // Refused: the system window, the record and the object all stay.
    EXPECT_EQ(plat::win::send_message(handle, Msg::Close, 0, 0), 0);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(plat::win::is_window(handle));
    EXPECT_EQ(find_window(handle), record);
    EXPECT_EQ(window_of_handle(handle), w);
    // Allowed: all three go together.
    allow = true;
    EXPECT_EQ(plat::win::send_message(handle, Msg::Close, 0, 0), 0);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(plat::win::is_window(handle));
    EXPECT_EQ(find_window(handle), nullptr);
    EXPECT_EQ(gDesktop->countWindows(), 0);
}

int16_t mixerEditCalls = 0;
ChildWindow* mixerEditWindow = nullptr;
int16_t countMixerEdit(ChildWindow* window)
{
    ++mixerEditCalls;
    mixerEditWindow = window;
    return 5;
}

TEST_F(WindowTest, MixerEditCommandAndTransportKeysEndInTheLayer)
{
    // The Edit menu's first command reaches the mixer's handler once, never the window again.
    mixerEditCalls = 0;
    mixerEditWindow = nullptr;
    auto* w = new UDocWindow(URect(0, 0, 120, 80), 0, "M");
    ChildWindow* record = record_of(w);
    record->args[0] = 1;
    EXPECT_EQ(doc_window_event_handler(record, 8), 0) << "no handler: not taken";
    set_mixer_edit_handler(countMixerEdit);
    EXPECT_EQ(doc_window_event_handler(record, 8), 5);
    set_mixer_edit_handler(nullptr);
    EXPECT_EQ(mixerEditCalls, 1);
    EXPECT_EQ(mixerEditWindow, record);
    // The transport panel's keys go to the transport window's keys, which answer 0 with no
    // sequencer behind them.
    auto* transport = new UPanel(URect(0, 0, 100, 50), UPanel::kTransportStyle, "T");
    ChildWindow* t = record_of(transport);
    t->args[1] = int16_t('A');
    EXPECT_EQ(panel_event_handler(t, 6), 0);
}

}  // namespace toolkittest

namespace toolkittest {

TEST_F(WindowTest, FocusTraversalInTheWindowAndInAGroup)
{
    auto* w = new UDocWindow(URect(0, 0, 300, 200), 0, "W");
    auto* g1 = new UView(URect(0, 0, 100, 100), "g1");
    auto* g2 = new UView(URect(100, 0, 200, 100), "g2");
    auto* f1 = new UView(URect(0, 0, 20, 20), "f1");
    auto* f2 = new UView(URect(0, 30, 20, 50), "f2");
    auto* f3 = new UView(URect(0, 0, 20, 20), "f3");
    w->addSubview(g1);
    w->addSubview(g2);
    g1->addSubview(f1);
    g1->addSubview(f2);
    g2->addSubview(f3);
    // Without a focus view and with nothing in the front window that takes it, no focus
    // moves and the answer says so.
    ASSERT_EQ(gDesktop->getFrontDocWindow(), w);
    EXPECT_FALSE(the_controller->focusNextView(true, false));
    EXPECT_EQ(the_controller->getFocusView(), nullptr);
    for (UView* f : {f1, f2, f3})
        f->setWantsFocus(true);
    // Without a focus view: the front document window's first focusable, unless in a group.
    EXPECT_FALSE(the_controller->focusNextView(true, true));
    EXPECT_TRUE(the_controller->focusNextView(true, false));
    EXPECT_EQ(the_controller->getFocusView(), f1);
    struct Case {
        UView* from;
        bool forward;
        bool stay;
        UView* to;
    };
    const Case cases[] = {
        {f1, true, false, f2},  {f2, true, false, f3},  {f3, true, false, f1},  // wraps in the window
        {f2, true, true, f1},   {f1, false, true, f2},  {f1, false, false, f3},
        {f3, false, false, f2},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(the_controller->focusWindowOf(c.from));
        EXPECT_TRUE(the_controller->focusNextView(c.forward, c.stay)) << c.from->getName().getText();
        EXPECT_EQ(the_controller->getFocusView(), c.to) << c.from->getName().getText() << " " << c.forward;
    }
    // Alone in its group: nothing to move to.
    ASSERT_TRUE(the_controller->focusWindowOf(f3));
    EXPECT_FALSE(the_controller->focusNextView(true, true));
    EXPECT_EQ(the_controller->getFocusView(), f3);
}

TEST_F(WindowTest, WaitForDragEndsWhenThePointerLeavesItsBoxOrTheButtonGoes)
{
    rest_cursor({100, 100});
    the_controller->setLastPointerPosition(100, 100);
    press_button(1, true);
    const uint32_t start = plat::clock_ms();
    plat::win::script_move(start + 5, {102, 98});
    plat::win::script_move(start + 10, {103, 100});
    EXPECT_TRUE(the_controller->waitForDrag());
    EXPECT_GE(plat::clock_ms(), start + 10);
    rest_cursor({100, 100});
    plat::win::script_button(plat::clock_ms() + 5, 1, false);
    EXPECT_FALSE(the_controller->waitForDrag());
    ASSERT_TRUE(plat::win::pump_until_idle());
}

}  // namespace toolkittest

namespace toolkittest {

TEST_F(WindowTest, DocumentWindowCommandsComeThroughTheSharedProcedure)
{
    auto* w = new UDocWindow(URect(0, 0, 200, 150), 0, "D");
    EXPECT_EQ(window_of_handle(w->getHWND()), w);
    MenuBarDouble bar;
    w->setMenuBar(&bar);
    EXPECT_EQ(plat::win::send_message(w->getHWND(), Msg::Command, 77, 0), 0);
    EXPECT_EQ(bar.commands, (std::vector<int32_t>{77}));
    w->setMenuBar(nullptr);
    // A window whose system window was refused leaves the planes as they are.
    std::vector<std::string>& log = log_;
    install_classic_layer(false);
    auto* orphan = new UDocWindow(URect(0, 0, 100, 100), 0, "orphan");
    install_classic_layer(true);
    EXPECT_EQ(gDesktop->getFrontDocWindow(), w);
    struct Watch : UDocWindow {
        Watch(std::vector<std::string>& log) : UDocWindow(URect(0, 0, 50, 50), 0, "watch"), log_(log) {}
        void focusGained() override { log_.push_back("gained"); }
        bool setHilited(bool on) override { return log_.push_back(on ? "hilite" : "unhilite"), on; }
        std::vector<std::string>& log_;
    };
    auto* watch = new Watch(log);
    log.clear();
    orphan->release();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(gDesktop->getFrontDocWindow(), watch);
}

}  // namespace toolkittest


namespace toolkittest {

TEST_F(WindowTest, PaletteDisplaysRealiseTheColourSpacePaletteAndCountItsEntries)
{
    // The shell's new colour space for the changed display takes the place of the old one.
    ASSERT_TRUE(plat::win::configure_screen(1024, 768, 8));
    reset_colour_space();
    UColorSpace* space = the_color_space;
    ASSERT_NE(space, nullptr);
    ASSERT_NE(space->getPalette(), nullptr);
    const int32_t before = used_palette_entries();
    space->allocateColor(0x123456);
    EXPECT_EQ(used_palette_entries(), before + 1);
    EXPECT_EQ(used_palette_entries(), space->getPalette()->getUsedCount());
    PendingServicesProbe probe;
    auto* panel = new UPanel(URect(0, 0, 100, 50), 242, "P");
    ChildWindow* record = record_of(panel);
    // The open event asked for the palette slot; the paint event takes the palette.
    EXPECT_EQ(probe.paletteSlots, (std::vector<ChildWindow*>{record}));
    EXPECT_EQ(panel_event_handler(record, 4), 1);
    EXPECT_EQ(record->palette, space->getPalette()->getHandle());
    EXPECT_EQ(shared_window_proc(panel->getHWND(), plat::win::Msg::QueryNewPalette, 0, 0), 1);
    space->release();
    EXPECT_EQ(used_palette_entries(), 0);
    EXPECT_EQ(shared_window_proc(panel->getHWND(), plat::win::Msg::QueryNewPalette, 0, 0), 0);
    ASSERT_TRUE(plat::win::configure_screen(1024, 768, 32));
    reset_colour_space();
}

}  // namespace toolkittest
