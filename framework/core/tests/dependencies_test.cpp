#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/core/dependencies.h"
#include "platform/base/clock.h"
#include "platform/base/thread.h"

namespace {

using SeenList = std::vector<std::pair<CmObject*, int32_t>>;

class DepSubject : public CmObject {
    CM_DECLARE_CLASS(DepSubject, CmObject)
public:
    DepSubject() = default;
    DepSubject(const DepSubject& other) = default;
    void afterChanged() override { ++afterChangedCalls; }
    int afterChangedCalls = 0;
};
CM_DEFINE_CLASS(DepSubject, 0);

// Records what it is told, then runs its action.
class DepWatcher : public CmObject {
    CM_DECLARE_CLASS(DepWatcher, CmObject)
public:
    DepWatcher() = default;
    DepWatcher(const DepWatcher& other) = default;
    void update(CmObject* subject, int32_t code) override
    {
        seen.emplace_back(subject, code);
        if (action)
            action(subject, code);
    }
    SeenList seen;
    std::function<void(CmObject*, int32_t)> action;
};
CM_DEFINE_CLASS(DepWatcher, 0);

class Dependencies : public ::testing::Test {
protected:
    FDependencies table;
};

TEST_F(Dependencies, TellsDependentsInTheOrderTheyWereAddedAndTwiceWhenAddedTwice)
{
    // Several subjects registered interleaved, so that the sorted table mixes their pairs.
    DepSubject subjects[4];
    DepWatcher watchers[3];
    for (DepWatcher& w : watchers) {
        for (DepSubject& s : subjects)
            ASSERT_TRUE(table.add(&s, &w));
    }
    ASSERT_TRUE(table.add(&subjects[2], &watchers[0]));  // a second pair (s2, w0)

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(table.notify(&subjects[i], 10 + i));
    EXPECT_EQ(watchers[0].seen, (SeenList{{&subjects[0], 10}, {&subjects[1], 11}, {&subjects[2], 12},
                                      {&subjects[2], 12}, {&subjects[3], 13}}));
    EXPECT_EQ(watchers[2].seen, (SeenList{{&subjects[0], 10}, {&subjects[1], 11}, {&subjects[2], 12},
                                      {&subjects[3], 13}}));

    // The order within one subject is the order of registration.
    std::vector<int> order;
    DepSubject one;
    DepWatcher ordered[3];
    for (int i : {2, 0, 1}) {
        ordered[i].action = [&order, i](CmObject*, int32_t) { order.push_back(i); };
        table.add(&one, &ordered[i]);
    }
    table.notify(&one, 0);
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));

    // One remove of the doubled pair takes both entries.
    for (DepWatcher& w : watchers)
        w.seen.clear();
    EXPECT_TRUE(table.remove(&subjects[2], &watchers[0]));
    table.notify(&subjects[2], 5);
    EXPECT_TRUE(watchers[0].seen.empty());
    EXPECT_EQ(watchers[1].seen, (SeenList{{&subjects[2], 5}}));
}

TEST_F(Dependencies, RefusesNullsAndAnswersFalseWithoutDependents)
{
    DepSubject subject;
    DepWatcher watcher;
    EXPECT_FALSE(table.notify(&subject, 1));  // empty table
    EXPECT_FALSE(table.notify(nullptr, 1));
    EXPECT_FALSE(table.add(nullptr, &watcher));
    EXPECT_FALSE(table.add(&subject, nullptr));
    EXPECT_FALSE(table.notify(&subject, 1));

    DepSubject other;
    table.add(&other, &watcher);
    EXPECT_FALSE(table.notify(&subject, 1));  // another subject's dependents are not its own
    EXPECT_TRUE(watcher.seen.empty());
}

