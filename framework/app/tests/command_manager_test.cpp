// The command manager without windows: commands and categories, key bindings with the
// default table, key dispatch along the action route and the archived bindings.

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "framework/app/action.h"
#include "framework/app/application.h"
#include "framework/app/command_manager.h"
#include "framework/app/tests/command_manager_test_support.h"
#include "framework/core/archive.h"
#include "framework/core/controller.h"
#include "framework/core/defaults.h"
#include "framework/core/memory_stream.h"
#include "framework/core/message.h"
#include "framework/ui/values/value.h"

namespace commandmanagertest {

// A controller alone.
class Controlled : public ::testing::Test {
protected:
    // As a fixture member it is built before SetUp() and destroyed after TearDown(), so a
    // controller exists for as long as the test's managers do.
    UController controller_;
};

using CommandManagerTest = CommandManagerTestOn<Controlled>;

TEST_F(CommandManagerTest, TheNewestManagerIsCurrentAndNoKindOfModel)
{
    // The fixture sets none of these globals for the new manager; constructing it is enough to
    // take them over.
    EXPECT_EQ(gCommandManager, manager_);
    EXPECT_EQ(application_commands(), manager_);
    EXPECT_TRUE(manager_->isKindOf("GCommandManager"));
    EXPECT_TRUE(manager_->isKindOf("FShared"));
    EXPECT_FALSE(manager_->isKindOf("GModel"));
    EXPECT_TRUE(manager_->getName().equalsText(""));
    // addHandler(), called in SetUp(), puts the log into this shared list, so TearDown() has to
    // take it out again before the fixture's log_ goes away.
    EXPECT_TRUE(action_handlers().containsPtr(&log_));

    // The start-up hook hands the current manager to the defaults pool as saver 0; the
    // program's manager, since the pool keeps it for the run.
    ASSERT_NE(gDefaultPool, nullptr);
    ASSERT_NE(programManager_, nullptr);
    gCommandManager = programManager_;
    // Only the growth by one is checked, because the fixture has already run the start-up hooks
    // and the pool may hold savers from them.
    const int32_t savers = gDefaultPool->autoSavers().count();
    EXPECT_TRUE(GCommandManager::startupInitializer());
    gCommandManager = manager_;
    ASSERT_EQ(gDefaultPool->autoSavers().count(), savers + 1);
    auto* saver = static_cast<FAutoSaver*>(gDefaultPool->autoSavers().last());
    EXPECT_EQ(saver->object(), programManager_);
    EXPECT_EQ(saver->id(), 0);
}

TEST_F(CommandManagerTest, EditorsSeeTheCommandsInTheOrderAdded)
{
    ASSERT_EQ(editor_commands(), manager_);
    ASSERT_NE(manager_->addCommand("Edit", "Cut", nullptr), nullptr);
    GCommand* zoom = manager_->addCommand("View", "Zoom", "Zoom In");
    ASSERT_NE(zoom, nullptr);
    ASSERT_NE(manager_->addCommand("Edit", "Paste", nullptr), nullptr);

    GEditorCommands* commands = editor_commands();
    // Three commands make two categories: the second "Edit" reuses the first, so Paste is command
    // 1 of category 0 although Zoom was added in between.
    ASSERT_EQ(commands->categoryCount(), 2);
    EXPECT_STREQ(commands->categoryName(0), "Edit");
    EXPECT_STREQ(commands->categoryName(1), "View");
    // An index past the end is a legal question: names answer null, and the command count of an
    // unknown category answers 0.
    EXPECT_EQ(commands->categoryName(2), nullptr);
    ASSERT_EQ(commands->commandCount(0), 2);
    EXPECT_STREQ(commands->commandName(0, 1), "Paste");
    EXPECT_EQ(commands->commandName(0, 2), nullptr);
    EXPECT_EQ(commands->commandCount(5), 0);

    CmString category, name, title;
    ASSERT_TRUE(commands->identify(zoom, category, name));
    EXPECT_TRUE(category.equalsText("View"));
    EXPECT_TRUE(name.equalsText("Zoom"));
    EXPECT_FALSE(commands->identify(&log_, category, name));

    commands->setTitle("View", "Zoom", "Zoom - Zoom In");
    ASSERT_TRUE(commands->getTitle("View", "Zoom", title));
    EXPECT_TRUE(title.equalsText("Zoom - Zoom In"));
    EXPECT_FALSE(commands->getTitle("View", "Pan", title));

    // A newer manager takes the editors over, and leaves them none when it goes.
    auto* second = new GCommandManager();
    EXPECT_EQ(editor_commands(), second);
    second->release();
    EXPECT_EQ(editor_commands(), nullptr);
    // Releasing the newer manager does not bring the earlier one back, so these globals are set by
    // hand. The editors' global stays null until TearDown() restores the program's.
    gCommandManager = manager_;
    set_application_commands(manager_);
}

TEST_F(CommandManagerTest, DefaultKeysDispatchTheirCommands)
{
    manager_->loadDefaultKeys();
    EXPECT_EQ(manager_->getCategories().count(), 2);
    EXPECT_EQ(manager_->getKeyCommands().count(), 17);  // 20 rows, 3 without a key
    EXPECT_NE(manager_->findCommand("File", "Key Commands"), nullptr);

    struct Case {
        // Character, code and modifiers, in that order. In the modifiers 4 prints as Ctrl and 2 as
        // Alt, as the texts from bindingsText() show in the next test.
        UKeyStroke key;
        const char* performed;  // null: nothing bound
    };
    const Case cases[] = {
        {UKeyStroke('s', 0, 5), "File/Save As"},
        {UKeyStroke('S', 0, 5), "File/Save As"},   // upper case is lowered
        {UKeyStroke('s', 0, 4), "File/Save"},
        {UKeyStroke(8, 1, 0), "Edit/Delete"},      // Back translates to character 8
        {UKeyStroke(0, 22, 0), "Edit/Delete"},
        {UKeyStroke(0, 16, 0), "Edit/PageDown"},
        {UKeyStroke('a', 0, 5), "Edit/SelectNone"},
        {UKeyStroke('j', 0, 4), nullptr},
        {UKeyStroke('s', 0, 0), nullptr},          // the character without Ctrl
    };
    for (const Case& c : cases) {
        // The log gathers across dispatches, so it is emptied to let each row see only its own
        // action.
        log_.heard.clear();
        EXPECT_EQ(manager_->dispatchKey(c.key), c.performed != nullptr) << c.key.character;
        // The entry has neither a "test " prefix nor a quoted title: a key performs the command at
        // once, with an action whose title is empty.
        if (c.performed != nullptr)
            EXPECT_EQ(log_.heard, std::vector<std::string>{c.performed});
        else
            EXPECT_TRUE(log_.heard.empty());
    }

    // Loading again adds neither commands nor bindings.
    const std::string before = bindingsText();
    manager_->loadDefaultKeys();
    EXPECT_EQ(bindingsText(), before);
    // 10 Edit and 9 File commands come from 20 rows, because Edit/Delete has two keys, character 8
    // and code 22, and both rows share one command.
    EXPECT_EQ(manager_->findCategory("Edit")->getCommands().count(), 10);
    EXPECT_EQ(manager_->findCategory("File")->getCommands().count(), 9);
    GCommand* saveAs = manager_->findCommand("File", "Save As");
    ASSERT_NE(saveAs, nullptr);
    EXPECT_EQ(saveAs->getDefaultKey().character, 'S');  // as the table gave it
    EXPECT_STREQ(saveAs->getTitle().text(), "Save As");
}

TEST_F(CommandManagerTest, KeysBelongToOneCommandUntilRemoved)
{
    const UKeyStroke ctrlK('K', 0, 4);
    // assignKey() answers true when it binds nothing, for an empty key or one already taken, and
    // false when it makes a binding. removeKey() is the other way round: true means that a binding
    // went.
    EXPECT_TRUE(manager_->assignKey("Edit", "Cut", UKeyStroke()));  // empty: nothing
    EXPECT_FALSE(manager_->assignKey("Edit", "Cut", ctrlK));
    EXPECT_TRUE(manager_->assignKey("Edit", "Copy", UKeyStroke('k', 0, 4)));  // taken
    EXPECT_EQ(bindingsText(), "Cut=Ctrl+K;");
    // Ctrl+K was assigned as 'K' but is kept as 'k'. Both spellings are therefore one key, which
    // is why 'k' was refused for Copy above and removes the binding below.
    EXPECT_EQ(static_cast<GKeyCommand*>(manager_->getKeyCommands().first())->getKey().character,
              'k');

    // Moving a key takes a removal first.
    EXPECT_TRUE(manager_->removeKey(UKeyStroke('k', 0, 4)));
    EXPECT_FALSE(manager_->removeKey(ctrlK));
    EXPECT_FALSE(manager_->assignKey("Edit", "Copy", ctrlK));
    EXPECT_FALSE(manager_->assignKey("Edit", "Copy", UKeyStroke(0, 20, 0)));
    CmLinkedList keys;
    EXPECT_TRUE(manager_->keysOfCommand("Edit", "Copy", keys));
    EXPECT_EQ(keys.count(), 2);
    UKeyStroke last;
    // Copy now has Ctrl+K and then code 20; the key assigned last is the answer. A command without
    // keys, such as Cut by now, answers false.
    EXPECT_TRUE(manager_->lastKeyOf("Edit", "Copy", last));
    EXPECT_EQ(last.code, 20);
    EXPECT_FALSE(manager_->lastKeyOf("Edit", "Cut", last));
    CmLinkedList found;
    EXPECT_TRUE(manager_->findKeyBinding(ctrlK, found));
    EXPECT_TRUE(static_cast<GKeyCommand*>(found.first())->getName().equalsText("Copy"));
    EXPECT_TRUE(manager_->clearKeys());
    EXPECT_EQ(bindingsText(), "");
    EXPECT_FALSE(manager_->dispatchKey(ctrlK));

    // Commands: titles, categories made on demand, keys of existing commands.
    GCommand* transpose = manager_->addCommand("Tools", "Transpose", nullptr);
    ASSERT_NE(transpose, nullptr);
    EXPECT_STREQ(transpose->getTitle().text(), "Transpose");
    // Adding an existing command returns the same object. A title given replaces the old one,
    // while null leaves it alone; only for a new command does null mean the name serves as title.
    EXPECT_EQ(manager_->addCommand("Tools", "Transpose", "Transpose..."), transpose);
    EXPECT_STREQ(transpose->getTitle().text(), "Transpose...");
    EXPECT_EQ(manager_->addCommand("Tools", "Transpose", nullptr), transpose);
    EXPECT_STREQ(transpose->getTitle().text(), "Transpose...");
    EXPECT_EQ(manager_->addCommandWithKey("Tools", "Transpose", UKeyStroke('t', 0, 2)),
              transpose);
    EXPECT_TRUE(transpose->getDefaultKey().isEmpty());  // only a new command takes it
    EXPECT_EQ(bindingsText(), "Transpose=Alt+T;");
    // Only "Tools" exists: the keys assigned to Edit/Cut and Edit/Copy above were bound by name
    // and created neither a category nor a command.
    EXPECT_EQ(manager_->getCategories().count(), 1);
    EXPECT_EQ(manager_->findCommand("Tools", "Nothing"), nullptr);
    EXPECT_EQ(manager_->findCommand("Nothing", "Transpose"), nullptr);

    // A copy has its own categories and bindings.
    auto* copy = static_cast<GCommandManager*>(manager_->clone());
    ASSERT_NE(copy, nullptr);
    // Unlike a manager made with new, a clone does not become the current one.
    EXPECT_EQ(gCommandManager, manager_);
    GCommand* copied = copy->findCommand("Tools", "Transpose");
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, transpose);
    EXPECT_EQ(copy->getKeyCommands().count(), 1);
    EXPECT_NE(copy->getKeyCommands().first(), manager_->getKeyCommands().first());
    copy->release();
}

