// Scroll bars: the range, page and position rules, the window bars in the frame, the mouse
// (auto-repeat, thumb drag and snap-back), the keyboard, the size grip and the classic look.

#include <climits>
#include <cstdlib>

#include "platform/gfx/gfx.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/controls/scroll_bar.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/controls/trackbar.h"

namespace wintest {
namespace {

using namespace plat::win;

// A scroll message as its receiver saw it.
struct Note {
    // The window whose handler ran: the parent for a scroll bar control, the window itself for its
    // own bars.
    WinId to;
    uint32_t msg = 0;
    uint16_t code = 0;
    int16_t pos = 0;    // high word
    // The control's handle, or 0 when the message comes from a window's own bar.
    intptr_t lp = 0;
    uint32_t time = 0;  // ms of the clock when it came
    int32_t track = 0;  // the bar's track position then
};

// Gives each test a parent window whose scroll messages are recorded in notes_ in order of
// arrival. A bar only reports and does not move itself, so a test that wants it to move sets
// react_, which runs inside the message and can set the position as an application would. notes_
// keeps growing until a test clears it.
class ScrollBarTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        parent_ = top("Parent", 100, 100, 400, 300);
        listen(parent_);
        ASSERT_TRUE(pump_until_idle());
    }
    // Records and answers both scroll messages of a window and lets the others pass on. Tests call
    // it again for further windows, and all of them share notes_.
    void listen(WinId w) {
        on(w, [this](WinId win, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
            if (msg == Msg::HScroll || msg == Msg::VScroll) {
                // The high word is read as signed, so a negative position keeps its sign, but only
                // 16 bits of the position fit.
                Note n{win, msg, low_word(wp), static_cast<int16_t>(high_word(wp)), lp, plat::clock_ms(), 0};
                ScrollInfo si;
                // Asked for while the message is being handled, because during a drag the track
                // position can differ from the bar's position.
                si.mask = Sif::TrackPos;
                const WinId ctl{static_cast<uint32_t>(lp)};
                // A nonzero lp names the control to ask. With 0 the window's own bar is meant, and
                // the message tells which of the two.
                get_scroll_info(lp ? ctl : win, lp ? Sb::Ctl : msg == Msg::VScroll ? Sb::Vert : Sb::Horz, &si);
                n.track = si.track_pos;
                notes_.push_back(n);
                // Runs after the note is stored, so the note shows the bar as it was before the
                // test's reaction.
                if (react_) react_(n);
                return 0;
            }
            return std::nullopt;
        });
    }
    // A visible control in a window's client area.
    static WinId control(const char* cls, WinId parent, Rect r, uint32_t style) {
        CreateInfo ci;
        ci.class_name = cls;
        ci.style = Style::Child | Style::Visible | style;
        ci.x = r.left;
        ci.y = r.top;
        ci.width = r.width();
        ci.height = r.height();
        ci.parent = parent;
        ci.id_or_menu = 10;
        return create_window(ci);
    }
    WinId bar(Rect r, uint32_t style) { return control(kScrollBarClass, parent_, r, style); }
    // Only the fields named in mask take effect when this is set; info(Sif::Page, 0, 0, 10, 0)
    // changes the page and leaves the range alone.
    static ScrollInfo info(uint32_t mask, int min, int max, uint32_t page, int pos) {
        ScrollInfo si;
        si.mask = mask;
        si.min = min;
        si.max = max;
        si.page = page;
        si.pos = pos;
        return si;
    }
    static Point at(WinId w, int x, int y) { return client_to_screen(w, {x, y}); }
    // A press at p held for hold_ms, with moves on the way (time offsets from the press).
    static void press(Point p, uint32_t hold_ms, const std::vector<std::pair<uint32_t, Point>>& moves = {}) {
        // script_button takes no point, so the cursor has to be at p before the press.
        rest_cursor(p);
        const uint32_t t = soon();
        script_button(t, 1, true);
        for (const auto& [dt, q] : moves) script_move(t + dt, q);
        // Counted from the press like the moves, so a move is part of the drag only if its offset
        // is below hold_ms.
        script_button(t + hold_ms, 1, false);
        // Plays the whole script, release included, so notes_ is complete when press returns.
        ASSERT_TRUE(pump_until_idle());
    }
    std::vector<uint16_t> codes() const {
        std::vector<uint16_t> out;
        for (const Note& n : notes_) out.push_back(n.code);
        return out;
    }

    WinId parent_;
    std::vector<Note> notes_;
    std::function<void(const Note&)> react_;
};

