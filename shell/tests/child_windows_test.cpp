// The classic window layer over a frame and its document area: the refusals of creation, the
// close question, broadcasts, the changed mark of commands and the drawing-target stack.

#include <algorithm>
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/win/menus/menu.h"
#include "shell/commands/main_commands.h"
#include "shell/commands/main_menu.h"
#include "shell/tests/shell_fixture.h"
#include "shell/windows/window_procs.h"

namespace {

using namespace shellstart;

// Handlers are plain functions or lambdas without captures, so what they see goes to globals that
// SetUp resets.
std::vector<std::string> g_log;
int16_t g_open_answer = 1;

// Answers 1 to agree and 0 to refuse. Closes are logged with their code and commands and ticks
// with their event number, so "c 8 42" is window c, event 8, first argument 42. The open event is
// not logged; make gives the window its title only after creation returns.
int16_t logging_handler(ChildWindow* w, int16_t event)
{
    if (event == kEventOpen)
        return g_open_answer;
    if (event == kEventClose)
        g_log.push_back(std::string(w->title) + " close " + std::to_string(w->args[0]));
    if (event == kEventCommand || event == kEventTick)
        g_log.push_back(std::string(w->title) + " " + std::to_string(event) + " " + std::to_string(w->args[0]));
    return 1;
}

class ChildWindows : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        g_log.clear();
        g_open_answer = 1;
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        // The classes must exist before the frame is created by class name. Creating the frame is
        // also expected to set mdi_client, checked last because the document windows live in it.
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        ASSERT_TRUE(pw::create_window(info));
        ASSERT_TRUE(mdi_client);
    }
    void TearDown() override
    {
        unregister_window_classes();
        ProgramFolder::TearDown();
    }

    static ChildWindow* make(const char* title, int32_t type, int16_t style = 0xAF)
    {
        ChildWindow* w = create_child_window(logging_handler, style, type, nullptr, ChildWindow::kDocument);
        // Creation returns null when it is refused, and some tests want just that, so the title is
        // written only to a real window.
        if (w != nullptr) {
            std::snprintf(w->title, sizeof w->title, "%s", title);
        }
        return w;
    }

    // Counts the real windows and not the records, which shows a window left behind without a
    // record.
    static int mdi_children() { return int(pw::z_order(mdi_client).size()); }

    // As a member it is in place before SetUp runs and stays until after TearDown, so the message
    // pumping in the tests falls within it.
    plat::VirtualClockScope clock_;
};

TEST_F(ChildWindows, ASecondWindowOfASingleTypeIsNotMade)
{
    ChildWindow* first = make("score", kTypeScore, 0xAF | ChildWindow::kSingleOfType);
    ASSERT_NE(first, nullptr);
    // The first window of the type stays the one on the list, still open; the second attempt
    // leaves no trace in the count.
    EXPECT_EQ(make("again", kTypeScore, 0xAF | ChildWindow::kSingleOfType), nullptr);
    EXPECT_EQ(count_windows_of_type(kTypeScore), 1);
    EXPECT_EQ(document_windows, first);
    EXPECT_NE(first->state & ChildWindow::kOpen, 0);
}

TEST_F(ChildWindows, ARefusedOpenLeavesNoRecordAndNoWindow)
{
    const int before = mdi_children();
    g_open_answer = 0;
    EXPECT_EQ(make("refused", kTypeArrangement), nullptr);
    EXPECT_EQ(document_windows, nullptr);
    EXPECT_EQ(mdi_children(), before);
    // The refused path has to leave both of these at zero as well, or later input and ticks would
    // be held up by a window that was never made.
    EXPECT_EQ(interaction_suspended, 0);
    EXPECT_EQ(ticks_suppressed, 0);
}

