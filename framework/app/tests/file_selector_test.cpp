// The file selector's questions on the headless desktop, answered by scripted keys and clicks
// once the dialog shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>
#include "framework/app/added_window.h"
#include "framework/core/controller.h"
#include "framework/core/defaults.h"
#include "framework/core/file_selector.h"
#include "framework/core/file_type.h"
#include "framework/core/linked_list.h"
#include "framework/core/message.h"
#include "framework/core/message_box.h"
#include "framework/core/path.h"
#include "framework/core/registry.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/windows/window.h"
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/win.h"

namespace {

namespace win = plat::win;

// What the test does once the dialog is up (its window is handed over).
std::function<void(win::WinId)>* gSelectorOnShow = nullptr;
// Lets gSelectorOnShow run once for a dialog. A test sets it back to false before each further
// run(), or the next dialog would get no input and wait for it.
bool gSelectorShown = false;

// Sees the messages of the dialog's own loop while run() blocks the test. It answers 0, so the
// message goes on as usual, and it changes nothing until a dialog can be worked with.
intptr_t watchForSelector(int, uintptr_t, intptr_t lp)
{
    const auto* m = reinterpret_cast<const win::Message*>(lp);
    if (gSelectorOnShow == nullptr || gSelectorShown || !m->win)
        return 0;
    // The message may be for a control inside the dialog, so the top window is looked up first. A
    // visible window with a file list is the selector; a message box has no such list and is
    // passed over.
    const win::WinId dlg = win::ancestor(m->win, win::Ga::Root);
    if (!win::dlg_item(dlg, win::FileDlgId::FileList) || !win::is_visible(dlg))
        return 0;
    // Set before the call, because what the test does there can send messages that lead back into
    // this hook.
    gSelectorShown = true;
    (*gSelectorOnShow)(dlg);
    return 0;
}

std::string fullText(const FNPath& path)
{
    CmString full;
    path.fullPathString(full);
    return full.getText();
}

// Notes every "FileSelector" event: its name and the path or type it carries.
class EventView : public UView {
public:
    EventView() : UView(URect(0, 0, 120, 30), "events") {}
    // Turns an event into one line, such as "NewSelectedPath T:\Songs\" or "NewFileType txt", and
    // answers 1 for handled. Other messages go to the base class.
    int32_t handleMessage(FMessage& message) override
    {
        if (!message.isNamed("FileSelector"))
            return UView::handleMessage(message);
        std::string event = static_cast<CmString*>(message.getObject("Type"))->getText();
        // A path is optional in an event. The closing backslash marks a folder, so "T:\Songs\"
        // cannot be mistaken for a file named Songs.
        if (auto* path = static_cast<FNPath*>(message.getObject("SelectedPath")))
            event += " " + fullText(*path) + (path->isFolder() ? "\\" : "");
        // Choosing all types sends no type object, so that event is the bare "NewFileType".
        if (auto* type = static_cast<FFileType*>(message.getObject("FileType")))
            event += std::string(" ") + type->extension().getText();
        events.push_back(event);
        return 1;
    }
    std::vector<std::string> events;
};

// Runs the selector against a small folder tree in the temporary directory, seen as drive T, with
// a registry in memory and a headless desktop. run() blocks, so a test first stores in onShow_
// what is to happen and the hook calls it when the dialog is visible.
class FileSelectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TMPDIR counts only when it is an absolute path; unset, empty or relative values fall
        // back to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        host_ = std::filesystem::path(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") /
                ("lumisel-selector-" + std::to_string(::getpid()));
        // An earlier process with the same id may have left files here, and they would show up in
        // the lists the tests compare.
        std::filesystem::remove_all(host_);
        for (const char* name : {"Songs/one.all", "Songs/two.all", "Songs/three.all", "Songs/notes.txt",
                                 "Banks/piano.sf2"})
            put(name);
        std::filesystem::create_directories(host_ / "Songs" / "Old");
        // From here on "T:\Songs\one.all" is Songs/one.all below host_.
        ASSERT_TRUE(plat::fs::map_drive('T', host_.string()));
        ASSERT_TRUE(plat::reg::use_memory_store());
        ASSERT_TRUE(win::start_headless());
        reset_headless_message_boxes();
        hook_ = win::set_hook(win::HookKind::MsgFilter, watchForSelector);
        // Points at the member, so a test can assign onShow_ anew without touching the global.
        gSelectorOnShow = &onShow_;
        gSelectorShown = false;
        // The list owns its types and deletes them with itself. Their order matters: "all" is the
        // first type, and the save tests expect its extension on a name typed without one.
        types_ = new CmLinkedList;
        types_->setOwnsObjects(true);
        types_->add(new FFileType("ALLS", "all", nullptr, "Song"));
        types_->add(new FFileType("TEXT", "txt", nullptr, "Text"));
        // The defaults pool outlives the test, so a position remembered by an earlier one is
        // removed; otherwise the dialog would not open at its default place.
        gDefaultPool->getGroup(UFileSelector::kDefaultsGroup, 0)->setObject(UFileSelector::kLocationEntry, nullptr);
    }
    void TearDown() override
    {
        // The hook goes first, so that no message can reach onShow_ while the fixture is being
        // taken apart.
        win::unhook(hook_);
        gSelectorOnShow = nullptr;
        types_->release();
        win::reset_desktop();
        reset_headless_message_boxes();
        // The drive is unmapped before the folder behind it is deleted.
        plat::fs::unmap_drive('T');
        std::filesystem::remove_all(host_);
    }
    void put(const std::string& name) const
    {
        std::filesystem::create_directories((host_ / name).parent_path());
        std::ofstream(host_ / name) << "data";
    }

    // Keys typed at the name box once the dialog is up; before them, what the test looks at.
    void typeOnShow(const std::string& text, std::function<void(win::WinId)> look = {})
    {
        gSelectorShown = false;
        // Text and look are captured by value, since the lambda runs later, inside run(), when the
        // arguments of this call are gone.
        onShow_ = [text, look](win::WinId dlg) {
            if (look)
                look(dlg);
            const uint32_t at = plat::clock_ms() + 10;
            // With an empty text Return alone is scripted, which accepts what the dialog already
            // shows.
            if (!text.empty())
                win::script_text(at, text);
            // Allows 4 ms for each character and 20 more, so that Return comes after the text:
            // "two.all" has 7 characters and gives at + 48.
            const uint32_t enter = at + 4 * uint32_t(text.size()) + 20;
            win::script_key(enter, win::Vk::Return, true);
            win::script_key(enter + 1, win::Vk::Return, false);
        };
    }
    static win::Point centreOf(win::WinId control)
    {
        const win::Rect r = win::window_rect(control);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // The view's added window is a visible child of the hook's child dialog, below the
    // dialog's own controls and 8 pixels narrower than that child (the dialog's width when
    // the view came).
    static bool viewShownIn(win::WinId dlg, UView* view)
    {
        auto* window = static_cast<UWindow*>(view->getWindow());
        // A view that is not in a window yet counts as not shown; the class check makes sure that
        // its window is the added one and not some other.
        if (window == nullptr || !window->isKindOf("UAddedWindow"))
            return false;
        const win::WinId added = window->getHWND();
        const win::WinId child = win::parent(added);
        return win::is_visible(added) && win::parent(child) == dlg && view->getFrame().width() ==
               win::window_rect(child).width() - 8 && win::window_rect(child).top >=
               win::window_rect(win::dlg_item(dlg, win::FileDlgId::Cancel)).bottom;
    }
    static std::string folderShown(win::WinId dlg)
    {
        char text[260] = {};
        win::send_message(dlg, win::Cdm::GetFolderPath, sizeof text, reinterpret_cast<intptr_t>(text));
        return text;
    }

    // First of the members, so it exists before the controller and outlives it. The scripted times
    // are counted on this clock and need no real waiting.
    plat::VirtualClockScope clock_;
    UController controller_;
    std::filesystem::path host_;
    win::HookId hook_;
    std::function<void(win::WinId)> onShow_;
    CmLinkedList* types_ = nullptr;
};

