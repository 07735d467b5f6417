// The key-command editor on the headless desktop, driven by scripted clicks and keys: the
// lists, the key field, assigning, moving, removing and resetting keys with their questions
// and menu shortcuts, the Key Commands File through the file dialogs (round trip, "Add to",
// refused files), the list window and the preference node.

#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "framework/app/command_editor.h"
#include "framework/app/command_manager.h"
#include "framework/app/key_command_preference.h"
#include "framework/app/key_commands_file.h"
#include "framework/app/key_list_dialog.h"
#include "framework/app/tests/command_manager_test_support.h"
#include "framework/app/tests/document_test_support.h"
#include "framework/core/class_registry.h"
#include "framework/core/defaults.h"
#include "framework/core/file_system.h"
#include "framework/core/message_box.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/menus/menu_bar.h"
#include "framework/ui/tests/controls_test_support.h"
#include "framework/ui/views/column_view.h"
#include "framework/ui/views/string_list.h"
#include "platform/base/files.h"
#include "platform/registry/registry.h"

namespace commandeditortest {

namespace win = plat::win;
using commandmanagertest::CommandManagerTestOn;

// The questions asked, and the answers to give (the first button when none is left).
std::vector<std::string> gAsked;
// An answer is a button number counted from 1. The queue and the record of questions are global
// and outlive a test, so SetUp empties both; an answer left over from one test would otherwise
// press the wrong button in the next.
std::deque<int32_t> gAnswers;

// Stands in for the question box. It records the text before it looks for an answer, so a question
// shows up in gAsked even when the queue is empty and button 1 is taken. With {2} queued, the
// first question gets 2 and the ones after it get 1.
int32_t scriptedQuestion(const char* text, const char*, const char*, const char*)
{
    gAsked.push_back(text);
    if (gAnswers.empty())
        return 1;
    const int32_t answer = gAnswers.front();
    gAnswers.pop_front();
    return answer;
}

// The control window desktop with a drive T: and a file system of its own, a menu bar in
// which every default command has an item, and scripted questions.
class EditorDesktop : public controltest::ControlWindowTest {
protected:
    // The desktop of the base class comes first because the rest builds on it. The folder, the
    // drive and the in-memory registry follow, and TearDown undoes the set-up roughly in reverse.
    void SetUp() override
    {
        controltest::ControlWindowTest::SetUp();
        // The process number keeps the folder apart from the same test run beside this one
        // (another test entry, another tree): each would otherwise delete the other's files.
        host_ = std::filesystem::temp_directory_path() /
                ("lumisel-keys-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder with the same process number and test name,
        // so its files are cleared before the folder is made.
        std::filesystem::remove_all(host_);
        std::filesystem::create_directories(host_);
        ASSERT_TRUE(plat::fs::map_drive('T', host_.string()));
        // Registry writes go to memory, so the tests neither read nor change settings kept on the
        // machine.
        ASSERT_TRUE(plat::reg::use_memory_store());
        reset_headless_message_boxes();
        files_ = new FNFileSystem;
        files_->currentFolder()->setFullPath("T:\\");
        // A message filter hook runs inside modal message loops. That lets the test reach a file
        // dialog while its own call to import or export is still blocked in that dialog.
        hook_ = win::set_hook(win::HookKind::MsgFilter, doctest::watchForFileDialog);
        doctest::onDialog = nullptr;
        gAsked.clear();
        gAnswers.clear();
        set_key_command_question(&scriptedQuestion);
    }
    void TearDown() override
    {
        // The question hook and the message hook go first, so nothing that runs during the rest of
        // the teardown can reach this test's script. The drive is unmapped before the folder under
        // it is deleted.
        set_key_command_question(nullptr);
        win::unhook(hook_);
        doctest::onDialog = nullptr;
        files_->release();
        reset_headless_message_boxes();
        plat::fs::unmap_drive('T');
        std::filesystem::remove_all(host_);
        controltest::ControlWindowTest::TearDown();
    }

    std::filesystem::path host_;
    FNFileSystem* files_ = nullptr;
    win::HookId hook_;
};

// Adds to the desktop a manager with the default keys, a menu bar that mirrors its commands, and
// helpers that work the editor as a user would, by clicks and keys. The checks compare three views
// of one binding: the editor's lists, the menu's shortcut and what a dispatched key performs.
class CommandEditorTest : public CommandManagerTestOn<EditorDesktop> {
protected:
    void SetUp() override
    {
        CommandManagerTestOn<EditorDesktop>::SetUp();
        // The keys must be loaded before the menus are built, because the loop below copies each
        // command's last key into its item. With the order reversed, the items would start without
        // shortcuts.
        manager_->loadDefaultKeys();
        bar_ = new UMenuBar;
        for (const char* category : {"File", "Edit"}) {
            auto* menu = new UMenu(category);
            GCommandCategory* found = manager_->findCategory(category);
            for (int32_t i = 0; i < found->getCommands().count(); ++i) {
                auto* command = static_cast<GCommand*>(found->getCommands().at(i));
                UMenuItem* item = menu->addItem(command->getName().text(), 0, command);
                UKeyStroke last;
                // A command can have several keys but a menu item shows one, the last bound:
                // "Delete" has Del and then Back, so its item starts with Back. A command without
                // a key leaves its item's key unset.
                if (manager_->lastKeyOf(category, command->getName().text(), last))
                    item->setKey(last);
            }
            bar_->addMenu(menu);
        }
        the_controller->setMenuBar(bar_);
    }
    void TearDown() override
    {
        // A test that never calls open(), such as the one for the preference, leaves editor_ null.
        if (editor_ != nullptr)
            editor_->release();
        // The controller lets go of the menu bar before the test gives up its own reference, so it
        // is not left pointing at a bar that may be gone.
        the_controller->setMenuBar(nullptr);
        bar_->release();
        CommandManagerTestOn<EditorDesktop>::TearDown();
    }

