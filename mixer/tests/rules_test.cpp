/*
 * Tests the mixer rules by which one channel's switch or paste affects other channels: exclusive
 * solo, solo through a group, clearing every mute, and pasting a stereo pair into a mono channel.
 * Switches are set as a user would, with or without Ctrl, or directly through setSolo, and the
 * tests then read the values of the channels concerned.
 */
#include "mixer/tests/mixer_fixture.h"

#include <cstring>
#include "framework/core/locks.h"
#include "framework/core/memory_stream.h"
#include "framework/core/message_box.h"
#include "framework/core/stream.h"
#include "framework/core/string.h"
#include "framework/core/tests/archive_bytes.h"

namespace {

using plat::win::Vk::Control;

class RulesTest : public MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        takeMessagesAndQuestions();
    }
    // Goes through channels 0 to 55 in order, so the result can be compared with an ascending
    // list.
    std::vector<int32_t> soloed()
    {
        std::vector<int32_t> out;
        for (int32_t c = 0; c < 56; ++c)
            if (value(c, kSoloId).getValue() != 0) out.push_back(c);
        return out;
    }
    // Group 1 (channels 32, 33) made in the bus set; its bus number.
    int32_t addGroup()
    {
        EXPECT_NE(host_busses->addSubMixerChannel(-1, nullptr, false, false, false), nullptr);
        EXPECT_NE(host_busses->addSubMixerChannel(-1, nullptr, false, false, false), nullptr);
        return host_busses->activeOutputCount();
    }
};

TEST_F(RulesTest, CtrlMakesASoloExclusiveToTheStereoPair)
{
    ch(2).setStereo(true);
    ch(3).setStereo(true);
    userSets(5, kSoloId, 1);
    userSets(9, kSoloId, 1);
    // Only channel 3 is clicked, but its stereo partner 2 must follow, while 5 and 9 lose their
    // solo.
    userSets(3, kSoloId, 1, {Control});
    EXPECT_EQ(soloed(), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(value(9, kMuteId).getValue(), 1) << "the others are muted by the solo";
    EXPECT_EQ(device->getParameter(kAnySoloId)->getValue(), 1);
    device->getParameter(kAnySoloId)->setValueByUser(0);
    EXPECT_TRUE(soloed().empty());
}

TEST_F(RulesTest, SoloReachesThroughAGroup)
{
    const int32_t bus = addGroup();
    ASSERT_TRUE(host_busses->setChannelBus(0, bus));
    ASSERT_TRUE(host_busses->setChannelBus(1, bus));
    device->setSolo(0, true, false);
    // Both halves of the group light up, but channel 1 does not, although it feeds the same bus.
    EXPECT_EQ(soloed(), (std::vector<int32_t>{0, 32, 33}));
    device->setSolo(1, true, false);
    device->setSolo(0, false, false);
    EXPECT_EQ(soloed(), (std::vector<int32_t>{1, 32, 33})) << "kept while another routed channel solos";
    device->setSolo(1, false, false);
    EXPECT_TRUE(soloed().empty());

    // In the other direction the solo reaches channels 0 and 1 but not the group's other half, 33.
    device->setSolo(32, true, false);
    EXPECT_EQ(soloed(), (std::vector<int32_t>{0, 1, 32})) << "a group solos what is routed into it";
}

TEST_F(RulesTest, CtrlWhileSwitchingAMuteOffClearsEveryMute)
{
    userSets(1, kMuteId, 1);
    userSets(2, kMuteId, 1, {Control});
    EXPECT_EQ(value(1, kMuteId).getValue(), 1) << "Ctrl while muting changes only that channel";
    EXPECT_EQ(value(2, kMuteId).getValue(), 1);
    userSets(4, kMuteId, 1);
    // The same key with the switch going off: channels 1 and 4 are cleared along with 2.
    userSets(2, kMuteId, 0, {Control});
    for (int32_t c : {1, 2, 4}) EXPECT_EQ(value(c, kMuteId).getValue(), 0) << c;
    EXPECT_EQ(device->getParameter(kAnyMuteId)->getValue(), 0);
}

TEST_F(RulesTest, AStereoClipboardPastesItsLeftChannelIntoAMonoChannel)
{
    ch(4).setStereo(true);
    ch(5).setStereo(true);
    value(4, kVolumeId).setValue(1000);
    value(5, kVolumeId).setValue(2000);
    // The right half is selected, yet the copy takes the pair: the paste must give 1000 from
    // channel 4, not 2000 from channel 5.
    device->selectChannel(5);
    device->getParameter(kCopyId)->setValueByUser(1);
    EXPECT_EQ(device->getParameter(kPasteId)->getValue(), 1);

    // Name, output and input get values of their own first, because a paste must leave these three
    // alone.
    ch(9).setName("Keep");
    value(9, kOutputId).setValue(1);
    value(9, kInputId).setValue(0);
    device->selectChannel(9);
    device->getParameter(kPasteId)->setValueByUser(0);
    EXPECT_EQ(value(9, kVolumeId).getValue(), 1000) << "the left channel's settings";
    EXPECT_STREQ(ch(9).getName().text(), "Keep");
    EXPECT_EQ(value(9, kOutputId).getValue(), 1);
    EXPECT_EQ(value(9, kInputId).getValue(), 0);
    EXPECT_EQ(value(8, kVolumeId).getValue(), 25856) << "a mono target takes no partner";
}

}  // namespace
