// Matrix views: row count and selection rules, hit tests and cells, selecting rows with the
// mouse (click, Shift, Ctrl, drags over the anchor, scrolling past the edge) and with keys
// (Home, arrows with and without Shift, pages, Return and Esc), the in-place editor's moves,
// drag and drop through the definition, column changes, and the look against a golden image.

#include <string>
#include <vector>
#include "framework/core/key_stroke.h"
#include "framework/ui/controls/scroll_bar.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/geometry/scale.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/views/column_view.h"
#include "framework/ui/views/matrix_view.h"
#include "platform/win/codes.h"
#include "platform/win/tests/fixture.h"

namespace controltest {
namespace {

namespace Vk = plat::win::Vk;

// Codes for the UKeyStroke that key() builds. The scripted hardware in press_key takes Vk codes
// instead, so the two sets are not interchangeable.
constexpr uint8_t kUpKey = 12;
constexpr uint8_t kDownKey = 14;
constexpr uint8_t kHomeKey = 10;
constexpr uint8_t kPageDownKey = 16;
constexpr uint8_t kTabKey = 2;
constexpr uint8_t kReturnKey = 4;
constexpr uint8_t kEscapeKey = 6;

// One recorded call to the definition. Drags and drops use it too, with keyboard left false. The
// defaulted comparison lets a test check a whole vector in order with one EXPECT_EQ.
struct Click {
    int32_t column, row;
    bool keyboard;
    friend bool operator==(const Click&, const Click&) = default;
};

// Writes "row:column" in each cell and notes every click; clicks on the refused column
// answer false.
class RecordingDef : public UMatrixDef {
public:
    bool drawCell(UDrawPort& port, const URect& cell, int32_t column, int32_t row) override
    {
        // The row comes first here, the reverse of the parameter order: column 1 of row 2 reads
        // "2:1".
        const std::string text = std::to_string(row) + ":" + std::to_string(column);
        port.drawStringInRect(text.c_str(), cell, 1, 3);
        return true;
    }
    bool clickCell(UDrawPort&, const URect&, int32_t column, int32_t row, bool keyboard) override
    {
        // Noted before the answer is given, so a refused cell still appears in clicks and a test
        // can see which cells were tried and in what order.
        clicks.push_back({column, row, keyboard});
        return column != refused;
    }
    bool dragOver(UDragPack*, int32_t column, int32_t row) override
    {
        dragged.push_back({column, row, false});
        // Off the cells the row arrives as -1, so such a point is noted but turned down.
        return row >= 0;
    }
    bool drop(UDragPack*, int32_t column, int32_t row) override
    {
        dropped.push_back({column, row, false});
        return true;
    }

