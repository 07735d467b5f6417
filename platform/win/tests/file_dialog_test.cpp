// The open and save dialogs over a drive mapped to a temporary folder: the list's filter and
// order, choosing by typing and by double-click, the result buffer forms, the checks before
// a choice, the hook protocol and its queries, the child panel, and the dialog's look.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/gfx/gfx.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/tests/dialog_fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// A hook is a plain function and cannot capture, so it reaches the running test's look_ through
// this pointer. It is null outside a test, which turns the hook off.
std::function<void(WinId)>* g_look = nullptr;
// Keeps the look to one call. A test that runs a second dialog must set it back to false first, or
// its new look is never called and nothing ends that dialog.
bool g_looked = false;

// Calls the test's look once, when the file dialog first shows in its loop.
intptr_t look_hook(int, uintptr_t, intptr_t lp) {
    const auto* m = reinterpret_cast<const Message*>(lp);
    if (!g_look || g_looked || !m->win) return 0;
    // The message may be for a control inside the dialog, so the search starts from its root
    // window.
    const WinId dlg = ancestor(m->win, Ga::Root);
    // Other windows can have messages pass through here as well. Only a visible root window that
    // owns the file list is taken for the file dialog.
    if (!dlg_item(dlg, FileDlgId::FileList) || !is_visible(dlg)) return 0;
    // Set before the call, because the look may itself run a loop whose messages come back to this
    // hook.
    g_looked = true;
    (*g_look)(dlg);
    return 0;
}

// The calls that show a dialog return only when it closes, so a test puts its actions into look_
// beforehand and the message hook runs them inside the dialog's loop. Each look therefore has to
// script or send something that ends the dialog. Drive T: is mapped to a fresh folder for each
// test and holds the same few files and folders.
class FileDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The dialog remembers where it last stood. Without the reset, one test's move would carry
        // over into the next.
        reset_file_dialog_position();
        const char* tmp = std::getenv("TMPDIR");
        // The process id and the test's name keep runs that go on at the same time out of each
        // other's folders. An unset or empty TMPDIR falls back to /tmp.
        host_ = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                ("fdlg-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an earlier run that ended early may be in
        // the way.
        std::filesystem::remove_all(host_);
        std::filesystem::create_directories(host_);
        ASSERT_TRUE(plat::fs::map_drive('T', host_.string()));
        // The mixed case matters for the sorting test: by plain byte order Zed would come before
        // alpha. Zed itself comes into being as the folder of inner.txt.
        for (const char* f : {"T:\\b.txt", "T:\\A.TXT", "T:\\c.doc", "T:\\Zed\\inner.txt"}) make(f);
        ASSERT_TRUE(plat::fs::create_folder("T:\\alpha"));
        hook_ = set_hook(HookKind::MsgFilter, look_hook);
        g_look = &look_;
        g_looked = false;
        frame_ = top("Frame", 0, 0, 640, 480);
    }
    // The hook goes first, so that messages sent while windows are destroyed cannot run look_,
    // whose captures belong to the finished test body. The message box responder is dropped for
    // the same reason. The drive is unmapped before its folder is deleted.
    void TearDown() override {
        unhook(hook_);
        g_look = nullptr;
        set_message_box_responder(nullptr);
        DialogTest::TearDown();
        plat::fs::unmap_drive('T');
        std::filesystem::remove_all(host_);
    }

    static void make(const char* path) {
        const std::string p(path);
        const size_t cut = p.find_last_of('\\');
        // In "T:\\b.txt" the last backslash is at 2 and there is no folder to create. In
        // "T:\\Zed\\inner.txt" it is at 6, so "T:\\Zed" is created first.
        if (cut > 2) plat::fs::create_folder(p.substr(0, cut));
        const plat::fs::FileRef f =
            plat::fs::file_open(p, plat::fs::AccessWrite, 0, plat::fs::Disposition::CreateAlways);
        ASSERT_TRUE(f) << p;
        plat::fs::file_close(f);
    }

    // The record points into the fixture's buf_ and clears it, so no name is proposed and an
    // earlier result is lost. Read buf_ before asking for a second record.
    OpenFileName record(uint32_t flags) {
        OpenFileName o;
        o.owner = frame_;
        // Pairs of description and pattern, each ended by a null. The null that C++ adds to the
        // literal is the second one in a row, which ends the list. The index that goes with it
        // counts from 1.
        o.filter = "Text\0*.txt\0Documents\0*.doc;*.txt\0All files\0*.*\0";
        o.filter_index = 1;
        o.file = buf_;
        o.max_file = sizeof(buf_);
        o.initial_dir = "T:\\";
        o.flags = flags;
        buf_[0] = '\0';
        return o;
    }

    static std::vector<std::string> names(WinId dlg) {
        std::vector<std::string> out;
        for (const FileListItem& i : file_list_items(dlg_item(dlg, FileDlgId::FileList)))
            out.push_back((i.folder ? "[" : "") + i.name);
        return out;
    }
    // Screen point of the list's entry.
    static Point entry(WinId dlg, int index) {
        const WinId list = dlg_item(dlg, FileDlgId::FileList);
        const int h = file_list_item_height(list);
        // Aims at the middle of the row, counted from the first visible one: in an unscrolled list
        // entry 3 is three and a half row heights down. The entry must be in view for the click to
        // reach it.
        return client_to_screen(list, {30, (index - file_list_top(list)) * h + h / 2});
    }
    static void type_and_enter(uint32_t at, std::string_view text) {
        script_text(at, text);
        // Return comes 20 after the text starts, so that the name is in the field before it is
        // confirmed.
        key_at(at + 20, Vk::Return);
    }
    // A complaint of the dialog fails the test, and the dialog is cancelled rather than left open.
    static void refuse_and_cancel() {
        set_message_box_responder([](const MessageBoxRequest& m) {
            ADD_FAILURE() << m.text;
            // Answering Ok closes the box; the Escape scripted here then reaches the file dialog
            // and ends its loop.
            key_at(soon(), Vk::Escape);
            return Id::Ok;
        });
    }

    std::filesystem::path host_;
    std::function<void(WinId)> look_;
    HookId hook_;
    WinId frame_;
    char buf_[260] = {};
};

