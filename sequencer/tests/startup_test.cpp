// Start-up and shut-down against the real-time extension, and the timer tasks.

#include <utility>
#include <vector>

#include "sequencer/engine_steps.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/player_kinds.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/timer_tasks.h"
#include "shell/start/shell_state.h"
#include "song/model/rt_lock.h"

namespace {

using namespace seq_test;

using StartupTest = StartedTest;

// Checks the sequencer at two levels. The StartupTest cases run it against the real-time
// extension, stepping it with TM calls and run_ms and reading the counters its two tasks advance.
// The TimerTaskTest cases call the task functions by hand, several of them with glbtm pointed at a
// placeholder time record, so time and position are whatever the test sets. Both levels work on
// the same global state, which is why tests put back what they change.
TEST_F(StartupTest, RegistersTheClientAndItsTwoTimerTasks)
{
    ASSERT_NE(glbtm, nullptr);
    EXPECT_EQ(glbtm, reinterpret_cast<TmTimeRecord*>(TM(40)));
    EXPECT_GT(client_key, 0);
    EXPECT_EQ(sequencer_client.registered, 1);
    EXPECT_STREQ(sequencer_client.name, "LUMORA");
    EXPECT_GE(MEM(3, "LUMORA", 0), 0);
    const int16_t tasks = glbtm->taskCount;   // ours and the extension's own
    EXPECT_GE(tasks, 2);
    EXPECT_EQ(song_task.id, song_task_number);
    EXPECT_EQ(output_task.id, output_task_number);
    EXPECT_EQ(song_task.priority, 0x3FFF);
    EXPECT_EQ(output_task.priority, 0x7FF0);
    EXPECT_EQ(song_task.divider, 2);
    EXPECT_EQ(output_task.divider, 2);
    EXPECT_EQ(tick_step.load(), 2);
    EXPECT_NE(midi_send_function.load(), nullptr);
    EXPECT_NE(block_send_function.load(), nullptr);
    EXPECT_EQ(song_position.load(), 0);

    stop_sequencer();
    // The record is asked for again through TM(40), so the check does not depend on what the stop
    // leaves in glbtm.
    EXPECT_EQ(reinterpret_cast<TmTimeRecord*>(TM(40))->taskCount, tasks - 2);
    EXPECT_EQ(stop_sequencer(), 1);   // a second stop changes nothing
    // Leaves the sequencer running, as the test found it.
    ASSERT_EQ(start_sequencer(), 1);
}

TEST_F(StartupTest, EachStartHasTheAudioSideFillItsPlayerOperations)
{
    const SequencerLink kept = sequencer_link;
    // Static, because only a lambda without captures converts to a plain function pointer. It
    // keeps its value if the test is repeated, hence the separate reset.
    static int fills;
    fills = 0;
    sequencer_link.init_audio_event_player_ops = [] { ++fills; };
    stop_sequencer();
    ASSERT_EQ(start_sequencer(), 1);
    EXPECT_EQ(fills, 1);
    sequencer_link = kept;
}

using CycleWrapTest = SongMemoryTest;

TEST_F(CycleWrapTest, AudioEventPlayersAreRewoundByTheAudioSideToTheLeftLocator)
{
    const SequencerLink kept = sequencer_link;
    static std::vector<std::pair<TrackPlayer*, int32_t>> rewound;
    rewound.clear();
    sequencer_link.rewind_audio_event_player = [](TrackPlayer* p, int32_t left) { rewound.emplace_back(p, left); };
    TransportBlock& b = live_transport_block();
    const TransportBlock kept_block = b;
    // The cycle is 768 ticks long. A player moved by the wrap has its base lowered by that length,
    // 1000 to 232, while an audio event player is handed the left locator, 384, instead.
    b.left = 384;
    b.right = 1152;

    auto slot_player = [](uint8_t kind, int16_t flags) {
        TrackPlayer* p = alloc_player();
        p->kind = kind;
        p->flags = flags;
        p->base = 1000;
        p->listHead = &slot_list.head;
        insert_player(p);
        return p;
    };
    TrackPlayer* audio = slot_player(kKindAudioEvents, kPlayerListPlaying);
    // Differs from the first player only in the muted flag. Its pointer isn't kept: the comparison
    // with a one-entry list already shows that it was passed over.
    slot_player(kKindAudioEvents, kPlayerListPlaying | kPlayerMuted);
    TrackPlayer* other = slot_player(kKindEditSlot, 0);
    ASSERT_NE(audio, nullptr);
    switch_to_cycle_copy();
    EXPECT_EQ(rewound, (std::vector<std::pair<TrackPlayer*, int32_t>>{{audio, 384}})) << "a muted one is left";
    EXPECT_EQ(audio->base, 1000) << "its own rewind instead of the move";
    EXPECT_EQ(other->base, 1000 - 768);

    b = kept_block;
    sequencer_link = kept;
}

TEST_F(StartupTest, TheTasksRunEveryTickAndWaitWhileTheLockIsHeld)
{
    TM(0);
    run_ms(500);
    const int32_t ticks = running_tick_counter.load();
    EXPECT_GT(ticks, 300);   // 120 bpm: 384 ticks in half a second
    // The counter moves by the tick step, which is 2 here, so it stays even.
    EXPECT_EQ(ticks % 2, 0);
    // The song position may trail the extension's position by up to one tick step.
    EXPECT_EQ(song_position.load() + 2 >= glbtm->position, true);
    // half-ticks, two per tick, aligned at the locate to the song task's countdown
    EXPECT_LE(std::abs(output_clock.load() - 2 * song_position.load()), 2 * tick_step.load());

    // The value returned on entry has to be handed back to leave_rt_lock.
    const int16_t entered = enter_rt_lock();
    const int32_t held = running_tick_counter.load();
    run_ms(200);
    EXPECT_EQ(running_tick_counter.load(), held);
    leave_rt_lock(entered);
    // At 768 ticks a second the 200 ms under the lock are worth about 153 ticks. Five more
    // milliseconds bring only about 4, so a gain of 150 can come only from making up the missed
    // ones.
    run_ms(5);
    // The missed ticks are made up once the lock is free.
    EXPECT_GE(running_tick_counter.load(), held + 150);
    EXPECT_LE(std::abs(song_position.load() - glbtm->position), 4);
}

TEST_F(StartupTest, WhileStoppedOnlyTheClockTickRuns)
{
    const int32_t before = song_position.load();
    const int32_t counter = running_tick_counter.load();
    run_ms(300);
    EXPECT_EQ(song_position.load(), before);
    EXPECT_GT(running_tick_counter.load(), counter);
    // While stopped, lastTickPosition runs on from the resting song position by as much as the
    // counter advances.
    EXPECT_EQ(live_transport_block().lastTickPosition - before, running_tick_counter.load() - counter);
}

TEST_F(StartupTest, ALocateOfTheExtensionMovesTheSongPosition)
{
    TM(3, 1536);
    EXPECT_EQ(song_position.load(), 1536);
    EXPECT_EQ(live_transport_block().jumpPosition, 1536 + 72);   // the fill horizon stands ahead
}

TEST_F(StartupTest, ResettingThePortRingsLeavesEveryPortUsable)
{
    reset_port_rings();
    EXPECT_EQ(IOM(2, 7, 0, 0x90, 0x3C, 0x40), 0);
}

// Gives the task functions a known start: position and window counter at 0, tick step 2, no
// callback armed and no shut-down under way. These are globals, so a value left by an earlier test
// would shift the counts checked here.
class TimerTaskTest : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        song_position = 0;
        window_counter = 0;
        four_tick_countdown = 4;
        set_tick_step(2);
        armed_callback.armed = 0;
        armed_callback.fired = 0;
        shutting_down = 0;
    }
    void TearDown() override
    {
        shutting_down = 0;
        SongMemoryTest::TearDown();
    }
};