TEST_F(ScrollBarTest, RangePageAndPositionRules) {
    struct Case {
        const char* what;
        ScrollInfo set;
        int min, max;
        uint32_t page;
        int pos;
    };
    // The highest position is max - (page - 1), with page 0 counted like page 1: 100 - 9 = 91, and
    // 50 - 19 = 31 in the negative range. In the widest range INT_MAX - 0xFFFFFFFE = INT_MIN + 1,
    // a sum that does not fit in 32 bits on the way.
    const Case cases[] = {
        {"range 0..100, page 10: positions 0..91", info(Sif::All, 0, 100, 10, 95), 0, 100, 10, 91},
        {"below the minimum", info(Sif::All, 0, 100, 10, -3), 0, 100, 10, 0},
        {"nMax = max + page - 1 reaches the value 100", info(Sif::All, 0, 109, 10, 100), 0, 109, 10, 100},
        {"page clamped to range + 1", info(Sif::All, 0, 100, 500, 50), 0, 100, 101, 0},
        {"no page: every position", info(Sif::All, 0, 100, 0, 100), 0, 100, 0, 100},
        {"page 1: every position", info(Sif::All, 0, 100, 1, 100), 0, 100, 1, 100},
        {"negative range", info(Sif::All, -50, 50, 20, 40), -50, 50, 20, 31},
        {"empty range", info(Sif::All, 5, 5, 0, 9), 5, 5, 0, 5},
        {"inverted range refused, the rest applies", info(Sif::All, 10, 0, 0, 7), 0, 0, 0, 0},
        {"position alone in the control's empty default range", info(Sif::Pos, 0, 0, 0, 5), 0, 0, 0, 0},
        {"the widest range", info(Sif::All, INT_MIN, INT_MAX, 0xFFFFFFFFu, 0), INT_MIN, INT_MAX, 0xFFFFFFFFu, INT_MIN + 1},
    };
    // Each row gets a new control, so the refused range and the lone position meet the default
    // empty range and not the previous row's.
    for (const Case& c : cases) {
        const WinId sb = bar({10, 10, 210, 26}, Sbs::Horz);
        ASSERT_TRUE(sb);
        // Returns the position after clamping, not the one asked for.
        EXPECT_EQ(set_scroll_info(sb, Sb::Ctl, c.set), c.pos) << c.what;
        ScrollInfo got;
        got.mask = Sif::All;
        ASSERT_TRUE(get_scroll_info(sb, Sb::Ctl, &got)) << c.what;
        EXPECT_EQ(got.min, c.min) << c.what;
        EXPECT_EQ(got.max, c.max) << c.what;
        EXPECT_EQ(got.page, c.page) << c.what;
        EXPECT_EQ(got.pos, c.pos) << c.what;
        // With no drag under way the track position equals the position.
        EXPECT_EQ(got.track_pos, c.pos) << c.what;
        destroy_window(sb);
    }
    // Clears the error first, so that InvalidParameter can only come from the calls below.
    plat::set_last_error(plat::Error::Success);
    const WinId sb = bar({10, 10, 210, 26}, Sbs::Horz);
    set_scroll_info(sb, Sb::Ctl, info(Sif::Range, 9, 1, 0, 0));
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidParameter);
}

TEST_F(ScrollBarTest, LaterChangesKeepThePositionInBounds) {
    const WinId sb = bar({10, 10, 26, 210}, Sbs::Vert);
    EXPECT_TRUE(set_scroll_range(sb, Sb::Ctl, 0, 100));
    // Returns the previous position, unlike set_scroll_info, which returns the new one.
    EXPECT_EQ(set_scroll_pos(sb, Sb::Ctl, 95), 0);
    EXPECT_EQ(scroll_pos(sb, Sb::Ctl), 95);
    set_scroll_info(sb, Sb::Ctl, info(Sif::Page, 0, 0, 10, 0));
    // The new page lowers the limit to 100 - 9 = 91 and pulls 95 down with it; the shorter range
    // then gives 50 - 9 = 41.
    EXPECT_EQ(scroll_pos(sb, Sb::Ctl), 91);
    EXPECT_TRUE(set_scroll_range(sb, Sb::Ctl, 0, 50));
    EXPECT_EQ(scroll_pos(sb, Sb::Ctl), 41);
    int mn = -1, mx = -1;
    EXPECT_TRUE(scroll_range(sb, Sb::Ctl, &mn, &mx));
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 50);
    EXPECT_EQ(set_scroll_pos(sb, Sb::Ctl, 3), 41);

    // Refusals change nothing.
    EXPECT_FALSE(set_scroll_range(sb, Sb::Ctl, 10, 5));
    EXPECT_TRUE(scroll_range(sb, Sb::Ctl, &mn, &mx));
    EXPECT_EQ(mx, 50);
    ScrollInfo none;
    EXPECT_FALSE(get_scroll_info(sb, Sb::Ctl, &none));  // no field asked for
    ScrollInfo small = info(Sif::All, 0, 0, 0, 0);
    // A size other than the structure's own makes the call fail, although the mask asks for every
    // field.
    small.size = 20;
    EXPECT_FALSE(get_scroll_info(sb, Sb::Ctl, &small));
    // No bar has the number 7, so the call returns 0 and the control's position stays 3.
    EXPECT_EQ(set_scroll_info(sb, 7, info(Sif::Pos, 0, 0, 0, 1)), 0);
    EXPECT_EQ(scroll_pos(sb, Sb::Ctl), 3);
    ScrollInfo all = info(Sif::All, 0, 0, 0, 0);
    EXPECT_FALSE(get_scroll_info(parent_, Sb::Vert, &all));  // the parent has no bar
    EXPECT_FALSE(get_scroll_info(parent_, Sb::Ctl, &all));   // and is no control
    EXPECT_FALSE(get_scroll_info(WinId{12345}, Sb::Ctl, &all));
}