TEST_F(ChildWindows, MadeWindowsLiveInTheDocumentAreaWithTheirLimitsAndSystemEntries)
{
    ChildWindow* w = make("editor", 2);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(pw::parent(w->window), mdi_client);
    EXPECT_EQ(w->minWidth, 300);
    // The upper limit comes from the screen metrics, which SetUp refreshes before it creates the
    // frame.
    EXPECT_EQ(w->maxWidth, screen_metrics.max_client_width);
    EXPECT_EQ(w->width, pw::client_rect(w->window).width());
    EXPECT_TRUE(w->sizeGrip);
    // Entry 32 is the command that the close tests below pass to window_command.
    const pw::MenuId system = pw::get_system_menu(w->window, false);
    std::string text;
    pw::get_menu_string(system, 32, &text, pw::Mf::ByCommand);
    EXPECT_EQ(text, "Close and Ask");
    EXPECT_EQ(find_window(w->window), w);
    // The record is found through find_window; nothing is kept in the window's user data.
    EXPECT_EQ(pw::window_long_ptr(w->window, pw::Gwl::UserData), 0);
}

TEST_F(ChildWindows, CloseWithTheQuestionAsksForEditorsOnly)
{
    ChildWindow* arrangement = make("arr", kTypeArrangement);
    ChildWindow* editor = make("ed", 2);
    ASSERT_NE(editor, nullptr);
    activation_clicks = 0;   // no click pending, as after the click that chose the menu
    EXPECT_EQ(window_command(editor, 32), kCloseClose) << "the first answer makes it a plain close";
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, "Close this editor?");
    EXPECT_EQ(activation_clicks, 0) << "the window the close brought forward takes the next click";
    // An arrangement gets the asking code passed on to its own handler and no box is shown, so the
    // count stays at one. For the editor the box came first and the handler saw the plain close.
    // In the log 1026 is the plain code and 1027 the asking one.
    EXPECT_EQ(window_command(arrangement, 32), kCloseAsk);
    EXPECT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"ed close 1026", "arr close 1027"}));
    EXPECT_EQ(document_windows, nullptr);
}

TEST_F(ChildWindows, CancelOfTheEditorsQuestionKeepsItOpen)
{
    ChildWindow* editor = make("ed", 2);
    ASSERT_NE(editor, nullptr);
    box_answer() = pw::Id::Cancel;
    // Cancel gives 0 and the handler never hears of the close, hence the empty log.
    EXPECT_EQ(window_command(editor, 32), 0);
    EXPECT_EQ(shown_boxes().size(), 1u);
    // The message is evaluated only when the check fails, that is when the log has an entry for
    // front() to read.
    EXPECT_TRUE(g_log.empty()) << g_log.front();
    EXPECT_EQ(document_windows, editor);
    EXPECT_NE(editor->state & ChildWindow::kOpen, 0);
    box_answer() = 0;
    EXPECT_EQ(close_document_window(editor, kCloseClose), 1);
}

TEST_F(ChildWindows, ARefusedCloseKeepsTheWindowOpen)
{
    ChildWindow* w = make("keep", kTypeArrangement);
    // The handler is replaced after creation, so the open event still went to the logging one. It
    // refuses the quit code and nothing else, which is why the plain close at the end succeeds.
    w->handler = [](ChildWindow* window, int16_t event) -> int16_t {
        return event == kEventClose && window->args[0] == kCloseQuit ? 0 : 1;
    };
    EXPECT_EQ(close_all_windows(false), 0);
    EXPECT_EQ(document_windows, w);
    EXPECT_NE(w->state & ChildWindow::kOpen, 0);
    // Closing all stops early here, and ticks must run again on that path too.
    EXPECT_EQ(ticks_suppressed, 0);
    EXPECT_EQ(close_document_window(w, kCloseClose), 1);
    EXPECT_EQ(document_windows, nullptr);
}

// Quitting and opening a song close the arrangement windows with their question; a refusal
// (the question's Cancel) stops there, with the windows behind it still open.
TEST_F(ChildWindows, ClosingAllWithTheQuestionAsksTheArrangementWindows)
{
    ChildWindow* arrangement = make("arr", kTypeArrangement);
    make("ed", 2);
    g_log.clear();
    EXPECT_EQ(close_all_windows(true), 1);
    // The newest window closes first. The editor gets the quit code 1025 and the arrangement the
    // asking code 1027.
    EXPECT_EQ(g_log, (std::vector<std::string>{"ed close 1025", "arr close 1027"}));
    (void)arrangement;

    ChildWindow* kept = make("kept", kTypeArrangement);
    kept->handler = [](ChildWindow* window, int16_t event) -> int16_t {
        return event == kEventClose && window->args[0] == kCloseAsk ? 0 : 1;
    };
    make("front", kTypeArrangement)->handler = kept->handler;
    EXPECT_EQ(close_all_windows(true), 0);
    // Both handlers refuse only the asking code. Without the question the windows get the quit
    // code instead, so the same two windows now close.
    EXPECT_EQ(close_all_windows(false), 1);
}

