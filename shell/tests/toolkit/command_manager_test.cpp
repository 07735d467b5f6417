// The command manager: commands and categories, key bindings with the default table, key
// dispatch along the action route, shortcuts in the menus, the archived bindings and the
// key-command editor's window.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>
#include "framework/app/action.h"
#include "framework/app/application.h"
#include "framework/app/command_editor.h"
#include "framework/app/command_manager.h"
#include "framework/app/tests/command_manager_test_support.h"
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

using CommandManagerTest = CommandManagerTestOn<toolkittest::ToolkitTest>;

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

// The key-command editor, counting its activations; without a class record of its own it is
// found by the editor's class name.
class CountingEditor : public GCommandEditor {
public:
    explicit CountingEditor(GCommandManager& manager) : GCommandEditor(manager) {}
    void activate() override
    {
        ++activations;
        GCommandEditor::activate();
    }
    int activations = 0;
};

int editorsMade = 0;
UWindow* makeEditor(GCommandManager& manager)
{
    ++editorsMade;
    return new CountingEditor(manager);
}

// The key-command editor: made once, then found by its class and brought to the front, also
// by the application's Key Commands command.
TEST_F(CommandManagerTest, EditorIsMadeOnceThenBroughtToTheFront)
{
    set_command_editor_factory(&makeEditor);
    editorsMade = 0;
    EXPECT_EQ(manager_->openEditor(1), 0);  // only window 0 has an editor
    EXPECT_EQ(editorsMade, 0);
    EXPECT_EQ(manager_->openEditor(0), 1);
    auto* editor = dynamic_cast<CountingEditor*>(gDesktop->findWindowOfClass("GCommandEditor"));
    ASSERT_NE(editor, nullptr);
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
    set_command_editor_factory(nullptr);
    action->release();
    front->release();
    editor->release();
}

}  // namespace commandmanagertest