// Checks the layout as plain arithmetic on rectangles, so it needs no desktop and no fixture.
TEST(ScrollBarParts, ThumbSizeAndPlace) {
    struct Case {
        const char* what;
        int length;  // of a vertical bar 16 pixels wide
        ScrollInfo info;
        bool enabled;
        Rect up, thumb, down;
    };
    const auto si = [](int min, int max, uint32_t page, int pos) {
        ScrollInfo i;
        i.min = min;
        i.max = max;
        i.page = page;
        i.pos = pos;
        return i;
    };
    // With a length of 200 the arrows leave a track of 168 pixels, 16..184. A page of 50 out of
    // 100 values takes half, 84 pixels, so the thumb is 16..100. Without a page the thumb is 16
    // pixels, and position 50 of 100 moves it half of the 152 left, to 16 + 76 = 92. At length 38
    // only 6 pixels remain, too few for a thumb; at 20 each arrow gets 10.
    const Case cases[] = {
        {"no page: a thumb as long as an arrow", 200, si(0, 100, 0, 50), true, {0, 0, 16, 16}, {0, 92, 16, 108}, {0, 184, 16, 200}},
        {"the page's share of the track", 200, si(0, 99, 50, 0), true, {0, 0, 16, 16}, {0, 16, 16, 100}, {0, 184, 16, 200}},
        {"at the end", 200, si(0, 99, 50, 50), true, {0, 0, 16, 16}, {0, 100, 16, 184}, {0, 184, 16, 200}},
        {"never shorter than the minimum", 200, si(0, 100000, 1, 0), true, {0, 0, 16, 16}, {0, 16, 16, 16 + kMinThumb}, {0, 184, 16, 200}},
        {"nothing to scroll: no thumb", 200, si(0, 100, 101, 0), true, {0, 0, 16, 16}, {}, {0, 184, 16, 200}},
        {"disabled: no thumb", 200, si(0, 100, 10, 0), false, {0, 0, 16, 16}, {}, {0, 184, 16, 200}},
        {"a track too short for the thumb", 38, si(0, 100, 0, 0), true, {0, 0, 16, 16}, {}, {0, 22, 16, 38}},
        {"shorter than two arrows: the arrows share it", 20, si(0, 100, 0, 0), true, {0, 0, 16, 10}, {}, {0, 10, 16, 20}},
    };
    for (const Case& c : cases) {
        const ScrollBarParts p = scroll_bar_parts({0, 0, 16, c.length}, true, c.info, c.enabled);
        EXPECT_EQ(p.up, c.up) << c.what;
        // A missing thumb may come back with whatever empty coordinates, so it is reduced to
        // Rect{} before comparing.
        EXPECT_EQ(p.thumb.empty() ? Rect{} : p.thumb, c.thumb) << c.what;
        EXPECT_EQ(p.down, c.down) << c.what;
        // The paging areas must touch the thumb on both sides, with no gap where a press would hit
        // nothing. Without a thumb there is no such edge to check.
        if (!c.thumb.empty()) {
            EXPECT_EQ(p.page_up.bottom, c.thumb.top) << c.what;
            EXPECT_EQ(p.page_down.top, c.thumb.bottom) << c.what;
        }
    }
    // Horizontal bars lay out the same way along x.
    const ScrollBarParts h = scroll_bar_parts({0, 0, 200, 16}, false, si(0, 99, 50, 0), true);
    EXPECT_EQ(h.thumb, (Rect{16, 0, 100, 16}));
}

TEST_F(ScrollBarTest, TheRedrawFlagDrawsNowOrLeavesItForLater) {
    // The thumb at position 0 covers x 16..32; its face is plain, the track is checked.
    const WinId sb = bar({10, 10, 210, 26}, Sbs::Horz);
    set_scroll_info(sb, Sb::Ctl, info(Sif::All, 0, 100, 10, 0));
    ASSERT_TRUE(pump_until_idle());
    // Compares two neighbouring pixels: equal on the thumb's face, different on the checked track.
    // Both lie inside the thumb's first place, so the answer changes once the bar is drawn with
    // its thumb elsewhere.
    const auto plain_at_20 = [&] {
        const plat::gfx::DcId dc = get_dc(sb);
        const bool plain = plat::gfx::get_pixel(dc, {20, 8}) == plat::gfx::get_pixel(dc, {21, 8});
        release_dc(sb, dc);
        return plain;
    };
    EXPECT_TRUE(plain_at_20());
    // The position becomes 90 but the old picture stays.
    set_scroll_pos(sb, Sb::Ctl, 90, false);
    EXPECT_TRUE(plain_at_20());
    // The position is already 90, so this shows that the flag draws even when the value does not
    // change.
    set_scroll_pos(sb, Sb::Ctl, 90, true);
    EXPECT_FALSE(plain_at_20());
}

