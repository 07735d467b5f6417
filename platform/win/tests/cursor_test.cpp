// The standard cursor set: loading by number, hot spots and masks, the default WM_SETCURSOR
// answer with the class cursor and the frame's sizing cursors, and the show count.

#include "platform/gfx/gfx.h"
#include "platform/win/input/cursors.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;
namespace gfx = plat::gfx;

// Checks the standard cursors by loading them by number, drawing them, or resting the pointer on a
// window, and then comparing ids, pixels and the show count. The pixel tests draw over a grey
// ground, so an untouched pixel differs from both the black and the white of a shape. The window
// tests never call set_cursor themselves, so the cursor they see is the window's own answer to the
// pointer. The set of system cursors is state that survives a second start of the desktop, and one
// test relies on that to see which entries are kept.
class CursorTest : public DesktopTest {};

struct Expect {
    uint16_t id;
    Point hot;
};

TEST_F(CursorTest, EveryStandardNumberLoadsACursorWithItsHotSpot) {
    const Expect table[] = {
        {Cursor::Arrow, {1, 1}},     {Cursor::IBeam, {15, 15}},   {Cursor::Wait, {15, 15}},
        {Cursor::Cross, {15, 15}},   {Cursor::UpArrow, {15, 2}},  {Cursor::Size, {15, 15}},
        {Cursor::Icon, {15, 15}},    {Cursor::SizeNwse, {15, 15}}, {Cursor::SizeNesw, {15, 15}},
        {Cursor::SizeWe, {15, 15}},  {Cursor::SizeNs, {15, 15}},  {Cursor::SizeAll, {15, 15}},
        {Cursor::No, {15, 15}},      {Cursor::Hand, {13, 2}},     {Cursor::AppStarting, {1, 1}},
        {Cursor::Help, {1, 1}},
    };
    // Collects the ids so that two numbers sharing one cursor show up: a repeated id would leave
    // fewer entries than the 16 rows of the table.
    std::set<uint32_t> distinct;
    for (const Expect& e : table) {
        SCOPED_TRACE(e.id);
        const gfx::IconId c = load_cursor({}, e.id);
        ASSERT_TRUE(c);
        EXPECT_EQ(load_cursor({}, e.id), c);  // made once
        EXPECT_EQ(system_cursor(e.id), c);
        gfx::IconInfo info;
        ASSERT_TRUE(gfx::icon_info(c, &info));
        EXPECT_FALSE(info.icon);
        EXPECT_EQ(info.hotspot.x, e.hot.x);
        EXPECT_EQ(info.hotspot.y, e.hot.y);
        EXPECT_EQ(gfx::icon_size(c), (gfx::Size{32, 32}));
        // The bitmaps from icon_info are the test's to delete in each round; the colour one can be
        // null, the mask is not checked for that.
        gfx::object_delete(info.mask);
        if (info.color) gfx::object_delete(info.color);
        distinct.insert(c.v);
    }
    EXPECT_EQ(distinct.size(), std::size(table));
    // A number outside the set, or a standard number asked of a module instead of the null one,
    // gives a null id; neither falls back to the arrow.
    EXPECT_FALSE(load_cursor({}, 32517));
    EXPECT_FALSE(load_cursor(plat::ModuleRef{5}, Cursor::Arrow));
}

// Pixels of a cursor drawn over grey.
struct Drawn {
    gfx::DcId dc;
    gfx::GdiId bmp;
    gfx::GdiId old;
    explicit Drawn(gfx::IconId c) {
        dc = gfx::dc_memory(gfx::dc_display());
        bmp = gfx::bitmap_create(32, 32, 32);
        // The bitmap that was selected before is kept, because the destructor has to put it back.
        old = gfx::select(dc, bmp);
        const gfx::GdiId grey = gfx::brush_solid(gfx::rgb(128, 128, 128));
        gfx::fill_rect(dc, {0, 0, 32, 32}, grey);
        gfx::object_delete(grey);
        // With width and height zero the cursor is drawn at its own size, 32 by 32, so cursor
        // pixel (x, y) lands on bitmap pixel (x, y).
        gfx::icon_draw(dc, 0, 0, c, 0, 0, gfx::di::Normal);
    }
    // The order matters: GDI does not delete a bitmap that is still selected into a dc, so the old
    // one goes back first.
    ~Drawn() {
        gfx::select(dc, old);
        gfx::object_delete(bmp);
        gfx::dc_delete(dc);
    }
    gfx::ColorRef at(int x, int y) const { return gfx::get_pixel(dc, {x, y}); }
};