TEST_F(Dependencies, RemovesPairsOfADependentOrOfASubject)
{
    DepSubject s1, s2;
    DepWatcher a, b;
    for (DepSubject* s : {&s1, &s2}) {
        table.add(s, &a);
        table.add(s, &b);
    }

    EXPECT_FALSE(table.remove(nullptr, nullptr));
    table.notify(&s1, 1);
    EXPECT_EQ(a.seen.size(), 1u);  // nothing was removed

    EXPECT_TRUE(table.remove(nullptr, &a));  // a depends on nothing any more
    table.notify(&s1, 2);
    table.notify(&s2, 3);
    EXPECT_EQ(a.seen, (SeenList{{&s1, 1}}));
    EXPECT_EQ(b.seen, (SeenList{{&s1, 1}, {&s1, 2}, {&s2, 3}}));

    EXPECT_TRUE(table.remove(&s1, nullptr));  // s1 has no dependents any more
    EXPECT_FALSE(table.notify(&s1, 4));
    EXPECT_TRUE(table.notify(&s2, 5));
    EXPECT_EQ(b.seen.back(), (std::pair<CmObject*, int32_t>(&s2, 5)));

    EXPECT_TRUE(table.remove(&s1, &b));  // nothing left to remove is still a success
}

TEST_F(Dependencies, TellsEveryDependentOfALargeSubject)
{
    for (const int count : {499, 500, 501, 1200}) {
        DepSubject subject;
        std::vector<DepWatcher> watchers(static_cast<std::size_t>(count));
        std::vector<int> order;
        for (int i = 0; i < count; ++i) {
            watchers[std::size_t(i)].action = [&order, i](CmObject*, int32_t) { order.push_back(i); };
            ASSERT_TRUE(table.add(&subject, &watchers[std::size_t(i)]));
        }
        EXPECT_TRUE(table.notify(&subject, 1));
        ASSERT_EQ(order.size(), std::size_t(count)) << count;
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(order[std::size_t(i)], i) << count;
        table.remove(&subject, nullptr);
    }
}

TEST_F(Dependencies, ASubjectsDependentsStayRightWhileTheTableChangesAroundThem)
{
    // The middle subject is told after each change: its pairs move, grow and shrink while
    // where they stood when it was last told is remembered.
    DepSubject subjects[3];  // ascending addresses: the table keeps them in this order
    DepSubject& middle = subjects[1];
    DepWatcher a, b, c;
    std::vector<CmObject*> told;
    for (DepWatcher* w : {&a, &b, &c})
        w->action = [&told, w](CmObject*, int32_t) { told.push_back(w); };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<CmObject*> told;
    };
    const Step steps[] = {
        {"first", [&] { table.add(&middle, &a); }, {&a}},
        {"a pair before it", [&] { table.add(&subjects[0], &c); }, {&a}},
        {"grows at its end", [&] { table.add(&middle, &b); }, {&a, &b}},
        {"a pair after it", [&] { table.add(&subjects[2], &c); }, {&a, &b}},
        {"the pair before it goes", [&] { table.remove(&subjects[0], nullptr); }, {&a, &b}},
        {"shrinks at its start", [&] { table.remove(&middle, &a); }, {&b}},
        {"same length, new order", [&] {
             table.remove(&middle, &b);
             table.add(&middle, &c);
             table.add(&middle, &a);
         }, {&c, &a}},
        {"the pair after it goes", [&] { table.remove(&subjects[2], nullptr); }, {&c, &a}},
        {"gone", [&] { table.remove(&middle, nullptr); }, {}},
        {"back", [&] { table.add(&middle, &b); }, {&b}},
    };
    for (const Step& step : steps) {
        step.change();
        told.clear();
        EXPECT_EQ(table.notify(&middle, 1), !step.told.empty()) << step.what;
        EXPECT_EQ(told, step.told) << step.what;
    }
}

