// The question boxes answered by scripted keys and clicks on the headless desktop, and the
// progress box advanced, polled and cancelled.

#include <functional>
#include "platform/base/clock.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/win/painting/paint.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/hook.h"
#include "shell/windows/pointer.h"
#include "shell/dialogs/question_boxes.h"
#include "shell/tests/shell_fixture.h"

namespace question_tests {

using namespace shellstart;

// Points at the running test's look_ member, because a hook is a plain function and cannot capture
// the fixture. It is null between tests, which makes look_hook do nothing.
std::function<void(pw::WinId)>* g_look = nullptr;
bool g_looked = false;

// Runs for the messages that reach the filter while a box is up. It waits until the message's root
// window has a question message item and is visible, then hands that window to the test's callback
// once.
intptr_t look_hook(int, uintptr_t, intptr_t lp)
{
    const auto* m = reinterpret_cast<const pw::Message*>(lp);
    if (g_look == nullptr || g_looked || !m->win)
        return 0;
    // The message may be for a button inside the box, so the search starts from the root window
    // and not from the message's own window.
    const pw::WinId dlg = pw::ancestor(m->win, pw::Ga::Root);
    if (!pw::dlg_item(dlg, kQuestionMessage) || !pw::is_visible(dlg))
        return 0;
    // Set before the callback runs, so that a message filtered during the callback cannot start it
    // a second time.
    g_looked = true;
    (*g_look)(dlg);
    return 0;
}

class QuestionBoxes : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        ASSERT_EQ(load_language_module(), 1);
        // An empty responder, so that the real boxes come up and can be looked at.
        set_question_responder({});
        hook_ = pw::set_hook(pw::HookKind::MsgFilter, look_hook);
        g_look = &look_;
        g_looked = false;
    }
    void TearDown() override
    {
        // The hook goes first and the pointer to look_ after it, both before the fixture and its
        // callback are destroyed.
        pw::unhook(hook_);
        g_look = nullptr;
        ProgramFolder::TearDown();
    }
    // Script times are absolute on the virtual clock, so a delay has to be added to the present
    // time.
    static uint32_t soon(uint32_t ms = 10) { return plat::clock_ms() + ms; }
    static void press(uint16_t vk)
    {
        const uint32_t at = soon();
        pw::script_key(at, vk, true);
        pw::script_key(at + 1, vk, false);
    }
    // The answer after the look, with the texts of buttons 1-3 and the message as shown.
    int16_t answer(const std::function<int16_t()>& run, std::function<void(pw::WinId)> act)
    {
        // Arms the hook again, which lets one test ask several boxes in a row. Without this the
        // second box would get no scripted answer.
        g_looked = false;
        // Stored in the member that g_look already points to, so the hook sees the new callback
        // without being set again. It notes the texts first, since act may bring the answer that
        // ends the box.
        look_ = [this, act](pw::WinId dlg) {
            shown_.clear();
            caption_ = pw::window_text(dlg);
            // This order fixes the indexes of shown_: buttons 1 to 3 are entries 0 to 2 and the
            // message is entry 3. An item that is absent or invisible reads "<hidden>".
            for (int id : {kQuestionFirst, kQuestionSecond, kQuestionThird, kQuestionMessage}) {
                const pw::WinId item = pw::dlg_item(dlg, id);
                shown_.push_back(item && pw::is_visible(item) ? pw::window_text(item) : "<hidden>");
            }
            act(dlg);
        };
        // Returns only when the box has been answered, so the callback above runs inside this
        // call.
        return run();
    }

    plat::VirtualClockScope clock_;
    pw::HookId hook_;
    std::function<void(pw::WinId)> look_;
    std::vector<std::string> shown_;
    std::string caption_;
};

