// Under the thread sanitizer: user-interface-side edits of a list that a timer task walks,
// and task registrations, against a running timer. The real-time lock must keep every edit
// out of the ticks, so the sanitizer sees no race.

#include <array>
#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/keld32.h"

namespace {

// A client of the extension on the virtual clock, started shortly before the millisecond wrap.
class RealTimeLockRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::strcpy(client_.name, "RACE");
        key_ = MEM(0, &client_);
        ASSERT_GT(key_, 0);
        TM(51, 1);
    }
    void TearDown() override { MEM(1, static_cast<int>(key_)); }
    plat::VirtualClockScope clock_{0xFFFFF000u};
    MemClient client_{};
    intptr_t key_ = 0;
};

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

TEST_F(RealTimeLockRace, InterfaceEditsNeverMeetARunningTick)
{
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
}

// Frame-type changes from the interface thread restart the timer's millisecond count while
// the thread runs; its own counters stay its own.
TEST_F(RealTimeLockRace, FrameTypeChangesWhileTheTimerRuns)
{
    // Changes go on until the timer has ticked through a good many of them (its free-running
    // count moves 2 a tick).
    const int32_t start = keld::free_running_count();
    int32_t ticks = 0;
    for (int round = 0; round < 400 || (ticks < 400 && round < 200'000); ++round) {
        ASSERT_EQ(TM(24, round % 2), 0);
        for (int query = 0; query < 20; ++query) plat::clock_ms();
        ticks = (keld::free_running_count() - start) / 2;
    }
    EXPECT_GE(ticks, 400);
    TM(24, 1);
}

// Sends and block sends to one port from the interface thread and sends from a timer task at
// once; the driver takes the bytes as soon as the output turns active.
IomPort g_port[1]{};
uint8_t g_out[64];
std::atomic<int> g_taken{0};
int g_task_sends = 0;   // timer thread only

void take_bytes(IomPort* port)
{
    while (keld::next_output_byte(port) >= 0) g_taken.fetch_add(1, std::memory_order_relaxed);
}
void send_from_task(TmTask*)
{
    keld::send_packed(0x00403C91u | static_cast<uint32_t>(g_port[0].outputId) << 24, 0);
    ++g_task_sends;
}

TEST_F(RealTimeLockRace, SendsFromTwoThreadsToOnePortStayWhole)
{
    IomDriver driver{};
    driver.ports = g_port;
    driver.hasPorts = 1;
    driver.outputs = 1;
    std::strcpy(driver.name, "Race port");
    g_port[0].outStart = g_out;
    g_port[0].outEnd = g_out + sizeof g_out;
    g_port[0].outputReady = take_bytes;
    ASSERT_EQ(IOM(20, &driver), 0);
    IOM(11, driver.slot, 0, 1);   // every status byte: three bytes a message from either side
    TmTask sender{};
    sender.tick = send_from_task;
    sender.divider = 1;
    const auto id = TM(32, &sender, 1);
    TM(2);
    // Messages and blocks of the same three bytes from this side.
    static const uint8_t block[3] = {0x90, 0x3C, 0x40};
    for (int i = 0; i < 2000; ++i) {
        if (i % 2 == 0)
            IOM(2, driver.slot, 0, 0x90, 0x3C, 0x40);
        else
            IOM(3, driver.slot, 0, block, 3, 0);
        plat::clock_ms();
    }
    TM(1);
    TM(52, 1);
    const int taskSends = g_task_sends;
    TM(52, 0);
    EXPECT_EQ(g_taken.load(), 3 * (2000 + taskSends));
    EXPECT_EQ(g_port[0].outDropped.load(), 0u);
    TM(33, static_cast<int>(id));
    IOM(27, &driver);
}

}  // namespace
