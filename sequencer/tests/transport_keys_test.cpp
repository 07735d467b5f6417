// Key commands on the virtual clock with the real-time extension started: what each key gives
// the clock (seen in the time record and the extension's notifications) and what it asks of
// the units around it (seen through the key-command link, whose entries here note calls).

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ui/windows/classic_window.h"
#include "realtime/keld32/tests/keld_fixture.h"
#include "sequencer/transport.h"
#include "sequencer/transport_keys.h"
#include "shell/windows/keys.h"
#include "shell/start/shell_state.h"
#include "shell/start/system_services.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"
#include "song/model/records.h"
#include "song/files/song_file.h"

namespace transport_keys_test {

using keld_test::notices;

// Feeds key ids to transport_key_command, window_key_command and locator_memory_key and compares
// the effect with what is expected. A test first sets modifiers and other conditions in Fake,
// which the link's entries read back when a command asks for them, while the entries that stand
// for actions append a text to the list kept here. The fixture's SetUp clears the list, resets
// Fake and builds a song with one arrangement, so tests do not see each other's results. The list
// grows until it is cleared, so a loop that compares it whole has to clear it before each command.
std::vector<std::string>& calls()
{
    static std::vector<std::string> list;
    return list;
}
void note(const std::string& s) { calls().push_back(s); }
// Finds one exact text anywhere in the list and so proves neither order nor number. Tests that
// depend on those compare calls() as a whole.
bool called(const std::string& s)
{
    for (const auto& c : calls())
        if (c == s) return true;
    return false;
}

// The conditions the key commands ask about. The members are static because the link holds plain
// functions: its lambdas capture nothing and can reach only static or global data.
struct Fake {
    static inline int16_t modifiers = 0;
    static inline int16_t pageHeld = 0;     // answers left of the page-key test
    static inline ChildWindow* dialog = nullptr;
    static inline int16_t usable = 1;
    static inline int16_t documentType = 1;
    static inline int16_t options = 0;
    static void reset()
    {
        modifiers = 0;
        pageHeld = 0;
        dialog = nullptr;
        usable = 1;
        documentType = 1;
        options = 0;
    }
};

// Starts from the default link and then replaces entries one by one, so an entry not named here
// keeps its default behaviour.
void install_noting_link()
{
    reset_key_command_link();
    KeyCommandLink& l = key_command_link;
    l.modifiers = [] { return Fake::modifiers; };
    // Gives the current count and then lowers it: with pageHeld at 3 the answers are 3, 2, 1, 0,
    // which is three held answers and a release.
    l.page_keys_held = []() -> int16_t { return Fake::pageHeld > 0 ? Fake::pageHeld-- : int16_t{0}; };
    // Plays the panel's winding loop by asking the passed test until it answers 0. The count in
    // the text proves that the command handed over the page-key test; a test that never answered 0
    // would hang here.
    l.panel_forward_while = [](int16_t (*test)()) {
        int n = 0;
        while (test() != 0) ++n;
        note("forward " + std::to_string(n));
    };
    l.panel_rewind_while = [](int16_t (*test)()) {
        int n = 0;
        while (test() != 0) ++n;
        note("rewind " + std::to_string(n));
    };
    l.panel_press_record = [] { note("record"); };
    l.panel_press_play = [] { note("play"); };
    l.panel_press_stop = [] { note("stop"); };
    l.panel_toggle_sync = [] { note("sync"); };
    // Both numbers go into the text, so "command 39,22" and "command 39,4" count as different
    // commands.
    l.send_command_front = [](int16_t code, int16_t argument) -> int16_t {
        note("command " + std::to_string(code) + "," + std::to_string(argument));
        return 1;
    };
    l.transport_dialog = [] { return Fake::dialog; };
    l.window_usable = [](ChildWindow*) { return Fake::usable; };
    l.active_document_type = [] { return Fake::documentType; };
    l.editing_options = [] { return Fake::options; };
    l.check_menu_item = [](int16_t item, bool on) { note("check " + std::to_string(item) + " " + std::to_string(on)); };
    l.insert_song_clipboard = [] { note("insert_clipboard"); };
    l.apply_play_parameters = [] { note("play_parameters"); };
}

class TransportKeysTest : public keld_test::KeldTest {
protected:
    // The order matters: the base fixture comes first because the TM calls below need the
    // extension, the links are in place before transport_create, and the block manager is ready
    // before the arrangement and its tracks are made.
    void SetUp() override
    {
        KeldTest::SetUp();
        // glbtm points at the extension's own time record, so code reading it sees the clock as it
        // is now, not a copy.
        glbtm = reinterpret_cast<TmTimeRecord*>(TM(40));
        Fake::reset();
        calls().clear();
        reset_song_settings();
        reset_transport_link();
        transport_link.front_window = []() -> ChildWindow* { return nullptr; };
        transport_link.front_document_window = []() -> ChildWindow* { return nullptr; };
        // Notes the two arguments and also the window's own args, which shows that the command
        // filled in the window before it delivered the event.
        transport_link.deliver_dialog_event = [](ChildWindow* w, int16_t a, int16_t b) -> int16_t {
            note("dialog " + std::to_string(a) + "," + std::to_string(b) + " args " + std::to_string(w->args[0]) +
                 "," + std::to_string(w->args[1]));
            return 1;
        };
        // Replaced by nothing, so a command that asks for a delay returns at once.
        transport_link.delay_ticks = [](int16_t) {};
        install_noting_link();
        // Tempo is in thousandths of a beat per minute, so 120000 is 120 bpm. The expected
        // positions and tempo steps start from this value.
        TM(26, 120000);
        TM(5, 0, 0);
        ASSERT_EQ(transport_create(), 1);
        out_of_memory = 0;
        init_block_manager();
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        for (int i = 0; i < 3; ++i) {
            TrackRecord source = track_template;
            source.track_class = kTrackClassMidi;
            ASSERT_NE(new_track(&source, 0, int16_t(i + 1)), nullptr);
        }
        // The set-up gives time services of its own; dropping their notifications leaves the tests
        // with those of the keys alone.
        notices().clear();
    }
    // Undoes the set-up from the clock inwards: the clock stops and the time settings go back
    // before the song and the transport block are released, and the base fixture ends last. The
    // globals must be put back too, as the next test runs in the same process.
    void TearDown() override
    {
        TM(1);
        TM(7, 0);
        TM(27, 0);
        TM(26, 120000);
        TM(3, 0);
        delete_arrangement(0);
        free_song_memory();
        transport_destroy();
        reset_key_command_link();
        reset_transport_link();
        reset_transport_state();
        reset_song_settings();
        // -1 stands for no arrangement, the state in which the key commands decline.
        current_arrangement = -1;
        follow_song_switch = 1;
        glbtm = nullptr;
        KeldTest::TearDown();
    }
    TransportBlock& b() { return live_transport_block(); }
    TrackRecord* track(int n) { return get_track(int16_t(n), 0); }
    // Compares the code alone and ignores the notification's two values.
    bool serviced(int32_t code)
    {
        for (const auto& n : notices())
            if (n.code == code) return true;
        return false;
    }
};

// ---- Transport keys

TEST_F(TransportKeysTest, TransportKeysReachThePanelAndTheTransport)
{
    // Each action has two ids, and the list is compared whole, so a key that also triggered a
    // second action would fail.
    const std::vector<std::tuple<int16_t, std::string>> cases = {
        {9116, "record"}, {9132, "record"}, {9123, "play"}, {16397, "play"},
        {9143, "stop"},   {25517, "stop"},
    };
    for (const auto& [id, expected] : cases) {
        calls().clear();
        EXPECT_EQ(transport_key_command(nullptr, id), 1) << id;
        EXPECT_EQ(calls(), std::vector<std::string>{expected}) << id;
    }
    // Three held answers must give "forward 3". The list is not cleared before the second page
    // key, so both texts can be checked together afterwards.
    Fake::pageHeld = 3;
    EXPECT_EQ(transport_key_command(nullptr, 9106), 1);
    Fake::pageHeld = 2;
    EXPECT_EQ(transport_key_command(nullptr, 9112), 1);
    EXPECT_TRUE(called("forward 3"));
    EXPECT_TRUE(called("rewind 2"));

    // Both ids toggle the same switch: the first turns the cycle on, the second finds it on and
    // turns it off.
    EXPECT_EQ(transport_key_command(nullptr, 9120), 1);
    EXPECT_EQ(is_cycle_on(), 1);
    EXPECT_EQ(transport_key_command(nullptr, 9131), 1);
    EXPECT_EQ(is_cycle_on(), 0);
    EXPECT_EQ(transport_key_command(nullptr, 9201), 0);
    EXPECT_EQ(transport_key_command(nullptr, 9146), 0);   // a window key
}

// Space: Play while the clock stands, Stop while it runs.
TEST_F(TransportKeysTest, TheStartStopKeyPlaysWhenStoppedAndStopsWhenRunning)
{
    EXPECT_EQ(transport_key_command(nullptr, 9032), 1);
    EXPECT_EQ(calls(), std::vector<std::string>{"play"});
    // The noted play does not start anything, so the clock is started directly here to bring the
    // key to its other case.
    TM(2);
    run_ms(50);
    ASSERT_NE(rec().running, 0);
    calls().clear();
    EXPECT_EQ(transport_key_command(nullptr, 9032), 1);
    EXPECT_EQ(calls(), std::vector<std::string>{"stop"});
}

// An answer of 0 means the key was not taken. Ctrl makes the transport keys decline, alone or with
// Shift, while Alt does not; without an arrangement both command functions decline.
TEST_F(TransportKeysTest, TransportKeysDeclineWithCtrlOrWithoutArrangement)
{
    Fake::modifiers = kModCtrl;
    EXPECT_EQ(transport_key_command(nullptr, 9123), 0);
    Fake::modifiers = kModCtrl | kModShift;
    EXPECT_EQ(transport_key_command(nullptr, 9117), 0);
    Fake::modifiers = kModAlt;
    EXPECT_EQ(transport_key_command(nullptr, 9123), 1);
    current_arrangement = -1;
    Fake::modifiers = 0;
    EXPECT_EQ(transport_key_command(nullptr, 9123), 0);
    EXPECT_EQ(window_key_command(nullptr, 9113), 0);
    // The list was never cleared, so the single entry comes from the Alt case and shows that the
    // declined keys did nothing.
    EXPECT_EQ(calls(), std::vector<std::string>{"play"});
}

// A step is 1000, one beat per minute, held within 30000 and 250000. From 30500 a step down would
// be 29500 and becomes 30000; from 249500 a step up would be 250500 and becomes 250000.
TEST_F(TransportKeysTest, TempoKeysStepByOneBeatAndStopAtTheBounds)
{
    const std::vector<std::tuple<int32_t, int16_t, int32_t>> cases = {
        {120000, 9117, 119000}, {120000, 9118, 121000}, {30000, 9117, 30000},  {30500, 9117, 30000},
        {250000, 9118, 250000}, {249500, 9118, 250000}, {30000, 9118, 31000},
    };
    for (const auto& [from, id, to] : cases) {
        TM(26, from);
        notices().clear();
        EXPECT_EQ(transport_key_command(nullptr, id), 1);
        EXPECT_EQ(rec().tempo, to) << from << " " << id;
        // A tempo service is expected only if the value changes: at 30000 the down key is taken
        // but gives the clock nothing.
        EXPECT_EQ(serviced(26), from != to) << from << " " << id;
    }
}

// The key is still answered with 1, so it counts as handled although the tempo stays.
TEST_F(TransportKeysTest, TempoKeysDoNothingWhileTheTempoTrackDrives)
{
    transport_state.tempoTrack = 1;
    TM(26, 100000);
    notices().clear();
    EXPECT_EQ(transport_key_command(nullptr, 9118), 1);
    EXPECT_EQ(rec().tempo, 100000);
    EXPECT_FALSE(serviced(26));
}

TEST_F(TransportKeysTest, LocatorKeysTakeTheSongPositionAndLocateToTheLocators)
{
    // The locators exist twice, in the extension and in the transport block, so both are set to
    // the same values before the keys change them.
    TM(5, 384, 3072);
    b().left = 384;
    b().right = 3072;
    // Position 1536 lies between the locators and becomes the left one; 6144 lies beyond both and
    // becomes the right one. Each key must leave the other locator alone.
    TM(3, 1536);
    EXPECT_EQ(transport_key_command(nullptr, 9192), 1);
    EXPECT_EQ(b().left, 1536);
    EXPECT_EQ(b().right, 3072);
    TM(3, 6144);
    EXPECT_EQ(transport_key_command(nullptr, 9193), 1);
    EXPECT_EQ(b().left, 1536);
    EXPECT_EQ(b().right, 6144);
    EXPECT_EQ(transport_key_command(nullptr, 25518), 1);
    EXPECT_EQ(rec().position, 1536);
    EXPECT_EQ(transport_key_command(nullptr, 25519), 1);
    EXPECT_EQ(rec().position, 6144);
}

TEST_F(TransportKeysTest, MarkerKeysStoreAndLocateAndKeepARunningClockRunning)
{
    TM(3, 3072);
    EXPECT_EQ(transport_key_command(nullptr, 9194), 1);   // marker 2 at the position's time
    TM(3, 0);
    notices().clear();
    EXPECT_EQ(transport_key_command(nullptr, 25520), 1);
    EXPECT_EQ(rec().position, 3072);
    EXPECT_EQ(rec().running, 0);
    // With the clock standing, the locate must not be followed by a start.
    EXPECT_FALSE(serviced(2));

    TM(3, 0);
    TM(2);
    run_ms(50);
    ASSERT_NE(rec().running, 0);
    notices().clear();
    EXPECT_EQ(transport_key_command(nullptr, 25520), 1);
    run_ms(1);
    EXPECT_NE(rec().running, 0);
    // The clock has moved on since the locate, so a range is checked: at or after the marker, but
    // less than a quarter note (384 ticks) past it.
    EXPECT_GE(rec().position, 3072);
    EXPECT_LT(rec().position, 3072 + 384);
    EXPECT_TRUE(serviced(2));
    // storing while running goes on playing too
    notices().clear();
    EXPECT_EQ(transport_key_command(nullptr, 9195), 1);
    EXPECT_NE(rec().running, 0);
    EXPECT_NE(TM(35, 3, 1) & 0x80000000, 0);   // marker 3 holds a time
}

// ---- Window keys

TEST_F(TransportKeysTest, WindowKeysSendTheCommandOfTheirModifierTable)
{
    // The modifiers select the table as an exact combination, so one id can mean different things:
    // 9163 sends command 40 alone, 132 with Ctrl+Shift, and nothing with all three keys.
    const int16_t none = 0, ctrl = kModCtrl, alt = kModAlt, shift = kModShift;
    const int16_t ctrlAlt = kModCtrl | kModAlt, ctrlShift = kModCtrl | kModShift;
    const int16_t all = kModCtrl | kModAlt | kModShift, altShift = kModAlt | kModShift;
    // modifiers, id, the command sent ("" none), the answer
    const std::vector<std::tuple<int16_t, int16_t, std::string, int16_t>> cases = {
        {none, 9113, "command 5,0", 1},    {ctrl, 9122, "command 41,0", 1},  {alt, 9124, "command 39,22", 1},
        {none, 9130, "command 39,4", 1},   {none, 9127, "command 39,13", 1}, {none, 9150, "command 58,0", 1},
        {none, 9151, "command 57,0", 1},   {none, 9160, "command 6,0", 1},   {none, 9163, "command 40,0", 1},
        {none, 9164, "command 7,0", 1},    {none, 9147, "", 0},              {none, 9166, "", 0},
        {shift, 9124, "command 130,0", 1}, {shift, 9129, "command 130,5", 1}, {shift, 9130, "", 0},
        {shift, 9147, "command 109,0", 1}, {shift, 9150, "command 56,0", 1}, {shift, 9151, "command 55,0", 1},
        {shift, 9158, "command 110,0", 1}, {shift, 9165, "command 111,0", 1}, {shift, 9113, "", 0},
        {ctrlAlt, 9102, "command 5,0", 1}, {ctrlAlt, 9144, "command 82,0", 1}, {ctrlAlt, 9146, "command 51,0", 1},
        {ctrlAlt, 9154, "command 108,0", 1}, {ctrlAlt, 9162, "command 67,0", 1}, {ctrlAlt, 9169, "command 107,0", 1},
        {ctrlAlt, 9113, "", 0},            {ctrlShift, 9163, "command 132,0", 1}, {ctrlShift, 9161, "", 0},
        {all, 9156, "command 77,0", 1},    {all, 9161, "command 133,0", 1},  {all, 9163, "", 0},
        {altShift, 9113, "", 0},           {altShift, 9163, "", 0},
    };
    for (const auto& [mods, id, sent, answer] : cases) {
        calls().clear();
        Fake::modifiers = mods;
        EXPECT_EQ(window_key_command(nullptr, id), answer) << mods << " " << id;
        // An empty text stands for an empty list, so a declined key must not have sent a command
        // either.
        EXPECT_EQ(calls(), sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{sent})
            << mods << " " << id;
    }
}

// Two kinds of condition: 9101 and 9102 answer 0 when theirs fails, leaving the key to others,
// while the cycle-record keys answer 1 in both cases and merely send nothing.
TEST_F(TransportKeysTest, WindowKeysWithConditionsSendOnlyWhenTheyHold)
{
    // the arrangement command needs an arrangement in front, the Edit command its option
    Fake::documentType = 2;
    EXPECT_EQ(window_key_command(nullptr, 9101), 0);
    Fake::documentType = 1;
    EXPECT_EQ(window_key_command(nullptr, 9101), 1);
    EXPECT_EQ(window_key_command(nullptr, 9102), 0);
    Fake::options = 0x10;
    EXPECT_EQ(window_key_command(nullptr, 9102), 1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"command 112,0", "command 5,0"}));

    // the cycle-record commands are handled always, sent only while cycle recording
    calls().clear();
    for (int16_t id : {9145, 9154, 9157, 9165}) EXPECT_EQ(window_key_command(nullptr, id), 1);
    EXPECT_TRUE(calls().empty());
    // Cycle recording needs both flags, recording in one word and cycle in the other.
    b().recordFlags = kRecordingNow;
    b().modeFlags = kModeCycle;
    for (int16_t id : {9145, 9154, 9157, 9165}) EXPECT_EQ(window_key_command(nullptr, id), 1);
    b().recordFlags = 0;
    b().modeFlags = 0;
    EXPECT_EQ(calls(), (std::vector<std::string>{"command 28,0", "command 27,0", "command 29,0", "command 26,0"}));
}

