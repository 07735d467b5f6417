// The file selector over the platform's dialog on a drive mapped to a temporary folder, chosen
// by scripted keys; the remembered folders in memory and in the registry.

#include <cstring>
#include <functional>
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/hook.h"
#include "shell/dialogs/file_selector.h"
#include "shell/start/settings_store.h"
#include "shell/tests/shell_fixture.h"

namespace selector_tests {

using namespace shellstart;
namespace reg = plat::reg;

// The hook is a plain function and carries no test data, so the callback reaches it through this
// global. It points at the fixture's look_ member itself, so a test may assign look_ at any time
// before it opens the dialog.
std::function<void(pw::WinId)>* g_look = nullptr;
// Makes the look run once per dialog. A test that opens a second dialog has to clear it first.
bool g_looked = false;

// Runs the test's look once, when the file dialog first shows in its loop.
intptr_t look_hook(int, uintptr_t, intptr_t lp)
{
    // For a message filter hook, lp carries the address of the message about to be handled.
    const auto* m = reinterpret_cast<const pw::Message*>(lp);
    if (g_look == nullptr || g_looked || !m->win)
        return 0;
    // The message may belong to a control inside the dialog, so climb to the top-level window
    // before asking for dialog items.
    const pw::WinId dlg = pw::ancestor(m->win, pw::Ga::Root);
    // A window without a file list, such as a message box, is not the file dialog. A dialog still
    // being built is passed over too, and a later message tries again.
    if (!pw::dlg_item(dlg, pw::FileDlgId::FileList) || !pw::is_visible(dlg))
        return 0;
    // Set before the call, because the look itself sends messages and must not be entered a second
    // time from within.
    g_looked = true;
    (*g_look)(dlg);

    return 0;
}

// Runs the modal selector without a user. SetUp installs look_hook, the dialog's loop calls look_
// through it, and look_ schedules keys on the virtual clock that end the dialog, after which
// file_dialog returns to the test. The remembered folders are globals of the shell, so they are
// emptied both before and after a test.
class FileSelector : public ProgramFolder {
protected:
    void SetUp() override
    {
        // The base class goes first, since the drive below is made inside its folder_.
        ProgramFolder::SetUp();
        // The dialog makes the chosen folder the current one, as the system's does.
        start_folder_ = plat::fs::current_directory();
        ASSERT_TRUE(reg::use_memory_store());
        ASSERT_EQ(load_language_module(), 1);
        pw::reset_file_dialog_position();
        const fs::path drive = folder_ / "drive";
        fs::create_directories(drive / "songs");
        fs::create_directories(drive / "arr");
        // With T: standing for the temporary folder, the tests can expect fixed paths. The mapping
        // has to exist before make() runs, as its paths start with T:.
        ASSERT_TRUE(plat::fs::map_drive('T', drive.string()));
        for (const char* f : {"T:\\songs\\one.all", "T:\\arr\\b.arr", "T:\\songs\\notes.txt"})
            make(f);
        hook_ = pw::set_hook(pw::HookKind::MsgFilter, look_hook);
        g_look = &look_;
        g_looked = false;
        // Pointer and count are cleared together; a count left above zero would describe freed
        // entries.
        std::free(remembered_folders);
        remembered_folders = nullptr;
        remembered_folder_count = 0;
        last_song_name[0] = 0;
        // The platform's profile: NT 5.1.
        winNT = 1;
        windows_version = 5;
    }
    void TearDown() override
    {
        // The hook goes before the pointer it reads, and both go before look_ is destroyed with
        // the fixture.
        pw::unhook(hook_);
        g_look = nullptr;
        std::free(remembered_folders);
        remembered_folders = nullptr;
        remembered_folder_count = 0;
        plat::fs::unmap_drive('T');
        // A dialog may have left the current folder on the mapped drive, so later tests get the
        // old one back.
        plat::fs::set_current_directory(start_folder_);
        ProgramFolder::TearDown();
    }

