// The trackbar: its messages, the notifications of the mouse and the keyboard, and the
// auto-repeat of a held page click.

#include "platform/win/dialogs/dialog.h"
#include "platform/win/controls/scroll_bar.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/controls/trackbar.h"

namespace wintest {
namespace {

using namespace plat::win;

// One scroll message as the parent received it, with the bar's state at that moment, so that tests
// can check order, position and timing together.
struct BarNote {
    uint32_t msg = 0;
    uint16_t code = 0;
    int16_t pos = 0;    // high word
    intptr_t lp = 0;
    int32_t now = 0;    // the trackbar's position when it came
    uint32_t time = 0;  // ms of the clock
};

// The parent's handler writes the bar's messages to notes_, which the tests compare after keys or
// press has scripted the input and pumped it through. Tests clear notes_ between two actions.
class TrackbarTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        parent_ = top("Parent", 100, 100, 400, 300);
        on(parent_, [this](WinId, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
            if (msg != Msg::HScroll && msg != Msg::VScroll) return std::nullopt;
            // lp holds the sender's window id. Asking that window for its position inside the
            // handler shows whether the bar moved before it told the parent.
            const WinId from{static_cast<uint32_t>(lp)};
            notes_.push_back({msg, low_word(wp), static_cast<int16_t>(high_word(wp)), lp,
                              static_cast<int32_t>(send_message(from, Tbm::GetPos, 0, 0)), plat::clock_ms()});
            return 0;
        });
        // 200 x 40 with the ticks below: channel 8..192, thumb 11 wide, 173 pixels of travel.
        tb_ = make(Tbs::AutoTicks, {10, 10, 210, 50});
        ASSERT_TRUE(tb_);
        ASSERT_TRUE(pump_until_idle());
    }
    // Takes the edges in the parent's client coordinates and turns them into the position and size
    // that create_window needs.
    WinId make(uint32_t style, Rect r) {
        CreateInfo ci;
        ci.class_name = kTrackbarClass;
        ci.style = Style::Child | Style::Visible | style;
        ci.x = r.left;
        ci.y = r.top;
        ci.width = r.width();
        ci.height = r.height();
        ci.parent = parent_;
        ci.id_or_menu = 20;
        return create_window(ci);
    }
    // Sends to tb_ unless another trackbar is given.
    intptr_t tbm(uint32_t msg, uintptr_t wp = 0, intptr_t lp = 0, WinId w = {}) { return send_message(w ? w : tb_, msg, wp, lp); }
    std::vector<uint16_t> codes() const {
        std::vector<uint16_t> out;
        for (const BarNote& n : notes_) out.push_back(n.code);
        return out;
    }
    // Scripts a press and a release 1 ms later for each key, with the keys 5 ms apart, then pumps
    // them through. They go to the window with the focus, so set_focus must come first.
    void keys(std::initializer_list<uint16_t> vks) {
        uint32_t t = soon();
        for (const uint16_t vk : vks) {
            script_key(t, vk, true);
            script_key(t + 1, vk, false);
            t += 5;
        }
        ASSERT_TRUE(pump_until_idle());
    }
    // Holds the left button at a client point for hold_ms. moves_x lists the milliseconds after
    // the press and the new client x; y stays the same. Moves have to come before hold_ms to count
    // as part of the drag.
    void press(Point client, uint32_t hold_ms, const std::vector<std::pair<uint32_t, int>>& moves_x = {}) {
        const Point p = client_to_screen(tb_, client);
        // The cursor must already be at the point, since script_button takes no position.
        rest_cursor(p);
        const uint32_t t = soon();
        script_button(t, 1, true);
        for (const auto& [dt, x] : moves_x) script_move(t + dt, client_to_screen(tb_, {x, client.y}));
        script_button(t + hold_ms, 1, false);
        ASSERT_TRUE(pump_until_idle());
    }
    WinId parent_, tb_;
    std::vector<BarNote> notes_;
};

