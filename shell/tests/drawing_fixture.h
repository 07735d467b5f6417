#pragma once
// A plain window on the headless desktop as the drawing target of the classic drawing layer,
// with the program's language texts loaded (the layer's warnings name them) and message
// boxes logged. The drawing state is released and the scaling reset after each test.

#include <gtest/gtest.h>

#include <string>
#include "platform/base/clock.h"
#include "platform/gfx/gfx.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/drawing/scaling.h"
#include "shell/tests/shell_fixture.h"
#include "shell/start/texts.h"

namespace drawtest {

namespace pg = plat::gfx;
namespace pw = plat::win;

inline constexpr const char* kDrawClass = "DrawingTarget";
inline constexpr int kLeft = 40, kTop = 30, kWidth = 160, kHeight = 120;
inline constexpr uint32_t kWhite = 0xFFFFFF;
using shellstart::shown_boxes;

class DrawingTest : public shellstart::ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        ASSERT_EQ(load_language_module(), 1);
        pw::ClassInfo c;
        c.name = kDrawClass;
        c.proc = pw::default_window_proc;
        c.background = pg::GdiId{uint32_t(pg::SysColor::Window) + 1};
        ASSERT_NE(pw::register_class(c), 0);
        pw::CreateInfo info;
        info.class_name = kDrawClass;
        info.style = pw::Style::Popup | pw::Style::Visible;
        info.x = kLeft;
        info.y = kTop;
        info.width = kWidth;
        info.height = kHeight;
        window_ = pw::create_window(info);
        ASSERT_TRUE(window_);
        ASSERT_TRUE(pw::pump_until_idle());
        set_draw_target(window_);
        ASSERT_TRUE(draw_device());
        pg::fill_rect(draw_device(), pg::Rect{0, 0, kWidth, kHeight}, pg::stock(pg::Stock::WhiteBrush));
    }

    void TearDown() override
    {
        while (draw_state().clip_top >= 0)
            pop_clip();
        release_draw_target(window_);
        reset_scaling();
        scaling_state().offset = ClassicPoint{0, 0};
        pw::destroy_window(window_);
        pw::unregister_class(kDrawClass);
        ProgramFolder::TearDown();
    }

    // The colour of a client pixel as the screen shows it (whatever the clip).
    static uint32_t at(int x, int y) { return pg::color_of_pixel(pg::screen_surface().rgb(kLeft + x, kTop + y)); }

    // The pixels of a client row (or column) from a to b that are not white, as a string of
    // '#' and '.', so failures show the shape.
    static std::string row(int y, int a, int b)
    {
        std::string s;
        for (int x = a; x <= b; ++x)
            s += at(x, y) == kWhite ? '.' : '#';
        return s;
    }
    static std::string column(int x, int a, int b)
    {
        std::string s;
        for (int y = a; y <= b; ++y)
            s += at(x, y) == kWhite ? '.' : '#';
        return s;
    }

    // The client area against tests/data/<name>.
    static void expect_client_golden(const std::string& name)
    {
        wintest::expect_golden({kLeft, kTop, kLeft + kWidth, kTop + kHeight}, name);
    }

    plat::VirtualClockScope clock_;
    pw::WinId window_;
};

}  // namespace drawtest
