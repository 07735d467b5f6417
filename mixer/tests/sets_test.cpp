/*
 * Tests the mixer's list of channel sets: its 32 default entries, the folder sizes it takes from
 * the engine and the bus set, and reading a written list back. A set holds four folders of
 * channels with their visibility, and the tests change the surroundings or the list before asking
 * for counts, names and strips.
 */
#include "mixer/tests/mixer_fixture.h"

#include "devices/mixer_set.h"
#include "framework/core/tests/archive_bytes.h"
#include "mixer/mixer_sets.h"

namespace {

class SetsTest : public MixerTest {
protected:
    // 6 group channels (3 groups), 2 Tapline channels and 1 instrument channel.
    void addSubMixers()
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        for (int32_t i = 0; i < 6; ++i) ASSERT_NE(host_busses->addSubMixerChannel(-1, nullptr, false, false, false), nullptr);
        for (int32_t i = 0; i < 2; ++i) ASSERT_NE(host_busses->addSubMixerChannel(-1, "Tap", false, true, false), nullptr);
        ASSERT_NE(host_busses->addSubMixerChannel(-1, "Keys", false, false, true), nullptr);
    }
};

TEST_F(SetsTest, TheListHoldsTheTwelveNamedSetsAndTwentyDefaults)
{
    OrbMixerSets& sets = device->mixerSets();
    ASSERT_EQ(sets.count(), 32);
    EXPECT_STREQ(sets.setAt(0)->getName(), " 1  All");
    EXPECT_STREQ(sets.setAt(5)->getName(), " 6  ORB Instruments only");
    EXPECT_STREQ(sets.setAt(6)->getName(), " 7 Tracks + Groups");
    EXPECT_STREQ(sets.setAt(11)->getName(), "12 Tapline + ORB Instruments");
    EXPECT_STREQ(sets.setAt(12)->getName(), "13 Default");
    EXPECT_EQ(sets.setAt(0)->countVisibleChannels(), 32 + 128 + 4 + 12);
    EXPECT_EQ(sets.setAt(2)->countVisibleChannels(), 32) << "set 3 shows only the channels";
    EXPECT_TRUE(sets.setAt(2)->folder(0)->isSwitchedOn());
    EXPECT_FALSE(sets.setAt(2)->folder(1)->isSwitchedOn());
    OrbMixerSets other;
    // A set from another list gives 0, the same as the first set of this one, so 0 does not prove
    // that a set belongs to the list.
    EXPECT_EQ(sets.indexOf(other.setAt(4)), 0);
    EXPECT_EQ(sets.indexOf(sets.setAt(4)), 4);
}

TEST_F(SetsTest, FolderSizesAndStripsFollowTheEngineAndTheBusSet)
{
    // The engine's channel count and the bus set are changed first, because the sizes are expected
    // to follow only at refreshFolderSizes.
    audio_engine.SM_getNumChannels = []() -> int32_t { return 16; };
    addSubMixers();
    OrbMixerSets& sets = device->mixerSets();
    sets.refreshFolderSizes();
    // Every set gets the new sizes. Folder 3 counts groups rather than channels, so six group
    // channels give 3.
    for (int32_t i = 0; i < sets.count(); ++i) {
        const PMixerSet* set = sets.setAt(i);
        EXPECT_EQ(set->getFolderSize(0), 16);
        EXPECT_EQ(set->getFolderSize(1), 2);
        EXPECT_EQ(set->getFolderSize(2), 1);
        EXPECT_EQ(set->getFolderSize(3), 3);
    }
    // 16 + 2 + 1 + 3 = 22, then 22 - 2 + 3 = 23.
    EXPECT_EQ(sets.stripCount(sets.setAt(0)), 23) << "16 + 2 + 1 + 3 visible, less 2 unused Tapline, plus 3 group halves";
}

TEST_F(SetsTest, AListReadBackReplacesTheWholeListAndADamagedOneNothing)
{
    OrbMixerSets& sets = device->mixerSets();
    sets.setAt(3)->setName("Mine");
    sets.setAt(3)->setChannelVisible(0, 7, false);
    OrbMixerSets read;
    ASSERT_TRUE(roundTrip(sets, read));
    EXPECT_EQ(read.count(), 32);
    EXPECT_STREQ(read.setAt(3)->getName(), "Mine");
    EXPECT_FALSE(read.setAt(3)->isChannelVisible(0, 7));

    const std::vector<uint8_t> bytes = written(sets);
    ASSERT_FALSE(bytes.empty());
    // The last cut lacks a single byte, so nearly the whole list can be parsed. The reader must
    // therefore reach the end before it replaces anything, or the name "kept" would be lost.
    for (std::size_t cut : {std::size_t(2), std::size_t(50), bytes.size() - 1}) {
        OrbMixerSets kept;
        kept.setAt(0)->setName("kept");
        EXPECT_FALSE(readFrom(kept, bytes.data(), cut)) << cut;
        EXPECT_EQ(kept.count(), 32);
        EXPECT_STREQ(kept.setAt(0)->getName(), "kept") << cut;
    }
}

}  // namespace
