/*
 * Shows a strip of column titles over a shared, storable list of columns and lets the mouse resize
 * and reorder them. The view holds a reference to the list and depends on it; edits of width,
 * title, visibility and order announce a change, which comes back through update as a redraw.
 * Mouse movement picks the column for a resize or a move, and a press then runs a nested event
 * loop for that column and writes the result to the list afterwards. A column keeps its id when
 * moved, while its index follows the order.
 */
#include "framework/ui/views/column_view.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/bit_set.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/stream.h"
#include "framework/ui/controls/control.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/pen.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/views/sprite.h"

namespace {

constexpr int32_t kHeaderBrush = 12;    // the scheme's face behind titles
constexpr int32_t kTitleFont = 2;
constexpr int32_t kBarColour = 8;       // colour table entry of the resize bar
constexpr int32_t kFrameColour = 0;     // colour table entry of the moved title's frame
constexpr int32_t kCellOverhang = 2;    // the last cell's right border lies outside the view
constexpr uint32_t kHeaderSizing = 0x700;  // keeps left and top, follows the right edge

// One header cell: the raised frame and, when given, the title clipped to the cell less the
// margin on the right.
void drawHeaderCell(UDrawPort& port, const URect& cell, const char* title)
{
    control_scheme().drawRaisedFace(port, cell, nullptr);
    if (title == nullptr || *title == '\0')
        return;
    URect clip(cell);
    clip.right -= UColumnView::kTitleMargin;
    // The caller goes on drawing with this port, so its clip is put back after the text.
    URect saved;
    port.getClipRect(saved);
    port.setClipRect(clip);
    port.drawStringInRect(title, cell, 1, UColumnView::kTitleMargin);
    port.setClipRect(saved);
}

// The feedback bar of a resize drag.
void drawResizeBar(UDrawPort& port, USprite& sprite)
{
    port.setFillColor(kBarColour);
    port.fillRect(sprite.getRect());
}

// The title cell that follows the mouse in a move drag, with the view it belongs to.
class MovedTitleSprite : public USprite {
public:
    MovedTitleSprite(const URect& rect, USpriteDrawFunction draw, const UPoint& grab, UColumnView* view)
        : USprite(rect, draw, grab, 0), view(view) {}
    UColumnView* const view;
};

// Draws the title under the mouse. The cast holds because moveDrag gives this function only to a
// MovedTitleSprite; a null column leaves the frame without text.
void drawMovedTitle(UDrawPort& port, USprite& sprite)
{
    UColumnView* view = static_cast<MovedTitleSprite&>(sprite).view;
    const UColumn* column = view->getMoveColumn();
    URect r(sprite.getRect());
    r.left += 1;
    r.top += 1;
    port.setBrush(control_scheme().brush(kHeaderBrush));
    port.fillRect(r);
    port.setFont(view->getFont());
    if (column != nullptr) {
        URect text(r);
        text.right -= UColumnView::kTitleMargin;
        port.drawStringInRect(column->title.getText(), text, 1, UColumnView::kTitleMargin);
    }
    UPen pen(kFrameColour);
    pen.setWidth(2);
    port.setPen(pen);
    port.frameRect(r);
}

// Runs the nested event loop of a drag: step gets the mouse in window coordinates each time,
// until the buttons are let go or the controller stops.
template <class Step>
void trackMouse(UView& view, Step step)
{
    for (;;) {
        // The step runs before the buttons are tested, so it sees the starting position even for a
        // short click and, after a normal release, the final one.
        UPoint mouse = view.getMouseLocal();
        view.localToWindow(mouse);
        step(mouse);
        if (UView::getMouseButtons() == 0 || the_controller == nullptr ||
            !the_controller->processNextEvent())
            break;
    }
}

}  // namespace

// ---- UColumn

CM_DEFINE_CLASS(UColumn, 1);

UColumn::UColumn() : width(0), minWidth(0), id(0), columnFlags(kMovable | kVisible) {}

