/*
 * Pins down how the value classes clamp, parse, print, copy and archive their contents, and who is
 * told of a change. A user change to a number reaches the owner at once, while dependents are
 * served from a queue that the controller empties in an idle pass, so several changes arrive as
 * one. The fixture holds the controller and two listeners: a test attaches them with watch,
 * changes the value, runs idlePass and counts what was heard. A watched local value is detached
 * with unwatch before it goes out of scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/memory_stream.h"
#include "framework/core/string.h"
#include "framework/ui/values/float_value.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/values/model.h"
#include "framework/ui/values/rational_value.h"
#include "framework/ui/values/string_list_value.h"
#include "framework/ui/values/string_value.h"

namespace {

// Records every update: the code, and the value's tag and integer at that moment.
class Listener : public CmObject {
    CM_DECLARE_CLASS(Listener, CmObject)
public:
    // A snapshot rather than a pointer to the value: dependents are told late, and the value may
    // be destroyed before the test looks at the record.
    struct Heard {
        int32_t code;
        int32_t tag;
        int32_t value;
    };
    Listener() = default;
    Listener(const Listener&) = default;
    void update(CmObject* subject, int32_t code) override
    {
        // A subject that is not a UValue is still recorded, with -1 for both tag and integer.
        auto* value = dynamic_cast<UValue*>(subject);
        heard.push_back({code, value ? value->getTag() : -1, value ? value->getValue() : -1});
    }
    std::vector<Heard> heard;
};
CM_DEFINE_CLASS(Listener, 0);

std::string textOf(const UValue& value)
{
    CmString text;
    value.getText(text);
    return text.getText();
}

// A controller for the idle pass, an owner and a dependent.
class ValueTest : public ::testing::Test {
protected:
    void watch(UValue& value, int32_t tag)
    {
        value.setOwner(&owner, tag);
        value.addDependent(&dependent);
    }
    // Without this the destructor of a local value would still announce itself to the dependent
    // with code 2.
    void unwatch(UValue& value)
    {
        value.removeDependent(&dependent);
        value.setOwner(nullptr, 0);
    }

    // Members of the fixture outlive the values declared in a test body, so the queue and both
    // listeners still exist when a value is destroyed.
    UController controller;
    Listener owner;
    Listener dependent;
};

// Two user changes, to 10 and then 20, give the owner two calls that each carry the integer of
// that moment. The dependent gets one call, which shows 20 because it reads the value only when
// the pass runs. A second pass finds the queue empty.
TEST_F(ValueTest, TellsTheOwnerAtOnceAndTheDependentsOnceAfterTheIdlePass)
{
    UIntValue value(0, 127);
    watch(value, 7);
    value.setValueByUser(10);
    value.setValueByUser(20);
    ASSERT_EQ(owner.heard.size(), 2u);
    EXPECT_EQ(owner.heard[0].code, 1);
    EXPECT_EQ(owner.heard[0].tag, 7);
    EXPECT_EQ(owner.heard[0].value, 10);
    EXPECT_EQ(owner.heard[1].value, 20);
    EXPECT_TRUE(dependent.heard.empty());

    controller.idlePass();
    ASSERT_EQ(dependent.heard.size(), 1u);
    EXPECT_EQ(dependent.heard[0].code, 1);
    EXPECT_EQ(dependent.heard[0].value, 20);
    controller.idlePass();
    EXPECT_EQ(dependent.heard.size(), 1u);
    unwatch(value);
}

// The owner counts user actions, not differences: 5, 99 and 10 make three calls although only the
// step from 5 to 10 changed anything. setValue(5) is not a user action and adds none. The
// increment at 10 and the decrement to 9 bring the count to five.
TEST_F(ValueTest, AnUnchangedValueQueuesNothingButAUserChangeStillTellsTheOwner)
{
    UIntValue value(0, 10);
    value.setValue(5);
    watch(value, 1);
    value.setValue(5);
    value.setValueByUser(5);
    value.setValueByUser(99);  // clamped to 10 ...
    value.setValueByUser(10);  // ... so this changes nothing
    EXPECT_EQ(owner.heard.size(), 3u);
    controller.idlePass();
    ASSERT_EQ(dependent.heard.size(), 1u);
    EXPECT_EQ(dependent.heard[0].value, 10);

    value.increment();  // at the top already: nothing to show, the owner still hears it
    value.decrement();
    EXPECT_EQ(value.getValue(), 9);
    EXPECT_EQ(owner.heard.size(), 5u);
    unwatch(value);
}

TEST_F(ValueTest, WithNotificationOffOnlyTheOwnerHearsAndDestructionIsStillAnnounced)
{
    // Created on the heap because release has to destroy it in the middle of the test. The value
    // is gone afterwards, so there is no unwatch at the end.
    auto* value = new UIntValue(0, 10);
    watch(*value, 3);
    value->setNotify(false);
    value->setValueByUser(4);
    value->setEnabled(false);
    controller.idlePass();
    EXPECT_TRUE(dependent.heard.empty());
    EXPECT_EQ(owner.heard.size(), 1u);

    // Switching notification back on does not deliver the changes made while it was off. Only the
    // change to 6 is queued, and the destruction overtakes it: the dependent hears code 2 straight
    // away and never hears code 1.
    value->setNotify(true);
    value->setValue(6);
    value->release();  // destroyed with a change still queued
    ASSERT_EQ(dependent.heard.size(), 1u);
    EXPECT_EQ(dependent.heard[0].code, 2);
    EXPECT_EQ(dependent.heard[0].value, 6) << "dependents still see the whole value";
    controller.idlePass();  // the queued change went with the value
    EXPECT_EQ(dependent.heard.size(), 1u);
}

// The lock is honoured by one setter only: setValueByUserUnlessLocked(3) is dropped without
// telling the owner, while setValueByUser and setValue go through. The owner ends with two calls,
// for 4 and for 6, since setValue(5) does not address it.
TEST_F(ValueTest, ALockedValueIgnoresOnlyTheUnlessLockedChange)
{
    UIntValue value(0, 10);
    watch(value, 0);
    value.lock();
    value.setValueByUserUnlessLocked(3);
    EXPECT_EQ(value.getValue(), 0);
    EXPECT_TRUE(owner.heard.empty());
    value.setValueByUser(4);
    EXPECT_EQ(value.getValue(), 4);
    value.setValue(5);
    EXPECT_EQ(value.getValue(), 5);
    value.unlock();
    value.setValueByUserUnlessLocked(6);
    EXPECT_EQ(value.getValue(), 6);
    EXPECT_EQ(owner.heard.size(), 2u);
    // lock, unlock, setNotify and the tag notify nobody.
    dependent.heard.clear();
    // Delivers the changes still queued from the first half, and the clear after it drops them
    // from the record. Otherwise the idle pass below would report them and hide whether lock,
    // unlock, setTag and setNotify stay silent.
    controller.flushChanges();
    dependent.heard.clear();
    value.lock();
    value.unlock();
    value.setTag(9);
    value.setNotify(true);
    controller.idlePass();
    EXPECT_TRUE(dependent.heard.empty());
    unwatch(value);
}

// Enabling a value that is already enabled queues nothing, while disabling it is queued like a
// change of the number. The state word combines the kind with the enabled flag, so after disabling
// it equals the bare kind.
TEST_F(ValueTest, EnabledStateIsAVisibleChange)
{
    UValue value;
    watch(value, 0);
    EXPECT_TRUE(value.isEnabled());
    value.setEnabled(true);
    controller.idlePass();
    EXPECT_TRUE(dependent.heard.empty());
    value.setEnabled(false);
    controller.idlePass();
    EXPECT_EQ(dependent.heard.size(), 1u);
    EXPECT_FALSE(value.isEnabled());
    EXPECT_EQ(value.getState(), kValueKindTwoState);
    unwatch(value);
}

// In an inverted range the maximum wins: with 10..5, both 7 and 100 are stored as 5. This matches
// raising to the minimum first and cutting to the maximum last, so swapping the two steps would
// give 10. The last row checks that the lowest int32 passes through unchanged.
TEST(IntValue, ClampsAtBothEndsAndWhenTheRangeIsInverted)
{
    struct Case { int32_t min, max, set, stored; } cases[] = {
        {0, 127, -5, 0}, {0, 127, 200, 127}, {0, 127, 64, 64}, {-10, -1, 0, -1},
        {10, 20, 5, 10}, {10, 5, 7, 5}, {10, 5, 100, 5},
        {std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::min(),
         std::numeric_limits<int32_t>::min()},
    };
    for (const auto& c : cases) {
        UIntValue value(c.min, c.max);
        value.setValue(c.set);
        EXPECT_EQ(value.getValue(), c.stored) << c.min << ".." << c.max << " set " << c.set;
    }
}

// The two ends behave differently. Lowering the maximum below the minimum leaves the minimum
// alone, giving 10..5 and the value 5. Raising the minimum above the maximum takes the maximum
// along, giving 30..30 and the value 30.
TEST(IntValue, MovingARangeEndPullsTheValueAlong)
{
    UIntValue value(10, 20);
    value.setValue(15);
    value.setMax(5);  // min stays: 10..5
    EXPECT_EQ(value.getMin(), 10);
    EXPECT_EQ(value.getMax(), 5);
    EXPECT_EQ(value.getValue(), 5);
    value.setValue(12);
    EXPECT_EQ(value.getValue(), 5);

    value.setMin(30);  // max raised with it, value raised to it
    EXPECT_EQ(value.getMax(), 30);
    EXPECT_EQ(value.getValue(), 30);
    // With the range back at 0..100, raising the minimum to 60 lifts 50 to 60. A maximum of 40
    // then lies below that minimum, and the value follows it down to 40.
    value.setMin(0);
    value.setMax(100);
    value.setValue(50);
    value.setMin(60);
    EXPECT_EQ(value.getValue(), 60);
    value.setMax(40);
    EXPECT_EQ(value.getValue(), 40);
}

// A trailing operator applies the number to the current value; without one the number replaces it.
// The result is clamped and truncated, not the operand: 41 with "1.5*" is 61.5 and is stored as
// 61. Division by zero leaves the value alone, and text without a number counts as 0, so a lone
// "*" multiplies by 0.
TEST(IntValue, ReadsUserTextAsANumberOrAnOperationOnTheValue)
{
    UIntValue value(0, 127);
    // The rows run on one value, so each starts from what the row above left and their order
    // matters: 64, then 2* is 128 and held at 127, then 10- is 117, then 3/ is 39. Refused rows
    // repeat the previous 50. 1e39 is refused because it does not fit a float, while 1e30 does and
    // is clamped to 127.
    struct Step { const char* text; bool accepted; int32_t after; } steps[] = {
        {"64", true, 64}, {"2*", true, 127}, {"10-", true, 117}, {"3/", true, 39},
        {"0/", true, 39}, {"2.9+", true, 41}, {"1.5*", true, 61}, {"-10", true, 0},
        {"12abc", true, 12}, {"xyz", true, 0}, {"40", true, 40}, {"", true, 0},
        {"40", true, 40}, {"*", true, 0}, {"50", true, 50}, {"nan", false, 50},
        {"inf", false, 50}, {"-inf+", false, 50}, {"1e39", false, 50}, {"1e30", true, 127},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(value.setText(s.text), s.accepted) << s.text;
        EXPECT_EQ(value.getValue(), s.after) << s.text;
    }
    // A null text is refused like a non-finite number, so the 127 from the last row stays.
    EXPECT_FALSE(value.setText(nullptr));
    EXPECT_EQ(textOf(value), "127");
    UIntValue negative(-100, 100);
    negative.setValue(-42);
    EXPECT_EQ(textOf(negative), "-42");
}

// "nan" is refused before anything happens. "abc" is accepted as 0, which the value already holds,
// yet the owner is told because accepted text counts as a user change.
TEST_F(ValueTest, RefusedTextTellsNobodyAndTextWithoutANumberTellsTheOwner)
{
    UIntValue value(0, 10);
    watch(value, 0);
    EXPECT_FALSE(value.setText("nan"));
    controller.idlePass();
    EXPECT_TRUE(owner.heard.empty());
    EXPECT_TRUE(dependent.heard.empty());
    EXPECT_TRUE(value.setText("abc"));
    EXPECT_EQ(value.getValue(), 0);
    EXPECT_EQ(owner.heard.size(), 1u);
    unwatch(value);
}

// Truncation means 0.999 of 0..10 is 9.99 and becomes 9, which reads back as 0.9. An empty range
// reads as 0 instead of dividing by zero, and NaN is ignored.
TEST(IntValue, NormalizesOverItsRangeWithTruncation)
{
    UIntValue flat(5, 5);
    EXPECT_EQ(flat.getNormalized(), 0.0f);
    UIntValue value(0, 10);
    value.setNormalized(0.999f);
    EXPECT_EQ(value.getValue(), 9);
    EXPECT_FLOAT_EQ(value.getNormalized(), 0.9f);
    value.setNormalized(std::nanf(""));
    EXPECT_EQ(value.getValue(), 9);
    // The width of this range does not fit in an int32, and the largest int32 rounds up to
    // 2147483648 as a float. The conversion must therefore use wider arithmetic or hold the result
    // in range to end exactly at the maximum.
    UIntValue wide(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    wide.setNormalized(1.0f);
    EXPECT_EQ(wide.getValue(), std::numeric_limits<int32_t>::max());
}

TEST(TwoStateValue, SwitchesByNumberAndByText)
{
    UValue value;
    EXPECT_EQ(value.getValue(), 0);
    EXPECT_EQ(textOf(value), "Off");
    // For a two-state value, setValue takes a number other than zero as on, so -3 gives 1 although
    // it lies below the range.
    value.setValue(-3);
    EXPECT_EQ(value.getValue(), 1);
    EXPECT_EQ(textOf(value), "On");
    value.setText("on");  // exactly "On" or off
    EXPECT_EQ(value.getValue(), 0);
    value.setText("On");
    EXPECT_EQ(value.getValue(), 1);
    // clamp works by range and not by zero or nonzero: -5 gives 0 here, while setValue(-3) above
    // switched the value on.
    EXPECT_EQ(value.clamp(5), 1);
    EXPECT_EQ(value.clamp(-5), 0);
    value.setNormalized(0.4f);
    EXPECT_EQ(value.getValue(), 0);
    UValue other;
    // Copying from null has to be harmless; the value stays off here and after copying another
    // value that is off.
    value.copyFrom(nullptr);
    value.copyFrom(&other);
    EXPECT_EQ(value.getValue(), 0);
}

TEST(FloatValue, FormatsWithItsDecimals)
{
    struct Case { float value; int32_t decimals; const char* text; } cases[] = {
        {2.0f, 0, "2"}, {2.5f, 0, "2.5"}, {2.25f, 0, "2.25"}, {2.05f, 0, "2.05"},
        {2.125f, 0, "2.12"}, {2.001f, 0, "2"}, {1.0f, 0, "1"}, {-3.5f, 0, "-3.5"},
        {2.5f, 4, "2.5000"}, {1.0f, 2, "1.00"}, {0.123456f, 9, "0.123456"},
        {1.98f, 1, "1.9"},  // cut, not rounded
    };
    for (const auto& c : cases) {
        UFloatValue value(-10.0f, 10.0f);
        value.setDecimals(c.decimals);
        value.setFloat(c.value);
        EXPECT_EQ(textOf(value), c.text) << c.value << " with " << c.decimals;
    }
    EXPECT_EQ(UFloatValue().getDecimals(), 4);
}

// The operators work as for integers, but fractions survive: 1.5, times 3 is 4.5, plus 0.5 is 5,
// minus 2.5 is 2.5, divided by 2 is 1.25. The rows share one value, so a refused row repeats the
// 100 that "1e9" was clamped to.
TEST(FloatValue, ReadsUserTextInFloatingPoint)
{
    UFloatValue value(-100.0f, 100.0f);
    struct Step { const char* text; bool accepted; float after; } steps[] = {
        {"1.5", true, 1.5f}, {"3*", true, 4.5f}, {"0.5+", true, 5.0f}, {"2.5-", true, 2.5f},
        {"2/", true, 1.25f}, {"0/", true, 1.25f}, {"1e9", true, 100.0f}, {"nan", false, 100.0f},
        {"inf", false, 100.0f}, {"abc", true, 0.0f}, {"-7.25", true, -7.25f},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(value.setText(s.text), s.accepted) << s.text;
        EXPECT_FLOAT_EQ(value.getFloat(), s.after) << s.text;
    }
    EXPECT_EQ(value.getValue(), -7);  // truncated toward zero
}

TEST(FloatValue, RangesClampAndNaNIsNeverStored)
{
    UFloatValue value(0.0f, 1.0f);
    value.setFloat(2.0f);
    EXPECT_EQ(value.getFloat(), 1.0f);
    value.setFloat(-2.0f);
    EXPECT_EQ(value.getFloat(), 0.0f);
    value.setFloat(std::nanf(""));
    EXPECT_EQ(value.getFloat(), 0.0f);
    // A NaN range end would make later comparisons with it false and so disable clamping. Both
    // setters ignore it and the range stays 0..1.
    value.setMinFloat(std::nanf(""));
    value.setMaxFloat(std::nanf(""));
    EXPECT_EQ(value.getMinFloat(), 0.0f);
    EXPECT_EQ(value.getMaxFloat(), 1.0f);

    value.setMinFloat(0.5f);
    EXPECT_EQ(value.getFloat(), 0.5f);
    value.setMinFloat(3.0f);  // above max: max follows
    EXPECT_EQ(value.getMaxFloat(), 3.0f);
    EXPECT_EQ(value.getFloat(), 3.0f);
    // The range is 3..3 here. The minimum goes down first so that the new maximum of 2 gives a
    // proper range and pulls the value from 3 to 2.
    value.setMinFloat(0.0f);
    value.setMaxFloat(2.0f);
    EXPECT_EQ(value.getFloat(), 2.0f);
    // The integer setters change the same range as the float ones: it becomes -1..1, and
    // setValue(-5) is held at -1.
    value.setMax(1);
    value.setMin(-1);
    EXPECT_EQ(value.getMax(), 1);
    EXPECT_EQ(value.getMin(), -1);
    value.setValue(-5);
    EXPECT_EQ(value.getFloat(), -1.0f);

    UFloatValue flat(2.0f, 2.0f);
    EXPECT_EQ(flat.getNormalized(), 0.0f);
}

// Unlike setFloat, setNormalized may leave the range: 1.5 of 0..10 stores 15. It also queues a
// notice when the same number is set again, hence two calls after two passes. Only increment and
// decrement, which step by 1, tell the owner here.
TEST_F(ValueTest, FloatNormalizedIsUnclampedAndAlwaysNotifies)
{
    UFloatValue value(0.0f, 10.0f);
    watch(value, 0);
    value.setNormalized(1.5f);
    EXPECT_EQ(value.getFloat(), 15.0f);
    controller.idlePass();
    value.setNormalized(1.5f);
    controller.idlePass();
    EXPECT_EQ(dependent.heard.size(), 2u);
    EXPECT_TRUE(owner.heard.empty());
    value.setFloat(5.0f);
    EXPECT_FLOAT_EQ(value.getNormalized(), 0.5f);
    value.increment();
    EXPECT_EQ(value.getFloat(), 6.0f);
    value.decrement();
    EXPECT_EQ(owner.heard.size(), 2u);
    unwatch(value);
}

// The copy uses the most exact form the source has: 3/4 arrives as 0.75, not as its integer view
// 0, while an integer value supplies a whole number. Null changes nothing.
TEST(FloatValue, CopiesFloatsRationalsAndIntegers)
{
    UFloatValue value(-10.0f, 10.0f);
    URationalValue quarters;
    quarters.setRational(3, 4);
    value.copyFrom(&quarters);
    EXPECT_FLOAT_EQ(value.getFloat(), 0.75f);
    UFloatValue other(-10.0f, 10.0f);
    other.setFloat(-2.5f);
    value.copyFrom(&other);
    EXPECT_FLOAT_EQ(value.getFloat(), -2.5f);
    UIntValue integer(0, 10);
    integer.setValue(7);
    value.copyFrom(&integer);
    EXPECT_FLOAT_EQ(value.getFloat(), 7.0f);
    value.copyFrom(nullptr);
    EXPECT_FLOAT_EQ(value.getFloat(), 7.0f);
}

// A step adds or subtracts the denominator on the numerator, so the fraction keeps its
// denominator: 7/2 goes to 5/2, then in two steps to 9/2. The integer view of 7/2 is 3. These
// steps do not tell the owner, unlike those of the integer and float values.
TEST_F(ValueTest, RationalKeepsItsFractionAndStepsWithoutTellingTheOwner)
{
    URationalValue value;
    EXPECT_EQ(value.getNumerator(), 1);
    EXPECT_EQ(value.getDenominator(), 1);
    watch(value, 0);
    value.setRational(7, 2);
    EXPECT_EQ(value.getValue(), 3);
    EXPECT_EQ(textOf(value), "7/2");
    value.decrement();
    EXPECT_EQ(textOf(value), "5/2");
    value.increment();
    value.increment();
    EXPECT_EQ(textOf(value), "9/2");
    EXPECT_TRUE(owner.heard.empty());
    value.setDenominator(0);
    EXPECT_EQ(value.getDenominator(), 1);
    // The lowest int32 divided by -1 does not fit in an int32, so the integer view is held at the
    // maximum. Stepping up would add -1 to the numerator and is held at the lowest value; stepping
    // down subtracts -1 and moves it up by one.
    value.setNumerator(std::numeric_limits<int32_t>::min());
    value.setDenominator(-1);
    EXPECT_EQ(value.getValue(), std::numeric_limits<int32_t>::max());
    value.increment();  // numerator + denominator is held in range, no overflow
    EXPECT_EQ(value.getNumerator(), std::numeric_limits<int32_t>::min());
    value.decrement();
    EXPECT_EQ(value.getNumerator(), std::numeric_limits<int32_t>::min() + 1);
    // The reported range is fixed and does not limit the fraction: the numerator is far below 0 at
    // this point.
    EXPECT_EQ(value.getMin(), 0);
    EXPECT_EQ(value.getMax(), 100000);
    unwatch(value);
}

// The text carries one sign, in front: 3/-4 prints as "-3/4" and -3/-4 as "3/4". The lowest int32
// has no positive counterpart in 32 bits, so its digits need wider arithmetic.
TEST(RationalValue, WritesAndReadsItsText)
{
    struct Shown { int32_t n, d; const char* text; } shown[] = {
        {-3, 4, "-3/4"}, {3, -4, "-3/4"}, {-3, -4, "3/4"}, {0, 5, "0/5"},
        {std::numeric_limits<int32_t>::min(), 1, "-2147483648/1"},
    };
    for (const auto& s : shown) {
        URationalValue value;
        value.setRational(s.n, s.d);
        EXPECT_EQ(textOf(value), s.text);
    }
    // Each side of the slash is read and truncated by itself, so "1.9/2" is 1/2, and 6/8 is not
    // reduced. A denominator that is missing, zero or not a number becomes 1, and a missing
    // numerator becomes 0. A non-finite number on either side refuses the whole text, so the last
    // two rows keep the 0/8 from before.
    struct Parsed { const char* text; bool accepted; int32_t n, d; } parsed[] = {
        {"6/8", true, 6, 8}, {"3", true, 3, 1}, {"1.9/2", true, 1, 2}, {"5/0", true, 5, 1},
        {"-3/4", true, -3, 4}, {"abc", true, 0, 1}, {"-3/4", true, -3, 4}, {"3/x", true, 3, 1}, {"/8", true, 0, 8},
        {"nan/2", false, 0, 8}, {"2/inf", false, 0, 8},
    };
    URationalValue value;
    for (const auto& p : parsed) {
        EXPECT_EQ(value.setText(p.text), p.accepted) << p.text;
        EXPECT_EQ(value.getNumerator(), p.n) << p.text;
        EXPECT_EQ(value.getDenominator(), p.d) << p.text;
    }
    URationalValue other;
    other.setRational(5, 7);
    value.copyFrom(&other);
    EXPECT_EQ(value.getDenominator(), 7);
    UIntValue integer(0, 10);
    integer.setValue(4);
    // An integer source has no fraction, so the denominator goes back from 7 to 1.
    value.copyFrom(&integer);
    EXPECT_EQ(value.getNumerator(), 4);
    EXPECT_EQ(value.getDenominator(), 1);
}

// The value is an index into the entries, so three strings give 0..2 and setting 7 ends on 2. An
// empty list has the range -1..-1 and the value -1, with an empty text. Setting the value by text
// is refused even when the text matches an entry.
TEST(StringListValue, RangeFollowsTheEntries)
{
    // The null entry marks the end of the array; without it the constructor could not know where
    // to stop.
    const char* texts[] = {"Low", "Mid", "High", nullptr};
    UStringListValue value(texts);
    EXPECT_EQ(value.getMin(), 0);
    EXPECT_EQ(value.getMax(), 2);
    EXPECT_EQ(value.getValue(), 0);
    EXPECT_EQ(value.getKind(), kValueKindStringList);
    EXPECT_EQ(value.getState(), 0x203);
    value.setValue(2);
    EXPECT_EQ(textOf(value), "High");
    value.setValue(7);
    EXPECT_EQ(value.getValue(), 2);
    EXPECT_FALSE(value.setText("Low"));
    EXPECT_EQ(value.getValue(), 2);

    // The clone has its own list, so emptying the original leaves it with three entries and "High"
    // selected. The caller holds its reference and must release it.
    auto* copy = static_cast<UStringListValue*>(value.clone());
    ASSERT_NE(copy, nullptr);
    value.removeAllStrings();
    EXPECT_EQ(value.getMin(), -1);
    EXPECT_EQ(value.getMax(), -1);
    EXPECT_EQ(value.getValue(), -1);
    EXPECT_EQ(textOf(value), "");
    EXPECT_EQ(copy->count(), 3);
    EXPECT_EQ(textOf(*copy), "High");
    copy->release();

    // A null string is not added. The first real entry makes the range 0..0, which lifts the value
    // from -1 to 0.
    value.addString(nullptr);
    EXPECT_EQ(value.count(), 0);
    value.addString("Only");
    EXPECT_EQ(value.getValue(), 0);
    EXPECT_EQ(textOf(value), "Only");

    UStringListValue empty;
    EXPECT_EQ(empty.getValue(), -1);
    EXPECT_EQ(textOf(empty), "");
}

// Strings differ from integers here: a user change to the same text does not reach the owner
// either. setText counts as a user change, so "Lead" is heard by the owner at once and by the
// dependent after the pass. A null string is stored as an empty one.
TEST_F(ValueTest, StringValueTellsNobodyOfAnEqualText)
{
    UStringValue value("Bass");
    watch(value, 2);
    value.setStringByUser("Bass");
    value.setString("Bass");
    controller.idlePass();
    EXPECT_TRUE(owner.heard.empty());
    EXPECT_TRUE(dependent.heard.empty());
    value.setText("Lead");
    EXPECT_EQ(owner.heard.size(), 1u);
    EXPECT_TRUE(dependent.heard.empty());
    controller.idlePass();
    EXPECT_EQ(dependent.heard.size(), 1u);
    EXPECT_EQ(textOf(value), "Lead");
    EXPECT_STREQ(value.getString().getText(), "Lead");
    value.setString(nullptr);
    EXPECT_EQ(textOf(value), "");
    unwatch(value);
}

// Writes the value's own data and reads it into a fresh instance of the same class.
template <class Value>
bool roundTrip(Value& from, Value& to, int16_t swap = 0)
{
    FMemoryStream stream;
    // Set on the stream that both archives share, so writing and reading agree on the byte order.
    stream.setSwapBytes(swap);
    FArchive out(stream, false);
    if (!from.write(out))
        return false;
    // Both archives use the one position in the stream; without the rewind, reading would start
    // behind the data.
    stream.rewind();
    FArchive in(stream, false);
    return to.read(in);
}

TEST(ValueArchive, RoundTripsEachKindsData)
{
    UIntValue integer(0, 127);
    integer.setValue(99);
    UIntValue integerBack(0, 127);
    ASSERT_TRUE(roundTrip(integer, integerBack));
    EXPECT_EQ(integerBack.getValue(), 99);

    UIntValue narrow(0, 50);  // reading clamps
    ASSERT_TRUE(roundTrip(integer, narrow));
    EXPECT_EQ(narrow.getValue(), 50);

    UFloatValue number(-1.0f, 1.0f);
    number.setFloat(-0.375f);
    UFloatValue numberBack(-1.0f, 1.0f);
    ASSERT_TRUE(roundTrip(number, numberBack, 1));
    EXPECT_EQ(numberBack.getFloat(), -0.375f);

    // Only the integer view is archived: 7/2 is written as 3 and comes back as 3/1.
    URationalValue rational;
    rational.setRational(7, 2);
    URationalValue rationalBack;
    ASSERT_TRUE(roundTrip(rational, rationalBack));
    EXPECT_EQ(rationalBack.getNumerator(), 3);
    EXPECT_EQ(rationalBack.getDenominator(), 1);

    UStringValue text("Strings");
    UStringValue textBack("old");
    ASSERT_TRUE(roundTrip(text, textBack));
    EXPECT_EQ(textOf(textBack), "Strings");
    UStringValue emptyText("");
    ASSERT_TRUE(roundTrip(emptyText, textBack));
    EXPECT_EQ(textOf(textBack), "") << "an empty text replaces the old one";
}

// With swapping on, the highest byte of the bit pattern comes first, so the 0x40 is expected at
// index 0.
TEST(ValueArchive, WritesTheFloatsBitsInTheStreamsByteOrder)
{
    FMemoryStream stream;
    stream.setSwapBytes(1);
    FArchive out(stream, false);
    UFloatValue value(0.0f, 4.0f);
    value.setFloat(2.0f);  // 0x40000000
    ASSERT_TRUE(value.write(out));
    stream.rewind();
    unsigned char bytes[4] = {};
    ASSERT_EQ(stream.readBytes(bytes, 4), 4);
    EXPECT_EQ(bytes[0], 0x40);
    EXPECT_EQ(bytes[3], 0x00);
}

// Three bytes are too few for a four-byte integer or float, and the string read fails on them too.
// The stream is rewound after a failure so that the next read meets the same short data. A failed
// read must leave the old contents in place and queue nothing.
TEST_F(ValueTest, ATruncatedArchiveChangesNothingAndTellsNobody)
{
    unsigned char bytes[3] = {5, 0, 0};
    FMemoryStream stream(bytes, sizeof bytes);
    FArchive in(stream, false);
    UIntValue integer(0, 10);
    integer.setValue(3);
    UFloatValue number(0.0f, 10.0f);
    number.setFloat(3.0f);
    UStringValue text("kept");
    watch(text, 0);
    EXPECT_FALSE(integer.read(in));
    stream.rewind();
    EXPECT_FALSE(number.read(in));
    stream.rewind();
    EXPECT_FALSE(text.read(in));
    EXPECT_EQ(integer.getValue(), 3);
    EXPECT_EQ(number.getFloat(), 3.0f);
    EXPECT_EQ(textOf(text), "kept");
    controller.idlePass();
    EXPECT_TRUE(owner.heard.empty());
    EXPECT_TRUE(dependent.heard.empty());
    unwatch(text);
}

// The root form stores the class with the data, so readRoot can create the right object without
// being told the type. 9/3 is archived as the integer 3, which explains the numerator. The test
// owns the returned object and releases it.
TEST(ValueArchive, RootedArchiveRebuildsTheClass)
{
    URationalValue value;
    value.setRational(9, 3);
    FMemoryStream stream;
    FArchive out(stream, true);
    ASSERT_TRUE(out.writeRoot(&value));
    stream.rewind();
    FArchive in(stream, false);
    CmObject* object = in.readRoot();
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->isA("URationalValue"));
    EXPECT_EQ(static_cast<URationalValue*>(object)->getNumerator(), 3);
    object->release();
}

// Creates each class by name through the registry, as an archive does, and checks what the default
// constructor leaves. The string list reports -1..-1 because it starts without entries.
TEST(Values, RegisteredWithTheirDefaults)
{
    struct Record { const char* name; const char* base; uint16_t state; int32_t min, max; } records[] = {
        {"UValue", "FShared", 0x201, 0, 1},
        {"UIntValue", "UValue", 0x202, 0, 1},
        {"UFloatValue", "UValue", 0x202, 0, 1},
        {"UStringValue", "UValue", 0x201, 0, 1},
        {"UStringListValue", "UIntValue", 0x203, -1, -1},
        {"URationalValue", "UValue", 0x202, 0, 100000},
    };
    for (const auto& r : records) {
        FClass* record = gClassRegistry->find(r.name);
        ASSERT_NE(record, nullptr) << r.name;
        EXPECT_STREQ(record->baseName(), r.base);
        CmObject* object = gClassRegistry->newInstance(r.name);
        ASSERT_NE(object, nullptr) << r.name;
        // The base column above shows that each class derives from UValue, directly or through
        // UIntValue, so the cast holds.
        auto* value = static_cast<UValue*>(object);
        EXPECT_EQ(value->getState(), r.state) << r.name;
        EXPECT_EQ(value->getMin(), r.min) << r.name;
        EXPECT_EQ(value->getMax(), r.max) << r.name;
        EXPECT_EQ(value->getTag(), 0);
        EXPECT_EQ(value->getOwner(), nullptr);
        object->release();
    }
}

// The printed form uses the truncated integer views, so 2.75 in 0..10.5 shows as 2 and 10. A clone
// takes over the exact float, the tag and the owner, but starts with a reference count of its own.
TEST(Values, PrintTheirIntegerViewsAndCloneTheirFields)
{
    UFloatValue value(0.0f, 10.5f);
    value.setFloat(2.75f);
    Listener owner;
    value.setOwner(&owner, 12);
    std::ostringstream text;
    value.printOn(text);
    EXPECT_EQ(text.str(), "UFloatValue Val:2 Min:0 Max:10");

    auto* copy = static_cast<UFloatValue*>(value.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getFloat(), 2.75f);
    EXPECT_EQ(copy->getTag(), 12);
    EXPECT_EQ(copy->getOwner(), &owner);
    EXPECT_EQ(copy->refCount(), 1);
    copy->release();
}

// The name belongs to the single model, while the title is one object for the class: a second,
// temporary model returns the same address. The editor, icon and hook calls show what the base
// class answers when nothing is overridden.
TEST(Model, HoldsANameAndASharedTitle)
{
    GModel model("Synth");
    EXPECT_STREQ(model.getName().getText(), "Synth");
    EXPECT_EQ(model.openEditor(1), 0);
    EXPECT_EQ(model.getIcon(), nullptr);
    EXPECT_FALSE(model.falseHook());
    EXPECT_EQ(model.zeroHook(), 0);
    CmString& title = model.getTitle();
    EXPECT_STREQ(title.getText(), "GModel");
    EXPECT_EQ(&GModel().getTitle(), &title);

    FMemoryStream stream;
    FArchive out(stream, false);
    ASSERT_TRUE(model.write(out));
    stream.rewind();
    FArchive in(stream, false);
    GModel back("old");
    ASSERT_TRUE(back.read(in));
    EXPECT_STREQ(back.getName().getText(), "Synth");

    GModel unnamed;
    // A null name is stored as an empty string. Reading it back must replace the name "Synth"
    // rather than leave it standing.
    unnamed.setName(nullptr);
    EXPECT_STREQ(unnamed.getName().getText(), "");
    FMemoryStream empty;
    FArchive emptyOut(empty, false);
    ASSERT_TRUE(unnamed.write(emptyOut));
    empty.rewind();
    FArchive emptyIn(empty, false);
    ASSERT_TRUE(back.read(emptyIn));
    EXPECT_STREQ(back.getName().getText(), "");
    empty.rewind();
    // Starting two bytes into the stream leaves too little for a complete name, so the read has to
    // fail.
    empty.seek(2, 0);
    EXPECT_FALSE(back.read(emptyIn));
}

}  // namespace
