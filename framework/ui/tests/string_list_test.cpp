// String lists: how they are built with and without a title, the text operations and the row
// count and selection range that follow them, the selection value and its owner under clicks,
// keys and removals, and the look against a golden image.

#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/key_stroke.h"
#include "framework/core/linked_list.h"
#include "framework/core/string.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/views/column_view.h"
#include "framework/ui/views/string_list.h"
#include "platform/win/tests/fixture.h"

namespace controltest {
namespace stringlist {
namespace {

// Goes into the key stroke as its second argument; in the key test it moves the selection from row
// 0 to row 1.
constexpr uint8_t kDownSpecialKey = 14;
// Handed over with the selection owner and expected back in every recorded call.
constexpr int32_t kTag = 1000;
// The base style from which tests add or remove single bits. The header strip is left out because
// the title decides about it.
constexpr int kListStyle = int(UScrollView::kVerticalBar | UScrollView::kBorder |
                               UMatrixView::kMouseSelects | UMatrixView::kSingleSelection);

class StringListTest : public ControlWindowTest {
protected:
    // A list in the host with the texts, its selection owner the test's recorder.
    UStringList* list(const std::vector<const char*>& items, const char* title = "Commands",
                      int style = kListStyle)
    {
        auto* view = new UStringList(URect(10, 10, 170, 130), style, title);
        for (const char* text : items)
            view->addString(text);
        // Connected after the texts are in, so filling this list cannot leave calls in the
        // recorder.
        view->setSelectionOwner(&owner_, kTag);
        // The host takes the list in, and tests do not release it; copies made with clone() stay
        // outside the host and must be released.
        host_->addSubview(view);
        // Pending messages are worked off before a test aims clicks at the list.
        EXPECT_TRUE(plat::win::pump_until_idle());
        // Points at the client of the list made last, so a second call to list() redirects
        // rowPoint() as well.
        client_ = view->getMatrixClient();
        return view;
    }
    static std::vector<std::string> texts(const UStringList* view)
    {
        // Copies the texts out, so a result can be compared by content and stays valid when the
        // list changes later.
        std::vector<std::string> out;
        for (int32_t i = 0; i < view->getCount(); ++i)
            out.emplace_back(view->getString(i)->getText());
        return out;
    }
    // The row count and the selection range agree with the texts.
    static void expectCounted(UStringList* view)
    {
        EXPECT_EQ(view->getRowCount(), view->getCount());
        // The value -1 stands for no selection, so the range starts there: five texts give -1 to
        // 4, and an empty list gives -1 to -1.
        EXPECT_EQ(view->getSelectionValue()->getMin(), -1);
        EXPECT_EQ(view->getSelectionValue()->getMax(), view->getCount() - 1);
    }
    // Aims at the middle of a 16 pixel row in an unscrolled list: row 1 covers 16 to 31, and the
    // point is at 24.
    Point rowPoint(int32_t row) const { return screenOf(client_, 30, row * 16 + 8); }
    // Builds the expected calls in order, one per value: told({-1, 3}) is a call with -1 followed
    // by one with 3, both under kTag.
    std::vector<OwnerCall> told(std::vector<int32_t> values) const
    {
        std::vector<OwnerCall> out;
        for (int32_t v : values)
            out.push_back({kTag, v, 1});
        return out;
    }

