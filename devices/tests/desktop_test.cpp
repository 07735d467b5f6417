// The studio's panels and the channel browser on the headless desktop, with the program's
// pictures.
#include <gtest/gtest.h>

#include <string>
#include "devices/channel.h"
#include "devices/channel_browser.h"
#include "devices/studio.h"
#include "framework/core/string.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/windows/window.h"

namespace {

int gPanelsMade = 0;

CmObject* makePanelView(int32_t size)
{
    ++gPanelsMade;
    return new UView(URect(size, size / 2), "Panel View");
}

CmObject* makePanelWindow(int32_t size)
{
    ++gPanelsMade;
    return new UDocWindow(URect(30, 40, 30 + size, 40 + size), 255, "Panel Window");
}

CmObject* makeNoPanel(int32_t)
{
    ++gPanelsMade;
    return new CmString("no panel");
}

class DevicesDesktopTest : public controltest::ControlWindowTest {
protected:
    void SetUp() override
    {
        controltest::ControlWindowTest::SetUp();
        // What the browser's start-up hook does: the hooks run once per process, and each
        // test's controller ends with the shut-down hooks, which release the pictures.
        ASSERT_TRUE(PChannelBrowser::makePictures());
        gPanelsMade = 0;
    }
};

TEST_F(DevicesDesktopTest, PanelMakersShowAViewInADocumentWindowOrTheirOwnWindowOnce)
{
    PPanelMaker viewMaker("view", &makePanelView, 120);
    auto* view = static_cast<UView*>(viewMaker.open());
    ASSERT_NE(view, nullptr);
    UWindow* window = viewMaker.panel();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isKindOf("UDocWindow"));
    EXPECT_EQ(view->getParent(), window);
    EXPECT_EQ(view->getFrame(), URect(120, 60));
    EXPECT_EQ(window->getFrame().width(), 120);
    EXPECT_STREQ(window->getName().getText(), "Panel View");
    // Open already: activated, nothing made.
    EXPECT_EQ(viewMaker.open(), nullptr);
    EXPECT_EQ(gPanelsMade, 1);
    window->release();
    EXPECT_EQ(viewMaker.panel(), nullptr);
    ASSERT_NE(viewMaker.open(), nullptr);
    EXPECT_EQ(gPanelsMade, 2);

    PPanelMaker windowMaker("window", &makePanelWindow, 90);
    CmObject* made = windowMaker.open();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, windowMaker.panel());
    EXPECT_EQ(windowMaker.panel()->getFrame(), URect(30, 40, 120, 130));

    // Neither a window nor a view: dropped, nothing remembered.
    PPanelMaker otherMaker("other", &makeNoPanel, 0);
    EXPECT_EQ(otherMaker.open(), nullptr);
    EXPECT_EQ(otherMaker.panel(), nullptr);
}

// Two groups of two channels; group 0 open, group 1 shut; the visible flags kept here.
class TwoGroupBrowser : public PChannelBrowser {
public:
    explicit TwoGroupBrowser(const URect& frame) : PChannelBrowser(frame, "browser", nullptr)
    {
        for (int i = 0; i < 4; ++i)
            channels_[i] = new PChannel("", nullptr, i);
    }
    ~TwoGroupBrowser() override
    {
        for (PChannel* channel : channels_)
            channel->release();
    }
    int32_t getGroupCount() override { return 2; }
    int32_t getItemCount(int32_t) override { return 2; }
    bool getGroupName(int32_t group, CmString& name) override
    {
        name.assign(group == 0 ? "Synth" : "Drums");
        return true;
    }
    bool getItemName(int32_t group, int32_t item, CmString& name) override
    {
        name.assign(("Channel " + std::to_string(group * 2 + item + 1)).c_str());
        return true;
    }
    CmObject* getItem(int32_t group, int32_t item) override { return channels_[group * 2 + item]; }
    bool isItemVisible(int32_t group, int32_t item) override { return visible_[group * 2 + item]; }
    bool setItemVisible(int32_t group, int32_t item, bool on) override
    {
        visible_[group * 2 + item] = on;
        return true;
    }
    bool isGroupExpanded(int32_t group) override { return group == 0; }

    PChannel* channels_[4] = {};
    bool visible_[4] = {true, false, true, true};
};

// A point in the "Visible" column of the second channel's row (under the head and two rows).
constexpr int kVisibleX = 191;
constexpr int kSecondItemY = 64;

TEST_F(DevicesDesktopTest, ChannelBrowserLooksAsApprovedBeforeAndAfterAClickInVisible)
{
    auto* browser = add(new TwoGroupBrowser(URect(10, 10, 260, 130)));
    EXPECT_TRUE(browser->isBuilt());
    const controltest::Point o = screenOf(browser, 0, 0);
    const controltest::Rect area{o.x, o.y, o.x + browser->getWidth(), o.y + browser->getHeight()};
    wintest::expect_golden(area, "channel_browser.png");

    // The second channel's row, in the middle of the "Visible" column.
    click(screenOf(browser, kVisibleX, kSecondItemY));
    EXPECT_TRUE(browser->visible_[1]);
    EXPECT_TRUE(plat::win::pump_until_idle());
    wintest::expect_golden(area, "channel_browser_clicked.png");
    host_->removeSubview(browser);
    browser->release();
}

}  // namespace