// A minWidth of -1 makes the starting width the minimum as well.
UColumn::UColumn(int32_t width_, const char* title_, int32_t minWidth_, bool movable)
    : width(width_), minWidth(minWidth_ == -1 ? width_ : minWidth_), title(title_), id(0),
      columnFlags(kVisible | (movable ? kMovable : 0))
{
}

UColumn::UColumn(const UColumn& other)
    : CmObject(other), width(other.width), minWidth(other.minWidth), title(other.title),
      id(other.id), columnFlags(other.columnFlags)
{
}

UColumn::~UColumn() = default;

bool UColumn::read(FArchive& archive)
{
    FStream& stream = *archive.stream();
    const int16_t version = archive.classVersion();
    if (version != 0 && version != 1)
        return false;
    // Everything is read into locals first, so a read that breaks off part way leaves the column
    // as it was.
    int32_t w = 0;
    int32_t m = 0;
    int32_t i = 0;
    CmString t;
    if (!stream.getInt(w) || !stream.getInt(m) || !t.read(archive) || !stream.getInt(i))
        return false;
    // A column narrower than a pixel is what addColumn refuses.
    if (w < 1)
        return false;
    uint32_t flags = 0;
    // Version 0 stored a 16-bit movable mark and no visibility, so its columns come up visible;
    // version 1 stores the whole flag word.
    if (version == 0) {
        int16_t movable = 0;
        if (!stream.getShort(movable))
            return false;
        flags = kVisible | (movable != 0 ? kMovable : 0);
    } else if (!stream.getUInt(flags)) {
        return false;
    }
    width = w;
    minWidth = m;
    title = t;
    id = i;
    columnFlags = flags;
    return !archive.hasError();
}

bool UColumn::write(FArchive& archive)
{
    FStream& stream = *archive.stream();
    // The order width, minimum, title, id, flags has to match read, and the flag word makes this
    // the version 1 form.
    stream.writeInt(width).writeInt(minWidth);
    if (!title.write(archive))
        return false;
    stream.writeInt(id).writeInt(int32_t(columnFlags));
    return !archive.hasError();
}

// ---- UColumnList

CM_DEFINE_CLASS(UColumnList, 0);

namespace {

// Columns are summed in 64 bits, as a count of wide columns passes 32; a position beyond
// the last pixel coordinate answers that coordinate.
int32_t clampedWidth(int64_t x)
{
    return int32_t(std::min<int64_t>(x, std::numeric_limits<int32_t>::max()));
}

}  // namespace

UColumnList::UColumnList() : UColumnList(3) {}

UColumnList::UColumnList(int flags) : listFlags(uint32_t(flags))
{
    columns.setOwnsObjects(true);
}

UColumnList::UColumnList(const UColumnList& other) : FShared(other), listFlags(other.listFlags)
{
    columns.setOwnsObjects(true);
    columns.addAll(other.columns);
}

UColumnList::~UColumnList() = default;

bool UColumnList::write(FArchive& archive)
{
    if (!columns.write(archive))
        return false;
    archive.stream()->writeInt(int32_t(listFlags));
    return !archive.hasError();
}

bool UColumnList::read(FArchive& archive)
{
    // The old columns go before the read, so a failed read leaves an empty list with its former
    // flags.
    columns.removeAll();
    CmLinkedList read;
    bool ok = read.read(archive);
    std::vector<CmObject*> elements;
    while (CmObject* element = read.removeFirst()) {
        // A back-reference would put one column in two places, which the owning list
        // would delete twice; anything but a column has no place here.
        if (std::find(elements.begin(), elements.end(), element) != elements.end()) {
            archive.releaseAfterRead(element);
            ok = false;
            continue;
        }
        elements.push_back(element);
        ok = ok && element->isKindOf("UColumn");
    }
    uint32_t flags = 0;
    ok = ok && archive.stream()->getUInt(flags) && !archive.hasError();
    if (!ok) {
        for (CmObject* element : elements)
            archive.releaseAfterRead(element);
        return false;
    }
    for (CmObject* element : elements)
        columns.append(element);
    listFlags = flags;
    return true;
}