TEST_F(ChildWindows, BroadcastsReachEveryDocumentButTheExcludedOneAndNoDialog)
{
    ChildWindow* a = make("a", 1);
    ChildWindow* b = make("b", 2);
    ChildWindow* c = make("c", 4);
    ChildWindow dialog;
    std::snprintf(dialog.title, sizeof dialog.title, "dialog");
    dialog.kind = ChildWindow::kModelessDialog;
    dialog.handler = logging_handler;
    // The dialog is a local linked in by hand, so it must be unlinked before it goes out of scope.
    modeless_dialogs = &dialog;
    int16_t args[16] = {42};
    // A type mask of 0 reaches documents of any type. With b excluded the newest comes first: c,
    // then a.
    broadcast_command(0, 0, b, args);
    modeless_dialogs = nullptr;
    EXPECT_EQ(g_log, (std::vector<std::string>{"c 8 42", "a 8 42"}));
    g_log.clear();
    args[0] = 7;
    // The first argument is a mask of types: 4 | 2 takes in c (4) and b (2) and passes over a (1).
    // With no window excluded b now gets its copy.
    broadcast_command(4 | 2, 0, nullptr, args);
    EXPECT_EQ(g_log, (std::vector<std::string>{"c 8 7", "b 8 7"}));
    (void)a;
}

TEST_F(ChildWindows, CommandsToTheFrontWindowMarkItChangedOutsideTheTick)
{
    ChildWindow* w = make("front", 1);
    const int16_t args[16] = {3};
    // The same command is sent twice and just the current message differs: under a timer message
    // it leaves the window unmarked, under a command message it marks it.
    current_message = int16_t(pw::Msg::Timer);
    send_command_front(args);
    EXPECT_EQ(w->state & ChildWindow::kChanged, 0);
    EXPECT_EQ(any_window_changed(document_windows), 0);
    current_message = int16_t(pw::Msg::Command);
    send_command_front(args);
    EXPECT_NE(w->state & ChildWindow::kChanged, 0);
    EXPECT_EQ(any_window_changed(document_windows), 1);
    clear_windows_changed(document_windows);
    EXPECT_EQ(any_window_changed(document_windows), 0);
}

TEST_F(ChildWindows, TwelveNestedDrawingTargetsFitAndTheThirteenthWarns)
{
    ChildWindow* w = make("draw", 1);
    for (int i = 0; i < kDrawTargetDepth; ++i)
        push_and_draw_to(w);
    EXPECT_TRUE(shown_boxes().empty());
    EXPECT_EQ(draw_target_depth(), kDrawTargetDepth);
    // The refused push is not counted, so the depth stays at the limit and as many pops as there
    // were successful pushes bring it back to 0.
    push_draw_target();
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, "Too many nested drawing targets.");
    EXPECT_EQ(draw_target_depth(), kDrawTargetDepth);
    for (int i = 0; i < kDrawTargetDepth; ++i)
        pop_draw_target();
    EXPECT_EQ(draw_target_depth(), 0);
    EXPECT_FALSE(current_draw_window);
}

// A window event makes the window's drawing context only when its handler first reads it
// (most ticks draw nothing); one made is the window's own and is given back after the event.
struct DrawingSeen {
    bool draws = false;
    // Starts at 1 because the test expects 0: a handler that never ran would fail the check and
    // not pass by default. The same holds for heldAfterNesting.
    uintptr_t heldAtStart = 1;
    uintptr_t dc = 0;
    plat::gfx::ColorRef pixel = 0;
    uintptr_t heldAfterNesting = 1;
};
DrawingSeen g_drawing;

