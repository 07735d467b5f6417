// Column lists and their header: ids, spans and visibility, the setters' announcements, the
// archive form (both versions and damaged input), and the header's mouse: hover cursors,
// resizing a column by its right edge and moving a column by its title.

#include <cstring>
#include <limits>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/bit_set.h"
#include "framework/core/class_registry.h"
#include "framework/core/linked_list.h"
#include "framework/core/memory_stream.h"
#include "framework/core/stream.h"
#include "framework/ui/drawing/cursor.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/views/column_view.h"

// A column that writes the first archive form (a 16-bit movable flag in place of the flags),
// under a name of the same length as the real class so that the bytes can be renamed.
class XColumn : public UColumn {
    CM_DECLARE_CLASS(XColumn, UColumn)
public:
    XColumn() = default;
    XColumn(const XColumn&) = default;
    bool write(FArchive& archive) override
    {
        FStream& stream = *archive.stream();
        stream.writeInt(width).writeInt(minWidth);
        title.write(archive);
        stream.writeInt(id).writeShort(isMovable() ? 1 : 0);
        return true;
    }
};
CM_DEFINE_CLASS(XColumn, 0);

namespace controltest {
namespace {

using Bytes = std::vector<uint8_t>;

UColumnList* threeColumns(int w0 = 100, int w1 = 100, int w2 = 100, int flags = 3)
{
    auto* list = new UColumnList(flags);
    EXPECT_TRUE(list->addColumn(w0, "Name"));
    EXPECT_TRUE(list->addColumn(w1, "Size"));
    EXPECT_TRUE(list->addColumn(w2, "Date"));
    return list;
}

Bytes written(UColumnList& list)
{
    FMemoryStream stream;
    FArchive archive(stream, true);
    EXPECT_TRUE(archive.writeContents(list));
    return Bytes(stream.data(), stream.data() + stream.size());
}

bool readInto(UColumnList& list, Bytes bytes)
{
    FMemoryStream stream(bytes.data(), int32_t(bytes.size()));
    FArchive archive(stream, false);
    return archive.readContents(list);
}

std::vector<int32_t> orderOf(const UColumnList& list)
{
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < list.count(); ++i)
        ids.push_back(list.columnAt(i)->id);
    return ids;
}

TEST(ColumnList, IdsStayWithTheirColumnsWhenColumnsHide)
{
    UColumnList* list = threeColumns();
    EXPECT_EQ(orderOf(*list), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(list->setVisible(1, false));
    EXPECT_FALSE(list->setVisible(1, false));  // unchanged
    EXPECT_EQ(list->visibleCount(), 2);
    EXPECT_EQ(list->idAtVisibleIndex(1), 2);
    EXPECT_EQ(list->visibleIndexOfId(1), -1);
    EXPECT_EQ(list->visibleIndexOfId(2), 1);
    EXPECT_EQ(list->visibleColumnAt(1)->title.getText(), std::string("Date"));
    EXPECT_EQ(list->columnByTitle("Size"), list->columnById(1));
    EXPECT_EQ(list->columnByTitle("Other"), nullptr);
    int32_t left = 0;
    int32_t right = 0;
    ASSERT_TRUE(list->spanById(2, left, right));
    EXPECT_EQ(left, 100);
    EXPECT_EQ(right, 200);

    // Removing leaves a gap in the ids.
    EXPECT_TRUE(list->removeColumn(0));
    EXPECT_FALSE(list->removeColumn(0));
    EXPECT_TRUE(list->addColumn(50, "New"));
    EXPECT_EQ(orderOf(*list), (std::vector<int32_t>{1, 2, 2}));
    list->release();
}

TEST(ColumnList, PixelPositionsFindTheVisibleColumn)
{
    UColumnList* list = threeColumns(100, 80, 120);
    struct Case {
        int x, id, index;
    };
    for (const Case c : {Case{0, 0, 0}, Case{99, 0, 0}, Case{179, 1, 1}, Case{180, 2, 2}, Case{299, 2, 2},
                         Case{300, -1, -1}}) {
        EXPECT_EQ(list->idAtX(c.x), c.id) << c.x;
        EXPECT_EQ(list->visibleIndexAtX(c.x), c.index) << c.x;
    }
    EXPECT_EQ(list->totalWidth(), 300);
    list->setVisible(0, false);
    EXPECT_EQ(list->idAtX(50), 1);
    EXPECT_EQ(list->totalWidth(), 200);
    int32_t left = 0;
    int32_t right = 0;
    ASSERT_TRUE(list->spanAtIndex(2, left, right));
    EXPECT_EQ(left, 80);
    EXPECT_EQ(right, 200);
    EXPECT_FALSE(list->spanAtIndex(3, left, right));
    list->release();
}

TEST(ColumnList, SettersAnnounceOnceAndRefuseWhatTheyCannotDo)
{
    UColumnList* list = threeColumns(100, 80, 120);
    Listener listener;
    list->addDependent(&listener);

    EXPECT_FALSE(list->addColumn(0, "Zero"));
    EXPECT_EQ(list->count(), 3);
    EXPECT_TRUE(list->setMinWidth(1, 90));
    EXPECT_EQ(list->columnById(1)->width, 90);
    EXPECT_EQ(listener.heard.size(), 1u);
    EXPECT_TRUE(list->setMinWidth(1, 50));  // the width stays, nothing to announce
    EXPECT_EQ(listener.heard.size(), 1u);
    EXPECT_FALSE(list->setWidth(1, 40));
    EXPECT_EQ(list->columnById(1)->width, 90);
    EXPECT_TRUE(list->setWidth(1, 60));
    EXPECT_FALSE(list->setWidth(7, 60));
    EXPECT_FALSE(list->setTitle(7, "x"));
    EXPECT_FALSE(list->setMinWidth(7, 1));
    EXPECT_TRUE(list->setTitle(2, "When"));
    EXPECT_EQ(listener.heard.size(), 3u);

    CmBitSet visible(3);
    visible.set(0);
    visible.set(2);
    EXPECT_TRUE(list->setVisibility(visible));
    EXPECT_EQ(listener.heard.size(), 4u);
    EXPECT_TRUE(list->setVisibility(visible));  // nothing changed: no announcement
    EXPECT_EQ(listener.heard.size(), 4u);
    CmBitSet out;
    ASSERT_TRUE(list->getVisibility(out));
    EXPECT_EQ(out, visible);
    for (const auto& heard : listener.heard) {
        EXPECT_EQ(heard.first, list);
        EXPECT_EQ(heard.second, 1);
    }
    list->removeDependent(&listener);

    UColumnList empty(0);
    EXPECT_FALSE(empty.getVisibility(out));
    ASSERT_TRUE(empty.addColumn(10, "Fixed"));          // the list's default: not movable
    ASSERT_TRUE(empty.addColumn(10, "Movable", -1, 1));
    EXPECT_FALSE(empty.columnById(0)->isMovable());
    EXPECT_TRUE(empty.columnById(1)->isMovable());
    EXPECT_EQ(empty.columnById(1)->minWidth, 10);
    list->release();
}

TEST(ColumnList, TravelsThroughTheArchiveInBothForms)
{
    UColumnList* list = threeColumns(100, 80, 120, 2);
    list->setVisible(1, false);
    list->setMinWidth(2, 30);
    list->columnById(0)->columnFlags &= ~UColumn::kMovable;
    const Bytes bytes = written(*list);

    UColumnList copy(3);
    copy.addColumn(5, "old");
    ASSERT_TRUE(readInto(copy, bytes));
    EXPECT_EQ(copy.getListFlags(), 2u);
    ASSERT_EQ(copy.count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const UColumn* a = list->columnAt(i);
        const UColumn* b = copy.columnAt(i);
        EXPECT_EQ(b->width, a->width);
        EXPECT_EQ(b->minWidth, a->minWidth);
        EXPECT_STREQ(b->title.getText(), a->title.getText());
        EXPECT_EQ(b->id, a->id);
        EXPECT_EQ(b->columnFlags, a->columnFlags);
    }
    EXPECT_EQ(written(copy), bytes);

    // The first form: a movable flag, the column visible.
    UColumnList old(1);
    auto* fixed = new XColumn;
    fixed->width = 40;
    fixed->minWidth = 20;
    fixed->title.assign("Fixed");
    fixed->columnFlags = 0;
    old.addColumnObject(fixed);
    auto* movable = new XColumn;
    movable->width = 60;
    movable->minWidth = 60;
    movable->columnFlags = UColumn::kMovable;
    old.addColumnObject(movable);
    Bytes renamed = written(old);
    const std::string from = "XColumn";
    auto at = std::search(renamed.begin(), renamed.end(), from.begin(), from.end());
    ASSERT_NE(at, renamed.end());
    *at = 'U';
    UColumnList read(0);
    ASSERT_TRUE(readInto(read, renamed));
    ASSERT_EQ(read.count(), 2);
    EXPECT_TRUE(read.columnAt(0)->isA("UColumn"));
    EXPECT_EQ(read.columnAt(0)->columnFlags, UColumn::kVisible);
    EXPECT_EQ(read.columnAt(1)->columnFlags, UColumn::kVisible | UColumn::kMovable);
    EXPECT_EQ(read.columnAt(0)->width, 40);
    EXPECT_STREQ(read.columnAt(0)->title.getText(), "Fixed");
    EXPECT_EQ(read.getListFlags(), 1u);
    list->release();
}

TEST(ColumnList, ADamagedArchiveLeavesTheListEmpty)
{
    UColumnList* list = threeColumns();
    const Bytes bytes = written(*list);
    // A short archive is refused before anything is read: the list stays as it was.
    for (size_t cut : {bytes.size() - 1, bytes.size() - 6, bytes.size() / 2}) {
        UColumnList read(3);
        read.addColumn(5, "kept");
        EXPECT_FALSE(readInto(read, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)))) << cut;
        ASSERT_EQ(read.count(), 1) << cut;
        EXPECT_STREQ(read.columnAt(0)->title.getText(), "kept");
    }
    // An element of another class has no place in the list.
    Bytes foreign = bytes;
    const std::string name = "UColumn";
    auto at = std::search(foreign.begin(), foreign.end(), name.begin(), name.end());
    ASSERT_NE(at, foreign.end());
    const std::string other = "UCursor";  // a registered class of the same name length
    std::copy(other.begin(), other.end(), at);
    UColumnList read(3);
    read.addColumn(5, "emptied");
    EXPECT_FALSE(readInto(read, foreign));
    EXPECT_EQ(read.count(), 0);
    list->release();
}

