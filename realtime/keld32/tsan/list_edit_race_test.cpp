// Under the thread sanitizer: user-interface-side edits of a list that a timer task walks,
// and task registrations, against a running timer. The real-time lock must keep every edit
// out of the ticks, so the sanitizer sees no race.

#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/keld32.h"

namespace {

// The list the song task would walk: changed only under the lock.
std::array<int32_t, 64> g_list{};
int g_count = 0;
int64_t g_sum = 0;          // written by the task on the timer thread only
int g_ticks = 0;

void walk_list(TmTask*)
{
    for (int i = 0; i < g_count; ++i) g_sum += g_list[i];
    ++g_ticks;
}
void other_tick(TmTask*) {}

TEST(RealTimeLockRace, InterfaceEditsNeverMeetARunningTick)
{
    plat::VirtualClockScope clock(0xFFFFF000u);
    MemClient client{};
    std::strcpy(client.name, "RACE");
    const auto key = MEM(0, &client);
    ASSERT_GT(key, 0);
    TM(51, 1);
    TmTask walker{};
    walker.tick = walk_list;
    walker.divider = 1;
    walker.priority = 10;
    const auto walkerId = TM(32, &walker, 1);
    TmTask other{};
    other.tick = other_tick;
    other.divider = 3;
    TM(2);
    // Edits go on until the timer has ticked through a good many of them.
    int ticks = 0;
    for (int round = 0; round < 3000 || (ticks < 300 && round < 2'000'000); ++round) {
        TM(52, 1);
        if (g_count < 64 && round % 3 != 2) {
            g_list[g_count++] = round;
        } else if (g_count > 0) {
            --g_count;
        }
        TM(52, 0);
        if (round % 500 == 0) {
            const auto id = TM(32, &other, 1);   // stops the clock
            TM(2);
            TM(33, static_cast<int>(id));
            TM(2);
        }
        if (round % 64 == 0) {
            TM(52, 1);
            ticks = g_ticks;
            TM(52, 0);
        }
        plat::clock_ms();   // time moves with the queries
    }
    TM(1);
    EXPECT_GE(ticks, 300);   // the timer really ran against the edits
    TM(33, static_cast<int>(walkerId));
    MEM(1, static_cast<int>(key));
}

}  // namespace
