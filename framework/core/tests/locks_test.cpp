/*
 * Drives a re-entrant critical section, a read-write lock, a manual-reset event and a restartable
 * thread under a virtual clock, then checks two alert helpers against the headless message box. In
 * the lock tests a second thread raises an atomic flag once it is in, and the test settles the
 * clock before reading it, since an earlier look could miss a thread still on its way. Timed parts
 * advance the clock or let a wait run out, then compare virtual milliseconds or step counts. The
 * clock scope is declared first in those tests and so is destroyed last, after the objects that
 * run under it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include "framework/core/locks.h"
#include "framework/core/message_box.h"
#include "platform/base/clock.h"
#include "platform/base/thread.h"

namespace {

using plat::Thread;
using plat::VirtualClockScope;

TEST(FCriticalSection, IsReenteredByItsHolderAndExcludesOthersUntilFullyLeft)
{
    VirtualClockScope vc(0);
    FCriticalSection section;
    std::atomic<bool> otherIn{false};
    // Two entries by one thread, through enter() and lock(), need two leave() calls before the
    // other thread can get in.
    section.enter();
    EXPECT_TRUE(section.lock());
    auto other = Thread::create("other", [&] {
        FLock lock(section);
        otherIn = true;
        return 0;
    });
    vc->settle();
    EXPECT_FALSE(otherIn);
    EXPECT_TRUE(section.leave());
    vc->settle();
    EXPECT_FALSE(otherIn);  // one entry is still held
    EXPECT_TRUE(section.leave());
    // The join makes sure the other thread has been through its FLock scope before the flag is
    // read; the last leave() alone only lets it start.
    ASSERT_TRUE(other->join());
    EXPECT_TRUE(otherIn);
    EXPECT_FALSE(section.leave());  // not held any more
}

// A thread that takes the lock as reader or writer, holds it until released, then unlocks.
struct Holder {
    // Held by reference, so the lock must be declared before its holders and outlive them.
    FReadWriteLock& lock;
    bool writer;
    plat::Event release{true, false, "release"};
    std::atomic<bool> holding{false};
    // Declared last and so destroyed first, while the event and the flag that the thread uses
    // still exist.
    std::unique_ptr<Thread> thread;

    Holder(FReadWriteLock& l, bool asWriter) : lock(l), writer(asWriter)
    {
        // Started in the constructor body, when the members the lambda reaches through this are
        // already initialised.
        thread = Thread::create(writer ? "writer" : "reader", [this] {
            if (writer)
                lock.writeLock();
            else
                lock.readLock();
            holding = true;
            release.wait(plat::kInfinite);
            // Cleared before the unlock, so the flag is never seen true after the lock has been
            // given up.
            holding = false;
            // The unlock's result becomes the exit code, 1 for success, which is how end() learns
            // of a refused unlock.
            return int(writer ? lock.writeUnlock() : lock.readUnlock());
        });
    }
    // Lets the thread go when a failed ASSERT leaves the test before end() was called.
    ~Holder() { release.set(); }
    bool end()
    {
        // Must come before the join: the thread waits on this event without a limit.
        release.set();
        return thread->join() && thread->exit_code() == 1;
    }
};

TEST(FReadWriteLock, AWriterWaitsForEveryReaderWhileNewReadersStillComeIn)
{
    VirtualClockScope vc(0);
    FReadWriteLock lock;
    EXPECT_TRUE(lock.isValid());
    Holder first(lock, false);
    Holder second(lock, false);
    vc->settle();
    ASSERT_TRUE(first.holding && second.holding);  // two readers at once

    Holder writer(lock, true);
    vc->settle();
    EXPECT_FALSE(writer.holding);
    // The waiting writer does not keep a new reader out.
    EXPECT_TRUE(lock.readLock());
    EXPECT_TRUE(lock.readUnlock());

    // The readers leave one by one. With one of two still in, the writer has to go on waiting; it
    // gets in when the second has left.
    ASSERT_TRUE(first.end());
    vc->settle();
    EXPECT_FALSE(writer.holding);
    ASSERT_TRUE(second.end());
    vc->settle();
    EXPECT_TRUE(writer.holding);

    // While the writer holds it, a reader waits.
    Holder late(lock, false);
    vc->settle();
    EXPECT_FALSE(late.holding);
    // The writer's unlock is what admits the late reader, so it is checked to have succeeded
    // before the flag is looked at.
    ASSERT_TRUE(writer.end());
    vc->settle();
    EXPECT_TRUE(late.holding);
    ASSERT_TRUE(late.end());
}

TEST(FReadWriteLock, RefusesUnlocksWithoutAHolder)
{
    VirtualClockScope vc(0);
    FReadWriteLock lock;
    EXPECT_FALSE(lock.readUnlock());
    EXPECT_FALSE(lock.writeUnlock());
    // Neither refusal left anything behind: a writer gets in at once.
    lock.writeLock();
    EXPECT_TRUE(lock.writeUnlock());
}

TEST(FEvent, IsNamedByItsAddressAndAnswersTheClassicWaitResults)
{
    VirtualClockScope vc(0);
    FEvent event;
    char label[32];
    // The expected name is the address in lowercase hex without a prefix, so an event at 0x7f10 is
    // called "7f10". Where unsigned long has 32 bits, the cast keeps the low half of a 64-bit
    // address.
    std::snprintf(label, sizeof label, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&event)));
    EXPECT_EQ(event.name(), label);

    const uint32_t start = vc->now_ms();
    // Nothing has set the event, so the wait runs its full 40 virtual milliseconds and answers
    // 258, the Win32 timeout value; 0 further down is the value for a signalled object.
    EXPECT_EQ(event.wait(40), 258u);
    EXPECT_GE(vc->now_ms() - start, 40u);

    event.set();
    EXPECT_EQ(event.wait(40), 0u);
    EXPECT_EQ(event.wait(0), 0u);  // manual reset: it stays signalled
    // Has no limit, and returns because the event is still signalled; an event that reset itself
    // would hang the test here.
    event.wait();

    // A thread waiting without a limit goes on when the event is set.
    FEvent later;
    auto waiter = Thread::create("waiter", [&] {
        later.wait();
        return 1;
    });
    vc->settle();
    EXPECT_FALSE(waiter->finished());
    later.set();
    ASSERT_TRUE(waiter->join());
}

TEST(FEvent, PulseReleasesTheWaitersOfTheMomentOnly)
{
    VirtualClockScope vc(0);
    FEvent event;
    std::atomic<int> released{0};
    std::unique_ptr<Thread> waiters[2];
    for (auto& w : waiters) {
        w = Thread::create("waiter", [&] {
            // Counts a waiter only if its wait ended by the signal, so any other result would
            // leave the total below 2.
            if (event.wait(plat::kInfinite) == FEvent::kWaitObject0)
                ++released;
            return 0;
        });
    }
    // Both threads must be waiting before the pulse. One that arrived later would find no signal
    // and wait for ever, and its join with it.
    vc->settle();
    event.pulse();
    for (auto& w : waiters)
        ASSERT_TRUE(w->join());
    EXPECT_EQ(released, 2);
    EXPECT_EQ(event.wait(10), FEvent::kWaitTimeout);  // nothing is left signalled
}

// Counts steps at its checkpoints, one per millisecond.
class Stepper : public FThread {
public:
    // The stop belongs in this destructor, not in a base class one: run() uses steps, which is
    // gone once the Stepper part is destroyed.
    ~Stepper() override { stop(plat::kInfinite); }
    int32_t run() override
    {
        // checkpoint() is where a suspended thread parks and where a stop request ends the loop by
        // answering false.
        while (checkpoint()) {
            ++steps;
            plat::sleep_ms(1);
        }
        return 7;
    }
    std::atomic<int> steps{0};
};

TEST(FThread, RunsUntilAskedToStopAndCanBeStartedAgain)
{
    VirtualClockScope vc(0);
    Stepper stepper;
    // An id of 0 means that no thread is running, both before the first start and after a
    // successful stop.
    EXPECT_EQ(stepper.threadId(), 0u);
    ASSERT_TRUE(stepper.start());
    EXPECT_FALSE(stepper.start());  // one thread at a time
    EXPECT_NE(stepper.threadId(), 0u);
    vc->advance(20);
    EXPECT_GT(stepper.steps, 0);
    EXPECT_TRUE(stepper.stop());
    EXPECT_EQ(stepper.threadId(), 0u);
    // Taken after the stop, so a thread that was still alive would show up as extra steps in the
    // next 20 ms.
    const int steps = stepper.steps;
    vc->advance(20);
    EXPECT_EQ(stepper.steps, steps);

    ASSERT_TRUE(stepper.start());
    vc->advance(5);
    // The counter is not reset by a restart, so the second run is proved by going beyond the old
    // total.
    EXPECT_GT(stepper.steps, steps);
    EXPECT_TRUE(stepper.stop());
    EXPECT_TRUE(stepper.stop());  // nothing runs
}

TEST(FThread, SuspendTwiceThenResumeOnceRunsAgain)
{
    VirtualClockScope vc(0);
    Stepper stepper;
    ASSERT_TRUE(stepper.start());
    vc->advance(5);
    stepper.suspend();
    stepper.suspend();
    EXPECT_TRUE(stepper.isSuspended());
    vc->advance(5);  // the thread reaches its checkpoint and parks
    vc->settle();
    // Read once the thread has parked; a step still under way would otherwise be counted as
    // movement while suspended.
    const int parked = stepper.steps;
    vc->advance(50);
    EXPECT_EQ(stepper.steps, parked);

    // Suspending is a state and not a count: one resume undoes both calls.
    stepper.resume();
    EXPECT_FALSE(stepper.isSuspended());
    vc->advance(10);
    EXPECT_GT(stepper.steps, parked);

    // A stop releases a paused thread.
    stepper.suspend();
    EXPECT_TRUE(stepper.stop());
    EXPECT_FALSE(stepper.isSuspended());
}

// Never passes a checkpoint until told to.
class Stubborn : public FThread {
public:
    // Waits without a limit, so letGo has to be set before a started object goes out of scope.
    ~Stubborn() override { stop(plat::kInfinite); }
    int32_t run() override
    {
        while (!letGo)
            plat::sleep_ms(1);
        return 0;
    }
    std::atomic<bool> letGo{false};
};

TEST(FThread, StopWaitsOnlyAsLongAsItsBound)
{
    VirtualClockScope vc(0);
    Stubborn stubborn;
    ASSERT_TRUE(stubborn.start());
    const uint32_t start = vc->now_ms();
    // run() never looks for the stop request, so stop() gives up after its 100 ms and answers
    // false. The thread stays attached, which is why the id is still set and a new start is
    // refused.
    EXPECT_FALSE(stubborn.stop(100));
    EXPECT_GE(vc->now_ms() - start, 100u);
    EXPECT_NE(stubborn.threadId(), 0u);  // still running, still ours
    EXPECT_FALSE(stubborn.start());
    stubborn.letGo = true;
    EXPECT_TRUE(stubborn.stop());
}

class AlertTest : public ::testing::Test {
protected:
    // Recorded boxes and the program title live outside the fixture, so they are cleared around
    // each test to keep one from seeing another's.
    void SetUp() override { reset_headless_message_boxes(); }
    void TearDown() override
    {
        set_program_title(nullptr);
        reset_headless_message_boxes();
    }
};

TEST_F(AlertTest, ShowMessageShowsATaskModalWarningTitledWithTheProgramTitle)
{
    // Cancel is scripted so that a helper passing on the box's answer would be caught:
    // show_message() must still return 0.
    script_message_box_answer(kIdCancel);  // whatever the box answers
    EXPECT_EQ(show_message("No more Mixer Channels!"), 0);
    set_program_title("Other Title");
    EXPECT_EQ(show_message("Cannot open document !"), 0);

    const auto requests = headless_message_box_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, "No more Mixer Channels!");
    EXPECT_EQ(requests[0].title, "Lumora");
    // The sum of 0x0 for the OK button, 0x30 for the icon and 0x2000 for task-modal.
    EXPECT_EQ(requests[0].style, 0x2030u);  // OK, exclamation icon, task-modal
    EXPECT_EQ(requests[0].owner, 0u);
    EXPECT_EQ(requests[1].title, "Other Title");
}

TEST_F(AlertTest, AskQuestionShowsNothingAndAnswersTheFirstButton)
{
    EXPECT_EQ(ask_question("Do you want to replace the current Key Commands ?", "Cancel", "Replace",
                           "Add to"),
              1);
    // The answer is 1 even when the first label is null, so callers cannot take it as proof that a
    // first button existed.
    EXPECT_EQ(ask_question("Are you sure, you want to load so many banks ?", nullptr, "No", nullptr), 1);
    EXPECT_TRUE(headless_message_box_requests().empty());
}

}  // namespace
