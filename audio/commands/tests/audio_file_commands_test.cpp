// The audio file commands that the audio menus and the pool window's device menus queue for
// a device: each command once on a small pool, through the device's output-event hook.

#include "audio/tests/audio_fixture.h"

#include <string>
#include <vector>

#include "audio/audio_data_layer.h"
#include "audio/commands/audio_file_commands.h"
#include "sequencer/notified_lists.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangement_link.h"

namespace {

// Replaces the command links with recorders: questions and calls go to log and warning texts to
// warnings, while answer and ctrl steer the faked question and key.
class FileCommands : public AudioTest {
protected:
    // Static because the links are plain function pointers, whose lambdas cannot capture the
    // fixture. The values outlive a test, so SetUp resets them.
    static inline std::vector<std::string> warnings;
    static inline std::vector<std::string> log;
    static inline int16_t answer = 0;
    static inline bool ctrl = false;

    void SetUp() override
    {
        AudioTest::SetUp();
        // Drops links that an earlier test replaced for itself, such as the menu check marks.
        reset_audio_file_command_links();
        warnings.clear();
        log.clear();
        answer = 0;
        ctrl = false;
        arrangement_link.show_warning = [](const char* text) { warnings.emplace_back(text); };
        // Gives a text's number as its text, so expected warnings read as numbers, for example
        // "20892". The static string keeps the pointer good until the next call.
        audio_links.audio_text = [](int16_t number) -> const char* {
            static std::string text;
            text = std::to_string(number);
            return text.c_str();
        };
        AudioFileCommandLinks& l = audio_file_command_links;
        l.ask = [](int16_t text, int16_t, int16_t) {
            log.push_back("ask " + std::to_string(text));
            return answer;
        };
        l.ctrl_held = [] { return ctrl; };
        l.common_text = [](int16_t n) { return n == 18 ? "not available" : ""; };
        l.set_pool_undo_name = [](ChildWindow*, int16_t index) { log.push_back("undo " + std::to_string(index)); };
        l.recount_pool_panes = [](ChildWindow*) { log.push_back("recount"); };
        l.pool_command = [](ChildWindow*, int16_t code) -> int16_t {
            log.push_back("pool " + std::to_string(code));
            return 1;
        };
        l.import_audio_files = [](int16_t key) { log.push_back("import " + std::to_string(key)); };
        l.ensure_audio_file_open = [](AudioFileRecord* f) -> int16_t {
            log.push_back(std::string("open ") + f->name);
            return 1;
        };
        l.save_audio_file_copy = [](AudioFileRecord* f) -> int16_t {
            log.push_back(std::string("save ") + f->name);
            return 1;
        };
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        // Pool window commands do nothing while this is null.
        device->window = &pool_window;   // the device's pool window is open
    }
    void TearDown() override
    {
        // The window is a member of the test object, so the device must not keep its address.
        device->window = nullptr;
        free_event_heaps();
        AudioTest::TearDown();
    }
    AudioSegment* named(const char* name)
    {
        AudioSegment* s = file_with_segment(44100, name);
        // The record's name is what the open and save recorders log, so it is set here to the
        // short name.
        std::snprintf(s->file->name, sizeof s->file->name, "%s", name);
        return s;
    }
    // Calls the command directly, without the event queue.
    int16_t run(int16_t code) { return audio_file_menu_command(device, code, nullptr); }
    ChildWindow pool_window{};
};

TEST_F(FileCommands, TheHookCarriesQueuedCommandsOut)
{
    ASSERT_EQ(register_device_menu_hook(device), 1);
    EXPECT_EQ(register_device_menu_hook(nullptr), 0);
    // Travels through the queue as a plain integer, so the text has to stay alive until delivery.
    static const char text[] = "from the menu";
    // The 0x8000 bit has the event delivered inside the call; the same event without it, further
    // down, waits for deliver_pending_events.
    ASSERT_EQ(queue_output_event(kFileMenuTarget, 0x8000 | kFileMenuEvent, 26778, reinterpret_cast<intptr_t>(text)), 1);
    EXPECT_EQ(warnings, std::vector<std::string>{text}) << "delivered at once";
    static int called;
    called = 0;
    ASSERT_EQ(queue_output_event(kFileMenuTarget, 0x8000 | kFileMenuCall, 0,
                                 reinterpret_cast<intptr_t>(+[](int32_t argument) { called = argument; })),
              1);
    EXPECT_EQ(called, 2) << "a call gets the argument 2";
    warnings.clear();
    ASSERT_EQ(queue_output_event(kFileMenuTarget, kFileMenuEvent, 26747, 0), 1);
    EXPECT_TRUE(warnings.empty()) << "queued until delivery";
    deliver_pending_events();
    EXPECT_EQ(warnings, std::vector<std::string>{"not available"});
}

TEST_F(FileCommands, UnusedSegmentsAreRemovedUndoably)
{
    AudioSegment* used = named("Used");
    // A second segment of the same file that no part plays, so the file is in use but this segment
    // is not.
    AudioSegment* spare = add_audio_segment(used->file);
    TrackRecord* t = audio_track(0);
    audio_part(t, 0, 1536, {{0, used->id}});
    rebuild_audio_event_list(0);
    // 1 stands for the second button, which declines; the command still returns 1.
    answer = 1;
    EXPECT_EQ(run(26757), 1);
    EXPECT_EQ(log, std::vector<std::string>{"ask 20765"});
    EXPECT_EQ(spare->flags & kEntryHidden, 0) << "the second answer ends the command";
    log.clear();
    ctrl = true;
    EXPECT_EQ(run(26757), 1);
    EXPECT_EQ(log, std::vector<std::string>{"undo 1"}) << "with Ctrl no question";
    // The segment is hidden rather than deleted, which leaves something for the pool's undo to
    // bring back.
    EXPECT_NE(spare->flags & kEntryHidden, 0);
    EXPECT_EQ(used->flags & kEntryHidden, 0);
    EXPECT_EQ(pool_has_undo(), 1);
}

TEST_F(FileCommands, UnusedFilesAreDeletedAfterTheQuestion)
{
    AudioSegment* used = named("Used");
    TrackRecord* t = audio_track(0);
    audio_part(t, 0, 1536, {{0, used->id}});
    rebuild_audio_event_list(0);
    EXPECT_EQ(run(26753), 1);
    // With nothing to delete, a warning takes the place of the question.
    EXPECT_EQ(warnings, std::vector<std::string>{"20892"}) << "every file in use";
    EXPECT_EQ(get_audio_file_list(), used->file);
    // The mark for unused files must not remain on a file that is played.
    EXPECT_EQ(used->file->flags & kEntryUnused, 0);

    // No part plays this file, so it is the one candidate for deletion.
    named("Spare");
    warnings.clear();
    answer = 1;
    EXPECT_EQ(run(26753), 1);
    EXPECT_EQ(log, std::vector<std::string>{"ask 20680"});
    ASSERT_NE(get_audio_file_list()->next, nullptr) << "declined: kept";
    log.clear();
    // 0 is the first button and accepts.
    answer = 0;
    EXPECT_EQ(run(26753), 1);
    // The order matters: first the question, then the recount, and the undo name last.
    EXPECT_EQ(log, (std::vector<std::string>{"ask 20680", "recount", "undo 0"}));
    EXPECT_EQ(get_audio_file_list(), used->file);
    EXPECT_EQ(used->file->next, nullptr);
}

TEST_F(FileCommands, SelectedFilesAreOpenedAndSaved)
{
    EXPECT_EQ(run(26755), 1);
    EXPECT_EQ(warnings, std::vector<std::string>{"20762"});
    AudioSegment* a = named("A");
    AudioSegment* b = named("B");
    named("C");
    // A is selected as a file, B only through its segment, and C not at all.
    a->file->flags |= kEntrySelected;
    b->file->flags |= kFileListed;
    b->flags |= kEntrySelected;
    EXPECT_EQ(run(26752), 1);
    // Saving a copy goes by selected files alone, so B's selected segment does not bring B in.
    EXPECT_EQ(log, (std::vector<std::string>{"open A", "save A"}));
    log.clear();
    EXPECT_EQ(run(26755), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"open A", "open B"})) << "a selected segment stands for its file";
    // Opening the files also clears the selection, for segments as well as files.
    EXPECT_EQ(b->flags & kEntrySelected, 0);
    EXPECT_EQ(first_selected_pool_entry(kAudioDeviceKey), nullptr);
}

