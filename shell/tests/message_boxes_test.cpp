// The program's boxes on the headless desktop: caption, text, button and modality as they are
// shown, answered by scripted keys and clicks; and what each box asks for.

#include "platform/base/clock.h"
#include "shell/windows/message_boxes.h"
#include "shell/tests/shell_fixture.h"

namespace box_tests {

using namespace shellstart;

// What the box showed, seen from a timer while it was up.
struct SeenBox {
    std::string caption;
    std::vector<std::string> texts;  // the texts of its controls, in z-order (the button first)
    // It starts as true, so the check for a disabled frame fails if the timer never saw a box.
    bool frame_enabled = true;
    int16_t modal = 0;
    pw::Point ok_centre{};
};
SeenBox g_box;
enum class Answer { Return, Escape, Click };
Answer g_answer = Answer::Return;

// The show functions return only when their box is closed, so this timer callback, run while the
// box waits, is the one place to see it. It records the box first and then scripts the answer that
// closes it.
void look_at_box(pw::WinId, uint32_t, uintptr_t id, uint32_t)
{
    // The timer would repeat; ending it first makes this a single look for each box.
    pw::kill_timer({}, id);
    // The box is found by its caption. SetUp gives the frame another title, and the test below
    // excludes the frame as well.
    const pw::WinId box = pw::find_window({}, program_title());
    if (!box || box == frame_window)
        return;
    g_box.caption = pw::window_text(box);
    pw::enum_child_windows(box, [](pw::WinId child) {
        const std::string text = pw::window_text(child);
        if (!text.empty())
            g_box.texts.push_back(text);
        // The button's centre is kept in screen coordinates for the scripted click.
        if (text == "OK") {
            const pw::Rect r = pw::window_rect(child);
            g_box.ok_centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        }
        // Returning true goes on to the next control.
        return true;
    });
    g_box.frame_enabled = pw::is_enabled(frame_window);
    g_box.modal = modal_state;
    // The input is stamped slightly ahead, with press before release, so the box's own loop
    // receives it after this callback has returned.
    const uint32_t now = plat::clock_ms();
    switch (g_answer) {
    case Answer::Return:
        pw::script_key(now + 5, pw::Vk::Return, true);
        pw::script_key(now + 10, pw::Vk::Return, false);
        break;
    case Answer::Escape:
        pw::script_key(now + 5, pw::Vk::Escape, true);
        pw::script_key(now + 10, pw::Vk::Escape, false);
        break;
    case Answer::Click:
        pw::script_click(now + 5, g_box.ok_centre);
        break;
    }
}

class MessageBoxes : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        ASSERT_EQ(load_language_module(), 1);
        // The classes must be registered before the frame can be created from one of them.
        ASSERT_TRUE(register_window_classes());
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.instance = program_instance;  // the classes are registered with it
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        info.title = program_title();
        ASSERT_TRUE(pw::create_window(info));
        // The boxes themselves run; a second title keeps the frame apart from them.
        pw::set_window_text(frame_window, "frame");
        // An empty responder lets the real box open; with one set, requests are answered without a
        // box.
        pw::set_message_box_responder({});
        g_box = SeenBox{};
    }
    void TearDown() override
    {
        // The classes go first, before the base fixture takes down what they rest on.
        unregister_window_classes();
        ProgramFolder::TearDown();
    }

    plat::VirtualClockScope clock_;
};

TEST_F(MessageBoxes, AWarningShowsItsTextWithOneButtonAndIsAnsweredByKeysOrAClick)
{
    for (Answer answer : {Answer::Return, Answer::Escape, Answer::Click}) {
        g_box = SeenBox{};
        g_answer = answer;
        // The timer must be set before show_warning, which does not return until the box has been
        // answered.
        pw::set_timer({}, 0, 50, look_at_box);
        // An arbitrary window id, never used as a window, shows that the box puts back whatever
        // event window was current.
        const pw::WinId before = pw::WinId{1234};
        current_event_window = before;
        show_warning("The port could not be opened.");
        EXPECT_EQ(g_box.caption, program_title());
        EXPECT_EQ(g_box.texts, (std::vector<std::string>{"OK", "The port could not be opened."}));
        EXPECT_FALSE(g_box.frame_enabled) << "task-modal: the frame waits";
        EXPECT_EQ(g_box.modal, 1);
        EXPECT_EQ(modal_state, 0);
        EXPECT_EQ(current_event_window, before);
        EXPECT_TRUE(pw::is_enabled(frame_window));
        EXPECT_FALSE(pw::find_window({}, program_title())) << "the box is gone";
    }
    // The invented id must not stay behind for later tests.
    current_event_window = {};
}

TEST_F(MessageBoxes, TheErrorAndMemoryBoxesShowTheirTexts)
{
    g_answer = Answer::Return;
    pw::set_timer({}, 0, 50, look_at_box);
    show_memory_full();
    EXPECT_EQ(g_box.texts, (std::vector<std::string>{"OK", "There is not enough memory."}));
    // The record is cleared between boxes because the callback appends to the texts.
    g_box = SeenBox{};
    pw::set_timer({}, 0, 50, look_at_box);
    show_error_box("Stopped.");
    EXPECT_EQ(g_box.texts, (std::vector<std::string>{"OK", "Stopped."}));
    EXPECT_EQ(g_box.modal, 1);
}

TEST_F(MessageBoxes, EachBoxAsksForItsIconModalityAndOwner)
{
    std::vector<pw::MessageBoxRequest> asked;
    // This responder takes the place of the boxes: it notes each request and answers at once, so
    // no timer or input is needed.
    pw::set_message_box_responder([&asked](const pw::MessageBoxRequest& r) {
        asked.push_back(r);
        return (r.flags & pw::Mb::TypeMask) == pw::Mb::YesNo ? pw::Id::No : pw::Id::Ok;
    });
    std::string question;
    set_question_responder([&question](int16_t, const std::string& message, const std::string (&)[3]) -> int16_t {
        question = message;
        // The dialog numbers its answers from 1 and ask_setup_question from 0, so the 2 given here
        // comes back as 1.
        return 2;
    });
    show_warning_box("w");
    show_error_box("e");
    EXPECT_EQ(ask_setup_question("Share the new data?"), 1) << "the second answer";
    EXPECT_EQ(question, "Share the new data?");
    // Only the two boxes came this way; the setup question went to its own responder.
    ASSERT_EQ(asked.size(), 2u);
    // The two boxes differ in modality as well as in icon: a warning is task-modal, an error
    // system-modal.
    EXPECT_EQ(asked[0].flags, pw::Mb::Ok | pw::Mb::TaskModal | pw::Mb::IconWarning);
    EXPECT_EQ(asked[1].flags, pw::Mb::Ok | pw::Mb::SystemModal | pw::Mb::IconError);
    for (const pw::MessageBoxRequest& r : asked) {
        EXPECT_EQ(r.owner, frame_window);
        EXPECT_EQ(r.caption, program_title());
    }
}

}  // namespace box_tests