TEST_F(Dependencies, ADependentRemovedDuringTheNotificationIsNotToldAndOneAddedWaits)
{
    DepSubject subject;
    DepWatcher first, added;
    auto* doomed = new DepWatcher;  // freed by first's update: calling it afterwards would fault
    DepWatcher last;
    table.add(&subject, &first);
    table.add(&subject, doomed);
    table.add(&subject, &last);
    first.action = [&](CmObject* s, int32_t) {
        table.remove(s, doomed);
        delete doomed;
        doomed = nullptr;
        table.add(s, &added);
        first.action = nullptr;
    };

    EXPECT_TRUE(table.notify(&subject, 1));
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(last.seen, (SeenList{{&subject, 1}}));
    EXPECT_TRUE(added.seen.empty());

    table.notify(&subject, 2);
    EXPECT_EQ(added.seen, (SeenList{{&subject, 2}}));
    EXPECT_EQ(first.seen.size(), 2u);
}

TEST_F(Dependencies, ADependentThatRemovesItselfStopsHearing)
{
    DepSubject subject;
    std::vector<DepWatcher> watchers(10);
    for (DepWatcher& w : watchers) {
        w.action = [this, &w](CmObject* s, int32_t) { table.remove(s, &w); };
        table.add(&subject, &w);
    }
    EXPECT_TRUE(table.notify(&subject, 1));
    EXPECT_FALSE(table.notify(&subject, 2));
    for (const DepWatcher& w : watchers)
        EXPECT_EQ(w.seen, (SeenList{{&subject, 1}}));
}

TEST(DependencyTable, ChangedCallsAfterChangedOnlyWhenSomeoneWasTold)
{
    ASSERT_NE(gDependencies, nullptr);
    DepSubject subject;
    DepWatcher watcher;
    subject.changed(3);
    EXPECT_EQ(subject.afterChangedCalls, 0);

    subject.addDependent(&watcher);
    subject.changed(4);
    EXPECT_EQ(subject.afterChangedCalls, 1);
    EXPECT_EQ(watcher.seen, (SeenList{{&subject, 4}}));

    // The table's own deferred change goes nowhere.
    gDependencies->changedLater(5);
    gDependencies->flushChanges();
    EXPECT_EQ(watcher.seen.size(), 1u);

    subject.removeDependent(&watcher);
    subject.changed(6);
    EXPECT_EQ(subject.afterChangedCalls, 1);
}

TEST(DependencyTable, IsARegisteredClassThatPrintsNothing)
{
    ASSERT_NE(gClassRegistry, nullptr);
    FClass* record = gClassRegistry->find("FDependencies");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->baseName(), "CmObject");
    EXPECT_EQ(record->version(), 0);
    CmObject* made = gClassRegistry->newInstance("FDependencies");
    ASSERT_NE(made, nullptr);
    std::ostringstream out;
    made->printOn(out);
    EXPECT_EQ(out.str(), "");
    made->release();
}

TEST_F(Dependencies, DeliversTheFirstQueuedCodeOncePerSubject)
{
    DepSubject s1, s2, lonely;
    DepWatcher watcher;
    table.add(&s1, &watcher);
    table.add(&s2, &watcher);

    table.changedLater(&s2, 1);
    table.changedLater(&s1, 1);
    table.changedLater(&s2, 7);  // s2 is queued: dropped
    table.changedLater(&lonely, 3);
    table.changedLater(nullptr, 9);
    EXPECT_TRUE(watcher.seen.empty());

    EXPECT_TRUE(table.flushChanges());
    EXPECT_EQ(watcher.seen, (SeenList{{&s2, 1}, {&s1, 1}}));
    EXPECT_EQ(s1.afterChangedCalls, 1);
    EXPECT_EQ(s2.afterChangedCalls, 1);
    EXPECT_EQ(lonely.afterChangedCalls, 0);  // nobody was told

    EXPECT_TRUE(table.flushChanges());  // the queue is empty now
    EXPECT_EQ(watcher.seen.size(), 2u);
}