    static void make(const char* path)
    {
        const plat::fs::FileRef f =
            plat::fs::file_open(path, plat::fs::AccessWrite, 0, plat::fs::Disposition::CreateAlways);
        // A failed ASSERT leaves only this helper, not the calling test, so the path is added to
        // the message to show which file is missing.
        ASSERT_TRUE(f) << path;
        plat::fs::file_close(f);
    }
    // Scripted keys take absolute times on the virtual clock, hence now plus a small delay.
    static uint32_t soon(uint32_t ms = 10) { return plat::clock_ms() + ms; }
    static void type_and_enter(uint32_t at, std::string_view text)
    {
        pw::script_text(at, text);
        // Enter has to come after the last typed character, so the delay grows with the text: 10
        // ms plus 3 ms per character. The 12 characters of T:\arr\b.arr put it 46 ms after the
        // start.
        const uint32_t after = at + 10 + 3 * uint32_t(text.size());
        pw::script_key(after, pw::Vk::Return, true);
        pw::script_key(after + 1, pw::Vk::Return, false);
    }
    static void escape(uint32_t at)
    {
        pw::script_key(at, pw::Vk::Escape, true);
        pw::script_key(at + 1, pw::Vk::Escape, false);
    }

    // As a member it covers SetUp, the test and TearDown, so the times from soon() and the
    // scripted keys share one clock.
    plat::VirtualClockScope clock_;
    std::string start_folder_;
    pw::HookId hook_;
    std::function<void(pw::WinId)> look_;
    char path_[kSelectorPathSize] = {};
    // The filter texts sit in writable arrays that are new for each test, because file_dialog
    // leaves a filter entry reading as its bare pattern.
    char songs_[64] = "Songs (*.all)";
    char arrangements_[64] = "Arrangements (*.arr)";
};

TEST_F(FileSelector, RemembersOneFolderPerExtensionWithoutRegardToCase)
{
    set_ext_directory("T:\\songs\\one.all");
    // The key is the first three letters of the extension, in any case, so WAVE is found again as
    // wav.
    set_ext_directory("T:\\sounds\\kick.WAVE");
    set_ext_directory("T:\\other\\noext");  // no extension: nothing
    set_ext_directory("");
    set_ext_directory(nullptr);
    // Five calls leave two entries: the name without an extension, the empty path and the null add
    // nothing.
    ASSERT_EQ(remembered_folder_count, 2);
    EXPECT_STREQ(get_ext_directory("all"), "T:\\songs");
    EXPECT_STREQ(get_ext_directory("ALL"), "T:\\songs");
    // A lookup accepts a bare extension, a pattern or a file name; what follows the dot is cut to
    // three letters in the same way.
    EXPECT_STREQ(get_ext_directory("*.wav"), "T:\\sounds");
    EXPECT_STREQ(get_ext_directory("wav"), "T:\\sounds");
    EXPECT_STREQ(get_ext_directory("x.wave"), "T:\\sounds");
    EXPECT_EQ(get_ext_directory("arr"), nullptr);
    EXPECT_EQ(get_ext_directory("noext-name"), nullptr);
    EXPECT_EQ(get_ext_directory(""), nullptr);
    // A second folder for the same extension replaces the first.
    set_ext_directory("T:\\new\\two.All");
    // All differs from all only in case, so the entry is overwritten and the count stays at two.
    EXPECT_EQ(remembered_folder_count, 2);
    EXPECT_STREQ(get_ext_directory("all"), "T:\\new");
    // A file at a drive's root keeps the colon's backslash.
    set_ext_directory("T:\\root.mid");
    EXPECT_STREQ(get_ext_directory("mid"), "T:\\");
}

TEST_F(FileSelector, RegistryValuesWithAndWithoutTerminatorLoadAndSaveBack)
{
    ASSERT_EQ(registry_write_string(kDirectoriesKey, "all", "C:\\songs"), 1);  // no terminator
    const char with_zero[] = "C:\\waves";
    // sizeof counts the closing zero, so 9 bytes are stored for 8 characters. Loading must give
    // the same kind of folder for both forms.
    ASSERT_EQ(registry_write(kDirectoriesKey, "wav", with_zero, sizeof(with_zero), kRegText), 1);
    // A value name of four letters is skipped on loading, not shortened to aif as a file's
    // extension would be.
    ASSERT_EQ(registry_write_string(kDirectoriesKey, "aiff", "C:\\framework"), 1);  // not ours
    const std::string overlong(400, 'x');
    ASSERT_EQ(registry_write_string(kDirectoriesKey, "mid", overlong.c_str()), 1);

    load_remembered_folders();
    EXPECT_STREQ(get_ext_directory("all"), "C:\\songs");
    EXPECT_STREQ(get_ext_directory("wav"), "C:\\waves");
    EXPECT_EQ(get_ext_directory("aif"), nullptr);
    ASSERT_NE(get_ext_directory("mid"), nullptr);
    // The 400 characters are cut to the entry's size less one, which leaves room for the
    // terminator.
    EXPECT_EQ(std::strlen(get_ext_directory("mid")), size_t(kFolderSize - 1));

    set_ext_directory("C:\\parts\\a.prt");
    std::strcpy(initial_directory, "C:\\songs");
    save_remembered_folders();
    // Saving also frees the list, so a pointer obtained from get_ext_directory must not be used
    // after it.
    EXPECT_EQ(remembered_folder_count, 0);
    EXPECT_EQ(remembered_folders, nullptr);

    char stored[32] = {};
    // Reading one byte less than the zeroed buffer holds keeps the text terminated even if the
    // stored value has no zero.
    ASSERT_EQ(registry_read(kDirectoriesKey, "prt", stored, sizeof(stored) - 1), 1);
    EXPECT_STREQ(stored, "C:\\parts");
    uint32_t n = 0;
    ASSERT_EQ(registry_value_count(kDirectoriesKey, &n), 1);
    // The five values are all, wav, aiff, mid and prt. The initial directory is therefore not
    // stored as a value under this key.
    EXPECT_EQ(n, 5u);  // the framework's value stays
    // Cleared so that the text checked below can only come from the registry.
    initial_directory[0] = 0;
    load_remembered_folders();
    EXPECT_STREQ(get_ext_directory("prt"), "C:\\parts");
    EXPECT_STREQ(initial_directory, "C:\\songs");
    // The enlarged mode is a setting only where the dialogs cannot be resized.
    EXPECT_EQ(registry_read(kSettingsKey, kLargeOpenSave, &n, 4), 0);
    // Posing as a system outside the NT line makes the same save call write the large mode, which
    // it left out above.
    winNT = 0;
    windows_version = 95;
    selector_large_mode = 1;
    save_remembered_folders();
    // Reset in memory, so the 1 seen after loading was read back.
    selector_large_mode = 0;
    load_remembered_folders();
    EXPECT_EQ(selector_large_mode, 1);
    ASSERT_EQ(registry_read(kSettingsKey, kLargeOpenSave, &n, 4), 1);
    EXPECT_EQ(n, 1u);
}

TEST_F(FileSelector, PathHelpers)
{
    char folder[kSelectorPathSize];
    char name[kSelectorPathSize];
    // The result is the index of the last separator, or -1 without one, and the folder part keeps
    // that separator. In C:\songs\a.all the second backslash is at index 8; in C:a.all the colon
    // at index 1 takes its place.
    struct Case {
        const char* path;
        int at;
        const char* folder;
        const char* name;
    } cases[] = {
        {"C:\\songs\\a.all", 8, "C:\\songs\\", "a.all"},
        {"C:a.all", 1, "C:", "a.all"},
        {"a.all", -1, "", "a.all"},
        {"C:\\songs\\", 8, "C:\\songs\\", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_path(folder, name, c.path), c.at) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
    // Either output may be null when only the position is wanted.
    EXPECT_EQ(split_path(nullptr, nullptr, "x\\y"), 1);
    EXPECT_STREQ(extension_of("a.b.MID"), "MID");
    EXPECT_EQ(extension_of("name"), nullptr);
    EXPECT_EQ(has_extension("T:\\x.MiD", "mid"), 1);
    // Here the whole extension counts, unlike the three-letter key of the remembered folders.
    EXPECT_EQ(has_extension("T:\\x.midi", "mid"), 0);
    EXPECT_EQ(has_extension("T:\\x", "mid"), 0);
    EXPECT_EQ(file_readable("T:\\songs\\one.all"), 1);
    EXPECT_EQ(file_readable("T:\\songs\\missing.all"), 0);
    // A folder exists but is not a readable file.
    EXPECT_EQ(file_readable("T:\\songs"), 0);
    EXPECT_EQ(file_readable(""), 0);
}

TEST_F(FileSelector, CombinedEntryFindsTheTypeOfTheChosenFile)
{
    std::vector<std::string> shown_filters;
    look_ = [&](pw::WinId dlg) {
        const pw::WinId types = pw::dlg_item(dlg, pw::FileDlgId::TypeCombo);
        const int count = int(pw::send_message(types, pw::Cb::GetCount, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[128] = {};
            pw::send_message(types, pw::Cb::GetLbText, uintptr_t(i), reinterpret_cast<intptr_t>(text));
            shown_filters.emplace_back(text);
        }
        // The keys are only scheduled here; they arrive once the look has returned and the
        // dialog's loop runs on.
        type_and_enter(soon(), "T:\\arr\\b.arr");
    };
    const char* filters[] = {songs_, arrangements_, nullptr};
    std::strcpy(path_, "T:\\songs\\");
    // There are two filters, so 3 selects the combined entry the dialog adds after them. The
    // answer is not 3 but 2, the position of the filter that matches b.arr.
    EXPECT_EQ(file_dialog(path_, filters, 3, 0, kSelectOpen, "Open"), 2);
    EXPECT_EQ(shown_filters, (std::vector<std::string>{"Songs (*.all)", "Arrangements (*.arr)", "Songs, Arrangements"}));
    EXPECT_STREQ(path_, "T:\\arr\\b.arr");
    EXPECT_STREQ(get_ext_directory("arr"), "T:\\arr");
    EXPECT_STREQ(initial_directory, "T:\\arr");
    EXPECT_EQ(selector_template(), 0);
}

TEST_F(FileSelector, TypeMaskGivesTheBitOfTheChosenFilter)
{
    look_ = [&](pw::WinId) { type_and_enter(soon(), "T:\\arr\\b.arr"); };
    const char* filters[] = {songs_, arrangements_, nullptr};
    // With a type mask the answer is a bit instead of a position: the second filter gives 4, and
    // the first gives 2 further down.
    EXPECT_EQ(file_dialog(path_, filters, 2, 2 + 4 + 8, kSelectOpen, "Open"), 4);
    // The song bit remembers the chosen song's name.
    g_looked = false;
    // Without clearing g_looked above, this look would not run and no key would end the second
    // dialog.
    look_ = [&](pw::WinId) { type_and_enter(soon(), "T:\\songs\\one.all"); };
    EXPECT_EQ(file_dialog(path_, filters, 1, 2 + 4 + 8, kSelectOpen, "Open"), 2);
    EXPECT_STREQ(last_song_name, "one.all");
}

TEST_F(FileSelector, StarPatternOfTheStartPathStartsInTheRememberedFolder)
{
    set_ext_directory("T:\\songs\\x.all");
    std::string listed;
    look_ = [&](pw::WinId dlg) {
        char folder[kSelectorPathSize] = {};
        pw::send_message(dlg, pw::Cdm::GetFolderPath, sizeof(folder), reinterpret_cast<intptr_t>(folder));
        listed = folder;
        listed += " | " + pw::window_text(dlg);
        // A bare name is typed, so the full path in the answer shows which folder the dialog was
        // in.
        type_and_enter(soon(), "one.all");
    };
    const char* filters[] = {songs_, nullptr};
    std::strcpy(path_, "T:\\*.all");
    // The path names the root of T:, but its star pattern makes the folder remembered for all win
    // over it.
    EXPECT_EQ(file_dialog(path_, filters, 1, 0, kSelectOpen, "Open Song"), 1);
    EXPECT_STREQ(filters[0], "*.all");
    EXPECT_EQ(listed, "T:\\songs | Open Song - [T:\\songs]");
    EXPECT_STREQ(path_, "T:\\songs\\one.all");
}

TEST_F(FileSelector, SeveralFilesComeInTheSystemsFormAndTheirFolderIsRemembered)
{
    make("T:\\songs\\two.all");
    set_ext_directory("T:\\songs\\x.all");
    look_ = [&](pw::WinId) { type_and_enter(soon(), "\"one.all\" \"two.all\""); };
    const char* filters[] = {songs_, arrangements_, nullptr};
    // The filler is not zero, so the separator expected at index 16 must have been written by the
    // call.
    std::vector<char> several(256 * 2 + 248, 'x');
    std::strcpy(several.data(), "T:\\*.all");
    // The high byte of the mode carries 2, alongside the buffer of 256 * 2 + 248 = 760 bytes.
    EXPECT_EQ(file_dialog(several.data(), filters, 1, 0, int16_t(kSelectSeveral | (2 << 8)), "Open"), 1);
    // The length is given because the answer holds zeros inside: 8 bytes of folder, a zero, 7 of
    // the first name, a zero and 7 of the second make 24.
    const std::string answer(several.data(), 24);
    EXPECT_EQ(answer, std::string("T:\\songs\0one.all\0two.all\0\0", 24));
    EXPECT_STREQ(get_ext_directory("all"), "T:\\songs");
}

TEST_F(FileSelector, FolderModeAnswersTheFolderWithABackslash)
{
    look_ = [&](pw::WinId dlg) {
        // A folder is chosen without a file name, so the name field is hidden and the Ok button is
        // relabelled.
        EXPECT_FALSE(pw::is_visible(pw::dlg_item(dlg, pw::FileDlgId::Name)));
        EXPECT_EQ(pw::window_text(pw::dlg_item(dlg, pw::FileDlgId::Ok)), "Select");
        pw::script_key(soon(), pw::Vk::Return, true);
        pw::script_key(soon(1), pw::Vk::Return, false);
    };
    std::strcpy(path_, "T:\\songs\\");
    // Folder mode needs no filters, hence the null list and the count of 0.
    EXPECT_EQ(file_dialog(path_, nullptr, 0, 0, kSelectFolder, "Folder"), 1);
    EXPECT_STREQ(path_, "T:\\songs\\");
}

TEST_F(FileSelector, MissingFileIsRefusedAndCancelKeepsThePath)
{
    std::vector<std::string> refusals;
    // Answers the refusal's message box at once; otherwise it would wait for a user while the
    // script goes on.
    pw::set_message_box_responder([&](const pw::MessageBoxRequest& request) {
        refusals.push_back(request.text);
        return pw::Id::Ok;
    });
    look_ = [&](pw::WinId) {
        type_and_enter(soon(), "T:\\nowhere\\x.all");
        // The 16 typed characters put Enter at 68 ms, so Escape at 300 ms meets the file dialog
        // after the refusal has been answered.
        escape(soon(300));
    };
    const char* filters[] = {songs_, nullptr};
    std::strcpy(path_, "T:\\songs\\one.all");
    EXPECT_EQ(file_dialog(path_, filters, 1, 0, kSelectOpen, "Open"), 0);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("x.all"), std::string::npos);
    EXPECT_STREQ(path_, "T:\\songs\\one.all");
    // The refused path must not leave its folder behind in the list.
    EXPECT_EQ(remembered_folder_count, 0);
}

TEST_F(FileSelector, FilterWithoutPatternFails)
{
    char broken[] = "Songs only";
    const char* filters[] = {broken, nullptr};
    // The text has no pattern in parentheses, so the call fails before a dialog shows. look_ is
    // left empty here, and calling it would throw.
    EXPECT_EQ(file_dialog(path_, filters, 1, 0, kSelectOpen, "Open"), -1);
    EXPECT_FALSE(g_looked);
}

TEST_F(FileSelector, FileNamesAreOnlyNames)
{
    // A command shell would act on these characters, but they are legal in a file name and must
    // come back unchanged.
    make("T:\\songs\\$(touch hacked);x.all");
    look_ = [&](pw::WinId) { type_and_enter(soon(), "T:\\songs\\$(touch hacked);x.all"); };
    const char* filters[] = {songs_, nullptr};
    std::strcpy(path_, "T:\\songs\\");
    EXPECT_EQ(file_dialog(path_, filters, 1, 0, kSelectOpen, "Open"), 1);
    EXPECT_STREQ(path_, "T:\\songs\\$(touch hacked);x.all");
    EXPECT_FALSE(fs::exists("hacked"));
}

}  // namespace selector_tests
