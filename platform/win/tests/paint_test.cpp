// Invalidation and update regions, painting, window device contexts and what moves uncover.

#include "platform/gfx/gfx.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;
using plat::gfx::Region;
using plat::gfx::RgnOp;

constexpr uint32_t kPaintTeal = 0x008080;   // desktop, as a screen pixel
constexpr uint32_t kWhite = 0xFFFFFF;  // window background
constexpr uint32_t kRed = 0xFF0000;

Region region_of(plat::gfx::GdiId rgn) {
    Region r;
    plat::gfx::rgn_get(rgn, &r);
    return r;
}

Region update_of(WinId w) {
    const plat::gfx::GdiId rgn = plat::gfx::rgn_rect({});
    update_rgn(w, rgn, false);
    const Region r = region_of(rgn);
    plat::gfx::object_delete(rgn);
    return r;
}

Region visible_of(WinId w, bool client) {
    const plat::gfx::GdiId rgn = visible_region(w, client);
    if (!rgn) return {};
    const Region r = region_of(rgn);
    plat::gfx::object_delete(rgn);
    return r;
}

Region rects(std::initializer_list<Rect> rs, std::initializer_list<Rect> minus = {}) {
    Region r;
    for (const Rect& x : rs) r = r.combined(Region(x), RgnOp::Or);
    for (const Rect& x : minus) r = r.combined(Region(x), RgnOp::Diff);
    return r;
}

uint32_t pixel(int x, int y) { return plat::gfx::screen_surface().rgb(x, y); }

class PaintTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        a_ = top("A", 100, 100, 300, 200);  // client (104, 123)-(396, 296), 292 x 173
        ASSERT_TRUE(pump_until_idle());
        on(a_, [this](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
            if (msg == Msg::EraseBkgnd) ++erases_;
            if (msg == Msg::Paint) ++paints_;
            if (msg == Msg::NcPaint) ++frames_;
            return std::nullopt;
        });
    }
    WinId a_;
    int erases_ = 0, paints_ = 0, frames_ = 0;
};

TEST_F(PaintTest, UpdateRegionsAddUpAndValidationTakesAway) {
    EXPECT_TRUE(update_of(a_).empty());
    const Rect r1{10, 10, 50, 50}, r2{40, 40, 80, 80}, cut{30, 30, 60, 60};
    invalidate_rect(a_, &r1, false);
    invalidate_rect(a_, &r2, true);
    EXPECT_EQ(update_of(a_), rects({r1, r2}));
    Rect box;
    EXPECT_TRUE(update_rect(a_, &box, false));
    EXPECT_EQ(box, (Rect{10, 10, 80, 80}));
    validate_rect(a_, &cut);
    EXPECT_EQ(update_of(a_), rects({r1, r2}, {cut}));
    // Outside the client area nothing is added.
    const Rect outside{-20, -20, 5, 500};
    invalidate_rect(a_, &outside, false);
    EXPECT_EQ(update_of(a_), rects({r1, r2, {0, 0, 5, 173}}, {cut}));
    // A region argument works as a rectangle does.
    const plat::gfx::GdiId rgn = plat::gfx::rgn_rect({0, 0, 5, 173});
    validate_rgn(a_, rgn);
    plat::gfx::object_delete(rgn);
    EXPECT_EQ(update_of(a_), rects({r1, r2}, {cut}));
    validate_rect(a_, nullptr);
    EXPECT_TRUE(update_of(a_).empty());
    EXPECT_FALSE(update_rect(a_, &box, false));
    EXPECT_TRUE(box.empty());
}

