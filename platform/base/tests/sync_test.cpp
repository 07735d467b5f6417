/*
 * Checks events, waits on several events, recursive and handoff locks, semaphores, interlocked
 * arithmetic and named mutexes kept as lock files. Most tests that block install a virtual clock
 * starting at 0, so the time a sleep or time-out takes can be compared exactly. They start
 * threads, often call settle() so that those reach their waits, then act and look at the outcome.
 * Plain variables written by a thread are read only after it is joined; those read earlier are
 * atomic. The named mutex tests use real files in a temporary folder and change environment
 * variables, which their fixture restores.
 */
#include "platform/base/sync.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/thread.h"

namespace {

constexpr uint64_t kSyncMs = 1'000'000;   // ns per ms

using plat::Event;
using plat::Thread;
using plat::VirtualClockScope;
using plat::Wait;

TEST(Event, ReleasesWaitersByItsResetKind) {
    struct Case {
        const char* name;
        bool manual;
        bool initially_set;
        int sets;          // after all three waiters wait (or passed)
        int released;      // waiters through
        bool left_set;
    };
    const Case cases[] = {
        {"auto: one set releases one waiter", false, false, 1, 1, false},
        {"auto: two sets release two", false, false, 2, 2, false},
        {"auto, initially set: one passes at once", false, true, 0, 1, false},
        {"auto, initially set, three sets: the set nobody takes stays", false, true, 3, 3, true},
        {"manual: one set releases every waiter and stays", true, false, 1, 3, true},
        {"manual, initially set: every waiter passes", true, true, 0, 3, true},
    };
    constexpr int kWaiters = 3;
    for (const Case& c : cases) {
        // Each row gets its own clock and event. Both are declared before the threads that refer
        // to them, so they are destroyed after them.
        VirtualClockScope vc(0);
        Event event(c.manual, c.initially_set, "table");
        std::atomic<int> released{0};
        std::vector<std::unique_ptr<Thread>> waiters;
        for (int i = 0; i < kWaiters; ++i) {
            waiters.push_back(Thread::create("waiter", [&] {
                if (event.wait(plat::kInfinite) == Wait::Signalled) ++released;
                return 0;
            }));
        }
        // An auto event holds one set at most, so sets made before the waiters are waiting would
        // merge and the row with two sets could release only one.
        vc->settle();
        for (int i = 0; i < c.sets; ++i) event.set();
        vc->settle();
        EXPECT_EQ(released, c.released) << c.name;
        EXPECT_EQ(event.is_set(), c.left_set) << c.name;

        // Clears a set that nobody took, so the poll below must time out whichever row ran.
        event.reset();
        EXPECT_EQ(event.wait(0), Wait::TimedOut) << c.name;
        EXPECT_EQ(plat::last_error(), plat::Error::WaitTimeout);
        // Frees the waiters still blocked, which would otherwise hang the joins. An auto event
        // lets one through per set, so after one release this takes two rounds, with a settle in
        // between so that each set is taken before the next.
        while (released < kWaiters) {
            event.set();
            vc->settle();
        }
        for (auto& waiter : waiters) ASSERT_TRUE(waiter->join());
    }
}

TEST(WaitAny, AnswersTheLowestSignalledIndexAndTakesOnlyAutoEvents) {
    VirtualClockScope vc(0);
    Event first(false, false, "first"), manual(true, false, "manual"), last(false, false, "last");
    Event* events[] = {&first, &manual, &last};
    last.set();
    manual.set();
    // Both manual (1) and last (2) are set here. The lower index is answered, and last must keep
    // its signal, as the answer 2 further down shows.
    EXPECT_EQ(plat::wait_any(events, 0), 1);
    EXPECT_EQ(plat::wait_any(events, 0), 1);   // a manual event stays set
    manual.reset();
    EXPECT_EQ(plat::wait_any(events, 0), 2);
    EXPECT_FALSE(last.is_set());               // the auto event it answered is taken
    EXPECT_EQ(plat::wait_any(events, 0), plat::kWaitTimedOut);
    EXPECT_EQ(plat::last_error(), plat::Error::WaitTimeout);

    auto setter = Thread::create("setter", [&] {
        plat::sleep_ms(30);
        last.set();
        return 0;
    });
    // Woken at 30 ms by the setter, not at the end of the 100 ms.
    EXPECT_EQ(plat::wait_any(events, 100), 2);
    EXPECT_EQ(vc->now_ns(), 30 * kSyncMs);
    EXPECT_FALSE(last.is_set());
    ASSERT_TRUE(setter->join());
    EXPECT_EQ(plat::wait_any(events, 50), plat::kWaitTimedOut);
    // The second wait starts at 30 ms and runs its full 50.
    EXPECT_EQ(vc->now_ns(), 80 * kSyncMs);

    // An empty list and a null entry give the same return value as a time-out, so only the last
    // error tells them apart.
    EXPECT_EQ(plat::wait_any({}, 0), plat::kWaitTimedOut);
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidParameter);
    Event* with_null[] = {&first, nullptr};
    EXPECT_EQ(plat::wait_any(with_null, 0), plat::kWaitTimedOut);
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidParameter);
}

