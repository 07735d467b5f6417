/*
 * Shows a scrolling table whose cell contents come from a definition object. UMatrixView holds the
 * row count, row scale, column list and selection, while UMatrixClient, its scrolled content,
 * draws the rows and turns mouse, key and drag events into selection changes and calls on the
 * UMatrixDef. Cells are passed to the definition as column id and row. When rows or columns
 * change, the client's frame is recomputed through contentRect and the scroll bars are updated
 * after it. The client holds at most one in-place editor, which it closes when the table moves,
 * changes or regains the focus.
 */
#include "framework/ui/views/matrix_view.h"

#include <algorithm>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/key_stroke.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/geometry/scale.h"
#include "framework/ui/values/value.h"
#include "framework/ui/views/column_view.h"
#include "framework/ui/windows/window.h"

namespace {

constexpr int32_t kRowHeightMetric = 7;    // the scheme's default row height
constexpr int32_t kHeaderFont = 2;
constexpr int32_t kCellFont = 9;
constexpr int32_t kMatrixBackground = 19;
// Scheme colours of the table.
constexpr int32_t kColumnLinePen = 1;
constexpr int32_t kRowLinePen = 8;
constexpr int32_t kSelectedBrush = 21;
constexpr int32_t kSelectedText = 22;
constexpr int32_t kFocusPen = 16;
constexpr int32_t kPlainText = 20;
constexpr int32_t kCellPen = 0;
constexpr int32_t kDefaultColumnWidth = 100;
constexpr int32_t kInitialClientHeight = 100;
constexpr uint32_t kScrollDelay = 100;     // ms between rows while dragging past an edge

// Special-key codes of key strokes.
constexpr uint8_t kTab = 2;
constexpr uint8_t kReturn = 4;
constexpr uint8_t kEscape = 6;
constexpr uint8_t kEnd = 9;
constexpr uint8_t kHome = 10;
constexpr uint8_t kUp = 12;
constexpr uint8_t kDown = 14;
constexpr uint8_t kPageUp = 15;
constexpr uint8_t kPageDown = 16;
constexpr uint8_t kEnter = 19;

// These bits belong to UController::modifierKeys(), which the mouse code polls. Key strokes carry
// their own modifier flags, tested against UKeyStroke::kShift.
constexpr int32_t kShiftHeld = 1;
constexpr int32_t kAltHeld = 2;
constexpr int32_t kCtrlHeld = 4;

// Selects the keys that keyDown sends to navigateEditor while an editor is open and, except for
// Tab, to navigate otherwise. Return, Enter and Escape are dealt with before this test.
bool isNavigationKey(uint8_t code)
{
    switch (code) {
    case kTab:
    case kEnd:
    case kHome:
    case kUp:
    case kDown:
    case kPageUp:
    case kPageDown:
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- UMatrixDef

CM_DEFINE_CLASS(UMatrixDef, 0);

UMatrixDef::UMatrixDef() : owner(nullptr) {}

// The owner is not copied: a definition gets its owner from the view it is installed in, through
// setDefinition.
UMatrixDef::UMatrixDef(const UMatrixDef& other) : CmObject(other), owner(nullptr) {}

UMatrixDef::~UMatrixDef() = default;

bool UMatrixDef::drawCell(UDrawPort&, const URect&, int32_t, int32_t)
{
    return true;
}

// True means the cell took the click. pressReturn and navigateEditor stop at the first cell that
// answers true, so with this default they stop at the first one they try. mouseDown hands the
// answer on as its own result.
bool UMatrixDef::clickCell(UDrawPort&, const URect&, int32_t, int32_t, bool)
{
    return true;
}

bool UMatrixDef::selectRow(int32_t)
{
    return true;
}

bool UMatrixDef::deselectRow(int32_t)
{
    return true;
}

// Asked under the kDefinitionSelects style, where the view's own bit set is not consulted.
bool UMatrixDef::isRowSelected(int32_t)
{
    return true;
}

bool UMatrixDef::spareHook()
{
    return true;
}

bool UMatrixDef::defaultTrue()
{
    return true;
}

// False refuses the drag. The client remembers the answer and repeats it while the drag goes on.
bool UMatrixDef::dragOver(UDragPack*, int32_t, int32_t)
{
    return false;
}

bool UMatrixDef::drop(UDragPack*, int32_t, int32_t)
{
    return false;
}

// ---- UMatrixView

CM_DEFINE_CLASS(UMatrixView, 0);

UMatrixView::UMatrixView()
    : rowScale(nullptr), rowCount(0), definition(nullptr), columnList(nullptr),
      matrixClient(nullptr)
{
}

// The definition and the column list are taken over without an addRef and released by the
// destructor, so the caller gives up its references. With no column list the table gets a single
// unnamed column 100 wide. The row scale has to exist before placeClient runs, because the
// client's height is computed from it.
UMatrixView::UMatrixView(const URect& frame, short style, UMatrixDef* definition,
                         UColumnList* columns)
    : UScrollView(frame, uint16_t(style), nullptr), rowScale(nullptr), rowCount(0),
      definition(nullptr), columnList(columns), matrixClient(nullptr)
{
    if (columnList == nullptr) {
        columnList = new (std::nothrow) UColumnList(3);
        if (columnList != nullptr)
            columnList->addColumn(kDefaultColumnWidth, "");
    }
    if (columnList != nullptr)
        columnList->addDependent(this);
    rowScale = new UScale;
    rowScale->setDefaultSize(control_scheme().metric(kRowHeightMetric));
    setDefinition(definition);
    // The client starts as wide as the space beside the vertical bar or as the columns together,
    // whichever is larger: with 284 free, columns totalling 250 give 284 and columns totalling 400
    // give 400. Its starting height is provisional, as placeClient replaces it below.
    int32_t width = getWidth();
    if ((getScrollStyle() & kVerticalBar) != 0)
        width -= barThickness();
    const int32_t total = columnList != nullptr ? columnList->totalWidth() : 0;
    matrixClient = new (std::nothrow)
        UMatrixClient(URect(0, 0, std::max(width, total), kInitialClientHeight), this);
    if (matrixClient != nullptr)
        setContent(matrixClient);
    if ((getScrollStyle() & kHeaderStrip) != 0) {
        setScrollStyle(getScrollStyle() | kHeaderFollows);
        auto* header = new (std::nothrow)
            UColumnView(URect(0, 0, getWidth(), kHeaderHeight), columnList, this);
        if (header != nullptr) {
            header->setFont(control_scheme().font(kHeaderFont));
            setHeader(header);
        }
    }
    placeClient(true);
    updateScrollBars();
    setBackground(control_scheme().brush(kMatrixBackground));
}

// Copies the scroll view part alone. The copy has no scale, definition, columns or client, so
// methods that can be called on it must allow for these pointers being null.
UMatrixView::UMatrixView(const UMatrixView& other)
    : UScrollView(other), rowScale(nullptr), rowCount(0), definition(nullptr),
      columnList(nullptr), matrixClient(nullptr)
{
}

UMatrixView::~UMatrixView()
{
    if (definition != nullptr)
        definition->release();
    if (rowScale != nullptr)
        rowScale->release();
    if (columnList != nullptr) {
        // The view is taken off the list's dependents while its reference still keeps the list
        // alive. Otherwise a list shared with others could later notify a destroyed view.
        columnList->removeDependent(this);
        columnList->release();
    }
}

// A row spans rowTop(row) to rowTop(row + 1), and rowTop(rowCount) is the height of the whole
// table. If each row is 20 high, row 3 runs from 60 to 80. Without a scale the result is 0.
int32_t UMatrixView::rowTop(int32_t row) const
{
    int32_t position = 0;
    if (rowScale != nullptr)
        rowScale->positionOf(row, position);
    return position;
}

int32_t UMatrixView::rowAt(int32_t y) const
{
    int32_t row = 0;
    if (rowScale != nullptr)
        rowScale->indexAt(y, row);
    // A position above or below the rows gives the nearest row, so a drag that leaves the table
    // vertically still has a row to work on. An empty table gives 0, which is not a valid row
    // there; callers check the row count themselves.
    return std::clamp(row, 0, std::max(0, rowCount - 1));
}

// The extent the client should have, keeping its present top-left corner and so the scroll
// position. It is never narrower than the visible area: columns totalling 250 give a width of 400
// in an area 400 wide, but stay 250 in one 180 wide.
void UMatrixView::contentRect(URect& out) const
{
    out = matrixClient != nullptr ? matrixClient->getFrame() : URect();
    const int32_t visible = getClient() != nullptr ? getClient()->getWidth() : 0;
    const int32_t total = columnList != nullptr ? columnList->totalWidth() : 0;
    out.right = out.left + std::max(visible, total);
    out.bottom = out.top + rowTop(rowCount);
}

void UMatrixView::placeClient(bool redraw)
{
    if (matrixClient == nullptr || getClient() == nullptr)
        return;
    URect r;
    contentRect(r);
    getClient()->setSubviewFrame(matrixClient, r, redraw);
}

int32_t UMatrixView::getColumnCount() const
{
    return columnList != nullptr ? columnList->count() : 0;
}

// A negative count keeps the number of rows but still runs the rest, which clears the selection
// unless kKeepSelection is set and lays out and redraws the table. An unchanged count returns at
// once and leaves the selection alone. Under kKeepSelection, going from 0 rows to 5 selects row 0.
void UMatrixView::setRowCount(int32_t count)
{
    bool selectFirst = false;
    if (count >= 0) {
        if (count == rowCount)
            return;
        selectFirst = rowCount == 0 && (getScrollStyle() & kKeepSelection) != 0 && count > 0;
        rowCount = count;
        // The bit set is resized before selectRow(0) below sets a bit in it.
        selection.setSize(count);
    }
    if ((getScrollStyle() & kKeepSelection) == 0)
        selection.clearAll();
    if (selectFirst)
        selectRow(0);
    placeClient(true);
    updateScrollBars();
    if (matrixClient != nullptr)
        matrixClient->invalidateAll();
    changedLater(1);
}

int32_t UMatrixView::getRowCount() const
{
    return rowCount;
}

void UMatrixView::setRowHeight(int32_t height)
{
    if (rowScale == nullptr)
        return;
    rowScale->setDefaultSize(height);
    // The rows' extent changed with the height: the client and the bars follow.
    placeClient(false);
    updateScrollBars();
    if (matrixClient != nullptr)
        matrixClient->invalidateAll();
}

int32_t UMatrixView::getRowHeight() const
{
    return rowScale != nullptr ? rowScale->getDefaultSize() : 0;
}

// The one place that decides who knows the selection: the definition under kDefinitionSelects, the
// bit set otherwise. Drawing, mouse and key code ask here and do not read the bit set themselves.
bool UMatrixView::isRowSelected(int32_t row) const
{
    if (row < 0)
        return false;
    if ((getScrollStyle() & kDefinitionSelects) != 0)
        return definition != nullptr && definition->isRowSelected(row);
    return selection.test(row);
}

void UMatrixView::selectRow(int32_t row)
{
    if (row < 0)
        return;
    if ((getScrollStyle() & kSingleSelection) != 0)
        deselectAll();
    if ((getScrollStyle() & kDefinitionSelects) != 0) {
        if (definition != nullptr)
            definition->selectRow(row);
    } else {
        // The first row selected into an empty selection becomes the anchor from which Shift
        // extends. Selecting row 4 and then row 6 leaves the anchor at 4. Under kSingleSelection
        // the selection has just been emptied, so the anchor follows each newly selected row.
        if (selection.isEmpty() && matrixClient != nullptr)
            matrixClient->setAnchorRow(row);
        selection.set(row);
    }
    redrawRow(row);
    changedLater(1);
}

void UMatrixView::deselectRow(int32_t row)
{
    if (row < 0)
        return;
    if ((getScrollStyle() & kDefinitionSelects) != 0) {
        if (definition != nullptr)
            definition->deselectRow(row);
    } else {
        selection.clear(row);
    }
    redrawRow(row);
    changedLater(1);
}

// Goes through deselectRow for each selected row, so that the definition is told and the row is
// repainted. Rows that are not selected cost just the test.
void UMatrixView::deselectAll()
{
    for (int32_t row = 0; row < rowCount; ++row) {
        if (isRowSelected(row))
            deselectRow(row);
    }
}

// Scrolls only when the row is not wholly visible, and then by making it the vertical position,
// which is counted in rows. With rows 20 high and 100 to 200 visible, row 5 (100 to 120) stays
// put, while row 10 (200 to 220) causes a scroll. The first parameter is ignored.
void UMatrixView::scrollToRow(int32_t, int32_t row)
{
    if (row < 0 || matrixClient == nullptr)
        return;
    URect visible;
    matrixClient->getVisibleRect(visible);
    if (rowTop(row) >= visible.top && rowTop(row + 1) <= visible.bottom)
        return;
    setVerticalPosition(row);
    // The scroll is carried out before returning, since callers go on to select the row or compute
    // its cell rectangle.
    flush_deferred_changes();
}

void UMatrixView::redrawRow(int32_t row)
{
    if (row >= 0 && matrixClient != nullptr)
        matrixClient->redrawRow(row);
}

void UMatrixView::rowHook(int32_t) {}

UScale* UMatrixView::getRowScale() const
{
    return rowScale;
}

void UMatrixView::setRowScale(UScale* scale)
{
    if (scale == nullptr || scale == rowScale)
        return;
    // The view shares the scale with the caller and takes a reference of its own, unlike
    // setDefinition, which takes over the caller's.
    scale->addRef();
    if (rowScale != nullptr)
        rowScale->release();
    rowScale = scale;
}

// Takes over the caller's reference to the new definition and drops the one to the old. Installing
// the present definition again changes nothing, and null leaves the table without one.
void UMatrixView::setDefinition(UMatrixDef* made)
{
    if (made == definition)
        return;
    if (definition != nullptr)
        definition->release();
    definition = made;
    if (definition != nullptr)
        definition->setOwner(this);
}

// The caller gives up its reference to the view. With no client to pass it to, the view is
// released here.
void UMatrixView::setEditor(UView* view)
{
    if (matrixClient != nullptr)
        matrixClient->setEditor(view);
    else if (view != nullptr)
        view->release();
}

void UMatrixView::update(CmObject* subject, int32_t code)
{
    // A change of the columns need not change the client's width: with 400 visible, a total
    // growing from 300 to 350 leaves it at 400. The client is then not placed again, but its
    // update still closes the editor and redraws, as the cells inside have moved.
    if (subject != nullptr && subject == columnList) {
        if (matrixClient != nullptr) {
            URect r;
            contentRect(r);
            if (r.width() != matrixClient->getFrame().width())
                placeClient(false);
        }
        updateScrollBars();
        if (matrixClient != nullptr)
            matrixClient->update(subject, code);
        return;
    }
    UScrollView::update(subject, code);
    if (definition != nullptr)
        definition->update(subject, code);
}

bool UMatrixView::parentResized(const URect& oldBounds)
{
    // The scroll view is resized first because contentRect reads the width of its client area.
    UScrollView::parentResized(oldBounds);
    if (matrixClient != nullptr) {
        URect r;
        contentRect(r);
        if (r.width() != matrixClient->getFrame().width()) {
            placeClient(false);
            updateScrollBars();
            matrixClient->redraw();
        }
    }
    return true;
}

// ---- UMatrixClient

CM_DEFINE_CLASS(UMatrixClient, 0);

UMatrixClient::UMatrixClient()
    : matrix(nullptr), editor(nullptr), dragAccepted(false), clickColumn(0), clickRow(0),
      anchorRow(-1)
{
}

UMatrixClient::UMatrixClient(const URect& frame, UMatrixView* matrix)
    : UView(frame, ""), matrix(matrix), editor(nullptr), dragAccepted(false), clickColumn(0),
      clickRow(0), anchorRow(-1)
{
    // The table takes the keys: presses give it the focus.
    setWantsFocus(true);
}

// The copy belongs to no matrix and has no editor, since the open editor is a subview of the
// original. The clicked cell and the anchor are plain numbers and are carried over.
UMatrixClient::UMatrixClient(const UMatrixClient& other)
    : UView(other), matrix(nullptr), editor(nullptr), dragAccepted(false),
      clickColumn(other.clickColumn), clickRow(other.clickRow), anchorRow(other.anchorRow)
{
}

UMatrixClient::~UMatrixClient()
{
    closeEditor();
}

// The pointer is cleared before the view is removed. If the removal gives the focus back to the
// table, focusGained calls this method again and finds nothing left to close, so the editor is not
// released twice.
void UMatrixClient::closeEditor()
{
    if (editor == nullptr)
        return;
    UView* closing = editor;
    editor = nullptr;
    if (removeSubview(closing))
        closing->release();
    flush_deferred_changes();
}

// An editor that is already open is closed first, so null simply ends editing. The new view is
// recorded once it has become a subview, and then gets the focus.
void UMatrixClient::setEditor(UView* view)
{
    closeEditor();
    if (view == nullptr)
        return;
    if (!addSubview(view))
        return;
    editor = view;
    focus_window_of(editor);
}

void UMatrixClient::update(CmObject*, int32_t)
{
    closeEditor();
    if (isAttached())
        redraw();
}

void UMatrixClient::moved()
{
    // An editor is placed over one cell, so it is closed when the client moves, as it does when
    // the table scrolls.
    closeEditor();
    UView::moved();
}

void UMatrixClient::focusGained()
{
    closeEditor();
}

bool UMatrixClient::attachToWindow(UView* parent)
{
    const bool attached = UView::attachToWindow(parent);
    // The table takes the focus only if the window has no focus view yet, so a view that got it
    // earlier keeps it.
    if (auto* window = dynamic_cast<UWindow*>(getWindow()); window != nullptr &&
                                                           window->getFocusView() == nullptr)
        window->setFocusView(this);
    return attached;
}

// ---- geometry

int32_t UMatrixClient::visibleRight() const
{
    const UView* scrollClient = getParent();
    const int32_t visible = scrollClient != nullptr ? scrollClient->getWidth() : getWidth();
    // Converts the right edge of the visible area into the client's own coordinates. Scrolled 50
    // to the right, the client's left is -50, so an area 300 wide ends at 350.
    return visible - getFrame().left;
}

URect UMatrixClient::rowRect(int32_t row) const
{
    return URect(0, matrix->rowTop(row), getWidth(), matrix->rowTop(row + 1));
}

// Finds the column by adding up widths from the left. The last visible column reaches to the
// client's right edge: with widths 100 and 80 in a client 300 wide, x = 150 hits the second column
// and its cell spans 100 to 300, cut at the visible edge. A point left of the table counts as the
// first column. On a miss the outputs are 0 and an empty rectangle, so callers must test the
// result.
bool UMatrixClient::hitTest(const UPoint& point, int32_t& columnId, int32_t& row, URect& cell)
{
    columnId = 0;
    row = 0;
    cell = URect();
    if (matrix == nullptr || matrix->getRowCount() <= 0 || matrix->getColumnList() == nullptr)
        return false;
    const UColumnList& columns = *matrix->getColumnList();
    const int32_t hitRow = matrix->rowAt(point.y);
    const int32_t visible = columns.visibleCount();
    int32_t x = 0;
    for (int32_t i = 0; i < visible; ++i) {
        const UColumn* column = columns.visibleColumnAt(i);
        const int32_t end = i == visible - 1 ? getWidth() : x + column->width;
        if (end > point.x) {
            columnId = column->id;
            row = hitRow;
            cell.set(x, matrix->rowTop(hitRow), std::min(end, visibleRight()),
                     matrix->rowTop(hitRow + 1));
            return true;
        }
        x = end;
    }
    return false;
}

// Takes a position among the visible columns, not a column id, and uses the same edges as hitTest.
// A column that starts at or beyond the visible right edge gives false and an empty rectangle.
bool UMatrixClient::cellRect(int32_t visibleIndex, int32_t row, URect& cell)
{
    cell = URect();
    if (matrix == nullptr || matrix->getColumnList() == nullptr)
        return false;
    const UColumnList& columns = *matrix->getColumnList();
    const int32_t visible = columns.visibleCount();
    if (visibleIndex < 0 || visibleIndex >= visible)
        return false;
    int32_t x = 0;
    for (int32_t i = 0; i < visibleIndex; ++i)
        x += columns.visibleColumnAt(i)->width;
    const int32_t end = visibleIndex == visible - 1 ? getWidth()
                                                    : x + columns.visibleColumnAt(visibleIndex)->width;
    const int32_t right = visibleRight();
    if (x >= right)
        return false;
    cell.set(x, matrix->rowTop(row), std::min(end, right), matrix->rowTop(row + 1));
    return true;
}

// Counts whole rows only: 210 visible with rows 20 high gives 10. It can be 0, which
// navigateEditor raises to 1.
int32_t UMatrixClient::pageRows() const
{
    URect visible;
    getVisibleRect(visible);
    const int32_t height = matrix->getRowHeight();
    return height > 0 ? visible.height() / height : 0;
}

// ---- drawing

void UMatrixClient::drawRow(UDrawPort& port, int32_t row, bool columnLines)
{
    UScheme& scheme = control_scheme();
    const uint32_t style = matrix->getScrollStyle();
    URect r = rowRect(row);
    if ((style & UMatrixView::kRowLines) != 0) {
        // The row's lowest pixel is kept for the line. A row from 20 to 40 is cut to 39, so
        // neither the selection fill nor the cells cover the line at 39.
        r.bottom -= 1;
        port.setPen(scheme.pen(kRowLinePen));
        port.moveTo(UPoint(0, r.bottom));
        port.lineTo(UPoint(getWidth(), r.bottom));
    }
    UFont font(scheme.font(kCellFont));
    if (matrix->isRowSelected(row)) {
        port.setBrush(scheme.brush(kSelectedBrush));
        port.fillRect(r);
        font.setColor(scheme.colour(kSelectedText));
        if (isFocusView()) {
            port.setPen(scheme.pen(kFocusPen));
            port.frameRect(r);
        }
    } else {
        font.setColor(scheme.colour(kPlainText));
    }
    port.setFont(font);
    const UColumnList* columns = matrix->getColumnList();
    UMatrixDef* definition = matrix->getDefinition();
    if (columns == nullptr)
        return;
    const int32_t visible = columns->visibleCount();
    URect saved;
    // Each cell is drawn with the clip set to it, so that a definition cannot paint over its
    // neighbours. The saved clip is put back after each cell, as the next column line lies outside
    // the cell.
    port.getClipRect(saved);
    int32_t x = 0;
    for (int32_t i = 0; i < visible; ++i) {
        const UColumn* column = columns->visibleColumnAt(i);
        const bool last = i == visible - 1;
        const int32_t end = last ? getWidth() : x + column->width;
        if (columnLines && !last) {
            port.setPen(scheme.pen(kColumnLinePen));
            port.moveTo(UPoint(end - 1, r.top));
            port.lineTo(UPoint(end - 1, r.bottom));
        }
        if (definition != nullptr) {
            // One pixel at the right is left free for the column line, except in the last column,
            // which has none. A first column 100 wide gets a cell ending at 99, with the line at
            // 99.
            const URect cell(x, r.top, last ? end : end - 1, r.bottom);
            // The line pen was set just above in this case, and the definition should not start
            // drawing with it.
            if (columnLines)
                port.setPen(scheme.pen(kCellPen));
            port.setClipRect(cell);
            definition->drawCell(port, cell, column->id, row);
            port.setClipRect(saved);
        }
        x = end;
    }
}

bool UMatrixClient::draw(const URect& rect)
{
    if (matrix == nullptr)
        return UView::draw(rect);
    UDrawPort port(this);
    port.setBrush(matrix->getBackground());
    port.fillRect(rect);
    const UColumnList* columns = matrix->getColumnList();
    // The lines are drawn in one go over the height of the rectangle, so drawRow is called below
    // without them. They also continue beneath the last row. The last column gets no line, and the
    // loop stops once it has passed the rectangle's right edge.
    if (columns != nullptr && (matrix->getScrollStyle() & UMatrixView::kColumnLines) != 0) {
        port.setPen(control_scheme().pen(kColumnLinePen));
        const int32_t visible = columns->visibleCount();
        int32_t x = 0;
        for (int32_t i = 0; i + 1 < visible && x <= rect.right; ++i) {
            x += columns->visibleColumnAt(i)->width;
            port.moveTo(UPoint(x - 1, rect.top));
            port.lineTo(UPoint(x - 1, rect.bottom));
        }
    }
    // Only the rows that meet the rectangle: the cost of a redraw stays that of the rows on
    // screen, whatever the row count.
    const int32_t rows = matrix->getRowCount();
    // With rows 20 high and a rectangle from 50 to 90, drawing starts at row 2 (top 40) and ends
    // before row 5, whose top of 100 lies below the rectangle.
    for (int32_t row = rows > 0 ? matrix->rowAt(rect.top) : 0; row < rows; ++row) {
        if (matrix->rowTop(row) >= std::min(rect.bottom, getHeight()))
            break;
        drawRow(port, row, false);
    }
    UView::draw(rect);
    return true;
}

// Paints at once instead of invalidating. The background is filled first to remove an earlier
// highlight; as that also wipes the column lines, drawRow is asked to draw them again.
void UMatrixClient::redrawRow(int32_t row)
{
    if (matrix == nullptr || row < 0 || row >= matrix->getRowCount() || !isShown())
        return;
    UDrawPort port(this);
    port.setBrush(matrix->getBackground());
    port.fillRect(rowRect(row));
    drawRow(port, row, (matrix->getScrollStyle() & UMatrixView::kColumnLines) != 0);
}

// ---- mouse

void UMatrixClient::reportToWindow(int32_t tag)
{
    UView* window = getWindow();
    auto* value = new (std::nothrow) UValue;
    // Either of the two may be missing, so a value that was allocated is released before giving
    // up.
    if (window == nullptr || value == nullptr) {
        if (value != nullptr)
            value->release();
        return;
    }
    value->setTag(tag);
    value->setValue(1);
    window->update(value, 1);
    value->release();
}

// Makes the rows between a and b, in either order, the whole selection, touching just the rows
// that differ. With rows 4 and 8 selected, the range 2 to 5 selects 2, 3 and 5 and deselects 8.
// Row 4 was selected already and is noted in remembered, if given, so that trackSelection does not
// deselect it when the drag shrinks.
void UMatrixClient::selectOnly(int32_t a, int32_t b, CmBitSet* remembered)
{
    const int32_t low = std::min(a, b);
    const int32_t high = std::max(a, b);
    for (int32_t row = 0; row < matrix->getRowCount(); ++row) {
        const bool selected = matrix->isRowSelected(row);
        if (row >= low && row <= high) {
            if (selected && remembered != nullptr)
                remembered->set(row);
            else if (!selected)
                matrix->selectRow(row);
        } else if (selected) {
            matrix->deselectRow(row);
        }
    }
}

// The selection drag of a press on a row; whether the press ends here (released on another
// row than the one pressed).
bool UMatrixClient::trackSelection(int32_t pressed, URect cell)
{
    const bool single = (matrix->getScrollStyle() & UMatrixView::kSingleSelection) != 0;
    const bool shift = (UController::modifierKeys() & kShiftHeld) != 0;
    CmBitSet remembered(matrix->getRowCount());
    // The value -1 marks the first pass, which handles the press itself. Later passes act only
    // when the row under the mouse has changed.
    int32_t last = -1;
    int32_t current = pressed;
    uint32_t scrolledAt = 0;
    bool waitPending = false;
    for (;;) {
        if (current != last) {
            if (last != -1) {
                // A scroll made for the previous row must be kScrollDelay old before the next one.
                // If it happened 30 ms ago, this waits another 70, which limits the speed of a
                // drag past the edge.
                if (waitPending) {
                    const uint32_t since = UController::tickCount() - scrolledAt;
                    if (since < kScrollDelay)
                        UController::wait(kScrollDelay - since);
                    waitPending = false;
                }
                // The corner lies in the direction of the drag: just beyond the cell's lower right
                // when moving down, its upper left when moving up.
                const UPoint corner = current > last ? UPoint(cell.right + 2, cell.bottom + 2)
                                                     : UPoint(cell.left, cell.top);
                if (autoScroll(corner)) {
                    scrolledAt = UController::tickCount();
                    waitPending = true;
                }
            }
            if (single) {
                if (!matrix->isRowSelected(current)) {
                    // The press clears whatever was selected before. From then on only the
                    // previous row can be selected, so deselecting that one is enough.
                    if (last == -1)
                        matrix->deselectAll();
                    else
                        matrix->deselectRow(last);
                    matrix->selectRow(current);
                }
            } else if (last != -1) {
                const int32_t anchor = anchorRow;
                // Adjusts the rows between the previous and the present position: those the range
                // from the anchor has left are deselected unless remembered, those it has reached
                // are selected. With the anchor at 3, moving from 6 to 4 deselects 5 and 6.
                // Jumping from 5 to 1 crosses the anchor, which deselects 4 and 5, keeps 3 and
                // selects 1 and 2.
                for (int32_t i = std::min(last, current); i <= std::max(last, current); ++i) {
                    const bool selected = matrix->isRowSelected(i);
                    if (selected && !remembered.test(i) &&
                        ((i < anchor && last < current && i < current) ||
                         (anchor < i && last >= current && current < i)))
                        matrix->deselectRow(i);
                    else if (!selected && ((i < anchor && last >= current && i < last) ||
                                           (anchor < i && last < current && last < i)))
                        matrix->selectRow(i);
                }
            } else if (shift && anchorRow >= 0) {
                selectOnly(anchorRow, current, &remembered);
            } else {
                matrix->deselectAll();
                matrix->selectRow(current);
            }
        }
        last = current;
        // Events are processed here until the button is released, so other code can run in the
        // middle of the drag.
        if (getMouseButtons() == 0 || the_controller == nullptr || !the_controller->processNextEvent())
            break;
        int32_t column = 0;
        int32_t row = 0;
        URect hit;
        // When the mouse is over no column, the last row and cell stay in force.
        if (hitTest(getMouseLocal(), column, row, hit)) {
            current = row;
            cell = hit;
        }
    }
    return current != pressed;
}

bool UMatrixClient::mouseDown(const UPoint& point)
{
    int32_t column = 0;
    int32_t row = 0;
    URect cell;
    if (matrix == nullptr || !hitTest(point, column, row, cell))
        return false;
    closeEditor();
    // The nested event loop may close the window meanwhile.
    addRef();
    const uint32_t style = matrix->getScrollStyle();
    bool ended = false;
    if ((style & UMatrixView::kMouseSelects) != 0) {
        // With Ctrl a press toggles its row and starts no drag. Under kSingleSelection the other
        // rows are deselected before the new one is selected.
        if ((UController::modifierKeys() & kCtrlHeld) != 0) {
            if (matrix->isRowSelected(row)) {
                matrix->deselectRow(row);
            } else {
                if ((style & UMatrixView::kSingleSelection) != 0)
                    matrix->deselectAll();
                matrix->selectRow(row);
            }
        } else {
            ended = trackSelection(row, cell);
        }
    }
    bool result = true;
    // The modifiers are read again after the drag. A press with Shift, Alt or Ctrl held changes
    // the selection at most and does not reach the definition, and neither does a drag that ended
    // on another row.
    if (!ended && (UController::modifierKeys() & (kShiftHeld | kAltHeld | kCtrlHeld)) == 0) {
        if ((style & UMatrixView::kReportToWindow) != 0 && the_controller != nullptr &&
            the_controller->isDoubleClick()) {
            reportToWindow(1);
        } else if (matrix->getDefinition() != nullptr) {
            // The cell is recorded before the definition is called, because the definition may
            // open an editor there and navigateEditor starts from these two fields.
            clickColumn = column;
            clickRow = row;
            UDrawPort port(this);
            result = matrix->getDefinition()->clickCell(port, cell, column, row, false);
        }
    }
    // This may drop the last reference, so no member is touched afterwards. The port was confined
    // to the block above and is already gone.
    release();
    return result;
}

// ---- keys

bool UMatrixClient::pressReturn()
{
    // Offers the first selected row to the definition, cell by cell from the left, until clickCell
    // answers true. The last argument is true here and false for a mouse press. The key counts as
    // handled even when no row is selected or no cell takes it.
    const UColumnList* columns = matrix->getColumnList();
    UMatrixDef* definition = matrix->getDefinition();
    int32_t row = -1;
    for (int32_t i = 0; i < matrix->getRowCount(); ++i) {
        if (matrix->isRowSelected(i)) {
            row = i;
            break;
        }
    }
    if (row < 0 || columns == nullptr || definition == nullptr)
        return true;
    clickRow = row;
    UDrawPort port(this);
    for (int32_t i = 0; i < columns->visibleCount(); ++i) {
        clickColumn = columns->idAtVisibleIndex(i);
        URect cell;
        cellRect(i, row, cell);
        if (definition->clickCell(port, cell, clickColumn, row, true))
            break;
    }
    return true;
}

bool UMatrixClient::navigate(const UKeyStroke& key)
{
    // Works out a target row, where -1 means that there is nowhere to go. The key is still handled
    // then. The anchor is read before the selection changes, since selecting into an empty
    // selection moves it.
    const int32_t rows = matrix->getRowCount();
    const bool shift = (key.modifiers & UKeyStroke::kShift) != 0;
    const int32_t anchor = anchorRow;
    int32_t target = -1;
    switch (key.code) {
    case kHome:
        if (!matrix->isRowSelected(0))
            target = 0;
        break;
    case kEnd:
        if (!matrix->isRowSelected(rows - 1))
            target = rows - 1;
        break;
    case kUp:
    case kDown: {
        int32_t first = -1;
        int32_t last = -1;
        for (int32_t i = 0; i < rows; ++i) {
            if (matrix->isRowSelected(i)) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        if (first < 0)
            return true;
        // Up and Down move the end of the selection away from the anchor. With rows 3 to 6
        // selected and the anchor at 3, that end is 6, so Down aims at 7 and Up at 5. With Shift
        // held, the latter shrinks the selection to 3 to 5.
        const int32_t end = anchor == first ? last : first;
        if (key.code == kUp && end > 0)
            target = end - 1;
        else if (key.code == kDown && end < rows - 1)
            target = end + 1;
        break;
    }
    case kPageUp:
    case kPageDown: {
        URect visible;
        getVisibleRect(visible);
        const int32_t top = matrix->rowAt(visible.top);
        const int32_t page = pageRows();
        // With row 10 at the top and 5 rows to a page, Page Down aims at 15, the first row below
        // the page. Page Up aims at 6, so that the old top row remains as the last one shown. Both
        // stop at the ends of the table.
        target = key.code == kPageUp ? std::max(0, top - page + 1) : std::min(rows - 1, top + page);
        break;
    }
    default:
        return false;
    }
    if (target < 0)
        return true;
    if ((matrix->getScrollStyle() & UMatrixView::kSingleSelection) != 0 || !shift)
        matrix->deselectAll();
    matrix->scrollToRow(0, target);
    // Without Shift the selection is empty by now, so selectRow also makes the target the new
    // anchor. With Shift the range is rebuilt from the old anchor.
    if (!shift || anchor == -1)
        matrix->selectRow(target);
    else
        selectOnly(anchor, target, nullptr);
    return true;
}

bool UMatrixClient::navigateEditor(const UKeyStroke& key)
{
    // Closes the editor, gives the focus back to the table and looks for the next cell to edit,
    // starting from the last clicked one. If that column is not found among the visible ones, the
    // search starts at the first. It ends when a cell takes the click or the table's edge is
    // reached, in which case no editor is opened.
    closeEditor();
    focus_window_of(this);
    const UColumnList* columns = matrix->getColumnList();
    UMatrixDef* definition = matrix->getDefinition();
    if (columns == nullptr || definition == nullptr)
        return true;
    const int32_t rows = matrix->getRowCount();
    const int32_t visible = columns->visibleCount();
    const bool back = (key.modifiers & UKeyStroke::kShift) != 0;
    int32_t index = std::max(0, columns->visibleIndexOfId(clickColumn));
    int32_t row = clickRow;
    const int32_t page = std::max(1, pageRows());
    UDrawPort port(this);
    for (;;) {
        int32_t nextRow = row;
        switch (key.code) {
        case kUp:
            nextRow = row - 1;
            break;
        case kDown:
            nextRow = row + 1;
            break;
        case kPageUp:
            nextRow = std::max(0, row - page);
            break;
        case kPageDown:
            nextRow = std::min(rows - 1, row + page);
            break;
        default:
            // Keys that do not move by rows step one cell and wrap at the row's end. With 3
            // visible columns, going on from the last cell of row 4 leads to the first of row 5;
            // with Shift, the first cell of row 4 leads back to the last of row 3.
            if (!back && ++index >= visible) {
                index = 0;
                ++nextRow;
            } else if (back && --index < 0) {
                index = visible - 1;
                --nextRow;
            }
            break;
        }
        // Leaving the table ends the search. Page Up or Page Down that stays on the same row must
        // end it too, or a cell that refuses the click would be offered again without end.
        if (nextRow < 0 || nextRow >= rows || (nextRow == row && key.code >= kPageUp &&
                                               key.code <= kPageDown))
            return true;
        if (nextRow != row) {
            matrix->deselectRow(row);
            matrix->selectRow(nextRow);
        }
        row = nextRow;
        // The fields follow each step before the click, so the next key continues from the cell
        // reached here. Scrolling comes before cellRect, which depends on what is visible.
        clickColumn = columns->idAtVisibleIndex(index);
        clickRow = row;
        matrix->scrollToRow(0, row);
        URect cell;
        cellRect(index, row, cell);
        if (definition->clickCell(port, cell, clickColumn, row, true))
            return true;
    }
}

// Under kReportToWindow, Return and Enter report 1 to the window and Escape reports -1, and the
// definition sees none of them. Otherwise Return and Enter go to pressReturn, while Escape is
// passed on like an ordinary key. Tab without an open editor is left unhandled.
bool UMatrixClient::keyDown(const UKeyStroke& key)
{
    if (matrix == nullptr)
        return UView::keyDown(key);
    const bool report = (matrix->getScrollStyle() & UMatrixView::kReportToWindow) != 0;
    if (key.code == kReturn || key.code == kEnter) {
        if (report) {
            reportToWindow(1);
            return true;
        }
        return pressReturn();
    }
    if (key.code == kEscape && report) {
        reportToWindow(-1);
        return true;
    }
    if (isNavigationKey(key.code)) {
        if (editor != nullptr)
            return navigateEditor(key);
        if (key.code != kTab)
            return navigate(key);
        return false;
    }
    // The qualified call runs the plain view's handling on the matrix and bypasses any override in
    // the matrix's own classes.
    return matrix->UView::keyDown(key);
}

bool UMatrixClient::keyUp(const UKeyStroke& key)
{
    return matrix != nullptr ? matrix->UView::keyUp(key) : UView::keyUp(key);
}

// ---- drag and drop

bool UMatrixClient::acceptsDrag(const UPoint& point, UDragPack* pack)
{
    if (matrix == nullptr || (matrix->getScrollStyle() & UMatrixView::kDragAndDrop) == 0)
        return false;
    int32_t column = 0;
    int32_t row = 0;
    URect cell;
    if (!hitTest(point, column, row, cell)) {
        // A drag that is over no cell is still offered to the definition, with -1 for both column
        // and row. The answer is kept for dragMoved and dragExited, which repeat it without asking
        // the definition again.
        column = -1;
        row = -1;
    }
    UMatrixDef* definition = matrix->getDefinition();
    dragAccepted = definition != nullptr && definition->dragOver(pack, column, row);
    return dragAccepted;
}

bool UMatrixClient::dragExited(const UPoint&, UDragPack*)
{
    return matrix != nullptr && (matrix->getScrollStyle() & UMatrixView::kDragAndDrop) != 0 &&
           dragAccepted;
}

bool UMatrixClient::dragMoved(const UPoint& point, UDragPack* pack)
{
    return dragExited(point, pack);
}

int32_t UMatrixClient::drop(const UPoint& point, UDragPack* pack)
{
    if (matrix == nullptr || (matrix->getScrollStyle() & UMatrixView::kDragAndDrop) == 0)
        return 0;
    int32_t column = 0;
    int32_t row = 0;
    URect cell;
    if (!hitTest(point, column, row, cell)) {
        column = -1;
        row = -1;
    }
    // The definition's answer does not affect the result: with the drag style set it is 2, without
    // it 0.
    if (UMatrixDef* definition = matrix->getDefinition())
        definition->drop(pack, column, row);
    return 2;
}