bool UColumnList::addColumn(int32_t width, const char* title, int32_t minWidth, int32_t movable)
{
    if (width < 1)
        return false;
    // -1 takes the list's own moving setting; 0 fixes the column and any other number makes it
    // movable.
    const bool canMove = movable == -1 ? isMovingEnabled() : movable != 0;
    auto* column = new (std::nothrow) UColumn(width, title, minWidth, canMove);
    return column != nullptr && addColumnObject(column);
}

// Takes ownership of the column: when the list refuses it, it is deleted here, so the caller must
// not touch it after false. The id is the count before appending, so the first column gets 0 and
// the second 1. No notice goes out from here.
bool UColumnList::addColumnObject(UColumn* column)
{
    if (column == nullptr)
        return false;
    column->id = count();
    if (!columns.append(column)) {
        delete column;
        return false;
    }
    return true;
}

int32_t UColumnList::count() const
{
    return columns.size();
}

int32_t UColumnList::visibleCount() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < count(); ++i)
        n += columnAt(i)->isVisible() ? 1 : 0;
    return n;
}

bool UColumnList::removeColumn(int32_t id)
{
    UColumn* column = columnById(id);
    return column != nullptr && columns.remove(column);
}

void UColumnList::removeAll()
{
    columns.removeAll();
}

UColumn* UColumnList::columnAt(int32_t index) const
{
    return static_cast<UColumn*>(columns.at(index));
}

UColumn* UColumnList::columnById(int32_t id) const
{
    for (int32_t i = 0; i < count(); ++i) {
        if (columnAt(i)->id == id)
            return columnAt(i);
    }
    return nullptr;
}

UColumn* UColumnList::columnByTitle(const char* title) const
{
    if (title == nullptr)
        return nullptr;
    for (int32_t i = 0; i < count(); ++i) {
        if (columnAt(i)->title.equalsText(title))
            return columnAt(i);
    }
    return nullptr;
}

UColumn* UColumnList::visibleColumnAt(int32_t visibleIndex) const
{
    if (visibleIndex < 0)
        return nullptr;
    for (int32_t i = 0; i < count(); ++i) {
        UColumn* column = columnAt(i);
        // The index counts down on visible columns only. With A hidden and B and C visible, index
        // 1 drops to 0 at B and matches at C.
        if (column->isVisible() && visibleIndex-- == 0)
            return column;
    }
    return nullptr;
}

// Compares addresses and does not read through the pointer, so a drag can ask whether its column
// is still in the list.
int32_t UColumnList::indexOfColumn(const UColumn* column) const
{
    for (int32_t i = 0; i < count(); ++i) {
        if (columnAt(i) == column)
            return i;
    }
    return -1;
}

// Adds up the visible widths before the column. Widths 50, 30 (hidden) and 70 give the spans
// 0..50, 50..50 and 50..120. A column outside the list gives false and leaves left and right
// untouched.
bool UColumnList::spanOf(const UColumn* column, int32_t& left, int32_t& right) const
{
    int64_t x = 0;
    for (int32_t i = 0; i < count(); ++i) {
        const UColumn* c = columnAt(i);
        if (c == column) {
            left = clampedWidth(x);
            right = clampedWidth(x + (c->isVisible() ? c->width : 0));
            return true;
        }
        if (c->isVisible())
            x += c->width;
    }
    return false;
}

bool UColumnList::spanAtIndex(int32_t index, int32_t& left, int32_t& right) const
{
    const UColumn* column = columnAt(index);
    return column != nullptr && spanOf(column, left, right);
}

bool UColumnList::spanById(int32_t id, int32_t& left, int32_t& right) const
{
    const UColumn* column = columnById(id);
    return column != nullptr && spanOf(column, left, right);
}

// Right edges are exclusive: with widths 50 and 70, x = 49 gives 0, 50 gives 1 and 120 gives -1. A
// negative x falls in the first visible column.
int32_t UColumnList::visibleIndexAtX(int32_t x) const
{
    int64_t right = 0;
    int32_t visible = 0;
    for (int32_t i = 0; i < count(); ++i) {
        const UColumn* c = columnAt(i);
        if (!c->isVisible())
            continue;
        right += c->width;
        if (x < right)
            return visible;
        ++visible;
    }
    return -1;
}

