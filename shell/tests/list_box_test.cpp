// The list box in a document window of the headless desktop: how many rows fit, inserting and
// deleting, the scroll bar's values, scrolling by pixels or by redrawing, presses, Shift drags
// and double clicks scripted on the virtual clock, display-only lists, refused selections, the
// window events and the column layout.

#include <algorithm>
#include <set>
#include <string>
#include <vector>
#include "platform/win/tests/fixture.h"
#include "platform/win/controls/scroll_bar.h"
#include "platform/win/controls/static_control.h"
#include "shell/dialogs/list_box.h"
#include "shell/start/main_loop.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/tests/drawing_fixture.h"
#include "shell/windows/pointer.h"

namespace listtest {

namespace pg = plat::gfx;
namespace pw = plat::win;

// The expected row counts and y positions below follow from this height: six rows fill 96 pixels,
// and row 1 begins 16 pixels below row 0.
constexpr int16_t kRowHeight = 16;

// What the owner keeps and what the list asked of it.
struct Owner {
    // The callbacks read and write this with at(), so it must already have an element for a row
    // when the list asks about it; a row past the end throws std::out_of_range. The tests
    // therefore size it before they insert rows.
    std::vector<int16_t> selected;  // by row
    std::set<int16_t> refused;      // rows whose selection may not change
    std::vector<int16_t> drawn;     // rows drawn whole, in order
    std::vector<int16_t> drawn_states;
    std::vector<std::pair<int16_t, int16_t>> redrawn;  // (row, state) drawn after a change
    std::vector<ClassicRect> rects;
    int clicks = 0;
    int16_t click_answer = 1;
};
// The callbacks are lambdas without captures, so they find the running test's Owner through this
// pointer. SetUp points it at the fixture's member and TearDown clears it.
Owner* g_owner = nullptr;

// Each row a colour of its own, so moved pixels show which row they came from.
uint32_t row_colour(int16_t row) { return pg::rgb(uint8_t(row * 7), uint8_t(200 - row * 5), 90); }

// The row's right and bottom edges are inclusive while fill_rect takes exclusive ones, hence the 1
// added to both: a row from y 22 to 37 is filled as 22 to 38, which is 16 lines. The brush is made
// for each call and deleted again, so repeated drawing does not pile up GDI objects.
void paint_row(const ClassicRect* r, int16_t row)
{
    const pg::GdiId brush = pg::brush_solid(row_colour(row));
    pg::fill_rect(draw_device(), pg::Rect{r->left, r->top, r->right + 1, r->bottom + 1}, brush);
    pg::object_delete(brush);
}

// The selection lives with the owner: the list asks one callback for a row's state and another to
// change it. Drawing a whole row paints real pixels, while drawing after a state change is only
// noted, and separate vectors let a test tell which of the two took place.
const ListCallbacks kCallbacks = {
    nullptr,
    [](int16_t state, const ClassicRect* r, ListCell cell, ListRecord*) {
        g_owner->drawn.push_back(cell.row);
        g_owner->drawn_states.push_back(state);
        g_owner->rects.push_back(*r);
        paint_row(r, cell.row);
    },
    [](int16_t state, const ClassicRect*, ListCell cell, ListRecord*) { g_owner->redrawn.push_back({cell.row, state}); },
    [](ListCell cell, ListRecord*) -> int16_t { return g_owner->selected.at(size_t(cell.row)); },
    [](const ListClick*, const ClassicRect*, ListCell, ListRecord*) -> int16_t {
        ++g_owner->clicks;
        return g_owner->click_answer;
    },
    [](int16_t state, ListCell cell, ListRecord*) -> int16_t {
        // Answering 0 without touching the stored state is how a row refuses; 1 tells the list
        // that the new state was taken.
        if (g_owner->refused.count(cell.row) != 0)
            return 0;
        g_owner->selected.at(size_t(cell.row)) = state;
        return 1;
    },
    120,
    kRowHeight,
    0,
};

class ListBoxTest : public shellstart::ProgramFolder {
protected:
    void SetUp() override
    {
        // The order matters: the window classes must be registered before the frame is created
        // from one of them. The list's own document window comes last and becomes both the current
        // event window and the draw target, which is where paint_row sends its pixels.
        ProgramFolder::SetUp();
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.instance = program_instance;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        ASSERT_TRUE(pw::create_window(info));
        window_ = create_child_window([](ChildWindow*, int16_t) -> int16_t { return 1; }, 0xAF, 1, nullptr,
                                      ChildWindow::kDocument);
        ASSERT_NE(window_, nullptr);
        pw::show_window(window_->window, pw::Show::ShowNormal);
        ASSERT_TRUE(pw::pump_until_idle());
        current_event_window = window_->window;
        set_draw_target(window_->window);
        g_owner = &owner_;
        // Each test works on its own copy, so it can switch on the scroll bar or replace the row
        // drawing before creating the list, without changing the shared constant.
        callbacks_ = kCallbacks;
    }
    void TearDown() override
    {
        // The list is disposed of first, while its window, the draw target and the owner are still
        // in place.
        list_dispose(&list_);
        g_owner = nullptr;
        current_event_window = {};
        pop_draw_target();
        unregister_window_classes();
        ProgramFolder::TearDown();
    }