TEST_F(TimerTaskTest, TheWindowIsReachedAfterFortyFourCallsAtTickStepTwo)
{
    // 43 calls of 2 ticks make 86; the next call reaches 88, where the window counter starts again
    // from 0.
    for (int i = 0; i < 43; ++i) song_position_tick(&song_task);
    EXPECT_EQ(window_counter, 86);
    EXPECT_EQ(song_position.load(), 86);
    song_position_tick(&song_task);
    EXPECT_EQ(window_counter, 0);
    // Back at 0: the task has undone its own entry count by the time it returns.
    EXPECT_EQ(in_task_counter, 0);
}

int g_fired = 0;
void count_fire() { ++g_fired; }

TEST_F(TimerTaskTest, AnArmedCallbackFiresOnceWhenItsTimeHasCome)
{
    g_fired = 0;
    placeholder_time_record.time = 100;
    glbtm = &placeholder_time_record;
    armed_callback.function = count_fire;
    armed_callback.time = 200;
    armed_callback.armed = 1;
    song_position_tick(&song_task);
    EXPECT_EQ(g_fired, 0);
    placeholder_time_record.time = 200;
    // The first call at time 200 fires and disarms the callback; the second shows that it doesn't
    // fire again.
    song_position_tick(&song_task);
    song_position_tick(&song_task);
    EXPECT_EQ(g_fired, 1);
    EXPECT_EQ(armed_callback.fired.load(), 1);
    EXPECT_EQ(armed_callback.armed.load(), 0);
    // A locate clears the fired mark.
    song_locate_task(0, 0);
    EXPECT_EQ(armed_callback.fired.load(), 0);
    placeholder_time_record.time = 0;
}

TEST_F(TimerTaskTest, ALocateDuringAClockTickIsDropped)
{
    // With the flag up, the locate must leave the position at 0; the same call goes through once
    // the flag is down. The locating counter at 0 afterwards shows that the locate has closed what
    // it opened.
    clock_tick_flag = 1;
    song_locate_task(960, 0);
    EXPECT_EQ(song_position.load(), 0);
    clock_tick_flag = 0;
    song_locate_task(960, 0);
    EXPECT_EQ(song_position.load(), 960);
    EXPECT_EQ(locating_counter.load(), 0);
}