TEST(WaitAny, ASignalIsNeverStrandedOnAWaiterThatAnotherEventWoke) {
    VirtualClockScope vc(0);
    Event one(false, false, "one"), two(false, false, "two");
    Event* both[] = {&one, &two};
    // -2 means that no answer was stored yet; two_got becomes -1 if its wait fails.
    std::atomic<int> any_got{-2}, two_got{-2};
    auto any = Thread::create("any", [&] {
        any_got = plat::wait_any(both, plat::kInfinite);
        return 0;
    });
    auto only_two = Thread::create("only two", [&] {
        two_got = two.wait(plat::kInfinite) == Wait::Signalled ? 1 : -1;
        return 0;
    });
    vc->settle();
    // There is no settle between the two sets on purpose of the check: "any" may not have run
    // again when the second arrives, so the first set alone must already count it as served.
    one.set();   // goes to "any"
    two.set();   // "any" is taken already, so it must go to "only two"
    ASSERT_TRUE(any->join() && only_two->join());
    EXPECT_EQ(any_got, 0);
    EXPECT_EQ(two_got, 1);
    // Each signal was used up by exactly one waiter, so neither event stays set.
    EXPECT_FALSE(one.is_set() || two.is_set());
}

TEST(CriticalSection, IsRecursiveAndOthersSeeTheDepthButCannotEnterOrLeave) {
    VirtualClockScope vc(0);
    plat::CriticalSection section("output");
    section.enter();
    section.enter();
    EXPECT_TRUE(section.try_enter());
    EXPECT_EQ(section.depth(), 3);

    // These start with values the checks below reject, so a thread that did not run its body
    // cannot pass.
    int depth_seen = -1;
    bool entered = true, left = true;
    plat::Error error = plat::Error::Success;
    auto other = Thread::create("other", [&] {
        depth_seen = section.depth();
        entered = section.try_enter();
        left = section.leave();
        // Read on the refused thread right after the call, before anything else can replace it.
        error = plat::last_error();
        return 0;
    });
    ASSERT_TRUE(other->join());
    EXPECT_EQ(depth_seen, 3);
    EXPECT_FALSE(entered);
    EXPECT_FALSE(left);
    EXPECT_EQ(error, plat::Error::NotOwner);
    EXPECT_EQ(section.depth(), 3);   // the refused leave changed nothing

    // Every successful enter, try_enter included, needs a leave of its own: three here, and the
    // fourth below is refused.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(section.leave());
    EXPECT_EQ(section.depth(), 0);
    EXPECT_FALSE(section.leave());
    auto taker = Thread::create("taker", [&] {
        entered = section.try_enter();
        // The exit code carries the result of leave out of the thread, with 0 for success.
        return section.leave() ? 0 : 1;
    });
    ASSERT_TRUE(taker->join());
    EXPECT_TRUE(entered);
    EXPECT_EQ(taker->exit_code(), 0);
}

TEST(CriticalSection, AThreadBlockedOnItCountsAsWaiting) {
    VirtualClockScope vc(0);
    plat::CriticalSection section("engine");
    std::atomic<int64_t> entered_at{-1};   // ms
    section.enter();
    auto contender = Thread::create("contender", [&] {
        plat::CriticalSection::Guard guard(section);
        // Runs only once the guard has the section, so it records when the wait ended.
        entered_at = vc->now_ms();
        return 0;
    });
    vc->advance(100);   // would never end if the blocked contender counted as running
    EXPECT_EQ(entered_at, -1);
    section.leave();
    ASSERT_TRUE(contender->join());
    // Time moves only through the advance above, so entry after the release reads exactly 100.
    EXPECT_EQ(entered_at, 100);
}