TEST_F(TrackbarTest, RangePositionSizesAndTicks) {
    EXPECT_EQ(tbm(Tbm::GetRangeMin), 0);
    EXPECT_EQ(tbm(Tbm::GetRangeMax), 100);
    EXPECT_EQ(tbm(Tbm::GetPos), 0);
    EXPECT_EQ(tbm(Tbm::GetPageSize), kTrackbarDefaultPage);
    EXPECT_EQ(tbm(Tbm::GetLineSize), 1);
    EXPECT_EQ(tbm(Tbm::GetNumTics), 101);  // frequency 1 over 0..100

    tbm(Tbm::SetTicFreq, 10);
    // Ticks at 0, 10, 20 up to 100 make 11.
    EXPECT_EQ(tbm(Tbm::GetNumTics), 11);
    tbm(Tbm::SetPos, 1, 50);
    Rect thumb;
    ASSERT_EQ(tbm(Tbm::GetThumbRect, 0, reinterpret_cast<intptr_t>(&thumb)), 1);
    // At 50 of 100 the thumb has covered 173 x 50 / 100 = 86 whole pixels, counted from the
    // channel's start at 8.
    EXPECT_EQ(thumb, (Rect{8 + 86, 4, 8 + 86 + kTrackbarThumbWidth, 4 + kTrackbarThumbLength}));
    Rect channel;
    tbm(Tbm::GetChannelRect, 0, reinterpret_cast<intptr_t>(&channel));
    EXPECT_EQ(channel.left, 8);
    EXPECT_EQ(channel.right, 192);

    // One message to send and the range and position expected after it.
    struct Step {
        const char* what;
        uint32_t msg;
        uintptr_t wp;
        intptr_t lp;
        int min, max, pos;
    };
    // The steps build on each other: each starts from the range and position the one before left,
    // so their order matters. The position 10 in the third row, for example, is the 0 of the
    // second raised to the new minimum.
    const Step steps[] = {
        {"position beyond the maximum", Tbm::SetPos, 1, 500, 0, 100, 100},
        {"position below the minimum", Tbm::SetPos, 1, -5, 0, 100, 0},
        {"a packed range clamps the position", Tbm::SetRange, 1, static_cast<intptr_t>(make_long(10, 50)), 10, 50, 10},
        {"a negative packed minimum", Tbm::SetRange, 1, static_cast<intptr_t>(make_long(static_cast<uint32_t>(-5), 50)), -5, 50, 10},
        {"a new maximum below the position", Tbm::SetRangeMax, 1, 4, -5, 4, 4},
        {"a new minimum", Tbm::SetRangeMin, 1, -20, -20, 4, 4},
        {"an inverted range pins the position to the minimum", Tbm::SetRangeMin, 1, 30, 30, 4, 30},
    };
    for (const Step& s : steps) {
        tbm(s.msg, s.wp, s.lp);
        EXPECT_EQ(tbm(Tbm::GetRangeMin), s.min) << s.what;
        EXPECT_EQ(tbm(Tbm::GetRangeMax), s.max) << s.what;
        EXPECT_EQ(tbm(Tbm::GetPos), s.pos) << s.what;
    }
    // The size setters answer the value they replace.
    EXPECT_EQ(tbm(Tbm::SetPageSize, 0, 5), kTrackbarDefaultPage);
    EXPECT_EQ(tbm(Tbm::GetPageSize), 5);
    EXPECT_EQ(tbm(Tbm::SetLineSize, 0, 3), 1);
    EXPECT_EQ(tbm(Tbm::GetLineSize), 3);

    EXPECT_EQ(tbm(Tbm::GetNumTics, 0, 0, make(0, {10, 60, 210, 100})), 2);  // the ends only
    EXPECT_EQ(tbm(Tbm::GetNumTics, 0, 0, make(Tbs::NoTicks, {10, 110, 210, 150})), 0);
    ClassInfo ci;
    EXPECT_TRUE(class_info(kTrackbarClass, 0, &ci));
}