TEST_F(FileDialogTest, ListsFoldersFirstThenFilesOfTheFilterSortedWithoutCase) {
    std::vector<std::vector<std::string>> seen;
    look_ = [&](WinId dlg) {
        seen.push_back(names(dlg));
        // Down picks the next filter in the type box; then the list is read again.
        const WinId types = dlg_item(dlg, FileDlgId::TypeCombo);
        set_focus(types);
        // The key is sent straight to the type box, not scripted, so the new filter is already in
        // force when the names are read on the next line.
        send_message(types, Msg::KeyDown, Vk::Down, 0);
        seen.push_back(names(dlg));
        key_at(soon(), Vk::Escape);
    };
    OpenFileName o = record(Ofn::Explorer | Ofn::HideReadOnly);
    EXPECT_FALSE(get_open_file_name(&o));
    // False is returned for a cancelled dialog and for a failed one alike. An error code of 0 is
    // what marks the cancel.
    EXPECT_EQ(comm_dlg_extended_error(), 0u);
    ASSERT_EQ(seen.size(), 2u);
    // "*.txt" also takes A.TXT, since patterns ignore case, and the folders are listed whatever
    // the filter says.
    EXPECT_EQ(seen[0], (std::vector<std::string>{"[alpha", "[Zed", "A.TXT", "b.txt"}));
    EXPECT_EQ(seen[1], (std::vector<std::string>{"[alpha", "[Zed", "A.TXT", "b.txt", "c.doc"}));
    // The chosen filter is written back even though the dialog was cancelled: it went from 1 to 2
    // with the Down key.
    EXPECT_EQ(o.filter_index, 2u);
}

TEST_F(FileDialogTest, AFilterTextWithoutPatternListsOnlyFolders) {
    std::vector<std::string> seen;
    look_ = [&](WinId dlg) {
        seen = names(dlg);
        key_at(soon(), Vk::Escape);
    };
    OpenFileName o = record(Ofn::Explorer | Ofn::HideReadOnly);
    // A description followed by an empty pattern. No file matches an empty pattern, but the
    // folders stay.
    o.filter = "Folders\0\0";
    EXPECT_FALSE(get_open_file_name(&o));
    EXPECT_EQ(seen, (std::vector<std::string>{"[alpha", "[Zed"}));
}

TEST_F(FileDialogTest, TypingANameChoosesItAndFillsOffsets) {
    look_ = [&](WinId) { type_and_enter(soon(), "b.txt"); };
    OpenFileName o = record(Ofn::Explorer | Ofn::FileMustExist);
    char title[32] = {};
    o.file_title = title;
    o.max_file_title = sizeof(title);
    ASSERT_TRUE(get_open_file_name(&o));
    EXPECT_STREQ(buf_, "T:\\b.txt");
    // Offsets count characters from the start of "T:\\b.txt": the name begins at 3, and the
    // extension at 5, just behind the dot at 4.
    EXPECT_EQ(o.file_offset, 3);
    EXPECT_EQ(o.file_extension, 5);
    EXPECT_STREQ(title, "b.txt");
    EXPECT_EQ(o.filter_index, 1u);
}

TEST_F(FileDialogTest, DoubleClickOpensAFolderThenChoosesAFile) {
    std::vector<std::string> inside;
    look_ = [&](WinId dlg) {
        // "Zed" is the second entry; inside it "inner.txt" is the first.
        const Point zed = entry(dlg, 1);
        // Worked out before Zed is open, which is fine because the first row stands in the same
        // place in both folders.
        const Point inner = entry(dlg, 0);
        script_click(soon(), zed);
        // Clicks 30 apart pair as a double click. The next pair starts at 300, so that it is not
        // joined to this one and finds the new folder's list in place.
        script_click(soon(30), zed);
        script_click(soon(300), inner);
        script_click(soon(330), inner);
    };
    // Answers a message box at once should one appear, so that the test is not held up waiting for
    // a button.
    set_message_box_responder([&](const MessageBoxRequest&) { return Id::Ok; });
    OpenFileName o = record(Ofn::Explorer);
    ASSERT_TRUE(get_open_file_name(&o));
    EXPECT_STREQ(buf_, "T:\\Zed\\inner.txt");
}

TEST_F(FileDialogTest, TypingAFolderOrAPatternChangesFolderOrFilter) {
    std::vector<std::vector<std::string>> seen;
    look_ = [&](WinId dlg) {
        set_dlg_item_text(dlg, FileDlgId::Name, "*.doc");
        // The OK command is sent and not posted, so the list has been refilled when it returns and
        // the names can be read directly.
        send_message(dlg, Msg::Command, FileDlgId::Ok, 0);
        seen.push_back(names(dlg));
        // Typed in small letters for the folder Zed: names are matched without case.
        set_dlg_item_text(dlg, FileDlgId::Name, "zed");
        send_message(dlg, Msg::Command, FileDlgId::Ok, 0);
        seen.push_back(names(dlg));
        key_at(soon(), Vk::Escape);
    };
    OpenFileName o = record(Ofn::Explorer);
    EXPECT_FALSE(get_open_file_name(&o));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"[alpha", "[Zed", "c.doc"}));
    EXPECT_EQ(seen[1], std::vector<std::string>{});  // *.doc still holds inside Zed
}

