// Scrollers on a document window of the layer: creation, the bar's range and page, the
// scroll messages decoded into actions and applied, and the zoom slider's steps; mouse drags
// over them: a single step, the resize and move modes with locks, auto-scroll at the edges
// under scripted mouse input on the virtual clock, and the XOR outline.

#include <algorithm>
#include <cstring>
#include <vector>
#include "platform/win/controls/scroll_bar.h"
#include "platform/win/controls/trackbar.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/drag_tracking.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/event_links.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/start/main_loop.h"
#include "shell/windows/pointer.h"
#include "shell/dialogs/scrollers.h"
#include "shell/start/shell_state.h"
#include "shell/tests/shell_fixture.h"
#include "shell/windows/window_procs.h"

namespace {

using namespace shellstart;
namespace pg = plat::gfx;

// The owner's mouse press applies the pending action of its scroller.
Scroller* g_active = nullptr;
// Stands in for the document's event procedure. Event 5 is the mouse press that a scroll message
// causes, and operation 5 then carries out the action that message left pending.
int16_t scroller_handler(ChildWindow*, int16_t event)
{
    if (event == 5 && g_active != nullptr)
        scroller_ctl(5, g_active, 0);
    return 1;
}

int g_told = 0;
// Counts how often a scroller reports a new position. The returned 0 says that no pixels were
// scrolled, in contrast to scrolled_by_four below.
int32_t told(Scroller*)
{
    ++g_told;
    return 0;
}
std::vector<int32_t> g_changes;
void zoomed(void*, int32_t change) { g_changes.push_back(change); }

// Builds a visible frame with one document window in it and gives each test fresh scroll state.
// The scrollers are locals of the tests, so the global pointers to them must be cleared before the
// next test.
class Scrollers : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.instance = program_instance;  // the classes are registered with it
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        // The frame has to exist before the document window is created, and the window classes
        // have to be registered before either.
        ASSERT_TRUE(pw::create_window(info));
        window_ = create_child_window(scroller_handler, 0xAF, 1, nullptr, ChildWindow::kDocument);
        ASSERT_NE(window_, nullptr);
        pw::show_window(window_->window, pw::Show::ShowNormal);
        ASSERT_TRUE(pw::pump_until_idle());
        scroll_state() = ScrollState{};
        g_told = 0;
        g_changes.clear();
        // A program-wide setting that one of the tests changes, so TearDown puts the old value
        // back.
        kept_drag_ = drag_full_windows;
    }
    void TearDown() override
    {
        drag_full_windows = kept_drag_;
        scroll_state() = ScrollState{};
        g_active = nullptr;
        unregister_window_classes();
        ProgramFolder::TearDown();
    }

    // A horizontal strip 200 pixels wide and 16 high, with the range 0 to 100. The rectangle is
    // left, top, right, bottom, and page is a share in thousandths, so 1000 means that everything
    // is visible.
    Scroller make(int16_t flags)
    {
        Scroller s{};
        s.rect[0] = 0;
        s.rect[1] = 100;
        s.rect[2] = 200;
        s.rect[3] = 116;
        s.flags = flags;
        s.maximum = 100;
        s.page = 1000;
        s.line_step = 1;
        s.page_step = 10;
        s.scrolled = told;
        s.owner = window_;
        s.zoom_maximum = 10;
        return s;
    }
    static pw::ScrollInfo info_of(const Scroller& s)
    {
        pw::ScrollInfo info;
        info.mask = pw::Sif::Range | pw::Sif::Page | pw::Sif::Pos;
        EXPECT_TRUE(pw::get_scroll_info(s.scroll_bar, pw::Sb::Ctl, &info));
        return info;
    }
    // A scroll message from the control as the system sends it to its parent.
    void message(const Scroller& s, uint16_t code, uint16_t thumb = 0, bool from_trackbar = false)
    {
        // The code goes in the low word and the thumb position in the high word, with the
        // control's handle as the last argument. That handle is how the bar and the slider are
        // told apart.
        scroll_message(window_->window, pw::Msg::HScroll, uintptr_t(code) | (uintptr_t(thumb) << 16),
                       from_trackbar ? s.trackbar : s.scroll_bar);
    }

    ChildWindow* window_ = nullptr;
    int16_t kept_drag_ = 0;
    plat::VirtualClockScope clock_;
};