TEST_F(TimerTaskTest, AStopDuringShutDownDoesNotLocateAgain)
{
    glbtm = &placeholder_time_record;
    placeholder_time_record.position = 480;
    // Two bits are set, the top one and bit 0. The stop clears the top bit and must keep the
    // other.
    live_transport_block().recordFlags = int16_t(0x8001);
    song_position = 300;
    shutting_down = 1;
    song_stop_task();
    EXPECT_EQ(song_position.load(), 300);
    // The last tick position takes the song position even during shut-down; only the locate to the
    // time record's 480 is left out.
    EXPECT_EQ(live_transport_block().lastTickPosition, 300);
    EXPECT_EQ(live_transport_block().recordFlags, 0x0001);
    shutting_down = 0;
    song_stop_task();
    EXPECT_EQ(song_position.load(), 480);
    placeholder_time_record.position = 0;
}

TEST_F(TimerTaskTest, ACycleJumpGoesToTheLeftLocator)
{
    glbtm = &placeholder_time_record;
    placeholder_time_record.leftLocator = 1536;
    placeholder_time_record.rightLocator = 3072;
    song_position = 3072;
    // Differs from the left locator, so landing on 1536 shows that the target comes from the time
    // record and not from here.
    live_transport_block().jumpPosition = 2000;
    cycle_jump_task();
    EXPECT_EQ(song_position.load(), 1536);
    placeholder_time_record.leftLocator = placeholder_time_record.rightLocator = 0;
}

TEST(RecordCrossing, FiresAtTheLocatorsAndSixtyEightTicksBeforeTheLeftOne)
{
    // punch-in 3000, left 1536, right 6144
    struct Case {
        int32_t p, delay, step;
        bool fires;
    };
    // The delay is subtracted first, then the result is rounded down to the step. 1544 with delay
    // 5 and step 4 gives 1539, then 1536, which fires; 1540 gives 1535, then 1532, which doesn't.
    // Without the rounding, a coarse step could pass over a locator.
    const Case cases[] = {
        {1536, 0, 2, true},  {1536 - 68, 0, 2, true}, {1536 - 66, 0, 2, false}, {1538, 0, 2, false},
        {3000, 0, 2, true},  {6144, 0, 2, true},      {1541, 5, 2, true},        {1540, 5, 4, false},
        {1544, 5, 4, true},  {1536 - 64, 0, 4, false},
    };
    for (const Case& c : cases) {
        const int32_t q = crossing_position(c.p, c.delay, c.step);
        EXPECT_EQ(q % c.step, 0) << c.p;
        EXPECT_EQ(is_record_crossing(q, 3000, 1536, 6144), c.fires) << c.p << " delay " << c.delay << " step " << c.step;
    }
    // 3 - 5 is -2, which goes down to -4; rounding toward zero would give 0.
    EXPECT_EQ(crossing_position(3, 5, 4), -4);   // rounded down below zero too
}

TEST_F(TimerTaskTest, TheTickStepIsOneTwoOrFour)
{
    const int16_t cases[][2] = {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {9, 4}};
    for (const auto& c : cases) {
        set_tick_step(c[0]);
        EXPECT_EQ(tick_step.load(), c[1]) << c[0];
        EXPECT_EQ(song_task.divider, c[1]);
        EXPECT_EQ(output_task.divider, c[1]);
        // The countdown is reloaded together with the divider, so the new step applies from the
        // next count.
        EXPECT_EQ(song_task.tickCountdown, c[1]);
    }
}

TEST_F(TimerTaskTest, IsRunningFollowsTheTimeRecord)
{
    glbtm = &placeholder_time_record;
    EXPECT_EQ(is_running(), 0);
    placeholder_time_record.running = 1;
    // Running is reported as -1, so callers must test for non-zero and not compare with 1.
    EXPECT_EQ(is_running(), -1);
    placeholder_time_record.running = 0;
}

TEST_F(TimerTaskTest, TheFirstEmptyTrackHasNoPartsAndIsNoStylePlayerTrack)
{
    Arrangement a;
    TrackRecord style = make_track(0, kTrackClassStylePlayer);
    TrackRecord used = make_track(1);
    TrackRecord empty = make_track(2);
    TrackRecord part = make_part(used, 0, 1536, nullptr);
    used.part_next = &part;
    a.link({&style, &used, &empty, &part});
    arrangement_table.heads[3] = &a.head;
    EXPECT_EQ(first_empty_track(3), &empty);
    // Without the empty track, the list still holds a part. It must not be taken for an empty
    // track, so the result is null.
    a.link({&style, &used, &part});
    EXPECT_EQ(first_empty_track(3), nullptr);
    arrangement_table.heads[3] = nullptr;
    EXPECT_EQ(first_empty_track(3), nullptr);
    EXPECT_EQ(first_empty_track(40), nullptr);
}

}  // namespace