TEST_F(ScrollBarTest, WindowBarsShrinkTheClientAreaAndAnswerTheirHitCodes) {
    int calcs = 0;
    // Installed before the window exists, so that calcs counts its frame calculations from
    // creation on.
    on_next([&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg == Msg::NcCalcSize) ++calcs;
        return std::nullopt;
    });
    const WinId w = top("Bars", 100, 100, 300, 200, Style::OverlappedWindow | Style::VScroll | Style::HScroll | Style::Visible);
    ASSERT_TRUE(pump_until_idle());
    // Asks the window directly, with screen coordinates, as this message expects.
    const auto hit = [&](Point p) { return static_cast<int>(send_message(w, Msg::NcHitTest, 0, pack_point(p))); };
    // Frame 4, caption 19, bars 16: the client is 276 x 157 at (104, 123).
    EXPECT_EQ(client_rect(w), (Rect{0, 0, 276, 157}));
    EXPECT_EQ(hit({388, 200}), Ht::VScroll);
    EXPECT_EQ(hit({200, 288}), Ht::HScroll);
    // The vertical bar covers x 380..396 and the horizontal one y 280..296; the square where they
    // would cross belongs to neither.
    EXPECT_EQ(hit({388, 288}), Ht::GrowBox);
    ScrollInfo si = info(Sif::All, 0, 0, 0, 0);
    ASSERT_TRUE(get_scroll_info(w, Sb::Vert, &si));
    EXPECT_EQ(si.max, 100);  // a window's bar starts on 0..100

    // Creation has already been counted, so only growth from here on shows that hiding the bars
    // recomputed the frame.
    const int before = calcs;
    EXPECT_TRUE(show_scroll_bar(w, Sb::Both, false));
    EXPECT_GT(calcs, before);  // the frame was recomputed
    // Both bars give back their 16 pixels: 276 + 16 = 292 and 157 + 16 = 173.
    EXPECT_EQ(client_rect(w), (Rect{0, 0, 292, 173}));
    EXPECT_EQ(hit({388, 200}), Ht::Client);
    EXPECT_EQ(window_style(w) & (Style::VScroll | Style::HScroll), 0u);
    EXPECT_TRUE(show_scroll_bar(w, Sb::Vert, true));
    EXPECT_EQ(client_rect(w), (Rect{0, 0, 276, 173}));
    EXPECT_EQ(hit({388, 200}), Ht::VScroll);
}

TEST_F(ScrollBarTest, AWindowBarHidesOrDisablesWhenItCannotScroll) {
    const WinId w = top("Bars", 100, 100, 300, 200, Style::OverlappedWindow | Style::VScroll | Style::Visible);
    ASSERT_TRUE(pump_until_idle());
    // A range with a single value cannot scroll, so the style bit goes and the client area widens
    // from 276 to 292.
    EXPECT_TRUE(set_scroll_range(w, Sb::Vert, 0, 0));
    EXPECT_EQ(window_style(w) & Style::VScroll, 0u);
    EXPECT_EQ(client_rect(w).width(), 292);
    set_scroll_info(w, Sb::Vert, info(Sif::Range | Sif::Page, 0, 100, 10, 0));
    EXPECT_NE(window_style(w) & Style::VScroll, 0u);
    EXPECT_EQ(client_rect(w).width(), 276);
    // A page of 101 covers all the values of 0..100, which again leaves nothing to scroll.
    set_scroll_info(w, Sb::Vert, info(Sif::Page, 0, 0, 101, 0));
    EXPECT_EQ(window_style(w) & Style::VScroll, 0u);

    // With DisableNoScroll the bar stays, both arrows disabled, and a click does nothing.
    set_scroll_info(w, Sb::Vert, info(Sif::Page | Sif::DisableNoScroll, 0, 0, 101, 0));
    EXPECT_NE(window_style(w) & Style::VScroll, 0u);
    // The result says whether the arrows changed, so false proves that they were both disabled
    // already. The same trick is used below to read the state.
    EXPECT_FALSE(enable_scroll_bar(w, Sb::Vert, Esb::DisableBoth));  // already so
    listen(w);
    // The bar starts at y 123, so this press lands on its up arrow.
    press({388, 130}, 30);
    EXPECT_TRUE(notes_.empty());
    set_scroll_info(w, Sb::Vert, info(Sif::Page | Sif::DisableNoScroll, 0, 0, 10, 0));
    EXPECT_FALSE(enable_scroll_bar(w, Sb::Vert, Esb::EnableBoth));  // enabled again
    // Now one arrow does change, so the call returns true.
    EXPECT_TRUE(enable_scroll_bar(w, Sb::Vert, Esb::DisableRtDn));

    // A window without the style shows its bar once given a range to scroll.
    const WinId plain = top("Plain", 100, 100, 300, 200);
    set_scroll_info(plain, Sb::Horz, info(Sif::Range | Sif::Page, 0, 50, 5, 0));
    EXPECT_NE(window_style(plain) & Style::HScroll, 0u);

    // A control is never hidden by the rule; it only disables.
    const WinId sb = bar({10, 10, 210, 26}, Sbs::Horz);
    set_scroll_info(sb, Sb::Ctl, info(Sif::All | Sif::DisableNoScroll, 0, 10, 20, 0));
    EXPECT_TRUE(is_visible(sb));
    // The page of 20 exceeds the range 0..10, and DisableNoScroll has already disabled both
    // arrows, hence false.
    EXPECT_FALSE(enable_scroll_bar(sb, Sb::Ctl, Esb::DisableBoth));
}

