// Presses in child windows told to their ancestors (WM_PARENTNOTIFY), and where the chain ends.

#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

class ParentNotifyTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        top_ = top("Top", 50, 50, 300, 200);
        rest_cursor({10, 10});
    }
    // The windows that heard of a press at a screen point, in the order they heard of it.
    std::vector<WinId> notified_by_press(Point at, int button = 1) {
        MessageTrace trace;
        script_click(soon(), at, button);
        EXPECT_TRUE(pump_until_idle());
        std::vector<WinId> out;
        for (const TraceEntry& e : trace.entries())
            if (e.msg == Msg::ParentNotify) out.push_back(e.win);
        return out;
    }
    WinId top_;
};

TEST_F(ParentNotifyTest, TheChainEndsAtAWindowThatAsksNotToTellItsParent) {
    // top > mid (5) > leaf (9); a press on the leaf at (150, 120).
    const WinId mid = child(top_, 5, 5, 200, 150, 5);
    const WinId leaf = child(mid, 20, 10, 120, 100, 9);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(notified_by_press({150, 120}), (std::vector<WinId>{mid, top_}));

    set_window_long(mid, Gwl::ExStyle, ExStyle::NoParentNotify);
    EXPECT_EQ(notified_by_press({150, 120}), (std::vector<WinId>{mid}));

    set_window_long(leaf, Gwl::ExStyle, ExStyle::NoParentNotify);
    EXPECT_TRUE(notified_by_press({150, 120}).empty());
}

TEST_F(ParentNotifyTest, EveryButtonIsToldWithItsPressMessageFromAnywhereInTheChild) {
    const WinId kid = child(top_, 10, 10, 100, 80, 3, Style::Child | Style::Visible | Style::Caption);
    ASSERT_TRUE(pump_until_idle());
    const Rect k = window_rect(kid);
    // A press on the top window itself has nobody to tell.
    EXPECT_TRUE(notified_by_press({280, 200}).empty());
    struct Case {
        Point at;
        int button;
        uint32_t told;
    };
    const Case cases[] = {
        {{k.left + 30, k.bottom - 10}, 1, Msg::LButtonDown},
        {{k.left + 30, k.bottom - 10}, 2, Msg::RButtonDown},
        {{k.left + 30, k.bottom - 10}, 3, Msg::MButtonDown},
        {{k.left + 30, k.top + 8}, 1, Msg::LButtonDown},  // the child's caption
    };
    for (const Case& c : cases) {
        MessageTrace trace;
        script_click(soon(), c.at, c.button);
        ASSERT_TRUE(pump_until_idle());
        std::vector<TraceEntry> told;
        for (const TraceEntry& e : trace.entries())
            if (e.msg == Msg::ParentNotify) told.push_back(e);
        ASSERT_EQ(told.size(), 1u) << c.button;
        EXPECT_EQ(told[0].win, top_);
        EXPECT_EQ(low_word(told[0].wp), c.told);
        EXPECT_EQ(high_word(told[0].wp), 3u);
        EXPECT_EQ(point_of(told[0].lp), screen_to_client(top_, c.at));
    }
}

}  // namespace
}  // namespace wintest
