/*
 * Tests UScale, which turns element numbers into pixel positions and back, and UZoomValue, which
 * holds a zoom factor as a whole number from 0 to 10000. Elements have the default size unless a
 * numbered pair gives them their own, and inserting or removing elements renumbers the later
 * pairs. A scale moves its zoom value whenever its zoom is set, but only a user change of that
 * value moves the scale's zoom in return. Place and factor are tied by zoom = min + (max - min) x
 * (place / 10000) squared.
 */
#include <gtest/gtest.h>

#include <memory>
#include "framework/core/class_registry.h"
#include "framework/ui/geometry/scale.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/values/zoom_value.h"

namespace {

// Counts the change notifications a subject sends.
struct ChangeCounter : CmObject {
    CmObject* clone() const override { return nullptr; }
    // Any code other than 1 adds 100, so an unexpected notification cannot pass for an expected
    // one in the total.
    void update(CmObject*, int32_t code) override { codes += code == 1 ? 1 : 100; }
    int codes = 0;
};

TEST(Scale, DefaultSizesMapByDivision)
{
    UScale scale;
    EXPECT_EQ(scale.getDefaultSize(), 20);
    EXPECT_EQ(scale.getValueA(), 0);
    EXPECT_EQ(scale.getValueB(), 0);
    EXPECT_EQ(scale.getZoom(), 1.0);
    // Starts at -1, so the 0 expected below must have been written by the call.
    int32_t position = -1;
    EXPECT_TRUE(scale.positionOf(0, position));
    EXPECT_EQ(position, 0);
    scale.positionOf(3, position);
    EXPECT_EQ(position, 60);
    int32_t count = -1;
    // Pixel 59 lies past two whole elements of 20, giving 2; pixel 60 completes the third.
    EXPECT_TRUE(scale.indexAt(59, count));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(scale.indexAt(60, count));
    EXPECT_EQ(count, 3);
    // No pairs and default size 16.
    scale.setDefaultSize(16);
    EXPECT_TRUE(scale.positionOf(10, position, 99));
    EXPECT_EQ(position, 160);
    // A pixel before the start is answered with 0, never with a negative count.
    EXPECT_TRUE(scale.indexAt(-5, count));
    EXPECT_EQ(count, 0);
    ASSERT_NE(scale.getZoomValue(), nullptr);
    EXPECT_EQ(scale.getZoomValue()->getMin(), 0);
    EXPECT_EQ(scale.getZoomValue()->getMax(), 10000);
}

TEST(Scale, ElementsWithTheirOwnSizeShiftPositionsAndIndexes)
{
    UScale scale;
    scale.setSize(3, 50);
    scale.setSize(6, 10);  // pushes nothing: inserted after 3
    scale.removeElement(6);
    scale.setSize(5, 10);  // default 20: elements 1, 2 to 40, 3 to 90, 4 to 110, 5 to 120
    // positionOf answers the far edge of element n, the sum of sizes 1 to n. Element 7 lies past
    // the last pair: 120 + 2 x 20 = 160.
    struct Case {
        int32_t n;
        int32_t position;
    } positions[] = {{0, 0}, {2, 40}, {3, 90}, {4, 110}, {5, 120}, {7, 160}};
    for (const Case& c : positions) {
        int32_t position = -1;
        EXPECT_TRUE(scale.positionOf(c.n, position));
        EXPECT_EQ(position, c.position) << "element " << c.n;
    }
    // The count is the number of elements that end at or before the pixel. Pixel 89 is still
    // inside element 3, which ends at 90, so it gives 2. Past the last pair the default size takes
    // over: pixel 170 gives 5 + 50 / 20 = 7.
    struct Hit {
        int32_t pixel;
        int32_t count;
        bool within;  // not beyond the last element with its own size
    } hits[] = {{10, 0, true}, {45, 2, true}, {89, 2, true}, {95, 3, true}, {115, 4, true},
                {119, 4, true}, {120, 5, false}, {125, 5, false}, {170, 7, false}};
    for (const Hit& h : hits) {
        int32_t count = -1;
        EXPECT_EQ(scale.indexAt(h.pixel, count), h.within) << "pixel " << h.pixel;
        EXPECT_EQ(count, h.count) << "pixel " << h.pixel;
    }
}

TEST(Scale, InsertingAndRemovingRenumbersLaterElements)
{
    UScale scale;
    scale.setSize(3, 50);
    scale.setSize(6, 12);
    // Element 4 has no pair yet, so this inserts one and the pair for 6 moves up to 7.
    scale.setSize(4, 30);  // (3, 50), (4, 30), (7, 12)
    auto at = [&](int32_t n) {
        int32_t position = 0;
        scale.positionOf(n, position);
        return position;
    };
    EXPECT_EQ(scale.getSizeCount(), 3);
    // The difference between two neighbouring positions is the size of one element, here element
    // 7.
    EXPECT_EQ(at(7) - at(6), 12);
    EXPECT_EQ(at(4) - at(3), 30);
    scale.removeElement(4);  // back to (3, 50), (6, 12)
    EXPECT_EQ(scale.getSizeCount(), 2);
    EXPECT_EQ(at(6) - at(5), 12);
    EXPECT_EQ(at(4) - at(3), 20);
    scale.removeElement(1);  // no pair of its own, the later ones still move down
    // The pairs have become (2, 50) and (5, 12).
    EXPECT_EQ(at(2) - at(1), 50);
    EXPECT_EQ(at(5) - at(4), 12);
    // More pairs than the first room of 10.
    for (int32_t n = 10; n < 40; n += 2)
        scale.setSize(n, 1);
    // The two old pairs plus 15 new ones, for 10, 12 and so on up to 38. Each goes in behind the
    // last, so no pair is renumbered.
    EXPECT_EQ(scale.getSizeCount(), 17);
    EXPECT_EQ(at(5) - at(4), 12);
    scale.clearSizes();
    EXPECT_EQ(scale.getSizeCount(), 0);
    EXPECT_EQ(at(5), 100);
}

TEST(Scale, TellsDependentsWhenSettingsChange)
{
    UScale scale;
    ChangeCounter counter;
    scale.addDependent(&counter);
    scale.setDefaultSize(12);
    scale.setSize(1, 30);
    scale.setSize(1, 30);  // unchanged: no notification
    scale.setSize(1, 31);
    scale.clearSizes();
    scale.removeElement(1);  // never notifies
    scale.setValueA(4);      // nor do the two stored values
    scale.setValueB(5);
    scale.setMinZoom(0.5);
    scale.setMaxZoom(4.0);
    scale.setZoom(2.0);
    // One each for the default size, the size 30, the size 31, the clearing, both zoom limits and
    // the zoom, all with code 1.
    EXPECT_EQ(counter.codes, 7);
    scale.setNotify(false);
    scale.setDefaultSize(14);
    scale.setZoom(3.0);
    EXPECT_EQ(counter.codes, 7);
    EXPECT_EQ(scale.getValueA(), 4);
    EXPECT_EQ(scale.getValueB(), 5);
    // The counter is declared after the scale and so destroyed before it; the scale must not be
    // left with a pointer to it.
    scale.removeDependent(&counter);
}

TEST(Scale, ZoomMovesItsValueAndAUserChangeOfTheValueMovesTheZoom)
{
    UScale scale;
    scale.setMinZoom(1.0);
    scale.setMaxZoom(10.0);
    UIntValue* value = scale.getZoomValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getOwner(), &scale);
    EXPECT_EQ(value->getTag(), 0);
    scale.setZoom(3.25);  // sqrt(2.25 / 9) = 0.5
    EXPECT_EQ(scale.getZoom(), 3.25);
    // The place is the root of the zoom's share of the range times 10000: 0.5 x 10000 = 5000.
    EXPECT_EQ(value->getValue(), 5000);
    // The zoom itself is not limited, only the value's place.
    scale.setZoom(20.0);
    EXPECT_EQ(scale.getZoom(), 20.0);
    EXPECT_EQ(value->getValue(), 10000);
    scale.setZoom(0.5);
    EXPECT_EQ(value->getValue(), 0);
    // A user change of the value: zoom = 1 + 9 x 0.5^2.
    value->setValueByUser(5000);
    EXPECT_DOUBLE_EQ(scale.getZoom(), 3.25);
    // A program change of the value does not reach the scale.
    value->setValue(0);
    EXPECT_DOUBLE_EQ(scale.getZoom(), 3.25);
    // Zoomed and unzoomed lengths truncate toward zero.
    scale.setZoom(1.5);
    // 7 x 1.5 = 10.5 becomes 10 and 10 / 1.5 = 6.67 becomes 6; the negative lengths below end at
    // -10 and -6, not at the next lower number.
    EXPECT_EQ(scale.zoomed(7), 10);
    EXPECT_EQ(scale.unzoomed(10), 6);
    EXPECT_EQ(scale.zoomed(-7.0), -10);
    EXPECT_EQ(scale.unzoomed(-10.0), -6);
    scale.setZoom(0.0);
    EXPECT_EQ(scale.unzoomed(10), INT32_MAX) << "no undefined division by a zoom of 0";
    EXPECT_EQ(scale.zoomed(10), 0);
}