TEST_F(Scrollers, OnlyCreationWorksBeforeTheBarExistsAndAnEmptyRangeShowsADisabledBar)
{
    Scroller s = make(kScrollerHorizontal);
    s.maximum = 0;
    // Before operation 1 has made the bar, these operations refuse with 0 and create nothing.
    for (int16_t op : {2, 3, 4, 5, 6, 7, 14, 16, 19, 21, 22})
        EXPECT_EQ(scroller_ctl(op, &s, 5), 0) << op;
    EXPECT_FALSE(s.scroll_bar);
    // On creation the third argument becomes the control id of the bar.
    EXPECT_EQ(scroller_ctl(1, &s, 30), 1);
    ASSERT_TRUE(s.scroll_bar);
    EXPECT_EQ(pw::window_long(s.scroll_bar, pw::Gwl::Id), 30);
    EXPECT_TRUE(pw::is_visible(s.scroll_bar));
    EXPECT_FALSE(s.trackbar);
    // Placed 2 pixels right and 1 lower within the scroller's area.
    const pw::Rect r = pw::window_rect(s.scroll_bar);
    pg::Point corner{r.left, r.top};
    // The empty window id stands for the screen, so this turns the bar's screen corner into a
    // point in the document window.
    pw::map_window_points({}, window_->window, std::span<pg::Point>(&corner, 1));
    EXPECT_EQ(corner.x, 2);
    EXPECT_EQ(corner.y, 101);
    // Operation 20 only hides the bar. Operation 14 destroys it and clears the handle, after which
    // the scroller refuses operations as it did at first.
    EXPECT_EQ(scroller_ctl(20, &s, 0), 1);
    EXPECT_FALSE(pw::is_visible(s.scroll_bar));
    EXPECT_EQ(scroller_ctl(14, &s, 0), 1);
    EXPECT_FALSE(s.scroll_bar);
    EXPECT_EQ(scroller_ctl(2, &s, 0), 0);
}

TEST_F(Scrollers, TheRangeGrowsByThePageShareAndThePositionIsKeptInside)
{
    Scroller s = make(kScrollerHorizontal);
    ASSERT_EQ(scroller_ctl(1, &s, 0), 1);
    struct Case {
        int32_t page, range_max;
        uint32_t page_size;
    };
    // extra = max(0, (100 - 0 - 1) * page / (1000 - page) - 1); page = (max + extra) * page / 1000
    for (const Case& c : {Case{1000, 100, 100}, Case{999, 100, 99}, Case{500, 198, 99}, Case{250, 132, 33},
                          Case{0, 100, 0}}) {
        EXPECT_EQ(scroller_ctl(6, &s, c.page), 1);
        const pw::ScrollInfo info = info_of(s);
        EXPECT_EQ(info.min, 0) << c.page;
        EXPECT_EQ(info.max, c.range_max) << c.page;
        EXPECT_EQ(info.page, c.page_size) << c.page;
    }
    // Operation 2 sets the position and holds it inside the range, so 500 becomes 100. Operation 3
    // raises the minimum to 20, and -4 is then held there.
    scroller_ctl(2, &s, 500);
    EXPECT_EQ(s.position, 100);
    scroller_ctl(3, &s, 20);
    scroller_ctl(2, &s, -4);
    EXPECT_EQ(s.position, 20);
    EXPECT_EQ(info_of(s).pos, 20);
}

