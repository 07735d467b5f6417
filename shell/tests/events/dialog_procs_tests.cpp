/*
 * Drives the dialog procedures directly with window messages and checks what becomes of the dialog
 * records. The fixture's handler logs each event as the dialog's title and the event number,
 * answers holds the reply to give for such a key, and event_args holds the arguments that came
 * with it. Records hang in modal_dialogs or modeless_dialogs, and a closed module dialog must
 * leave its list and lose its window. Handles are copied before a step that may destroy the
 * dialog.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "platform/base/clock.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/win/codes.h"
#include "platform/win/input/input.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "shell/tests/events/shell_test_support.h"

namespace {

using namespace shelltest;
namespace win = plat::win;

using DialogProcs = ShellTest;

TEST_F(DialogProcs, ClosingThePanelWithSideBarsQuitsTheProgramUnlessAModalDialogRuns)
{
    ChildWindow* panel = dialog("Panel", ChildWindow::kTemplateDialog, false);
    panel->type = 16;
    win::Message message;
    EXPECT_EQ(dialog_proc(panel->window, win::Msg::Close, 0, 0), 1);
    // The close is passed on as a message posted to the frame window. Peeking with Remove takes it
    // out, so that the checks below start with an empty queue.
    EXPECT_TRUE(win::peek_message(message, frame_window, win::Msg::Close, win::Msg::Close, win::Pm::Remove));
    ChildWindow* modal = dialog("Modal", 0x10, true);
    dialog_proc(panel->window, win::Msg::Close, 0, 0);
    EXPECT_FALSE(win::peek_message(message, frame_window, win::Msg::Close, win::Msg::Close, win::Pm::Remove));
    panel->type = 17;  // not exactly 16
    // With no modal dialog in the list, only the type can be the reason that nothing is posted.
    modal_dialogs = nullptr;
    dialog_proc(panel->window, win::Msg::Close, 0, 0);
    EXPECT_FALSE(win::peek_message(message, frame_window, win::Msg::Close, win::Msg::Close, win::Pm::Remove));
    modal_dialogs = modal;  // back in its list, so that the fixture frees it
}

TEST_F(DialogProcs, TheSideBarsTakeTheCaptionColourOfTheProgramsActivation)
{
    ChildWindow* panel = dialog("Panel", ChildWindow::kTemplateDialog, false);
    panel->type = 16;
    // Three border widths and one more pixel from the window's left edge: with a border of 1 that
    // is x = 4, a point within the left bar.
    const int x = 3 * win::metric(win::Metric::CxBorder) + 1;
    const auto barColour = [&] {
        // The bars are in the non-client area, so they are painted by NcPaint (a wParam of 1
        // stands for the whole frame) and read back through a window DC, whose origin is the
        // window's corner and not the client's.
        dialog_proc(panel->window, win::Msg::NcPaint, 1, 0);
        const plat::gfx::DcId dc = win::get_window_dc(panel->window);
        const plat::gfx::ColorRef colour = plat::gfx::get_pixel(dc, {x, 60});
        win::release_dc(panel->window, dc);
        return colour;
    };
    app_active = 1;
    EXPECT_EQ(barColour(), plat::gfx::sys_color(int(plat::gfx::SysColor::ActiveCaption)));
    app_active = 0;
    EXPECT_EQ(barColour(), plat::gfx::sys_color(int(plat::gfx::SysColor::InactiveCaption)));
    // The client area is narrowed by the bars.
    win::Rect client{0, 0, 200, 100};
    // With a wParam of 0 the lParam points to a plain rectangle, which the procedure changes in
    // place.
    dialog_proc(panel->window, win::Msg::NcCalcSize, 0, reinterpret_cast<intptr_t>(&client));
    // Two thirds of the caption height in whole pixels: a caption of 20 gives 13, and the left
    // edge must then have moved to 14 or more.
    const int bar = win::metric(win::Metric::CyCaption) * 2 / 3;
    EXPECT_GE(client.left, bar + 1);
}

TEST_F(DialogProcs, APressOnThePanelDragsItUnlessThePanelRefusesThePress)
{
    // Static because the link is a plain function pointer, and a lambda that captures cannot be
    // converted to one.
    static int drags = 0;
    ShellEventLinks links = shell_event_links();
    // The links are program-wide, so the earlier set is put back at the end.
    const ShellEventLinks kept = links;
    links.drag_window = [](ChildWindow*) { ++drags; };
    set_shell_event_links(links);
    ChildWindow* panel = dialog("Panel", ChildWindow::kTemplateDialog, false);
    const win::Point at = win::client_to_screen(panel->window, {150, 80});
    // The button is really pressed at this point before any message is sent, so that the input
    // state agrees with the press that the SetCursor message reports.
    win::script_move(plat::clock_ms() + 10, at);
    win::script_button(plat::clock_ms() + 20, 1, true);
    ASSERT_TRUE(win::pump_until_idle());
    const auto press = [&](int hit) {
        drags = 0;
        // SetCursor carries the hit code in the low word and the mouse message in the high word.
        // The narrowing casts keep a negative code such as Ht::Error, -2, as 0xFFFE in the low
        // word, so its sign bits do not overwrite the message.
        dialog_proc(panel->window, win::Msg::SetCursor, panel->window.v,
                    intptr_t(win::make_long(uint32_t(uint16_t(int16_t(hit))), win::Msg::LButtonDown)));
        return drags;
    };
    EXPECT_EQ(press(win::Ht::Client), 1);
    // Disabled while a modal dialog asks: the press comes with the error hit code and is refused.
    win::enable_window(panel->window, false);
    EXPECT_EQ(press(win::Ht::Error), 0);
    win::enable_window(panel->window, true);
    win::script_button(plat::clock_ms() + 10, 1, false);
    ASSERT_TRUE(win::pump_until_idle());
    set_shell_event_links(kept);
}

TEST_F(DialogProcs, SystemCloseOfAModuleDialogClosesItOnlyWhileADocumentWindowExists)
{
    ChildWindow* panel = dialog("Module", ChildWindow::kTemplateDialog, false);
    panel->style = 0x10;
    const win::WinId window = panel->window;
    EXPECT_EQ(panel_dialog_proc(window, win::Msg::SysCommand, win::Sc::Close, 0), 1);
    // With no document window the command is only noted in args[0]; the dialog stays listed and
    // open.
    EXPECT_EQ(panel->args[0], int16_t(win::Sc::Close));
    EXPECT_EQ(modeless_dialogs, panel);
    EXPECT_TRUE(win::is_window(window));
    document("Doc", 0, 0);
    // Opening the document may log events of its own; they are dropped so that the comparison
    // below sees the close alone.
    events.clear();
    panel_dialog_proc(window, win::Msg::SysCommand, win::Sc::Close, 0);
    // Destroyed: its close event, then out of the list with its window.
    EXPECT_EQ(events, std::vector<std::string>{"Module 1"});
    EXPECT_EQ(event_args["Module 1"][0], kCloseDialogDestroyed);
    EXPECT_EQ(modeless_dialogs, nullptr);
    EXPECT_FALSE(win::is_window(window));
    // System commands other than the close go on; the program's own are kept.
    ChildWindow* other = dialog("Other", ChildWindow::kTemplateDialog, false);
    other->style = 0x10;
    EXPECT_EQ(panel_dialog_proc(other->window, win::Msg::SysCommand, win::Sc::Move, 0), 0);
    EXPECT_EQ(panel_dialog_proc(other->window, win::Msg::SysCommand, 0x120, 0), 1);
    // The two results differ in kind: 0 lets the move go on to the default handling, 1 says that
    // 0x120 was taken, with its code left in args[0].
    EXPECT_EQ(other->args[0], 0x120);
    EXPECT_EQ(modeless_dialogs, other);
}

TEST_F(DialogProcs, AnItemCommandThatTheModuleDialogRefusesDestroysIt)
{
    ChildWindow* panel = dialog("Module", ChildWindow::kTemplateDialog, false);
    panel->style = 0x10;
    const win::WinId window = panel->window;
    // Event 5 is the item command. An answer of 1 keeps the dialog, and 0 makes the procedure send
    // the close event 1 and destroy it.
    answers["Module 5"] = 1;
    panel_dialog_proc(window, win::Msg::Command, 100, 0);
    EXPECT_EQ(event_args["Module 5"][0], 100);
    EXPECT_EQ(modeless_dialogs, panel);
    answers["Module 5"] = 0;
    events.clear();
    panel_dialog_proc(window, win::Msg::Command, 101, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"Module 5", "Module 1"}));
    EXPECT_EQ(event_args["Module 1"][0], kCloseDialogDestroyed);
    EXPECT_EQ(modeless_dialogs, nullptr);
    EXPECT_FALSE(win::is_window(window));
}

TEST_F(DialogProcs, AModalDialogThatRefusesToOpenGetsTheCloseEventAtOnce)
{
    ChildWindow* modal = dialog("Modal", 0x10, true);
    answers["Modal 0"] = 0;
    // The procedure returns 1 whether or not the dialog agrees to open. The refusal shows in the
    // close event that follows and in the kClosing bit.
    EXPECT_EQ(modal_dialog_proc(modal->window, win::Msg::InitDialog, 0, 0), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"Modal 0", "Modal 1"}));
    EXPECT_NE(modal->state & ChildWindow::kClosing, 0);
    // Accepted: the system menu, the size and the resize event.
    ChildWindow* other = dialog("Other", 0x10, true);
    events.clear();
    // Set to a non-zero value so that the reset during the opening can be seen.
    activation_clicks = 1;
    EXPECT_EQ(modal_dialog_proc(other->window, win::Msg::InitDialog, 0, 0), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"Other 0", "Other 3"}));
    EXPECT_NE(win::window_style(other->window) & win::Style::SysMenu, 0u);
    EXPECT_EQ(other->width, win::client_rect(other->window).width());
    EXPECT_EQ(activation_clicks, 0);
}

TEST_F(DialogProcs, TheWaitingRecordIsBoundAtTheFirstMessage)
{
    ChildWindow* panel = dialog("Panel", ChildWindow::kTemplateDialog, false);
    const win::WinId window = panel->window;
    // Puts the record back into the state it has while its window is being created, when the
    // handle is not known yet.
    panel->window = kWaitingWindow;
    dialog_proc(window, win::Msg::Move, 0, win::pack_point({40, 50}));
    EXPECT_EQ(panel->window, window);
    // The message that binds the record is also delivered to it, as event 11, and is not used up
    // by the binding.
    EXPECT_EQ(events, std::vector<std::string>{"Panel 11"});
}

}  // namespace
