/*
 * Covers what the program reads from the mouse and, in the second half, its keyboard hook. Input
 * is scripted at times on the platform clock and pumped, while the window handlers call the
 * polling functions from inside the press event, as the program does: check_double_click and
 * drag_started wait there and watch the input still to come. Results go into the lists at
 * namespace scope, which handlers without captures can reach; each test clears the ones it uses.
 * Hooks and links that are set here are program-wide.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include "platform/base/clock.h"
#include "platform/win/codes.h"
#include "platform/win/controls/edit.h"
#include "platform/win/input/dropfiles.h"
#include "platform/win/input/focus.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "shell/windows/keys.h"
#include "shell/tests/events/shell_test_support.h"

namespace {

using namespace shelltest;
namespace win = plat::win;

using Pointer = ShellTest;

// What a handler of the press saw, for the click and drag tests.
std::vector<int> seen;
std::vector<uint32_t> waited;  // ms each call took

// Asks twice during the same press. The first call may have to wait for a second press; the second
// call has to give the same answer at once, because the decision is kept for the press.
int16_t doubleClickHandler(ChildWindow* window, int16_t event)
{
    logging_handler(window, event);
    if (event == 5) {
        for (int i = 0; i < 2; ++i) {
            const uint32_t start = plat::clock_ms();
            seen.push_back(check_double_click());
            waited.push_back(plat::clock_ms() - start);
        }
    }
    return 1;
}

// Packs the press position into one 32-bit value, args[0] in the high half and args[1] in the low
// half: 50 and 50 give 0x00320032. The casts to uint16_t keep the sign bits of a negative
// coordinate out of the other half.
int16_t dragHandler(ChildWindow* window, int16_t event)
{
    logging_handler(window, event);
    if (event == 5)
        seen.push_back(drag_started(int32_t(uint32_t(uint16_t(window->args[0])) << 16 |
                                            uint16_t(window->args[1]))));
    return 1;
}

TEST_F(Pointer, ASecondPressInTheBoxIsADoubleClickDecidedOncePerPress)
{
    ChildWindow* doc = document("Doc", 0, 0);
    doc->handler = doubleClickHandler;
    seen.clear();
    waited.clear();
    const win::Point p = screen(doc, 50, 50);
    win::script_click(soon(), p);
    // Eight pixels off in both directions is the farthest point that still counts as the same
    // place.
    win::script_click(soon(150), {p.x + 8, p.y - 8});
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(seen, (std::vector<int>{2, 2}));
    // The second press was scripted for later, so the first call can only have learnt of it by
    // waiting.
    EXPECT_GE(waited[0], 100u);
    EXPECT_LT(waited[1], 5u);  // decided: no second wait
    // The second press made the double click and reached no window.
    EXPECT_EQ(std::count(events.begin(), events.end(), "Doc 5"), 1);
}

TEST_F(Pointer, APressNinePixelsAwayIsAClickOfItsOwn)
{
    ChildWindow* doc = document("Doc", 0, 0);
    doc->handler = doubleClickHandler;
    seen.clear();
    waited.clear();
    const win::Point p = screen(doc, 50, 50);
    win::script_click(soon(), p);
    win::script_click(soon(150), {p.x + 9, p.y});
    ASSERT_TRUE(win::pump_until_idle());
    // Two separate presses, each asked twice, and each time a single click.
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(std::count(events.begin(), events.end(), "Doc 5"), 2);
    // The wait stopped when the cursor left the box, well before the double-click time.
    EXPECT_LT(waited[0], win::double_click_time());
}

TEST_F(Pointer, TheFrameworksClickStateIsTheDecision)
{
    const struct {
        ClickState state;
        int16_t decided;
    } cases[] = {{ClickState::Single, 1}, {ClickState::Double, 2}};
    for (const auto& c : cases) {
        // Setting the state stands in for the measurement: the check returns the given decision
        // without waiting for input.
        set_click_state(c.state);
        const uint32_t start = plat::clock_ms();
        EXPECT_EQ(check_double_click(), c.decided);
        EXPECT_LT(plat::clock_ms() - start, 5u);
    }
    set_click_state(ClickState::Undecided);
    // -1 means undecided, so the next check has to measure again.
    EXPECT_EQ(double_click_state, -1);
}

TEST_F(Pointer, ADragStartsBeyondEightPixels)
{
    ChildWindow* doc = document("Doc", 0, 0);
    doc->handler = dragHandler;
    const win::Point p = screen(doc, 50, 50);
    // The two distances lie on either side of the limit: 9 leaves the box and is a drag, 8 is on
    // its edge and remains a click.
    for (int distance : {9, 8}) {
        seen.clear();
        win::script_move(soon(1), p);
        win::script_button(soon(5), 1, true);
        // Scripted before the pump, so the move and the release are due while drag_started is
        // already polling inside the press event.
        win::script_move(soon(50), {p.x, p.y + distance});
        win::script_button(soon(100), 1, false);
        ASSERT_TRUE(win::pump_until_idle());
        EXPECT_EQ(seen, std::vector<int>{distance > 8 ? 1 : 0}) << distance;
    }
}

// A busy program reads the position once, and before its poll of the buttons the move and the
// release have both come in: the button came up beyond the box, so the press was a drag.
TEST_F(Pointer, AMoveAndReleaseArrivingTogetherAfterTheFirstReadStillMakeADrag)
{
    static int calls = 0;
    static bool armed = false;
    static win::Point to;
    deferred_call_runner = [] {
        // The runner is called from the polls themselves, which makes it a way to inject input
        // between two of their steps. Only calls made while armed are counted, and the burst goes
        // in exactly once, at the second of them.
        if (!armed || ++calls != 2)
            return;
        win::InputEvent move;
        move.pos = to;
        win::inject_input(move);
        win::InputEvent up;
        up.kind = win::InputKind::ButtonUp;
        win::inject_input(up);
    };
    ChildWindow* doc = document("Doc", 0, 0);
    doc->handler = [](ChildWindow* window, int16_t event) -> int16_t {
        if (event == 5) {
            calls = 0;
            // Armed only around drag_started, so that polls made elsewhere during the pump neither
            // count nor inject.
            armed = true;
            seen.push_back(drag_started(int32_t(uint32_t(uint16_t(window->args[0])) << 16 | uint16_t(window->args[1]))));
            armed = false;
        }
        return 1;
    };
    const win::Point p = screen(doc, 50, 50);
    // The axes are measured separately: (8, 8) is more than 11 pixels away in a straight line but
    // within 8 on each axis, so it is no drag, while -9 on one axis alone is enough.
    for (const auto& [offset, drag] : {std::pair{win::Point{200, 0}, 1}, std::pair{win::Point{0, -9}, 1},
                                       std::pair{win::Point{8, 8}, 0}}) {
        seen.clear();
        to = {p.x + offset.x, p.y + offset.y};
        win::script_move(soon(1), p);
        win::script_button(soon(5), 1, true);
        ASSERT_TRUE(win::pump_until_idle());
        EXPECT_EQ(seen, std::vector<int>{drag}) << offset.x << "," << offset.y;
        EXPECT_GE(calls, 2) << "the burst came in before the buttons were read";
    }
    // The hook is program-wide and would go on running in later tests.
    deferred_call_runner = nullptr;
}

TEST_F(Pointer, PollsReadTheButtonsRunTheDeferredCallsAndKeepThePosition)
{
    static int deferred = 0;
    deferred_call_runner = [] { ++deferred; };
    ChildWindow* doc = document("Doc", 0, 0);
    win::script_move(soon(), screen(doc, 30, 40));
    win::script_button(soon(2), 2, true);  // the physical right button
    ASSERT_TRUE(win::pump_until_idle());
    // The position is checked as the document's client point (30, 40), so the document is made the
    // event window before the poll.
    current_event_window = doc->window;
    EXPECT_EQ(read_buttons(0), 2);
    buttons_swapped = 1;
    EXPECT_EQ(read_buttons(0), 1);
    // The two reads above may have run the deferred calls too, so the count starts again for
    // mouse_held alone.
    deferred = 0;
    EXPECT_EQ(mouse_held(), 1);
    EXPECT_EQ(deferred, 2);  // the poll's own run and that of the position read
    EXPECT_EQ(last_buttons, 1);
    EXPECT_EQ(shared_mouse_x, 30);
    EXPECT_EQ(shared_mouse_y, 40);
    // Left, top, right, bottom, with the edges included: a rectangle of one point still contains
    // that point, and one that starts a pixel further right does not.
    const int16_t inside[4] = {30, 40, 30, 40};
    const int16_t beside[4] = {31, 40, 40, 50};
    EXPECT_TRUE(mouse_in_rect(inside));
    EXPECT_FALSE(mouse_in_rect(beside));
    int16_t pair[2];
    EXPECT_EQ(read_mouse_pos(pair), 1);
    EXPECT_EQ(pair[0], 40);  // y first
    EXPECT_EQ(pair[1], 30);
    // While a window is being made the position is not read.
    interaction_suspended = 1;
    // The pair is set to zero on a refused read, so the old 40 and 30 do not survive in it.
    EXPECT_EQ(read_mouse_pos(pair), 0);
    EXPECT_EQ(pair[0], 0);
    EXPECT_EQ(pair[1], 0);
    interaction_suspended = 0;
    win::script_button(soon(), 2, false);
    ASSERT_TRUE(win::pump_until_idle());
    // The release has been pumped in before this wait, which gives it an end.
    wait_mouse_release();
    EXPECT_EQ(mouse_held(), 0);
    EXPECT_EQ(last_buttons, 1);  // the last non-zero bits stay
    deferred_call_runner = nullptr;
}

TEST_F(Pointer, AltDrainsTheWaitingKeyAndMouseMessagesWhenAsked)
{
    // The timer message is the control: it must outlast the drain, which is meant for key and
    // mouse messages alone.
    const auto queue = [] {
        win::post_message(frame_window, win::Msg::KeyDown, 'A', 1);
        win::post_message(frame_window, win::Msg::MouseMove, 0, 0);
        win::post_message(frame_window, win::Msg::Timer, 1, 0);
    };
    const auto waiting = [](uint32_t first, uint32_t last) {
        win::Message message;
        // NoRemove, so that looking does not itself empty the queue.
        return win::peek_message(message, frame_window, first, last, win::Pm::NoRemove);
    };
    queue();
    read_buttons(1);  // Alt is not held
    EXPECT_TRUE(waiting(win::Msg::KeyDown, win::Msg::KeyDown));
    win::InputEvent alt;
    alt.kind = win::InputKind::KeyDown;
    alt.vk = win::Vk::Menu;
    win::inject_input(alt);
    read_buttons(0);  // no drain asked
    EXPECT_TRUE(waiting(win::Msg::MouseMove, win::Msg::MouseMove));
    // Both conditions are needed, Alt held and the argument 1; the two reads above each lacked one
    // of them.
    read_buttons(1);
    EXPECT_FALSE(waiting(win::Msg::KeyFirst, win::Msg::KeyLast));
    EXPECT_FALSE(waiting(win::Msg::MouseMove, win::Msg::MouseWheel));
    EXPECT_TRUE(waiting(win::Msg::Timer, win::Msg::Timer));
    // Alt is let go again so that it is not still held for the next test.
    alt.kind = win::InputKind::KeyUp;
    win::inject_input(alt);
}

TEST_F(Pointer, DelayTicksWaitsWholePeriodsOfSixteenMilliseconds)
{
    const uint32_t start = tick_16ms();
    delay_ticks(3);
    EXPECT_EQ(tick_16ms() - start, 3u);
}

TEST_F(Pointer, MenuTrackingSuspendsInteractionAndKeepsTheHelpContext)
{
    // Low word the item, high word its flags, as in a menu-select message.
    menu_select(frame_window, win::make_long(501, 0), 0x1234);
    EXPECT_EQ(menu_help_context, 501);
    EXPECT_EQ(interaction_suspended, 1);
    EXPECT_EQ(modal_state, 1);
    EXPECT_EQ(current_event_window, frame_window);
    menu_select(frame_window, win::make_long(3, 0x10), 0x1234);  // a submenu
    EXPECT_EQ(menu_help_context, 0);
    // Sets the context again, so that the reset by the closing message is visible.
    menu_select(frame_window, win::make_long(501, 0), 0x1234);
    // Flags of 0xFFFF with no menu handle are the signal that the menu has closed, which lifts the
    // suspension again.
    menu_select(frame_window, 0xFFFF0000u, 0);
    EXPECT_EQ(menu_help_context, 0);
    EXPECT_EQ(interaction_suspended, 0);
    EXPECT_EQ(modal_state, 0);
}

TEST_F(Pointer, ADialogThatRefusesToOpenIsMarkedClosing)
{
    ChildWindow* panel = dialog("Panel", ChildWindow::kTemplateDialog, false);
    // An accepted opening returns -1 and a refused one 1, so the result must not be read as a
    // plain success flag.
    EXPECT_EQ(dialog_open_event(panel->window, 1, 2, panel), -1);
    EXPECT_EQ(panel->state & ChildWindow::kClosing, 0);
    answers["Panel 0"] = 0;
    EXPECT_EQ(dialog_open_event(panel->window, 1, 2, panel), 1);
    EXPECT_NE(panel->state & ChildWindow::kClosing, 0);
    EXPECT_EQ(recorded_wparam, 1u);
}

std::vector<std::string> warnings;
std::vector<std::string> opened;

TEST_F(Pointer, DroppedFilesOpenOneByOneAndAFailureIsShownOnce)
{
    ShellEventLinks links{};
    links.show_warning = [](const char* text) { warnings.push_back(text); };
    links.open_by_name = [](const char* path, ChildWindow* target) -> int16_t {
        opened.push_back(std::string(path) + (target != nullptr ? " to " + std::string(target->title) : ""));
        // The path has already been added, so the size is 1 for the first file: that one fails and
        // the second succeeds. A failure must not stop the remaining files.
        return opened.size() == 1 ? 0 : 1;
    };
    set_shell_event_links(links);
    ChildWindow* doc = document("Doc", 20, 20);
    win::drag_accept_files(frame_window, true);
    const win::Point at = screen(doc, 60, 70);
    ASSERT_EQ(win::drop_host_files(at, {"/tmp/first.all", "/tmp/second.mid"}), frame_window);
    win::Message message;
    // Fetched by hand so that drop_files is called here, directly, with the drop handle from
    // wParam.
    ASSERT_TRUE(win::peek_message(message, frame_window, win::Msg::DropFiles, win::Msg::DropFiles,
                                  win::Pm::Remove));
    warnings.clear();
    opened.clear();
    drop_files(message.wp);
    EXPECT_EQ(opened, (std::vector<std::string>{"C:\\tmp\\first.all to Doc", "C:\\tmp\\second.mid to Doc"}));
    EXPECT_EQ(warnings, (std::vector<std::string>{"The file C:\\tmp\\first.all could not be opened."}));
    // The drop point is left in the target's arguments as client coordinates, not as the screen
    // point that was dropped on.
    EXPECT_EQ(doc->args[0], 60);
    EXPECT_EQ(doc->args[1], 70);
    // The handle is used up by drop_files: it reports no files any more and must not be read after
    // the call.
    EXPECT_EQ(win::drop_query_file(message.wp, win::kDropQueryCount, nullptr, 0), 0u);  // finished
}

// ---- the keyboard hook

constexpr intptr_t kPress = 1;  // repeat count 1, a key going down

std::vector<int32_t> helpShown;

class KeyboardHook : public ShellTest {
protected:
    void SetUp() override
    {
        // The base class sets up first, so that the links set here are the ones in force during
        // the test.
        ShellTest::SetUp();
        ShellEventLinks links{};
        links.show_help = [](int32_t command) { helpShown.push_back(command); };
        set_shell_event_links(links);
        helpShown.clear();
    }
};

TEST_F(KeyboardHook, GivesKeyPressesToTheProgramAndSwallowsTheTakenOnes)
{
    ChildWindow* doc = document("Doc", 0, 0);
    installKeyboardHook();
    win::set_focus(doc->window);
    events.clear();
    // These keys come in through the installed hook; the calls further down pass the key data to
    // keyboard_hook directly.
    win::script_key(soon(), 'A', true);
    win::script_key(soon(5), 'A', false);
    ASSERT_TRUE(win::pump_until_idle());
    // One event for a press and a release.
    EXPECT_EQ(events, (std::vector<std::string>{"Doc 6"}));
    events.clear();
    // Repeated keys, releases, menu-mode keys and the modifier keys themselves reach nobody.
    EXPECT_EQ(keyboard_hook(win::Hc::Action, 'A', 2), 0);
    EXPECT_EQ(keyboard_hook(win::Hc::Action, 'A', intptr_t(win::KeyData::Transition | 1)), 0);
    EXPECT_EQ(keyboard_hook(win::Hc::Action, 'A', intptr_t(win::KeyData::MenuMode | 1)), 0);
    EXPECT_EQ(keyboard_hook(win::Hc::Action, win::Vk::Shift, kPress), 0);
    EXPECT_TRUE(events.empty());
    // A result of 1 swallows the key, so the focused window does not get it as well; 0 lets it
    // pass.
    EXPECT_EQ(keyboard_hook(win::Hc::Action, 'B', kPress), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"Doc 6"}));
    // The extended flag of the key data reaches the translation.
    EXPECT_EQ(keyboard_hook(win::Hc::Action, win::Vk::Return, kPress | intptr_t(win::KeyData::Extended)), 1);
    EXPECT_EQ(event_args["Doc 6"][0], kKeyKeypadEnter);
}

TEST_F(KeyboardHook, F1OpensTheContextHelpOnlyForTheActiveDocumentWindow)
{
    EXPECT_EQ(keyboard_hook(win::Hc::Action, win::Vk::F1, kPress), 0);  // no document window
    ChildWindow* doc = document("Doc", 0, 0);
    win::set_focus(doc->window);
    // F1 is tested before the modal state: it still opens the help here, while the letter below is
    // left alone.
    modal_state = 1;
    EXPECT_EQ(keyboard_hook(win::Hc::Action, win::Vk::F1, kPress), 1);
    EXPECT_EQ(helpShown, std::vector<int32_t>{901});
    events.clear();
    EXPECT_EQ(keyboard_hook(win::Hc::Action, 'A', kPress), 0);  // modal: untouched
    EXPECT_TRUE(events.empty());
    modal_state = 0;
    // The complement is an int, so it is narrowed back to the 16-bit state; the other bits stay as
    // they were.
    doc->state &= int16_t(~ChildWindow::kActive);
    EXPECT_EQ(keyboard_hook(win::Hc::Action, win::Vk::F1, kPress), 0);
    EXPECT_EQ(helpShown.size(), 1u);
}

TEST_F(KeyboardHook, FocusedControlsAndFrameworkWindowsKeepTheirKeys)
{
    ChildWindow* doc = document("Tool", 0, 0, ChildWindow::kToolkitDocument);
    win::set_focus(doc->window);
    // keyboard_focus_test takes no key as an argument and judges the message recorded last, so
    // each case records its key first.
    record_message(frame_window, win::Vk::Numpad0 + 1, kPress);
    EXPECT_EQ(keyboard_focus_test(), 0);  // the switch is off
    framework_key_test = 1;
    EXPECT_EQ(keyboard_focus_test(), 0);  // keypad 1 goes to the program
    record_message(frame_window, 'A', kPress);
    EXPECT_EQ(keyboard_focus_test(), 1);  // the letter to the window
    events.clear();
    // The window with the focus keeps the letter: the hook lets it pass and the program logs no
    // event.
    EXPECT_EQ(keyboard_hook(win::Hc::Action, 'A', kPress), 0);
    EXPECT_TRUE(events.empty());
    win::CreateInfo edit;
    edit.class_name = win::kEditClass;
    edit.style = win::Style::Child | win::Style::Visible;
    edit.width = 50;
    edit.height = 20;
    edit.parent = frame_window;
    const win::WinId field = win::create_window(edit);
    win::set_focus(field);
    // With the switch off again and the same keypad key that went to the program before, only the
    // focused edit field can account for the 1.
    framework_key_test = 0;
    record_message(frame_window, win::Vk::Numpad0 + 1, kPress);
    EXPECT_EQ(keyboard_focus_test(), 1);
}

}  // namespace
