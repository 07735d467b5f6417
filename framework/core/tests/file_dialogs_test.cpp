// The file system's dialogs on the headless desktop: the common dialog is driven by scripted
// key strokes once it shows.

#include <functional>
#include <string>
#include <vector>
#include "framework/core/controller.h"
#include "framework/core/file_selector.h"
#include "framework/core/file_type.h"
#include "framework/core/linked_list.h"
#include "framework/core/registry.h"
#include "framework/core/tests/file_system_fixture.h"
#include "platform/base/clock.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/win.h"

namespace {

namespace win = plat::win;

// What the test does once the file dialog is up: the dialog's window is handed over.
std::function<void(win::WinId)>* gOnShow = nullptr;
// Lets the callback run once per dialog. It stays true after a run, so it has to be cleared before
// the next dialog or that dialog gets no keys.
bool gShown = false;

// Message filter hook that finds the dialog from the inside: it climbs from the message's window
// to its root and takes that root for the file dialog once it has a file list control and is
// visible. Other windows, messages without a window and messages before the dialog shows are
// passed over. The answer is 0 on every path, so the hook never claims a message.
intptr_t watchForDialog(int, uintptr_t, intptr_t lp)
{
    const auto* m = reinterpret_cast<const win::Message*>(lp);
    if (gOnShow == nullptr || gShown || !m->win)
        return 0;
    const win::WinId dlg = win::ancestor(m->win, win::Ga::Root);
    if (!win::dlg_item(dlg, win::FileDlgId::FileList) || !win::is_visible(dlg))
        return 0;
    // Set before the call, because the callback may send messages to the dialog itself; a nested
    // pass through the hook then stops at the check above instead of scripting the keys twice.
    gShown = true;
    (*gOnShow)(dlg);
    return 0;
}

// Runs the file system's dialogs without a user. A test stores a callback in onShow_, then calls a
// dialog function, which blocks until the dialog closes; meanwhile the hook reaches the callback
// through gOnShow, and the callback queues key strokes for slightly later times. The tree under
// T:\Songs and the two file types are made anew for each test.
class FileDialogs : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_TRUE(win::start_headless());
        win::reset_file_dialog_position();
        hook_ = win::set_hook(win::HookKind::MsgFilter, watchForDialog);
        gOnShow = &onShow_;
        gShown = false;
        put("Songs/one.all");
        put("Songs/two.all");
        put("Songs/notes.txt");
        folder("Songs/Old");
        types_ = new CmLinkedList;
        types_->setOwnsObjects(true);
        // The order matters: tests address Song as index 0 and Text as index 1.
        types_->add(new FFileType("ALLS", "all", nullptr, "Song"));
        types_->add(new FFileType("TEXT", "txt", nullptr, "Text"));
    }
    void TearDown() override
    {
        // The hook goes first, then the pointer to onShow_, which is a member and must not be
        // reachable once the fixture is destroyed.
        win::unhook(hook_);
        gOnShow = nullptr;
        win::set_message_box_responder(nullptr);
        // The dialogs leave the list without ownership: its types go here.
        while (!types_->isEmpty())
            delete types_->removeFirst();
        types_->release();
        win::reset_desktop();
        FileSystemTest::TearDown();
    }

    // Types the text into the dialog's name box, then Return.
    void answer(const std::string& text)
    {
        // Without this a second dialog in the same test would be ignored by the hook and would
        // wait for keys that never come.
        gShown = false;
        // The text is captured by value since the callback runs later, inside the dialog call,
        // when the argument of answer() is gone.
        onShow_ = [text](win::WinId dlg) {
            seen.push_back(win::window_text(dlg));
            const uint32_t at = plat::clock_ms() + 10;
            win::script_text(at, text);
            // up to four strokes of 1 ms for a character that needs Shift
            const auto enter = at + 4 * uint32_t(text.size()) + 20;
            // For "two.all", seven characters, Return goes down at 4 * 7 + 20 = 48 ms after the
            // first stroke, so the name is complete before the dialog is accepted.
            win::script_key(enter, win::Vk::Return, true);
            win::script_key(enter + 1, win::Vk::Return, false);
        };
    }
    // Closes the next dialog with Escape. Unlike answer() it does not add the caption to seen.
    void cancel()
    {
        gShown = false;
        onShow_ = [](win::WinId) {
            const uint32_t at = plat::clock_ms() + 10;
            win::script_key(at, win::Vk::Escape, true);
            win::script_key(at + 1, win::Vk::Escape, false);
        };
    }
    // The file system's own folder object, not a copy: setting its path moves the current folder,
    // and reading it after a dialog shows where the dialog left it.
    FNPath& start() { return *files_.currentFolder(); }
    // Deletes the registry key that holds the selector's directories, so that an earlier choice in
    // the same test cannot decide where the next dialog begins.
    static void forgetFolders()
    {
        FRegistry registry;
        const FNPath key(UFileSelector::kDirectoriesKey, FNPath::kFolder);
        registry.deleteKey(0, &key);
    }

    // Static, so captions pile up across tests; a test that compares the whole list clears it
    // first.
    static inline std::vector<std::string> seen;  // the captions of the dialogs shown
    // The script times are taken from plat::clock_ms(), which runs on this virtual clock for as
    // long as the fixture lives.
    plat::VirtualClockScope clock_;
    win::HookId hook_;
    // Read through gOnShow when the dialog shows. A test may assign it directly instead of calling
    // answer(), but then clears gShown itself before a second dialog.
    std::function<void(win::WinId)> onShow_;
    CmLinkedList* types_ = nullptr;
};