TEST(CriticalSection, ExcludesOtherThreadsInRealTime) {
    // This test needs threads that really run at the same time, so no virtual clock may be left
    // from another test.
    ASSERT_FALSE(plat::VirtualClock::installed());
    plat::CriticalSection section;
    // Deliberately not atomic: if two threads were inside at once, updates would be lost and the
    // total would fall short of 4 * 5000 = 20000.
    int64_t counter = 0;   // guarded by section only
    constexpr int kThreads = 4, kRounds = 5000;
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(Thread::create("counter", [&] {
            for (int i = 0; i < kRounds; ++i) {
                plat::CriticalSection::Guard outer(section);
                // The second guard enters a section its thread already owns; leaving it must not
                // let others in while the outer one lives.
                plat::CriticalSection::Guard inner(section);
                counter = counter + 1;
            }
            return 0;
        }));
    }
    for (auto& thread : threads) ASSERT_TRUE(thread->join());
    EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
    EXPECT_EQ(section.depth(), 0);
}

TEST(HandoffLock, AHoldTakenOnOneThreadIsReleasedOnAnotherWhileAThirdSeesTheDepth) {
    VirtualClockScope vc(0);
    plat::HandoffLock engine("engine");
    // Lives outside the threads, because one thread fills it and another hands it back.
    plat::HoldToken token;
    auto message = Thread::create("message", [&] {
        token = engine.hold();
        return 0;
    });
    ASSERT_TRUE(message->join());
    EXPECT_TRUE(token);
    // The thread that took the hold has ended, yet the level remains: it belongs to the token and
    // not to a thread.
    EXPECT_EQ(engine.depth(), 1);
    EXPECT_FALSE(engine.try_lock());

    std::atomic<bool> locked{false};
    auto user = Thread::create("user", [&] {
        engine.lock();
        locked = true;
        engine.unlock();
        return 0;
    });
    vc->settle();
    EXPECT_FALSE(locked);   // blocked while held

    int depth_seen = -1;
    bool released = false;
    auto buffer_switch = Thread::create("buffer switch", [&] {
        depth_seen = engine.depth();
        released = engine.release(token);
        return 0;
    });
    // The user thread can finish only if the release wakes it, so joining it also proves that the
    // lock was passed on.
    ASSERT_TRUE(buffer_switch->join() && user->join());
    EXPECT_EQ(depth_seen, 1);
    EXPECT_TRUE(released);
    EXPECT_TRUE(locked);
    EXPECT_EQ(engine.depth(), 0);

    EXPECT_FALSE(engine.release(token));   // a second release of one token
    EXPECT_EQ(plat::last_error(), plat::Error::NotOwner);
    // Taken after the first token was used up, so the lock is held again when the old token is
    // tried.
    const plat::HoldToken second = engine.hold();
    EXPECT_FALSE(engine.release(token));   // a stale token does not release a newer hold
    EXPECT_EQ(engine.depth(), 1);
    EXPECT_TRUE(engine.release(second));
    // A default token stands for no hold and is refused even when the lock is free.
    EXPECT_FALSE(engine.release(plat::HoldToken{}));
}

TEST(HandoffLock, IsRecursiveForItsOwnerAndAHoldOutlastsTheOwnersLevels) {
    VirtualClockScope vc(0);
    plat::HandoffLock engine("engine");
    // Tells whether another thread could take the lock just now. A lock it gets is given back at
    // once, so asking does not change the depth.
    auto other_try = [&] {
        bool got = false, unlocked = true;
        auto other = Thread::create("other", [&] {
            got = engine.try_lock();
            if (got) engine.unlock();
            else unlocked = engine.unlock();
            return 0;
        });
        other->join();
        // Fails only if the try was refused and the unlock was accepted all the same.
        EXPECT_FALSE(unlocked && !got);   // a non-owner's unlock is refused
        return got;
    };
    engine.lock();
    engine.lock();
    EXPECT_EQ(engine.depth(), 2);
    EXPECT_FALSE(other_try());
    const plat::HoldToken token = engine.hold();
    // Two levels of the owner and one of the hold.
    EXPECT_EQ(engine.depth(), 3);
    EXPECT_TRUE(engine.unlock());
    EXPECT_TRUE(engine.unlock());
    // The depth is still 1, but that level is the hold's, so the former owner can no longer unlock
    // it.
    EXPECT_FALSE(engine.unlock());
    EXPECT_EQ(engine.depth(), 1);
    EXPECT_FALSE(other_try());   // the hold keeps it
    EXPECT_TRUE(engine.release(token));
    EXPECT_TRUE(other_try());
    EXPECT_EQ(engine.depth(), 0);
}

