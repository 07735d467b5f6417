/*
 * Checks that constructing a controller runs the registered start-up steps in order, once
 * the_controller already points to it. The steps append to a shared list; Registered adds them,
 * clears that list and takes them back at scope end, so no registration leaks into another test.
 */
#include <gtest/gtest.h>

#include <vector>
#include "framework/core/controller.h"

namespace {

struct Seen {
    UController* controller;
    bool current;  // the controller was the_controller when the step ran
    int step;
};
std::vector<Seen> seen;

void firstStep(UController& controller) { seen.push_back({&controller, the_controller == &controller, 1}); }
void secondStep(UController& controller) { seen.push_back({&controller, the_controller == &controller, 2}); }

// Removes its registrations whatever the test's outcome.
struct Registered {
    Registered(std::vector<FControllerStartup> steps)
    {
        // A null step may be among them; the first test expects it to leave no entry.
        for (FControllerStartup step : steps)
            add_controller_startup(step);
        seen.clear();
    }
    ~Registered()
    {
        remove_controller_startup(&firstStep);
        remove_controller_startup(&secondStep);
    }
};

TEST(ControllerStartup, EveryNewControllerRunsTheStepsInOrderOnceItIsCurrent)
{
    Registered registered({&firstStep, nullptr, &secondStep});
    {
        UController controller;
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].step, 1);
        EXPECT_EQ(seen[1].step, 2);
        for (const Seen& s : seen) {
            EXPECT_EQ(s.controller, &controller);
            EXPECT_TRUE(s.current);
        }
        // A copy is no program controller: it runs nothing.
        UController copy(controller);
        EXPECT_EQ(seen.size(), 2u);
    }
    UController again(1);
    // Two steps for each of the two constructed controllers; the copy added none.
    EXPECT_EQ(seen.size(), 4u);
}

TEST(ControllerStartup, RemovedStepsNoLongerRun)
{
    // firstStep is listed twice, yet a single removal must leave secondStep alone.
    Registered registered({&firstStep, &secondStep, &firstStep});
    remove_controller_startup(&firstStep);
    UController controller;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].step, 2);
    remove_controller_startup(&secondStep);
    UController later;
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