TEST_F(PaintTest, BeginPaintErasesOnceClipsToTheUpdateAndValidates) {
    const Rect r{20, 30, 60, 70};
    invalidate_rect(a_, &r, true);
    PaintInfo pi;
    const plat::gfx::DcId dc = begin_paint(a_, &pi);
    ASSERT_TRUE(dc);
    EXPECT_EQ(erases_, 1);
    EXPECT_FALSE(pi.erase);  // the class brush erased it
    EXPECT_EQ(pi.paint, r);
    EXPECT_TRUE(update_of(a_).empty());
    // Drawing is clipped to the update region.
    const plat::gfx::GdiId red = plat::gfx::brush_solid(plat::gfx::rgb(255, 0, 0));
    plat::gfx::fill_rect(dc, {0, 0, 292, 173}, red);
    plat::gfx::object_delete(red);
    end_paint(a_, pi);
    EXPECT_EQ(pixel(104 + 20, 123 + 30), kRed);
    EXPECT_EQ(pixel(104 + 59, 123 + 69), kRed);
    EXPECT_EQ(pixel(104 + 60, 123 + 69), kWhite);
    EXPECT_EQ(pixel(104 + 19, 123 + 30), kWhite);
    // Erasing early through the update query: begin_paint does not erase again.
    invalidate_rect(a_, &r, true);
    Rect box;
    update_rect(a_, &box, true);
    EXPECT_EQ(erases_, 2);
    begin_paint(a_, &pi);
    end_paint(a_, pi);
    EXPECT_EQ(erases_, 2);
    // Without erase nothing is erased; an internal paint comes with nothing to paint.
    invalidate_rect(a_, &r, false);
    begin_paint(a_, &pi);
    end_paint(a_, pi);
    EXPECT_EQ(erases_, 2);
    redraw_window(a_, nullptr, {}, Rdw::InternalPaint);
    paints_ = 0;
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(paints_, 1);
}

TEST_F(PaintTest, RedrawFlagsReachTheFrameAndPaintNow) {
    redraw_window(a_, nullptr, {}, Rdw::Invalidate | Rdw::Frame | Rdw::UpdateNow);
    EXPECT_EQ(frames_, 1);
    EXPECT_EQ(paints_, 1);
    invalidate_rect(a_, nullptr, true);
    redraw_window(a_, nullptr, {}, Rdw::EraseNow);
    EXPECT_EQ(erases_, 1);
    EXPECT_EQ(paints_, 1);
    EXPECT_TRUE(update_window(a_));
    EXPECT_EQ(paints_, 2);
    EXPECT_TRUE(update_of(a_).empty());
}

TEST_F(PaintTest, AChildsFrameWaitsForItsParentsPaintAndIsPaintedAfterIt) {
    const WinId kid = child(a_, 50, 50, 40, 30);
    ASSERT_TRUE(pump_until_idle());
    int kid_frames = 0;
    on(kid, [&kid_frames](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg == Msg::NcPaint) ++kid_frames;
        return std::nullopt;
    });
    // The parent paints over its children (no ClipChildren); the child's frame alone is due,
    // with nothing of its client area to paint that would bring the frame along.
    redraw_window(a_, nullptr, {}, Rdw::Invalidate | Rdw::NoChildren);
    const Rect none{0, 0, 0, 0};
    redraw_window(kid, &none, {}, Rdw::Invalidate | Rdw::Frame);
    ASSERT_TRUE(update_of(kid).empty());
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(paints_, 1);
    EXPECT_EQ(kid_frames, 1) << "the frame left waiting at the parent's paint comes after it";
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(kid_frames, 1);
}

TEST_F(PaintTest, ChildrenAreInvalidatedWithTheParentUnlessItClipsThem) {
    const WinId kid = child(a_, 50, 50, 40, 30);
    ASSERT_TRUE(pump_until_idle());
    const Rect r{60, 40, 200, 100};
    invalidate_rect(a_, &r, false);
    EXPECT_EQ(update_of(kid), rects({{10, 0, 40, 30}}));
    validate_rect(kid, nullptr);
    set_window_long(a_, Gwl::Style, static_cast<intptr_t>(window_style(a_) | Style::ClipChildren));
    invalidate_rect(a_, &r, false);
    EXPECT_TRUE(update_of(kid).empty());
    redraw_window(a_, &r, {}, Rdw::Invalidate | Rdw::AllChildren);
    EXPECT_EQ(update_of(kid), rects({{10, 0, 40, 30}}));
}