int32_t UColumnList::idAtX(int32_t x) const
{
    // A miss needs no test here: -1 is refused by visibleColumnAt and comes back as -1.
    return idAtVisibleIndex(visibleIndexAtX(x));
}

int32_t UColumnList::visibleIndexOfId(int32_t id) const
{
    int32_t visible = 0;
    for (int32_t i = 0; i < count(); ++i) {
        const UColumn* c = columnAt(i);
        if (c->id == id)
            return c->isVisible() ? visible : -1;
        if (c->isVisible())
            ++visible;
    }
    return -1;
}

int32_t UColumnList::idAtVisibleIndex(int32_t visibleIndex) const
{
    const UColumn* column = visibleColumnAt(visibleIndex);
    return column != nullptr ? column->id : -1;
}

int32_t UColumnList::totalWidth() const
{
    int64_t total = 0;
    for (int32_t i = 0; i < count(); ++i) {
        if (columnAt(i)->isVisible())
            total += columnAt(i)->width;
    }
    return clampedWidth(total);
}

void UColumnList::announce()
{
    changed(1);
}

bool UColumnList::setMinWidth(int32_t id, int32_t minWidth)
{
    UColumn* column = columnById(id);
    if (column == nullptr)
        return false;
    column->minWidth = minWidth;
    // Raises a width that falls under the new minimum, so that 80 with a minimum of 100 becomes
    // 100. Only then is there anything to redraw and announce.
    if (column->width < minWidth) {
        column->width = minWidth;
        announce();
    }
    return true;
}

bool UColumnList::setTitle(int32_t id, const char* title)
{
    UColumn* column = columnById(id);
    if (column == nullptr)
        return false;
    column->title.assign(title != nullptr ? title : "");
    announce();
    return true;
}

bool UColumnList::setWidth(int32_t id, int32_t width)
{
    UColumn* column = columnById(id);
    // A width under the minimum is refused, not raised to it.
    if (column == nullptr || width < column->minWidth)
        return false;
    column->width = width;
    announce();
    return true;
}

bool UColumnList::setVisible(int32_t id, bool visible)
{
    UColumn* column = columnById(id);
    // False also stands for a column that is already in the wanted state; no notice is sent then.
    if (column == nullptr || column->isVisible() == visible)
        return false;
    column->columnFlags = visible ? (column->columnFlags | UColumn::kVisible)
                                  : (column->columnFlags & ~UColumn::kVisible);
    announce();
    return true;
}

// The bits are indexed by column id, not by position. All changes share one notice at the end, and
// a set that matches the present state sends none.
bool UColumnList::setVisibility(const CmBitSet& visible)
{
    bool any = false;
    for (int32_t i = 0; i < count(); ++i) {
        UColumn* column = columnAt(i);
        const bool on = visible.test(column->id);
        if (column->isVisible() != on) {
            column->columnFlags ^= UColumn::kVisible;
            any = true;
        }
    }
    if (any)
        announce();
    return true;
}

bool UColumnList::getVisibility(CmBitSet& out) const
{
    if (count() == 0)
        return false;
    int32_t bits = 0;
    // The set must reach the highest id, which can exceed the count once columns were removed: ids
    // 0 and 4 need 5 bits.
    for (int32_t i = 0; i < count(); ++i)
        bits = std::max(bits, columnAt(i)->id + 1);
    out.setSize(bits);
    out.clearAll();
    for (int32_t i = 0; i < count(); ++i) {
        if (columnAt(i)->isVisible())
            out.set(columnAt(i)->id);
    }
    return true;
}

// Both numbers are positions in the list as it is before the move; to names the gap before that
// index, with count() for the end. Moving from 0 to 2 in A B C D takes A out, reduces the target
// to 1 and gives B A C D.
bool UColumnList::moveColumn(int32_t from, int32_t to)
{
    UColumn* column = columnAt(from);
    if (column == nullptr || to < 0 || to > count() || to == from)
        return false;
    // Ownership is switched off around the removal, or the list would delete the column that is
    // put back below.
    columns.setOwnsObjects(false);
    columns.removeAt(from);
    if (to > from)
        --to;
    columns.insertAt(to, column);
    columns.setOwnsObjects(true);
    announce();
    return true;
}

