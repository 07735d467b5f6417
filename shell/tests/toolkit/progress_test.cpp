// Progress: the value that tells its dependents once per percent, the bar's drawing and
// flags, and the progress dialogs driven by a working loop and stopped with "Abort".

#include <cstdint>
#include <string>
#include <vector>
#include "framework/ui/controls/progress_bar.h"
#include "framework/ui/controls/text_button.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/views/text_view.h"
#include "framework/ui/windows/progress_dialog.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"
#include "shell/tests/toolkit/toolkit_fixture.h"

namespace progresstest {
using namespace controltest;
namespace {

// Follows progress from the plain value through the bar to the dialogs. A bar draws from its
// UProgressIntValue, and a dialog passes its value, text and flags on to its bar and text line.
// Value changes reach dependents when deferred work is flushed, so the tests flush before they
// count calls or read pixels. The dialogs share an abort flag with the caller: the button sets it
// while events are pumped, and the working loop polls it. These two colours are what the bar test
// expects on the screen, as 8-bit RGB.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

using ProgressTest = ControlWindowTestOn<toolkittest::ToolkitTest>;

TEST_F(ProgressTest, TheValueTellsItsDependentsOncePerPercent)
{
    auto* value = new UProgressIntValue(true);
    Listener counter;
    value->addDependent(&counter);
    value->setMax(100000);
    flushDeferred();
    // Changing the maximum may itself notify, so the count starts after that flush.
    counter.heard.clear();
    // One percent spans 1000 values, so steps of 7 cannot jump over a percentage. The last value
    // is 7 * 14285 = 99995, which is 99 % rounded down, and the start at 0 % is no change and goes
    // untold.
    for (int32_t v = 0; v <= 100000; v += 7) {
        value->setValue(v);
        flushDeferred();
    }
    EXPECT_EQ(counter.heard.size(), 99u);  // 1 % to 99 %; 100000 itself is not a multiple of 7
    EXPECT_EQ(value->getPercent(), 99);
    EXPECT_EQ(value->getValue(), 99995);

    // The same percentage again: stored as given, unclamped and silently.
    counter.heard.clear();
    value->setValue(99999);
    flushDeferred();
    EXPECT_EQ(value->getValue(), 99999);
    EXPECT_TRUE(counter.heard.empty());
    // Below the minimum: 0 %, clamped and told.
    value->setValue(-50);
    flushDeferred();
    EXPECT_EQ(value->getPercent(), 0);
    EXPECT_EQ(value->getValue(), 0);
    EXPECT_EQ(counter.heard.size(), 1u);
    value->removeDependent(&counter);
    value->release();

    // An empty range keeps 0 %, and wide ranges do not overflow.
    EXPECT_EQ(UProgressIntValue::percentOf(5, 3, 3), 0);
    // Both results are rounded down from just under 50 and just under 100. In the second call the
    // distance from the minimum is 4294967294, which does not fit in 32 signed bits even before it
    // is multiplied by 100.
    EXPECT_EQ(UProgressIntValue::percentOf(INT32_MAX / 2, 0, INT32_MAX), 49);
    EXPECT_EQ(UProgressIntValue::percentOf(INT32_MAX - 1, INT32_MIN, INT32_MAX), 99);
}

TEST_F(ProgressTest, TheBarFillsToThePercentageAndWritesItsText)
{
    auto* bar = add(new UProgressBar(URect(10, 10, 210, 35), UProgressBar::kNoPercent));
    bar->setBarColor(UColor(0xFFFF, 0, 0));
    bar->setBackgroundColor(UColor(0, 0, 0xFFFF));
    bar->setMax(100);
    bar->setCurrent(30);
    flushDeferred();
    // Split at 200 x 30 / 100 = 60; no text with the flag and without a text.
    for (int x : {0, 59})
        EXPECT_EQ(pixel(screenOf(bar, x, 12)), kRed) << x;
    for (int x : {60, 199})
        EXPECT_EQ(pixel(screenOf(bar, x, 12)), kBlue) << x;
    // Searches the bar's whole 200 x 25 area for a pixel in neither colour, which can only come
    // from the caption, since the bar has no bevel.
    auto inkOtherThanBar = [&] {
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 200; ++x)
                if (const uint32_t c = pixel(screenOf(bar, x, y)); c != kRed && c != kBlue)
                    return true;
        return false;
    };
    EXPECT_FALSE(inkOtherThanBar());
    EXPECT_EQ(bar->caption().compare(""), 0);

