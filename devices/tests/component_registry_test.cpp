/*
 * Checks the records that describe components and views, and the registry that keeps them in
 * numbered lists. Records are compared, cloned and made by class name; the registry is copied to
 * see that the records are duplicated and that the current registry follows construction and
 * destruction.
 */
#include "devices/component_registry.h"

#include <gtest/gtest.h>
#include "framework/core/class_registry.h"

namespace {

TEST(ComponentRegistryTest, ComponentRecordsOrderByNameAndCopiesKeepTheirFields)
{
    PComponentClass alpha("Alpha", 5, 2);
    PComponentClass beta("Beta", 1, 1);
    PComponentClass alphaToo("Alpha", 9, 9);
    PViewClass view("Strip", 120, "PChannelView", 3);
    EXPECT_EQ(alpha.compare(&beta), -1);
    EXPECT_EQ(beta.compare(&alpha), 1);
    // Only the name counts: the numbers 5, 2 and 9, 9 differ, yet the records are equal.
    EXPECT_EQ(alpha.compare(&alphaToo), 0);

    auto* copy = static_cast<PComponentClass*>(alpha.clone());
    EXPECT_STREQ(copy->name().getText(), "Alpha");
    EXPECT_EQ(copy->value(), 5);
    EXPECT_EQ(copy->order(), 2);
    copy->release();
    auto* viewCopy = static_cast<PViewClass*>(view.clone());
    EXPECT_STREQ(viewCopy->name().getText(), "Strip");
    EXPECT_STREQ(viewCopy->viewName().getText(), "PChannelView");
    EXPECT_EQ(viewCopy->size(), 120);
    EXPECT_EQ(viewCopy->flags(), 3);
    viewCopy->release();

    // Made by class name alone, so the fields hold their defaults.
    CmObject* made = gClassRegistry->newInstance("PViewClass");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<PViewClass*>(made)->size(), 200);
    made->release();
    made = gClassRegistry->newInstance("PComponentClass");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<PComponentClass*>(made)->order(), 1);
    made->release();
}

TEST(ComponentRegistryTest, TheLastMadeRegistryIsCurrentAndCopiesOwnCopiesOfTheRecords)
{
    {
        PComponentRegistry registry;
        EXPECT_EQ(PComponentRegistry::current(), &registry);
        EXPECT_STREQ(registry.classRecord()->baseName(), "FShared");
        auto* record = new PComponentClass("Synth", 1, 1);
        // The list takes over the record; the test does not release it.
        registry.list(6).append(record);
        PComponentRegistry copy(registry);
        ASSERT_EQ(copy.list(6).count(), 1);
        // A different object with an equal name: the copy cloned the record instead of sharing it.
        EXPECT_NE(copy.list(6).at(0), record);
        EXPECT_EQ(copy.list(6).at(0)->compare(record), 0);
        // Copy construction also makes a registry current.
        EXPECT_EQ(PComponentRegistry::current(), &copy);
    }
    // Both registries are gone, so no pointer to a dead one may remain.
    EXPECT_EQ(PComponentRegistry::current(), nullptr);
}

}  // namespace