TEST_F(Scrollers, ScrollMessagesBecomePressesOnTheOwnerAndTheirActionsApply)
{
    Scroller s = make(kScrollerHorizontal);
    ASSERT_EQ(scroller_ctl(1, &s, 0), 1);
    s.position = 50;
    struct Case {
        uint16_t code;
        int16_t action;
        int32_t position;
    };
    // Each case starts again from 50, with steps of 1 for a line and 10 for a page.
    for (const Case& c : {Case{pw::Sb::LineDown, kScrollLineDown, 51}, Case{pw::Sb::LineUp, kScrollLineUp, 49},
                          Case{pw::Sb::PageDown, kScrollPageDown, 60}, Case{pw::Sb::PageUp, kScrollPageUp, 40},
                          Case{pw::Sb::Top, kScrollTop, 0}, Case{pw::Sb::Bottom, kScrollBottom, 100}}) {
        s.position = 50;
        g_told = 0;
        // The message does not move the position. It only notes the scroller and the action, and
        // posts a press to the owner.
        message(s, c.code);
        // The owner gets a press at the mouse to find the scroller under it.
        pw::Message posted;
        // The press is taken out of the queue, so that the test itself can play the owner:
        // operation 7 tells the pending action and operation 5 applies it.
        ASSERT_TRUE(pw::peek_message(posted, window_->window, pw::Msg::LButtonDown, pw::Msg::LButtonDown,
                                     pw::Pm::Remove))
            << c.code;
        EXPECT_EQ(scroller_ctl(7, &s, 0), c.action);
        EXPECT_EQ(scroller_ctl(5, &s, 0), 1);
        EXPECT_EQ(s.position, c.position) << c.code;
        EXPECT_EQ(g_told, 1) << c.code;
        EXPECT_EQ(scroll_state().current, &s);
        // The end of scrolling clears the shared state. Until then the scroller stays the current
        // one, even after its action has been applied.
        message(s, pw::Sb::EndScroll);
        EXPECT_EQ(scroll_state().source, 0);
        EXPECT_EQ(scroll_state().current, nullptr);
    }
    // No change: the scrolled function is not told.
    s.position = 100;
    g_told = 0;
    message(s, pw::Sb::LineDown);
    scroller_ctl(5, &s, 0);
    EXPECT_EQ(g_told, 0);
}

TEST_F(Scrollers, ZoomSliderStepsTellTheChange)
{
    Scroller s = make(kScrollerHorizontal | kScrollerZoom);
    s.zoom = 4;
    ASSERT_EQ(scroller_ctl(1, &s, 0), 1);
    ASSERT_TRUE(s.trackbar);
    ASSERT_TRUE(s.container);
    EXPECT_EQ(pw::send_message(s.trackbar, pw::Tbm::GetPos, 0, 0), 4);
    // A quarter of the length (at least 20) at the right end, the bar one pixel before it.
    const pw::Rect bar = pw::window_rect(s.scroll_bar);
    const pw::Rect box = pw::window_rect(s.container);
    // The strip's right end less the bar's left end, divided by 4, is held between 20 and 100
    // pixels.
    EXPECT_EQ(box.width(), std::clamp((box.right - bar.left) / 4, 20, 100));
    EXPECT_EQ(bar.right + 1, box.left);
    // The callback gets the change and not the new zoom: from 4 up to 5 is 1, on to the maximum 10
    // is 5, and back to 0 is -10.
    scroller_scroll(&s, kZoomUp, zoomed, nullptr);
    scroller_scroll(&s, kZoomBottom, zoomed, nullptr);
    scroller_scroll(&s, kZoomTop, zoomed, nullptr);
    // A press that ends without a remembered press position changes nothing.
    scroller_scroll(&s, kZoomThumbPosition, zoomed, nullptr);
    EXPECT_EQ(g_changes, (std::vector<int32_t>{1, 5, -10}));
    EXPECT_EQ(s.zoom, 0);
    // Remembers 0 as the zoom at the press, where -1 means that none is remembered. The slider is
    // then moved to 7, so the change told is 7 - 0, and the memory goes back to -1.
    scroll_state().press_position = 0;
    pw::send_message(s.trackbar, pw::Tbm::SetPos, 1, 7);
    scroller_scroll(&s, kZoomThumbPosition, zoomed, nullptr);
    EXPECT_EQ(g_changes.back(), 7);
    EXPECT_EQ(s.zoom, 7);
    EXPECT_EQ(scroll_state().press_position, -1);
    // Operations 16..18 move the slider within its range.
    scroller_ctl(16, &s, 40);
    EXPECT_EQ(s.zoom, 10);
    EXPECT_EQ(pw::send_message(s.trackbar, pw::Tbm::GetPos, 0, 0), 10);
    scroller_ctl(14, &s, 0);
    EXPECT_FALSE(s.trackbar);
    EXPECT_FALSE(s.container);
}