// Adds shift, which may be negative, without looking at the minimum width; resizeDrag has limited
// it beforehand.
void UColumnList::growColumn(UColumn* column, int32_t shift)
{
    if (column == nullptr || shift == 0)
        return;
    column->width += shift;
    announce();
}

// ---- UColumnView

CM_DEFINE_CLASS(UColumnView, 0);

UColumnView::UColumnView()
    : owner(nullptr), resizeColumn(nullptr), moveColumn(nullptr), columnList(nullptr),
      viewState(0)
{
}

UColumnView::UColumnView(const URect& frame, UColumnList* list, UView* owner)
    : UView(frame, ""), owner(owner), resizeColumn(nullptr), moveColumn(nullptr),
      columnList(nullptr), font(control_scheme().font(kTitleFont)), viewState(0)
{
    font.setColor(UColor(0));
    setSizing(int16_t(kHeaderSizing));
    watch(list);
}

// Places the header directly above the owner: with height 20 and an owner whose top is 100, it
// spans 80 to 99. Without an owner the frame stays empty until it is set.
UColumnView::UColumnView(int height, UColumnList* list, UView* owner)
    : UColumnView(URect(), list, owner)
{
    if (owner != nullptr) {
        const URect& f = owner->getFrame();
        setFrame(URect(f.left, f.top - height, f.right, f.top - 1), true);
    }
}

// The list pointer starts null so that watch takes a reference and a dependency for the copy
// itself. A drag in progress is not copied.
UColumnView::UColumnView(const UColumnView& other)
    : UView(other), owner(other.owner), resizeColumn(nullptr), moveColumn(nullptr),
      columnList(nullptr), font(other.font), viewState(0)
{
    watch(other.columnList);
}

UColumnView::~UColumnView()
{
    watch(nullptr);
}

// The one place that exchanges the list, keeping reference and dependency paired. The new list is
// taken before the old one is let go. The picked columns belong to the old list, so they are
// cleared with it.
void UColumnView::watch(UColumnList* list)
{
    if (list == columnList)
        return;
    if (list != nullptr) {
        list->addRef();
        list->addDependent(this);
    }
    if (columnList != nullptr) {
        columnList->removeDependent(this);
        columnList->release();
    }
    columnList = list;
    resizeColumn = nullptr;
    moveColumn = nullptr;
}

void UColumnView::setColumnList(UColumnList* list)
{
    if (list == columnList)
        return;
    watch(list);
    if (isAttached())
        redraw();
}

void UColumnView::setFont(const UFont& titleFont)
{
    font = titleFont;
}

void UColumnView::setTracking(bool tracking)
{
    viewState = tracking ? (viewState | kTracking) : (viewState & ~kTracking);
}

void UColumnView::update(CmObject* subject, int32_t)
{
    if (subject != nullptr && subject == columnList)
        redraw();
}

bool UColumnView::draw(const URect& rect)
{
    if (columnList == nullptr)
        return true;
    UDrawPort port(this);
    port.setBrush(control_scheme().brush(kHeaderBrush));
    port.fillRect(rect);
    port.setFont(font);
    URect area(getLocalBounds());
    const int32_t visible = columnList->visibleCount();
    // With one visible column its title fills the whole strip whatever its width; with none, an
    // empty cell does.
    if (visible <= 1) {
        area.right += kCellOverhang;
        const UColumn* only = columnList->visibleColumnAt(0);
        drawHeaderCell(port, area, only != nullptr ? only->title.getText() : nullptr);
        return true;
    }
    const int32_t viewRight = getWidth();
    int32_t x = 0;
    for (int32_t i = 0; i < columnList->count() && x <= viewRight; ++i) {
        const UColumn* column = columnList->columnAt(i);
        if (!column->isVisible())
            continue;
        const URect cell(x, area.top, x + column->width, area.bottom);
        drawHeaderCell(port, cell, column->title.getText());
        x = cell.right;
    }
    // The space right of the last column gets an untitled cell, its right border pushed out of
    // view.
    if (x < viewRight)
        drawHeaderCell(port, URect(x, area.top, viewRight + kCellOverhang, area.bottom), nullptr);
    return true;
}