TEST(HandoffLock, ATryHoldAnswersAtOnceWithoutAHoldWhileAnotherThreadOwnsIt) {
    VirtualClockScope vc(0);
    plat::HandoffLock engine("engine");
    // Tries from a thread that has ended by the time the token is returned; an empty token means
    // that the hold was refused.
    auto try_elsewhere = [&] {
        plat::HoldToken token;
        auto other = Thread::create("other", [&] {
            token = engine.try_hold();
            return 0;
        });
        other->join();
        return token;
    };
    engine.lock();
    EXPECT_FALSE(try_elsewhere());
    EXPECT_EQ(engine.depth(), 1);
    const plat::HoldToken own = engine.try_hold();   // the owner may add its hold
    EXPECT_TRUE(own);
    EXPECT_TRUE(engine.unlock());
    // No thread owns the lock any more, but the hold left by the owner still blocks a second one.
    EXPECT_FALSE(try_elsewhere());   // one hold at a time
    EXPECT_TRUE(engine.release(own));
    const plat::HoldToken token = try_elsewhere();
    EXPECT_TRUE(token);
    EXPECT_EQ(engine.depth(), 1);
    // Released here although it was taken on the other thread.
    EXPECT_TRUE(engine.release(token));
    EXPECT_EQ(engine.depth(), 0);
}

TEST(Semaphore, CountsAndRefusesToPassItsMaximum) {
    VirtualClockScope vc(0);
    // Starts with one free slot out of at most two.
    plat::Semaphore slots(1, 2, "slots");
    EXPECT_EQ(slots.acquire(0), Wait::Signalled);
    EXPECT_EQ(slots.acquire(0), Wait::TimedOut);
    EXPECT_EQ(plat::last_error(), plat::Error::WaitTimeout);
    // A release that would pass the maximum is refused as a whole: 0 + 3 exceeds 2, and the count
    // stays at 0 instead of being filled up to 2.
    EXPECT_FALSE(slots.release(3));
    EXPECT_EQ(plat::last_error(), plat::Error::TooManyPosts);
    EXPECT_FALSE(slots.release(0));
    EXPECT_EQ(slots.count(), 0);
    EXPECT_TRUE(slots.release(2));
    EXPECT_FALSE(slots.release(1));
    EXPECT_EQ(slots.count(), 2);
    EXPECT_EQ(slots.acquire(0), Wait::Signalled);
    EXPECT_EQ(slots.acquire(0), Wait::Signalled);

    // Either thread may get the single slot, so only the totals are checked.
    std::atomic<int> passed{0}, timed_out{0};
    auto waiter = [&] {
        (slots.acquire(100) == Wait::Signalled ? passed : timed_out)++;
        return 0;
    };
    auto a = Thread::create("a", waiter), b = Thread::create("b", waiter);
    auto releaser = Thread::create("releaser", [&] {
        plat::sleep_ms(30);
        return slots.release(1) ? 0 : 1;
    });
    ASSERT_TRUE(a->join() && b->join() && releaser->join());
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(timed_out, 1);
    // One waiter passes at 30 ms; the other uses up its full 100, which sets the final time.
    EXPECT_EQ(vc->now_ns(), 100 * kSyncMs);
    EXPECT_EQ(slots.count(), 0);
}

