/*
 * Checks the application object, its controller and the idle, focus and popup handling that goes
 * through the controller. start_application fills the program-wide pointers the_application,
 * the_controller, the_desktop and the_colour_space, and end_application sets them back to null.
 * Tests that need a controller therefore start the application first, and the fixture ends it
 * afterwards. One idle pass, controller_idle, reaches idle clients by message and idle views by a
 * virtual call.
 */
#include <gtest/gtest.h>

#include <memory>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "platform/win/codes.h"
#include "platform/win/input/cursors.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/message.h"
#include "framework/ui/views/view.h"
#include "shell/start/application.h"
#include "shell/tests/events/shell_test_support.h"

namespace {

using namespace shelltest;
namespace win = plat::win;

class Application : public ShellTest {
protected:
    void TearDown() override
    {
        // Also runs when a test never started the application or has already ended it, so
        // end_application has to accept a null the_application.
        end_application();
        ShellTest::TearDown();
    }
};

// Counts the idle messages it gets.
class IdleClient : public FShared {
public:
    int32_t handleMessage(FMessage& message) override
    {
        if (message.id() == UController::kIdleMessage)
            ++idleMessages;
        return 0;
    }
    int idleMessages = 0;
};

TEST_F(Application, StartMakesTheNamedApplicationItsControllerAndTheDesktop)
{
    ASSERT_EQ(the_application, nullptr);
    EXPECT_EQ(start_application(77), 1);
    ASSERT_NE(the_application, nullptr);
    EXPECT_TRUE(the_application->isA("LumoraApplication"));
    EXPECT_TRUE(the_application->isKindOf("GApplication"));
    EXPECT_FALSE(the_application->isKindOf("UController"));
    EXPECT_STREQ(the_application->getName().text(), "Lumora");
    FClass* record = gClassRegistry->find("LumoraApplication");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->baseName(), "GApplication");
    // The caller owns the clone, hence the unique_ptr; the copy has to keep the derived class and
    // not come back as a plain GApplication.
    std::unique_ptr<CmObject> copy(the_application->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isA("LumoraApplication"));

    ASSERT_NE(the_controller, nullptr);
    EXPECT_EQ(the_controller->frameWindowHandle(), frame_window);
    EXPECT_EQ(the_controller->clientWindowHandle(), mdi_client);
    EXPECT_EQ(the_controller->instanceHandle(), 77u);
    EXPECT_EQ(the_controller->windowMode(), 0);
    EXPECT_NE(the_desktop, nullptr);
    EXPECT_NE(the_colour_space, nullptr);

    end_application();
    EXPECT_EQ(the_application, nullptr);
    EXPECT_EQ(the_controller, nullptr);
    EXPECT_EQ(the_desktop, nullptr);
    EXPECT_EQ(the_colour_space, nullptr);
}

TEST_F(Application, TheIdlePassGivesEveryIdleClientTheIdleMessage)
{
    start_application(1);
    IdleClient client;
    the_controller->addIdleClient(&client);
    the_controller->addIdleClient(&client);  // listed twice: two messages per pass
    EXPECT_EQ(controller_idle(), 1);
    EXPECT_EQ(client.idleMessages, 2);
    // Two removals match the two adds. The client lives on the stack, so an entry left behind
    // would dangle once the test returns.
    the_controller->removeIdleClient(&client);
    the_controller->removeIdleClient(&client);
    EXPECT_EQ(controller_idle(), 1);
    EXPECT_EQ(client.idleMessages, 2);
}

TEST_F(Application, NestedLoopsRunTheProgramsLoopStepAndPassTheQuitOn)
{
    start_application(1);
    current_message = 0;
    win::post_message(frame_window, win::Msg::Null, 0, 0);
    EXPECT_TRUE(the_controller->processNextEvent());
    EXPECT_EQ(current_message, int16_t(win::Msg::Null));  // taken by the loop step
    win::post_quit_message(0);
    EXPECT_FALSE(the_controller->processNextEvent());
    win::Message message;
    // The loop step reported the quit by returning false, yet the message can be fetched again: an
    // outer loop still finds it and ends as well.
    EXPECT_TRUE(win::peek_message(message, {}, win::Msg::Quit, win::Msg::Quit, win::Pm::Remove));
}

TEST_F(Application, ColourSpaceIsMadeAnewForChangedDisplaySettings)
{
    reset_colour_space();
    ASSERT_NE(the_colour_space, nullptr);
    reset_colour_space();
    EXPECT_NE(the_colour_space, nullptr);
    // Releasing the object also clears the global pointer, so no one is left with a stale
    // the_colour_space.
    the_colour_space->release();
    EXPECT_EQ(the_colour_space, nullptr);
}

TEST_F(Application, TrackTextsLoadOnFirstUse)
{
    EXPECT_STREQ(get_track_text(1030), "Mute");
    EXPECT_STREQ(get_track_text(1025), "Track");
    EXPECT_STREQ(get_track_text(1031), "*.*.*.*.*.*.*.*");  // outside the block
    free_track_texts();
    EXPECT_STREQ(get_track_text(1030), "Mute");  // loaded anew
    release_language_texts();
    // Order matters here: the text block loaded above has to be dropped as well, otherwise 1030
    // could still be answered from it and the failed load would not show.
    free_track_texts();
    EXPECT_STREQ(get_track_text(1030), "");  // the block cannot be loaded now
}

TEST_F(Application, BusyShowsTheWaitCursorAndNotBusyTheArrow)
{
    start_application(1);
    the_controller->setBusy(true);
    EXPECT_EQ(win::current_cursor(), win::load_cursor({}, win::Idc::Wait));
    the_controller->setBusy(false);
    EXPECT_EQ(win::current_cursor(), win::load_cursor({}, win::Idc::Arrow));
}

// Counts its idle calls and lost focus.
class CountingView : public UView {
public:
    CountingView() : UView(URect(0, 0, 10, 10), "counting") {}
    bool idle() override
    {
        ++idles;
        return true;
    }
    void focusLost() override { ++lost; }
    int idles = 0;
    int lost = 0;
};

TEST_F(Application, IdleViewsPopupViewAndTheApplicationsName)
{
    start_application(1);
    EXPECT_STREQ(the_controller->applicationName().text(), "Lumora");
    auto* view = new CountingView;
    view->addToIdleViews();
    controller_idle();
    EXPECT_EQ(view->idles, 1);
    the_controller->storeFocusView(view);
    the_controller->removeIdleView(view);
    controller_idle();
    EXPECT_EQ(view->idles, 1);
    // storeFocusView had made this the focus view, and the test never clears it itself; after
    // removeIdleView that reference is gone too.
    EXPECT_EQ(the_controller->getFocusView(), nullptr);

    the_controller->setPopupView(view);
    EXPECT_EQ(the_controller->popupView(), view);
    // Only the call with nullptr below ends the popup. Naming another view leaves it in place and
    // does not call focusLost.
    the_controller->dismissPopupView(the_desktop);  // a press in another window
    EXPECT_EQ(the_controller->popupView(), view);
    EXPECT_EQ(view->lost, 0);
    the_controller->dismissPopupView(nullptr);
    EXPECT_EQ(the_controller->popupView(), nullptr);
    EXPECT_EQ(view->lost, 1);
    // The view was made with new and is given up through release, after the controller has dropped
    // it as idle, focus and popup view.
    view->release();
}

}  // namespace
