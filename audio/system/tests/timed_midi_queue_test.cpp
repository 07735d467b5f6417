#include "audio/system/timed_midi_queue.h"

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

// The latest end follows pops of the last node and of the only one: pushes after them still
// land in time order.
TEST(TimedMidiQueue, PushesAfterTheLatestEventWasTakenKeepTheOrder)
{
    ATimedMidiQueue q;
    q.push(1, 10, 0);
    q.push(2, 90, 5);
    int32_t value = 0, time = 0;
    ASSERT_TRUE(q.popDue(100, &value, &time, 5));   // the last node
    q.push(3, 50, 0);
    q.push(4, 20, 0);
    EXPECT_EQ(drain(q, 100, 0), (Events{{1, 10}, {4, 20}, {3, 50}}));
    q.push(5, 70, 0);                                // into an emptied queue
    q.push(6, 60, 0);
    EXPECT_EQ(drain(q, 100, 0), (Events{{6, 60}, {5, 70}}));
}

TEST(TimedMidiQueue, PopAllDueTakesWhatPopDueWouldUpToItsCount)
{
    ATimedMidiQueue q;
    const int32_t pushes[][3] = {{1, 40, 0}, {2, 10, 0}, {3, 20, 9}, {4, 10, 0}, {5, 30, 0}, {6, 50, 0}};
    for (const auto& p : pushes) q.push(p[0], p[1], uint8_t(p[2]));
    int32_t values[8] = {}, times[8] = {};
    ASSERT_EQ(q.popAllDue(45, values, times, 3, 0), 3);
    EXPECT_EQ(Events({{values[0], times[0]}, {values[1], times[1]}, {values[2], times[2]}}),
              (Events{{2, 10}, {4, 10}, {5, 30}}));
    ASSERT_EQ(q.popAllDue(45, values, times, 8, 0), 1);   // 50 is past the limit, key 9 stays
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(q.popAllDue(45, values, times, 0, 9), 0);
    EXPECT_EQ(drain(q, 100, 9), (Events{{3, 20}}));
    EXPECT_EQ(drain(q, 100, 0), (Events{{6, 50}}));

    HeldQueue held;
    held.push(1, 1, 0);
    ASSERT_TRUE(held.enter());
    EXPECT_EQ(held.popAllDue(10, values, times, 8, 0), 0);   // another caller inside
    held.leave(true);
    EXPECT_EQ(held.popAllDue(10, values, times, 8, 0), 1);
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