TEST(Scale, ACopySharesTheZoomValueAndCopiesTheRest)
{
    auto* scale = new UScale;
    scale->setSize(2, 33);
    scale->setValueA(7);
    scale->setValueB(8);
    scale->setDefaultSize(11);
    scale->setMinZoom(1.0);
    scale->setMaxZoom(5.0);
    scale->setZoom(2.0);
    UIntValue* value = scale->getZoomValue();
    auto* copy = static_cast<UScale*>(scale->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getZoomValue(), value);
    // Cloning moves the value's single owner link to the copy while both scales hold a reference.
    // From then on a user change of the value reaches the copy, not the original.
    EXPECT_EQ(value->getOwner(), copy);
    EXPECT_EQ(value->refCount(), 2);
    EXPECT_EQ(copy->getValueA(), 7);
    EXPECT_EQ(copy->getValueB(), 8);
    EXPECT_EQ(copy->getDefaultSize(), 11);
    EXPECT_EQ(copy->getZoom(), 2.0);
    int32_t position = 0;
    copy->positionOf(2, position);
    EXPECT_EQ(position, 11 + 33);
    // The copy goes first: the value, still held by the scale, forgets its owner.
    value->addRef();
    copy->release();
    EXPECT_EQ(value->getOwner(), nullptr);
    scale->release();
    EXPECT_EQ(value->refCount(), 1);
    value->setValueByUser(10);  // no owner to call
    value->release();
}