    bar->setText("Copying");
    EXPECT_STREQ(bar->caption().getText(), "Copying");
    EXPECT_TRUE(inkOtherThanBar());
    // The caption is built from the text and the flag: the percentage stands in brackets after a
    // text and alone without one.
    bar->clearFlags(UProgressBar::kNoPercent);
    EXPECT_STREQ(bar->caption().getText(), "Copying (30 %)");
    bar->setText(nullptr);
    EXPECT_STREQ(bar->caption().getText(), "30 %");

    // An empty range draws nothing.
    bar->setMax(0);
    bar->setMin(0);
    // A colour not used so far tells a fresh fill from red pixels left by the earlier drawing.
    bar->setBarColor(UColor(0, 0xFFFF, 0));
    bar->refresh(bar->getLocalBounds());
    EXPECT_NE(pixel(screenOf(bar, 0, 12)), 0x00FF00u);
}

TEST_F(ProgressTest, FlagsSetTheBevelAndTheRefreshSwitch)
{
    auto* plain = new UProgressBar(URect(0, 0, 100, 20), UProgressBar::kNoRefresh);
    EXPECT_FALSE(plain->progressValue()->getRefresh());
    EXPECT_EQ(plain->getBounds(), URect(0, 0, 100, 20));
    // In these calls the result is true exactly when kNoRefresh is clear afterwards, whatever the
    // other flags are.
    EXPECT_TRUE(plain->clearFlags(UProgressBar::kNoRefresh));
    EXPECT_TRUE(plain->progressValue()->getRefresh());
    EXPECT_FALSE(plain->addFlags(UProgressBar::kNoRefresh | UProgressBar::kNoPercent));
    EXPECT_EQ(plain->getFlags(), UProgressBar::kNoRefresh | UProgressBar::kNoPercent);
    EXPECT_TRUE(plain->setFlags(0));
    plain->release();
    auto* bevelled = new UProgressBar(URect(0, 0, 100, 20), UProgressBar::kBevel);
    // The bevel takes 2 pixels from each side of the 100 x 20 given.
    EXPECT_EQ(bevelled->getBounds(), URect(2, 2, 98, 18));
    EXPECT_EQ(bevelled->getValue()->refCount(), 1);  // the bar holds the only reference
    bevelled->release();
}

// A working loop over a progress dialog: a value per step with the events pumped between,
// until the end or until the abort flag is set.
int runSteps(UProgressDialog& dialog, const char& abort, int steps)
{
    // The flag comes in by reference and is read again before each step, because the button
    // changes it during the pump. The step in which that happens still counts as done.
    int done = 0;
    for (; done < steps && abort == 0; ++done) {
        // The last step stays below 100: five steps give 0, 20, 40, 60 and 80.
        dialog.setValue(done * 100 / steps);
        plat::win::script_move(plat::clock_ms() + 5, {0, 0});
        EXPECT_TRUE(plat::win::pump_until_idle());
    }
    return done;
}

TEST_F(ProgressTest, ADialogAdvancesUntilAbortIsPressedAndRefusesToClose)
{
    // A value other than 0 shows that the constructor resets the flag; otherwise the working loop
    // would stop before its first step.
    char abort = 9;
    auto* dialog = new UProgressDialog("Export", &abort, 0);
    EXPECT_EQ(abort, 0);
    EXPECT_STREQ(dialog->getName().getText(), "Export");
    const int32_t w = dialog->getBounds().width(), h = dialog->getBounds().height();
    EXPECT_EQ(dialog->getTextLine()->getFrame(), URect(8, 30, w - 8, 50));
    EXPECT_EQ(dialog->getBar()->getFrame(), URect(8, 50, w - 8, 75));
    // The dialog was given flags of 0 and adds the bevel itself.
    EXPECT_EQ(dialog->getBar()->getFlags(), UProgressBar::kBevel);
    EXPECT_EQ(dialog->getBar()->getMax(), 100);
    UTextButton* button = nullptr;
    for (UView* v = dialog->getFirstSubview(); v != nullptr; v = dialog->subviewAfter(v))
        if (v->isKindOf("UControl") && std::string(v->getName().getText()) == "Abort")
            button = static_cast<UTextButton*>(v);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getFrame(), URect(w - 8 - 100, h - 8 - 22, w - 8, h - 8));
    dialog->show();
    ASSERT_TRUE(plat::win::pump_until_idle());