TEST_F(FileDialogs, OpeningAFileAnswersItAndMovesTheCurrentFolderThere)
{
    seen.clear();
    start().setFullPath("T:\\Songs");
    answer("two.all");
    FNPath* chosen = files_.openDialog("Open Song", types_, 0, nullptr, nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(fullOf(*chosen), "T:\\Songs\\two.all");
    EXPECT_EQ(chosen->kind(), FNPath::kFile);
    EXPECT_EQ(chosen->fileType().description().getText(), std::string("Song"));
    EXPECT_EQ(chosen->refCount(), 1);  // the selector's reference went with it
    chosen->release();
    // The caption is the given title followed by the folder in which the dialog began.
    EXPECT_EQ(seen, std::vector<std::string>{"Open Song - [T:\\Songs]"});
    EXPECT_EQ(fullOf(start()), "T:\\Songs");
    EXPECT_EQ(start().kind(), FNPath::kFolder);
    EXPECT_FALSE(types_->ownsObjects());  // switched for good

    // A caller's start folder is where the dialog begins, and it follows the choice (once
    // the folder the selector remembers for the type is gone).
    forgetFolders();
    FNPath mine("T:\\Songs\\Old", FNPath::kFolder);
    // This name exists only in Old and is typed without a folder, so the path found below proves
    // that the dialog began in the caller's folder and not in T:\Songs.
    put("Songs/Old/three.all");
    answer("three.all");
    chosen = files_.askOpenFile("Open", static_cast<FFileType*>(types_->at(0)), &mine, nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(fullOf(*chosen), "T:\\Songs\\Old\\three.all");
    chosen->release();
    EXPECT_EQ(fullOf(mine), "T:\\Songs\\Old");
}

TEST_F(FileDialogs, ACancelledDialogAnswersNothingAndMovesNothing)
{
    start().setFullPath("T:\\Songs");
    cancel();
    EXPECT_EQ(files_.selectFileToOpen("Open", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(fullOf(start()), "T:\\Songs");
    cancel();
    // A marker value: a cancelled save must leave the caller's flag alone, whereas a completed one
    // writes 0 to it.
    char flag = 'x';
    EXPECT_EQ(files_.saveDialog("Save", nullptr, 0, nullptr, &flag, nullptr), nullptr);
    EXPECT_EQ(flag, 'x');
    // Without a type list the open dialogs do not even show.
    gShown = false;
    CmLinkedList results;
    EXPECT_EQ(files_.openDialog("Open", nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(files_.openMultiDialog("Open", results, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_FALSE(gShown);
}

TEST_F(FileDialogs, SeveralFilesGoIntoTheResultsAsTheirModeSays)
{
    start().setFullPath("T:\\Songs");
    // Both list modes must end the same way: two paths in the order typed, each with a single
    // reference.
    for (bool sharing : {true, false}) {
        SCOPED_TRACE(sharing ? "sharing" : "owning");
        // A new list for each pass, so the size of 2 counts only the files of that pass.
        CmLinkedList results;
        if (sharing)
            results.setOwnership(true);
        else
            results.setOwnsObjects(true);
        // With several names the dialog expects each one in quotes, separated by a space.
        answer("\"one.all\" \"two.all\"");
        EXPECT_EQ(files_.openMultiDialog("Open", results, types_, 0, nullptr, nullptr), 2);
        ASSERT_EQ(results.size(), 2);
        EXPECT_EQ(fullOf(*static_cast<FNPath*>(results.at(0))), "T:\\Songs\\one.all");
        EXPECT_EQ(fullOf(*static_cast<FNPath*>(results.at(1))), "T:\\Songs\\two.all");
        // The selector is gone: each path is held by the list alone.
        EXPECT_EQ(results.at(0)->refCount(), 1);
        EXPECT_EQ(fullOf(start()), "T:\\Songs");
    }
}

TEST_F(FileDialogs, SavingAnswersTheNewNameAndTheOptionFlag)
{
    start().setFullPath("T:\\Songs");
    answer("new.all");
    char flag = 'x';
    FNPath* chosen = files_.saveDialog("Save Song", types_, 0, nullptr, &flag, nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(fullOf(*chosen), "T:\\Songs\\new.all");
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(hostHas("Songs/new.all"));  // the dialog only names the file
    chosen->release();

    // An existing file is replaced only when the user agrees.
    script_message_box_answer(kIdYes);
    // one.all was put there by SetUp, so this save meets an existing file and raises the question
    // answered above.
    answer("one.all");
    chosen = files_.askSaveFile("Save", nullptr, nullptr, nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(fullOf(*chosen), "T:\\Songs\\one.all");
    chosen->release();
    const auto asked = headless_message_box_requests();
    ASSERT_EQ(asked.size(), 1u);
    // The question gives the name alone, without its folder.
    EXPECT_EQ(asked[0].text, "Do you want to replace one.all ?");
}

TEST_F(FileDialogs, SelectFolderCreatesTheNamedFolderOrReportsWhyNot)
{
    FNPath begin("T:\\Songs", FNPath::kFolder);
    answer("Mixes");
    FNPath* chosen = files_.selectFolder("Where", &begin);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(fullOf(*chosen), "T:\\Songs\\Mixes");
    EXPECT_EQ(chosen->kind(), FNPath::kFolder);
    EXPECT_EQ(chosen->refCount(), 1);
    chosen->release();
    // Unlike saving, which only names a file, choosing a folder that does not exist creates it on
    // the disk.
    EXPECT_TRUE(hostHas("Songs/Mixes"));
    // The start folder passed in stays where it was, although the choice lies below it.
    EXPECT_EQ(fullOf(begin), "T:\\Songs");
    EXPECT_TRUE(headless_message_box_requests().empty());

    // A folder below one that is missing cannot be made: the error, then nothing.
    answer("none\\deeper");
    EXPECT_EQ(files_.selectFolder("Where", &begin), nullptr);
    const auto boxes = headless_message_box_requests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text, "The system cannot find the path specified.");
    // The missing parent is not created on the way either.
    EXPECT_FALSE(hostHas("Songs/none"));

    // Without an FNPath the current folder is the start.
    start().setFullPath("T:\\Songs");
    // An FPath that is not an FNPath is accepted but its location plays no part: the result lies
    // below T:\Songs, not T:\elsewhere.
    FPath plain("T:\\elsewhere");
    answer("Stems");
    chosen = files_.selectFolder(nullptr, &plain);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(fullOf(*chosen), "T:\\Songs\\Stems");
    chosen->release();
}

TEST_F(FileDialogs, TheSelectorOffersTheTypesAndKeepsItsReferences)
{
    start().setFullPath("T:\\Songs");
    std::vector<std::string> offered;
    // Captures by reference are fine here, since run() returns before these locals go out of
    // scope.
    onShow_ = [&](win::WinId dlg) {
        const win::WinId box = win::dlg_item(dlg, win::FileDlgId::TypeCombo);
        const auto count = win::send_message(box, win::Cb::GetCount, 0, 0);
        for (intptr_t i = 0; i < count; ++i) {
            char text[128] = {};
            win::send_message(box, win::Cb::GetLbText, uintptr_t(i), reinterpret_cast<intptr_t>(text));
            offered.push_back(text);
        }
        seen.push_back(win::window_text(dlg));
        const uint32_t at = plat::clock_ms() + 10;
        win::script_text(at, "notes.txt");
        // 20 ms are enough because no character of this name needs Shift; answer() has to allow
        // for the longer case.
        win::script_key(at + 20, win::Vk::Return, true);
        win::script_key(at + 21, win::Vk::Return, false);
    };
    seen.clear();
    auto* extra = new CmLinkedList;
    {
        // The inner block ends the selector's life before the counts are checked again: both lists
        // go from 1 to 2 references while it holds them and back to 1 afterwards. The null title
        // becomes "Select" in the caption.
        UFileSelector selector(UFileSelector::kOpenOne, nullptr, types_, 1, &start());
        EXPECT_EQ(types_->refCount(), 2);
        selector.setExtra(extra);
        EXPECT_EQ(extra->refCount(), 2);
        ASSERT_EQ(selector.run(), 1);
        EXPECT_EQ(fullOf(*selector.getPath(0)), "T:\\Songs\\notes.txt");
        // The very object from the list is answered, not a copy, so pointers can be compared.
        EXPECT_EQ(selector.selectedType(), types_->at(1));
        EXPECT_EQ(selector.getPath(1), nullptr);
        EXPECT_EQ(selector.optionFlag(), 0);
    }
    EXPECT_EQ(types_->refCount(), 1);
    EXPECT_EQ(extra->refCount(), 1);
    extra->release();
    // The entry for all types is added by the selector after those of the list.
    EXPECT_EQ(offered, (std::vector<std::string>{"Song (*.all)", "Text (*.txt)", "All Types (*.*)"}));
    EXPECT_EQ(seen, std::vector<std::string>{"Select - [T:\\Songs]"});

    // A file as the start: its folder, and its name without extension in the name box.
    FNPath startFile("T:\\Songs\\Old\\draft.all", FNPath::kFile);
    std::string typed;
    std::string folderShown;
    onShow_ = [&](win::WinId dlg) {
        // Read before any key is sent, so this is what the dialog filled in by itself. Return
        // alone then accepts it.
        typed = win::dlg_item_text(dlg, win::FileDlgId::Name);
        char folderText[260] = {};
        win::send_message(dlg, win::Cdm::GetFolderPath, sizeof folderText, reinterpret_cast<intptr_t>(folderText));
        folderShown = folderText;
        const uint32_t at = plat::clock_ms() + 10;
        win::script_key(at, win::Vk::Return, true);
        win::script_key(at + 1, win::Vk::Return, false);
    };
    gShown = false;
    UFileSelector saving(UFileSelector::kSave, "Save", nullptr, 0, &startFile);
    ASSERT_EQ(saving.run(), 1);
    EXPECT_EQ(typed, "draft");
    EXPECT_EQ(folderShown, "T:\\Songs\\Old");
    // With no type list nothing is appended, so the name stays without an extension.
    EXPECT_EQ(fullOf(*saving.getPath(0)), "T:\\Songs\\Old\\draft");

    // A kind it does not know shows nothing.
    gShown = false;
    UFileSelector unknown(5, "x", nullptr);
    EXPECT_EQ(unknown.run(), 0);
    EXPECT_FALSE(gShown);
}

// List index and box position differ once a type is left out. The list is Song 0, Plain 1, Text 2,
// while the box shows Song 0, Text 1 and then the entry for all types, so the selector has to
// translate in both directions.
TEST_F(FileDialogs, TheTypeBoxSkipsTypesWithoutExtensionAndStillAnswersTheRightType)
{
    start().setFullPath("T:\\Songs");
    auto* plain = new FFileType("NONE", nullptr, nullptr, "Plain");
    auto* text = types_->removeLast();
    types_->add(plain);
    types_->add(text);  // Song (all), Plain (no extension), Text (txt)
    struct Case {
        int16_t typeIndex;
        intptr_t switchTo;  // the box entry the user picks, -1: none
        std::string shown;
    };
    // The first case goes from list to box: index 2 must preselect Text, at box position 1. The
    // second goes back: picking box position 1 must answer Text, where an untranslated index 1
    // would give Plain.
    const Case cases[] = {
        {2, -1, "Text (*.txt)"},
        {0, 1, "Song (*.all)"},
    };
    for (const Case& c : cases) {
        std::string shown;
        gShown = false;
        onShow_ = [&](win::WinId dlg) {
            const win::WinId box = win::dlg_item(dlg, win::FileDlgId::TypeCombo);
            char current[128] = {};
            const auto at = win::send_message(box, win::Cb::GetCurSel, 0, 0);
            win::send_message(box, win::Cb::GetLbText, uintptr_t(at), reinterpret_cast<intptr_t>(current));
            shown = current;
            if (c.switchTo >= 0) {
                win::send_message(box, win::Cb::SetCurSel, uintptr_t(c.switchTo), 0);
                // Setting the selection by message does not notify the parent, so the change
                // notice a user's click would cause is sent by hand.
                win::send_message(dlg, win::Msg::Command, win::make_long(win::FileDlgId::TypeCombo, win::Cbn::SelChange),
                                  intptr_t(box.v));
            }
            const uint32_t when = plat::clock_ms() + 10;
            win::script_text(when, "notes.txt");
            win::script_key(when + 20, win::Vk::Return, true);
            win::script_key(when + 21, win::Vk::Return, false);
        };
        UFileSelector selector(UFileSelector::kOpenOne, nullptr, types_, c.typeIndex, &start());
        ASSERT_EQ(selector.run(), 1);
        EXPECT_EQ(shown, c.shown) << c.typeIndex;
        EXPECT_EQ(selector.selectedType(), text) << c.typeIndex;
    }
}

TEST_F(FileDialogs, SearchLetsTheApplicationHandleOneEventPerFolder)
{
    UController controller;
    int32_t delivered = 0;
    UControllerHooks hooks;
    hooks.deliverPosted = [&delivered] { ++delivered; };
    controller.setHooks(hooks);
    // Songs and its folder Old: two folders, two events.
    FNPath songs("T:\\Songs", FNPath::kFolder);
    CmLinkedList results;
    results.setOwnsObjects(true);
    EXPECT_FALSE(files_.search("two.all", songs, results));
    EXPECT_EQ(results.size(), 1);
    // Old is empty and still counts: the event step belongs to the folder, not to what is found in
    // it.
    EXPECT_EQ(delivered, 2);

    // The request to quit is left for the main loop.
    win::post_quit_message(3);
    EXPECT_FALSE(controller.processPendingEvent());
    win::Message quit;
    // No window and a zero range accept any message, so this takes the quit request itself out of
    // the queue, with its exit code 3 in wp.
    ASSERT_TRUE(win::peek_message(quit, {}, 0, 0, win::Pm::Remove));
    EXPECT_EQ(quit.id, win::Msg::Quit);
    EXPECT_EQ(quit.wp, 3u);
    EXPECT_EQ(delivered, 2);  // the step ended at the request
    // With the request removed, the same call works again and delivers the third event.
    EXPECT_TRUE(controller.processPendingEvent());
    EXPECT_EQ(delivered, 3);
}

}  // namespace
