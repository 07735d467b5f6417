// Controls bound to values (binding, redraw on change, a dying value, the mouse wheel, the
// control ids) and decorations.

#include <sstream>
#include <string>
#include <vector>
#include "framework/core/id_generator.h"
#include "framework/core/message.h"
#include "framework/ui/views/decor.h"
#include "framework/ui/values/float_value.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/values/string_value.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/tests/view_test_support.h"
#include "platform/win/input/focus.h"

namespace controltest {
namespace {

// A control that records the rectangles it is asked to redraw.
class CountingControl : public UControl {
public:
    using UControl::UControl;
    bool refresh(const URect& rect) override
    {
        refreshes.push_back(rect);
        return UControl::refresh(rect);
    }
    std::vector<URect> refreshes;
};

int32_t wheel(UControl& control, int32_t distance)
{
    FMessage message("Wheel");
    message.addInt("Distance", distance);
    return control.handleMessage(message);
}

TEST(Control, ConstructorsBindOneCountedValue)
{
    // The value made from the numbers has the control as its sole holder, while a value passed in
    // is shared and counted.
    CountingControl own(URect(0, 0, 40, 20), "own", 7, 0, 10);
    ASSERT_NE(own.getValue(), nullptr);
    EXPECT_TRUE(own.getValue()->isA("UIntValue"));
    EXPECT_EQ(own.getCurrent(), 7);
    EXPECT_EQ(own.getMin(), 0);
    EXPECT_EQ(own.getMax(), 10);
    EXPECT_EQ(own.getValue()->refCount(), 1);

    // Without a value the control makes its own, with the default range 0 to 100 and starting at
    // 0.
    CountingControl fallback(URect(0, 0, 40, 20), "none", nullptr);
    EXPECT_EQ(fallback.getMin(), 0);
    EXPECT_EQ(fallback.getMax(), 100);
    EXPECT_EQ(fallback.getCurrent(), 0);

    UControl factory;
    EXPECT_FALSE(factory.isVisible());
    EXPECT_EQ(factory.getMax(), 100);

    // The count starts at 1 for this test's own reference. Control a makes it 2 and its clone 3;
    // both give theirs back when they go, which leaves 1 for the final release.
    auto* shared = new UIntValue(0, 5);
    {
        CountingControl a(URect(0, 0, 40, 20), "a", shared);
        EXPECT_EQ(shared->refCount(), 2);
        UControl* copy = static_cast<UControl*>(a.clone());
        EXPECT_EQ(copy->getValue(), shared);
        EXPECT_EQ(shared->refCount(), 3);
        // Both are dependents: one change reaches both.
        shared->setValue(4);
        flushDeferred();
        EXPECT_EQ(a.refreshes.size(), 1u);
        copy->release();
        EXPECT_EQ(shared->refCount(), 2);
    }
    EXPECT_EQ(shared->refCount(), 1);
    shared->release();
}

TEST(Control, ChangesRedrawEveryControlOfTheValueOnTheNextFlushAndTellTheOwnerOnce)
{
    auto* value = new UIntValue(0, 100);
    RecordingOwner owner;
    value->setOwner(&owner, 42);
    CountingControl a(URect(0, 0, 40, 20), "a", value);
    CountingControl b(URect(0, 0, 30, 10), "b", value);

    // The owner is told inside the call, with the value of that moment, while redraws wait: two
    // changes of one value before a flush give one refresh per control.
    a.getValue()->setValueByUser(60);
    a.getValue()->setValueByUser(61);
    EXPECT_EQ(owner.calls, (std::vector<OwnerCall>{{42, 60, 1}, {42, 61, 1}}));
    EXPECT_TRUE(a.refreshes.empty());
    EXPECT_TRUE(b.refreshes.empty());
    flushDeferred();
    ASSERT_EQ(a.refreshes.size(), 1u);
    ASSERT_EQ(b.refreshes.size(), 1u);
    EXPECT_EQ(a.refreshes[0], URect(0, 0, 40, 20));
    EXPECT_EQ(b.refreshes[0], URect(0, 0, 30, 10));

    // Updates of any other subject are not the control's business.
    UIntValue other(0, 1);
    a.update(&other, 1);
    EXPECT_EQ(a.refreshes.size(), 1u);
    value->setOwner(nullptr, 0);
    value->release();
}

TEST(Control, ADeferredControlInAWindowInvalidatesItsFrame)
{
    TestWindow window(URect(0, 0, 200, 100));
    // A frame away from the window's corner tells the coordinate systems apart: the local
    // rectangle would be 0,0,40,20, while the window must hear 10,20,50,40.
    auto* control = new CountingControl(URect(10, 20, 50, 40), "c", 0, 0, 9);
    control->setDeferredDraw(true);
    window.addSubview(control);
    window.invalidated.clear();
    control->setCurrent(3);
    flushDeferred();
    EXPECT_EQ(window.invalidated, std::vector<URect>{URect(10, 20, 50, 40)});
}

TEST(Control, RebindingLeavesTheOldValueAndTheSameValueChangesNothing)
{
    TestWindow window(URect(0, 0, 200, 100));
    auto* control = new CountingControl(URect(0, 0, 40, 20), "c", 1, 0, 9);
    window.addSubview(control);
    UValue* first = control->getValue();
    // Keeps the old value alive past the rebinding; otherwise the control's release would destroy
    // it, and the later count and setValue would touch freed memory.
    first->addRef();

    // Binding the bound value again must leave the count at 2, the control's and the test's, and
    // cause no redraw.
    control->setValue(first);
    EXPECT_EQ(control->getValue(), first);
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_TRUE(control->refreshes.empty());

    auto* second = new UIntValue(0, 3);
    control->setValue(second);
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(second->refCount(), 2);
    EXPECT_EQ(control->refreshes.size(), 1u);  // attached: redrawn at once
    // The control is no longer a dependent of the old value, so one of these two changes arrives:
    // 1 refresh from the rebinding plus 1 makes 2.
    first->setValue(5);
    second->setValue(2);
    flushDeferred();
    EXPECT_EQ(control->refreshes.size(), 2u);  // only the new value's change arrives

    // Null does not leave the control without a value: it gives up second and gets a new integer
    // value with range 0 to 100.
    control->setValue(nullptr);
    EXPECT_EQ(second->refCount(), 1);
    EXPECT_TRUE(control->getValue()->isA("UIntValue"));
    EXPECT_EQ(control->getMax(), 100);
    first->release();
    second->release();
}

TEST(Control, ADyingValueIsReplacedByAFreshOne)
{
    auto* value = new UIntValue(0, 10);
    value->setValue(8);
    CountingControl control(URect(0, 0, 40, 20), "c", value);
    // The creator's release leaves the control's reference: nothing changes.
    value->release();
    EXPECT_EQ(control.getValue(), value);
    EXPECT_EQ(control.getCurrent(), 8);

    // Deleted outright, it tells its dependents at once.
    delete value;
    ASSERT_NE(control.getValue(), nullptr);
    EXPECT_NE(control.getValue(), value);
    EXPECT_EQ(control.getCurrent(), 0);
    EXPECT_EQ(control.getMax(), 100);
    // Counted before a flush: the replacement redraws at once, not through the queue.
    EXPECT_EQ(control.refreshes.size(), 1u);
    control.setCurrent(5);
    flushDeferred();
    EXPECT_EQ(control.refreshes.size(), 2u);  // a dependent of the fresh value
}

TEST(Control, AttachingDropsTheQueuedChangesOfItsValue)
{
    TestWindow window(URect(0, 0, 200, 100));
    auto* control = new CountingControl(URect(0, 0, 40, 20), "c", 1, 0, 9);
    // Changed while in no window, so the redraw is still queued when addSubview drops it, and the
    // flush finds nothing. The second change, made while attached, is delivered as usual.
    control->setCurrent(4);
    window.addSubview(control);
    flushDeferred();
    EXPECT_TRUE(control->refreshes.empty());
    control->setCurrent(5);
    flushDeferred();
    EXPECT_EQ(control->refreshes.size(), 1u);
}

struct WheelCase {
    int32_t min, max, start, distance, expected;
};

TEST(Control, TheWheelMovesANumericValueByThreePercentPerNotch)
{
    // Columns are min, max, start, notches, result. The result is cut to a whole number: in
    // 0..127, 64 is about 0.504, plus 0.03 is 0.534, times 127 is 67.8, so 67. In 0..10 a notch up
    // from 5 gives 5.3 and stays at 5, while one down gives 4.7 and ends at 4. Ten notches up from
    // 90 would pass the maximum and stop at 100.
    const WheelCase cases[] = {
        {0, 100, 50, 1, 52},  {0, 100, 50, -1, 46},  {0, 10, 5, 1, 5},     {0, 10, 5, -1, 4},
        {0, 127, 64, 1, 67},  {0, 127, 64, -1, 60},  {0, 100, 100, 1, 100}, {0, 100, 100, -1, 97},
        {0, 100, 0, -1, 0},   {0, 100, 50, 0, 50},   {0, 100, 90, 10, 100}, {0, 100, 50, -40, 0},
    };
    for (const WheelCase& c : cases) {
        auto* value = new UIntValue(c.min, c.max);
        value->setValue(c.start);
        RecordingOwner owner;
        value->setOwner(&owner, 9);
        UControl control(URect(0, 0, 10, 10), "w", value);
        EXPECT_EQ(wheel(control, c.distance), 1);
        EXPECT_EQ(control.getCurrent(), c.expected)
            << c.min << ".." << c.max << " from " << c.start << " by " << c.distance;
        // The owner is told once even where the value stays the same, as with distance 0 or a
        // notch up at 100.
        EXPECT_EQ(owner.calls, (std::vector<OwnerCall>{{9, c.expected, 1}}));
        value->setOwner(nullptr, 0);
        value->release();
    }
}

TEST(Control, TheWheelLeavesOtherValuesAloneAndStopsEveryMessage)
{
    RecordingOwner owner;
    auto* state = new UValue;
    state->setValue(1);
    auto* text = new UStringValue("abc");
    for (UValue* value : {static_cast<UValue*>(state), static_cast<UValue*>(text)}) {
        value->setOwner(&owner, 1);
        UControl control(URect(0, 0, 10, 10), "w", value);
        EXPECT_EQ(wheel(control, 3), 1);
        value->setOwner(nullptr, 0);
    }
    EXPECT_EQ(state->getValue(), 1);
    CmString out;
    text->getText(out);
    EXPECT_STREQ(out.getText(), "abc");
    EXPECT_TRUE(owner.calls.empty());
    state->release();
    text->release();

    UControl numeric(URect(0, 0, 10, 10), "n", 50, 0, 100);
    FMessage other("Other");
    EXPECT_EQ(numeric.handleMessage(other), 1);
    EXPECT_EQ(numeric.getCurrent(), 50);
}

TEST(Control, AFloatValueEndsOnAWholeNumberAfterTheWheel)
{
    auto* value = new UFloatValue(0.0f, 10.0f);
    // Starting between whole numbers shows the loss: a notch up ends at 2.0, below the 2.5 it
    // began with.
    value->setFloat(2.5f);
    UControl control(URect(0, 0, 10, 10), "f", value);
    wheel(control, 1);
    // 0.25 + 0.03 of the range is 2.8, told through the integer view as 2.
    EXPECT_FLOAT_EQ(value->getFloat(), 2.0f);
    value->release();
}

TEST(Control, ForwardsTheValueOperationsAndPrintsBoth)
{
    RecordingOwner owner;
    UControl control(URect(1, 2, 41, 22), "knob", 5, 0, 10);
    control.setMin(2);
    control.setMax(8);
    EXPECT_EQ(control.getMin(), 2);
    EXPECT_EQ(control.getMax(), 8);
    EXPECT_EQ(control.clamp(20), 8);
    control.setValueEnabled(false);
    EXPECT_FALSE(control.isValueEnabled());
    control.setOwner(&owner, 3);
    EXPECT_EQ(control.getTag(), 3);
    control.setTag(4);
    EXPECT_EQ(control.getValue()->getTag(), 4);
    EXPECT_EQ(control.getValue()->getOwner(), &owner);
    control.setOwner(nullptr, 0);

    std::ostringstream view, value, printed;
    // The qualified call skips the control's override and gives the view part alone; the control
    // must print that part, the value's text and one newline.
    static_cast<const UView&>(control).UView::printOn(view);
    control.getValue()->printOn(value);
    control.printOn(printed);
    EXPECT_EQ(printed.str(), view.str() + value.str() + "\n");
    EXPECT_NE(printed.str().find("UIntValue Val:5 Min:2 Max:8"), std::string::npos);
}

TEST(Control, ControlIdsComeFromTheProgramWideGeneratorFromTen)
{
    // Other code may have drawn ids already, so the first is checked against the lower bound and
    // the next ones relative to it. The last check shows that both calls draw from one counter.
    const int32_t first = UControl::nextControlId();
    EXPECT_GE(first, 10);
    EXPECT_EQ(UControl::nextControlId(), first + 1);
    EXPECT_EQ(control_ids().nextId(), first + 2);
}

TEST(Decor, OffersPressesToItsSubviewsButNeverClaimsThem)
{
    std::vector<std::string> log;
    TestWindow window(URect(0, 0, 200, 200));
    auto* decor = new UDecor(URect(0, 0, 100, 100), "decor");
    window.addSubview(decor);
    auto* inner = new LoggingView(URect(10, 10, 50, 50), "inner", &log);
    inner->handlesPress = true;
    decor->addSubview(inner);
    // 20,20 lies inside inner, which logs the press and is set to handle it, yet the decoration
    // still answers false.
    EXPECT_FALSE(decor->mouseDown(UPoint(20, 20)));
    EXPECT_EQ(log, std::vector<std::string>{"inner.down"});
    EXPECT_FALSE(decor->mouseUp(UPoint(20, 20)));
    // So a press goes on to the view below the decoration.
    auto* below = new LoggingView(URect(0, 0, 200, 200), "below", &log);
    log.clear();
    // Taken out and added again after below, so that the decoration lies on top. The point 80,80
    // is within its frame but outside inner, which ends at 50; hence the log holds nothing from
    // inner.
    window.removeSubview(decor);
    window.addSubview(below);
    window.addSubview(decor);
    EXPECT_FALSE(window.mouseDown(UPoint(80, 80)));
    EXPECT_EQ(log, std::vector<std::string>{"below.down"});

    UDecor factory;
    EXPECT_EQ(factory.getFrame(), URect(0, 0, 0, 0));
    EXPECT_EQ(factory.getName().length(), 0);
}

}  // namespace
}  // namespace controltest
