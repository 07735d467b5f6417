#include <gtest/gtest.h>

#include "framework/ui/values/int_value.h"
#include "framework/ui/geometry/scale.h"

namespace {

// Counts the change notifications a subject sends.
struct ChangeCounter : CmObject {
    CmObject* clone() const override { return nullptr; }
    void update(CmObject*, int32_t code) override { codes += code == 1 ? 1 : 100; }
    int codes = 0;
};

TEST(Scale, DefaultSizesMapByDivision)
{
    UScale scale;
    EXPECT_EQ(scale.getUnitSize(), 20);
    int32_t position = -1;
    EXPECT_TRUE(scale.positionOf(0, position));
    EXPECT_EQ(position, 0);
    scale.positionOf(3, position);
    EXPECT_EQ(position, 60);
    int32_t count = -1;
    EXPECT_TRUE(scale.indexAt(59, count));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(scale.indexAt(60, count));
    EXPECT_EQ(count, 3);
    ASSERT_NE(scale.getPositionValue(), nullptr);
    EXPECT_EQ(scale.getPositionValue()->getMax(), 10000);
}

TEST(Scale, ItemsWithTheirOwnSizeShiftPositionsAndIndexes)
{
    UScale scale;
    scale.setUnitSize(10);
    scale.setSize(2, 30);  // item 2 spans 10..40
    scale.setSize(4, 5);   // item 3 spans 40..50, item 4 50..55, then 10 each
    struct Case {
        int32_t n;
        int32_t position;
    } positions[] = {{0, 0}, {1, 10}, {2, 40}, {3, 50}, {4, 55}, {5, 65}, {7, 85}};
    for (const Case& c : positions) {
        int32_t position = -1;
        scale.positionOf(c.n, position);
        EXPECT_EQ(position, c.position) << "item " << c.n;
    }
    struct Hit {
        int32_t pixel;
        int32_t count;
        bool within;  // not beyond the last item with its own size
    } hits[] = {{0, 0, true}, {9, 0, true}, {10, 1, true}, {39, 1, true}, {40, 2, true},
                {54, 3, true}, {55, 4, false}, {70, 5, false}};
    for (const Hit& h : hits) {
        int32_t count = -1;
        EXPECT_EQ(scale.indexAt(h.pixel, count), h.within) << "pixel " << h.pixel;
        EXPECT_EQ(count, h.count) << "pixel " << h.pixel;
    }
}

TEST(Scale, InsertingAndRemovingRenumbersLaterItems)
{
    UScale scale;
    scale.setSize(3, 50);
    scale.setSize(2, 40);  // pushes the item of size 50 to number 4
    int32_t position = 0;
    scale.positionOf(4, position);
    EXPECT_EQ(position, 20 + 40 + 20 + 50);
    scale.removeElement(2);  // the 50 goes back to item 3
    scale.positionOf(3, position);
    EXPECT_EQ(position, 20 + 20 + 50);
    EXPECT_EQ(scale.getSizeCount(), 1);
}

TEST(Scale, TellsDependentsWhenSettingsChange)
{
    UScale scale;
    ChangeCounter counter;
    scale.addDependent(&counter);
    scale.setUnitSize(12);
    scale.setSize(1, 30);
    scale.setSize(1, 30);  // unchanged: no notification
    scale.clearSizes();
    scale.removeElement(1);  // never notifies
    scale.setNotify(false);
    scale.setUnitSize(14);
    EXPECT_EQ(counter.codes, 3);
    scale.removeDependent(&counter);
}

}  // namespace
