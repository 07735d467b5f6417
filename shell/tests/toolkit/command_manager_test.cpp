// The command manager: commands and categories, key bindings with the default table, key
// dispatch along the action route, shortcuts in the menus, the archived bindings and the
// key-command editor's window.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>
#include "framework/app/action.h"
#include "framework/app/application.h"
#include "framework/app/command_manager.h"
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/defaults.h"
#include "framework/core/memory_stream.h"
#include "framework/core/message.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/menus/menu_bar.h"
#include "shell/tests/toolkit/toolkit_fixture.h"
#include "framework/ui/values/value.h"
#include "framework/ui/windows/dialog.h"

namespace commandmanagertest {

// Takes every action along the route and notes "category/name" (and the title when set).
class CommandLog : public CmObject {
public:
    CmObject* clone() const override { return nullptr; }
    int32_t handleMessage(FMessage& message) override
    {
        auto* action = static_cast<GAction*>(message.getObject("Action"));
        if (action == nullptr)
            return 0;
        std::string entry = std::string(message.id() == GAction::kTest ? "test " : "") +
                            action->getCategory().text() + "/" + action->getName().text();
        if (!action->getTitle().equalsText(""))
            entry += " '" + std::string(action->getTitle().text()) + "'";
        heard.push_back(entry);
        return message.id() == GAction::kTest ? enabled : 1;
    }
    std::vector<std::string> heard;
    int32_t enabled = 1;
};

class CommandManagerTest : public toolkittest::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // The program's start-up hooks run now, while the program's manager is current: the
        // defaults pool keeps the saver it registers for the run.
        FInitializer::runAll();
        programManager_ = gCommandManager;
        programCommands_ = application_commands();
        programEditorCommands_ = editor_commands();
        manager_ = new GCommandManager();
        manager_->addHandler(&log_);
    }
    void TearDown() override
    {
        manager_->removeHandler(&log_);
        manager_->release();
        gCommandManager = programManager_;
        set_application_commands(programCommands_);
        set_editor_commands(programEditorCommands_);
        set_command_editor_factory(nullptr);
        ToolkitTest::TearDown();
    }

    std::string bindingsText() const
    {
        std::string text;
        const CmLinkedList& bindings = manager_->getKeyCommands();
        for (int32_t i = 0; i < bindings.count(); ++i) {
            auto* binding = static_cast<GKeyCommand*>(bindings.at(i));
            CmString key;
            binding->getKey().getText(key);
            text += std::string(binding->getName().text()) + "=" + key.text() + ";";
        }
        return text;
    }

    GCommandManager* manager_ = nullptr;
    CommandLog log_;
    GCommandManager* programManager_ = nullptr;

private:
    GApplicationCommands* programCommands_ = nullptr;
    GEditorCommands* programEditorCommands_ = nullptr;
};