TEST_F(QuestionBoxes, DecideBoxAnswersByKeyClickAndCloseBox)
{
    // The bar in the text is shown as a line break. The text is compared again after the call to
    // prove that the caller's copy is not altered.
    const char message[] = "Save the song?|It has changed.";
    auto run = [&] { return decide_box(message, "Save", "Discard"); };
    EXPECT_EQ(answer(run, [](pw::WinId) { press(pw::Vk::Return); }), 0);
    EXPECT_EQ(shown_, (std::vector<std::string>{"Save", "Discard", "<hidden>", "Save the song?\nIt has changed."}));
    EXPECT_STREQ(message, "Save the song?|It has changed.");
    EXPECT_EQ(caption_, program_title());
    EXPECT_EQ(modal_dialogs, nullptr) << "the runner's record is gone";
    // A box asked from inside a close event leaves the closing value it reads.
    recorded_wparam = 0x4321;
    EXPECT_EQ(answer(run, [](pw::WinId) { press(pw::Vk::Return); }), 0);
    EXPECT_EQ(recorded_wparam, 0x4321u);
    EXPECT_EQ(answer(run, [](pw::WinId) { press(pw::Vk::Escape); }), 1);
    // Clicks three pixels inside the second button's top left corner, in screen coordinates.
    // Return gave answer 0; this button gives 1, as Escape and the close message do.
    EXPECT_EQ(answer(run, [](pw::WinId dlg) {
                  const pw::Rect r = pw::window_rect(pw::dlg_item(dlg, kQuestionSecond));
                  pw::script_click(soon(), {r.left + 3, r.top + 3});
              }),
              1);
    EXPECT_EQ(answer(run, [](pw::WinId dlg) { pw::post_message(dlg, pw::Msg::Close, 0, 0); }), 1);
    EXPECT_EQ(answer(run, [](pw::WinId) {
                  press(pw::Vk::Tab);  // to the second button and back
                  pw::script_key(soon(5), pw::Vk::Tab, true);
                  pw::script_key(soon(6), pw::Vk::Tab, false);
                  pw::script_key(soon(8), pw::Vk::Space, true);
                  pw::script_key(soon(9), pw::Vk::Space, false);
              }),
              0);
}

TEST_F(QuestionBoxes, CancelAnswerSitsOnTheEscapeButton)
{
    // The first answer text goes on the second button, which Escape presses, and the second text
    // on the first button, which Return presses. The results still count the arguments: cancel is
    // 0, A is 1 and B is 2.
    auto run = [&] { return decide_box3("Keep the take?", "cancel", "A", "B"); };
    EXPECT_EQ(answer(run, [](pw::WinId) { press(pw::Vk::Escape); }), 0);
    EXPECT_EQ(shown_, (std::vector<std::string>{"A", "cancel", "B", "Keep the take?"}));
    EXPECT_EQ(answer(run, [](pw::WinId) { press(pw::Vk::Return); }), 1);
    EXPECT_EQ(answer(run, [](pw::WinId dlg) {
                  const pw::Rect r = pw::window_rect(pw::dlg_item(dlg, kQuestionThird));
                  pw::script_click(soon(), {r.left + 3, r.top + 3});
              }),
              2);
    // The cancel answer last: buttons 2 and 3 swap.
    auto last = [&] { return decide_box3_alt("Q", "A", "B", "Cancel"); };
    // Here Escape still presses the second button, but that button carries the third argument, so
    // the result is 2.
    EXPECT_EQ(answer(last, [](pw::WinId) { press(pw::Vk::Escape); }), 2);
    EXPECT_EQ(shown_, (std::vector<std::string>{"A", "Cancel", "B", "Q"}));
    // Two answers: no third button.
    auto two = [&] { return decide_box3("Q", "A", "B", nullptr); };
    // With a null third text Escape gives 1, the answer B, where the three-answer form above gave
    // 0.
    EXPECT_EQ(answer(two, [](pw::WinId) { press(pw::Vk::Escape); }), 1);
    EXPECT_EQ(shown_[2], "<hidden>");
}

TEST_F(QuestionBoxes, MissingTemplateAnswersMinusTwo)
{
    // SetUp loaded the language module, so its texts must be released again to reach the failure.
    // The result -2 cannot be mistaken for an answer, which is 0 to 2 in these tests.
    release_language_texts();
    EXPECT_EQ(decide_box("Q", "A", "B"), -2);
}

class Progress : public QuestionBoxes {
protected:
    // Posted to the queue and not scripted by time, because the progress box is modeless and finds
    // its keys when a progress call polls for them.
    static void post_key(pw::WinId to, uint16_t vk) { pw::post_message(to, pw::Msg::KeyDown, vk, 0); }
};