TEST_F(ScrollBarTest, AHeldArrowRepeatsAfterTheFirstDelayAtTheRepeatInterval) {
    const WinId sb = bar({10, 10, 26, 210}, Sbs::Vert);
    set_scroll_info(sb, Sb::Ctl, info(Sif::All, 0, 100, 0, 0));
    // Moves the bar by one for each LineDown, so the final position counts the repeats a second
    // time.
    react_ = [&](const Note& n) {
        if (n.code == Sb::LineDown) set_scroll_pos(sb, Sb::Ctl, scroll_pos(sb, Sb::Ctl) + 1);
    };
    const uint32_t hold = 430;
    const uint32_t start = plat::clock_ms();
    // The control is 200 long and its down arrow covers 184..200, so y 196 is on it.
    press(at(sb, 8, 196), hold);
    ASSERT_GE(notes_.size(), 3u);
    EXPECT_EQ(notes_.back().code, Sb::EndScroll);
    // Leaves out the last note, the EndScroll that was checked just above.
    for (size_t i = 0; i + 1 < notes_.size(); ++i) {
        EXPECT_EQ(notes_[i].code, Sb::LineDown) << i;
        EXPECT_EQ(notes_[i].msg, Msg::VScroll);
        EXPECT_EQ(notes_[i].lp, static_cast<intptr_t>(sb.v));
        EXPECT_EQ(notes_[i].to, parent_);
    }
    // Press, then 200 ms later the first repeat, then one every 50 ms (a few ms of clock
    // queries each) until the release.
    const size_t lines = notes_.size() - 1;
    EXPECT_GE(notes_[1].time - notes_[0].time, kScrollFirstDelayMs);
    EXPECT_LT(notes_[1].time - notes_[0].time, kScrollFirstDelayMs + 15);
    // Starts at 2 because the gap before note 1 is the longer first delay.
    for (size_t i = 2; i < lines; ++i) {
        EXPECT_GE(notes_[i].time - notes_[i - 1].time, kScrollRepeatMs) << i;
        EXPECT_LT(notes_[i].time - notes_[i - 1].time, kScrollRepeatMs + 15) << i;
    }
    // The release ends the scrolling without waiting for another full interval.
    EXPECT_LT(notes_.back().time - notes_[lines - 1].time, kScrollRepeatMs + 15);
    EXPECT_GE(lines, 5u);  // 0, 200, 250, 300, 350 at least, within 430 ms
    // A sixth line at 400 ms still fits into the hold; a seventh at 450 ms would come after the
    // release.
    EXPECT_LE(lines, 6u);
    EXPECT_EQ(scroll_pos(sb, Sb::Ctl), static_cast<int>(lines));
    EXPECT_GE(notes_.back().time - start, hold);
}

TEST_F(ScrollBarTest, AHeldTrackPagesUntilTheThumbReachesTheMouse) {
    // Track 16..184 (168 pixels), thumb 168 x 10 / 101 = 16 pixels, 152 pixels of travel for
    // positions 0..91. The mouse at 116 is under the thumb from position 60 on.
    const WinId sb = bar({10, 10, 26, 210}, Sbs::Vert);
    set_scroll_info(sb, Sb::Ctl, info(Sif::All, 0, 100, 10, 0));
    // Moves by 10 for each page, so the thumb nears the mouse step by step.
    react_ = [&](const Note& n) {
        if (n.code == Sb::PageDown) set_scroll_pos(sb, Sb::Ctl, scroll_pos(sb, Sb::Ctl) + 10);
    };
    // At position 50 the thumb ends no lower than 116, so the sixth page is still sent. At 60 it
    // covers 116..132, the mouse is on it, and no more pages come although the button stays down
    // for most of the second.
    press(at(sb, 8, 116), 1000);
    const std::vector<uint16_t> want = {Sb::PageDown, Sb::PageDown, Sb::PageDown, Sb::PageDown,
                                        Sb::PageDown, Sb::PageDown, Sb::EndScroll};
    EXPECT_EQ(codes(), want);
    EXPECT_EQ(scroll_pos(sb, Sb::Ctl), 60);
    const ScrollBarParts parts = scroll_bar_parts({0, 0, 16, 200}, true, info(Sif::All, 0, 100, 10, 60), true);
    EXPECT_EQ(parts.thumb, (Rect{0, 116, 16, 132}));
    EXPECT_EQ(parts.up, (Rect{0, 0, 16, 16}));
    EXPECT_EQ(parts.down, (Rect{0, 184, 16, 200}));
}

