// The deferred-call queue of the frame tick: a call queued between two runs, or during a run,
// is made at the run after it; 32 calls fit; a call that queues itself runs once per run.

#include <gtest/gtest.h>

#include <vector>
#include "shell/start/main_loop.h"

namespace {

std::vector<int> g_made;

void note(int32_t argument) { g_made.push_back(argument); }

void requeue(int32_t argument)
{
    g_made.push_back(argument);
    queue_deferred_call(requeue, argument);
}

class DeferredCalls : public ::testing::Test {
protected:
    void SetUp() override { g_made.clear(); }
    void TearDown() override { clear_deferred_calls(); }
};

TEST_F(DeferredCalls, AreMadeOneRunLaterLastQueuedFirst)
{
    queue_deferred_call(note, 1);
    queue_deferred_call(note, 2);
    run_deferred_calls();
    EXPECT_TRUE(g_made.empty());
    run_deferred_calls();
    EXPECT_EQ(g_made, (std::vector<int>{2, 1}));
    run_deferred_calls();
    EXPECT_EQ(g_made.size(), 2u);
}

TEST_F(DeferredCalls, KeepOnlyTheFirstThirtyTwo)
{
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(queue_deferred_call(note, i), i < 32 ? 1 : 0) << i;
    run_deferred_calls();
    run_deferred_calls();
    ASSERT_EQ(g_made.size(), 32u);
    EXPECT_EQ(g_made.front(), 31);
    EXPECT_EQ(g_made.back(), 0);
}

TEST_F(DeferredCalls, ACallThatQueuesItselfRunsOncePerRun)
{
    queue_deferred_call(requeue, 7);
    for (int run = 0; run < 4; ++run)
        run_deferred_calls();
    EXPECT_EQ(g_made, (std::vector<int>{7, 7, 7}));
}

}  // namespace