TEST_F(FileSelectorTest, AnOpenedFolderIsRememberedPerTypeListAndOfferedNextTime)
{
    // A list with another type than types_, because the remembered folder is filed under the
    // type's extension.
    auto* banks = new CmLinkedList;
    banks->setOwnsObjects(true);
    banks->add(new FFileType("SFBK", "sf2", nullptr, "SoundFont"));
    FNPath elsewhere("T:\\Songs", FNPath::kFolder);
    typeOnShow("T:\\Banks\\piano.sf2");
    {
        UFileSelector selector(UFileSelector::kOpenOne, "Load Bank", banks, 0, &elsewhere);
        ASSERT_EQ(selector.run(), 1);
        EXPECT_EQ(fullText(*selector.getPath(0)), "T:\\Banks\\piano.sf2");
        // The answer is the list's own type object, not a copy, so it is good only as long as the
        // list.
        EXPECT_EQ(selector.selectedType(), banks->at(0));
    }
    FRegistry registry;
    // A path names a registry value: its folder is the key and its name the value, here the
    // extension "sf2".
    FNPath value(FNPath::kFile);
    value.setFolder(UFileSelector::kDirectoriesKey);
    value.setPath("sf2");
    CmString stored;
    ASSERT_TRUE(registry.readString(0, &value, stored));
    // The folder alone is stored: "T:\Banks\piano.sf2" leaves "T:\Banks".
    EXPECT_STREQ(stored.getText(), "T:\\Banks");

    // The next question with that list starts there, whatever the caller gives.
    std::string start;
    gSelectorShown = false;
    // Notes the folder the dialog starts in, then cancels it. It stays in place for the next
    // selector too, which needs only gSelectorShown set back.
    onShow_ = [&](win::WinId dlg) {
        start = folderShown(dlg);
        win::script_key(plat::clock_ms() + 10, win::Vk::Escape, true);
        win::script_key(plat::clock_ms() + 11, win::Vk::Escape, false);
    };
    UFileSelector again(UFileSelector::kOpenOne, nullptr, banks, 0, &elsewhere);
    EXPECT_EQ(again.run(), 0);
    EXPECT_EQ(start, "T:\\Banks");
    // The remembered folder is used in place of the caller's, but the caller's path object is not
    // changed.
    EXPECT_EQ(fullText(elsewhere), "T:\\Songs");

    // A value the classic layer wrote, without its terminating zero, is read as well.
    std::string classic = "T:\\Songs\\Old";
    // size() leaves out the closing zero, so exactly the 12 characters of "T:\Songs\Old" are
    // stored and the reader has to end the string itself.
    registry.writeValue(0, &value, classic.data(), int32_t(classic.size()), FRegistry::kString);
    gSelectorShown = false;
    UFileSelector classicStart(UFileSelector::kOpenOne, nullptr, banks, 0, nullptr);
    EXPECT_EQ(classicStart.run(), 0);
    EXPECT_EQ(start, "T:\\Songs\\Old");
    banks->release();

    // No types: the open dialog offers only all types; the folder goes under "Directories".
    std::vector<std::string> offered;
    typeOnShow("notes.txt", [&](win::WinId dlg) {
        const win::WinId box = win::dlg_item(dlg, win::FileDlgId::TypeCombo);
        for (intptr_t i = 0; i < win::send_message(box, win::Cb::GetCount, 0, 0); ++i) {
            char text[64] = {};
            win::send_message(box, win::Cb::GetLbText, uintptr_t(i), reinterpret_cast<intptr_t>(text));
            offered.push_back(text);
        }
    });
    // Nothing is remembered under "Directories" yet, so the dialog starts in the caller's folder,
    // where the bare name "notes.txt" is found. That folder is then the one stored.
    UFileSelector plain(UFileSelector::kOpenOne, nullptr, &elsewhere);
    ASSERT_EQ(plain.run(), 1);
    EXPECT_EQ(offered, std::vector<std::string>{"All Types (*.*)"});
    FNPath programValue(FNPath::kFile);
    programValue.setFolder(UFileSelector::kProgramKey);
    programValue.setPath("Directories");
    ASSERT_TRUE(registry.readString(0, &programValue, stored));
    EXPECT_STREQ(stored.getText(), "T:\\Songs");
}