TEST_F(FileCommands, EveryOtherCommandOnce)
{
    // answer is the command's expected return value, not the fixture's reply to a question, which
    // stays 0 here.
    struct Case {
        int16_t code;
        bool window_open;
        int16_t answer;
        std::vector<std::string> log;
        std::vector<std::string> warnings;
    };
    // The codes 26734 and 26779 lie just outside the command range and must be refused without a
    // trace. 26751 and 26760 appear twice, with and without the pool window.
    const Case cases[] = {
        {26735, true, 0, {}, {}},
        {26736, true, 0, {}, {}},
        {26744, true, 1, {}, {}},
        {26745, true, 1, {}, {}},
        {26746, true, 1, {}, {}},
        {26747, true, 0, {}, {"not available"}},
        {26750, true, 0, {}, {"not available"}},
        {26758, true, 0, {}, {"not available"}},
        {26748, true, 1, {}, {}},
        {26751, true, 1, {"import 6"}, {}},
        {26751, false, 0, {}, {}},           // a pool window command without the window
        {26760, true, 1, {"pool 31460"}, {}},
        {26760, false, 0, {}, {}},
        {26778, true, 1, {}, {}},            // no text: nothing shown
        {26734, true, 0, {}, {}},            // outside the range
        {26779, true, 0, {}, {}},
    };
    for (const Case& c : cases) {
        // Names the failing code, since the checks below are shared by the whole table.
        SCOPED_TRACE(c.code);
        log.clear();
        warnings.clear();
        device->window = c.window_open ? &pool_window : nullptr;
        EXPECT_EQ(run(c.code), c.answer);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST_F(FileCommands, OptionsFlipWithTheirCheckMarks)
{
    static std::vector<std::string> checks;
    checks.clear();
    audio_file_command_links.check_audio_menu_item = [](int16_t item, bool on) {
        checks.push_back(std::to_string(item) + (on ? " on" : " off"));
    };
    static int built;
    built = 0;
    // Counts its calls, so the test can tell that the overviews were built exactly once.
    audio_file_command_links.build_missing_overviews = [](bool) -> int16_t { return static_cast<int16_t>(++built); };
    set_overviews_enabled(0);
    // Accepts the question, so that switching on leads to the build.
    answer = 0;
    EXPECT_EQ(run(26737), 1);
    EXPECT_EQ(overviews_enabled(), 1);
    EXPECT_EQ(log, std::vector<std::string>{"ask 20756"}) << "on: asked to build the missing overviews";
    EXPECT_EQ(built, 1);
    log.clear();
    EXPECT_EQ(run(26737), 1);
    EXPECT_EQ(overviews_enabled(), 0);
    EXPECT_TRUE(log.empty()) << "off without Alt: no question";
    // The option's starting state is not fixed here, so the checks compare with the value found.
    const int16_t before = audio_option_8001();
    EXPECT_EQ(run(26738), 1);
    EXPECT_NE(audio_option_8001(), before);
    // The second flip puts the option back as it was for later tests.
    run(26738);
    // The marks for item 6 depend on the starting state: an option that was on gives "6 off" and
    // then "6 on".
    EXPECT_EQ(checks, (std::vector<std::string>{"7 on", "7 off", before ? "6 off" : "6 on", before ? "6 on" : "6 off"}));
}

TEST_F(FileCommands, TheWaveEditorNeedsAnAudioPart)
{
    EXPECT_EQ(edit_in_wave_editor(), 0) << "no front window";
    ChildWindow arrangement{};
    arrangement.type = kTypeArrangement;
    // Static so that the lambda can read it without a capture; changing it switches the selected
    // part between the calls.
    static TrackRecord* selected;
    audio_file_command_links.first_selected_part = [] { return selected; };
    TrackRecord* midi = add_track(0, kTrackClassMidi);
    // A MIDI part is refused with warning 20771, and no file is opened.
    selected = add_part(0, midi->track_number, 0, 384);
    // The front window of the classic layer is the first document window.
    ChildWindow* saved = document_windows;
    document_windows = &arrangement;
    EXPECT_EQ(edit_in_wave_editor(), 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"20771"});
    warnings.clear();
    AudioSegment* s = named("A");
    TrackRecord* t = audio_track(0);
    selected = audio_part(t, 0, 1536, {{0, s->id}});
    rebuild_audio_event_list(0);
    // The file is opened before the editor is refused, so the log has an entry although the answer
    // is 0.
    EXPECT_EQ(edit_in_wave_editor(), 0) << "the external editor is refused";
    EXPECT_EQ(log, std::vector<std::string>{"open A"});
    EXPECT_TRUE(warnings.empty());
    pool_window.type = kPoolWindowType;
    // With the pool in front the command looks at the pool's selection instead of the selected
    // part.
    document_windows = &pool_window;
    log.clear();
    EXPECT_EQ(edit_in_wave_editor(), 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"20773"}) << "nothing selected in the pool";
    // Restored because the list would otherwise keep the address of a window that ends with this
    // test.
    document_windows = saved;
}

} // namespace