TEST_F(Scrollers, LookOfABarWithItsZoomSliderAndBevel)
{
    Scroller h = make(kScrollerHorizontal | kScrollerZoom);
    h.page = 500;
    h.position = 30;
    h.zoom = 3;
    // Without the horizontal flag this is a vertical bar, placed to the right of the first so that
    // both fit in one picture.
    Scroller v = make(0);
    v.rect[0] = 210;
    v.rect[1] = 0;
    v.rect[2] = 226;
    v.rect[3] = 116;
    v.page = 250;
    ASSERT_EQ(scroller_ctl(1, &h, 1), 1);
    ASSERT_EQ(scroller_ctl(1, &v, 2), 1);
    // Lets the windows paint before the screen is compared with the stored picture.
    ASSERT_TRUE(pw::pump_until_idle());
    pg::Point origin{0, 0};
    pw::map_window_points(window_->window, pw::WinId{}, std::span<pg::Point>(&origin, 1));
    wintest::expect_golden({origin.x, origin.y, origin.x + 240, origin.y + 124}, "scroller_looks.png");
}

TEST_F(Scrollers, ADraggedThumbTellsTheEndOnlyUnlessContentsAreDraggedAlong)
{
    // Connects the shell's events for this test. The links are global, so empty ones are set again
    // at the end.
    install_dialog_item_links();
    for (const int16_t full : {int16_t(0), int16_t(1)}) {
        drag_full_windows = full;
        Scroller s = make(kScrollerHorizontal);
        s.page = 500;
        ASSERT_EQ(scroller_ctl(1, &s, 0), 1);
        // Lets scroller_handler find this scroller when the press reaches the document window.
        // Without it the pending thumb action would not be applied.
        g_active = &s;
        g_told = 0;
        const pw::Rect bar = pw::window_rect(s.scroll_bar);
        const int y = (bar.top + bar.bottom) / 2;
        // The press comes at 10 ms, three moves of 30 pixels follow while the button is down, and
        // the release comes at 160 ms. All the moves stay at the bar's middle height.
        const uint32_t t = plat::clock_ms();
        pw::script_move(t + 5, {bar.left + 30, y});
        pw::script_button(t + 10, 1, true);
        pw::script_move(t + 40, {bar.left + 60, y});
        pw::script_move(t + 80, {bar.left + 90, y});
        pw::script_move(t + 120, {bar.left + 120, y});
        pw::script_button(t + 160, 1, false);
        // Pumps until the script has run out, and once more for messages that its last entry left
        // behind.
        while (pw::script_pending() != 0)
            ASSERT_TRUE(pw::pump_until_idle());
        pw::pump_until_idle();
        EXPECT_GT(s.position, 0) << full;
        // Without full dragging the position is told once for the whole drag. With it the moves on
        // the way are told too.
        if (full == 0)
            EXPECT_EQ(g_told, 1);
        else
            EXPECT_GT(g_told, 1);
        EXPECT_EQ(scroll_state().current, nullptr);
        EXPECT_EQ(scroll_state().source, 0);
        scroller_ctl(14, &s, 0);
        g_active = nullptr;
    }
    set_shell_event_links(ShellEventLinks{});
}

// ---- Drags

class DragTracking : public Scrollers {
protected:
    void SetUp() override
    {
        Scrollers::SetUp();
        // The drag code works on the current event window and the draw target, so both are set to
        // the document window. TearDown undoes them before the base class takes the windows down.
        current_event_window = window_->window;
        set_draw_target(window_->window);
    }
    void TearDown() override
    {
        current_event_window = {};
        pop_draw_target();
        Scrollers::TearDown();
    }
    pg::Point on_screen(int x, int y) const { return pw::client_to_screen(window_->window, pg::Point{x, y}); }
    // The press: the shared mouse position at (x, y) and the cursor there.
    void press_at(int x, int y)
    {
        // A drag starts from the shared position, in window coordinates, and then follows the
        // cursor, in screen coordinates. Both are set to the same spot, so that moving the cursor
        // afterwards counts as movement.
        shared_mouse_x = int16_t(x);
        shared_mouse_y = int16_t(y);
        pw::set_cursor_pos(on_screen(x, y));
    }
};