TEST_F(TrackbarTest, KeysMoveThePositionAndTheReleaseEndsTheTrack) {
    set_focus(tb_);
    keys({Vk::Right, Vk::Next, Vk::End, Vk::Down, Vk::Home, Vk::Left});
    struct Want {
        uint16_t code;
        int now;
    };
    // Two notes for each key, the move and then EndTrack at its release. With a line of 1 and a
    // page of 20 the position runs 0, 1, 21, 100. Down at the maximum and Left at the minimum
    // still notify, although nothing moves.
    const Want want[] = {{Tb::LineDown, 1}, {Tb::EndTrack, 1}, {Tb::PageDown, 21}, {Tb::EndTrack, 21},
                         {Tb::Bottom, 100}, {Tb::EndTrack, 100}, {Tb::LineDown, 100}, {Tb::EndTrack, 100},
                         {Tb::Top, 0},      {Tb::EndTrack, 0},  {Tb::LineUp, 0},     {Tb::EndTrack, 0}};
    ASSERT_EQ(notes_.size(), std::size(want));
    for (size_t i = 0; i < notes_.size(); ++i) {
        EXPECT_EQ(notes_[i].code, want[i].code) << i;
        EXPECT_EQ(notes_[i].now, want[i].now) << i;
        EXPECT_EQ(notes_[i].msg, Msg::HScroll);
        EXPECT_EQ(notes_[i].lp, static_cast<intptr_t>(tb_.v));
        EXPECT_EQ(notes_[i].pos, 0);  // the high word carries a position only for the thumb codes
    }
    // Asks a dialog to leave the arrow keys to the bar; otherwise they would move the focus
    // between controls.
    EXPECT_EQ(send_message(tb_, Msg::GetDlgCode, 0, 0), Dlgc::WantArrows);

    notes_.clear();
    const WinId vert = make(Tbs::Vert, {250, 10, 290, 210});
    set_focus(vert);
    keys({Vk::Down});
    ASSERT_EQ(notes_.size(), 2u);
    // A vertical bar reports through VScroll with the same codes; lp tells it apart from the first
    // bar.
    EXPECT_EQ(notes_[0].msg, Msg::VScroll);
    EXPECT_EQ(notes_[0].code, Tb::LineDown);
    EXPECT_EQ(notes_[0].lp, static_cast<intptr_t>(vert.v));
}

TEST_F(TrackbarTest, AHeldClickPagesUntilTheThumbReachesTheMouse) {
    // Thumb starts at 8 + 173 x position / 100: at 80 it covers x = 150.
    press({150, 14}, 600);
    // Pages of 20 go 20, 40, 60, 80. At 60 the thumb starts at 8 + 103 = 111 and ends short of
    // 150; at 80 it starts at 8 + 138 = 146 and covers it, so paging stops while the button is
    // still down.
    const std::vector<uint16_t> want = {Tb::PageDown, Tb::PageDown, Tb::PageDown, Tb::PageDown, Tb::EndTrack};
    ASSERT_EQ(codes(), want);
    EXPECT_EQ(notes_[0].now, 20);
    EXPECT_EQ(notes_[3].now, 80);
    // The first repeat waits longer than the later ones, hence two constants. The 15 ms on top
    // allow for the clock moving on while messages are handled.
    EXPECT_GE(notes_[1].time - notes_[0].time, kScrollFirstDelayMs);
    EXPECT_LT(notes_[1].time - notes_[0].time, kScrollFirstDelayMs + 15);
    EXPECT_GE(notes_[2].time - notes_[1].time, kScrollRepeatMs);
    EXPECT_LT(notes_[2].time - notes_[1].time, kScrollRepeatMs + 15);
    // The click also gave the bar the focus.
    EXPECT_EQ(focus_window(), tb_);

    notes_.clear();
    // From 80 this goes to 60. The release after 30 ms comes before the first repeat is due, so
    // there is no second page.
    press({20, 14}, 30);  // left of the thumb: one page back
    EXPECT_EQ(codes(), (std::vector<uint16_t>{Tb::PageUp, Tb::EndTrack}));
    EXPECT_EQ(tbm(Tbm::GetPos), 60);
}

TEST_F(TrackbarTest, TheThumbFollowsADrag) {
    // The thumb covers 8..19; the press at 13 holds it 5 pixels from its start.
    press({13, 14}, 40, {{10, 13 + 86}, {20, 500}, {30, 500}});
    struct Want {
        uint16_t code;
        int pos;
    };
    // The first move puts the thumb's start at 99 - 5 = 94, which is 86 pixels along the travel;
    // adding 86 before dividing by 173 rounds to the nearest position, 8686 / 173 = 50. The move
    // to 500 is held at 100, and the second one there changes nothing and sends no note. The
    // release sends ThumbPosition with the final position, then EndTrack with 0 in the high word.
    const Want want[] = {{Tb::ThumbTrack, (86 * 100 + 86) / 173}, {Tb::ThumbTrack, 100}, {Tb::ThumbPosition, 100},
                         {Tb::EndTrack, 0}};
    ASSERT_EQ(notes_.size(), std::size(want));
    for (size_t i = 0; i < notes_.size(); ++i) {
        EXPECT_EQ(notes_[i].code, want[i].code) << i;
        EXPECT_EQ(notes_[i].pos, want[i].pos) << i;
    }
    EXPECT_EQ(notes_[0].now, 50);  // the trackbar moved itself before telling
    EXPECT_EQ(tbm(Tbm::GetPos), 100);
    // The release must also give up the mouse capture, or later mouse input would keep going to
    // the bar.
    EXPECT_EQ(capture_window(), WinId{});
}

}  // namespace
}  // namespace wintest