// Each key carries a fixed pair of numbers for the dialog. It is taken with 1 in all three
// situations, a usable dialog, an unusable one and none, but the event is delivered only in the
// first.
TEST_F(TransportKeysTest, DialogPairsGoToTheTransportDialogOnlyWhenItIsUsable)
{
    // Starts zeroed, so the args in the noted text can only have come from the command.
    ChildWindow dialog{};
    const std::vector<std::tuple<int16_t, int16_t, std::string>> cases = {
        {0, 9155, "dialog 6,5 args 6,5"},      {0, 9159, "dialog 101,6 args 101,6"},
        {0, 9161, "dialog 6,39 args 6,39"},    {kModShift, 9159, "dialog 101,6 args 101,6"},
        {kModShift, 9162, "dialog 273,4 args 273,4"}, {kModShift, 9163, "dialog 209,4 args 209,4"},
    };
    for (const auto& [mods, id, expected] : cases) {
        Fake::modifiers = mods;
        for (int usable : {1, 0}) {
            calls().clear();
            Fake::dialog = &dialog;
            Fake::usable = int16_t(usable);
            EXPECT_EQ(window_key_command(nullptr, id), 1);
            EXPECT_EQ(calls(), usable != 0 ? std::vector<std::string>{expected} : std::vector<std::string>{}) << id;
        }
        calls().clear();
        Fake::dialog = nullptr;
        EXPECT_EQ(window_key_command(nullptr, id), 1);
        EXPECT_TRUE(calls().empty());
    }
}

