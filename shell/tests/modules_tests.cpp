/*
 * Exercises the module table from search and load through calls into the module to unload, partly
 * with a virtual library built from the fake entries below and partly with the real clipview.dll
 * copied beside a pretend program. The fakes and the shell callbacks record what reaches them in
 * file-wide variables, so the fixture clears those and the module table before a test and unloads
 * record 0 and restores the settings after it. The chunk tests carry the clipview settings from a
 * byte buffer into the globals and back out. The VideoWindow fixture extends the first one and
 * opens real windows over clips made once for its suite.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/res/text_table.h"
#include "platform/res/version_info.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/windows/metrics.h"
#include "platform/win/windows/window.h"
#include "platform/win/codes.h"
#include "services/files.h"
#include "shell/start/modules.h"
#include "shell/dialogs/dialogs.h"
#include "shell/windows/child_windows.h"
#include "platform/win/windows/hook.h"
#include "platform/win/windows/message.h"
#include "shell/dialogs/question_boxes.h"
#include "song/files/song_chunks.h"

namespace {

namespace fs = std::filesystem;

// What the fake modules' entries saw.
struct Calls {
    // Raised by the fakes. SetUp assigns a fresh Calls, so the counts start at zero for a test.
    int init = 0, process = 0, term = 0;
    // The arguments of the latest fake_process call; a further call overwrites them.
    int16_t code = 0, argument = 0;
    // Copied inside fake_process, because the global it comes from is expected to be empty again
    // once the entry has returned.
    plat::ModuleRef resource_during_process;
    // What fake_term returns: 1 lets unload_module finish, 0 makes it answer 0 and keep the module
    // loaded.
    int16_t term_answer = 1;
    bool init_fails = false;
    // Written into the record by fake_init, so it must be set before load_module runs.
    // open_module_window reaches fake_process only when given the same number.
    int16_t window_key = 7;
};
Calls calls;

void* fake_init(ModuleRecord* r)
{
    // The count is raised and the record filled even when the answer will be null, so a test can
    // tell an init that failed from one that was not tried.
    ++calls.init;
    r->windowKey = calls.window_key;
    // A marker that is only compared: the loading test expects this value in
    // current_module_resource while fake_process runs.
    r->resourceInstance = plat::ModuleRef{0x1234};
    return calls.init_fails ? nullptr : r;
}
int16_t fake_process(int16_t code, int16_t argument, void*)
{
    ++calls.process;
    calls.code = code;
    calls.argument = argument;
    calls.resource_during_process = current_module_resource;
    // open_module_window and module_menu_command hand this answer back, so a 5 in a test proves
    // that the entry was reached, where 0 means that nothing was called.
    return 5;
}
int16_t fake_term()
{
    ++calls.term;
    return calls.term_answer;
}

std::vector<std::string> warnings;
std::vector<plat::win::MessageBoxRequest> boxes;
int repaints = 0;
int settings_changes = 0;

// The video monitor's settings, which a test's module or song chunk changes and the next
// program start in the process reads: a stored file that is gone makes it ask for it.
struct ClipviewSettings {
    std::array<char, kClipviewPathSize> file;
    uint32_t offset_smpte, offset_ms, showtbar, follow;
    int16_t left, top;
    double size_factor;

    static ClipviewSettings current()
    {
        ClipviewSettings s{};
        // The length comes from the global, and the whole buffer is taken, including the bytes
        // behind the terminator, so restore() puts back exactly what was there.
        std::memcpy(s.file.data(), clipviewFileName, sizeof clipviewFileName);
        s.offset_smpte = clipviewVOffset_smpte;
        s.offset_ms = clipviewVOffset_ms;
        s.showtbar = clipviewShowtbar;
        s.follow = clipviewFollow;
        s.left = clipviewWindowLeft;
        s.top = clipviewWindowTop;
        s.size_factor = clipviewSizeFactor;
        return s;
    }
    void restore() const
    {
        std::memcpy(clipviewFileName, file.data(), sizeof clipviewFileName);
        clipviewVOffset_smpte = offset_smpte;
        clipviewVOffset_ms = offset_ms;
        clipviewShowtbar = showtbar;
        clipviewFollow = follow;
        clipviewWindowLeft = left;
        clipviewWindowTop = top;
        clipviewSizeFactor = size_factor;
    }
};

// The program lives in a folder of its own; modules are copied or faked there.
class Modules : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the lines below that empty the file name and set the title bar, or
        // TearDown would restore the test's values instead of the earlier ones.
        kept_settings_ = ClipviewSettings::current();
        // The process id keeps test programs running side by side apart, and the test name keeps
        // tests apart. A folder left under the same name by an earlier run is removed before a new
        // one is made.
        folder_ = fs::temp_directory_path() / ("modules_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Ends in a backslash so that a file name can be appended directly, as in windows_folder_
        // + "fake.dll".
        windows_folder_ = *plat::fs::host_to_windows(folder_.string()) + "\\";
        // The search for clipview.dll starts from the folder of this name, so it has to be set
        // before find_video_module. No file called lumisel is created.
        set_program_file_name((windows_folder_ + "lumisel").c_str());
        reset_module_table();
        calls = Calls{};
        warnings.clear();
        boxes.clear();
        repaints = 0;
        settings_changes = 0;
        ModuleShell s;
        s.program_title = [] { return "Lumora"; };
        // Puts the number in place of a real text, so a box shows which text was asked for: 10264
        // becomes "[text 10264]".
        s.shell_text = [](int number) { return "[text " + std::to_string(number) + "]"; };
        s.load_versioned_library = [](const char* path) { return plat::load_module(path); };
        s.show_warning = [](const char* text) { warnings.emplace_back(text); };
        // Weights the calls by window type: a total of 1 can only mean one repaint of type 8,
        // since another type adds 100.
        s.repaint_windows_of_type = [](int16_t type) { repaints += type == 8 ? 1 : 100; };
        s.video_settings_changed = [] { ++settings_changes; };
        set_module_shell(s);
        // Answers a box at once instead of waiting for a user, and keeps the request for the test
        // to inspect.
        plat::win::set_message_box_responder([](const plat::win::MessageBoxRequest& r) {
            boxes.push_back(r);
            return 1;
        });
        // The module's question goes through the question box; the second answer gives up.
        set_question_responder([](int16_t, const std::string& message, const std::string (&)[3]) -> int16_t {
            // Questions go into the same list as message boxes, so boxes.size() counts both. Only
            // the text is filled in; caption and flags keep their defaults.
            plat::win::MessageBoxRequest r;
            r.text = message;
            boxes.push_back(r);
            return 2;
        });
        // The starting point that tests rely on: no video file set and the title bar on. A test
        // that expects no change looks for the empty name and the 1.
        std::memset(clipviewFileName, 0, sizeof clipviewFileName);
        clipviewShowtbar = 1;
    }
    void TearDown() override
    {
        // Comes first, while the shell callbacks, the virtual library and the folder still exist,
        // because unloading calls the module's own term entry. With nothing loaded it answers 0,
        // which is ignored here.
        unload_module(0);
        reset_module_table();
        set_module_shell(ModuleShell{});
        plat::win::set_message_box_responder({});
        set_question_responder({});
        set_program_file_name(nullptr);
        plat::test::unregister_virtual_module(windows_folder_ + "fake.dll");
        // The locale override is process-wide; left in place, it would decide which language file
        // later tests load.
        plat::sys::set_locale_override(std::nullopt);
        fs::remove_all(folder_);
        // Last, so that whatever the module changes in the settings while it is unloaded is undone
        // as well.
        kept_settings_.restore();
    }
    void install_video_module(bool with_language = true)
    {
        // The real module and its language file are taken from the folder that holds
        // EDITION_LIBRARY. Without the language file a test can write its own under that name.
        const fs::path bin = fs::path(EDITION_LIBRARY).parent_path();
        fs::copy_file(bin / "clipview.dll", folder_ / "clipview.dll");
        if (with_language) fs::copy_file(bin / "clipview_.ENG", folder_ / "clipview_.ENG");
    }
    static plat::res::Container described(const std::string& description)
    {
        plat::res::VersionInfo v;
        // The same pair in two orders: the translation carries 0x04E4 in its upper half, the table
        // key below carries it in its lower half. That is how a version record ties a string table
        // to its translation.
        v.translations = {0x04E40000};
        v.tables.push_back({0x000004E4, {{"FileDescription", description}}});
        plat::res::Builder b;
        b.add(plat::res::ResName(static_cast<uint16_t>(plat::res::ResType::Version)),
              plat::res::ResName(plat::res::kVersionRecordName), 0, *plat::res::encode_version(v));
        std::vector<uint8_t> bytes;
        b.build(&bytes);
        plat::res::Container c;
        plat::res::Container::from_bytes(bytes, &c);
        return c;
    }
    // A module "fake.dll" in the program folder with the given entries, as the table's record.
    void fake_module(const char* display_name, bool all_entries = true)
    {
        plat::test::VirtualModule m;
        m.name = windows_folder_ + "fake.dll";
        // load_module asks for the entries by number, so these ordinals are the contract: 3 is
        // init, 4 is process and 5 is term.
        m.ordinals[3] = reinterpret_cast<void*>(&fake_init);
        m.ordinals[4] = reinterpret_cast<void*>(&fake_process);
        // Without ordinal 5 the library still registers, but load_module has to refuse it.
        if (all_entries) m.ordinals[5] = reinterpret_cast<void*>(&fake_term);
        m.resources = described(std::string("Korvanell Module: ") + display_name);
        ASSERT_TRUE(plat::test::register_virtual_module(m));
        // Fills the record by hand, which bypasses find_video_module; the test then decides when
        // load_module(0) runs. Both names must fit the record's arrays.
        std::strcpy(module_table[0].fileName, "fake.dll");
        std::strcpy(module_table[0].displayName, display_name);
        // Makes index 0 the only valid one, so index 1 serves as the out-of-range case.
        module_count = 1;
    }
    fs::path folder_;
    std::string windows_folder_;
    ClipviewSettings kept_settings_;
};

TEST_F(Modules, TheVideoModuleBesideTheProgramIsFoundCheckedAndLoaded)
{
    install_video_module();
    // When the search fails, the text of the first box is printed as the reason.
    ASSERT_EQ(find_video_module(), 1) << (boxes.empty() ? "" : boxes[0].text);
    const ModuleRecord& r = module_table[0];
    EXPECT_EQ(module_count, 1);
    EXPECT_STREQ(r.fileName, "clipview.dll");
    EXPECT_STREQ(r.displayName, "Clip View Monitor");
    EXPECT_STREQ(module_display_name(0), "Clip View Monitor");
    EXPECT_EQ(module_display_name(1), nullptr);
    EXPECT_EQ(module_display_name(-1), nullptr);
    EXPECT_TRUE(r.instance);
    EXPECT_EQ(r.windowKey, kVideoWindowKey);
    EXPECT_TRUE(r.resourceInstance);
    EXPECT_NE(r.resourceInstance, r.instance) << "its texts come from the language file";
    ASSERT_NE(r.textFunction, nullptr);
    EXPECT_STREQ(r.textFunction(2), "&Open Video...");
    // Number 0 gives an empty text, while 21, which lies beyond the texts read, gives the
    // missing-text mark.
    EXPECT_STREQ(r.textFunction(0), "");
    EXPECT_STREQ(r.textFunction(21), "*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*");
    EXPECT_EQ(video_monitor_loaded(), 1);
    // The name is matched without regard to case.
    EXPECT_EQ(module_loaded("clip view MONITOR"), 1);
    EXPECT_EQ(avi_monitor_loaded(), 0);
    EXPECT_NE(chunk_handler_table[0], nullptr);
    EXPECT_EQ(unload_module(0), 1);
    EXPECT_EQ(video_monitor_loaded(), 0);
    EXPECT_EQ(open_module_window(kVideoWindowKey, 10, nullptr), 0) << "no longer reached";
}

// The video module's texts from damaged language files: a file that holds no texts gives
// empty texts, and a number outside the texts read gives the missing-text mark.
TEST_F(Modules, TheVideoModulesTextsComeFromADamagedLanguageFileWithoutHarm)
{
    using Texts = std::vector<std::pair<uint32_t, std::string>>;  // text id, text
    const auto container = [](const Texts& texts, bool damageFirstBucket) {
        plat::res::Builder b;
        // Groups the texts by bucket, with unset slots left as empty strings, so a missing id is
        // encoded as an empty text. In the usual Win32 layout of 16 texts to a bucket, id 20 lands
        // in slot 4 of bucket 2 and bucket 1 is not written.
        std::map<uint16_t, std::array<std::string, plat::res::kTextsPerBucket>> byName;
        for (const auto& [id, text] : texts)
            byName[plat::res::text_bucket_name(id)][id % plat::res::kTextsPerBucket] = text;
        for (const auto& [name, bucket] : byName) {
            std::vector<uint8_t> payload = *plat::res::encode_text_bucket(bucket);
            // One byte short, the bucket no longer matches the lengths stored in it. The case
            // expects both of its texts to be lost, not just the end of the bucket.
            if (damageFirstBucket && name == 1)
                payload.resize(payload.size() - 1);
            b.add(plat::res::ResName(static_cast<uint16_t>(plat::res::ResType::String)), plat::res::ResName(name), 0,
                  std::move(payload));
        }
        std::vector<uint8_t> bytes;
        b.build(&bytes);
        return std::string(bytes.begin(), bytes.end());
    };
    Texts many;
    // One letter per id, for example 'b' for 1 and 'a' for 26, so no text can be mistaken for an
    // empty one or for the missing-text mark.
    for (uint32_t id = 1; id < plat::res::kMaxTextId; ++id)
        many.emplace_back(id, std::string(1, char('a' + id % 26)));
    const std::string missing = "*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*";
    struct Case {
        const char* what;
        std::string file;
        int32_t count;  // texts read from 1 on; -1: the file does not load
    };
    // The count is the unbroken run of texts from 1 on. Ids 1, 2 and 4 give 2, because the empty 3
    // ends the run and 4 is not reached; a lone id 20 gives 0 for the same reason.
    const Case cases[] = {
        {"an empty file", "", -1},
        {"no container", "not a resource file at all", -1},
        {"no texts", container({{20, "far"}}, false), 0},
        {"a damaged first bucket", container({{1, "one"}, {2, "two"}}, true), 0},
        {"one text of the longest length", container({{1, std::string(0xFFFE, 'x')}}, false), 1},
        {"a gap after two", container({{1, "one"}, {2, "two"}, {4, "four"}}, false), 2},
        {"every number", container(many, false), int32_t(plat::res::kMaxTextId - 1)},
    };
    for (const Case& c : cases) {
        install_video_module(false);
        {
            // The inner block closes the stream, so the bytes are on disk before find_video_module
            // opens the file.
            std::ofstream out(folder_ / "clipview_.ENG", std::ios::binary | std::ios::trunc);
            out.write(c.file.data(), std::streamsize(c.file.size()));
        }
        if (c.count < 0) {
            // A language file that does not load keeps the module from loading.
            EXPECT_EQ(find_video_module(), 0) << c.what;
            EXPECT_EQ(video_monitor_loaded(), 0) << c.what;
        } else {
            ASSERT_EQ(find_video_module(), 1) << c.what;
            const ModuleRecord& r = module_table[0];
            ASSERT_NE(r.textFunction, nullptr) << c.what;
            EXPECT_STREQ(r.textFunction(0), "") << c.what;
            // The ends of the int16_t range and the numbers around the small counts. In the gap
            // case 1 and 2 must give a text and 3 the mark. Number 0 is checked apart, because it
            // gives an empty text whatever the count.
            for (int32_t n : {-32768, -1, 1, 2, 3, 32767}) {
                const std::string text = r.textFunction(int16_t(n));
                // With no texts read at all, a number out of range gives an empty text; the mark
                // appears only once there is at least one text.
                if (n < 1 || n > c.count)
                    EXPECT_EQ(text, c.count == 0 ? "" : missing) << c.what << " " << n;
                else
                    EXPECT_FALSE(text.empty() || text == missing) << c.what << " " << n;
            }
            EXPECT_EQ(unload_module(0), 1) << c.what;
        }
        reset_module_table();
        // copy_file fails when its target exists, so the folder has to be empty before the next
        // case installs the module again.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
}

TEST_F(Modules, AMissingModuleShowsTheErrorBoxAndStopsTheStart)
{
    EXPECT_EQ(find_video_module(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    // The full path is followed directly by text 10264, with nothing added between them.
    EXPECT_EQ(boxes[0].text, windows_folder_ + "clipview.dll[text 10264]");
    EXPECT_EQ(boxes[0].caption, "Lumora");
    EXPECT_NE(boxes[0].flags & plat::win::Mb::SystemModal, 0u);
    EXPECT_EQ(module_count, 0);
}

TEST_F(Modules, AFileWithoutTheMakersDescriptionIsNoModule)
{
    install_video_module();
    // The language file carries a version record, but not the module's description.
    fs::rename(folder_ / "clipview.dll", folder_ / "clipview.real");
    // The copy is named in upper case, yet the box shows the lower-case name that the search uses.
    fs::copy_file(folder_ / "clipview_.ENG", folder_ / "CLIPVIEW.DLL");
    EXPECT_EQ(find_video_module(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, windows_folder_ + "clipview.dll[text 10264]");
}

TEST_F(Modules, TheDisplayNameIsTheTextTwoCharactersAfterTheFirstColon)
{
    struct Case {
        const char* description;
        int answer;
        const char* name;
    };
    // In the first case the colon is at index 16, so the name starts at 18. With nothing or a
    // single space behind the colon, no character is left at 18 and the name is empty, though the
    // answer is still 1. A long name is cut to 31 characters plus the terminator.
    const Case cases[] = {
        {"Korvanell Module: Clip View Monitor", 1, "Clip View Monitor"},
        {"Korvanell Module:", 1, ""},
        {"Korvanell Module: ", 1, ""},
        {"Video: Korvanell Module: X", 1, "Korvanell Module: X"}, // "contains": the first colon counts
        {"Korvanell Module: A name far longer than thirty-one characters", 1, "A name far longer than thirty-o"},
        {"Clip View Monitor", 0, "unchanged"},
    };
    for (const Case& c : cases) {
        plat::test::VirtualModule m;
        m.name = windows_folder_ + "fake.dll";
        m.resources = described(c.description);
        // The same library name is registered again on each pass, so the description just built is
        // the one that is read.
        ASSERT_TRUE(plat::test::register_virtual_module(m));
        // Preset so that a refused description can be seen to leave the caller's buffer alone.
        char name[kModuleDisplayNameSize] = "unchanged";
        EXPECT_EQ(module_description((windows_folder_ + "fake.dll").c_str(), name), c.answer) << c.description;
        EXPECT_STREQ(name, c.name) << c.description;
    }
    char name[kModuleDisplayNameSize] = "x";
    EXPECT_EQ(module_description((windows_folder_ + "none.dll").c_str(), name), 0);
}

TEST_F(Modules, LoadingTakesTheEntriesByOrdinalAndDrivesThem)
{
    fake_module("Fake Monitor");
    ASSERT_EQ(load_module(0), 1);
    EXPECT_EQ(calls.init, 1);
    EXPECT_EQ(load_module(0), 0) << "already loaded";
    EXPECT_EQ(repaints, 0);
    // Unknown and negative keys reach nothing.
    EXPECT_EQ(open_module_window(3, 10, nullptr), 0);
    EXPECT_EQ(open_module_window(-1, 10, nullptr), 0);
    EXPECT_EQ(calls.process, 0);
    EXPECT_EQ(open_module_window(7, 10, nullptr), 5);
    // Code 1 asks the module to open its window, and the caller's argument is passed on as it is.
    EXPECT_EQ(calls.code, 1);
    EXPECT_EQ(calls.argument, 10);
    EXPECT_EQ(calls.resource_during_process, plat::ModuleRef{0x1234});
    EXPECT_FALSE(current_module_resource) << "only while the entry runs";
    // A menu command needs no window key. It reaches the same entry with code -1 and the command
    // number as its argument.
    EXPECT_EQ(module_menu_command(4), 5);
    EXPECT_EQ(calls.code, -1);
    EXPECT_EQ(calls.argument, 4);
}

TEST_F(Modules, EntriesOfLoadedLibrariesOnly)
{
    EXPECT_EQ(module_entry("nolibrary.dll", "anything"), nullptr);
    // module_entry looks only among loaded libraries, so the reference is held during the lookups
    // and released at the end. The name given here differs in case and extension from the one
    // looked up, and both mean the same library.
    const plat::ModuleRef kernel = plat::load_module("KERNEL32");
    ASSERT_TRUE(kernel);
    EXPECT_NE(module_entry("kernel32.dll", "GetDiskFreeSpaceExA"), nullptr);
    EXPECT_EQ(module_entry("kernel32.dll", "NoSuchEntry"), nullptr);
    plat::free_module(kernel);
}

TEST_F(Modules, AModuleWhoseTermRefusesStaysLoaded)
{
    fake_module("Fake Monitor");
    ASSERT_EQ(load_module(0), 1);
    calls.term_answer = 0;
    EXPECT_EQ(unload_module(0), 0);
    // A refused unload must leave the record intact, so that the same call can succeed later, as
    // it does below.
    EXPECT_TRUE(module_table[0].instance);
    EXPECT_EQ(module_loaded("Fake Monitor"), 1);
    calls.term_answer = 1;
    EXPECT_EQ(unload_module(0), 1);
    EXPECT_FALSE(module_table[0].instance);
    EXPECT_EQ(unload_module(0), 0) << "nothing left to unload";
    // Index 1 lies past module_count, which fake_module set to 1.
    EXPECT_EQ(unload_module(1), 0);
}

TEST_F(Modules, AMissingEntryOrAFailingInitFreesTheModuleAgain)
{
    fake_module("Fake Monitor", false);
    EXPECT_EQ(load_module(0), 0);
    EXPECT_FALSE(module_table[0].instance);
    // The entries are checked as a set before one of them is called, so an incomplete module does
    // not get as far as its init.
    EXPECT_EQ(calls.init, 0);
    EXPECT_EQ(module_menu_command(1), 0) << "nothing is called";
    plat::test::unregister_virtual_module(windows_folder_ + "fake.dll");
    fake_module("Fake Monitor");
    calls.init_fails = true;
    EXPECT_EQ(load_module(0), 0);
    EXPECT_EQ(calls.init, 1);
    EXPECT_FALSE(module_table[0].instance);
    // Clearing the record is not enough after a failed init: the library itself must be released
    // too.
    EXPECT_FALSE(plat::find_loaded_module(windows_folder_ + "fake.dll"));
}

TEST_F(Modules, AModuleWithoutAWindowKeyHasTheVideoWindowsRepainted)
{
    fake_module("Fake Monitor");
    calls.window_key = 0;
    ASSERT_EQ(load_module(0), 1);
    // Key 0 stands for a module without a window of its own, and loading it repaints the type 8
    // windows once. With key 7 the loading test expects no repaint.
    EXPECT_EQ(repaints, 1);
}

TEST_F(Modules, AVersionTheLoaderRefusesLeavesTheModuleUnused)
{
    fake_module("Fake Monitor");
    ModuleShell s;
    // An empty reference is how the loader refuses a version. This shell replaces the one from
    // SetUp as a whole, so only this callback is set.
    s.load_versioned_library = [](const char*) { return plat::ModuleRef{}; };
    set_module_shell(s);
    EXPECT_EQ(load_module(0), 0);
    EXPECT_EQ(calls.init, 0);
}

// ---- the "J300" chunk ----

std::vector<uint8_t> chunk(const char* file, int32_t size = kClipviewChunkSize)
{
    // Starts as zeros, and a size below kClipviewChunkSize stays that way, since the fields would
    // not fit.
    std::vector<uint8_t> b(static_cast<std::size_t>(size), 0);
    const uint32_t smpte = 0x01020304, ms = 1500, bar = 0, follow = 0;
    const int16_t left = -20, top = 300;
    const double factor = 0.5;
    if (size >= kClipviewChunkSize) {
        // The fields are packed without padding: four 32-bit values at 0, 4, 8 and 12, two 16-bit
        // values at 16 and 18, the factor at 20 and the file name from 28 on. The factor is
        // therefore not aligned to 8 bytes, which is why memcpy is used.
        std::memcpy(&b[0], &smpte, 4);
        std::memcpy(&b[4], &ms, 4);
        std::memcpy(&b[8], &bar, 4);
        std::memcpy(&b[12], &follow, 4);
        std::memcpy(&b[16], &left, 2);
        std::memcpy(&b[18], &top, 2);
        std::memcpy(&b[20], &factor, 8);
        std::strncpy(reinterpret_cast<char*>(&b[28]), file, 259);
    }
    return b;
}

TEST_F(Modules, AChunkOfAnotherSizeOrWithoutAFileChangesNothing)
{
    auto short_chunk = chunk("C:\\v.avi", 276);
    EXPECT_EQ(clipview_chunk_read(1, 0, short_chunk.data(), 276), 0);
    auto no_file = chunk("");
    EXPECT_EQ(clipview_chunk_read(1, 0, no_file.data(), kClipviewChunkSize), 0);
    EXPECT_STREQ(clipviewFileName, "");
    // The chunk without a file carries 0 here, so the 1 from SetUp shows that the file name is
    // checked before a setting is copied.
    EXPECT_EQ(clipviewShowtbar, 1u);
    EXPECT_EQ(settings_changes, 0);
}

TEST_F(Modules, AChunkWithAFileCopiesTheSettingsAndOpensTheLoadedModulesWindow)
{
    fake_module(kClipViewName);
    // Set before the load, because fake_init copies it into the record and the chunk reader opens
    // the window by this key.
    calls.window_key = kVideoWindowKey;
    ASSERT_EQ(load_module(0), 1);
    auto c = chunk("C:\\films\\take.avi");
    EXPECT_EQ(clipview_chunk_read(1, 0, c.data(), kClipviewChunkSize), 1);
    EXPECT_STREQ(clipviewFileName, "C:\\films\\take.avi");
    EXPECT_EQ(clipviewVOffset_smpte, 0x01020304u);
    EXPECT_EQ(clipviewVOffset_ms, 1500u);
    EXPECT_EQ(clipviewShowtbar, 0u);
    EXPECT_EQ(clipviewFollow, 0u);
    // The window position is signed: a place left of the screen's edge must come through as -20.
    EXPECT_EQ(clipviewWindowLeft, -20);
    EXPECT_EQ(clipviewWindowTop, 300);
    EXPECT_EQ(clipviewSizeFactor, 0.5);
    EXPECT_EQ(calls.process, 1);
    EXPECT_EQ(calls.code, 1);
    // The same call that open_module_window(kVideoWindowKey, 10, nullptr) makes, so reading a song
    // reopens its video window.
    EXPECT_EQ(calls.argument, 10);
    EXPECT_EQ(settings_changes, 1);
    EXPECT_TRUE(video_file_set());
    EXPECT_FALSE(video_toolbar_shown());
}

TEST_F(Modules, AChunkLoadsTheVideoMonitorWhenItIsNotLoaded)
{
    fake_module(kClipViewName);
    calls.window_key = kVideoWindowKey;
    auto c = chunk("C:\\films\\take.avi");
    // The record is in the table but not loaded; reading the chunk has to run init before it can
    // open the window.
    EXPECT_EQ(clipview_chunk_read(1, 0, c.data(), kClipviewChunkSize), 1);
    EXPECT_EQ(calls.init, 1);
    EXPECT_EQ(calls.process, 1);
}

TEST_F(Modules, TheChunkIsWrittenOnlyWithAFileAndReadsBackTheSame)
{
    // Starts at 5 so that the 0 below is known to have been written by the call.
    int16_t mode = 5, count = 0;
    int32_t size = 0;
    clipview_chunk_size(&mode, &count, &size);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(size, kClipviewChunkSize);
    // Filler bytes show that the writer clears the whole buffer even when it answers 0 and has no
    // file to store.
    std::vector<uint8_t> out(kClipviewChunkSize, 0xEE);
    EXPECT_EQ(clipview_chunk_write(0, out.data(), kClipviewChunkSize), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(kClipviewChunkSize, 0)) << "cleared";
    auto c = chunk("C:\\films\\take.avi");
    ASSERT_EQ(clipview_chunk_read(1, 0, c.data(), kClipviewChunkSize), 1);
    EXPECT_EQ(clipview_chunk_write(0, out.data(), kClipviewChunkSize), 1);
    // Compares the whole buffer, so the bytes behind the file name must be zero as well as the
    // fields equal.
    EXPECT_EQ(out, c);
}

// ---- the video monitor module itself ----

TEST_F(Modules, TheVideoMonitorFallsBackToItsEnglishTextsAndFailsWithoutAny)
{
    install_video_module();
    // The French locale, while only the English file is present, so the module has to fall back to
    // clipview_.ENG.
    plat::sys::set_locale_override(0x040C);
    ASSERT_EQ(find_video_module(), 1);
    const auto language = plat::module_path(module_table[0].resourceInstance);
    ASSERT_TRUE(language);
    EXPECT_NE(language->find("clipview_.ENG"), std::string::npos) << *language;
    ASSERT_EQ(unload_module(0), 1);
    // A French file of its own is taken when there is one.
    fs::copy_file(folder_ / "clipview_.ENG", folder_ / "clipview_.FRA");
    ASSERT_EQ(load_module(0), 1);
    EXPECT_NE(plat::module_path(module_table[0].resourceInstance)->find("clipview_.FRA"), std::string::npos);
    ASSERT_EQ(unload_module(0), 1);
    fs::remove(folder_ / "clipview_.FRA");
    fs::remove(folder_ / "clipview_.ENG");
    EXPECT_EQ(load_module(0), 0) << "no language file at all";
    EXPECT_FALSE(module_table[0].instance);
}

TEST_F(Modules, AStoredFileThatIsGoneBringsTheQuestionFirst)
{
    install_video_module();
    ASSERT_EQ(find_video_module(), 1);
    std::strcpy(clipviewFileName, "C:\\no\\such\\take.avi");
    // The question is answered with its second button: the user gives up, nothing opens.
    EXPECT_EQ(open_module_window(kVideoWindowKey, 10, nullptr), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Clip View Monitor cannot find the video file\nC:\\no\\such\\take.avi\n\nDo you want to look for it?");
}

TEST_F(Modules, CommandsWithoutAVideoDoNothing)
{
    install_video_module();
    ASSERT_EQ(find_video_module(), 1);
    // The title bar stays as it is set; the window stays hidden.
    for (int16_t command : {5, 2, 3, 6, 8, 99}) EXPECT_EQ(module_menu_command(command), 1) << command;
    EXPECT_EQ(clipviewShowtbar, 1u);
    EXPECT_TRUE(boxes.empty());
}

// ---- the video monitor's window, over clips that ffmpeg makes here

class VideoWindow : public Modules {
protected:
    // Runs once for the suite, so the two ffmpeg runs are not repeated for each test. A failure is
    // only noted in made, and SetUp reports it.
    static void SetUpTestSuite()
    {
        char name[] = "/tmp/lumisel-clipview-XXXXXX";
        // mkdtemp replaces the X characters in place, so the name must be a writable array. An
        // empty folder name records the failure.
        folder = mkdtemp(name) != nullptr ? name : "";
        const std::string clip = folder + "/clip.avi";
        // The conditions are tried in order and stop at the first failure, so made is true only
        // when the folder and both files exist.
        made = !folder.empty() &&
               std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=duration=2:size=320x240:rate=25 "
                            "-c:v mpeg4 -f avi " + clip).c_str()) == 0 &&
               std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 " + folder + "/sound.wav").c_str()) == 0;
        // A clip cut short inside its header.
        if (made) fs::copy_file(clip, folder + "/cut.avi");
        if (made) fs::resize_file(folder + "/cut.avi", 300);
    }
    static void TearDownTestSuite()
    {
        if (!folder.empty()) fs::remove_all(folder);
    }
    void SetUp() override
    {
        // The base comes first: it creates the folder that the module is copied into and resets
        // the table that the search fills.
        Modules::SetUp();
        ASSERT_TRUE(made) << "ffmpeg could not make the test clips (scripts/setup installs it)";
        ASSERT_TRUE(plat::register_system_module("quartz.dll", plat::fs::host_to_windows(QUARTZ_LIBRARY).value_or("")));
        install_video_module();
        ASSERT_EQ(find_video_module(), 1);
        clipviewFollow = 1;
        // A factor of 1.0 produces the "(100%)" that the tests look for in the title; 40 and 30
        // are the window position checked below.
        clipviewSizeFactor = 1.0;
        clipviewWindowLeft = 40;
        clipviewWindowTop = 30;
        clipviewVOffset_ms = clipviewVOffset_smpte = 0;
    }
    void TearDown() override
    {
        // The module is unloaded by the base before the path registered for quartz.dll is emptied.
        Modules::TearDown();
        plat::register_system_module("quartz.dll", "");
    }
    static std::string windows_path(const std::string& file) { return *plat::fs::host_to_windows(folder + "/" + file); }
    // The module's window by its title, or none.
    static plat::win::WinId titled(const std::string& title)
    {
        plat::win::WinId found;
        // Returning false ends the walk at the first match; without a match, found stays empty.
        plat::win::enum_windows([&](plat::win::WinId w) {
            if (plat::win::window_text(w) != title) return true;
            found = w;
            return false;
        });
        return found;
    }
    // Static because SetUpTestSuite fills them before a fixture object exists, and the tests of
    // the suite share them.
    static std::string folder;
    static bool made;
};
std::string VideoWindow::folder;
bool VideoWindow::made = false;

TEST_F(VideoWindow, AClipShowsInItsWindowWhichClosingForgetsWithItsFile)
{
    namespace w = plat::win;
    std::strcpy(clipviewFileName, windows_path("clip.avi").c_str());
    EXPECT_EQ(open_module_window(kVideoWindowKey, 10, nullptr), 1);
    // The text behind the << is evaluated only when the check fails, and then the list has at
    // least one box.
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    const w::WinId window = titled("CLIP.AVI (100%)");
    ASSERT_TRUE(window);
    EXPECT_TRUE(w::is_visible(window));
    const int frameX = w::metric(w::Metric::CxDlgFrame), frameY = w::metric(w::Metric::CyDlgFrame);
    w::Rect r = w::window_rect(window);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    // At 100 % the picture keeps its 320 by 240 pixels. The dialog frame is added on both sides,
    // and the caption counts only towards the height.
    EXPECT_EQ(r.width(), 320 + 2 * frameX);
    EXPECT_EQ(r.height(), 240 + 2 * frameY + w::metric(w::Metric::CyCaption));
    // Hidden and shown again; the title bar off, which the setting keeps.
    EXPECT_EQ(module_menu_command(3), 1);
    EXPECT_FALSE(w::is_visible(window));
    EXPECT_EQ(module_menu_command(3), 1);
    EXPECT_TRUE(w::is_visible(window));
    EXPECT_EQ(module_menu_command(5), 1);
    EXPECT_EQ(clipviewShowtbar, 0u);
    EXPECT_EQ(w::window_style(window) & w::Style::Caption, 0u);
    // Without the caption the window shrinks by exactly that height, so the picture area stays 240
    // high.
    EXPECT_EQ(w::window_rect(window).height(), 240 + 2 * frameY);
    // Closing forgets the file: the next open asks for one, and giving up opens nothing.
    EXPECT_EQ(module_menu_command(2), 1);
    EXPECT_FALSE(w::is_window(window));
    EXPECT_STREQ(clipviewFileName, "");
    EXPECT_EQ(open_module_window(kVideoWindowKey, 10, nullptr), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("cannot find the video file"), std::string::npos) << boxes[0].text;
    EXPECT_FALSE(titled("CLIP.AVI (100%)"));
}

// The settings dialog, run by its Command messages as its items send them: following off, the
// size 50 %, OK. A hook posts them once the dialog stands.
plat::win::HookId g_settings_hook;
// The hook runs again for further messages while the dialog is open; this flag makes it post the
// commands once.
bool g_settings_posted = false;
intptr_t run_settings(int code, uintptr_t wp, intptr_t lp)
{
    namespace w = plat::win;
    // module_menu_command(4) comes back only after the dialog has closed, so the test cannot drive
    // it from outside. The hook runs inside the dialog's own message loop and acts as soon as the
    // dialog can be found by its title.
    const w::WinId dialog = w::find_window("", "Clip View Monitor - Settings");
    if (dialog && !g_settings_posted) {
        g_settings_posted = true;
        EXPECT_EQ(get_value(find_window(dialog), 20), 1) << "following shown on";
        EXPECT_EQ(get_value(find_window(dialog), 30), 2) << "100 % shown";
        // Posted rather than sent, so the commands are handled in this order after the hook
        // returns: item 20 switches following, item 30 takes the size, and 1 is OK, which ends the
        // dialog.
        w::post_message(dialog, w::Msg::Command, 20, 0);
        // The value goes in before the item's command is handled, so the handler reads the new
        // choice: 2 stands for 100 % and 3 for 50 %.
        set_value(find_window(dialog), 30, 3);
        w::post_message(dialog, w::Msg::Command, 30, 0);
        w::post_message(dialog, w::Msg::Command, 1, 0);
    }
    return w::call_next_hook(g_settings_hook, code, wp, lp);
}

TEST_F(VideoWindow, TheSettingsDialogSetsFollowingAndTheWindowsSize)
{
    namespace w = plat::win;
    std::strcpy(clipviewFileName, windows_path("clip.avi").c_str());
    ASSERT_EQ(open_module_window(kVideoWindowKey, 10, nullptr), 1);
    const w::WinId window = titled("CLIP.AVI (100%)");
    ASSERT_TRUE(window);
    g_settings_posted = false;
    g_settings_hook = w::set_hook(w::HookKind::GetMessage, run_settings);
    ASSERT_TRUE(g_settings_hook);
    EXPECT_EQ(module_menu_command(4), 1);
    // Removed as soon as the command is back, since the hook would otherwise keep running for the
    // messages of later tests.
    w::unhook(g_settings_hook);
    EXPECT_TRUE(g_settings_posted) << "the dialog did not open";
    EXPECT_EQ(clipviewFollow, 0u);
    EXPECT_EQ(clipviewSizeFactor, 0.5);
    // The same window id under a new title: the window is resized in place and not opened anew.
    EXPECT_EQ(titled("CLIP.AVI (50%)"), window);
    // Half of the clip's 320 pixels is 160; the frame is not scaled.
    EXPECT_EQ(w::window_rect(window).width(), 160 + 2 * w::metric(w::Metric::CxDlgFrame));
    EXPECT_EQ(module_menu_command(2), 1);
}

TEST_F(VideoWindow, AStoredPlaceOffTheScreenIsPulledBackOntoIt)
{
    namespace w = plat::win;
    const struct {
        int16_t left, top;
        bool right, bottom;   // pulled to the screen's right or bottom edge, else to 0
    } cases[] = {{-400, -50, false, false}, {2000, 3000, true, true}};
    // A left of -400 becomes 0, and 2000 becomes the screen width less the window width, so the
    // whole window is visible. The second case needs a screen narrower than 2000 and lower than
    // 3000 pixels.
    for (const auto& c : cases) {
        clipviewWindowLeft = c.left;
        clipviewWindowTop = c.top;
        // Set again on each pass, because command 2 at the end of the pass closes the window and
        // empties the name.
        std::strcpy(clipviewFileName, windows_path("clip.avi").c_str());
        EXPECT_EQ(open_module_window(kVideoWindowKey, 10, nullptr), 1);
        const w::WinId window = titled("CLIP.AVI (100%)");
        ASSERT_TRUE(window) << c.left;
        const w::Rect r = w::window_rect(window);
        EXPECT_EQ(r.left, c.right ? w::metric(w::Metric::CxScreen) - r.width() : 0) << c.left;
        EXPECT_EQ(r.top, c.bottom ? w::metric(w::Metric::CyScreen) - r.height() : 0) << c.left;
        EXPECT_EQ(module_menu_command(2), 1);
    }
}

TEST_F(VideoWindow, AFileWithoutPictureOrCutShortIsToldAndLeavesNoWindow)
{
    const struct {
        const char* file;
        const char* reason;   // the platform's text, or null for any
    } cases[] = {{"sound.wav", "Unable to play video because no video stream was found in the file."},
                 {"cut.avi", nullptr}};
    for (const auto& c : cases) {
        // Cleared so that the size check counts only the boxes of this case.
        boxes.clear();
        const std::string path = windows_path(c.file);
        std::strcpy(clipviewFileName, path.c_str());
        EXPECT_EQ(open_module_window(kVideoWindowKey, 10, nullptr), 1);
        ASSERT_EQ(boxes.size(), 1u) << c.file;
        const std::string head = "The video file could not be opened:\n" + path + "\n\n";
        EXPECT_EQ(boxes[0].caption, "Clip View Monitor");
        EXPECT_NE(boxes[0].flags & plat::win::Mb::IconExclamation, 0u);
        // Has to stop the test on a mismatch: the substr below starts at head.size() and would
        // throw if the text were shorter.
        ASSERT_EQ(boxes[0].text.substr(0, head.size()), head) << boxes[0].text;
        const std::string reason = boxes[0].text.substr(head.size());
        if (c.reason != nullptr)
            EXPECT_EQ(reason, c.reason);
        else
            EXPECT_FALSE(reason.empty()) << c.file;
        // The window closed again; nothing is left that follows the song.
        EXPECT_EQ(module_menu_command(3), 1);
        bool any = false;
        // Returns true throughout, so the walk covers the whole list. It looks for the "(100%)"
        // part alone, which catches a leftover window whatever file name its title carries.
        plat::win::enum_windows([&](plat::win::WinId w) {
            any = any || plat::win::window_text(w).find("(100%)") != std::string::npos;
            return true;
        });
        EXPECT_FALSE(any) << c.file;
    }
}

} // namespace