    RecordingOwner owner_;
    UMatrixClient* client_ = nullptr;
};

TEST_F(StringListTest, ATitleGivesAHeaderColumnAndNoTitleNone)
{
    // Two style bits are passed in that the list must drop; the check on the scroll style below
    // expects both to be gone.
    UStringList* titled = list({}, "Banks", kListStyle | UMatrixView::kDefinitionSelects |
                                                UMatrixView::kDragAndDrop);
    for (auto [name, base] : {std::pair{"UStringList", "UMatrixView"},
                              std::pair{"UStringListDef", "UMatrixDef"}}) {
        const FClass* record = gClassRegistry->find(name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_STREQ(record->baseName(), base);
        // The class record makes a fresh object of the named class, which the test owns and
        // releases.
        CmObject* made = record->clone();
        ASSERT_NE(made, nullptr) << name;
        EXPECT_STREQ(made->className(), name);
        made->release();
    }
    EXPECT_TRUE(titled->isKindOf("UMatrixView"));
    EXPECT_STREQ(titled->className(), "UStringList");
    EXPECT_TRUE(titled->getDefinition()->isKindOf("UStringListDef"));
    const uint32_t style = titled->getScrollStyle();
    EXPECT_EQ(style & (UMatrixView::kDefinitionSelects | UMatrixView::kDragAndDrop), 0u);
    EXPECT_NE(style & UScrollView::kHeaderStrip, 0u);
    ASSERT_NE(titled->getHeader(), nullptr);
    ASSERT_EQ(titled->getColumnCount(), 1);
    const UColumn* column = titled->getColumnList()->visibleColumnAt(0);
    EXPECT_EQ(column->width, 100);
    EXPECT_STREQ(column->title.getText(), "Banks");
    EXPECT_EQ(titled->getRowHeight(), 16);
    EXPECT_EQ(titled->getVerticalUnit(), 16);
    EXPECT_LE(titled->getHorizontalUnit(), 0);
    UIntValue* selection = titled->getSelectionValue();
    EXPECT_EQ(selection->getValue(), -1);
    EXPECT_EQ(selection->getMin(), -1);
    EXPECT_EQ(selection->getMax(), -1);

    // The opposite request: the style asks for a header strip but there is no title. The bit is
    // cleared and no header is made, yet the single column of width 100 remains.
    UStringList* plain = list({}, nullptr, kListStyle | UScrollView::kHeaderStrip);
    EXPECT_EQ(plain->getScrollStyle() & UScrollView::kHeaderStrip, 0u);
    EXPECT_EQ(plain->getHeader(), nullptr);
    ASSERT_EQ(plain->getColumnCount(), 1);
    EXPECT_EQ(plain->getColumnList()->visibleColumnAt(0)->width, 100);
    EXPECT_STREQ(plain->getColumnList()->visibleColumnAt(0)->title.getText(), "");
}

TEST_F(StringListTest, TextOperationsKeepRowsAndRangeInStep)
{
    UStringList* view = list({"b", "d"});
    expectCounted(view);
    EXPECT_TRUE(view->insertString(0, "a"));
    // An index equal to the count appends: the list is a, b, d at this point, so 3 puts "e" at the
    // end. Index 2 then puts "c" between "b" and "d".
    EXPECT_TRUE(view->insertString(3, "e"));
    EXPECT_TRUE(view->insertString(2, "c"));
    // With five texts the valid insert positions are 0 to 5, so 6 and -1 are refused and the list
    // stays as it is.
    EXPECT_FALSE(view->insertString(6, "x"));
    EXPECT_FALSE(view->insertString(-1, "x"));
    EXPECT_EQ(texts(view), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    expectCounted(view);

    EXPECT_EQ(view->getString(5), nullptr);
    EXPECT_EQ(view->getString(-1), nullptr);
    // Unlike insertString, setString does not append at the count: it returns null and the count
    // stays 5.
    EXPECT_EQ(view->setString(5, "x"), nullptr);
    EXPECT_EQ(view->getCount(), 5);
    // The result is the string that now stands in the row, not the one that was there before. It
    // stays in the list, so the test does not release it.
    CmString* replaced = view->setString(1, "B");
    ASSERT_NE(replaced, nullptr);
    EXPECT_STREQ(replaced->getText(), "B");
    EXPECT_EQ(view->getString(1), replaced);

    // The list keeps copies of what it was given.
    char buffer[] = "kept";
    view->addString(buffer);
    buffer[0] = 'X';
    EXPECT_STREQ(view->getString(5)->getText(), "kept");

    EXPECT_TRUE(view->removeString(0));
    EXPECT_FALSE(view->removeString(9));
    EXPECT_EQ(texts(view), (std::vector<std::string>{"B", "c", "d", "e", "kept"}));
    expectCounted(view);

    // A list as source, the list's own texts included; what is no string is passed over.
    CmLinkedList source;
    // The source releases its own objects, so the list must hold copies; the pointer comparison
    // below confirms that it does.
    source.setOwnsObjects(true);
    source.add(new CmString("one"));
    source.add(new UIntValue(0, 1));
    source.add(new CmString("two"));
    view->setStrings(source);
    EXPECT_EQ(texts(view), (std::vector<std::string>{"one", "two"}));
    EXPECT_NE(view->getString(0), source.at(0));
    // Source and target are the same texts here. Emptying the list before reading the source would
    // lose them all.
    view->setStrings(view->getTexts());
    EXPECT_EQ(texts(view), (std::vector<std::string>{"one", "two"}));
    expectCounted(view);

    view->removeAll();
    EXPECT_EQ(view->getCount(), 0);
    expectCounted(view);
}

TEST_F(StringListTest, SortedInsertionFollowsTheStringOrder)
{
    struct Case {
        std::vector<const char*> start;
        const char* added;
        std::vector<std::string> result;
    };
    // The new text is compared with the last one first, then with the first, and only then is the
    // first greater one looked for. Adding "b" to x, a, m: it is smaller than "m", so it is not
    // appended, and smaller than "x", so it goes to the front. In a, x, c it is not smaller than
    // "a", so it lands before "x".
    const Case cases[] = {
        {{}, "m", {"m"}},
        {{"b", "d"}, "e", {"b", "d", "e"}},
        {{"b", "d"}, "d", {"b", "d", "d"}},   // not smaller than the last: at the end
        {{"b", "d"}, "a", {"a", "b", "d"}},
        {{"b", "d"}, "c", {"b", "c", "d"}},
        {{"b", "d", "f"}, "b", {"b", "b", "d", "f"}},  // before the first greater text
        {{"Zed", "alpha"}, "Beta", {"Beta", "Zed", "alpha"}},  // byte order, case-sensitive
        // Unsorted: the front when smaller than the first, else before the first greater.
        {{"x", "a", "m"}, "b", {"b", "x", "a", "m"}},
        {{"a", "x", "c"}, "b", {"a", "b", "x", "c"}},
    };
    for (const Case& c : cases) {
        // Neither a title nor a window is needed for the text operations, so each case gets a bare
        // list on the stack.
        UStringList view(URect(0, 0, 100, 100), 0, nullptr);
        for (const char* text : c.start)
            view.addString(text);
        EXPECT_TRUE(view.addStringSorted(c.added));
        EXPECT_EQ(texts(&view), c.result) << c.added;
        expectCounted(&view);
    }
}

TEST_F(StringListTest, ClicksAndKeysSetTheSelectionValueAndTellItsOwner)
{
    UStringList* view = list({"Copy", "Cut", "Paste", "Undo"});
    click(rowPoint(1));
    EXPECT_TRUE(view->isRowSelected(1));
    EXPECT_EQ(view->getSelectionValue()->getValue(), 1);
    EXPECT_EQ(owner_.calls, told({1}));

    // Single selection: the old row goes first, which the owner hears too.
    owner_.calls.clear();
    click(rowPoint(3));
    EXPECT_EQ(view->getSelectionValue()->getValue(), 3);
    EXPECT_EQ(owner_.calls, told({-1, 3}));

    owner_.calls.clear();
    view->selectRow(0);
    // The key goes through the controller, so the list's client needs the focus first. The
    // recorder is cleared again afterwards, which leaves only the calls caused by the key.
    ASSERT_TRUE(the_controller->focusWindowOf(client_));
    owner_.calls.clear();
    EXPECT_TRUE(the_controller->dispatchKeyDown(UKeyStroke(0, char(kDownSpecialKey), 0)));
    EXPECT_TRUE(view->isRowSelected(1));
    EXPECT_EQ(view->getSelectionValue()->getValue(), 1);
    ASSERT_FALSE(owner_.calls.empty());
    // Only the last call is compared, since the owner may hear the old row go before the new one
    // arrives.
    EXPECT_EQ(owner_.calls.back(), (OwnerCall{kTag, 1, 1}));

    // Rows outside the list select nothing: the value keeps naming what is selected.
    owner_.calls.clear();
    // With four rows, both -1 and 7 are out of range but act differently: -1 leaves row 1 selected
    // and is silent, while 7 still drops the old row and reports -1.
    view->selectRow(-1);
    EXPECT_EQ(view->getSelectionValue()->getValue(), 1);
    EXPECT_TRUE(view->isRowSelected(1));
    EXPECT_TRUE(owner_.calls.empty());
    view->selectRow(7);  // single selection: the old row goes all the same
    EXPECT_FALSE(view->isRowSelected(1));
    EXPECT_EQ(view->getSelectionValue()->getValue(), -1);
    EXPECT_EQ(owner_.calls, told({-1}));
    // Selects a row again so that the first deselectAll() has something to clear; the second finds
    // nothing and must stay silent.
    view->selectRow(1);

    owner_.calls.clear();
    view->deselectAll();
    EXPECT_EQ(view->getSelectionValue()->getValue(), -1);
    EXPECT_EQ(owner_.calls, told({-1}));
    owner_.calls.clear();
    view->deselectAll();
    EXPECT_TRUE(owner_.calls.empty()) << "nothing was selected";
}

TEST_F(StringListTest, DeselectingAnyRowClearsTheValue)
{
    // Without the single selection bit several rows can be selected at once, while the selection
    // value can name just one of them.
    UStringList* view = list({"a", "b", "c", "d"}, "Keys", kListStyle & ~int(UMatrixView::kSingleSelection));
    view->selectRow(1);
    view->selectRow(3);
    // The value names the row selected last.
    EXPECT_EQ(view->getSelectionValue()->getValue(), 3);
    owner_.calls.clear();
    view->deselectRow(1);
    EXPECT_TRUE(view->isRowSelected(3));
    // Row 3 is still selected, yet the value is -1. With multiple selection, -1 therefore does not
    // prove that no row is selected; isRowSelected() has to be asked.
    EXPECT_EQ(view->getSelectionValue()->getValue(), -1);
    EXPECT_EQ(owner_.calls, told({-1}));
    owner_.calls.clear();
    // The value is already -1, so deselecting the last row changes nothing that the owner could be
    // told.
    view->deselectRow(3);
    EXPECT_TRUE(owner_.calls.empty());
}

TEST_F(StringListTest, RemovalsKeepOrClearTheSelectionValue)
{
    UStringList* view = list({"a", "b", "c", "d", "e"});
    view->selectRow(3);
    owner_.calls.clear();
    // A row above: the value stays and so names the row that moved up.
    EXPECT_TRUE(view->removeString(0));
    // The value is a row index and not tied to a text: "d" was selected at 3, and after the
    // removal index 3 holds "e". It still fits, because four rows allow values up to 3.
    EXPECT_EQ(view->getSelectionValue()->getValue(), 3);
    EXPECT_STREQ(view->getString(3)->getText(), "e");
    EXPECT_TRUE(owner_.calls.empty());
    // The selected row itself, the last one: the owner hears -1.
    EXPECT_TRUE(view->removeString(3));
    EXPECT_EQ(view->getSelectionValue()->getValue(), -1);
    EXPECT_EQ(owner_.calls, told({-1}));
    expectCounted(view);

    // removeAll: the range only without a selection, the owner told with one.
    owner_.calls.clear();
    // The value was already -1, so just the maximum drops and the owner hears nothing. The second
    // removeAll() below starts with row 1 selected and reports -1 once.
    view->removeAll();
    EXPECT_TRUE(owner_.calls.empty());
    EXPECT_EQ(view->getSelectionValue()->getMax(), -1);
    EXPECT_EQ(view->getRowCount(), 0);
    view->addString("x");
    view->addString("y");
    view->selectRow(1);
    owner_.calls.clear();
    view->removeAll();
    EXPECT_EQ(owner_.calls, told({-1}));
    EXPECT_EQ(view->getSelectionValue()->getValue(), -1);
    expectCounted(view);
}

TEST_F(StringListTest, AKeptSelectionLosesTheRemovedRow)
{
    UStringList* view = list({"a", "b", "c"}, "Banks", kListStyle | UMatrixView::kKeepSelection);
    // No row has been selected by the test yet; the style itself made the list start on row 0.
    EXPECT_EQ(view->getSelectionValue()->getValue(), 0);  // the first row, kept selected
    view->selectRow(1);
    owner_.calls.clear();
    // "c" moves up into row 1 but must not inherit the selection of "b". Even with this style no
    // other row takes over, and the value falls to -1.
    EXPECT_TRUE(view->removeString(1));
    EXPECT_FALSE(view->isRowSelected(1)) << "the row that moved up";
    EXPECT_EQ(view->getSelectionValue()->getValue(), -1);
    EXPECT_EQ(owner_.calls, told({-1}));
}

TEST_F(StringListTest, ClonesCopyTextsAndSelection)
{
    UStringList* view = list({"a", "b"});
    view->selectRow(1);
    auto* copy = static_cast<UStringList*>(view->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(texts(copy), (std::vector<std::string>{"a", "b"}));
    // The texts are equal but the string objects differ, and so do the selection values, so a
    // change to the copy leaves the original alone.
    EXPECT_NE(copy->getString(0), view->getString(0));
    EXPECT_EQ(copy->getSelectionValue()->getValue(), 1);
    EXPECT_NE(copy->getSelectionValue(), view->getSelectionValue());
    copy->release();
}

TEST_F(StringListTest, DrawsTitleTextsAndSelection)
{
    UStringList* view = list({"Alpha", "Beta", "Gamma"});
    view->selectRow(1);
    view->setString(2, "Delta");
    view->invalidateAll();
    // The invalidated list has to be painted before the screen is compared, so the messages are
    // pumped first.
    ASSERT_TRUE(plat::win::pump_until_idle());
    const Point o = screenOf(host_, 10, 10);
    // Covers exactly the list, which lies at 10,10 in the host and is 160 x 120. The picture holds
    // "Delta" in the third row, since setString replaced "Gamma" before the paint.
    wintest::expect_golden({o.x, o.y, o.x + 160, o.y + 120}, "string_list.png");

    // The text starts 3 pixels in from the cell's edge.
    int first = 0;
    int last = 0;
    // Measures row 0, which is not selected, over its first 60 pixels. The first inked column may
    // be 3 to 5, which leaves up to two pixels for blank space at the left of the glyph.
    ASSERT_TRUE(inkedColumns(client_, URect(0, 0, 60, 16), first, last));
    EXPECT_GE(first, 3);
    EXPECT_LE(first, 5);
}

}  // namespace
}  // namespace stringlist
}  // namespace controltest
