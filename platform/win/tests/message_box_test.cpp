// Message boxes: answers by a responder and by scripted input, the buttons of each type,
// modality, and the look of one box against a golden image.

#include <cstdlib>
#include <optional>

#include "platform/gfx/gfx.h"
#include "platform/win/windows/beep.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/tests/dialog_fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// Equality covers both members, so comparing two vectors checks the ids, the captions with their
// "&" mnemonics and the order of the buttons in one step.
struct ButtonSeen {
    int id;
    std::string text;
    friend bool operator==(const ButtonSeen&, const ButtonSeen&) = default;
};

// What a test sees of the box while it runs, and what it does then: a message-filter hook of
// the box's loop calls `look` once with the box, then the scripted input answers it.
struct Watch {
    std::function<void(WinId box)> look;
    // A latch: once set, later messages no longer reach `look`. A test that runs several boxes
    // assigns `watch_ = {}` before each one, or only its first box would be looked at and
    // answered.
    bool looked = false;
    // Holds the code of each hook call while a watch is set, including calls that come before the
    // box is visible.
    std::vector<int> codes;
};
// The hook is a plain function and carries no context, so the fixture publishes its own `watch_`
// through this pointer for the length of a test.
Watch* g_watch = nullptr;

// Returns 0 on each path: it observes the message and leaves the handling to the box's loop. A
// message that arrives too early changes nothing but `codes`, and the next one tries again.
intptr_t watch_hook(int code, uintptr_t, intptr_t lp) {
    if (!g_watch) return 0;
    g_watch->codes.push_back(code);
    const auto* m = reinterpret_cast<const Message*>(lp);
    if (g_watch->looked || !m->win) return 0;
    // The message may be meant for a button or another child, so the class and visibility tests
    // are made on its top-level window.
    const WinId box = ancestor(m->win, Ga::Root);
    if (class_name(box) != kDialogClass || !is_visible(box)) return 0;
    // Set before the call, because `look` may send messages or paint, and a nested hook call must
    // not start it a second time.
    g_watch->looked = true;
    if (g_watch->look) g_watch->look(box);
    return 0;
}

class MessageBoxTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        g_watch = &watch_;
        hook_ = set_hook(HookKind::MsgFilter, watch_hook);
        clear_beeps();
    }
    void TearDown() override {
        unhook(hook_);
        g_watch = nullptr;
        // Responders here capture locals of the test body by reference, so one left installed
        // would refer to variables that are gone.
        set_message_box_responder(nullptr);
        DialogTest::TearDown();
    }

    // Collects in z-order, which is the left-hand to right-hand order of the expected lists, and
    // passes over children of other classes, such as the text.
    static std::vector<ButtonSeen> buttons(WinId box) {
        std::vector<ButtonSeen> out;
        for (WinId c : z_order(box))
            if (class_name(c) == kButtonClass) out.push_back({dlg_ctrl_id(c), window_text(c)});
        return out;
    }
    // Aims at the middle of the button's window rectangle: edges at 100 and 175 give x = 275 / 2 =
    // 137.
    static void click_button(WinId box, int id, uint32_t at) {
        const Rect r = window_rect(dlg_item(box, id));
        script_click(at, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }

    Watch watch_;
    HookId hook_;
};

TEST_F(MessageBoxTest, AResponderAnswersWithoutShowingTheBox) {
    std::vector<MessageBoxRequest> seen;
    // The request is stored before the size is tested, so the first box sees size 1 and gets
    // Retry, and the second gets No.
    set_message_box_responder([&](const MessageBoxRequest& r) {
        seen.push_back(r);
        return seen.size() == 1 ? Id::Retry : Id::No;
    });
    const WinId frame = top("Frame", 0, 0, 300, 200);
    size_t windows_before = 0;
    // The comma expression counts the window and then yields true, which keeps the enumeration
    // going.
    enum_windows([&](WinId) { return ++windows_before, true; });
    EXPECT_EQ(message_box(frame, "Disk full", "Lumisel", Mb::RetryCancel | Mb::IconError | Mb::SystemModal),
              Id::Retry);
    EXPECT_EQ(message_box({}, "Quit?", std::nullopt, Mb::YesNo), Id::No);
    size_t windows_after = 0;
    enum_windows([&](WinId) { return ++windows_after, true; });
    // Equal counts show that no window was left behind; `looked` staying false below shows that
    // the hook met no visible box in between.
    EXPECT_EQ(windows_after, windows_before);
    EXPECT_FALSE(watch_.looked);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].owner, frame);
    EXPECT_EQ(seen[0].text, "Disk full");
    EXPECT_EQ(seen[0].caption, "Lumisel");
    EXPECT_EQ(seen[0].flags, Mb::RetryCancel | Mb::IconError | Mb::SystemModal);
    // The second call passed no caption, and the responder already sees the default filled in.
    EXPECT_EQ(seen[1].caption, "Error");
    EXPECT_FALSE(seen[1].owner);
}

