// Actions over the shell's classic layer: the action route (front document window,
// application, command handlers), the application's File and Edit answers, and the program's
// undo history with the Undo and Redo items following it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>
#include "framework/app/action.h"
#include "framework/app/action_processor.h"
#include "framework/app/application.h"
#include "framework/core/controller.h"
#include "framework/core/defaults.h"
#include "framework/core/message.h"
#include "framework/core/message_box.h"
#include "framework/core/stack_queue.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/menus/menu_bar.h"
#include "framework/app/tests/action_test_support.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/windows/dialog.h"
#include "platform/win/input/cursors.h"
#include "platform/win/input/input.h"

namespace actiontest {

// A document window that answers the route with a fixed value.
class RouteWindow : public UDialog {
public:
    // The answer follows the route's convention: negative refuses, 0 passes the question on and
    // positive accepts. Either nonzero answer ends the route.
    RouteWindow(int32_t answer) : UDialog(URect(10, 10, 200, 120), 0x10, "Doc"), answer_(answer)
    {
    }
    int32_t handleMessage(FMessage& message) override
    {
        // Just the two action messages are noted and given the fixed answer; the rest still reach
        // UDialog, so the window goes on working as a dialog.
        if (message.id() == GAction::kPerform || message.id() == GAction::kTest) {
            heard.push_back("window " + std::to_string(message.id()));
            return answer_;
        }
        return UDialog::handleMessage(message);
    }
    // Public so that a test can change the answer while the window stays open.
    int32_t answer_;
};

class RouteApplication : public GApplication {
public:
    // Notes each action message before answering, so the log shows that the application was asked
    // even when it passes the message on.
    RouteApplication() : GApplication(0, "Route") {}
    int32_t handleMessage(FMessage& message) override
    {
        if (message.id() == GAction::kPerform || message.id() == GAction::kTest)
            heard.push_back("application " + std::to_string(message.id()));
        // A nonzero answer_ stands in for the base class on every message, not just on actions;
        // with 0 GApplication decides.
        return answer_ != 0 ? answer_ : GApplication::handleMessage(message);
    }
    int32_t answer_ = 0;
};

class ActionWindowTest : public toolkittest::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        heard.clear();
        // The undo maximum is static and outlives a test, so it is put to -1 on both sides of each
        // one.
        GApplication::setMaximumUndo(-1);
        // The application on its own: the program's command manager stays out.
        commands_ = application_commands();
        set_application_commands(nullptr);
    }
    // The saved command manager goes back before the base class tears the toolkit down.
    void TearDown() override
    {
        GApplication::setMaximumUndo(-1);
        set_application_commands(commands_);
        ToolkitTest::TearDown();
    }
    GApplicationCommands* commands_ = nullptr;
};

TEST_F(ActionWindowTest, TheRouteAsksWindowThenApplicationThenHandlersUntilAnAnswer)
{
    RouteApplication application;
    application.start();
    // h1 passes on and h2 accepts, so h3 stays out of the log for as long as h2 answers 1.
    Receiver h1("h1", 0), h2("h2", 1), h3("h3", 1);
    add_action_handler(&h1);
    add_action_handler(&h2);
    add_action_handler(&h3);

    GAction custom("Studio", "Thing");
    custom.perform();  // no window; the application passes on; h2 ends it
    EXPECT_EQ(heard, (std::vector<std::string>{"application 2000", "h1 2000 Thing",
                                               "h2 2000 Thing"}));

    heard.clear();
    // Constructing the window is enough to put it at the front of the route. The test keeps the
    // reference from new and gives it up at the end.
    auto* window = new RouteWindow(-1);
    custom.perform();  // the window refuses: nobody else is asked
    EXPECT_EQ(heard, (std::vector<std::string>{"window 2000"}));
    heard.clear();
    // A refusal also ends the kTest route, and a negative answer reads as disabled.
    EXPECT_FALSE(custom.isEnabled());

    // The window now passes and the application accepts, so the log ends with the application and
    // no handler appears. isEnabled sends the test message, 2001, where perform sent 2000.
    window->answer_ = 0;
    application.answer_ = 1;
    heard.clear();
    EXPECT_TRUE(custom.isEnabled());
    EXPECT_EQ(heard, (std::vector<std::string>{"window 2001", "application 2001"}));

    // Nobody answers: disabled.
    application.answer_ = 0;
    // h1 has answered 0 from the start, so with these two at 0 nobody on the route has an answer.
    h2.answer_ = 0;
    h3.answer_ = 0;
    EXPECT_FALSE(custom.isEnabled());
    // The first positive answer decides even when a later one would refuse.
    h2.answer_ = 1;
    h3.answer_ = -1;
    EXPECT_TRUE(custom.isEnabled());

    // The handlers are locals registered by address, so they come off the route before they go out
    // of scope. Removing h3 a second time finds nothing and returns false.
    EXPECT_TRUE(remove_action_handler(&h1));
    EXPECT_TRUE(remove_action_handler(&h2));
    EXPECT_TRUE(remove_action_handler(&h3));
    EXPECT_FALSE(remove_action_handler(&h3));
    window->release();
}