TEST_F(DragTracking, ASingleStepResizesFromTheAnchorEitherWay)
{
    int16_t limit[4] = {10, 10, 150, 90};
    struct Case {
        int to_x, to_y;
        int16_t want[4];
    };
    // Right and below the anchor (50, 40); left and above it: the edge at the mouse, the
    // other at the anchor; beyond the limit: held at it.
    for (const Case& c : {Case{80, 70, {50, 40, 80, 70}}, Case{20, 25, {20, 25, 50, 40}},
                          Case{200, 95, {50, 40, 150, 90}}, Case{0, 0, {10, 10, 50, 40}}}) {
        DragRecord d;
        // Clears the record before any field is filled in. Done later, it would wipe the limit and
        // the flags.
        clear_100_bytes(&d);
        d.limit = limit;
        // One step is made with the cursor where it is now, so these cases need no scripted
        // button.
        d.flags = drag_flags::kSingleStep;
        press_at(50, 40);
        pw::set_cursor_pos(on_screen(c.to_x, c.to_y));
        track_mouse_drag(&d);
        EXPECT_EQ(std::vector<int16_t>(d.rect, d.rect + 4), std::vector<int16_t>(c.want, c.want + 4))
            << c.to_x << "," << c.to_y;
        // The anchor is stored as y and then x, the other way round from the rectangle's left,
        // top, right, bottom.
        EXPECT_EQ(d.anchor[0], 40);
        EXPECT_EQ(d.anchor[1], 50);
    }
}

TEST_F(DragTracking, MoveModeKeepsLockedAxesAndTheLimit)
{
    int16_t limit[4] = {0, 0, 120, 80};
    struct Case {
        int32_t flags;
        int16_t want[4];
    };
    // The mouse goes 20 right and 20 down, so the unlocked rectangle moves by that much in both
    // directions. A locked axis keeps its two edges.
    for (const Case& c : {Case{0, {30, 25, 50, 45}}, Case{drag_flags::kLockX, {10, 25, 30, 45}},
                          Case{drag_flags::kLockY, {30, 5, 50, 25}}}) {
        DragRecord d;
        clear_100_bytes(&d);
        // A leftover value that a drag without kKeepValues has to set to 0.
        d.values[0] = 9;
        const int16_t rect[4] = {10, 5, 30, 25};
        std::memcpy(d.rect, rect, sizeof rect);
        d.limit = limit;
        d.flags = c.flags | drag_flags::kMoveMode | drag_flags::kSingleStep;
        press_at(20, 15);
        pw::set_cursor_pos(on_screen(40, 35));
        track_mouse_drag(&d);
        EXPECT_EQ(std::vector<int16_t>(d.rect, d.rect + 4), std::vector<int16_t>(c.want, c.want + 4)) << c.flags;
        EXPECT_EQ(d.values[0], 0);
    }
    // Pushed back inside the limit; the caller values kept with 0x200000.
    DragRecord d;
    clear_100_bytes(&d);
    const int16_t rect[4] = {90, 50, 110, 70};
    std::memcpy(d.rect, rect, sizeof rect);
    d.limit = limit;
    d.values[0] = 9;
    d.flags = drag_flags::kMoveMode | drag_flags::kSingleStep | drag_flags::kKeepValues;
    press_at(100, 60);
    pw::set_cursor_pos(on_screen(130, 75));
    track_mouse_drag(&d);
    // A move by 30 and 15 would give 120, 65, 140, 85. The rectangle is pushed back by 20 and 5 to
    // the limit and keeps its size.
    EXPECT_EQ(std::vector<int16_t>(d.rect, d.rect + 4), (std::vector<int16_t>{100, 60, 120, 80}));
    EXPECT_EQ(d.values[0], 9);
}