// HOME set for one test and put back after it.
class HomeScope {
public:
    explicit HomeScope(const std::string& home) {
        const char* was = std::getenv("HOME");
        // Unset and empty are different states, so the flag remembers which one to restore. The
        // value is copied into a string, because the pointer from getenv may not survive the
        // setenv that follows.
        had_ = was != nullptr;
        if (had_) was_ = was;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeScope() { had_ ? ::setenv("HOME", was_.c_str(), 1) : ::unsetenv("HOME"); }

private:
    bool had_ = false;
    std::string was_;
};

TEST_F(FileDialogTest, PathsTypedAsTheHostWritesThemGoThroughTheDriveMap) {
    const HomeScope home(host_.string());
    const std::string host = host_.string();
    std::vector<std::vector<std::string>> seen;
    look_ = [&](WinId dlg) {
        // The three texts run in turn in one dialog. Zed still has the text filter and shows
        // inner.txt, the pattern then leaves c.doc in the root, and alpha is an empty folder. HOME
        // is the folder behind T:, so "~/alpha" is T:\\alpha.
        for (const std::string& typed : {host + "/Zed", host + "/*.doc", std::string("~/alpha")}) {
            set_dlg_item_text(dlg, FileDlgId::Name, typed);
            send_message(dlg, Msg::Command, FileDlgId::Ok, 0);
            seen.push_back(names(dlg));
        }
        // A full path to an existing file is a choice, so this last OK closes the dialog and no
        // Escape is needed.
        set_dlg_item_text(dlg, FileDlgId::Name, host + "/Zed/inner.txt");
        send_message(dlg, Msg::Command, FileDlgId::Ok, 0);
    };
    refuse_and_cancel();
    OpenFileName o = record(Ofn::Explorer | Ofn::FileMustExist);
    ASSERT_TRUE(get_open_file_name(&o));
    // The answer comes back in drive form although a host path was typed, so the calling program
    // never sees the host's path.
    EXPECT_STREQ(buf_, "T:\\Zed\\inner.txt");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::vector<std::string>{"inner.txt"}) << "a host folder opens";
    EXPECT_EQ(seen[1], (std::vector<std::string>{"[alpha", "[Zed", "c.doc"})) << "a host folder with a pattern";
    EXPECT_EQ(seen[2], std::vector<std::string>{}) << "the home folder's alpha";
}

TEST_F(FileDialogTest, ATildeNamesAFileInTheHomeFolder) {
    const HomeScope home(host_.string());
    look_ = [&](WinId) { type_and_enter(soon(), "~/c.doc"); };
    refuse_and_cancel();
    OpenFileName o = record(Ofn::Explorer | Ofn::FileMustExist);
    // Starts in Zed, which has no c.doc. The file can then be found only through the home folder,
    // which is the root of T:.
    o.initial_dir = "T:\\Zed";
    ASSERT_TRUE(get_open_file_name(&o));
    EXPECT_STREQ(buf_, "T:\\c.doc");
}

TEST_F(FileDialogTest, WithNoFolderRememberedTheHomeFolderShowsFirst) {
    // HOME points to the folder behind T:\\Zed, so inner.txt in the list shows that the home
    // folder was opened and not the root.
    const HomeScope home((host_ / "Zed").string());
    std::vector<std::string> shown;
    look_ = [&](WinId dlg) {
        shown = names(dlg);
        key_at(soon(), Vk::Escape);
    };
    OpenFileName o = record(Ofn::Explorer);
    o.initial_dir = nullptr;
    EXPECT_FALSE(get_open_file_name(&o));
    EXPECT_EQ(shown, std::vector<std::string>{"inner.txt"});
}

TEST_F(FileDialogTest, MultiSelectGivesFolderThenNamesAndReportsATooSmallBuffer) {
    const auto pick_two = [&](WinId dlg) {
        // A.TXT and b.txt are entries 2 and 3: click one, Ctrl+click the other.
        script_click(soon(), entry(dlg, 2));
        // Ctrl is down from 30 to 60, around the click at 40, so that the click adds b.txt to the
        // selection and does not replace A.TXT. It is up again before the Return at 80.
        script_key(soon(30), Vk::Control, true);
        script_click(soon(40), entry(dlg, 3));
        script_key(soon(60), Vk::Control, false);
        key_at(soon(80), Vk::Return);
    };
    look_ = pick_two;
    OpenFileName o = record(Ofn::Explorer | Ofn::AllowMultiSelect);
    ASSERT_TRUE(get_open_file_name(&o));
    // The folder, then each name, each ended by a null, with one more null at the end. The size is
    // 4 + 6 + 6 + 1 = 17, the last one being the null the literal adds itself.
    const char want[] = "T:\\\0A.TXT\0b.txt\0";
    // Compared with explicit lengths, because a C string comparison would stop at the null behind
    // the folder.
    EXPECT_EQ(std::string(buf_, sizeof(want)), std::string(want, sizeof(want)));
    // With several names the offset points behind the folder's null: three characters and the null
    // make 4.
    EXPECT_EQ(o.file_offset, 4);

    g_looked = false;
    look_ = pick_two;
    o = record(Ofn::Explorer | Ofn::AllowMultiSelect);
    // Ten bytes cannot hold the 17 that the answer needs, so the call fails and reports the size.
    o.max_file = 10;
    EXPECT_FALSE(get_open_file_name(&o));
    EXPECT_EQ(comm_dlg_extended_error(), FnErr::BufferTooSmall);
    // The needed size is left in the first two bytes of the buffer, low byte first: 17 and then 0.
    EXPECT_EQ(static_cast<uint8_t>(buf_[0]) | static_cast<uint8_t>(buf_[1]) << 8, static_cast<int>(sizeof(want)));
}

TEST_F(FileDialogTest, AMissingFileIsRefusedAndTheDialogStaysOpen) {
    std::vector<MessageBoxRequest> boxes;
    set_message_box_responder([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return Id::Ok;
    });
    look_ = [&](WinId) {
        type_and_enter(soon(), "missing.txt");
        // Scripted at 200, when the box for the missing file has been answered and the dialog
        // takes keys again. The result holds this name alone, so it replaced the refused one.
        type_and_enter(soon(200), "A.txt");
    };
    OpenFileName o = record(Ofn::Explorer | Ofn::FileMustExist | Ofn::PathMustExist);
    ASSERT_TRUE(get_open_file_name(&o));
    // One box for two attempts: the existing file passes the same checks without a complaint.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "missing.txt\nFile not found.\nPlease verify the correct file name was given.");
    EXPECT_EQ(boxes[0].caption, "Open");
    // The name found on disk keeps the case given; the file system resolves it.
    EXPECT_TRUE(plat::fs::equal_no_case(buf_, "T:\\A.TXT"));
}