TEST_F(ActionWindowTest, ApplicationAnswersTheFileAndEditTests)
{
    GApplication application(0, nullptr);
    EXPECT_STREQ(application.getName().text(), "Application");
    EXPECT_EQ(application.signature(), 0x3F3F3F3Fu);
    application.start();

    struct Case {
        const char* category;
        const char* name;
        int32_t answer;
    };
    // Close, Save, Save As and Revert are refused with -1 while no document window is in front.
    // Cut gets 0, which leaves it to the rest of the route.
    const Case cases[] = {
        {"File", "New", 1},          {"File", "Open", 1},        {"File", "Close", -1},
        {"File", "Save", -1},        {"File", "Save As", -1},    {"File", "Revert", -1},
        {"File", "Preferences", 1},  {"File", "Key Commands", 1}, {"File", "Quit", 1},
        {"Edit", "Undo", 1},         {"Edit", "Redo", 1},        {"Edit", "Cut", 0},
    };
    // The message goes straight to the application instead of along the route, because isEnabled
    // would turn both 0 and -1 into false and hide the difference.
    for (const Case& c : cases) {
        GAction action(c.category, c.name);
        FMessage test(GAction::kTest);
        test.addObject("Action", &action);
        EXPECT_EQ(application.handleMessage(test), c.answer) << c.name;
    }

    // Close: 1 with a front document window; the test closes nothing, the perform answers -1.
    auto* window = new UDialog(URect(10, 10, 200, 120), 0x10, "Doc");
    GAction close("File", "Close");
    FMessage test(GAction::kTest);
    test.addObject("Action", &close);
    EXPECT_EQ(application.handleMessage(test), 1);
    EXPECT_EQ(gDesktop->getFrontDocWindow(), window);
    FMessage perform(GAction::kPerform);
    perform.addObject("Action", &close);
    // The test message got 1 for the same action, but performing it gives -1. That is still a
    // final answer, so on the route nobody after the application would be asked.
    EXPECT_EQ(application.handleMessage(perform), -1);
    // New without documents of its own: -1.
    GAction make("File", "New");
    FMessage performNew(GAction::kPerform);
    performNew.addObject("Action", &make);
    EXPECT_EQ(application.handleMessage(performNew), -1);
    // The pointer is only compared here, not followed, since the Close performed above may already
    // have let the window go.
    if (gDesktop->getFrontDocWindow() == window)
        window->release();
}

// Notes the cursor shown while it is asked to open a document.
class OpeningApplication : public GApplication {
public:
    OpeningApplication() : GApplication(0, "Opening") {}
    // Reads the cursor in the middle of the open, the one moment when the wait cursor should be
    // up. Returning null makes the open fail.
    CmObject* openDocument(FNPath*, bool) override
    {
        shownWhileOpening = plat::win::current_cursor();
        return nullptr;
    }
    plat::gfx::IconId shownWhileOpening{};
};

TEST_F(ActionWindowTest, OpenShowsTheWaitCursorWhileItAsksForTheDocument)
{
    OpeningApplication application;
    application.start();
    plat::win::install_system_cursors();
    const plat::gfx::IconId wait = plat::win::load_cursor(plat::ModuleRef{}, plat::win::Cursor::Wait);
    const plat::gfx::IconId arrow =
        plat::win::load_cursor(plat::ModuleRef{}, plat::win::Cursor::Arrow);
    // Both checks guard the ones below: an empty wait cursor would equal the initial
    // shownWhileOpening, and a wait cursor equal to the arrow would prove no change.
    ASSERT_TRUE(wait);
    ASSERT_NE(wait, arrow);
    GAction open("File", "Open");
    FMessage perform(GAction::kPerform);
    perform.addObject("Action", &open);
    // -1 because openDocument returned no document. The arrow must come back after such a failed
    // open too.
    EXPECT_EQ(application.handleMessage(perform), -1);
    EXPECT_EQ(application.shownWhileOpening, wait);
    EXPECT_EQ(plat::win::current_cursor(), arrow);
}