// Increment, decrement and add answer the new value, while both exchanges answer the old one:
// adding 10 to 5 gives 15, and the exchange that then stores 1 gives 15 again.
TEST(Interlocked, AnswersWhatTheClassicCallsAnswered) {
    alignas(4) int32_t value = 5;
    EXPECT_EQ(plat::interlocked_increment(&value), 6);
    EXPECT_EQ(plat::interlocked_decrement(&value), 5);
    EXPECT_EQ(plat::interlocked_add(&value, 10), 15);
    EXPECT_EQ(plat::interlocked_exchange(&value, 1), 15);
    EXPECT_EQ(value, 1);
    // The new value comes before the expected one. The answer is what was there, so the store
    // happened only if it equals the last argument.
    EXPECT_EQ(plat::interlocked_compare_exchange(&value, 9, 1), 1);   // matched: stored
    EXPECT_EQ(value, 9);
    EXPECT_EQ(plat::interlocked_compare_exchange(&value, 4, 1), 9);   // not matched
    EXPECT_EQ(value, 9);
    value = INT32_MAX;
    // Passing the ends of the range wraps around, up and down, instead of being undefined as with
    // plain signed arithmetic.
    EXPECT_EQ(plat::interlocked_increment(&value), INT32_MIN);
    EXPECT_EQ(plat::interlocked_decrement(&value), INT32_MAX);

    // The same calls work on 16-bit words, which wrap at their own width.
    alignas(2) int16_t lock_word = 0;
    EXPECT_EQ(plat::interlocked_exchange(&lock_word, 1), 0);   // taken
    EXPECT_EQ(plat::interlocked_exchange(&lock_word, 1), 1);   // busy
    lock_word = INT16_MAX;
    EXPECT_EQ(plat::interlocked_increment(&lock_word), INT16_MIN);
    EXPECT_EQ(plat::interlocked_compare_exchange(&lock_word, 0, INT16_MIN), INT16_MIN);
    EXPECT_EQ(lock_word, 0);
}

TEST(Interlocked, EveryIncrementFromManyThreadsAnswersADistinctCount) {
    struct Record {
        int32_t objects;   // a shared count field, as in a module record
    } record{0};
    constexpr int kThreads = 4, kRounds = 50000;
    // Each thread appends to a vector of its own, and the outer one has its full size from the
    // start, so the answers need no lock.
    std::vector<std::vector<int32_t>> answers(kThreads);
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes t while the thread runs.
        threads.push_back(Thread::create("counter", [&, t] {
            for (int i = 0; i < kRounds; ++i) answers[t].push_back(plat::interlocked_increment(&record.objects));
            return 0;
        }));
    }
    for (auto& thread : threads) ASSERT_TRUE(thread->join());
    std::vector<int32_t> all;
    for (auto& a : answers) all.insert(all.end(), a.begin(), a.end());
    std::sort(all.begin(), all.end());
    std::vector<int32_t> expected(all.size());
    // Sorted together, the answers must be 1 to 200000 without gap or repeat; a lost update would
    // give two threads the same number.
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(record.objects, kThreads * kRounds);
}

// Each test gets a runtime folder of its own, given as $XDG_RUNTIME_DIR.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both are saved before the first change, so TearDown can restore them even if making the
        // folder fails.
        save("XDG_RUNTIME_DIR", saved_xdg_);
        save("LUMISEL_HOME", saved_home_);
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/named-mutex-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        // Removed so that a value from the caller's environment cannot influence the lock paths.
        unsetenv("LUMISEL_HOME");
    }
    void TearDown() override {
        restore("XDG_RUNTIME_DIR", saved_xdg_);
        restore("LUMISEL_HOME", saved_home_);
        std::string command = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // Lists the names in a folder in no fixed order. A folder that cannot be opened gives an empty
    // list, the same as an empty one.
    std::vector<std::string> files(const std::string& folder) const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    }

    std::string folder_;

private:
    // Keeps a copy, as the text getenv points to may change with a later setenv. A variable that
    // is not set leaves the pointer null, which differs from one set to an empty text.
    static void save(const char* name, std::unique_ptr<std::string>& into) {
        if (const char* v = std::getenv(name)) into = std::make_unique<std::string>(v);
    }
    static void restore(const char* name, const std::unique_ptr<std::string>& from) {
        if (from) setenv(name, from->c_str(), 1);
        else unsetenv(name);
    }
    std::unique_ptr<std::string> saved_xdg_, saved_home_;
};