TEST_F(CommandManagerTest, TheNewestManagerIsCurrentAndNoKindOfModel)
{
    EXPECT_EQ(gCommandManager, manager_);
    EXPECT_EQ(application_commands(), manager_);
    EXPECT_TRUE(manager_->isKindOf("GCommandManager"));
    EXPECT_TRUE(manager_->isKindOf("FShared"));
    EXPECT_FALSE(manager_->isKindOf("GModel"));
    EXPECT_TRUE(manager_->getName().equalsText(""));
    EXPECT_TRUE(action_handlers().containsPtr(&log_));

    // The start-up hook hands the current manager to the defaults pool as saver 0; the
    // program's manager, since the pool keeps it for the run.
    ASSERT_NE(gDefaultPool, nullptr);
    ASSERT_NE(programManager_, nullptr);
    gCommandManager = programManager_;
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
    ASSERT_EQ(commands->categoryCount(), 2);
    EXPECT_STREQ(commands->categoryName(0), "Edit");
    EXPECT_STREQ(commands->categoryName(1), "View");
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
        log_.heard.clear();
        EXPECT_EQ(manager_->dispatchKey(c.key), c.performed != nullptr) << c.key.character;
        if (c.performed != nullptr)
            EXPECT_EQ(log_.heard, std::vector<std::string>{c.performed});
        else
            EXPECT_TRUE(log_.heard.empty());
    }

    // Loading again adds neither commands nor bindings.
    const std::string before = bindingsText();
    manager_->loadDefaultKeys();
    EXPECT_EQ(bindingsText(), before);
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
    EXPECT_TRUE(manager_->assignKey("Edit", "Cut", UKeyStroke()));  // empty: nothing
    EXPECT_FALSE(manager_->assignKey("Edit", "Cut", ctrlK));
    EXPECT_TRUE(manager_->assignKey("Edit", "Copy", UKeyStroke('k', 0, 4)));  // taken
    EXPECT_EQ(bindingsText(), "Cut=Ctrl+K;");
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
    EXPECT_EQ(manager_->addCommand("Tools", "Transpose", "Transpose..."), transpose);
    EXPECT_STREQ(transpose->getTitle().text(), "Transpose...");
    EXPECT_EQ(manager_->addCommand("Tools", "Transpose", nullptr), transpose);
    EXPECT_STREQ(transpose->getTitle().text(), "Transpose...");
    EXPECT_EQ(manager_->addCommandWithKey("Tools", "Transpose", UKeyStroke('t', 0, 2)),
              transpose);
    EXPECT_TRUE(transpose->getDefaultKey().isEmpty());  // only a new command takes it
    EXPECT_EQ(bindingsText(), "Transpose=Alt+T;");
    EXPECT_EQ(manager_->getCategories().count(), 1);
    EXPECT_EQ(manager_->findCommand("Tools", "Nothing"), nullptr);
    EXPECT_EQ(manager_->findCommand("Nothing", "Transpose"), nullptr);

    // A copy has its own categories and bindings.
    auto* copy = static_cast<GCommandManager*>(manager_->clone());
    ASSERT_NE(copy, nullptr);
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
    EXPECT_EQ(command->handleMessage(state), 1);
    log_.enabled = -1;
    EXPECT_EQ(command->handleMessage(state), -1);
    FMessage other(1003);
    EXPECT_EQ(command->handleMessage(other), 0);
    EXPECT_EQ(log_.heard, (std::vector<std::string>{"Edit/Transpose 'Transpose'",
                                                    "test Edit/Transpose",
                                                    "test Edit/Transpose"}));
    log_.heard.clear();
    UValue value;
    command->update(&value, 7);
    command->update(manager_, 1);  // no value: nothing
    EXPECT_EQ(log_.heard, std::vector<std::string>{"Edit/Transpose 'Transpose'"});
}