TEST_F(Dependencies, ChangesQueuedDuringAFlushAreDeliveredInTheSameFlushAfterTheEarlierOnes)
{
    DepSubject s1, s2;
    DepWatcher watcher;
    table.add(&s1, &watcher);
    table.add(&s2, &watcher);
    watcher.action = [&](CmObject* s, int32_t code) {
        if (s == &s1 && code == 1)
            table.changedLater(&s1, 2);  // the subject being delivered can be queued again
    };
    table.changedLater(&s1, 1);
    table.changedLater(&s2, 1);
    table.flushChanges();
    EXPECT_EQ(watcher.seen, (SeenList{{&s1, 1}, {&s2, 1}, {&s1, 2}}));
    EXPECT_EQ(s1.afterChangedCalls, 2);

    // A flush from inside an update delivers the rest; the outer one then finds nothing.
    watcher.seen.clear();
    watcher.action = [&](CmObject* s, int32_t) {
        if (s == &s1)
            table.flushChanges();
    };
    table.changedLater(&s1, 3);
    table.changedLater(&s2, 3);
    table.flushChanges();
    EXPECT_EQ(watcher.seen, (SeenList{{&s1, 3}, {&s2, 3}}));
    EXPECT_EQ(s2.afterChangedCalls, 2);
}

TEST_F(Dependencies, PurgeDropsQueuedChangesAndLeavesTheTable)
{
    DepSubject s1, s2;
    DepWatcher watcher;
    table.add(&s1, &watcher);
    table.add(&s2, &watcher);

    table.changedLater(&s1, 1);
    table.changedLater(&s2, 2);
    table.purge(&s1);
    table.flushChanges();
    EXPECT_EQ(watcher.seen, (SeenList{{&s2, 2}}));

    table.changedLater(&s1, 3);
    table.changedLater(&s2, 4);
    table.purge(nullptr);
    table.flushChanges();
    EXPECT_EQ(watcher.seen.size(), 1u);

    // A purged subject can be queued again, and its dependents still stand.
    table.changedLater(&s1, 5);
    table.flushChanges();
    EXPECT_EQ(watcher.seen.back(), (std::pair<CmObject*, int32_t>(&s1, 5)));
    EXPECT_TRUE(table.notify(&s2, 6));
}

TEST_F(Dependencies, ASubjectThatLeavesBeforeItGoesIsNeverTouchedAgain)
{
    DepWatcher watcher;
    DepSubject kept;
    table.add(&kept, &watcher);

    // Gone before the flush.
    auto* early = new DepSubject;
    table.add(early, &watcher);
    table.changedLater(early, 1);
    table.remove(early, nullptr);
    table.purge(early);
    delete early;

    // Gone during the flush, by an earlier delivery's update, while still queued.
    auto* later = new DepSubject;
    table.add(later, &watcher);
    watcher.action = [&](CmObject* s, int32_t) {
        if (s == &kept && later != nullptr) {
            table.remove(later, nullptr);
            table.purge(later);
            delete later;
            later = nullptr;
        }
    };
    table.changedLater(&kept, 2);
    table.changedLater(later, 2);
    table.flushChanges();
    EXPECT_EQ(later, nullptr);
    EXPECT_EQ(watcher.seen, (SeenList{{&kept, 2}}));
}

TEST_F(Dependencies, ASubjectDestroyedDuringItsOwnDeliveryGetsNoFurtherCalls)
{
    // The first dependent takes the subject out of the table and the queue and deletes it;
    // the second is not told and the flush does not call the subject's afterChanged.
    auto* subject = new DepSubject;
    DepWatcher owner, second;
    table.add(subject, &owner);
    table.add(subject, &second);
    owner.action = [&](CmObject* s, int32_t) {
        table.remove(s, nullptr);
        table.purge(s);
        delete s;
    };
    table.changedLater(subject, 1);
    table.flushChanges();
    EXPECT_EQ(owner.seen.size(), 1u);
    EXPECT_TRUE(second.seen.empty());
}