    // The editor window, drawn and idle.
    GCommandEditorView* open()
    {
        // The window comes from the manager under number 0, the same route a user's request takes,
        // so a second call gives the same window again.
        editor_ = static_cast<GCommandEditor*>(manager_->editorWindow(0));
        EXPECT_NE(editor_, nullptr);
        // The test takes a reference of its own, so editor_ stays valid after a click on "Cancel"
        // has closed the window. TearDown gives the reference back.
        editor_->addRef();
        EXPECT_TRUE(win::pump_until_idle());
        return editor_->editorView();
    }
    // Searches depth first and tests a view before its subviews, so the first match in that order
    // wins. The view passed in is not itself compared, and null means no view below it has the
    // name.
    static UView* find(UView* in, const char* name)
    {
        for (UView* v = in->getFirstSubview(); v != nullptr; v = in->subviewAfter(v)) {
            if (v->getName().equalsText(name))
                return v;
            if (UView* inner = find(v, name))
                return inner;
        }
        return nullptr;
    }
    // The ASSERT leaves this helper and not the calling test: a missing button is reported, no
    // click is made, and the test goes on to its next line.
    void press(const char* name)
    {
        UView* button = find(editor_, name);
        ASSERT_NE(button, nullptr) << name;
        click(screenOf(button, 10, 5));
    }
    // rowTop is measured in the matrix client, the part that holds the rows, so the point is
    // converted from that view and not from the list around it. Three pixels below the top edge
    // land inside the row.
    static void clickRow(UStringList* list, int32_t row)
    {
        UView* client = list->getMatrixClient();
        click(screenOf(client, 10, list->rowTop(row) + 3));
    }
    static std::vector<std::string> rows(UStringList* list)
    {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < list->getCount(); ++i)
            texts.push_back(list->getString(i)->text());
        return texts;
    }
    // Gives -1 when no row has the text. select() passes the result straight to clickRow, and its
    // check of the shown command is what catches a row that was not found.
    static int32_t rowOf(UStringList* list, const char* text)
    {
        for (int32_t i = 0; i < list->getCount(); ++i) {
            if (list->getString(i)->equalsText(text))
                return i;
        }
        return -1;
    }
    // Selects the category and the command by clicks on their rows.
    void select(GCommandEditorView* view, const char* category, const char* command)
    {
        clickRow(view->categoriesList(), rowOf(view->categoriesList(), category));
        clickRow(view->commandsList(), rowOf(view->commandsList(), command));
        ASSERT_EQ(view->shownCommand(), manager_->findCommand(category, command));
    }
    // A click on the key field, then the key along the controller's key route.
    static void typeKey(GCommandEditorView* view, const UKeyStroke& key)
    {
        // The click gives the field the focus. The key then goes through the controller instead of
        // straight to the field, so the test also covers who gets the key: a field without focus
        // would leave it to the commands.
        click(screenOf(view->keyField(), 5, 5));
        the_controller->dispatchKeyDown(key);
        the_controller->dispatchKeyUp(key);
        ASSERT_TRUE(win::pump_until_idle());
    }
    // Finds the menu item by its target command, not by its title. An empty result means the item
    // exists but shows no key, while "no item" means no menu holds the command, so the two can't
    // be confused in a check.
    std::string shortcut(const char* category, const char* name) const
    {
        GCommand* command = manager_->findCommand(category, name);
        for (int32_t m = 0; m < bar_->getMenus().count(); ++m) {
            auto* menu = static_cast<UMenu*>(bar_->getMenus().at(m));
            for (int32_t i = 0; i < menu->getItemCount(); ++i) {
                if (menu->getItem(i)->getTarget() == command) {
                    CmString text;
                    menu->getItem(i)->getKey().getText(text);
                    return text.text();
                }
            }
        }
        return "no item";
    }
    // Every command's keys in binding order, commands in the manager's order.
    std::string keysByCommand() const
    {
        // Grouping by command makes the text independent of the order in which different commands
        // were bound. A file lists keys by command, so after an import the overall order may
        // differ, while the order within one command still counts because its last key is the menu
        // shortcut.
        std::string text;
        for (int32_t c = 0; c < manager_->getCategories().count(); ++c) {
            auto* category = static_cast<GCommandCategory*>(manager_->getCategories().at(c));
            for (int32_t i = 0; i < category->getCommands().count(); ++i) {
                auto* command = static_cast<GCommand*>(category->getCommands().at(i));
                CmLinkedList keys;
                manager_->keysOfCommand(command->getCategory().text(), command->getName().text(), keys);
                text += std::string(command->getName().text()) + ":";
                for (int32_t k = 0; k < keys.count(); ++k) {
                    CmString key;
                    static_cast<GKeyCommand*>(keys.at(k))->getKey().getText(key);
                    text += std::string(" ") + key.text();
                }
                text += ";";
            }
        }
        return text;
    }
    // Texts of the message boxes recorded since the last reset, oldest first. Questions of the
    // editor don't appear here, as they go to scriptedQuestion.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        for (const FMessageBoxRequest& request : headless_message_box_requests())
            texts.push_back(request.text);
        return texts;
    }
    // Must be called before the import or export, which blocks while its dialog is open. The name
    // is captured by value because the callback runs later, when the caller's string may be gone.
    void answerFileDialog(const std::string& name)
    {
        doctest::dialogShown = false;
        doctest::onDialog = [name](win::WinId) {
            // The clock is read when the dialog appears, not when the script is set up, so a slow
            // start can't make the keys arrive too early.
            const uint32_t at = plat::clock_ms() + 10;
            win::script_text(at, name);
            // Return must come after the last character. For the 11 characters of "T:\mine.key"
            // that is 4 * 11 + 20 = 64 ms after the text starts, and the key goes up 1 ms later.
            const auto enter = at + 4 * uint32_t(name.size()) + 20;
            win::script_key(enter, win::Vk::Return, true);
            win::script_key(enter + 1, win::Vk::Return, false);
        };
    }
    void putFile(const std::string& name, const std::string& bytes) const
    {
        // Binary mode keeps CR LF and odd bytes as given. The stream is a temporary, so it is
        // flushed and closed at the end of this statement and the file is complete before an
        // import opens it.
        std::ofstream(host_ / name, std::ios::binary) << bytes;
    }
    std::string fileContents(const std::string& name) const
    {
        std::ifstream in(host_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    UMenuBar* bar_ = nullptr;
    GCommandEditor* editor_ = nullptr;
};

TEST_F(CommandEditorTest, TheWindowListsSortedCategoriesAndCommandsAndTheSelectedCommandsKeys)
{
    GCommandEditorView* view = open();
    EXPECT_STREQ(editor_->getName().getText(), "Key Commands");
    // Opening again brings the same window forward.
    EXPECT_EQ(manager_->editorWindow(0), editor_);
    // The editor answers to window number 0; another number opens nothing.
    EXPECT_EQ(manager_->editorWindow(1), nullptr);

    // The categories are sorted by name here, whereas the manager's own order puts File before
    // Edit, as the "Show List" test further down relies on.
    EXPECT_EQ(rows(view->categoriesList()), (std::vector<std::string>{"Edit", "File"}));
    // Opening selects the first category and its first command, so all three lists are filled
    // before the first click.
    EXPECT_EQ(view->categoryRow(), 0);
    EXPECT_EQ(rows(view->commandsList()),
              (std::vector<std::string>{"Copy", "Cut", "Delete", "PageDown", "PageUp", "Paste", "Redo",
                                        "SelectAll", "SelectNone", "Undo"}));
    EXPECT_EQ(view->commandRow(), 0);
    EXPECT_EQ(rows(view->keysList()), std::vector<std::string>{"Ctrl+C"});

    select(view, "Edit", "Delete");
    // Keys are listed in binding order and not sorted: Del was bound before Back, which makes Back
    // the one the menu shows.
    EXPECT_EQ(rows(view->keysList()), (std::vector<std::string>{"Del", "Back"}));
    clickRow(view->keysList(), 1);
    EXPECT_EQ(view->keyRow(), 1);
    EXPECT_STREQ(view->keyField()->getEditText().text(), "Back");

    select(view, "File", "Save As");
    EXPECT_EQ(rows(view->keysList()), std::vector<std::string>{"Ctrl+Shift+S"});
    // The key field still held "Back" from the row clicked above. Choosing another command empties
    // it, so "Assign" can't put an old key on the new command.
    EXPECT_STREQ(view->keyField()->getEditText().text(), "");
    select(view, "File", "Revert");
    EXPECT_TRUE(rows(view->keysList()).empty());
}

TEST_F(CommandEditorTest, TheKeyFieldShowsTheKeyPressedAndIgnoresModifiersAlone)
{
    GCommandEditorView* view = open();
    // A UKeyStroke is built from a character, a key code and modifiers, in that order. Keys
    // without a character, such as F5 with code 44, have 0 as their first part.
    typeKey(view, UKeyStroke(0, 44, UKeyStroke::kShift));
    EXPECT_STREQ(view->keyField()->getEditText().text(), "Shift+F5");
    // Shift alone, then a letter: the letter's key text, never a typed character.
    typeKey(view, UKeyStroke(0, 54, UKeyStroke::kShift));
    EXPECT_STREQ(view->keyField()->getEditText().text(), "Shift+F5");
    typeKey(view, UKeyStroke('a', 0, 0));
    EXPECT_STREQ(view->keyField()->getEditText().text(), "A");
    // The field stores the letter in upper case although 'a' was typed, so "a" and "A" can't
    // become two different bindings.
    EXPECT_EQ(view->keyField()->getKey(), UKeyStroke('A', 0, 0));
    // Without the focus the field takes no key.
    EXPECT_FALSE(UKeyCodeEdit(URect(0, 0, 50, 20), 1, "", "Empty").keyDown(UKeyStroke('b', 0, 0)));
    // The key the field took performs no command.
    EXPECT_TRUE(log_.heard.empty());
}

TEST_F(CommandEditorTest, AssignTakesAKeyFromAnotherCommandOnlyAfterTheQuestion)
{
    GCommandEditorView* view = open();
    select(view, "Edit", "Copy");
    typeKey(view, UKeyStroke('s', 0, UKeyStroke::kCtrl));
    ASSERT_STREQ(view->keyField()->getEditText().text(), "Ctrl+S");
    const std::string before = bindingsText();

    // Button 2 refuses. The key stays with "Save" and the command's own list stays as it was,
    // which shows that the question comes before any change.
    gAnswers = {2};  // "Cancel"
    press("Assign");
    EXPECT_EQ(gAsked, std::vector<std::string>{"\"Ctrl+S\" is already used as Shortcut by \"File->Save\".\n"
                                               "Do you want to assign this existing Shortcut ?"});
    EXPECT_EQ(bindingsText(), before);
    EXPECT_EQ(rows(view->keysList()), std::vector<std::string>{"Ctrl+C"});

    // The queue is empty again, so button 1 is pressed. The field still holds Ctrl+S after the
    // refusal, and the key needn't be typed again.
    press("Assign");  // "Assign"
    EXPECT_EQ(rows(view->keysList()), (std::vector<std::string>{"Ctrl+C", "Ctrl+S"}));
    CmLinkedList keys;
    // A key belongs to one command at a time. Ctrl+S was the only key of "Save", so moving it
    // leaves that command with none, and keysOfCommand says so by returning false.
    EXPECT_FALSE(manager_->keysOfCommand("File", "Save", keys));
    EXPECT_EQ(shortcut("File", "Save"), "");
    // The new key goes to the end of the command's keys, and the menu shows the last one: Ctrl+C,
    // Ctrl+S gives Ctrl+S.
    EXPECT_EQ(shortcut("Edit", "Copy"), "Ctrl+S");
    manager_->dispatchKey(UKeyStroke('s', 0, UKeyStroke::kCtrl));
    EXPECT_EQ(log_.heard.back(), "Edit/Copy");

    // A key the command has already moves to the end and becomes the menu's shortcut.
    gAsked.clear();
    typeKey(view, UKeyStroke('c', 0, UKeyStroke::kCtrl));
    press("Assign");
    EXPECT_TRUE(gAsked.empty());
    // Assigning a key again doesn't duplicate it. Ctrl+C leaves the front and joins the end, so
    // the count stays 2, and this is how a user chooses which key the menu shows.
    EXPECT_EQ(rows(view->keysList()), (std::vector<std::string>{"Ctrl+S", "Ctrl+C"}));
    EXPECT_EQ(shortcut("Edit", "Copy"), "Ctrl+C");
    keys.removeAll();
    manager_->keysOfCommand("Edit", "Copy", keys);
    ASSERT_EQ(keys.count(), 2);
    // The manager's own order is checked as well as the editor's list, since the menu shortcut
    // follows from the manager's last key.
    EXPECT_EQ(static_cast<GKeyCommand*>(keys.last())->getKey(), UKeyStroke('c', 0, UKeyStroke::kCtrl));

    // A new key no command has: no question.
    typeKey(view, UKeyStroke(0, 41, 0));
    press("Assign");
    EXPECT_TRUE(gAsked.empty());
    EXPECT_EQ(rows(view->keysList()), (std::vector<std::string>{"Ctrl+S", "Ctrl+C", "F2"}));
    EXPECT_EQ(shortcut("Edit", "Copy"), "F2");
}

TEST_F(CommandEditorTest, RemoveAsksAndTheMenuShowsTheKeyLeftOrNone)
{
    GCommandEditorView* view = open();
    select(view, "Edit", "Delete");
    // Selecting the row puts its key into the field, and the question below names that key.
    clickRow(view->keysList(), 1);  // Back, the last key
    gAnswers = {2};                 // "No"
    press("Remove");
    EXPECT_EQ(gAsked, std::vector<std::string>{"Do you want to remove this Shortcut \"Back\" ?"});
    EXPECT_EQ(rows(view->keysList()), (std::vector<std::string>{"Del", "Back"}));

    clickRow(view->keysList(), 1);
    press("Remove");  // "Yes"
    EXPECT_EQ(rows(view->keysList()), std::vector<std::string>{"Del"});
    // Back was the last key and therefore the shortcut. With it gone the menu must fall back to
    // the key before it, Del, rather than keep showing a key that does nothing.
    EXPECT_EQ(shortcut("Edit", "Delete"), "Del");
    // This stroke is Back. dispatchKey returns false when no command has the key.
    EXPECT_FALSE(manager_->dispatchKey(UKeyStroke(8, 1, 0)));
    EXPECT_STREQ(view->keyField()->getEditText().text(), "");

    clickRow(view->keysList(), 0);
    press("Remove");
    EXPECT_TRUE(rows(view->keysList()).empty());
    // With the last key gone there is nothing to fall back to, so the item's shortcut is cleared
    // too.
    EXPECT_EQ(shortcut("Edit", "Delete"), "");
    EXPECT_FALSE(manager_->dispatchKey(UKeyStroke(0, 22, 0)));
}

TEST_F(CommandEditorTest, ResetGivesBackTheDefaultKeyUnlessItsHolderKeepsIt)
{
    GCommandEditorView* view = open();
    // Ctrl+Z goes to "Edit"/"Redo"; then "Undo" is reset.
    manager_->removeKey(UKeyStroke('z', 0, UKeyStroke::kCtrl));
    // Undo's one default key now belongs to another command, so a reset of "Undo" can't restore it
    // without taking it away from "Redo".
    manager_->assignKey("Edit", "Redo", UKeyStroke('z', 0, UKeyStroke::kCtrl));
    select(view, "Edit", "Undo");
    EXPECT_TRUE(rows(view->keysList()).empty());
    // A reset can ask twice, and the answers are used in the order of the questions. Agreeing to
    // the reset is not agreeing to take a key from another command, which is why the second
    // refusal leaves Ctrl+Z with "Redo".
    gAnswers = {1, 2};  // "Yes" to the reset, "Cancel" to the conflict
    press("Reset");
    ASSERT_EQ(gAsked.size(), 2u);
    EXPECT_EQ(gAsked[0], "Do you want to reset this key command \"Edit->Undo\" ?");
    EXPECT_EQ(gAsked[1], "\"Ctrl+Z\" is already used as Shortcut by \"Edit->Redo\".\n"
                         "Do you want to assign this existing Shortcut ?");
    EXPECT_TRUE(rows(view->keysList()).empty());
    EXPECT_EQ(shortcut("Edit", "Undo"), "");
    manager_->dispatchKey(UKeyStroke('z', 0, UKeyStroke::kCtrl));
    EXPECT_EQ(log_.heard.back(), "Edit/Redo");

    // The same two questions come again, this time with consent to both, so Ctrl+Z moves back and
    // both the menu and the dispatch follow.
    gAnswers = {1, 1};
    press("Reset");
    EXPECT_EQ(rows(view->keysList()), std::vector<std::string>{"Ctrl+Z"});
    EXPECT_EQ(shortcut("Edit", "Undo"), "Ctrl+Z");
    manager_->dispatchKey(UKeyStroke('z', 0, UKeyStroke::kCtrl));
    EXPECT_EQ(log_.heard.back(), "Edit/Undo");
}

TEST_F(CommandEditorTest, ResetAllKeepsOneDefaultKeyPerCommandAndCancelDoesNotUndoIt)
{
    GCommandEditorView* view = open();
    // F5 is no default of "Revert", so it tells a real reset from one that merely adds missing
    // keys: after the reset it must be gone.
    manager_->assignKey("File", "Revert", UKeyStroke(0, 44, 0));
    const std::string changed = bindingsText();
    gAnswers = {2};  // "No"
    press("Reset All");
    EXPECT_EQ(gAsked, std::vector<std::string>{"Do you want to reset all Key Commands ?"});
    EXPECT_EQ(bindingsText(), changed);

    press("Reset All");  // "Yes"
    CmLinkedList keys;
    EXPECT_FALSE(manager_->keysOfCommand("File", "Revert", keys));
    manager_->keysOfCommand("Edit", "Delete", keys);
    // Loading the defaults gives "Delete" two keys, but a reset keeps its first, Del, and drops
    // Back. The menu shortcut therefore changes from Back to Del.
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(static_cast<GKeyCommand*>(keys.first())->getKey(), UKeyStroke(0, 22, 0));
    EXPECT_EQ(shortcut("Edit", "Delete"), "Del");
    // The defaults hold 17 bindings. Without the second key of "Delete" 16 are left, and the F5 of
    // "Revert" is not among them.
    EXPECT_EQ(manager_->getKeyCommands().count(), 16);
    const std::string reset = bindingsText();

    // "Cancel" closes the window but takes nothing back: the changes were made in the manager at
    // once, so there is no earlier state to return to.
    press("Cancel");
    ASSERT_TRUE(win::pump_until_idle());
    EXPECT_EQ(bindingsText(), reset);
}

TEST_F(CommandEditorTest, AnExportedFileImportsBackToTheSameBindings)
{
    GCommandEditorView* view = open();
    // Bound after all the defaults, yet the file lists it among the File commands. The comparison
    // below therefore goes by command and not by overall binding order.
    manager_->assignKey("File", "Revert", UKeyStroke(0, 44, UKeyStroke::kAlt | UKeyStroke::kShift));
    manager_->addCommand("A Long Category Name", "A Command Name Of Thirty Chars", nullptr);
    manager_->assignKey("A Long Category Name", "A Command Name Of Thirty Chars", UKeyStroke('7', 0, 4));
    const std::string before = keysByCommand();

    answerFileDialog("T:\\mine.key");
    press("Export");
    const std::string text = fileContents("mine.key");
    EXPECT_EQ(text.substr(0, text.find("# Description")),
              std::string(KeyCommandsFile::dash_line()) + "\r\n# Key Commands File\r\n# Version: 1.0\r\n" +
                  "# Written by Lumisel: one line per command and key.\r\n");
    // The command's quote is the 18th character, the key's the 42nd.
    const std::string file = "\"File\"" + std::string(11, ' ');
    const std::string edit = "\"Edit\"" + std::string(11, ' ');
    // The columns add up as follows: "File" with its quotes is 6 characters plus 11 spaces, 17 in
    // all, so the name starts at 18. "New" with its quotes is 5 plus 19 spaces, 24 more, so the
    // key starts at 42.
    EXPECT_NE(text.find("\r\n" + file + "\"New\"" + std::string(19, ' ') + "\"Ctrl+N\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n" + file + "\"Revert\"" + std::string(16, ' ') + "\"Alt+Shift+F5\"\r\n"),
              std::string::npos);
    // A command with two keys gets two lines, in binding order. The order matters on the way back,
    // because the last line read becomes the menu shortcut.
    EXPECT_NE(text.find(edit + "\"Delete\"" + std::string(16, ' ') + "\"Del\"\r\n" + edit + "\"Delete\"" +
                        std::string(16, ' ') + "\"Back\"\r\n"),
              std::string::npos);
    // A command without a key is still written, with an empty key, so the file names all the
    // commands a user could edit in it.
    EXPECT_NE(text.find(file + "\"Preferences\"" + std::string(11, ' ') + "\"\"\r\n"), std::string::npos);
    // Names at or over their column get no padding: one space each side.
    EXPECT_NE(text.find("\"A Long Category Name\"  \"A Command Name Of Thirty Chars\"  \"Ctrl+7\"\r\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 56), std::string(KeyCommandsFile::dash_line()) + "\r\n");
    EXPECT_EQ(std::filesystem::directory_iterator(host_)->path().filename(), "mine.key");  // no scratch left

    manager_->clearKeys();
    // The import has to undo a key the file doesn't have. If "Replace" merely added to the
    // bindings, Ctrl+Q would stay with "Copy" and the comparison with the earlier text would fail.
    manager_->assignKey("Edit", "Copy", UKeyStroke('q', 0, 4));
    answerFileDialog("T:\\mine.key");
    // The buttons of this question are 1 for "Cancel", 2 for "Replace" and 3 for "Add to". An
    // empty queue would therefore cancel the import here, unlike the other questions, where button
    // 1 agrees.
    gAnswers = {2};  // "Replace"
    press("Import");
    EXPECT_EQ(gAsked, std::vector<std::string>{"Do you want to replace the current Key Commands ?"});
    EXPECT_EQ(keysByCommand(), before);
    EXPECT_EQ(shortcut("Edit", "Delete"), "Back");
    EXPECT_EQ(shortcut("File", "Preferences"), "");
    // The open editor refreshes itself after the import: "Copy" is still the selected command and
    // its list shows the imported key, not Ctrl+Q.
    EXPECT_EQ(rows(view->keysList()), std::vector<std::string>{"Ctrl+C"});
    EXPECT_TRUE(messages().empty());
}

TEST_F(CommandEditorTest, AddToMovesKeysAndAnEmptyKeyOnlyClearsTheShortcut)
{
    open();
    const std::string header = std::string(KeyCommandsFile::dash_line()) +
                               "\r\n# Key Commands File\r\n# Version: 0.5\r\n# note\r\n# Description\r\n";
    // One line for each way an entry can be treated: an empty key, a key another command has, a
    // command that doesn't exist, a key without a text, a line commented out, and a last line
    // without CR LF.
    putFile("add.key", header + "\"Edit\" \"Copy\" \"\"\r\n" + "\"Edit\" \"Paste\" \"Ctrl+S\"\r\n" +
                           "\"Edit\" \"Nothing\" \"F9\"\r\n" + "\"Edit\" \"Redo\" \"\xE9\"\r\n" + "# \"Edit\" \"Cut\" \"F8\"\r\n" +
                           "\"Edit\" \"Cut\" \"F7\"");
    answerFileDialog("T:\\add.key");
    gAnswers = {3};  // "Add to"
    EXPECT_TRUE(open()->importFile());
    CmLinkedList keys;
    manager_->keysOfCommand("Edit", "Copy", keys);
    // An empty key in the file takes the shortcut off the menu item and leaves the binding alone,
    // so Ctrl+C still works although the menu no longer shows it.
    EXPECT_EQ(keys.count(), 1);  // still bound
    EXPECT_EQ(shortcut("Edit", "Copy"), "");
    EXPECT_EQ(shortcut("Edit", "Paste"), "Ctrl+S");
    manager_->dispatchKey(UKeyStroke('s', 0, 4));
    EXPECT_EQ(log_.heard.back(), "Edit/Paste");
    manager_->dispatchKey(UKeyStroke(0, 46, 0));
    EXPECT_EQ(log_.heard.back(), "Edit/Cut");  // the last line has no line end
    // F8 stands in the line that starts with "#", so it must not be bound.
    EXPECT_FALSE(manager_->dispatchKey(UKeyStroke(0, 47, 0)));
    keys.removeAll();
    EXPECT_FALSE(manager_->keysOfCommand("File", "Save", keys));
    // From 17 defaults, Ctrl+S moves from "Save" to "Paste" and changes nothing in the count, and
    // F7 for "Cut" adds one, which makes 18. The F9 of the unknown command and the unreadable key
    // of "Redo" add none.
    EXPECT_EQ(manager_->getKeyCommands().count(), 18);
    // A character no key text can show binds nothing.
    keys.removeAll();
    manager_->keysOfCommand("Edit", "Redo", keys);
    EXPECT_EQ(keys.count(), 1);
}

TEST_F(CommandEditorTest, ARefusedOrDamagedFileSaysWhyAndChangesNoBinding)
{
    GCommandEditorView* view = open();
    const std::string dash = std::string(KeyCommandsFile::dash_line()) + "\r\n";
    const std::string entry = "\"Edit\" \"Copy\" \"F3\"\r\n";
    const std::string notAFile = KeyCommandsFile::kNotAFile;
    const std::string badVersion = KeyCommandsFile::kBadVersion;
    struct Case {
        std::string bytes;
        std::string message;
    };
    // The first line must be followed by the exact title and then by a version the reader takes:
    // 0.5 and 1.0 pass in these tests, while 0 and 1.5 don't. "nan" has its own case because a
    // number parser may accept it and NaN compares false with any bound. The last two cases hold a
    // zero byte and a line of more than 1100 characters, each after a good entry.
    const std::vector<Case> cases = {
        {"", notAFile},
        {dash, notAFile},
        {dash + "# Key Command File\r\n# Version: 1.0\r\n" + entry, notAFile},
        {dash + "# Key Commands File\r\n" + entry, badVersion},
        {dash + "# Key Commands File\r\n# Version: 1.5\r\n" + entry, badVersion},
        {dash + "# Key Commands File\r\n# Version: 0\r\n" + entry, badVersion},
        {dash + "# Key Commands File\r\n# Version: x\r\n" + entry, badVersion},
        {dash + "# Key Commands File\r\n# Version: nan\r\n" + entry, badVersion},
        {dash + "# Key Commands File\r\n# Version: 1.0\r\n" + entry + std::string(1, '\0') + entry, notAFile},
        {dash + "# Key Commands File\r\n# Version: 1.0\r\n" + entry + "\"" + std::string(1100, 'x') + "\"\r\n",
         notAFile},
    };
    const std::string before = bindingsText();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        putFile("bad.key", cases[i].bytes);
        // The boxes and questions are emptied for each case, so the checks below see exactly what
        // this one file caused.
        reset_headless_message_boxes();
        gAsked.clear();
        answerFileDialog("T:\\bad.key");
        EXPECT_FALSE(view->importFile()) << i;
        EXPECT_EQ(messages(), std::vector<std::string>{cases[i].message}) << i;
        // The file is checked before the user is asked, so a bad file gives one message and no
        // question.
        EXPECT_TRUE(gAsked.empty()) << i;
        // The good entry for F3 ahead of the damage must not be bound either: the whole file is
        // checked before the first entry is applied.
        EXPECT_EQ(bindingsText(), before) << i;
    }
    // "Cancel" at the question and a file whose lines name no command change nothing either.
    putFile("bad.key", dash + "# Key Commands File\r\n# Version: 1.0\r\n" + entry);
    answerFileDialog("T:\\bad.key");
    // Here button 1 is "Cancel", and the import reports false just as it does for a refused file,
    // but without a message.
    gAnswers = {1};
    EXPECT_FALSE(view->importFile());
    putFile("bad.key", dash + "# Key Commands File\r\n# Version: 1.0\r\n\"Edit\" \"Gone\" \"F3\"\r\n");
    answerFileDialog("T:\\bad.key");
    // The answer is "Replace", yet no line can be used. The old bindings must survive this, or a
    // file for other commands would leave the user with no keys at all. The import still counts as
    // done and returns true.
    gAnswers = {2};
    EXPECT_TRUE(view->importFile());
    EXPECT_EQ(bindingsText(), before);
}

TEST(KeyCommandsFileText, EntriesSplitAtQuotesAndLinesEndAtCrLf)
{
    using KeyCommandsFile::parse_entry;
    // The spaces between the quoted parts are padding and don't reach the result, while a space
    // inside the quotes, as in "Select All", is kept.
    const auto entry = parse_entry("\"Edit\"          \"Select All\"           \"Ctrl+A\"\r\n");
    EXPECT_EQ(entry.category, "Edit");
    EXPECT_EQ(entry.name, "Select All");
    EXPECT_EQ(entry.key, "Ctrl+A");
    EXPECT_EQ(parse_entry("\"File\" \"Revert\" \"\"\r\n").key, "");
    // Parts that are absent come back empty instead of failing, so a caller has to check for an
    // empty name. The next line shows that a missing opening or closing quote doesn't shift the
    // parts.
    EXPECT_EQ(parse_entry("\"File\"").name, "");
    EXPECT_EQ(parse_entry("File\" \"New").name, "New");
    using KeyCommandsFile::key_text;
    EXPECT_EQ(key_text(UKeyStroke(0, 0, UKeyStroke::kCtrl)), "Ctrl+");
    // 31 sets all five modifier bits, which shows the fixed order in which they are written. The
    // letter is written in upper case.
    EXPECT_EQ(key_text(UKeyStroke('a', 0, 31)), "Caps+Ctrl+Meta+Alt+Shift+A");
    EXPECT_EQ(key_text(UKeyStroke(0, 58, 0)), "Equals");
    // A character without a key text gives an empty string, the same as no key at all, so such a
    // stroke can't be written to a file and read back.
    EXPECT_EQ(key_text(UKeyStroke(char(0xE9), 0, 0)), "");
    EXPECT_EQ(UKeyStroke(CmString(key_text(UKeyStroke(0, 0, UKeyStroke::kCtrl)).c_str())).modifiers,
              UKeyStroke::kCtrl);
    std::vector<std::string> lines;
    // The length is passed separately, so the text may hold zero bytes. The 11 bytes here give
    // four lines: a lone LF stays inside its line, an empty line counts, the line ends are kept,
    // and the last line needs none.
    ASSERT_TRUE(KeyCommandsFile::split_lines("a\r\nb\nc\r\n\r\nd", 11, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"a\r\n", "b\nc\r\n", "\r\n", "d"}));
}

TEST_F(CommandEditorTest, AKeyTheFileWouldWriteAsAnotherIsPassedOver)
{
    struct Case {
        const char* key;
        const char* bound;  // the key text read back, or null when the line is passed over
    };
    // The last two cases are bound although their text differs from what is written later: the
    // case of the letter and the order of the modifiers are put into the standard form, which
    // names the same key.
    const Case cases[] = {
        {"Ctrl++x", nullptr},  // the '+' character, which would be written as the keypad's "+"
        {"AMeta+lt+PgUp", nullptr},
        {"Meta++", "Meta++"},
        {"Ctrl+-", "Ctrl+-"},
        {"Ctrl+s", "Ctrl+S"},
        {"Shift+Ctrl+PgUp", "Ctrl+Shift+PgUp"},
    };
    const std::string header = std::string(KeyCommandsFile::dash_line()) +
                               "\r\n# Key Commands File\r\n# Version: 0.5\r\n# note\r\n# Description\r\n";
    for (const Case& c : cases) {
        // A new manager per case, so a key bound by one case can't count as a conflict or a
        // leftover in the next.
        auto* manager = new GCommandManager();
        manager->loadDefaultKeys();
        // The file text lists the commands with their keys, which makes it a handy picture of the
        // bindings to compare with after a line has been passed over.
        const std::string before = KeyCommandsFile::file_text(*manager);
        const std::string file = header + "\"Edit\" \"Paste\" \"" + c.key + "\"\r\n";
        std::vector<std::string> lines;
        ASSERT_TRUE(KeyCommandsFile::split_lines(file.data(), file.size(), lines));
        // The result is the number of entries used, and comment lines don't count. With true the
        // old keys are replaced, as the single key of "Paste" below shows, but an unusable line
        // leaves them as they were.
        const int32_t taken = KeyCommandsFile::apply_entries(*manager, lines, true);
        if (c.bound == nullptr) {
            EXPECT_EQ(taken, 0) << c.key;
            EXPECT_EQ(KeyCommandsFile::file_text(*manager), before) << c.key;
        } else {
            EXPECT_EQ(taken, 1) << c.key;
            CmLinkedList keys;
            manager->keysOfCommand("Edit", "Paste", keys);
            ASSERT_EQ(keys.count(), 1) << c.key;
            const UKeyStroke key = static_cast<GKeyCommand*>(keys.at(0))->getKey();
            EXPECT_EQ(KeyCommandsFile::key_text(key), c.bound) << c.key;
            // The written text is read again and must give the same stroke, so a key that passed
            // through a file once doesn't change on the next trip.
            EXPECT_TRUE(UKeyStroke(CmString(c.bound)) == key) << c.key;
        }
        manager->release();
    }
}

TEST_F(CommandEditorTest, AnExportThatCannotBeWrittenSaysSoAndLeavesNoFile)
{
    GCommandEditorView* view = open();
    // A directory can't be opened as a file for writing, so the export fails at its scratch file,
    // before the real name is touched.
    std::filesystem::create_directory(host_ / "new.key~");  // the scratch name is taken
    answerFileDialog("T:\\new.key");
    // True although nothing was written: the result doesn't report the failure, the message box
    // does.
    EXPECT_TRUE(view->exportFile());
    EXPECT_FALSE(std::filesystem::exists(host_ / "new.key"));
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Can not write the Key Commands File!");
}

TEST_F(CommandEditorTest, TheListShowsEveryBoundKeyByCategoryAndCommandOrder)
{
    GCommandEditorView* view = open();
    manager_->assignKey("File", "Revert", UKeyStroke(0, 44, 0));  // bound last, listed among File
    CmLinkedList listed;
    view->listedBindings(listed);
    // The 17 default bindings plus the F5 of "Revert".
    ASSERT_EQ(listed.count(), 18);
    std::vector<std::string> names;
    for (int32_t i = 0; i < listed.count(); ++i)
        names.push_back(static_cast<GKeyCommand*>(listed.at(i))->getName().text());
    // The list follows the commands and not the time of binding: F5 was bound last, yet it stands
    // at 5, before "Quit", which ends File's seven rows at 6.
    EXPECT_EQ(names[5], "Revert");
    EXPECT_EQ(names[6], "Quit");

    UListKeyDialog dialog(URect(0, 0, 390, 330), 0, "List of Key Commands", &listed);
    UMatrixKeyView* list = dialog.listView();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getRowCount(), 18);
    EXPECT_EQ(list->getRowHeight(), 16);
    EXPECT_EQ(list->getColumnList()->columnById(2)->width, 150);
    // In this window a key is a search: releasing it selects the row whose binding has that key
    // and returns true. The command itself isn't what is being tested here.
    EXPECT_TRUE(list->keyUp(UKeyStroke('z', 0, UKeyStroke::kCtrl)));
    const int32_t undo = 7;  // after File's seven keys
    EXPECT_STREQ(static_cast<GKeyCommand*>(listed.at(undo))->getName().text(), "Undo");
    EXPECT_TRUE(list->isRowSelected(undo));
    EXPECT_TRUE(list->keyUp(UKeyStroke(0, 44, 0)));
    EXPECT_TRUE(list->isRowSelected(5));
    // Finding a key moves the selection instead of adding to it, so the row found before is no
    // longer selected.
    EXPECT_FALSE(list->isRowSelected(undo));
    // No command has this key. The call returns false and leaves the earlier selection in place
    // rather than clearing it.
    EXPECT_FALSE(list->keyUp(UKeyStroke(0, 45, 0)));
    EXPECT_TRUE(list->isRowSelected(5));
    listed.removeAll();
}

TEST_F(CommandEditorTest, ShowListRunsModallyAndKeepsTheColumnWidthsForTheRun)
{
    GCommandEditorView* view = open();
    {
        CmLinkedList none;
        auto* empty = new UListKeyDialog(URect(0, 0, 390, 330), 0, "List of Key Commands", &none);
        ASSERT_NE(empty->listView(), nullptr);
        EXPECT_EQ(empty->listView()->getRowCount(), 0);
        EXPECT_NE(find(empty, "OK"), nullptr);
        // The window changes nothing, so it has an OK button and no "Cancel".
        EXPECT_EQ(find(empty, "Cancel"), nullptr);
        // The width is changed in one window and looked up in the default pool after that window
        // is released. That is how the next window opened in the same run gets it.
        empty->listView()->getColumnList()->setWidth(2, 222);
        empty->release();
    }
    auto* columns = static_cast<UColumnList*>(gDefaultPool->getGroup("ListKeyDialog", 0)->getObject("Columns"));
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(columns->columnById(2)->width, 222);

    // "Show List": the window runs until its OK closes it. A twin of the window, centred as
    // the modal run centres it, tells where the button will be.
    controltest::Point ok;
    {
        CmLinkedList none;
        auto* twin = new UListKeyDialog(URect(0, 0, 390, 330), 0, "List of Key Commands", &none);
        twin->centerOnScreen();
        // The position is read from the twin while it exists and kept as a screen point, which
        // stays usable after the release.
        ok = screenOf(find(twin, "OK"), 10, 5);
        twin->release();
    }
    // The click must be scheduled before showList, which doesn't return until the window closes.
    // Placed after it, the click would never be reached and the test would hang.
    win::script_click(soon(50), ok);
    EXPECT_TRUE(view->showList());
    EXPECT_EQ(manager_->getKeyCommands().count(), 17);  // the list takes no binding

    // Without columns in the defaults the window stays empty.
    gDefaultPool->getGroup("ListKeyDialog", 0)->setObject("Columns", nullptr);
    CmLinkedList none;
    auto* bare = new UListKeyDialog(URect(0, 0, 390, 330), 0, "List of Key Commands", &none);
    // The window is built without its list and buttons when the columns are missing, so listView()
    // can be null and callers have to check it.
    EXPECT_EQ(bare->listView(), nullptr);
    EXPECT_EQ(bare->getFirstSubview(), nullptr);
    bare->release();
    // The pool is global and outlives this test, so the start-up step runs again to put the
    // columns back. Otherwise a later test in the same process would get a bare window too.
    UListKeyDialog::startupInitializer();
}

TEST_F(CommandEditorTest, ThePreferenceShowsTheEditorAndItsDefaultsResetAfterTheQuestion)
{
    GKeyCommandPreference preference;
    EXPECT_STREQ(preference.getName().getText(), "Key Commands");
    EXPECT_TRUE(preference.isKindOf("GModel"));
    EXPECT_TRUE(preference.isKindOf("GPreference"));
    EXPECT_FALSE(preference.isKindOf("GPreferenceValue"));
    // The class can also be made by name through the registry, and the caller owns the object it
    // gets and releases it.
    CmObject* made = gClassRegistry->newInstance("GKeyCommandPreference");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isA("GKeyCommandPreference"));
    made->release();