TEST_F(CommandManagerTest, CommandsPerformAsMenuTargetsAndValueDependents)
{
    GCommand* command = manager_->addCommand("Edit", "Transpose", "Transpose...");
    FMessage choose(GCommand::kMenuCommand);
    EXPECT_EQ(command->handleMessage(choose), 1);
    FMessage state(GCommand::kMenuState);
    // A state query sends a test action along the route and returns the handler's answer, here the
    // log's enabled: first 1, then -1.
    EXPECT_EQ(command->handleMessage(state), 1);
    log_.enabled = -1;
    EXPECT_EQ(command->handleMessage(state), -1);
    FMessage other(1003);
    EXPECT_EQ(command->handleMessage(other), 0);
    // Performing passes the title without its trailing dots, "Transpose..." becoming 'Transpose',
    // and test actions carry no title. Message 1003 leaves no entry.
    EXPECT_EQ(log_.heard, (std::vector<std::string>{"Edit/Transpose 'Transpose'",
                                                    "test Edit/Transpose",
                                                    "test Edit/Transpose"}));
    log_.heard.clear();
    UValue value;
    // An update from a value performs the command just as choosing it in a menu does, with the
    // same log entry.
    command->update(&value, 7);
    command->update(manager_, 1);  // no value: nothing
    EXPECT_EQ(log_.heard, std::vector<std::string>{"Edit/Transpose 'Transpose'"});
}