TEST_F(ScrollBarTest, TheThumbDragTracksSnapsBackAndEndsWithThePosition) {
    // Track 16..200 (184 pixels), thumb 18 pixels, 166 pixels of travel for positions 0..91.
    const WinId sb = bar({10, 10, 226, 26}, Sbs::Horz);
    set_scroll_info(sb, Sb::Ctl, info(Sif::All, 0, 100, 10, 0));
    // Nine pixels into the thumb, which covers 16..34. The drag counts mouse travel from this
    // point, so the press alone does not move the thumb and sends no track message.
    const Point grab = at(sb, 25, 8);
    press(grab, 100,
          {{10, {grab.x + 83, grab.y}},             // 83 pixels: (83 x 91 + 83) / 166 = 46
           {20, {grab.x + 200, grab.y}},            // past the end (within 2 thicknesses): 91
           {30, {grab.x + 200, grab.y + 8 + 127}},  // still within 8 thicknesses across: no change
           {40, {grab.x + 200, grab.y + 8 + 128}},  // beyond: back to where the drag began
           {50, {grab.x + 200, grab.y}},            // back in: 91 again
           {60, {grab.x + 191 + 31, grab.y}},       // 31 pixels past the end: still in
           {70, {grab.x + 191 + 32, grab.y}}});     // 32: back again
    struct Want {
        uint16_t code;
        int pos;
    };
    // Seven moves give five track messages. The moves at 30 and 60 ms leave the position at 91,
    // and a track message is sent only when it changes.
    const Want want[] = {{Sb::ThumbTrack, 46}, {Sb::ThumbTrack, 91},    {Sb::ThumbTrack, 0},
                         {Sb::ThumbTrack, 91}, {Sb::ThumbTrack, 0},     {Sb::ThumbPosition, 0},
                         {Sb::EndScroll, 0}};
    std::string seen;
    for (const Note& n : notes_) seen += std::to_string(n.code) + ":" + std::to_string(n.pos) + " ";
    // Stops here on a wrong count, before the loop indexes want, and prints the codes and
    // positions that did come.
    ASSERT_EQ(notes_.size(), std::size(want)) << seen;
    for (size_t i = 0; i < notes_.size(); ++i) {
        EXPECT_EQ(notes_[i].code, want[i].code) << i;
        EXPECT_EQ(notes_[i].pos, want[i].pos) << i;
        EXPECT_EQ(notes_[i].msg, Msg::HScroll);
        EXPECT_EQ(notes_[i].lp, static_cast<intptr_t>(sb.v));
        if (notes_[i].code != Sb::EndScroll) {
            EXPECT_EQ(notes_[i].track, want[i].pos) << i;
        }
    }
    // The bar never moves its own position; after the drag the track position is the position.
    EXPECT_EQ(scroll_pos(sb, Sb::Ctl), 0);
    ScrollInfo si = info(Sif::TrackPos, 0, 0, 0, 0);
    ASSERT_TRUE(get_scroll_info(sb, Sb::Ctl, &si));
    EXPECT_EQ(si.track_pos, 0);
    // The release has given up the mouse capture that the drag held.
    EXPECT_EQ(capture_window(), WinId{});
}

TEST_F(ScrollBarTest, AWindowsOwnBarsReportToTheWindow) {
    const WinId w = top("Bars", 100, 100, 300, 200, Style::OverlappedWindow | Style::VScroll | Style::Visible);
    listen(w);
    set_scroll_info(w, Sb::Vert, info(Sif::All, 0, 100, 10, 0));
    ASSERT_TRUE(pump_until_idle());
    // The bar runs from (380, 123) to (396, 296): the down arrow is its last 16 pixels.
    press({388, 290}, 30);
    ASSERT_EQ(codes(), (std::vector<uint16_t>{Sb::LineDown, Sb::EndScroll}));
    EXPECT_EQ(notes_[0].to, w);
    EXPECT_EQ(notes_[0].msg, Msg::VScroll);
    EXPECT_EQ(notes_[0].lp, 0);
    // No reaction is set, so the LineDown left the position at 0 and the thumb is still at the top
    // for the drag.
    notes_.clear();
    // Track 139..280 (141 pixels), thumb 13 pixels at the top: drag it halfway.
    press({388, 143}, 40, {{10, {388, 143 + 64}}});
    ASSERT_EQ(notes_.size(), 3u);
    EXPECT_EQ(notes_[0].code, Sb::ThumbTrack);
    // The travel is 141 - 13 = 128 pixels for positions 0..91, and the added 64 rounds to the
    // nearest: 5888 / 128 = 46.
    EXPECT_EQ(notes_[0].pos, (64 * 91 + 64) / 128);
    EXPECT_EQ(notes_[0].track, notes_[0].pos);
    EXPECT_EQ(notes_[1].code, Sb::ThumbPosition);
    EXPECT_EQ(notes_[2].code, Sb::EndScroll);
}