// Walks the visible columns from the left and picks at most one, for a resize or a move. While a
// drag is tracking it returns at once, so the drag's pick stays put.
bool UColumnView::mouseMoved(const UPoint& point)
{
    if (isTracking() || columnList == nullptr || !columnList->isMouseEnabled() ||
        columnList->count() <= 1)
        return true;
    const bool hadResize = resizeColumn != nullptr;
    const bool hadMove = moveColumn != nullptr;
    UColumn* const oldResize = resizeColumn;
    UColumn* const oldMove = moveColumn;
    resizeColumn = nullptr;
    moveColumn = nullptr;
    int32_t x = 0;
    for (int32_t i = 0; i < columnList->count(); ++i) {
        UColumn* column = columnList->columnAt(i);
        if (!column->isVisible())
            continue;
        const int32_t left = x;
        const int32_t right = x + column->width;
        // The edge test comes before the move test, and a column's right edge is met before its
        // neighbour's body, so the slack on both sides of a border resizes the left column. Were
        // the slack 3, an edge at 100 would answer from 97 to 103.
        if (right - kEdgeSlack <= point.x && point.x <= right + kEdgeSlack) {
            resizeColumn = column;
            break;
        }
        if (columnList->isMovingEnabled() && column->isMovable() && left < point.x &&
            point.x < right) {
            moveColumn = column;
            break;
        }
        if (point.x < right + kEdgeSlack)
            break;
        x = right;
    }
    // The cursor changes only when the picked column does; it falls back to 0 when a pick is lost.
    if (resizeColumn != nullptr && resizeColumn != oldResize)
        show_cursor_number(*this, kResizeCursor);
    else if (moveColumn != nullptr && moveColumn != oldMove)
        show_cursor_number(*this, kMoveCursor);
    else if (resizeColumn == nullptr && moveColumn == nullptr && (hadResize || hadMove))
        show_cursor_number(*this, 0);
    return true;
}

bool UColumnView::mouseEntered(const UPoint& point)
{
    return mouseMoved(point);
}

bool UColumnView::mouseExited(const UPoint&)
{
    if (isTracking())
        return true;
    if (resizeColumn != nullptr || moveColumn != nullptr)
        show_cursor_number(*this, 0);
    resizeColumn = nullptr;
    moveColumn = nullptr;
    return true;
}

// Works on the column that mouseMoved picked; the press point itself is not used. The tracking
// flag keeps mouseMoved and mouseExited from changing that pick while the nested loop delivers
// events.
bool UColumnView::mouseDown(const UPoint&)
{
    // The nested event loop may close the window meanwhile.
    addRef();
    setTracking(true);
    if (resizeColumn != nullptr)
        resizeDrag();
    else if (columnList != nullptr && columnList->isMovingEnabled())
        moveDrag();
    setTracking(false);
    release();
    return true;
}