TEST_F(PaintTest, DeviceContextsDrawOnlyWhereTheWindowShows) {
    const WinId b = top("B", 300, 150, 200, 200);
    const WinId kid = child(a_, 10, 10, 100, 60);
    const WinId sib = child(a_, 80, 40, 100, 60);  // above kid, overlapping it
    ASSERT_TRUE(pump_until_idle());
    // A's client area without what b covers; the children are not clipped (no ClipChildren).
    EXPECT_EQ(visible_of(a_, true), rects({{104, 123, 396, 296}}, {{300, 150, 500, 350}}));
    // kid has no ClipSiblings: its sibling above does not clip it.
    EXPECT_EQ(visible_of(kid, true), rects({{114, 133, 214, 193}}));
    set_window_long(kid, Gwl::Style, static_cast<intptr_t>(window_style(kid) | Style::ClipSiblings));
    EXPECT_EQ(visible_of(kid, true), rects({{114, 133, 214, 193}}, {{184, 163, 284, 223}}));
    set_window_long(a_, Gwl::Style, static_cast<intptr_t>(window_style(a_) | Style::ClipChildren));
    EXPECT_EQ(visible_of(a_, true),
              rects({{104, 123, 396, 296}}, {{300, 150, 500, 350}, {114, 133, 214, 193}, {184, 163, 284, 223}}));
    // A child sticking out of its parent is cut at the parent's client area.
    const WinId out = child(a_, -20, 150, 100, 100);
    EXPECT_EQ(visible_of(out, false), rects({{104, 273, 184, 296}}));
    // Pixels: filling a's whole client area leaves b, the children and the desktop alone.
    const plat::gfx::DcId dc = get_dc(a_);
    const plat::gfx::GdiId red = plat::gfx::brush_solid(plat::gfx::rgb(255, 0, 0));
    plat::gfx::fill_rect(dc, {-50, -50, 600, 600}, red);
    release_dc(a_, dc);
    EXPECT_EQ(pixel(105, 124), kRed);
    EXPECT_EQ(pixel(350, 250), kWhite);  // b
    EXPECT_EQ(pixel(120, 140), kWhite);  // kid
    EXPECT_EQ(pixel(102, 200), 0xC0C0C0u);  // a's frame
    EXPECT_EQ(pixel(50, 50), kPaintTeal);
    plat::gfx::object_delete(red);
    EXPECT_EQ(visible_of(b, false), rects({{300, 150, 500, 350}}));
    EXPECT_EQ(visible_of(sib, true), rects({{184, 163, 284, 223}}));
}

TEST_F(PaintTest, AContextFollowsItsWindowAndTheScreenContextDrawsOverAll) {
    const plat::gfx::DcId dc = get_dc(a_);
    move_window(a_, 500, 400, 300, 200, true);
    plat::gfx::fill_rect(dc, {0, 0, 10, 10}, plat::gfx::sys_color_brush(static_cast<int>(plat::gfx::SysColor::Highlight)));
    EXPECT_EQ(pixel(504, 423), 0x000080u);  // the highlight colour, navy
    EXPECT_EQ(pixel(104, 123), kPaintTeal);
    release_dc(a_, dc);
    EXPECT_FALSE(release_dc(a_, dc));
    ASSERT_TRUE(pump_until_idle());
    const plat::gfx::DcId screen = get_dc({});
    plat::gfx::pat_blt(screen, 500, 400, 300, 200, plat::gfx::rop::DstInvert);
    EXPECT_EQ(pixel(600, 500), kWhite ^ 0xFFFFFF);
    release_dc({}, screen);
    // A grab copies the screen.
    const plat::gfx::GdiId grab = grab_screen({590, 490, 610, 510});
    ASSERT_TRUE(grab);
    EXPECT_EQ(plat::gfx::bitmap_surface(grab)->rgb(10, 10), 0u);
    plat::gfx::object_delete(grab);
    EXPECT_FALSE(grab_screen({2000, 2000, 2100, 2100}));
}