// The modifiers decide here as well: 9162 switches solo on without modifiers but goes to the
// dialog with Shift, and 9149 applies the play parameters with Ctrl+Alt.
TEST_F(TransportKeysTest, DirectWindowKeysRunTheirActions)
{
    EXPECT_EQ(window_key_command(nullptr, 9146), 1);
    EXPECT_TRUE(called("sync"));
    EXPECT_EQ(window_key_command(nullptr, 9156), 1);
    EXPECT_EQ(transport_state.tempoTrack, 1);
    EXPECT_EQ(window_key_command(nullptr, 9162), 1);
    EXPECT_EQ(transport_state.soloMode, 1);
    Fake::modifiers = kModShift;
    EXPECT_EQ(window_key_command(nullptr, 9164), 1);
    EXPECT_TRUE(called("insert_clipboard"));
    Fake::modifiers = kModCtrl | kModAlt;
    EXPECT_EQ(window_key_command(nullptr, 9149), 1);
    EXPECT_TRUE(called("play_parameters"));
}

TEST_F(TransportKeysTest, FollowSongFlipsTheSwitchChecksTheMenuAndFollowsWhenSet)
{
    // Static so that the lambdas, which capture nothing, can reach them; the list therefore
    // outlives the test and is cleared first.
    static ChildWindow document{};
    static std::vector<int32_t> followed;
    followed.clear();
    transport_link.front_document_window = [] { return &document; };
    transport_link.push_draw_target = [](ChildWindow*) {};
    transport_link.pop_draw_target = [] {};
    set_follow_hook([](int32_t p, void*) { followed.push_back(p); }, nullptr);
    // Located straight through the extension, so the hook is not called yet and the later 768 must
    // come from the key.
    TM(3, 768);
    follow_song_switch = 1;
    EXPECT_EQ(window_key_command(nullptr, 9149), 1);
    EXPECT_EQ(follow_song_switch, 0);
    EXPECT_TRUE(followed.empty());
    EXPECT_EQ(window_key_command(nullptr, 9149), 1);
    EXPECT_EQ(follow_song_switch, 1);
    EXPECT_EQ(followed, std::vector<int32_t>{768});
    EXPECT_EQ(calls(), (std::vector<std::string>{"check 502 0", "check 502 1"}));
}