TEST_F(MessageBoxTest, EachTypeShowsItsButtonsWithTheDefaultFocused) {
    struct Case {
        uint32_t flags;
        std::vector<ButtonSeen> buttons;
        int def;
    };
    // The last row asks for a third default button where there are only two, and expects the first
    // one, Retry, to be the default.
    const Case cases[] = {
        {Mb::Ok, {{Id::Ok, "OK"}}, Id::Ok},
        {Mb::OkCancel | Mb::DefButton2, {{Id::Ok, "OK"}, {Id::Cancel, "Cancel"}}, Id::Cancel},
        {Mb::AbortRetryIgnore | Mb::DefButton3, {{Id::Abort, "&Abort"}, {Id::Retry, "&Retry"}, {Id::Ignore, "&Ignore"}},
         Id::Ignore},
        {Mb::YesNoCancel, {{Id::Yes, "&Yes"}, {Id::No, "&No"}, {Id::Cancel, "Cancel"}}, Id::Yes},
        {Mb::YesNo | Mb::DefButton2, {{Id::Yes, "&Yes"}, {Id::No, "&No"}}, Id::No},
        {Mb::RetryCancel | Mb::DefButton3, {{Id::Retry, "&Retry"}, {Id::Cancel, "Cancel"}}, Id::Retry},
    };
    for (const Case& k : cases) {
        watch_ = {};
        std::vector<ButtonSeen> seen;
        int focus = 0;
        intptr_t defid = 0;
        watch_.look = [&](WinId box) {
            seen = buttons(box);
            focus = dlg_ctrl_id(focus_window());
            defid = send_message(box, Dm::GetDefId, 0, 0);
            // Return is scheduled after the values are read and names no button, so the answer
            // checked below shows which one the box itself treats as default.
            key_at(soon(), Vk::Return);
        };
        EXPECT_EQ(message_box({}, "Text", "Title", k.flags), k.def) << std::hex << k.flags;
        EXPECT_EQ(seen, k.buttons) << std::hex << k.flags;
        EXPECT_EQ(focus, k.def) << std::hex << k.flags;
        // The reply packs two values: the default button's id in the low word and the flag that
        // there is one in the high word.
        EXPECT_EQ(defid, static_cast<intptr_t>(make_long(static_cast<uint32_t>(k.def), kDcHasDefId)));
    }
    // 0 is the failure result, equal to none of the expected answers, and the reason is left in
    // the last error.
    EXPECT_EQ(message_box({}, "Text", "Title", 0x9), 0) << "an unknown type";
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidParameter);
}

TEST_F(MessageBoxTest, ScriptedClicksAndKeysAnswerTheBox) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::function<void(WinId)> input;
        int answer;
    };
    const Case cases[] = {
        {"click on Retry", Mb::RetryCancel, [](WinId b) { click_button(b, Id::Retry, soon()); }, Id::Retry},
        {"Escape with a Cancel button", Mb::YesNoCancel, [](WinId) { key_at(soon(), Vk::Escape); }, Id::Cancel},
        {"Escape on a lone OK", Mb::Ok | Mb::IconWarning, [](WinId) { key_at(soon(), Vk::Escape); }, Id::Ok},
        {"Escape does nothing without Cancel", Mb::YesNo,
         [](WinId b) {
             // Yes is clicked later than Escape. Had Escape closed the box, the answer would not
             // be Yes, so this one result proves that the key was ignored.
             key_at(soon(), Vk::Escape);
             click_button(b, Id::Yes, soon(30));
         },
         Id::Yes},
        {"the close box without Cancel does nothing", Mb::AbortRetryIgnore,
         [](WinId b) {
             // Posted, not sent, so the box's own loop handles it after `look` has returned. The
             // later 'I' is the mnemonic of "&Ignore" and ends the box if the close command did
             // not.
             post_message(b, Msg::SysCommand, Sc::Close, 0);
             key_at(soon(30), 'I');
         },
         Id::Ignore},
        {"the close box with Cancel", Mb::OkCancel,
         [](WinId b) { post_message(b, Msg::SysCommand, Sc::Close, 0); }, Id::Cancel},
        {"a mnemonic", Mb::YesNo, [](WinId) { key_at(soon(), 'N'); }, Id::No},
        {"Tab then Enter", Mb::YesNo,
         [](WinId) {
             // Focus starts on Yes, the default; Tab moves it to No, and Enter then presses the
             // focused button.
             key_at(soon(), Vk::Tab);
             key_at(soon(10), Vk::Return);
         },
         Id::No},
    };
    for (const Case& k : cases) {
        watch_ = {};
        watch_.look = k.input;
        EXPECT_EQ(message_box({}, "Text", "Title", k.flags), k.answer) << k.what;
        EXPECT_TRUE(watch_.looked) << k.what;
        EXPECT_FALSE(find_window(kDialogClass, "")) << k.what;
    }
    // `codes` was reset for each case, so this looks at the first message of the last box only.
    EXPECT_EQ(watch_.codes.front(), Msgf::MessageBox);
}