TEST_F(Dependencies, OnlyAPurgeOfTheSubjectBeingDeliveredOrOfAllCancelsItsAfterChanged)
{
    DepSubject s1, s2, s3;
    DepWatcher watcher;
    for (DepSubject* s : {&s1, &s2, &s3})
        table.add(s, &watcher);
    watcher.action = [&](CmObject* s, int32_t code) {
        if (s == &s1 && code == 1)
            table.purge(&s2);  // another subject: s1 still hears afterChanged, s2 nothing
        if (s == &s3 && code == 2)
            table.purge(nullptr);  // everything, s3 included
    };
    table.changedLater(&s1, 1);
    table.changedLater(&s2, 1);
    table.flushChanges();
    EXPECT_EQ(watcher.seen, (SeenList{{&s1, 1}}));
    EXPECT_EQ(s1.afterChangedCalls, 1);
    EXPECT_EQ(s2.afterChangedCalls, 0);

    table.changedLater(&s3, 2);
    table.changedLater(&s1, 2);
    table.flushChanges();
    EXPECT_EQ(watcher.seen.back(), (std::pair<CmObject*, int32_t>(&s3, 2)));
    EXPECT_EQ(s3.afterChangedCalls, 0);
    EXPECT_EQ(s1.afterChangedCalls, 1);

    // Later deliveries are not affected by those purges.
    table.changedLater(&s2, 3);
    table.flushChanges();
    EXPECT_EQ(s2.afterChangedCalls, 1);
}

TEST_F(Dependencies, ManySubjectsAreDeliveredOnceEachInOrderAndCanBeQueuedAgain)
{
    // More subjects than the queue's first index holds, queued twice each: one delivery each,
    // first code, in queue order; once delivered, each can be queued and delivered again.
    constexpr std::size_t kMany = 5000;
    std::vector<DepSubject> subjects(kMany);
    DepWatcher watcher;
    for (DepSubject& s : subjects)
        table.add(&s, &watcher);
    for (int32_t code : {1, 2}) {
        for (DepSubject& s : subjects)
            table.changedLater(&s, code);
    }
    table.flushChanges();
    ASSERT_EQ(watcher.seen.size(), kMany);
    for (std::size_t i = 0; i < kMany; ++i)
        ASSERT_EQ(watcher.seen[i], (std::pair<CmObject*, int32_t>(&subjects[i], 1))) << i;

    watcher.seen.clear();
    for (std::size_t i = kMany; i-- > 0;)
        table.changedLater(&subjects[i], 3);
    table.flushChanges();
    ASSERT_EQ(watcher.seen.size(), kMany);
    EXPECT_EQ(watcher.seen.front().first, &subjects[kMany - 1]);
    EXPECT_EQ(watcher.seen.back().first, &subjects[0]);
}

TEST_F(Dependencies, ALongFlushKeepsOrderPurgesAndMergingWhileItsQueueMovesUp)
{
    // Each delivery of a first-wave subject queues one of a second wave, so the flush never
    // finds the queue empty and its delivered front is dropped on the way; purging, merging and
    // queuing again must still find the right entries afterwards.
    constexpr std::size_t kWave = 3000;
    std::vector<DepSubject> first(kWave), second(kWave);
    DepWatcher watcher;
    for (std::size_t i = 0; i < kWave; ++i) {
        table.add(&first[i], &watcher);
        table.add(&second[i], &watcher);
    }
    watcher.action = [&](CmObject* s, int32_t code) {
        if (code == 0) {
            table.changedLater(&second[std::size_t(static_cast<DepSubject*>(s) - first.data())], 1);
        } else if (s == &second[0]) {
            table.purge(&second[10]);
            table.changedLater(&second[20], 2);  // queued: merged
            table.changedLater(&first[0], 3);    // delivered: queued again, last
        }
    };
    for (DepSubject& s : first)
        table.changedLater(&s, 0);
    table.flushChanges();

    SeenList expected;
    for (DepSubject& s : first)
        expected.emplace_back(&s, 0);
    for (std::size_t i = 0; i < kWave; ++i) {
        if (i != 10)
            expected.emplace_back(&second[i], 1);
    }
    expected.emplace_back(&first[0], 3);
    EXPECT_EQ(watcher.seen, expected);
    EXPECT_EQ(second[10].afterChangedCalls, 0);
    EXPECT_EQ(first[0].afterChangedCalls, 2);
}

// Producers queue changes of their own subjects from plat threads while this thread flushes.
struct CrossThreadRun {
    static constexpr int kProducers = 4;
    static constexpr int kSubjects = 25;  // per producer

