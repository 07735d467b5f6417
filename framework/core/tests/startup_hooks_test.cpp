/*
 * Tests the start-up and shut-down hook lists through small callbacks that log a letter.
 * Constructing a hook links it, and runAll() then works through the list, so the log shows both
 * the order and which hooks ran. Start-up hooks may name a hook to follow and stop at the first
 * failure, while shut-down hooks all run. The log is shared by the cases, so it has to be cleared
 * before each run that is checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "framework/core/startup_hooks.h"

namespace {

std::vector<std::string> ran;

bool runA() { ran.push_back("A"); return true; }
bool runB() { ran.push_back("B"); return true; }
bool runC() { ran.push_back("C"); return true; }
bool runD() { ran.push_back("D"); return true; }
bool failB() { ran.push_back("B"); return false; }

using Order = std::vector<std::string>;

// Runs the hooks other units have linked, so that every case starts with empty lists.
class Hooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        FInitializer::runAll();
        FTerminator::runAll();
        ran.clear();
    }
};

TEST_F(Hooks, StartUpHooksRunAfterTheHookTheyName)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> built;  // name, afterName
        Order order;
    };
    const std::vector<Case> cases = {
        {"in order", {{"A", nullptr}, {"B", "A"}, {"C", nullptr}}, {"A", "B", "C"}},
        {"named hook comes later", {{"B", "A"}, {"A", nullptr}}, {"A", "B"}},
        {"directly after the named hook", {{"A", nullptr}, {"C", nullptr}, {"B", "A"}},
         {"A", "B", "C"}},
        {"named hook never comes", {{"B", "Z"}, {"A", nullptr}, {"C", nullptr}}, {"B", "A", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ran.clear();
        std::vector<FInitializer*> hooks;
        for (const auto& [name, afterName] : c.built) {
            // The first letter of the name picks the callback, so the log spells out the hooks'
            // names; anything but A or B gets runC.
            FHookCallback callback = *name == 'A' ? runA : *name == 'B' ? runB : runC;
            hooks.push_back(new FInitializer(callback, name, afterName));
        }
        // With A, C and then B after A, B is moved up directly behind A, giving A B C. A hook
        // whose named hook is missing still runs, at the place where it was built.
        EXPECT_TRUE(FInitializer::runAll());
        EXPECT_EQ(ran, c.order);
        for (FInitializer* hook : hooks)
            delete hook;
    }
}

TEST_F(Hooks, FailingStartUpHookStopsTheRunAndTheListIsGone)
{
    FInitializer a(runA, "A", nullptr);
    FInitializer b(failB, "B", nullptr);
    FInitializer c(runC, "C", nullptr);
    EXPECT_FALSE(FInitializer::runAll());
    EXPECT_EQ(ran, (Order{"A", "B"}));

    ran.clear();
    // a, b and c are still alive, yet nothing runs: the failed run emptied the list as well,
    // including C, which never had its turn.
    EXPECT_TRUE(FInitializer::runAll());
    EXPECT_TRUE(ran.empty());

    FInitializer d(runD, "D", nullptr);
    EXPECT_TRUE(FInitializer::runAll());
    EXPECT_EQ(ran, (Order{"D"}));
}

TEST_F(Hooks, ShutDownHooksAllRunInOrderAndAnswerTheLastResult)
{
    {
        FTerminator b(failB, "B");
        FTerminator a(runA, "A");
        // B fails and A succeeds, so the answer is A's true; in the reverse order below it is B's
        // false, though both hooks run either way.
        EXPECT_TRUE(FTerminator::runAll());
        EXPECT_EQ(ran, (Order{"B", "A"}));
    }
    ran.clear();
    {
        FTerminator a(runA, "A");
        FTerminator b(failB, "B");
        EXPECT_FALSE(FTerminator::runAll());
        EXPECT_EQ(ran, (Order{"A", "B"}));
    }
    EXPECT_TRUE(FTerminator::runAll());
}

TEST_F(Hooks, WithoutHooksBothRunsSucceed)
{
    EXPECT_TRUE(FInitializer::runAll());
    EXPECT_TRUE(FTerminator::runAll());
    EXPECT_TRUE(ran.empty());
}

TEST_F(Hooks, ClonesAreNotLinkedAndDestroyedHooksLeaveTheirList)
{
    FInitializer a(runA, "A", "Z");
    CmObject* copy = a.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->className(), "FInitializer");
    EXPECT_STREQ(static_cast<FInitializer*>(copy)->afterName(), "Z");
    {
        FInitializer gone(runB, "B", nullptr);
        FTerminator goneToo(runB, "B");
    }
    // Only A is logged, and once: the clone carries the name and afterName but is in no list, and
    // the two hooks for B left theirs when their scope closed.
    EXPECT_TRUE(FInitializer::runAll());
    EXPECT_TRUE(FTerminator::runAll());
    EXPECT_EQ(ran, (Order{"A"}));
    copy->release();
}

}  // namespace