TEST_F(FileDialogTest, SavingOverAFileAsksFirstAndAddsTheDefaultExtension) {
    std::vector<std::string> asked;
    int answer = Id::No;
    set_message_box_responder([&](const MessageBoxRequest& r) {
        asked.push_back(r.text);
        // The answer is copied before it is changed, so the first question gets No and the
        // following ones Yes.
        const int a = answer;
        answer = Id::Yes;
        return a;
    });
    look_ = [&](WinId) {
        // "b" becomes b.txt through the default extension before the check for an existing file,
        // which is why the question comes up at all. No leaves the dialog open for the second
        // attempt.
        type_and_enter(soon(), "b");
        type_and_enter(soon(200), "b");
    };
    OpenFileName o = record(Ofn::Explorer | Ofn::OverwritePrompt);
    o.def_ext = "txt";
    ASSERT_TRUE(get_save_file_name(&o));
    EXPECT_STREQ(buf_, "T:\\b.txt");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "T:\\b.txt already exists.\nDo you want to replace it?");
}

TEST_F(FileDialogTest, RecordSizesAndMissingPartsAreRefused) {
    OpenFileName o = record(Ofn::Explorer);
    // A size that matches no known layout is refused before a dialog shows, so no look is needed
    // for this call or the next.
    o.struct_size = 80;
    EXPECT_FALSE(get_open_file_name(&o));
    EXPECT_EQ(comm_dlg_extended_error(), CdErr::StructSize);
    o = record(Ofn::Explorer | Ofn::EnableHook);
    // The flag asks for a hook but the record has no function, which is reported as its own error.
    EXPECT_FALSE(get_open_file_name(&o));
    EXPECT_EQ(comm_dlg_extended_error(), CdErr::NoHook);
    o = record(Ofn::Explorer);
    // The older, shorter record is still accepted, and the dialog works as usual with it.
    o.struct_size = kOpenFileNameOldSize;
    look_ = [&](WinId) { type_and_enter(soon(), "c.doc"); };
    o.filter_index = 3;
    ASSERT_TRUE(get_open_file_name(&o));
    EXPECT_STREQ(buf_, "T:\\c.doc");
}

// ---- the hook ----

struct HookLog {
    std::vector<int32_t> events;  // WM_INITDIALOG as 0, then notification codes
    int refuse_file_ok = 0;       // FileOk answers non-zero this many times
    // Runs inside the InitDone notification and receives the hook's own child dialog. The file
    // dialog is that window's parent.
    std::function<void(WinId)> on_init_done;
    // The pointer that came with WM_INITDIALOG, kept so that a test can check it is the caller's
    // record and not a copy.
    OpenFileName* init_record = nullptr;
};
// Lets the plain hook function reach the current test's log. test_hook uses it unchecked, so tests
// that install that hook must derive from FileDialogHookTest.
HookLog* g_log = nullptr;

// Logs WM_INITDIALOG and each notification in order of arrival, then acts on two of them: InitDone
// runs the test's callback and FileOk may refuse the choice. Other messages are left to the dialog
// by returning 0.
intptr_t test_hook(WinId dlg, uint32_t msg, uintptr_t, intptr_t lp) {
    if (msg == Msg::InitDialog) {
        g_log->events.push_back(0);
        g_log->init_record = reinterpret_cast<OpenFileName*>(lp);
        return 1;
    }
    if (msg != Msg::Notify) return 0;
    const auto* n = reinterpret_cast<const OfNotify*>(lp);
    g_log->events.push_back(n->hdr.code);
    if (n->hdr.code == Cdn::InitDone && g_log->on_init_done) g_log->on_init_done(dlg);
    if (n->hdr.code == Cdn::FileOk && g_log->refuse_file_ok > 0) {
        --g_log->refuse_file_ok;
        // A refusal takes both steps: the non-zero result stored in the window, and a non-zero
        // return to say that the message was handled.
        set_window_long_ptr(dlg, Dwl::MsgResult, 1);
        return 1;
    }
    return 0;
}

class FileDialogHookTest : public FileDialogTest {
protected:
    void SetUp() override {
        FileDialogTest::SetUp();
        // Set before the test body can open a dialog and cleared before the base class tears down,
        // so g_log does not outlive log_.
        g_log = &log_;
    }
    void TearDown() override {
        g_log = nullptr;
        FileDialogTest::TearDown();
    }
    HookLog log_;
};

TEST_F(FileDialogHookTest, NotificationsComeInTheClassicOrderAndFileOkCanRefuse) {
    log_.refuse_file_ok = 1;
    look_ = [&](WinId dlg) {
        script_click(soon(), entry(dlg, 3));  // b.txt
        // The type box opens its list below it; its second entry is chosen.
        const Rect tr = window_rect(dlg_item(dlg, FileDlgId::TypeCombo));
        script_click(soon(40), {tr.left + 20, tr.top + 5});
        // Counted from the bottom of the box: 1 for the list's border, 16 for the first row and 8
        // to the middle of the second.
        script_click(soon(70), {tr.left + 20, tr.bottom + 1 + 16 + 8});
        key_at(soon(110), Vk::Return);  // refused by the hook
        // The first Return uses up the one refusal and the dialog stays open; this one goes
        // through. That is why FileOk stands twice in the expected events.
        key_at(soon(150), Vk::Return);  // taken
    };
    OpenFileName o = record(Ofn::Explorer | Ofn::EnableHook);
    o.hook = test_hook;
    o.cust_data = 77;
    ASSERT_TRUE(get_open_file_name(&o));
    EXPECT_EQ(log_.init_record, &o);
    // FolderChange comes right after InitDone, for the first filling of the list. The click on
    // b.txt then gives SelChange and the second type gives TypeChange.
    const std::vector<int32_t> want{0,          Cdn::InitDone,   Cdn::FolderChange, Cdn::SelChange,
                                    Cdn::TypeChange, Cdn::FileOk, Cdn::FileOk};
    EXPECT_EQ(log_.events, want);
    EXPECT_EQ(o.filter_index, 2u);
    EXPECT_STREQ(buf_, "T:\\b.txt");
}