TEST_F(ScrollBarTest, TheKeyboardOfAFocusedBarAndDisabledArrows) {
    const WinId sb = bar({10, 10, 26, 210}, Sbs::Vert | Style::TabStop);
    set_scroll_info(sb, Sb::Ctl, info(Sif::All, 0, 100, 10, 50));
    // Claims the arrow keys, which a dialog would otherwise use to move between controls.
    EXPECT_EQ(send_message(sb, Msg::GetDlgCode, 0, 0), Dlgc::WantArrows);
    set_focus(sb);
    uint32_t t = soon();
    // Each key goes down and up again before the next, so each gives its scroll code followed by
    // EndScroll. Left gives LineUp here even though the bar is vertical.
    for (const uint16_t vk : {Vk::Down, Vk::Left, Vk::Next, Vk::Prior, Vk::Home, Vk::End}) {
        script_key(t, vk, true);
        script_key(t + 1, vk, false);
        t += 5;
    }
    ASSERT_TRUE(pump_until_idle());
    const std::vector<uint16_t> want = {Sb::LineDown, Sb::EndScroll, Sb::LineUp, Sb::EndScroll,
                                        Sb::PageDown, Sb::EndScroll, Sb::PageUp, Sb::EndScroll,
                                        Sb::Top,      Sb::EndScroll, Sb::Bottom, Sb::EndScroll};
    EXPECT_EQ(codes(), want);

    notes_.clear();
    EXPECT_TRUE(enable_scroll_bar(sb, Sb::Ctl, Esb::DisableLtUp));
    t = soon();
    // With the up arrow disabled this key sends nothing at all, not even an EndScroll; only the
    // Down key shows in the codes.
    script_key(t, Vk::Up, true);
    script_key(t + 1, Vk::Up, false);
    script_key(t + 2, Vk::Down, true);
    script_key(t + 3, Vk::Down, false);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(codes(), (std::vector<uint16_t>{Sb::LineDown, Sb::EndScroll}));
    notes_.clear();
    press(at(sb, 8, 4), 30);  // the disabled up arrow
    EXPECT_TRUE(notes_.empty());
    // Disabling one arrow leaves the other working for the mouse as well.
    press(at(sb, 8, 196), 30);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{Sb::LineDown, Sb::EndScroll}));
}

TEST_F(ScrollBarTest, AlignedStylesTakeTheStandardThickness) {
    struct Case {
        uint32_t style;
        Rect want;  // in the parent's client area, for the rectangle (20, 20)-(120, 80)
    };
    // Without an alignment style the bar fills the rectangle. With one it keeps its length but is
    // 16 pixels thick at the named edge: BottomAlign gives 80 - 16 = 64 as the top. A size box
    // takes 16 pixels both ways, in the named corner.
    const Case cases[] = {
        {Sbs::Horz, {20, 20, 120, 80}},
        {Sbs::Horz | Sbs::TopAlign, {20, 20, 120, 36}},
        {Sbs::Horz | Sbs::BottomAlign, {20, 64, 120, 80}},
        {Sbs::Vert | Sbs::LeftAlign, {20, 20, 36, 80}},
        {Sbs::Vert | Sbs::RightAlign, {104, 20, 120, 80}},
        {Sbs::SizeBox | Sbs::SizeBoxTopLeftAlign, {20, 20, 36, 36}},
        {Sbs::SizeBox | Sbs::SizeBoxBottomRightAlign, {104, 64, 120, 80}},
    };
    for (const Case& c : cases) {
        const WinId sb = bar({20, 20, 120, 80}, c.style);
        const Rect r = window_rect(sb);
        const Point o = client_to_screen(parent_, {0, 0});
        // window_rect is in screen coordinates, so the origin of the parent's client area is taken
        // off before comparing.
        EXPECT_EQ(plat::gfx::offset(r, -o.x, -o.y), c.want) << std::hex << c.style;
        destroy_window(sb);
    }
}