TEST_F(FileSelectorTest, EachFileKindAnswersItsPathsAndTellsTheExtraView)
{
    FNPath songs("T:\\Songs", FNPath::kFolder);
    struct Case {
        int32_t kind;
        std::string typed;
        int32_t yesNo;  // the answer to a replace question, 0: none expected
        std::vector<std::string> paths;
        std::string lastEvent;
    };
    // Starting in T:\Songs, "fresh" gets the first type's extension and becomes "fresh.all".
    // Several quoted names give one path each, but their "OkClicked" carries no path, as it could
    // name just one.
    const Case cases[] = {
        {UFileSelector::kOpenSeveral, "two.all", 0, {"T:\\Songs\\two.all"}, "OkClicked T:\\Songs\\two.all"},
        {UFileSelector::kOpenSeveral,
         "\"one.all\" \"three.all\" \"two.all\"",
         0,
         {"T:\\Songs\\one.all", "T:\\Songs\\three.all", "T:\\Songs\\two.all"},
         "OkClicked"},
        {UFileSelector::kSave, "fresh", 0, {"T:\\Songs\\fresh.all"}, "OkClicked T:\\Songs\\fresh.all"},
        {UFileSelector::kSave, "one.all", kIdYes, {"T:\\Songs\\one.all"}, "OkClicked T:\\Songs\\one.all"},
        // Saving over a file and answering No: nothing chosen, yet the view heard OK.
        {UFileSelector::kSave, "one.all", kIdNo, {}, "OkClicked T:\\Songs\\one.all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Cleared for each case, so the number of boxes counted below belongs to this case alone.
        reset_headless_message_boxes();
        if (c.yesNo != 0)
            script_message_box_answer(c.yesNo);
        auto* view = new EventView;
        typeOnShow(c.typed);
        int16_t boxFlagMeanwhile = 0;
        bool shownInDialog = false;
        std::vector<std::string> paths;
        {
            UFileSelector selector(c.kind, nullptr, types_, 0, &songs);
            selector.setExtraView(view);
            // The selector takes a reference of its own beside the test's, so the view can still
            // be asked for its events after the selector is gone.
            EXPECT_EQ(view->refCount(), 2);
            // The script made by typeOnShow() is copied before onShow_ is replaced; calling
            // onShow_ from within its own replacement would not end.
            const auto look = onShow_;
            onShow_ = [&](win::WinId dlg) {
                boxFlagMeanwhile = system_box_active;
                shownInDialog = viewShownIn(dlg, view);
                look(dlg);
            };
            const int32_t count = selector.run();
            for (int32_t i = 0; i < count; ++i)
                paths.push_back(fullText(*selector.getPath(i)));
            // One past the last path answers null; after a No that is already index 0.
            EXPECT_EQ(selector.getPath(count), nullptr);
        }
        // The flag is 1 while the dialog is up and must be back at 0 when run() returns, also when
        // nothing was chosen.
        EXPECT_EQ(boxFlagMeanwhile, 1);
        EXPECT_EQ(system_box_active, 0);
        EXPECT_EQ(paths, c.paths);
        ASSERT_FALSE(view->events.empty());
        EXPECT_TRUE(shownInDialog);
        EXPECT_EQ(view->events.back(), c.lastEvent);
        // The dialog's first folder reached the view as it came.
        EXPECT_EQ(view->events.front(), c.kind == UFileSelector::kSave ? "NewSelectedFolder T:\\Songs\\"
                                                                       : "NewSelectedPath T:\\Songs\\");
        // Compares the start of the event, as it may carry a path or not. OK is told once even
        // when a replace question follows it.
        EXPECT_EQ(std::count_if(view->events.begin(), view->events.end(),
                                [](const std::string& e) { return e.rfind("OkClicked", 0) == 0; }),
                  1);
        const auto boxes = headless_message_box_requests();
        ASSERT_EQ(boxes.size(), c.yesNo != 0 ? 1u : 0u);
        if (c.yesNo != 0) {
            // Saving asks with the bare file name; the folder kind asks with the full path.
            EXPECT_EQ(boxes[0].text, "Do you want to replace one.all ?");
            EXPECT_EQ(boxes[0].style, uint32_t(kMbIconExclamation | kMbYesNo));
        }
        // The added window went with the dialog: the selector's reference was the last.
        EXPECT_EQ(view->getWindow(), nullptr);
        EXPECT_EQ(view->refCount(), 1);
        view->release();
    }
}

TEST_F(FileSelectorTest, TheOpenDialogTellsSelectionsAndTypeChangesOnce)
{
    FNPath songs("T:\\Songs", FNPath::kFolder);
    auto* view = new EventView;
    gSelectorShown = false;
    onShow_ = [](win::WinId dlg) {
        const win::WinId box = win::dlg_item(dlg, win::FileDlgId::TypeCombo);
        // The box holds Song at 0, Text at 1 and all types at 2, so 1, 2, 0 gives the events
        // "txt", none and "all". Setting the selection does not notify the dialog, so the command
        // that a user's choice would cause is sent by hand.
        for (uintptr_t entry : {1, 2, 0}) {
            win::send_message(box, win::Cb::SetCurSel, entry, 0);
            win::send_message(dlg, win::Msg::Command, win::make_long(win::FileDlgId::TypeCombo, win::Cbn::SelChange),
                              intptr_t(box.v));
        }
        const win::WinId list = win::dlg_item(dlg, win::FileDlgId::FileList);
        // The text type, all types and back; the list holds Old, one.all, three.all, two.all: click
        // one.all twice, then OK.
        const win::Rect r = win::window_rect(list);
        const int h = win::file_list_item_height(list);
        // The middle of the second row: 2 pixels of border, one full row for the folder Old, then
        // half a row into one.all.
        const win::Point row{r.left + 20, r.top + 2 + h + h / 2};
        uint32_t at = plat::clock_ms() + 10;
        win::script_click(at, row);
        win::script_click(at + 40, row);
        at += 80;
        win::script_key(at + 20, win::Vk::Return, true);
        win::script_key(at + 21, win::Vk::Return, false);
    };
    UFileSelector selector(UFileSelector::kOpenOne, "Pick", types_, 0, &songs);
    selector.setExtraView(view);
    ASSERT_EQ(selector.run(), 1);
    EXPECT_EQ(fullText(*selector.getPath(0)), "T:\\Songs\\one.all");
    // The two clicks on the same file give one "NewSelectedPath", since a selection that has not
    // changed is not told again.
    EXPECT_EQ(view->events, (std::vector<std::string>{"NewSelectedPath T:\\Songs\\", "NewFileType txt", "NewFileType",
                                                      "NewFileType all",
                                                      "NewSelectedPath T:\\Songs\\one.all",
                                                      "OkClicked T:\\Songs\\one.all"}));
    view->release();
}

TEST_F(FileSelectorTest, FolderKindsHideFilesAndAnswerTheFolderChosenOrMade)
{
    FNPath songs("T:\\Songs", FNPath::kFolder);
    // Choose a folder: the click on "Select" opens the folder marked in the list and takes it.
    std::vector<std::string> listed;
    std::string okText;
    bool nameHidden = false;
    gSelectorShown = false;
    onShow_ = [&](win::WinId dlg) {
        const win::WinId list = win::dlg_item(dlg, win::FileDlgId::FileList);
        for (const auto& item : win::file_list_items(list))
            listed.push_back(item.name);
        okText = win::window_text(win::dlg_item(dlg, win::FileDlgId::Ok));
        nameHidden = !win::is_visible(win::dlg_item(dlg, win::FileDlgId::Name));
        win::set_window_text(win::dlg_item(dlg, win::FileDlgId::Ok), "Open");  // refused
        // Files are hidden for this kind, so entry 0 is Old, the one folder in Songs.
        win::file_list_select(list, 0);
        win::script_click(plat::clock_ms() + 10, centreOf(win::dlg_item(dlg, win::FileDlgId::Ok)));
    };
    UFileSelector chooser(UFileSelector::kFolder, nullptr, &songs);
    ASSERT_EQ(chooser.run(), 1);
    EXPECT_EQ(fullText(*chooser.getPath(0)), "T:\\Songs\\Old");
    EXPECT_TRUE(chooser.getPath(0)->isFolder());
    EXPECT_EQ(listed, std::vector<std::string>{"Old"});
    EXPECT_EQ(okText, "Select");
    EXPECT_TRUE(nameHidden);

    // Choose or create: a typed name turns OK into "Create", an empty box back into "Select";
    // "Create" with an empty box does nothing; with a name it answers the new folder.
    std::vector<std::string> texts;
    std::string caption;
    std::string nameLabel;
    gSelectorShown = false;
    onShow_ = [&](win::WinId dlg) {
        caption = win::window_text(dlg);
        nameLabel = win::window_text(win::dlg_item(dlg, win::FileDlgId::NameLabel));
        const win::WinId ok = win::dlg_item(dlg, win::FileDlgId::Ok);
        const win::WinId name = win::dlg_item(dlg, win::FileDlgId::Name);
        // Setting the text is not typing, and the button follows a released key. The key message
        // is therefore sent by hand; the button's text is noted right after it.
        const auto keyUp = [&](const char* text) {
            win::set_window_text(name, text);
            win::send_message(name, win::Msg::KeyUp, 'M', 0);
            texts.push_back(win::window_text(ok));
        };
        keyUp("Mi");
        keyUp("");
        keyUp("x");
        // Emptied without a key message, so the button still reads "Create" while the box holds
        // nothing. Releasing the mouse on it must then leave the dialog open with its text as it
        // was, which gives the fourth entry, "Create".
        win::set_window_text(name, "");
        win::send_message(ok, win::Msg::LButtonUp, 0, 0);  // "Create" with an empty box
        texts.push_back(win::window_text(ok));
        const uint32_t at = plat::clock_ms() + 10;
        win::script_text(at, "Mixes");
        // Five characters at the 4 ms that typeOnShow() allows for take 20, so the click at 40
        // finds the whole name and the button changed to "Create".
        win::script_click(at + 40, centreOf(ok));
    };
    UFileSelector maker(UFileSelector::kFolderName, nullptr, &songs);
    ASSERT_EQ(maker.run(), 1);
    EXPECT_EQ(fullText(*maker.getPath(0)), "T:\\Songs\\Mixes");
    EXPECT_TRUE(maker.getPath(0)->isFolder());
    EXPECT_EQ(caption, "Select/Create new directory");
    EXPECT_EQ(nameLabel, "Directory name:");
    EXPECT_EQ(texts, (std::vector<std::string>{"Create", "Select", "Create", "Create"}));
    EXPECT_FALSE(std::filesystem::exists(host_ / "Songs" / "Mixes"));  // the caller makes it

    // "Create" with the name of a folder that exists asks with the full path; No takes nothing.
    script_message_box_answer(kIdNo);
    gSelectorShown = false;
    onShow_ = [&](win::WinId dlg) {
        const uint32_t at = plat::clock_ms() + 10;
        win::script_text(at, "Old");
        win::script_click(at + 40, centreOf(win::dlg_item(dlg, win::FileDlgId::Ok)));
    };
    UFileSelector existing(UFileSelector::kFolderName, nullptr, &songs);
    EXPECT_EQ(existing.run(), 0);
    const auto boxes = headless_message_box_requests();
    // One box for the whole test: choosing Old with "Select" and creating Mixes asked nothing.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Do you want to replace T:\\Songs\\Old ?");
}

TEST_F(FileSelectorTest, TheDialogOpensWhereTheLastOneWasLeftAndCancelAnswersNothing)
{
    FDefaults* group = gDefaultPool->getGroup(UFileSelector::kDefaultsGroup, 0);
    FNPath songs("T:\\Songs", FNPath::kFolder);
    win::Point at{};
    gSelectorShown = false;
    // Serves both runs: it notes where the dialog opened, moves it to 150, 90 and cancels. The
    // position is read before the move, so the second run shows what was remembered from the
    // first.
    onShow_ = [&](win::WinId dlg) {
        const win::Rect r = win::window_rect(dlg);
        at = {r.left, r.top};
        // NoSize and NoZOrder make the call ignore the two zeros and the empty window handle, so
        // the dialog is moved and nothing else.
        win::set_window_pos(dlg, win::WinId{}, 150, 90, 0, 0, win::Swp::NoSize | win::Swp::NoZOrder);
        win::script_key(plat::clock_ms() + 10, win::Vk::Escape, true);
        win::script_key(plat::clock_ms() + 11, win::Vk::Escape, false);
    };
    UFileSelector first(UFileSelector::kSave, nullptr, types_, 0, &songs);
    EXPECT_EQ(first.run(), 0);
    EXPECT_EQ(first.getPath(0), nullptr);
    EXPECT_EQ(at.x, UFileSelector::kDefaultX);
    EXPECT_EQ(at.y, UFileSelector::kDefaultY);
    // The position is stored although the dialog was cancelled.
    auto* stored = static_cast<UPoint*>(group->getObject(UFileSelector::kLocationEntry, "UPoint"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getX(), 150);
    EXPECT_EQ(stored->getY(), 90);

    gSelectorShown = false;
    UFileSelector second(UFileSelector::kOpenOne, nullptr, types_, 0, &songs);
    EXPECT_EQ(second.run(), 0);
    // The first dialog was for saving and this one is for opening: the kinds share one remembered
    // position.
    EXPECT_EQ(at.x, 150);
    EXPECT_EQ(at.y, 90);

    // An unknown kind shows nothing.
    gSelectorShown = false;
    UFileSelector unknown(5, nullptr, &songs);
    EXPECT_EQ(unknown.run(), 0);
    // Still false, so the hook saw no file dialog; the 0 from run() alone would look the same as a
    // cancelled one.
    EXPECT_FALSE(gSelectorShown);
}

}  // namespace

namespace {

TEST_F(FileSelectorTest, ARootStartFolderSavesIntoThatRoot)
{
    // The root is given once as a folder and once as a file path; both must start the dialog in
    // "T:\".
    for (const int16_t kind : {FNPath::kFolder, FNPath::kFile}) {
        FNPath root("T:\\", kind);
        std::string start;
        typeOnShow("top", [&](win::WinId dlg) { start = folderShown(dlg); });
        UFileSelector selector(UFileSelector::kSave, nullptr, types_, 0, &root);
        ASSERT_EQ(selector.run(), 1) << kind;
        EXPECT_EQ(start, "T:\\") << kind;
        // The root already ends in a backslash, so joining the name must not add a second one.
        EXPECT_EQ(fullText(*selector.getPath(0)), "T:\\top.all") << kind;
    }
}

}  // namespace
