// Value boxes: the edit field and arrows made inside the box, the shell's value entry that a
// click opens with its range, step, click state and callbacks, the rational box's arrows for
// numerator and denominator, and the segmented box's keys.

#include <string>
#include <vector>
#include "framework/core/key_stroke.h"
#include "framework/ui/controls/up_down_box.h"
#include "framework/ui/controls/value_box.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/values/rational_value.h"
#include "framework/ui/values/string_value.h"
#include "shell/tests/toolkit/entry_fixture.h"
#include "framework/ui/windows/window_proc.h"

namespace controltest {
namespace {

namespace Vk = plat::win::Vk;

class ValueBoxTest : public toolkittest::EntryControlTest {
protected:
    RecordingOwner owner_;
};

TEST_F(ValueBoxTest, TheEditFieldAndTheArrowsShareTheBoxAndItsValue)
{
    UIntValue* value = keptValue(0, 100, 5, &owner_, 1);
    UValueBox box(URect(0, 0, 60, 20), 0, value, nullptr, 0);
    ASSERT_NE(box.getEditField(), nullptr);
    ASSERT_NE(box.getArrows(), nullptr);
    EXPECT_EQ(box.getEditField()->getFrame(), URect(0, 0, 50, 20));
    EXPECT_EQ(box.getArrows()->getFrame(), URect(49, -1, 61, 21));
    EXPECT_EQ(box.getEditField()->getSizing(), 0xF00u);
    EXPECT_EQ(box.getArrows()->getSizing(), 0xB00u);
    EXPECT_EQ(box.getEditField()->getValue(), value);
    EXPECT_EQ(box.getArrows()->getValue(), value);
    EXPECT_TRUE(box.wantsFocus());

    UValueBox bare(URect(0, 0, 60, 20), UValueBox::kNoArrows, 7, 0, 10, nullptr, 0);
    EXPECT_EQ(bare.getArrows(), nullptr);
    EXPECT_EQ(bare.getEditField()->getFrame(), URect(0, 0, 60, 20));
    EXPECT_EQ(bare.getValue()->getValue(), 7);
    EXPECT_EQ(bare.getValue()->getMax(), 10);
    EXPECT_EQ(bare.getValue()->refCount(), 2) << "the box and its field";

    UValueBox fresh(URect(0, 0, 60, 20), 0, static_cast<UValue*>(nullptr), nullptr, 0);
    EXPECT_EQ(fresh.getValue()->getMax(), 100);
    UIntValue* other = keptValue(0, 9, 3, nullptr, 0);
    fresh.setValue(other);
    EXPECT_EQ(fresh.getEditField()->getValue(), other);
    EXPECT_EQ(fresh.getArrows()->getValue(), other);

    // The forwards reach the edit field.
    box.setUnit("dB");
    box.setAlignment(2);
    EXPECT_EQ(box.getEditField()->getAlignment(), 2);
}

TEST_F(ValueBoxTest, AClickOpensTheValueEntryAndEveryStoredNumberReachesOwnerAndViews)
{
    UIntValue* value = keptValue(0, 100, 98, &owner_, 4);
    auto* box = add(new UValueBox(URect(40, 50, 100, 70), 0, value, nullptr, 0));
    auto* display = add(new UTextDisplay(URect(40, 90, 100, 110), 0, value, nullptr, 0));
    int first = 0, last = 0, before = 0;
    ASSERT_TRUE(inkedColumns(display, display->getLocalBounds(), first, last));
    before = last - first;
    // While the entry runs, the views follow each number at once: no flush is waiting.
    std::vector<int> widths;
    std::vector<size_t> heard;
    std::vector<bool> nested;
    Listener listener;
    value->addDependent(&listener);
    probe_->afterChange = [&] {
        int f = 0, l = 0;
        widths.push_back(inkedColumns(display, display->getLocalBounds(), f, l) ? l - f : -1);
        heard.push_back(listener.heard.size());
        nested.push_back(edit_control_value(display, value));
    };
    // The secondary button steps up, held through the first repeat: two steps.
    const uint32_t t = soon(5);
    plat::win::script_move(t, screenOf(box, 5, 5));
    plat::win::script_button(t + 2, 2, true);
    plat::win::script_button(t + 200, 2, false);
    ASSERT_TRUE(plat::win::pump_until_idle());
    value->removeDependent(&listener);

    ASSERT_EQ(probe_->asked.size(), 1u);
    const ValueEntryRecord& record = probe_->asked[0];
    EXPECT_EQ(record.kind, 5);
    EXPECT_EQ(record.rect[0], 40);
    EXPECT_EQ(record.rect[1], 50);
    EXPECT_EQ(record.rect[2], 100);
    EXPECT_EQ(record.rect[3], 70);
    EXPECT_EQ(record.min, 0);
    EXPECT_EQ(record.max, 100);
    EXPECT_EQ(record.step, 1);
    EXPECT_EQ(record.value, 98);
    EXPECT_EQ(probe_->shownText, "98");
    EXPECT_EQ(probe_->clickStateAtEntry, ClickState::Single);
    EXPECT_EQ(value->getValue(), 100);
    EXPECT_EQ(owner_.calls, (std::vector<OwnerCall>{{4, 99, 1}, {4, 100, 1}}));
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_GT(widths[1], before) << "100 is drawn already";
    // Each stored number was delivered to the views by the idle pass that followed it.
    EXPECT_EQ(heard, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(nested, (std::vector<bool>{false, false})) << "one value entry at a time";
    EXPECT_EQ(probe_->asked.size(), 1u);
}

TEST_F(ValueBoxTest, TheStepGrowsWithTheRangeAndStyle0x8000KeepsTheClickState)
{
    // A double click kept: the entry takes a typed text, which the value reads.
    UIntValue* wide = keptValue(0, 40000, 300, &owner_, 1);
    auto* big = add(new UValueBox(URect(40, 50, 100, 70), UValueBox::kKeepClickState, wide, nullptr, 0));
    classic_layer()->setClickState(ClickState::Double);
    clickAndType(big, "2*", Vk::Return);
    ASSERT_EQ(probe_->asked.size(), 1u);
    EXPECT_EQ(probe_->asked[0].step, 256);
    EXPECT_EQ(probe_->clickStateAtEntry, ClickState::Double);
    EXPECT_EQ(wide->getValue(), 600);
    ASSERT_FALSE(owner_.calls.empty());
    EXPECT_EQ(owner_.calls.back(), (OwnerCall{1, 600, 1}));

    // Without the style a click is a single one, which steps: the primary button down.
    UIntValue* edge = keptValue(0, 32765, 10, &owner_, 2);
    auto* small = add(new UValueBox(URect(40, 90, 100, 110), 0, edge, nullptr, 0));
    click(screenOf(small, 5, 5));
    ASSERT_EQ(probe_->asked.size(), 2u);
    EXPECT_EQ(probe_->asked[1].step, 1);
    EXPECT_EQ(probe_->clickStateAtEntry, ClickState::Single);
    EXPECT_EQ(edge->getValue(), 9);
}

TEST_F(ValueBoxTest, TheRationalBoxStepsItsPartsThroughItsOwnArrows)
{
    auto* rational = new URationalValue;
    rational->setRational(3, 4);
    rational->setOwner(&owner_, 8);
    values_.push_back(rational);
    auto* box = add(new URationalValueBox(URect(40, 50, 140, 70), 0, nullptr, rational));
    UUpDownBox* numerator = box->getNumeratorArrows();
    UUpDownBox* denominator = box->getDenominatorArrows();
    ASSERT_NE(numerator, nullptr);
    ASSERT_NE(denominator, nullptr);
    EXPECT_EQ(numerator->getFrame(), URect(-1, -1, 9, 21));
    EXPECT_EQ(denominator->getFrame(), URect(89, -1, 100, 21));
    EXPECT_EQ(box->getEditField()->getFrame(), URect(10, 0, 90, 20));
    EXPECT_EQ(numerator->getCurrent(), 3);
    EXPECT_EQ(denominator->getCurrent(), 4);
    EXPECT_EQ(denominator->getMin(), 1);
    EXPECT_EQ(denominator->getMax(), 10000);
    EXPECT_EQ(numerator->getMax(), 10000);

    // The upper half of the denominator's arrows.
    click(screenOf(denominator, 5, 3));
    EXPECT_EQ(rational->getNumerator(), 3);
    EXPECT_EQ(rational->getDenominator(), 5);
    ASSERT_FALSE(owner_.calls.empty());
    EXPECT_EQ(owner_.calls.back().tag, 8);
    click(screenOf(numerator, 5, 18));
    EXPECT_EQ(rational->getNumerator(), 2);
    EXPECT_EQ(rational->getDenominator(), 5);

    // A program change of the rational reaches the arrows with the next flush.
    rational->setRational(7, 9);
    flushDeferred();
    EXPECT_EQ(numerator->getCurrent(), 7);
    EXPECT_EQ(denominator->getCurrent(), 9);
    EXPECT_EQ(box->getNumeratorValue(), numerator->getValue());
    EXPECT_EQ(box->getDenominatorValue(), denominator->getValue());

    // A new rational of its own is 1/1.
    URationalValueBox fresh(URect(0, 0, 100, 20), 0, "", nullptr);
    EXPECT_TRUE(fresh.getValue()->isA("URationalValue"));
    EXPECT_EQ(fresh.getDenominatorArrows()->getCurrent(), 1);
}

// A segmented box that counts its hooks.
class CountingSegments : public USegmentedValueBox {
public:
    using USegmentedValueBox::USegmentedValueBox;
    void nextSegment() override { ++nexts; }
    void selectSegment(int segment) override { selected.push_back(segment); }
    int segmentAt(int x) override { return x / 20; }
    int nexts = 0;
    std::vector<int> selected;
};

TEST_F(ValueBoxTest, SegmentKeysMoveToTheNextSegmentAndReturnEndsTheEdit)
{
    auto* text = new UStringValue("1.2.3");
    values_.push_back(text);
    auto* box = add(new CountingSegments(URect(40, 50, 200, 70), 0, "Pos", text));
    EXPECT_STREQ(box->getText().getText(), "1.2.3");
    EXPECT_EQ(box->getBoxWidth(), 100);
    EXPECT_TRUE(box->wantsFocus());
    auto* segment = new UTextEditSegment(URect(0, 0, 40, 20), 0, nullptr, text);
    box->addSubview(segment);
    EXPECT_EQ(segment->getBoxWidth(), 0);

    for (char c : {'.', ',', ':'})
        EXPECT_TRUE(segment->keyDown(UKeyStroke(c, 0, 0)));
    EXPECT_EQ(box->nexts, 3);
    EXPECT_FALSE(segment->keyDown(UKeyStroke('a', 0, 0)));
    EXPECT_TRUE(box->keyDown(UKeyStroke('a', 0, 0)));

    text->setString("4.5.6");
    flushDeferred();
    EXPECT_STREQ(box->getText().getText(), "4.5.6");

    // The focus selects the segment under the pointer.
    box->setValueEnabled(false);  // the segment field starts no edit
    ASSERT_TRUE(the_controller->focusWindowOf(box));
    plat::win::script_move(soon(1), screenOf(box, 45, 5));
    ASSERT_TRUE(plat::win::pump_until_idle());
    box->focusGained();
    ASSERT_FALSE(box->selected.empty());
    EXPECT_EQ(box->selected.back(), 2);
    EXPECT_EQ(box->getCurrentSegment(), 2);
    EXPECT_EQ(the_controller->getFocusView(), box);
    EXPECT_TRUE(segment->keyDown(UKeyStroke(0, UTextEdit::kReturnKey, 0)));
    EXPECT_EQ(the_controller->getFocusView(), nullptr);
}

}  // namespace
}  // namespace controltest