TEST_F(ActionWindowTest, MenuBarHoldsTheStandardItems)
{
    GApplication application(0, "Menus");
    // 7 is a valid number, but the items exist only once buildMenuBar has run.
    EXPECT_EQ(application.getStandardItem(7), nullptr);  // before the bar
    // The caller receives a reference to the bar and has to release it, here at the end of the
    // test.
    UMenuBar* bar = application.buildMenuBar();
    UMenu* file = application.getFileMenu();
    ASSERT_NE(file, nullptr);
    std::vector<std::string> texts;
    // Separators count as items and read "-", so the twelve entries are nine commands and three
    // separators.
    for (int32_t i = 0; i < file->getItemCount(); ++i)
        texts.push_back(file->getItem(i)->getText().text());
    EXPECT_EQ(texts, (std::vector<std::string>{"New", "Open...", "Close", "-", "Save",
                                               "Save As...", "Revert", "-", "Preferences...",
                                               "Key Commands...", "-", "Quit"}));
    // Standard items are numbered 1 to 15, so 0 and 16 lie just outside. Preferences and Key
    // Commands have no number, which is why Quit, last in the menu, is 7.
    EXPECT_EQ(application.getStandardItem(0), nullptr);
    EXPECT_EQ(application.getStandardItem(16), nullptr);
    ASSERT_NE(application.getStandardItem(7), nullptr);
    EXPECT_STREQ(application.getStandardItem(7)->getText().text(), "Quit");
    UMenuItem* undo = application.getStandardItem(8);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->getMenu(), application.getEditMenu());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(undo->isManual());
    EXPECT_TRUE(application.getEditMenu()->isAlwaysEnabled());
    // Item 13 is bound to a key code instead of a character. Modifier 4 on item 1 is the Ctrl of
    // the Ctrl+C used for Copy further down.
    EXPECT_EQ(application.getStandardItem(13)->getKey().code, 22);
    EXPECT_EQ(application.getStandardItem(1)->getKey().modifiers, 4);
    bar->release();
}

TEST_F(ActionWindowTest, UndoAndRedoToTheMaximumWithTheItemsFollowing)
{
    GApplication application(0, "Undo");
    application.start();
    UMenuBar* bar = application.buildMenuBar();
    // The controller keeps the bar alive after the test releases its own reference, so the item
    // pointers taken below stay usable.
    controller_->setMenuBar(bar);
    bar->release();
    UMenuItem* undo = application.getStandardItem(8);
    UMenuItem* redo = application.getStandardItem(9);
    ASSERT_NE(gActionProcessor, nullptr);

    Receiver target("t", 1);
    // Five actions against a maximum of 3: recording steps 4 and 5 pushes out steps 1 and 2,
    // leaving 3, 4 and 5 with step 5 on top.
    GApplication::setMaximumUndo(3);
    GAction* actions[5];
    for (int i = 0; i < 5; ++i) {
        actions[i] = reversibleAction(("step " + std::to_string(i + 1)).c_str(), &target);
        EXPECT_TRUE(gActionProcessor->perform(actions[i]));
        actions[i]->release();  // the history holds it now
    }
    EXPECT_EQ(gActionProcessor->undoStack().count(), 3);
    EXPECT_EQ(gActionProcessor->lastUndoable(), actions[4]);
    EXPECT_STREQ(undo->getText().text(), "Undo step 5");
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_STREQ(redo->getText().text(), "Redo");
    EXPECT_FALSE(redo->isEnabled());

    heard.clear();
    // Steps 5, 4 and 3 are undone in that order, each sending its target one Change message. Step
    // 3 is undone last, so it is the first to be redone.
    for (int i = 0; i < 3; ++i)
        GAction("Edit", "Undo").perform();  // along the route to the application
    EXPECT_EQ(heard, (std::vector<std::string>{"t 2003 Change", "t 2003 Change",
                                               "t 2003 Change"}));
    EXPECT_EQ(gActionProcessor->undoStack().count(), 0);
    EXPECT_EQ(gActionProcessor->redoStack().count(), 3);
    EXPECT_STREQ(undo->getText().text(), "Undo");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_STREQ(redo->getText().text(), "Redo step 3");
    GAction("Edit", "Undo").perform();  // empty: nothing
    EXPECT_EQ(gActionProcessor->redoStack().count(), 3);

    // Step 3 moves back to the undo stack, leaving steps 4 and 5 to redo, with 4 next.
    GAction("Edit", "Redo").perform();
    EXPECT_STREQ(undo->getText().text(), "Undo step 3");
    EXPECT_STREQ(redo->getText().text(), "Redo step 4");

    // Lowering the maximum takes effect at the next record; a record empties the redo stack.
    GApplication::setMaximumUndo(1);
    // Before this record the undo stack holds step 3 and the redo stack two steps. Recording step
    // 6 pushes out step 3 and drops both redo steps.
    GAction* next = reversibleAction("step 6", &target);
    gActionProcessor->perform(next);
    next->release();
    EXPECT_EQ(gActionProcessor->undoStack().count(), 1);
    EXPECT_EQ(gActionProcessor->redoStack().count(), 0);
    EXPECT_STREQ(undo->getText().text(), "Undo step 6");
    EXPECT_FALSE(redo->isEnabled());

    // Maximum 0 keeps nothing; an irreversible action is done but not recorded.
    GApplication::setMaximumUndo(0);
    // perform still succeeds and does the action. The record also trims step 6, so the Undo item
    // falls back to its bare text.
    GAction* kept = reversibleAction("step 7", &target);
    EXPECT_TRUE(gActionProcessor->perform(kept));
    kept->release();
    EXPECT_EQ(gActionProcessor->undoStack().count(), 0);
    EXPECT_STREQ(undo->getText().text(), "Undo");
    EXPECT_FALSE(undo->isEnabled());
    GAction irreversible("Edit", "Once");
    EXPECT_FALSE(gActionProcessor->record(&irreversible));
}