// The parts span 3072 to 4608, 6144 to 6912 and 384 to 768. With the first two selected the
// locators become the earliest start, 3072, and the latest end, 6912; the unselected part at 384
// must not pull the left one down.
TEST_F(TransportKeysTest, LocatorsToTheSelectionSpanTheSelectedParts)
{
    TrackRecord source = track_template;
    source.length = 1536;
    ASSERT_EQ(place_as_new_part(&source, 3072, 0, 0, nullptr), 1);
    source.length = 768;
    ASSERT_EQ(place_as_new_part(&source, 6144, 1, 0, nullptr), 1);
    source.length = 384;
    ASSERT_EQ(place_as_new_part(&source, 384, 2, 0, nullptr), 1);
    // Values that no part has, so an unchanged locator is recognisable when nothing is selected.
    b().left = 100;
    b().right = 200;
    Fake::modifiers = kModCtrl | kModAlt;
    EXPECT_EQ(window_key_command(nullptr, 9159), 1);   // nothing selected
    EXPECT_EQ(b().left, 100);
    EXPECT_EQ(b().right, 200);

    for_each_arrangement_part(0, [](TrackRecord* p) {
        if (p->start != 384) p->flags |= kRecordSelected;
    });
    EXPECT_EQ(window_key_command(nullptr, 9159), 1);
    EXPECT_EQ(b().left, 3072);
    EXPECT_EQ(b().right, 6144 + 768);
}