TEST_F(CursorTest, ShapesAreWhiteWithABlackOutlineOverATransparentGround) {
    const Drawn arrow(load_cursor({}, Cursor::Arrow));
    EXPECT_EQ(arrow.at(1, 1), gfx::rgb(255, 255, 255));  // the tip at the hot spot
    EXPECT_EQ(arrow.at(0, 0), gfx::rgb(0, 0, 0));        // its outline
    EXPECT_EQ(arrow.at(3, 6), gfx::rgb(255, 255, 255));
    EXPECT_EQ(arrow.at(30, 2), gfx::rgb(128, 128, 128));  // right of the arrow: untouched
    const Drawn ibeam(load_cursor({}, Cursor::IBeam));
    // The colours are the other way round from the arrow: black at the hot spot and white beside
    // it.
    EXPECT_EQ(ibeam.at(15, 15), gfx::rgb(0, 0, 0));
    EXPECT_EQ(ibeam.at(14, 15), gfx::rgb(255, 255, 255));
    EXPECT_EQ(ibeam.at(5, 15), gfx::rgb(128, 128, 128));
    // The loops below sample 11 by 11 pixels and swap the coordinates, so the horizontal arrow at
    // (3, 15) must equal the vertical one at (15, 3).
    const Drawn we(load_cursor({}, Cursor::SizeWe));
    const Drawn ns(load_cursor({}, Cursor::SizeNs));
    // The vertical double arrow is the horizontal one turned.
    for (int y = 0; y < 32; y += 3)
        for (int x = 0; x < 32; x += 3) ASSERT_EQ(we.at(x, y), ns.at(y, x)) << x << "," << y;
}

TEST_F(CursorTest, AFreshDesktopHasTheSetBeforeAnyCursorIsLoaded) {
    // Nothing here loads a cursor first: the set is there from the desktop's start.
    const gfx::IconId arrow = system_cursor(Cursor::Arrow);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(gfx::icon_size(arrow), (gfx::Size{32, 32}));
    const WinId w = top("Plain", 50, 50, 200, 150);  // a class without a cursor of its own
    const Rect wr = window_rect(w);
    // Two pixels above the bottom edge and well away from the corners lies the lower sizing
    // border.
    rest_cursor({wr.left + 100, wr.bottom - 2});
    const gfx::IconId ns = system_cursor(Cursor::SizeNs);
    ASSERT_TRUE(ns);
    EXPECT_EQ(current_cursor(), ns);
    // A fake set by hand is replaced by the standard one on the next desktop.
    set_system_cursor(Cursor::SizeNs, gfx::IconId{0x4343});
    ASSERT_TRUE(start_headless());
    // The fake id stands for no real image, so a size of 32 by 32 shows that the entry was made
    // anew.
    EXPECT_EQ(gfx::icon_size(system_cursor(Cursor::SizeNs)), (gfx::Size{32, 32}));
    EXPECT_EQ(system_cursor(Cursor::Arrow), arrow);  // a real one stays
}

TEST_F(CursorTest, TheDefaultAnswerSetsTheClassCursorAndTheFrameSizingCursors) {
    ClassInfo c;
    c.name = "CursorTestClass";
    c.proc = default_window_proc;
    c.cursor = load_cursor({}, Cursor::Cross);
    ASSERT_NE(register_class(c), 0);
    CreateInfo ci;
    ci.class_name = c.name;
    ci.style = Style::OverlappedWindow | Style::Visible;
    ci.x = 50;
    ci.y = 50;
    ci.width = 200;
    ci.height = 150;
    const WinId w = create_window(ci);
    ASSERT_TRUE(w);
    const Rect wr = window_rect(w);
    // For a window at (50, 50) of 200 by 150 the four points are (150, 130) in the client area,
    // (248, 130) on the right border, (150, 198) on the lower border and (249, 199) in the corner.
    rest_cursor({wr.left + 100, wr.top + 80});
    EXPECT_EQ(current_cursor(), load_cursor({}, Cursor::Cross));
    rest_cursor({wr.right - 2, wr.top + 80});
    EXPECT_EQ(current_cursor(), load_cursor({}, Cursor::SizeWe));
    rest_cursor({wr.left + 100, wr.bottom - 2});
    EXPECT_EQ(current_cursor(), load_cursor({}, Cursor::SizeNs));
    rest_cursor({wr.right - 1, wr.bottom - 1});
    EXPECT_EQ(current_cursor(), load_cursor({}, Cursor::SizeNwse));
}

TEST_F(CursorTest, TheShowCountHidesBelowZeroAndShowsTheSameCursorAgain) {
    const gfx::IconId hand = load_cursor({}, Cursor::Hand);
    set_cursor(hand);
    // show_cursor returns the new count, which runs 0, -1, -2, -1, 0, 1, 0 through this test.
    // While it is negative current_cursor is null, but get_cursor still names the cursor that was
    // set.
    EXPECT_EQ(show_cursor(false), -1);
    EXPECT_FALSE(current_cursor());
    EXPECT_EQ(get_cursor(), hand);
    EXPECT_EQ(show_cursor(false), -2);
    EXPECT_EQ(show_cursor(true), -1);
    EXPECT_FALSE(current_cursor());
    EXPECT_EQ(show_cursor(true), 0);
    EXPECT_EQ(current_cursor(), hand);
    EXPECT_EQ(show_cursor(true), 1);
    EXPECT_EQ(show_cursor(false), 0);
    EXPECT_EQ(get_cursor(), hand);
}

}  // namespace
}  // namespace wintest