TEST_F(CommandManagerTest, BindingsOfExistingCommandsSurviveTheArchive)
{
    manager_->loadDefaultKeys();
    manager_->assignKey("Nowhere", "Ghost", UKeyStroke('g', 0, 4));  // no such command
    // The 17 default bindings and the ghost, since assignKey() does not ask whether the command
    // exists; write() does.
    EXPECT_EQ(manager_->getKeyCommands().count(), 18);
    FMemoryStream stream;
    archiveInto(*manager_, stream);
    int32_t count = 0;
    ASSERT_TRUE(stream.getInt(count));
    EXPECT_EQ(count, 17);  // the ghost is not written
    // Reading the count moved the stream past it, and read() below has to start at the count
    // again.
    stream.rewind();

    // Into a manager whose commands exist, except the Edit commands.
    auto* other = new GCommandManager();
    other->addCommand("File", "Save As", nullptr);
    other->addCommand("File", "Quit", nullptr);
    // This key must be gone after the read: the archived bindings replace those the manager had,
    // so Quit ends with Ctrl+Q alone.
    other->assignKey("File", "Quit", UKeyStroke('x', 0, 2));
    {
        FArchive archive(stream, false);
        EXPECT_TRUE(other->read(archive));
    }
    // Of the 17 archived bindings only those for Save As and Quit find their command here; the
    // other 15 are dropped.
    EXPECT_EQ(other->getKeyCommands().count(), 2);
    CmLinkedList keys;
    other->keysOfCommand("File", "Quit", keys);
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(static_cast<GKeyCommand*>(keys.first())->getKey(), UKeyStroke('q', 0, 4));
    // The globals need no repair here, as in the editors' test, because nothing more uses them
    // before TearDown() puts the program's back.
    other->release();
}

}  // namespace commandmanagertest