    EXPECT_TRUE(dialog->setText("Writing tracks"));
    EXPECT_STREQ(dialog->getTextLine()->getName().getText(), "Writing tracks");
    EXPECT_EQ(runSteps(*dialog, abort, 5), 5);
    EXPECT_EQ(dialog->getBar()->getCurrent(), 80);

    // A click on "Abort" 30 ms into the work sets the flag the loop polls; the dialog stays.
    dialog->setValue(0);
    // Scripted clicks take screen coordinates, so the target is the middle of the button's window
    // rectangle and not of its frame.
    const Rect abortRect = plat::win::window_rect(button->getHWND());
    plat::win::script_click(plat::clock_ms() + 30, {(abortRect.left + abortRect.right) / 2,
                                                    (abortRect.top + abortRect.bottom) / 2});
    // The 1000 steps are an upper bound that ends the loop even if the click has no effect.
    const int done = runSteps(*dialog, abort, 1000);
    EXPECT_EQ(abort, 1);
    EXPECT_LT(done, 1000);
    EXPECT_TRUE(plat::win::is_visible(dialog->getHWND()));
    // Its window's close command is refused.
    EXPECT_FALSE(dialog->requestClose());
    EXPECT_TRUE(plat::win::is_window(dialog->getHWND()));

    dialog->setRefresh(false);
    EXPECT_FALSE(dialog->setText("quiet"));
    EXPECT_NE(dialog->getBar()->getFlags() & UProgressBar::kNoRefresh, 0);
    // Setting the flags replaces them all, so leaving out kNoRefresh turns refreshing on again and
    // setText reports true.
    dialog->setBarFlags(UProgressBar::kBevel | UProgressBar::kNoPercent);
    EXPECT_TRUE(dialog->setText("loud"));
    dialog->release();
}

TEST_F(ProgressTest, WithoutAnAbortFlagThereIsNoButtonAndTheTitleDefaults)
{
    auto* dialog = new UProgressDialog(nullptr, nullptr, UProgressBar::kNoPercent);
    EXPECT_STREQ(dialog->getName().getText(), "Progress");
    EXPECT_EQ(dialog->getBar()->getFlags(), UProgressBar::kBevel | UProgressBar::kNoPercent);
    int controls = 0;
    // Looks for a button of any name, since a null flag leaves nothing for one to set.
    for (UView* v = dialog->getFirstSubview(); v != nullptr; v = dialog->subviewAfter(v))
        controls += v->isKindOf("UTextButton") ? 1 : 0;
    EXPECT_EQ(controls, 0);
    dialog->release();
}

TEST_F(ProgressTest, TheMultiStepDialogDrivesTwoLines)
{
    char abort = 1;
    auto* dialog = new UMultiStepProgressDialog("Steps", &abort);
    EXPECT_EQ(abort, 0);
    const int32_t w = dialog->getBounds().width();
    // The second pair sits 80 pixels below the first: the text at 110 instead of 30, the bar at
    // 130 instead of 50.
    EXPECT_EQ(dialog->getSecondTextLine()->getFrame(), URect(8, 110, w - 8, 130));
    EXPECT_EQ(dialog->getSecondBar()->getFrame(), URect(8, 130, w - 8, 155));
    EXPECT_EQ(dialog->getBar()->getFrame(), URect(8, 50, w - 8, 75));
    dialog->setSecondMinimum(10);
    dialog->setSecondMaximum(20);
    dialog->setSecondValue(15);
    EXPECT_EQ(dialog->getSecondValue(), 15);
    // The percentage counts from the minimum: (15 - 10) * 100 / (20 - 10) = 50.
    EXPECT_EQ(dialog->getSecondBar()->progressValue()->getPercent(), 50);
    EXPECT_TRUE(dialog->setSecondText("file 2 of 4"));
    EXPECT_STREQ(dialog->getSecondTextLine()->getName().getText(), "file 2 of 4");
    // Moving the first bar must leave the second value at 15.
    dialog->setValue(40);
    EXPECT_EQ(dialog->getBar()->getCurrent(), 40);
    EXPECT_EQ(dialog->getSecondValue(), 15);
    dialog->release();
}

}  // namespace
}  // namespace progresstest