// The command manager's side as GApplication sees it: one command object per name and keys.
class FakeCommands : public GApplicationCommands {
public:
    // Hands out the same object for every command, so a test can check an item's binding by
    // comparing one address.
    CmObject* addCommand(const char* category, const char* name, const char*) override
    {
        made.push_back(std::string(category) + "/" + name);
        return &command;
    }
    // Knows a key for Cut alone. False leaves key untouched, so the other items get no key from
    // here.
    bool lastKeyOf(const char*, const char* name, UKeyStroke& key) override
    {
        if (std::string(name) != "Cut")
            return false;
        key = UKeyStroke('k', 0, 4);
        return true;
    }
    // Notes the key whether or not it is taken; only 'k' counts as handled.
    bool dispatchKey(const UKeyStroke& key) override
    {
        dispatched.push_back(key.character);
        return key.character == 'k';
    }
    Receiver command{"command", 1};
    std::vector<std::string> made;
    std::vector<char> dispatched;
};

TEST_F(ActionWindowTest, MenuItemsAreBoundToCommandsAndKeysGoToTheCommandManager)
{
    FakeCommands commands;
    // Must come before buildMenuBar, because the items are bound to their commands while the bar
    // is built.
    set_application_commands(&commands);
    GApplication application(0, "Bound");
    UMenuBar* bar = application.buildMenuBar();
    EXPECT_EQ(commands.made.size(), 17u);  // 15 standard items, Preferences, Key Commands
    EXPECT_EQ(commands.made.front(), "File/New");
    UMenuItem* cut = application.getStandardItem(10);
    EXPECT_EQ(cut->getTarget(), &commands.command);
    EXPECT_EQ(cut->getKey().character, 'K');  // shown in upper case
    // Preferences is not a standard item, so it is looked up by its text; it is bound to a command
    // all the same.
    EXPECT_EQ(application.getFileMenu()->findItemByText("Preferences...")->getTarget(),
              &commands.command);
    // keyDown passes back what dispatchKey answered: true for 'k', false for 'j'.
    EXPECT_TRUE(application.keyDown(UKeyStroke('k', 0, 4)));
    EXPECT_FALSE(application.keyDown(UKeyStroke('j', 0, 4)));
    // The fake is a local, so it is detached before the test ends. The same 'k' then finds nobody
    // to take it.
    set_application_commands(nullptr);
    EXPECT_FALSE(application.keyDown(UKeyStroke('k', 0, 4)));
    bar->release();
}