TEST_F(ScrollBarTest, TheSizeGripSizesItsTopLevelWindow) {
    // 16 x 16 in the bottom-right corner of the parent's 392 x 277 client area.
    const WinId grip = bar({376, 261, 392, 277}, Sbs::SizeBox | Sbs::SizeGrip);
    ASSERT_TRUE(pump_until_idle());
    const Point p = at(grip, 8, 8);
    EXPECT_EQ(send_message(grip, Msg::NcHitTest, 0, pack_point(p)), Ht::BottomRight);
    // The window grows by the drag distance with its top left corner fixed: 500 + 40 = 540 and 400
    // + 30 = 430.
    press(p, 30, {{10, {p.x + 40, p.y + 30}}});
    EXPECT_EQ(window_rect(parent_), (Rect{100, 100, 540, 430}));
    EXPECT_TRUE(notes_.empty());

    // Without a sizing frame on the top-level window the grip is only a picture.
    const WinId fixed = top("Fixed", 500, 100, 200, 150, Style::Caption | Style::SysMenu | Style::Visible);
    const WinId still = control(kScrollBarClass, fixed, {100, 100, 116, 116}, Sbs::SizeBox | Sbs::SizeGrip);
    EXPECT_EQ(send_message(still, Msg::NcHitTest, 0, pack_point(at(still, 8, 8))), Ht::Client);
}

TEST_F(ScrollBarTest, TheTrackBrushComesFromTheParent) {
    const plat::gfx::GdiId red = plat::gfx::brush_solid(0x0000FF);
    on(parent_, [&](WinId, uint32_t msg, uintptr_t, intptr_t lp) -> std::optional<intptr_t> {
        if (msg == Msg::CtlColorScrollBar) {
            EXPECT_NE(lp, 0);
            return static_cast<intptr_t>(red.v);
        }
        return std::nullopt;
    });
    // Created after the handler is in place, so that its first paint already gets the parent's
    // brush.
    const WinId sb = bar({10, 10, 210, 26}, Sbs::Horz);
    set_scroll_info(sb, Sb::Ctl, info(Sif::All, 0, 100, 10, 0));
    ASSERT_TRUE(pump_until_idle());
    const plat::gfx::DcId dc = get_dc(sb);
    // Position 0 keeps the thumb near the left end, so x 150 is on the track. Two neighbours are
    // read because a checked track could match at one of them by chance.
    EXPECT_EQ(plat::gfx::get_pixel(dc, {150, 8}), 0x0000FFu);
    EXPECT_EQ(plat::gfx::get_pixel(dc, {151, 8}), 0x0000FFu);
    release_dc(sb, dc);
    // The bar goes before the brush does, so nothing is left that would paint with a deleted
    // brush.
    destroy_window(sb);
    plat::gfx::object_delete(red);
}

TEST_F(ScrollBarTest, TheBarsLookClassic) {
    // A window with both bars (the horizontal one disabled), controls of both orientations,
    // one with its up arrow disabled, a size grip and two trackbars, against a golden image
    // made by this layer and checked by eye.
    const WinId w = top("Bars", 10, 10, 240, 180, Style::OverlappedWindow | Style::VScroll | Style::HScroll | Style::Visible);
    set_scroll_info(w, Sb::Vert, info(Sif::All, 0, 100, 30, 40));
    // The page exceeds the range, which would hide the bar; DisableNoScroll keeps it in the
    // picture, disabled.
    set_scroll_info(w, Sb::Horz, info(Sif::All | Sif::DisableNoScroll, 0, 10, 20, 0));
    // Moves the parent to the right of the other window, which ends at x 250, so that neither
    // covers the other.
    set_window_pos(parent_, {}, 260, 10, 360, 240, Swp::NoZOrder);
    const WinId h = bar({10, 10, 210, 27}, Sbs::Horz);
    set_scroll_info(h, Sb::Ctl, info(Sif::All, 0, 100, 0, 50));
    const WinId v = bar({220, 10, 237, 200}, Sbs::Vert);
    set_scroll_info(v, Sb::Ctl, info(Sif::All, 0, 100, 50, 10));
    enable_scroll_bar(v, Sb::Ctl, Esb::DisableLtUp);
    bar({10, 40, 210, 57}, Sbs::Horz);  // an empty range: no thumb
    bar({330, 196, 346, 212}, Sbs::SizeBox | Sbs::SizeGrip);
    const WinId tb = control(kTrackbarClass, parent_, {10, 70, 210, 110}, Tbs::AutoTicks);
    send_message(tb, Tbm::SetTicFreq, 10, 0);
    send_message(tb, Tbm::SetPos, 1, 30);
    control(kTrackbarClass, parent_, {260, 10, 300, 200}, Tbs::Vert | Tbs::Both);
    // Settles which caption is drawn active, so that the picture does not depend on the order of
    // creation.
    set_active_window(parent_);
    ASSERT_TRUE(pump_until_idle());

    // Takes in both windows, which reach to x 620 and y 250, with a margin of desktop around them.
    const Rect area{0, 0, 630, 260};
    expect_golden(area, "scroll_bars.png");
}

}  // namespace
}  // namespace wintest