TEST_F(Progress, AdvancesAndIsCancelledOnlyByItsKeys)
{
    ProgressBox box;
    ASSERT_EQ(progress_open(&box, "Export", "Writing", 5000000, kProgressCanCancel), 1);
    ASSERT_TRUE(box.window);
    EXPECT_EQ(modeless_dialogs, box.window) << "a modeless dialog of the window layer";
    EXPECT_EQ(box.window->user, &box);
    EXPECT_TRUE(pw::is_visible(pw::dlg_item(box.window->window, kProgressCancel)));
    // The value is divided by 10 for the bar: 2,500,000 becomes 250,000, just as the limit of
    // 5,000,000 would become 500,000.
    EXPECT_EQ(progress_set(&box, 2500000), 1);
    EXPECT_EQ(box.shown, 250000);  // scaled below 1,000,000
    {
        // Half the bar is done: the highlight over its left half, the window colour right.
        const pw::WinId bar = pw::dlg_item(box.window->window, kProgressBar);
        const pw::Rect r = pw::client_rect(bar);
        const plat::gfx::DcId dc = pw::get_dc(bar);
        const int y = r.height() / 2;
        // Leaves out 4 pixels at each side. The probes at one eighth and seven eighths stay well
        // clear of the boundary in the middle.
        const int inner = r.width() - 8;
        EXPECT_EQ(plat::gfx::get_pixel(dc, {4 + inner / 8, y}),
                  plat::gfx::sys_color(int(plat::gfx::SysColor::Highlight)));
        EXPECT_EQ(plat::gfx::get_pixel(dc, {4 + inner * 7 / 8, y}),
                  plat::gfx::sys_color(int(plat::gfx::SysColor::Window)));
        pw::release_dc(bar, dc);
    }
    // Takes what is left and not what is done, so current becomes 5,000,000 - 3. Its result has
    // the opposite sense to progress_set: 0 means go on and 1 means cancelled.
    EXPECT_EQ(progress_remaining(&box, 3), 0);
    EXPECT_STREQ(box.remaining, "3 to go...");
    EXPECT_EQ(box.current, 5000000 - 3);
    post_key(box.window->window, 'A');
    EXPECT_EQ(progress_set(&box, 10), 1) << "another key does not cancel";
    pw::Message left;
    ASSERT_TRUE(pw::peek_message(left, {}, pw::Msg::KeyDown, pw::Msg::KeyDown, pw::Pm::Remove)) << "and stays queued";
    EXPECT_EQ(left.wp, uintptr_t('A'));
    post_key(box.window->window, pw::Vk::Escape);
    EXPECT_EQ(progress_set(&box, 11), 0);
    EXPECT_EQ(box.cancelled, 1);
    // The cancellation sticks: no new key was posted, yet this call reports it too.
    EXPECT_EQ(progress_remaining(&box, 1), 1);
    progress_close(&box);
    EXPECT_FALSE(box.window);
    EXPECT_EQ(modeless_dialogs, nullptr);
    // A closed box does nothing.
    EXPECT_EQ(progress_set(&box, 1), 1);
    // Both results on a closed box mean go on, so a caller that keeps reporting is not told of a
    // cancellation.
    EXPECT_EQ(progress_remaining(&box, 1), 0);
    EXPECT_EQ(progress_check_cancel(&box), 0);
}

TEST_F(Progress, WithoutCancelNoLimitAndTheSharedBox)
{
    ProgressBox box;
    // A total of 0 stands for no limit and is replaced by the largest 32-bit value.
    ASSERT_EQ(progress_open(&box, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(box.total, 0x7FFFFFFF);
    EXPECT_FALSE(pw::is_visible(pw::dlg_item(box.window->window, kProgressCancel)));
    post_key(box.window->window, pw::Vk::Escape);
    EXPECT_EQ(progress_set(&box, 1000), 1);
    EXPECT_EQ(box.shown, 0) << "without a limit the bar stays empty";
    progress_close(&box);

    EXPECT_EQ(progress_service(2, 1, 2), 0) << "no shared box";
    EXPECT_EQ(progress_service(1, 5, 5), 0) << "an empty range";
    // Operation 1 opens the one shared box for the range 100 to 200. It fails while that box is
    // open, and operation 2 fails while it is not.
    ASSERT_EQ(progress_service(1, 100, 200), 1);
    EXPECT_EQ(progress_service(1, 0, 10), 0) << "a second opening";
    EXPECT_EQ(progress_service(2, 50, 200), 1);
    EXPECT_EQ(progress_service(3, 0, 0), 0);
    // Posted to no window at all, which shows that the shared box also takes cancel keys not
    // addressed to it. Space cancels just as Escape does.
    pw::post_message({}, pw::Msg::KeyDown, pw::Vk::Space, 0);
    EXPECT_EQ(progress_service(2, 60, 200), 0) << "cancelled";
    EXPECT_EQ(progress_service_close(), 1);
    EXPECT_EQ(progress_service(3, 0, 0), 0);
}

}  // namespace question_tests
