/*
 * Tests how an application starts and what it leaves behind. A start makes a scheme through the
 * factory, makes it current and loads it, runs the waiting hooks and finally registers with the
 * controller; the cases break this chain at different points and check how far it got. The hooks
 * write to ran, which gives their order. Current scheme, controller and hook lists are global, so
 * each case has to begin from a known state.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>
#include "framework/app/application.h"
#include "framework/app/application_preferences.h"
#include "framework/app/preferences.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/drawing/scheme.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/objects.h"

namespace {

std::vector<std::string> ran;

bool first() { ran.push_back("first"); return true; }
bool second() { ran.push_back("second"); return true; }
// Records itself before failing, so the log tells a hook that failed from one that was not
// reached.
bool failing() { ran.push_back("failing"); return false; }

UScheme* makeGray() { return new (std::nothrow) UGrayScheme(); }
UScheme* makeNone() { return nullptr; }

// Each case starts with empty hook lists, a controller and no current scheme.
class ApplicationStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Uses up hooks still waiting from an earlier case. ran is cleared afterwards because
        // those hooks may write to it.
        FInitializer::runAll();
        ran.clear();
        UScheme::makeCurrent(nullptr);
    }
    void TearDown() override { UScheme::makeCurrent(nullptr); }

    UController controller;
};

UColor colourOfEntry(uint32_t entry)
{
    UColor colour;
    colour.setFromEntry(entry);
    return colour;
}

TEST_F(ApplicationStart, MakesItsSchemeCurrentLoadedRunsTheHooksAndRegisters)
{
    FInitializer a(first, "first", nullptr);
    FInitializer b(second, "second", "first");
    UApplication application;
    EXPECT_TRUE(application.start());

    ASSERT_NE(the_scheme, nullptr);
    EXPECT_TRUE(the_scheme->isA("UScheme"));
    // Comparing actual colours and fonts shows that the scheme was loaded, not merely created.
    EXPECT_TRUE(the_scheme->colour(0) ==
                colourOfEntry(plat::gfx::sys_color(int(plat::gfx::SysColor::BtnFace))));
    EXPECT_STREQ(the_scheme->font(1).getFaceName(), "Arial");
    EXPECT_EQ(the_scheme->font(6).getSize(), 20);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(controller.getApplication(), &application);
}

TEST_F(ApplicationStart, TheFactoryDecidesTheKindOfScheme)
{
    UApplication application(makeGray);
    EXPECT_EQ(application.getSchemeFactory(), &makeGray);
    EXPECT_TRUE(application.start());
    ASSERT_NE(the_scheme, nullptr);
    EXPECT_TRUE(the_scheme->isA("UGrayScheme"));
    EXPECT_TRUE(the_scheme->colour(0) == colourOfEntry(USystemColorTable::entry(6)));
    EXPECT_EQ(the_scheme->font(7).getFaceCode(), 0x31);

    // Made by name, the application gets the plain scheme.
    CmObject* byName = gClassRegistry->newInstance("UApplication");
    ASSERT_NE(byName, nullptr);
    EXPECT_STREQ(gClassRegistry->find("UApplication")->baseName(), "FShared");
    // No factory was given on this path, so createScheme() falls back to UScheme. The caller owns
    // the result and releases it below.
    UScheme* scheme = static_cast<UApplication*>(byName)->createScheme();
    ASSERT_NE(scheme, nullptr);
    EXPECT_TRUE(scheme->isA("UScheme"));
    scheme->release();
    byName->release();
}

TEST_F(ApplicationStart, FailingHookFailsTheStartAndLeavesTheApplicationUnregistered)
{
    FInitializer a(first, "first", nullptr);
    FInitializer b(failing, "failing", nullptr);
    FInitializer c(second, "second", nullptr);
    UApplication application;
    EXPECT_FALSE(application.start());
    // The first false ends the run: "second" was waiting but is missing. Registration comes after
    // the hooks, so the controller knows no application.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "failing"}));
    EXPECT_EQ(controller.getApplication(), nullptr);
    // The scheme was made current and loaded before the hooks ran.
    ASSERT_NE(the_scheme, nullptr);
    EXPECT_EQ(the_scheme->font(1).getSize(), 12);
    EXPECT_STREQ(the_scheme->font(1).getFaceName(), "Arial");
}

TEST_F(ApplicationStart, WithoutASchemeNoHookRunsAndTheStartFails)
{
    FInitializer a(first, "first", nullptr);
    UApplication application(makeNone);
    EXPECT_FALSE(application.start());
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(the_scheme, nullptr);
    EXPECT_EQ(controller.getApplication(), nullptr);
    // The hook is still waiting for a start that succeeds.
    EXPECT_TRUE(FInitializer::runAll());
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
}

TEST_F(ApplicationStart, SecondStartReplacesTheSchemeAndGoneApplicationIsForgotten)
{
    // Static, because a local class cannot use the function's automatic variables, and because the
    // lambda must capture nothing to convert to a plain factory pointer.
    static int destroyed;
    struct Counted : UScheme {
        ~Counted() override { ++destroyed; }
    };
    // Reset for the sake of repeated runs in one process.
    destroyed = 0;
    auto* application = new UApplication([]() -> UScheme* { return new (std::nothrow) Counted(); });
    EXPECT_TRUE(application->start());
    UScheme* firstScheme = the_scheme;
    EXPECT_TRUE(application->start());
    EXPECT_NE(the_scheme, firstScheme);
    // The replaced scheme was destroyed as the second became current; the second goes only when
    // makeCurrent(nullptr) drops it, giving 2.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(controller.getApplication(), application);

    application->release();
    EXPECT_EQ(controller.getApplication(), nullptr);
    // The scheme stays current after the application has gone.
    EXPECT_NE(the_scheme, nullptr);
    UScheme::makeCurrent(nullptr);
    EXPECT_EQ(destroyed, 2);
}

TEST_F(ApplicationStart, TheFrameworkApplicationMakesTheOnePreferenceManagerAndReleasesIt)
{
    // The case is meaningful only if no manager exists yet; otherwise the first application would
    // not be the one that makes it.
    ASSERT_EQ(gPreferenceManager, nullptr);
    {
        GApplication application;
        GPreferenceManager* made = gPreferenceManager;
        ASSERT_NE(made, nullptr);
        EXPECT_NE(application_preferences(), nullptr);
        {
            GApplication second;   // shares the manager and leaves it to the first
            EXPECT_EQ(gPreferenceManager, made);
        }
        // The end of the second application leaves the manager alone; only the end of the one that
        // made it clears the pointer.
        EXPECT_EQ(gPreferenceManager, made);
    }
    EXPECT_EQ(gPreferenceManager, nullptr);
    EXPECT_EQ(application_preferences(), nullptr);
}

// A plain TEST, since the fixture would already supply a controller.
TEST(ApplicationWithoutController, MakesItsOwnControllerAndDeletesIt)
{
    ASSERT_EQ(the_controller, nullptr);
    FInitializer::runAll();
    {
        UApplication application(1, nullptr);
        EXPECT_EQ(gApplication, &application);
        ASSERT_NE(the_controller, nullptr);
        // The application's first argument reaches the controller it makes as the window mode.
        EXPECT_EQ(the_controller->windowMode(), 1);
        EXPECT_TRUE(application.start());
        EXPECT_EQ(the_controller->getApplication(), &application);
        ASSERT_NE(the_scheme, nullptr);
    }
    EXPECT_EQ(the_controller, nullptr);
    EXPECT_EQ(gApplication, nullptr);
    // The scheme outlives the application, and without the fixture no TearDown removes it.
    UScheme::makeCurrent(nullptr);
}

}  // namespace
