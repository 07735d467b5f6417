/*
 * Checks a channel bit set, the mute and solo state that exposes such sets, two scaling functions
 * and a timed event queue. One helper turns the mutes into a list, so a whole state is compared at
 * once. The queue never sees real time here: a subclass takes its clock from a field the test sets
 * and records what reaches its callbacks. Tests set that clock, schedule, advance or tick, and
 * compare the recordings, emptying them between steps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/tracks/channel_bit_set.h"
#include "audio/system/timed_event_queue.h"

namespace {

// Channels are walked upwards, so the result is sorted and can be compared with a list written in
// ascending order.
std::vector<int32_t> muted(const PMuteSolo& s)
{
    std::vector<int32_t> out;
    for (int32_t c = 0; c < s.channels(); ++c)
        if (s.mutes()->test(c)) out.push_back(c);
    return out;
}

TEST(ChannelBitSet, UsesOnlyTheWordsItsCountReaches)
{
    ChannelBitSet s(33);
    EXPECT_FALSE(s.any());
    s.set(32);
    EXPECT_TRUE(s.any()) << "member 32 lies in the second used word";
    EXPECT_TRUE(s.test(32));
    s.clear(32);
    EXPECT_FALSE(s.any());

    ChannelBitSet one(32);
    one.set(31);
    ASSERT_TRUE(one.setCount(0));
    EXPECT_FALSE(one.any()) << "a count of 0 uses no word";
    ASSERT_TRUE(one.setCount(32));
    EXPECT_TRUE(one.test(31)) << "a new count leaves the words alone";

    // A count that does not fit is refused and the old one stays, while the constructor cuts 5000
    // down to 2048.
    EXPECT_FALSE(one.setCount(4096));
    EXPECT_EQ(one.count(), 32);
    EXPECT_EQ(ChannelBitSet(5000).count(), 2048);
}

TEST(ChannelBitSet, CopiesComparesAndIntersects)
{
    ChannelBitSet a(40), b(40);
    a.set(3);
    a.set(39);
    EXPECT_FALSE(ChannelBitSet::equals(&a, &b));
    b.copyFrom(a);
    EXPECT_TRUE(ChannelBitSet::equals(&a, &b));
    EXPECT_FALSE(ChannelBitSet::equals(&a, nullptr));
    ChannelBitSet shorter(10);
    EXPECT_FALSE(ChannelBitSet::equals(&a, &shorter)) << "another count is another set";

    // Members 35 and 37 share the second word, so intersecting has to cut inside a word: with 36
    // members the mask reaches 35 and no further.
    ChannelBitSet mask(36);
    mask.set(3);
    mask.set(35);
    a.set(35);
    a.set(37);
    a.intersect(mask);
    EXPECT_TRUE(a.test(3));
    EXPECT_TRUE(a.test(35));
    EXPECT_FALSE(a.test(37)) << "members past the other's count are cleared";
    EXPECT_FALSE(a.test(39));
    EXPECT_EQ(a.count(), 40);

    ChannelBitSet big(100);
    big.set(80);
    ChannelBitSet copy(big);
    ChannelBitSet small(4);
    small.copyFrom(copy);
    EXPECT_EQ(small.count(), 100);
    EXPECT_TRUE(small.test(80));
}

TEST(PMuteSolo, SoloMutesTheOthersAndRestoresTheEarlierMutes)
{
    PMuteSolo s(8);
    s.setMute(3, true);
    s.setSolo(5, true);
    EXPECT_EQ(muted(s), (std::vector<int32_t>{0, 1, 2, 3, 4, 6, 7}));
    EXPECT_EQ(s.soloCount(), 1);

    s.setMute(2, false);   // un-muting while a solo is active solos the channel
    EXPECT_TRUE(s.solos()->test(2));
    EXPECT_EQ(muted(s), (std::vector<int32_t>{0, 1, 3, 4, 6, 7}));
    s.setMute(2, true);    // muting takes it out of the solo again
    EXPECT_FALSE(s.solos()->test(2));

    s.setSolo(5, true);    // already soloed: nothing changes
    EXPECT_EQ(s.soloCount(), 1);
    // Ending the last solo brings back the mutes from before it. Muting 2 in the meantime only
    // ended that channel's solo, so 3 alone returns.
    s.setSolo(5, false);
    EXPECT_EQ(s.soloCount(), 0);
    EXPECT_EQ(muted(s), (std::vector<int32_t>{3}));
}

TEST(PMuteSolo, SoloingEveryChannelEndsTheSolo)
{
    PMuteSolo s(8);
    s.setMute(1, true);
    s.setMute(6, true);
    for (int32_t c = 0; c < 7; ++c) s.setSolo(c, true);
    EXPECT_EQ(s.soloCount(), 7);
    EXPECT_EQ(muted(s), (std::vector<int32_t>{7}));
    // With all 8 soloed nobody is left to mute, so the solo is dropped and the earlier mutes of 1
    // and 6 return.
    s.setSolo(7, true);
    EXPECT_EQ(s.soloCount(), 0);
    EXPECT_EQ(muted(s), (std::vector<int32_t>{1, 6}));
    EXPECT_FALSE(s.solos()->any());

    s.clear();
    EXPECT_TRUE(muted(s).empty());
}

// A queue on a clock the test moves; it records what fires.
class RecordingQueue : public ATimedEventQueue {
public:
    using ATimedEventQueue::ATimedEventQueue;
    // Only the first of the four integers is kept; the tests tell their events apart by it.
    void fire(double time, int32_t a, int32_t, int32_t, int32_t) override { fired.push_back({time, a}); }
    bool onTick(double tickTime, double) override
    {
        // Recorded before the answer is given, so a refused tick shows up too.
        ticks.push_back(tickTime);
        return takeTicks;
    }
    double now() override { return clock; }

    struct Fired {
        double time;
        int32_t a;
        bool operator==(const Fired&) const = default;
    };
    std::vector<Fired> fired;
    std::vector<double> ticks;
    double clock = 0;
    bool takeTicks = true;
};

TEST(ScaleTime, RoundsOrTruncatesWithTheRemainder)
{
    EXPECT_EQ(scaleTime(44100, 3, 2), 66150);
    EXPECT_EQ(scaleTime(1, 2, 3), 1) << "0.666 + 0.499999";
    EXPECT_EQ(mul_div(1, 1, 3), 0) << "0.333 + 0.499999";
    int64_t rest = -1;
    // 44100 * 7 is 308700, which holds 48000 six times and leaves 20700.
    EXPECT_EQ(mul_div(44100, 7, 48000, &rest), 6);
    EXPECT_EQ(rest, 44100 * 7 - 6 * 48000);
    EXPECT_EQ(mul_div(10, 10, 4, &rest), 25);
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(mul_div(5, 5, 0, &rest), 0) << "no division by 0";
    EXPECT_EQ(rest, 0);
}

TEST(TimedEventQueue, FiresDueEventsInTimeAndArrivalOrder)
{
    RecordingQueue q(10.0, 2048);
    q.clock = 5;
    q.schedule(3, 1, 0, 0, 0);   // already past: fires at once
    EXPECT_EQ(q.fired, (std::vector<RecordingQueue::Fired>{{3, 1}}));
    EXPECT_EQ(q.scheduledCount(), 0);
    q.fired.clear();

    q.schedule(20, 2, 0, 0, 0);
    q.schedule(10, 3, 0, 0, 0);
    q.schedule(20, 4, 0, 0, 0);
    q.schedule(15, 5, 0, 7, 0);
    q.schedule(8, 6, 0, 0, 0);
    q.cancel(true, 7, -1);
    q.advance(12);
    EXPECT_EQ(q.fired, (std::vector<RecordingQueue::Fired>{{8, 6}, {10, 3}}));
    // The argument is a distance: taken as a time, 10 would not reach the two events at 20.
    q.advance(10);
    EXPECT_EQ(q.fired, (std::vector<RecordingQueue::Fired>{{8, 6}, {10, 3}, {20, 2}, {20, 4}}))
        << "the cancelled event at 15 is skipped, the two at 20 keep their order";
    EXPECT_EQ(q.scheduledCount(), 0);
}

TEST(TimedEventQueue, DropsWhatThePoolCannotHoldAndStartsAfresh)
{
    RecordingQueue q(10.0, 8192);
    ASSERT_EQ(q.poolSize(), 8192);
    // All times lie after the clock's 0, so nothing fires on arrival and the events pile up in the
    // pool.
    for (int32_t i = 0; i <= 8192; ++i) q.schedule(100 + i, i, 0, 0, 0);
    EXPECT_EQ(q.scheduledCount(), 8192) << "the 8193rd pending event is dropped";

    q.start(50);
    EXPECT_EQ(q.scheduledCount(), 0) << "start drops every scheduled event";
    EXPECT_TRUE(q.running());
    EXPECT_EQ(q.queueTime(), 50);
    EXPECT_TRUE(q.fired.empty());

    RecordingQueue none(10.0, 1000);
    EXPECT_EQ(none.poolSize(), 0);
    // A time of 1 is still ahead of the clock, so the event would have to wait in the pool, which
    // has no entries.
    none.schedule(1, 1, 0, 0, 0);
    EXPECT_EQ(none.scheduledCount(), 0);
}

TEST(TimedEventQueue, OffersTicksAtTheIntervalWhileEnabled)
{
    RecordingQueue q(10.0, 2048);
    q.clock = 0;
    q.start(0);
    EXPECT_EQ(q.ticks, (std::vector<double>{0})) << "the start forces the tick at its time";
    q.ticks.clear();
    q.clock = 25;
    q.tick(false);
    EXPECT_TRUE(q.ticks.empty()) << "ticking is not enabled";
    q.enableTicks();
    q.tick(false);
    EXPECT_EQ(q.ticks, (std::vector<double>{10, 20, 30})) << "missed ticks are made up, and one runs ahead";
    q.ticks.clear();
    q.takeTicks = false;
    // At 60 the ticks 40, 50 and 60 are due, but the refusal of 40 ends the round and keeps 40 as
    // the next one to offer.
    q.clock = 60;
    q.tick(false);
    EXPECT_EQ(q.ticks, (std::vector<double>{40})) << "a refused tick is asked again next time";
    q.tick(false);
    EXPECT_EQ(q.ticks, (std::vector<double>{40, 40}));
}

} // namespace