    UView* page = preference.createView(URect(0, 0, 10, 10));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isKindOf("GCommandEditorView"));
    // The page has its own fixed size: 500 by 330 comes out although a rectangle of 10 by 10 was
    // passed in.
    EXPECT_EQ(page->getWidth(), 500);
    EXPECT_EQ(page->getHeight(), 330);
    // The page edits the same manager as the editor window, so the counts below can be read from
    // manager_.
    EXPECT_EQ(static_cast<GCommandEditorView*>(page)->getManager(), manager_);

    manager_->assignKey("File", "Revert", UKeyStroke(0, 44, 0));
    const std::string changed = bindingsText();
    gAnswers = {2};  // "No"
    // The preference passes the reset on to the page it made, which asks the same question as
    // "Reset All", and a "No" leaves the bindings as they are.
    preference.resetToDefault(page);
    EXPECT_EQ(gAsked, std::vector<std::string>{"Do you want to reset all Key Commands ?"});
    EXPECT_EQ(bindingsText(), changed);
    preference.resetToDefault(page);  // "Yes"
    EXPECT_EQ(manager_->getKeyCommands().count(), 16);
    // Another view: nothing asked, nothing reset.
    manager_->assignKey("File", "Revert", UKeyStroke(0, 44, 0));
    gAsked.clear();
    // A plain view is not an editor page. resetToDefault must tell the two apart by class before
    // it uses the view, and do nothing for this one.
    UView other(URect(0, 0, 10, 10), nullptr);
    preference.resetToDefault(&other);
    EXPECT_TRUE(gAsked.empty());
    // The 16 bindings left by the reset plus the F5 assigned again above: a reset here would have
    // brought the count back to 16.
    EXPECT_EQ(manager_->getKeyCommands().count(), 17);
    page->release();
}

}  // namespace commandeditortest