TEST_F(DragTracking, TheDragEndsWhereTheButtonCameUpThoughThePollSawBothAtOnce)
{
    DragRecord d;
    clear_100_bytes(&d);
    d.flags = drag_flags::kMoveMode;
    // The corner of the rectangle lies exactly at the press, so in move mode its left and top show
    // directly where the drag ended.
    d.rect[0] = 50, d.rect[1] = 40, d.rect[2] = 60, d.rect[3] = 50;
    press_at(50, 40);
    pw::script_button(plat::clock_ms() + 1, 1, true);
    // The press must have been handled before the drag starts, since the drag goes on only while
    // the button is down.
    pw::pump_until_idle();
    const uint32_t t = plat::clock_ms();
    pw::script_move(t + 100, on_screen(70, 45));
    // The last move and the release arrive within one poll.
    pw::script_move(t + 300, on_screen(100, 85));
    pw::script_button(t + 301, 1, false);
    // A move right behind the release is no longer part of the drag.
    pw::script_move(t + 302, on_screen(300, 200));
    track_mouse_drag(&d);
    EXPECT_EQ(std::vector<int16_t>(d.rect, d.rect + 4), (std::vector<int16_t>{100, 85, 110, 95}));
    // Plays out the move behind the release, so that no scripted input is left for the next test.
    while (pw::script_pending() != 0)
        pw::pump_until_idle();
}

TEST_F(DragTracking, ShiftKeepsTheAxisOfTheFirstMovementAndLinesMayBeMirrored)
{
    DragRecord d;
    clear_100_bytes(&d);
    d.flags = drag_flags::kShiftLock;
    press_at(50, 40);
    pw::script_button(plat::clock_ms() + 1, 1, true);
    pw::pump_until_idle();
    const uint32_t t = plat::clock_ms();
    // Shift goes down before the first move. That move is 20 across and 5 down, so the drag is
    // locked to the horizontal and y stays at 40 even when the mouse goes on to 85.
    pw::script_key(t + 10, pw::Vk::Shift, true);
    pw::script_move(t + 100, on_screen(70, 45));
    pw::script_move(t + 300, on_screen(100, 85));
    pw::script_button(t + 500, 1, false);
    pw::script_key(t + 510, pw::Vk::Shift, false);
    track_mouse_drag(&d);
    EXPECT_EQ(std::vector<int16_t>(d.rect, d.rect + 4), (std::vector<int16_t>{50, 40, 100, 40}));
    while (pw::script_pending() != 0)
        pw::pump_until_idle();

    struct Case {
        int32_t flags;
        int16_t end_y, end_x;
    };
    // The end is given as y, x. Mirrored, it lies twice as far from the anchor as the mouse: 50 +
    // 2 * 10 is 70 and 40 + 2 * 5 is 50.
    for (const Case& c : {Case{drag_flags::kLine, 45, 60}, Case{drag_flags::kLine | drag_flags::kMirrorLine, 50, 70}}) {
        clear_100_bytes(&d);
        d.flags = c.flags | drag_flags::kSingleStep;
        press_at(50, 40);
        // A point about halfway along the plain line, to see whether the screen is as it was once
        // the drag is over.
        const pg::Point probe = on_screen(55, 42);
        const uint32_t before = pg::screen_surface().rgb(probe.x, probe.y);
        pw::set_cursor_pos(on_screen(60, 45));
        track_mouse_drag(&d);
        EXPECT_EQ(d.line_end[0], c.end_y);
        EXPECT_EQ(d.line_end[1], c.end_x);
        // The XOR line is taken off at the end.
        EXPECT_EQ(pg::screen_surface().rgb(probe.x, probe.y), before);
    }
}

int g_scrolled_pixels = 0;
// Reports that the content moved by -4 pixels, which the drag adds to its anchor. The sum counts
// the calls, including the one that scrolls back.
int32_t scrolled_by_four(Scroller* s)
{
    (void)s;
    g_scrolled_pixels -= 4;
    return -4;
}