TEST(ZoomValue, PositionAndFactorFollowEachOtherQuadratically)
{
    UZoomValue value(1.0, 10);
    EXPECT_EQ(value.getMin(), 0);
    EXPECT_EQ(value.getMax(), 10000);
    EXPECT_EQ(value.getValue(), 0);
    EXPECT_EQ(value.getZoom(), 1.0);
    value.setValue(5000);
    EXPECT_DOUBLE_EQ(value.getZoom(), 3.25);
    // The place is limited to 0..10000, so the factor cannot pass the maximum of 10.
    value.setValue(20000);  // clamped
    EXPECT_EQ(value.getValue(), 10000);
    EXPECT_DOUBLE_EQ(value.getZoom(), 10.0);

    UZoomValue other(1.0, 10);
    other.setZoom(3.25);
    EXPECT_EQ(other.getValue(), 5000);
    other.setZoom(20.0);
    EXPECT_EQ(other.getZoom(), 10.0);
    EXPECT_EQ(other.getValue(), 10000);
    other.setZoom(0.1);
    EXPECT_EQ(other.getZoom(), 1.0);
    EXPECT_EQ(other.getValue(), 0);

    // Limits pull a zoom beyond them, and otherwise leave the value where it is.
    other.setZoom(5.5);  // sqrt(0.5) of the range
    EXPECT_EQ(other.getValue(), 7071);
    other.setMaxZoom(20.0);
    // The place is not recomputed for the wider range: zoom 5.5 between 1 and 20 would stand near
    // 4867. Only a zoom outside the new limits is pulled in and its place set, as the next change
    // shows.
    EXPECT_EQ(other.getValue(), 7071);
    EXPECT_EQ(other.getZoom(), 5.5);
    other.setMaxZoom(4.0);
    EXPECT_EQ(other.getZoom(), 4.0);
    EXPECT_EQ(other.getValue(), 10000);
    other.setMinZoom(4.0);  // equal limits
    EXPECT_EQ(other.getZoom(), 4.0);
    other.setMaxZoom(8.0);
    // The zoom is now the minimum, yet the place stays at 10000 until a zoom is set again.
    EXPECT_EQ(other.getValue(), 10000);
    other.setZoom(6.0);  // sqrt(2 / 4) of the range
    EXPECT_EQ(other.getValue(), 7071);
    // Minimum equals maximum, so there is no range to divide by: any zoom becomes 2.
    UZoomValue flat(2.0, 2);
    flat.setZoom(3.0);
    EXPECT_EQ(flat.getZoom(), 2.0);
    flat.setZoom(1.0);
    EXPECT_EQ(flat.getValue(), 0);
}

TEST(ZoomValue, NotifiesDependentsOnceQueuedAndCopiesItsFactor)
{
    ChangeCounter counter;
    UZoomValue value(1.0, 10);
    value.addDependent(&counter);
    value.setValue(5000);
    value.setValue(5000);  // unchanged
    value.setZoom(value.getZoom());
    // Setting a value only queues the notification. No idle pass runs in this test, so the counter
    // stays at 0 even after a real change.
    EXPECT_EQ(counter.codes, 0) << "queued for the idle pass";
    std::unique_ptr<CmObject> made(gClassRegistry->newInstance("UZoomValue"));
    ASSERT_NE(made, nullptr);
    auto* fresh = static_cast<UZoomValue*>(made.get());
    fresh->setValue(10000);
    EXPECT_DOUBLE_EQ(fresh->getZoom(), 10.0) << "the factory's limits are 1 and 10";
    UZoomValue* copy = static_cast<UZoomValue*>(value.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getValue(), 5000);
    EXPECT_DOUBLE_EQ(copy->getZoom(), 3.25);
    copy->setZoom(10.0);
    EXPECT_EQ(copy->getValue(), 10000);
    copy->release();
    value.removeDependent(&counter);
}

}  // namespace