TEST_F(ActionWindowTest, PlainApplicationOffersCharacterKeysToTheMenuBar)
{
    UApplication application(0, "Keys");
    application.start();
    UMenuBar* bar = application.buildMenuBar();
    controller_->setMenuBar(bar);
    bar->release();
    Receiver target("item", 1);
    // The item needs a target to send its command to; the log below shows the one message it
    // receives.
    application.getStandardItem(11)->setTarget(&target);  // Copy, Ctrl+C
    EXPECT_FALSE(application.keyDown(UKeyStroke(0, 22, 0)));  // special key alone
    EXPECT_TRUE(application.keyDown(UKeyStroke('C', 0, 4)));
    EXPECT_EQ(heard, (std::vector<std::string>{"item 1001"}));

    // Quit and About are the application's own menu commands.
    reset_headless_message_boxes();
    // Starts the list of requests from empty, so the counts below cover just this test.
    FMessage about(UMenuItem::kCommandMessage);
    // Tag 16 lies past the standard items and brings up the About box, whose text is the
    // application's name.
    about.addInt("Tag", 16);
    EXPECT_EQ(application.handleMessage(about), 1);
    ASSERT_EQ(headless_message_box_requests().size(), 1u);
    EXPECT_EQ(headless_message_box_requests()[0].text, "Keys");
    // With true no box is shown: the count stays at 1.
    application.about(true);
    EXPECT_EQ(headless_message_box_requests().size(), 1u);
    FMessage state(UMenuItem::kStateMessage);
    // Tag 7 is Quit, which the application enables itself. Tag 8 is Undo, for which a plain
    // UApplication has no answer, so it returns 0.
    state.addInt("Tag", 7);
    EXPECT_EQ(application.handleMessage(state), 1);
    FMessage other(UMenuItem::kStateMessage);
    other.addInt("Tag", 8);
    EXPECT_EQ(application.handleMessage(other), 0);
}

TEST_F(ActionWindowTest, SettingsFollowPreferencesDefaultsAndAutoSave)
{
    GApplication application(0, "Settings");
    int32_t value = 5;
    // The flag gives the direction: true stores value in the setting, false reads the setting into
    // value. The preference is in minutes and the setting in milliseconds, so 5 becomes 5 * 60000
    // = 300000.
    GApplication::preferenceChanged(GApplication::kAutoSaveIntervalId, true, value);
    EXPECT_EQ(application.getAutoSaveInterval(), 300000);
    application.setAutoSaveInterval(90000);
    // 90000 ms is one and a half minutes, and the part minute is dropped: value becomes 1.
    GApplication::preferenceChanged(GApplication::kAutoSaveIntervalId, false, value);
    EXPECT_EQ(value, 1);
    value = 25;
    GApplication::preferenceChanged(GApplication::kMaximumUndoId, true, value);
    EXPECT_EQ(GApplication::getMaximumUndo(), 25);
    value = 3;
    GApplication::preferenceChanged(GApplication::kStartupActionId, true, value);
    EXPECT_EQ(application.getStartupAction(), 3);

    // Auto save off and on again: a new stamp and one idle entry.
    int ticks = 0;
    UControllerHooks hooks;
    // Counts idle ticks for this application alone; a tick for another client adds 0.
    hooks.idleTick = [&](CmObject& client) { ticks += &client == &application ? 1 : 0; };
    controller_->setHooks(hooks);
    application.setAutoSave(false);
    application.setAutoSave(true);
    // Turning on what is already on must not add a second idle entry, or the single pass below
    // would count two ticks.
    application.setAutoSave(true);
    controller_->idlePass();
    EXPECT_EQ(ticks, 1);
    application.setAutoSave(false);
    controller_->idlePass();
    EXPECT_EQ(ticks, 1);
    // The hook holds references to locals of this test, so it is taken out before they go.
    controller_->setHooks(UControllerHooks{});

    // The save hook writes the group that finishStart reads back.
    application.setAutoSaveInterval(120000);
    application.setStartupAction(2);
    GApplication::saveDefaults();
    FDefaults* group = gDefaultPool->getGroup("GApplication", 0);
    EXPECT_EQ(group->getInt("Auto Save State"), 0);
    EXPECT_EQ(group->getInt("Auto Save Interval"), 120000);
    // Changes the stored values behind the application's back, so the checks after finishStart can
    // pass only if it really reads the group.
    group->setInt("Auto Save State", 1);
    group->setInt("Startup Action", 4);
    application.finishStart();
    EXPECT_TRUE(application.isAutoSave());
    EXPECT_EQ(application.getStartupAction(), 4);
    EXPECT_EQ(application.lastAutoSaveTime(), 0u);
    // Stands in for the preferences side: it collects the names in the order they are offered and
    // keeps the unit and range of two of them.
    struct Preferences : GApplicationPreferences {
        void addPreference(const GApplicationPreference& preference) override
        {
            names.push_back(preference.name);
            if (preference.id == GApplication::kAutoSaveIntervalId)
                unit = preference.unit;
            if (preference.id == GApplication::kMaximumUndoId)
                range = {preference.minimum, preference.maximum};
        }
        void openEditor() override { ++opened; }
        std::vector<std::string> names;
        std::string unit;
        std::pair<int32_t, int32_t> range;
        int opened = 0;
    } preferences;
    // Set before startupInitializer, which offers the application's preferences to whatever object
    // is registered at that moment.
    set_application_preferences(&preferences);
    EXPECT_TRUE(GApplication::startupInitializer());
    EXPECT_EQ(preferences.names, (std::vector<std::string>{"Maximum Undo", "Auto Save",
                                                           "Auto Save Interval", "On startup"}));
    EXPECT_EQ(preferences.unit, "Min");
    EXPECT_EQ(preferences.range, (std::pair<int32_t, int32_t>{-1, 100000}));
    GAction open("File", "Preferences");
    FMessage perform(GAction::kPerform);
    perform.addObject("Action", &open);
    EXPECT_EQ(application.handleMessage(perform), 1);
    EXPECT_EQ(preferences.opened, 1);
    set_application_preferences(nullptr);
    // The group now holds 600000, ten minutes, in place of the 120000 saved earlier in this test.
    EXPECT_EQ(group->getInt("Auto Save Interval"), 600000);
    EXPECT_STREQ(gDefaultPool->getGroup("Default Paths", 0)->getString("Project Path"), "");
}