int16_t drawing_handler(ChildWindow* w, int16_t event)
{
    if (event == kEventOpen)
        return 1;
    if (event != kEventTick)
        return 1;
    // held() looks at the context without making one, whereas the conversion to a number further
    // down makes it. Reading the value here would spoil what is being measured.
    g_drawing.heldAtStart = current_draw_dc.held();
    if (!g_drawing.draws)
        return 1;
    // A nested target and back: the window's context is again made on first read.
    push_and_draw_to(w);
    pop_draw_target();
    g_drawing.heldAfterNesting = current_draw_dc.held();
    g_drawing.dc = current_draw_dc;
    const plat::gfx::DcId dc{uint32_t(current_draw_dc)};
    const plat::gfx::GdiId brush = plat::gfx::brush_solid(0x0000FF);
    plat::gfx::fill_rect(dc, {0, 0, 20, 20}, brush);
    plat::gfx::object_delete(brush);
    // The pixel has to be read inside the event, since the context is given back when the event
    // ends.
    g_drawing.pixel = plat::gfx::get_pixel(dc, {5, 5});
    return 1;
}

TEST_F(ChildWindows, AWindowEventMakesTheDrawingContextOnlyWhenTheHandlerDraws)
{
    ChildWindow* w = create_child_window(drawing_handler, 0xAF, 1, nullptr, ChildWindow::kDocument);
    ASSERT_NE(w, nullptr);
    // Messages left over from creation are handled first, so they do not mix with the events the
    // loop sends.
    pw::pump_until_idle(1000);
    for (const bool draws : {false, true}) {
        g_drawing = DrawingSeen{};
        g_drawing.draws = draws;
        send_window_event(w, kEventTick);
        EXPECT_EQ(g_drawing.heldAtStart, 0u) << draws;
        EXPECT_EQ(current_draw_dc.held(), 0u) << draws;
        EXPECT_FALSE(current_draw_window) << draws;
    }
    // The record now holds the second pass, the one that drew. Popping back to the window must not
    // make a context by itself.
    EXPECT_EQ(g_drawing.heldAfterNesting, 0u);
    ASSERT_NE(g_drawing.dc, 0u);
    EXPECT_EQ(g_drawing.pixel, 0x0000FFu);
    // Releasing fails because the context was already released.
    EXPECT_FALSE(pw::release_dc(w->window, plat::gfx::DcId{uint32_t(g_drawing.dc)})) << "given back after the event";
}

// The posted request carries the window's own code to its handler: an editor's discarding
// 1027 (Escape) is not turned into the question, whose first button would keep the edits.
TEST_F(ChildWindows, ThePostedCloseRequestClosesFromOutsideTheHandler)
{
    struct Case {
        int32_t type;
        int16_t code;
    };
    for (const Case c : {Case{1, kCloseClose}, Case{2, kCloseAsk}, Case{kTypeScore, kCloseAsk}, Case{2, kCloseQuit}}) {
        g_log.clear();
        shown_boxes().clear();
        ChildWindow* w = make("posted", c.type);
        // The call only posts the request and returns 1, so a handler can use it on its own window
        // and the record stays valid until the messages are pumped.
        EXPECT_EQ(close_wind(w, c.code), 1);
        EXPECT_EQ(document_windows, w) << "not closed inside the call";
        pw::pump_until_idle(1000);
        EXPECT_EQ(document_windows, nullptr);
        EXPECT_TRUE(shown_boxes().empty()) << shown_boxes()[0].text;
        // The code arrives unchanged, even the asking one for an editor, which through
        // window_command would have brought up the box.
        EXPECT_EQ(g_log, std::vector<std::string>{"posted close " + std::to_string(c.code)}) << c.type;
    }
}

}  // namespace

