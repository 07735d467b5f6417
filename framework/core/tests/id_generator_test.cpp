/*
 * Checks FIDSet, a counter that hands out rising int32 ids, together with the program-wide id
 * spaces built on it. The tests follow the counter from its start value to the last possible id,
 * through copies and clones, and through creation by name in the class registry.
 */
#include <gtest/gtest.h>

#include <limits>
#include "framework/core/class_registry.h"
#include "framework/core/id_generator.h"

namespace {

constexpr int32_t kLastId = std::numeric_limits<int32_t>::max();

TEST(IdGenerator, CountsUpAndNeverReusesAnId)
{
    FIDSet ids(1000, 20);
    EXPECT_EQ(ids.nextId(), 1000);
    EXPECT_EQ(ids.nextId(), 1001);
    // A released id does not come back: the next one is 1002, not 1001.
    ids.releaseId(1001);
    EXPECT_EQ(ids.nextId(), 1002);
    // The copy takes over the current position and then counts on its own, so both sets hand out
    // 1003.
    FIDSet copy(ids);
    EXPECT_EQ(copy.nextId(), 1003);
    EXPECT_EQ(ids.nextId(), 1003);
    FIDSet negative(-2);
    EXPECT_EQ(negative.nextId(), -2);
    EXPECT_EQ(negative.nextId(), -1);
    EXPECT_EQ(negative.nextId(), 0);
}

TEST(IdGenerator, IsExhaustedAfterTheLastIdInsteadOfWrapping)
{
    FIDSet ids(kLastId - 1);
    EXPECT_EQ(ids.nextId(), kLastId - 1);
    EXPECT_FALSE(ids.isExhausted());
    EXPECT_EQ(ids.nextId(), kLastId);
    EXPECT_TRUE(ids.isExhausted());
    // After the last id the answer stays -1. A set that starts below zero also hands out -1 as a
    // normal id, so isExhausted is what tells the two apart.
    EXPECT_EQ(ids.nextId(), -1);
    EXPECT_EQ(ids.nextId(), -1);
    CmObject* clone = ids.clone();
    EXPECT_EQ(static_cast<FIDSet*>(clone)->nextId(), -1);
    clone->release();
}

TEST(IdGenerator, ProgramIdSpacesStartAtTheirFirstIds)
{
    struct Case {
        FIDSet& (*space)();
        int32_t firstId;
    };
    const Case cases[] = {
        {receiver_ids, 1000}, {menu_item_ids, 10000}, {control_ids, 10},
        {port_ids, 0},        {key_command_ids, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstId);
        // Two calls must give the same object, or the ids of a space would repeat.
        EXPECT_EQ(&c.space(), &c.space());
        const int32_t id = c.space().nextId();
        // Not an exact comparison, because the spaces are shared by the program and other code may
        // have drawn ids earlier.
        EXPECT_GE(id, c.firstId);
        EXPECT_EQ(c.space().nextId(), id + 1);
    }
}

TEST(IdGenerator, IsCreatedByNameFromIdZero)
{
    CmObject* object = gClassRegistry->newInstance("FIDSet");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<FIDSet*>(object)->nextId(), 0);
    EXPECT_STREQ(gClassRegistry->find("FIDSet")->baseName(), "CmObject");
    object->release();
}

}  // namespace
