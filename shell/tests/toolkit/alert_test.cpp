// Alerts: their sign, size, buttons and place, and the answer a button, Return or Esc leaves
// in the caller's integer, with scripted clicks and keys in the modal run.

#include <string>
#include <vector>
#include "framework/app/alert.h"
#include "framework/core/locks.h"
#include "framework/ui/controls/text_button.h"
#include "framework/ui/drawing/draw_device.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/views/frame.h"
#include "framework/ui/views/label.h"
#include "framework/ui/views/text_view.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/timer.h"
#include "framework/core/key_stroke.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace alerttest {
using namespace controltest;
namespace {

const UKeyStroke kReturn(0, 4, 0);
const UKeyStroke kEscape(0, 6, 0);
UAlert* keyTarget = nullptr;
UKeyStroke keyStroke;

class AlertTest : public ControlWindowTestOn<toolkittest::ToolkitTest> {
protected:
    // Runs the alert; 20 ms into its modal loop the key stroke reaches it, as its window
    // hands it the keys.
    void runWithKey(UAlert* alert, const UKeyStroke& key)
    {
        keyTarget = alert;
        keyStroke = key;
        plat::win::set_timer(WinId{}, 0, 20, [](WinId win, uint32_t, uintptr_t id, uint32_t) {
            plat::win::kill_timer(win, id);
            keyTarget->keyDown(keyStroke);
        });
        alert->runModal();
        keyTarget = nullptr;
    }
    void runWithClick(UAlert* alert, int button)
    {
        alert->show();  // the buttons' system windows come with the shown dialog
        ASSERT_TRUE(plat::win::pump_until_idle());
        const Rect r = plat::win::client_rect(alert->getButton(button)->getHWND());
        plat::win::script_click(soon(20), screenOf(alert->getButton(button)->getHWND(), r.width() / 2, r.height() / 2));
        alert->runModal();
    }
    void dropHost()
    {
        host_->release();
        host_ = nullptr;
    }
    static const char* signOf(UAlert* alert)
    {
        for (UView* v = alert->getFirstSubview(); v != nullptr; v = alert->subviewAfter(v)) {
            if (v->isKindOf("ULabel"))
                return v->getName().getText();
        }
        return "";
    }
    // The frame that holds the text view, and the text view.
    static UFrame* textFrameOf(UAlert* alert)
    {
        for (UView* v = alert->getFirstSubview(); v != nullptr; v = alert->subviewAfter(v)) {
            if (v->isKindOf("UFrame") && v->getFirstSubview() != nullptr)
                return static_cast<UFrame*>(v);
        }
        return nullptr;
    }
};

TEST_F(AlertTest, AMessageAloneGetsOneOkButtonAndReturnAnswersOne)
{
    dropHost();
    int result = 0;
    auto* alert = new UAlert(&result, "Saved.", nullptr, nullptr, nullptr);
    EXPECT_STREQ(signOf(alert), "!");
    ASSERT_NE(alert->getButton(0), nullptr);
    EXPECT_EQ(alert->getButton(1), nullptr);
    EXPECT_EQ(alert->getButton(2), nullptr);
    UTextButton* ok = alert->getButton(0);
    EXPECT_STREQ(ok->getName().getText(), "OK");
    EXPECT_EQ(alert->getDefaultButton(), ok);
    // 80 wide in the bottom right corner, the margin from both edges.
    const URect client = alert->getBounds();
    EXPECT_EQ(ok->getFrame(), URect(client.width() - 8 - 80, client.height() - 8 - 22, client.width() - 8,
                                    client.height() - 8));
    // The sign, the margins and the smallest text area: 48 + 3 x 8 + 80, 48 + 3 x 8 + 22.
    EXPECT_EQ(client.width(), 152);
    EXPECT_EQ(client.height(), 94);
    runWithKey(alert, kReturn);
    EXPECT_EQ(result, 1);
    // With no front window the alert stays where it was built.
    const Rect outer = plat::win::window_rect(alert->getHWND());
    EXPECT_EQ(outer.left, 150);
    EXPECT_EQ(outer.top, 150);
    EXPECT_TRUE(plat::win::is_visible(alert->getHWND()));
    alert->release();
}

TEST_F(AlertTest, ThreeButtonsReadLeftToRightAndAnswerTheirNumbers)
{
    for (int pressed = 0; pressed < 3; ++pressed) {
        int result = 7;
        auto* alert = new UAlert(&result, "Keep the changes?", "Save", "Discard", "Cancel");
        EXPECT_STREQ(signOf(alert), "?");
        UTextButton* first = alert->getButton(0);
        UTextButton* second = alert->getButton(1);
        UTextButton* third = alert->getButton(2);
        ASSERT_TRUE(first != nullptr && second != nullptr && third != nullptr);
        EXPECT_EQ(alert->getDefaultButton(), first);
        EXPECT_EQ(second->getFrame().left, first->getFrame().right + 8);
        EXPECT_EQ(third->getFrame().left, second->getFrame().right + 8);
        EXPECT_EQ(third->getFrame().right, alert->getBounds().width() - 8);
        runWithClick(alert, pressed);
        EXPECT_EQ(result, pressed + 1);
        alert->release();
    }
}

TEST_F(AlertTest, EscapeLeavesTheResultAsItWas)
{
    int result = 42;
    auto* alert = new UAlert(&result, "Really?", "Yes", "No", nullptr);
    runWithKey(alert, kEscape);
    EXPECT_EQ(result, 42);
    alert->release();
}

TEST_F(AlertTest, ButtonWidthsFollowTheirTitles)
{
    EXPECT_EQ(UAlert::buttonWidth(nullptr), 0);
    EXPECT_EQ(UAlert::buttonWidth("OK"), 80);
    const std::string wide(30, 'W');
    const int32_t width = UAlert::buttonWidth(wide.c_str());
    EXPECT_GT(width, 80);
    EXPECT_EQ(width % 8, 0);
    EXPECT_GE(width, UDrawDevice::textWidth(control_scheme().font(0), wide.c_str()) + 20);
}

TEST_F(AlertTest, ALongMessageWrapsAt450PixelsAndAVeryLongOneIsMeasuredSafely)
{
    std::string words;
    while (words.size() < 600)
        words += "word ";
    int result = 0;
    auto* alert = new UAlert(&result, words.c_str(), nullptr, nullptr, nullptr);
    UFrame* frame = textFrameOf(alert);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getFrame().width(), 450);
    EXPECT_GT(frame->getFrame().height(), 48);
    EXPECT_STREQ(frame->getFirstSubview()->getName().getText(), words.c_str());
    alert->release();