TEST_F(FileDialogHookTest, QueriesAnswerAndChangeTheDialog) {
    std::string spec, path, folder;
    intptr_t small_answer = 0;
    bool ok_text_changed = false, read_only_hidden = false;
    log_.on_init_done = [&](WinId hook_dlg) {
        // The queries are answered by the file dialog, so they go to the parent of the window the
        // hook was given.
        const WinId dlg = parent(hook_dlg);
        char b[64] = {};
        set_dlg_item_text(dlg, FileDlgId::Name, "song");
        send_message(dlg, Cdm::GetSpec, sizeof(b), reinterpret_cast<intptr_t>(b));
        // Copied into a string at once, since the next query writes into the same buffer.
        spec = b;
        send_message(dlg, Cdm::GetFilePath, sizeof(b), reinterpret_cast<intptr_t>(b));
        path = b;
        send_message(dlg, Cdm::GetFolderPath, sizeof(b), reinterpret_cast<intptr_t>(b));
        folder = b;
        char tiny[2] = {'x', 0};
        // A buffer that is too small is left alone, and the answer is the size needed: "T:\\song"
        // has 7 characters, which with the null makes 8.
        small_answer = send_message(dlg, Cdm::GetFilePath, sizeof(tiny), reinterpret_cast<intptr_t>(tiny));
        EXPECT_EQ(tiny[0], 'x');
        send_message(dlg, Cdm::SetControlText, FileDlgId::Ok, reinterpret_cast<intptr_t>("Choose"));
        ok_text_changed = window_text(dlg_item(dlg, FileDlgId::Ok)) == "Choose";
        send_message(dlg, Cdm::HideControl, FileDlgId::ReadOnly, 0);
        read_only_hidden = !is_visible(dlg_item(dlg, FileDlgId::ReadOnly));
        // Takes effect when the name is accepted: "song" has no extension, so the result is
        // song.arr.
        send_message(dlg, Cdm::SetDefExt, 0, reinterpret_cast<intptr_t>("arr"));
    };
    // The name set during InitDone is still in the field when the dialog shows, so a Return alone
    // accepts it. A save dialog does not need the file to exist.
    look_ = [&](WinId) { key_at(soon(), Vk::Return); };
    OpenFileName o = record(Ofn::Explorer | Ofn::EnableHook);
    o.hook = test_hook;
    ASSERT_TRUE(get_save_file_name(&o));
    EXPECT_EQ(spec, "song");
    EXPECT_EQ(path, "T:\\song");
    EXPECT_EQ(folder, "T:\\");
    EXPECT_EQ(small_answer, 8);
    EXPECT_TRUE(ok_text_changed);
    EXPECT_TRUE(read_only_hidden);
    EXPECT_STREQ(buf_, "T:\\song.arr");
}

TEST_F(FileDialogHookTest, AChildTemplateGrowsTheDialogAndClosePostedCancels) {
    int plain_height = 0, panel_height = 0, panel_top = 0, list_bottom = 0;
    look_ = [&](WinId dlg) {
        plain_height = window_rect(dlg).bottom - window_rect(dlg).top;
        // Posted, so that the dialog's loop handles it after this look has returned and not in the
        // middle of it.
        post_message(dlg, Msg::Close, 0, 0);
    };
    OpenFileName o = record(Ofn::Explorer);
    EXPECT_FALSE(get_open_file_name(&o));
    EXPECT_EQ(comm_dlg_extended_error(), 0u);

    plat::res::DialogTemplate panel = make_template(Style::Child | Ds::Control, 200, 40);
    add_control(panel, plat::res::ResName(kButtonClass), "Extra", 500, Bs::AutoCheckBox, 4, 4, 60, 10);
    g_looked = false;
    look_ = [&](WinId dlg) {
        panel_height = window_rect(dlg).bottom - window_rect(dlg).top;
        // Finds the panel by its window class, as it is a dialog created as a child of the file
        // dialog.
        const WinId extra = find_window_ex(dlg, {}, kDialogClass, "");
        EXPECT_TRUE(extra);
        panel_top = window_rect(extra).top;
        // Despite the variable's name this is the bottom of the name field. The panel must begin
        // below it, not just below the list.
        list_bottom = window_rect(dlg_item(dlg, FileDlgId::Name)).bottom;
        key_at(soon(), Vk::Escape);
    };
    o = record(Ofn::Explorer | Ofn::EnableHook | Ofn::EnableTemplateHandle);
    o.hook = test_hook;
    // The record holds only a pointer, so the template must live until the call returns.
    o.template_handle = &panel;
    EXPECT_FALSE(get_open_file_name(&o));
    EXPECT_GT(plain_height, 0);
    // The panel is 40 dialog units high, and the dialog must grow by more than 40 pixels to hold
    // it.
    EXPECT_GT(panel_height, plain_height + 40);
    EXPECT_GT(panel_top, list_bottom);
}