// The stored width of the column written with the given one, as a little-endian int.
void patchWidth(Bytes& bytes, int32_t from, int32_t to)
{
    const uint8_t* f = reinterpret_cast<const uint8_t*>(&from);
    auto at = std::search(bytes.begin(), bytes.end(), f, f + 4);
    ASSERT_NE(at, bytes.end());
    std::memcpy(&*at, &to, 4);
}

TEST(ColumnList, StoredWidthsAreCheckedAndSummedWithoutOverflow)
{
    UColumnList* list = threeColumns(7001, 7002, 7003);
    const Bytes bytes = written(*list);
    list->release();

    // A width below 1 is what addColumn refuses, and so does the archive.
    for (int32_t bad : {0, -1, std::numeric_limits<int32_t>::min()}) {
        Bytes damaged = bytes;
        patchWidth(damaged, 7002, bad);
        UColumnList read(3);
        EXPECT_FALSE(readInto(read, damaged)) << bad;
        EXPECT_EQ(read.count(), 0) << bad;
    }

    // Columns as wide as the coordinates go: the sums stop at the last coordinate.
    Bytes wide = bytes;
    patchWidth(wide, 7001, std::numeric_limits<int32_t>::max());
    patchWidth(wide, 7002, std::numeric_limits<int32_t>::max());
    UColumnList read(3);
    ASSERT_TRUE(readInto(read, wide));
    EXPECT_EQ(read.totalWidth(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(read.idAtX(std::numeric_limits<int32_t>::max() - 1), 0);
    int32_t left = 0;
    int32_t right = 0;
    ASSERT_TRUE(read.spanById(2, left, right));
    EXPECT_EQ(left, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(right, std::numeric_limits<int32_t>::max());
}

TEST(ColumnList, AnElementStoredTwiceIsRefusedAndEveryReferenceGivenBack)
{
    // The list's form with one shared object twice: the second time as a back-reference.
    auto* twice = new UColumnList(3);
    CmLinkedList items;
    items.add(twice);
    items.add(twice);
    FMemoryStream stream;
    FArchive writer(stream, true);
    ASSERT_TRUE(writer.writeContents(items));
    stream.writeInt(3);
    Bytes bytes(stream.data(), stream.data() + stream.size());
    twice->release();

    UColumnList read(3);
    read.addColumn(5, "emptied");
    EXPECT_FALSE(readInto(read, bytes));
    EXPECT_EQ(read.count(), 0);
}

// ---- the header in a window

class ColumnViewTest : public ControlWindowTest {
protected:
    UColumnView* header(UColumnList* list)
    {
        auto* view = add(new UColumnView(URect(10, 10, 410, 26), list, nullptr));
        list->release();  // the view holds its own reference
        list_ = list;
        return view;
    }
    // In from above the header, so that the idle pass sees the pointer move.
    void hover(UColumnView* view, int x)
    {
        rest_cursor(screenOf(view, x, -6));
        the_controller->idlePass();
        rest_cursor(screenOf(view, x, 8));
        the_controller->idlePass();
    }
    // A press at x, a move to x + dx and the release.
    void drag(UColumnView* view, int x, int dx)
    {
        hover(view, x);
        const uint32_t t = soon(5);
        plat::win::script_button(t, 1, true);
        plat::win::script_move(t + 20, screenOf(view, x + dx / 2, 8));
        plat::win::script_move(t + 30, screenOf(view, x + dx, 8));
        plat::win::script_button(t + 40, 1, false);
        ASSERT_TRUE(plat::win::pump_until_idle());
    }
    static int32_t cursorNumber()
    {
        auto* cursor = dynamic_cast<UCursor*>(the_controller->getCursor());
        return cursor != nullptr ? cursor->getResource().getId() : -1;
    }

    UColumnList* list_ = nullptr;
};

TEST_F(ColumnViewTest, HoverMarksAnEdgeOrATitleAndSetsTheCursor)
{
    UColumnView* view = header(threeColumns());
    hover(view, 50);
    EXPECT_EQ(view->getMoveColumn(), list_->columnById(0));
    EXPECT_EQ(view->getResizeColumn(), nullptr);
    EXPECT_EQ(cursorNumber(), UCursor::kToolkitBase + UColumnView::kMoveCursor);
    // The cursor is set when the mark changes; staying on the same edge changes nothing.
    hover(view, 97);
    EXPECT_EQ(cursorNumber(), UCursor::kToolkitBase + UColumnView::kResizeCursor);
    for (int x : {97, 100, 103}) {
        hover(view, x);
        EXPECT_EQ(view->getResizeColumn(), list_->columnById(0)) << x;
        EXPECT_EQ(view->getMoveColumn(), nullptr) << x;
    }
    hover(view, 350);  // beyond the columns
    EXPECT_EQ(view->getResizeColumn(), nullptr);
    EXPECT_EQ(view->getMoveColumn(), nullptr);
    EXPECT_LE(cursorNumber(), 0);  // the arrow, or none: the window's default

    // Without mouse reaction nothing is marked.
    list_->addRef();
    auto* quiet = new UColumnList(1);
    quiet->addColumn(100, "A");
    quiet->addColumn(100, "B");
    view->setColumnList(quiet);
    quiet->release();
    hover(view, 100);
    EXPECT_EQ(view->getResizeColumn(), nullptr);
    list_->release();
}

TEST_F(ColumnViewTest, DraggingAnEdgeResizesTheColumnDownToItsMinimum)
{
    UColumnView* view = header(threeColumns());
    Listener listener;
    list_->addDependent(&listener);
    drag(view, 100, 30);
    EXPECT_EQ(list_->columnById(0)->width, 130);
    EXPECT_EQ(listener.heard.size(), 1u);

    // A drag that ends where it started announces nothing.
    drag(view, 130, 0);
    EXPECT_EQ(listener.heard.size(), 1u);

    list_->setMinWidth(0, 40);
    listener.heard.clear();
    drag(view, 130, -120);
    EXPECT_EQ(list_->columnById(0)->width, 40);
    EXPECT_EQ(listener.heard.size(), 1u);
    list_->removeDependent(&listener);
}

TEST_F(ColumnViewTest, DraggingATitleMovesTheColumnPastTheOthers)
{
    struct Case {
        int dx;
        std::vector<int32_t> order;
    };
    for (const Case& c : {Case{250, {1, 2, 0}}, Case{150, {1, 0, 2}}, Case{20, {0, 1, 2}}}) {
        UColumnView* view = header(threeColumns());
        drag(view, 40, c.dx);
        EXPECT_EQ(orderOf(*list_), c.order) << c.dx;
        host_->removeSubview(view);
        view->release();
    }
    // A fixed column in the way cancels the move.
    UColumnList* list = threeColumns();
    list->columnById(1)->columnFlags &= ~UColumn::kMovable;
    UColumnView* view = header(list);
    drag(view, 40, 250);
    EXPECT_EQ(orderOf(*list_), (std::vector<int32_t>{0, 1, 2}));
    // And the last column moves left over a fixed one no more than right.
    drag(view, 240, -200);
    EXPECT_EQ(orderOf(*list_), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(ColumnViewTest, AHeaderAboveItsOwnerFollowsTheListChanges)
{
    auto* owner = add(new UView(URect(20, 60, 320, 200), "owner"));
    auto* list = threeColumns();
    auto* view = add(new UColumnView(16, list, owner));
    EXPECT_EQ(view->getFrame(), URect(20, 44, 320, 59));
    EXPECT_EQ(view->getSizing(), 0x700u);
    EXPECT_EQ(list->refCount(), 2);
    list->release();
    ASSERT_TRUE(plat::win::pump_until_idle());
    // A wider first column moves the second title's cell: its left border moves along.
    const uint32_t before = pixel(screenOf(view, 100, 8));
    list_ = view->getColumnList();
    list_->setWidth(0, 150);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_NE(pixel(screenOf(view, 100, 8)), before);
}

}  // namespace
}  // namespace controltest