// ---- Locator and mute-set memories

TEST_F(TransportKeysTest, LocatorPairsAreStoredWithShiftAndRecalledLive)
{
    // a new arrangement starts with the template's pairs
    EXPECT_EQ(locator_memory_key(4), 1);
    EXPECT_EQ(b().left, 3072);
    EXPECT_EQ(b().right, 12288);
    // a pair never stored in a cleared companion gives 0 and 0
    std::memset(arrangement_table.companions[0] + kCompanionStoredLeft, 0, 8 * kStoredLocators);
    EXPECT_EQ(locator_memory_key(4), 1);
    EXPECT_EQ(b().left, 0);
    EXPECT_EQ(b().right, 0);

    b().left = 768;
    b().right = 4608;
    Fake::modifiers = kModShift;
    EXPECT_EQ(locator_memory_key(4), 1);
    // Moves the locators away from the stored pair; a recall by mistake would bring back 4608.
    b().left = 0;
    b().right = 9216;
    Fake::modifiers = kModAlt;   // other modifiers do nothing
    EXPECT_EQ(locator_memory_key(4), 1);
    EXPECT_EQ(b().right, 9216);

    // recalled while a cycle runs: the live form moves the left and keeps the right pending
    static int16_t liveDuringCall = -1;
    // The live flag is set just for the length of the recall, so its value is caught from inside
    // the call that rebuilds the cycle.
    transport_link.rebuild_cycle = [] { liveDuringCall = transport_state.liveLocators; };
    set_cycle(1);
    TM(2);
    run_ms(5);
    Fake::modifiers = 0;
    EXPECT_EQ(locator_memory_key(4), 1);
    EXPECT_EQ(liveDuringCall, 1);
    EXPECT_EQ(transport_state.liveLocators, 0);
    EXPECT_EQ(b().left, 768);
    EXPECT_EQ(transport_state.pendingRight, 4608);
    // With the clock stopped and the cycle off, the same key sets both locators directly.
    TM(1);
    set_cycle(0);
    EXPECT_EQ(locator_memory_key(4), 1);
    EXPECT_EQ(b().left, 768);
    EXPECT_EQ(b().right, 4608);
    // The memset above cleared every pair and only pair 4 was stored since, so pair 3 still gives
    // 0.
    EXPECT_EQ(locator_memory_key(3), 1);   // another pair
    EXPECT_EQ(b().right, 0);
    EXPECT_EQ(locator_memory_key(10), 1);  // out of range: nothing
    EXPECT_EQ(locator_memory_key(-1), 1);
}