    // Beyond the measuring copy: one line of 5000 characters.
    const std::string line(5000, 'x');
    auto* longer = new UAlert(&result, line.c_str(), nullptr, nullptr, nullptr);
    EXPECT_EQ(textFrameOf(longer)->getFrame().width(), 450);
    longer->release();
}

TEST_F(AlertTest, TheAlertSitsCentredOverTheFrontDocumentWindowInsideTheScreen)
{
    // host_ is the front document window.
    int result = 0;
    auto* alert = new UAlert(&result, "Over the host.", nullptr, nullptr, nullptr);
    const Rect host = plat::win::window_rect(host_->getHWND());
    const Rect outer = plat::win::window_rect(alert->getHWND());
    EXPECT_NEAR((outer.left + outer.right) / 2, (host.left + host.right) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, (host.top + host.bottom) / 2, 1);
    // The modal run keeps that place.
    plat::win::post_message(alert->getHWND(), plat::win::Msg::Close, 0, 0);
    alert->runModal();
    EXPECT_EQ(plat::win::window_rect(alert->getHWND()).left, outer.left);
    alert->release();

    // A host in the screen's corner: the alert is kept 40 pixels inside.
    host_->moveTo(UPoint(-300, -300));
    auto* kept = new UAlert(&result, "Kept inside.", nullptr, nullptr, nullptr);
    const Rect inside = plat::win::window_rect(kept->getHWND());
    EXPECT_EQ(inside.left, 40);
    EXPECT_EQ(inside.top, 40);
    kept->release();
}

}  // namespace
TEST_F(AlertTest, TheFrameworksQuestionAsksThroughAnAlertOnceTheHandlerIsSet)
{
    EXPECT_EQ(ask_question("Replace?", "Cancel", "Replace", "Add to"), 1) << "no handler yet: the first button";
    set_question_handler(alert_question);
    // 20 ms into the alert's modal run, a click on its second button.
    plat::win::set_timer(WinId{}, 0, 20, [](WinId win, uint32_t, uintptr_t id, uint32_t) {
        plat::win::kill_timer(win, id);
        auto* alert = dynamic_cast<UAlert*>(gDesktop->getModalWindow());
        ASSERT_NE(alert, nullptr);
        const WinId button = alert->getButton(1)->getHWND();
        const Rect r = plat::win::client_rect(button);
        plat::win::script_click(plat::clock_ms() + 20, screenOf(button, r.width() / 2, r.height() / 2));
    });
    const int32_t answer = ask_question("Do you want to replace the current Key Commands ?", "Cancel", "Replace", "Add to");
    set_question_handler(nullptr);
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(gDesktop->getModalWindow(), nullptr);
}

}  // namespace alerttest