TEST_F(MessageBoxTest, ModalityDisablesTheOwnerOrEveryWindowOfTheThread) {
    const WinId frame = top("Frame", 0, 0, 400, 300);
    const WinId tool = top("Tool", 500, 0, 200, 200);
    const WinId client = child(frame, 0, 0, 200, 100);
    struct Case {
        uint32_t mode;
        WinId owner;
        bool frame_enabled, tool_enabled;
    };
    // `client` is a child of `frame`, and naming it as owner disables the whole frame. Without an
    // owner, ApplModal disables neither window, while TaskModal disables both.
    const Case cases[] = {
        {Mb::ApplModal, client, false, true},
        {Mb::SystemModal, frame, false, true},
        {Mb::TaskModal, {}, false, false},
        {Mb::TaskModal, frame, false, false},
        {Mb::ApplModal, {}, true, true},
    };
    for (const Case& k : cases) {
        watch_ = {};
        bool frame_on = true, tool_on = true, topmost = false;
        WinId owner_seen;
        // The states are sampled while the box is up, since both windows must be enabled again by
        // the time message_box returns.
        watch_.look = [&](WinId box) {
            frame_on = is_enabled(frame);
            tool_on = is_enabled(tool);
            topmost = (window_ex_style(box) & ExStyle::Topmost) != 0;
            owner_seen = get_window(box, Gw::Owner);
            key_at(soon(), Vk::Return);
        };
        EXPECT_EQ(message_box(k.owner, "Text", "Title", Mb::Ok | k.mode), Id::Ok);
        EXPECT_EQ(frame_on, k.frame_enabled) << std::hex << k.mode;
        EXPECT_EQ(tool_on, k.tool_enabled) << std::hex << k.mode;
        EXPECT_EQ(topmost, k.mode == Mb::SystemModal);
        EXPECT_EQ(owner_seen, k.owner ? frame : WinId{}) << "the owner is the top-level window";
        EXPECT_TRUE(is_enabled(frame));
        EXPECT_TRUE(is_enabled(tool));
    }
    EXPECT_EQ(message_box(WinId{0x12345}, "Text", "Title", Mb::Ok), 0);
    EXPECT_EQ(plat::last_error(), WinError::InvalidWindowHandle);
}

// A window closed just before the box comes up: what it uncovered of the window below is
// painted while the box is up, not only once it is answered.
TEST_F(MessageBoxTest, WhatAClosedWindowUncoveredIsPaintedWhileTheBoxIsUp) {
    const WinId frame = top("Frame", 0, 0, 600, 400);
    const WinId cover = top("Cover", 10, 250, 190, 130, Style::Popup | Style::Visible);
    ASSERT_TRUE(pump_until_idle());
    Rect painted;   // client coordinates, painted while the box disabled its owner
    // Installed before the cover is destroyed, so the paint that follows is seen. Returning
    // nullopt leaves the other messages to their usual handling.
    on(frame, [&](WinId w, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg != Msg::Paint) return std::nullopt;
        PaintInfo p;
        begin_paint(w, &p);
        // The frame is disabled only while the box runs, so this test tells paints made under the
        // box from later ones. The union gathers them if they come in several pieces.
        if (!is_enabled(w)) painted = plat::gfx::unite(painted, p.paint);
        end_paint(w, p);
        return 0;
    });
    // Nothing pumps messages between this call and the box, which leaves the repaint to the box's
    // own loop.
    destroy_window(cover);
    // The longer delay gives that loop time to paint before the answer ends it.
    watch_.look = [](WinId) { key_at(soon(50), Vk::Return); };
    EXPECT_EQ(message_box(frame, "Text", "Title", Mb::Ok), Id::Ok);
    const Point tl = screen_to_client(frame, {10, 250});
    // The cover's screen rectangle, (10, 250)-(200, 380), moved to client coordinates and cut to
    // the client area, as begin_paint reports no more than that.
    const Rect uncovered = plat::gfx::intersect({tl.x, tl.y, tl.x + 190, tl.y + 130}, client_rect(frame));
    EXPECT_EQ(plat::gfx::intersect(painted, uncovered), uncovered);
}