// With one menu bar per window, every window's bar follows, except an editor window's that
// uses another processor.
class PerWindowTest : public ActionWindowTest {
protected:
    void SetUp() override
    {
        ActionWindowTest::SetUp();
        // Reset first so that the old controller is gone before the new one is constructed; a
        // plain assignment would build the new one while the old still lived.
        controller_.reset();
        controller_ = std::make_unique<UController>(1);
        controller_->setWindowHandles(frame_, client_, 0);
    }
};

TEST_F(PerWindowTest, EveryWindowBarFollowsTheHistory)
{
    GApplication application(1, "Windows");
    auto* first = new UDialog(URect(10, 10, 200, 120), 0x10, "first");
    auto* second = new UDialog(URect(30, 30, 220, 140), 0x10, "second");
    UMenuBar* firstBar = application.buildMenuBar();
    // getStandardItem takes no bar, so each bar's Undo item is fetched right after that bar is
    // built and before the next one.
    UMenuItem* firstUndo = application.getStandardItem(8);
    UMenuBar* secondBar = application.buildMenuBar();
    UMenuItem* secondUndo = application.getStandardItem(8);
    first->setMenuBar(firstBar);
    second->setMenuBar(secondBar);
    // Each window holds its own bar from here on, so the test gives up its references.
    firstBar->release();
    secondBar->release();

    Receiver target("t", 1);
    GAction* action = reversibleAction("moved", &target);
    // A single perform has to change the text in both bars, though neither window took part in the
    // action.
    gActionProcessor->perform(action);
    action->release();
    EXPECT_STREQ(firstUndo->getText().text(), "Undo moved");
    EXPECT_STREQ(secondUndo->getText().text(), "Undo moved");
    gActionProcessor->undo();
    EXPECT_STREQ(firstUndo->getText().text(), "Undo");
    EXPECT_FALSE(secondUndo->isEnabled());
    second->release();
    first->release();
}

// Counts its closes.
class StartWindow : public UDialog {
public:
    StartWindow() : UDialog(URect(10, 10, 200, 120), 0x10, "splash") {}
    // Counts the call, then lets UDialog close the window as usual.
    void close() override
    {
        ++closes;
        UDialog::close();
    }
    int closes = 0;
};

TEST_F(ActionWindowTest, FinishingStartClosesTheStartWindow)
{
    UApplication application(0, "Start");
    application.closeStartWindow();  // none: nothing
    auto* window = new StartWindow;
    application.setStartWindow(window);
    // Closes the start window and also forgets it, so getStartWindow returns null afterwards.
    application.finishStart();
    EXPECT_EQ(application.getStartWindow(), nullptr);
    EXPECT_EQ(window->closes, 1);
    EXPECT_EQ(window->refCount(), 1);  // not a modal dialog: closed, not released
    // With the window forgotten, a second call has nothing to close and the count stays at 1.
    application.closeStartWindow();
    EXPECT_EQ(window->closes, 1);
    window->release();
}

}  // namespace actiontest
