/*
 * Tests the mixer set, a list of folders whose entries stand for a device's channels in sequence,
 * and the view that shows a strip for each visible entry. A set is written and read back whole,
 * and a shortened one must be refused. The view tests change visibility in the set and then call
 * update() to have the strips built again, or remove a channel and send a notification.
 */
#include "devices/mixer_set.h"
#include "devices/mixer_view.h"

#include <gtest/gtest.h>
#include "devices/channel.h"
#include "devices/channel_browser.h"
#include "devices/device.h"
#include "framework/core/dependencies.h"
#include "framework/core/tests/archive_bytes.h"
#include "framework/ui/views/row_column.h"

namespace {

TEST(MixerSetFolder, GrowsWithVisibleEntriesAndKeepsWordsWhenShrunk)
{
    PMixerSetFolder folder(4, "x");
    folder.setEntryBits(2, 1, false);
    folder.setEntryBits(3, 1, false);
    folder.setCount(2);
    EXPECT_FALSE(folder.testEntry(2, 1)) << "outside the count";
    folder.setCount(4);
    EXPECT_FALSE(folder.testEntry(2, 1)) << "the old words come back";
    EXPECT_FALSE(folder.testEntry(3, 1));
    // Growing past the old size adds entries 4 and 5 with bit 1 set, while 2 and 3 keep the
    // cleared bit.
    folder.setCount(6);
    EXPECT_TRUE(folder.testEntry(0, 1));
    EXPECT_TRUE(folder.testEntry(4, 1));
    EXPECT_TRUE(folder.testEntry(5, 1));
    // One past the last of 6 entries: the answer is false even though new entries start with the
    // bit set.
    EXPECT_FALSE(folder.testEntry(6, 1));
}

TEST(MixerSet, MapsEntriesToDeviceChannelsAndReadsBackWhole)
{
    PMixerSet set;
    EXPECT_STREQ(set.getName(), "Default");
    PMixerSet empty("x");
    ASSERT_TRUE(roundTrip(set, empty));
    EXPECT_STREQ(empty.getName(), "Default");
    const int32_t header[10] = {0, 40, 100, 200, 400, 0, 0, 0, 0, 0};
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(empty.header(i), header[i]) << i;

    for (int32_t size : {32, 128, 4, 12}) set.addFolder(size, "f");
    // A folder's first channel is the sum of the sizes before it: 32 + 128 for folder 2, plus
    // entry 2, gives 162.
    EXPECT_EQ(set.channelOf(2, 2), 162);
    set.setChannelVisible(1, 5, false);
    set.setFolderSwitchedOn(3, true);
    PMixerSet copy;
    ASSERT_TRUE(roundTrip(set, copy));
    EXPECT_EQ(copy.getFolderCount(), 4);
    EXPECT_EQ(copy.getFolderSize(1), 128);
    EXPECT_FALSE(copy.isChannelVisible(1, 5));
    EXPECT_TRUE(copy.isChannelVisible(1, 6));
    EXPECT_TRUE(copy.folder(3)->isSwitchedOn());
    // One entry of folder 1 is hidden, which leaves 127 of its 128. Switching folder 3 on does not
    // change the count.
    EXPECT_EQ(copy.countVisibleChannels(), 32 + 127 + 4 + 12);
}

TEST(MixerSet, ADamagedSetReadsAsAFailure)
{
    PMixerSet set;
    set.addFolder(3, "f");
    const std::vector<uint8_t> bytes = written(set);
    ASSERT_FALSE(bytes.empty());
    // Cuts early, further in and just before the end; the last one shows that a single lacking
    // byte is enough to fail the read.
    for (std::size_t cut : {std::size_t(8), std::size_t(44), bytes.size() - 1}) {
        PMixerSet read;
        EXPECT_FALSE(readFrom(read, bytes.data(), cut)) << cut;
    }
}

// A set view whose strips are channel views, except for channel 1, which has none.
class TestSetView : public PMixerSetView {
public:
    // The base builds while it is made, before this class's strip maker is there.
    TestSetView(PDevice* device, PMixerSet* set) : PMixerSetView(URect(0, 0, 400, 200), device, set)
    {
        update(set, 1);
    }
    UView* stripView(PChannel* channel) override
    {
        // The null for channel 1 tests that the view copes with a channel that gets no strip.
        return channel->getNumber() == 1 ? nullptr : new PChannelView(URect(0, 0, 40, 150), "strip", channel);
    }
    void layoutChanged() override { ++layouts; }
    int32_t layouts = 0;
};

class MixerSetView : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = new PDevice("Mixer");
        // Six channels match the folders' 4 + 2 entries, so folder "a" covers channels 0 to 3 and
        // "b" covers 4 and 5.
        for (int32_t i = 0; i < 6; ++i) device->insertChannel(new PChannel(nullptr, device, i), i);
        set.addFolder(4, "a");
        set.addFolder(2, "b");
    }
    // The tests release their view before this runs, so the device outlives the view built on it.
    void TearDown() override { device->release(); }
    static std::vector<int32_t> stripChannels(const PMixerView& view)
    {
        std::vector<int32_t> out;
        // The cast holds because TestSetView makes its strips as channel views; other strip types
        // would need another way to the channel.
        for (UView* v = view.strips()->getFirstSubview(); v != nullptr; v = view.strips()->subviewAfter(v))
            out.push_back(static_cast<PChannelView*>(v)->getChannel()->getNumber());
        return out;
    }
    PDevice* device = nullptr;
    PMixerSet set;
};

TEST_F(MixerSetView, ShowsTheVisibleEntriesInFolderOrder)
{
    set.setChannelVisible(0, 2, false);
    auto* view = new TestSetView(device, &set);
    // Channel 2 is hidden and channel 1 has no strip, which leaves 0, 3, 4 and 5 in folder order.
    EXPECT_EQ(stripChannels(*view), (std::vector<int32_t>{0, 3, 4, 5}));
    EXPECT_EQ(view->shownChannels().count(), 5) << "channel 1 is listed though it has no strip";
    EXPECT_GE(view->layouts, 1);

    for (int32_t f = 0; f < 2; ++f)
        for (int32_t e = 0; e < set.getFolderSize(f); ++e) set.setChannelVisible(f, e, false);
    // The set was changed directly, so the view is told to build again before its strips are read.
    view->update(&set, 1);
    EXPECT_TRUE(stripChannels(*view).empty());
    EXPECT_EQ(view->shownChannels().count(), 0);
    view->release();
}

TEST_F(MixerSetView, AChannelThatGoesAwayLosesItsStrip)
{
    auto* view = new TestSetView(device, &set);
    PChannel* gone = device->getChannel(4);
    device->removeChannel(4);  // the device hands its reference to the caller
    // Hands out the removed channel itself, so the reference taken over from the device must last
    // beyond this call; it is released after the strips are read.
    if (gDependencies != nullptr) gDependencies->notify(gone, 2);
    // the device numbers its channels again: the last one is 4 now
    EXPECT_EQ(stripChannels(*view), (std::vector<int32_t>{0, 2, 3, 4}));
    gone->release();
    view->release();
}

}  // namespace