TEST_F(NamedMutexTest, RefusesASecondOwnerUntilTheFirstIsGone) {
    // Held by pointer so that it can be destroyed in the middle of the test.
    auto first = std::make_unique<plat::NamedMutex>();
    EXPECT_EQ(plat::NamedMutex::create_owned("dravmme_mutex", *first), plat::Error::Success);
    EXPECT_TRUE(first->owned());
    plat::NamedMutex second;
    // The refusal also holds within one process, not only between two.
    EXPECT_EQ(plat::NamedMutex::create_owned("dravmme_mutex", second), plat::Error::AlreadyExists);
    EXPECT_EQ(plat::last_error(), plat::Error::AlreadyExists);
    EXPECT_FALSE(second.owned());
    plat::NamedMutex other;
    EXPECT_EQ(plat::NamedMutex::create_owned("DRAVMME_MUTEX", other), plat::Error::Success);   // names keep their case
    first.reset();
    // The refused object can be used again once the name is free.
    EXPECT_EQ(plat::NamedMutex::create_owned("dravmme_mutex", second), plat::Error::Success);
    EXPECT_TRUE(second.owned());
}

TEST_F(NamedMutexTest, AnOwnerInAnotherProcessIsRespected) {
    // Another process holds a flock on its own open description of the same file.
    const std::string path = plat::NamedMutex::lock_path("dravmme_mutex");
    ASSERT_FALSE(path.empty());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    plat::NamedMutex mutex;
    EXPECT_EQ(plat::NamedMutex::create_owned("dravmme_mutex", mutex), plat::Error::AlreadyExists);
    // Closing the only descriptor drops the lock but leaves the file, so what counts is the lock
    // and not whether the file exists.
    close(fd);
    EXPECT_EQ(plat::NamedMutex::create_owned("dravmme_mutex", mutex), plat::Error::Success);
}

TEST_F(NamedMutexTest, NoNameCanLeaveTheRuntimeFolder) {
    // Both have 300 characters and differ only in the last, so names that are merely cut short
    // would fall together.
    const std::string long_a(300, '/'), long_b = std::string(299, '/') + "x";
    const std::string names[] = {"..", ".", "../../etc/passwd", "a/b", "a%2Fb", "Global\\dravmme",
                                 "\xC3\xBC", "-", long_a, long_b};
    // Every mutex stays owned until the end, so two names sharing a file would make the later one
    // fail.
    std::vector<plat::NamedMutex> owned(std::size(names));
    std::set<std::string> made;
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::string path = plat::NamedMutex::lock_path(names[i].c_str());
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the path begins with the folder.
        ASSERT_EQ(path.rfind(folder_ + "/", 0), 0u) << names[i];
        const std::string file = path.substr(folder_.size() + 1);
        EXPECT_EQ(file.find('/'), std::string::npos) << names[i];
        EXPECT_EQ(file.find(".."), std::string::npos) << names[i];
        // 255 bytes is the usual limit for a file name on Linux, so the long names need a shorter
        // form.
        EXPECT_LE(file.size(), 255u) << names[i];
        made.insert(file);
        EXPECT_EQ(plat::NamedMutex::create_owned(names[i].c_str(), owned[i]), plat::Error::Success) << names[i];
    }
    // "a/b" and "a%2Fb" would meet if a slash were written as %2F while a real percent sign stayed
    // as it is.
    EXPECT_EQ(made.size(), std::size(names));   // distinct names, distinct files
    EXPECT_EQ(files(folder_).size(), std::size(names));   // and every one of them in the folder

    plat::NamedMutex none;
    // A null and an empty name are refused as bad parameters, not treated as names of their own.
    EXPECT_EQ(plat::NamedMutex::create_owned(nullptr, none), plat::Error::InvalidParameter);
    EXPECT_EQ(plat::NamedMutex::create_owned("", none), plat::Error::InvalidParameter);
}

TEST_F(NamedMutexTest, WithoutARuntimeFolderTheHomeRunFolderIsUsed) {
    unsetenv("XDG_RUNTIME_DIR");
    // The test only names this folder and does not make it, so taking the mutex has to create both
    // it and run below it.
    const std::string home = folder_ + "/home";
    setenv("LUMISEL_HOME", home.c_str(), 1);
    EXPECT_EQ(plat::NamedMutex::lock_path("dravmme_mutex"), home + "/run/lumisel-mutex-dravmme_mutex.lock");
    plat::NamedMutex mutex;
    EXPECT_EQ(plat::NamedMutex::create_owned("dravmme_mutex", mutex), plat::Error::Success);
    EXPECT_EQ(files(home + "/run"), std::vector<std::string>{"lumisel-mutex-dravmme_mutex.lock"});
}

}  // namespace