TEST_F(PaintTest, MovingAWindowInvalidatesWhatItUncovers) {
    const WinId b = top("B", 300, 150, 200, 200);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_TRUE(update_of(a_).empty());
    move_window(b, 600, 400, 200, 200, true);
    // a shows (300, 150)-(400, 300) again: its client part is to paint, its frame part too.
    EXPECT_EQ(update_of(a_), rects({{300 - 104, 150 - 123, 292, 173}}));
    EXPECT_EQ(pixel(450, 200), kPaintTeal);  // the desktop is filled at once
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(frames_, 1);
    EXPECT_EQ(pixel(350, 200), kWhite);
    // Destroying b shows the desktop under it.
    destroy_window(b);
    EXPECT_EQ(pixel(700, 500), kPaintTeal);
}

// Children that do not clip their siblings paint from the bottom up: a group frame listed
// under its fields fills its face first, and a field's label, drawn on the parent beside the
// field and over the frame, stays. With ClipSiblings the order is top down again.
TEST_F(PaintTest, SiblingsThatDoNotClipPaintFromTheBottomUp) {
    namespace g = plat::gfx;
    const WinId frame = child(a_, 10, 10, 200, 100, 1);    // created first: the bottom
    const WinId field = child(a_, 20, 20, 60, 20, 2);      // on top of it
    const WinId button = child(a_, 20, 120, 60, 20, 3);    // beside them, over nothing
    ASSERT_TRUE(pump_until_idle());
    std::vector<WinId> order;
    const g::GdiId red = g::brush_solid(g::rgb(255, 0, 0));
    const g::GdiId blue = g::brush_solid(g::rgb(0, 0, 255));
    const auto painter = [&](WinId w, g::GdiId brush, bool label) {
        on(w, [&order, w, brush, label, blue, this](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
            if (msg != Msg::Paint) return std::nullopt;
            order.push_back(w);
            PaintInfo pi;
            const g::DcId dc = begin_paint(w, &pi);
            g::fill_rect(dc, {0, 0, 200, 100}, brush);
            end_paint(w, pi);
            if (label) {
                // The label right of the field, on the parent's own context.
                const g::DcId parent = get_dc(a_);
                g::fill_rect(parent, {90, 20, 110, 40}, blue);
                release_dc(a_, parent);
            }
            return 0;
        });
    };
    painter(frame, red, false);
    painter(field, red, true);
    painter(button, red, false);
    invalidate_rect(a_, nullptr, true);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(order, (std::vector<WinId>{frame, field, button}));
    EXPECT_EQ(pixel(104 + 100, 123 + 30), 0x0000FFu);  // the label over the frame
    EXPECT_EQ(pixel(104 + 150, 123 + 80), kRed);        // the frame
    // Siblings that clip one another keep the top-down order.
    for (const WinId w : {frame, field, button})
        set_window_long(w, Gwl::Style, static_cast<intptr_t>(window_style(w) | Style::ClipSiblings));
    order.clear();
    invalidate_rect(a_, nullptr, true);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(order, (std::vector<WinId>{button, field, frame}));
    g::object_delete(red);
    g::object_delete(blue);
}

class Recorder : public Presenter {
public:
    void present(const plat::gfx::Surface&, std::span<const Rect> dirty) override {
        for (const Rect& r : dirty) all = plat::gfx::unite(all, r);
        ++calls;
    }
    Rect all;
    int calls = 0;
};

