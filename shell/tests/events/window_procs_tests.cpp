/*
 * Drives the procedures of document windows and value controls with scripted input and directly
 * sent messages, then checks the logged events and the shell's globals. Scripted and posted input
 * takes effect only in pump_until_idle, while sent messages and direct calls can be checked at
 * once. Making a window logs events too, which is why the tests clear the log before the step they
 * examine. In the log, 1 is a close request, 2 activation, 3 a new size, 4 painting, 5 a press, 6
 * a key, 9 deactivation and 11 a move.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "framework/core/controller.h"
#include "platform/win/codes.h"
#include "platform/win/controls/button.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"
#include "shell/windows/keys.h"
#include "shell/tests/events/shell_test_support.h"

namespace {

using namespace shelltest;
namespace win = plat::win;

using WindowProcs = ShellTest;

// Takes the whole "title event" key, so "First 5" counts the presses of the window titled First
// alone.
int count(const std::string& event)
{
    return int(std::count(events.begin(), events.end(), event));
}

TEST_F(WindowProcs, AClickThatActivatesADocumentWindowIsNotDelivered)
{
    ChildWindow* first = document("First", 0, 0);
    ChildWindow* second = document("Second", 200, 150);
    // The window made last is at the head of the list, so First starts out behind Second and the
    // click has something to activate.
    ASSERT_EQ(document_windows, second);
    events.clear();
    win::script_click(soon(), screen(first, 20, 20));
    ASSERT_TRUE(win::pump_until_idle());
    // The first click only changes the active window: 9 to the old one, 2 to the new one and no 5.
    // The pending activation click is used up, so the next click is delivered.
    EXPECT_EQ(count("Second 9"), 1);
    EXPECT_EQ(count("First 2"), 1);
    EXPECT_EQ(count("First 5"), 0);
    EXPECT_EQ(document_windows, first);
    EXPECT_EQ(activation_clicks, 0);
    win::script_click(soon(), screen(first, 30, 25));
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(count("First 5"), 1);
    // The arguments of a press are the client x and y, the button and 0; click_x and click_y hold
    // the same point.
    EXPECT_EQ(event_args["First 5"], (std::vector<int16_t>{30, 25, 1, 0}));
    EXPECT_EQ(click_x, 30);
    EXPECT_EQ(click_y, 25);
    EXPECT_NE(first->state & ChildWindow::kChanged, 0);
}

int16_t buttonCodeSeen = 0;

// The button code has to be read while event 5 is being handled, because the wheel bit is gone
// again once the turn has been delivered.
int16_t wheelHandler(ChildWindow* window, int16_t event)
{
    if (event == 5)
        buttonCodeSeen = mouse_button_code;
    return logging_handler(window, event);
}

TEST_F(WindowProcs, AWheelTurnIsAPressOfTheButtonOfItsDirection)
{
    ChildWindow* doc = document("Doc", 0, 0);
    doc->handler = wheelHandler;
    // Wheel messages go to the window with the focus, and the event reports the pointer's place,
    // so both are set up before the first turn.
    win::set_focus(doc->window);
    win::script_move(soon(1), screen(doc, 40, 50));
    ASSERT_TRUE(win::pump_until_idle());
    struct Case {
        int delta;
        bool swapped;
        int16_t arg;
        int16_t code;
    };
    // The argument depends on the direction alone, the code on the swapped buttons as well. A turn
    // towards the user gives argument 10 and code 9; with swapped buttons the argument stays 10
    // and the code becomes 10.
    const Case cases[] = {
        {-win::kWheelDelta, false, 2 + 8, 1 + 8},  // towards the user
        {win::kWheelDelta, false, 1 + 8, 2 + 8},
        {-win::kWheelDelta, true, 2 + 8, 2 + 8},   // the codes exchange with swapped buttons
    };
    for (const Case& c : cases) {
        buttons_swapped = c.swapped ? 1 : 0;
        events.clear();
        win::script_wheel(soon(), c.delta);
        ASSERT_TRUE(win::pump_until_idle());
        ASSERT_EQ(count("Doc 5"), 1) << c.delta;
        EXPECT_EQ(event_args["Doc 5"], (std::vector<int16_t>{40, 50, c.arg, 0})) << c.delta;
        EXPECT_EQ(buttonCodeSeen, c.code) << c.delta;
        // A wheel bit left behind would make the next real press look like a wheel turn.
        EXPECT_EQ(mouse_button_code & kWheelButton, 0);
    }
}

TEST_F(WindowProcs, ASecondaryPressBringsTheWindowForwardAndTellsTheFramework)
{
    UController controller;
    // The MDI client keeps its own idea of the active child. It is compared with the head of
    // document_windows, since the two orders have to agree after each press.
    const auto activeChild = [] { return uint32_t(win::send_message(mdi_client, win::Msg::MdiGetActive, 0, 0)); };
    ChildWindow* doc = document("Doc", 0, 0);
    // Placed well away from Doc's corner, so that the point 10, 12 stays uncovered and can be
    // clicked while Doc is behind.
    ChildWindow* other = document("Other", 400, 300);
    ASSERT_EQ(document_windows, other);
    // Behind another window: the press brings it forward (and only activates it).
    win::script_click(soon(), screen(doc, 10, 12), 2);
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(document_windows, doc);
    EXPECT_EQ(activeChild(), doc->window.v);
    // In front: it stays there and the press reaches the framework.
    events.clear();
    win::script_click(soon(), screen(doc, 10, 12), 2);
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(document_windows, doc);
    EXPECT_EQ(activeChild(), doc->window.v);
    // The secondary button is 2 in the event's arguments but 4 in the controller's button mask.
    EXPECT_EQ(event_args["Doc 5"], (std::vector<int16_t>{10, 12, 2, 0}));
    EXPECT_EQ(controller.eventMouseButtons(), 4);
    EXPECT_EQ(double_click_state, -1);
}

TEST_F(WindowProcs, AClickInAFrameworkWindowMarksTheArrangementChanged)
{
    ChildWindow* arrangement = document("Arrangement", 0, 0);
    // Gives the record a type bit by which find_window_of_type can find it; Tool's type is left
    // alone.
    arrangement->type = 1;
    ChildWindow* tool = document("Tool", 300, 100, ChildWindow::kToolkitDocument);
    // Opening and activating the window set state bits. Starting from 0 means that a kChanged bit
    // seen later comes from the click on Tool.
    arrangement->state = 0;
    // Tool was made last and is already active, so this first click is delivered and not used up
    // by an activation.
    win::script_click(soon(), screen(tool, 5, 5));
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(count("Tool 5"), 1);
    EXPECT_NE(arrangement->state & ChildWindow::kChanged, 0);
    // While interaction is suspended the press reaches no window.
    events.clear();
    interaction_suspended = 1;
    // Records a press at 1, 1 by hand and calls the dispatcher directly, so the suspended state is
    // the only thing that can hold the event back.
    record_message(tool->window, win::Mk::LButton, win::pack_point({1, 1}));
    dispatch_mouse_down(tool);
    EXPECT_TRUE(events.empty());
}

TEST_F(WindowProcs, SizesMovesAndMinimisingReachTheRecord)
{
    // Static because the two lambdas below become plain function pointers and cannot capture
    // locals.
    static int16_t wanted;
    static std::vector<std::string> resized;
    wanted = 0;   // the test sets them; each run starts from none
    resized.clear();
    ShellEventLinks links{};
    links.set_client_size = [](ChildWindow* w, const win::Rect& r) {
        resized.push_back(std::string(w->title) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height()));
    };
    set_shell_event_links(links);
    ChildWindow* doc = document("Doc", 0, 0);
    doc->handler = [](ChildWindow* w, int16_t event) -> int16_t {
        if (event == 3 && wanted != 0)
            w->width = wanted;
        return logging_handler(w, event);
    };
    events.clear();
    // One call changes both place and size, so exactly one event 3 and one event 11 are expected.
    // The 320 by 240 is the outer size, whereas the record holds the client size.
    win::move_window(doc->window, 20, 30, 320, 240, true);
    ASSERT_TRUE(win::pump_until_idle());
    const win::Rect client = win::client_rect(doc->window);
    EXPECT_EQ(doc->width, client.width());
    EXPECT_EQ(doc->height, client.height());
    EXPECT_EQ(count("Doc 3"), 1);
    EXPECT_EQ(count("Doc 11"), 1);
    const win::Point origin = win::screen_to_client(mdi_client, win::client_to_screen(doc->window, {0, 0}));
    // The record's position is the client origin moved back by the frame, and vertically by the
    // caption too, in the MDI client's coordinates.
    EXPECT_EQ(doc->x, origin.x - win::metric(win::Metric::CxFrame));
    EXPECT_EQ(doc->y, origin.y - win::metric(win::Metric::CyFrame) - win::metric(win::Metric::CyCaption));
    // The handler left the width alone, so there was no reason to size the window again.
    EXPECT_TRUE(resized.empty());
    // A handler that changes the size has the window resized to it.
    wanted = 123;
    win::move_window(doc->window, 20, 30, 330, 240, true);
    // The handler replaced the new width with 123 during event 3. The link is asked for that width
    // and the unchanged height, within the move_window call itself.
    EXPECT_EQ(resized, std::vector<std::string>{"Doc 123x" + std::to_string(doc->height)});
    wanted = 0;
    events.clear();
    // Minimising sets only the state bit; without an event 3 the handler does not see the icon's
    // size as a new document size.
    win::show_window(doc->window, win::Show::Minimize);
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_NE(doc->state & ChildWindow::kMinimised, 0);
    EXPECT_EQ(count("Doc 3"), 0);
}

TEST_F(WindowProcs, SizeLimitsIncludeTheFrame)
{
    ChildWindow* doc = document("Doc", 0, 0);
    doc->minWidth = 300;
    doc->minHeight = 200;
    doc->maxWidth = 900;
    doc->maxHeight = 600;
    win::MinMaxInfo info{};
    win::send_message(doc->window, win::Msg::GetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info));
    // The frame is measured on the window itself. The record's limits are client sizes, so a frame
    // that adds 8 turns a minimum width of 300 into a tracking limit of 300 + 8 - 1 = 307.
    const int frameWidth = win::window_rect(doc->window).width() - win::client_rect(doc->window).width();
    const int frameHeight = win::window_rect(doc->window).height() - win::client_rect(doc->window).height();
    EXPECT_EQ(info.min_track.x, 300 + frameWidth - 1);
    EXPECT_EQ(info.min_track.y, 200 + frameHeight - 1);
    EXPECT_EQ(info.max_track.x, 900 + frameWidth - 1);
    EXPECT_EQ(info.max_track.y, 600 + frameHeight - 1);
}

TEST_F(WindowProcs, PaintingSendsTheAreaUnlessPaintingIsDeferredToAnotherWindow)
{
    ChildWindow* doc = document("Doc", 0, 0);
    ChildWindow* other = document("Other", 300, 200);
    events.clear();
    const win::Rect area{10, 20, 50, 60};
    win::invalidate_rect(doc->window, &area, false);
    // Paints at once, without the message loop. The area arrives as left, top, right and bottom.
    win::update_window(doc->window);
    EXPECT_EQ(count("Doc 4"), 1);
    EXPECT_EQ(event_args["Doc 4"], (std::vector<int16_t>{10, 20, 50, 60}));
    EXPECT_EQ(draw_target_depth(), 0);  // pushed and popped
    events.clear();
    deferred_paint_window = other->window;
    win::invalidate_rect(doc->window, &area, false);
    win::update_window(doc->window);
    EXPECT_EQ(count("Doc 4"), 0);
    // The skipped window is remembered, and its area still has to be validated, or Windows would
    // go on asking it to paint.
    EXPECT_EQ(skipped_paint_window, doc->window);
    EXPECT_FALSE(win::update_rect(doc->window, nullptr, false));  // validated
}

TEST_F(WindowProcs, CloseRequestsAndSystemCommandsGoToTheChildWindows)
{
    ChildWindow* doc = document("Doc", 0, 0);
    ChildWindow* second = document("Second", 300, 0);
    ChildWindow* kept = document("Kept", 0, 200);
    // The handles are copied now because the records cannot be relied on once their windows are
    // closed.
    const win::WinId docWindow = doc->window;
    const win::WinId secondWindow = second->window;
    events.clear();
    // The close code travels in the first message parameter and comes out as the first argument of
    // event 1. The handler's default answer of 1 lets the window go.
    win::post_message(docWindow, 0x8001, 1027, 0);
    ASSERT_TRUE(win::pump_until_idle());
    ASSERT_EQ(count("Doc 1"), 1);
    EXPECT_EQ(event_args["Doc 1"][0], 1027);
    EXPECT_FALSE(win::is_window(docWindow));
    win::send_message(secondWindow, win::Msg::SysCommand, win::Sc::Close, 0);
    ASSERT_EQ(count("Second 1"), 1);
    EXPECT_EQ(event_args["Second 1"][0], kCloseClose);
    EXPECT_FALSE(win::is_window(secondWindow));
    // Both closed records have left the list, so Kept is its only entry.
    EXPECT_EQ(document_windows, kept);
    EXPECT_EQ(kept->next, nullptr);
    // A window without record and no record waiting: answered 0, no default handling.
    EXPECT_EQ(child_window_proc(win::WinId{12345}, win::Msg::EraseBkgnd, 0, 0), 0);
    EXPECT_EQ(child_window_proc(kept->window, win::Msg::EraseBkgnd, 0, 0), 1);  // no erase
}

TEST_F(WindowProcs, TheSizingCornerSuspendsInteractionAndTheCaptionTakesSecondaryPresses)
{
    ChildWindow* doc = document("Doc", 0, 0);
    // Calls the procedure directly with a chosen hit code in the low word and the mouse message in
    // the high word, so the pointer need not be over that part of the window.
    const auto setCursor = [&](int hit, uint32_t press) {
        return child_window_proc(doc->window, win::Msg::SetCursor, doc->window.v,
                                 intptr_t(win::make_long(uint32_t(hit), press)));
    };
    setCursor(win::Ht::BottomRight, win::Msg::MouseMove);
    EXPECT_EQ(interaction_suspended, 1);
    // Any suspension begun at the corner has to end when the pointer is back over the client area,
    // or presses would stay blocked.
    setCursor(win::Ht::Client, win::Msg::MouseMove);
    EXPECT_EQ(interaction_suspended, 0);
    EXPECT_EQ(current_event_window, doc->window);
    events.clear();
    // A left press on the caption uses up the pending activation click without an event, while a
    // right press there is reported as button 2.
    activation_clicks = 1;
    EXPECT_EQ(setCursor(win::Ht::Caption, win::Msg::LButtonDown), 1);
    EXPECT_EQ(activation_clicks, 0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(setCursor(win::Ht::Caption, win::Msg::RButtonDown), 1);
    EXPECT_EQ(events, std::vector<std::string>{"Doc 5"});
    EXPECT_EQ(event_args["Doc 5"][2], 2);
}

// ---- value controls

// "event action state" of the current draw-item record at the events 5 and 4.
std::vector<std::string> itemSeen;
// "id focus" for each call of the draw_item_focus link.
std::vector<std::string> focusDrawn;

// current_draw_item is set only while the event is being handled, so its action and state are
// noted here, before the shared log.
int16_t itemHandler(ChildWindow* window, int16_t event)
{
    if ((event == 5 || event == 4) && current_draw_item != nullptr) {
        itemSeen.push_back(std::to_string(event) + " " + std::to_string(current_draw_item->item_action) + " " +
                           std::to_string(current_draw_item->item_state));
    }
    return logging_handler(window, event);
}

// Answers the item questions of the value controls through the event links: id 100 has the type in
// itemType, other ids have -1. The type is static because the link is a plain function pointer,
// and it is set again for each test since one of them changes it.
class ValueControls : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ShellEventLinks links{};
        links.item_type = [](ChildWindow*, int32_t id) -> int32_t { return id == 100 ? itemType : -1; };
        links.item_flags = [](ChildWindow*, int32_t) -> int32_t { return 0; };
        links.draw_item_focus = [](ChildWindow*, int32_t id, int16_t focus, plat::gfx::DcId) {
            focusDrawn.push_back(std::to_string(id) + " " + std::to_string(focus));
        };
        set_shell_event_links(links);
        itemType = 1;
        itemSeen.clear();
        focusDrawn.clear();
    }
    static inline int32_t itemType = 1;
};

TEST_F(ValueControls, KeysAndClicksBecomeEventsOfTheDialog)
{
    ChildWindow* panel = dialog("Panel", 0x2, false);
    panel->handler = itemHandler;
    EXPECT_EQ(win::send_message(valueControl_, win::Msg::GetDlgCode, 0, 0), 0x80);
    events.clear();
    win::send_message(valueControl_, win::Msg::KeyDown, 'K', 1);
    // The low word of the last parameter is the repeat count; with 2 the key is dropped, so a
    // single event 6 remains.
    win::send_message(valueControl_, win::Msg::KeyDown, 'K', 2);  // a repeat
    EXPECT_EQ(events, std::vector<std::string>{"Panel 6"});
    EXPECT_EQ(event_args["Panel 6"][0], 'K');
    events.clear();
    itemSeen.clear();
    win::script_click(soon(), win::client_to_screen(valueControl_, {5, 6}));
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(count("Panel 5"), 1);
    EXPECT_EQ(event_args["Panel 5"][0], 100);  // the control id, not the position
    // Event 5 came with action 7 and state 17, exactly once.
    EXPECT_EQ(std::count(itemSeen.begin(), itemSeen.end(), "5 7 17"), 1);
    EXPECT_EQ(current_draw_item, nullptr);
    EXPECT_EQ(win::focus_window(), valueControl_);
    // The control sits at 10, 10 in the dialog, so its point 5, 6 becomes 15, 16.
    EXPECT_EQ(click_x, 15);  // in the dialog's coordinates
    EXPECT_EQ(click_y, 16);
    // A pending activation click is swallowed; an item that takes no clicks gets none.
    events.clear();
    activation_clicks = 1;
    win::send_message(valueControl_, win::Msg::LButtonDown, win::Mk::LButton, 0);
    EXPECT_EQ(activation_clicks, 0);
    // No activation click is pending any more, so the type alone keeps this second press from the
    // dialog.
    itemType = 70;
    win::send_message(valueControl_, win::Msg::LButtonDown, win::Mk::LButton, 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(ValueControls, FocusChangesAndPaintingDrawTheItem)
{
    ChildWindow* panel = dialog("Panel", 0x2, false);
    panel->handler = itemHandler;
    win::send_message(valueControl_, win::Msg::SetFocus, 0, 0);
    win::send_message(valueControl_, win::Msg::KillFocus, 0, 0);
    // Gaining the focus draws the item with 2, losing it with 1.
    EXPECT_EQ(focusDrawn, (std::vector<std::string>{"100 2", "100 1"}));
    events.clear();
    itemSeen.clear();
    win::invalidate_rect(valueControl_, nullptr, false);
    win::update_window(valueControl_);
    EXPECT_EQ(events, std::vector<std::string>{"Panel 4"});
    // For a control, the first argument of a paint event is its id, where a document window gets
    // the left edge of the area.
    EXPECT_EQ(event_args["Panel 4"][0], 100);
    EXPECT_EQ(itemSeen, std::vector<std::string>{"4 1 0"});
    // A closing dialog draws nothing.
    panel->state |= ChildWindow::kClosing;
    events.clear();
    win::invalidate_rect(valueControl_, nullptr, false);
    win::update_window(valueControl_);
    win::send_message(valueControl_, win::Msg::SetFocus, 0, 0);
    EXPECT_TRUE(events.empty());
    // Still the two entries from before, so the focus message sent to the closing dialog drew
    // nothing.
    EXPECT_EQ(focusDrawn.size(), 2u);
}

TEST_F(ValueControls, AWheelTurnOverADialogGoesToTheControlUnderIt)
{
    ChildWindow* panel = dialog("Panel", 0x2, false);
    panel->handler = itemHandler;
    // Static so that the handler below, a plain function pointer, can reach it; the code must be
    // taken during the event.
    static int16_t code = 0;
    panel->handler = [](ChildWindow* w, int16_t event) -> int16_t {
        if (event == 5)
            code = mouse_button_code;
        return logging_handler(w, event);
    };
    events.clear();
    // The turn is in the high word, as in a wheel message. A turn towards the user gives code 9,
    // the same as over a document window.
    wheel_over_dialog(panel, win::client_to_screen(valueControl_, {3, 3}),
                      win::make_long(0, uint32_t(-win::kWheelDelta)));
    EXPECT_EQ(count("Panel 5"), 1);
    EXPECT_EQ(code, 1 + 8);
    EXPECT_EQ(mouse_button_code & kWheelButton, 0);
    events.clear();
    // The control covers 10 to 50 across and 10 to 30 down, so the point 150, 90 hits only the
    // dialog itself.
    wheel_over_dialog(panel, win::client_to_screen(panel->window, {150, 90}), 0);  // no control
    EXPECT_TRUE(events.empty());
}

}  // namespace