TEST_F(DragTracking, AutoScrollAtTheEdgeMovesTheAnchorAndScrollsBackAtTheEnd)
{
    int16_t limit[4] = {0, 0, 100, 80};
    // Runs once with the position restored at the end and once with kKeepScrolled, which leaves it
    // where the drag took it.
    for (const bool keep : {false, true}) {
        Scroller h = make(kScrollerHorizontal);
        h.position = 10;
        h.scrolled = scrolled_by_four;
        ASSERT_EQ(scroller_ctl(1, &h, 0), 1);
        g_scrolled_pixels = 0;
        DragRecord d;
        clear_100_bytes(&d);
        d.limit = limit;
        d.horizontal = &h;
        d.flags = drag_flags::kScrollX | (keep ? drag_flags::kKeepScrolled : 0);
        int finished = 0;
        d.user = &finished;
        // The callbacks are plain function pointers and cannot capture, so the counter is reached
        // through the record's user pointer.
        d.finish = [](DragRecord* r) { ++*static_cast<int*>(r->user); };
        press_at(50, 40);
        pw::script_button(plat::clock_ms() + 1, 1, true);
        pw::pump_until_idle();
        // Past the right edge by 5 (line steps), then by 30 (page steps), then the release.
        const uint32_t t = plat::clock_ms();
        pw::script_move(t + 100, on_screen(105, 40));
        pw::script_move(t + 300, on_screen(130, 40));
        pw::script_button(t + 500, 1, false);
        int32_t furthest = 0;
        // Notes the furthest position in the record while the drag runs. Without kKeepScrolled the
        // scroller is back at 10 afterwards and can no longer tell it.
        d.draw = [](DragRecord* r) {
            auto* s = r->horizontal;
            r->values[1] = std::max(r->values[1], s->position);
        };
        track_mouse_drag(&d);
        furthest = d.values[1];
        EXPECT_EQ(finished, 1);
        // Line steps of 1, then page steps of 10, once per step while the mouse stays out.
        EXPECT_GT(furthest, 21) << keep;
        EXPECT_EQ(d.rect[2], 100) << keep;  // held at the limit
        // The anchor followed the content: 4 pixels per scroll.
        const int scrolls = -g_scrolled_pixels / 4 - (keep ? 0 : 1);
        EXPECT_EQ(d.anchor[1], 50 - 4 * scrolls) << keep;
        EXPECT_EQ(h.position, keep ? furthest : 10) << keep;
        scroller_ctl(14, &h, 0);
    }
}

TEST_F(DragTracking, TheOutlineIsDrawnByXorAndTakenOffAgain)
{
    pw::Rect client = pw::client_rect(window_->window);
    ASSERT_GT(client.width(), 60);
    DragRecord d;
    clear_100_bytes(&d);
    const int16_t rect[4] = {10, 10, 40, 30};
    std::memcpy(d.rect, rect, sizeof rect);
    auto pixel = [&](int x, int y) {
        const pg::Point p = on_screen(x, y);
        return pg::screen_surface().rgb(p.x, p.y);
    };
    // In turn: the corner one pixel outside the rectangle, its left side one pixel outside, a
    // point in the interior, and the rectangle's own corner.
    const std::vector<pg::Point> probes = {{9, 9}, {9, 20}, {20, 20}, {10, 10}};
    auto shot = [&] {
        std::vector<uint32_t> v;
        for (const pg::Point& p : probes)
            v.push_back(pixel(p.x, p.y));
        return v;
    };
    const std::vector<uint32_t> before = shot();
    auto changed = [&] {
        const std::vector<uint32_t> now = shot();
        std::vector<bool> v;
        for (size_t i = 0; i < now.size(); ++i)
            v.push_back(now[i] != before[i]);
        return v;
    };
    // One pixel outside the rectangle; the inside untouched.
    drag_outline(&d);
    EXPECT_EQ(changed(), (std::vector<bool>{true, true, false, false}));
    // Drawing the same outline a second time by XOR gives the old pixels back, so each check
    // leaves the screen as it found it.
    drag_outline(&d);
    EXPECT_EQ(shot(), before);
    // On the rectangle itself with 0x10000.
    d.flags = drag_flags::kOutlineOnRect;
    drag_outline(&d);
    EXPECT_EQ(changed(), (std::vector<bool>{false, false, false, true}));
    drag_outline(&d);
    EXPECT_EQ(shot(), before);
    // Nothing for an empty one.
    d.rect[2] = d.rect[0];
    drag_outline(&d);
    EXPECT_EQ(shot(), before);
}

}  // namespace