TEST_F(PaintTest, ThePresenterHearsOfWhatChanged) {
    Recorder rec;
    set_presenter(&rec);
    invalidate_rect(a_, nullptr, true);
    ASSERT_TRUE(pump_until_idle());
    flush_screen();
    EXPECT_GE(rec.calls, 1);
    EXPECT_EQ(plat::gfx::intersect(rec.all, {104, 123, 396, 296}), (Rect{104, 123, 396, 296}));
    const int calls = rec.calls;
    flush_screen();
    EXPECT_EQ(rec.calls, calls);  // nothing new
    set_presenter(nullptr);
}

// A small drawing in a big window presents its own pixels alone, whatever draws them: each
// case draws red into a cell of its own, 12 x 24 (a line of text), and must be presented within
// that cell.
TEST_F(PaintTest, ASmallDrawingPresentsItsOwnPixels) {
    namespace g = plat::gfx;
    ASSERT_TRUE(pump_until_idle());
    flush_screen();
    Recorder rec;
    set_presenter(&rec);
    const g::GdiId red = g::brush_solid(g::rgb(255, 0, 0));
    const g::GdiId dashed = g::pen_create(g::PenStyle::Dot, 1, g::rgb(255, 0, 0));
    const g::DcId mem = g::dc_memory();
    const g::GdiId bmp = g::bitmap_create(12, 12, 32);
    const g::GdiId old_bmp = g::select(mem, bmp);
    g::fill_rect(mem, {0, 0, 12, 12}, red);
    struct Case {
        const char* what;
        void (*draw)(g::DcId dc, int x, int y, g::GdiId red, g::GdiId dashed, g::DcId mem);
    };
    const Case cases[] = {
        {"fill", [](g::DcId dc, int x, int y, g::GdiId red, g::GdiId, g::DcId) { g::fill_rect(dc, {x, y, x + 12, y + 12}, red); }},
        {"pixel", [](g::DcId dc, int x, int y, g::GdiId, g::GdiId, g::DcId) { g::set_pixel(dc, {x + 5, y + 5}, g::rgb(255, 0, 0)); }},
        {"blit", [](g::DcId dc, int x, int y, g::GdiId, g::GdiId, g::DcId mem) { g::bit_blt(dc, x, y, 12, 12, mem, 0, 0, g::rop::SrcCopy); }},
        {"dotted line", [](g::DcId dc, int x, int y, g::GdiId, g::GdiId dashed, g::DcId) {
             const g::GdiId old = g::select(dc, dashed);
             g::move_to(dc, {x, y});
             g::line_to(dc, {x + 11, y + 11});
             g::select(dc, old);
         }},
        {"text", [](g::DcId dc, int x, int y, g::GdiId, g::GdiId, g::DcId) {
             g::set_text_color(dc, g::rgb(255, 0, 0));
             g::set_bk_mode(dc, g::BkMode::Transparent);
             g::text_out(dc, x, y, "I");
         }},
    };
    int x = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.all = {};
        const g::DcId dc = get_dc(a_);
        c.draw(dc, x, 20, red, dashed, mem);
        release_dc(a_, dc);
        flush_screen();
        const Rect cell{104 + x, 123 + 20, 104 + x + 12, 123 + 20 + 24};
        EXPECT_FALSE(rec.all.empty());
        EXPECT_EQ(g::intersect(rec.all, cell), rec.all) << "presented beyond the drawing";
        bool red_shown = false;
        for (int py = cell.top; py < cell.bottom; ++py)
            for (int px = cell.left; px < cell.right; ++px) red_shown = red_shown || pixel(px, py) == kRed;
        EXPECT_TRUE(red_shown);
        x += 20;
    }
    // Drawing what is already there presents nothing.
    rec.all = {};
    const g::DcId dc = get_dc(a_);
    g::fill_rect(dc, {10, 20, 22, 32}, red);
    release_dc(a_, dc);
    flush_screen();
    EXPECT_TRUE(rec.all.empty());
    set_presenter(nullptr);
    g::select(mem, old_bmp);
    g::dc_delete(mem);
    g::object_delete(bmp);
    g::object_delete(dashed);
    g::object_delete(red);
}

}  // namespace
}  // namespace wintest