void UColumnView::resizeDrag()
{
    UView* window = getWindow();
    if (window == nullptr || columnList == nullptr)
        return;
    columnList->addRef();
    UColumn* column = resizeColumn;
    int32_t left = 0;
    int32_t right = 0;
    if (!columnList->spanOf(column, left, right)) {
        columnList->release();
        return;
    }
    UPoint edgePoint(right, 0);
    localToWindow(edgePoint);
    const int32_t startEdge = edgePoint.x;
    // The leftmost place for the edge: at 300 with width 100 and minimum 40, it is 300 + 40 - 100
    // = 240.
    const int32_t lowest = startEdge + column->minWidth - column->width;
    // The bar reaches down across the owner, so it is drawn through the window's port instead of
    // this view's.
    UPoint bottom(0, owner != nullptr ? owner->getHeight() : getHeight());
    (owner != nullptr ? owner : this)->localToWindow(bottom);
    const URect bar(startEdge - 2, edgePoint.y, startEdge + 2, bottom.y);
    UDrawPort port(window);
    auto* sprite = new USprite(bar, &drawResizeBar, UPoint(startEdge, edgePoint.y), 0);
    sprite->show(port, port.getClip());
    bool started = false;
    int32_t startMouse = 0;
    int32_t edge = startEdge;
    trackMouse(*this, [&](const UPoint& mouse) {
        if (!started) {
            started = true;
            // Later positions count from the first one, so a press a few pixels beside the edge
            // does not make it jump.
            startMouse = mouse.x;
            return;
        }
        const int32_t next = std::max(lowest, startEdge + mouse.x - startMouse);
        if (next != edge) {
            edge = next;
            sprite->moveTo(port, UPoint(edge, edgePoint.y));
        }
    });
    sprite->hide(port);
    sprite->release();
    // The list may have lost the column while the nested loop ran.
    if (columnList->indexOfColumn(column) >= 0)
        columnList->growColumn(column, edge - startEdge);
    columnList->release();
}

// Carries a picture of the title along with the mouse and reorders the list once, after the loop.
void UColumnView::moveDrag()
{
    UView* window = getWindow();
    if (window == nullptr || columnList == nullptr || columnList->count() <= 1 ||
        moveColumn == nullptr || !moveColumn->isMovable())
        return;
    columnList->addRef();
    UColumn* column = moveColumn;
    const int32_t from = columnList->indexOfColumn(column);
    int32_t left = 0;
    int32_t right = 0;
    columnList->spanOf(column, left, right);
    UPoint origin(0, 0);
    localToWindow(origin);
    const URect cell(origin.x + left, origin.y, origin.x + right, origin.y + getHeight());
    UDrawPort port(window);
    bool started = false;
    int32_t startMouse = 0;
    int32_t shift = 0;
    MovedTitleSprite* sprite = nullptr;
    trackMouse(*this, [&](const UPoint& mouse) {
        // Held within the strip, so a mouse beyond either end counts as being at that end.
        const int32_t x = std::clamp(mouse.x - origin.x, 0, getWidth());
        if (!started) {
            started = true;
            startMouse = x;
            sprite = new (std::nothrow) MovedTitleSprite(cell, &drawMovedTitle, UPoint(x, origin.y), this);
            // Without memory for the sprite the drag goes on unseen; shift is still followed.
            if (sprite != nullptr)
                sprite->show(port, port.getClip());
            return;
        }
        shift = x - startMouse;
        if (sprite != nullptr)
            sprite->moveTo(port, UPoint(x, origin.y));
    });
    if (sprite != nullptr) {
        sprite->hide(port);
        sprite->release();
    }
    // The nested loop may have changed the list, so the column must still stand where the drag
    // began. A click without movement leaves shift at 0 and ends here.
    if (shift != 0 && columnList->indexOfColumn(column) == from) {
        const int32_t newLeft = left + shift;
        int32_t target = 0;
        int32_t edge = 0;
        // Counts the columns whose left edge is at or before the new left edge. With three columns
        // 100 wide, the first dragged by 150 has its left at 150: edges 0 and 100 count, 200 does
        // not, so the target is 2 and moveColumn puts it between the other two.
        for (int32_t i = 0; i < columnList->count(); ++i) {
            const UColumn* c = columnList->columnAt(i);
            if (edge <= newLeft)
                ++target;
            if (c->isVisible())
                edge += c->width;
        }
        bool free = true;
        // Each column from the lower to the higher position, both included, must be movable, or
        // the order stays. A target equal to the count is cut to the last index.
        const int32_t last = std::min(std::max(from, target), columnList->count() - 1);
        for (int32_t i = std::min(from, target); i <= last; ++i)
            free = free && columnList->columnAt(i)->isMovable();
        if (target != from && free)
            columnList->moveColumn(from, target);
    }
    columnList->release();
}