namespace {

using namespace shellstart;

std::vector<std::string> g_hook_log;

class Frame : public ChildWindows {
protected:
    void SetUp() override
    {
        // The base sets up the frame before the hooks are installed, so messages from its creation
        // do not reach this log.
        ChildWindows::SetUp();
        g_hook_log.clear();
        shell_hooks.command = [](int16_t message, int16_t id, pw::WinId) -> int16_t {
            g_hook_log.push_back("command " + std::to_string(message) + " " + std::to_string(id));
            return 1;
        };
        shell_hooks.suspend = [] { g_hook_log.push_back("suspend"); };
        shell_hooks.resume = [] { g_hook_log.push_back("resume"); };
    }
};

TEST_F(Frame, MenuCommandsGoToTheDispatcherAndKeyCommandsDoNot)
{
    // The low word is the command number and the high word is 1 for a key. Numbers 101 and 8999
    // reach the hook, one from the menu and one from a key, while 100 and 9032 do not.
    pw::send_message(frame_window, pw::Msg::Command, pw::make_long(101, 0), 0);
    pw::send_message(frame_window, pw::Msg::Command, pw::make_long(8999, 1), 0);
    pw::send_message(frame_window, pw::Msg::Command, pw::make_long(9032, 1), 0);
    pw::send_message(frame_window, pw::Msg::Command, pw::make_long(100, 0), 0);
    EXPECT_EQ(g_hook_log, (std::vector<std::string>{"command 1001 101", "command 1001 8999"}));
}

TEST_F(Frame, AnAcceleratorCommandEndsTheModalState)
{
    modal_state = 1;
    interaction_suspended = 1;
    pw::send_message(frame_window, pw::Msg::Command, pw::make_long(102, 1), 0);
    EXPECT_EQ(modal_state, 0);
    EXPECT_EQ(interaction_suspended, 0);
}

TEST_F(Frame, GoingToTheBackgroundDeactivatesTheFrontWindowAndComingBackActivatesIt)
{
    ChildWindow* w = make("front", 1);
    // While the program is in the background the window trades its active mark for the background
    // one, and the second message trades them back. The hooks must run once each, suspend before
    // resume.
    pw::send_message(frame_window, pw::Msg::ActivateApp, 0, 0);
    EXPECT_EQ(w->state & ChildWindow::kActive, 0);
    EXPECT_NE(w->state & ChildWindow::kBackground, 0);
    EXPECT_EQ(app_active, 0);
    pw::send_message(frame_window, pw::Msg::ActivateApp, 1, 0);
    EXPECT_NE(w->state & ChildWindow::kActive, 0);
    EXPECT_EQ(w->state & ChildWindow::kBackground, 0);
    EXPECT_EQ(app_active, 1);
    EXPECT_EQ(g_hook_log, (std::vector<std::string>{"suspend", "resume"}));
}

TEST_F(Frame, AWindowThatRefusesTheQuitStopsItThere)
{
    ChildWindow* back = make("back", 1);
    ChildWindow* refusing = make("refusing", 1);
    refusing->handler = [](ChildWindow* window, int16_t event) -> int16_t {
        if (event == kEventClose)
            g_log.push_back(std::string(window->title) + " refused");
        return event == kEventClose ? 0 : 1;
    };
    make("front", 1);
    pw::send_message(frame_window, pw::Msg::Close, 0, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"front close 1027", "refusing refused"}));
    EXPECT_EQ(document_windows, refusing);
    // The front window is gone, the refusing one heads the list and the one behind it is still
    // linked, so closing went no further than the refusal.
    EXPECT_EQ(refusing->next, back);
    EXPECT_TRUE(pw::is_window(frame_window));
    const std::vector<std::string>& t = service_trace();
    // The work that would follow a completed quit must not have begun, since the frame stays.
    EXPECT_EQ(std::count(t.begin(), t.end(), "clear_audio_song"), 0);
}

}  // namespace

namespace {

using namespace shellstart;

TEST_F(Frame, ClosingTheLastWindowGreysTheItemsThatNeedOne)
{
    // These two hooks are not part of the fixture's set; they have to be in place before the
    // window is made and closed, as the menu state is expected to follow both.
    shell_hooks.after_activate = after_activate_hook;
    shell_hooks.after_create = after_create_hook;
    ASSERT_EQ(build_main_menu(), 1);
    const pw::MenuId bar = pw::get_menu(frame_window);
    ChildWindow* w = make("only", kTypeArrangement);
    EXPECT_EQ(pw::get_menu_state(bar, 103, pw::Mf::ByCommand) & pw::Mf::Grayed, 0u);
    EXPECT_EQ(close_document_window(w, kCloseClose), 1);
    EXPECT_NE(pw::get_menu_state(bar, 103, pw::Mf::ByCommand) & pw::Mf::Grayed, 0u);
}

}  // namespace