// Each set is one bit in every track's state. Ctrl+Alt+Shift copies the current mutes into the
// bit, and Ctrl+Alt copies the bit back into the mutes.
TEST_F(TransportKeysTest, MuteSetsAreStoredAndRecalledForEveryTrack)
{
    track(0)->state |= kTrackMuted;
    track(2)->state |= kTrackMuted;
    Fake::modifiers = kModCtrl | kModAlt | kModShift;
    EXPECT_EQ(locator_memory_key(2), 1);   // set 2 in bit 3
    EXPECT_EQ(track(0)->state & 0x8, 0x8);
    EXPECT_EQ(track(1)->state & 0x8, 0);
    EXPECT_EQ(track(2)->state & 0x8, 0x8);
    EXPECT_EQ(track(1)->state & kTrackMuted, 0);   // storing changes no mute
    EXPECT_EQ(track(2)->state & kTrackMuted, kTrackMuted);

    // Turns two mutes round so that the recall has to set one track and clear another.
    track(0)->state &= ~kTrackMuted;
    track(1)->state |= kTrackMuted;
    Fake::modifiers = kModCtrl | kModAlt;
    EXPECT_EQ(locator_memory_key(2), 1);
    EXPECT_EQ(track(0)->state & kTrackMuted, kTrackMuted);
    EXPECT_EQ(track(1)->state & kTrackMuted, 0);
    // The answer is the flag's own value, not 1.
    EXPECT_EQ(is_track_muted(0, 0), kTrackMuted);
    EXPECT_EQ(is_track_muted(0, 1), 0);
    EXPECT_EQ(is_track_muted(0, 2), kTrackMuted);
    EXPECT_EQ(locator_memory_key(5), 1);   // a set never stored unmutes all
    EXPECT_EQ(is_track_muted(0, 0), 0);
    EXPECT_EQ(is_track_muted(0, 2), 0);
}

// The transport's default link hands remote and shell keys to these commands.
TEST_F(TransportKeysTest, TheTransportsLinkRunsTheKeyCommands)
{
    // The fixture leaves these two entries of the transport link at their defaults, so the effect
    // proves that the defaults lead to the key commands.
    EXPECT_EQ(transport_link.transport_key_command(9118), 1);
    EXPECT_EQ(rec().tempo, 121000);
    EXPECT_EQ(transport_link.window_key_command(nullptr, 9113), 1);
    EXPECT_TRUE(called("command 5,0"));
}

}  // namespace transport_keys_test
