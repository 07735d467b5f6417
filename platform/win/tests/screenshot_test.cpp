// The classic look of frames, captions, buttons, borders and edges, pixel for pixel against a
// golden image made by this layer and checked by eye.

#include <cstdlib>

#include "platform/gfx/gfx.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

class ScreenshotTest : public DesktopTest {};

TEST_F(ScreenshotTest, AFrameWithChildrenLooksClassic) {
    // An inactive window behind, the active frame over it with a scroll bar, a bordered
    // child and a child with a 3-D client edge.
    top("Back", 10, 10, 260, 150);
    const WinId front = top("Lumisel", 150, 60, 320, 220, Style::OverlappedWindow | Style::VScroll | Style::Visible);
    child(front, 10, 10, 140, 70, 1, Style::Child | Style::Visible | Style::Border);
    CreateInfo ci;
    ci.class_name = kClass;
    ci.style = Style::Child | Style::Visible;
    ci.ex_style = ExStyle::ClientEdge;
    ci.parent = front;
    ci.x = 160;
    ci.y = 10;
    ci.width = 120;
    ci.height = 70;
    create_window(ci);
    const WinId tool = top("Tool", 40, 190, 90, 60, Style::Popup | Style::Caption | Style::SysMenu | Style::Visible);
    set_window_long(tool, Gwl::ExStyle, ExStyle::ToolWindow);
    set_window_pos(tool, {}, 0, 0, 0, 0, Swp::FrameChanged | Swp::NoMove | Swp::NoSize | Swp::NoZOrder | Swp::NoActivate);
    set_active_window(front);
    ASSERT_TRUE(pump_until_idle());

    const Rect area{0, 0, 480, 290};
    expect_golden(area, "frame_with_children.png");
}

}  // namespace
}  // namespace wintest
