#include "audio/timed_midi_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "audio/tests/allocation_count.h"

namespace {

// A queue whose guard the test can hold, as a caller inside would.
struct HeldQueue : ATimedMidiQueue {
    using ATimedMidiQueue::enter;
    using ATimedMidiQueue::leave;
};

// Every event of `key` below `limit`, as (value, time), in the order popDue gives them.
std::vector<std::pair<int32_t, int32_t>> drain(ATimedMidiQueue& q, int32_t limit, uint8_t key)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    int32_t value = 0, time = 0;
    while (q.popDue(limit, &value, &time, key)) out.emplace_back(value, time);
    return out;
}

using Events = std::vector<std::pair<int32_t, int32_t>>;

TEST(TimedMidiQueue, EventsComeOutInTimeOrderAndEqualTimesInPushOrder)
{
    ATimedMidiQueue q;
    q.push(1, 300, 0);
    q.push(2, 100, 0);
    q.push(3, 200, 0);
    q.push(4, 100, 0);   // same time as 2: after it
    q.push(5, 50, 0);    // new head
    q.push(6, 300, 0);   // same time as the tail
    EXPECT_EQ(drain(q, 1000, 0), (Events{{5, 50}, {2, 100}, {4, 100}, {3, 200}, {1, 300}, {6, 300}}));
}

TEST(TimedMidiQueue, PopTakesOnlyItsKeyBelowTheLimit)
{
    ATimedMidiQueue q;
    q.push(1, 10, 7);
    q.push(2, 20, 3);
    q.push(3, 30, 7);
    q.push(4, 40, 7);
    EXPECT_EQ(drain(q, 40, 7), (Events{{1, 10}, {3, 30}}));   // 40 is not below 40
    EXPECT_EQ(drain(q, 40, 3), (Events{{2, 20}}));
    EXPECT_EQ(drain(q, 41, 7), (Events{{4, 40}}));
    EXPECT_TRUE(drain(q, 1 << 30, 3).empty());
}

TEST(TimedMidiQueue, ThePushBeyondTheNodesIsDroppedAndResetFreesThemAll)
{
    ATimedMidiQueue q;
    for (int32_t i = 0; i < ATimedMidiQueue::kNodes + 1; ++i) q.push(i, i, 0);
    const Events all = drain(q, 1 << 30, 0);
    ASSERT_EQ(all.size(), size_t{ATimedMidiQueue::kNodes});
    EXPECT_EQ(all.back(), (std::pair<int32_t, int32_t>{1023, 1023}));   // the 1025th never got in

    for (int32_t i = 0; i < 10; ++i) q.push(i, i, 0);
    q.reset();
    EXPECT_TRUE(drain(q, 1 << 30, 0).empty());
    for (int32_t i = 0; i < ATimedMidiQueue::kNodes; ++i) q.push(i, -i, 1);   // each a new head
    const Events again = drain(q, 1, 1);
    ASSERT_EQ(again.size(), size_t{ATimedMidiQueue::kNodes});
    EXPECT_EQ(again.front(), (std::pair<int32_t, int32_t>{1023, -1023}));
}

TEST(TimedMidiQueue, ACallThatCollidesWithAnotherGivesUp)
{
    HeldQueue q;
    q.push(1, 10, 0);
    ASSERT_TRUE(q.enter());
    q.push(2, 5, 0);   // dropped
    int32_t value = 0, time = 0;
    EXPECT_FALSE(q.popDue(100, &value, &time, 0));
    q.reset();         // skipped
    EXPECT_FALSE(q.enter());   // a second caller inside is refused as well
    q.leave(true);
    EXPECT_EQ(drain(q, 100, 0), (Events{{1, 10}}));
}

TEST(TimedMidiQueue, PushAndPopAllocateNothing)
{
    ATimedMidiQueue q;
    int32_t value = 0, time = 0;
    const uint64_t before = thread_allocations();
    for (int32_t i = 0; i < 2000; ++i) q.push(i, i % 97, static_cast<uint8_t>(i & 3));
    while (q.popDue(50, &value, &time, 2)) {}
    q.reset();
    EXPECT_EQ(thread_allocations(), before);
}

TEST(TimedMidiQueue, AFillingAndADrainingThreadLoseNoOrderAndTakeNothingTwice)
{
    ATimedMidiQueue q;
    constexpr int32_t kEvents = 20000;
    std::vector<int32_t> taken;
    taken.reserve(kEvents);
    std::thread engine([&] {
        int32_t value = 0, time = 0;
        for (int32_t round = 0; round < 200000 && static_cast<int32_t>(taken.size()) < kEvents; ++round)
            while (q.popDue(1 << 30, &value, &time, 0)) taken.push_back(value);
    });
    for (int32_t i = 0; i < kEvents; ++i) q.push(i, i, 0);
    engine.join();
    std::vector<int32_t> rest;
    int32_t value = 0, time = 0;
    while (q.popDue(1 << 30, &value, &time, 0)) rest.push_back(value);
    taken.insert(taken.end(), rest.begin(), rest.end());
    // Pushes that met the engine inside were dropped; what was taken is unique and ascending.
    ASSERT_LE(taken.size(), size_t{kEvents});
    for (size_t i = 1; i < taken.size(); ++i) EXPECT_LT(taken[i - 1], taken[i]);
}

} // namespace
