// The "STATIC" class: transparency to the mouse, notifications, the clipping container,
// icons and the classic look of its kinds.

#include "platform/base/module.h"
#include "platform/res/dib.h"
#include "platform/res/icon_cursor.h"
#include "platform/win/tests/controls_fixture.h"

namespace wintest {
namespace {

using namespace plat::win;
namespace gfx = plat::gfx;

// Drives static controls through messages, scripted clicks and painting, and checks the answers,
// the notifications to the parent and the pixels on the screen. The controls are made directly or
// from a dialog template whose texts are resource numbers in a module built in memory. Icons and
// brushes are shared with the controls by id, so the tests also settle who frees them: the window
// using one is destroyed before the test deletes it. Painting checks need the message loop or an
// explicit update to run first.
class StaticTest : public ControlTest {};

// Without the notify style a static answers the hit test as transparent, so the point resolves to
// the parent and the press lands there. With it, the static takes the press itself and sends
// commands instead.
TEST_F(StaticTest, ClicksPassThroughUnlessTheStaticNotifies) {
    const WinId quiet = make(kStaticClass, "quiet", Ss::Left, 10, 10, 100, 20, 11);
    const WinId loud = make(kStaticClass, "loud", Ss::Left | Ss::Notify, 10, 40, 100, 20, 12);
    EXPECT_EQ(send_message(quiet, Msg::NcHitTest, 0, pack_point(centre(quiet))), Ht::Transparent);
    EXPECT_EQ(send_message(loud, Msg::NcHitTest, 0, pack_point(centre(loud))), Ht::Client);
    EXPECT_EQ(window_from_point(centre(quiet)), parent_);
    EXPECT_EQ(window_from_point(centre(loud)), loud);
    EXPECT_EQ(send_message(quiet, Msg::GetDlgCode, 0, 0), Dlgc::Static);

    int parent_presses = 0;
    // Counts presses that reach the parent itself and records each command as control id,
    // notification code and window id.
    on(parent_, [&](WinId, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
        if (msg == Msg::LButtonDown) ++parent_presses;
        if (msg == Msg::Command) commands_.push_back({low_word(wp), high_word(wp), static_cast<uint32_t>(lp)});
        return std::nullopt;
    });
    script_click(soon(1), centre(quiet));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(parent_presses, 1);
    EXPECT_TRUE(commands_.empty());

    // Two clicks about 100 ms apart on the same spot: the second is reported as a double click in
    // place of another plain click. The parent's own count stays at 1.
    script_click(soon(600), centre(loud));
    script_click(soon(700), centre(loud));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(parent_presses, 1);
    EXPECT_EQ(commands_, (std::vector<Command>{{12, Stn::Clicked, loud.v}, {12, Stn::DblClk, loud.v}}));

    commands_.clear();
    enable_window(loud, false);
    enable_window(loud, true);
    // The quiet static changes state too but must add no command to the list.
    enable_window(quiet, false);
    EXPECT_EQ(commands_, (std::vector<Command>{{12, Stn::Disable, loud.v}, {12, Stn::Enable, loud.v}}));
}

TEST_F(StaticTest, AContainerWithClipChildrenLeavesItsChildrenAlone) {
    const gfx::GdiId red = gfx::brush_solid(gfx::rgb(255, 0, 0));
    // Answers the control's colour question with the red brush, so red pixels show exactly where
    // the container filled its background.
    color_hook_ = [red](WinId, uint32_t, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        return static_cast<intptr_t>(red.v);
    };
    const WinId box = make(kStaticClass, "", Ss::Left | Style::ClipChildren, 10, 10, 200, 100, 20);
    const WinId inner = child(box, 20, 20, 50, 30);
    ASSERT_TRUE(pump_until_idle());
    const uint32_t window_colour = gfx::pixel_of(gfx::sys_color(static_cast<int>(gfx::SysColor::Window)));
    EXPECT_EQ(pixel(centre(inner)), window_colour);
    // The inner window covers 20 to 70 across and 20 to 50 down, so (150, 80) is bare container.
    EXPECT_EQ(pixel(at(box, 150, 80)), 0xFF0000u);

    // Repaints the container without running the message loop. It must ask for its colour once,
    // and the inner window must keep its pixels, which a fill that ignored clipping would have
    // turned red.
    colour_asks_.clear();
    invalidate_rect(box, nullptr, true);
    update_window(box);
    EXPECT_EQ(colour_asks_, (std::vector<uint32_t>{Msg::CtlColorStatic}));
    EXPECT_EQ(pixel(centre(inner)), window_colour);
    EXPECT_EQ(pixel(at(box, 5, 5)), 0xFF0000u);
    destroy_window(box);
    // Deleted after the container is gone, because its painting uses the brush.
    gfx::object_delete(red);
}

TEST_F(StaticTest, AnIconStaticTakesItsIconsSize) {
    const WinId s = make(kStaticClass, "", Ss::Icon, 10, 10, 100, 100, 30);
    const gfx::IconId icon = test_icon(gfx::rgb(0, 0, 255));
    // Setting an icon returns the previous one, here none. The control then shrinks from 100 x 100
    // to the icon's 16 x 16.
    EXPECT_EQ(send_message(s, Stm::SetIcon, icon.v, 0), 0);
    EXPECT_EQ(send_message(s, Stm::GetIcon, 0, 0), static_cast<intptr_t>(icon.v));
    EXPECT_EQ(send_message(s, Stm::GetImage, Image::Icon, 0), static_cast<intptr_t>(icon.v));
    EXPECT_EQ(client_rect(s), (Rect{0, 0, 16, 16}));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(pixel(at(s, 8, 8)), 0x0000FFu);
    // Setting none hands the icon back, and the test deletes it once the window is destroyed.
    EXPECT_EQ(send_message(s, Stm::SetIcon, 0, 0), static_cast<intptr_t>(icon.v));
    destroy_window(s);
    gfx::icon_delete(icon);
}

// A 32-bpp packed DIB, w x h, of the opaque colour rgb (0xRRGGBB); with clear_bottom its
// bottom half is transparent (alpha 0).
std::vector<uint8_t> dib32(int w, int h, uint32_t rgb, bool clear_bottom) {
    std::vector<uint8_t> dib;
    // At 32 bits a row is a multiple of four bytes without padding, so the image size is w * h *
    // 4, which gives 4096 for 32 x 32.
    plat::res::write_dib_header(dib, w, h, 32, 0, static_cast<uint32_t>(w * h * 4));
    for (int row = 0; row < h; ++row)  // bottom row first
        for (int x = 0; x < w; ++x) {
            // Rows are written from the bottom up, so for a height of 32 rows 0 to 15 are the
            // lower half.
            const bool clear = clear_bottom && row < h / 2;
            // The bytes go out as blue, green, red, alpha: 0xFF0000 becomes 00 00 FF FF. A clear
            // pixel is four zeros.
            for (uint8_t b : {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)}) dib.push_back(clear ? 0 : b);
            dib.push_back(clear ? 0 : 255);
        }
    return dib;
}

// Follows icons and bitmaps from a resource number to the screen, then checks who owns the loaded
// icon when its static is destroyed or given another one.
TEST_F(StaticTest, IconAndBitmapStaticsLoadTheResourceTheirTextNames) {
    namespace res = plat::res;
    res::Builder b;
    ASSERT_TRUE(
        b.add(res::ResType::Icon, uint16_t{1}, 0, *res::encode_icon_image(dib32(32, 32, 0xFF0000, true), false)));
    // Statics name the group, number 7; the image it leads to is number 1.
    ASSERT_TRUE(b.add(res::ResType::GroupIcon, uint16_t{7}, 0, res::encode_group(false, {{32, 32, 32, 1, 0}})));
    ASSERT_TRUE(b.add(res::ResType::Bitmap, uint16_t{9}, 0, dib32(8, 6, 0x0000FF, false)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(b.build(&bytes));
    plat::test::VirtualModule vm;
    vm.name = "statres.dll";
    ASSERT_EQ(res::Container::from_bytes(bytes, &vm.resources), res::Status::Ok);
    // Must come before the load below, which finds the module by this name.
    ASSERT_TRUE(plat::test::register_virtual_module(std::move(vm)));
    const plat::ModuleRef m = plat::load_module("statres.dll");
    ASSERT_TRUE(m);

    // From a template: the texts are resource numbers.
    res::DialogTemplate t;
    t.style = Style::Child | Style::Visible | Ds::SetFont;
    t.cx = 200;
    t.cy = 60;
    t.face = "MS Sans Serif";
    t.point_size = 8;
    add_dialog_control(t, res::ResName(kStaticClass), "", 1, Ss::Icon, 4, 4, 40, 40);
    // The helper was given an empty string as text, so the resource number is put in afterwards.
    t.controls.back().text = res::ResName(uint16_t{7});
    add_dialog_control(t, res::ResName(kStaticClass), "", 2, Ss::Bitmap, 60, 4, 40, 40);
    t.controls.back().text = res::ResName(uint16_t{9});
    add_dialog_control(t, res::ResName(kStaticClass), "", 3, Ss::Icon, 120, 4, 40, 40);
    t.controls.back().text = res::ResName(uint16_t{99});  // not there
    const WinId dlg = create_dialog_indirect(m, t, parent_, nullptr, 0);
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(pump_until_idle());
    const WinId icon = dlg_item(dlg, 1), bitmap = dlg_item(dlg, 2), missing = dlg_item(dlg, 3);
    const auto loaded = gfx::IconId{static_cast<uint32_t>(send_message(icon, Stm::GetIcon, 0, 0))};
    ASSERT_TRUE(loaded);
    // The icon's own size replaces the 40 x 40 dialog units of the template.
    EXPECT_EQ(client_rect(icon), (Rect{0, 0, 32, 32}));
    // Row 4 lies in the opaque upper half of the icon; row 28, checked next, is in the clear lower
    // half.
    EXPECT_EQ(pixel(at(icon, 16, 4)), 0xFF0000u);
    const uint32_t face = gfx::pixel_of(gfx::sys_color(static_cast<int>(gfx::SysColor::BtnFace)));
    EXPECT_EQ(pixel(at(icon, 16, 28)), face);  // the transparent half shows the dialog
    EXPECT_TRUE(send_message(bitmap, Stm::GetImage, Image::Bitmap, 0));
    EXPECT_EQ(client_rect(bitmap), (Rect{0, 0, 8, 6}));
    EXPECT_EQ(pixel(at(bitmap, 4, 3)), 0x0000FFu);
    EXPECT_EQ(send_message(missing, Stm::GetIcon, 0, 0), 0);
    // With a horizontal base unit of 6 pixels, 40 * 6 / 4 = 60.
    EXPECT_EQ(client_rect(missing).width(), 60);  // 40 dialog units keep their size

    // A created static names it as "#7"; the icon it loaded goes with it, unless replaced:
    // then the one handed back belongs to the caller.
    CreateInfo ci;
    ci.class_name = kStaticClass;
    ci.title = "#7";
    ci.style = Style::Child | Style::Visible | Ss::Icon;
    ci.parent = parent_;
    // The module in which the number in the title is looked up.
    ci.instance = m.v;
    ci.x = 10;
    ci.y = 150;
    ci.width = ci.height = 10;
    const WinId own = create_window(ci);
    const auto own_icon = gfx::IconId{static_cast<uint32_t>(send_message(own, Stm::GetIcon, 0, 0))};
    ASSERT_TRUE(own_icon);
    // Each static loads an icon of its own, so destroying this one leaves the dialog's icon alone.
    EXPECT_NE(own_icon, loaded);
    destroy_window(own);
    EXPECT_EQ(gfx::icon_size(own_icon), (gfx::Size{0, 0}));  // freed
    const gfx::IconId other = test_icon(gfx::rgb(0, 255, 0));
    // The static gives up the icon it loaded, and the new one stays the test's as well. Destroying
    // the dialog must therefore free neither, and both are deleted below.
    EXPECT_EQ(send_message(icon, Stm::SetIcon, other.v, 0), static_cast<intptr_t>(loaded.v));
    destroy_window(dlg);
    EXPECT_EQ(gfx::icon_size(loaded), (gfx::Size{32, 32}));  // the caller's now
    EXPECT_EQ(gfx::icon_size(other), (gfx::Size{16, 16}));
    gfx::icon_delete(loaded);
    gfx::icon_delete(other);
    plat::free_module(m);
    plat::test::unregister_virtual_module("statres.dll");
}

// Lays out one static of each look and compares the area with a stored picture, so moving a
// control or changing a text changes the expected image.
TEST_F(StaticTest, StaticsLookClassic) {
    make(kStaticClass, "Left text", Ss::Left, 10, 10, 120, 16, 1);
    make(kStaticClass, "Centred", Ss::Center, 10, 30, 120, 16, 2);
    make(kStaticClass, "Right", Ss::Right, 10, 50, 120, 16, 3);
    const WinId dis = make(kStaticClass, "Disabled", Ss::Left, 10, 70, 120, 16, 4);
    make(kStaticClass, "", Ss::BlackFrame, 140, 10, 40, 30, 5);
    make(kStaticClass, "", Ss::GrayRect, 190, 10, 40, 30, 6);
    make(kStaticClass, "", Ss::EtchedHorz, 140, 50, 90, 2, 7);
    make(kStaticClass, "Wrapped words in a narrow static", Ss::Left, 140, 60, 90, 40, 8);
    const WinId icon = make(kStaticClass, "", Ss::Icon, 10, 90, 32, 32, 9);
    const gfx::IconId ic = test_icon(gfx::rgb(0, 128, 0));
    send_message(icon, Stm::SetIcon, ic.v, 0);
    // Disabled before the first pump, so the picture shows the disabled look.
    enable_window(dis, false);
    ASSERT_TRUE(pump_until_idle());
    const Point o = client_to_screen(parent_, {0, 0});
    // The area holds every control: the rightmost end at 190 + 40 = 230, and the icon static, once
    // shrunk to 16 pixels, ends at 106.
    expect_golden({o.x, o.y, o.x + 240, o.y + 115}, "static_looks.png");
    destroy_window(icon);
    gfx::icon_delete(ic);
}

}  // namespace
}  // namespace wintest
