// A new display size (the host window was resized): the screen and the metrics take it, and
// every top-level window hears of it with WM_DISPLAYCHANGE; child windows do not.

#include "platform/win/tests/fixture.h"

namespace {

using namespace wintest;
namespace pw = plat::win;

class DisplaySize : public DesktopTest {};

TEST_F(DisplaySize, TheScreenTakesTheSizeAndTopLevelWindowsHearOfIt)
{
    std::vector<std::pair<uint32_t, intptr_t>> heard;
    const WinId a = top("a", 10, 10, 200, 100);
    const WinId b = top("b", 50, 50, 200, 100);
    const WinId c = child(a, 5, 5, 20, 20);
    for (const WinId w : {a, b, c})
        on(w, [&heard, w](WinId, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
            if (msg == pw::Msg::DisplayChange)
                heard.emplace_back(w.v, lp);
            if (msg == pw::Msg::DisplayChange)
                EXPECT_EQ(wp, 32u);
            return std::nullopt;
        });
    ASSERT_TRUE(pw::change_display_size(800, 600));
    EXPECT_EQ(pw::metric(pw::Metric::CxScreen), 800);
    EXPECT_EQ(pw::metric(pw::Metric::CyScreen), 600);
    EXPECT_TRUE(heard.empty()) << "posted, not sent";
    ASSERT_TRUE(pw::pump_until_idle());
    ASSERT_EQ(heard.size(), 2u);
    for (const auto& [win, lp] : heard) {
        EXPECT_TRUE(win == a.v || win == b.v);
        EXPECT_EQ(lp, intptr_t(pw::make_long(800, 600)));
    }
}

}  // namespace