TEST_F(FileDialogHookTest, ThePanelControl1119PlacesTheStandardControls) {
    int plain_left = 0, moved_left = 0, extra_left = 0;
    look_ = [&](WinId dlg) {
        // Measured from the dialog's own left edge, so that its position on the screen does not
        // matter when the two runs are compared.
        plain_left = window_rect(dlg_item(dlg, FileDlgId::FileList)).left - window_rect(dlg).left;
        key_at(soon(), Vk::Escape);
    };
    OpenFileName o = record(Ofn::Explorer);
    EXPECT_FALSE(get_open_file_name(&o));
    // The standard controls go where the panel's control 1119 stands, 60 units to the right;
    // the panel's own check box stays left of them.
    plat::res::DialogTemplate panel = make_template(Style::Child | Ds::Control, 345, 170);
    // Marks the room for the standard controls: it starts 60 units in and is 280 by 164 inside a
    // panel of 345 by 170.
    add_control(panel, plat::res::ResName(kStaticClass), "", FileDlgId::Panel, 0, 60, 0, 280, 164);
    // The check box runs from 4 to 54 units, so it ends before the marked area begins at 60.
    add_control(panel, plat::res::ResName(kButtonClass), "Extra", 500, Bs::AutoCheckBox, 4, 20, 50, 10);
    g_looked = false;
    look_ = [&](WinId dlg) {
        moved_left = window_rect(dlg_item(dlg, FileDlgId::FileList)).left - window_rect(dlg).left;
        const WinId child = find_window_ex(dlg, {}, kDialogClass, "");
        extra_left = window_rect(dlg_item(child, 500)).left - window_rect(dlg).left;
        key_at(soon(), Vk::Escape);
    };
    o = record(Ofn::Explorer | Ofn::EnableHook | Ofn::EnableTemplateHandle);
    o.hook = test_hook;
    o.template_handle = &panel;
    EXPECT_FALSE(get_open_file_name(&o));
    EXPECT_GT(moved_left, plain_left + 60);
    EXPECT_LT(extra_left, moved_left);
}

// A subclass of the OK button that keeps its caption and takes the click itself.
WndProc g_ok_proc = nullptr;
// Filled by the subclass at the click and read after the dialog has gone. It is a global because a
// window procedure cannot capture, so the test clears it first.
std::string g_taken_folder;
// Answers caption changes other than "Pick" as done without making them. On the button's release
// it asks the dialog for its folder and posts a close. The release is then passed on to the
// original procedure.
intptr_t ok_subclass(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == Msg::SetText && std::string_view(reinterpret_cast<const char*>(lp)) != "Pick") return 1;
    if (msg == Msg::LButtonUp) {
        const WinId dlg = parent(w);
        char b[64] = {};
        send_message(dlg, Cdm::GetFolderPath, sizeof(b), reinterpret_cast<intptr_t>(b));
        g_taken_folder = b;
        post_message(dlg, Msg::Close, 0, 0);
    }
    return call_window_proc(g_ok_proc, w, msg, wp, lp);
}

TEST_F(FileDialogHookTest, ASubclassedOkButtonTakesTheClickAndKeepsItsCaption) {
    std::string caption;
    g_taken_folder.clear();
    log_.on_init_done = [&](WinId hook_dlg) {
        const WinId ok = dlg_item(parent(hook_dlg), FileDlgId::Ok);
        // Installed during InitDone, before the dialog shows. The caption set next already goes
        // through the subclass, which lets "Pick" pass and stops the later "Other".
        g_ok_proc = set_window_proc(ok, ok_subclass);
        set_window_text(ok, "Pick");
        send_message(parent(hook_dlg), Cdm::SetControlText, FileDlgId::Ok, reinterpret_cast<intptr_t>("Other"));
        caption = window_text(ok);
    };
    look_ = [&](WinId dlg) {
        const Rect r = window_rect(dlg_item(dlg, FileDlgId::Ok));
        script_click(soon(), {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    };
    OpenFileName o = record(Ofn::Explorer | Ofn::EnableHook);
    o.hook = test_hook;
    EXPECT_FALSE(get_save_file_name(&o));
    EXPECT_EQ(comm_dlg_extended_error(), 0u);
    EXPECT_EQ(caption, "Pick");
    EXPECT_EQ(g_taken_folder, "T:\\");
    // The dialog ended by the posted close, which counts as a cancel, so the hook was not asked to
    // agree to a file.
    EXPECT_EQ(std::count(log_.events.begin(), log_.events.end(), Cdn::FileOk), 0);
}

TEST_F(FileDialogTest, ThePositionIsRememberedAcrossRuns) {
    Rect first{}, second{};
    look_ = [&](WinId dlg) {
        // Moves the dialog without changing its size or its place in the stack. Cancelling
        // afterwards is enough for the position to be kept.
        set_window_pos(dlg, {}, 33, 44, 0, 0, Swp::NoSize | Swp::NoZOrder);
        first = window_rect(dlg);
        key_at(soon(), Vk::Escape);
    };
    OpenFileName o = record(Ofn::Explorer);
    EXPECT_FALSE(get_open_file_name(&o));
    g_looked = false;
    look_ = [&](WinId dlg) {
        // Read as soon as the second dialog shows and before anything moves it, so it is the
        // position the dialog chose itself.
        second = window_rect(dlg);
        key_at(soon(), Vk::Escape);
    };
    EXPECT_FALSE(get_open_file_name(&o));
    EXPECT_EQ(first.left, 33);
    EXPECT_EQ(second.left, 33);
    EXPECT_EQ(second.top, 44);
}

// Runs once at a point of virtual time, inside whatever loop is running then.
std::function<void()> g_later;
// Timers repeat, so it is stopped first. The function is moved into a local before it runs, so
// that it may call at_time again without replacing itself while running.
void later_proc(WinId, uint32_t, uintptr_t id, uint32_t) {
    kill_timer({}, id);
    if (auto f = std::move(g_later)) f();
}
// There is one slot: a second call before the first has fired replaces its function. The callback
// runs after the caller has returned, so it must not hold references to the caller's locals.
void at_time(uint32_t delay_ms, std::function<void()> f) {
    g_later = std::move(f);
    set_timer({}, 0, delay_ms, later_proc);
}

// The selection box alone in a window: its open list under the mouse and the keys, and what
// the parent hears.
class SelectBoxTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        // The selection box class has to be registered before a window of it can be created below.
        register_list_controls();
        parent_ = top("Box", 100, 100, 300, 300);
        // Records the notification codes of the box with id 7 and returns no answer, so that the
        // parent's usual handling goes on.
        on(parent_, [this](WinId, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
            if (msg == Msg::Command && low_word(wp) == 7) heard_.push_back(high_word(wp));
            return std::nullopt;
        });
        box_ = child(parent_, 10, 10, 150, 20, 7, Style::Child | Style::Visible, kSelectBoxClass);
        ASSERT_TRUE(box_);
        fill(4);
        send_message(box_, Cb::SetCurSel, 0, 0);
        set_active_window(parent_);
        set_focus(box_);
        ASSERT_TRUE(pump_until_idle());
    }
    void fill(int n) {
        send_message(box_, Cb::ResetContent, 0, 0);
        for (int i = 0; i < n; ++i) {
            const std::string t = "Entry " + std::to_string(i);
            send_message(box_, Cb::AddString, 0, reinterpret_cast<intptr_t>(t.c_str()));
        }
    }
    Point on_box() const { return client_to_screen(box_, {20, 10}); }
    // The screen point of a row of the open list.
    static Point row(int r) {
        // The open list is a window of its own, found by its class, and must be open when this is
        // called. Rows are 16 high and counted from the first visible one, so in a scrolled list
        // row 0 is not entry 0.
        const WinId drop = find_window(kDropListClass, "");
        EXPECT_TRUE(drop);
        return client_to_screen(drop, {20, r * 16 + 8});
    }
    intptr_t current() const { return send_message(box_, Cb::GetCurSel, 0, 0); }
    bool open() const { return send_message(box_, Cb::GetDroppedState, 0, 0) != 0; }
    // With alt_first, Alt covers the first key only: {Down, Down, Escape} means Alt+Down, then a
    // plain Down, then Escape. An Alt held longer would change the meaning of the later keys.
    void keys(std::initializer_list<uint16_t> vks, bool alt_first = false) {
        uint32_t t = soon();
        if (alt_first) script_key(t++, Vk::Menu, true);
        for (uint16_t vk : vks) {
            script_key(t++, vk, true);
            script_key(t++, vk, false);
            if (alt_first) {
                script_key(t++, Vk::Menu, false);
                alt_first = false;
            }
        }
        ASSERT_TRUE(pump_until_idle());
    }

    WinId parent_, box_;
    std::vector<uint16_t> heard_;
};

