// The values of an effect slot's controls: made once per tag, owned by the container, the on
// value following the channel's insert switch, and program steps only on a plug-in that is on.
#include <gtest/gtest.h>

#include "framework/ui/values/value.h"
#include "mixer/container_value.h"
#include "mixer/effect_host.h"
#include "mixer/loaded_plugin.h"
#include "mixer/mixer_channel.h"
#include "mixer/windows/tests/windows_fixture.h"

namespace mixerwindowtest {
namespace {

class ContainerValueTest : public MixerWindowTest {
protected:
    void SetUp() override
    {
        MixerWindowTest::SetUp();
        effect = new ANEffect();
        effect->kind = kInsertSlot;
        effect->channel = 3;
        effect->slotIndex = 0;
    }
    void TearDown() override
    {
        effect->release();
        MixerWindowTest::TearDown();
    }
    ANEffect* effect = nullptr;
};

TEST_F(ContainerValueTest, EachTagHasOneValueOwnedByTheContainer)
{
    auto* container = new ORBContainerValue(effect);
    for (int32_t tag : {0, 1, 2, 3}) {
        UValue* v = container->valueForTag(tag);
        ASSERT_NE(v, nullptr) << tag;
        EXPECT_EQ(container->valueForTag(tag), v) << tag;
        EXPECT_EQ(v->getTag(), tag);
        EXPECT_EQ(v->getOwner(), container);
    }
    EXPECT_EQ(container->valueForTag(4), nullptr);
    EXPECT_EQ(container->valueForTag(-1), nullptr);
    delete container;
}

TEST_F(ContainerValueTest, TheOnValueFollowsTheChannelsInsertSwitch)
{
    auto* container = new ORBContainerValue(effect);
    UValue* on = container->valueForTag(2);
    EXPECT_EQ(on->getValue(), 0);
    value(3, kInsertOnId).setValue(1);
    flush();
    EXPECT_EQ(on->getValue(), 1);
    value(3, kInsertOnId).setValue(0);
    flush();
    EXPECT_EQ(on->getValue(), 0);
    delete container;
    // Gone, the container is no longer told of the switch (the sanitizer sees any use).
    value(3, kInsertOnId).setValue(1);
    flush();
}

TEST_F(ContainerValueTest, AProgramStepOnAPlugInThatIsOffChangesNothing)
{
    auto* container = new ORBContainerValue(effect);
    UValue* name = container->valueForTag(3);
    EXPECT_EQ(textOf(*name), "");
    container->valueForTag(0)->setValueByUser(1);
    container->valueForTag(1)->setValueByUser(1);
    flush();
    EXPECT_EQ(textOf(*name), "");
    delete container;
}

}  // namespace
}  // namespace mixerwindowtest