    std::vector<Click> clicks;
    std::vector<Click> dragged;
    std::vector<Click> dropped;
    // No column has index -1, so every click is accepted until a test sets this.
    int32_t refused = -1;
};

// A dialog that notes the tags of the values its controls report.
class ReportingDialog : public UDialog {
public:
    using UDialog::UDialog;
    void update(CmObject* subject, int32_t code) override
    {
        // Packs tag and code into one number: tag 1 with code 1 gives 11, tag -1 with code 1 gives
        // -9. Subjects that are not values are ignored.
        if (auto* value = dynamic_cast<UValue*>(subject))
            reported.push_back(value->getTag() * 10 + code);
    }
    std::vector<int32_t> reported;
};

// Each test calls matrix() first; rowPoint(), dragRows() and the recorded calls then work on the
// view it made last, through client_ and def_.
class MatrixViewTest : public ControlWindowTest {
protected:
    // 100 rows of 16 pixels; columns 100, 80, 120; a client 282 by 160 pixels (10 rows).
    UMatrixView* matrix(int style, UView* host = nullptr)
    {
        def_ = new RecordingDef;
        auto* columns = new UColumnList(3);
        columns->addColumn(100, "Name");
        columns->addColumn(80, "Size");
        columns->addColumn(120, "Kind");
        // The frame is 300 by 176. The vertical bar takes 18 of the width and the header strip 16
        // of the height, which leaves the 282 by 160 client.
        auto* view = new UMatrixView(URect(10, 10, 310, 186),
                                     short(UScrollView::kVerticalBar | UScrollView::kHeaderStrip | style),
                                     def_, columns);
        // With the row height as vertical unit, vertical positions count rows: position 20 puts
        // row 20 at the top. Horizontal positions remain pixels.
        view->setScrollUnits(-1, view->getRowHeight());
        view->setRowCount(100);
        (host != nullptr ? host : host_)->addSubview(view);
        EXPECT_TRUE(plat::win::pump_until_idle());
        client_ = view->getMatrixClient();
        return view;
    }
    std::vector<int32_t> selected(UMatrixView* view) const
    {
        // Rows are asked in ascending order, so the result is sorted whatever order they were
        // selected in. Expected lists must be ascending too.
        std::vector<int32_t> rows;
        for (int32_t i = 0; i < view->getRowCount(); ++i)
            if (view->isRowSelected(i))
                rows.push_back(i);
        return rows;
    }
    // A screen point in the first column of a row on screen.
    Point rowPoint(int32_t row) const { return screenOf(client_, 30, row * 16 + 8); }
    // A press on a row, moves over the rows given and the release on the last.
    void dragRows(std::vector<int32_t> rows)
    {
        // The pointer reaches the first row before the press, so that row becomes the anchor. For
        // {2, 6, 4} the press is at t + 5, the moves at t + 10 and t + 160, and the release at t +
        // 320. The list needs at least one row.
        const uint32_t t = soon(5);
        plat::win::script_move(t, rowPoint(rows[0]));
        plat::win::script_button(t + 5, 1, true);
        uint32_t at = t + 10;
        for (size_t i = 1; i < rows.size(); ++i, at += 150)
            plat::win::script_move(at, rowPoint(rows[i]));
        plat::win::script_button(at + 10, 1, false);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
    static std::vector<int32_t> range(int32_t a, int32_t b)
    {
        // Both ends are included: range(2, 4) is 2, 3, 4. If a is greater than b the list is
        // empty.
        std::vector<int32_t> out;
        for (int32_t i = a; i <= b; ++i)
            out.push_back(i);
        return out;
    }
    static UKeyStroke key(uint8_t code, uint8_t modifiers = 0) { return UKeyStroke(0, char(code), char(modifiers)); }

    // Both are replaced by each call of matrix(). After a second call in one test, clicks and
    // screen points refer to the new view, and its definition starts with empty records.
    RecordingDef* def_ = nullptr;
    UMatrixClient* client_ = nullptr;
};

TEST_F(MatrixViewTest, TheRowCountKeepsOrClearsTheSelectionByStyle)
{
    auto* keeping = new UMatrixView(URect(0, 0, 200, 100), short(UMatrixView::kKeepSelection), nullptr, nullptr);
    Listener listener;
    keeping->addDependent(&listener);
    EXPECT_EQ(keeping->getColumnCount(), 1);  // one column of 100 made for it
    // With kKeepSelection, going from no rows to five selects row 0 without being asked.
    keeping->setRowCount(5);
    EXPECT_EQ(selected(keeping), std::vector<int32_t>{0});
    // Dependents hear of changes only when the deferred work runs, so each check of the listener
    // needs a flush first. Clearing the list afterwards keeps old notices out of the next check.
    flushDeferred();
    EXPECT_EQ(listener.heard.size(), 1u);
    listener.heard.clear();
    keeping->setRowCount(5);
    flushDeferred();
    EXPECT_TRUE(listener.heard.empty());
    keeping->selectRow(3);
    keeping->setRowCount(8);
    EXPECT_EQ(selected(keeping), (std::vector<int32_t>{0, 3}));
    // A negative count is ignored: the 8 rows stay, and so does the client's height of 8 * 16 =
    // 128.
    keeping->setRowCount(-4);
    EXPECT_EQ(keeping->getRowCount(), 8);
    EXPECT_EQ(keeping->getMatrixClient()->getFrame().height(), 8 * 16);
    keeping->removeDependent(&listener);
    keeping->release();

    auto* plain = new UMatrixView(URect(0, 0, 200, 100), 0, nullptr, nullptr);
    plain->setRowCount(5);
    EXPECT_TRUE(selected(plain).empty());
    plain->selectRow(2);
    plain->selectRow(-1);
    EXPECT_FALSE(plain->isRowSelected(-1));
    // Without kKeepSelection a new row count drops the selection, even though row 2 still exists
    // among the 6 rows.
    plain->setRowCount(6);
    EXPECT_TRUE(selected(plain).empty());
    plain->release();

    auto* single = new UMatrixView(URect(0, 0, 200, 100), short(UMatrixView::kSingleSelection), nullptr, nullptr);
    single->setRowCount(10);
    single->selectRow(3);
    single->selectRow(5);
    EXPECT_EQ(selected(single), std::vector<int32_t>{5});
    // With single selection the anchor moves along with the selected row. With several rows
    // selected it stays at the first, as the key test relies on.
    EXPECT_EQ(single->getMatrixClient()->getAnchorRow(), 5);
    single->release();
}

TEST_F(MatrixViewTest, HitTestsFindCellsAndCutThemAtTheVisibleWidth)
{
    UMatrixView* view = matrix(0);
    EXPECT_EQ(client_->getFrame(), URect(0, 0, 300, 1600));  // the columns' 300 over 282
    struct Case {
        int x, y, column, row;
        URect cell;
    };
    // Column 0 covers x 0 to 99, so x 100 is the first pixel of column 1, and y 40 / 16 gives row
    // 2. Column 2 would reach from 180 to 300 but ends at 282.
    const Case cases[] = {
        {5, 5, 0, 0, URect(0, 0, 100, 16)},
        {100, 40, 1, 2, URect(100, 32, 180, 48)},
        {250, 1599, 2, 99, URect(180, 1584, 282, 1600)},  // cut at the visible width
        {50, 5000, 0, 99, URect(0, 1584, 100, 1600)},     // rows kept within the count
    };
    for (const Case& c : cases) {
        // No hit gives -5, so a hit test that left its outputs untouched would fail the checks
        // below.
        int32_t column = -5;
        int32_t row = -5;
        URect cell;
        ASSERT_TRUE(client_->hitTest(UPoint(c.x, c.y), column, row, cell)) << c.x << "," << c.y;
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(cell, c.cell) << c.x << "," << c.y;
    }
    int32_t column = 0;
    int32_t row = 0;
    URect cell;
    // The columns end at 100 + 80 + 120 = 300, so x 300 is already a miss. Unlike a y below the
    // last row, it is not pulled back to the nearest cell.
    EXPECT_FALSE(client_->hitTest(UPoint(300, 5), column, row, cell));
    EXPECT_TRUE(cell.isEmpty());

    // A row of its own height moves the rows after it.
    view->getRowScale()->setSize(3, 40);  // the scale counts elements from 1: row 2
    // Row 2 now runs from 32 to 32 + 40 = 72. With the usual 16 pixels, y 60 would have been in
    // row 3.
    ASSERT_TRUE(client_->hitTest(UPoint(5, 60), column, row, cell));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(cell, URect(0, 32, 100, 72));

    // The last visible column reaches to the client's width; a hidden one has no cell.
    view->getColumnList()->setVisible(0, false);
    // Indexes here count visible columns. With "Name" hidden, "Size" is column 0 at 0 to 80 and
    // "Kind" is column 1, from 80 and stretched from 200 to 282. Nothing is left for index 2.
    EXPECT_TRUE(client_->cellRect(1, 0, cell));
    EXPECT_EQ(cell, URect(80, 0, 282, 16));
    EXPECT_FALSE(client_->cellRect(2, 0, cell));
}

TEST_F(MatrixViewTest, AClickSelectsAndShiftOrCtrlExtendWithoutClicking)
{
    UMatrixView* view = matrix(UMatrixView::kMouseSelects);
    click(rowPoint(2));
    EXPECT_EQ(selected(view), std::vector<int32_t>{2});
    EXPECT_EQ(def_->clicks, (std::vector<Click>{{0, 2, false}}));
    EXPECT_EQ(client_->getClickRow(), 2);

    // The key is held only around the click; left down, it would alter the clicks that follow. The
    // range runs from the anchor, row 2, to the clicked row.
    windowtest::press_key(Vk::Shift, true);
    click(rowPoint(6));
    windowtest::press_key(Vk::Shift, false);
    EXPECT_EQ(selected(view), range(2, 6));
    EXPECT_EQ(def_->clicks.size(), 1u);

    windowtest::press_key(Vk::Control, true);
    click(rowPoint(4));
    windowtest::press_key(Vk::Control, false);
    // Ctrl toggles the one row: 4 was inside the range 2 to 6 and drops out, the others stay.
    EXPECT_EQ(selected(view), (std::vector<int32_t>{2, 3, 5, 6}));
    EXPECT_EQ(def_->clicks.size(), 1u);

    // Single selection: Ctrl adds nothing beside the row.
    UMatrixView* single = matrix(UMatrixView::kMouseSelects | UMatrixView::kSingleSelection);
    single->selectRow(1);
    windowtest::press_key(Vk::Control, true);
    click(rowPoint(3));
    windowtest::press_key(Vk::Control, false);
    EXPECT_EQ(selected(single), std::vector<int32_t>{3});
}

TEST_F(MatrixViewTest, DraggingOverTheRowsExtendsAndShrinksAroundTheAnchor)
{
    UMatrixView* view = matrix(UMatrixView::kMouseSelects);
    dragRows({2, 6, 4});
    EXPECT_EQ(selected(view), range(2, 4));
    EXPECT_TRUE(def_->clicks.empty()) << "released on another row";
    // Crossing the anchor turns the range round: at row 4 it is 2 to 4, at row 0 it is 0 to 2, and
    // the rows below the anchor are let go.
    dragRows({2, 6, 4, 0});
    EXPECT_EQ(selected(view), range(0, 2));

    // With single selection the selection follows the pointer.
    UMatrixView* single = matrix(UMatrixView::kMouseSelects | UMatrixView::kSingleSelection);
    dragRows({1, 5, 3});
    EXPECT_EQ(selected(single), std::vector<int32_t>{3});
}

TEST_F(MatrixViewTest, DraggingPastTheBottomScrollsTheRowsIn)
{
    UMatrixView* view = matrix(UMatrixView::kMouseSelects);
    // The button stays down until t + 600 while the pointer, below the 160 pixel client, shifts
    // slightly between moves, which gives the view time to scroll.
    const uint32_t t = soon(5);
    plat::win::script_move(t, rowPoint(2));
    plat::win::script_button(t + 5, 1, true);
    plat::win::script_move(t + 10, rowPoint(9));
    plat::win::script_move(t + 20, screenOf(client_, 30, 165));  // below the client
    plat::win::script_move(t + 200, screenOf(client_, 31, 166));
    plat::win::script_move(t + 400, screenOf(client_, 30, 167));
    plat::win::script_button(t + 600, 1, false);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_GT(view->getVerticalPosition(), 0);
    const std::vector<int32_t> rows = selected(view);
    // How far it scrolls is not fixed, so only the shape is checked: an unbroken range from the
    // anchor to at least row 10, the first row that was not on screen.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 2);
    EXPECT_GE(rows.back(), 10);
    EXPECT_EQ(rows, range(2, rows.back()));
}

TEST_F(MatrixViewTest, KeysMoveTheSelectionWithAndWithoutShift)
{
    UMatrixView* view = matrix(0);
    // Clearing first and then selecting in ascending order makes row 3 the anchor and row 5 the
    // moving end. Shift with Down therefore reaches 6, and Shift with Up shrinks back to 4.
    auto selectThreeToFive = [&] {
        view->deselectAll();
        for (int32_t row : {3, 4, 5})
            view->selectRow(row);
        ASSERT_EQ(client_->getAnchorRow(), 3);
    };
    selectThreeToFive();
    EXPECT_TRUE(client_->keyDown(key(kDownKey, UKeyStroke::kShift)));
    EXPECT_EQ(selected(view), range(3, 6));
    selectThreeToFive();
    EXPECT_TRUE(client_->keyDown(key(kDownKey)));
    EXPECT_EQ(selected(view), std::vector<int32_t>{6});
    selectThreeToFive();
    EXPECT_TRUE(client_->keyDown(key(kUpKey, UKeyStroke::kShift)));
    EXPECT_EQ(selected(view), range(3, 4));

    view->deselectAll();
    view->selectRow(0);
    Listener listener;
    view->addDependent(&listener);
    // The notice from selectRow is flushed and dropped first. Home on a selection that is already
    // just row 0 must then send none.
    flushDeferred();
    listener.heard.clear();
    EXPECT_TRUE(client_->keyDown(key(kHomeKey)));
    flushDeferred();
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_EQ(selected(view), std::vector<int32_t>{0});
    view->removeDependent(&listener);

    // Ten rows on screen with row 20 at the top: a page down selects row 30.
    view->setVerticalPosition(20);
    flushDeferred();
    EXPECT_TRUE(client_->keyDown(key(kPageDownKey)));
    EXPECT_EQ(selected(view), std::vector<int32_t>{30});
    EXPECT_GE(view->getVerticalPosition(), 21);  // row 30 scrolled into view
    view->setVerticalPosition(95);
    flushDeferred();
    // Ten rows on from here would pass the end, so the target is held at the last row, 99.
    EXPECT_TRUE(client_->keyDown(key(kPageDownKey)));
    EXPECT_EQ(selected(view), std::vector<int32_t>{99});

    // Without an editor the table leaves Tab unhandled; with one, Tab moves to the next cell.
    EXPECT_FALSE(client_->keyDown(key(kTabKey)));

    // The same through the controller's key passes: Down reaches the focused table.
    view->deselectAll();
    view->selectRow(7);
    // dispatchKeyDown names no view, so the client must have the focus before the key can reach
    // it.
    ASSERT_TRUE(the_controller->focusWindowOf(client_));
    EXPECT_TRUE(the_controller->dispatchKeyDown(key(kDownKey)));
    EXPECT_EQ(selected(view), std::vector<int32_t>{8});
}

TEST_F(MatrixViewTest, ReturnClicksTheFirstCellThatTakesItAndReportsWithItsStyle)
{
    UMatrixView* view = matrix(0);
    view->selectRow(4);
    view->selectRow(9);
    def_->refused = 0;
    EXPECT_TRUE(client_->keyDown(key(kReturnKey)));
    // Return works on row 4, the first selected. Column 0 refuses, column 1 accepts and ends the
    // search, so column 2 and row 9 are never tried.
    EXPECT_EQ(def_->clicks, (std::vector<Click>{{0, 4, true}, {1, 4, true}}));

    auto* dialog = new ReportingDialog(URect(30, 30, 400, 300), 0x10, "Report");
    dialog->show();
    ASSERT_TRUE(plat::win::pump_until_idle());
    matrix(UMatrixView::kReportToWindow, dialog);
    EXPECT_TRUE(client_->keyDown(key(kReturnKey)));
    EXPECT_TRUE(client_->keyDown(key(kEscapeKey)));
    EXPECT_EQ(dialog->reported, (std::vector<int32_t>{11, -9}));  // tag 1 and tag -1, code 1
    // This is the definition of the table in the dialog: with kReportToWindow, Return reports to
    // the window and clicks no cell.
    EXPECT_TRUE(def_->clicks.empty());

    // A double click reports tag 1 too.
    dialog->reported.clear();
    plat::win::script_click(soon(5), rowPoint(3));
    plat::win::script_click(soon(60), rowPoint(3));
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_EQ(dialog->reported, std::vector<int32_t>{11});
    dialog->release();
}

TEST_F(MatrixViewTest, AnEditorMovesAlongTheCellsAndSkipsTheRefusedOnes)
{
    UMatrixView* view = matrix(0);
    // The click makes row 5, column 1 the current cell, from which the editor's moves are counted.
    // The editor's rectangle below is that cell: 100 to 180 across, 5 * 16 = 80 to 96 down.
    click(screenOf(client_, 110, 5 * 16 + 8));  // row 5, column 1
    ASSERT_EQ(def_->clicks.size(), 1u);
    view->setEditor(new UView(URect(100, 80, 180, 96), "editor"));
    EXPECT_NE(client_->getEditor(), nullptr);
    def_->clicks.clear();
    EXPECT_TRUE(client_->keyDown(key(kTabKey)));
    // The move closes the old editor before the next cell is clicked. This definition opens no new
    // one, so the test sets an editor again before each key.
    EXPECT_EQ(client_->getEditor(), nullptr);
    EXPECT_EQ(def_->clicks, (std::vector<Click>{{2, 5, true}}));

    // Wrapping to the next row skips the refused column 0.
    def_->refused = 0;
    def_->clicks.clear();
    view->setEditor(new UView(URect(180, 80, 282, 96), "editor"));
    EXPECT_TRUE(client_->keyDown(key(kTabKey)));
    EXPECT_EQ(def_->clicks, (std::vector<Click>{{0, 6, true}, {1, 6, true}}));
    EXPECT_EQ(selected(view), std::vector<int32_t>{6});

    // Backwards with Shift, and Up stays in the column.
    def_->clicks.clear();
    view->setEditor(new UView(URect(100, 96, 180, 112), "editor"));
    EXPECT_TRUE(client_->keyDown(key(kTabKey, UKeyStroke::kShift)));
    // From column 1 of row 6, going back meets the refused column 0 and then wraps to the last
    // column of row 5.
    EXPECT_EQ(def_->clicks, (std::vector<Click>{{0, 6, true}, {2, 5, true}}));
    def_->clicks.clear();
    view->setEditor(new UView(URect(180, 80, 282, 96), "editor"));
    EXPECT_TRUE(client_->keyDown(key(kUpKey)));
    EXPECT_EQ(def_->clicks, (std::vector<Click>{{2, 4, true}}));
    EXPECT_EQ(selected(view), std::vector<int32_t>{4});

    // Scrolling closes the editor.
    view->setEditor(new UView(URect(180, 64, 282, 80), "editor"));
    view->setVerticalPosition(3);
    flushDeferred();
    EXPECT_EQ(client_->getEditor(), nullptr);
}

TEST_F(MatrixViewTest, DragAndDropGoThroughTheDefinitionWithItsStyle)
{
    matrix(UMatrixView::kDragAndDrop);
    EXPECT_TRUE(client_->acceptsDrag(UPoint(120, 20), nullptr));
    EXPECT_TRUE(client_->getDragAccepted());
    EXPECT_TRUE(client_->dragMoved(UPoint(120, 20), nullptr));
    EXPECT_FALSE(client_->acceptsDrag(UPoint(400, 20), nullptr));  // off the cells
    EXPECT_FALSE(client_->dragExited(UPoint(400, 20), nullptr));
    EXPECT_EQ(client_->drop(UPoint(10, 40), nullptr), 2);
    // Four calls were made but only two noted: the move within the same cell and the exit did not
    // ask the definition again. The point 120, 20 is column 1, row 1; off the cells both indexes
    // are -1.
    EXPECT_EQ(def_->dragged, (std::vector<Click>{{1, 1, false}, {-1, -1, false}}));
    EXPECT_EQ(def_->dropped, (std::vector<Click>{{0, 2, false}}));

    matrix(0);
    // Without kDragAndDrop the view answers no by itself and the definition is not asked.
    EXPECT_FALSE(client_->acceptsDrag(UPoint(120, 20), nullptr));
    EXPECT_EQ(client_->drop(UPoint(10, 40), nullptr), 0);
    EXPECT_TRUE(def_->dragged.empty());
}

TEST_F(MatrixViewTest, AWiderColumnWidensTheClientAndItsBar)
{
    UMatrixView* view = matrix(UScrollView::kHorizontalBar);
    ASSERT_NE(view->getHorizontalBar(), nullptr);
    // The bar's maximum is the width that does not fit. Widening column 2 to 320 makes the total
    // 100 + 80 + 320 = 500, and the maximum goes from 18 to 218.
    EXPECT_EQ(view->getHorizontalBar()->getMax(), 300 - 282);
    view->getColumnList()->setWidth(2, 320);
    EXPECT_EQ(client_->getFrame().width(), 500);
    EXPECT_EQ(view->getHorizontalBar()->getMax(), 500 - 282);
    // The header follows horizontal scrolling.
    view->setHorizontalPosition(50);
    flushDeferred();
    EXPECT_EQ(view->getHeader()->getFrame().left, -50);
    EXPECT_EQ(client_->getFrame().left, -50);

    view->setRowHeight(20);
    EXPECT_EQ(client_->getFrame().height(), 100 * 20);
}

TEST_F(MatrixViewTest, DrawsHeaderGridSelectionAndCells)
{
    UMatrixView* view = matrix(UMatrixView::kColumnLines | UMatrixView::kRowLines | UScrollView::kBorder);
    view->selectRow(1);
    view->selectRow(2);
    ASSERT_TRUE(the_controller->focusWindowOf(client_));
    // Painted by the window, so that the bar's system window shows over it.
    view->invalidateAll();
    ASSERT_TRUE(plat::win::pump_until_idle());
    // The view sits at 10, 10 in its host, so this is its top left corner, and 300 by 176 takes in
    // the whole frame with border, header and bar.
    const Point o = screenOf(host_, 10, 10);
    wintest::expect_golden({o.x, o.y, o.x + 300, o.y + 176}, "matrix_view.png");
}

}  // namespace
}  // namespace controltest