TEST_F(SelectBoxTest, TheListOpensAndChoosesByMouseAndKeys) {
    using Codes = std::vector<uint16_t>;
    const Codes chose = {Cbn::DropDown, Cbn::SelEndOk, Cbn::CloseUp, Cbn::SelChange};
    const Codes kept = {Cbn::DropDown, Cbn::SelEndCancel, Cbn::CloseUp};
    // A click opens it with the current entry highlighted; a click on an entry takes it.
    script_click(soon(), on_box());
    ASSERT_TRUE(pump_until_idle());
    ASSERT_TRUE(open());
    // While the list is open the box holds the mouse capture, which lets it notice a click outside
    // and close.
    EXPECT_EQ(capture_window(), box_);
    // Passing over row 1 must not choose it; the click on row 2 decides.
    script_move(soon(), row(1));
    script_click(soon(10), row(2));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_FALSE(open());
    EXPECT_FALSE(find_window(kDropListClass, ""));
    EXPECT_FALSE(capture_window());
    EXPECT_EQ(current(), 2);
    // heard_ has not been cleared since SetUp, so an exact match also shows that filling the box
    // and setting its entry by message notify nothing.
    EXPECT_EQ(heard_, chose);

    // The cases build on one another, so their order matters: each starts from the entry the one
    // before left, and current is the entry after the action. From 2, Up gives 1; Escape keeps 1;
    // End gives 3, which the rest leave alone.
    struct Case {
        const char* what;
        std::function<void()> act;
        intptr_t current;
        Codes heard;
    };
    const Case cases[] = {
        {"F4, Up and Enter", [&] { keys({Vk::F4, Vk::Up, Vk::Return}); }, 1, chose},
        {"Alt+Down, Down and Escape", [&] { keys({Vk::Down, Vk::Down, Vk::Escape}, true); }, 1, kept},
        {"Alt+Down, End and Alt+Up", [&] { keys({Vk::Down}, true); keys({Vk::End}); keys({Vk::Up}, true); }, 3, chose},
        {"a click elsewhere",
         [&] {
             script_click(soon(), on_box());
             script_click(soon(40), client_to_screen(parent_, {250, 250}));
             ASSERT_TRUE(pump_until_idle());
         },
         3, kept},
        {"a second click on the box",
         [&] {
             script_click(soon(), on_box());
             script_click(soon(40), on_box());
             ASSERT_TRUE(pump_until_idle());
         },
         3, kept},
        {"the same entry again", [&] { keys({Vk::F4, Vk::Return}); }, 3,
         Codes{Cbn::DropDown, Cbn::SelEndOk, Cbn::CloseUp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heard_.clear();
        c.act();
        EXPECT_FALSE(open());
        EXPECT_EQ(current(), c.current);
        EXPECT_EQ(heard_, c.heard);
    }
    // Closed, the arrows still step through the entries.
    heard_.clear();
    // Without an open list Up goes from entry 3 to 2 and sends SelChange alone, with none of the
    // codes for opening and closing.
    keys({Vk::Up});
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(heard_, Codes{Cbn::SelChange});
}

TEST_F(SelectBoxTest, ALongListScrollsToShowItsEntries) {
    fill(12);
    // With the last of 12 entries current, the 8 visible rows are entries 4 to 11.
    send_message(box_, Cb::SetCurSel, 11, 0);
    const auto click = [](Point p) {
        script_click(soon(), p);
        ASSERT_TRUE(pump_until_idle());
    };
    // The list shows 8 entries ending with the current one: its first row is entry 4.
    click(on_box());
    const WinId drop = find_window(kDropListClass, "");
    ASSERT_TRUE(drop);
    // Eight rows of 16 and a border of 1 above and below: 130.
    EXPECT_EQ(window_rect(drop).height(), 8 * 16 + 2);
    EXPECT_EQ(window_rect(drop).top, window_rect(box_).bottom);
    click(row(0));
    EXPECT_EQ(current(), 4);
    // Its scroll bar's down arrow moves it by one: row 0 is entry 1 then; the wheel by three.
    click(on_box());
    const Rect dr = window_rect(find_window(kDropListClass, ""));
    // Eight pixels in from the lower right corner lies the scroll bar's down arrow. The list had
    // opened at entry 0, since the current entry 4 fits in its first eight rows.
    click({dr.right - 8, dr.bottom - 8});
    ASSERT_TRUE(open());
    click(row(0));
    EXPECT_EQ(current(), 1);
    click(on_box());
    // One notch towards the user moves the list by three rows, so row 0 goes from entry 0 to entry
    // 3.
    script_wheel(soon(), -120);
    ASSERT_TRUE(pump_until_idle());
    click(row(0));
    EXPECT_EQ(current(), 3);
}

TEST_F(FileDialogTest, TheTypeAndLookInListsChooseByMouseAndAltDigitsPickATypeByNumber) {
    // The type list: a click opens it, a click on "All files" takes it.
    look_ = [&](WinId dlg) {
        const WinId types = dlg_item(dlg, FileDlgId::TypeCombo);
        const Point at = client_to_screen(types, {20, 8});
        script_click(soon(), at);
        // The list does not exist until the scripted click has been handled, so finding it is put
        // off by a timer. The function captures by value because the look has returned by then.
        at_time(30, [=] {
            const WinId drop = find_window(kDropListClass, "");
            ASSERT_TRUE(drop);
            // Row 2 is the third type, "All files"; its middle is at 2 * 16 + 8.
            script_click(soon(), client_to_screen(drop, {20, 2 * 16 + 8}));
            key_at(soon(40), Vk::Escape);
        });
    };
    OpenFileName o = record(Ofn::Explorer | Ofn::HideReadOnly);
    EXPECT_FALSE(get_open_file_name(&o));
    EXPECT_EQ(o.filter_index, 3u);
    // Alt+2 picks the second type, Alt+9 the last one there is.
    const std::pair<uint16_t, uint32_t> digits[] = {{'2', 2u}, {'9', 3u}, {'1', 1u}};
    for (const auto& [digit, want] : digits) {
        g_looked = false;
        // The digit is captured under a new name because a structured binding cannot be captured
        // directly in C++17.
        look_ = [d = digit](WinId) {
            const uint32_t t = soon();
            script_key(t, Vk::Menu, true);
            script_key(t + 1, d, true);
            script_key(t + 2, d, false);
            script_key(t + 3, Vk::Menu, false);
            key_at(t + 20, Vk::Escape);
        };
        o = record(Ofn::Explorer | Ofn::HideReadOnly);
        o.filter_index = 3;
        EXPECT_FALSE(get_open_file_name(&o));
        EXPECT_EQ(o.filter_index, want) << static_cast<char>(digit);
    }
    // The look-in list: from T:\Zed its first entry goes up to the root.
    g_looked = false;
    look_ = [&](WinId dlg) {
        const WinId look_in = dlg_item(dlg, FileDlgId::LookIn);
        // The list holds the path down to the open folder: the root and Zed.
        EXPECT_EQ(send_message(look_in, Cb::GetCount, 0, 0), 2);
        script_click(soon(), client_to_screen(look_in, {20, 8}));
        at_time(30, [=] {
            const WinId drop = find_window(kDropListClass, "");
            ASSERT_TRUE(drop);
            // Row 0 is the root. b.txt exists there and not in Zed, so the result proves that the
            // folder changed.
            script_click(soon(), client_to_screen(drop, {20, 8}));
            // Alt+N goes to the name field ("File &name:"), where the name is typed.
            const uint32_t t = soon(30);
            script_key(t, Vk::Menu, true);
            script_key(t + 1, 'N', true);
            script_key(t + 2, 'N', false);
            script_key(t + 3, Vk::Menu, false);
            type_and_enter(t + 10, "b.txt");
        });
    };
    o = record(Ofn::Explorer | Ofn::HideReadOnly);
    o.initial_dir = "T:\\Zed";
    EXPECT_TRUE(get_open_file_name(&o));
    EXPECT_STREQ(buf_, "T:\\b.txt");
}

TEST_F(FileDialogTest, AnOpenTypeListLooksClassic) {
    plat::gfx::GdiId shot;
    look_ = [&](WinId dlg) {
        send_message(dlg_item(dlg, FileDlgId::TypeCombo), Cb::ShowDropDown, 1, 0);
        // dlg is a parameter of the look and is gone when the timer fires, so it is copied. shot
        // belongs to the test body and outlives the dialog, so a reference is fine.
        at_time(10, [&, dlg] {
            const WinId drop = find_window(kDropListClass, "");
            // The list is painted now and not when the loop gets to it, because the screen is
            // grabbed straight afterwards.
            update_window(drop);
            Rect r = window_rect(dlg);  // the list reaches below the dialog
            r.bottom = std::max(r.bottom, window_rect(drop).bottom);
            shot = grab_screen(r);
            key_at(soon(), Vk::Escape);
            // Two Escapes are needed: the first closes the open list and the second cancels the
            // dialog.
            key_at(soon(10), Vk::Escape);
        });
    };
    OpenFileName o = record(Ofn::Explorer);
    EXPECT_FALSE(get_open_file_name(&o));
    // The picture is taken while the dialog is open and compared after it has closed, when no
    // window is left waiting for input.
    expect_golden_bitmap(shot, "file_dialog_type_list.png");
}

TEST_F(FileDialogTest, TheOpenDialogLooksClassic) {
    plat::gfx::GdiId shot;
    look_ = [&](WinId dlg) {
        // Entry 3 is b.txt, behind two folders and A.TXT, so the picture includes a selected file.
        file_list_select(dlg_item(dlg, FileDlgId::FileList), 3);
        // Brings the dialog's painting up to date before the grab, which would otherwise catch it
        // without the new selection.
        update_window(dlg);
        shot = grab_screen(window_rect(dlg));
        key_at(soon(), Vk::Escape);
    };
    OpenFileName o = record(Ofn::Explorer);
    EXPECT_FALSE(get_open_file_name(&o));
    expect_golden_bitmap(shot, "file_dialog_open.png");
}

}  // namespace
}  // namespace wintest