TEST_F(CommandManagerTest, BoundKeyIsShownInTheMenusAndDispatchedFromTheController)
{
    GApplication application(0, "Keys");
    ASSERT_TRUE(application.start());
    GApplication::startupInitializer();  // the application's hook loads the default keys
    EXPECT_EQ(manager_->getKeyCommands().count(), 17);
    UMenuBar* bar = application.buildMenuBar();
    controller_->setMenuBar(bar);
    bar->release();

    // Items show the last key of their command.
    UMenuItem* saveAs = application.getStandardItem(UApplication::kSaveAs);
    EXPECT_EQ(saveAs->getTarget(), manager_->findCommand("File", "Save As"));
    EXPECT_EQ(saveAs->getKey(), UKeyStroke('S', 0, 5));
    UMenuItem* deleteItem = application.getStandardItem(UApplication::kDelete);
    EXPECT_EQ(deleteItem->getKey().code, 1);  // Back, the second of its keys
    auto entryText = [](UMenuItem* item) {
        std::string text;
        plat::win::get_menu_string(item->getMenu()->getHandle(), uint32_t(item->getMenuId()),
                                   &text, plat::win::Mf::ByCommand);
        return text;
    };
    EXPECT_NE(entryText(saveAs).find("\tCtrl+Shift+S"), std::string::npos) << entryText(saveAs);

    // A new command in the Edit menu and in a submenu, then a key for it.
    UMenuItem* item = application.addCommandItem(application.getEditMenu(), "Edit",
                                                 "Transpose", "Transpose...", -1, 0, nullptr, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->getKey().isEmpty());
    auto* submenu = new UMenu("More");
    UMenuItem* nested = application.addCommandItem(submenu, "Edit", "Transpose", nullptr, -1, 0,
                                                   nullptr, 0);
    application.getEditMenu()->addSubmenu(submenu);
    // A window's own bar counts too.
    auto* window = new UDialog(URect(10, 10, 200, 120), 0x10, "own bar");
    auto* windowBar = new UMenuBar();
    auto* windowMenu = new UMenu("Tools");
    UMenuItem* windowItem = application.addCommandItem(windowMenu, "Edit", "Transpose", nullptr,
                                                       -1, 0, nullptr, 0);
    windowBar->addMenu(windowMenu);
    window->setMenuBar(windowBar);
    windowBar->release();

    GCommand* transpose = manager_->findCommand("Edit", "Transpose");
    EXPECT_FALSE(manager_->assignKey("Edit", "Transpose", UKeyStroke('k', 0, 4)));
    manager_->showKeyInMenus(transpose, UKeyStroke('k', 0, 4));
    for (UMenuItem* shown : {item, nested, windowItem}) {
        EXPECT_EQ(shown->getKey().character, 'K');
        EXPECT_NE(entryText(shown).find("\tCtrl+K"), std::string::npos) << entryText(shown);
    }
    EXPECT_EQ(saveAs->getKey(), UKeyStroke('S', 0, 5));  // other commands keep theirs

    // The key that no window takes reaches the command through the controller.
    log_.heard.clear();
    EXPECT_TRUE(controller_->dispatchKeyDown(UKeyStroke('K', 0, 4)));
    EXPECT_EQ(log_.heard, std::vector<std::string>{"Edit/Transpose"});
    log_.heard.clear();
    EXPECT_FALSE(controller_->dispatchKeyDown(UKeyStroke('j', 0, 4)));
    EXPECT_TRUE(log_.heard.empty());
    EXPECT_TRUE(item->sendCommand());
    EXPECT_EQ(log_.heard, std::vector<std::string>{"Edit/Transpose 'Transpose'"});

    // An empty key takes the shortcut away.
    manager_->showKeyInMenus(transpose, UKeyStroke());
    EXPECT_TRUE(item->getKey().isEmpty());
    EXPECT_EQ(entryText(item).find('\t'), std::string::npos) << entryText(item);
    window->release();
}

GCommandManager* archiveInto(GCommandManager& from, FMemoryStream& stream)
{
    FArchive archive(stream, true);
    EXPECT_TRUE(from.write(archive));
    stream.rewind();
    return &from;
}

TEST_F(CommandManagerTest, BindingsOfExistingCommandsSurviveTheArchive)
{
    manager_->loadDefaultKeys();
    manager_->assignKey("Nowhere", "Ghost", UKeyStroke('g', 0, 4));  // no such command
    EXPECT_EQ(manager_->getKeyCommands().count(), 18);
    FMemoryStream stream;
    archiveInto(*manager_, stream);
    int32_t count = 0;
    ASSERT_TRUE(stream.getInt(count));
    EXPECT_EQ(count, 17);  // the ghost is not written
    stream.rewind();

    // Into a manager whose commands exist, except the Edit commands.
    auto* other = new GCommandManager();
    other->addCommand("File", "Save As", nullptr);
    other->addCommand("File", "Quit", nullptr);
    other->assignKey("File", "Quit", UKeyStroke('x', 0, 2));
    {
        FArchive archive(stream, false);
        EXPECT_TRUE(other->read(archive));
    }
    EXPECT_EQ(other->getKeyCommands().count(), 2);
    CmLinkedList keys;
    other->keysOfCommand("File", "Quit", keys);
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(static_cast<GKeyCommand*>(keys.first())->getKey(), UKeyStroke('q', 0, 4));
    other->release();
}