    static constexpr std::size_t kAll = std::size_t(kProducers * kSubjects);

    FDependencies& table;
    std::vector<DepSubject> subjects;
    DepWatcher watcher;
    std::vector<std::atomic<int>> delivered;   // deliveries per subject
    std::vector<std::vector<int32_t>> codes;   // codes delivered per subject, in order

    explicit CrossThreadRun(FDependencies& t) : table(t), subjects(kAll), delivered(kAll), codes(kAll)
    {
        for (DepSubject& s : subjects)
            table.add(&s, &watcher);
        watcher.action = [this](CmObject* s, int32_t code) {
            const std::size_t i = std::size_t(static_cast<DepSubject*>(s) - subjects.data());
            codes[i].push_back(code);
            delivered[i].fetch_add(1, std::memory_order_release);
        };
    }

    // Flushes until every producer has ended, then once more.
    void consume(std::vector<std::unique_ptr<plat::Thread>>& producers)
    {
        bool running = true;
        while (running) {
            table.flushChanges();
            plat::sleep_ms(0);
            running = false;
            for (auto& p : producers)
                running = running || !p->finished();
        }
        for (auto& p : producers)
            ASSERT_TRUE(p->join());
        table.flushChanges();
    }
};

TEST_F(Dependencies, QueuesFromOtherThreadsWhileTheFlushRunsWithoutLosingOrDoubling)
{
    CrossThreadRun run(table);
    constexpr int kRounds = 200;
    std::vector<std::unique_ptr<plat::Thread>> producers;
    for (int p = 0; p < CrossThreadRun::kProducers; ++p) {
        producers.push_back(plat::Thread::create("producer", [&run, p] {
            for (int32_t round = 0; round < kRounds; ++round) {
                for (int i = 0; i < CrossThreadRun::kSubjects; ++i)
                    run.table.changedLater(&run.subjects[std::size_t(p * CrossThreadRun::kSubjects + i)], round);
            }
            return 0;
        }));
        ASSERT_NE(producers.back(), nullptr);
    }
    run.consume(producers);

    // Every subject was delivered at least once and never with a code twice or out of order.
    for (std::size_t i = 0; i < run.subjects.size(); ++i) {
        const std::vector<int32_t>& codes = run.codes[i];
        ASSERT_FALSE(codes.empty()) << i;
        for (std::size_t k = 1; k < codes.size(); ++k)
            ASSERT_LT(codes[k - 1], codes[k]) << i;
        EXPECT_EQ(run.subjects[i].afterChangedCalls, int(codes.size()));
    }
}

TEST_F(Dependencies, EachChangeQueuedAfterTheLastDeliveryIsDeliveredExactlyOnce)
{
    // Each producer queues its next change of a subject only once the previous one has been
    // delivered, so no change may be merged: deliveries must match the changes one to one.
    CrossThreadRun run(table);
    constexpr int kRounds = 20;
    std::vector<std::unique_ptr<plat::Thread>> producers;
    for (int p = 0; p < CrossThreadRun::kProducers; ++p) {
        producers.push_back(plat::Thread::create("producer", [&run, p] {
            for (int32_t round = 0; round < kRounds; ++round) {
                for (int i = 0; i < CrossThreadRun::kSubjects; ++i) {
                    const std::size_t k = std::size_t(p * CrossThreadRun::kSubjects + i);
                    while (run.delivered[k].load(std::memory_order_acquire) < round)
                        plat::sleep_ms(0);
                    run.table.changedLater(&run.subjects[k], round);
                }
            }
            return 0;
        }));
        ASSERT_NE(producers.back(), nullptr);
    }
    run.consume(producers);

    std::vector<int32_t> expected;
    for (int32_t round = 0; round < kRounds; ++round)
        expected.push_back(round);
    for (std::size_t i = 0; i < run.subjects.size(); ++i)
        ASSERT_EQ(run.codes[i], expected) << i;
}

}  // namespace