TEST_F(MessageBoxTest, TheTextStaticIsSizedToTheTextAndTheBoxCentredOnItsOwner) {
    const WinId frame = top("Frame", 100, 100, 600, 400);
    Rect text_rc, box_rc;
    std::string shown;
    watch_.look = [&](WinId box) {
        const WinId text = dlg_item(box, plat::res::kStaticControlId);
        text_rc = window_rect(text);
        box_rc = window_rect(box);
        shown = window_text(text);
        key_at(soon(), Vk::Return);
    };
    std::string words;
    // Each sentence has 36 characters with its trailing space, so the text is 1080 long, and the
    // box must show it unaltered, last space included.
    for (int i = 0; i < 30; ++i) words += "The arrangement could not be saved. ";
    EXPECT_EQ(message_box(frame, words, "Lumisel", Mb::Ok | Mb::IconError), Id::Ok);
    EXPECT_EQ(shown, words);
    const Rect f = window_rect(frame);
    // A tolerance of one pixel allows for the halves lost when an odd sum or an odd margin is
    // divided by two.
    EXPECT_NEAR((box_rc.left + box_rc.right) / 2, (f.left + f.right) / 2, 1);
    EXPECT_NEAR((box_rc.top + box_rc.bottom) / 2, (f.top + f.bottom) / 2, 1);
    // Five eighths of a 1024 pixel wide screen: 640 pixels at most.
    EXPECT_LE(text_rc.width(), 1024 * 5 / 8);
    EXPECT_GT(text_rc.height(), 13) << "a long text wraps onto several lines";
    EXPECT_TRUE(box_rc.left <= text_rc.left && text_rc.right <= box_rc.right);

    // A word longer than a line does not make the box wider than the screen.
    watch_ = {};
    watch_.look = [&](WinId box) {
        box_rc = window_rect(box);
        key_at(soon(), Vk::Return);
    };
    EXPECT_EQ(message_box({}, std::string(400, 'x'), "Lumisel", Mb::Ok), Id::Ok);
    EXPECT_GE(box_rc.left, 0);
    EXPECT_LE(box_rc.right, 1024);
}

TEST_F(MessageBoxTest, BeepsAreRecordedWithTheirType) {
    EXPECT_TRUE(message_beep(BeepType::Exclamation));
    EXPECT_TRUE(message_beep(BeepType::Exclamation));
    EXPECT_TRUE(message_beep(BeepType::Simple));
    EXPECT_EQ(beep_count(BeepType::Exclamation), 2u);
    EXPECT_EQ(beep_count(BeepType::Simple), 1u);
    EXPECT_EQ(beep_count(BeepType::Hand), 0u);
    ASSERT_EQ(beeps().size(), 3u);
    EXPECT_EQ(beeps()[2].type, BeepType::Simple);
    // Static because the player is a lambda without captures, which can still name a variable of
    // static storage. It is cleared next in case the test runs more than once in a process.
    static std::vector<uint32_t> played;
    played.clear();
    set_beep_player([](uint32_t type) { played.push_back(type); });
    message_beep(BeepType::Question);
    set_beep_player(nullptr);
    EXPECT_EQ(played, std::vector<uint32_t>{BeepType::Question});
    clear_beeps();
    EXPECT_TRUE(beeps().empty());
}

TEST_F(MessageBoxTest, AQuestionBoxLooksClassic) {
    const WinId frame = top("Lumisel", 20, 20, 460, 260);
    plat::gfx::GdiId shot;
    watch_.look = [&](WinId box) {
        // Paints what is still pending, so the grab does not catch a half-drawn box. The grab must
        // happen here because the box is gone once message_box returns.
        update_window(box);
        shot = grab_screen(window_rect(box));
        key_at(soon(), Vk::Return);
    };
    EXPECT_EQ(message_box(frame, "Save the changes to \"Song 1\"?", "Lumisel", Mb::YesNoCancel | Mb::IconQuestion),
              Id::Yes);
    expect_golden_bitmap(shot, "message_box_question.png");
}

}  // namespace
}  // namespace wintest