TEST_F(CommandManagerTest, ReadingKeepsOrReplacesTheBindingsAsTheRecordSays)
{
    GApplication application(0, "Archive");
    manager_->loadDefaultKeys();
    UMenuBar* bar = application.buildMenuBar();
    controller_->setMenuBar(bar);
    bar->release();
    UMenuItem* quit = application.getStandardItem(UApplication::kQuit);
    const std::string all = bindingsText();

    auto readBytes = [&](const std::vector<uint8_t>& bytes) {
        FMemoryStream stream;
        stream.writeBytes(bytes.data(), int32_t(bytes.size()));
        stream.rewind();
        FArchive archive(stream, false);
        return manager_->read(archive);
    };
    // A count of 0 (or below) leaves everything.
    EXPECT_TRUE(readBytes({0, 0, 0, 0}));
    EXPECT_TRUE(readBytes({0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(bindingsText(), all);
    // Damaged records change nothing: a count the data cannot hold, a cut binding, no count.
    EXPECT_FALSE(readBytes({0x40, 0, 0, 0}));
    EXPECT_FALSE(readBytes({1, 0, 0, 0, 5, 0, 0, 0, 'F', 'i', 'l', 'e', 0, 0, 0, 0, 0, 'q', 0}));
    EXPECT_FALSE(readBytes({1, 0}));
    EXPECT_EQ(bindingsText(), all);

    // Every binding for unknown commands: none are left, the menus keep what they showed.
    FMemoryStream ghosts;
    {
        GCommandManager writer;
        writer.addCommand("Nowhere", "Ghost", nullptr);
        writer.assignKey("Nowhere", "Ghost", UKeyStroke('g', 0, 4));
        archiveInto(writer, ghosts);
    }
    gCommandManager = manager_;
    {
        FArchive archive(ghosts, false);
        EXPECT_TRUE(manager_->read(archive));
    }
    EXPECT_EQ(bindingsText(), "");
    EXPECT_EQ(quit->getKey(), UKeyStroke('Q', 0, 4));

    // Bindings read are shown: the last key of each command.
    FMemoryStream moved;
    {
        GCommandManager writer;
        writer.addCommand("File", "Quit", nullptr);
        writer.assignKey("File", "Quit", UKeyStroke('q', 0, 2));
        writer.assignKey("File", "Quit", UKeyStroke(0, 30, 4));
        archiveInto(writer, moved);
    }
    gCommandManager = manager_;
    {
        FArchive archive(moved, false);
        EXPECT_TRUE(manager_->read(archive));
    }
    EXPECT_EQ(manager_->getKeyCommands().count(), 2);
    EXPECT_EQ(quit->getKey(), UKeyStroke(0, 30, 4));

    std::ostringstream printed;
    static_cast<GKeyCommand*>(manager_->getKeyCommands().first())->printOn(printed);
    EXPECT_EQ(printed.str(), std::string("Key Command - q") + char(0) + char(2) + "\n");
}

// Stands for the key-command editor: a dialog of that exact class name.
class GCommandEditor : public UDialog {
    CM_DECLARE_CLASS(GCommandEditor, UDialog)
public:
    GCommandEditor() : UDialog(URect(20, 20, 300, 200), 0x10, "Key Commands") {}
    void activate() override
    {
        ++activations;
        UDialog::activate();
    }
    int activations = 0;
};
CM_DEFINE_CLASS(GCommandEditor, 0);

int editorsMade = 0;
UWindow* makeEditor(GCommandManager&)
{
    ++editorsMade;
    return new GCommandEditor();
}

TEST_F(CommandManagerTest, EditorIsMadeOnceThenBroughtToTheFront)
{
    EXPECT_EQ(manager_->openEditor(0), 0);  // nothing can make one
    set_command_editor_factory(&makeEditor);
    editorsMade = 0;
    EXPECT_EQ(manager_->openEditor(1), 0);
    auto* editor = static_cast<GCommandEditor*>(manager_->editorWindow(0));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isA("GCommandEditor"));
    EXPECT_EQ(editor->activations, 1);
    auto* front = new UDialog(URect(40, 40, 200, 120), 0x10, "other");
    EXPECT_EQ(gDesktop->getFrontDocWindow(), front);
    EXPECT_EQ(manager_->editorWindow(0), editor);
    EXPECT_EQ(editorsMade, 1);
    EXPECT_EQ(editor->activations, 2);

    // The application's Key Commands command opens it.
    GApplication application(0, "Editor");
    FMessage perform(GAction::kPerform);
    auto* action = new GAction("File", "Key Commands");
    perform.addObject("Action", action);
    EXPECT_EQ(application.handleMessage(perform), 1);
    EXPECT_EQ(editorsMade, 1);
    EXPECT_EQ(editor->activations, 3);
    action->release();
    front->release();
    editor->release();
}

}  // namespace commandmanagertest