    // A list of n rows whose rows area is (4, 4) and rows_height pixels high inside its frame
    // and insets (2 pixels each side).
    void make_list(int16_t rows, int16_t inner_height, int16_t flags = 0)
    {
        // The frame's edges are inclusive. With an inner height of 96 the bottom is 4 + 96 + 4 - 1
        // = 103, so the frame is 100 pixels high, and the frame and insets take 4 of them.
        const ClassicRect frame{4, 4, 203, int16_t(4 + inner_height + 4 - 1)};
        // A failed ASSERT here leaves only this helper, not the test that called it, so later
        // failures in a test may have their cause here.
        ASSERT_EQ(list_create(&list_, frame, 0, &callbacks_, nullptr, window_), 1);
        list_.flags = flags;
        owner_.selected.assign(size_t(rows), 0);
        // Auto-update is off during the insertion and on again afterwards. Together with the
        // clearing of the drawn rows this lets a test start with an empty drawing record and a
        // list that draws its later changes.
        list_set_auto_update(0, &list_);
        list_insert_rows(rows, 0, &list_);
        list_set_auto_update(1, &list_);
        owner_.drawn.clear();
    }
    int16_t top() const { return list_.visible[kListTop]; }
    int16_t bottom() const { return list_.visible[kListBottom]; }
    int16_t end() const { return list_.content[kListEnd]; }

    pg::Point on_screen(int x, int y) const { return pw::client_to_screen(window_->window, pg::Point{x, y}); }
    uint32_t client_pixel(int x, int y) const
    {
        const pg::Point p = on_screen(x, y);
        return pg::color_of_pixel(pg::screen_surface().rgb(p.x, p.y));
    }
    // The middle of a visible row.
    ClassicPoint row_point(int16_t row) const
    {
        // The row is placed relative to the current top row, so the point is right only until the
        // list scrolls. With the top row 0 and the area starting at y 4, row 4 gives 4 + 2 + 64 +
        // 8 = 78.
        return ClassicPoint{60, int16_t(list_.rows_area.top + 2 + (row - top()) * kRowHeight + kRowHeight / 2)};
    }
    // Holds the button down at a row; moves to each further row, then lets go.
    void script_press(int16_t row, std::initializer_list<int16_t> moves = {})
    {
        const ClassicPoint p = row_point(row);
        shared_mouse_x = p.x;
        shared_mouse_y = p.y;
        pw::set_cursor_pos(on_screen(p.x, p.y));
        pw::script_button(plat::clock_ms() + 1, 1, true);
        // The press is delivered before this helper returns, but the moves and the release are
        // scripted afterwards for later times. They are still pending when the test calls
        // list_mouse_down, which tracks the button through them. For two moves the times are t +
        // 40 and t + 80, with the release at t + 120.
        pw::pump_until_idle();
        uint32_t t = plat::clock_ms();
        for (int16_t to : moves) {
            const ClassicPoint q = row_point(to);
            pw::script_move(t += 40, on_screen(q.x, q.y));
        }
        pw::script_button(t + 40, 1, false);
    }
    std::vector<int16_t> selected_rows() const
    {
        std::vector<int16_t> out;
        for (size_t i = 0; i < owner_.selected.size(); ++i)
            if (owner_.selected[i] != 0)
                out.push_back(int16_t(i));
        return out;
    }

    ChildWindow* window_ = nullptr;
    ListRecord list_{};
    ListCallbacks callbacks_{};
    Owner owner_;
    plat::VirtualClockScope clock_;
};

TEST_F(ListBoxTest, ARowMissingAtMostTwoPixelsCountsAsVisible)
{
    struct Case {
        int16_t inner, rows;
    };
    // The count works out as (height + 2) / 16, rounded down: 94 gives 96 / 16 = 6, while 93 gives
    // 95 / 16 = 5. At 110 the seventh row lacks exactly two pixels and still counts; at 13 even
    // the first row lacks three.
    for (const Case c : {Case{101, 6}, Case{110, 7}, Case{96, 6}, Case{94, 6}, Case{93, 5}, Case{15, 1}, Case{13, 0}}) {
        // The first pass disposes of a record that has only been zero-initialised, so list_dispose
        // has to accept one that was never created.
        list_dispose(&list_);
        make_list(40, c.inner);
        EXPECT_EQ(list_visible_rows(&list_), c.rows) << c.inner;
        EXPECT_EQ(bottom() - top(), c.rows) << c.inner;
    }
}

TEST_F(ListBoxTest, InsertingOutsideTheRowsAppendsAndDeletingWithCountZeroEmpties)
{
    make_list(5, 96);
    // The insertions below bring the list to ten rows, and drawing them asks the owner for their
    // states, so the vector grows first.
    owner_.selected.resize(20, 0);
    EXPECT_EQ(list_insert_rows(3, -1, &list_), 5) << "appended";
    EXPECT_EQ(end(), 8);
    EXPECT_EQ(list_insert_rows(2, 2, &list_), 2);
    EXPECT_EQ(end(), 10);
    EXPECT_EQ(bottom(), 6) << "no more rows than fit";
    // Auto-update drew the inserted rows and those that moved down with them.
    EXPECT_EQ(owner_.drawn, (std::vector<int16_t>{5, 2, 3, 4, 5}));

    // The arguments are the count, then the first row. With ten rows, row 10 is just past the end
    // and nothing goes; three rows from row 8 remove just rows 8 and 9.
    list_delete_rows(4, 10, &list_);
    EXPECT_EQ(end(), 10) << "nothing at a row past the end";
    list_delete_rows(3, 8, &list_);
    EXPECT_EQ(end(), 8) << "no more than the rows after the first";
    list_delete_rows(0, 3, &list_);
    EXPECT_EQ(end(), 0) << "count 0: all";
    EXPECT_EQ(bottom(), 0);
    list_insert_rows(4, 0, &list_);
    list_delete_rows(9, 0, &list_);
    EXPECT_EQ(end(), 0) << "from the first row, at least all";
}

TEST_F(ListBoxTest, DeletingScrolledRowsKeepsTheViewFull)
{
    make_list(30, 96);
    list_scroll_by(30, &list_, 0);
    ASSERT_EQ(top(), 24);
    // With six rows fitting, 20 remaining rows allow a top row of at most 20 - 6 = 14. The old top
    // of 24 would leave the view empty, so it is pulled back.
    list_delete_rows(10, 0, &list_);
    EXPECT_EQ(end(), 20);
    EXPECT_EQ(top(), 14);
    EXPECT_EQ(bottom(), 20);
}

TEST_F(ListBoxTest, TheScrollBarShowsTheVisibleShareAndFollowsTheList)
{
    callbacks_.has_scroll_bar = 1;
    make_list(30, 160);
    ASSERT_TRUE(list_.scroll_bar.scroll_bar) << "made in the window";
    ASSERT_EQ(bottom() - top(), 10);
    // The page is the visible share in thousandths: 10 of 30 rows gives 10 * 1000 / 30 = 333. The
    // maximum is the last possible top row, 30 - 10 = 20, and not the last row.
    EXPECT_EQ(list_.scroll_bar.page, 333);
    EXPECT_EQ(list_.scroll_bar.maximum, 20);
    EXPECT_EQ(list_.scroll_bar.page_step, 10);
    EXPECT_EQ(list_.scroll_state, kListBarEnabled);
    EXPECT_EQ(list_.scroll_bar.rect[0], list_.rows_area.right) << "right of the rows";

    list_scroll_by(100, &list_, 1);
    EXPECT_EQ(top(), 20) << "kept at the maximum";
    pw::ScrollInfo info;
    info.mask = pw::Sif::Pos;
    // The position is read back from the control itself, so the test also notices when the list
    // moves but its bar is left behind.
    ASSERT_TRUE(pw::get_scroll_info(list_.scroll_bar.scroll_bar, pw::Sb::Ctl, &info));
    EXPECT_EQ(info.pos, 20);
    list_scroll_by(-25, &list_, 1);
    EXPECT_EQ(top(), 0);

    // The bar's own change scrolls the rows.
    list_.scroll_bar.position = 7;
    // Calling the record's callback by hand stands for the user moving the bar; the list takes its
    // new top row from the position stored just before.
    list_.scroll_bar.scrolled(&list_.scroll_bar);
    EXPECT_EQ(top(), 7);
    EXPECT_EQ(bottom(), 17);

    window_->args[0] = 0;
    list_event(&list_, kEventDeactivate);
    EXPECT_EQ(list_.enabled, 0);
    EXPECT_EQ(list_.scroll_state, kListBarDisabled);
    EXPECT_FALSE(pw::is_enabled(list_.scroll_bar.scroll_bar));
    list_event(&list_, kEventActivate);
    EXPECT_TRUE(pw::is_enabled(list_.scroll_bar.scroll_bar));
}

TEST_F(ListBoxTest, ScrollingByFewerThanTheVisibleRowsMovesThePixelsAndDrawsOnlyTheStrip)
{
    make_list(30, 96);
    list_draw(list_.rows_area, &list_);
    EXPECT_EQ(owner_.drawn, (std::vector<int16_t>{0, 1, 2, 3, 4, 5}));
    // This point is fixed before any scrolling. Asking row_point again after a scroll would follow
    // the row to its new place and miss what now lies in the top slot.
    const ClassicPoint first = row_point(0);

    owner_.drawn.clear();
    list_scroll_by(2, &list_, 0);
    // Going from top row 0 to 2 keeps rows 2 to 5 on screen, so their pixels are moved up and just
    // the two uncovered rows are drawn.
    EXPECT_EQ(owner_.drawn, (std::vector<int16_t>{6, 7}));
    EXPECT_EQ(client_pixel(first.x, first.y), row_colour(2)) << "row 2's pixels moved to the top";
    owner_.drawn.clear();
    list_scroll_by(-1, &list_, 0);
    EXPECT_EQ(owner_.drawn, (std::vector<int16_t>{1}));
    EXPECT_EQ(client_pixel(first.x, first.y), row_colour(1));

    owner_.drawn.clear();
    list_scroll_by(6, &list_, 0);
    EXPECT_EQ(owner_.drawn, (std::vector<int16_t>{7, 8, 9, 10, 11, 12})) << "as many as fit: all drawn";
    owner_.drawn.clear();
    // A scroll by 0 draws nothing. The next one is cut off at row 0, which is seven rows up from
    // row 7 and so more than the view holds, giving one full drawing: six rows in all for both
    // calls.
    list_scroll_by(0, &list_, 0);
    list_scroll_by(-40, &list_, 0);
    EXPECT_EQ(top(), 0);
    EXPECT_EQ(owner_.drawn.size(), 6u);
}

TEST_F(ListBoxTest, RowsAreDrawnInTheirRectanglesForTheClipAndAPaintEvent)
{
    make_list(30, 96);
    // The clip from y 40 to 50 lies within row 2, which covers 38 to 53. Widening it by 8 pixels
    // on both sides brings in row 1, ending at 37, and row 3, starting at 54.
    list_draw(ClassicRect{0, 40, 200, 50}, &list_);
    // Rows hit by the clip widened by half a row: 30..58 in the rows from y 6.
    EXPECT_EQ(owner_.drawn, (std::vector<int16_t>{1, 2, 3}));
    ASSERT_EQ(owner_.rects.size(), 3u);
    // Inside the frame and insets, a row width of 120, exclusive edges made inclusive.
    EXPECT_EQ(owner_.rects[0], (ClassicRect{6, 22, 126, 37}));

    owner_.drawn.clear();
    window_->args[0] = 0;
    window_->args[1] = 0;
    window_->args[2] = 300;
    window_->args[3] = 300;
    list_event(&list_, kEventPaint);
    EXPECT_EQ(owner_.drawn, (std::vector<int16_t>{0, 1, 2, 3, 4, 5}));

    // The new size is written to the window's record and the event handed straight to the list, so
    // the layout is taken from the record without the real window changing.
    window_->width = 180;
    window_->height = 60;
    list_event(&list_, kEventResize);
    EXPECT_EQ(list_.rows_area.right, 4 + 164 - 1);
    EXPECT_EQ(bottom() - top(), 3);
}

TEST_F(ListBoxTest, APressSelectsOnlyItsRowAndARefusedRowStaysAsItWas)
{
    make_list(10, 96);
    // The two rows are selected behind the list's back, so the press has something to clear. Rows
    // are redrawn in the order they change, the cleared ones first, and rows that keep their state
    // are not redrawn.
    owner_.selected[1] = owner_.selected[2] = 1;
    script_press(4);
    EXPECT_EQ(list_mouse_down(row_point(4), 0, &list_), 0) << "a single click";
    EXPECT_EQ(selected_rows(), (std::vector<int16_t>{4}));
    EXPECT_EQ(owner_.redrawn, (std::vector<std::pair<int16_t, int16_t>>{{1, 0}, {2, 0}, {4, 1}}));
    EXPECT_EQ(list_.anchor.row, 4);

    owner_.refused = {5};
    owner_.redrawn.clear();
    // The old selection is cleared even though the new row then refuses, so nothing stays
    // selected.
    script_press(5);
    list_mouse_down(row_point(5), 0, &list_);
    EXPECT_EQ(selected_rows(), (std::vector<int16_t>{})) << "row 5 refused: unchanged";
    EXPECT_EQ(owner_.redrawn, (std::vector<std::pair<int16_t, int16_t>>{{4, 0}}));

    // Outside the rows area: not the list's.
    EXPECT_EQ(list_mouse_down(ClassicPoint{300, 300}, 0, &list_), 0);
}

TEST_F(ListBoxTest, AShiftDragSetsTheRowsFromTheAnchorToTheInverseOfTheFirst)
{
    make_list(12, 160);
    // Row 3 starts unselected, so the drag sets rows 3 to 7 to selected, including 4 and 6, which
    // already were. Rows 1 and 9 lie outside the drag and keep their state.
    owner_.selected[1] = owner_.selected[4] = owner_.selected[6] = owner_.selected[9] = 1;
    script_press(3, {4, 5, 6, 7});
    list_mouse_down(row_point(3), kListExtend, &list_);
    EXPECT_EQ(selected_rows(), (std::vector<int16_t>{1, 3, 4, 5, 6, 7, 9}));

    // From a selected row, the rows become unselected.
    script_press(5, {4, 3});
    list_mouse_down(row_point(5), kListExtend, &list_);
    EXPECT_EQ(selected_rows(), (std::vector<int16_t>{1, 6, 7, 9}));

    // A single-selection list ignores the extension.
    list_.flags = kListSingle;
    script_press(2, {3});
    // Here the selection follows the pointer: row 2 is taken at the press and given up once the
    // drag reaches row 3, and the earlier selection goes as well.
    list_mouse_down(row_point(2), kListExtend, &list_);
    EXPECT_EQ(selected_rows(), (std::vector<int16_t>{3}));
}

TEST_F(ListBoxTest, ADisplayOnlyListHandsEveryClickToTheOwnerAndNeverSelects)
{
    make_list(10, 96, kListDisplayOnly);
    owner_.click_answer = 0;
    script_press(2);
    EXPECT_EQ(list_mouse_down(row_point(2), 0, &list_), 0);
    EXPECT_EQ(owner_.clicks, 1);
    EXPECT_TRUE(selected_rows().empty());
    // Whatever is still scripted from the first press is delivered here, so that it cannot end the
    // second press early.
    pw::pump_until_idle();

    owner_.click_answer = 1;
    script_press(3, {4, 5});
    // The drag crosses two more rows, yet the owner hears of one click for the whole press.
    list_mouse_down(row_point(3), kListExtend, &list_);
    EXPECT_EQ(owner_.clicks, 2);
    EXPECT_TRUE(selected_rows().empty());
    EXPECT_TRUE(owner_.redrawn.empty());
    // Display-only rows are drawn unselected whatever the owner says.
    owner_.selected[1] = 1;
    owner_.drawn_states.clear();
    list_draw(list_.rows_area, &list_);
    EXPECT_EQ(owner_.drawn_states, std::vector<int16_t>(6, 0));
    // An ordinary list draws the owner's state.
    list_.flags = 0;
    owner_.drawn_states.clear();
    list_draw(list_.rows_area, &list_);
    EXPECT_EQ(owner_.drawn_states, (std::vector<int16_t>{0, 1, 0, 0, 0, 0}));
}

TEST_F(ListBoxTest, APressOnTheSelectedCurrentRowGoesToTheOwnerAndADoubleClickAnswersOne)
{
    make_list(10, 96);
    // The first press makes row 3 selected and current without reaching the owner's click
    // callback. Both conditions are needed for the second press on it to go there.
    script_press(3);
    list_mouse_down(row_point(3), 0, &list_);
    ASSERT_EQ(list_.current_row, 3);
    EXPECT_EQ(owner_.clicks, 0);

    owner_.redrawn.clear();
    script_press(3);
    EXPECT_EQ(list_mouse_down(row_point(3), 0, &list_), 0);
    EXPECT_EQ(owner_.clicks, 1) << "the owner's click";
    EXPECT_TRUE(owner_.redrawn.empty());

    // Two presses in quick succession on row 4.
    const ClassicPoint p = row_point(4);
    shared_mouse_x = p.x;
    shared_mouse_y = p.y;
    pw::set_cursor_pos(on_screen(p.x, p.y));
    const uint32_t t = plat::clock_ms();
    // Only the first press is pumped. The release and the whole second click stay pending, 60 ms
    // or so apart in virtual time, so list_mouse_down meets them while it handles the first press.
    pw::script_button(t + 1, 1, true);
    pw::pump_until_idle();
    pw::script_button(t + 30, 1, false);
    pw::script_button(t + 60, 1, true);
    pw::script_button(t + 90, 1, false);
    double_click_state = -1;
    EXPECT_EQ(list_mouse_down(p, 0, &list_), 1);
    EXPECT_EQ(selected_rows(), (std::vector<int16_t>{4}));
}

TEST_F(ListBoxTest, SelectingARangeAndExclusivelyAndOneRowAnswerTheRowsState)
{
    make_list(8, 96);
    // The two ends may come in either order; 5 to 2 covers the same rows as 2 to 5.
    list_select_range(&list_, ListCell{0, 5}, ListCell{0, 2}, 1, 0);
    EXPECT_EQ(selected_rows(), (std::vector<int16_t>{2, 3, 4, 5}));
    owner_.selected[7] = 1;
    list_select_range(&list_, ListCell{0, 3}, ListCell{0, 4}, 1, 1);
    EXPECT_EQ(selected_rows(), (std::vector<int16_t>{3, 4}));
    // The last argument gives the rows outside the range the opposite state. Unselecting row 1
    // exclusively therefore selects the seven others.
    list_select_range(&list_, ListCell{0, 1}, ListCell{0, 1}, 0, 1);
    EXPECT_EQ(selected_rows(), (std::vector<int16_t>{0, 2, 3, 4, 5, 6, 7})) << "all but row 1";
    EXPECT_EQ(list_set_row_state(0, ListCell{0, 3}, &list_), 0);
    owner_.refused = {4};
    // The answer is the state the row has afterwards, not whether the change succeeded, so a
    // selected row that refuses to be cleared answers 1.
    EXPECT_EQ(list_set_row_state(0, ListCell{0, 4}, &list_), 1) << "refused: as it was";
}

TEST_F(ListBoxTest, AListInADialogControlNarrowsTheControlAndDrawsIntoIt)
{
    pw::CreateInfo info;
    info.class_name = pw::kStaticClass;
    info.style = pw::Style::Child | pw::Style::Visible;
    info.x = 20;
    info.y = 10;
    info.width = 150;
    info.height = 100;
    info.parent = window_->window;
    info.id_or_menu = 40;
    const pw::WinId control = pw::create_window(info);
    ASSERT_TRUE(control);
    callbacks_.has_scroll_bar = 1;
    // The id has to be in the record before list_create, which looks for the control by it and
    // then uses that control's area for the rows.
    list_.control_id = 40;
    ASSERT_EQ(list_create(&list_, ClassicRect{0, 0, 149, 99}, 0, &callbacks_, nullptr, window_), 1);
    EXPECT_EQ(list_.control_id, 40) << "kept through the record's set-up";
    const pw::Rect client = pw::client_rect(control);
    EXPECT_EQ(client.right, 150 - 16) << "the control leaves the bar its width";
    EXPECT_EQ(client.bottom, 100);
    // The bar at the control's right edge, in the dialog's coordinates, 15 pixels short of
    // the rows' bottom: the window has a size grip.
    ASSERT_NE(window_->style & ChildWindow::kSizeGrip, 0);
    // The control starts at (20, 10) in the window and is 134 pixels wide once narrowed, so the
    // bar starts at x 154 and ends at 170.
    EXPECT_EQ(std::vector<int16_t>(list_.scroll_bar.rect, list_.scroll_bar.rect + 4),
              (std::vector<int16_t>{20 + 134, 10, 20 + 134 + 16, 10 + 98 - 15}));
    ASSERT_TRUE(list_.scroll_bar.scroll_bar);

    // Rows inserted with auto-update are drawn into the control.
    owner_.selected.assign(12, 0);
    list_insert_rows(12, 0, &list_);
    EXPECT_EQ(owner_.drawn.size(), size_t(list_visible_rows(&list_)));
    // The point is given in the control's coordinates and lies inside row 0, so finding that row's
    // colour there shows that the drawing went to the control and not to the window behind it.
    const pw::Point inside = pw::client_to_screen(control, pw::Point{8, 8});
    EXPECT_EQ(pg::color_of_pixel(pg::screen_surface().rgb(inside.x, inside.y)), row_colour(0));
    EXPECT_EQ(list_.scroll_bar.maximum, 12 - list_visible_rows(&list_));
}

TEST(ListColumns, OffsetsAndRectanglesFollowTheDisplayOrder)
{
    // The order lists column numbers from left to right, while the widths are indexed by column
    // number. The leftmost column is 2 and is 20 pixels wide, followed by column 0 with 30 and
    // column 1 with 50.
    const int16_t order[] = {2, 0, 1};
    const int16_t widths[] = {30, 50, 20};
    ColumnDescriptor columns;
    columns.count = 3;
    columns.order = order;
    columns.widths = widths;
    struct Case {
        int16_t n, offset, left, right;
    };
    // The number passed is a place in the display order. Place 2 starts after 20 + 30 = 50 pixels,
    // so its rectangle runs from 10 + 50 = 60 to 110. A place past the end gets the full width of
    // 100 as offset, and its rectangle is left alone.
    for (const Case c : {Case{0, 0, 10, 30}, Case{1, 20, 30, 60}, Case{2, 50, 60, 110}, Case{5, 100, 0, 0}}) {
        EXPECT_EQ(column_offset(&columns, c.n), c.offset) << c.n;
        ClassicRect r{10, 0, 300, 15};
        column_rect(&columns, &r, c.n);
        if (c.n < 3) {
            EXPECT_EQ(r.left, c.left) << c.n;
            EXPECT_EQ(r.right, c.right) << c.n;
        } else {
            EXPECT_EQ(r, (ClassicRect{10, 0, 300, 15})) << "no such column";
        }
    }

    // A click on the header selects the column under it; a click in a row does not.
    static std::vector<int16_t> clicked;
    // The vector is static so that a lambda without captures can fill it, and it is cleared
    // because it would outlive a repeated run of the test.
    clicked.clear();
    columns.click_cell = [](ClassicPoint, const ClassicRect*, ListCell cell, ColumnHolder*) -> int16_t {
        clicked.push_back(cell.column);
        return 7;
    };
    ColumnHolder holder{&columns, 0};
    const ClassicRect row{10, 0, 300, 15};
    // Row -1 stands for the header. At x 40 the click lies in the second place, from 30 to 60,
    // which shows column 0, so the callback and the selection receive the column number and not
    // the place.
    EXPECT_EQ(column_click(ClassicPoint{40, 5}, &row, ListCell{0, -1}, &holder), 7);
    EXPECT_EQ(holder.selected_column, 0);
    EXPECT_EQ(column_click(ClassicPoint{15, 5}, &row, ListCell{0, -1}, &holder), 7);
    EXPECT_EQ(holder.selected_column, 2);
    EXPECT_EQ(column_click(ClassicPoint{100, 5}, &row, ListCell{0, 4}, &holder), 7);
    EXPECT_EQ(holder.selected_column, 2);
    EXPECT_EQ(clicked, (std::vector<int16_t>{0, 2, 1}));
    EXPECT_EQ(column_click(ClassicPoint{200, 5}, &row, ListCell{0, 4}, &holder), 0) << "beyond the columns";
}

TEST_F(ListBoxTest, RowCellsCallTheColumnsInDisplayOrderWithinTheRow)
{
    const int16_t order[] = {1, 0};
    const int16_t widths[] = {40, 70};
    static std::vector<std::pair<ListCell, ClassicRect>> cells;
    cells.clear();
    ColumnTitle titles[] = {{nullptr, 4130}, {"Name", 0}};
    ColumnDescriptor columns;
    columns.count = 2;
    columns.order = order;
    columns.widths = widths;
    columns.titles = titles;
    columns.draw_cell = [](int16_t, ClassicRect* r, ListCell* cell, ColumnDescriptor*) { cells.push_back({*cell, *r}); };
    callbacks_.draw_row = draw_row_cells;
    ASSERT_EQ(list_create(&list_, ClassicRect{4, 4, 203, 123}, 18, &callbacks_, &columns, window_), 1);
    owner_.selected.assign(3, 0);
    list_insert_rows(3, 0, &list_);
    // The insertion has already drawn the rows through the same callback; without this the count
    // of six cells, two for each of three rows, would be too high.
    cells.clear();
    list_draw_with_header(list_.frame, &list_);
    ASSERT_EQ(cells.size(), 6u);
    const ClassicRect first = list_row_rect(&list_, 0);
    EXPECT_EQ(cells[0].first, (ListCell{1, 0}));
    EXPECT_EQ(cells[0].second.left, first.left);
    // Column 1 comes first with its own width of 70, and column 0 starts exactly where it ends.
    EXPECT_EQ(cells[0].second.right, first.left + 70);
    EXPECT_EQ(cells[1].first, (ListCell{0, 0}));
    EXPECT_EQ(cells[1].second.left, first.left + 70);
    EXPECT_EQ(cells[5].first, (ListCell{0, 2}));
    // The header's number became the setup text, kept for the next drawing.
    EXPECT_STREQ(titles[0].text, setup_text(4130));
    EXPECT_EQ(list_.rows_area.top, 4 + 18);
}

}  // namespace listtest
